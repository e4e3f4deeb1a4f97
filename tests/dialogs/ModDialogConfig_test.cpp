// The item configuration window: choosing the item, applying fields, key capture and pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "ANSIBase.h"
#include "ANSIEvents.h"
#include "Cursors.h"
#include "DialogTestRig.h"
#include "MacroItem.h"
#include "MacrosTools.h"
#include "ModDialogConfig.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "TermIO.h"

namespace {

namespace qp = qm::platform;
using qm::test::DialogTestRig;
using qm::test::SpecDialog;

// The next event the window's terminal reads.
void Inject(KeyCode key, uint8_t character = 0, ModifierSet modifiers = 0) {
  Again_ANSIEvents = true;
  AgainKey_ANSIEvents = key;
  AgainCharacter_ANSIEvents = character;
  AgainModifiers_ANSIEvents = modifiers;
  FoundWindow_ANSIEvents = nullptr;
  LastKeyCode_ANSIBase = key;
}

// Events handed out one per pass of a modal loop, through the user event filter.
std::vector<std::function<void()>> gPasses;
void StepFilter(TerminalRecord*, DialogRecord*, KeyCode&, uint8_t&, ModifierSet&, bool) {
  if (gPasses.empty()) return;
  auto next = gPasses.front();
  gPasses.erase(gPasses.begin());
  next();
}

char gName[40] = "Cell 1";
char gSecret[20] = "abc";
double gGain = 2.5;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_MacrosTools();
    InitModule_ModDialogConfig();
    UserEventFilter_ModDialogTools = StepFilter;
    gPasses.clear();
    Assign_Strings(gName, "Cell 1");
    Assign_Strings(gSecret, "abc");
    ASSERT_TRUE(dlg_.Open("Osci", 400, 220));
    DialogRecord* d = &dlg_.record;
    FillEdittextField_ModDialogUt(d, 3, gName, 39);
    FillEdittextField_ModDialogUt(d, 8, gSecret, 19);
    d->Items[8]->Password = true;
    FillProcField_ModDialogUt(d, 5, &gGain, nullptr, nullptr);
    Assign_Strings(d->Items[5]->KindPart.CaptionCopy, "G=");
  }
  void TearDown() override {
    UserEventFilter_ModDialogTools = NoFilterProc_ModDialogUt;
    Shutdown_ModDialogConfig();
    qm::dialog::ResetMacroNotation();
    qp::ClearPointerScript();
  }

  DialogRecord* Window() { return qm::config::Window(); }
  DialogItem& Field(int i) { return *Window()->Items[i]; }
  int32_t& Number(int i) { return *static_cast<int32_t*>(Field(i).Variable); }
  char* TextOf(int i) { return static_cast<char*>(Field(i).Variable); }
  void Press(int i) { Execute_ModDialog(Window(), i); }
  void Configure(int32_t item) { ConfigureDialog_ModDialogConfig(&dlg_.record, item, nullptr); }
  void Goto(const std::string& text) {
    Assign_Strings(TextOf(6), 79, text.c_str(), int(text.size()) - 1);
    Press(6);
  }
  std::string LastAlertLine() {
    return qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().back();
  }

  DialogTestRig rig_;
  SpecDialog dlg_{{{kButtonItem, "Go", "Go", 10, 30, 60, 20},
                   {kCheckBoxItem, "Filter", "Filter", 100, 50, 90, 20},
                   {kEditTextItem, "Name", "", 10, 80, 160, 20},
                   {kDragItem, "OFFSET", "", 10, 110, 80, 20},
                   {kFramedNumberItem, "Gain", "", 100, 110, 80, 20},
                   {kListItem, "Chan", "", 200, 30, 80, 20},
                   {kSwitchItem, "Run", "Run", 200, 60, 80, 20},
                   {kEditTextItem, "Password", "", 200, 90, 80, 20},
                   {kTextItem, "Info", "Info", 200, 120, 80, 20},
                   {kButtonItem, "B10", "B10", 10, 150, 40, 20},
                   {kButtonItem, "B11", "B11", 60, 150, 40, 20},
                   {kButtonItem, "Last", "Last", 110, 150, 40, 20}},
                  [](DialogRecord* d) {
                    FillDragField_ModDialogUt(d, 4, "mV", 1, kLongRealValue, 8, 2, 0.5, -10, 10,
                                              1, false, 0);
                    FillDragField_ModDialogUt(d, 5, "", 1, kLongRealValue, 8, 2, 0.5, -10, 10,
                                              1, false, 0);
                  },
                  [](DialogRecord* d) {
                    CreateMenuList_ModDialogUt(d, 6, "");
                    AddListItem_ModDialogUt(d, 6, "AD-0");
                    AddListItem_ModDialogUt(d, 6, "AD-1");
                  }};
};

