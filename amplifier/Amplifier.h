#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord* DialogPtr_Amplifier;
// Interface output enabled; while FALSE the DA and digital writes of this module write nothing.
extern bool EnableITC_Amplifier;

namespace qm {
// The amplifier block of the settings (kept in SettingsRecord::AmplifierSettings).
struct AmplifierSettingsBlock {
  char Version[8];       // "v2x00" for the present layout
  char SerialNumber[8];  // serial text of the amplifier last used
  char DeviceNumber[16]; // device number of the interface asked for at start-up
};
}  // namespace qm
// The amplifier block inside Settings_Setup.
qm::AmplifierSettingsBlock& AmplState_Amplifier();
constexpr const char* SettingsVersion_Amplifier = "v2x00";

// Sets the amplifier-related channel defaults in the settings.
void InitAdcAndDac_Amplifier();
// Sets the amplifier module's default settings.
void SetInitSettings_Amplifier();
// The amplifier kind that the settings' amplifier choice (ActiveAmpl) stands for.
void ActiveAmplToAmplKind_Amplifier();
// Hands the loaded settings to the amplifier, and takes its state back before storing.
void SetSettings_Amplifier();
void GetSettings_Amplifier();

// (Re)initialises the AD/DA interface from the present settings: asks first when ask is
// set, opens the interface only when initialise is set (never in the analysis program or in
// hardware demo mode), and in every case sets the digital bit limits, the input and output
// ranges and the channel table. FALSE when the start failed or the user chose "Exit"/"Cancel".
bool InitializeHardware_Amplifier(bool initialise, bool ask);
// Puts out the amplifier command words still held in the command cache.
void Flush_Amplifier();
// The display name of an AD/DA interface kind.
void ToInterfaceName_Amplifier(uint8_t kind, char* name, int high);
// The amplifier name of a kind for the hardware version letter.
void ToAmplifierName_Amplifier(int32_t kind, char version, char* name, int high);
// The amplifier's section of the configuration file.
bool ProcessSettings_Amplifier(bool toDisk);

// Amplifier parameters by name: 0 "Temp", 1..10 "User_1".."User_10", 11 "Timer", 12 "Time".
// Appends the name of parameter index (nothing for other indices).
void AppendParamName_Amplifier(uint8_t index, char* line, int high);
// Tests at pos (blanks passed first) the upper-case names, a longer name before its prefix
// ("USER_10" before "USER_1", "TIMER" before "TIME"); on a match the position moves past the
// name and index is set.
bool IsParamName_Amplifier(const char* line, int high, int32_t& index, int32_t& pos);
// The highest parameter index, 12.
int32_t MaxParamsM1_Amplifier();
// TRUE: the amplifier offers its current-clamp mode, so mode lists include "C-Clamp".
bool AllowCCMode_Amplifier();
// Assigns the menu name ("Temperature", "User_1".., "Timer", "Time"; "???" above 12).
void ParamMenuName_Amplifier(int32_t index, char* text, int high);
// value := the parameter's present value (0 and FALSE for an index above 12).
bool GetParam_Amplifier(int32_t index, double& value);
// GetParam_Amplifier, and on success appends to line the parameter's name, " = ", the value in
// engineering notation and its unit (a user parameter gives its own name and unit).
bool GetParamValue_Amplifier(int32_t index, double& value, char* line, int high);

// Settings of the amplifier block.
void ResetSettings_Amplifier();
// The name of the interface kind of the setting ADBoard in double quotes, appended.
void AppendAmplDescr_Amplifier(char* text, int high);
// The calibration name: the amplifier name of the program state, "_", the serial text.
void NameAndSerialNumber_Amplifier(const void* trace, char* text, int high);
// Called after the batch channel was switched on or off; no amplifier state follows the
// channel, so nothing changes.
void UpdateBatchComm_Amplifier();

// The amplifier is told about a new current gain, holding potential or electrode area set in
// the I/O control window. The external amplifier of this system takes none of them by command.
void UpdateGain_Amplifier();
void SetVHold_Amplifier();
void UpdateElectrodeArea_Amplifier();

