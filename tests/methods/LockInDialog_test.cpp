// The "LockIn Configuration" window: its two layouts, the mode list and what a mode switches on
// and off, the parent trace list, the amplifier set, the number texts, the manual correction,
// and the recompute of marked targets with its refusals, its clean-up and the impedance
// table's correction of impedance series.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Alert.h"
#include "ControlLink.h"
#include "DialogTestRig.h"
#include "HoldWindow.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "LockInDialog.h"
#include "LockInPgf.h"
#include "MethodProcs.h"
#include "ModDialog.h"
#include "SetupProcs.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "ReplayTreeFixture.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "WindowSwitch.h"
#include "Windows.h"

namespace {

// Item numbers index W().Items directly, so a change in the dialog's numbering must be carried
// over here. The amplifier boxes lie in a row from kFirstAmpl: amplifier a is item kFirstAmpl - 1
// + a, so amplifier 3 is item 25.
enum : int32_t {
  kSetDefaults = 2, kMode = 3, kRange180 = 5, kRange360 = 6, kCalib = 8, kPhase = 10, kAtt = 12,
  kParent = 14, kFirstAmpl = 23, kSkip = 47, kAverage = 49, kCreateCM = 72, kCreateGM = 73,
  kCreateGS = 74, kCreateDC = 75, kCreateCV = 77, kCreateGP = 78, kComputeCV = 80
};

// Reads the pointer anew at each call, so a test that builds the window again works on the record
// the pointer names then.
LockInSettings& L() { return *LockInPtr_LockInCalc; }
DialogRecord& W() { return Dialog_LockIn; }

// A user's change of an item, as playback makes it: the value set, then the item executed.
void Change(int32_t item, const MacroValue& value) {
  // No event loop runs before this call, so the helper itself names the window as the dialog in
  // work before it stores and executes the item.
  DialogPtr_ModDialog = &W();
  StoreItemValue_ModDialog(&W(), item, W().LastAction, false);
  MacroItem action{};
  action.ItemNumber = int16_t(item);
  action.Value = value;
  PlaybackItem_ModDialog(&W(), action, true);
}
// The position counts from 0 and travels in the first byte of the value. In the full mode list, 3
// picks "On Cell", which GetListText_ModDialogUt counts as entry 4.
void Choose(int32_t item, uint8_t position) {
  MacroValue value{};
  value.Bytes[0] = position;
  Change(item, value);
}
// A button carries no value of its own, so a zeroed one is passed and only the execution of the
// item matters.
void Press(int32_t item) { Change(item, MacroValue{}); }
// Reads the byte bound to the item, not the settings record, so a test can tell what the list
// displays from what L() holds. Use it only for items whose Variable points to a byte.
uint8_t Shown(int32_t item) { return *static_cast<uint8_t*>(W().Items[item]->Variable); }
// The entries of a list item, from the first.
std::vector<std::string> Entries(int32_t item) {
  std::vector<std::string> out;
  for (int32_t e = 1; e <= W().Items[item]->KindPart.List.EntryCount; ++e) {
    // Cleared in each round, so an entry that yields no text gives an empty string and not the
    // text of the entry before.
    char text[80] = {};
    GetListText_ModDialogUt(&W(), item, e, text);
    out.emplace_back(text);
  }
  return out;
}
// The order of the tests matters: the number is checked against the count before it is used as an
// index, and the pointer before Kind is read. An item that a layout lacks still has its number but
// is of kind kNotKnownItem.
bool Known(int32_t item) {
  return item <= W().ItemCount && W().Items[item] && W().Items[item]->Kind != kNotKnownItem;
}

// SetUp only prepares modules and settings; each test calls Build itself, because the program kind
// and the amplifier count must be chosen before the window is made.
class LockInDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole record is copied before the first change below, since the settings are global and
    // would otherwise carry over into later tests.
    saved_ = Settings_Setup;
    savedKind_ = ProgramKind_StimBase;
    InitModule_StimBase();
    InitModule_ModMenus();
    InitModule_WindowSwitch();
    Settings_Setup.DialogFont = 22;
    Settings_Setup.DialogFontSize = 10;
    Settings_Setup.LockInLeft = 20;
    Settings_Setup.LockInTop = 40;
    // Without this option Configure_LockInDialog refuses to open the window, and tests that expect
    // it shown after Build would fail.
    Settings_Setup.LockInOn = true;
    Settings_Setup.AmplBoards = 1;
    Settings_Setup.ShownTraces = 16;  // the trace lists hold the traces a set-up shows
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    // The window is shut down before the modules it was built on are reset. The layout test has
    // already shut it down by then, so this call also has to work on a closed window.
    Shutdown_LockInDialog();
    InitModule_LockInDialog();
    InitModule_WindowSwitch();
    InitModule_ModMenus();
    Settings_Setup = saved_;
    ProgramKind_StimBase = savedKind_;
    qm::ResetAlertScript();
  }
  // The window of the program kind, built from the lock-in's defaults.
  void Build(ProgramKind kind, int16_t amplifiers = 1) {
    // Kind and amplifier count are set first because the layout is derived from them while the
    // dialog is initialized; the calculation module comes next, so the window is built on its
    // default settings.
    ProgramKind_StimBase = kind;
    Settings_Setup.AmplBoards = amplifiers;
    InitModule_LockInCalc();
    Initialize_LockInCalc(false);
    InitModule_LockInDialog();
    // A failed ASSERT leaves only Build, not the calling test, which then goes on with a window
    // that was not configured.
    ASSERT_TRUE(Initialize_LockInDialog()) << qm::console_record::Text();
    Configure_LockInDialog();
  }

  SettingsRecord saved_;
  ProgramKind savedKind_ = 0;
  // Being a member, the rig exists before SetUp runs and is destroyed only after TearDown, so it
  // outlasts the window's shutdown.
  qm::test::DialogTestRig rig_;
};

