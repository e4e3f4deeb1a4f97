// amplifier/ZorvAmpInit.cpp
#include "ZorvAmpInit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ADMeasure.h"
#include "Alert.h"
#include "GLP.h"
#include "OrluBoards.h"
#include "OrluEEPROM.h"
#include "RealTime.h"
#include "TarvixInterface.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvAuto.h"
#include "ZorvCSlowFit.h"
#include "ZorvEEPROM.h"
#include "ZorvError.h"
#include "ZorvMeasure.h"
#include "ZorvPanel.h"
#include "ZorvScale.h"
#include "ZorvScaleFiles.h"
#include "ZorvSelect.h"
#include "ZorvSelector.h"
#include "ZorvSet.h"
#include "ZorvTypes.h"

// The two flags tell whether the latest check of a scale or CFAST file succeeded. A refused scale
// file leaves the first flag unchanged, while a refused CFAST file clears the second.
bool ScaleFileLoaded_ZorvAmpInit = false;
bool CFastFileLoaded_ZorvAmpInit = false;
// The names last tried, folder included. The CFAST name is derived from the scale name, so the
// scale name has to be settled first.
char ScaleFileName_ZorvAmpInit[256] = "";
char CFastFileName_ZorvAmpInit[256] = "";
uint8_t FileBuffer_ZorvAmpInit[FileBufferSize_ZorvAmpInit];

namespace {

// Turns on the protocol lines of version and gain readings. It is set by a tell-tale file and
// keeps its value while GLP is enforced.
bool DoDebug_2 = false;
qm::AmplifierWaitProc WaitProc = nullptr;

AmplifierState& S() { return State_ZorvTypes; }

// Waits through the caller's procedure if one is installed. The cache is flushed first in that
// case, so that the delay does not begin with commands still held back.
void Wait(double seconds) {
  if (WaitProc != nullptr) {
    FlushCache_OrluBoards();
    WaitProc(seconds);
  } else {
    Wait_OrluBoards(seconds);
  }
}

// Copies a text that may lack a terminator. Here high is the last valid index, so up to high + 1
// characters are taken: "ABC" with high 1 gives "AB". A null pointer or a negative high gives an
// empty string.
std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  size_t n = 0;
  while (int(n) <= high && s[n] != 0) ++n;
  return std::string(s, n);
}

// Counterpart of Text: with high 3, "ABCDE" is stored as "ABC" and the terminator goes to index 3.
// The text arrives as a string of its own, so it may have been built from the very buffer that is
// overwritten here.
void Put(char* to, int high, const std::string& text) {
  if (to == nullptr || high < 0) return;
  const size_t n = std::min(text.size(), size_t(high));
  std::memcpy(to, text.data(), n);
  to[n] = 0;
}

template <std::size_t N> void Clear(char (&s)[N]) { std::memset(s, 0, N); }

bool InterfaceOpen() { return Status_ITC() != 0; }

