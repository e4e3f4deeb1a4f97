// amplifier/ZorvInit.cpp
#include "ZorvInit.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "FileSelect.h"
#include "GLP.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MacEnv.h"
#include "ModSound.h"
#include "Mouse.h"
#include "OrluBoards.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TarvixInterface.h"
#include "TarvixTools.h"
#include "TermIO.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvAmpInit.h"
#include "ZorvBase.h"
#include "ZorvMenus.h"
#include "ZorvScaleFiles.h"
#include "ZorvSelect.h"
#include "ZorvTypes.h"

namespace {

// Brings the amplifier and its interface up, asking the user how to go on after a failure, and
// supplies the loaders that read calibration files. The two start functions loop: check the device
// number, initialize, and on failure build a question whose answer repeats the start, goes on
// without the hardware or quits. A repeat may first clear the stored device number or take smaller
// stimulus buffers, so that the next round differs from the one that failed. Both report through
// failed and quit, and end a successful start with the firmware check. Calibration files are read
// into one shared buffer, which the next load overwrites.
std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  size_t n = 0;
  while (int(n) <= high && s[n] != 0) ++n;
  return std::string(s, n);
}

// high is the last index, so the array holds high + 1 bytes; longer text is cut and the end stays
// terminated. The text is a string of its own, so a buffer may be rewritten from its own former
// content.
void Put(char* to, int high, const std::string& text) {
  if (to == nullptr || high < 0) return;
  std::snprintf(to, size_t(high) + 1, "%s", text.c_str());
}

// With nobody to answer (a headless or batch start), the failure question takes its default,
// "Repeat", every time: a device that is missing would be tried for ever. Such a start gives
// the hardware up after a few attempts, as "Demo" mode would, and says so on the console.
constexpr int kUnattendedAttempts = 3;
// Matches none of the button numbers 1 to 3, so the callers fall through to their last branch:
// failed without quit.
constexpr int kGiveUp = -1;

int AskAfterFailure(const std::string& message, const char* button1, const char* button2,
                    int defaultButton, int& unattendedRepeats) {
  const bool nobody = qm::platform::ScriptedResponsesActive() &&
                      qm::platform::PendingAnswers() == 0 && qm::ScriptedChoiceAnswers() == 0;
  const int answer = Choice_Alert(message, button1, button2, "Repeat", defaultButton);
  if (answer != 3 || !nobody) return answer;
  // The counter belongs to the caller's start loop. The first two unanswered repeats return 3 and
  // try again; the third returns kGiveUp, so the hardware is tried three times.
  if (++unattendedRepeats < kUnattendedAttempts) return answer;
  WriteLine_TermIO(message + " - no answer, going on without the hardware.");
  return kGiveUp;
}

// Where the interface could not give its rings the room that the stimulus buffers ask for:
// the settings behind the request, named with their sizes, and sizes that fit, offered for the
// repeated start. Repeating the same request would only fail again.
struct BufferSizes {
  std::string told;        // empty: the failure was of another kind
  int32_t stimPoints = 0;  // the sizes offered; 0: none
  int32_t samplePoints = 0;
};

std::string Gigabytes(double bytes) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f GB", bytes / 1e9);
  return t;
}

std::string StimSize(int32_t traces, int32_t points) {
  return std::to_string(traces) + " x " + std::to_string(points);
}

// An alert shows 255 characters: the question says what is asked and what is offered, the
// notebook line of the change says the rest.
BufferSizes SizesThatFit() {
  BufferSizes b;
  const int32_t refused = BufferRefusedRequest_TarvixInterface();
  if (refused <= 0) return b;
  const StateRecord& st = State_StimBase;
  const int32_t traces = std::max<int32_t>(1, st.StimBufferCount);
  const int32_t largest = LargestFifoRequest_TarvixInterface();
  b.told = "\n\nMax.Stim.Traces x Points " + StimSize(traces, st.MaxStimPoints) + " needs " +
           Gigabytes(double(RingBytes_TarvixInterface(refused))) + " a unit";
  // The request was within the interface's limit, so memory ran short; no smaller size is known to
  // fit and none is offered.
  if (refused <= largest) {
    b.told += ", more memory than the computer gave.";
    return b;
  }
  b.told += ", more than the " + Gigabytes(2147483647.0) + " the interface takes.";
  // The stimulus points cut to whole thousands that the rings hold for the configured number
  // of traces; the sample points no more than the stimulus points, as the settings require.
  const int32_t points = std::min(st.MaxStimPoints, largest / traces / 1000 * 1000);
  // With 64 traces and a largest request of 10000000, 156250 points a trace become 156000. Under
  // 1000 points a trace the rounding gives 0, and then the repeat changes no sizes.
  if (points <= 0) return b;
  b.stimPoints = points;
  b.samplePoints = std::min(st.MaxSamplePoints, points);
  b.told += "\nRepeat: start with " + StimSize(traces, points) + " (Max. Sample Points " +
            std::to_string(b.samplePoints);
  if (b.samplePoints != st.MaxSamplePoints)
    b.told += ", was " + std::to_string(st.MaxSamplePoints);
  b.told += "), which fit.";
  return b;
}

