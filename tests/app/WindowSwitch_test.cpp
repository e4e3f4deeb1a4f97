/*
 * Exercises the table of switch targets, in which a numbered slot ties a window name and dialog
 * record to a procedure that brings the window forward. The fixture resets the modules and opens
 * two dialogs; a test then registers its slots and triggers them by function key, by list or
 * through the stored procedure, or checks the texts built from them. Results are read from the
 * front dialog, the alerts shown and the console lines. Slots are registered before a list or menu
 * is built, because both take their entries from them.
 */
#include <gtest/gtest.h>

#include <string>

#include "DialogTestRig.h"
#include "ModMenus.h"
#include "SetupDialog.h"
#include "StimBase.h"
#include "TermIO.h"
#include "WindowSwitch.h"

namespace {

class WindowSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_StimBase();
    InitModule_ModMenus();
    InitModule_WindowSwitch();
    // The console lines live outside the fixture, so leftovers from an earlier test would upset
    // the counts checked below.
    qm::ConsoleAlertLines().clear();
    ASSERT_TRUE(control.Describe("Control"));
    ASSERT_TRUE(control.Open());
    ASSERT_TRUE(other.Describe("Other", 300, 400));
    ASSERT_TRUE(other.Open());
  }
  void TearDown() override {
    // Slots were given addresses of records owned by this fixture, so they are reset before those
    // records are destroyed.
    InitModule_WindowSwitch();
    InitModule_ModMenus();
  }

  // Compares by address, and a failed lookup counts as not in front.
  static bool InFront(DialogRecord* d) {
    DialogRecord* front = nullptr;
    return FrontDialog_ModDialog(front) && front == d;
  }

  // Declared ahead of the dialogs, so it is constructed before them and destroyed after them.
  qm::test::DialogTestRig rig;
  qm::test::TestDialog control, other;
  DialogRecord oscilloscope{};  // registered, never opened
};

TEST_F(WindowSwitchTest, FunctionKeySwitchesToItsTargetAndIsConsumed) {
  SetSwitchProc_WindowSwitch(0, "Control Window", &control.record, ToTarget_WindowSwitch);
  SetSwitchProc_WindowSwitch(1, "Oscilloscope", &oscilloscope, ToTarget_WindowSwitch);
  State_StimBase.FunctionKeys[0] = 5;
  ASSERT_TRUE(BringToFront_ModDialog(&other.record));
  ASSERT_FALSE(InFront(&control.record));

  // Code 29 is F5, the key given to slot 0 above. A key that caused a switch is overwritten with
  // 1, so the caller no longer sees F5.
  KeyCode f5 = 29;
  EXPECT_TRUE(ExecFunctionKey_WindowSwitch(f5));
  EXPECT_EQ(f5, 1);
  EXPECT_TRUE(InFront(&control.record));

  // No slot was given F6, so the call returns false and the code stays 30 for other handlers.
  KeyCode f6 = 30;
  EXPECT_FALSE(ExecFunctionKey_WindowSwitch(f6));
  EXPECT_EQ(f6, 30);
  KeyCode letter = 2;
  EXPECT_FALSE(ExecFunctionKey_WindowSwitch(letter));
}

TEST_F(WindowSwitchTest, AWindowNotOpenIsReportedByAlertOrConsoleLine) {
  SetSwitchProc_WindowSwitch(0, "Control Window", &control.record, ToTarget_WindowSwitch);
  SetSwitchProc_WindowSwitch(1, "Oscilloscope", &oscilloscope, ToTarget_WindowSwitch);
  const std::string message = "The Window \"Oscilloscope\" is not yet activated!";

  qm::window_switch::Target(1)->procedure();
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown().back(), message);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // While a protocol executes, the same message goes to the console instead: the alert count stays
  // at 1 and one console line appears.
  State_StimBase.ExecutingProtocol = true;
  qm::window_switch::Target(1)->procedure();
  EXPECT_EQ(qm::AlertsShown().size(), 1u);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), message);
}

TEST_F(WindowSwitchTest, ConfigurationWindowThatDoesNotExistIsReportedNotIgnored) {
  SetSwitchProc_WindowSwitch(0, "Control Window", &control.record, ToTarget_WindowSwitch);
  SetSwitchProc_WindowSwitch(1, "Configuration", &Dialog_SetupDialog, ToSetup_WindowSwitch);
  ASSERT_FALSE(Dialog_SetupDialog.Open);
  ASSERT_TRUE(BringToFront_ModDialog(&control.record));

  qm::window_switch::Target(1)->procedure();
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown().back(), "The Window \"Configuration\" is not yet activated!");
  EXPECT_TRUE(InFront(&control.record));

  // A locked configuration keeps its own reason, on the console.
  State_StimBase.ConfigLocked = true;
  qm::window_switch::Target(1)->procedure();
  EXPECT_EQ(qm::AlertsShown().size(), 1u);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines().back(),
            "Cannot open Configuration Window: Configuration is locked.");
}

