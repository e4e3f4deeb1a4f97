// Value, SetDAC and Command events, item readings and comment expansion against a small test
// window ("Tst") and a test menu ("Probe"); played lines set the items and run the menu items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Alert.h"
#include "Decode.h"
#include "DialogTestRig.h"
#include "IOControls.h"
#include "ITCBase.h"
#include "MacrosTools.h"
#include "ModMenus.h"
#include "ProtDialog.h"
#include "ProtMacros.h"
#include "ProtRun.h"
#include "ProtTestSetup.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"

namespace pf = qm::platform;
using qm::test::ItemSpec;
using qm::test::SpecDialog;

namespace {

// Variables behind the test window's items. They sit at namespace scope because the items hold
// plain pointers to them and the procedures given to the menu and the button are lambdas without
// captures. SetUp resets them before each test, as a value left by one test would change what the
// next one reads.
char words[80] = "";
double gain = 0;
int16_t count = 0;
bool flag = false;
int alphaRuns = 0;

// Gives each test the same window and menu and the same zeroed values. Tests reach them by name in
// a macro line, "Tst Gain" for a window's item and "@ Probe Alpha" for a menu's, and then look at
// the bound variable, at alphaRuns or at the recorded console lines to see what was played.
class ProtMacrosTest : public ::testing::Test {
protected:
  void SetUp() override {
    qm::ResetAlertScript();
    // The settings are global, so the whole record is copied before anything is zeroed and put
    // back in TearDown. Events write their results into Value and UserParam3, and several tests
    // take 0 as the untouched state.
    savedSettings_ = Settings_Setup;
    Settings_Setup.WriteEvents = false;
    for (double& v : Settings_Setup.Value) v = 0;
    Settings_Setup.UserParam3.Value = Settings_Setup.UserParam3.EnteredValue = 0;
    qm::ResetRunnerServices();
    InitModule_MacrosTools();
    InitModule_ModMenus();
    IO_Digitizer = {};
    Assign_Strings(words, "");
    gain = 0;
    count = 0;
    flag = false;
    alphaRuns = 0;
    // The window has to be open before Bind, which writes into its items. A failure here ends
    // SetUp and the test body is skipped, but TearDown still runs.
    ASSERT_TRUE(window_.Open("Tst"));
    Assign_Strings(window_.record.WindowName, "Tst");  // the window's name in macro lines
    Bind(&window_.record);
    CreateMenu_ModMenus(menu_, "Probe");
    AppendItem_ModMenus(menu_, "Alpha");
    AppendItem_ModMenus(menu_, "Beta");
    AppendMenu_ModMenus(menu_);
    // Menu items count from 1: Alpha is 1 and records its runs, Beta is 2 and does nothing, so
    // playing Beta leaves no trace in the variables.
    SetItemProc_ModMenus(menu_, 1, [] { ++alphaRuns; });
    SetItemProc_ModMenus(menu_, 2, [] {});
    // Cleared last, after the window and menu are set up, because tests count the alert lines
    // exactly and a line left from the setup would be counted too.
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Settings_Setup = savedSettings_;
    qm::ResetRunnerServices();
    InitModule_ModMenus();
  }

  // Ties items 1 to 4 to the variables above. The numbers follow the order of the specs in
  // window_, so a spec inserted there shifts them here and in the tests that use Item(2) and
  // Item(5). Item 5, Go, gets the macro flag but no variable, which is what the "illegal Item
  // Kind" cases rely on.
  static void Bind(DialogRecord* d) {
    for (int i = 1; i <= d->ItemCount; ++i) d->Items[i]->MacroFlag = 1;
    DialogItem* w = d->Items[1];
    w->ValueType = kStringValue;
    w->Variable = words;
    // One less than the 80 bytes of words, which leaves room for the terminating zero.
    w->Width = 79;
    DialogItem* g = d->Items[2];
    g->Minimum = -1e9;
    g->Maximum = 1e9;
    g->ValueType = kLongRealValue;
    g->Variable = &gain;
    g->NumberFormat = 1;
    // The item shows the variable times 1000: a gain of 0.0123 appears as 12.3, and a played
    // "3.00" stores 0.003.
    g->Scale = 1000;
    g->Width = 12;
    g->Precision = 3;
    DialogItem* c = d->Items[3];
    // The limits are those of int16_t, the type of count.
    c->Minimum = -32768;
    c->Maximum = 32767;
    c->ValueType = kInt16Value;
    c->Variable = &count;
    DialogItem* b = d->Items[4];
    b->ValueType = kBooleanValue;
    b->Variable = &flag;
  }