// Serial numbers come from EEPROMs and files: only letters and digits may reach a file name.
std::string SafeSerial(const char* serial) {
  // Characters are replaced one for one, so "12/45" becomes "12_45" and the length stays. An empty
  // serial stays empty, which SerializedName_42 takes as having no serial.
  std::string s = Text(serial, 15);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// ---- defaults and interface --------------------------------------------------------------

void GetDefaults_29() {
  LoadDefaults_ZorvScale();
  GetDefaultState_ZorvPanel();
}

// Used when an initialisation is given up: the defaults are restored and then loaded from the live
// state, so settings of the failed attempt do not stay in force.
void LoadDefaults_31() {
  GetDefaults_29();
  LoadTheState_ZorvPanel();
}

// Reads the tell-tale files that change how commands are cached and reported. Under GLP the files
// are ignored and fixed properties apply, which leaves the debug and emulation flags as they were.
void SetGlobalProperties_30() {
  if (Enforce_GLP) {
    SetProperties_OrluBoards(true, false);
    return;
  }
  // The cache goes off only if the Off file exists and the On file does not. With both files, or
  // neither, it stays on.
  const bool cache = !(Exists_TellTaleFile("ITCCache.Off") && !Exists_TellTaleFile("ITCCache.On"));
  SetProperties_OrluBoards(cache, Exists_TellTaleFile("VantorWriteCache.On"));
  DoDebug_2 = Exists_TellTaleFile("VantorProtocol.On");
  EmulateQuadro_ZorvAmpBase = Exists_TellTaleFile("VantorQuadro.On");
}

// Opens the interface for the board in the live state and brings all board latches to a common
// start. Serial numbers of an earlier connection are cleared first, so a failed opening leaves no
// stale serial behind.
bool DoInitInterface_32(uint8_t kind, BoardType interfaceKind, bool lookForTriggerBoard) {
  SendToHardware_ZorvSet = true;
  Error_ZorvError = 0;
  const uint8_t b = S().Board;
  const uint8_t inRack = GetBoardToSet_ZorvPanel(b);
  StrobeInterval_ZorvAmpBase = 5e-6;
  Clear(SerialNumber_ZorvAmpBase);
  Clear(ExtEEPROMVersion1_ZorvAmpBase);
  Clear(ExtEEPROMVersion2_ZorvAmpBase);
  // The board number within the rack equals the overall number only in the first rack. This tells
  // which rack's serial to clear; the serial of the other rack is kept.
  if (inRack == b)
    Clear(SerialNumber1_ZorvAmpBase);
  else
    Clear(SerialNumber2_ZorvAmpBase);
  SetGlobalProperties_30();
  if (!InitInterface_ZorvAD(kind, interfaceKind, lookForTriggerBoard)) {
    // Code 1 makes ErrorText_ZorvAmpInit fetch its wording from the interface layer.
    Error_ZorvError = 1;
    return false;
  }
  InitHardware_ZorvAmpInit();
  // A second rack doubles the latches to visit. The test DAC path is set on each of them, and
  // afterwards the latch returns to the board chosen at the start.
  const int32_t latches = SecondRackBoards_ZorvAmpBase > 0 ? 8 : 4;
  for (int32_t l = 0; l < latches; ++l) {
    SetZorvBoardLatch_ZorvPanel(uint8_t(l));
    SetTestDacPath_ZorvPanel(0);
  }
  SetZorvBoardLatch_ZorvPanel(b);
  return true;
}

// ---- version checks ------------------------------------------------------------------------

char ADBoardToVersion_36(uint8_t interfaceKind) {
  switch (interfaceKind) {
    case ITC18_ITCBase: return 'K';
    case ITC1600_ITCBase: return 'I';
    case Tarvix_ITCBase: return 'T';
    default: return 'C';
  }
}

// The live state must carry the letter before its ADC and DAC fields are filled, hence the order.
// Call it again after a change of version letter or board count.
void SetAdcAndDacFields_37() {
  S().BoardVersion = BoardVersion_ZorvAmpBase;
  FillAdcAndDac_ZorvPanel(S());
}

void Protocol(const char* label, const std::string& text) {
  if (!DoDebug_2) return;
  WriteString_TermIO(label);
  WriteString_TermIO(text);
  WriteLn_TermIO();
}

// Takes the version string from a tell-tale file named after the interface, in place of the
// EEPROM. The return value says only that the file exists; its content is checked by the callers.
// Under GLP the file is ignored.
bool ReadFileVersion_33(char* text, int high) {
  Put(text, high, "");
  if (Enforce_GLP) return false;
  const char* name = "ZorvVersion.On";
  switch (ADBoard_ZorvAmpBase) {
    case Tarvix_ITCBase: name = "DunmarUSBVersion.On"; break;
    case ITC1600_ITCBase: name = "DunmarVersion.On"; break;
    case ITC18_ITCBase: name = "Dunmar+Version.On"; break;
    default: break;
  }
  char line[128] = "";
  const bool exists = FirstLine_TellTaleFile(name, int(std::strlen(name)), line, 127);
  EmulateZorvN_ZorvAmpBase = false;
  // An x at index 8 asks for emulation of several boards and is cut out: "900123N2x" becomes
  // "900123N2". The flag is reset just before, so a file without the x ends an earlier emulation.
  if (exists && line[8] == 'x' && std::strlen(line) >= 9) {
    EmulateZorvN_ZorvAmpBase = true;
    std::memmove(line + 8, line + 9, std::strlen(line + 9) + 1);
  }
  if (exists) {
    Put(text, high, line);
    Protocol("FileVersion: ", "\"" + std::string(line) + "\"");
  }
  return exists;
}

// Finds out whether the EEPROM is reached through a chip select. A version file decides by its
// letter at index 6, E or later. Otherwise two multiplexer positions are measured, and both have
// to fit.
bool HasChipSelectForEEPROM_34() {
  char text[33] = "";
  if (ReadFileVersion_33(text, 32)) return text[6] >= 'E';
  AmplifierState& s = S();
  const uint8_t mux = s.Mux;
  SetMux_ZorvPanel(1);
  const double v = std::fabs(ReadAdcReal_ZorvAD(s.MuxAdc, true));
  // Restored before the result is judged, so the early return leaves the multiplexer as it was
  // found.
  SetMux_ZorvPanel(mux);
  if (DoDebug_2) {
    WriteString_TermIO("CSEEPROM: ");
    WriteEngineering_TermIO(v, 6, 3);
    WriteString_TermIO("V");
    WriteLn_TermIO();
  }
  // The first position must read 4 to 6 V and the second below 1 V. An input that shows about 5 V
  // in both positions therefore does not pass.
  if (v < 4 || v > 6) return false;
  SetMux_ZorvPanel(5);
  const double low = std::fabs(ReadAdcReal_ZorvAD(s.MuxAdc, true));
  SetMux_ZorvPanel(mux);
  return low < 1;
}

// Measures the gain from the stimulus DAC to the multiplexer ADC. The absolute value is returned,
// so an inverting path counts the same. The multiplexer is left at 5, whatever it was before.
double GetMuxGain_35() {
  AmplifierState& s = S();
  SetMux_ZorvPanel(10);
  const double gain = Gain_ZorvMeasure(s.StimDac, s.MuxAdc, 1.0, false, true);
  SetMux_ZorvPanel(5);
  if (DoDebug_2) {
    WriteString_TermIO("MuxGain:  ");
    WriteReal_TermIO(gain, 6, 3);
    WriteLn_TermIO();
  }
  return std::fabs(gain);
}

// Tells whether a version letter can occur with an interface, and names the letter to use instead.
// For an unknown interface the replacement is the letter itself.
bool Fits(uint8_t interfaceKind, char letter, char& replacement) {
  const char* list = nullptr;
  switch (interfaceKind) {
    case ITC16_ITCBase: list = "ABCDPZ", replacement = 'D'; break;
    case ITC18_ITCBase: list = "GKLMQ", replacement = 'Q'; break;
    case ITC1600_ITCBase: list = "EFIJOSU", replacement = 'S'; break;
    case Tarvix_ITCBase: list = "HNRTY", replacement = 'R'; break;
    default: replacement = letter; return false;
  }
  // The test for 0 is needed because strchr also finds the terminator, which would let an
  // undetermined letter pass.
  return letter != 0 && std::strchr(list, letter) != nullptr;
}

// A letter that does not fit is reported and replaced, not refused: T on an ITC-18 brings the
// alert and becomes Q. The caller can thus go on with a letter that suits its interface.
bool ValidVersionForAdBoard_38(char& letter) {
  char replacement = letter;
  if (Fits(ADBoard_ZorvAmpBase, letter, replacement)) return true;
  const char* name = "";
  switch (ADBoard_ZorvAmpBase) {
    case ITC16_ITCBase: name = "ITC-16."; break;
    case ITC18_ITCBase: name = "ITC-18."; break;
    case ITC1600_ITCBase: name = "Mendrel."; break;
    case Tarvix_ITCBase: name = "Tarvix."; break;
    default: break;
  }
  OK_Alert(std::string("Incorrect Version \"") + letter + "\" for the " + name);
  letter = replacement;
  return true;
}

// Separates two kinds of failure. With answered false nothing could be read at all; with answered
// true a string came back, possibly a faulty one, which is still handed over in text.
bool DoReadFromEEPROM_39(char* text, int high, bool& answered, bool slow) {
  answered = false;
  Put(text, high, "");
  Error_OrluEEPROM = 0;
  char read[11] = "";
  if (!ReadVersion_ZorvEEPROM(read, 10, slow)) return false;
  answered = true;
  Put(text, high, read);
  const size_t n = std::strlen(read);
  // Accepted are six characters of serial, a known version letter and optionally the number of
  // boards from 1 to 4, as in "900123N" or "900123N2".
  if (n < 7 || n > 8 || !KnownVersion_ZorvAmpInit(read[6])) return false;
  return n == 7 || (read[7] >= '1' && read[7] <= '4');
}

// Determines the version letter in BoardVersion and the hardware word, by the EEPROM or version
// file if possible and by measurement otherwise. Measuring changes multiplexer, filter and DAC
// settings, so the hardware has to be set up again afterwards.
void DoMeasuredBoardVersion_40(uint16_t& word, char* text, int high, bool& fromEEPROM) {
  Put(text, high, "");
  fromEEPROM = false;
  char probe[33] = "";
  AmplifierState& s = S();
  auto readLetter = [&]() {
    char letter = BoardVersion_ZorvAmpBase;
    // The letter counts only if the read succeeded and fromEEPROM is set. Otherwise the
    // interface's default letter is used, so the amplifier still gets a workable ADC and DAC
    // assignment.
    if (ReadFromEEPROM_ZorvAmpInit(text, high, letter, fromEEPROM) && fromEEPROM) {
      BoardVersion_ZorvAmpBase = letter;
      Protocol("read:     ", "\"" + Text(text, high) + "\", \"" + std::string(1, letter) + "\"");
    } else {
      BoardVersion_ZorvAmpBase = ADBoardToVersion_36(ADBoard_ZorvAmpBase);
      Protocol("failed - ", std::string(fromEEPROM ? "TRUE" : "FALSE") + " \"" +
                                Text(text, high) + "\"");
    }
  };
  if (ReadFileVersion_33(probe, 32) || HasChipSelectForEEPROM_34()) {
    InitHardware_ZorvSet();
    readLetter();
    BoardVersionToHardwareVersion_ZorvAmpInit(BoardVersion_ZorvAmpBase, word);
    return;
  }
  // The measurements below tell only the versions of an ITC-16 amplifier apart. On other
  // interfaces the default letter is set and fromEEPROM stays false, which GetVersion_ZorvAmpInit
  // turns into error 11.
  if (ADBoard_ZorvAmpBase != ITC16_ITCBase) {
    BoardVersion_ZorvAmpBase = ADBoardToVersion_36(ADBoard_ZorvAmpBase);
    return;
  }
  // An ITC-16 amplifier without EEPROM: its version shows in what it measures.
  BoardVersion_ZorvAmpBase = 'A';
  InitHardware_ZorvSet();
  SetMux_ZorvPanel(13);
  MuxGainx64_ZorvSet(true);
  SetTestDacOut_ZorvPanel(false);
  // The gain is taken at multiplexer position 13 with the x64 stage on. More than 50 separates
  // version P from version A further down.
  const double g = Gain_ZorvMeasure(s.TestDac, s.MuxAdc, 0.1, true, true);
  SetTestDacOut_ZorvPanel(true);
  MuxGainx64_ZorvSet(false);
  SetMux_ZorvPanel(5);
  SetTestDacPath_ZorvPanel(1);
  SetMux_ZorvPanel(7);
  SetFilter1_ZorvPanel(2);
  SetTestDacOut_ZorvPanel(false);
  SetDacReal_ZorvAD(s.TestDac, 0, true);
  double high1 = 0, low = 0, rms = 0;
  // The offset DAC is driven to both ends, 4095 and 0. The version is A or P only if the mean
  // moves from -0.6 or lower to above 0.6.
  ProbeOffsetDac_ZorvSet(4095);
  MeanAndRms_ZorvMeasure(s.MuxAdc, 5e-5, 512, high1, rms, true);
  ProbeOffsetDac_ZorvSet(0);
  MeanAndRms_ZorvMeasure(s.MuxAdc, 5e-5, 512, low, rms, true);
  SetTestDacOut_ZorvPanel(true);
  const bool big = g > 50;
  const bool wide = low <= -0.6 && high1 > 0.6;
  if (wide) {
    BoardVersion_ZorvAmpBase = big ? 'P' : 'A';
    BoardVersionToHardwareVersion_ZorvAmpInit(BoardVersion_ZorvAmpBase, word);
    return;
  }
  if (big) {
    // The small f is not a known version, so GetVersion_ZorvAmpInit ends with error 14. The
    // hardware word is left alone.
    BoardVersion_ZorvAmpBase = 'f';
    return;
  }
  SetMux_ZorvPanel(9);
  double m1 = 0, m2 = 0;
  SetDacReal_ZorvAD(s.StimDac, 1.0, false);
  // Gives the new stimulus voltage time to settle before the mean is taken.
  Wait(0.1);
  MeanAndRms_ZorvMeasure(s.MuxAdc, 1e-4, 256, m1, rms, true);
  SetDacReal_ZorvAD(s.StimDac, -1.0, false);
  Wait(0.1);
  MeanAndRms_ZorvMeasure(s.MuxAdc, 1e-4, 256, m2, rms, true);
  SetDacReal_ZorvAD(s.StimDac, 0, false);
  // Half the difference between the answers to -1 V and +1 V, positive for an inverting path.
  // Means of -0.9 at +1 V and 0.9 at -1 V give 0.9, which leads to the EEPROM; below 0.5 the
  // choice is B or the default letter.
  const double r = (m2 - m1) / 2;
  if (r < 0.5) {
    if (MuxGainOK_ZorvAmpInit()) {
      BoardVersion_ZorvAmpBase = 'B';
      BoardVersionToHardwareVersion_ZorvAmpInit('B', word);
      return;
    }
    BoardVersion_ZorvAmpBase = ADBoardToVersion_36(ADBoard_ZorvAmpBase);
  } else {
    readLetter();
  }
  BoardVersionToHardwareVersion_ZorvAmpInit(BoardVersion_ZorvAmpBase, word);
}

// Looks for a rack unit that carries an extension EEPROM and returns its serial. On a Tarvix the
// serial comes from the interface itself and letter stays 0. Otherwise only an ITC-1600 is asked,
// and a second unit only if there are at least 9 ADC channels.
bool IsZelkBoard_50(char* text, int high, char& letter, bool secondUnit, bool reportErrors) {
  Put(text, high, "");
  letter = 0;
  if (ADBoard_ZorvAmpBase == Tarvix_ITCBase)
    return ReadExtEEPROM_ZorvAmpInit(text, high, secondUnit, reportErrors);
  if (ADBoard_ZorvAmpBase != ITC1600_ITCBase || (secondUnit && NumberAdcChannels_ITCBase < 9))
    return false;
  // No ITC-1600 reports its serial number through this interface layer: every kind-2 unit
  // is read as a rack with an extension EEPROM.
  if (secondUnit || AmplKind_ZorvAmpBase < 2) InitZelkExtBoard_OrluBoards(S().CommandPort);
  char read[16] = "";
  const bool ok = ReadExtEEPROM_ZorvAmpInit(read, 15, secondUnit, reportErrors);
  // Splits the version letter from the serial: "900123A" leaves "900123" in the text and A in
  // letter. After a failure the string is passed on as read.
  if (ok && std::strlen(read) >= 7) {
    letter = read[6];
    read[6] = 0;
  }
  Put(text, high, read);
  // Remapping ends for the unit asked, whether or not its EEPROM could be read, and the interface
  // layer has to be told straight away.
  if (secondUnit)
    RemapRack2_ZorvAmpBase = false;
  else
    RemapRack1_ZorvAmpBase = false;
  SetRemap_ITC(RemapRack1_ZorvAmpBase, RemapRack2_ZorvAmpBase);
  return ok;
}

// The check measures voltages, so commands must really go out even if sending is switched off at
// the moment. The earlier setting returns afterwards.
bool IsDunmar_54() {
  const bool saved = SendToHardware_ZorvSet;
  SendToHardware_ZorvSet = true;
  const bool result = HasChipSelectForEEPROM_34();
  SendToHardware_ZorvSet = saved;
  return result;
}

// ---- the check for life -------------------------------------------------------------------

struct Timer {
  bool On = false;
  double Start = 0, Step = 0;
  void Begin() {
    On = Exists_TellTaleFile("ITCTest.On");
    if (!On) return;
    WriteString_TermIO("Vantor-initialization timing:");
    WriteLn_TermIO();
    Start = Step = GetTime_RealTime();
  }
  void Line(const char* label, bool total = false) {
    if (!On) return;
    // Taken before anything is written, so output time falls into the next step unless Restart
    // follows.
    const double now = GetTime_RealTime();
    WriteString_TermIO(label);
    WriteEngineering_TermIO(now - (total ? Start : Step), 6, 3);
    WriteString_TermIO("s");
    WriteLn_TermIO();
    Step = now;
  }
  // Called after a deliberate wait, so that the pause is not charged to the next step.
  void Restart() { Step = GetTime_RealTime(); }
};

// The first error of a run keeps its code and its message, while lastError follows the latest one.
// A consequential error therefore cannot hide the original cause.
void Fail(int32_t code, int32_t& firstError, int32_t& lastError, char* message, int high,
          const std::string& text) {
  lastError = code;
  if (firstError == 0) {
    firstError = code;
    Put(message, high, text);
  }
}

void DoLoadScaleFiles_49(char* message, int high, int32_t& firstError, int32_t& lastError,
                         LoadFileProc_ZorvAmpInit scaleProc, LoadFileProc_ZorvAmpInit cFastProc);

// Position 1 has been handled by the caller, so this starts at 2 and needs at least two selectors.
// It ends on position 1 again, where the caller expects the selector to be.
void InitializeSelectors_53(char* message, int high, int32_t& firstError, int32_t& lastError,
                            bool loadCalibration, LoadFileProc_ZorvAmpInit scaleProc,
                            LoadFileProc_ZorvAmpInit cFastProc) {
  if (MaxSelectors_ZorvAmpBase < 2) return;
  for (int32_t p = 2; p <= MaxSelectors_ZorvAmpBase; ++p) {
    SetSelector_ZorvPanel(uint8_t(p));
    // Once an error is noted no further calibration is loaded, yet each position still gets its
    // hardware settings.
    if (loadCalibration && lastError == 0 && InterfaceOpen())
      DoLoadScaleFiles_49(message, high, firstError, lastError, scaleProc, cFastProc);
    InitHardware_ZorvAmpInit();
  }
  SetSelector_ZorvPanel(1);
}

bool ActivateSelector_52(char* message, int high, bool keepPosition) {
  if (MaxSelectors_ZorvAmpBase <= 0) return true;
  // Noted before the activation, so that the position can be restored if the caller wants to keep
  // it.
  const uint8_t position = S().Selector;
  const bool ok = ActivateSelector_ZorvSelector(message, high);
  if (ok)
    ScaleFromDisk_ZorvAmpBase = true;
  else
    Put(message, high, "Zorv initialization failed: " + Text(message, high));
  // Calibration files of further selector positions end in a suffix such as "_2", so the patterns
  // are widened from one character after Vanto to any number.
  std::snprintf(ScaleSearch_ZorvScaleFiles, sizeof ScaleSearch_ZorvScaleFiles, "SC*.Vanto*");
  std::snprintf(CFastSearch_ZorvScaleFiles, sizeof CFastSearch_ZorvScaleFiles, "CF*.Vanto*");
  SetSelector_ZorvPanel(keepPosition ? position : 1);
  return ok;
}

// Moves on to the next board and tells whether there is one. Past the known boards it tries a
// second rack, counted in for the time of the test and taken back if nothing answers. With four
// known boards, 0 to 3, the move to board 4 is such a test.
bool ActivateNextBoard_51(char* message, int high, int32_t& firstError, int32_t& lastError,
                          uint8_t& board, bool allowSecondRack) {
  ++board;
  if (board > 7) return false;
  bool tentative = false;
  if (board >= ZorvBoards_ZorvAmpBase) {
    // A second rack needs at least the ITC-1600 in board order and more than 8 ADC channels; the
    // quadro emulation stands in for the channels.
    if (ADBoard_ZorvAmpBase < ITC1600_ITCBase ||
        (NumberAdcChannels_ITCBase <= 8 && !EmulateQuadro_ZorvAmpBase)) {
      SecondRackBoards_ZorvAmpBase = 0;
      return false;
    }
    if (!allowSecondRack || IsSecondRack_ZorvAmpBase) return false;
    SecondRackBoards_ZorvAmpBase = 1;
    RemapRack2_ZorvAmpBase = ADBoard_ZorvAmpBase == ITC1600_ITCBase;
    // The count is raised first so that the new number lies within the boards when it is selected.
    ++ZorvBoards_ZorvAmpBase;
    SetRemap_ITC(RemapRack1_ZorvAmpBase, RemapRack2_ZorvAmpBase);
    tentative = true;
  }
  SetZorvBoard_ZorvPanel(board);
  SetAdcAndDacFields_37();
  // The selection did not take effect. This is recorded as error 27, and the temporary count is
  // withdrawn first.
  if (S().Board != board) {
    if (tentative) --ZorvBoards_ZorvAmpBase;
    Error_ZorvError = 27;
    Fail(27, firstError, lastError, message, high,
         "Zorv malfunction: amplifier board cannot be selected.");
    return false;
  }
  InitHardware_ZorvAmpInit();
  if (!tentative) return true;
  // The temporary board is taken out of the count again. If it responds, the caller's loop reads
  // its version string, and ReadFromEEPROM_ZorvAmpInit then sets the true total.
  --ZorvBoards_ZorvAmpBase;
  if (MuxGainResponding_ZorvAmpInit()) return true;
  SecondRackBoards_ZorvAmpBase = 0;
  RemapRack2_ZorvAmpBase = false;
  SetZorvBoard_ZorvPanel(0);
  char text[16] = "";
  char letter = 0;
  // A second unit that is not an amplifier may still be a rack with an extension EEPROM. Its
  // serial is kept, but the search for boards ends here.
  if (IsZelkBoard_50(text, 15, letter, true, true))
    std::snprintf(ExtEEPROMVersion2_ZorvAmpBase, sizeof ExtEEPROMVersion2_ZorvAmpBase, "%s", text);
  return false;
}

// Opens the interface and checks board by board that the amplifier answers, loading calibrations
// on request. A failed opening, selector activation or version reading ends the check at once.
// Other failures are noted through Fail and the check goes on.
int32_t DoInitializeAndCheckForLife(char* message, int high, int32_t& firstError,
                                    int32_t& lastError, uint8_t kind, bool currentBoardOnly,
                                    bool allowSecondRack, bool lookForTriggerBoard,
                                    bool loadCalibration, LoadFileProc_ZorvAmpInit scaleProc,
                                    LoadFileProc_ZorvAmpInit cFastProc) {
  // Has to be read before SetVantorType_ZorvAD, which closes the interface. Only a start from a
  // closed interface needs the wait of two seconds.
  const bool wasOpen = InterfaceOpen();
  SetVantorType_ZorvAD(kind, ITC1600_ITCBase);
  MapMuxAdc_ZorvPanel(true);
  if (!wasOpen) Wait(2.0);
  firstError = 0;
  lastError = 0;
  if (MapActiveBoard_ZorvAmpBase) {
    // With a mapped active board neither the other boards nor a trigger board may be looked for.
    currentBoardOnly = true;
    lookForTriggerBoard = false;
  }
  uint8_t board = 0;
  if (currentBoardOnly) {
    board = S().Board;
    SetAdcAndDacFields_37();
  } else {
    FirstRackBoards_ZorvAmpBase = 1;
    SecondRackBoards_ZorvAmpBase = 0;
    IsSecondRack_ZorvAmpBase = false;
    AllowSecondRack_ZorvAmpBase = allowSecondRack;
    Clear(ExtEEPROMVersion1_ZorvAmpBase);
    Clear(ExtEEPROMVersion2_ZorvAmpBase);
  }
  const uint8_t restore = board;
  SetZorvBoard_ZorvPanel(board);
  GetDefaults_29();
  // Set in advance as the message of a good run; the first failure replaces it.
  Put(message, high, "Zorv initialized.");
  Timer timer;
  timer.Begin();

  if (!DoInitInterface_32(AmplKind_ZorvAmpBase, BoardType(ADBoard_ZorvAmpBase),
                          lookForTriggerBoard)) {
    lastError = Error_ZorvError;
    char text[256] = "Zorv initialization failed: ";
    // Appends the reason to the prefix already in the buffer.
    ErrorText_ZorvAmpInit(text, 255);
    Put(message, high, text);
    LoadDefaults_31();
    return lastError;
  }
  if (!ActivateSelector_52(message, high, currentBoardOnly)) {
    lastError = 28;
    return 28;
  }
  timer.Line("          init AD-board: ");

  for (;;) {
    Wait(1.0);
    const uint8_t inRack = GetBoardToSet_ZorvPanel(board);
    timer.Restart();
    if (!MuxGainResponding_ZorvAmpInit()) {
      const bool oskel = OskelActive_ZorvAmpBase && ADBoard_ZorvAmpBase == ITC16_ITCBase &&
                         !IsZorvN_ZorvAmpBase;
      Fail(Error_ZorvError, firstError, lastError, message, high,
           std::string("Zorv NOT responding! Please, check ") + (oskel ? "Zorv and Oskel" : "") +
               " power and connections.");
    }
    timer.Line("               mux gain: ");
    Wait(0.1);
    timer.Restart();
    // The indicator failing to clear does not end the check; the version is still read.
    if (!TestClipping_ZorvAmpInit()) {
      Error_ZorvError = 26;
      Fail(26, firstError, lastError, message, high,
           "Zorv clipping indicator cannot be cleared.");
    }
    timer.Line("          test clipping: ");
    if (!GetVersion_ZorvAmpInit()) {
      lastError = Error_ZorvError;
      std::string text;
      // Code 11 means that no serial came from an EEPROM although the letter calls for one, hence
      // the hint at power and connections instead of a faulty version.
      if (lastError == 11) {
        text = "Cannot read from Zorv! Please, check power and connections.";
      } else {
        text = "Zorv: Error reading board version - ";
        text += lastError == 14 ? " unknown version"
                : lastError == 7 ? " version string faulty"
                                 : " unknown error";
      }
      Put(message, high, text);
      LoadDefaults_31();
      return lastError;
    }
    timer.Line("             GetVersion: ");
    // The names contain the serial, which has only just been read by GetVersion_ZorvAmpInit, so
    // they cannot be built earlier.
    DefaultScaleName_ZorvAmpInit(ScaleFileName_ZorvAmpInit, 255, false);
    DefaultCFastName_ZorvAmpInit(CFastFileName_ZorvAmpInit, 255, ScaleFileName_ZorvAmpInit, false);
    // lastError is not reset between boards, so after a failure the later boards are checked
    // without loading their calibration.
    if (loadCalibration && lastError == 0 && InterfaceOpen())
      DoLoadScaleFiles_49(message, high, firstError, lastError, scaleProc, cFastProc);
    InitHardware_ZorvAmpInit();
    timer.Line("          init hardware: ");
    Wait(1.0);
    if (!MuxGainOK_ZorvAmpInit()) {
      Error_ZorvError = 6;
      Fail(6, firstError, lastError, message, high, "Zorv malfunction: Mux-gain is unreasonable.");
    }
    Wait(0.1);
    // One serial is kept for each rack, that of the first board in it that has one. Later boards
    // of the same rack do not overwrite it.
    if (inRack == board) {
      if (SerialNumber1_ZorvAmpBase[0] == 0)
        std::snprintf(SerialNumber1_ZorvAmpBase, sizeof SerialNumber1_ZorvAmpBase, "%s",
                      SerialNumber_ZorvAmpBase);
    } else if (SerialNumber2_ZorvAmpBase[0] == 0) {
      std::snprintf(SerialNumber2_ZorvAmpBase, sizeof SerialNumber2_ZorvAmpBase, "%s",
                    SerialNumber_ZorvAmpBase);
    }
    if (currentBoardOnly) break;
    InitializeSelectors_53(message, high, firstError, lastError, loadCalibration, scaleProc,
                           cFastProc);
    if (!ActivateNextBoard_51(message, high, firstError, lastError, board, allowSecondRack)) break;
  }
  SetZorvBoard_ZorvPanel(restore);
  timer.Line("                  total: ", true);
  return lastError;
}

// ---- calibration loading ------------------------------------------------------------------

int BeginningOfName_41(const char* path) {
  int p = 0;
  for (int i = 0; path[i] != 0; ++i)
    if (path[i] == '/' || path[i] == ':' || path[i] == '\\') p = i + 1;
  return p;
}

// Builds a calibration file name in the folder of the name passed in. With serial 900123 the
// prefix SCALE gives "SCALE-900123.Vantor", or "SC900123.Vantor" in the short form. Without a
// serial both forms are "SCALE.Vantor". The extension also depends on board and selector.
void SerializedName_42(char* name, int high, const char* prefix, bool withRange,
                       bool shortForm) {
  const std::string folder = Text(name, high).substr(0, size_t(BeginningOfName_41(name)));
  std::string t = prefix;
  const std::string serial = SafeSerial(SerialNumber_ZorvAmpBase);
  if (!serial.empty()) {
    if (shortForm)
      t = t.substr(0, 2);
    else
      t += "-";
    t += serial;
  }
  // The marker comes after the serial and before the extension; DefaultCFastName_ZorvAmpInit
  // relies on finding it there.
  if (withRange) t += "_Ext";
  char tail[256] = "";
  Put(tail, 255, t);
  AppendFileExtension_ZorvAmpInit(tail, 255);
  Put(name, high, folder + tail);
}

bool WithRange() { return S().VrefX2 || ForceVrefX2_ZorvAmpBase; }

// Returns 0 or the error code of the check, and puts the reason into the message. The shape of the
// function is the one RunLoadProc_55 expects for its check argument.
int32_t CheckAndLoadScaleRecord_43(const uint8_t* data, int32_t count, char* message, int high) {
  char serial[16] = "";
  char letter = 0;
  if (CheckScaleFile_ZorvAmpInit(data, count, serial, 15, letter)) return 0;
  const uint8_t code = Error_ZorvError;
  ConflictError_ZorvAmpInit("SCALE", serial, letter, message, high);
  Error_ZorvError = code;
  return code;
}

int32_t CheckAndLoadCFastTable_44(const uint8_t* data, int32_t count, char* message, int high) {
  if (CheckCFastFile_ZorvAmpInit(data, count)) return 0;
  const uint8_t code = Error_ZorvError;
  // The CFAST check hands back neither serial nor letter, so there is nothing to quote here.
  ConflictError_ZorvAmpInit("CFAST", "", 0, message, high);
  Error_ZorvError = code;
  return code;
}

// Runs the caller's file loader on a calibration file of the given name and checks what it
// hands back; `unreadable` is the code of a loader that could not read the file.
int32_t RunLoadProc_55(LoadFileProc_ZorvAmpInit proc, const char* missing, char* name,
                       int nameHigh, int32_t unreadable,
                       int32_t (*check)(const uint8_t*, int32_t, char*, int), char* message,
                       int high, int32_t& firstError, bool lastAttempt) {
  // A loader that reports failure gives the code in unreadable, which tells the callers to try
  // another name. An error from the check has its own code and ends the search, because the file
  // was found but refused.
  int32_t result = 0;
  if (proc == nullptr) {
    Put(message, high, missing);
    firstError = 29;
    result = 29;
  } else {
    uint8_t* data = nullptr;
    // Starts at -1 so that a loader which reports success without delivering data is caught and
    // gives error 29.
    int32_t count = -1;
    if (proc(name, nameHigh, data, count, lastAttempt) != 0) {
      result = unreadable;
    } else if (data != nullptr && count >= 0) {
      result = check(data, count, message, high);
    } else {
      firstError = 29;
      Put(message, high, "fatal error in user function");
      result = 29;
    }
  }
  Error_ZorvError = uint8_t(result);
  return result;
}

int32_t DoLoadScaleFile_45(LoadFileProc_ZorvAmpInit proc, char* name, int nameHigh,
                           char* message, int high, int32_t& firstError, bool shortForm,
                           bool lastAttempt) {
  // Without a loader the name is left untouched, as no file will be looked for.
  if (proc != nullptr) DefaultScaleName_ZorvAmpInit(name, nameHigh, shortForm);
  return RunLoadProc_55(proc, "fatal error (LoadScaleProc=NIL)", name, nameHigh, 3,
                        CheckAndLoadScaleRecord_43, message, high, firstError, lastAttempt);
}

int32_t DoLoadCFastFile_47(LoadFileProc_ZorvAmpInit proc, const char* scaleName, char* message,
                           int high, int32_t& firstError, bool shortForm, bool lastAttempt) {
  if (proc != nullptr)
    DefaultCFastName_ZorvAmpInit(CFastFileName_ZorvAmpInit, 255, scaleName, shortForm);
  return RunLoadProc_55(proc, "fatal error (LoadCFastProc=NIL)", CFastFileName_ZorvAmpInit, 255,
                        4, CheckAndLoadCFastTable_44, message, high, firstError, lastAttempt);
}

// Tries up to seven names until the loader delivers a file. Only code 3, file not readable, leads
// to the next attempt. On return shortForm tells which form was used, and the CFAST name follows
// it.
int32_t LoadScaleFile_46(LoadFileProc_ZorvAmpInit proc, char* name, int nameHigh, char* message,
                         int high, int32_t& firstError, bool& shortForm) {
  auto attempt = [&](bool form, bool last) {
    shortForm = form;
    return DoLoadScaleFile_45(proc, name, nameHigh, message, high, firstError, form, last);
  };
  int32_t r = 3;
  // An existing name is tried in the long and the short form, with its folder kept.
  if (name[0] != 0) {
    for (bool form : {false, true})
      if ((r = attempt(form, false)) != 3) return r;
  }
  // Clearing the name drops the folder. The five rounds go long, short, long, short, long, and
  // only the fifth tells the loader that it is the last attempt.
  for (int i = 0; i < 5; ++i) {
    name[0] = 0;
    if ((r = attempt(i % 2 == 1, i == 4)) != 3) return r;
  }
  if (firstError == 0) {
    firstError = 3;
    Put(message, high, "No SCALE file loaded.");
  }
  return 3;
}

int32_t LoadCFastFile_48(LoadFileProc_ZorvAmpInit proc, const char* scaleName, char* message,
                         int high, int32_t& firstError, bool shortForm) {
  CFastFileName_ZorvAmpInit[0] = 0;
  int32_t r = DoLoadCFastFile_47(proc, scaleName, message, high, firstError, shortForm, false);
  if (r != 4) return r;
  CFastFileName_ZorvAmpInit[0] = 0;
  r = DoLoadCFastFile_47(proc, scaleName, message, high, firstError, shortForm, false);
  if (r != 4) return r;
  // An earlier error keeps its code and message; the return value still reports the missing table.
  if (firstError == 0) {
    firstError = 4;
    Put(message, high, "No CFAST file loaded.");
  }
  return 4;
}

// Loads the scale first and the CFAST table only after it, since the table's name is derived from
// the scale file. Both go into the live calibration of the board and selector chosen at the time.
void DoLoadScaleFiles_49(char* message, int high, int32_t& firstError, int32_t& lastError,
                         LoadFileProc_ZorvAmpInit scaleProc, LoadFileProc_ZorvAmpInit cFastProc) {
  // An amplifier that keeps its calibration in the EEPROM needs no files, so the loaders are not
  // called. A failure of either part is reported as code 3.
  if (IsReadTarget_ZorvEEPROM()) {
    if (!ReadScale_ZorvEEPROM(message, high) || !ReadCFast_ZorvEEPROM(message, high))
      lastError = 3;
    return;
  }
  bool shortForm = false;
  lastError = LoadScaleFile_46(scaleProc, ScaleFileName_ZorvAmpInit, 255, message, high,
                               firstError, shortForm);
  if (lastError != 0) return;
  // The live state has its own copy of the date, which has to follow the newly loaded record.
  std::memcpy(S().CalibrationDate, Scale_ZorvScale.CalibrationDate, sizeof S().CalibrationDate);
  lastError = LoadCFastFile_48(cFastProc, ScaleFileName_ZorvAmpInit, message, high, firstError,
                               shortForm);
}

}  // namespace

