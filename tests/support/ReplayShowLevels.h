#pragma once
// The Replay window's "show" levels set as a user sets them: through the window's two lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "MacroItem.h"
#include "ModDialog.h"
#include "SettingsRecord.h"
#include "TreeDialog.h"

namespace qm::test {

// The window draws the levels `low` to `high` (1 groups … 4 traces) from now on.
inline void SetReplayShowLevels(uint8_t low, uint8_t high) {
  for (const auto& [item, level] :
       {std::pair{qm::tree::kLowShow, low}, {qm::tree::kHighShow, high}}) {
    MacroItem action{};
    action.ItemNumber = int16_t(item);
    action.Value.Bytes[0] = level;
    PlaybackItem_ModDialog(&Dialog_TreeDialog, action, true);
  }
  ASSERT_EQ(Settings_Setup.LowShow, low);
  ASSERT_EQ(Settings_Setup.HighShow, high);
}

}  // namespace qm::test
