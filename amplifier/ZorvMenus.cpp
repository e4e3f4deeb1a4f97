// amplifier/ZorvMenus.cpp
#include "ZorvMenus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Decode.h"
#include "ITC.h"
#include "ITCBase.h"
#include "InputDialog.h"
#include "TarvixInterface.h"
#include "ZorvAmpBase.h"
#include "ZorvBase.h"
#include "ZorvFiles.h"
#include "ZorvInit.h"
#include "ZorvPanel.h"
#include "ZorvSelect.h"
#include "ZorvTypes.h"

// Builds the amplifier menu, carries out the choices made in it and describes the hardware as
// text. Install_ZorvMenus first numbers the wanted items, then appends them in the same order, so
// that a stored number is the item's position in the menu. Item procedures change shared settings
// in State_ZorvTypes and the base modules; where a check mark depends on the setting,
// UpdateMenu_ZorvMenus follows. The Info text is composed from the same globals, so it is renewed
// after a re-initialisation. InitModule_ZorvMenus has to run before Install_ZorvMenus, and
// Shutdown_ZorvMenus deletes the menus.
MenuHandle ZorvMenu_ZorvMenus = 0;
int32_t iBatchControl_ZorvMenus = 0;
int32_t iBackground_ZorvMenus = 0;
int32_t iCFastMode_ZorvMenus = 0;
int32_t iCFastRange_ZorvMenus = 0;
int32_t iVrefX2_ZorvMenus = 0;
int32_t iWriteCapTrack_ZorvMenus = 0;
int32_t iAutoCSlow_ZorvMenus = 0;
int32_t iAutoRsComp_ZorvMenus = 0;
int32_t iTimeouts_ZorvMenus = 0;
int32_t iRmembDelay_ZorvMenus = 0;
int32_t iSearchDelay_ZorvMenus = 0;
int32_t iVavarInterval_ZorvMenus = 0;
int32_t iCalibMenu_ZorvMenus = 0;
int32_t iInitZorv_ZorvMenus = 0;
int32_t iJoinZelkUnits_ZorvMenus = 0;
int32_t iSplitZelkUnits_ZorvMenus = 0;
int32_t iSerialNo_ZorvMenus = 0;

namespace {

MenuHandle CFastMenu_2 = 0;
int32_t iSeparator1 = 0, iSeparator2 = 0;

// high is the last index, not a length: with 15, up to 16 characters are read, fewer if a zero
// byte comes first. An array filled to its end without a terminator is thus still read within its
// bounds. Null or a negative high gives an empty string.
std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  size_t n = 0;
  while (int(n) <= high && s[n] != 0) ++n;
  return std::string(s, n);
}

// The buffer must hold high + 1 bytes: with high 80, up to 80 characters and the terminating zero
// are written, and longer text is cut.
void Put(char* to, int high, const std::string& text) {
  if (to == nullptr || high < 0) return;
  std::snprintf(to, size_t(high) + 1, "%s", text.c_str());
}

void NoProc() {}

// A present item takes the counter's value and advances it; an absent one gets 0 and uses up no
// number. Starting at 1 with batch absent, background and C-fast mode present, the three get 0, 1
// and 2.
void SetIndex_22(int32_t& item, bool present, int32_t& counter) {
  item = present ? counter++ : 0;
}

// The length is passed as the index of the last character, so "Computed" goes with 7.
void AppendItem(MenuHandle menu, const std::string& text) {
  AppendItem_ModMenus(menu, text.c_str(), int(text.size()) - 1);
}

// The appended text lands at the next free position, which must equal item. Calls therefore have
// to come in the order of the SetIndex_22 calls in Install_ZorvMenus; swapping two would attach
// procedures and marks to the wrong entries.
void FillZorvMenu_21(const char* text, int32_t item, MenuProc_ModMenus proc) {
  if (item <= 0) return;
  AppendItem(ZorvMenu_ZorvMenus, text);
  SetItemProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(item), proc != nullptr ? proc : NoProc);
}