// In the full set one amplifier gives a height of 275, and three give 280 + 3 * 14 = 322 to make
// room for the boxes. The short set stays at 256 by 350 whatever the count, which the row with
// four amplifiers shows.
TEST_F(LockInDialogTest, TheLayoutFollowsTheProgramKindAndTheAmplifierCount) {
  struct Case {
    ProgramKind kind;
    int16_t amplifiers;
    int width, height;
    std::vector<std::string> modes;
  };
  const std::vector<std::string> full = {"Off", "Sine + DC", "Piecewise Linear", "On Cell",
                                         "Basic Spectroscopy"};
  const Case cases[] = {
      {PatchClampKind_StimBase, 1, 502, 275, full},
      {AnalysisKind_StimBase, 1, 502, 275, full},
      {PatchClampKind_StimBase, 3, 502, 280 + 3 * 14, full},
      {PotentiostatKind_StimBase, 1, 256, 350, {"Off", "On"}},
      {BoardOnlyKind_StimBase, 4, 256, 350, {"Off", "On"}},
  };
  for (const Case& c : cases) {
    // The last digit is the amplifier count, which tells the two patch clamp rows apart in a
    // failure message.
    SCOPED_TRACE(int(c.kind) * 10 + c.amplifiers);
    Build(c.kind, c.amplifiers);
    ASSERT_TRUE(W().Open);
    EXPECT_STREQ(W().Items[0]->Text, "LockIn Configuration");
    EXPECT_STREQ(W().IDName, "LockIn");
    // The count is the same for both layouts: left-out items keep their place, so the item numbers
    // above hold for each program kind.
    EXPECT_EQ(W().ItemCount, 81);
    const WindowParameters& place = W().WindowPlace;
    EXPECT_EQ(place.right - place.left, c.width);
    EXPECT_EQ(place.bottom - place.top, c.height);
    EXPECT_EQ(Entries(kMode), c.modes);
    // Rests on the order of the kinds: patch clamp and analysis must come no later than
    // AnalysisKind_StimBase, the other two after it.
    const bool extended = c.kind <= AnalysisKind_StimBase;
    EXPECT_EQ(Known(kCalib), extended);
    EXPECT_EQ(Known(kCreateCM), extended);
    EXPECT_EQ(Known(kComputeCV), extended);
    EXPECT_TRUE(Known(kSkip));
    // The amplifier boxes, only for several amplifiers in the full set.
    const int32_t boxes = extended && c.amplifiers > 1 ? c.amplifiers : 0;
    // Runs over all eight places, so boxes too many are found as well as missing ones. With three
    // amplifiers items 23 to 25 must be known and 26 to 30 not.
    for (int32_t a = 1; a <= 8; ++a) {
      EXPECT_EQ(Known(kFirstAmpl - 1 + a), a <= boxes) << a;
      if (a <= boxes) {
        const std::string name = std::to_string(a) + "_Amplifier";
        EXPECT_STREQ(W().Items[kFirstAmpl - 1 + a]->IDName, name.c_str());
        EXPECT_STREQ(W().Items[kFirstAmpl - 1 + a]->Text, name.c_str());
      }
    }
    // Runs only when the environment variable is set, so an ordinary test run never waits for a
    // person.
    if (c.amplifiers == 3 && std::getenv("QM_HOLD_WINDOW")) {
      // As a user sees it: the configured colours and fonts.
      Shutdown_LockInDialog();
      // This replaces the settings made in SetUp, so the option and the window position have to be
      // set again before Build.
      InitSettings_SetupProcs(false);
      Settings_Setup.LockInOn = true;
      Settings_Setup.LockInLeft = 20;
      Settings_Setup.LockInTop = 40;
      Build(c.kind, c.amplifiers);
      Show_ModDialog(&W());
      Update_ModDialog(&W());
      qm::test::HoldWindowForEyes();
    }
    Shutdown_LockInDialog();
  }
}

