// Macro lines against a small window ("Tst", dialog name "Test") and a menu ("Probe"): reading
// and writing items by their value types, key and menu names, recording and playback, macro
// file headers, the key loader, the rewrite of older lines and the editor's record switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "DialogTestRig.h"
#include "DialogUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "ProtMacros.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace pf = qm::platform;
using qm::test::SpecDialog;

namespace {

// The items of the test window, by number.
enum : int32_t { kFlag = 1, kVolt, kRes, kChan, kWords, kGo, kStop, kCount, kZero, kHidden };

bool flag = false;
double volt = 0;
double res = 0;
uint8_t chan = 0;
char words[80] = "";
int16_t count = 0;
int goRuns = 0, stopRuns = 0, menuRuns[5] = {};  // by command number, 1 to 4

std::vector<MacroItem> recorded;
int updates = 0, relatives = 0;

bool Collect(const MacroItem& item) {
  recorded.push_back(item);
  return true;
}

std::string Str(const char* s) { return s; }

std::string TrimLeft_(const char* s) {
  std::string t = s;
  return t.erase(0, t.find_first_not_of(' '));
}

// A written line: its head, blanks up to the value column 19, the value.
std::string At19(const std::string& head, const std::string& value) {
  return head + std::string(head.size() < 19 ? 19 - head.size() : 2, ' ') + value;
}

class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_MacrosTools();
    InitModule_ModMenus();
    qm::dialog::ResetSwitchKeys();
    flag = false;
    volt = res = 0;
    chan = 0;
    count = 0;
    Assign_Strings(words, "");
    goRuns = stopRuns = 0;
    for (int& r : menuRuns) r = 0;
    recorded.clear();
    updates = relatives = 0;
    ASSERT_TRUE(window_.Open("Test", 420, 320));
    Assign_Strings(window_.record.WindowName, "Tst");
    Bind(&window_.record);
    CreateMenu_ModMenus(menu_, "Probe");
    for (const char* text : {"Alpha", "Beta", "Gamma Ray"})
      AppendItem_ModMenus(menu_, text, int(std::strlen(text)) - 1);
    AppendMenu_ModMenus(menu_);
    SetItemProc_ModMenus(menu_, 1, [] { ++menuRuns[1]; });
    SetItemProc_ModMenus(menu_, 2, [] { ++menuRuns[2]; });
    SetItemProc_ModMenus(menu_, 3, [] { ++menuRuns[3]; });
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    InitModule_MacrosTools();
    InitModule_ModMenus();
    qm::dialog::ResetMacroNotation();
    qm::dialog::ResetSwitchKeys();
    qm::ResetMacroRecorder();
  }

  static void Bind(DialogRecord* d) {
    for (int32_t i = 1; i < kHidden; ++i) d->Items[i]->MacroFlag = 1;
    FillProcField_ModDialogUt(d, kFlag, &flag, nullptr, nullptr);
    d->Items[kFlag]->ValueType = kBooleanValue;
    FillDragField_ModDialogUt(d, kVolt, "mV", 1, 1, kLongRealValue, 8, 1, 0.1, -1e9, 1e9, 1000,
                              false, 0);
    FillProcField_ModDialogUt(d, kVolt, &volt, nullptr, nullptr);
    FillDragField_ModDialogUt(d, kRes, " M\xBD", 2, 1, kLongRealValue, 8, 1, 0.1, -1e9, 1e9, 1,
                              false, 0);
    FillProcField_ModDialogUt(d, kRes, &res, nullptr, nullptr);
    FillProcField_ModDialogUt(d, kChan, &chan, nullptr, nullptr);
    d->Items[kChan]->ValueType = kByteValue;
    FillProcField_ModDialogUt(d, kWords, words, nullptr, nullptr);
    d->Items[kWords]->ValueType = kStringValue;
    d->Items[kWords]->Width = 79;
    FillProcField_ModDialogUt(d, kGo, nullptr, [] { ++goRuns; }, nullptr);
    FillProcField_ModDialogUt(d, kStop, nullptr, [] { ++stopRuns; }, nullptr);
    FillDragField_ModDialogUt(d, kCount, "", -1, 0, kInt16Value, 6, 6, 1, -1000, 1000, 1, false,
                              0);
    FillProcField_ModDialogUt(d, kCount, &count, nullptr, nullptr);
    FillProcField_ModDialogUt(d, kZero, nullptr, nullptr, nullptr);
    FillProcField_ModDialogUt(d, kHidden, nullptr, nullptr, nullptr);
  }

  // Reads a line as the player does; the line as the reader left it in `left`.
  static bool Extract(const std::string& text, MacroItem& item, std::string* left = nullptr,
                      bool keyMode = false) {
    char line[256] = "";
    Assign_Strings(line, text.c_str(), int(text.size()) - 1);
    const bool ok = ExtractMacroItem_MacrosTools(line, item, keyMode, false);
    if (left != nullptr) *left = line;
    return ok;
  }
  static std::string Written(const MacroItem& item, bool* ok = nullptr) {
    char line[256] = "";
    const bool written = MacroItemToText_MacrosTools(item, line);
    if (ok != nullptr) *ok = written;
    return line;
  }
  static bool Play(const std::string& text) {
    char line[256] = "";
    Assign_Strings(line, text.c_str(), int(text.size()) - 1);
    return ExecuteString_MacrosTools(line);
  }
  // The record of an item's current value, as the recorder makes it.
  MacroItem Current(int32_t item) {
    MacroItem record{};
    StoreItemValue_ModDialog(&window_.record, item, record, false);
    return record;
  }
  std::string WriteFile(const std::string& name, const std::string& contents) {
    const std::string path = rig_.dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Presses an item's command key as the user would.
  void Press(int32_t item, char key) {
    SetCommandKey_ModDialogUt(&window_.record, item, 2, key, 1, false, false);
    (void)Process_ModDialog(&window_.record, 2, uint8_t(key), 1, nullptr);
  }

  qm::test::DialogTestRig rig_;
  SpecDialog window_{{{kCheckBoxItem, "Flag", "Flag", 10, 30, 90, 20},
                      {kDragItem, "Volt", "", 110, 30, 90, 20},
                      {kDragItem, "Res", "", 210, 30, 90, 20},
                      {kListItem, "Chan", "", 310, 30, 90, 20},
                      {kEditTextItem, "Words", "", 10, 60, 190, 20},
                      {kButtonItem, "Go", "Go", 210, 60, 60, 20},
                      {kButtonItem, "Stop", "Stop", 280, 60, 60, 20},
                      {kDragItem, "Count", "", 10, 90, 90, 20},
                      {kButtonItem, "0", "0", 110, 90, 60, 20},
                      {kButtonItem, "Hidden", "Hidden", 180, 90, 60, 20}},
                     {},
                     [](DialogRecord* d) {
                       CreateMenuList_ModDialogUt(d, kChan, "");
                       for (const char* e : {"AD-0", "AD-1", "AD-2"})
                         AddListItem_ModDialogUt(d, kChan, e, int(std::strlen(e)) - 1);
                     }};
  MenuHandle menu_ = 0;
};

// ---- reading ---------------------------------------------------------------------------------------

