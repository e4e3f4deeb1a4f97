#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord* DialogPtr_Amplifier;

// Sets the amplifier-related channel defaults in the settings.
void InitAdcAndDac_Amplifier();
// Sets the amplifier module's default settings.
void SetInitSettings_Amplifier();
// The amplifier kind that the settings' amplifier choice (ActiveAmpl) stands for.
void ActiveAmplToAmplKind_Amplifier();
// Hands the loaded settings to the amplifier, and takes its state back before storing.
void SetSettings_Amplifier();
void GetSettings_Amplifier();

// Re-initialises the AD/DA interface and the amplifier from the present settings.
void InitializeHardware_Amplifier(bool ask, bool report);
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

#include <cstdint>

// The amplifier settings of a series in their 400-byte file form: the record of the amplifier
// family carries them unchanged in its FileBytes.
#include "ZorvTypes.h"
void FileToState_Amplifier(const uint8_t* fileBytes, AmplifierState& state, bool swap);
void StateToFile_Amplifier(const AmplifierState& state, uint8_t* fileBytes);

struct TraceRecord;
// Sets the trace's working data factor from its stored data factor.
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

// Channel lists of the dialogs: entries of AD (DA) channels the interface does not have are
// disabled (entry k is channel k - 1); the flag is the caller's argument and not used here.
void UpdateAdcMenu_Amplifier(DialogRecord* dialog, int32_t item, int32_t flag);
void UpdateDacMenu_Amplifier(DialogRecord* dialog, int32_t item, int32_t flag);
// Disables the DA entries the amplifier uses for stimulation (none on the amplifiers known).
void DisableStimDACsInList_Amplifier(DialogRecord* dialog, int32_t item);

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

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Amplifier();