// Both tests are needed: 0 stands for an item left out, and the item numbers keep their values
// after Shutdown_ZorvMenus, which clears just the handles.
void SetMark_11(int32_t item, bool on) {
  if (item > 0 && ZorvMenu_ZorvMenus != 0) CheckItem_ModMenus(ZorvMenu_ZorvMenus, int16_t(item), on);
}

void Enable(int32_t item, bool on) {
  if (item > 0 && ZorvMenu_ZorvMenus != 0) EnableItem_ModMenus(ZorvMenu_ZorvMenus, int16_t(item), on);
}

std::string InterfaceName() {
  char name[81] = "";
  AppendInterfaceName_ZorvMenus(name, 80);
  return name;
}

void EnableBackground_19() {
  BackgroundEnabled_ZorvBase = !BackgroundEnabled_ZorvBase;
  UpdateMenu_ZorvMenus();
}

void ToggleWriteCapTrack_12() {
  WriteCapTrack_ZorvBase = !WriteCapTrack_ZorvBase;
  UpdateMenu_ZorvMenus();
}

// Both entries of the C-fast submenu share this procedure and are told apart by position: 2 is
// "Computed", 1 the lookup table. Reordering the submenu means changing the comparison.
void SetComputedCFast_17() {
  ComputedCFast_ZorvAmpBase = SelectedItem_ModMenus == 2;
  UpdateMenu_ZorvMenus();
}

void SetSearchDelay_16() {
  AmplifierState& s = State_ZorvTypes;
  static constexpr char kPrompt[] = "Search Mode Delay [s] (default: 2s):";
  double v = Fixed_Alert(kPrompt, int(sizeof kPrompt) - 2, s.SearchDelay, 1);
  // Low entries are raised, not refused: 0 is stored as 0.3333.
  if (v < 0.3333) v = 0.3333;
  s.SearchDelay = v;
  SyncCommonParameters_ZorvSelect();
}

void SetTimeouts_13() {
  // The dialog works on copies, so a false result leaves all three timeouts as they were. Low
  // entries are raised to 1 s: 0.5, 8 and 10 are stored as 1, 8 and 10.
  double c = TimeoutCFast_ZorvAmpBase, o = TimeoutOffset_ZorvAmpBase, g = TimeoutGLeak_ZorvAmpBase;
  if (!Three_InputDialog("Timeout parameters (min=1s, def=8s)", "Auto C-fast [s]", &c,
                         kInputLongReal, "Auto Offset [s]", &o, kInputLongReal, "Auto G-leak [s]",
                         &g, kInputLongReal))
    return;
  TimeoutCFast_ZorvAmpBase = std::max(c, 1.0);
  TimeoutOffset_ZorvAmpBase = std::max(o, 1.0);
  TimeoutGLeak_ZorvAmpBase = std::max(g, 1.0);
}

void SetAutoRsComp_15() {}

std::string Volts(double a) {
  char text[32] = "";
  Engineering_Decode(a, text, 31, 7);
  return text;
}

// Edits local copies and repeats the dialog until the values pass or it returns false. The state
// is written in one go at the end, so a refused or abandoned entry never leaves it half changed.
void SetAutoCSlow_14() {
  AmplifierState& s = State_ZorvTypes;
  // The state holds volts and the dialog shows millivolts: 0.005 appears as 5 and is divided by
  // 1000 again before the limits are tested.
  double millivolts = 1000 * s.AutoCSlowAmplitude;
  int16_t cycles = s.AutoCSlowCycles;
  double timeout = s.AutoCSlowTimeout;
  for (;;) {
    if (!Three_InputDialog("Auto C-slow parameters", "Amplitude [mV] (def=5mV)", &millivolts,
                           kInputLongReal, "Cycles (def=10)", &cycles, kInputInteger,
                           "Timeout [s] (def=8s)", &timeout, kInputLongReal))
      return;
    const double a = millivolts / 1000;
    if (timeout < 1) timeout = 1;
    bool accepted = true;
    // Above 20 mV the user decides: an entry of 25 gives 0.025 and brings up the question, and
    // only button 2, "Accept", keeps it. Below 1 mV there is no such choice.
    if (a > 0.02) {
      Beep_Alert();
      accepted = Choice_Alert("The C-slow Peak Amplitude ( " + Volts(a) + "V ) is very large." +
                                  LF_Alert + "Default is 5mV.",
                              "", "Accept", "Decline", 3) == 2;
    } else if (a < 0.001) {
      Beep_Alert();
      OK_Alert("The C-slow Peak Amplitude ( " + Volts(a) + "V ) must be  >=  1mV." + LF_Alert +
               "Default is 5mV.");
      accepted = false;
    }
    // Tested whatever became of the amplitude, so one pass can report both values. 4 and 38
    // themselves are allowed; 39 is refused even if a large amplitude has just been accepted.
    if (cycles > 38 || cycles < 4) {
      Beep_Alert();
      Choice_Alert(std::string(cycles > 38 ? "Too many C-slow Cycles: " : "Too few C-slow Cycles: ") +
                       std::to_string(cycles) + "." + LF_Alert + "Min is 4, max is 38, default is 10.",
                   "", "", "Ok", 3);
      accepted = false;
    }
    // On a refusal the loop shows the dialog again with the values just entered, including a
    // timeout already raised to 1, so the user corrects them instead of starting over.
    if (accepted) {
      s.AutoCSlowTimeout = timeout;
      s.AutoCSlowAmplitude = a;
      s.AutoCSlowCycles = cycles;
      SyncCommonParameters_ZorvSelect();
      return;
    }
  }
}

