// Item values: display texts, editing in place (numbers parsed back and clamped, Booleans,
// passwords) and the capture of values for undo and macros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

#include "Beep.h"
#include "DialogTestRig.h"
#include "EncodeUt.h"
#include "LongMath.h"
#include "LineEditor.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "TermIO.h"
#include "TypedKeys.h"

namespace {

using qm::test::DialogTestRig;
using qm::test::ItemSpec;
using qm::test::SpecDialog;

int readAgain = 0;

// The line editor's input: the queued keys, then Return.
std::deque<EventTriple> events;
void Again(TerminalRecord*) { ++readAgain; }

void Type(const std::string& s) {
  for (char c : s) events.push_back(EventTriple{2, uint8_t(c), 0});
}
void Key(KeyCode k, uint8_t c = 0) { events.push_back(EventTriple{k, c, 0}); }

class ItemValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::test::TypeIntoLineEditor<&events>(Again);
    readAgain = 0;
  }
  void TearDown() override { InitModule_LineEditor(); }

  DialogTestRig rig;
};

// A dialog of one drag item (a number), one edit item and one framed Boolean.
SpecDialog* NumberDialog() {
  return new SpecDialog({{kDragItem, "Value", "", 10, 40, 120, 20},
                         {kEditTextItem, "Name", "", 10, 70, 160, 20},
                         {kFramedBoolItem, "Flag", "Flag", 10, 100, 60, 20}});
}

void Format(DialogRecord* d, const char* unit, uint8_t format, uint8_t type, int16_t width,
            int16_t precision, double minimum, double maximum, double scale, uint8_t zeroText) {
  FillDragField_ModDialogUt(d, 1, unit, int(std::strlen(unit)) - 1, format, type, width,
                            precision, 1, minimum, maximum, scale, false, zeroText);
}

TEST_F(ItemValueTest, DisplayTextsByFormatUnitAndZeroText) {
  std::unique_ptr<SpecDialog> t(NumberDialog());
  ASSERT_TRUE(t->Open("Show"));
  DialogRecord* d = &t->record;
  struct Case {
    const char* unit;
    uint8_t format, type;
    int16_t width, precision;
    double scale;
    uint8_t zeroText, justification;
    double value;
    const char* shown;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {" V", 1, kLongRealValue, 9, 3, 1, 0, 0, -60, "-60.000 V"},
      {" V", 1, kLongRealValue, 9, 3, 1, 0, 0, 0.5, "  0.500 V"},
      {" V", 1, kLongRealValue, 9, 3, 1, 0, 1, 0.5, "0.500 V"},  // not left: no padding
      {" V", 1, kLongRealValue, 9, 3, 1, 0, 0, 100.5, "100.500 V"},  // inner zeros stay
      {" V", 1, kLongRealValue, 9, 3, 1, 1, 0, 0, "       Off"},  // width - 2 blanks, no unit
      {" V", 1, kLongRealValue, 9, 3, 1, 2, 0, 0, "---"},
      {" V", 3, kLongRealValue, 10, 7, 1, 0, 0, 0.0015, "  1.500 mV"},  // prefix behind blank
      {" V", 3, kLongRealValue, 10, 7, 1, 0, 0, 2, "  2.000 V"},
      {" V", 1, kLongRealValue, 9, 3, 1, 0, 0, nan, "    NAN"},  // no unit behind NAN
      {"", 0, kInt32Value, 6, 0, 1000, 0, 0, 12, "    12"},       // integers are not scaled
      {"", 0, kLongRealValue, 6, 0, 1000, 0, 0, 0.0123, "    12"},
      {"", 0, kLongRealValue, 6, 1, 1000, 0, 0, 0.0123, "     *"},  // two digits, one place
      {" ms", 1, kRealValue, 8, 1, 1000, 0, 1, 0.25, "250.0 ms"},
      {"", 0, kInt16Value, 4, 0, 1, 2, 1, 0, "---"},
  };
  for (const Case& c : cases) {
    Format(d, c.unit, c.format, c.type, c.width, c.precision, -1e9, 1e9, c.scale, c.zeroText);
    DialogItem& item = t->Item(1);
    item.Justification = c.justification;
    item.OwnStore = ItemStore{};
    item.Variable = &item.OwnStore;
    switch (c.type) {
      case kLongRealValue: item.OwnStore.LReal = c.value; break;
      case kRealValue: item.OwnStore.Real = float(c.value); break;
      case kInt32Value: item.OwnStore.Int32 = int32_t(c.value); break;
      default: item.OwnStore.Int16 = int16_t(c.value); break;
    }
    ConvertToString_ModDialogTools(1);
    EXPECT_EQ(std::string(item.Text), c.shown) << c.value << " format " << int(c.format);
  }
  // Booleans: the first letter below precision 5, the unit behind.
  DialogItem& flag = t->Item(1);
  Format(d, "", 1, kBooleanValue, 8, 1, 0, 1, 1, 0);
  flag.Justification = 1;
  flag.OwnStore.Boolean = true;
  ConvertToString_ModDialogTools(1);
  EXPECT_STREQ(flag.Text, "T");
  flag.Precision = 5;
  flag.OwnStore.Boolean = false;
  ConvertToString_ModDialogTools(1);
  EXPECT_STREQ(flag.Text, "FALSE");
}

