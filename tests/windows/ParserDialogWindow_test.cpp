// The equation editor window: opening on a caller's text, Done and Cancel, stored equations
// and its look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BufferText.h"
#include "DialogTestRig.h"
#include "HoldWindow.h"
#include "DrawPort.h"
#include "FormulaLink.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Parser.h"
#include "ParserDialog.h"
#include "ParserProcs.h"
#include "PictureCompare.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "Windows.h"

using namespace qm::parser_dialog;

namespace {

// Drives the equation editor as a user would: a test opens it on its own character buffer,
// rewrites the editor's pieces instead of typing, and runs the items' ExecuteProc instead of
// clicking. Results are read back from the caller's buffer, from the dialog's items and from two
// counters, advanced by the done procedure and the equation file's save hook. Dialog, parser,
// equation file and settings are globals, so the fixture prepares them before a test and resets
// them after it. The last test compares the drawn window with a stored picture.
int dones = 0;
int saves = 0;
void Done() { ++dones; }

class EquationEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings_Setup;
    InitSettings_SetupProcs(true);
    InitModule_Parser();
    qm::ResetEquationsFile();
    saves = 0;
    dones = 0;
    // Writes nothing; the pre-increment makes the result true from the first call on, so a save
    // counts as successful.
    qm::EquationsFile.save = [] { return ++saves > 0; };
    InitModule_ParserDialog();
  }
  void TearDown() override {
    // A test may end with the editor still open, so the dialog module is shut down and then
    // initialised afresh.
    Shutdown_ParserDialog();
    InitModule_ParserDialog();
    Shutdown_Parser();
    qm::ResetEquationsFile();
    qm::ResetFormulas();
    Settings_Setup = saved;
  }
  DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog_ParserDialog, n); }
  double ResultOf(int32_t k) { return *static_cast<double*>(Item(kResult0 + k)->Variable); }
  // high is the last usable index, so a char[64] goes with 63. The default x of 3 is why "2*x"
  // shows 6.
  void Open(char* text, int high, bool range = false, double x = 3) {
    Edit_ParserDialog("Equation:", text, high, "", x, true, x, 0, 0, 0, 0, false, 0,
                      ParserExtension_ParserProcs, Done, range);
  }
  // A failed ASSERT_NE leaves this helper but not the calling test.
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

  qm::test::DialogTestRig rig;
  SettingsRecord saved{};
};

TEST_F(EquationEditorTest, EditsTheCallersTextAndCallsDoneOnce) {
  char text[64] = "2*x";
  Open(text, 63);
  ASSERT_TRUE(Dialog_ParserDialog.Shown);
  EXPECT_EQ(Dialog_ParserDialog.ItemCount, 40);
  EXPECT_STREQ(Item(kString0)->IDName, "String0");
  EXPECT_EQ(ResultOf(0), 6);
  EXPECT_EQ(Item(kString0 + 1)->Kind, kNotKnownItem);  // one equation without the ranges
  // The blanks around the formula are trimmed on Done: " 3*x " comes back as "3*x".
  Assign_Strings(Equation().Pieces[0], " 3*x ");
  Item(kDone)->ExecuteProc();
  EXPECT_STREQ(text, "3*x");
  EXPECT_EQ(dones, 1);
  EXPECT_FALSE(Dialog_ParserDialog.Shown);
  // Cancel touches neither the text nor the done procedure.
  Open(text, 63);
  Assign_Strings(Equation().Pieces[0], "4");
  Item(kCancel)->ExecuteProc();
  EXPECT_STREQ(text, "3*x");
  EXPECT_EQ(dones, 1);
  EXPECT_TRUE(Dialog_ParserDialog.ModalAborted);
}

