#pragma once
// The state the "Configuration" window's layout, panes and behaviour share: its item vector,
// the AD and DA channel whose scaling rows the I/O Control pane shows and the pending DA
// scaling factors edited there.
#include <cstdint>

#include "ModDialog.h"

// The window has 396 items; entry n of the vector is item n (0 the template).
inline constexpr int16_t kItemCount_SetupDialogBase = 396;
extern DialogItem* ItemVector_SetupDialogBase[kItemCount_SetupDialogBase + 1];

// AD channel 0..15 and DA channel 0..7 whose scaling row the I/O Control pane shows.
extern int32_t SelectedAdcTheo_SetupDialogBase;
extern int32_t SelectedDacTheo_SetupDialogBase;
// Working copies of the eight DA channels' scale factors, applied when the window closes.
extern double DacFactors_SetupDialogBase[8];
// A DA factor was edited and not yet applied.
extern bool DacTheoChanged_SetupDialogBase;

// Resets the shared state (the vector's entries are the framework's and stay).
void InitModule_SetupDialogBase();
