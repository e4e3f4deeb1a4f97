// The amplifier menu: which items an installation gets and their numbers, the settings
// dialogs with their corrections and refusals, re-initialisation, and the hardware texts.
#include "ZorvMenus.h"

#include <algorithm>
#include <string>

#include "Alert.h"
#include "ITC.h"
#include "ITCBase.h"
#include "Menus.h"
#include "ModMenus.h"
#include "ScriptedResponder.h"
#include "SimTarvixUnit.h"
#include "TarvixInterface.h"
#include "TarvixToolsFixture.h"
#include "ZorvAmpBase.h"
#include "ZorvBase.h"
#include "ZorvPanel.h"
#include "ZorvSelect.h"
#include "ZorvTypes.h"

#include <gtest/gtest.h>

namespace {

namespace pf = qm::platform;

// ResetProc_ZorvBase takes a plain function pointer without context, so the count has to live
// outside the fixture. SetUp puts it back to zero.
int Resets = 0;
void CountReset() { ++Resets; }

// Runs each test on freshly initialised menu modules. A test first sets the amplifier globals,
// then calls Install_ZorvMenus, and then reads the result through Items and InMenuBar or chooses
// an item with Run. Dialogs and alerts open inside Run, so their answers have to be queued before
// it.
class ZorvMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::ResetMenus();
    pf::ResetResponder();
    qm::ResetAlertScript();
    InitModule_ModMenus();
    InitModule_ITC();
    InitModule_ZorvAmpBase();
    InitModule_ZorvBase();
    InitModule_ZorvSelect();
    InitModule_ZorvMenus();
    // Capability flags such as HasCFastHigh start out false, so a test gets just the ones it sets
    // itself.
    std::memset(&State_ZorvTypes, 0, sizeof State_ZorvTypes);
    Resets = 0;
  }
  // The menus go before the board selection they were initialised after. Clearing both scripts
  // keeps an answer that a test left over from reaching the next one.
  void TearDown() override {
    Shutdown_ZorvMenus();
    Shutdown_ZorvSelect();
    pf::ResetResponder();
    qm::ResetAlertScript();
  }
  // Menu items count from 1 and the vector from 0, so item n is found at items[n - 1].
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (int16_t i = 1; i <= CountItems_ModMenus(ZorvMenu_ZorvMenus); ++i) {
      char text[128] = "";
      GetItemText_ModMenus(ZorvMenu_ZorvMenus, i, text, 127);
      items.push_back(text);
    }
    return items;
  }
  bool InMenuBar() {
    const auto bar = pf::MenuBarMenus();
    return std::find(bar.begin(), bar.end(), int16_t(ZorvMenu_ZorvMenus)) != bar.end();
  }
  // Answers the next three-field dialog with OK and these texts.
  void AnswerThree(const std::string& a, const std::string& b, const std::string& c) {
    pf::ScriptedAnswer s = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    // The three edit fields are dialog items 6, 8 and 10, in the order of the arguments.
    s.texts = {{6, a}, {8, b}, {10, c}};
    pf::QueueAnswer(s);
  }
  // Same as AnswerThree for the dialogs with one edit field, which is item 4.
  void AnswerText(const std::string& text) {
    pf::ScriptedAnswer s = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    s.texts = {{4, text}};
    pf::QueueAnswer(s);
  }
  void Run(int32_t item) { ExecuteMenuProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(item)); }
};