TEST_F(MacrosTest, ValuesAreReadByTheItemsValueType) {
  struct Case {
    const char* line;
    int16_t item;
    double value;  // the value as the item's type holds it
  } cases[] = {
      {"Tst Flag 1", kFlag, 1},         {"Tst Flag True", kFlag, 1},
      {"Tst Flag 0", kFlag, 0},         {"Tst Flag F", kFlag, 0},
      {"tst flag no", kFlag, 0},        {"Tst Volt -70.0mV", kVolt, -0.07},
      {"Tst Volt -70.0", kVolt, -0.07}, {"Tst Res 10.0MOhm", kRes, 10.0},
      {"Tst Res 2.5M\xBD", kRes, 2.5},  {"Tst Count   -12", kCount, -12},
      {"Tst Count;7", kCount, 7},        {"Tst 5 1", kWords, 0},
  };
  for (const Case& c : cases) {
    MacroItem item{};
    ASSERT_TRUE(Extract(c.line, item)) << c.line;
    EXPECT_STREQ(item.WindowName, "TST") << c.line;
    EXPECT_EQ(item.ItemNumber, c.item) << c.line;
    switch (c.item) {
      case kFlag: EXPECT_EQ(item.Value.Bytes[0], c.value) << c.line; break;
      case kCount: EXPECT_EQ(item.Value.Int16, c.value) << c.line; break;
      case kWords: EXPECT_STREQ(item.Text, "1") << c.line; break;
      default: EXPECT_NEAR(item.Value.LReal, c.value, 1e-12) << c.line; break;
    }
  }

  // The line is left beginning with its value.
  MacroItem item{};
  std::string left;
  ASSERT_TRUE(Extract("  Tst  Volt    -70.0mV", item, &left));
  EXPECT_EQ(left, "-70.0mV");

  // Digits address the item of that number; "0" and numbers beyond the items are names.
  ASSERT_TRUE(Extract("Tst 0", item, &left));
  EXPECT_EQ(item.ItemNumber, kZero);
  EXPECT_EQ(left, "Tst 0");  // no value: the line stays, the value is empty
  EXPECT_EQ(item.Value.Int32, 0);
  EXPECT_FALSE(Extract("Tst 11 1", item));

  // Quotes hold a name or a string; a string in single quotes keeps its double quotes.
  ASSERT_TRUE(Extract("Tst \"Words\" 'say \"hi\"'", item));
  EXPECT_EQ(item.ItemNumber, kWords);
  EXPECT_STREQ(item.Text, "say \"hi\"");
  ASSERT_TRUE(Extract("Tst Words \"a b\"", item));
  EXPECT_STREQ(item.Text, "a b");

  // A list entry with its second number.
  window_.Item(kChan).KindPart.List.FirstToggle = 2;
  ASSERT_TRUE(Extract("Tst Chan  2(    5); AD-2", item));
  EXPECT_EQ(item.Value.Int16, 2);
  EXPECT_EQ(item.Value.Words[1], 5);

  // Key assignments, an entry key among them.
  ASSERT_TRUE(Extract("Tst Chan Key2 Char x back", item));
  EXPECT_TRUE(item.AssignCommandKey);
  EXPECT_TRUE(item.ListSecondKey);
  EXPECT_EQ(item.Key, 2);
  EXPECT_EQ(item.Character, 'x');
  EXPECT_FALSE(item.KeyOnlyInFront);

  // Items without the macro flag are named in key mode only; unknown windows and items, and
  // names longer than a line holds, address nothing.
  EXPECT_FALSE(Extract("Tst Hidden", item));
  EXPECT_TRUE(Extract("Tst Hidden", item, nullptr, true));
  EXPECT_FALSE(Extract("Nowhere Go", item));
  EXPECT_FALSE(Extract("Tst Nothing 5", item));
  EXPECT_FALSE(Extract("Tst " + std::string(80, 'G'), item));
  EXPECT_FALSE(Extract(std::string(80, 'T') + " Go", item));
}

TEST_F(MacrosTest, ReferencesResolveWindowsItemsAndMenus) {
  DialogRecord* window = nullptr;
  MacroItem item{};
  EXPECT_TRUE(GetDialogItem_MacrosTools("xx Tst 5", 7, 3, window, item));
  EXPECT_EQ(window, &window_.record);
  EXPECT_EQ(item.ItemNumber, kWords);
  // Every item resolves, with or without the macro flag, and ":" belongs to the name.
  EXPECT_TRUE(GetDialogItem_MacrosTools("Tst hidden", 9, 0, window, item));
  EXPECT_EQ(item.ItemNumber, kHidden);
  EXPECT_FALSE(GetDialogItem_MacrosTools("Tst Go:", 6, 0, window, item));
  EXPECT_FALSE(GetDialogItem_MacrosTools("Tst", 2, 0, window, item));
  EXPECT_FALSE(GetDialogItem_MacrosTools("Test Go", 6, 0, window, item));  // the dialog name

  EXPECT_TRUE(GetDialogItem_MacrosTools("@  Probe  \"Gamma Ray\"", 20, 0, window, item));
  EXPECT_EQ(item.ItemNumber, -2);
  EXPECT_EQ(item.MenuNumber, menu_);
  EXPECT_EQ(item.Value.Int32, 3);
  EXPECT_STREQ(item.Text, "Probe");
  EXPECT_FALSE(GetDialogItem_MacrosTools("@ Probe Delta", 12, 0, window, item));
  EXPECT_FALSE(GetDialogItem_MacrosTools("@ Nomenu Alpha", 13, 0, window, item));

  // Windows by their macro name, in any case; "@" is the first window.
  EXPECT_TRUE(IDtoDialog_MacrosTools("tST", 2, window));
  EXPECT_EQ(window, &window_.record);
  EXPECT_TRUE(IDtoDialog_MacrosTools("@", 0, window));
  EXPECT_FALSE(IDtoDialog_MacrosTools("Test", 3, window));
}

// With combined names on: a window of the test's items whose item 1 "Gain" is a macro field
// (volts) of `gain`, and the menu "Probe" whose one command "Alpha" counts its runs.
class MacrosCombinedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CombinedNames_MacEnv = true;
    InitModule_MacrosTools();
    InitModule_ModMenus();
    runs = 0;
  }
  void TearDown() override {
    InitModule_ModMenus();
    CombinedNames_MacEnv = false;
    InitModule_MacrosTools();
  }
  DialogRecord* OpenWithProbeMenu(SpecDialog& window, const char* name) {
    if (!window.Open(name)) return nullptr;
    DialogRecord* d = &window.record;
    d->Items[1]->MacroFlag = 1;
    FillDragField_ModDialogUt(d, 1, "V", 0, 3, kLongRealValue, 8, 8, 1e-6, -9, 9, 1, false, 0);
    FillProcField_ModDialogUt(d, 1, &gain, nullptr, nullptr);
    CreateMenu_ModMenus(probe, "Probe");
    AppendItem_ModMenus(probe, "Alpha");
    SetItemProc_ModMenus(probe, 1, [] { ++runs; });
    AppendMenu_ModMenus(probe);
    return d;
  }

  qm::test::DialogTestRig rig;
  MenuHandle probe = 0;
  double gain = 0;
  static inline int runs = 0;
};