namespace qm {
// A null pointer brings back the built-in wait.
void SetAmplifierWait(AmplifierWaitProc wait) { WaitProc = wait; }
void AmplifierWait(double seconds) { Wait(seconds); }
}  // namespace qm

// ---- module start, interface, finishing, shutdown ------------------------------------------

void InitAllModules_ZorvAmpInit() {
  // Puts the variables and the modules used here into their start condition. Nothing is opened,
  // and the version letter and kind are assumptions until an interface has been initialised.
  ScaleFileLoaded_ZorvAmpInit = false;
  CFastFileLoaded_ZorvAmpInit = false;
  Clear(ScaleFileName_ZorvAmpInit);
  Clear(CFastFileName_ZorvAmpInit);
  std::snprintf(ScaleSearch_ZorvScaleFiles, sizeof ScaleSearch_ZorvScaleFiles, "SC*.Vanto?");
  std::snprintf(CFastSearch_ZorvScaleFiles, sizeof CFastSearch_ZorvScaleFiles, "CF*.Vanto?");
  DoDebug_2 = false;
  InitModule_ZorvCSlowFit();
  InitModule_GLP();
  InitModule_ITCBase();
  InitModule_ITC();
  InitModule_ADMeasure();
  InitModule_OrluBoards();
  InitModule_OrluEEPROM();
  InitModule_ZorvAmpBase();
  InitModule_ZorvSelect();
  InitModule_ZorvSet();
  InitModule_ZorvPanel();
  InitModule_ZorvSelector();
  InitModule_ZorvAuto();
  // The defaults and the corrections rest on variables set by the module starts above, ADBoard
  // among them, so both come last.
  GetDefaults_29();
  GetCorrections_ZorvAD(BoardType(ADBoard_ZorvAmpBase), DacToAdcDelay_ADMeasure,
                        InputFilterTau_ADMeasure, OutputFilterTau_ADMeasure,
                        SampleCorrection_ADMeasure);
}