// The offered sizes taken for this run and for the configuration, told.
void TakeSizes(const BufferSizes& b) {
  SettingsRecord& s = Settings_Setup;
  StateRecord& st = State_StimBase;
  const int32_t traces = std::max<int32_t>(1, st.StimBufferCount);
  // Built before the state changes, as it quotes the old sizes.
  std::string line = "Max.Stim.Traces x Points is now " + StimSize(traces, b.stimPoints) +
                     " (was " + StimSize(traces, st.MaxStimPoints) + ")";
  if (b.samplePoints != st.MaxSamplePoints)
    line += ", Max. Sample Points " + std::to_string(b.samplePoints) + " (was " +
            std::to_string(st.MaxSamplePoints) + ")";
  WriteAlertLine_TermIO(line + ": the interface could not allocate its rings for the larger "
                               "sizes; the configuration keeps the new ones once it is saved.");
  // Smaller than what the start allocated its buffers for, so every buffer already made holds
  // them.
  st.MaxStimPoints = b.stimPoints;
  st.MaxSamplePoints = b.samplePoints;
  // The sizes for the next start are lowered too, never raised, and the sample points stay within
  // the stimulus points.
  s.NextMaxStimPoints = std::min(s.NextMaxStimPoints, b.stimPoints);
  s.NextMaxSamplePoints = std::min(s.NextMaxSamplePoints, s.NextMaxStimPoints);
  // The product is formed in 64 bits; after the rounding down it is at most the largest request,
  // so it fits the 32-bit length.
  SetFIFOLength_ITC(int32_t(int64_t(b.stimPoints) * traces));
}

// TRUE means go on: the check does not apply, or the device number was accepted. offerLast is TRUE
// just for answer -9, which lets the callers offer "Use Last Found".
bool CheckDeviceNumber_12(uint8_t kind, uint8_t interfaceKind, char* message, int high,
                          bool& offerLast) {
  offerLast = false;
  if (kind != 5 && interfaceKind != Tarvix_ITCBase) return true;
  if (Status_ITC() != 0 && GetBoardType_ITC() != Tarvix_ITCBase) return true;
  if (DeviceNumber_ZorvAmpBase[0] == 0 && Enforce_GLP) {
    Put(message, high, "Tarvix error: Undefined Device Serial Number.");
    return false;
  }
  Shutdown_ZorvAmpInit();
  const int32_t answer = CheckDeviceNumber_TarvixInterface(
      DeviceNumber_ZorvAmpBase, int(sizeof DeviceNumber_ZorvAmpBase) - 1, message, high);
  if (answer == 0) return true;
  offerLast = answer == -9;
  return false;
}

// FALSE means that the board should be recalibrated: no date, or a date past its limit. The age is
// looked at just when Check_GLP is set without Enforce_GLP.
bool WriteCalibrationDate_14(const char* date) {
  if (date[0] == 0) {
    WriteString_TermIO(" unavailable - should be recalibrated.");
    return false;
  }
  WriteString_TermIO(": ");
  WriteString_TermIO(Text(date, 15));
  if (!Check_GLP || Enforce_GLP) return true;
  char copy[16] = "";
  std::memcpy(copy, date, 15);
  double days = 0;
  if (CheckExpiration_GLP(copy, days)) return true;
  WriteString_TermIO(", too old - is ");
  WriteInt_TermIO(int32_t(std::lround(days)), 0);
  WriteString_TermIO(" days old, max. is ");
  WriteInt_TermIO(int32_t(std::lround(CalibExpiry_GLP)), 0);
  WriteString_TermIO(" days.");
  return false;
}

// The prompt names the default file while the dialog opens at the present name, made a full path.
// A cancel leaves name unchanged.
bool LocateScaleFile_13(char* name, int high) {
  char defaultName[33] = "";
  DefaultScaleName_ZorvAmpInit(defaultName, 32, false);
  char prompt[80] = "";
  std::snprintf(prompt, sizeof prompt, "Find \"%s\" to load:", defaultName);
  char path[256] = "";
  ExtendFileName_IOBase(name, high, path, 255);
  if (!Select_FileSelect(path, 255, ScaleSearch_ZorvScaleFiles,
                         int(sizeof ScaleSearch_ZorvScaleFiles) - 1, OpenFlag_FileSelect, prompt,
                         int(sizeof prompt) - 1))
    return false;
  Put(name, high, path);
  return true;
}