// Rewrites the Info item with the present hardware line. Without an Info item or a menu there is
// nothing to rewrite, and it returns at once.
void RenewInfo() {
  if (iSerialNo_ZorvMenus <= 0 || ZorvMenu_ZorvMenus == 0) return;
  char info[81] = "";
  GetVersionInfo_ZorvMenus(info, 80);
  SetItemText_ModMenus(ZorvMenu_ZorvMenus, int16_t(iSerialNo_ZorvMenus), info, 80);
}

// After confirmation, kinds above 1 go through the full amplifier start with calibration loading,
// the others just reopen the interface. The question names the amplifier or the interface to
// match.
void InitializeZorv_18() {
  Beep_Alert();
  const std::string name =
      AmplKind_ZorvAmpBase > 1 ? Text(Title_ZorvAmpBase, 15) : InterfaceName();
  if (!YesNo_Alert("Are you sure you want to RE-INITIALIZE the " + name + " ?", true)) return;
  bool failed = false, quit = false;
  if (AmplKind_ZorvAmpBase > 1) {
    // The reset procedure is optional and runs both before and after the start-up, so it must
    // tolerate being called twice in a row.
    if (ResetProc_ZorvBase != nullptr) ResetProc_ZorvBase();
    InitializeAndCheckForLife_ZorvInit(AmplKind_ZorvAmpBase, false, AllowSecondRack_ZorvAmpBase,
                                       true, false, failed, quit);
    if (ResetProc_ZorvBase != nullptr) ResetProc_ZorvBase();
  } else {
    InitializeInterface_ZorvInit(AmplKind_ZorvAmpBase, ADBoard_ZorvAmpBase, true, true, "",
                                 failed, quit);
  }
  // The start-up may have found other hardware, so the text composed at installation could be out
  // of date.
  RenewInfo();
}

// Joining or splitting rewrites the units' records and reopens devices, so the amplifier
// layer is shut down for a new initialisation; an abort before anything happened keeps it.
void JoinUnits_24() {
  if (JoinUnits_ITC()) Shutdown_ZorvInit();
}

void SplitUnits_25() {
  if (SplitUnits_ITC()) Shutdown_ZorvInit();
}

// Gives, for a title "Name", two boards, serial number 123 and version C, "Name/2, Serial No
// 123-C". The board count appears from two boards on, and an empty serial number or a zero version
// letter is left out.
std::string AmplInfo_23() {
  std::string t = Text(Title_ZorvAmpBase, 15);
  if (ZorvBoards_ZorvAmpBase > 1) t += "/" + std::to_string(ZorvBoards_ZorvAmpBase);
  if (SerialNumber_ZorvAmpBase[0] != 0) t += ", Serial No " + Text(SerialNumber_ZorvAmpBase, 15);
  if (BoardVersion_ZorvAmpBase != 0) t += std::string("-") + BoardVersion_ZorvAmpBase;
  return t;
}