// "On" is position 1 of the short list but stands for mode 4, the number that "Basic Spectroscopy"
// has in the full list. The list position and LockIn_LMode therefore differ here, and both are
// checked.
TEST_F(LockInDialogTest, OnAndOffOfTheShortListSetModeCalibrationAndPhaseRange) {
  Build(BoardOnlyKind_StimBase);
  // Starts from a value other than the expected 2, so the check proves that choosing "On" wrote
  // it.
  L().LockIn_Calibration = 0;
  Choose(kMode, 1);
  EXPECT_EQ(L().LockIn_LMode, 4);
  EXPECT_EQ(L().LockIn_Calibration, 2);
  EXPECT_EQ(Shown(kMode), 1);
  // The range is switched on first, so that its clearing by "Off" can be seen.
  Choose(kRange180, 1);
  EXPECT_TRUE(L().LockIn_PhaseRange180);
  Choose(kMode, 0);
  EXPECT_EQ(L().LockIn_LMode, 0);
  EXPECT_FALSE(L().LockIn_PhaseRange180);
  EXPECT_EQ(Shown(kMode), 0);
}

TEST_F(LockInDialogTest, TheModeEnablesTheResultSwitchesThatBelongToIt) {
  Build(PatchClampKind_StimBase);
  Choose(kMode, 3);  // On Cell
  // Written straight into the record after the mode was chosen, so no item action runs and the
  // later checks show what the mode changes alone did to the flags.
  L().LockIn_CreateCM = L().LockIn_CreateGM = L().LockIn_CreateGS = L().LockIn_CreateDC = true;
  L().LockIn_CreateCV = L().LockIn_CreateGP = true;
  EXPECT_TRUE(W().Items[kCreateCV]->Enabled);
  EXPECT_TRUE(W().Items[kComputeCV]->Enabled);
  EXPECT_FALSE(W().Items[kRange180]->Enabled);
  // Sine + DC: CV and GP are out of reach but keep their values.
  Choose(kMode, 1);
  EXPECT_FALSE(W().Items[kCreateCV]->Enabled);
  EXPECT_FALSE(W().Items[kCreateGP]->Enabled);
  EXPECT_FALSE(W().Items[kComputeCV]->Enabled);
  EXPECT_TRUE(L().LockIn_CreateCV && L().LockIn_CreateGP);
  EXPECT_TRUE(L().LockIn_CreateCM);
  // Basic Spectroscopy has no cell elements: their switches go off.
  Choose(kMode, 4);
  for (int32_t item : {kCreateCM, kCreateGM, kCreateGS, kCreateDC})
    EXPECT_FALSE(W().Items[item]->Enabled) << item;
  // Here the stored flags are cleared and not just the items disabled, unlike CV and GP under Sine
  // + DC, which keep their values.
  EXPECT_FALSE(L().LockIn_CreateCM || L().LockIn_CreateGM || L().LockIn_CreateGS ||
               L().LockIn_CreateDC);
  EXPECT_TRUE(W().Items[kRange180]->Enabled && W().Items[kRange360]->Enabled);
  EXPECT_EQ(L().LockIn_Calibration, 2);
}