// Edits item 1 in place with the given keys; the result and the value afterwards.
struct Edited {
  bool accepted;
  double value;
  bool ok;
  std::string told = "";  // the alert line the edit wrote, empty for none
};

Edited EditNumber(SpecDialog& t, double start, void (*keys)()) {
  DialogItem& item = t.Item(1);
  item.OwnStore.LReal = start;
  ConvertToString_ModDialogTools(1);
  ConversionOK_ModDialogTools = true;
  keys();
  const size_t lines = qm::ConsoleAlertLines().size();
  const bool accepted = DoEditText_ModDialogTools(1, item.ItemRect, false, true);
  const auto& all = qm::ConsoleAlertLines();
  return Edited{accepted, item.OwnStore.LReal, ConversionOK_ModDialogTools,
                all.size() > lines ? all.back() : std::string()};
}

TEST_F(ItemValueTest, TypedNumbersAreParsedScaledAndHeldAtTheirLimitsWithAWord) {
  std::unique_ptr<SpecDialog> t(NumberDialog());
  ASSERT_TRUE(t->Open("Edit"));
  DialogRecord* d = &t->record;
  InitModule_TermIO();
  Format(d, " V", 3, kLongRealValue, 10, 7, -1000, 1000, 1, 0);
  struct Case {
    void (*keys)();
    Edited want;
  };
  const Case cases[] = {
      {[] { Type("5000\r"); }, {true, 1000, true, "\"5000\" is above the highest value: 1.000 kV used."}},
      {[] { Type("-5k\r"); }, {true, -1000, true, "\"-5k\" is below the lowest value: -1.000 kV used."}},
      {[] { Type("abc\r"); }, {true, 7, false, "\"abc\" is no number: 7.000 V kept."}},
      // NaN and infinity are no value of a field; nor is a number with more behind it.
      {[] { Type("nan\r"); }, {true, 7, false, "\"nan\" is no number: 7.000 V kept."}},
      {[] { Type("-INF\r"); }, {true, 7, false, "\"-INF\" is no number: 7.000 V kept."}},
      {[] { Type("5 Vx\r"); }, {true, 7, false, "\"5 Vx\" is no number: 7.000 V kept."}},
      {[] { Type("1.2.3\r"); }, {true, 7, false, "\"1.2.3\" is no number: 7.000 V kept."}},
      // A number in quotes, as a partner writes back what Get answers.
      {[] { Type("\"5.000 V\"\r"); }, {true, 5, true}},
      {[] { Type("off\r"); }, {true, 0, true}},
      {[] { Type("12 V\r"); }, {true, 12, true}},
      {[] { Type("2.5 mV\r"); }, {true, 0.0025, true}},  // as the item shows it
      {[] { Type("1.5m\t"); }, {true, 0.0015, true}},     // TAB accepts
      {[] { Type("99"); Key(2, 27); }, {false, 7, true}}, // Escape cancels: nothing changes
      {[] { Type("99"); Key(25); }, {false, 7, true}},   // a function key cancels
      {[] { Key(17); }, {true, 7, false}},                // accepted as shown: unchanged
  };
  for (const Case& c : cases) {
    const int32_t beeps = qm::platform::BeepCount();
    const Edited e = EditNumber(*t, 7, c.keys);
    EXPECT_EQ(e.accepted, c.want.accepted) << c.want.value;
    EXPECT_NEAR(e.value, c.want.value, 1e-12);
    EXPECT_EQ(e.ok, c.want.ok) << c.want.value;
    EXPECT_EQ(e.told, c.want.told) << c.want.value;
    // Each word comes with one beep; an edit taken as typed is silent.
    EXPECT_EQ(qm::platform::BeepCount() - beeps, c.want.told.empty() ? 0 : 1) << c.want.value;
  }
  EXPECT_EQ(readAgain, 2);  // the TAB and the function key went back to the dialog
  EXPECT_TRUE(events.empty());

  // Escape restores the text the edit started with: the field shows its value again.
  Type("12");
  Key(2, 27);
  EXPECT_FALSE(DoEditText_ModDialogTools(1, t->Item(1).ItemRect, false, false));
  EXPECT_EQ(std::string(InputBuffer_LineEditor), "7.000 V");
  EXPECT_FALSE(qm::lineedit::EscapeCancels);  // only while an item is edited

  // A value shown rounded is not rounded by an edit that changes nothing.
  Format(d, "", 1, kLongRealValue, 8, 3, -10, 10, 1, 0);
  EXPECT_NEAR(EditNumber(*t, 0.12345, [] { Type("\r"); }).value, 0.12345, 1e-15);
  // Integers are rounded half away from zero and scaled; the limits are in the variable's units.
  t->Item(1).ValueType = kInt16Value;
  t->Item(1).NumberFormat = 0;
  t->Item(1).Scale = 10;
  t->Item(1).OwnStore.Int16 = 3;
  Type("25\r");
  ASSERT_TRUE(DoEditText_ModDialogTools(1, t->Item(1).ItemRect, false, false));
  EXPECT_EQ(t->Item(1).OwnStore.Int16, 3);  // 25 / 10 = 2.5 -> 3
  Type("-95\r");
  DoEditText_ModDialogTools(1, t->Item(1).ItemRect, false, false);
  EXPECT_EQ(t->Item(1).OwnStore.Int16, -10);  // -9.5 -> rounded to -10, within the limit
  Type("-200\r");
  DoEditText_ModDialogTools(1, t->Item(1).ItemRect, false, false);
  EXPECT_EQ(t->Item(1).OwnStore.Int16, -10);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "\"-200\" is below the lowest value: -10 used.");
}

