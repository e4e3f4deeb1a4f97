#pragma once
// The item procedures of the "Configuration" window that edit the scalings and parameter
// sources, the hardware and amplifier choices, the paths and files, the batch channel and the
// extensions, and the limits and remaining numbers. The window's own module installs them when
// it is built and calls back into them when it becomes active.
#include <cstdint>

namespace qm::setup_dialog {

// Installs every item procedure, binding and number format of these items.
void FillItemProcs();
// Binds the path items of the Files pane ("HIDDEN" and disabled inside a hidden folder).
void DefinePathProcs();
// What activation renews of these items: the DA scaling row, the serial button.
void Activated();
// Re-evaluates the scale buttons of every parameter row.
void ShowHideScalingIcons(bool redraw, bool reset);

// Provided by the window's module for these procedures.
bool ApplyChanges();             // the apply step; FALSE when the window stays open
void ClearAmplifierWindowFlag(); // the amplifier rebuilds itself after an amplifier change
void RedoActivationChannels();   // the demo item and the AD checkbox counts of activation

}  // namespace qm::setup_dialog