// Position 0 is the linked trace, position 1 the dash, and trace n stands at position n + 1. Trace
// 2 is thus shown at 3, and choosing position 2 stores trace 1.
TEST_F(LockInDialogTest, TheParentTraceListSkipsTheDashAndOnlyManualCalibrationKeepsIt) {
  Build(PatchClampKind_StimBase);
  Choose(kMode, 1);
  Choose(kCalib, 2);
  ASSERT_TRUE(W().Items[kParent]->Enabled);
  const std::vector<std::string> parents = Entries(kParent);
  // Must be an ASSERT, since the next lines index the first two entries.
  ASSERT_GE(parents.size(), 2u);
  EXPECT_EQ(parents[0], "Linked Trace");
  EXPECT_EQ(parents[1], "-");
  ASSERT_EQ(parents.size(), 2u + size_t(Settings_Setup.ShownTraces));
  L().LockIn_ParentTrace = 2;  // as a loaded configuration names it
  // The record was changed behind the dialog's back; the update carries the value over to the
  // list's own byte.
  Update_ModDialog(&W());
  EXPECT_EQ(Shown(kParent), 3);
  Choose(kParent, 1);  // "-" only separates: choosing it changes nothing
  EXPECT_EQ(L().LockIn_ParentTrace, 2);
  // The list's byte must also return to 3, or the window would show the dash while the record
  // still names trace 2.
  EXPECT_EQ(Shown(kParent), 3);
  Choose(kParent, 2);  // the first trace
  EXPECT_EQ(L().LockIn_ParentTrace, 1);
  Choose(kParent, 0);  // "Linked Trace"
  EXPECT_EQ(L().LockIn_ParentTrace, 0);
  EXPECT_EQ(Shown(kParent), 0);
  // The choice before left 0 here, so a trace is set again; otherwise the final check for 0 would
  // hold without the calibration change doing anything.
  L().LockIn_ParentTrace = 2;
  Choose(kCalib, 0);  // measured: the linked trace alone
  EXPECT_FALSE(W().Items[kParent]->Enabled);
  EXPECT_EQ(L().LockIn_ParentTrace, 0);
}

// Amplifier a is bit a - 1. The set starts as 0xFFFD, switching box 1 off gives 0xFFFC, and
// switching box 2 on gives 0xFFFE. The bits of amplifiers without a box must stay set throughout.
TEST_F(LockInDialogTest, AmplifierBoxesStandForTheBitsOfTheSet) {
  Build(PatchClampKind_StimBase, 3);
  L().LockIn_AmplifierSet = 0xFFFF & ~2u;  // a loaded configuration without amplifier 2
  Update_ModDialog(&W());
  for (int32_t a = 1; a <= 3; ++a)
    EXPECT_EQ(*static_cast<bool*>(W().Items[kFirstAmpl - 1 + a]->Variable), a != 2) << a;
  MacroValue off{};
  off.Bytes[0] = 0;
  Change(kFirstAmpl, off);
  EXPECT_EQ(L().LockIn_AmplifierSet, 0xFFFF & ~3u);
  MacroValue on{};
  on.Bytes[0] = 1;
  Change(kFirstAmpl + 1, on);
  EXPECT_EQ(L().LockIn_AmplifierSet, 0xFFFF & ~1u);
}