// Item numbers count the separators too. Background is item 2, the first "-" takes 3, so
// Initialize is 4, and the second "-" takes 7, so the Info item is 8.
TEST_F(ZorvMenusTest, TheADBoardFormOnATarvix) {
  ADBoard_ZorvAmpBase = Tarvix_ITCBase;
  AmplKind_ZorvAmpBase = 0;
  BoardVersion_ZorvAmpBase = 0;
  SetBoardType_ITC(Tarvix_ITCBase);
  Install_ZorvMenus("AD-board", 0, 1, 0, 0, 0, 0, 1, 1);
  ASSERT_NE(ZorvMenu_ZorvMenus, 0);
  const std::vector<std::string> items = Items();
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0], "Enable Batch Control");
  EXPECT_EQ(items[1], "Enable Background");
  EXPECT_EQ(items[2], "-");
  EXPECT_EQ(items[3], "Initialize Tarvix");
  EXPECT_EQ(items[4], "Join two Units");
  EXPECT_EQ(items[5], "Split joined Units");
  EXPECT_EQ(items[6], "-");
  EXPECT_EQ(items[7], "Tarvix");  // the Info item names the hardware
  EXPECT_EQ(iBatchControl_ZorvMenus, 1);
  EXPECT_EQ(iBackground_ZorvMenus, 2);
  EXPECT_EQ(iInitZorv_ZorvMenus, 4);
  EXPECT_EQ(iJoinZelkUnits_ZorvMenus, 5);
  EXPECT_EQ(iSplitZelkUnits_ZorvMenus, 6);
  EXPECT_EQ(iSerialNo_ZorvMenus, 8);
  // An item that was not installed has the number 0.
  EXPECT_EQ(iCFastMode_ZorvMenus, 0);
  EXPECT_TRUE(InMenuBar());

  // Starting from false makes sure that the true below comes from choosing the item.
  BackgroundEnabled_ZorvBase = false;
  Run(iBackground_ZorvMenus);
  EXPECT_TRUE(BackgroundEnabled_ZorvBase);
  EXPECT_TRUE(GetItemChecked_ModMenus(ZorvMenu_ZorvMenus, int16_t(iBackground_ZorvMenus)));
}

// With all the choices zero the menu itself is still made and shown, and no separator is left
// behind in it.
TEST_F(ZorvMenusTest, NothingAskedForGivesAnEmptyMenuInTheBar) {
  ADBoard_ZorvAmpBase = ITC16_ITCBase;
  SetBoardType_ITC(ITC16_ITCBase);
  Install_ZorvMenus("AD-board", 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(ZorvMenu_ZorvMenus, 0);
  EXPECT_EQ(CountItems_ModMenus(ZorvMenu_ZorvMenus), 0);
  EXPECT_TRUE(InMenuBar());
  Run(iInitZorv_ZorvMenus);  // an absent item does nothing
}

TEST_F(ZorvMenusTest, TheAmplifierFormWithItsSubmenu) {
  ADBoard_ZorvAmpBase = ITC18_ITCBase;
  AmplKind_ZorvAmpBase = 4;
  // The Initialize item is worded with this title, so it has to be filled in before the menu is
  // installed.
  GetName_ZorvAmpBase(4, Title_ZorvAmpBase);
  ZorvBoards_ZorvAmpBase = 1;
  State_ZorvTypes.HasCFastHigh = true;
  Install_ZorvMenus("Amplifier", 4, 0, 1, 1, 0, 0, 1, 0);
  const std::vector<std::string> items = Items();
  ASSERT_GE(items.size(), 10u);
  EXPECT_EQ(items[0], "C-fast Mode");
  EXPECT_EQ(items[1], "Extended C-fast Range");
  EXPECT_EQ(items[iInitZorv_ZorvMenus - 1], "Initialize Dunmar_Plus");
  // One less than the item number is the item's own index, two less is the line above it, here the
  // separator.
  EXPECT_EQ(items[iInitZorv_ZorvMenus - 2], "-");

  // With the extended C-fast range on, the computed mode is shown and cannot be changed.
  State_ZorvTypes.CFastHigh = true;
  // The computed mode is switched off on purpose: the check mark on item 2 below then has to come
  // from the extended range and not from this flag.
  ComputedCFast_ZorvAmpBase = false;
  // The fields were written directly, without a menu command, so the check marks have to be
  // brought up to date by hand.
  UpdateMenu_ZorvMenus();
  EXPECT_TRUE(GetItemChecked_ModMenus(ZorvMenu_ZorvMenus, int16_t(iCFastRange_ZorvMenus)));
  // The two C-fast modes sit in a submenu hanging on the C-fast Mode item, so their marks are read
  // through its own handle.
  const MenuHandle sub = MenuHandle(pf::MenuItemSubmenu(int16_t(ZorvMenu_ZorvMenus), int16_t(iCFastMode_ZorvMenus)));
  ASSERT_NE(sub, 0);
  EXPECT_FALSE(GetItemEnabled_ModMenus(sub, 1));
  EXPECT_FALSE(GetItemEnabled_ModMenus(sub, 2));
  EXPECT_TRUE(GetItemChecked_ModMenus(sub, 2));
  EXPECT_FALSE(GetItemChecked_ModMenus(sub, 1));
}

TEST_F(ZorvMenusTest, DelaysAndTimeoutsAreCorrected) {
  AmplKind_ZorvAmpBase = 4;
  Install_ZorvMenus("Amplifier", 4, 0, 1, 1, 0, 0, 0, 0);
  AnswerText("0.1");
  Run(iSearchDelay_ZorvMenus);
  // A search delay of 0.1 is raised to 0.3333 and stored, without the dialog asking again.
  EXPECT_DOUBLE_EQ(State_ZorvTypes.SearchDelay, 0.3333);
  struct Case {
    const char* answer;
    double stored;
  };
  // Zero and negative answers are told apart: 0 is stored as it is, -1 turns into 0.3, and 0.75
  // passes unchanged.
  for (const Case c : {Case{"-1", 0.3}, Case{"0", 0.0}, Case{"0.75", 0.75}}) {
    AnswerText(c.answer);
    Run(iRmembDelay_ZorvMenus);
    EXPECT_DOUBLE_EQ(RmembDelay_ZorvBase, c.stored) << c.answer;
  }
  // Half a unit in a field ends up as 1 and not as 0 in all three timeouts.
  AnswerThree("0.5", "0.5", "0.5");
  Run(iTimeouts_ZorvMenus);
  EXPECT_EQ(TimeoutCFast_ZorvAmpBase, 1);
  EXPECT_EQ(TimeoutOffset_ZorvAmpBase, 1);
  EXPECT_EQ(TimeoutGLeak_ZorvAmpBase, 1);
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 2));  // Cancel
  Run(iTimeouts_ZorvMenus);
  EXPECT_EQ(TimeoutCFast_ZorvAmpBase, 1);
}