// Versions are added for a Tarvix board alone, and just when the driver's query returns 0;
// otherwise the plain name is the answer.
std::string InterfaceInfo_20() {
  std::string t = InterfaceName();
  if (GetBoardType_ITC() == Tarvix_ITCBase) {
    int32_t driver = 0, firmware = 0, fpga = 0;
    // The driver counts the units of a device from 0: the first unit answers for the device,
    // and a single unit has no unit 1.
    if (GetVersions_TarvixInterface(0, driver, firmware, fpga) == 0)
      t += " (Driver: " + std::to_string(driver) + ", Firmware: " + std::to_string(firmware) +
           ", FPGA: " + std::to_string(fpga) + ")";
  }
  return t;
}

}  // namespace

// Handles are set to 0 without deleting the menus behind them, so an installed menu has to go
// through Shutdown_ZorvMenus first.
void InitModule_ZorvMenus() {
  ZorvMenu_ZorvMenus = 0;
  CFastMenu_2 = 0;
  for (int32_t* i : {&iBatchControl_ZorvMenus, &iBackground_ZorvMenus, &iCFastMode_ZorvMenus,
                     &iCFastRange_ZorvMenus, &iVrefX2_ZorvMenus, &iWriteCapTrack_ZorvMenus,
                     &iAutoCSlow_ZorvMenus, &iAutoRsComp_ZorvMenus, &iTimeouts_ZorvMenus,
                     &iRmembDelay_ZorvMenus, &iSearchDelay_ZorvMenus, &iVavarInterval_ZorvMenus,
                     &iCalibMenu_ZorvMenus, &iInitZorv_ZorvMenus, &iJoinZelkUnits_ZorvMenus,
                     &iSplitZelkUnits_ZorvMenus, &iSerialNo_ZorvMenus, &iSeparator1, &iSeparator2})
    *i = 0;
}

