// The colour picker, the font picker and the "Color Selection" window of interface colours.
#include <gtest/gtest.h>

#include <string>

#include "ButtonColors.h"
#include "DialogTestRig.h"
#include "Events.h"
#include "FontPicker.h"
#include "Fonts.h"
#include "ModColorPicker.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "Setup.h"

namespace {

namespace qp = qm::platform;
using qm::test::DialogTestRig;

TEST(ModColorPickerTest, DimmedColoursAndThePalette) {
  RGBColor dimmed{};
  MakeDimmedRGB_ModColorPicker({0, 32768, 65535}, dimmed);
  // Each part moves halfway to white, rounded down: (32768 + 65535) / 2 gives 49151, and 65535
  // stays as it is.
  EXPECT_EQ(dimmed, (RGBColor{32767, 49151, 65535}));
  RGBColor c{};
  WIN32sIndexToColor_ModColorPicker(8, c);
  EXPECT_EQ(c, (RGBColor{49152, 49152, 49152}));
  for (int32_t index : {16, 255, -1}) {
    // Filled with other values first, so black must have been written by the call and not left
    // over from the last pass.
    c = {1, 2, 3};
    WIN32sIndexToColor_ModColorPicker(index, c);
    EXPECT_EQ(c, (RGBColor{0, 0, 0})) << index;
  }
}

TEST(ModColorPickerTest, TheChooserStartsFromTheColourAndMayBeCancelled) {
  DialogTestRig rig;
  RGBColor colour{100, 200, 300};
  // Answers are queued before the call, because the chooser takes its answer while the call is
  // running.
  qp::QueueAnswer(qp::AnswerColor(1, 2, 3));
  GetColor_ModColorPicker(colour, 0, -5);
  EXPECT_EQ(colour, (RGBColor{1, 2, 3}));
  ASSERT_EQ(qp::Transcript().size(), 1u);
  EXPECT_EQ(qp::Transcript()[0].title, "Color Picker");
  // The prompt appears 100 to the right of and 3 below the position used. Here 0 and -5 are
  // replaced by 80 each, giving 180, 83; below, 50 and 60 give 150, 63.
  EXPECT_EQ(qp::Transcript()[0].texts[0], "at 180, 83");
  EXPECT_EQ(qp::Transcript()[0].texts[1], "100, 200, 300");

  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::Color));
  GetColor_ModColorPicker(colour, 50, 60);
  // A cancelled chooser leaves the caller's colour as the first one set it.
  EXPECT_EQ(colour, (RGBColor{1, 2, 3}));
  EXPECT_EQ(qp::Transcript()[1].texts[0], "at 150, 63");
}

TEST(FontListTest, InstalledFamiliesHaveNumbersAndUniqueNames) {
  const auto fonts = qp::InstalledFontFamilies();
  ASSERT_FALSE(fonts.empty());
  EXPECT_LE(fonts.size(), 256u);
  for (size_t i = 0; i < fonts.size(); ++i) {
    EXPECT_EQ(qp::FontNumberOf(fonts[i].name), fonts[i].number) << fonts[i].name;
    if (i > 0) {
      EXPECT_NE(fonts[i].name, fonts[i - 1].name);
    }
  }
}

// Acts on the font picker from inside its modal loop: the first idle pass runs `step`.
void (*gStep)(DialogRecord* picker) = nullptr;
// Holds the picker's place while it is open, for checks made after the modal call has returned.
qp::Rect gPlaced{};
// Dialogs other than the font picker are passed over by name. The step is copied and gStep cleared
// before it runs, so it acts only once even if the step itself leads back into this filter.
void PickerFilter(TerminalRecord*, DialogRecord* dialog, KeyCode&, uint8_t&, ModifierSet&, bool) {
  if (gStep == nullptr || dialog == nullptr || std::string(dialog->IDName) != "FontPicker") return;
  gPlaced = dialog->MacWindow->contentRect();
  auto step = gStep;
  gStep = nullptr;
  step(dialog);
}

class FontPickerTest : public ::testing::Test {
 protected:
  // GetFont_FontPicker runs its own modal loop and returns only when the picker ends, so the test
  // has to act through this hook. TearDown must remove it again because it is global.
  void SetUp() override { UserEventFilter_ModDialogTools = PickerFilter; }
  void TearDown() override { UserEventFilter_ModDialogTools = NoFilterProc_ModDialogUt; }
  DialogTestRig rig_;
};