  // Reads the referenced item and expects the call to return ok. The string handed back through
  // text is the item's shown text on success and the error message on failure, so one helper
  // serves both kinds of test.
  double Read(const char* reference, bool& isNumber, std::string* text = nullptr,
              bool ok = true) {
    double value = 0;
    char shown[256] = "";
    char message[256] = "";
    // Lengths are passed as the highest index, not as a count: strlen - 1 for the reference and
    // 255 for buffers of 256 bytes.
    EXPECT_EQ(GetItemValue_ProtMacros(reference, int(std::strlen(reference)) - 1, false, true,
                                      value, isNumber, shown, 255, message, 255),
              ok)
        << message;
    if (text != nullptr) *text = ok ? shown : message;
    return value;
  }

  // Members are destroyed in reverse order, so with rig_ declared first the window goes away while
  // the rig still exists.
  qm::test::DialogTestRig rig_;
  SpecDialog window_{{{kEditTextItem, "Words", "", 10, 30, 120, 20},
                      {kDragItem, "Gain", "", 10, 60, 120, 20},
                      {kDragItem, "Count", "", 10, 90, 120, 20},
                      {kCheckBoxItem, "Flag", "Flag", 10, 120, 120, 20},
                      {kButtonItem, "Go", "Go", 10, 150, 60, 20}}};
  MenuHandle menu_ = 0;
  SettingsRecord savedSettings_{};
};

// Builds the parameters of a Value event with all else zero; a test adds the copy or the item text
// it needs. In the targets used here 2 is UserParam3, 11 is Value[0] and 15 is Value[4], so a user
// value's target is its array index plus 11.
ValueParams Value(uint8_t target, uint8_t op, double constant) {
  ValueParams p{};
  p.ValueTarget = target;
  p.ValueOp = op;
  p.Value = constant;
  return p;
}

}  // namespace

TEST_F(ProtMacrosTest, InvalidTargetsChangeNothing) {
  // 10 lies just below the first user value's target, 11. Each refusal writes one alert line,
  // hence the three lines expected below.
  for (uint8_t target : {uint8_t(10), uint8_t(43), uint8_t(200)}) {
    ValueParams p = Value(target, 0, 5);
    EXPECT_FALSE(ExecuteValueEvent_ProtMacros(p));
  }
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 3u);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Failed - SET Value: illegal target index.");
  for (double v : Settings_Setup.Value) EXPECT_EQ(v, 0);
  EXPECT_EQ(Settings_Setup.UserParam1.Value, 0);
}