// Works in three passes: decide which items apply, number them, then append them with their
// procedures. It sets no check marks or enable states itself; those come from
// UpdateMenu_ZorvMenus.
void Install_ZorvMenus(const char* title, int32_t amplifierKind, int32_t withBackground,
                       int32_t withRefresh, int32_t withSearchDelay, int32_t withVavarInterval,
                       int32_t withCalibration, int32_t withInitialise, int32_t withBatch) {
  const bool amplifier = amplifierKind >= 2;
  const bool eskel = AmplKind_ZorvAmpBase == 1 && BrennKind_ZorvAmpBase(BoardVersion_ZorvAmpBase) == 2;
  const bool withInfo = amplifier || ADBoard_ZorvAmpBase >= ITC1600_ITCBase || eskel;
  const bool calibration = withCalibration != 0 && amplifier;
  const bool rsSettings = amplifier && !HasRefGainTrim_ZorvPanel();
  const bool initialise = withInitialise != 0;
  const bool tarvix = ADBoard_ZorvAmpBase == Tarvix_ITCBase;
  // One board with the feature is enough to put the item in the menu. Whether it can be used at
  // the moment is decided in UpdateMenu_ZorvMenus from State_ZorvTypes.
  bool extCFast = false, extStim = false;
  if (amplifier) {
    for (int32_t b = 0; b < ZorvBoards_ZorvAmpBase; ++b) {
      const AmplifierState* s = GetStateAdr_ZorvSelect(uint8_t(b));
      if (s == nullptr) continue;
      extCFast = extCFast || s->HasCFastHigh;
      extStim = extStim || s->HasExtStimRange;
    }
  }
  // Numbers start at 1 because 0 means absent. Separators are counted too, since they take up a
  // position in the menu. A new item needs its SetIndex_22 line and its FillZorvMenu_21 line at
  // the same place in both lists.
  int32_t n = 1;
  SetIndex_22(iBatchControl_ZorvMenus, withBatch != 0, n);
  SetIndex_22(iBackground_ZorvMenus, withBackground != 0, n);
  SetIndex_22(iCFastMode_ZorvMenus, amplifier, n);
  SetIndex_22(iCFastRange_ZorvMenus, extCFast, n);
  SetIndex_22(iVrefX2_ZorvMenus, extStim, n);
  SetIndex_22(iWriteCapTrack_ZorvMenus, amplifier, n);
  SetIndex_22(iAutoCSlow_ZorvMenus, amplifier, n);
  SetIndex_22(iAutoRsComp_ZorvMenus, rsSettings, n);
  SetIndex_22(iTimeouts_ZorvMenus, amplifier, n);
  SetIndex_22(iRmembDelay_ZorvMenus, withRefresh != 0, n);
  SetIndex_22(iSearchDelay_ZorvMenus, withSearchDelay != 0, n);
  SetIndex_22(iVavarInterval_ZorvMenus, withVavarInterval != 0, n);
  SetIndex_22(iSeparator1, amplifier || initialise, n);
  SetIndex_22(iCalibMenu_ZorvMenus, calibration, n);
  SetIndex_22(iInitZorv_ZorvMenus, initialise, n);
  SetIndex_22(iJoinZelkUnits_ZorvMenus, initialise && tarvix, n);
  SetIndex_22(iSplitZelkUnits_ZorvMenus, initialise && tarvix, n);
  SetIndex_22(iSeparator2, withInfo, n);
  SetIndex_22(iSerialNo_ZorvMenus, withInfo, n);

  const std::string shown = Text(title, 80);
  static constexpr char kName[] = "AmplMenu";
  CreateNamedMenu_ModMenus(ZorvMenu_ZorvMenus, kName, int(sizeof kName) - 2, shown.c_str(),
                           int(shown.size()) - 1);
  // The item numbers are already set here, but without a handle the mark, enable and Info helpers
  // ignore them.
  if (ZorvMenu_ZorvMenus == 0) return;
  FillZorvMenu_21("Enable Batch Control", iBatchControl_ZorvMenus, nullptr);
  FillZorvMenu_21("Enable Background", iBackground_ZorvMenus, EnableBackground_19);
  FillZorvMenu_21("C-fast Mode", iCFastMode_ZorvMenus, nullptr);
  FillZorvMenu_21("Extended C-fast Range", iCFastRange_ZorvMenus, ToggleCFastRange_ZorvMenus);
  FillZorvMenu_21("Extended Stimulus Range", iVrefX2_ZorvMenus, ToggleVrefX2_ZorvMenus);
  FillZorvMenu_21("Log Tracking", iWriteCapTrack_ZorvMenus, ToggleWriteCapTrack_12);
  FillZorvMenu_21("Auto C-slow Settings", iAutoCSlow_ZorvMenus, SetAutoCSlow_14);
  FillZorvMenu_21("Auto Rs-Comp Settings", iAutoRsComp_ZorvMenus, SetAutoRsComp_15);
  FillZorvMenu_21("Timeout Settings", iTimeouts_ZorvMenus, SetTimeouts_13);
  FillZorvMenu_21("Monitor Refresh Interval", iRmembDelay_ZorvMenus, SetRmembDelay_ZorvMenus);
  FillZorvMenu_21("Search Mode Delay", iSearchDelay_ZorvMenus, SetSearchDelay_16);
  FillZorvMenu_21("Minimum Test Vavar Interval", iVavarInterval_ZorvMenus, nullptr);
  FillZorvMenu_21("-", iSeparator1, nullptr);
  FillZorvMenu_21("Test and Calibrate", iCalibMenu_ZorvMenus, nullptr);
  FillZorvMenu_21("Initialize", iInitZorv_ZorvMenus, InitializeZorv_18);
  FillZorvMenu_21("Join two Units", iJoinZelkUnits_ZorvMenus, JoinUnits_24);
  FillZorvMenu_21("Split joined Units", iSplitZelkUnits_ZorvMenus, SplitUnits_25);
  FillZorvMenu_21("-", iSeparator2, nullptr);
  FillZorvMenu_21("Info", iSerialNo_ZorvMenus, ShowHardwareOptions_ZorvMenus);
  if (amplifier) {
    CreateMenu_ModMenus(CFastMenu_2, "CFastMode");
    if (CFastMenu_2 != 0) {
      AppendItem(CFastMenu_2, "Use Lookup Table");
      AppendItem(CFastMenu_2, "Computed");
      SetItemProc_ModMenus(CFastMenu_2, 1, SetComputedCFast_17);
      SetItemProc_ModMenus(CFastMenu_2, 2, SetComputedCFast_17);
      // The item's number is above 0 here, because the same amplifier flag that leads to this
      // branch also gave it one.
      AttachMenu_ModMenus(CFastMenu_2, ZorvMenu_ZorvMenus, int16_t(iCFastMode_ZorvMenus));
    }
  }
  // Replaces the plain "Initialize" with the name of what would be restarted: the amplifier's
  // title, or the interface, preceded by the amplifier's name and "and" for an eskel.
  if (iInitZorv_ZorvMenus > 0) {
    std::string text = "Initialize ";
    if (amplifier) {
      text += Text(Title_ZorvAmpBase, 15);
    } else {
      if (eskel) {
        char name[32] = "";
        GetName_ZorvAmpBase(AmplKind_ZorvAmpBase, name);
        text += std::string(name) + " and ";
      }
      text += InterfaceName();
    }
    SetItemText_ModMenus(ZorvMenu_ZorvMenus, int16_t(iInitZorv_ZorvMenus), text.c_str(),
                         int(text.size()));
  }
  // Exchanges the placeholder "Info" for the hardware line before the menu goes into the bar.
  RenewInfo();
  AppendMenu_ModMenus(ZorvMenu_ZorvMenus);
}