TEST_F(LockInDialogTest, ZeroPointsToAverageReadOffAndZeroSkipReadsZero) {
  Build(PatchClampKind_StimBase);
  L().LockIn_PointsToAverage = 0;
  L().LockIn_Skip = 0;
  Update_ModDialog(&W());
  const auto text = [](int32_t item) {
    std::string t = W().Items[item]->Text;
    // Drops the padding before the number. A text of blanks alone gives npos, which substr would
    // answer with an exception, so the length is used instead and the result is empty.
    return t.substr(t.find_first_not_of(' ') == std::string::npos ? t.size()
                                                                   : t.find_first_not_of(' '));
  };
  EXPECT_EQ(text(kAverage), "Off");
  EXPECT_EQ(text(kSkip), "0");
  // A value unlike the default, so that the button's work can be seen.
  L().LockIn_YRange_CM = 1;
  Press(kSetDefaults);
  EXPECT_EQ(L().LockIn_YRange_CM, 4e-11);
}

TEST_F(LockInDialogTest, TheManualCorrectionTakesNewValuesAndNaNs) {
  Build(PatchClampKind_StimBase);
  UpdateManualCorrection_LockInDialog(12.5, 0.8);
  EXPECT_EQ(L().LockIn_ManualPhaseShift, 12.5);
  EXPECT_EQ(L().LockIn_ManualAttenuation, 0.8);
  UpdateManualCorrection_LockInDialog(std::nan(""), 0.8);
  // NaN is unequal to itself, so EXPECT_EQ could not check it. The step that follows goes from NaN
  // back to a number, where an ordered comparison of old and new value would report no difference.
  EXPECT_TRUE(std::isnan(L().LockIn_ManualPhaseShift));
  UpdateManualCorrection_LockInDialog(3, 1);
  EXPECT_EQ(L().LockIn_ManualPhaseShift, 3);
  EXPECT_EQ(L().LockIn_ManualAttenuation, 1);
}

TEST_F(LockInDialogTest, OpeningIsRefusedWithoutTheOptionAndWhileAcquiring) {
  Build(PatchClampKind_StimBase);
  // Build leaves the window shown, so it is hidden first; otherwise the check that the refusals
  // keep it closed could not pass.
  Hide_ModDialog(&W());
  Settings_Setup.LockInOn = false;
  Configure_LockInDialog();
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0],
            "The LockIn Option in the Configuration Window has not been activated yet!");
  Settings_Setup.LockInOn = true;
  State_StimBase.AcquiringSeries = true;
  Configure_LockInDialog();
  // Reset before the checks, because a failing ASSERT would leave the test and the global flag
  // would stay set for those after it.
  State_StimBase.AcquiringSeries = false;
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_NE(qm::ConsoleAlertLines().back().find("Cannot configure LockIn while acquiring!"),
            std::string::npos);
  EXPECT_FALSE(W().Shown);
  // The same call succeeds once both obstacles are gone, which shows that the option and the
  // acquisition alone caused the refusals.
  Configure_LockInDialog();
  EXPECT_TRUE(W().Shown);
}