// The checks run inside the dialog. A refused value brings the dialog back, so the rounds that end
// in a refusal queue a Cancel as the second dialog answer, while the last round queues none
// because its values are accepted. Alert choices come from a script of their own, separate from
// the dialog answers.
TEST_F(ZorvMenusTest, AutoCSlowValuesAreCheckedBeforeTheyReachEveryBoard) {
  AmplKind_ZorvAmpBase = 4;
  ZorvBoards_ZorvAmpBase = 2;
  Install_ZorvMenus("Amplifier", 4, 0, 0, 0, 0, 0, 0, 0);
  AmplifierState& s = State_ZorvTypes;
  // The state holds the amplitude in volts and the dialog takes millivolts: 0.005 here is 5 mV.
  s.AutoCSlowAmplitude = 0.005;
  s.AutoCSlowCycles = 10;
  s.AutoCSlowTimeout = 8;
  // Board 1 has a stored state that must receive the accepted values.
  ActivateBoard_ZorvSelect(1, [] {});
  // Going to board 1 and back leaves a stored state for board 1 while board 0 is the live one
  // again.
  ActivateBoard_ZorvSelect(0, [] {});

  AnswerThree("25", "10", "8");
  qm::ScriptChoiceAnswer(3);                    // Decline
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 2));  // then cancel the dialog
  Run(iAutoCSlow_ZorvMenus);
  EXPECT_NE(qm::AlertsShown().back().find("is very large."), std::string::npos)
      << qm::AlertsShown().back();
  EXPECT_TRUE(pf::TranscriptContains("25")) << pf::TranscriptText();
  // Declining and then cancelling leaves the amplitude from before the dialog.
  EXPECT_EQ(s.AutoCSlowAmplitude, 0.005);

  qm::ResetAlertScript();
  // An amplitude below 1 mV is refused outright, so no alert choice is scripted, unlike for the
  // very large one, which the user may accept.
  AnswerThree("0.5", "10", "8");
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 2));
  Run(iAutoCSlow_ZorvMenus);
  EXPECT_NE(qm::AlertsShown().back().find("must be  >=  1mV."), std::string::npos);

  qm::ResetAlertScript();
  AnswerThree("5", "40", "8");
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 2));
  Run(iAutoCSlow_ZorvMenus);
  // A result of 0 from rfind with start 0 means that the alert begins with this text.
  EXPECT_EQ(qm::AlertsShown().back().rfind("Too many C-slow Cycles: 40.", 0), 0u);

  qm::ResetAlertScript();
  // Two checks in one round: the large amplitude is accepted first, and then 3 cycles are refused.
  AnswerThree("25", "3", "8");
  qm::ScriptChoiceAnswer(2);                    // Accept the amplitude
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 2));
  Run(iAutoCSlow_ZorvMenus);
  // The next lines index the last two alerts, which needs at least two of them.
  ASSERT_GE(qm::AlertsShown().size(), 2u);
  const auto& shown = qm::AlertsShown();
  // The order of the alerts shows that the amplitude is checked before the cycles.
  EXPECT_NE(shown[shown.size() - 2].find("is very large."), std::string::npos);
  EXPECT_EQ(shown.back().rfind("Too few C-slow Cycles: 3.", 0), 0u);

  qm::ResetAlertScript();
  AnswerThree("25", "12", "0.5");
  qm::ScriptChoiceAnswer(2);
  Run(iAutoCSlow_ZorvMenus);
  // 25 mV typed in arrives as 0.025 V, and the timeout of 0.5 is stored as 1.
  EXPECT_DOUBLE_EQ(s.AutoCSlowAmplitude, 0.025);
  EXPECT_EQ(s.AutoCSlowCycles, 12);
  EXPECT_EQ(s.AutoCSlowTimeout, 1);
  ASSERT_NE(GetStateAdr_ZorvSelect(1), nullptr);
  // Board 0 is live, yet the stored state of board 1 has the accepted values as well.
  EXPECT_DOUBLE_EQ(GetStateAdr_ZorvSelect(1)->AutoCSlowAmplitude, 0.025);
  EXPECT_EQ(GetStateAdr_ZorvSelect(1)->AutoCSlowCycles, 12);
}

