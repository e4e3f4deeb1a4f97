// The calculator window: evaluation, error marks, stored equations, the clipboard and its look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BufferText.h"
#include "Calculator.h"
#include "Clipboard.h"
#include "Decode.h"
#include "ModDialogUt.h"
#include "DialogTestRig.h"
#include "HoldWindow.h"
#include "DrawPort.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "Parser.h"
#include "ParserDialog.h"
#include "PictureCompare.h"
#include "SetupProcs.h"
#include "SettingsRecord.h"

namespace qp = qm::platform;
using namespace qm::calculator;

namespace {

int saves = 0;

class CalculatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings_Setup;
    InitSettings_SetupProcs(true);
    Settings_Setup.CalculatorShow = true;
    Settings_Setup.NotebookDigits = 9;
    Settings_Setup.ScientUnits = false;
    InitModule_Parser();
    qm::ResetEquationsFile();
    saves = 0;
    qm::EquationsFile.save = [] { return ++saves > 0; };
    InitModule_Calculator();
    ASSERT_TRUE(Initialize_Calculator());
  }
  void TearDown() override {
    Shutdown_Calculator();
    InitModule_Calculator();
    Shutdown_Parser();
    qm::ResetEquationsFile();
    Settings_Setup = saved;
  }
  DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog_Calculator, n); }
  void Set(const char* formula) {
    Assign_Strings(Formula(), 1023, formula, int(std::strlen(formula)) - 1);
    Evaluate();
  }
  void MakeList(std::initializer_list<const char*> lines) {
    EquationsHandle_Parser = Create_Buffer("ParserEquations", 3);
    ASSERT_NE(EquationsHandle_Parser, nullptr);
    for (const char* l : lines) Append_BufferText(EquationsHandle_Parser, l, int(std::strlen(l)));
  }
  std::string Line(int n) {
    char buf[1024];
    Get_BufferText(EquationsHandle_Parser, n, buf);
    return buf;
  }
  static std::string ClipboardText() {
    std::vector<uint8_t> data;
    if (qp::GetClipboardFlavor(qp::kFlavorText, data) != qp::kClipboardOk) return "<none>";
    std::string text(data.begin(), data.end());
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == 0))
      text.pop_back();
    return text;
  }

  qm::test::DialogTestRig rig;
  SettingsRecord saved{};
};

TEST_F(CalculatorTest, TheWindowAndItsItems) {
  EXPECT_TRUE(Dialog_Calculator.Open);
  EXPECT_TRUE(Dialog_Calculator.Shown);
  EXPECT_EQ(Dialog_Calculator.ItemCount, 11);
  const char* const names[] = {"ParserString", "Select", "EquationName", "EquationNameH",
                               "SaveEquation", "Error", "Result", "Load", "Save", "Help",
                               "WindowSwitch"};
  for (int32_t i = 1; i <= 11; ++i) EXPECT_STREQ(Item(i)->IDName, names[i - 1]) << i;
  EXPECT_EQ(Item(kResult)->Kind, kFramedNumberItem);
  EXPECT_FALSE(Item(kError)->Visible);
  // Without equations the name field and the list wait for a file.
  EXPECT_FALSE(Item(kEquationName)->Enabled);
  EXPECT_FALSE(Item(kSaveEquation)->Enabled);
  char entry[80] = {};
  GetListText_ModDialogUt(&Dialog_Calculator, kSelect, 1, entry);
  EXPECT_STREQ(entry, "Select Equation");
  GetListText_ModDialogUt(&Dialog_Calculator, kSelect, 32, entry);
  EXPECT_STREQ(entry, "n.a.");
}

TEST_F(CalculatorTest, EvaluatesAndMarksErrors) {
  Set("  pi*2");
  EXPECT_NEAR(Result(), 6.283185307179586, 1e-15);
  EXPECT_STREQ(Formula(), "pi*2");
  EXPECT_EQ(ErrorPosition(), -1);
  // The mark starts where the user sees the fault: an unknown name from its first letter (the
  // parser stops on its last one), any other fault where the parser stopped.
  struct Bad {
    const char* formula;
    const char* error;
    int16_t markFrom;
  };
  for (const Bad& bad : {Bad{"x+1", "Unknown token", 0}, Bad{"ampl", "Unknown token", 0},
                         Bad{"tr[1]*1e9", "Unknown token", 0}, Bad{"2*volts+1", "Unknown token", 2},
                         Bad{"1 2", "Error parsing", 2}}) {
    Set(bad.formula);
    EXPECT_TRUE(std::isnan(Result())) << bad.formula;
    EXPECT_GE(ErrorPosition(), 0) << bad.formula;
    EXPECT_TRUE(Item(kError)->Visible) << bad.formula;
    EXPECT_STREQ(static_cast<const char*>(Item(kError)->Variable), bad.error) << bad.formula;
    EXPECT_EQ(Item(kParserString)->HighlightStart, bad.markFrom) << bad.formula;
  }
  // Switching away hides the mark, coming back shows it again.
  Dialog_Calculator.Procs.Deactivate();
  EXPECT_FALSE(Item(kError)->Visible);
  EXPECT_GE(ErrorPosition(), 0);
  Dialog_Calculator.Procs.Activate();
  EXPECT_TRUE(Item(kError)->Visible);
  Set("1+1");
  EXPECT_FALSE(Item(kError)->Visible);
  EXPECT_EQ(Item(kParserString)->HighlightStart, -1);
}