TEST_F(ProtMacrosTest, ArithmeticOnUserValuesAndParameters) {
  // The ops are 0 set, 1 add, 2 subtract, 3 multiply, 4 divide and 5 remainder; 6 leaves the start
  // value as it is. The remainder works on whole numbers and keeps the sign of the start value:
  // 7.4 by 3 gives 1, not 1.4, and -7 by 3 gives -1. A divisor of 0.5 counts as 0 and gives 0, and
  // so does 3e9, which is beyond 32 bits, where plain arithmetic would give 7. Dividing 1 by 0
  // gives infinity, not a failed event.
  struct Case {
    double start;
    uint8_t op;
    double constant;
    double expected;
  } cases[] = {
      {7.4, 5, 3, 1},  {-7, 5, 3, -1}, {7, 5, 0.5, 0},   {7, 5, 3e9, 0},
      {3e9, 5, 3, 0},  {2, 1, 3, 5},   {2, 2, 3, -1},    {2, 3, 3, 6},
      {6, 4, 3, 2},    {4, 6, 9, 4},   {4, 0, 9, 9},     {1, 4, 0, INFINITY},
  };
  for (const Case& c : cases) {
    Settings_Setup.Value[4] = c.start;
    ValueParams p = Value(15, c.op, c.constant);  // user value 5
    EXPECT_TRUE(ExecuteValueEvent_ProtMacros(p));
    EXPECT_EQ(Settings_Setup.Value[4], c.expected) << c.start << " op " << int(c.op);
  }
  // 0 / 0 stands apart from the table because NaN is unequal even to itself, so EXPECT_EQ could
  // not check it. The event still succeeds and writes no alert.
  Settings_Setup.Value[4] = 0;
  ValueParams zero = Value(15, 4, 0);
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(zero));
  EXPECT_TRUE(std::isnan(Settings_Setup.Value[4]));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // A user parameter: its set value follows the current value.
  ValueParams param = Value(2, 0, 1.5);
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(param));
  EXPECT_EQ(Settings_Setup.UserParam3.Value, 1.5);
  EXPECT_EQ(Settings_Setup.UserParam3.EnteredValue, 1.5);
}

// A text item is read as a number with its unit prefix, "12.5m" being 0.0125, or as a time in
// seconds, 01:02:03 being 3600 + 120 + 3 = 3723. Other text is no failure: the read succeeds with
// NaN, isNumber false and the text itself.
TEST_F(ProtMacrosTest, StringItemsReadAsNumbersTimesOrNothing) {
  struct Case {
    const char* text;
    double value;
    bool number;
  } cases[] = {{"12.5m", 0.0125, true},     {"01:02:03", 3723, true},
               {"01:02:03.25", 3723.25, true}, {"word", NAN, false}};
  for (const Case& c : cases) {
    Assign_Strings(words, c.text);
    // Starts true so that "word" has to clear it; for the Count item below it starts false, so
    // that the read has to set it.
    bool isNumber = true;
    std::string text;
    const double v = Read("Tst Words", isNumber, &text);
    EXPECT_EQ(isNumber, c.number) << c.text;
    EXPECT_EQ(text, c.text);
    if (c.number)
      EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    else
      EXPECT_TRUE(std::isnan(v));
  }
  count = 42;
  bool isNumber = false;
  EXPECT_EQ(Read("Tst Count", isNumber), 42);
  EXPECT_TRUE(isNumber);

  std::string message;
  // An unknown name and an item without a value are told apart by their messages: Go is found, but
  // a button holds nothing to read.
  Read("Tst Nowhere", isNumber, &message, false);
  EXPECT_EQ(message, " ## Error: source item not found ## ");
  Read("Tst Go", isNumber, &message, false);
  EXPECT_EQ(message, " ## Error: illegal Item Kind ## ");
}

