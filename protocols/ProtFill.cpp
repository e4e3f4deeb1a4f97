#include "ProtFill.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Amplifier.h"
#include "IOBase.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "Tree.h"

// stub: until ProtFill is built
void UpdatePgfList_ProtFill() {}

void UpdateProtocolList_ProtFill() {
  if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) return;
  constexpr int32_t kChainList = 175;
  for (int32_t n = 1; n <= 32; ++n) {
    const auto* p = ProtocolRoot_ProtBase != nullptr
                        ? static_cast<const ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, n))
                        : nullptr;
    // The list's first entry is its title; protocol n is the entry after it.
    std::string text = p != nullptr ? std::string(p->Name, strnlen(p->Name, sizeof p->Name))
                                    : "Protocol-" + std::to_string(n);
    ChangeListText_ModDialogUt(&Dialog_ProtDialog, kChainList, n + 1, text.c_str(),
                               int(text.size()) - 1);
    EnableItemInList_ModDialogUt(&Dialog_ProtDialog, kChainList, n + 1, p != nullptr);
  }
}

int32_t MaxIfChanM1_ProtFill() {
  const int32_t values = std::clamp<int32_t>(Settings_Setup.ShownListValues, 0, 32);
  return std::max(MaxParamsM1_Amplifier(), values - 1);
}

bool AlternateDigFilter_ProtFill() { return Settings_Setup.ShownTraces > 16; }

void SetTitle_ProtFill(bool withFile) {
  if (!Dialog_ProtDialog.Open) return;
  char title[80] = "Protocol Editor";
  if (withFile) {
    char name[256] = "";
    ExtractNameFromPath_IOBase(Settings_Setup.ProtocolFile, 255, name, 255);
    StripExtension_IOBase(name);
    Assign_Strings(title, "Protocol Editor:  ");
    Concat_Strings(title, name);
  }
  SetTitle_ModDialog(&Dialog_ProtDialog, title);
}

// stub: until ProtFill is built
void UpdateValueList_ProtFill() {}

// The window frame's resizing and colours: placeholders, the frame procedures replace them.
void MoveItems_ProtFill(int32_t, int32_t, int32_t, int32_t) {}
void CustomColors_ProtFill() {}