// With combined names one word names the window and its item, or the menu and its item.
TEST_F(MacrosCombinedTest, OneWordNamesWindowAndItem) {
  EXPECT_EQ(MacrosVersion_MacrosTools, 920);
  EXPECT_EQ(DefMinChars_MacrosTools, 30);
  SpecDialog window{{{kDragItem, "Gain", "", 10, 30, 90, 20}}};
  ASSERT_NE(OpenWithProbeMenu(window, "Amp"), nullptr);

  char line[80] = "amp_gain  2.5m";
  ASSERT_TRUE(ExecuteString_MacrosTools(line));
  EXPECT_NEAR(gain, 0.0025, 1e-15);
  MacroItem item{};
  StoreItemValue_ModDialog(&window.record, 1, item, false);
  char written[80] = "";
  ASSERT_TRUE(MacroItemToText_MacrosTools(item, written));
  EXPECT_EQ(Str(written).substr(0, 10), "  Amp_Gain");
  EXPECT_GE(Str(written).find_first_not_of(' ', 10), 30u);

  char menuLine[80] = "Probe_Alpha";
  ASSERT_TRUE(ExecuteString_MacrosTools(menuLine));
  EXPECT_EQ(runs, 1);

  // What a line names that is not there, in the words of this naming.
  for (const auto& [text, missing] : std::vector<std::pair<std::string, std::string>>{
           {"amp_gain  2.5m", ""},
           {"Probe_Alpha", ""},
           {"Probe_Omega",
            "the menu \"Probe\" has no command \"Probe_Omega\"; its commands are named "
            "\"Probe_Alpha\""},
           {"Nowin_Gain 1", "no window or menu is named \"Nowin\"; the open window is \"Amp\"; "
                            "the menus are named \"Probe\""},
           {"Amp_Loss 1", "the window \"Amp\" has no item \"Amp_Loss\"; its items are named "
                          "\"Amp_Gain\""}}) {
    EXPECT_EQ(qm::MissingInMacroLine(text.c_str(), int(text.size()) - 1, false, false), missing)
        << text;
  }
}

// With combined names a window may share its name with a menu (the Replay window and the Replay
// menu): a word names the menu's command where the menu has it, else the window's item, so
// that every item of the window is played, read and recorded by its name. An item that is
// there but not one a macro plays is told so, not as missing.
TEST_F(MacrosCombinedTest, AWindowAndAMenuOfOneNameKeepTheirItemsApart) {
  SpecDialog window{{{kDragItem, "Gain", "", 10, 30, 90, 20},
                     {kButtonItem, "Note", "Note", 110, 30, 60, 20}}};
  DialogRecord* d = OpenWithProbeMenu(window, "Probe");
  ASSERT_NE(d, nullptr);

  char line[80] = "Probe_Gain  2.5m";
  EXPECT_TRUE(ExecuteString_MacrosTools(line));
  EXPECT_NEAR(gain, 0.0025, 1e-15);
  char menuLine[80] = "Probe_Alpha";
  EXPECT_TRUE(ExecuteString_MacrosTools(menuLine));
  EXPECT_EQ(runs, 1);
  DialogRecord* found = nullptr;
  MacroItem item{};
  EXPECT_TRUE(GetDialogItem_MacrosTools("Probe_Gain", 9, 0, found, item));
  EXPECT_EQ(found, d);
  EXPECT_EQ(item.ItemNumber, 1);
  // A recorded line of the window's item plays back.
  StoreItemValue_ModDialog(d, 1, item, false);
  char written[80] = "";
  ASSERT_TRUE(MacroItemToText_MacrosTools(item, written));
  gain = 0;
  EXPECT_TRUE(ExecuteString_MacrosTools(written)) << written;
  EXPECT_NEAR(gain, 0.0025, 1e-15);

  for (const auto& [text, missing] : std::vector<std::pair<std::string, std::string>>{
           {"Probe_Gain 1", ""},
           {"Probe_Alpha", ""},
           {"Probe_Note", "the item \"Probe_Note\" of the window \"Probe\" is not one a macro may "
                          "name; its items are named \"Probe_Gain\""},
           {"Probe_Omega",
            "the menu \"Probe\" has no command \"Probe_Omega\"; its commands are named "
            "\"Probe_Alpha\""}}) {
    EXPECT_EQ(qm::MissingInMacroLine(text.c_str(), int(text.size()) - 1, false, false), missing)
        << text;
  }
}

// A menu line in the form without combined names ("@", the menu, the command) names neither a
// window nor a menu with combined names on: it runs nothing, and what it is told names the
// command asked and the word that names it (not the first window of the chain).
TEST_F(MacrosCombinedTest, AnAtLineIsToldTheWordOfTheCommandItAsks) {
  SpecDialog window{{{kDragItem, "Gain", "", 10, 30, 90, 20}}};
  ASSERT_NE(OpenWithProbeMenu(window, "Amp"), nullptr);
  AppendItem_ModMenus(probe, "Gamma Ray");
  const std::string form = "with combined names a menu's command is named by one word, the "
                           "menu's name, \"_\" and the command's: ";
  for (const auto& [text, missing] : std::vector<std::pair<std::string, std::string>>{
           {"@ Probe Alpha", form + "the command \"Alpha\" of the menu \"Probe\" is named "
                                    "\"Probe_Alpha\""},
           {"@ probe \"Gamma Ray\"", form + "the command \"Gamma Ray\" of the menu \"Probe\" "
                                             "is named \"Probe_GammaRay\""},
           {"@ Probe 1", form + "the command \"1\" of the menu \"Probe\" is named \"Probe_Alpha\""},
           {"@ Probe Omega", form + "the menu \"Probe\" has no command \"Omega\"; its commands "
                                    "are named \"Probe_Alpha\" and \"Probe_GammaRay\""},
           {"@ Nomenu Alpha", form + "no menu is named \"Nomenu\"; the menus are named \"Probe\""},
           {"@", form + "no menu is named; the menus are named \"Probe\""}}) {
    EXPECT_EQ(qm::MissingInMacroLine(text.c_str(), int(text.size()) - 1, false, false), missing)
        << text;
    char line[80] = "";
    Assign_Strings(line, std::string_view(text));
    EXPECT_TRUE(ExecuteString_MacrosTools(line)) << text;  // as every line that selects nothing
  }
  EXPECT_EQ(runs, 0);
}

// ---- writing ---------------------------------------------------------------------------------------