// Leaves both flags alone when the firmware is current or the update succeeds, so callers set them
// first.
void Check_Tarvix_Firmware_ZorvInit(bool& failed, bool& quit) {
  if (!FirmwareNeedsUpdating_TarvixTools()) return;
  if (Check_GLP) {
    OK_Alert("The firmware of the Tarvix needs to be updated.");
    failed = true;
    quit = true;
    return;
  }
  const char defaultName[1] = {0};
  SaveCalibInfoAsASCII_TarvixTools(defaultName, 0, false);
  char message[512] = "";
  bool powerCycle = false;
  if (UpdateFirmware_TarvixTools(message, int(sizeof message) - 1, powerCycle)) return;
  std::string text = message;
  if (powerCycle)
    text += std::string("\n\nYou now have to power the Tarvix off,\nthen on again!\n") +
            ShortName_MacEnv + " will now quit.";
  Choice_Alert(text, "", "", "OK", 3);
  // A failed update that needs no power cycle lets the start go on with failed FALSE; one that
  // does ends the program, and a quit already set is kept.
  failed = powerCycle;
  quit = quit || powerCycle;
}

// The second button of the failure dialog and what it stands for.
enum class Second { None, UseLast, Cancel, Demo, Continue };

// Writes one date, the current board's date with its number, or a list over the boards and
// selectors; a single alert covers the list however many dates are bad.
void WriteCalibrationDates(bool currentBoardOnly) {
  const AmplifierState& s = State_ZorvTypes;
  WriteString_TermIO("Calibration date of ");
  WriteString_TermIO(Text(Title_ZorvAmpBase, 15));
  bool ok = true;
  if (ZorvBoards_ZorvAmpBase <= 1 && MaxSelectors_ZorvAmpBase <= 1) {
    ok = WriteCalibrationDate_14(s.CalibrationDate);
  } else if (currentBoardOnly) {
    // Board counts from 0 and is shown from 1: Board 1 with Selector 2 reads _2_2.
    WriteString_TermIO("_");
    WriteInt_TermIO(s.Board + 1, 0);
    if (s.Selector >= 1) {
      WriteString_TermIO("_");
      WriteInt_TermIO(s.Selector, 0);
    }
    ok = WriteCalibrationDate_14(s.CalibrationDate);
  } else {
    WriteString_TermIO(": ");
    auto line = [&](const AmplifierState* state, int32_t b, int32_t p) {
      if (state == nullptr) return;
      WriteLn_TermIO();
      WriteString_TermIO("   ");
      WriteString_TermIO(Text(Title_ZorvAmpBase, 15));
      WriteString_TermIO("_");
      WriteInt_TermIO(b + 1, 0);
      if (p > 0) {
        WriteString_TermIO("_");
        WriteInt_TermIO(p, 0);
      }
      if (!WriteCalibrationDate_14(state->CalibrationDate)) ok = false;
    };
    for (int32_t b = 0; b < ZorvBoards_ZorvAmpBase; ++b) {
      // Under two selectors a board has one state; otherwise selectors count from 1, and a null
      // state is skipped.
      if (MaxSelectors_ZorvAmpBase < 2)
        line(GetStateAdr_ZorvSelect(uint8_t(b)), b, 0);
      else
        for (int32_t p = 1; p <= MaxSelectors_ZorvAmpBase; ++p)
          line(GetSelectorStateAdr_ZorvSelect(uint8_t(b), p), b, p);
    }
  }
  WriteLn_TermIO();
  if (!ok) {
    SetArrowCursor_Mouse();
    Beep_Alert();
    OK_Alert(std::string(IsZorvN_ZorvAmpBase ? "At least one" : "The") +
             " calibration file is outdated. The amplifier should be recalibrated.");
  }
}

}  // namespace