TEST_F(ConfigTest, GotoItemByNumberNameOrZero) {
  Configure(1);
  ASSERT_TRUE(Window()->Open);
  // Opening it does not complain of its own name: macros name it with one word.
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_STREQ(Window()->WindowName, "ItemConfig");
  EXPECT_STREQ(Window()->Items[0]->Text, "Configure: \"Go\" (button)");
  struct Case {
    const char* text;
    int32_t item;       // the configured item afterwards
    const char* alert;  // the alert line written, or nullptr
  };
  const Case cases[] = {
      {" 12 ", 12, nullptr},
      {"Offset", 4, nullptr},
      {"0", 0, nullptr},
      {"13", 0, "## Error converting \"13\" to index of target item. ## "},
      {"1x", 0, "## Error converting \"1x\" to index of target item. ## "},
      {"Nothing", 0, "#  Error: Item with name \"Nothing\" not found. ## "},
      {"2", 2, nullptr}};
  for (const Case& c : cases) {
    qm::ConsoleAlertLines().clear();
    Goto(c.text);
    EXPECT_EQ(qm::config::SelectedItem(), c.item) << c.text;
    EXPECT_EQ(LastAlertLine(), c.alert != nullptr ? c.alert : "") << c.text;
    if (c.alert == nullptr) {
      EXPECT_STREQ(TextOf(6), std::to_string(c.item).c_str());
    }
  }
  Goto("0");
  EXPECT_STREQ(Window()->Items[0]->Text, "Dialog: Osci");
  Goto("Offset");
  EXPECT_STREQ(Window()->Items[0]->Text, "Configure: \"OFFSET\" (drag)");
  EXPECT_STREQ(TextOf(22), "-----");
  EXPECT_TRUE(Field(39).Visible);  // number formats for drag items
}

TEST_F(ConfigTest, MovingACheckBoxMovesItsBoxAndHidingDisables) {
  Configure(2);
  const Rect box = dlg_.Item(2).KindPart.Boxes.Box;
  ASSERT_EQ(Number(8), 100);
  ASSERT_EQ(Number(10), 50);
  Number(8) = 120;
  Number(10) = 40;
  Press(3);  // Update
  const DialogItem& item = dlg_.Item(2);
  EXPECT_EQ(item.ItemRect.left, 120);
  EXPECT_EQ(item.ItemRect.bottom, 40);
  EXPECT_EQ(item.ItemRect.right, 210);
  EXPECT_EQ(item.ItemRect.top, 20);
  EXPECT_EQ(item.KindPart.Boxes.Box.left, box.left + 20);
  EXPECT_EQ(item.KindPart.Boxes.Box.top, box.top - 10);
  Number(12) = 60;  // a new width leaves the box where it is
  Press(3);
  EXPECT_EQ(dlg_.Item(2).KindPart.Boxes.Box.left, box.left + 20);
  EXPECT_EQ(dlg_.Item(2).ItemRect.right, 180);

  *static_cast<bool*>(Field(37).Variable) = false;  // visible
  Press(3);
  EXPECT_FALSE(dlg_.Item(2).Visible);
  EXPECT_FALSE(dlg_.Item(2).Enabled);

  // Going to another item restores the first one as it was before its configuration.
  Goto("1");
  EXPECT_TRUE(dlg_.Item(2).Visible);
  EXPECT_EQ(dlg_.Item(2).ItemRect.left, 100);
  EXPECT_EQ(dlg_.Item(2).KindPart.Boxes.Box.left, box.left);
}