TEST_F(MacrosTest, LinesAreWrittenByTheItemsValueTypeAndReadBack) {
  volt = -0.07;
  flag = true;
  count = -12;
  struct Case {
    int32_t item;
    std::string line;
  } cases[] = {
      {kVolt, At19("  Tst  Volt", "       -70.0mV")},
      {kFlag, At19("  Tst  Flag", "  TRUE")},
      {kCount, At19("  Tst  Count", "        -12")},
      {kGo, "  Tst  Go"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Written(Current(c.item), &ok), c.line);
    EXPECT_TRUE(ok);
  }

  // A list: its index, "; " and the entry's text; none for -1.
  chan = 1;
  EXPECT_EQ(Written(Current(kChan)), At19("  Tst  Chan", "  1; AD-1"));
  MacroItem none = Current(kChan);
  none.Value.Int16 = -1;
  EXPECT_EQ(Written(none), At19("  Tst  Chan", " -1; "));

  // Strings in double quotes, in single quotes when they hold a double quote; both read back.
  for (const char* text : {"plain text", "say \"hi\"", "it's", "'both\" kinds'"}) {
    Assign_Strings(words, text, int(std::strlen(text)) - 1);
    const std::string line = Written(Current(kWords));
    Assign_Strings(words, "");
    ASSERT_TRUE(Play(line)) << line;
    EXPECT_STREQ(words, text) << line;
  }
  Assign_Strings(words, "say \"hi\"");
  EXPECT_EQ(Written(Current(kWords)), At19("  Tst  Words", "'say \"hi\"'"));

  // Every written value reads back to the value.
  for (int32_t i : {kVolt, kFlag, kCount, kChan}) {
    const MacroItem before = Current(i);
    const std::string line = Written(before);
    volt = 0, flag = false, count = 0, chan = 0;
    ASSERT_TRUE(Play(line)) << line;
    const MacroItem after = Current(i);
    EXPECT_EQ(std::memcmp(&before.Value, &after.Value, sizeof before.Value), 0) << line;
    volt = -0.07, flag = true, count = -12, chan = 1;
  }

  // Nothing to write: an item without the macro flag; a closed window gives an empty line.
  bool ok = true;
  EXPECT_EQ(Written(Current(kHidden), &ok), "");
  EXPECT_FALSE(ok);
  MacroItem gone = Current(kGo);
  Assign_Strings(gone.WindowName, "Closed");
  EXPECT_EQ(Written(gone, &ok), "");
  EXPECT_TRUE(ok);
  gone.ItemNumber = 0;
  EXPECT_EQ(Written(gone, &ok), "");
  EXPECT_FALSE(ok);

  // A menu selection by name, or by number when the item has no name.
  MacroItem menu{};
  menu.ItemNumber = -2;
  Assign_Strings(menu.WindowName, "@");
  Assign_Strings(menu.Text, "Probe");
  menu.Value.Int32 = 3;
  EXPECT_EQ(Written(menu), At19("  @  Probe", "\"Gamma Ray\""));
  menu.Value.Int32 = 9;
  EXPECT_EQ(Written(menu), At19("  @  Probe", "          9"));
}

// A field in engineering notation that shows a multiple of its value (the oscilloscope's offset
// shows twice the stored offset, the shift in units of the trace's range): the text it shows,
// written back in a line as a partner writes what Get answered, is the value it showed, as
// typed at the screen; a recorded line plays back the value it recorded.
TEST_F(MacrosTest, AFieldShowingAMultipleReadsBackTheNumberItShows) {
  DialogRecord* d = &window_.record;
  FillDragField_ModDialogUt(d, kRes, "", 3, kLongRealValue, 7, 6, 0.01, -1e9, 1e9, 2, false, 0);
  FillProcField_ModDialogUt(d, kRes, &res, nullptr, nullptr);
  res = 0.25;
  UpdateItemText_ModDialog(d, kRes);  // the text Get answers
  const std::string shown = TrimLeft_(window_.Item(kRes).Text);
  ASSERT_EQ(shown.substr(0, 4), "500.") << shown;
  res = 0;
  ASSERT_TRUE(Play("Tst Res \"" + shown + "\""));
  EXPECT_NEAR(res, 0.25, 1e-12) << "the line reads " << shown << " as the field shows it";
  res = 0;
  ASSERT_TRUE(Play("Tst Res 1.5"));
  EXPECT_NEAR(res, 0.75, 1e-12);

  res = 0.25;
  const std::string line = Written(Current(kRes));
  res = 0;
  ASSERT_TRUE(Play(line)) << line;
  EXPECT_NEAR(res, 0.25, 1e-12) << line;
}

TEST_F(MacrosTest, ListingsWriteTheVocabularyWithTypesAtTheValueColumn) {
  ListMacroItems_MacrosTools();
  auto find = [&](const std::string& head) {
    for (const std::string& l : qm::console_record::Lines())
      if (l.rfind(head, 0) == 0) return l;
    return std::string("(missing) ") + head;
  };
  EXPECT_EQ(find(";    MENU items:"), ";    MENU items:");
  EXPECT_EQ(find("  @  Probe"), At19("  @  Probe", "\"Alpha\""));
  EXPECT_EQ(find(";    DIALOG"), ";    DIALOG macro items:");
  EXPECT_EQ(find(";    DIALOG: "), ";    DIALOG: \"Tst\" = \"Test\"");
  for (const char* item : {"Volt", "Flag", "Count", "Chan", "Words"}) {
    const std::string line = find(std::string("  Tst  ") + item + " ");
    EXPECT_EQ(line.find_first_not_of(' ', 7 + std::strlen(item)), 19u) << line;
  }
  EXPECT_EQ(find("  Tst  Volt"), At19("  Tst  Volt", "real"));
  EXPECT_EQ(find("  Tst  Chan"), At19("  Tst  Chan", "list index"));
  EXPECT_EQ(find("  Tst  Go"), "  Tst  Go");  // buttons have no type
  EXPECT_EQ(find("  Tst  Hidden"), "(missing)   Tst  Hidden");

  qm::console_record::Clear();
  ListItems_MacrosTools();
  EXPECT_EQ(find("  Tst  Hidden"), "  Tst  Hidden");
  EXPECT_EQ(find("  Tst  Volt"), "  Tst  Volt");
}

// ---- keys ------------------------------------------------------------------------------------------

TEST_F(MacrosTest, KeyNamesAreWrittenAndRead) {
  struct Written {
    KeyCode code;
    uint8_t character;
    ModifierSet modifiers;
    bool any, front, quoted;
    const char* text;
  } written[] = {
      {2, 'a', 1, false, true, false, "Char a command"},
      {2, 'a', 1, true, true, false, "Char A any"},
      {2, 'a', 0, false, true, true, "\"a\""},
      {2, 1, 16, false, true, true, "\"^A\" control"},
      {2, 13, 2, false, false, false, "RETURN shift back"},
      {36, 0, 0, false, true, false, "F12"},
      {2, 0, 1, false, true, false, ""},
      {48, 0, 1, false, true, false, ""},
  };
  for (const Written& w : written) {
    char text[80] = "";
    AppendKey_MacrosTools(w.code, w.character, w.modifiers, w.any, w.front, w.quoted, text);
    EXPECT_STREQ(text, w.text);
  }

  struct Read {
    const char* text;
    KeyCode code;
    uint8_t character;
    ModifierSet modifiers;
    bool front, recognised;
  } read[] = {
      {"F12", 36, 0, 0, true, true},          {"F1", 25, 0, 0, true, true},
      {"F1x", 25, 0, 0, true, true},          {"CursorUp shift back", 3, 0, 2, false, true},
      {"Char a control", 2, 1, 16, true, true}, {"\"^a\"", 2, 1, 16, true, true},
      {"\"^\"", 2, '^', 0, true, true},       {"\"A\"", 2, 'A', 2, true, true},
      {"Code 65 option", 2, 'A', 8, true, true}, {"  return", 2, 13, 0, true, true},
      {"COMMAND", 0, 0, 0, true, false},      {"Char", 0, 0, 0, true, true},
  };
  for (const Read& r : read) {
    KeyCode code = 99;
    uint8_t character = 99;
    ModifierSet modifiers = 99;
    bool any = true, front = false, recognised = false;
    DecodeKey_MacrosTools(r.text, int(std::strlen(r.text)) - 1, 0, code, character, modifiers, any,
                          front, recognised);
    EXPECT_EQ(code, r.code) << r.text;
    EXPECT_EQ(character, r.character) << r.text;
    EXPECT_EQ(modifiers, r.modifiers) << r.text;
    EXPECT_EQ(front, r.front) << r.text;
    EXPECT_EQ(recognised, r.recognised) << r.text;
  }
}