TEST_F(LockInDialogTest, CalibrationRunsNeedANamedSequenceOfThePool) {
  Build(PatchClampKind_StimBase);
  const int32_t kPLCompute = 16, kMeasured = 21;
  L().LockIn_CalibSequence[0] = '\0';
  L().LockIn_Calibration = 0;
  Choose(kMode, 2);  // Piecewise Linear: the PL items and the sequence are in reach
  ASSERT_TRUE(W().Items[kPLCompute]->Enabled && W().Items[kMeasured]->Enabled);
  // The comparison below takes the whole list of alerts, so those raised up to here must be
  // dropped.
  qm::ResetAlertScript();
  Press(kPLCompute);
  // The first press met a cleared name and the second meets a name that the pool lacks; each case
  // has its own message.
  Assign_Strings(L().LockIn_CalibSequence, "NoSuchSequence");
  Press(kMeasured);
  const std::vector<std::string> want = {"You must select a valid calibration Series beforehand!",
                                         "Calibration Series not found!"};
  EXPECT_EQ(qm::AlertsShown(), want);
  // Still zero, so neither refused button left a calibration run pending.
  EXPECT_EQ(ExecutionMode_LockInCalc, 0);
}

// The lock-in window builds the sine window of the sequence editor at every start; it stays
// hidden until the editor's "Sine Wave" button binds it to a channel, also at the start after
// one where it was opened and closed with Done.
TEST_F(LockInDialogTest, TheSineWindowIsBuiltHiddenAtEveryStart) {
  DialogRecord& sine = qm::lockinpgf::Dialog();
  for (const char* start : {"first start", "start after the window was closed"}) {
    Build(PatchClampKind_StimBase);
    ASSERT_TRUE(sine.Open) << start;
    EXPECT_FALSE(sine.Shown) << start;
    EXPECT_FALSE(sine.MacWindow->visible()) << start;
    BringToFront_ModDialog(&sine);
    Hide_ModDialog(&sine);  // what "Done" leaves
    // Both windows are shut down before the sine window's module is reset; the lock-in dialog's
    // own module is reset by the next Build.
    Shutdown_LockInDialog();
    Shutdown_LockInPgf();
    InitModule_LockInPgf();
  }
}

TEST_F(LockInDialogTest, EscapeHidesTheWindow) {
  Build(PatchClampKind_StimBase);
  ASSERT_TRUE(W().Shown);
  // The key code stays the same for both calls, so only the character, 27 being ASCII escape, can
  // decide whether the window closes.
  KeyCode key = 2;
  uint8_t character = 'a';
  ModifierSet modifiers{};
  W().Procs.NotProcessed(key, character, modifiers);
  EXPECT_TRUE(W().Shown);
  character = 27;
  W().Procs.NotProcessed(key, character, modifiers);
  EXPECT_FALSE(W().Shown);
}

// ---- the recompute of marked targets ----------------------------------------------------------

// The impedance table of these tests: every use counted, its correction 7 degrees and 0.5.
int Corrections = 0;
double CorrectedFrequency = 0;
// Stands in for the real table through a hook and answers through
// UpdateManualCorrection_LockInDialog, so it overwrites the user's values during the work and the
// recompute has to put them back.
void TestTable(const EisParams&, double frequency, const TraceRecord*) {
  ++Corrections;
  CorrectedFrequency = frequency;
  UpdateManualCorrection_LockInDialog(7, 0.5);
}
int Stops = 0;
// Takes the place of the control window's stop function and therefore has to clear RunningTask
// itself. The count shows whether a recompute was started and brought to its end.
void CountStop() {
  ++Stops;
  State_StimBase.RunningTask = false;
}