bool InitInterface_ZorvAmpInit(uint8_t kind, BoardType interfaceKind) {
  return DoInitInterface_32(kind, interfaceKind, true);
}

// Loads the complete live state with the timed range switch turned off for that time, and restores
// the earlier setting afterwards.
void InitHardware_ZorvAmpInit() {
  const bool saved = TimedRangeSwitch_ZorvAmpBase;
  TimedRangeSwitch_ZorvAmpBase = false;
  LoadTheState_ZorvPanel();
  TimedRangeSwitch_ZorvAmpBase = saved;
}

int32_t InitializeAndCheckForLife_ZorvAmpInit(char* message, int high, int32_t& firstError,
                                              int32_t& lastError, uint8_t kind,
                                              bool currentBoardOnly, bool allowSecondRack,
                                              bool loadCalibration,
                                              LoadFileProc_ZorvAmpInit scaleProc,
                                              LoadFileProc_ZorvAmpInit cFastProc) {
  DoInitializeAndCheckForLife(message, high, firstError, lastError, kind, currentBoardOnly,
                              allowSecondRack, true, loadCalibration, scaleProc, cFastProc);
  // The message is written with the name Zorv throughout; the name of the amplifier found replaces
  // it only here.
  ReplaceAmplType_ZorvAmpInit(message, high);
  // The first argument is false, so the version and counts passed along are not applied. The call
  // also clears the error variables, which is why a caller has to look at firstError and
  // lastError.
  FinishInitialization_ZorvAmpInit(false, BoardVersion_ZorvAmpBase, FirstRackBoards_ZorvAmpBase,
                                   SecondRackBoards_ZorvAmpBase);
  return lastError;
}