// Every key of codes 2..47 written in the word form reads back the same, with every modifier
// and flag, except a control character, which needs its control modifier word.
TEST_F(MacrosTest, EveryKeyInTheWordFormReadsBack) {
  for (int code = 2; code <= 47; ++code)
    for (int c = code == 2 ? 1 : 0; c <= (code == 2 ? 255 : 0); ++c)
      for (ModifierSet modifiers : {0, 1, 2, 4, 8, 16, 31})
        for (bool any : {false, true})
          for (bool front : {true, false}) {
            const bool control = (modifiers & 16) != 0;
            const bool controlChar = code == 2 && c < 27 && c != 13;
            const bool letter = code == 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
            if (controlChar && (!control || any)) continue;  // the named exception
            if (letter && control) continue;        // control letters are control characters
            if (any && c >= 'a' && c <= 'z') continue;  // written in capitals
            char text[80] = "";
            AppendKey_MacrosTools(KeyCode(code), uint8_t(c), modifiers, any, front, false, text);
            KeyCode readCode = 0;
            uint8_t readChar = 0;
            ModifierSet readModifiers = 0;
            bool readAny = false, readFront = true, recognised = false;
            DecodeKey_MacrosTools(text, 79, 0, readCode, readChar, readModifiers, readAny,
                                  readFront, recognised);
            const std::string at = std::string(text) + " (" + std::to_string(code) + ", " +
                                   std::to_string(c) + ")";
            ASSERT_TRUE(recognised) << at;
            ASSERT_EQ(readCode, code) << at;
            ASSERT_EQ(readChar, c) << at;
            ASSERT_EQ(readAny, any) << at;
            if (!any) {
              ASSERT_EQ(readModifiers, modifiers) << at;
            }
            ASSERT_EQ(readFront, front) << at;
          }
}

// ---- playback --------------------------------------------------------------------------------------

TEST_F(MacrosTest, MenuLinesSelectCheckAndAssignKeys) {
  EXPECT_TRUE(Play("@  Probe  3"));
  EXPECT_EQ(menuRuns[3], 1);
  EXPECT_TRUE(Play("@ probe \"Gamma Ray\""));
  EXPECT_EQ(menuRuns[3], 2);

  // CHECK selects only an item without a check mark, UNCHECK only one with it.
  CheckItem_ModMenus(menu_, 3, true);
  EXPECT_TRUE(Play("@ Probe 3 CHECK"));
  EXPECT_EQ(menuRuns[3], 2);
  // A selection not carried out names nothing: no item and no menu.
  MacroItem skipped{};
  EXPECT_TRUE(Extract("@ Probe 3 CHECK", skipped));
  EXPECT_EQ(skipped.Value.Int32, 0);
  EXPECT_STREQ(skipped.Text, "");
  EXPECT_TRUE(Play("@ Probe 3 uncheck"));
  EXPECT_EQ(menuRuns[3], 3);

  // An unknown menu or item selects nothing, and is no window line either.
  EXPECT_TRUE(Play("@ Nomenu 1"));
  EXPECT_TRUE(Play("@ Probe Delta"));
  EXPECT_TRUE(Play("@ Probe"));
  EXPECT_EQ(menuRuns[1] + menuRuns[2], 0);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // Key assignments set the command key instead of selecting.
  EXPECT_TRUE(Play("@  Probe  \"Alpha\"  Key \"A\""));
  char key = 0;
  GetCommandKey_ModMenus(menu_, 1, key);
  EXPECT_EQ(key, 'A');
  EXPECT_TRUE(Play("@  Probe  Alpha  Key \"^B\""));
  GetCommandKey_ModMenus(menu_, 1, key);
  EXPECT_EQ(key, 2);
  EXPECT_TRUE(Play("@  Probe  Alpha  Key \"\""));
  GetCommandKey_ModMenus(menu_, 1, key);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(menuRuns[1], 0);

  // A function key only for the window-switch items; item 33 does not exist.
  qm::dialog::SwitchKeys.mainMenu = [] { return int16_t(2); };
  EXPECT_TRUE(Play("@  Probe  Alpha  Key F5"));
  EXPECT_EQ(menuRuns[1], 0);

  // A closed window first in the chain of windows does not swallow a menu selection.
  {
    SpecDialog closed{{{kButtonItem, "Go", "Go", 10, 30, 60, 20}}};
    ASSERT_TRUE(closed.Open("Closed"));
    ASSERT_EQ(RootDialog_ModDialogTools.Next, &closed.record);
    closed.record.Open = false;
    EXPECT_TRUE(Play("@ Probe Beta"));
    EXPECT_EQ(menuRuns[2], 1);
    closed.record.Open = true;
  }

  // Without a window a menu selection is still carried out.
  Shutdown_ModDialog(&window_.record);
  EXPECT_TRUE(Play("@ Probe Beta"));
  EXPECT_EQ(menuRuns[2], 2);
}

// A menu line's words name one command whole: words left over after a command's name are no
// part of another command's name written without its quotes, and the line selects nothing and
// tells which commands it could mean.
TEST_F(MacrosTest, WordsLeftOverAfterAMenuCommandSelectNothingAndNameWhatTheyCouldMean) {
  AppendItem_ModMenus(menu_, "Alpha Beam");
  SetItemProc_ModMenus(menu_, 4, [] { ++menuRuns[4]; });
  const auto missing = [](const std::string& text) {
    return qm::MissingInMacroLine(text.c_str(), int(text.size()) - 1, false, false);
  };
  for (const auto& [text, cause] : std::vector<std::pair<std::string, std::string>>{
           {"@ Probe Alpha Beam",
            "the menu \"Probe\" has no command Alpha Beam: it could mean \"Alpha\" or "
            "\"Alpha Beam\" (a name with blanks is written in quotes)"},
           {"@ Probe alpha beam",
            "the menu \"Probe\" has no command alpha beam: it could mean \"Alpha\" or "
            "\"Alpha Beam\" (a name with blanks is written in quotes)"},
           {"@ Probe Beta Max",
            "the menu \"Probe\" has no command Beta Max: it could mean \"Beta\" (a name with "
            "blanks is written in quotes)"},
           {"@ Probe 2 more",
            "the menu \"Probe\" has no command 2 more: it could mean \"Beta\" (a name with "
            "blanks is written in quotes)"},
           {"@ Probe \"Alpha\" Beam",
            "the menu \"Probe\" has no command \"Alpha\" Beam: it could mean \"Alpha\" or "
            "\"Alpha Beam\" (a name with blanks is written in quotes)"}}) {
    MacroItem item{};
    EXPECT_FALSE(Extract(text, item)) << text;
    EXPECT_TRUE(Play(text)) << text;  // as every menu line that selects nothing
    EXPECT_EQ(missing(text), cause) << text;
  }
  EXPECT_EQ(menuRuns[1] + menuRuns[2] + menuRuns[4], 0);
  // The whole name in quotes, and the words a menu line may carry after it, still select.
  EXPECT_TRUE(Play("@ Probe \"Alpha Beam\""));
  EXPECT_EQ(menuRuns[4], 1);
  EXPECT_EQ(missing("@ Probe \"Alpha Beam\""), "");
  EXPECT_TRUE(Play("@ Probe Alpha UNCHECK"));
  EXPECT_EQ(menuRuns[1], 0);
  EXPECT_TRUE(Play("@ Probe Alpha CHECK"));
  EXPECT_EQ(menuRuns[1], 1);
  EXPECT_TRUE(Play("@ Probe Alpha   "));
  EXPECT_EQ(menuRuns[1], 2);
}

