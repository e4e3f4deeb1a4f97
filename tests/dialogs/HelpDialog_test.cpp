// The help file and the tool tip shown in help mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "Alert.h"
#include "Cursors.h"
#include "DialogTestRig.h"
#include "HelpDialog.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "TermIO.h"

namespace {

namespace qp = qm::platform;
using qm::test::DialogTestRig;
using qm::test::SpecDialog;

class HelpDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_MacrosTools();
    InitModule_HelpDialog();
    qm::ResetAlertScript();
  }
  void TearDown() override {
    Shutdown_HelpDialog();
    qp::ClearPointerScript();
    qm::dialog::ResetMacroNotation();
  }

  bool Load(const std::string& contents) {
    const std::string path = rig_.dir.path() + "/Quellmar.hlp";
    std::ofstream(path, std::ios::binary) << contents;
    return LoadFile_HelpDialog(path.c_str(), int(path.size()) - 1);
  }
  bool Open() {
    if (!dlg_.Open("Amp", 400, 200)) return false;
    Assign_Strings(dlg_.record.WindowName, "Amp");  // the window's name in macro lines
    return true;
  }
  DialogItem& Item(int i) { return dlg_.Item(i); }
  std::string LastAlert() { return qm::AlertsShown().empty() ? "" : qm::AlertsShown().back(); }

  // Puts the pointer at a point of the dialog's window, with the modifiers held.
  qp::Point PointAt(int h, int v, uint16_t modifiers = 0) {
    const qp::Rect c = dlg_.record.MacWindow->contentRect();
    const qp::Point p{c.left + h, c.top + v};
    qp::ScriptPointer({{p, false, modifiers}});
    qp::SamplePointer();
    return p;
  }

  DialogTestRig rig_;
  SpecDialog dlg_{{{kButtonItem, "Gain", "Gain", 10, 30, 80, 20},
                   {kButtonItem, "Offset", "Offset", 100, 30, 80, 20},
                   {kTextItem, "Note", "Note", 10, 80, 80, 20}}};
};

TEST_F(HelpDialogTest, FilesWithoutUsableTipsAreRefusedWithTheirMessage) {
  ASSERT_TRUE(Open());
  EXPECT_FALSE(Load("; comment\nHELP-FILE 900\n;another\n\n"));
  EXPECT_EQ(LastAlert(), "Loading \"Quellmar.hlp\": file is empty.");
  EXPECT_FALSE(FileLoaded_HelpDialog());

  EXPECT_FALSE(Load(""));
  EXPECT_EQ(LastAlert(), "HelpFile - file is empty.");

  const std::string missing = rig_.dir.path() + "/none.hlp";
  EXPECT_FALSE(LoadFile_HelpDialog(missing.c_str(), int(missing.size()) - 1));
  EXPECT_NE(LastAlert().find("Loading \"none.hlp\""), std::string::npos);

  // Combined names want the header with their own version (fixed when the macros start).
  CombinedNames_MacEnv = true;
  InitModule_MacrosTools();
  for (const char* file : {"Amp_Gain;T;x\n", "HELP-FILE 900\nAmp_Gain;T;x\n"}) {
    qm::ResetAlertScript();
    EXPECT_FALSE(Load(file)) << file;
    EXPECT_EQ(LastAlert(), "HelpFile - incorrect version.");
    ASSERT_FALSE(qm::ConsoleAlertLines().empty());
    EXPECT_EQ(qm::ConsoleAlertLines().back(), "HelpFile - incorrect version.");
  }
  CombinedNames_MacEnv = false;
  InitModule_MacrosTools();
}

TEST_F(HelpDialogTest, TipLinesAttachToTheirItems) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Load(";start\n"
                   "font:  Monaco\n"              // the font line needs no header
                   ";after the font\n"
                   "help-file 900\n"              // not a header: an unusable tip line, whose
                   "Amp Note;Skipped;Lost.\n"     // fields would go on in the next line
                   "Amp Gain;Gain;The amplifier gain.\r\n"
                   "Amp\t 2;Offset;First text.\n"  // blanks and tabs separate the words
                   "Menu Quit;Lost;Not a dialog.\n"
                   "@ File Quit;Menu;Names a menu.\n"
                   "amp offset;Offset again;Second text; with a semicolon.\n"
                   "Amp Note\n\nthe title\nthe text\n"  // fields broken over lines
                   "; the end of the list\n"
                   "Amp Note;Late;Never read.\n"));
  EXPECT_TRUE(FileLoaded_HelpDialog());
  EXPECT_STREQ(qm::help::FontName(), "Monaco");
  EXPECT_EQ(qm::help::TipCount(), 4);
  EXPECT_EQ(Item(1).ToolTip, 1);
  EXPECT_EQ(Item(2).ToolTip, 3);  // the second line for the item wins
  EXPECT_STREQ(qm::help::TipText(3), "Second text; with a semicolon.");
  EXPECT_EQ(Item(3).ToolTip, 4);
  EXPECT_STREQ(qm::help::TipTitle(4), "the title");
  EXPECT_STREQ(qm::help::TipText(4), "the text");
}