// Interface output and input scaling through the digitizer channel table.
void OutputDigital_Amplifier(uint16_t word);
// Sets the DA channel to volts (clipped to the DAC range; the clipped value is handed back).
void OutputVoltage_Amplifier(int32_t dac, double& volts);
// The DAC value for volts on the channel; a request beyond +-32767 units is clipped there and
// volts becomes the voltage actually put out.
int32_t VoltToDacUnits_Amplifier(double& volts, int32_t dac);
double ScaledAdcInput_Amplifier(int32_t adc, double reading);
double MaxImonCurrent_Amplifier();
// The full-scale range of an AD channel in its unit, reduced by the channel's input range.
double GetYRange_Amplifier(int32_t adc);
// Takes the AD channel factors and offsets of the settings' typed-in channel parameters.
void UpdateAdcAndDacValues_Amplifier();
bool CheckADBoard_Amplifier();
void SetInterface_Amplifier();
void InstallMenu_Amplifier();
// The batch request for amplifier parameters is not available: the batch error code (3) that
// the reply carries.
int32_t GetVantorParams_Amplifier();
// The open-circuit-potential mode cannot be set: alert and FALSE.
bool SetOCPMode_Amplifier();
// The open circuit potential in volts; the amplifiers of this system take none by command.
void SetOCPValue_Amplifier(double volts);
// Automatic filter setting: the amplifiers of this system set none; the flag comes back.
bool SetAutoFilter_Amplifier(bool on);
// Automatic current ranging and automatic stimulus ranging: none on the amplifiers of this
// system; each answers the previous state, FALSE.
bool SetAutoRanging_Amplifier(bool on);
bool SetStimRanging_Amplifier(bool on);
// Adapts the current range to the largest and smallest current of a series; TRUE when the
// range changed. This system's amplifiers keep their range: FALSE.
bool AdaptRange_Amplifier(double largest, double smallest, bool debug);
// Amplifier debug output: off in this system.
bool DebugOn_Amplifier();
// The fixed answers of DebugOn_Amplifier and EIS_GetCurrentRanges_Amplifier (FALSE and 0);
// tests set them to reach the debug and calibration variants of the windows that ask.
extern bool DebugOutput_Amplifier;
extern int32_t EISCurrentRanges_Amplifier;
// What impedance spectroscopy needs of the amplifier. The amplifiers of this system offer no
// current ranges for it (0 ranges, index -1, a range cannot be selected), set no filter, voltage
// range or gain by command, hold the stimulus DAC at 0 V and have a model cell of 1 ohm.
int32_t EIS_GetCurrentRanges_Amplifier();
int32_t EIS_GetCurrentRangeIndex_Amplifier(const void* trace);
bool EIS_SetCurrentRange_Amplifier(int32_t range, const void* eventParams);
void SetFilter_Amplifier(double hertz);
bool DecreaseGain_Amplifier();
double GetStimDacHolding_Amplifier();
double ModelCellResistance_Amplifier();
void SetVoltageRange_Amplifier(double volts);
void CharToAmplifier_Amplifier(int32_t choice, uint8_t& model, char& version);
// The amplifier list's index (from 0) of the active amplifier: the inverse of the above.
int32_t AmplifierToChar_Amplifier();
// Switches to another amplifier model and version; the amplifier's channel defaults follow.
void ChangeAmplifier_Amplifier(uint8_t model, char version);
// Applies the three-electrode setting "Elec3Mode"; FALSE when the amplifier cannot run it.
bool SetElect3_Amplifier();
// FALSE when the test trigger of the settings collides with the amplifier's own outputs (the
// stimulus DA channel).
bool CheckTestTrigMode_Amplifier();
// The factor from the current-clamp stimulus scale setting to the value shown.
double CCStimScaler_Amplifier();
// The periodic task of the main event filter: keeps the monitored values fresh while idle.
void PeriodicTask_Amplifier();

#include <cstdint>

// The amplifier settings of a series in their 400-byte file form: the record of the amplifier
// family carries them unchanged in its FileBytes.
#include "ZorvTypes.h"
void FileToState_Amplifier(const uint8_t* fileBytes, AmplifierState& state, bool swap);
void StateToFile_Amplifier(const AmplifierState& state, uint8_t* fileBytes);
// The amplifier state of an old-generation series (104 file bytes) and the 400 bytes of its
// current form. This amplifier family has no old form: reading leaves the state as it is,
// writing leaves the file bytes as they are.
void FileV8ToStateV9_Amplifier(const uint8_t* fileBytes, uint8_t* state, bool swap);
void StateV9ToFileV8_Amplifier(const uint8_t* state, uint8_t* fileBytes);

