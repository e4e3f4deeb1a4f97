/*
 * Drives the control window as a user would and checks the run state, status text, clock fields
 * and button bars that follow. Input goes through Press and Type, which keep an item's old value,
 * change the bound variable and then run the item's execute procedure, so a refused action can put
 * the old value back. Nearly all state is global, so SetUp starts the modules anew and TearDown
 * takes the pools and the clock down again. Tests that read items must open the window first,
 * after choosing the settings that shape its layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "Amplifier.h"
#include "ControlDialog.h"
#include "ControlWindowRig.h"
#include "DefaultFolder.h"
#include "DialogTestRig.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialogLoop.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "ScriptedResponder.h"
#include "SimItcDevices.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "SysTime.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "WindowSwitch.h"

namespace qp = qm::platform;
using qm::control::StatusCode;

namespace {

// Item numbers of the window.
constexpr int32_t kStop = 1, kBreak = 2, kNext = 4, kWait = 5, kResume = 6, kTimerSet = 8,
                  kTimer = 9, kTime = 10, kStatus = 11, kAverage = 14, kPgfIndex = 16,
                  kMemory = 93, kWindowSwitch = 94;
// The buttons of both bars use every second item number: sequences take 17, 19 and so on,
// protocols 35, 37 and so on.
constexpr int32_t PgButton(int32_t n) { return 17 + 2 * (n - 1); }
constexpr int32_t PrButton(int32_t n) { return 35 + 2 * (n - 1); }
// These follow each other without gaps from item 52. With 39 buttons the last is item 90, just
// below the assign command at 91.
constexpr int32_t FixedButton(int32_t n) { return 51 + n; }

// The wall clock moved by a number of seconds, for the resynchronisation of the program clock.
double wallShift = 0.0;
// The shift is a global because the clock hook is a plain function. Only whole seconds are moved,
// and the nanoseconds stay those of the real clock.
void ShiftedWallClock(timespec& now) {
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += time_t(wallShift);
}

// Starts every module the window works with and holds the helpers that act as the user. The pool
// begins with one sequence and no protocol; tests add what they need before they open the window.
class ControlDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved first, because tests change the program kind and TearDown has to give it back.
    savedKind_ = ProgramKind_StimBase;
    qm::test::PrepareControlWindow();
    InitModule_PgfBase();
    ActiveSeqIndex_PgfBase = 1;
    SeqScrollOffset_PgfBase = 0;
    InitModule_MacrosTools();
    InitModule_WindowSwitch();
    InitModule_ProtRun();
    InitModule_ControlDialog();
    qm::ConsoleAlertLines().clear();
    ASSERT_TRUE(GenDefPool_PgfPool());  // one sequence, "Test"
  }
  void TearDown() override {
    // A protocol still running is stopped before its tree is taken down, since the runner works on
    // records of that tree.
    if (State_StimBase.ExecutingProtocol) StopProtocol_ProtRun();
    Shutdown_ControlDialog();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Shutdown_PgfPool();
    InitModule_PgfBase();
    // The real clock comes back before the program clock is started anew, which would otherwise
    // keep a test's shift.
    qm::RestoreWallClock_SysTime();
    InitModule_RealTime();
    ProgramKind_StimBase = savedKind_;
  }

  bool Open() { return Initialize_ControlDialog(); }

  static DialogItem& Item(int32_t n) { return *ItemVector_ControlDialog[n]; }
  static bool On(int32_t n) { return qm::dialog::BoundBoolean(ItemVector_ControlDialog[n]); }
  static std::string Text(int32_t n) { return qm::dialog::Text(Item(n).Text); }

  // A user's press: the framework keeps the value before the change for undo, sets the new
  // value (a switch toggles) and runs the item's execute procedure.
  static void Press(int32_t n) {
    DialogRecord* d = &Dialog_ControlDialog;
    // The old value has to be stored before the switch is toggled; a refusing procedure restores
    // the item from it.
    StoreItemValue_ModDialog(d, n, d->LastAction, false);
    DialogItem& it = Item(n);
    if (it.Kind == kSwitchItem) qm::dialog::SetBoundBoolean(&it, !qm::dialog::BoundBoolean(&it));
    Execute_ModDialog(d, n);
  }
  // A number typed into a drag field.
  static void Type(int32_t n, int32_t value) {
    // The same steps as a press, with the number written straight into the item's bound variable.
    // The item must be bound to an int32_t.
    DialogRecord* d = &Dialog_ControlDialog;
    StoreItemValue_ModDialog(d, n, d->LastAction, false);
    *static_cast<int32_t*>(Item(n).Variable) = value;
    Execute_ModDialog(d, n);
  }

  static ProtocolRecord* AddProtocol(const std::string& name, int32_t position = 0) {
    // Allocation leaves the new protocol in the global current-protocol pointer, which is filled
    // in here and returned. Position 0 means that the protocol claims no fixed button.
    EXPECT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, std::string_view(name));
    Protocol_ProtBase->Position = position;
    return Protocol_ProtBase;
  }
  static StimulationRecord* AddSequence(const char* name) {
    return GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, PgfPoolRoot_PgfBase, name);
  }
  static std::vector<std::string> Alerts() { return qm::ConsoleAlertLines(); }

  qm::test::DialogTestRig rig;
  ProgramKind savedKind_ = 0;
};

// ---- the window ---------------------------------------------------------------------------

TEST_F(ControlDialogTest, DefaultHeightFollowsTheBarsAndTheFixedProtocolRows) {
  // Both bars shown give 78. Hiding the sequence bar takes 16 away and hiding the protocol bar 18.
  // Fixed buttons stand eight to a row, each row 16 high, with 4 added once: 12 buttons need two
  // rows and 39 need five.
  struct Case {
    ProgramKind kind;
    bool hidePgf, hideProt;
    int16_t fixed;
    int16_t height;
  } const cases[] = {
      {0, false, false, 0, 78},  {0, false, false, 12, 78 + 2 * 16 + 4},
      {0, true, true, 0, 44},    {0, true, false, 0, 62},
      {0, false, true, 1, 60 + 16 + 4}, {1, false, false, 0, 45},
      {0, false, false, 39, 78 + 5 * 16 + 4}};
  for (const Case& c : cases) {
    ProgramKind_StimBase = c.kind;
    Settings_Setup.HideCtrlPGF = c.hidePgf;
    Settings_Setup.HideCtrlProt = c.hideProt;
    Settings_Setup.FixedProtocols = c.fixed;
    EXPECT_EQ(qm::control::DefaultHeight(), c.height)
        << int(c.kind) << c.hidePgf << c.hideProt << " fixed " << c.fixed;
  }
}

TEST_F(ControlDialogTest, OpensWithItsIdentityAndLeavesOutHiddenItems) {
  Settings_Setup.HideCtrlPGF = true;
  Settings_Setup.FixedProtocols = 3;
  ASSERT_TRUE(Open());
  const DialogRecord& d = Dialog_ControlDialog;
  // Hidden items are counted too. They keep their number and only lose their kind, so item numbers
  // mean the same under all settings.
  EXPECT_EQ(d.ItemCount, 94);
  EXPECT_EQ(d.Version, 900);
  EXPECT_EQ(qm::dialog::Text(d.IDName), "Control");
  // 62 without the sequence bar, and one row for the three fixed buttons.
  EXPECT_EQ(Settings_Setup.CtrlHeight, 62 + 16 + 4);
  EXPECT_EQ(Text(kStatus), "idle");
  EXPECT_EQ(Item(kStop).Kind, kSwitchItem);
  EXPECT_EQ(Item(PgButton(1)).Kind, kNotKnownItem);  // no sequence bar
  EXPECT_EQ(Item(PrButton(6)).Kind, kSwitchItem);
  EXPECT_EQ(Item(FixedButton(3)).Kind, kSwitchItem);
  EXPECT_EQ(Item(FixedButton(4)).Kind, kNotKnownItem);
  EXPECT_EQ(Item(93).Kind, kNotKnownItem);  // the memory field needs "ShowMemory.On"

  // The "Switch to" list is out of sight, and in sight while a macro is recorded.
  EXPECT_LT(Item(kWindowSwitch).ItemRect.right, 0);
  RecordingActive_ModDialog = true;
  DoBroadcast_ModDialog(5);
  EXPECT_GT(Item(kWindowSwitch).ItemRect.left, 0);
  RecordingActive_ModDialog = false;
  DoBroadcast_ModDialog(6);
  EXPECT_LT(Item(kWindowSwitch).ItemRect.right, 0);

  // Closing only hides.
  EXPECT_TRUE(d.Procs.Close(0));
  // The record stays open, so its items and their values can still be used while the window is out
  // of sight.
  EXPECT_TRUE(d.Open);
  EXPECT_FALSE(d.Shown);
}

TEST_F(ControlDialogTest, RecreateKeepsCommandKeysAndPlaceAndRecomputesTheHeight) {
  ASSERT_TRUE(Open());
  // The remainder by 26 gives each of the four items a different letter: items 1, 2, 94 and 52 get
  // b, c, q and a.
  for (int32_t item : {kStop, kBreak, kWindowSwitch, FixedButton(1)})
    SetCommandKey_ModDialogUt(&Dialog_ControlDialog, item, 2, char('a' + item % 26), 0, true,
                              false);
  // Hidden before it is recreated, to see that recreating does not bring the window back on the
  // screen.
  Hide_ModDialog(&Dialog_ControlDialog);
  const int16_t left = Settings_Setup.CtrlLeft, top = Settings_Setup.CtrlTop,
                width = Settings_Setup.CtrlWidth;
  // Eight buttons still fit into one row, so the new height is 78 + 16 + 4 = 98.
  Settings_Setup.FixedProtocols = 8;
  Recreate_ControlDialog();
  ASSERT_TRUE(Dialog_ControlDialog.Open);
  EXPECT_EQ(Settings_Setup.CtrlHeight, 78 + 16 + 4);
  EXPECT_EQ(Settings_Setup.CtrlLeft, left);
  EXPECT_EQ(Settings_Setup.CtrlTop, top);
  EXPECT_EQ(Settings_Setup.CtrlWidth, width);
  EXPECT_FALSE(Settings_Setup.CtrlShow);
  EXPECT_FALSE(Dialog_ControlDialog.Shown);
  // Keys stay with their item numbers, also for an item that the old settings left out.
  for (int32_t item : {kStop, kBreak, kWindowSwitch, FixedButton(1)}) {
    EXPECT_EQ(Item(item).CmdKey, 2) << item;
    // The key was given as a small letter and is kept as a capital.
    EXPECT_EQ(Item(item).CmdChar, char('A' + item % 26)) << item;
    EXPECT_TRUE(Item(item).AnyModifiers) << item;
  }
}

// ---- run state ---------------------------------------------------------------------------------

TEST_F(ControlDialogTest, RunButtonsSetTheRunStateAndFollowIt) {
  ASSERT_TRUE(Open());
  Press(kWait);  // nothing runs: the request is dropped
  EXPECT_EQ(State_StimBase.RunState, 0);
  EXPECT_FALSE(On(kWait));

  // Unlike Wait, Next is accepted while nothing runs, and a second press takes it back.
  Press(kNext);
  EXPECT_EQ(State_StimBase.RunState, 2);
  Press(kNext);
  EXPECT_EQ(State_StimBase.RunState, 0);

  // The flag alone stands for a running protocol here; no protocol has been started.
  State_StimBase.ExecutingProtocol = true;
  Press(kWait);
  EXPECT_EQ(State_StimBase.RunState, 1);
  EXPECT_TRUE(On(kWait));
  EXPECT_EQ(Text(kStatus), "ex: waiting");
  Press(kResume);
  EXPECT_EQ(State_StimBase.RunState, 0);
  EXPECT_FALSE(On(kWait));
  EXPECT_FALSE(On(kResume));  // the status refresh switches Resume off
  EXPECT_EQ(Text(kStatus), "run protocol");

  Press(kStop);
  EXPECT_EQ(State_StimBase.RunState, 3);
  // Break replaces the Stop request, and the switches follow the state, so only one of them stays
  // lit.
  Press(kBreak);
  EXPECT_EQ(State_StimBase.RunState, 4);
  EXPECT_TRUE(On(kBreak));
  EXPECT_FALSE(On(kStop));
  // Cleared by hand, because TearDown would otherwise try to stop a protocol that never began.
  State_StimBase.ExecutingProtocol = false;

  // State 5 also asks the program to quit and lights the Break switch, as state 4 does.
  SetStatus_ControlDialog(5);
  EXPECT_TRUE(State_StimBase.QuitRequested);
  EXPECT_TRUE(On(kBreak));
}

TEST_F(ControlDialogTest, BreakAbortsOnlyARunningTaskAndTerminateAlways) {
  // The request is stored, but with no task running there is nothing to abort. The window is never
  // opened here: the run state works without it.
  SetStatus_ControlDialog(4);
  EXPECT_FALSE(Aborted_ControlDialog());
  StartRunning_ControlDialog("Export");
  EXPECT_EQ(State_StimBase.RunState, 0);  // a new task clears the old request
  SetBreak_ControlDialog();
  EXPECT_TRUE(Aborted_ControlDialog());
  // Ending the task ends the effect of the break as well, so work that follows is not aborted by
  // an old request.
  StopRunning_ControlDialog();
  EXPECT_FALSE(State_StimBase.RunningTask);
  EXPECT_FALSE(Aborted_ControlDialog());
  // Quitting counts as an abort even when nothing runs.
  SetStatus_ControlDialog(5);
  EXPECT_TRUE(Aborted_ControlDialog());
}

TEST_F(ControlDialogTest, ThirteenNestedTasksKeepBreakWorkingUntilTheLastStop) {
  ASSERT_TRUE(Open());
  // Tasks nest, and each start puts its own text on the status line. The depth goes beyond the
  // number of texts that are kept, which must not disturb the count of tasks.
  for (int i = 1; i <= 13; ++i) StartRunning_ControlDialog("Task " + std::to_string(i));
  EXPECT_EQ(Text(kStatus), "Task 13");
  StopRunning_ControlDialog();  // back in task 12, whose text was not kept
  StopRunning_ControlDialog();
  EXPECT_EQ(Text(kStatus), "Task 11");
  // Twelve of the thirteen tasks are ended after this loop. In each round the break must still be
  // seen at the remaining depth.
  for (int i = 3; i <= 12; ++i) {
    SetBreak_ControlDialog();
    EXPECT_TRUE(Aborted_ControlDialog()) << "stop " << i;
    StopRunning_ControlDialog();
  }
  EXPECT_TRUE(State_StimBase.RunningTask);
  // Ending an inner task does not clear the break, so the outer task sees it too.
  EXPECT_TRUE(Aborted_ControlDialog());
  StopRunning_ControlDialog();
  EXPECT_FALSE(State_StimBase.RunningTask);
  EXPECT_EQ(Text(kStatus), "idle");
  EXPECT_FALSE(Aborted_ControlDialog());
}

TEST_F(ControlDialogTest, StatusLineNamesWhatRuns) {
  ASSERT_TRUE(Open());
  StateRecord& s = State_StimBase;
  // The rows differ in one or two flags. The waiting texts depend on the run state as well: state
  // 1 turns "acquiring" into "aq: waiting", or into "wait for trigger" when the trigger flag is
  // set.
  struct Case {
    bool acquiring, trigger, executing, task, locked;
    uint8_t state;
    const char* text;
  } const cases[] = {
      {true, false, false, false, false, 0, "acquiring"},
      {true, false, false, false, false, 1, "aq: waiting"},
      {true, true, false, false, false, 1, "wait for trigger"},
      {false, false, true, false, false, 0, "run protocol"},
      {false, false, true, false, false, 1, "ex: waiting"},
      {false, false, false, true, false, 0, "Printing"},
      {false, false, false, false, true, 0, "locked"},
      {false, false, false, false, false, 0, "idle"},
  };
  for (const Case& c : cases) {
    s.AcquiringSeries = c.acquiring;
    WaitingForTrigger_ControlDialog = c.trigger;
    s.ExecutingProtocol = c.executing;
    if (c.task) StartRunning_ControlDialog("Printing");
    s.NotLoggedIn = c.locked;
    // Set after the task is started, because starting a task sets the run state back to 0.
    s.RunState = c.state;
    UpdateStatus_ControlDialog();
    EXPECT_EQ(Text(kStatus), c.text);
    // Ends the task again, so that its text does not carry over into the next row.
    if (c.task) StopRunning_ControlDialog();
  }
  // Blinking: each refresh inverts the field while something runs; idle is shown plainly.
  s.ExecutingProtocol = true;
  // The field's switch value is its inversion. Two refreshes during a run must differ, whatever
  // the first one shows.
  UpdateStatus_ControlDialog();
  const bool first = On(kStatus);
  UpdateStatus_ControlDialog();
  EXPECT_NE(On(kStatus), first);
  s.ExecutingProtocol = false;
  UpdateStatus_ControlDialog();
  EXPECT_FALSE(On(kStatus));
}

// ---- clock ----------------------------------------------------------------------------------

TEST_F(ControlDialogTest, ClockFieldsShowTimerDigitsAndAreRedrawnAtTheirPeriod) {
  ASSERT_TRUE(Open());
  struct Case {
    int16_t digits;
    // Eight characters show hours, minutes and seconds. Ten and eleven add tenths and hundredths
    // and need a refresh at that pace, while twelve goes back to one refresh a second.
    size_t length;
    double period;
  } const cases[] = {{8, 8, 1.0}, {10, 10, 0.1}, {11, 11, 0.01}, {12, 12, 1.0}};
  for (const Case& c : cases) {
    Settings_Setup.TimerDigits = c.digits;
    const double now = GetTime_RealTime();
    // Due now, so the tick redraws at once and does not wait for the period to pass.
    State_StimBase.NextTimerDisplay() = now;
    // 3661.25 s are 1 h 1 min 1 s. The quarter second keeps the reading clear of the change to the
    // next second.
    State_StimBase.TimerStart() = now - 3661.25;
    TimerTick_ControlDialog();
    const std::string timer = qm::dialog::Text(static_cast<const char*>(Item(kTimer).Variable), 12);
    const std::string time = qm::dialog::Text(static_cast<const char*>(Item(kTime).Variable), 12);
    EXPECT_EQ(timer.size(), c.length) << c.digits;
    EXPECT_EQ(time.size(), c.length) << c.digits;
    EXPECT_EQ(timer.substr(0, 8), "01:01:01");
    const double next = State_StimBase.NextTimerDisplay() - now;
    // Either one period on, or half a period from now when that would come too soon.
    EXPECT_TRUE(std::fabs(next - c.period) < 0.02 || std::fabs(next - c.period / 2) < 0.02)
        << c.digits << ": " << next;
  }
}

TEST_F(ControlDialogTest, ProgramClockIsResynchronisedOnlyWhenOffByTenSecondsAndIdle) {
  qm::WallClock_SysTime = ShiftedWallClock;
  StateRecord& s = State_StimBase;
  // Moves the wall clock, runs one tick and returns how far the two clocks are still apart: a
  // value near the shift means left alone, a value near 0 means set anew.
  auto tickWithShift = [&](double shift) {
    wallShift = shift;
    TimerTick_ControlDialog();
    return GetTimeDiff_RealTime();
  };
  wallShift = 0;
  // Ties the program clock to the unshifted wall clock, so that the shifts below are measured from
  // a difference of zero.
  InitModule_RealTime();
  // 5 s off: left alone.
  EXPECT_NEAR(tickWithShift(5), 5, 0.5);
  // Acquiring: never compared; and not for 60 s after the work ended.
  s.AcquiringSeries = true;
  EXPECT_NEAR(tickWithShift(20), 20, 0.5);
  s.AcquiringSeries = false;
  // The work has just ended, so the pause of 60 s still holds and the 20 s stay.
  EXPECT_NEAR(tickWithShift(20), 20, 0.5);
  // Due again: resynchronised, and the periodic due times come due at once.
  InitModule_ControlDialog();
  // Far in the future, so that a due time of 0 after the tick can only come from the
  // resynchronisation. Due times kept in the old clock's terms could otherwise lie an hour ahead.
  s.DueTime(2) = 1e12;
  EXPECT_NEAR(tickWithShift(20), 0, 0.5);
  EXPECT_EQ(s.DueTime(2), 0.0);
}

TEST_F(ControlDialogTest, TimerKeepsCountingThroughAClockResynchronisation) {
  ASSERT_TRUE(Open());
  Settings_Setup.TimerDigits = 8;
  qm::WallClock_SysTime = ShiftedWallClock;
  StateRecord& s = State_StimBase;
  // The system clock set forward or back (an hour: daylight saving begins or ends; 15 s: a
  // time server's correction) while the timer has run for 1 h 1 min 1 s.
  for (double shift : {3600.0, -3600.0, 15.0, -15.0}) {
    wallShift = 0;
    InitModule_RealTime();  // the check stays due: each resynchronisation makes it due again
    // The start is a reading of the program clock. When that clock jumps, the start has to move by
    // the same amount; otherwise an hour forward would turn 01:01:01 into 02:01:01.
    s.TimerStart() = GetTime_RealTime() - 3661.25;
    wallShift = shift;
    s.NextTimerDisplay() = 0;
    TimerTick_ControlDialog();
    ASSERT_NEAR(GetTimeDiff_RealTime(), 0, 0.5) << shift;  // resynchronised
    const std::string timer = qm::dialog::Text(static_cast<const char*>(Item(kTimer).Variable), 12);
    EXPECT_EQ(timer, "01:01:01") << shift;
    // The next sweep stores the same elapsed time as its timer reading.
    double reading = 0;
    // Reads the elapsed time on a second path, which must agree with the text in the window.
    ASSERT_TRUE(GetParam_Amplifier(11, reading));
    EXPECT_NEAR(reading, 3661.25, 0.5) << shift;
  }
  wallShift = 0;
}

// ---- comment, average, store ------------------------------------------------------------------

TEST_F(ControlDialogTest, RunningAverageIsRefusedWhileAcquiring) {
  ASSERT_TRUE(Open());
  // Set to 0 so that the next check shows the change being noted: the average before the entry, 1,
  // is stored here.
  OldRunningAverage_ControlDialog = 0;
  Type(kAverage, 4);
  EXPECT_EQ(RunningAverage_ControlDialog, 4);
  EXPECT_EQ(OldRunningAverage_ControlDialog, 1);
  State_StimBase.AcquiringSeries = true;
  Type(kAverage, 9);
  EXPECT_EQ(RunningAverage_ControlDialog, 4);
  // The refused 9 had already been written into the bound variable, so the field has to be set
  // back too, not only the average in use.
  EXPECT_EQ(*static_cast<int32_t*>(Item(kAverage).Variable), 4);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "Cannot change Running Average while acquiring !");
}

TEST_F(ControlDialogTest, AProtocolStartKeepsTheUsersRunningAverage) {
  ASSERT_TRUE(Open());
  Type(kAverage, 5);
  qm::RunServices.resetRunningAverage();  // what the runner does at every protocol start
  EXPECT_EQ(RunningAverage_ControlDialog, 5);
  // The reset clears only the remembered old value, which forgets the earlier average without
  // touching the number the user typed.
  EXPECT_EQ(OldRunningAverage_ControlDialog, 0);
}

TEST_F(ControlDialogTest, ActivateStoreNeedsAutomaticNames) {
  // With automatic names off and no name given there is nothing to call a file, so storing does
  // not begin. This path stays silent and shows no alert.
  Settings_Setup.AutoName = false;
  Clear_Strings(Settings_Setup.NameDescr);
  ActivateStore_ControlDialog();
  EXPECT_FALSE(Storing_FileIO());
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(ControlDialogTest, StoreSwitchAsksForANewDataFileWhenNothingIsStored) {
  ASSERT_TRUE(Open());
  Settings_Setup.AutoName = false;  // so the new-file dialog asks, and is cancelled
  qp::SetScriptedResponses(true);
  // The answer has to be queued before the press, because the file dialog is asked for while the
  // press runs.
  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::SaveFile));
  Press(3);
  // The wish to store is kept although the dialog was cancelled, while the switch is set from what
  // the file module reports.
  EXPECT_TRUE(State_StimBase.StoreData);
  EXPECT_FALSE(Storing_FileIO());
  EXPECT_FALSE(On(3));  // the switch shows what is stored, not what was asked
}

TEST_F(ControlDialogTest, AmplifierOnlyProgramReleasesTheInterfaceInTheBackground) {
  InitModule_ITCBase();
  InitModule_ITC();
  // The simulated devices start afresh before the board type is chosen, so nothing from an earlier
  // test is still open.
  qp::ResetSimItcDevices();
  ASSERT_EQ(SetBoardType_ITC(ITC18_ITCBase), 0);
  ASSERT_TRUE(Open_ITC(true));
  AmplOnly_StimBase = true;
  Settings_Setup.BackgroundEnabled = false;

  gInBackground_MacEnv = true;
  EXPECT_FALSE(AllowHardwareAccess_ControlDialog());
  // Going to the background closes the board and notes that it was released; the next check in the
  // foreground uses that note to open it again.
  CheckHardwareAccess_ControlDialog();
  EXPECT_EQ(Status_ITC(), 0);
  EXPECT_TRUE(State_StimBase.InterfaceReleased);

  gInBackground_MacEnv = false;
  CheckHardwareAccess_ControlDialog();
  EXPECT_GE(Status_ITC(), 1);
  EXPECT_FALSE(State_StimBase.InterfaceReleased);
  EXPECT_TRUE(AllowHardwareAccess_ControlDialog());

  // A full program keeps the interface in the background.
  AmplOnly_StimBase = false;
  // Background work is still disabled here, so only the program kind explains why the board stays
  // open.
  gInBackground_MacEnv = true;
  CheckHardwareAccess_ControlDialog();
  EXPECT_GE(Status_ITC(), 1);
  gInBackground_MacEnv = false;
  // The interface is shut down before the simulated devices under it are reset.
  Shutdown_ITC();
  qp::ResetSimItcDevices();
}

// ---- sequence and protocol bars ---------------------------------------------------------------

TEST_F(ControlDialogTest, FixedButtonsTakeExplicitPositionsFirstThenThePoolInOrder) {
  Settings_Setup.FixedProtocols = 4;
  std::vector<ProtocolRecord*> pool;
  // Ten protocols for four buttons, none with a position of its own, so opening gives the slots to
  // the first four and writes the numbers into their records.
  for (int i = 1; i <= 10; ++i) pool.push_back(AddProtocol("P" + std::to_string(i)));
  ASSERT_TRUE(Open());
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(Text(FixedButton(n)), "P" + std::to_string(n));
    EXPECT_EQ(pool[size_t(n - 1)]->Position, n);
  }
  EXPECT_EQ(pool[4]->Position, 0);

  // Two claims on slot 2: the earlier protocol keeps it, the other takes the first free slot.
  for (ProtocolRecord* p : pool) p->Position = 0;
  pool[6]->Position = 2;
  pool[8]->Position = 2;
  UpdateProtocolPool_ControlDialog(true);
  // P7 and P9 both ask for slot 2, and P7 comes first in the pool. Slots 1, 3 and 4 then go to P1,
  // P2 and P3 in pool order, before the turn of P9 comes.
  EXPECT_EQ(Text(FixedButton(2)), "P7");
  EXPECT_EQ(pool[6]->Position, 2);
  EXPECT_EQ(Text(FixedButton(1)), "P1");
  EXPECT_EQ(Text(FixedButton(3)), "P2");
  EXPECT_EQ(Text(FixedButton(4)), "P3");
  EXPECT_EQ(pool[8]->Position, 0);  // no slot left for it
  // A position beyond the buttons is dropped.
  pool[9]->Position = 7;
  UpdateProtocolPool_ControlDialog(false);
  EXPECT_EQ(pool[9]->Position, 0);
}

TEST_F(ControlDialogTest, AssignMovesAProtocolToTheChosenFixedButton) {
  Settings_Setup.FixedProtocols = 3;
  for (const char* name : {"A", "B", "C", "D"}) AddProtocol(name);
  ASSERT_TRUE(Open());
  ProtocolRootRecord* root = ProtocolRoot_ProtBase;
  // Opening gave out positions and may have marked the pool as changed, so the mark is cleared to
  // see the command set it.
  root->Modified = false;
  // The user picks slot 2 and names protocol D for it.
  auto answer = [](const std::string& text) {
    // Each answer fills the dialog's text item 4 and presses item 1.
    qp::ScriptedAnswer a = qp::AnswerItem(qp::PromptKind::Dialog, 1);
    a.texts = {{4, text}};
    qp::QueueAnswer(a);
  };
  qp::SetScriptedResponses(true);
  // The command asks twice, first for the slot and then for the protocol, and the answers are used
  // in the order they are queued.
  answer("2");
  answer("D");
  Press(91);
  // Children are counted from 1, so 4 is D and 2 is B. The order in the pool does not change, only
  // the positions do.
  auto* d = static_cast<ProtocolRecord*>(Get_Tree(root, 4));
  auto* b = static_cast<ProtocolRecord*>(Get_Tree(root, 2));
  EXPECT_EQ(d->Position, 2);
  EXPECT_EQ(Text(FixedButton(2)), "D");
  EXPECT_EQ(b->Position, 0);  // B gave up slot 2, and no slot is free for it
  EXPECT_EQ(Text(FixedButton(3)), "C");
  EXPECT_TRUE(root->Modified);
  // A slot outside the buttons ends the command.
  answer("4");
  // Three buttons exist, so slot 4 is refused before a protocol is asked for; that is why one
  // answer is enough here.
  Press(91);
  EXPECT_EQ(d->Position, 2);
}

TEST_F(ControlDialogTest, EmptyProtocolPoolShowsProt1AndItsButtonFallsBack) {
  ASSERT_TRUE(Open());
  // An empty pool still labels its first button with a default name, while the buttons after it
  // stay blank.
  EXPECT_EQ(Text(PrButton(1)), "Prot-1");
  EXPECT_EQ(Text(PrButton(2)), "");
  const bool before = On(PrButton(2));
  Press(PrButton(2));
  // The press toggled the switch before its procedure ran, so a button without a protocol has to
  // be set back.
  EXPECT_EQ(On(PrButton(2)), before);
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
}

TEST_F(ControlDialogTest, ProtocolButtonStartsItsProtocolAndRefusesWhileOneRuns) {
  AddProtocol("First");
  AddProtocol("Second");
  ASSERT_TRUE(Open());
  EXPECT_EQ(Text(PrButton(2)), "Second");
  Press(PrButton(2));
  EXPECT_TRUE(State_StimBase.ExecutingProtocol);
  EXPECT_EQ(qm::dialog::Text(Protocol_ProtBase->Name), "Second");
  EXPECT_EQ(ActiveProtIndex_ProtBase, 2);

  // Remembered before the press, because a refusal must leave the button as it was and not lit for
  // a protocol that never started.
  const bool before = On(PrButton(1));
  Press(PrButton(1));
  EXPECT_EQ(Alerts().back(), "Cannot execute a new protocol while executing one!");
  EXPECT_EQ(On(PrButton(1)), before);

  char message[128] = {};
  // The same refusal through the call by number gives its reason in the message buffer, whose last
  // index is passed, so that one place is kept for the end of the text.
  EXPECT_FALSE(ExecProtocol_ControlDialog(1, message, int(sizeof message) - 1));
  EXPECT_STREQ(message, "Cannot execute a new protocol while executing one!");
}

TEST_F(ControlDialogTest, SequenceButtonsStartSeriesUnlessWorkRuns) {
  StimulationRecord* second = AddSequence("IV");
  ASSERT_NE(second, nullptr);
  // The series waits one sweep interval before its first sweep: started, it needs neither a
  // board nor a data file yet.
  second->NoStartWait = false;
  second->SweepInterval = 1.0;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Text(PgButton(1)), "Test");
  EXPECT_EQ(Text(PgButton(2)), "IV");

  // Only the flag is set, which is enough for the refusal. It is cleared further down so that the
  // next press can succeed.
  State_StimBase.ExecutingProtocol = true;
  const bool before = On(PgButton(2));
  Press(PgButton(2));
  EXPECT_EQ(Alerts().back(), "Cannot start a Series while executing a protocol!");
  EXPECT_EQ(On(PgButton(2)), before);
  // A null stimulus shows that no series was begun.
  EXPECT_EQ(Run_5.SeriesStim, nullptr);
  State_StimBase.ExecutingProtocol = false;

  // A stop request left from earlier work; it must not end the new series at once.
  State_StimBase.RunState = 3;
  Press(PgButton(2));
  EXPECT_EQ(Run_5.SeriesStim, second);
  EXPECT_EQ(ActiveSeqIndex_PgfBase, 2);
  EXPECT_TRUE(On(PgButton(2)));
  EXPECT_EQ(State_StimBase.RunState, 0);  // a new series clears the old request
}

// The editor's LOAD of a pool holding only "SQ" over "Test", "SQ" and "SQR": the row shows the
// new pool at once, a click on the first button starts the sequence it names, and a button the
// new pool leaves empty starts nothing.
TEST_F(ControlDialogTest, TheRowShowsThePoolALoadBroughtAndAClickStartsTheSequenceItNames) {
  qm::test::TempDir dir;
  const std::string file = dir.path() + "/OnlySQ.pgf";
  // The file's one sequence, started, waits one sweep interval before its first sweep: it
  // needs neither a board nor a data file yet.
  auto* only = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  // The default pool's own sequence is renamed and saved as the file. The pool is then built anew,
  // so the one in memory and the one on disk differ.
  Assign_Strings(only->EntryName, "SQ");
  only->NoStartWait = false;
  only->SweepInterval = 1.0;
  // Given with the index of its last character, hence the size less one.
  Assign_Strings(Settings_Setup.PgfFile, file.c_str(), int(file.size()) - 1);
  ASSERT_TRUE(Save_PgfPool());
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequence("SQ");
  AddSequence("SQR");
  // Counts as unchanged before the load, for which the only answer queued is the one to the file
  // dialog.
  State_StimBase.PgfModified = false;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Text(PgButton(1)), "Test");

  qp::SetScriptedResponses(true);
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::OpenFile, file));
  DoLoad_PgfProcs();
  // Loading replaces the pool and does not add to it: three sequences go and one comes.
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
  EXPECT_EQ(Text(PgButton(1)), "SQ");
  EXPECT_EQ(Text(PgButton(2)), "");
  EXPECT_EQ(Text(PgButton(3)), "");

  // Before the load this button stood for "SQ". It is blank now and must not start the sequence it
  // used to name.
  Press(PgButton(2));
  EXPECT_EQ(Run_5.SeriesStim, nullptr);
  Press(PgButton(1));
  ASSERT_NE(Run_5.SeriesStim, nullptr);
  EXPECT_EQ(qm::dialog::Text(Run_5.SeriesStim->EntryName), "SQ");
  qp::ResetResponder();
}

TEST_F(ControlDialogTest, HiddenSequencesAreNeitherShownNorStartedByNumber) {
  // The leading underscore hides the sequence, but it keeps its number, so "Ramp" is still
  // sequence 3 and stands on the third button.
  AddSequence("_hidden");
  StimulationRecord* ramp = AddSequence("Ramp");
  ramp->NoStartWait = false;  // started, it waits for its first sweep
  ramp->SweepInterval = 1.0;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Text(PgButton(2)), "");
  EXPECT_EQ(Text(PgButton(3)), "Ramp");
  // The blank button over the hidden sequence starts nothing either.
  const bool before = On(PgButton(2));
  Press(PgButton(2));
  EXPECT_EQ(Run_5.SeriesStim, nullptr);
  EXPECT_EQ(On(PgButton(2)), before);
  // Typing the number goes past the buttons, so the rule for hidden sequences has to hold here
  // too: 2 is reported as not found.
  Type(kPgfIndex, 2);
  EXPECT_EQ(Alerts().back(), "Sequence[2] not found.");
  EXPECT_EQ(Run_5.SeriesStim, nullptr);
  Type(kPgfIndex, 3);
  ASSERT_NE(Run_5.SeriesStim, nullptr);
  EXPECT_EQ(qm::dialog::Text(Run_5.SeriesStim->EntryName), "Ramp");
}

TEST_F(ControlDialogTest, NonBlockingRunsByNameExplainWhatIsMissing) {
  ProtocolRecord* wait = AddProtocol("Slow");
  int32_t count = 0;
  ASSERT_TRUE(AllocateSingleEvent_ProtProcs(qm::ProtKind::Beep, 0, count));
  // The delay is what makes this protocol blocking, since a wait cannot be done within one call.
  static_cast<ProtocolEventRecord*>(Get_Tree(wait, 1))->Delay = 1.0;
  char message[128] = {};
  auto run = [&](const std::string& name, const std::string& context) {
    // Texts go in with their last index, so an empty name is passed with -1.
    return RunNonblockingProtocolbyName_ControlDialog(name.c_str(), int(name.size()) - 1,
                                                      context.c_str(), int(context.size()) - 1,
                                                      false, message, int(sizeof message) - 1);
  };
  // No name means nothing to run, which counts as success.
  EXPECT_TRUE(run("", ""));
  EXPECT_FALSE(run("Gone", "Start: "));
  // The context is put in front of the message, so the reader sees which command asked for the
  // protocol.
  EXPECT_STREQ(message, "Start: Protocol not found: \"Gone\".");
  EXPECT_FALSE(run("Slow", ""));
  EXPECT_STREQ(message, "Not a \"Non-blocking\" protocol: \"Slow\".");
}

// ---- macros ------------------------------------------------------------------------------------

class MacroImportTest : public ControlDialogTest {
 protected:
  // Puts the header line of a macro file before the given lines, so each test lists only the
  // macros. The stream closes, and so writes everything out, when the function returns.
  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = rig.dir.path() + "/" + name;
    std::ofstream out(path);
    out << "MACRO-FILE 900\n";
    for (const std::string& line : lines) out << line << "\n";
    return path;
  }
  // Events are counted from 1. One that is missing gives a text that no macro has, so the
  // comparison fails readably and nothing is read through null.
  static std::string EventText(ProtocolRecord* p, int32_t i) {
    auto* e = static_cast<ProtocolEventRecord*>(Get_Tree(p, i));
    return e != nullptr ? qm::dialog::Text(e->Params.Text.Text) : "<none>";
  }
  // Unlike EventText this needs the event to exist, so the tests compare the number of entries
  // first.
  static uint8_t EventKind(ProtocolRecord* p, int32_t i) {
    return static_cast<ProtocolEventRecord*>(Get_Tree(p, i))->Kind;
  }
};

TEST_F(MacroImportTest, MacrosBecomeProtocolsAndBadTargetsAreMarked) {
  ASSERT_TRUE(Open());
  // Takes the name that the file is about to use, so the imported protocol has to become "Fit1".
  AddProtocol("Fit");
  // The numbered line opens a protocol and the empty line is dropped. The comment becomes an
  // annotation, "Stop" names a control item, "Nowhere" names nothing, and "Bell" becomes a beep of
  // its own: four events in all.
  const std::string path = Write("fits.mac", {"  3: Fit;", "", "; fit the peak", "  N  Stop",
                                              "  N  Nowhere", "  Bell"});
  qp::SetScriptedResponses(true);
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::OpenFile, path));
  AppendMacros_ControlDialog();

  ASSERT_EQ(Entries_Tree(ProtocolRoot_ProtBase), 2);
  auto* fit = static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, 2));
  EXPECT_EQ(qm::dialog::Text(fit->Name), "Fit1");
  ASSERT_EQ(Entries_Tree(fit), 4);
  EXPECT_EQ(EventKind(fit, 1), qm::ProtKind::Annotation);
  EXPECT_EQ(EventText(fit, 1), "; fit the peak");
  EXPECT_EQ(EventKind(fit, 2), qm::ProtKind::Command);
  EXPECT_EQ(EventText(fit, 2), "  N  Stop");
  // A line with an unknown target is kept as it was with "#" in front, so the user can find and
  // mend it.
  EXPECT_EQ(EventText(fit, 3), "#  N  Nowhere");
  EXPECT_EQ(EventKind(fit, 4), qm::ProtKind::Beep);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(),
            "There are 1 incorrect macros (now marked with \"#\").");
  EXPECT_EQ(Text(PrButton(2)), "Fit1");
}

TEST_F(MacroImportTest, FatalLinesStopTheImportButKeepWhatWasMade) {
  // The first file fails at its third line, after "A" was made. The second asks eleven times for
  // the same name: ten protocols are made and the last finds no name. The third does not fail at
  // all and only has a name that is too long.
  struct Case {
    std::vector<std::string> lines;
    const char* alert;
    int32_t protocols;  // in the pool afterwards
  } const cases[] = {
      {{"  1: A;", "  N  Stop", "  2:   ;"}, "Macro name is empty!", 1},
      {{"  1: B", "  1: B", "  1: B", "  1: B", "  1: B", "  1: B", "  1: B", "  1: B", "  1: B",
        "  1: B", "  1: B"},
       "Name generation failed!", 10},
      {{"  1: " + std::string(40, 'L')}, nullptr, 1},
  };
  int file = 0;
  for (const Case& c : cases) {
    // Each case begins with an empty pool and no alerts, so the counts do not add up over the
    // cases.
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    qm::ResetAlertScript();
    const std::string path = Write("case" + std::to_string(++file) + ".mac", c.lines);
    EXPECT_EQ(qm::control::ImportMacros(path.c_str(), int(path.size()) - 1), 0);
    if (c.alert != nullptr) {
      ASSERT_FALSE(qm::AlertsShown().empty());
      EXPECT_EQ(qm::AlertsShown().back(), c.alert);
    }
    EXPECT_EQ(Entries_Tree(ProtocolRoot_ProtBase), c.protocols) << file;
  }
  // The long name is cut to 31 characters.
  auto* p = static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, 1));
  EXPECT_EQ(qm::dialog::Text(p->Name), std::string(31, 'L'));
}

TEST_F(MacroImportTest, RefusesWhileWorkRunsAndRejectsOtherFiles) {
  State_StimBase.AcquiringSeries = true;
  AppendMacros_ControlDialog();
  EXPECT_EQ(Alerts().back(), "Cannot create a new protocol while acquiring!");
  State_StimBase.AcquiringSeries = false;

  const std::string path = rig.dir.path() + "/plain.txt";
  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before the import reads it.
  std::ofstream(path) << "hello\n  1: X;\n";
  EXPECT_EQ(qm::control::ImportMacros(path.c_str(), int(path.size()) - 1), 0);
  EXPECT_EQ(qm::AlertsShown().back(), "Not a macro file: \"" + path + "\".");
  // The header is checked before anything is made, so a rejected file does not even create the
  // protocol pool.
  EXPECT_EQ(ProtocolRoot_ProtBase, nullptr);
}

// ---- the window's look ---------------------------------------------------------------------------

// The clock ticks every second all day: a tick draws the times again, not the items beside
// them that did not change (the timer's "Set" button, the memory shown while it stays put).
TEST_F(ControlDialogTest, AClockTickDrawsOnlyWhatChanged) {
  qm::test::DefaultFolder folder;
  // The memory field exists only when this file is found while the window is opened, so it has to
  // be written first.
  qm::test::WriteFileBytes(folder.file("ShowMemory.On"), "\n");
  ASSERT_TRUE(Open());
  State_StimBase.NextTimerDisplay() = 0;
  // A first tick brings the shown values up to date, so the second one below has only real changes
  // to draw.
  TimerTick_ControlDialog();
  qp::DrawPort* port = Dialog_ControlDialog.GraphWin->window;
  ASSERT_NE(port, nullptr);
  const qp::Color16 mark{65535, 0, 0};
  const int32_t items[] = {kTimer, kTime, kTimerSet, kMemory};
  // Each item is painted over in red behind the window's back. Whatever the next tick draws again
  // loses the red, and what it leaves alone keeps it.
  for (int32_t i : items) {
    ASSERT_NE(Item(i).Kind, kNotKnownItem) << i;
    port->setForeColor(mark);
    const Rect& r = Item(i).ItemRect;
    port->rect(qp::ShapeVerb::Paint, qp::Rect{r.top, r.left, r.bottom, r.right});
  }
  State_StimBase.NextTimerDisplay() = 0;
  TimerTick_ControlDialog();
  auto marked = [&](int32_t i) {
    const Rect& r = Item(i).ItemRect;
    // One pixel just inside the corner is enough, as an item that is drawn again covers its whole
    // rectangle.
    return port->pixel(r.left + 2, r.top + 2) == mark;
  };
  EXPECT_FALSE(marked(kTimer));
  EXPECT_FALSE(marked(kTime));
  EXPECT_TRUE(marked(kTimerSet));
  EXPECT_TRUE(marked(kMemory));
}


// The clock's second draws the times anew and shows them at once: the timer's digits change
// where its reading changed and nowhere else, and the window's flush at the end of the pass
// repaints both times on the screen.
TEST_F(ControlDialogTest, TheClocksSecondRedrawsTheTimesAndShowsThem) {
  ASSERT_TRUE(Open());
  Settings_Setup.TimerDigits = 8;
  StateRecord& s = State_StimBase;
  qp::DrawPort* port = Dialog_ControlDialog.GraphWin->window;
  ASSERT_NE(port, nullptr);
  qp::Window* window = port->window();
  ASSERT_NE(window, nullptr);
  // Comparing column by column shows where along the text something changed, which a plain count
  // of pixels would not.
  auto columns = [&](int32_t i) {  // each pixel column of the item, as one string
    const Rect& r = Item(i).ItemRect;
    std::vector<std::string> c;
    for (int32_t h = r.left; h < r.right; ++h) {
      std::string column;
      for (int32_t v = r.top; v < r.bottom; ++v) column += port->pixel(h, v) == qp::kBlack16 ? '#' : '.';
      c.push_back(column);
    }
    return c;
  };
  // Sets the timer to a chosen reading, forces it due and then runs the window's update, the step
  // that brings the drawing to the screen.
  auto tick = [&](double elapsed) {
    s.TimerStart() = GetTime_RealTime() - elapsed;
    s.NextTimerDisplay() = 0;
    TimerTick_ControlDialog();
    ConditionalUpdate_ModDialogTools(&Dialog_ControlDialog);  // the end of the main loop's pass
  };
  auto timer = [] {
    return qm::dialog::Text(static_cast<const char*>(Item(kTimer).Variable), 12);
  };
  tick(3661.25);
  ASSERT_EQ(timer().substr(0, 8), "01:01:01");
  const auto before = columns(kTimer);
  // Two seconds more turn 01:01:01 into 01:01:03, so a single digit differs. Starting at .25
  // leaves time before the next second could change it.
  tick(3663.25);
  ASSERT_EQ(timer().substr(0, 8), "01:01:03");
  const auto after = columns(kTimer);
  ASSERT_EQ(before.size(), after.size());
  size_t changed = 0, firstChanged = before.size();
  for (size_t h = 0; h < before.size(); ++h)
    if (before[h] != after[h]) {
      ++changed;
      firstChanged = std::min(firstChanged, h);
    }
  EXPECT_GT(changed, 0u);
  // Only the last digit changed: the columns of "01:01:0" stay as they were.
  EXPECT_GT(firstChanged, before.size() / 3);
  // The area last brought to the screen must cover both fields. Right and bottom edges lie outside
  // a rectangle, so its last pixel is one less on each.
  const qp::Rect shown = window->lastFlushed();
  for (int32_t i : {kTimer, kTime}) {
    const Rect& r = Item(i).ItemRect;
    EXPECT_TRUE(shown.contains({r.left, r.top}) && shown.contains({r.right - 1, r.bottom - 1}))
        << i << ": " << shown.left << "," << shown.top << "," << shown.right << "," << shown.bottom;
  }
}

TEST_F(ControlDialogTest, WindowDrawsItsRowsOfButtons) {
  Settings_Setup.FixedProtocols = 8;
  AddProtocol("IV-curve");
  AddProtocol("Ramp");
  AddSequence("Pulse");
  ASSERT_TRUE(Open());
  StartRunning_ControlDialog("Exporting");
  SetStatus_ControlDialog(0);
  State_StimBase.NextTimerDisplay() = 0;
  TimerTick_ControlDialog();
  qp::DrawPort* port = Dialog_ControlDialog.GraphWin->window;
  ASSERT_NE(port, nullptr);
  // With this variable set to a path the picture is saved for looking at; the result is ignored,
  // since it is no part of the test.
  if (const char* out = std::getenv("QM_CONTROL_PNG")) (void)port->savePng(out);
  // Every button-like item that exists lies inside the window and is drawn (not all one
  // colour).
  const Rect content = Item(0).ItemRect;
  // Item 0 spans the window's content. The loop stops before the "Switch to" list, which is kept
  // out of sight on purpose and would fail these bounds.
  for (int32_t i = 1; i < kWindowSwitch; ++i) {
    const DialogItem& it = Item(i);
    if (it.Kind == kNotKnownItem) continue;
    EXPECT_GE(it.ItemRect.left, content.left) << i;
    EXPECT_LE(it.ItemRect.right, content.right) << i;
    EXPECT_LE(it.ItemRect.bottom, content.bottom) << i;
  }
  for (int32_t i : {kStop, kStatus, PrButton(1), PgButton(1), FixedButton(1)}) {
    const Rect& r = Item(i).ItemRect;
    // Counts how often the colour changes from one pixel to the next. A blank item gives 0, while
    // a frame or a text gives many; the outermost pixels are left out so that the border alone
    // does not count.
    int changes = 0;
    qp::Color16 last = port->pixel(r.left + 1, r.top + 1);
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
      for (int x = r.left + 1; x < r.right - 1; ++x) {
        const qp::Color16 p = port->pixel(x, y);
        if (!(p == last)) ++changes;
        last = p;
      }
    EXPECT_GT(changes, 4) << "item " << i << " looks empty";
  }
}

}  // namespace