TEST_F(ItemValueTest, BooleansTakeTheirFirstLetter) {
  std::unique_ptr<SpecDialog> t(NumberDialog());
  ASSERT_TRUE(t->Open("Bool"));
  Format(&t->record, "", 1, kBooleanValue, 8, 5, 0, 1, 1, 0);
  DialogItem& item = t->Item(1);
  struct Case {
    const char* typed;
    bool start, want;
    int beeps;
  };
  const Case cases[] = {
      {"low\r", true, false, 0}, {"High\r", false, true, 0}, {"true\r", false, true, 0},
      {"f\r", true, false, 0},   {"yes\r", true, true, 1},   {"no\r", false, false, 1},
  };
  for (const Case& c : cases) {
    item.OwnStore.Boolean = c.start;
    ConvertToString_ModDialogTools(1);
    const int32_t beeps = qm::platform::BeepCount();
    Type(c.typed);
    EXPECT_TRUE(DoEditText_ModDialogTools(1, item.ItemRect, false, false));
    EXPECT_EQ(item.OwnStore.Boolean, c.want) << c.typed;
    EXPECT_EQ(qm::platform::BeepCount() - beeps, c.beeps) << c.typed;
  }
}

TEST_F(ItemValueTest, EditItemsAndPasswords) {
  std::unique_ptr<SpecDialog> t(NumberDialog());
  ASSERT_TRUE(t->Open("Login"));
  DialogRecord* d = &t->record;
  char name[9] = "Cell 1";
  FillEdittextField_ModDialogUt(d, 2, name, 8);
  DialogItem& item = t->Item(2);
  Type("Patch 12345\r");  // longer than the field: cut to width - 1
  EXPECT_TRUE(DoEditText_ModDialogTools(2, item.ItemRect, true, true));
  EXPECT_STREQ(name, "Patch 1");

  // A password reaches its variable only: the line editor, its history and the macro
  // record never see it.
  item.Password = true;
  Type("se");
  Key(2, 8);  // rubs out the last character
  Type("cretXYZ\r");  // one more than fits is swallowed
  std::string seen;
  FilterProc_LineEditorType filter = FilterProc_LineEditor;
  EXPECT_TRUE(DoEditText_ModDialogTools(2, item.ItemRect, true, false));
  EXPECT_EQ(FilterProc_LineEditor, filter);  // given back
  EXPECT_STREQ(name, "scretXY");
  EXPECT_EQ(std::string(InputBuffer_LineEditor), "*******");
  for (const auto& slot : Stack_LineEditor) EXPECT_EQ(std::string(slot).find('s'), std::string::npos);
  MacroItem action{};
  StoreItemValue_ModDialogTools(d, 2, action, false);
  EXPECT_STREQ(action.Text, "");
  item.Password = false;
  StoreItemValue_ModDialogTools(d, 2, action, false);
  EXPECT_STREQ(action.Text, "scretXY");

  // Cancelled (here by a window event; cursor and function keys are swallowed while a
  // password is typed): a password is cleared and stays cleared.
  item.Password = true;
  Type("abc");
  Key(25);
  Key(53);
  EXPECT_FALSE(DoEditText_ModDialogTools(2, item.ItemRect, true, false));
  EXPECT_STREQ(name, "");
}