struct TraceRecord;
// Sets the trace's working data factor from its stored data factor, working offset 0.
void GetDataFactor_Amplifier(TraceRecord& trace);

// Whether amplifier states are kept in the amplifier-state tree (FALSE in this system).
bool UseStateTree_Amplifier();
// Moves the embedded amplifier state of a series into its amplifier-state node.
bool MoveStates_Amplifier(void* series, void* amplSeries);
// Maps a trace to its amplifier state.
void MapTrace_Amplifier(void* trace);

struct SeriesRecord;
// Classifies an AD trace as an amplifier trace, setting its kind and enumerator; this program's
// amplifier layer leaves every trace to the general classification (FALSE).
bool Trace_to_TcAmplKind_Amplifier(SeriesRecord* series, TraceRecord* trace);
// TRUE when the AD channel carries one of the amplifier's own traces (its monitor outputs);
// the amplifiers this program drives leave every AD channel to the general trace kinds.
bool IsAmplifierChannel_Amplifier(int32_t adc);

// Channel lists of the dialogs: entries of AD (DA) channels the interface does not have are
// disabled (entry k is channel k - 1); the flag is the caller's argument and not used here.
void UpdateAdcMenu_Amplifier(DialogRecord* dialog, int32_t item, int32_t flag);
void UpdateDacMenu_Amplifier(DialogRecord* dialog, int32_t item, int32_t flag);
// Disables the DA entries the amplifier uses for stimulation (none on the amplifiers known).
void DisableStimDACsInList_Amplifier(DialogRecord* dialog, int32_t item);

// Hooks of the sweep road. The amplifiers this program drives range no stimulus, switch their
// mode through the stimulus itself and have no hardware leak compensation, so each hook
// leaves what it is given as it is (a TRUE answer where one is asked for); `acquisition` is the
// sweep road's acquisition descriptor.
void StimRanging_Amplifier(void* stimulation);
// The recording mode after a sweep whose stimulus switched it (3 voltage clamp, 4 current
// clamp).
void SetMode_Amplifier(uint8_t mode);
bool HardLeakComp_ExpandStim_Amplifier(void* acquisition);
void HardLeakComp_BeforeStim_Amplifier(void* acquisition, int16_t* adcList);
void HardLeakComp_RestoreAdc_Amplifier(void* acquisition, int16_t* adcList);
void HardLeakComp_GetDataScaler_Amplifier(void* acquisition, TraceRecord* trace, bool leak);
void HardLeakComp_GetScaleFactor_Amplifier(void* acquisition, TraceRecord* trace, int32_t adc,
                                           double& factor, double& offset);
void HardLeakComp_EndOfSeries_Amplifier(void* acquisition);
// The membrane resistance from a sweep of the test sequence.
void RmembFromTestSeq_Amplifier(void* sweep);

// Stops the amplifier's test vavar.
void StopTestVavar_Amplifier();
// Shuts the AD/DA interface down before the hardware is changed or reset.
void ShutdownHardware_Amplifier();

// Write the digital template of an amplifier mode switch (to voltage clamp, to current clamp)
// into the words buffer from point first on (of points); FALSE with a message when the
// amplifier cannot switch so.
bool MakeVCModeSwitchTemplate_Amplifier(int16_t* buffer, int32_t value, int32_t first,
                                        int32_t points, char* message, int high);
bool MakeCCModeSwitchTemplate_Amplifier(int16_t* buffer, int32_t value, int32_t first,
                                        int32_t points, char* message, int high);

// Module initialisation, in the fixed start-up order.
void InitModules_Amplifier();

// The "Amplifier" window: a single "Switch to" list bound to the window's window-switch choice,
// out of sight until items are configured or a macro is recorded. Placed and shown after the
// settings' AmplLeft, AmplTop, AmplWidth, AmplHeight and AmplShow. FALSE, after the alert
// "Cannot setup Amplifier Dialog" or "Cannot initialize Amplifier Dialog", when it cannot be made.
bool InitializeDialog_Amplifier();
// Nothing to rebuild: the window's item does not depend on the settings.
void Recreate_Amplifier();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Amplifier();

struct StimulationRecord;
// Sets the sample interval of the stimulation from the amplifier's settings; FALSE (with the
// reason in message when there is one) when the amplifier cannot.
bool SetAutoSample_Amplifier(StimulationRecord* stimulation, bool interactive, bool redraw,
                             char* message, int high);