// Loops until the interface starts or the answer ends it. Both flags FALSE means success; failed
// alone, a start without hardware; both TRUE, Exit or a stop for the firmware.
void InitializeInterface_ZorvInit(uint8_t kind, uint8_t boardKind, bool allowSecondRack,
                                  bool ask, const char* exitLabel, bool& failed, bool& quit) {
  failed = false;
  quit = false;
  int unattended = 0;
  for (;;) {
    UpdateLogo_MacEnv();
    qm::AmplifierWait(2.0);
    bool offerLast = false;
    const bool device = CheckDeviceNumber_12(kind, boardKind, ErrorText_ITCBase,
                                             int(sizeof ErrorText_ITCBase) - 1, offerLast);
    if (device && InitializeInterface_ZorvAmpInit(kind, BoardType(boardKind), allowSecondRack))
      break;
    if (!device)
      Put(ErrorText_ITCBase, int(sizeof ErrorText_ITCBase) - 1,
          "Tarvix error: " + Text(ErrorText_ITCBase, 255));
    if (!ask) {
      // The configuration window's board check reads the failure from here.
      failed = true;
      return;
    }
    // Under Enforce_GLP the second button stays empty: neither demo mode nor the last found device
    // is offered.
    Second second = Second::None;
    if (!Enforce_GLP) {
      if (offerLast)
        second = Second::UseLast;
      else if (kind < 3)
        second = TesterMode_ZorvAmpBase ? Second::Cancel : Second::Demo;
    }
    const char* label2 = second == Second::UseLast ? "Use Last Found"
                         : second == Second::Cancel ? "Cancel"
                         : second == Second::Demo   ? "\"Demo\" Mode"
                                                    : "";
    const BufferSizes sizes = SizesThatFit();
    const int answer =
        AskAfterFailure(Text(ErrorText_ITCBase, 255) + sizes.told, exitLabel ? exitLabel : "",
                        label2, Enforce_GLP ? 0 : 3, unattended);
    if (answer == 3) {
      if (sizes.stimPoints > 0) TakeSizes(sizes);
      continue;
    }
    if (answer == 2 && second == Second::UseLast) {
      // Empties the stored number, so the next check runs without it.
      DeviceNumber_ZorvAmpBase[0] = 0;
      continue;
    }
    if (answer == 1 && exitLabel != nullptr && exitLabel[0] != 0) {
      quit = true;
      failed = true;
      return;
    }
    // Demo, Cancel and kGiveUp all end here. In tester mode the hardware is left as it is;
    // otherwise it is shut down.
    failed = true;
    if (!TesterMode_ZorvAmpBase) Shutdown_ZorvAmpInit();
    return;
  }
  Check_Tarvix_Firmware_ZorvInit(failed, quit);
}

void InitializeAndCheckForLife_ZorvInit(uint8_t kind, bool currentBoardOnly,
                                        bool allowSecondRack, bool loadCalibration,
                                        bool offerExit, bool& failed, bool& quit) {
  failed = false;
  quit = false;
  const CursorShape cursor = GetCursorShape_Mouse();
  int unattended = 0;
  for (;;) {
    char message[256] = "";
    int32_t first = 0, last = 0;
    bool offerLast = false;
    if (CheckDeviceNumber_12(kind, 0, message, 255, offerLast)) {
      last = InitializeAndCheckForLife_ZorvAmpInit(message, 255, first, last, kind,
                                                   currentBoardOnly, allowSecondRack,
                                                   loadCalibration, LoadScaleFile_ZorvInit,
                                                   LoadCFastFile_ZorvInit);
      if (last == 0) break;
    } else {
      // 29 marks a failed device check; being neither 3 nor 4, it does not count as a failure one
      // can continue from.
      last = 29;
      Put(message, 255, std::string(kind == 5 ? "Dunmar_USB error: " : "Tarvix error: ") +
                            message);
    }
    const bool canContinue = last == 3 || last == 4;
    Second second = Second::None;
    int defaultButton = 3;
    // Enforced GLP comes first, so neither demo mode nor the last found device is offered there.
    // Its Continue appears where there is no Exit button, whatever the error.
    if (Enforce_GLP) {
      defaultButton = 0;
      if (!offerExit) second = Second::Continue;
    } else if (offerLast) {
      second = Second::UseLast;
    } else if (TesterMode_ZorvAmpBase) {
      second = Second::Cancel;
    } else {
      second = canContinue ? Second::Continue : Second::Demo;
    }
    const char* label2 = second == Second::UseLast  ? "Use Last Found"
                         : second == Second::Cancel ? "Cancel"
                         : second == Second::Demo   ? "\"Demo\" Mode"
                         : second == Second::Continue ? "Continue"
                                                      : "";
    SetArrowCursor_Mouse();
    const BufferSizes sizes = SizesThatFit();
    const int answer = AskAfterFailure(std::string(message) + sizes.told,
                                       offerExit ? "Exit" : "", label2, defaultButton, unattended);
    if (answer == 3) {
      if (sizes.stimPoints > 0) TakeSizes(sizes);
      UpdateLogo_MacEnv();
      continue;
    }
    if (answer == 2 && second == Second::UseLast) {
      DeviceNumber_ZorvAmpBase[0] = 0;
      UpdateLogo_MacEnv();
      continue;
    }
    // Continue keeps failed FALSE, so the firmware check still runs; after Exit, Demo or Cancel it
    // does not.
    if (answer == 2 && second == Second::Continue && (canContinue || Enforce_GLP)) break;
    if (answer == 1 && offerExit) {
      quit = true;
      failed = true;
      break;
    }
    failed = true;
    if (!TesterMode_ZorvAmpBase) Shutdown_ZorvAmpInit();
    break;
  }
  // Depends on a loaded scale file rather than on success, so a start that failed can still list
  // its dates.
  if (ScaleFileLoaded_ZorvAmpInit) WriteCalibrationDates(currentBoardOnly);
  if (!failed) Check_Tarvix_Firmware_ZorvInit(failed, quit);
  SetCursorShape_Mouse(cursor);
}