TEST_F(ZorvMenusTest, HardwareTexts) {
  // An Arvel on an ITC-16 without unit texts.
  SetBoardType_ITC(ITC16_ITCBase);
  AmplKind_ZorvAmpBase = 0;
  // Room for 80 characters and the terminator.
  char info[81] = "";
  GetVersionInfo_ZorvMenus(info);
  EXPECT_STREQ(info, "ITC-16");

  // A kind-2 amplifier without serial number and board version.
  SetBoardType_ITC(ITC18_ITCBase);
  AmplKind_ZorvAmpBase = 4;
  GetName_ZorvAmpBase(4, Title_ZorvAmpBase);
  // A board version of zero is shown as "?" in the first line.
  BoardVersion_ZorvAmpBase = 0;
  State_ZorvTypes.HasTrueCC = true;
  State_ZorvTypes.HasCCFast = true;
  std::string l[4];
  qm::HardwareOptionLines(l);
  EXPECT_EQ(l[0], "Dunmar_Plus, Version ?, ITC-18");
  EXPECT_NE(l[1].find("Has TRUE-CC, Slow Freq. VC"), std::string::npos);
  // With TRUE-CC present the CC-fast capability is not listed, although its flag is set too.
  EXPECT_EQ(l[1].find("Has CC-fast"), std::string::npos);
  // SetUp cleared the state and no current clamp range was set since, so the list after the label
  // stays empty.
  EXPECT_EQ(l[2], "CC-ranges:  ");

  // Two racks with different serial numbers.
  std::strcpy(SerialNumber_ZorvAmpBase, "402117");
  std::strcpy(SerialNumber1_ZorvAmpBase, "402117");
  std::strcpy(SerialNumber2_ZorvAmpBase, "402118");
  qm::HardwareOptionLines(l);
  // The option lines name the serial numbers of both racks, whereas the short version text below
  // gives just the first.
  EXPECT_NE(l[0].find("Serial Number: 402117, 402118"), std::string::npos) << l[0];
  GetVersionInfo_ZorvMenus(info);
  EXPECT_STREQ(info, "Dunmar_Plus, Serial No 402117");
}

