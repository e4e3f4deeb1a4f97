// amplifier/ZorvAmpInit.h
// Bringing the amplifier family up with its AD/DA interface: the check for life board by
// board (the board answers through its multiplexer, its clipping indicator clears, its
// version and serial number are read), the calibration of every board and probe position
// from the EEPROM or from files named after serial number, range, board and position, the
// finishing that resets every board, and the shutdown that leaves them in voltage clamp.
//
// A check reports through a message and two error codes owned by the caller: the first
// failure's code (whose message the text holds) and the last failure's code, also the
// result; 0 in both is success. The codes are those of Error_ZorvError.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ITC.h"
#include "ITCBase.h"

// A scale record, a C-fast table was loaded from a file or the EEPROM.
extern bool ScaleFileLoaded_ZorvAmpInit;
extern bool CFastFileLoaded_ZorvAmpInit;
// The calibration file names last formed or used; the scale file's folder is kept for the
// next search.
extern char ScaleFileName_ZorvAmpInit[256];
extern char CFastFileName_ZorvAmpInit[256];
// Where a calibration file or EEPROM record is read into and built.
constexpr int32_t FileBufferSize_ZorvAmpInit = 10240;
extern uint8_t FileBuffer_ZorvAmpInit[FileBufferSize_ZorvAmpInit];

// Reads a calibration file: name in/out (made absolute once read), data and count out;
// 0 when read, else an error code. lastAttempt lets the procedure ask the user.
using LoadFileProc_ZorvAmpInit = int32_t (*)(char* name, int high, uint8_t*& data,
                                             int32_t& count, bool lastAttempt);

void InitAllModules_ZorvAmpInit();
bool InitInterface_ZorvAmpInit(uint8_t kind, BoardType interfaceKind);
// Sends the whole amplifier state with the timed range switch held off.
void InitHardware_ZorvAmpInit();
int32_t InitializeAndCheckForLife_ZorvAmpInit(char* message, int high, int32_t& firstError,
                                              int32_t& lastError, uint8_t kind,
                                              bool currentBoardOnly, bool allowSecondRack,
                                              bool loadCalibration,
                                              LoadFileProc_ZorvAmpInit scaleProc,
                                              LoadFileProc_ZorvAmpInit cFastProc);
// Opens the interface for a configuration without an amplifier of its own and finds an
// attached Dunmar-type amplifier.
bool InitializeInterface_ZorvAmpInit(uint8_t kind, BoardType interfaceKind, bool allowSecondRack);
void FinishInitialization_ZorvAmpInit(bool useGivenValues, char boardVersion,
                                      int32_t firstRackBoards, int32_t secondRackBoards);
void Shutdown_ZorvAmpInit();
struct AmplifierState;
// The state with 0 V holding in voltage clamp, Rs off, no test path and mux 5.
void CopySafeState_ZorvAmpInit(AmplifierState& target);

// ---- version, board and EEPROM checks ----------------------------------------------------
bool MuxGainResponding_ZorvAmpInit();
bool MuxGainOK_ZorvAmpInit();
bool TestClipping_ZorvAmpInit();
bool KnownVersion_ZorvAmpInit(char letter);
bool ReadFromEEPROM_ZorvAmpInit(char* text, int high, char& letter, bool& fromEEPROM);
bool BoardVersionToHardwareVersion_ZorvAmpInit(char letter, uint16_t& word);
void ForceState_ZorvAmpInit(uint16_t word, char letter);
char MeasuredBoardVersion_ZorvAmpInit(uint16_t& word);
bool GetVersion_ZorvAmpInit();
bool ReadExtEEPROM_ZorvAmpInit(char* text, int high, bool secondUnit, bool reportErrors);
// "Zorv" in the message becomes the amplifier's name.
void ReplaceAmplType_ZorvAmpInit(char* message, int high);
// Appends the text of Error_ZorvError.
void ErrorText_ZorvAmpInit(char* text, int high);
// The message for a calibration file of the kind ("SCALE", "CFAST") that did not load.
void ConflictError_ZorvAmpInit(const char* kind, const char* fileSerial, char fileLetter,
                               char* message, int high);

// ---- calibration loading and file names ---------------------------------------------------
void DefaultScaleName_ZorvAmpInit(char* name, int high, bool shortForm);
// 0 when the name was formed anew, -1 when it keeps the scale name's extension.
int32_t DefaultCFastName_ZorvAmpInit(char* name, int high, const char* scaleName,
                                     bool shortForm);
void AppendFileExtension_ZorvAmpInit(char* name, int high);
bool CheckScaleFile_ZorvAmpInit(const uint8_t* data, int32_t count, char* fileSerial,
                                int serialHigh, char& fileLetter);
bool CheckCFastFile_ZorvAmpInit(const uint8_t* data, int32_t count);
int32_t LoadScaleFiles_ZorvAmpInit(char* message, int high, int32_t& firstError,
                                   int32_t& lastError, LoadFileProc_ZorvAmpInit scaleProc,
                                   LoadFileProc_ZorvAmpInit cFastProc);

namespace qm {
// The amplifier start-up's settling waits (s) go through this; nullptr restores the
// program's wait. Tests put a simulated clock's in its place.
using AmplifierWaitProc = void (*)(double seconds);
void SetAmplifierWait(AmplifierWaitProc wait);
// Outputs the cached amplifier commands, then waits.
void AmplifierWait(double seconds);
}  // namespace qm