// Opens the interface for the kind asked for and finds out what is connected. For that it poses
// for a while as the amplifier kind that belongs to the interface, then returns to the requested
// kind. Serials found end up in the two extension version texts.
bool InitializeInterface_ZorvAmpInit(uint8_t kind, BoardType interfaceKind,
                                     bool allowSecondRack) {
  BoardVersion_ZorvAmpBase = 0;
  Clear(ExtEEPROMVersion1_ZorvAmpBase);
  Clear(ExtEEPROMVersion2_ZorvAmpBase);
  const bool readUnits = ADBoard_ZorvAmpBase >= ITC1600_ITCBase;
  bool result = InitInterface_ZorvAD(kind, interfaceKind, true);
  if (result) {
    bool skipUnits = false;
    MapMuxAdc_ZorvPanel(true);
    uint8_t candidate = 2;
    switch (interfaceKind) {
      case Tarvix_ITCBase: candidate = 5; break;
      case ITC1600_ITCBase: candidate = 3; break;
      case ITC18_ITCBase: candidate = 4; break;
      default: break;
    }
    // A trial kind, needed so that the check below addresses the amplifier in the right way. It is
    // replaced by the requested kind further down.
    AmplKind_ZorvAmpBase = candidate;
    S().AmplKind = candidate;
    BoardVersion_ZorvAmpBase = ADBoardToVersion_36(interfaceKind);
    SetAdcAndDacFields_37();
    if (IsDunmar_54()) {
      char message[256] = "";
      int32_t first = 0, last = 0;
      // Runs without calibration and without the search for a trigger board, since only the answer
      // and the serials matter here.
      DoInitializeAndCheckForLife(message, 255, first, last, candidate, false, allowSecondRack,
                                  false, false, nullptr, nullptr);
      if (last == 0) {
        std::snprintf(ExtEEPROMVersion1_ZorvAmpBase, sizeof ExtEEPROMVersion1_ZorvAmpBase, "%s",
                      SerialNumber1_ZorvAmpBase);
        if (SerialNumber2_ZorvAmpBase[0] != 0)
          std::snprintf(ExtEEPROMVersion2_ZorvAmpBase, sizeof ExtEEPROMVersion2_ZorvAmpBase, "%s",
                        SerialNumber2_ZorvAmpBase);
        skipUnits = true;
      } else {
        // The failed check has closed and reopened the interface for the trial kind, so it is
        // opened once more for the requested one.
        result = InitInterface_ZorvAD(kind, interfaceKind, true);
      }
    }
    AmplKind_ZorvAmpBase = kind;
    S().AmplKind = kind;
    IsZorvN_ZorvAmpBase = false;
    S().IsZorvN = false;
    if (readUnits && !skipUnits) {
      char text[16] = "";
      char letter = 0;
      if (IsZelkBoard_50(text, 15, letter, false, false)) {
        std::snprintf(ExtEEPROMVersion1_ZorvAmpBase, sizeof ExtEEPROMVersion1_ZorvAmpBase, "%s", text);
        if (IsZelkBoard_50(text, 15, letter, true, true))
          std::snprintf(ExtEEPROMVersion2_ZorvAmpBase, sizeof ExtEEPROMVersion2_ZorvAmpBase, "%s",
                        text);
      } else {
        // The first reading was made silently. It is repeated with reporting on, so that the cause
        // of the failure is written out.
        IsZelkBoard_50(text, 15, letter, false, true);
      }
    }
  }
  FlushCache_OrluBoards();
  return result;
}