TEST_F(ZorvMenusTest, ReInitialisingAsksFirstAndResetsAroundTheStartUp) {
  AmplKind_ZorvAmpBase = 4;
  ADBoard_ZorvAmpBase = ITC18_ITCBase;
  GetName_ZorvAmpBase(4, Title_ZorvAmpBase);
  ResetProc_ZorvBase = CountReset;
  Install_ZorvMenus("Amplifier", 4, 0, 0, 0, 0, 0, 1, 0);
  // Answering No must end the command before the reset procedure is called, so the count stays at
  // 0.
  qm::ScriptChoiceAnswer(2);  // No
  Run(iInitZorv_ZorvMenus);
  EXPECT_EQ(Resets, 0);
  EXPECT_EQ(qm::AlertsShown().back(),
            "Are you sure you want to RE-INITIALIZE the Dunmar_Plus ?");
  // The pointer would otherwise keep CountReset installed after this test.
  ResetProc_ZorvBase = nullptr;
}

// The menu on an open single Tarvix.
class ZorvMenusTarvixTest : public qm::test::TarvixToolsFixture {
 protected:
  // The simulated unit has to be in the rig before the interface is opened, and its firmware 9 and
  // logic 16 are the numbers the Info test looks for.
  void SetUp() override {
    TarvixToolsFixture::SetUp();
    pf::ResetMenus();
    InitModule_ModMenus();
    InitModule_ZorvMenus();
    qm::platform::SimTarvixConfig c;
    c.Firmware = 9;
    c.Logic = 16;
    ASSERT_NE(rig.Add("S", c), nullptr);
    // The simulated clock moves on by itself while the interface opens, and is set back to
    // standing still afterwards.
    rig.clock.SetAutoStep(100'000);
    const bool opened = InitInterface_ITC(Tarvix_ITCBase);
    rig.clock.SetAutoStep(0);
    ASSERT_TRUE(opened) << ErrorText_ITCBase;
    ADBoard_ZorvAmpBase = Tarvix_ITCBase;
    AmplKind_ZorvAmpBase = 0;
  }
  // The menus are shut down before the interface they work on.
  void AfterClose() override {
    Shutdown_ZorvMenus();
    Shutdown_ITC();
    qm::ResetAlertScript();
  }
};

// The Info alert names the versions the device's first (and only) unit reports.
TEST_F(ZorvMenusTarvixTest, TheInfoNamesTheVersionsOfASingleUnit) {
  std::string l[4];
  qm::HardwareOptionLines(l);
  EXPECT_NE(l[0].find(", Tarvix (Driver: "), std::string::npos) << l[0];
  // The driver version stands between the two texts and is left out of the comparison.
  EXPECT_NE(l[0].find(", Firmware: 9, FPGA: 16)"), std::string::npos) << l[0];
}

// Abandoning a join or a split at its first question leaves the open interface as it was; a
// split that ran shuts the amplifier layer down for a new initialisation.
TEST_F(ZorvMenusTarvixTest, OnlyAJoinOrSplitThatRanShutsTheInterfaceDown) {
  Install_ZorvMenus("AD-board", 0, 1, 0, 0, 0, 0, 1, 1);
  // A number of 0 would mean that the item is absent, and the loop below would then choose
  // nothing.
  ASSERT_GT(iJoinZelkUnits_ZorvMenus, 0);
  ASSERT_GT(iSplitZelkUnits_ZorvMenus, 0);
  for (int32_t item : {iJoinZelkUnits_ZorvMenus, iSplitZelkUnits_ZorvMenus}) {
    SCOPED_TRACE(item);
    const size_t shown = qm::AlertsShown().size();
    qm::ScriptChoiceAnswer(1);  // Abort
    ExecuteMenuProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(item));
    // Exactly one more alert proves that Abort ended the command at its first question.
    ASSERT_EQ(qm::AlertsShown().size(), shown + 1);
    // A status other than 0 means that the interface is still open. After the completed split
    // below it is 0.
    EXPECT_NE(Status_ITC(), 0);
  }
  // The split asks two questions, so two OK answers are queued before the command runs.
  qm::ScriptChoiceAnswer(3);  // OK
  qm::ScriptChoiceAnswer(3);  // OK to "power all units off"
  ExecuteMenuProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(iSplitZelkUnits_ZorvMenus));
  EXPECT_EQ(Status_ITC(), 0);
}

}  // namespace