TEST_F(MacrosTest, PlayingSetsItemsRunsThemAndRefusesUnknownWindows) {
  EXPECT_TRUE(Play("Tst Volt 5.0mV"));
  EXPECT_DOUBLE_EQ(volt, 0.005);
  EXPECT_TRUE(Play("  Tst  Go"));
  EXPECT_EQ(goRuns, 1);
  EXPECT_TRUE(Play("Tst Flag TRUE"));
  EXPECT_TRUE(flag);
  // The value before the line is the window's last action, for an undo.
  EXPECT_EQ(window_.record.LastAction.ItemNumber, kFlag);
  EXPECT_EQ(window_.record.LastAction.Value.Bytes[0], 0);

  // Comments, empty lines and lines that name no item do nothing and succeed.
  for (const char* line : {"; Tst Go", "", "   ", "Tst Nothing 5", "Tst"}) {
    EXPECT_TRUE(Play(line)) << line;
  }
  EXPECT_EQ(goRuns, 1);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // A window that is not open is not known.
  EXPECT_FALSE(Play("Nowhere Go"));
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], " ## target dialog not known ## ");

  // A protocol's command event plays its line the same way.
  EXPECT_TRUE(ExecuteMacroText_ProtMacros("Tst Count 42"));
  EXPECT_EQ(count, 42);
  EXPECT_TRUE(WaitForMacroCompletion_MacrosTools());
}

// ---- recording -------------------------------------------------------------------------------------

TEST_F(MacrosTest, RecordingHoldsActionsBackExceptTheStopItem) {
  ExecuteWhileRecord_MacrosTools = false;
  SetRecordMode_MacrosTools(true, Collect, [] { ++updates; }, [] { ++relatives; }, "Tst", kStop);
  EXPECT_TRUE(RecordingActive_ModDialog);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(relatives, 1);

  // A button is recorded but not run; a check box is recorded with its new value and keeps
  // its old one.
  Press(kGo, 'g');
  EXPECT_EQ(goRuns, 0);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].ItemNumber, kGo);
  EXPECT_STREQ(recorded[0].WindowName, "Tst");
  Press(kFlag, 'f');
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].ItemNumber, kFlag);
  EXPECT_EQ(recorded[1].Value.Bytes[0], 1);
  EXPECT_FALSE(flag);
  EXPECT_EQ(ListMacroItem_MacrosTools(recorded[1]), true);
  EXPECT_EQ(qm::console_record::Lines().back(), Written(recorded[1]));

  // The stop item of the stop window runs.
  Press(kStop, 's');
  EXPECT_EQ(stopRuns, 1);

  // Nothing plays while a macro is recorded but the line of the stop item, which a player
  // (a partner on the batch channel) ends the recording with; it is not recorded.
  EXPECT_FALSE(Play("Tst Go"));
  EXPECT_EQ(goRuns, 0);
  EXPECT_EQ(qm::ConsoleAlertLines().back(),
            " ## Cannot start macro interpreter while a macro is recording ## ");
  EXPECT_EQ(qm::RecordingStopLine(), "Tst Stop");
  EXPECT_TRUE(Play("Tst Stop"));
  EXPECT_EQ(stopRuns, 2);
  EXPECT_EQ(recorded.size(), 3u);
  stopRuns = 1;
  ResetRelativeItem_MacrosTools();
  EXPECT_EQ(relatives, 2);

  // With execute-while-record the actions run and keep their values.
  ExecuteWhileRecord_MacrosTools = true;
  SetExecuteMode_MacrosTools();
  Press(kGo, 'g');
  Press(kFlag, 'f');
  EXPECT_EQ(goRuns, 1);
  EXPECT_TRUE(flag);
  EXPECT_EQ(recorded.size(), 5u);

  // Switching off tells the procedures installed when it started, once each.
  SetRecordMode_MacrosTools(false, NoNotify_MacrosTools, nullptr, nullptr, "", -1);
  EXPECT_FALSE(RecordingActive_ModDialog);
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(relatives, 3);
  ResetRelativeItem_MacrosTools();
  EXPECT_EQ(relatives, 3);
  Press(kGo, 'g');
  EXPECT_EQ(recorded.size(), 5u);
  EXPECT_EQ(goRuns, 2);

  // A stop window whose name is longer than 7 characters never matches.
  Assign_Strings(window_.record.WindowName, "Testing1");
  ExecuteWhileRecord_MacrosTools = false;
  SetRecordMode_MacrosTools(true, Collect, nullptr, nullptr, "Testing1", kStop);
  Press(kStop, 's');
  EXPECT_EQ(stopRuns, 1);
  EXPECT_TRUE(DoExecute_MacrosTools("Testing1", 0));
  SetRecordMode_MacrosTools(false, NoNotify_MacrosTools, nullptr, nullptr, "", -1);
}

TEST_F(MacrosTest, RecordingAMenuSelection) {
  SetRecordMode_MacrosTools(true, Collect, nullptr, nullptr, "Tst", kStop);
  SelectedMenu_ModMenus = menu_;
  SelectedItem_ModMenus = 3;
  RecordProc_ModDialogTools(&window_.record, -2);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(Written(recorded[0]), At19("  @  Probe", "\"Gamma Ray\""));
  // Key events are never recorded.
  RecordProc_ModDialogTools(&window_.record, -1);
  EXPECT_EQ(recorded.size(), 1u);
  SetRecordMode_MacrosTools(false, NoNotify_MacrosTools, nullptr, nullptr, "", -1);
}

// The protocol editor's record switch appends each action to the current protocol.
TEST_F(MacrosTest, TheRecordSwitchAppendsCommandEvents) {
  InitModule_ProtTree();
  InitModule_ProtFile();
  InitEvents_ProtProcs();
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  const bool executing = State_StimBase.ExecutingProtocol;
  State_StimBase.ExecutingProtocol = true;
  EXPECT_FALSE(SetMacroRecordMode_ProtDialog(true));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot record a macro while executing a protocol !");
  State_StimBase.ExecutingProtocol = executing;

  ExecuteWhileRecord_MacrosTools = false;
  ASSERT_TRUE(SetMacroRecordMode_ProtDialog(true));
  volt = 0.002;
  Press(kGo, 'g');
  ASSERT_NE(Event_ProtBase, nullptr);
  EXPECT_EQ(Event_ProtBase->Kind, qm::ProtKind::Command);
  EXPECT_STREQ(Event_ProtBase->Params.Text.Text, "Tst  Go");
  EXPECT_EQ(qm::console_record::Lines().back(), "  Tst  Go");

  StopMacroRecordMode_ProtDialog();
  EXPECT_FALSE(RecordingActive_ModDialog);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Recording macros aborted. ");
  Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();
}