TEST_F(ItemValueTest, StoredValuesAndRelativeChanges) {
  SpecDialog t({{kMultiCheckItem, "Boxes", "", 10, 40, 200, 20},
                {kListItem, "List", "", 10, 70, 100, 20},
                {kDragItem, "Gain", "", 10, 100, 100, 20}},
               {}, [](DialogRecord* d) {
                 CreateMenuList_ModDialogUt(d, 2, "");
                 for (const char* e : {"a", "b", "c"}) AddListItem_ModDialogUt(d, 2, e, 0);
               });
  ASSERT_TRUE(t.Open("Store"));
  DialogRecord* d = &t.record;
  FillDragField_ModDialogUt(d, 3, "", -1, 1, kLongRealValue, 8, 2, 1, -10, 10, 1, false, 0);
  ActiveKey_ModDialogTools = '0';
  ActiveModifiers_ModDialogTools = 2;

  // A set: absolute with the box last hit; relative as the lowest changed bit, signed.
  t.Item(1).OwnStore.Set16 = 0b0101;
  t.Item(1).KindPart.Boxes.LastHit = 2;
  StoreItemValue_ModDialogTools(d, 1, d->LastAction, false);
  EXPECT_EQ(d->LastAction.Value.Words[0], 0b0101);
  EXPECT_EQ(d->LastAction.Value.Words[2], 2);
  EXPECT_EQ(d->LastAction.Key, '0');
  EXPECT_EQ(d->LastAction.Modifiers, 2);
  t.Item(1).OwnStore.Set16 = 0b0111;
  WasRelativeChange_ModDialogTools = true;
  RelativeChange_ModDialogTools = false;
  MacroItem action{};
  StoreItemValue_ModDialogTools(d, 1, action, true);
  EXPECT_EQ(action.Value.Int16, 1);
  EXPECT_EQ(action.Value.Words[2], 1);
  EXPECT_FALSE(WasRelativeChange_ModDialogTools);  // taken over from RelativeChange
  t.Item(1).OwnStore.Set16 = 0b0100;
  WasRelativeChange_ModDialogTools = true;
  StoreItemValue_ModDialogTools(d, 1, action, true);
  EXPECT_EQ(action.Value.Int16, 0);  // bit 0 cleared: -0
  EXPECT_EQ(action.Value.Words[2], 0);

  // A list: the index and its secondary value.
  t.Item(2).OwnStore.Byte = 2;
  *t.Item(2).KindPart.List.SecondaryAdr = 0b1010;
  StoreItemValue_ModDialogTools(d, 2, d->LastAction, false);
  EXPECT_EQ(d->LastAction.Value.Int16, 2);
  EXPECT_EQ(d->LastAction.Value.Words[1], 0b1010);
  t.Item(2).OwnStore.Byte = 0;
  *t.Item(2).KindPart.List.SecondaryAdr = 0b1110;
  WasRelativeChange_ModDialogTools = true;
  StoreItemValue_ModDialogTools(d, 2, action, true);
  EXPECT_EQ(action.Value.Int16, -2);
  EXPECT_EQ(action.Value.Words[1], 0b0100);

  // A number; the last action may itself be the target.
  t.Item(3).OwnStore.LReal = 2.5;
  StoreItemValue_ModDialogTools(d, 3, d->LastAction, false);
  t.Item(3).OwnStore.LReal = 4;
  WasRelativeChange_ModDialogTools = true;
  StoreItemValue_ModDialogTools(d, 3, d->LastAction, true);
  EXPECT_DOUBLE_EQ(d->LastAction.Value.LReal, 1.5);

  // Menus, unknown items and closed dialogs.
  SelectedMenu_ModMenus = 0;
  SelectedItem_ModMenus = 7;
  StoreItemValue_ModDialogTools(d, -2, action, false);
  EXPECT_STREQ(action.WindowName, "@");
  EXPECT_EQ(action.Value.Int32, 7);
  StoreItemValue_ModDialogTools(d, 9, action, false);
  EXPECT_EQ(action.ItemNumber, 0);
  StoreItemValue_ModDialogTools(d, -1, action, false);
  EXPECT_EQ(action.ItemNumber, -1);
  DialogRecord closed{};
  StoreItemValue_ModDialogTools(&closed, 1, action, false);
  EXPECT_EQ(action.ItemNumber, -1);
  EXPECT_STREQ(action.WindowName, "");
}