TEST_F(ConfigTest, TextsAreCommittedOnDoneByKind) {
  Configure(3);
  EXPECT_STREQ(TextOf(22), "Cell 1");
  Assign_Strings(TextOf(22), 80, "Cell 2", 5);
  Press(2);  // Cancel: no text is committed
  EXPECT_STREQ(gName, "Cell 1");
  EXPECT_FALSE(Window()->Shown);
  Configure(3);
  Assign_Strings(TextOf(22), 80, "Cell 2", 5);
  Press(1);  // Done
  EXPECT_STREQ(gName, "Cell 2");

  // A password is shown as asterisks and never written back.
  Configure(8);
  EXPECT_STREQ(TextOf(22), "***");
  Press(1);
  EXPECT_STREQ(gSecret, "abc");

  // A framed number's caption; a drag item's text field is not taken.
  Configure(5);
  EXPECT_STREQ(TextOf(22), "G=");
  Assign_Strings(TextOf(22), 80, "Gain:", 4);
  Press(1);
  EXPECT_STREQ(dlg_.Item(5).KindPart.CaptionCopy, "Gain:");
  Configure(4);
  Assign_Strings(TextOf(22), 80, "typed", 4);
  Press(1);
  EXPECT_STRNE(dlg_.Item(4).Text, "typed");

  // Only lists show the second key field; the title names the macro-less kind.
  Configure(6);
  EXPECT_TRUE(Field(33).Visible);
  Configure(7);
  EXPECT_FALSE(Field(33).Visible);
  EXPECT_TRUE(Field(4).Visible);  // a switch has an alternate colour
}

TEST_F(ConfigTest, KeyCaptureTakesCancelsOrRemovesKeys) {
  Configure(1);
  // Any modifier: shift-command-a becomes the character A without modifiers.
  *static_cast<bool*>(Field(44).Variable) = true;
  Inject(2, 'a', 1 | 2);
  Press(34);
  EXPECT_EQ(dlg_.Item(1).CmdKey, 0);  // not applied before Update or Done
  Press(3);
  EXPECT_EQ(dlg_.Item(1).CmdKey, 2);
  EXPECT_EQ(dlg_.Item(1).CmdChar, 'A');
  EXPECT_EQ(dlg_.Item(1).CmdModifiers, 0);
  EXPECT_NE(qm::console_record::Text().find("New key: "), std::string::npos);

  // TAB beeps and waits; Enter cancels.
  KeyCode key = 2;
  uint8_t character = 'x';
  ModifierSet modifiers = 1;
  Inject(2, 9);
  gPasses = {[] { Inject(17); }};
  EXPECT_FALSE(SelectKey_ModDialogConfig(Window(), 34, key, character, modifiers, false));
  EXPECT_EQ(character, 'x');
  EXPECT_STREQ(Field(34).Text, "com-x");
  // A click cancels; command-Delete removes the key.
  Inject(48);
  EXPECT_FALSE(SelectKey_ModDialogConfig(Window(), 34, key, character, modifiers, false));
  Inject(47);
  EXPECT_TRUE(SelectKey_ModDialogConfig(Window(), 34, key, character, modifiers, false));
  EXPECT_EQ(key, 0);
  EXPECT_EQ(character, 0);
  EXPECT_EQ(modifiers, 0);

  // Held modifiers are shown after the current key.
  key = 2, character = 'x', modifiers = 1;
  qp::ScriptPointer({{{5, 5}, false, uint16_t(qp::kModShift | qp::kModCommand)}});
  qp::SamplePointer();
  static std::string shown;
  Flush_ANSITerm();  // window events of the set-up would end the capture
  gPasses = {[] {}, [] {
               shown = qm::config::Window()->Items[34]->Text;
               Inject(17);
             }};
  EXPECT_FALSE(SelectKey_ModDialogConfig(Window(), 34, key, character, modifiers, false));
  EXPECT_EQ(shown, "com-x>sh-com");
}