TEST_F(CalculatorTest, CopiesTheResultOrTheError) {
  Set("pi*2");
  ActiveModifiers_ModDialogTools = 2;  // shift
  Copy();
  ActiveModifiers_ModDialogTools = 0;
  char number[64] = {};
  Engineering_Decode(6.283185307179586, number, 9);
  EXPECT_EQ(ClipboardText(), std::string("pi*2 = ") + number);
  Copy();
  EXPECT_EQ(ClipboardText(), std::string(number));
  Set("x+1");
  Copy();
  EXPECT_EQ(ClipboardText(), "Error in equation: Unknown token");
  // Paste: the clipboard's first line becomes the formula and is evaluated.
  const std::string text = "3*4\r5";
  qp::ClearClipboard();
  qp::PutClipboardFlavor(qp::kFlavorText, reinterpret_cast<const uint8_t*>(text.data()),
                         text.size());
  Paste();
  EXPECT_STREQ(Formula(), "3*4");
  EXPECT_EQ(Result(), 12);
}

TEST_F(CalculatorTest, StoredEquationsByWholeName) {
  MakeList({"@abc 2*x", "@ab 3"});
  Update_Calculator();
  char entry[80] = {};
  GetListText_ModDialogUt(&Dialog_Calculator, kSelect, 2, entry);
  EXPECT_STREQ(entry, "abc");
  GetListText_ModDialogUt(&Dialog_Calculator, kSelect, 3, entry);
  EXPECT_STREQ(entry, "ab");
  Set("@ab");
  EXPECT_EQ(Result(), 3);
  // Save Equation under "ab" replaces that line only and writes the file at once.
  Assign_Strings(EquationName(), 80, "ab", 1);
  Update_Calculator();
  EXPECT_TRUE(Item(kSaveEquation)->Enabled);
  Assign_Strings(Formula(), 1023, " \t7*7", 4);
  Item(kSaveEquation)->ExecuteProc();
  EXPECT_EQ(Line(1), "@abc 2*x");
  EXPECT_EQ(Line(2), "@ab 7*7");
  EXPECT_EQ(saves, 1);
  // A new name asks first; No stores nothing and writes nothing.
  Assign_Strings(EquationName(), 80, "new", 2);
  qm::ScriptChoiceAnswer(2);
  Item(kSaveEquation)->ExecuteProc();
  EXPECT_EQ(qm::AlertsShown().back(), "Equation not found. Save as new entry?");
  EXPECT_EQ(RecordCount_BufferText(EquationsHandle_Parser), 2);
  EXPECT_EQ(saves, 1);
  qm::ScriptChoiceAnswer(1);
  Item(kSaveEquation)->ExecuteProc();
  EXPECT_EQ(Line(3), "@new 7*7");
  EXPECT_EQ(saves, 2);
}

// A result the field cannot hold whole is shown with fewer digits and its exponent, before and
// after the window is widened, never cut; minus infinity keeps its sign, also when copied.
TEST_F(CalculatorTest, TheResultIsShownInAFormTheFieldHolds) {
  Settings_Setup.NotebookDigits = 21;  // "Digits: Notebook" 15 in the exponent form
  Settings_Setup.ScientUnits = true;
  SetFormatting_Calculator();
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = &Dialog_Calculator;
  auto checkPi = [&](const char* when) {
    Set("2*pi*50");
    const std::string shown = NumberShown_ModDialogIcons(kResult);
    EXPECT_TRUE(TextFits_ModDialog(kResult, shown, 0)) << when << ": " << shown;
    const size_t e = shown.find("E+02");
    ASSERT_NE(e, std::string::npos) << when << ": " << shown;
    const size_t point = shown.find('.');
    const int decimals = point == std::string::npos ? 0 : int(e - point - 1);
    EXPECT_GE(decimals, 3) << when << ": " << shown;
    EXPECT_NEAR(std::strtod(shown.c_str(), nullptr), 100 * M_PI, 0.51 * std::pow(10.0, 2 - decimals))
        << when << ": " << shown;
    // The field keeps the whole number for an edit that starts from it.
    Update_ModDialog(&Dialog_Calculator);
    EXPECT_NE(std::string(Item(kResult)->Text).find("3.14159265358979E+02"), std::string::npos);
  };
  checkPi("as opened");
  for (const auto& [formula, text] : {std::pair{"-1/0", "-INF"}, std::pair{"ln(0)", "-INF"},
                                      std::pair{"1/0", "INF"}}) {
    Set(formula);
    std::string shown = NumberShown_ModDialogIcons(kResult);
    shown.erase(0, shown.find_first_not_of(' '));
    EXPECT_EQ(shown, text) << formula;
    Copy();
    std::string copied = ClipboardText();
    copied.erase(0, copied.find_first_not_of(' '));
    EXPECT_EQ(copied, text) << formula;
  }
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(&Dialog_Calculator, top, left, height, width);
  SetWindowPos_ModDialog(&Dialog_Calculator, top, left, height, width + 300);
  Dialog_Calculator.Procs.Resize(0);
  checkPi("widened");
  DialogPtr_ModDialog = previous;
}

// The window as drawn, against the picture it was checked by eye with (ImageMagick's compare
// counts the pixels that differ).
TEST_F(CalculatorTest, TheWindowLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  Set("pi * 2 + y");
  Update_ModDialog(&Dialog_Calculator);
  qm::test::HoldWindowForEyes();
  const std::string drawn = rig.dir.file("Calculator.png");
  ASSERT_TRUE(Dialog_Calculator.GraphWin->window->savePng(drawn));
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/Calculator.png";
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    ASSERT_TRUE(Dialog_Calculator.GraphWin->window->savePng(out));
    GTEST_SKIP() << "reference written to " << out;
  }
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

}  // namespace
