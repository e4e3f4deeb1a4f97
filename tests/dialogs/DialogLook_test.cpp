// The configured colours and dialog font applied to a whole dialog, and small item helpers.
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "DialogTestRig.h"
#include "DialogUt.h"
#include "ModDialog.h"
#include "Setup.h"

namespace {

using qm::test::DialogTestRig;
using qm::test::SpecDialog;

// Each test opens one dialog with an item of every kind it needs and may change the global
// settings freely, since the whole record is saved before the test and put back after it. The rig
// is declared before the dialog, so it is constructed first and destroyed last.
class DialogLookTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Settings_Setup; }
  void TearDown() override { Settings_Setup = saved_; }
  DialogTestRig rig_;
  // The tests address these by position, counting from 1: "Go" is Item(1) and "Own" is Item(7).
  // Inserting or reordering entries shifts the numbers used below. Items[0] of the record is a
  // separate entry for the dialog itself.
  SpecDialog t_{{{kButtonItem, "Go", "Go", 10, 10, 60, 20},
                 {kSwitchItem, "On", "On", 10, 40, 60, 20},
                 {kFramedNumberItem, "Gain", "", 10, 70, 60, 20},
                 {kDragItem, "Level", "", 10, 100, 60, 20},
                 {kListItem, "Chan", "", 10, 130, 60, 20},
                 {kCheckBoxItem, "Box", "", 100, 10, 60, 20},
                 {kUserItem, "Own", "", 100, 40, 60, 20}}};

 private:
  SettingsRecord saved_;
};

TEST_F(DialogLookTest, ColoursByItemKindAndTheDarkFlag) {
  ASSERT_TRUE(t_.Open("Look"));
  SettingsRecord& s = Settings_Setup;
  s.ButtonRGB = {1000, 2000, 3000};        // dark: sums below 78000
  s.TextRGB = {40000, 40000, 40000};       // light
  s.SwitchOnRGB = {65535, 0, 0};
  s.SwitchOffRGB = {26000, 26000, 25999};  // 77999: dark
  s.HardRGB = {26000, 26000, 26000};       // 78000: not dark
  s.WBackRGB = {65535, 65535, 65535};
  // Black with a cleared dark flag is a pair the sum rule would not give, as 0 lies below 78000.
  // Finding both unchanged afterwards shows that the user item was skipped.
  t_.Item(7).Background = {0, 0, 0};
  t_.Item(7).DarkBackground = false;
  // A static can be used by a lambda without captures. It keeps its value when the test is
  // repeated in one process, hence the reset.
  static int fills = 0;
  fills = 0;
  SetColors_DialogUt(&t_.record, [] { ++fills; });
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(t_.Item(1).Background, s.ButtonRGB);
  EXPECT_TRUE(t_.Item(1).DarkBackground);
  EXPECT_EQ(t_.Item(2).Background, s.SwitchOffRGB);
  EXPECT_EQ(t_.Item(2).KindPart.AltColor, s.SwitchOnRGB);
  EXPECT_TRUE(t_.Item(2).DarkBackground);
  for (int i : {3, 4, 5}) {
    EXPECT_EQ(t_.Item(i).Background, s.TextRGB) << i;
    EXPECT_FALSE(t_.Item(i).DarkBackground) << i;
  }
  // The sum is exactly 78000, so this pins the comparison as strictly below.
  EXPECT_EQ(t_.Item(6).Background, s.HardRGB);
  EXPECT_FALSE(t_.Item(6).DarkBackground);
  EXPECT_EQ(t_.Item(7).Background, (RGBColor{0, 0, 0}));  // user items keep their own
  EXPECT_FALSE(t_.Item(7).DarkBackground);
  EXPECT_EQ(t_.record.Items[0]->Background, s.WBackRGB);
}