TEST_F(EquationEditorTest, ErrorsBlockDoneAndTheCapacityHolds) {
  char text[65] = "2*";
  Open(text, 64);
  Assign_Strings(Equation().Pieces[0], "2*z");
  // A formula with an error keeps the window open: the error item appears, Done is disabled and
  // the done procedure isn't called.
  Item(kDone)->ExecuteProc();
  EXPECT_TRUE(Item(kError)->Visible);
  EXPECT_FALSE(Item(kDone)->Enabled);
  EXPECT_TRUE(Dialog_ParserDialog.Shown);
  EXPECT_EQ(dones, 0);
  // Capacity 64: 63 characters pass, 64 are too long.
  char small[64] = "1";
  Open(small, 63);
  Assign_Strings(Equation().Pieces[0], std::string(64, '1'));
  Item(kDone)->ExecuteProc();
  EXPECT_STREQ(Equation().ErrorText, "Input string too long");
  EXPECT_EQ(dones, 0);
  // The refusal isn't final: with 63 characters, which fill small up to its terminator, the same
  // window accepts Done.
  Assign_Strings(Equation().Pieces[0], std::string(63, '1'));
  Item(kDone)->ExecuteProc();
  EXPECT_EQ(std::string(small), std::string(63, '1'));
  EXPECT_EQ(dones, 1);
}

TEST_F(EquationEditorTest, StoredEquationsLoadOnceNamed) {
  MakeList({"@ramp x {0} 0"});
  char text[128] = "@ramp";
  // A text that is just a stored name is replaced by that equation's pieces. At x = -2 the first
  // bound, 0, applies, so the result is x itself, -2.
  Open(text, 127, true, -2);
  EXPECT_EQ(Dialog_ParserDialog.ItemCount, 40);
  EXPECT_EQ(Item(kX)->Kind, kDragItem);
  EXPECT_STREQ(Equation().Pieces[0], "x");
  EXPECT_STREQ(Equation().Pieces[1], "0");
  EXPECT_STREQ(Equation().Pieces[2], "0");
  EXPECT_STREQ(EquationName(), "ramp");
  EXPECT_EQ(Equation().TotalResult, -2);
  Item(kDone)->ExecuteProc();
  // Done writes the equation out in full and keeps the name as a comment after the semicolon.
  EXPECT_STREQ(text, "x {0} 0; @ramp");
  // Saving and loading again leaves the line as it is.
  for (int round = 0; round < 2; ++round) {
    char again[128] = "@ramp";
    Open(again, 127, true, -2);
    // The first save adds "; @ramp" to the stored line. The second round loads that longer line
    // and must not add the name again.
    Item(kSaveEquation)->ExecuteProc();
    EXPECT_EQ(Line(1), "@ramp x {0} 0; @ramp");
  }
  EXPECT_EQ(saves, 2);
  char missing[128] = "@nosuch";
  Open(missing, 127, true);
  EXPECT_EQ(qm::AlertsShown().back(), "Equation not found: \"@nosuch\"");
  EXPECT_STREQ(Equation().Pieces[0], "x");
}

TEST_F(EquationEditorTest, FormulaUsersOpenItThroughTheHook) {
  char equation[128] = "y*2";
  qm::Formulas.editEquation(equation, 127, "Equation:", true, false, Done);
  ASSERT_TRUE(Dialog_ParserDialog.Shown);
  EXPECT_EQ(Dialog_ParserDialog.MacWindow->title(), "Equation:");
  EXPECT_STREQ(Equation().Pieces[0], "y*2");
  EXPECT_TRUE(Context().TraceMode);
  Assign_Strings(Equation().Pieces[0], std::string_view("y*3"));
  Item(kDone)->ExecuteProc();
  EXPECT_STREQ(equation, "y*3");
  EXPECT_EQ(dones, 1);
}

// The window as drawn, against the picture it was checked by eye with.
TEST_F(EquationEditorTest, TheWindowLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  char text[128] = "x*2 {0} -x {5} y";
  Open(text, 127, true, 2);
  Update_ModDialog(&Dialog_ParserDialog);
  qm::test::HoldWindowForEyes();
  const std::string drawn = rig.dir.file("Equation.png");
  ASSERT_TRUE(Dialog_ParserDialog.GraphWin->window->savePng(drawn));
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/EquationEditor.png";
  // With this variable set the picture goes to the given path and the test is skipped, so a new
  // reference is never compared with itself.
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    ASSERT_TRUE(Dialog_ParserDialog.GraphWin->window->savePng(out));
    GTEST_SKIP() << "reference written to " << out;
  }
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

}  // namespace