TEST_F(HelpDialogTest, LinesCutAnywhereStayInsideTheFile) {
  ASSERT_TRUE(Open());
  // The last byte is taken for the end of the text, so a file must end with a line end.
  for (const char* file : {"Amp Gain", "Amp Gain;", "Amp Gain;Title", "Amp Gain\n",
                           "Amp Gain;Title\n", "\n\n;\n", ";;;;", "FONT:", "HELP-FILE"}) {
    qm::ResetAlertScript();
    EXPECT_FALSE(Load(file)) << file;
  }
  EXPECT_TRUE(Load("Amp Gain;Title;T"));
  EXPECT_STREQ(qm::help::TipText(1), "");
  EXPECT_TRUE(Load("Amp Gain;Title;T\n"));
  EXPECT_STREQ(qm::help::TipText(1), "T");
}

TEST_F(HelpDialogTest, LongTextsAreWidenedWrappedAndShrunk) {
  ASSERT_TRUE(Open());
  const std::string longText =
      "This text explains the gain of the amplifier in many words so that it needs more than "
      "one line of the tool tip window to be read in full by the user of the program.";
  ASSERT_TRUE(Load("Amp Gain;Gain;Short.\nAmp Offset;Offset;" + longText + "\n"));
  int32_t w = 0, h = 0;
  qm::help::TipSize(1, w, h);
  EXPECT_EQ(w, 144);
  EXPECT_EQ(h, 28);

  qm::help::TipSize(2, w, h);
  const std::string wrapped = qm::help::TipText(2);
  const int lines = 1 + int(std::count(wrapped.begin(), wrapped.end(), '\r'));
  EXPECT_GT(lines, 1);
  EXPECT_EQ(h, 13 * (lines - 1) + 28);
  EXPECT_LE(w, 400 + 12);
  EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), ' ') + lines - 1,
            std::count(longText.begin(), longText.end(), ' '));  // only blanks were broken
}

TEST_F(HelpDialogTest, TipFollowsTheMouseAndKeysHideIt) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Load("HELP-FILE 900\nAmp Gain;Gain;The amplifier gain.\n"));
  DialogRecord* tip = qm::help::TipWindow();
  HandleHelp_HelpDialog(0, 0, 0);
  EXPECT_FALSE(tip->Shown);  // help mode is off

  Toggle_HelpDialog();
  ASSERT_TRUE(DoShow_HelpDialog());
  const qp::Point over = PointAt(20, 20);
  HandleHelp_HelpDialog(0, 0, 0);
  ASSERT_TRUE(tip->Shown);
  EXPECT_EQ(tip->Items[1]->Variable != nullptr ? std::string(static_cast<char*>(tip->Items[1]->Variable)) : "", "Gain");
  const qp::Rect placed = tip->MacWindow->contentRect();
  EXPECT_EQ(placed.left, over.h + 12);
  EXPECT_EQ(placed.top, over.v + 4);

  HandleHelp_HelpDialog(2, 'a', 0);  // a key hides it ...
  EXPECT_FALSE(tip->Shown);
  HandleHelp_HelpDialog(0, 0, 0);    // ... until the mouse moves
  EXPECT_FALSE(tip->Shown);
  HandleHelp_HelpDialog(54, 0, 0);   // an update changes nothing
  PointAt(21, 20);
  HandleHelp_HelpDialog(0, 0, 0);
  EXPECT_TRUE(tip->Shown);

  PointAt(20, 70);  // the text item has no tip
  HandleHelp_HelpDialog(0, 0, 0);
  EXPECT_FALSE(tip->Shown);

  // Holding control names any item and the local position.
  PointAt(25, 70, qp::kModControl);
  HandleHelp_HelpDialog(0, 0, 0);
  ASSERT_TRUE(tip->Shown);
  EXPECT_STREQ(static_cast<char*>(tip->Items[1]->Variable), "Amp  Note (3)");
  EXPECT_STREQ(static_cast<char*>(tip->Items[2]->Variable), "x = 25,  y = 70");

  Toggle_HelpDialog();
  EXPECT_FALSE(tip->Shown);
  EXPECT_FALSE(DoShow_HelpDialog());
}

TEST_F(HelpDialogTest, NearTheScreenEdgesTheTipOpensLeftOrAbove) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Load("Amp Gain;Gain;The amplifier gain.\n"));
  Toggle_HelpDialog();
  // The dialog's window in the bottom-right corner of the screen, the mouse over its first
  // item (local 10..90, 10..30).
  const qp::Rect screen = qp::MainScreenRect();
  dlg_.record.MacWindow->moveTo(screen.right - 100, screen.bottom - 35);
  const qp::Point over = PointAt(20, 15);
  HandleHelp_HelpDialog(0, 0, 0);
  DialogRecord* tip = qm::help::TipWindow();
  ASSERT_TRUE(tip->Shown);
  const qp::Rect placed = tip->MacWindow->contentRect();
  int32_t w = 0, h = 0;
  qm::help::TipSize(1, w, h);
  EXPECT_EQ(placed.left, over.h - (w + 18) - 4);
  EXPECT_EQ(placed.top, over.v - h - 4);
}

}  // namespace