TEST(CheckNumber, ParsesDividesByTheScaleAndClamps) {
  InitModule_EncodeUt();
  InitModule_LongMath();
  struct Case {
    const char* text;
    double scale;
    bool real, ok;
    double value;
  };
  const Case cases[] = {
      {"5000", 1, true, true, 1000},  {"-2k", 1, true, true, -100},
      {"12m", 1, true, true, 0.012},  {"250", 1000, true, true, 0.25},
      {"7", 1, false, true, 7},       {"3k", 1000, false, true, 3},
      {"2.5", 1, false, false, 42},   {"abc", 1, true, false, 42},
      {"", 1, true, false, 42},
  };
  for (const Case& c : cases) {
    double v = 42;
    EXPECT_EQ(CheckNumber_ModDialogUt(c.text, int(std::strlen(c.text)) - 1, -100, 1000, c.scale,
                                      v, c.real),
              c.ok)
        << c.text;
    EXPECT_NEAR(v, c.value, 1e-12) << c.text;
  }
  // Infinity and NaN are no value of a field: refused, the value unchanged.
  for (const char* text : {"INF", "-inf", "NaN"}) {
    double v = 42;
    EXPECT_FALSE(CheckNumber_ModDialogUt(text, int(std::strlen(text)) - 1, -1, 1, 1000, v, true))
        << text;
    EXPECT_EQ(v, 42) << text;
  }
}

