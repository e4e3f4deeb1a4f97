// The "Amplifier" window: its one "Switch to" list, where it sits, what it switches to, the
// broadcasts that show and hide the list, closing, and the alerts when it cannot be made.
#include <gtest/gtest.h>

#include <string>

#include "Amplifier.h"
#include "DialogTestRig.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModMenus.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "WindowSwitch.h"

namespace {

namespace qp = qm::platform;

class AmplifierWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_StimBase();
    InitModule_ModMenus();
    InitModule_WindowSwitch();
    SettingsRecord& s = Settings_Setup;
    s.DialogFont = 22;
    s.DialogFontSize = 10;
    s.AmplLeft = 40;
    s.AmplTop = 60;
    s.AmplWidth = 212;
    s.AmplHeight = 30;
    s.AmplShow = true;
    s.WindowSwitch[69] = 0;
    ASSERT_TRUE(control_.Describe("Control", 300, 400));
    ASSERT_TRUE(control_.Open());
    ASSERT_TRUE(other_.Describe("Other", 500, 400));
    ASSERT_TRUE(other_.Open());
    SetSwitchProc_WindowSwitch(0, "Control Window", &control_.record, ToTarget_WindowSwitch);
    SetSwitchProc_WindowSwitch(1, "Other", &other_.record, ToTarget_WindowSwitch);
    InitModules_Amplifier();
  }
  void TearDown() override {
    Shutdown_Amplifier();
    InitModule_WindowSwitch();
    InitModule_ModMenus();
    Settings_Setup = saved_;
  }
  static DialogRecord& W() { return *DialogPtr_Amplifier; }
  static DialogItem& List() { return *W().Items[1]; }
  static bool InFront(DialogRecord* d) {
    DialogRecord* front = nullptr;
    return FrontDialog_ModDialog(front) && front == d;
  }
  // Pixels of the list's place in sight (left 4 .. 157) that differ from the window background.
  static int32_t DrawnPixelsWhereTheListShows() {
    qp::DrawPort* port = W().GraphWin->window;
    const qp::Color16 back = port->pixel(W().Items[0]->ItemRect.right - 2, 2);
    int32_t n = 0;
    for (int32_t v = 6; v < 20; ++v)
      for (int32_t h = 4; h < 157; ++h) n += port->pixel(h, v) == back ? 0 : 1;
    return n;
  }

  SettingsRecord saved_;
  qm::test::DialogTestRig rig_;
  qm::test::TestDialog control_, other_;
};

TEST_F(AmplifierWindowTest, OneHiddenSwitchListPlacedFromTheSettings) {
  ASSERT_TRUE(InitializeDialog_Amplifier());
  EXPECT_TRUE(W().Open);
  EXPECT_TRUE(W().Shown);
  EXPECT_STREQ(W().Items[0]->Text, "Amplifier");
  EXPECT_STREQ(W().IDName, "Amplifier");
  ASSERT_EQ(W().ItemCount, 1);
  const WindowParameters& place = W().WindowPlace;
  EXPECT_EQ(place.left, 40);
  EXPECT_EQ(place.right - place.left, 212);
  EXPECT_EQ(place.bottom - place.top, 30);
  EXPECT_EQ(place.bottom, 90);

  const DialogItem& list = List();
  EXPECT_EQ(list.Kind, kListItem);
  EXPECT_STREQ(list.IDName, "WindowSwitch");
  EXPECT_EQ(list.MacroFlag, 1);
  EXPECT_EQ(list.Variable, &Settings_Setup.WindowSwitch[69]);
  EXPECT_TRUE(list.ClickExecutes);
  // Out of sight, left of the window's edge, until configuring or recording shows it.
  EXPECT_EQ(list.ItemRect.left, -157);
  EXPECT_EQ(list.ItemRect.right, -4);
  EXPECT_EQ(list.ItemRect.top, 6);
  EXPECT_EQ(list.ItemRect.bottom, 20);

  ASSERT_EQ(list.KindPart.List.EntryCount, 2);
  char entry[80] = {};
  GetListText_ModDialogUt(&W(), 1, 1, entry);
  EXPECT_STREQ(entry, "Switch to Control Window");
  GetListText_ModDialogUt(&W(), 1, 2, entry);
  EXPECT_STREQ(entry, "Switch to Other");
}

TEST_F(AmplifierWindowTest, TheListSwitchesToTheChosenWindow) {
  ASSERT_TRUE(InitializeDialog_Amplifier());
  ASSERT_TRUE(BringToFront_ModDialog(&control_.record));
  Settings_Setup.WindowSwitch[69] = 1;
  ASSERT_NE(List().ExecuteProc, nullptr);
  List().ExecuteProc();
  EXPECT_TRUE(InFront(&other_.record));
  Settings_Setup.WindowSwitch[69] = 0;
  List().ExecuteProc();
  EXPECT_TRUE(InFront(&control_.record));
}

TEST_F(AmplifierWindowTest, BroadcastsShowAndHideTheListAndClosingHides) {
  ASSERT_TRUE(InitializeDialog_Amplifier());
  Update_ModDialog(&W());
  EXPECT_EQ(DrawnPixelsWhereTheListShows(), 0);

  // Item configuration or macro recording begins: the list moves into sight and is drawn.
  EXPECT_TRUE(W().Procs.Broadcast(5));
  EXPECT_EQ(List().ItemRect.left, 4);
  EXPECT_EQ(List().ItemRect.right, 157);
  EXPECT_GT(DrawnPixelsWhereTheListShows(), 50);
  // Colours and fonts changed, and messages the window does not know: it stays as it is.
  for (int32_t message : {1, 2, 3, 4, 7}) EXPECT_TRUE(W().Procs.Broadcast(message)) << message;
  EXPECT_EQ(List().ItemRect.left, 4);
  // It ends: out of sight again, the window redrawn without it.
  EXPECT_TRUE(W().Procs.Broadcast(6));
  EXPECT_EQ(List().ItemRect.left, -157);
  EXPECT_EQ(DrawnPixelsWhereTheListShows(), 0);

  // The close box hides the window; it stays open for the window switcher.
  EXPECT_TRUE(W().Procs.Close(0));
  EXPECT_FALSE(W().Shown);
  EXPECT_TRUE(W().Open);
}

TEST_F(AmplifierWindowTest, HiddenByTheSettingsAndTheAlertsWhenItCannotBeMade) {
  Settings_Setup.AmplShow = false;
  ASSERT_TRUE(InitializeDialog_Amplifier());
  EXPECT_TRUE(W().Open);
  EXPECT_FALSE(W().Shown);

  // A second set-up while the first window lives finds its item heap taken.
  qm::ResetAlertScript();
  EXPECT_FALSE(InitializeDialog_Amplifier());
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Cannot setup Amplifier Dialog");
}

}  // namespace