// ---- macro files -----------------------------------------------------------------------------------

TEST_F(MacrosTest, MacroFileHeadersAreCheckedWithTheirMessages) {
  struct Case {
    const char* first;
    int answer;  // 0 none scripted
    bool accepted;
    const char* alert;
  } cases[] = {
      {"MACRO-FILE 920; keys of the rig", 0, true, ""},
      {"MACRO-FILE   920", 0, true, ""},
      {"MACRO-FILE 920x", 0, false, "Version conflict in Macro file: "},
      {"MACRO-FILE 920x", 1, true, "Version conflict in Macro file: "},
      {"MACRO-FILE", 0, false, "Version conflict in Macro file: "},
      {"MACRO-FILE 900", 0, false, "Version conflict in Macro file: "},
      {"macro-file 920", 0, false, "Not a macro file: "},
  };
  for (const Case& c : cases) {
    qm::ResetAlertScript();
    pf::ResetResponder();
    if (c.answer != 0) qm::ScriptChoiceAnswer(c.answer);
    const std::string path = WriteFile("m.mac", std::string(c.first) + "\nTst Go\n");
    char line[256] = "";
    bool converted = true;
    FileHandle file;
    EXPECT_EQ(LoadMacroHeader_MacrosTools(path.c_str(), int(path.size()) - 1, 920, true, true,
                                          line, 255, converted, file),
              c.accepted)
        << c.first;
    EXPECT_EQ(file.IsOpen, c.accepted) << c.first;
    if (file.IsOpen) Close_IOBytes(file);
    EXPECT_FALSE(converted);
    const std::string shown = qm::AlertsShown().empty() ? "" : qm::AlertsShown().back();
    EXPECT_EQ(shown.substr(0, std::strlen(c.alert)), c.alert) << c.first;
  }
  // The conflict names both versions and offers loading, Cancel being the default.
  qm::ResetAlertScript();
  pf::ResetResponder();
  const std::string path = WriteFile("m.mac", "MACRO-FILE 920x\n");
  char line[256] = "";
  bool converted = false;
  FileHandle file;
  EXPECT_FALSE(LoadMacroHeader_MacrosTools(path.c_str(), int(path.size()) - 1, 920, true, true,
                                           line, 255, converted, file));
  ASSERT_EQ(pf::Transcript().size(), 1u);
  EXPECT_EQ(pf::Transcript()[0].buttons, (std::vector<std::string>{"Load anyway", "Cancel"}));
  EXPECT_NE(qm::AlertsShown().back().find("required: 920"), std::string::npos);
  EXPECT_NE(qm::AlertsShown().back().find("in file: \" 920x\""), std::string::npos);

  // Not a macro file names the file; a missing file reaches the alerts only when asked.
  qm::ResetAlertScript();
  const std::string lower = WriteFile("lower.mac", "macro-file 900\n");
  EXPECT_FALSE(LoadMacroHeader_MacrosTools(lower.c_str(), int(lower.size()) - 1, 900, true, true,
                                           line, 255, converted, file));
  EXPECT_EQ(qm::AlertsShown().back(), "Not a macro file: \"" + lower + "\".");
  qm::ResetAlertScript();
  qm::console_record::Clear();
  const std::string missing = rig_.dir.path() + "/none.key";
  EXPECT_FALSE(LoadMacroHeader_MacrosTools(missing.c_str(), int(missing.size()) - 1, 900, false,
                                           true, line, 255, converted, file));
  EXPECT_TRUE(qm::AlertsShown().empty());
  ASSERT_FALSE(qm::console_record::Lines().empty());
  EXPECT_EQ(qm::console_record::Lines().back().rfind("Error reading '" + missing + "':  ", 0), 0u);
}

TEST_F(MacrosTest, KeyFilesAssignKeysUntilALineFails) {
  qm::dialog::SwitchKeys.mainMenu = [] { return int16_t(2); };  // "Probe"
  qm::dialog::SwitchKeys.firstSwitchItem = [] { return int16_t(2); };
  ASSERT_EQ(menu_, 2);
  const std::string path = WriteFile("Rig.key",
                                     "MACRO-FILE 900\n"
                                     "\n"
                                     "; MACRO-FILE -> Menu Keys\n"
                                     "  @  Probe          \"Alpha\"                  Key \"A\"\n"
                                     ";  @  Probe          \"Beta\"                  Key \"B\"\n"
                                     "  @  Probe          \"Gamma Ray\"              Key F7\n"
                                     "  @  Probe          33                       Key F5\n"
                                     "\n"
                                     "; Tst -> Test\n"
                                     "  Tst  Hidden            Key Char h command\n"
                                     "  Tst  Chan              Key CursorUp shift\n"
                                     "  Tst  Chan              Key2 CursorDown shift back\n"
                                     "  Gone  Go               Key Char q\n"
                                     "  Tst  Go                Key Char g\n");
  int32_t keys[32];
  for (int32_t& k : keys) k = -1;
  ASSERT_TRUE(LoadKeys_MacrosTools(path.c_str(), int(path.size()) - 1, keys, 32, true));
  char key = 0;
  GetCommandKey_ModMenus(menu_, 1, key);
  EXPECT_EQ(key, 'A');
  GetCommandKey_ModMenus(menu_, 2, key);
  EXPECT_EQ(key, 0);  // the commented line is not loaded
  EXPECT_EQ(keys[0], 0);
  EXPECT_EQ(keys[1], 7);  // "Gamma Ray" is the second window-switch item
  EXPECT_EQ(keys[2], 0);
  EXPECT_EQ(keys[31], 0);  // no menu has an item 33, though it would be the 32nd switch item

  const DialogItem& hidden = window_.Item(kHidden);
  EXPECT_EQ(hidden.CmdKey, 2);
  EXPECT_EQ(hidden.CmdChar, 'h');
  EXPECT_EQ(hidden.CmdModifiers, 1);
  const DialogItem& list = window_.Item(kChan);
  EXPECT_EQ(list.CmdKey, 3);
  EXPECT_EQ(list.CmdModifiers, 2);
  EXPECT_EQ(list.KindPart.List.SecondKey, 4);
  // Loading stops at the line whose window is not known.
  EXPECT_EQ(qm::ConsoleAlertLines().back(), " ## target dialog not known ## ");
  EXPECT_LT(window_.Item(kGo).CmdKey, 2);
  EXPECT_EQ(goRuns, 0);
}