// A disabled item reads 0 even with its check mark set. That is a successful read, not an error,
// since Read expects true here.
TEST_F(ProtMacrosTest, MenuItemsReadOneOnlyWhenEnabledAndChecked) {
  struct Case {
    bool enabled, checked;
    double value;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  for (const Case& c : cases) {
    EnableItem_ModMenus(menu_, 2, c.enabled);
    CheckItem_ModMenus(menu_, 2, c.checked);
    bool isNumber = false;
    EXPECT_EQ(Read("@ Probe Beta", isNumber), c.value);
  }
}

// Both digits of each part are required, so " 1:02:03" and "01:02:0" are refused. A point with
// nothing after it is accepted and adds no fraction. The position counts from 0: 6 skips "time: "
// and lands on the first digit of the hours.
TEST_F(ProtMacrosTest, TimesNeedTheWholeTimeAndReadFractionsOnlyWhileTheTextGoesOn) {
  struct Case {
    const char* text;
    int32_t position;
    bool time;
    double seconds;
  } cases[] = {{" 1:02:03", 0, false, 0},      {"01:02:0", 0, false, 0},
               {"01:02:03.", 0, true, 3723},   {"01:02:03.5", 0, true, 3723.5},
               {"01:02:03.125", 0, true, 3723.125},
               {"time: 00:00:10.5", 6, true, 10.5}};
  for (const Case& c : cases) {
    double s = -1;
    EXPECT_EQ(TimeToValue_ProtMacros(c.text, int(std::strlen(c.text)) - 1, c.position, s), c.time)
        << c.text;
    if (c.time) {
      EXPECT_NEAR(s, c.seconds, 1e-9) << c.text;
    }
  }
}

TEST_F(ProtMacrosTest, CopiesPlayTheCommandForTheTargetsKind) {
  // A menu item is chosen by "checked" only while it carries no check mark, by "unchecked"
  // only while it does.
  struct Case {
    double value;
    bool checkedBefore;
    std::string command;
    int runs;
  } cases[] = {
      {0.0005, false, "@ Probe Alpha unchecked", 0},
      {0.0005, true, "@ Probe Alpha unchecked", 1},
      {1, false, "@ Probe Alpha checked", 1},
      {1, true, "@ Probe Alpha checked", 0},
  };
  for (const Case& c : cases) {
    // Set for each case because Alpha's procedure changes only the counter, not the mark.
    CheckItem_ModMenus(menu_, 1, c.checkedBefore);
    alphaRuns = 0;
    // Op 0 first stores the value in user value 1; CopyMode 1 then passes it on to the target. For
    // a menu item 0.0005 counts as zero and is written as "unchecked".
    ValueParams p = Value(11, 0, c.value);
    p.CopyMode = 1;
    Assign_Strings(p.CopyTarget, "@ Probe Alpha");
    EXPECT_TRUE(ExecuteValueEvent_ProtMacros(p)) << c.command;
    EXPECT_EQ(std::string(qm::ResultLine()), c.command);
    EXPECT_EQ(alphaRuns, c.runs) << c.command << " checked before: " << c.checkedBefore;
  }

  // An integer item gets the rounded value: 2.6 is written and stored as 3.
  ValueParams p = Value(11, 0, 2.6);
  p.CopyMode = 1;
  Assign_Strings(p.CopyTarget, "Tst Count");
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(p));
  EXPECT_EQ(std::string(qm::ResultLine()), "Tst Count 3");
  EXPECT_EQ(count, 3);

  // An item shows its variable times its scale, so the copy writes the scaled value and playing
  // it sets the variable itself, in every number format.
  char expected[64] = "Tst Gain ";
  // The expected line uses the program's own number formatter, so the test does not fix the
  // digits. 12.3 is 0.0123 times Gain's scale of 1000, and 12 is the item's width from Bind.
  Engineering_Decode(12.3, expected, 12);
  p = Value(11, 0, 0.0123);
  p.CopyMode = 1;
  Assign_Strings(p.CopyTarget, "Tst Gain");
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(p));
  EXPECT_EQ(std::string(qm::ResultLine()), expected);
  EXPECT_NEAR(gain, 0.0123, 1e-12);

  // Zeroed so that the second copy has to set the gain again. The number format changes from 1 to
  // 3, yet the same line is expected.
  gain = 0;
  window_.Item(2).NumberFormat = 3;
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(p));
  EXPECT_EQ(std::string(qm::ResultLine()), expected);
  EXPECT_NEAR(gain, 0.0123, 1e-12);
}

