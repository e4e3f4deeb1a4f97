#pragma once
// The "Color Selection" window: the user sets the thirteen interface colours of the settings
// with which every dialog colours its items. "Try It" applies the picked colours to all open
// windows, "Undo" returns to the colours the window last took from the settings, "Done"
// applies and hides the window.

// Opens the window (the "Button Colors" command of the configuration window).
void Select_ButtonColors();
// Creates the window when it is not open; stores its layout while all layouts are written.
bool InitDialog_ButtonColors();

void InitModule_ButtonColors();
void Shutdown_ButtonColors();

struct DialogRecord;
namespace qm::button_colors {
DialogRecord* Window();
}