TEST_F(DialogLookTest, DoubledFontSizeDoublesItemsAndLowersBaselines) {
  ASSERT_TRUE(t_.Open("Look"));
  DialogItem& tmpl = *t_.record.Items[0];
  // The template's size is the base of the scale: 20 / 10 doubles each item's own size, so 9
  // becomes 18 rather than 20.
  tmpl.Size = 10;
  t_.Item(3).Size = 10;
  t_.Item(3).Baseline = 14;
  t_.Item(4).Size = 9;
  t_.Item(4).Baseline = 12;
  Settings_Setup.DialogFontSize = 20;
  Settings_Setup.DialogFont = 3;
  SetFont_DialogUt(&t_.record, nullptr);
  EXPECT_EQ(t_.Item(3).Size, 20);
  EXPECT_EQ(t_.Item(3).Baseline, 19);  // down by half the increase
  EXPECT_EQ(t_.Item(3).Font, 3);
  EXPECT_EQ(t_.Item(3).LineSpacing, 26);
  EXPECT_EQ(t_.Item(4).Size, 18);
  // The increase is 9 and its half is cut to 4, giving 12 + 4 = 16.
  EXPECT_EQ(t_.Item(4).Baseline, 16);
  EXPECT_EQ(tmpl.Size, 20);
}

TEST_F(DialogLookTest, HiddenItemsComeBackToTheirPlace) {
  ASSERT_TRUE(t_.Open("Look"));
  // The call takes only an item number, so the dialog has to be set here first.
  DialogPtr_ModDialog = &t_.record;
  const auto before = t_.Item(3).ItemRect;
  MoveHideIcon_DialogUt(3, false);
  MoveHideIcon_DialogUt(3, false);  // hidden once only
  // Hiding mirrors the rectangle about zero: 10 to 70 becomes -70 to -10, with the width kept.
  // Mirroring twice would show the item again, which is why the repeated hide must do nothing.
  EXPECT_EQ(t_.Item(3).ItemRect.left, -before.right);
  EXPECT_EQ(t_.Item(3).ItemRect.right, -before.left);
  MoveHideIcon_DialogUt(3, true);
  EXPECT_EQ(t_.Item(3).ItemRect.left, before.left);
  EXPECT_EQ(t_.Item(3).ItemRect.right, before.right);
  EXPECT_FALSE(UseOffscreen_DialogUt(&t_.record, 3));
}

TEST_F(DialogLookTest, StoringTheFrontWindowNeedsADialogInFront) {
  qm::ResetAlertScript();
  StoreFront_DialogUt();  // no window at all
  // Stops the test here if no alert came, because back() on an empty container is undefined.
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Cannot store:  Front Window is not a Dialog!");
}

} // namespace

#include "ModDialogLoop.h"

namespace {

TEST_F(DialogLookTest, FrontWindowServicesAndBackgroundRedrawSwitch) {
  ASSERT_TRUE(t_.Open("Look"));
  AllowAsyncUpdates_ModDialogLoop = true;
  // Starts as false so that the check below proves the old state was written to it.
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  EXPECT_TRUE(saved);
  EXPECT_FALSE(AllowAsyncUpdates_ModDialogLoop);
  RestoreAsyncUpdates_DialogUt(saved);
  EXPECT_TRUE(AllowAsyncUpdates_ModDialogLoop);

  DialogRecord* front = nullptr;
  ASSERT_TRUE(FrontDialog_ModDialog(front));
  // The services below take no dialog and act on the front one, so this must hold before they are
  // called.
  ASSERT_EQ(front, &t_.record);
  int32_t top0, left0, height0, width0;
  GetWindowPos_ModDialog(&t_.record, top0, left0, height0, width0);
  ResetFront_DialogUt();
  int32_t top, left, height, width;
  GetWindowPos_ModDialog(&t_.record, top, left, height, width);
  EXPECT_EQ(height, height0);
  EXPECT_EQ(width, width0);
  // Comparing pairs accepts a move along either axis.
  EXPECT_NE(std::make_pair(top, left), std::make_pair(top0, left0));

  RecordingActive_ModDialog = true;
  CloseFront_DialogUt();  // never while a macro is recorded
  // Cleared at once, so that the recording state does not reach the steps and tests that follow.
  RecordingActive_ModDialog = false;
  EXPECT_TRUE(t_.record.Open);

  IconizeDialog_DialogUt(&t_.record);
  EXPECT_TRUE(t_.record.ModalDone);
  EXPECT_TRUE(t_.record.Iconized);
}

} // namespace