// Brings version, board counts and per-board records into agreement after a start. It also serves
// a closed interface, where version and counts come from the caller and the channel numbers are
// assumed.
void FinishInitialization_ZorvAmpInit(bool useGivenValues, char boardVersion,
                                      int32_t firstRackBoards, int32_t secondRackBoards) {
  const uint8_t noted = S().Board;
  const bool closed = !InterfaceOpen();
  char force = 0;
  if (useGivenValues && boardVersion != 0) {
    if (firstRackBoards < 1) firstRackBoards = 1;
    BoardVersion_ZorvAmpBase = boardVersion;
    force = boardVersion;
    FirstRackBoards_ZorvAmpBase = firstRackBoards;
    SecondRackBoards_ZorvAmpBase = secondRackBoards;
    // Racks of 4 and 2 boards give a quadro first rack, an ordinary second one and 6 boards in
    // all.
    QuadroRack1_ZorvAmpBase = firstRackBoards == 4;
    QuadroRack2_ZorvAmpBase = secondRackBoards == 4;
    ZorvBoards_ZorvAmpBase = firstRackBoards + secondRackBoards;
    IsZorvN_ZorvAmpBase = ZorvBoards_ZorvAmpBase > 1;
    S().IsQuadro = IsQuadro_ZorvPanel();
    char text[81] = "";
    if (ReadFileVersion_33(text, 80)) {
      // Cuts off the version letter and what follows, so only the six characters of the serial are
      // stored.
      text[6] = 0;
      std::snprintf(SerialNumber_ZorvAmpBase, sizeof SerialNumber_ZorvAmpBase, "%s", text);
      std::snprintf(Scale_ZorvScale.SerialNumber, sizeof Scale_ZorvScale.SerialNumber, "%s", text);
    }
  }
  if (closed) {
    // No interface can report its channels here, and a second rack needs more than one unit
    // offers.
    if (SecondRackBoards_ZorvAmpBase > 0) {
      NumberDacChannels_ITCBase = 8;
      NumberAdcChannels_ITCBase = 16;
    }
    IsZorvN_ZorvAmpBase = ZorvBoards_ZorvAmpBase > 1;
    S().IsZorvN = IsZorvN_ZorvAmpBase;
    RemapRack2_ZorvAmpBase = ADBoard_ZorvAmpBase == ITC1600_ITCBase;
    SetRemap_ITC(RemapRack1_ZorvAmpBase, RemapRack2_ZorvAmpBase);
    SetInitParameters_ZorvAD();
  }
  // The tell-tale file overrides a given version letter as well.
  if (Exists_TellTaleFile("ZorvCCHigh.On")) force = 'Z';
  if (force != 0) {
    uint16_t word = 0;
    char letter = force;
    // For an unknown letter the version and word already in force are used instead, so the loop
    // below spreads valid values.
    if (BoardVersionToHardwareVersion_ZorvAmpInit(force, word)) {
      HardwareVersion_ZorvAmpBase = word;
      BoardVersion_ZorvAmpBase = force;
    } else {
      letter = BoardVersion_ZorvAmpBase;
      word = HardwareVersion_ZorvAmpBase;
    }
    // These versions have no serial in an EEPROM, so a serial left from before would spoil the
    // comparison with calibration files.
    if (letter == 'A' || letter == 'B' || letter == 'P') {
      Clear(SerialNumber_ZorvAmpBase);
      std::memset(Scale_ZorvScale.SerialNumber, 0, sizeof Scale_ZorvScale.SerialNumber);
    }
    for (int32_t i = 0; i < ZorvBoards_ZorvAmpBase; ++i) {
      // The version is forced before and after the selection, so that it holds on both sides of
      // the board change.
      ForceState_ZorvAmpInit(word, letter);
      SetZorvBoard_ZorvPanel(uint8_t(i));
      ForceState_ZorvAmpInit(word, letter);
      if (closed) LoadTheState_ZorvPanel();
      if (letter == 'Z') SetCCRange_ZorvPanel(1, false);
    }
  }
  // Several boards of kind 2 without an Oskel leave only digital outputs 0 to 7 for use.
  if (IsZorvN_ZorvAmpBase && AmplKind_ZorvAmpBase == 2 && !OskelActive_ZorvAmpBase)
    MaxDigBitOut_ZorvAmpBase = 7;
  for (int32_t i = 0; i < ZorvBoards_ZorvAmpBase; ++i) {
    CopyZorvAmpBaseFields_ZorvPanel();
    SetZorvBoard_ZorvPanel(uint8_t(i));
    Reset_ZorvPanel();
    ZorvBoardState& b = BoardState_ZorvAmpBase;
    // Replaces the start values with the ADC entries of the actual version; -2 again stands for no
    // internal monitor.
    b.VmonAdc = S().HasInternalVmon ? S().VmonAdc : -2;
    b.ImonAdc1 = S().ImonAdc;
    b.ImonAdc2 = S().ImonAdc;
  }
  if (ZorvBoards_ZorvAmpBase > 1) SetZorvBoard_ZorvPanel(noted);
  if (closed) {
    char scratch[81] = "";
    ActivateSelector_52(scratch, 80, false);
  }
  Flush_ZorvPanel();
  // Whatever the steps above have left in the error variables is dropped, so they cannot serve to
  // judge the start-up.
  Error_ZorvError = 0;
  Error_OrluEEPROM = 0;
}

void Shutdown_ZorvAmpInit() {
  // Puts each board into mode 1, from the last to board 0, before the interface closes, because no
  // command can reach the boards afterwards. Clearing the flag lets a second call skip this part.
  if (Initialized_ZorvAmpBase) {
    for (int32_t b = ZorvBoards_ZorvAmpBase - 1; b >= 0; --b) {
      SetZorvBoard_ZorvPanel(uint8_t(b));
      SetMode_ZorvPanel(1);
    }
    Initialized_ZorvAmpBase = false;
  }
  Shutdown_ZorvAD();
}

void CopySafeState_ZorvAmpInit(AmplifierState& target) {
  // Takes over the live state and then overrides what must not be carried along: the copy holds 0
  // V, has compensation off and uses mode 1. The live state and the hardware are not changed.
  target = S();
  target.VHold = 0.0;
  target.Mode = 1;
  target.RsOn = false;
  target.TestDacPath = 0;
  target.Mux = 5;
}

// ---- version, board and EEPROM checks ----------------------------------------------------

bool MuxGainResponding_ZorvAmpInit() {
  AmplifierState& s = S();
  s.IsQuadro = true;
  const bool chipSelect = HasChipSelectForEEPROM_34();
  if (chipSelect)
    BoardVersion_ZorvAmpBase = ADBoardToVersion_36(ADBoard_ZorvAmpBase);
  else
    UseSelectProc_ZorvAmpBase = false;
  SetAdcAndDacFields_37();
  bool ok = GetMuxGain_35() >= 0.1;
  const bool late = BoardVersion_ZorvAmpBase >= 'E';
  if (!ok && !late) {
    // An early version that stays silent may be one board of several, which uses other ADC and DAC
    // entries. It is measured again with those entries, and the assumption is withdrawn if that
    // fails too.
    IsZorvN_ZorvAmpBase = true;
    s.IsZorvN = true;
    SetAdcAndDacFields_37();
    ok = GetMuxGain_35() >= 0.1;
    if (!ok) IsZorvN_ZorvAmpBase = false;
  }
  s.IsZorvN = IsZorvN_ZorvAmpBase;
  SetAdcAndDacFields_37();
  // Letter and hardware have to agree: from E on a chip select is required, before E there must be
  // none.
  const bool result = ok && (late ? chipSelect : !chipSelect);
  if (result)
    SetZorvBoard_ZorvPanel(s.Board);
  else
    Error_ZorvError = 5;
  return result;
}

// Stricter than the responding test: a gain of 0.7 proves a connection there but fails here.
bool MuxGainOK_ZorvAmpInit() {
  const double g = GetMuxGain_35();
  return g >= 0.8 && g <= 1.2;
}

// Removes the stimulus and goes to range 0 and gain 0, so nothing should clip any longer. If the
// indicator is still on after 50 ms it gets another 50 ms. The settings changed here are not
// restored.
bool TestClipping_ZorvAmpInit() {
  AmplifierState& s = S();
  SetDacReal_ZorvAD(s.StimDac, 0, false);
  SetRange_ZorvPanel(0);
  SetGain_ZorvPanel(0);
  Wait(0.05);
  if (!IsClipping_ZorvPanel()) return true;
  Wait(0.05);
  return !IsClipping_ZorvPanel();
}

bool KnownVersion_ZorvAmpInit(char letter) {
  // The list is a text with commas and spaces, and strchr also finds its terminator, so these
  // three have to be excluded first.
  if (letter == 0 || letter == ',' || letter == ' ') return false;
  return std::strchr(KnownVersions_ZorvAmpBase, letter) != nullptr;
}

// Reads and takes apart the version string, from the tell-tale file or from the EEPROM. "900123N2"
// gives serial 900123, letter N and 2 boards. On success the board counts and the live state are
// updated; on failure letter is 0 and the error variable holds the cause.
bool ReadFromEEPROM_ZorvAmpInit(char* text, int high, char& letter, bool& fromEEPROM) {
  // Clears high + 1 characters, so the buffer must really be that long.
  if (text != nullptr && high >= 0) std::memset(text, 0, size_t(high) + 1);
  letter = 0;
  fromEEPROM = false;
  UseSelectProc_ZorvAmpBase = HasChipSelectForEEPROM_34();
  char s[33] = "";
  const bool fromFile = ReadFileVersion_33(s, 32);
  if (!fromFile) {
    bool answered = false;
    bool ok = DoReadFromEEPROM_39(s, 32, answered, false);
    // Only the ITC-1600 gets a second, slower reading, after a failure or an empty answer.
    if (ADBoard_ZorvAmpBase == ITC1600_ITCBase && (!ok || s[0] == 0)) {
      if (TesterMode_ZorvAmpBase) {
        WriteString_TermIO("Reading EEPROM with slow sampling ");
        WriteLn_TermIO();
      }
      ok = DoReadFromEEPROM_39(s, 32, answered, true);
    }
    // An answer that is merely malformed goes on to the checks below, which give it a more precise
    // code.
    if (!ok && !answered) {
      static constexpr uint8_t kMap[5] = {0, 18, 21, 22, 23};
      // Translates the EEPROM module's codes into those of this one: 1 becomes 18, the timeout,
      // and 4 becomes 23. A code above 4 becomes 33, which has no text of its own.
      Error_ZorvError = Error_OrluEEPROM <= 4 ? kMap[Error_OrluEEPROM] : 33;
      return false;
    }
    fromEEPROM = answered;
  }
  const size_t n = std::strlen(s);
  // An empty string counts as success with the default letter; the board counts stay as they are.
  if (n == 0) {
    letter = ADBoardToVersion_36(ADBoard_ZorvAmpBase);
    return true;
  }
  if (n < 7 || n > 8) {
    Error_ZorvError = 7;
    return false;
  }
  if (!KnownVersion_ZorvAmpInit(s[6])) {
    Error_ZorvError = 14;
    return false;
  }
  int32_t count = 1;
  if (n == 8) {
    if (s[7] < '1' || s[7] > '4') {
      Error_ZorvError = 8;
      return false;
    }
    count = s[7] - '0';
  }
  // The count applies to the rack being read, and the total is formed from both racks afterwards.
  if (IsSecondRack_ZorvAmpBase) {
    SecondRackBoards_ZorvAmpBase = count;
    QuadroRack2_ZorvAmpBase = count == 4;
  } else {
    FirstRackBoards_ZorvAmpBase = count;
    QuadroRack1_ZorvAmpBase = count == 4;
  }
  ZorvBoards_ZorvAmpBase = FirstRackBoards_ZorvAmpBase + SecondRackBoards_ZorvAmpBase;
  IsZorvN_ZorvAmpBase = ZorvBoards_ZorvAmpBase > 1;
  S().IsZorvN = IsZorvN_ZorvAmpBase;
  S().ZorvBoards = int16_t(ZorvBoards_ZorvAmpBase);
  letter = s[6];
  // A version file stands for an EEPROM only from letter C on.
  fromEEPROM = fromFile ? letter >= 'C' : true;
  // The letter has been taken out, so the string can be cut down to the serial.
  s[6] = 0;
  Put(text, high, s);
  // May replace the letter after an alert, so the caller can receive a letter other than the
  // stored one.
  ValidVersionForAdBoard_38(letter);
  return true;
}