TEST_F(ConfigTest, FontSizeAndKeysReachTheItemOnDone) {
  Configure(12);
  Flush_ANSITerm();
  gPasses = {[] {
    DialogRecord* picker = nullptr;
    ASSERT_TRUE(WindowNameToDialogPtr_ModDialogLoop("FontPicker", picker));
    *static_cast<int16_t*>(picker->Items[4]->Variable) = 20;
    Execute_ModDialog(picker, 1);
  }};
  Press(29);
  EXPECT_EQ(Number(30), 20);
  EXPECT_EQ(dlg_.Item(12).Size, 10);  // applied by Done only
  Inject(2, 'k', 1);
  Press(34);
  dlg_.record.HighestKeyItem = 0;
  Press(1);
  EXPECT_EQ(dlg_.Item(12).Size, 20);
  EXPECT_EQ(dlg_.Item(12).CmdChar, 'k');
  // Leaving the window makes the dialog's key search start from the item with the new key.
  Window()->Procs.Deactivate();
  EXPECT_EQ(dlg_.record.HighestKeyItem, 12);
}

TEST_F(ConfigTest, WindowPictureAndColours) {
  Configure(0);
  EXPECT_EQ(Number(12), 400);
  Number(12) = 300;
  Press(3);
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(&dlg_.record, top, left, height, width);
  EXPECT_EQ(width, 300);

  const std::string typed = rig_.dir.path() + "/Osci.txt";
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, typed));
  Press(47);
  EXPECT_TRUE(qp::TranscriptContains("Dialog.Pict"));
  const std::string saved = rig_.dir.path() + "/Osci.Pict";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_GT(std::filesystem::file_size(saved), 512u);
  EXPECT_EQ(GetOutputDevice_Graphics(dlg_.record.GraphWin), 0);

  // Colours go into the item at once.
  Configure(7);
  qp::QueueAnswer(qp::AnswerColor(1, 2, 3));
  Press(4);
  EXPECT_EQ(dlg_.Item(7).KindPart.AltColor, (RGBColor{1, 2, 3}));
  qp::QueueAnswer(qp::AnswerColor(4, 5, 6));
  Press(5);
  EXPECT_EQ(dlg_.Item(7).Background, (RGBColor{4, 5, 6}));
  EXPECT_FALSE(qm::dialog::BoundBoolean(&dlg_.Item(7)));
  Press(1);
  EXPECT_EQ(dlg_.Item(7).Background, (RGBColor{4, 5, 6}));  // kept by Done
}