void UpdateMenu_ZorvMenus() {
  if (ZorvMenu_ZorvMenus == 0) return;
  const AmplifierState& s = State_ZorvTypes;
  Enable(iCFastRange_ZorvMenus, s.HasCFastHigh);
  SetMark_11(iCFastRange_ZorvMenus, s.CFastHigh);
  Enable(iVrefX2_ZorvMenus, s.HasExtStimRange);
  SetMark_11(iVrefX2_ZorvMenus, s.VrefX2);
  SetMark_11(iBatchControl_ZorvMenus, BatchControlEnabled_ZorvBase);
  SetMark_11(iBackground_ZorvMenus, BackgroundEnabled_ZorvBase);
  SetMark_11(iWriteCapTrack_ZorvMenus, WriteCapTrack_ZorvBase);
  if (CFastMenu_2 != 0) {
    // The extended range forces the computed mode: with CFastHigh on, "Computed" is checked and
    // both entries are disabled, even if the lookup table was chosen. ComputedCFast_ZorvAmpBase is
    // not touched, so the user's choice shows again once the range is back to normal.
    const bool computed = s.CFastHigh || ComputedCFast_ZorvAmpBase;
    EnableItem_ModMenus(CFastMenu_2, 1, !s.CFastHigh);
    EnableItem_ModMenus(CFastMenu_2, 2, !s.CFastHigh);
    CheckItem_ModMenus(CFastMenu_2, 1, !computed);
    CheckItem_ModMenus(CFastMenu_2, 2, computed);
  }
}

// The submenu goes first, while the menu it is attached to still exists. The cleared handles turn
// later calls of UpdateMenu_ZorvMenus into no-ops and allow a second shutdown.
void Shutdown_ZorvMenus() {
  if (CFastMenu_2 != 0) DeleteMenu_ModMenus(CFastMenu_2);
  if (ZorvMenu_ZorvMenus != 0) DeleteMenu_ModMenus(ZorvMenu_ZorvMenus);
  CFastMenu_2 = 0;
  ZorvMenu_ZorvMenus = 0;
}

void ToggleCFastRange_ZorvMenus() {
  ToggleCFastRange_ZorvPanel();
  UpdateMenu_ZorvMenus();
}

void ToggleVrefX2_ZorvMenus() {
  // The scale file loader is handed over for the range change. The menu is updated after a failure
  // as well, so the mark follows the state and not the click.
  if (!ToggleVrefX2_ZorvPanel(LoadScaleFile_ZorvFiles))
    OK_Alert("Changing Stimulus Range: scale file failed to load!");
  UpdateMenu_ZorvMenus();
}