TEST_F(WindowSwitchTest, TargetsAreFoundByNameIgnoringCase) {
  SetSwitchProc_WindowSwitch(0, "Control Window", &control.record, ToTarget_WindowSwitch);
  SetSwitchProc_WindowSwitch(1, "Oscilloscope", &oscilloscope, ToTarget_WindowSwitch);
  EXPECT_EQ(StringToTarget_WindowSwitch("oscilloscope"), 1);
  EXPECT_EQ(StringToTarget_WindowSwitch("OSCILLOSCOPE"), 1);
  // A mere prefix does not match. No match gives 0, which is also the index of the first target,
  // so the result alone cannot tell the two apart.
  EXPECT_EQ(StringToTarget_WindowSwitch("Oscillo"), 0);
  EXPECT_EQ(StringToTarget_WindowSwitch("Amplifier"), 0);
  char text[40] = "to ";
  AppendTarget_WindowSwitch(1, text, 39);
  EXPECT_STREQ(text, "to Oscilloscope");
  // Nothing is registered at 32, so the text is left as it was.
  AppendTarget_WindowSwitch(32, text, 39);
  EXPECT_STREQ(text, "to Oscilloscope");
}

TEST_F(WindowSwitchTest, SlotsBeyondTheGenericProceduresSwitchToTargetZero) {
  // Slot 0 holds the unopened record and slot 25 an open one. An alert naming "Control Window"
  // therefore proves that slot 25's procedure went to target 0, not to its own record.
  SetSwitchProc_WindowSwitch(0, "Control Window", &oscilloscope, ToTarget_WindowSwitch);
  SetSwitchProc_WindowSwitch(25, "Late", &control.record, ToTarget_WindowSwitch);
  qm::window_switch::Target(25)->procedure();
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown().back(), "The Window \"Control Window\" is not yet activated!");
}

TEST_F(WindowSwitchTest, SwitchToListStopsAtTheFirstFreeTargetAndSwitches) {
  SetSwitchProc_WindowSwitch(0, "Control Window", &control.record, ToTarget_WindowSwitch);
  SetSwitchProc_WindowSwitch(1, "Other", &other.record, ToTarget_WindowSwitch);
  // Slot 2 is left free, so the list ends after slots 0 and 1 and this target never gets an entry.
  SetSwitchProc_WindowSwitch(3, "After the gap", &oscilloscope, ToTarget_WindowSwitch);
  qm::test::SpecDialog lists({{kListItem, "Switch", "", 10, 40, 160, 20}}, {},
                             [](DialogRecord* d) { CreateMenuList_WindowSwitch(d, 1); });
  ASSERT_TRUE(lists.Open("Lists"));
  const DialogItem& list = lists.Item(1);
  ASSERT_EQ(list.KindPart.List.EntryCount, 2);
  char entry[80] = {};
  GetListText_ModDialogUt(&lists.record, 1, 2, entry);
  EXPECT_STREQ(entry, "Switch to Other");

  ASSERT_TRUE(BringToFront_ModDialog(&control.record));
  // List entries count from 1 and targets from 0: entry 2, "Switch to Other", is target 1.
  ListSwitch_WindowSwitch(1);
  EXPECT_TRUE(InFront(&other.record));
}

TEST_F(WindowSwitchTest, WindowsMenuShowsFunctionKeysUnlessAnItemHasItsOwnKey) {
  SetSwitchProc_WindowSwitch(0, "Control Window", &control.record, ToTarget_WindowSwitch);
  SetSwitchProc_WindowSwitch(1, "Oscilloscope", &oscilloscope, ToTarget_WindowSwitch);
  MenuHandle windows = 0;
  CreateMenu_ModMenus(windows, "Windows");
  ASSERT_NE(windows, 0);
  AppendItem_ModMenus(windows, "Tile");
  AppendSwitchMenu_WindowSwitch(windows);
  // "Tile" is item 1, so targets 0 and 1 become items 2 and 3.
  EXPECT_EQ(FirstSwitchItem_WindowSwitch, 2);
  ASSERT_EQ(CountItems_ModMenus(windows), 3);
  char text[81] = {};
  // "Control Window  (F12)" has 21 characters, so the width is 19: 12 for this name and 7 blanks.
  GetItemText_ModMenus(windows, 3, text);
  // Filled with blanks to the width the longest name takes with a key suffix, less two.
  EXPECT_EQ(std::string(text), "Oscilloscope" + std::string(std::string("Control Window  (F12)").size() - 2 - 12, ' '));

  State_StimBase.FunctionKeys[0] = 5;
  AssignFunctionKeys_WindowSwitch();
  GetItemText_ModMenus(windows, 2, text);
  EXPECT_STREQ(text, "Control Window  (F5)");
  GetItemText_ModMenus(windows, 3, text);
  EXPECT_STREQ(text, "Oscilloscope");

  // An item with a command key of its own shows the plain name.
  SetCommandKey_ModMenus(windows, 2, 'K');
  // The first argument is the target, not the menu item: target 0 is item 2. F5 is still assigned
  // to it, yet the suffix is dropped.
  ChangeItemText_WindowSwitch(0, "Controls");
  GetItemText_ModMenus(windows, 2, text);
  EXPECT_STREQ(text, "Controls");
  ChangeItemText_WindowSwitch(1, "Scope");
  GetItemText_ModMenus(windows, 3, text);
  EXPECT_STREQ(text, "Scope");
}

}  // namespace