// Random numbers played into the rectangle, position, size, length and digits fields (in and out
// of their limits), random flags, ended at random by Done, Cancel or Update: the item takes
// exactly the fields as shown, a number beyond a field's limits refused; its bindings,
// procedures and value stay.
TEST_F(ConfigTest, RandomFieldsReachTheItemWithinTheirLimitsAndNothingElse) {
  std::mt19937 rng(20261214);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct Limits {
    int32_t field, lo, hi;
  };
  const Limits numbers[] = {{8, -4000, 4000}, {10, -4000, 4000}, {12, -4000, 4000},
                            {14, -4000, 4000}, {16, 0, 1000},    {18, 0, 1000},
                            {25, 0, 79},       {27, 0, 20},      {30, 5, 48}};
  auto play = [this](int32_t field, int32_t value) {
    MacroItem action{};
    action.ItemNumber = int16_t(field);
    if (Field(field).Kind == kCheckBoxItem)
      action.Value.Bytes[0] = uint8_t(value);
    else
      action.Value.Int32 = value;
    PlaybackItem_ModDialog(Window(), action, true);
  };
  for (int round = 0; round < 60; ++round) {
    const int32_t target = pick(1, 12);
    Configure(target);
    ASSERT_EQ(qm::config::SelectedItem(), target);
    const DialogItem before = dlg_.Item(target);
    const uint8_t kind = before.Kind;
    const bool lengthAndDigits = kind == kMultiCheckItem || kind == kFramedNumberItem || kind == kDragItem;
    int32_t shown[31] = {};
    for (const Limits& n : numbers) shown[n.field] = Number(n.field);
    bool flags[47] = {};
    for (int32_t f : {36, 37, 38, 43, 44, 46}) flags[f] = *static_cast<bool*>(Field(f).Variable);
    std::string steps;
    for (int step = pick(1, 8); step > 0; --step) {
      if (pick(0, 3) == 0) {
        const int32_t f = std::vector<int32_t>{36, 37, 38, 43, 44, 46}[size_t(pick(0, 5))];
        const bool on = pick(0, 1) == 1;
        play(f, on);
        flags[f] = on;
        steps += " flag" + std::to_string(f);
        continue;
      }
      const Limits& n = numbers[size_t(pick(0, 8))];
      int32_t v = pick(n.lo, n.hi);
      if (pick(0, 3) == 0) v = pick(0, 1) == 1 ? n.hi + pick(1, 100000) : n.lo - pick(1, 100000);
      // The offset and baseline fields: 0 lets the item place its text itself.
      if ((n.field == 16 || n.field == 18) && v <= 0) v = 1;
      play(n.field, v);
      if ((n.field == 25 || n.field == 27) && !lengthAndDigits) {
        steps += " disabled" + std::to_string(n.field);
        continue;
      }
      // A value beyond the field's limits is refused, and the field keeps what it showed.
      if (v >= n.lo && v <= n.hi) shown[n.field] = v;
      steps += " n" + std::to_string(n.field) + "=" + std::to_string(v);
    }
    const std::string where = "round " + std::to_string(round) + " item " + std::to_string(target) + ":" + steps;
    for (const Limits& n : numbers) ASSERT_EQ(Number(n.field), shown[n.field]) << where << " field " << n.field;
    const int ending = pick(0, 2);
    Press(ending == 0 ? 1 : ending == 1 ? 2 : 3);
    const DialogItem& item = dlg_.Item(target);
    const Rect want{int16_t(shown[10] - shown[14]), int16_t(shown[8]), int16_t(shown[10]),
                    int16_t(shown[8] + shown[12])};
    EXPECT_EQ(item.ItemRect.top, want.top) << where;
    EXPECT_EQ(item.ItemRect.left, want.left) << where;
    EXPECT_EQ(item.ItemRect.bottom, want.bottom) << where;
    EXPECT_EQ(item.ItemRect.right, want.right) << where;
    if (before.Justification != 1) {
      EXPECT_EQ(item.TextOffset, shown[16]) << where;
    }
    EXPECT_EQ(item.Baseline, shown[18]) << where;
    EXPECT_EQ(item.Size, shown[30]) << where;
    if (lengthAndDigits) {
      EXPECT_EQ(item.Width, shown[25]) << where;
      EXPECT_EQ(item.Precision, shown[27]) << where;
    } else {
      EXPECT_EQ(item.Width, before.Width) << where;
      EXPECT_EQ(item.Precision, before.Precision) << where;
    }
    EXPECT_EQ(item.Executable, flags[36]) << where;
    EXPECT_EQ(item.Visible, flags[37]) << where;
    EXPECT_EQ(item.Enabled, flags[38] && flags[37]) << where;
    EXPECT_EQ(item.KeyOnlyInFront, flags[43]) << where;
    EXPECT_EQ(item.AnyModifiers, flags[44]) << where;
    EXPECT_EQ(item.DarkBackground, flags[46]) << where;
    EXPECT_EQ(item.Kind, before.Kind) << where;
    EXPECT_EQ(item.Variable, before.Variable) << where;
    EXPECT_EQ(item.ExecuteProc, before.ExecuteProc) << where;
    EXPECT_EQ(item.UpdateProc, before.UpdateProc) << where;
    EXPECT_EQ(item.Minimum, before.Minimum) << where;
    EXPECT_EQ(item.Maximum, before.Maximum) << where;
    EXPECT_EQ(item.KindPart.List.Entries, before.KindPart.List.Entries) << where;
    if (HasFailure()) return;
    if (ending == 2) Press(2);  // Update leaves the window up
  }
}

}  // namespace