void SetRmembDelay_ZorvMenus() {
  static constexpr char kPrompt[] = "Monitor refresh interval [s] (def: 0.3s):";
  double v = Fixed_Alert(kPrompt, int(sizeof kPrompt) - 2, RmembDelay_ZorvBase, 3);
  // A negative entry falls back to the default of 0.3 s, while 0 is accepted and stored.
  if (v < 0) v = 0.3;
  RmembDelay_ZorvBase = v;
}

// ---- hardware information -----------------------------------------------------------------

void AppendInterfaceName_ZorvMenus(char* text, int high) {
  char name[81] = "";
  ToInterfaceName_ITCBase(GetBoardType_ITC(), name, 80);
  // Appends to what the buffer already holds, so the caller must start it with a valid string, as
  // InterfaceName does with "". The old text is copied before Put overwrites the buffer.
  Put(text, high, Text(text, high) + name);
}

// Kinds from 2 up show the amplifier alone. Kind 1 with a version letter after B adds the
// interface if a board is present; with an earlier letter or none, the interface always follows,
// with its own serial number when known. Other kinds show just the interface part.
void GetVersionInfo_ZorvMenus(char* text, int high) {
  std::string t;
  const char letter = BoardVersion_ZorvAmpBase;
  if (AmplKind_ZorvAmpBase >= 2) {
    t = AmplInfo_23();
  } else if (AmplKind_ZorvAmpBase == 1 && letter > 'B') {
    t = AmplInfo_23();
    if (GetBoardType_ITC() != NoBoard_ITCBase) t += ", " + InterfaceName();
  } else {
    if (AmplKind_ZorvAmpBase == 1) t = AmplInfo_23() + ", ";
    t += InterfaceName();
    if (ExtEEPROMVersion1_ZorvAmpBase[0] != 0)
      t += ", Serial No " + Text(ExtEEPROMVersion1_ZorvAmpBase, 15);
  }
  Put(text, high, t);
}