// The lock-in window is never built here: its module is only initialized, and the recompute works
// on the data tree and the settings record.
class LockInRecomputeTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    // A fatal failure in the base SetUp only ends that function; going on would use a tree and a
    // channel that may not exist.
    if (HasFatalFailure()) return;
    savedKind_ = ProgramKind_StimBase;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    InitModule_LockInCalc();
    Initialize_LockInCalc(false);
    InitModule_LockInDialog();
    // Set after InitModule_LockInDialog, so that the module's reset cannot undo it.
    qm::ImpedanceCorrection_LockInDialog = TestTable;
    Corrections = 0;
    CorrectedFrequency = 0;
    Stops = 0;
    qm::ControlWindow.stopRunning = CountStop;
    L().LockIn_LMode = 4;
    // Both values differ from the 7 and 0.5 of TestTable, so a correction that was not restored
    // shows up in the checks.
    L().LockIn_ManualPhaseShift = 2;
    L().LockIn_ManualAttenuation = 0.9;
    // The stimulation's channel is a 1 kHz lock-in sine.
    channel->LinkChannel = 1;
    channel->StimToDacID |= LockInBit_Stim;
    channel->SineMode = 2;
    // A cycle of one millisecond is the source of the 1000 Hz that the table is expected to be
    // asked for.
    channel->SineCycle = 1e-3;
    impedance = AddSeries("EIS", 2);
    plain = AddSeries("Plain", 1);
    ShowAll();
  }
  void TearDown() override {
    InitModule_LockInDialog();
    qm::ResetControlWindow();
    // Only tests that call RecordedByImpedanceEvent create the method list and the protocol tree,
    // hence the null checks. Both go before the base fixture takes its tree down.
    if (tree.MethodList) Shutdown_MethodProcs(tree.MethodList);
    if (ProtocolTree_ProtBase) Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    ProgramKind_StimBase = savedKind_;
    ReplayTreeFixture::TearDown();
  }
  // The impedance series was recorded by an EIS event asking for the calibration table.
  void RecordedByImpedanceEvent(bool table) {
    // The event is filled with defaults, given its table flag, turned into a text line and added
    // to a new method list. The series then points to it by index and name, which is how the
    // recompute can find the flag.
    InitEvents_ProtProcs();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    ProtocolEventRecord event{};
    ASSERT_TRUE(FillDefaultEvent_ProtProcs(&event, qm::ProtKind::Eis, 0));
    event.Params.Eis.Table = table ? 1 : 0;
    char line[256] = "";
    ASSERT_TRUE(DecodeEvent_ProtASCII(&event, 1, 0, line, 255, true));
    char message[256] = "";
    ASSERT_TRUE(Create_MethodProcs(tree.MethodList, "LockInDialogMth", message)) << message;
    ASSERT_TRUE(Add_MethodProcs(tree.MethodList, line));
    // Counts from 1, and the line just added is the first method of the new list. The plain series
    // gets no such link.
    impedance->MethodIndex = 1;
    Assign_Strings(impedance->MethodName, "EIS");

  }
  // Every node of the data tree marked (or unmarked).
  void MarkAll(bool mark = true) {
    // The lambda receives itself as an argument because it cannot name itself, and its return type
    // is written out since it could not be deduced within the recursion.
    const auto below = [&](auto&& self, void* node, int32_t level) -> void {
      SetMark_Tree(node, mark);
      // Traces are the lowest level, so the descent ends there without asking a trace for
      // children.
      if (level < TraceLevel_Pulsed)
        for (int32_t i = 1; i <= Entries_Tree(node); ++i) self(self, Get_Tree(node, i), level + 1);
    };
    below(below, tree.DataRoot, RootLevel_Pulsed);
  }
  bool Alerted(const std::string& text) {
    for (const std::string& a : qm::AlertsShown())
      if (a == text) return true;
    return false;
  }

  ProgramKind savedKind_ = 0;
  SeriesRecord* impedance = nullptr;
  SeriesRecord* plain = nullptr;
};