// Gives the hardware word that belongs to a version letter. An unknown letter sets error 14 and
// leaves word unchanged, so callers can keep the value they had.
bool BoardVersionToHardwareVersion_ZorvAmpInit(char letter, uint16_t& word) {
  uint16_t w = 0;
  switch (letter) {
    case 'A': w = 48; break;
    case 'B': w = 50; break;
    case 'C': w = 30; break;
    case 'D': w = 62; break;
    case 'E': w = 510; break;
    case 'F': case 'G': case 'H': case 'I': case 'J': case 'K': case 'L': w = 1022; break;
    case 'M': case 'N': case 'O': w = 8190; break;
    case 'P': w = 49; break;
    case 'Q': case 'R': case 'S': w = 16382; break;
    case 'T': case 'U': case 'Y': w = 32766; break;
    case 'Z': w = 46; break;
    default:
      Error_ZorvError = 14;
      return false;
  }
  // With several boards bit value 64 is added: C changes from 30 to 94. From E on the bit is part
  // of most words already, so 510 stays 510. Emulated boards do not get it.
  if (IsZorvN_ZorvAmpBase && !EmulateZorvN_ZorvAmpBase) w |= 64;
  word = w;
  return true;
}

// Both variables have to be set before they are copied into the live state and the ADC and DAC
// fields are filled from them.
void ForceState_ZorvAmpInit(uint16_t word, char letter) {
  HardwareVersion_ZorvAmpBase = word;
  BoardVersion_ZorvAmpBase = letter;
  CopyZorvAmpBaseFields_ZorvPanel();
  SetAdcAndDacFields_37();
}

// Measures the version without adopting the letter: the earlier one is put back. The hardware is
// initialised afterwards because the measurement changes its settings. Board counts read from an
// EEPROM on the way do stay.
char MeasuredBoardVersion_ZorvAmpInit(uint16_t& word) {
  const char before = BoardVersion_ZorvAmpBase;
  char text[11] = "";
  bool fromEEPROM = false;
  DoMeasuredBoardVersion_40(word, text, 10, fromEEPROM);
  const char letter = BoardVersion_ZorvAmpBase;
  BoardVersion_ZorvAmpBase = before;
  InitHardware_ZorvSet();
  return letter;
}

bool GetVersion_ZorvAmpInit() {
  // With a closed interface nothing can be read, so the version in force is accepted.
  if (!InterfaceOpen()) return true;
  Error_ZorvError = 0;
  bool fromEEPROM = false;
  DoMeasuredBoardVersion_40(HardwareVersion_ZorvAmpBase, SerialNumber_ZorvAmpBase,
                            int(sizeof SerialNumber_ZorvAmpBase) - 1, fromEEPROM);
  const char c = BoardVersion_ZorvAmpBase;
  // A, B and P need no serial from an EEPROM, so they pass without one. The other known letters do
  // need it and otherwise end with error 11.
  if (c == 'A' || c == 'B' || c == 'P') {
  } else if (c >= 'C' && c <= 'Z' && c != 'V' && c != 'W' && c != 'X') {
    if (fromEEPROM) {
      // Clearing first leaves no rest of a longer serial, and the copy stops one short of the
      // field, so a terminator remains.
      std::memset(Scale_ZorvScale.SerialNumber, 0, sizeof Scale_ZorvScale.SerialNumber);
      std::memcpy(Scale_ZorvScale.SerialNumber, SerialNumber_ZorvAmpBase,
                  std::min(std::strlen(SerialNumber_ZorvAmpBase), sizeof Scale_ZorvScale.SerialNumber - 1));
    } else {
      Error_ZorvError = 11;
    }
  } else {
    Error_ZorvError = 14;
  }
  S().IsQuadro = IsQuadro_ZorvPanel();
  return Error_ZorvError == 0;
}

// Reads the serial and version of the rack unit, not of the amplifier board. Ports, latch and
// sending are changed for the reading and restored on the way out, so no return may be placed
// between those two points.
bool ReadExtEEPROM_ZorvAmpInit(char* text, int high, bool secondUnit, bool reportErrors) {
  Put(text, high, "");
  if (ADBoard_ZorvAmpBase == Tarvix_ITCBase) {
    char s[11] = "";
    GetUnitSerialNumber_TarvixInterface(secondUnit ? 2 : 1, s, 10);
    if (std::strlen(s) >= 8) {
      // The last two characters are digits that are turned into one letter: "02" gives n = 2 and
      // thus C, so a serial of eight characters shrinks to seven.
      const int n = 256 * (static_cast<unsigned char>(s[6]) - '0') +
                    (static_cast<unsigned char>(s[7]) - '0');
      s[6] = char(('A' + n) % 256);
      s[7] = 0;
    }
    Put(text, high, s);
    return true;
  }
  char line[128] = "";
  // The file is used only while the protocol is switched on.
  if (DoDebug_2 && FirstLine_TellTaleFile("MendrelVersion.On", line)) {
    Put(text, high, line);
    return true;
  }
  AmplifierState& s = S();
  const bool savedSend = SendToHardware_ZorvSet;
  const int16_t savedEEPROM = s.EEPROMPort, savedCommand = s.CommandPort;
  SendToHardware_ZorvSet = true;
  if (secondUnit) {
    s.EEPROMPort = 20;
    s.CommandPort = 12;
  }
  // Latch 8 lies beyond the boards 0 to 7, so no amplifier board is addressed while the unit is
  // read.
  SetZorvBoardLatch_ZorvPanel(8);
  SetSecondVantorPort_ITC(secondUnit);
  bool ok = false;
  std::string error;
  char read[11] = "";
  // Two attempts are made, the second with a changed reading flag. A valid string has 7
  // characters, starts with 90 and ends in A, as in "901234A". The error text kept is that of the
  // latest attempt.
  for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
    std::memset(read, 0, sizeof read);
    if (!ReadVersionString_OrluEEPROM(read, 10, ExtensionEEPROMSelectProc_ZorvSet, false,
                                      attempt == 1, 1, s.EEPROMPort, s.CommandPort)) {
      error = " error: initialization failed. ";
    } else if (read[0] == 0) {
      error = " error: error reading version. ";
    } else if (std::strlen(read) != 7) {
      error = " error: version string faulty (1). ";
      Error_ZorvError = 7;
    } else if (read[0] != '9' || read[1] != '0') {
      error = " error: version string faulty (2). ";
      Error_ZorvError = 8;
    } else if (read[6] == 'A') {
      ok = true;
    } else {
      error = " error: unknown version. ";
      Error_ZorvError = 14;
    }
  }
  if (!ok && reportErrors) {
    const char* name = ADBoard_ZorvAmpBase == ITC1600_ITCBase ? "Mendrel" : "unknown";
    std::snprintf(ErrorText_ITCBase, sizeof ErrorText_ITCBase, "%s%s", name, error.c_str());
    WriteError_ITC();
  }
  // Handed over even when it was refused, so the caller must look at the return value.
  Put(text, high, read);
  SetSecondVantorPort_ITC(false);
  // The latch has to return to the current board while sending is still enabled, so the old send
  // setting comes back only afterwards.
  SetZorvBoardLatch_ZorvPanel(s.Board);
  SendToHardware_ZorvSet = savedSend;
  s.EEPROMPort = savedEEPROM;
  s.CommandPort = savedCommand;
  return ok;
}

// Settles the kind if no version was determined, renews the title and puts it into the message.
// "Zorv initialized." becomes "Dunmar initialized." for kind 3. Only the first occurrence is
// replaced.
void ReplaceAmplType_ZorvAmpInit(char* message, int high) {
  if (BoardVersion_ZorvAmpBase == 0) {
    switch (ADBoard_ZorvAmpBase) {
      case Tarvix_ITCBase: AmplKind_ZorvAmpBase = 5; break;
      case ITC1600_ITCBase: AmplKind_ZorvAmpBase = 3; break;
      case ITC18_ITCBase: AmplKind_ZorvAmpBase = 4; break;
      default: break;
    }
  }
  GetName_ZorvAmpBase(AmplKind_ZorvAmpBase, Title_ZorvAmpBase);
  // This kind bears the name Zorv itself, so its message is right already.
  if (AmplKind_ZorvAmpBase == 2) return;
  std::string m = Text(message, high);
  const size_t at = m.find("Zorv");
  if (at == std::string::npos) return;
  m.replace(at, 4, Text(Title_ZorvAmpBase, 15));
  Put(message, high, m);
}