TEST_F(ItemValueTest, CheckedValuesComeBackIntoTheirRange) {
  SpecDialog t({{kMultiCheckItem, "Boxes", "", 10, 40, 200, 20},
                {kRadioButtonItem, "Radio", "", 10, 70, 100, 20},
                {kListItem, "List", "", 10, 100, 100, 20},
                {kDragItem, "Gain", "", 10, 130, 100, 20},
                {kDragItem, "Count", "", 120, 130, 100, 20}},
               {}, [](DialogRecord* d) { CreateMenuList_ModDialogUt(d, 3, ""); });
  ASSERT_TRUE(t.Open("Check"));
  DialogRecord* d = &t.record;
  FillDragField_ModDialogUt(d, 4, "", -1, 1, kLongRealValue, 8, 2, 1, -10, 10, 1, false, 0);
  FillDragField_ModDialogUt(d, 5, "", -1, 0, kInt16Value, 8, 0, 1, 0, 100, 1, false, 0);
  struct Case {
    int16_t boxes;
    uint16_t set, wantSet;
    int16_t wantBoxes;
    uint8_t radio, wantRadio;
    int entries;
    uint8_t index, wantIndex;
    double gain, wantGain;
    int16_t count, wantCount;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {4, 0xFFFF, 0x000F, 4, 2, 0, 5, 7, 4, 12, 10, -5, 0},
      {20, 0xFFFF, 0xFFFF, 16, 1, 1, 0, 7, 0, -11, -10, 100, 100},
      {0, 0x0003, 0x0000, 0, 0, 0, 3, 2, 2, nan, nan, 50, 50},
  };
  for (const Case& c : cases) {
    t.Item(1).Precision = c.boxes;
    t.Item(1).OwnStore.Set16 = c.set;
    t.Item(2).OwnStore.Byte = c.radio;
    CreateMenuList_ModDialogUt(d, 3, "");
    for (int i = 0; i < c.entries; ++i) AddListItem_ModDialogUt(d, 3, "x", 0);
    t.Item(3).OwnStore.Byte = c.index;
    t.Item(4).OwnStore.LReal = c.gain;
    t.Item(5).OwnStore.Int16 = c.count;
    CheckAllValues_ModDialogUt(d);
    EXPECT_EQ(t.Item(1).OwnStore.Set16, c.wantSet) << c.boxes;
    EXPECT_EQ(t.Item(1).Precision, c.wantBoxes);
    EXPECT_EQ(t.Item(2).OwnStore.Byte, c.wantRadio);
    EXPECT_EQ(t.Item(3).OwnStore.Byte, c.wantIndex) << c.entries;
    if (std::isnan(c.wantGain))
      EXPECT_TRUE(std::isnan(t.Item(4).OwnStore.LReal));  // "no value" stays
    else
      EXPECT_EQ(t.Item(4).OwnStore.LReal, c.wantGain);
    EXPECT_EQ(t.Item(5).OwnStore.Int16, c.wantCount);
  }
  CheckOneValue_ModDialogUt(d, 0);  // no item: nothing
  CheckOneValue_ModDialogUt(d, 6);
}

TEST(CopyString, CopiesWithinTheSmallerSize) {
  char target[8] = "xxxxxxx";
  EXPECT_EQ(CopyString_ModDialogUt("abcdef", 0, target, 0, 80, 4), 3);
  EXPECT_STREQ(target, "abc");
  EXPECT_EQ(CopyString_ModDialogUt("ab", 0, target, 0, 80, 8), 2);
  EXPECT_STREQ(target, "ab");
  EXPECT_EQ(CopyString_ModDialogUt("abcdef", 0, target, 0, 1, 8), 0);
  EXPECT_STREQ(target, "");
}

}  // namespace