TEST_F(LockInRecomputeTest, RefusalsChangeNothing) {
  // With the whole tree marked, the first two refusals cannot come from missing marks; those are
  // removed only for the third.
  MarkAll();
  Select(impedance);
  L().LockIn_LMode = 0;
  ComputeMarked_LockInDialog(false);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_NE(qm::ConsoleAlertLines().back().find("LockIn mode is OFF."), std::string::npos);
  L().LockIn_LMode = 4;
  State_StimBase.AcquiringSeries = true;
  ComputeMarked_LockInDialog(false);
  State_StimBase.AcquiringSeries = false;
  EXPECT_NE(qm::ConsoleAlertLines().back().find(
                "Cannot compute while performing another task such as acquiring! "),
            std::string::npos);
  MarkAll(false);
  ComputeMarked_LockInDialog(false);
  EXPECT_TRUE(Alerted("There are no marked targets in the tree!"));
  // A refusal comes before the task starts, so there is nothing to stop. The trace target of the
  // next test is rejected later and does count one stop.
  EXPECT_EQ(Stops, 0);  // never started
  EXPECT_EQ(Corrections, 0);
  EXPECT_EQ(L().LockIn_ManualPhaseShift, 2);
}

TEST_F(LockInRecomputeTest, ATraceCannotBeTheTargetOfACvRecomputeButTheWalkIsCleanedUp) {
  MarkAll();
  auto* sweep = Get_Tree(impedance, 1);
  Select(Get_Tree(sweep, 1));
  ComputeMarked_LockInDialog(true);
  EXPECT_TRUE(Alerted("Target in Tree cannot be a Trace."));
  // The work had begun when the target was rejected, so it must still be stopped and the two
  // marking flags cleared, or later walks through the tree would stay restricted.
  EXPECT_EQ(Stops, 1);
  EXPECT_FALSE(State_StimBase.MarkedOnly);
  EXPECT_FALSE(State_StimBase.MarkedTargetsOnly);
  EXPECT_EQ(Corrections, 0);
}

TEST_F(LockInRecomputeTest, OnlyASeriesSweepOrTraceTargetTakesTheImpedanceTable) {
  RecordedByImpedanceEvent(true);
  MarkAll();
  struct Case {
    const char* what;
    void* target;
    int corrections;
  };
  void* sweep = Get_Tree(impedance, 1);
  // Root and group contain the impedance series but still expect no correction: the selected
  // target decides, not what lies beneath it.
  const Case cases[] = {
      {"root", tree.DataRoot, 0},       {"group", group, 0},
      {"series", impedance, 1},         {"sweep", sweep, 1},
      {"trace", Get_Tree(sweep, 1), 1}, {"series of no method", plain, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counters add up over calls, so they start from zero for each target.
    Corrections = 0;
    Stops = 0;
    Select(c.target);
    ComputeMarked_LockInDialog(false);
    EXPECT_EQ(Corrections, c.corrections);
    EXPECT_EQ(Stops, 1);
    // Without a correction CorrectedFrequency still holds the value of an earlier case, so it is
    // checked only where the table was used.
    if (c.corrections) {
      EXPECT_DOUBLE_EQ(CorrectedFrequency, 1000);
    }
    // The user's own correction is back after the work.
    EXPECT_EQ(L().LockIn_ManualPhaseShift, 2);
    EXPECT_EQ(L().LockIn_ManualAttenuation, 0.9);
  }
}

// Same method link and mode as in the case that is corrected, with only the event's flag off. The
// one stop shows that the recompute itself still ran.
TEST_F(LockInRecomputeTest, TheTableIsLeftAloneWithoutItsFlag) {
  RecordedByImpedanceEvent(false);
  MarkAll();
  Select(impedance);
  ComputeMarked_LockInDialog(false);
  EXPECT_EQ(Corrections, 0);
  EXPECT_EQ(Stops, 1);
}

TEST_F(LockInRecomputeTest, TheTableIsLeftAloneOutsideBasicSpectroscopy) {
  RecordedByImpedanceEvent(true);
  MarkAll();
  Select(impedance);
  // Mode 3 is On Cell. The event still asks for the table, so only the mode can be what keeps it
  // from being used.
  L().LockIn_LMode = 3;
  ComputeMarked_LockInDialog(false);
  EXPECT_EQ(Corrections, 0);
  EXPECT_EQ(Stops, 1);
}

}  // namespace