// The key listing the framework saves loads back, long names and names with blanks included.
TEST_F(MacrosTest, SavedKeyListingLoadsBack) {
  const SettingsRecord saved = Settings_Setup;
  const std::string folder = rig_.dir.path();
  Assign_Strings(Settings_Setup.CommonPath, folder.c_str(), int(folder.size()) - 1);
  Assign_Strings(ProgramName_StimBase, "Quellmar");
  Assign_Strings(window_.Item(kHidden).IDName, "A rather long name: kept");
  Assign_Strings(window_.Item(kWords).IDName, "WordsOfAVeryLongItemName");
  SetCommandKey_ModDialogUt(&window_.record, kHidden, 2, 'k', 8, false, false);
  SetCommandKey_ModDialogUt(&window_.record, kWords, 40, 0, 0, true, true);
  SetCommandKey_ModMenus(menu_, 2, 'B');
  FileMenu_ModMenus = menu_;  // the listing runs from the File menu on
  SaveKeys_DialogUt();
  SetCommandKey_ModDialogUt(&window_.record, kHidden, 0, 0, 0, false, true);
  SetCommandKey_ModDialogUt(&window_.record, kWords, 0, 0, 0, false, true);
  SetCommandKey_ModMenus(menu_, 2, 0);

  const std::string path = folder + "/Quellmar.key";
  ASSERT_TRUE(LoadKeys_MacrosTools(path.c_str(), int(path.size()) - 1, nullptr, 0, true));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << Read(path);
  EXPECT_EQ(window_.Item(kHidden).CmdKey, 2);
  EXPECT_EQ(window_.Item(kHidden).CmdChar, 'k');
  EXPECT_EQ(window_.Item(kHidden).CmdModifiers, 8);
  EXPECT_FALSE(window_.Item(kHidden).KeyOnlyInFront);
  EXPECT_EQ(window_.Item(kWords).CmdKey, 40);
  EXPECT_TRUE(window_.Item(kWords).AnyModifiers);
  char key = 0;
  GetCommandKey_ModMenus(menu_, 2, key);
  EXPECT_EQ(key, 'B');
  Settings_Setup = saved;
}

TEST_F(MacrosTest, OlderKeyFilesAreConvertedForCombinedNames) {
  // A window of the combined-names program: dialog name "Combi", ID name "C".
  CombinedNames_MacEnv = true;
  InitModule_MacrosTools();
  SpecDialog combi{{{kButtonItem, "Run Now", "Run", 10, 30, 60, 20}}};
  ASSERT_TRUE(combi.Open("Combi"));
  Assign_Strings(combi.record.WindowName, "C");
  ASSERT_STREQ(combi.Item(1).IDName, "Combi_Run Now");
  Assign_Strings(combi.Item(1).IDName, "Combi_RunNow");
  const std::string path = WriteFile("Old.key",
                                     "MACRO-FILE 900\n"
                                     "  C  \"Run Now\"       Key Char r option\n"
                                     "  Nowhere  Go        Key Char x\n");
  qm::ResetAlertScript();
  pf::ResetResponder();
  int32_t keys[4] = {};
  ASSERT_TRUE(LoadKeys_MacrosTools(path.c_str(), int(path.size()) - 1, keys, 4, true));
  EXPECT_TRUE(pf::Transcript().empty());  // no question about the version
  EXPECT_EQ(combi.Item(1).CmdKey, 2);
  EXPECT_EQ(combi.Item(1).CmdChar, 'r');
  EXPECT_EQ(combi.Item(1).CmdModifiers, 8);
  Shutdown_ModDialog(&combi.record);
  CombinedNames_MacEnv = false;
  InitModule_MacrosTools();
}

TEST_F(MacrosTest, OldNamesAndSignsAreRewrittenOnceEach) {
  struct Case {
    const char* line;
    const char* rewritten;
  } cases[] = {
      {"AMPLIFIER Gain 5 \xCE\xA9", "E Gain 5 Ohm"},
      {"Control Run; Controller", "N Run; Controller"},  // the first occurrence only
      {"ControlWindow Go", "NWindow Go"},                 // inside a longer word as well
      {"OSCI Gain 2 \xC2\xB5V", "@ Gain 2 uV"},
      {"replay Next", "R Next"},
      {"Tst Volt 2 \xB5V", "Tst Volt 2 \xB5V"},  // the program's own signs stay
      {"; CONTROL comment", "; CONTROL comment"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char line[256] = "";
    Assign_Strings(line, c.line, int(std::strlen(c.line)) - 1);
    ReplaceNameByID_MacrosTools(line);
    EXPECT_STREQ(line, c.rewritten);
  }
  char small[8] = "OSCI";
  Concat_Strings(small, "\xCE\xA9");
  ReplaceNameByID_MacrosTools(small);
  EXPECT_STREQ(small, "@Ohm");
}

// A reference written while items were named the other way is named as they are named now:
// with combined names "Tst Volt" becomes "Test_Volt" (the window's ID name and the item), and
// without them the other way round. A line that names no item of a window, or is written as
// items are named now, stays as it is.
TEST_F(MacrosTest, ReferencesOfTheOtherNamingAreNamedAsNow) {
  struct Case {
    bool combinedNow, writtenCombined;
    const char* line;
    const char* now;
  } cases[] = {
      {false, true, "Test_Volt 5.0mV", "Tst Volt 5.0mV"},
      {false, true, "  test_words", "  Tst Words"},
      {false, true, "Test_Nothing 1", "Test_Nothing 1"},
      {false, true, "Gone_Volt 1", "Gone_Volt 1"},
      {false, true, "Tst Volt 1", "Tst Volt 1"},
      {false, false, "Test_Volt 1", "Test_Volt 1"},
      {true, false, "Tst Volt 5.0mV", "Test_Volt 5.0mV"},
      {true, false, "Tst \"Words\"", "Test_Words"},
      {true, false, "Gone Volt 1", "Gone Volt 1"},
      {true, true, "Tst Volt 1", "Tst Volt 1"},
      {false, true, "; Test_Volt", "; Test_Volt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CombinedNames_MacEnv = c.combinedNow;
    char line[256] = "";
    Assign_Strings(line, c.line, int(std::strlen(c.line)) - 1);
    ToOwnNaming_MacrosTools(line, 255, c.writtenCombined);
    EXPECT_STREQ(line, c.now);
  }
  CombinedNames_MacEnv = false;
}

TEST_F(MacrosTest, TransformFileWritesTheCombinedFormBesideTheInput) {
  const std::string input = WriteFile("Keys.mac",
                                      "MACRO-FILE 900\n"
                                      "  @  Probe          \"Gamma Ray\"    Key \"G\"\n"
                                      "  @  VantorAmp    \"Reset\"  Key \"R\"\n"
                                      "    Tst  Volt  5.0mV\n"
                                      "  Gone  Volt  5.0mV\n"
                                      "; a comment\n"
                                      "\n");
  TransformFile_MacrosTools(input.c_str(), int(input.size()) - 1, ".mac", 3, true);
  EXPECT_TRUE(qm::AlertsShown().empty());
  const std::string output = rig_.dir.path() + "/Keys_900.mac";
  EXPECT_EQ(Read(output),
            "MACRO-FILE 900\n"
            "  Probe_GammaRay    Key \"G\"\n"
            "  AmplMenu_Reset  Key \"R\"\n"
            "    Test_Volt  5.0mV\n"
            "  Gone  Volt  5.0mV\n"
            "; a comment\n"
            "\n");

  // Never through a link, so never over the file a link points to.
  std::filesystem::remove(output);
  std::filesystem::create_symlink(input, output);
  const std::string before = Read(input);
  TransformFile_MacrosTools(input.c_str(), int(input.size()) - 1, ".mac", 3, true);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back().rfind("Opening output file:", 0), 0u);
  EXPECT_EQ(Read(input), before);

  qm::ResetAlertScript();
  const std::string missing = rig_.dir.path() + "/none.mac";
  TransformFile_MacrosTools(missing.c_str(), int(missing.size()) - 1, "", -1, false);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back().rfind("Opening input file:", 0), 0u);
}

}  // namespace