// The event works in two steps: the user value is set first, then the copy is tried. A refused
// copy makes the event return false but does not undo the first step, so the 7 stays. A menu item
// refuses mode 2, a text item mode 3, and a check box or plain button refuses even mode 1.
TEST_F(ProtMacrosTest, RefusedCopiesFailAfterTheTargetWasSet) {
  struct Case {
    const char* target;
    uint8_t mode;
    const char* message;
  } cases[] = {
      {"Tst Nowhere", 1, " ## Error: target item not found ## "},
      {"@ Probe Alpha", 2, " ## Error: illegal operation ## "},
      {"Tst Go", 1, " ## Error: illegal Item Kind ## "},
      {"Tst Flag", 1, " ## Error: illegal Pointer Kind ## "},
      {"Tst Words", 3, " ## Error: only \"copy to\" this item allowed (string type) ## "},
      {"Tst Count", 4, " ## Error: illegal operation ## "},
  };
  for (const Case& c : cases) {
    // Reset in each case so that the 7 found afterwards comes from this event and not from the
    // previous one.
    Settings_Setup.Value[0] = 0;
    ValueParams p = Value(11, 0, 7);
    p.CopyMode = c.mode;
    Assign_Strings(p.CopyTarget, c.target);
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(ExecuteValueEvent_ProtMacros(p)) << c.target;
    EXPECT_EQ(Settings_Setup.Value[0], 7);
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
    EXPECT_EQ(qm::ConsoleAlertLines()[0], c.message);

    // The editor's check must refuse the same parameters with the same words as the run, so a
    // change to one message has to be made on both paths.
    char message[80] = "";
    EXPECT_FALSE(CheckCopyValue_ProtMacros(p, message, 79));
    EXPECT_STREQ(message, c.message);
  }
}

TEST_F(ProtMacrosTest, ItemOperandsCombineAndFailuresLeaveTheTarget) {
  // The operand is the variable itself, not the number shown: 3 * 2 = 6, where the scaled value
  // would give 6000.
  gain = 2;
  Settings_Setup.Value[0] = 3;
  ValueParams p = Value(11, 10, 0);  // MUL with an item
  Assign_Strings(p.ValueText, "Tst Gain");
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(p));
  EXPECT_EQ(Settings_Setup.Value[0], 6);

  // Only the name changes, the op is still MUL. The 6 must survive, as a target written despite
  // the failed lookup would show another value.
  Assign_Strings(p.ValueText, "Tst Missing");
  EXPECT_FALSE(ExecuteValueEvent_ProtMacros(p));
  EXPECT_EQ(Settings_Setup.Value[0], 6);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), " ## Error: source item not found ## ");
}

TEST_F(ProtMacrosTest, InputsAskByTitleOrChoice) {
  // The placeholder in capitals still names the target.
  ValueParams p = Value(2, 28, 0);
  Assign_Strings(p.ValueText, "-- TITLE --");
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(p));
  ASSERT_FALSE(pf::Transcript().empty());
  EXPECT_TRUE(pf::TranscriptContains("Enter User Parameter 3:"));

  // "2|message|b1|b2": two buttons, the second the default; the target is the button number.
  pf::ResetResponder();
  ValueParams c = Value(11, 28, 0);
  Assign_Strings(c.ValueText, "2|Which side?|Left|Right");
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(c));
  // No answer was scripted, so the default button is taken, and its number, counted from 1, is
  // what the target receives.
  EXPECT_EQ(Settings_Setup.Value[0], 2);
  // Exactly one dialog is expected, which holds because the responder was reset after the title
  // prompt above.
  ASSERT_EQ(pf::Transcript().size(), 1u);
  const pf::TranscriptEntry& e = pf::Transcript()[0];
  EXPECT_EQ(e.buttons.size(), 2u) << pf::TranscriptText();

  // A leading 9 is no choice: the text is the prompt of a number entry.
  pf::ResetResponder();
  Assign_Strings(c.ValueText, "9|Which side?");
  EXPECT_TRUE(ExecuteValueEvent_ProtMacros(c));
  EXPECT_TRUE(pf::TranscriptContains("9|Which side?"));
}