namespace qm {
// Composes the Info alert's four texts apart from showing them. A text may itself contain line
// breaks, which serve to group entries, so the four strings are not four screen lines.
void HardwareOptionLines(std::string lines[4]) {
  std::string l1, l2, l3, l4;
  const std::string lf = LF_Alert;
  const std::string name = Text(Title_ZorvAmpBase, 15);
  const std::string serial = Text(SerialNumber_ZorvAmpBase, 15);
  const std::string device = Text(DeviceNumber_ZorvAmpBase, 15);
  const std::string unit1 = Text(ExtEEPROMVersion1_ZorvAmpBase, 15);
  const std::string unit2 = Text(ExtEEPROMVersion2_ZorvAmpBase, 15);
  const char letter = BoardVersion_ZorvAmpBase;
  const bool noInterface = GetBoardType_ITC() == NoBoard_ITCBase;
  // The variable holds the highest bit index, counted from 0: 15 gives "16 dig-out".
  const std::string digOut = std::to_string(MaxDigBitOut_ZorvAmpBase + 1) + " dig-out";
  if (AmplKind_ZorvAmpBase <= 1) {
    l1 = name;
    if (letter != 0) l1 += std::string(", Version ") + letter;
    if (!noInterface) l1 += ", " + InterfaceInfo_20();
    if (!serial.empty()) l1 += lf + "Serial Number: " + serial;
    if (!noInterface) {
      if (!device.empty()) l2 = "Device Number: " + device;
      l2 += lf;
      // Unit 1 is listed only if its first six characters differ from the serial number's, which
      // avoids showing the same number twice. substr also accepts strings shorter than six.
      if (!unit1.empty() && unit1.substr(0, 6) != serial.substr(0, 6))
        l2 += "Unit-1 Number: " + unit1;
      if (!unit2.empty()) l3 = "Unit-2 Number: " + unit2;
      if (OskelActive_ZorvAmpBase) l4 += lf + "Oskel: " + digOut;
    }
  } else {
    const AmplifierState& s = State_ZorvTypes;
    l1 = name;
    if (IsZorvN_ZorvAmpBase) l1 += "/" + std::to_string(ZorvBoards_ZorvAmpBase);
    l1 += std::string(", Version ") + (letter != 0 ? std::string(1, letter) : "?");
    l1 += ", " + InterfaceInfo_20();
    if (EmulateZorvN_ZorvAmpBase) l1 += " EMULATION";
    if (!serial.empty()) {
      l1 += lf + "Serial Number: ";
      const std::string s1 = Text(SerialNumber1_ZorvAmpBase, 15);
      const std::string s2 = Text(SerialNumber2_ZorvAmpBase, 15);
      // Two different numbers are shown side by side; if the second is empty or equals the first,
      // the common serial number stands, followed by the second unit's number when there is one.
      if (s2.empty() || s2 == s1) {
        l1 += serial;
        if (!unit2.empty()) l1 += ", " + unit2;
      } else {
        l1 += s1 + ", " + s2;
      }
    }
    if (!device.empty()) l2 = "Device Number: " + device;
    l2 += lf + lf;
    if (s.HasTrueCC)
      l2 += "Has TRUE-CC, Slow Freq. VC";
    else if (s.HasCCFast)
      l2 += "Has CC-fast";
    l3 = "CC-ranges:  ";
    std::string ranges;
    // Puts a comma before each range but the first: with HasCC1 and HasCC10 the result is "1pA/mV,
    // 10pA/mV, 100pA/mV".
    auto add = [&ranges](const char* r) { ranges += (ranges.empty() ? "" : ", ") + std::string(r); };
    if (s.HasCC01) add("0.1pA/mV");
    if (s.HasCC1) add("1pA/mV");
    if (s.HasCC10) add("10pA/mV, 100pA/mV");
    l3 += ranges;
    if (s.HasInternalVmon) {
      l3 += lf + "Has internal V-mon connection";
      if (s.HasVmonX100) l3 += ", V-mon x 100";
    }
    // Records that l4 already has an entry, so that the next one knows whether it needs a
    // separator before it.
    bool text = false;
    if (s.HasCFastHigh) {
      l4 += "Has extended C-fast";
      text = true;
    }
    if (s.HasExtStimRange) {
      l4 += text ? ", ext.stim.range" : "Has ext.stim.range";
      text = true;
    }
    if (IsZorvN_ZorvAmpBase) {
      if (text) l4 += lf;
      l4 += name + "/" + std::to_string(ZorvBoards_ZorvAmpBase);
      text = true;
    }
    // Probes take precedence over the digital outputs, which are listed only when there are no
    // selectors. After the board count of a ZorvN the probes continue on the same line; otherwise
    // they start a new one.
    if (MaxSelectors_ZorvAmpBase > 0) {
      if (text) l4 += IsZorvN_ZorvAmpBase ? ", " : lf;
      l4 += "Probes: " + std::to_string(MaxSelectors_ZorvAmpBase) + "/" +
            std::string(1, SelectorVersion_ZorvAmpBase);
      text = true;
    } else if (IsZorvN_ZorvAmpBase || OskelActive_ZorvAmpBase) {
      if (text) l4 += lf;
      if (OskelActive_ZorvAmpBase) l4 += "Oskel: ";
      l4 += digOut;
      text = true;
    }
  }
  if (NumberAdcChannels_ITCBase > 8) {
    if (!l4.empty()) l4 += lf;
    l4 += std::to_string(NumberDacChannels_ITCBase) + " DAC, " +
          std::to_string(NumberAdcChannels_ITCBase) + " ADC";
  }
  // Closes gaps from the bottom up. With no interface, l2 and l3 are empty, so a channel count in
  // l4 moves to l3 and then to l2. The order matters: l3 has to be filled before l2 can take it
  // over.
  if (l3.empty()) {
    l3 = l4;
    l4.clear();
  }
  if (l2.empty()) {
    l2 = l3;
    l3 = l4;
    l4.clear();
  }
  // Limits each text to 128 characters, line breaks included.
  const auto cut = [](const std::string& l) { return l.substr(0, 128); };
  lines[0] = cut(l1);
  lines[1] = cut(l2);
  lines[2] = cut(l3);
  lines[3] = cut(l4);
}
}  // namespace qm

void ShowHardwareOptions_ZorvMenus() {
  std::string l[4];
  qm::HardwareOptionLines(l);
  Big_Alert(l[0].c_str(), l[1].c_str(), l[2].c_str(), l[3].c_str());
}