TEST_F(FontPickerTest, DoneReturnsTheChosenFontAndCancelKeepsTheOld) {
  const int16_t courier = int16_t(Courier_Graphics);
  int16_t font = courier, size = 12;
  gStep = [](DialogRecord* picker) {
    *static_cast<int16_t*>(picker->Items[4]->Variable) = 24;  // the size field
    // Item 1 is Done. It hands back the 24 written straight into the variable behind item 4, while
    // the font stays as it was.
    Execute_ModDialog(picker, 1);
  };
  GetFont_FontPicker(font, size, false, 0, 0);
  // Opening it did not complain of its own name.
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(font, courier);
  EXPECT_EQ(size, 24);
  // A position of 0, 0 falls back to 80, 80.
  EXPECT_EQ(gPlaced.left, 80);
  EXPECT_EQ(gPlaced.top, 80);

  // Item 2 is Cancel, so the size is still the 24 from the first round.
  gStep = [](DialogRecord* picker) { Execute_ModDialog(picker, 2); };
  GetFont_FontPicker(font, size, true, 100, 120);
  EXPECT_EQ(font, courier);
  EXPECT_EQ(size, 24);

  // A font that is not listed selects the first entry, which Done returns.
  font = 9999;
  gStep = [](DialogRecord* picker) { Execute_ModDialog(picker, 1); };
  GetFont_FontPicker(font, size, false, 100, 120);
  EXPECT_EQ(font, qp::InstalledFontFamilies().front().number);
}

class ButtonColorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_ButtonColors();
    broadcasts_.clear();
  }
  void TearDown() override {
    // The module is shut down before the settings are restored, the reverse of SetUp.
    Shutdown_ButtonColors();
    Settings_Setup = saved_;
  }
  DialogItem& Item(int32_t i) { return *qm::button_colors::Window()->Items[i]; }
  void Click(int32_t i) { Execute_ModDialog(qm::button_colors::Window(), i); }

  DialogTestRig rig_;
  SettingsRecord saved_;
  // Static so that the Broadcast lambda reaches it without a capture. It outlives a single test,
  // which is why SetUp clears it.
  static inline std::vector<int32_t> broadcasts_;
};

TEST_F(ButtonColorsTest, TryItUndoAndTheColoursOfTheButtons) {
  SettingsRecord& s = Settings_Setup;
  s.ButtonRGB = {65535, 52428, 0};
  s.TermWBackRGB = {11, 22, 33};
  // Taken after the two colours are set and before the window opens, so it holds what Undo must
  // bring back.
  const SettingsRecord before = s;
  // Another window hears the colour changes.
  qm::test::SpecDialog other{{{kButtonItem, "Go", "Go", 10, 30, 60, 20}}};
  ASSERT_TRUE(other.Open("Other"));
  other.record.Procs.Broadcast = [](int32_t message) {
    broadcasts_.push_back(message);
    return true;
  };

  Select_ButtonColors();
  DialogRecord* w = qm::button_colors::Window();
  ASSERT_TRUE(w->Open);
  EXPECT_TRUE(w->Shown);
  EXPECT_STREQ(w->Items[0]->Text, "Color Selection");
  // Opening it does not complain of its own name: macros name it with one word.
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_STREQ(w->WindowName, "ButtonColors");
  // Each colour button shows its setting as its own background; item 8 belongs to ButtonRGB and
  // item 16 to WBackRGB.
  EXPECT_EQ(Item(8).Background, s.ButtonRGB);
  EXPECT_EQ(Item(16).Background, s.WBackRGB);

  // Picking changes the button only: dark colours get white text.
  qp::QueueAnswer(qp::AnswerColor(0, 0, 0));
  Click(8);
  EXPECT_EQ(Item(8).Background, (RGBColor{0, 0, 0}));
  EXPECT_TRUE(Item(8).DarkBackground);
  // The pick is held in the window until Try It or Done copies it to the settings.
  EXPECT_EQ(s.ButtonRGB, before.ButtonRGB);
  qp::QueueAnswer(qp::AnswerColor(65535, 65535, 65535));
  Click(16);
  EXPECT_FALSE(Item(16).DarkBackground);

  Click(3);  // Try It
  EXPECT_EQ(s.ButtonRGB, (RGBColor{0, 0, 0}));
  EXPECT_EQ(s.WBackRGB, (RGBColor{65535, 65535, 65535}));
  // This colour was not picked, so Try It must leave it alone.
  EXPECT_EQ(s.TermWBackRGB, before.TermWBackRGB);
  // Two colours changed, but the other windows get a single message 2.
  EXPECT_EQ(broadcasts_, (std::vector<int32_t>{2}));

  // A second Try It, then Undo: back to the colours the window started with.
  qp::QueueAnswer(qp::AnswerColor(1000, 1000, 1000));
  Click(6);
  Click(3);
  Click(2);  // Undo
  // Undo goes back past both Try It clicks, not just the last one, and also resets the button
  // backgrounds.
  EXPECT_EQ(s.ButtonRGB, before.ButtonRGB);
  EXPECT_EQ(s.TextRGB, before.TextRGB);
  EXPECT_EQ(s.WBackRGB, before.WBackRGB);
  EXPECT_EQ(s.TermWBackRGB, before.TermWBackRGB);
  // Undo changes colours too, so the other windows must be told again.
  EXPECT_EQ(broadcasts_.back(), 2);
  EXPECT_EQ(Item(8).Background, before.ButtonRGB);

  // Done applies and hides.
  qp::QueueAnswer(qp::AnswerColor(5, 6, 7));
  Click(4);
  Click(1);
  // Done applies the new pick without a Try It before it.
  EXPECT_EQ(s.HardRGB, (RGBColor{5, 6, 7}));
  EXPECT_FALSE(w->Shown);
  EXPECT_TRUE(w->ModalDone);
}

}  // namespace