// Appends the text of the current error to what the buffer holds, so a caller may put a prefix
// there and has to terminate the buffer beforehand. The position in the table is the error code,
// so entries must not be moved.
void ErrorText_ZorvAmpInit(char* text, int high) {
  static const char* const kTexts[] = {
      "no error", "", "unknow error", "no SCALE file loaded", "no CFAST table loaded",
      "no mux-gain", "mux-gain not OK", "EEPROM-string faulty", "Zorv/n EEPROM-string faulty",
      "serial number conflict", "board version conflict", "version conflict (1)",
      "version conflict (2)", "incorrect version", "unknown version (faulty?)",
      "RAM-block too short", "wrong file length", "wrong file ID", "timeout", "no convergence",
      "cache error", "EEPROM cache error", "AD/DA-board not initialized",
      "AD/DA acquisition error", "error in ZorvMeasure", "range error",
      "clipping indicator cannot be cleared", "error while selecting amplifier board",
      "error while activating probe selector", "fatal error in user function", "CRC error",
      "file too old", "not implemented"};
  const uint8_t code = Error_ZorvError;
  if (code == 1) {
    ConcatErrorText_ITC(text, high);
    return;
  }
  // Codes past the table, such as 33 from the EEPROM translation, get the general text.
  const std::string add = code < std::size(kTexts) ? kTexts[code] : "unknow error";
  Put(text, high, Text(text, high) + add);
}

// Words the refusal of a calibration file by the current error code, so it has to be called before
// that code changes. Serial and letter of the file are used only for codes 9 and 10.
void ConflictError_ZorvAmpInit(const char* kind, const char* fileSerial, char fileLetter,
                               char* message, int high) {
  const std::string k = kind;
  std::string m;
  switch (Error_ZorvError) {
    case 0: m = "Error not defined (\"no error\"."; break;
    case 9:
      m = "The Serial No (" + Text(fileSerial, 15) + ") in this " + k + " file does not " +
          "match the connected Zorv (" + Text(SerialNumber_ZorvAmpBase, 15) + ")!";
      break;
    case 10:
      m = "The board version (" + std::string(1, fileLetter) + ") in this " + k +
          " file does not " + "match the connected Zorv (" +
          std::string(1, BoardVersion_ZorvAmpBase) + ")!";
      break;
    case 15: m = "Code error (block too small)."; break;
    case 16: m = "This is not a " + k + " file (file length mismatch)."; break;
    case 17: m = "This is not a " + k + " file (wrong file ID)."; break;
    case 30: m = "CRC value of " + k + " file is incorrect."; break;
    case 31: m = "date of " + k + " file is too old."; break;
    default:
      m = "Unexpected error: " + std::to_string(Error_ZorvError) + " (" + k + ").";
      break;
  }
  Put(message, high, m);
}

// ---- calibration loading and file names ---------------------------------------------------

void DefaultScaleName_ZorvAmpInit(char* name, int high, bool shortForm) {
  SerializedName_42(name, high, "SCALE", WithRange(), shortForm);
}

// Derives the CFAST name from the scale name, so that the two files belong together:
// "SCALE-900123.Vantor" gives "CFAST-900123.Vantor", and "SC900123.Vantor" gives
// "CF900123.Vantor". It returns -1 if the name was only converted, and 0 if the extension was
// built anew.
int32_t DefaultCFastName_ZorvAmpInit(char* name, int high, const char* scaleName,
                                     bool shortForm) {
  const std::string scale = scaleName != nullptr ? Text(scaleName, 255) : std::string();
  const size_t p = size_t(BeginningOfName_41(scale.c_str()));
  if (!scale.empty() && scale.compare(p, 2, "SC") == 0) {
    std::string n = scale;
    n[p] = 'C';
    n[p + 1] = 'F';
    // The long form also needs its fourth and fifth letters changed, from LE to ST. The short form
    // has a serial there and usually a digit instead of the A.
    if (n.size() > p + 4 && n[p + 2] == 'A') {
      n[p + 3] = 'S';
      n[p + 4] = 'T';
    }
    std::string upper = n;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The range marker applies to scale files alone. The name is cut in front of it and gets a
    // fresh extension, so "SCALE-900123_Ext.Vantor" also leads to "CFAST-900123.Vantor".
    const size_t ext = upper.find("_EXT", p);
    if (ext != std::string::npos && ext > 0) {
      char cut[256] = "";
      Put(cut, 255, n.substr(0, ext));
      AppendFileExtension_ZorvAmpInit(cut, 255);
      Put(name, high, cut);
      return 0;
    }
    Put(name, high, n);
    return -1;
  }
  // Passed on for the sake of its folder, which SerializedName_42 keeps while replacing the rest.
  Put(name, high, scale);
  SerializedName_42(name, high, "CFAST", false, shortForm);
  return 0;
}

// Adds the ending that tells boards and selector positions apart. Board 0, or a single board, gets
// ".Vantor"; board 1 of several gets ".Vanto2", and selector 3 adds "_3".
void AppendFileExtension_ZorvAmpInit(char* name, int high) {
  std::string n = Text(name, high);
  int32_t b = S().Board;
  // With different serials the racks are separate amplifiers, so the board is counted within its
  // rack.
  if (SecondRackBoards_ZorvAmpBase > 0 &&
      std::strcmp(SerialNumber1_ZorvAmpBase, SerialNumber2_ZorvAmpBase) != 0)
    b = GetBoardToSet_ZorvPanel(uint8_t(b));
  if (GetActiveZorvBoards_ZorvPanel() < 2 || EmulateZorvN_ZorvAmpBase || b == 0)
    n += ".Vantor";
  else
    n += ".Vanto" + std::to_string(b + 1);
  if (S().Selector > 1) n += "_" + std::to_string(S().Selector);
  Put(name, high, n);
}

bool CheckScaleFile_ZorvAmpInit(const uint8_t* data, int32_t count, char* fileSerial,
                                int serialHigh, char& fileLetter) {
  // Converted aside: a refused file leaves the calibration in force (and the state) as they
  // were, not the cleared record a failed conversion leaves behind, with its zero gains and
  // factors.
  ScaleRecord read{};
  const bool ok = FileToScale_ZorvScaleFiles(data, count, read, sizeof read,
                                             SerialNumber_ZorvAmpBase, BoardVersion_ZorvAmpBase,
                                             fileSerial, serialHigh, fileLetter);
  // Loading the state below may change the error variable, so the outcome of the conversion is
  // kept and put back.
  const uint8_t code = Error_ZorvError;
  if (ok) {
    // The defaults overwrite the scale record, so they have to come before the new record is
    // assigned.
    GetDefaults_29();
    Scale_ZorvScale = read;
  }
  // Done for a refused file as well: the amplifier then runs on the calibration in force, and the
  // shutdown has to visit its boards.
  Initialized_ZorvAmpBase = true;
  LoadTheState_ZorvPanel();
  Error_ZorvError = code;
  if (!ok) return false;
  // The serial of the connected amplifier takes the place of the one in the file, unless none is
  // known.
  if (SerialNumber_ZorvAmpBase[0] != 0) {
    std::memset(Scale_ZorvScale.SerialNumber, 0, sizeof Scale_ZorvScale.SerialNumber);
    std::memcpy(Scale_ZorvScale.SerialNumber, SerialNumber_ZorvAmpBase,
                std::min(std::strlen(SerialNumber_ZorvAmpBase), sizeof Scale_ZorvScale.SerialNumber - 1));
  }
  ScaleFileLoaded_ZorvAmpInit = true;
  return true;
}

// Converts straight into the live table, unlike the scale check, which works on a copy.
bool CheckCFastFile_ZorvAmpInit(const uint8_t* data, int32_t count) {
  CFastFileLoaded_ZorvAmpInit = FileToCFast_ZorvScaleFiles(
      data, count, CFastTable_ZorvAuto, uint32_t(CFastBodySize_ZorvScaleFiles));
  return CFastFileLoaded_ZorvAmpInit;
}

// Reloads the calibration of the boards already known, selector positions included, and ends on
// board 0. The interface is not opened, and no second rack is searched for, since
// ActivateNextBoard_51 is called without permission for it.
int32_t LoadScaleFiles_ZorvAmpInit(char* message, int high, int32_t& firstError,
                                   int32_t& lastError, LoadFileProc_ZorvAmpInit scaleProc,
                                   LoadFileProc_ZorvAmpInit cFastProc) {
  SetZorvBoard_ZorvPanel(0);
  DefaultScaleName_ZorvAmpInit(ScaleFileName_ZorvAmpInit, 255, false);
  DefaultCFastName_ZorvAmpInit(CFastFileName_ZorvAmpInit, 255, ScaleFileName_ZorvAmpInit, false);
  firstError = 0;
  lastError = 0;
  Put(message, high, "Scale files loaded.");
  uint8_t board = 0;
  do {
    DoLoadScaleFiles_49(message, high, firstError, lastError, scaleProc, cFastProc);
    // Sends the state of this board with its new calibration before the selectors or the next
    // board are chosen.
    InitHardware_ZorvAmpInit();
    InitializeSelectors_53(message, high, firstError, lastError, true, scaleProc, cFastProc);
  } while (ActivateNextBoard_51(message, high, firstError, lastError, board, false));
  ReplaceAmplType_ZorvAmpInit(message, high);
  SetZorvBoard_ZorvPanel(0);
  return lastError;
}
