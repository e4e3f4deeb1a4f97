#pragma once
// The "I/O Control" window: sets the DA channels and the digital output port by hand and shows
// the AD readings, the digital input, the protocol values, the serial port, the solutions in
// use and the parameter rows. Its sections follow the settings, the program kind and the
// interface's channels, so the window is built anew when the configuration changes. A refresh
// redraws only what changed since it was last drawn (the last shown values of IO_Digitizer and
// of the parameter rows). Outputs and stored values do not depend on the window: the
// operations below act also while it is closed or hidden.
#include <cstdint>
#include <string>
#include <vector>

#include "Digitizer.h"
#include "ModDialog.h"

extern DialogRecord Dialog_IOControls;

// ---- lifecycle --------------------------------------------------------------------------------

// Module initialisation, in the fixed start-up order: the module's variables to their start
// values, the window record cleared, the protocol runner's I/O services installed.
void InitModule_IOControls();
// Builds and opens the window; TRUE when it exists afterwards.
bool Initialize_IOControls();
// Rebuilds an open window after a configuration change, keeping its place, visibility and the
// items' command keys.
void Recreate_IOControls();
// Rebuilds the serial part after the serial settings changed.
void RecreateSerial_IOControls();
// Recomputes the digital and DA limits of an open window and redraws it.
void UpdateLimits_IOControls();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_IOControls();

// ---- DA and digital outputs -------------------------------------------------------------------

// Outputs volts unscaled on the DA channel; the channel's present value becomes volts / factor.
void SetDac_IOControls(int32_t channel, double volts);
// No output: the present value of channel 0 .. 7 := value, the DA item shows value × factor.
void ScaleAndUpdateDac_IOControls(int32_t channel, double value);
// scaled: value is in the channel's unit (output value × factor); else value is in volts
// (present value value / factor).
void SetDacWithScaleOption_IOControls(int32_t channel, double value, bool scaled);
// The present output of DA channel dac, in the channel's unit when scaled, else in volts.
double DacValue_IOControls(int32_t channel, bool scaled);
// No output: every present value to 0, shown.
void ResetDacs_IOControls();
// The controlled bits of the digital output port to those of word (no console echo).
void SetDigs_IOControls(uint16_t word);
// Sets (on) or clears one bit of the recorded output word; a bit above the highest digital
// output bit changes nothing.
void SetDig_IOControls(int32_t bit, bool on);
// Writes the recorded output word again (after a series whose stimulus drove the port).
void ResetDigs_IOControls();
// No output: the recorded output word := word (the word a stimulus left on the port), shown.
void UpdateDigitals_IOControls(uint16_t word);
// Whether the "Single Bit" check box may be used; disabling also switches single-bit mode off.
void SetDigMode_IOControls(bool enabled);
// Toggles the test-trigger bit in the recorded output word to its resting level.
void CheckTriggerBit_IOControls();

// The rule the window asks before an item runs: the outputs by hand ("DigClear" to "Dac7")
// are refused, with a console alert, while gap-free acquisition runs or a series is acquired.
bool Refused_IOControls(int32_t item);

// ---- inputs, parameters and refresh -----------------------------------------------------------

// Redraws what changed since it was last drawn.
void Refresh_IOControls();
// Marks every shown value as not yet shown, so that the next refresh redraws it.
void ClearOld_IOControls();
// now: the input monitor's next pass runs at once. Then, when hardware access is allowed, the
// monitor reads the inputs (readInputs) and converts the parameter rows, and the window is
// refreshed. time, optionA and optionB have no effect.
void UpdateAll_IOControls(double time, bool readInputs, bool optionA, bool optionB, bool now);
// Shows the digital input word.
void UpdateDigIn_IOControls(uint16_t word);
void UpdateAdc_IOControls(int32_t channel);
// Redraws the field of protocol value index + 1.
void UpdateValue_IOControls(int32_t index);
// Redraws the user parameter fields that changed.
void UpdateUsers_IOControls();
void UpdateGain_IOControls();
void UpdateCSlow_IOControls();
void UpdateRSeries_IOControls();
void UpdateGLeak_IOControls();
void UpdateRsValue_IOControls();
void UpdateBandwidth_IOControls();
void UpdateRpip_IOControls();
void UpdateElectrodeArea_IOControls();
// The draw procedure of the electrode area: fixed point above 0.00999 cm2, else scientific.
void FrameElectrodeArea_IOControls(int32_t item);

// ---- solution lists ---------------------------------------------------------------------------
// The list routines take the window and the item numbers: the solution changer uses them too.
// lastEntry is the solution number that entry 31 of a list shows.

// Fills the list with the base's solutions and selects number; returns the list's lastEntry.
int32_t UpdateSolutionMenu_IOControls(DialogRecord* dialog, int32_t item, int32_t number);
// Rebuilds the internal and external solution lists from the solution base.
void UpdateSolutionMenus_IOControls();
// Shows number as the list's selection. A number not in the base: with alert the console
// alert; with replaceUnknown entry 31 shows "undefined" (the number is kept), else the last
// user change of the window is undone.
void SolutionIndexToList_IOControls(DialogRecord* dialog, int32_t item, int32_t& number,
                                    int32_t& lastEntry, bool replaceUnknown, bool alert);
// Takes the chosen list entry as the solution number.
void SolutionListToIndex_IOControls(DialogRecord* dialog, int32_t listItem, int32_t numberItem,
                                    int32_t& number, int32_t& lastEntry);
// After the solution numbers changed: redraws them and shows them in the lists.
void UpdateSolutions_IOControls(bool alertInternal, bool alertExternal);

namespace qm {
// What the window needs of the program frame above it (the control window and the window
// switcher), installed by the start-up (InitAllModules). Until then hardware access is allowed
// unless gap-free acquisition runs, the "Switch to" list stays empty and switches nowhere.
struct IOControlsFrameHooks {
  bool (*allowHardwareAccess)();
  void (*createSwitchList)(DialogRecord* dialog, int32_t item);
  void (*listSwitch)(int32_t entry);
  bool (*toOsci)();  // brings the oscilloscope window to the front
};
extern IOControlsFrameHooks IOControlsFrame;
// Puts every entry back to its default (tests).
void ResetIOControlsFrame();
}  // namespace qm

namespace qm::io_controls {
// The items the window redrew since the last call (tests look at what a refresh redraws).
std::vector<int32_t> TakeRedrawn();
// The window's height for the present configuration.
int32_t DialogHeight();
// The window's width.
int32_t DialogWidth();
// The digital-output bits the window controls.
uint16_t LowMask();
// What entry 31 of the internal and external lists stands for.
int32_t LastIntSolEntry();
int32_t LastExtSolEntry();
}  // namespace qm::io_controls
