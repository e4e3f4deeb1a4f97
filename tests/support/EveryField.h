#pragma once
// Every field of an editor window edited as a user edits it: another value of the field's
// kind within its limits (the next number, the other state of a box, another enabled entry of
// a list, another text), given through the path a user's change takes (the window's edit
// filter, the value check, the item's procedure). The tests of the editors use it to see that
// each edit that changes what a pool file holds marks that pool changed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "MacroItem.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Strings.h"

namespace qm::test {

// The item is a field a user can edit now: it holds a value, is shown and enabled.
inline bool EditableField(DialogRecord* d, int32_t n) {
  const DialogItem* it = qm::dialog::ItemOf(d, n);
  if (it == nullptr || it->Variable == nullptr || !it->Visible || !it->Enabled ||
      !it->Executable || it->TempHidden)
    return false;
  switch (it->Kind) {
    case kSwitchItem: case kRadioButtonItem: case kCheckBoxItem: case kMultiCheckItem:
    case kFramedNumberItem: case kFramedBoolItem: case kDragItem: case kEditTextItem:
    case kListItem: case kFramedListItem:
      return true;
    default:
      return false;
  }
}

// A number other than `now` that the field accepts: a step up, or down at its upper limit.
inline double OtherNumber(const DialogItem& it, double now, bool whole) {
  const double scale = it.Scale != 0 ? it.Scale : 1;
  double low = it.Minimum / scale, high = it.Maximum / scale;
  if (high < low) std::swap(low, high);
  double step = whole ? 1 : std::max(std::fabs(now) * 0.25, 1e-3);
  if (!whole && high > low) step = std::min(step, (high - low) / 4);
  double v = now + step;
  if (high > low && v > high) v = now - step;
  if (high > low && v < low) v = low + (high - low) / 3;
  return whole ? std::round(v) : v;
}

// Gives the field another value as a user would; FALSE when it has no other value to take.
// `what` tells the value given.
inline bool EditField(DialogRecord* d, int32_t n, std::string& what) {
  DialogItem* it = qm::dialog::ItemOf(d, n);
  if (it == nullptr || it->Variable == nullptr) return false;
  MacroItem a{};
  a.ItemNumber = int16_t(n);
  a.Key = 2;
  void* v = it->Variable;
  switch (it->ValueType) {
    case kLongRealValue: {
      a.Value.LReal = OtherNumber(*it, *static_cast<double*>(v), false);
      what = std::to_string(a.Value.LReal);
      break;
    }
    case kRealValue: {
      a.Value.Real = float(OtherNumber(*it, *static_cast<float*>(v), false));
      what = std::to_string(a.Value.Real);
      break;
    }
    case kInt32Value: {
      a.Value.Int32 = int32_t(OtherNumber(*it, *static_cast<int32_t*>(v), true));
      what = std::to_string(a.Value.Int32);
      break;
    }
    case kInt16Value: {
      a.Value.Int16 = int16_t(OtherNumber(*it, *static_cast<int16_t*>(v), true));
      what = std::to_string(a.Value.Int16);
      break;
    }
    case kSet16Value: {
      const uint16_t now = *static_cast<uint16_t*>(v);
      a.Value.Words[0] = uint16_t(now ^ 1u);
      a.Value.Words[2] = 0;
      what = "set " + std::to_string(a.Value.Words[0]);
      break;
    }
    case kBooleanValue: {
      a.Value.Bytes[0] = qm::dialog::BoundBoolean(it) ? 0 : 1;
      what = a.Value.Bytes[0] ? "on" : "off";
      break;
    }
    case kByteValue: {
      const uint8_t now = *static_cast<uint8_t*>(v);
      if (it->Kind == kListItem || it->Kind == kFramedListItem) {
        const ListPart& list = it->KindPart.List;
        int32_t pick = -1;
        for (int32_t i = 0; i < list.EntryCount && pick < 0; ++i)
          if (i != now && ItemEnabled_ModDialogUt(d, n, i + 1)) pick = i;
        if (pick < 0) return false;
        a.Value.Int16 = int16_t(pick);
        a.Value.Words[1] = list.SecondaryAdr != nullptr ? uint16_t(*list.SecondaryAdr) : 0;
        what = "entry " + std::to_string(pick + 1);
      } else {
        a.Value.Bytes[0] = uint8_t(now + 1);
        what = std::to_string(a.Value.Bytes[0]);
      }
      break;
    }
    case kStringValue: {
      const std::string now = static_cast<const char*>(v);
      const std::string text = now == "Q-1" ? "Q-2" : "Q-1";
      Assign_Strings(a.Text, 79, text.c_str(), int(text.size()) - 1);
      what = "\"" + text + "\"";
      break;
    }
    default:
      return false;
  }
  LastSelectedItem_ModDialog = n;
  PlaybackItem_ModDialog(d, a, true);
  return true;
}

}  // namespace qm::test
