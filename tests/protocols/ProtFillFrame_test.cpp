// The protocol editor window's numeric fields, title, resizing, colours and key items, on the
// window built as its initialisation builds it.
#include <gtest/gtest.h>

#include <string>

#include "ANSIEvents.h"
#include "DialogTestRig.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEditorRig.h"
#include "ProtFill.h"
#include "SettingsRecord.h"
#include "Strings.h"

using qm::test::ProtEditorRig;

namespace {

constexpr int32_t kList = 1, kFrame = 2, kProtIndex = 3, kToEnd = 20, kStep = 21,
                  kWriteEvents = 22, kInsertAfter = 35, kDelay = 46, kWaitKey = 64,
                  kMinWaitTime = 71, kPemvarExposure = 101, kLCMRange = 130, kRepeatDel = 148,
                  kRepeatNH = 144, kIfKey = 298, kBackPane = 446, kUp = 447, kDown = 448,
                  kIfResultH = 457;

class ProtFillFrameTest : public ::testing::Test {
 protected:
  // The shown text of a numeric item bound to value, without leading blanks.
  std::string Shown(int32_t item, double& value) {
    FillProcField_ModDialogUt(&Dialog_ProtDialog, item, &value, nullptr, nullptr);
    DialogPtr_ModDialog = &Dialog_ProtDialog;
    ConvertToString_ModDialogTools(item);
    std::string text = editor_.Item(item).Text;
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
  }
  // The value a numeric item keeps of value.
  double Kept(int32_t item, double value) {
    FillProcField_ModDialogUt(&Dialog_ProtDialog, item, &value, nullptr, nullptr);
    CheckOneValue_ModDialogUt(&Dialog_ProtDialog, item);
    return value;
  }
  Rect& Window() { return editor_.Item(0).ItemRect; }
  Rect At(int32_t item) { return editor_.Item(item).ItemRect; }