TEST_F(ProtMacrosTest, SetDacStartsFromThePresentOutputAndFailsWithoutOutput) {
  InitModule_ITCBase();  // an interface of four DA channels, not opened
  IO_Digitizer.Dac[1].Factor = 1.0;
  IO_Digitizer.Dac[1].PresentValue = 0.5;
  SetDacParams p{};
  p.DacChannel = 1;
  p.DacOp = 1;  // INC
  p.DacValue = 0.25;
  // INC starts from the output's present value: 0.5 + 0.25 = 0.75.
  EXPECT_TRUE(ExecuteSetDacEvent_ProtMacros(p));
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[1].PresentValue, 0.75);

  // In the channel's unit: 0.1 V per unit; the present 0.75 units doubled to 1.5 units.
  IO_Digitizer.Dac[1].Factor = 0.1;
  p.Scaled = 1;
  p.DacOp = 2;  // MUL
  p.DacValue = 2;
  EXPECT_TRUE(ExecuteSetDacEvent_ProtMacros(p));
  EXPECT_NEAR(IO_Digitizer.Dac[1].PresentValue, 1.5, 1e-12);

  // The item is missing, so there is nothing to put out: the event fails and the 1.5 from the step
  // before stays.
  p.DacOp = 5;  // = item
  Assign_Strings(p.DacText, "Tst Missing");
  EXPECT_FALSE(ExecuteSetDacEvent_ProtMacros(p));
  EXPECT_NEAR(IO_Digitizer.Dac[1].PresentValue, 1.5, 1e-12);
}

TEST_F(ProtMacrosTest, CommandsPlayOrAreRefused) {
  EXPECT_TRUE(ExecuteMacroText_ProtMacros("Tst Count 5"));
  EXPECT_EQ(count, 5);
  EXPECT_FALSE(State_StimBase.SkipPeriodic);
  EXPECT_FALSE(ExecuteMacroText_ProtMacros("Nowhere 1"));
  // rfind with position 0 is a test for a prefix. The list of open windows that follows in the
  // message is left unchecked.
  ASSERT_GE(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines().back().rfind("no window is named \"Nowhere\"; the open ", 0),
            0u)
      << qm::ConsoleAlertLines().back();
  EXPECT_TRUE(CheckMacroText_ProtMacros("@ Probe Beta"));
  EXPECT_FALSE(CheckMacroText_ProtMacros("Tst Nowhere"));
}

// A Command line that names an item its window does not have, or a command its menu does not
// have (a protocol file written outside the editor, or by another version), plays nothing:
// the event fails with the cause a partner's Set line of it is refused with, so that the run
// stops there instead of going on as if the line had played. A comment plays as before.
TEST_F(ProtMacrosTest, ACommandNamingWhatIsNotThereFailsWithTheCause) {
  // The doubled spaces are the spacing of a line in a protocol file. The cause lists the items in
  // window order, so it changes with the specs in window_.
  const struct {
    const char* line;
    const char* cause;
  } cases[] = {
      {"Tst  Gian  3.00",
       "the window \"Tst\" has no item \"Gian\"; its items are named \"Words\", \"Gain\", "
       "\"Count\", \"Flag\" and \"Go\""},
      {"@  Probe  Gamma", "the menu \"Probe\" has no command \"Gamma\""},
  };
  for (const auto& c : cases) {
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(ExecuteMacroText_ProtMacros(c.line, int(std::strlen(c.line)) - 1)) << c.line;
    ASSERT_FALSE(qm::ConsoleAlertLines().empty()) << c.line;
    // The cause has to open the first line written; the text after it and later lines are left
    // free.
    EXPECT_EQ(qm::ConsoleAlertLines().front().rfind(c.cause, 0), 0u)
        << qm::ConsoleAlertLines().front();
    EXPECT_FALSE(State_StimBase.SkipPeriodic);
  }
  EXPECT_EQ(gain, 0);
  EXPECT_EQ(alphaRuns, 0);
  EXPECT_TRUE(ExecuteMacroText_ProtMacros("; a note"));
  EXPECT_TRUE(ExecuteMacroText_ProtMacros("Tst  Gain  3.00"));
  EXPECT_DOUBLE_EQ(gain, 0.003);  // the item shows the gain in thousandths
}

