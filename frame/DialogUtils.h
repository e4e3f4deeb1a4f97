// frame/DialogUtils.h
// The thin layer between the program and the platform's modal dialogs: item texts as fixed
// strings, control values, highlighting and visibility, default and cancel buttons, the key
// filter every such dialog runs with (Return and Enter mean OK, Escape and command-period mean
// Cancel, command-C, -V and -X edit the focused text), and the hand-over between the
// program's paste buffer and the dialogs' text scrap. Item 1 is OK and item 2 Cancel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Dialogs.h"

using DialogPtr_DialogUtils = qm::platform::Dialog*;
// Draws a user item (the default button's outline, a frame around an item).
using UserItemProc_DialogUtils = void (*)(DialogPtr_DialogUtils dialog, int16_t item);

// The key filter with Return accepted as OK, and the one leaving Return to the dialog.
extern qm::platform::DialogFilter FilterUPP_DialogUtils;
extern qm::platform::DialogFilter FilterNoCRUPP_DialogUtils;
extern UserItemProc_DialogUtils OutlineButtonUPP_DialogUtils;
extern UserItemProc_DialogUtils FrameItemUPP_DialogUtils;

void InitModule_DialogUtils();

void GetItemText_DialogUtils(DialogPtr_DialogUtils dialog, int16_t item, char* text, int high);
void SetItemText_DialogUtils(DialogPtr_DialogUtils dialog, int16_t item, const char* text,
                             int high);
void SetRadioButton_DialogUtils(DialogPtr_DialogUtils dialog, int16_t item, uint8_t value);
void Highlight_DialogUtils(DialogPtr_DialogUtils dialog, int16_t item, bool active);
void ShowControl_DialogUtils(DialogPtr_DialogUtils dialog, int16_t item, bool show);
// Makes the item the default (outlined) item and item 2 the cancel item.
void SetItemProc_DialogUtils(DialogPtr_DialogUtils dialog, int16_t item,
                             UserItemProc_DialogUtils proc);
void ToTextEditScrap_DialogUtils();
void FromTextEditScrap_DialogUtils();

template <std::size_t N>
void GetItemText_DialogUtils(DialogPtr_DialogUtils d, int16_t item, char (&text)[N]) {
  GetItemText_DialogUtils(d, item, text, int(N) - 1);
}
template <std::size_t N>
void SetItemText_DialogUtils(DialogPtr_DialogUtils d, int16_t item, const char (&text)[N]) {
  SetItemText_DialogUtils(d, item, text, int(N) - 1);
}