void FinishInitialization_ZorvInit(bool useGivenValues, char boardVersion, int32_t firstRack,
                                   int32_t secondRack) {
  FinishInitialization_ZorvAmpInit(useGivenValues, boardVersion, firstRack, secondRack);
}

void InitAllModules_ZorvInit() {
  InitModule_ZorvBase();
  InitModule_ZorvMenus();
  InitAllModules_ZorvAmpInit();
}

void Shutdown_ZorvInit() {
  Off_ModSound();
  Shutdown_ZorvAmpInit();
  Shutdown_ZorvSelect();
}

// Called back during the start. On the last attempt the user picks the file first; a cancel
// returns 3 with data and count untouched.
int32_t LoadScaleFile_ZorvInit(char* name, int high, uint8_t*& data, int32_t& count,
                               bool lastAttempt) {
  if (lastAttempt && !LocateScaleFile_13(name, high)) return 3;
  return LoadFile_ZorvInit(name, high, data, count);
}

// Has the same signature as the scale loader but ignores the last-attempt flag, so it never asks
// for a file.
int32_t LoadCFastFile_ZorvInit(char* name, int high, uint8_t*& data, int32_t& count, bool) {
  return LoadFile_ZorvInit(name, high, data, count);
}

// Returns 0 with data, count and the full path in name, or an error code. data points into the
// shared FileBuffer_ZorvAmpInit: it is not to be freed and holds the file just until the next
// load. An empty file succeeds with count 0, and a file that cannot be opened fails without an
// alert here.
int32_t LoadFile_ZorvInit(char* name, int high, uint8_t*& data, int32_t& count) {
  data = FileBuffer_ZorvAmpInit;
  FileHandle file;
  if (!Open_IOBytes(name, high, nullptr, ReadMode_IOBase, file)) return GetError_IOFiles();
  std::string message;
  int32_t code = 0;
  int32_t length = 0;
  if (!GetLength_IOBytes(file, length)) {
    message = "Loading ";
  } else if (length > FileBufferSize_ZorvAmpInit) {
    message = "This is not a SCALE file (file too long): ";
    code = 16;
  } else if (length > 0) {
    int32_t n = length;
    // A short read counts as a failure even if the call reports success.
    if (!Read_IOBytes(file, n, FileBuffer_ZorvAmpInit) || n != length) message = "Reading ";
  }
  Close_IOBytes(file);
  if (message.empty()) {
    count = length;
    char full[256] = "";
    ExtendFileName_IOBase(name, high, full, 255);
    Put(name, high, full);
    return 0;
  }
  if (code == 0) code = GetError_IOFiles();
  // A failure must not return 0, which callers take for success, so 16 stands in where no code was
  // recorded.
  if (code == 0) code = 16;
  message += Text(name, high);
  Beep_Alert();
  IOError_Alert(message);
  return code;
}

void SetVantorType_ZorvInit(uint8_t kind, uint8_t interfaceKind) {
  SetVantorType_ZorvAD(kind, BoardType(interfaceKind));
}

void SetVantorScreenPath_ZorvInit() {
  char directory[256] = "";
  GetDirectory_IOFiles(directory, 255);
  const size_t n = std::strlen(directory);
  if (n < 2) return;
  // Drops the closing separator so that ExtractPath_IOBase yields the parent: Disk:Data:Zorv:
  // gives Disk:Data: and the new directory is Disk:Data:VantorScreen:.
  directory[n - 1] = 0;
  char folder[256] = "";
  ExtractPath_IOBase(directory, 255, folder, 255);
  if (folder[0] == 0) return;
  SetDirectory_IOFiles(std::string(folder) + "VantorScreen:");
}