// A line whose item refuses its work (a sequence button while a protocol runs, say) fails the
// Command event with the refusal the user was shown, so that the run stops there and whoever
// started it hears why; an item that does its work, and tells what it did, plays as before.
TEST_F(ProtMacrosTest, ACommandWhoseItemRefusesItsWorkFails) {
  // A reference into the window, so each new ExecuteProc below replaces the last one on the same
  // button.
  DialogItem& go = window_.Item(5);
  go.ExecuteProc = [] { WriteAlertLine_TermIO("Cannot start a Series while executing a protocol!"); };
  EXPECT_FALSE(ExecuteMacroText_ProtMacros("Tst Go"));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot start a Series while executing a protocol!");
  EXPECT_FALSE(State_StimBase.SkipPeriodic);
  // The kind of line decides: an alert line written while the item works fails the event, a notice
  // line does not. The last procedure writes nothing and passes as well. The counter going to 1
  // and then 2 shows that each line ran the button once.
  go.ExecuteProc = [] {
    ++count;
    qm::WriteNoticeLine("Go: counted");
  };
  EXPECT_TRUE(ExecuteMacroText_ProtMacros("Tst Go"));
  EXPECT_EQ(count, 1);
  go.ExecuteProc = [] { ++count; };
  EXPECT_TRUE(ExecuteMacroText_ProtMacros("Tst Go"));
  EXPECT_EQ(count, 2);
}

// Only the first reference is replaced, in capitals or not, and a missing "]" lets it run to the
// end of the text. A reference that cannot be read leaves the whole comment as written.
TEST_F(ProtMacrosTest, CommentsExpandTheirFirstIconReference) {
  Assign_Strings(words, "cellA");
  struct Case {
    const char* comment;
    const char* expanded;
  } cases[] = {
      {"pre [ICON Tst Words] post", "pre cellA post"},
      {"[icon Tst Words]-[ICON Tst Words]", "cellA-[ICON Tst Words]"},
      {"open [ICON Tst Words", "open cellA"},
      {"plain", "plain"},
      {"bad [ICON Tst Nothing] x", "bad [ICON Tst Nothing] x"},
  };
  for (const Case& c : cases) {
    // The preset text shows that "plain" is really copied to the output and not just skipped.
    char out[80] = "unchanged";
    InterpretAndAssignComment_ProtMacros(c.comment, 79, out, 79);
    EXPECT_STREQ(out, c.expanded) << c.comment;
  }
  // The one line comes from "Tst Nothing"; the other cases write no alert.
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 1u);
  char out[80] = "unchanged";
  // An empty comment leaves the output alone instead of clearing it, unlike "plain", which
  // overwrites it.
  InterpretAndAssignComment_ProtMacros("", 79, out, 79);
  EXPECT_STREQ(out, "unchanged");
}

TEST_F(ProtMacrosTest, EditorChecksCorrectOperandIndexes) {
  // An index beyond what the op offers is corrected in p itself and the check still succeeds, so
  // the caller's parameters may differ afterwards. The fallback depends on the op: 13 for op 12
  // and 32 for op 17 become 0, while 16 for op 22 becomes 15. A valid 3 stays.
  struct Case {
    uint8_t op, source, corrected;
  } cases[] = {{12, 13, 0}, {17, 32, 0}, {22, 16, 15}, {22, 3, 3}};
  for (const Case& c : cases) {
    ValueParams p = Value(11, c.op, 0);
    p.ValueSource = c.source;
    char message[80] = "";
    EXPECT_TRUE(CheckGetValue_ProtMacros(p, message, 79));
    EXPECT_EQ(p.ValueSource, c.corrected) << int(c.op);
  }
  // Op 27 takes a formula as text. The unclosed parenthesis cannot be corrected like an index, so
  // here the check fails and gives a message.
  ValueParams e = Value(11, 27, 0);
  Assign_Strings(e.ValueText, "2*(3");
  char message[80] = "";
  EXPECT_FALSE(CheckGetValue_ProtMacros(e, message, 79));
  EXPECT_STRNE(message, "");
  Assign_Strings(e.ValueText, "2*3");
  EXPECT_TRUE(CheckGetValue_ProtMacros(e, message, 79)) << message;
}
