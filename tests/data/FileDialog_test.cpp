/*
 * Drives the start-up file dialog through its real module and checks what it shows, where it
 * draws, and which file each key ends up opening. The fixture puts a dialog rig on top of the data
 * set rig and answers file prompts from a queue, so a key press runs through to an opened or
 * unopened set without a user. The tests share global state, namely the program kind, the GLP
 * flag, the current tree and the menu table. That state has to be set before
 * Initialize_FileDialog, because the checks read the items as that call left them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DataSetRig.h"
#include "DialogTestRig.h"
#include "FileDialog.h"
#include "ModMenus.h"
#include "ScriptedResponder.h"

namespace {

namespace qp = qm::platform;

class FileDialogTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    rig.emplace();
    // Prompts raised from here on take their answers from the queue, so a test has to queue one
    // before the key that raises the prompt.
    qp::SetScriptedResponses(true);
    ProgramKind_StimBase = PatchClampKind_StimBase;
    AmplOnly_StimBase = false;
    InitModule_FileDialog();
  }
  void TearDown() override {
    Shutdown_FileDialog();
    // These globals outlive the fixture, so a test that changed them would otherwise pass its
    // program kind or GLP mode on to the next one.
    ProgramKind_StimBase = PatchClampKind_StimBase;
    State_StimBase.GLPMode = false;
    qp::ResetResponder();
    DataSetRig::TearDown();  // the trees live in the pool the rig resets
    rig.reset();
  }
  DialogItem& Item(int32_t i) { return *Dialog_FileDialog.Items[i]; }
  std::string Text(int32_t i) { return std::string(Item(i).Text); }
  // A key as the main loop hands it to the dialog: the framework first, then the dialog's own
  // handler for what the framework left.
  void Press(uint8_t character, ModifierSet modifiers = 0) {
    DialogPtr_ModDialog = &Dialog_FileDialog;
    // A true result means the framework used the key up, and the dialog's own handler must not see
    // it a second time.
    if (!Process_ModDialog(&Dialog_FileDialog, 2, character, modifiers, nullptr)) {
      KeyCode key = 2;
      Dialog_FileDialog.Procs.NotProcessed(key, character, modifiers);
    }
  }

  // Optional so that its lifetime is set by hand: made after the base SetUp, destroyed after the
  // base TearDown.
  std::optional<qm::test::DialogTestRig> rig;
};

TEST_F(FileDialogTest, TheProgramKindChoosesWidthAndFirstButton) {
  struct Case {
    ProgramKind kind;
    int16_t width;
    const char *heading, *first, *label;
    char key;
  } cases[] = {{PatchClampKind_StimBase, 246, "Open Data File", "Create", "Create a new file", 'C'},
               {AnalysisKind_StimBase, 286, "Open Files", "Analysis",
                "Create or modify analysis file only", 'A'}};
  // Three different channel values, so the check of blue alone would also notice swapped channels.
  Settings_Setup.WBackRGB = {0x1111, 0x2222, 0x3333};
  for (const Case& c : cases) {
    ProgramKind_StimBase = c.kind;
    // SetUp ran this for the patch clamp kind; it runs again once the kind of this case is set.
    InitModule_FileDialog();
    ASSERT_TRUE(Initialize_FileDialog());
    EXPECT_EQ(Dialog_FileDialog.ItemCount, 9);
    EXPECT_EQ(Text(1), c.heading);
    EXPECT_EQ(Item(1).Background.blue, 0x3333);
    EXPECT_EQ(Item(1).Justification, 1);
    EXPECT_EQ(Text(8), c.first);
    EXPECT_EQ(Text(9), c.label);
    EXPECT_EQ(Item(8).CmdChar, c.key);
    // The layout follows the width: 246 puts the button's left edge at 176 and makes the heading
    // 225 wide, 286 gives 216 and 265.
    EXPECT_EQ(Item(8).ItemRect.left, c.width - 70);
    EXPECT_EQ(Item(1).ItemRect.right - Item(1).ItemRect.left, c.width - 21);
    EXPECT_EQ(Item(5).Justification, 2);
    EXPECT_EQ(Item(5).TextOffset, 10);
    EXPECT_EQ(Item(4).MacroFlag, 1);
    EXPECT_EQ(Item(5).MacroFlag, 0);
    EXPECT_TRUE(Dialog_FileDialog.Shown);
    EXPECT_FALSE(Dialog_FileDialog.ModalDone);
    EXPECT_TRUE(InitDialog_FileDialog());  // once made, it stays
    Shutdown_FileDialog();
  }
  // The loop's last shutdown left no dialog, so this call starts afresh and has to refuse.
  AmplOnly_StimBase = true;
  EXPECT_FALSE(Initialize_FileDialog());
}

// The default button's ring is drawn with the file dialog, never into the window whose port
// happened to be current (at start-up the notebook).
TEST_F(FileDialogTest, TheDefaultRingGoesIntoTheDialogNotTheCurrentWindow) {
  qm::test::SpecDialog other({{kTextItem, "Note", "", 4, 20, 20, 16}});
  ASSERT_TRUE(other.Open("Other", 320, 200));
  // The other window's pixels where the file dialog's buttons lie.
  const auto underTheButtons = [&other] {
    std::vector<qp::Color16> v;
    for (int32_t y = 40; y < 190; ++y)
      for (int32_t x = 160; x < 250; ++x) v.push_back(other.Port().pixel(x, y));
    return v;
  };
  // Taken before the dialog exists, as the reference for the comparison after it is made.
  const std::vector<qp::Color16> blank = underTheButtons();
  qp::SetCurrentPort(&other.Port());
  ASSERT_TRUE(Initialize_FileDialog());
  EXPECT_TRUE(underTheButtons() == blank);
  EXPECT_EQ(qp::CurrentPort(), &other.Port());
  // The ring, 3 pixels wide and 4 outside the Create button, is drawn with the dialog, every
  // time it is drawn (black, here on grey).
  Item(0).Background = {0x8000, 0x8000, 0x8000};
  Update_ModDialog(&Dialog_FileDialog);
  const Rect create = Item(8).ItemRect;
  qp::DrawPort& port = *Dialog_FileDialog.GraphWin->window;
  const int32_t middle = (create.left + create.right) / 2;
  // Three pixels above the button is the middle row of the ring, which covers rows 2 to 4 outside;
  // six above is already beyond it.
  EXPECT_TRUE(port.pixel(middle, create.top - 3) == qp::kBlack16);
  EXPECT_FALSE(port.pixel(middle, create.top - 6) == qp::kBlack16);
}

TEST_F(FileDialogTest, KeysChooseTheStartAndAnyChoiceEndsTheDialog) {
  // Leaves a closed set of one sweep on disk for the read and modify cases to open.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  const std::string old = base + ".dat";
  struct Case {
    uint8_t character;
    ModifierSet modifiers;
    const char* opened;  // "new", "read", "modify" or "" for none
  } cases[] = {{13, 0, "new"}, {'r', 0, "read"}, {'R', 0, "read"}, {'r', 1, "read"},
               {27, 0, ""},    {'q', 0, ""},     {'m', 0, "modify"}};
  for (const Case& c : cases) {
    const std::string what = std::string(1, char(c.character)) + "+" + std::to_string(c.modifiers);
    ASSERT_TRUE(Initialize_FileDialog());
    const std::string opened = c.opened;
    // Creating asks for a name to save under, while reading and modifying ask for an existing
    // file; the cases that open nothing queue no answer.
    if (opened == "new")
      qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.file("fresh.dat")));
    else if (!opened.empty())
      qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::OpenFile, old));
    Press(c.character, c.modifiers);
    EXPECT_TRUE(Dialog_FileDialog.ModalDone) << what;
    EXPECT_FALSE(Dialog_FileDialog.Shown) << what;
    TreeHandle* t = State_StimBase.CurrTree;
    // With nothing opened there may be no current tree at all, so the pointer is tested first.
    const bool open = t && t->DataFile.IsOpen;
    EXPECT_EQ(open, !opened.empty()) << what;
    if (open) {
      // Both a new file and a modified one are writable; only reading is not.
      EXPECT_EQ(t->Writable, opened != "read") << what;
      EXPECT_EQ(std::string(t->DataFileName), opened == "new" ? "fresh" : "cell") << what;
    }
    // Without this the set would still be open in the next case, and a key that opens nothing
    // would seem to have opened it.
    CloseFiles_FileIO(true);
  }
}

TEST_F(FileDialogTest, InGLPModeModifyIsOffAndTheButtonsNeedTheMenusAccess) {
  const MenuHandle saved = FileMenu_ModMenus;
  FileMenu_ModMenus = 3;
  // Two different levels show which menu entry each button follows: entry 1 goes to item 8, entry
  // 2 to item 6.
  Info_ModMenus[3].accessLevel[1] = 4;
  Info_ModMenus[3].accessLevel[2] = 6;
  State_StimBase.GLPMode = true;
  ASSERT_TRUE(Initialize_FileDialog());
  EXPECT_FALSE(Item(4).Enabled);
  EXPECT_EQ(Item(8).AccessLevel, 4);
  EXPECT_EQ(Item(6).AccessLevel, 6);
  // TearDown does not restore the menu handle or its levels, so the test does it here.
  FileMenu_ModMenus = saved;
  Info_ModMenus[3].accessLevel[1] = Info_ModMenus[3].accessLevel[2] = 0;
}

}  // namespace