  qm::test::DialogTestRig rig_;
  ProtEditorRig editor_;
};

TEST_F(ProtFillFrameTest, NumericFieldsKeepTheirLimitsAndShowTheirUnits) {
  ASSERT_TRUE(editor_.Open());
  struct Case {
    int32_t item;
    double value, kept;
  };
  const Case cases[] = {
      {kDelay, 5000, 3600},       {kDelay, -1, 0},         {kDelay, 12.5, 12.5},
      {kRepeatDel, -5000, -3600}, {kRepeatDel, -60, -60},   {kMinWaitTime, 2, 1},
      {kPemvarExposure, 0.03, 0.025}, {kPemvarExposure, 0.0001, 0.001},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Kept(c.item, c.value), c.kept) << c.item;

  double range = 0;
  EXPECT_EQ(Shown(kLCMRange, range), "---");
  double exposure = 0.001;
  EXPECT_EQ(Shown(kPemvarExposure, exposure), "1.0 ms");
  EXPECT_STREQ(editor_.Item(kPemvarExposure).Unit, " ms");
  EXPECT_EQ(editor_.Item(kProtIndex).Minimum, 1);
}

TEST_F(ProtFillFrameTest, TitleNamesTheProtocolFileWithoutFolderAndExtension) {
  ASSERT_TRUE(editor_.Open());
  Assign_Strings(Settings_Setup.ProtocolFile, "/data/lab 2/Daily Runs.pro");
  SetTitle_ProtFill(true);
  EXPECT_STREQ(editor_.Item(0).Text, "Protocol Editor:  Daily Runs");
  SetTitle_ProtFill(false);
  EXPECT_STREQ(editor_.Item(0).Text, "Protocol Editor");
  const std::string longName(100, 'x');
  const std::string path = "/d/" + longName + ".pro";
  Assign_Strings(Settings_Setup.ProtocolFile, path.c_str(), int(path.size()) - 1);
  SetTitle_ProtFill(true);
  EXPECT_EQ(std::string(editor_.Item(0).Text), "Protocol Editor:  " + std::string(61, 'x'));
}

TEST_F(ProtFillFrameTest, StoredWidthMovesEverythingRightOfTheEventList) {
  Settings_Setup.ProtWidth = 620;
  Settings_Setup.ProtHeight = 446;
  ASSERT_TRUE(editor_.Open());
  const Rect list = At(kList), frame = At(kFrame), selector = At(kProtIndex), toEnd = At(kToEnd),
             insert = At(kInsertAfter), pane = At(kBackPane), result = At(kIfResultH);
  Settings_Setup.ProtWidth = 700;
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(At(kList).right, list.right + 80);
  EXPECT_EQ(At(kList).left, list.left);
  EXPECT_EQ(At(kFrame).right, frame.right + 80);
  EXPECT_EQ(At(kProtIndex).left, selector.left);
  EXPECT_EQ(At(kToEnd).left, toEnd.left);
  EXPECT_EQ(At(kInsertAfter).left, insert.left + 80);
  EXPECT_EQ(At(kBackPane).left, pane.left + 80);
  EXPECT_EQ(At(kIfResultH).left, result.left + 80);
}

TEST_F(ProtFillFrameTest, ResizingFollowsTheWindowsEdges) {
  ASSERT_TRUE(editor_.Open());
  const int16_t width = Settings_Setup.ProtWidth, height = Settings_Setup.ProtHeight;
  const Rect list = At(kList), insert = At(kInsertAfter), step = At(kStep),
             write = At(kWriteEvents), selector = At(kProtIndex);
  Window().right = Window().left + width;

  // The same size moves nothing; an iconized window ignores the call.
  Window().bottom = Window().top + height;
  ResizeProc_ProtFill(0);
  EXPECT_EQ(At(kStep).top, step.top);
  Dialog_ProtDialog.Iconized = true;
  Window().bottom = Window().top + height + 30;
  ResizeProc_ProtFill(0);
  EXPECT_EQ(Settings_Setup.ProtHeight, height);
  EXPECT_EQ(At(kList).bottom, list.bottom);
  Dialog_ProtDialog.Iconized = false;

  // Another item resized in the configuration mode changes nothing.
  ResizeProc_ProtFill(kInsertAfter);
  EXPECT_EQ(At(kStep).top, step.top);

  // Taller only: the list stretches, the three buttons below it follow the bottom.
  ResizeProc_ProtFill(0);
  EXPECT_EQ(Settings_Setup.ProtHeight, height + 30);
  EXPECT_EQ(Settings_Setup.ProtWidth, width);
  EXPECT_EQ(At(kList).bottom, list.bottom + 30);
  EXPECT_EQ(At(kList).right, list.right);
  EXPECT_EQ(At(kStep).top, step.top + 30);
  EXPECT_EQ(At(kWriteEvents).top, write.top + 30);
  EXPECT_EQ(At(kInsertAfter).top, insert.top);
  EXPECT_EQ(At(kInsertAfter).left, insert.left);

  // Narrower: the right-hand items follow the right edge, the selector stays.
  Window().right = Window().left + width - 40;
  ResizeProc_ProtFill(0);
  EXPECT_EQ(Settings_Setup.ProtWidth, width - 40);
  EXPECT_EQ(At(kInsertAfter).left, insert.left - 40);
  EXPECT_EQ(At(kList).right, list.right - 40);
  EXPECT_EQ(At(kProtIndex).left, selector.left);
}

TEST_F(ProtFillFrameTest, FontChangeStretchesTheListOnlyWithRoomForTwoLines) {
  Settings_Setup.ProtListFontSize = 12;
  ScreenFactor_MacEnv = 1.0;
  ASSERT_TRUE(editor_.Open());
  Rect& list = editor_.Item(kList).ItemRect;
  // Two lines of 18 points need more than 36 points below the list's top and a margin of 3.
  for (const int room : {36, 37}) {
    list.bottom = list.top + 10;
    Window().bottom = list.top + 3 + room;
    ResizeProc_ProtFill(kList);
    EXPECT_EQ(list.bottom, room == 36 ? list.top + 10 : Window().bottom - 20) << room;
  }
}

TEST_F(ProtFillFrameTest, ColoursMarkTheListButtonsAndCaptions) {
  Settings_Setup.BackRGB = {1000, 2000, 3000};
  Settings_Setup.ButtonRGB = {4000, 5000, 6000};
  ASSERT_TRUE(editor_.Open());
  const RGBColor pale = {65535, 65535, 59391};
  auto same = [](const RGBColor& a, const RGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
  };
  EXPECT_TRUE(same(editor_.Item(kList).Background, pale));
  for (int32_t item : {kUp, kDown})
    EXPECT_TRUE(same(editor_.Item(item).Background, Settings_Setup.ButtonRGB)) << item;
  for (int32_t item : {kBackPane, kRepeatNH})
    EXPECT_TRUE(same(editor_.Item(item).Background, Settings_Setup.BackRGB)) << item;
  Settings_Setup.BackRGB = {7000, 8000, 9000};
  ResetColors_ProtFill();
  EXPECT_TRUE(same(editor_.Item(kBackPane).Background, Settings_Setup.BackRGB));
}

TEST_F(ProtFillFrameTest, KeyItemsStoreAndShowTheKeyWithoutModifiers) {
  ASSERT_TRUE(editor_.Open());
  FillWaitKeyProcs_ProtFill();
  for (int32_t item : {kWaitKey, kIfKey}) {
    SCOPED_TRACE(item);
    DialogItem& i = editor_.Item(item);
    EXPECT_EQ(i.ValueType, kByteValue);
    EXPECT_EQ(i.Justification, 1);
    // Unbound, a click captures nothing and the item shows no key.
    i.Variable = nullptr;
    i.ExecuteProc();
    i.UpdateProc();
    EXPECT_STREQ(i.Text, "");

    ProtocolKey key = {0, 0};
    i.Variable = &key;
    Again_ANSIEvents = true;
    AgainKey_ANSIEvents = 2;
    AgainCharacter_ANSIEvents = 'k';
    AgainModifiers_ANSIEvents = 1 | 2;  // shift and command
    FoundWindow_ANSIEvents = nullptr;
    i.ExecuteProc();
    EXPECT_EQ(key.KeyCode, 2);
    EXPECT_EQ(key.Char, 'k');
    // The capture shows the pane again, which binds the item to the current event (none
    // here): the test binds it to its key once more.
    i.Variable = &key;
    i.UpdateProc();
    char plain[80] = "";
    KeyToString_ModDialogUt(2, 'k', 0, plain);
    EXPECT_STREQ(i.Text, plain);
    EXPECT_STRNE(plain, "");
  }
}

}  // namespace
