// Copy and paste of the Edit menu per window, and window pictures to the clipboard or a file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Clipboard.h"
#include "CopyToClipboard.h"
#include "Cursors.h"
#include "DialogTestRig.h"
#include "Events.h"
#include "LineEditor.h"
#include "ModDialogLoop.h"
#include "ModMenus.h"

namespace {

namespace qp = qm::platform;
using qm::test::DialogTestRig;
using qm::test::SpecDialog;

int copies = 0, pastes = 0;
void CountCopy() { ++copies; }
void CountPaste() { ++pastes; }

class CopyToClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ModMenus();
    InitModule_LineEditor();
    InitModule_CopyToClipboard();
    CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
    // The order fixes the item numbers used below: Copy is 4 and Paste is 5.
    for (const char* text : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"})
      AppendItem_ModMenus(EditMenu_ModMenus, text, int(std::strlen(text)) - 1);
    copies = pastes = 0;
  }
  void TearDown() override {
    qp::ClearPointerScript();
    InitModule_LineEditor();
    InitModule_ModMenus();
  }
  // Scripts one pointer state with the button up and the given modifier keys, then samples it so
  // that the code under test finds those keys held.
  void Hold(uint16_t modifiers) {
    qp::ScriptPointer({{{5, 5}, false, modifiers}});
    qp::SamplePointer();
  }
  // Calls the installed procedure directly and does not look at whether the item is enabled, so a
  // disabled item can be run as well.
  void Choose(int16_t item) { Info_ModMenus[EditMenu_ModMenus].procs[item](); }
  bool Enabled(int16_t item) { return GetItemEnabled_ModMenus(EditMenu_ModMenus, item); }

  DialogTestRig rig_;
  SpecDialog dlg_{{{kButtonItem, "Go", "Go", 10, 30, 60, 20},
                   {kTextItem, "Info", "Some text", 80, 30, 120, 20}}};
};

TEST_F(CopyToClipboardTest, WindowsInstallTheirOwnCopyAndPaste) {
  SetCopyPasteProcs_CopyToClipboard(true, CountCopy, false, CountPaste);
  EXPECT_TRUE(Enabled(4));
  // The flag decides, not the procedure: Paste has one here but stays disabled.
  EXPECT_FALSE(Enabled(5));
  for (int16_t i : {1, 3, 6}) EXPECT_FALSE(Enabled(i)) << i;
  Choose(4);
  EXPECT_EQ(copies, 1);

  SetCopyPasteProcs_CopyToClipboard(true, CountCopy, true, CountPaste);
  EXPECT_TRUE(Enabled(5));
  Choose(5);
  EXPECT_EQ(pastes, 1);

  // A field being edited takes Copy and Paste for itself.
  Editting_LineEditor = true;
  Choose(4);
  Choose(5);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(pastes, 1);
  Editting_LineEditor = false;

  // Neither enabled: the installed procedures stay.
  SetCopyPasteProcs_CopyToClipboard(false, nullptr, false, nullptr);
  Choose(4);
  // The null pointers were ignored, so CountCopy is still installed and runs a second time.
  EXPECT_EQ(copies, 2);
}

TEST_F(CopyToClipboardTest, ProposedNamesWithoutADataFile) {
  char name[256] = {};
  DefaultName_CopyToClipboard(name);
  EXPECT_STREQ(name, "NoName");

  ASSERT_TRUE(dlg_.Open("Osci"));
  // Set beforehand, so the check at the end shows that a cancelled save leaves it on.
  AllowAsyncUpdates_ModDialogLoop = true;
  Hold(qp::kModShift);
  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::SaveFile));
  bool saved = false;
  // Shift asks for a file, and the proposed name is written to name even though the prompt is
  // cancelled.
  EXPECT_FALSE(SetOutput_CopyToClipboard(dlg_.record.GraphWin, saved, name));
  EXPECT_STREQ(name, "NoName.Pict");
  EXPECT_TRUE(qp::TranscriptContains("NoName.Pict"));
  // Cancelled: drawing stays on the screen and background redraws run again.
  EXPECT_EQ(GetOutputDevice_Graphics(dlg_.record.GraphWin), 0);
  EXPECT_TRUE(AllowAsyncUpdates_ModDialogLoop);
}

TEST_F(CopyToClipboardTest, DialogPicturesGoToTheClipboardOrAFile) {
  ASSERT_TRUE(dlg_.Open("Osci"));
  // Emptied first, so a picture found later must come from the copy made here.
  qp::ClearClipboard();
  // For a dialog this leaves Copy enabled and Paste disabled, and Copy then takes the window's
  // picture.
  DisableEditMenu_CopyToClipboard();
  EXPECT_TRUE(Enabled(4));
  EXPECT_FALSE(Enabled(5));
  Hold(0);
  EXPECT_FALSE(OptionCopyDialog_CopyToClipboard());  // without option the caller copies

  Hold(qp::kModOption);
  EXPECT_TRUE(OptionCopyDialog_CopyToClipboard());
  int32_t size = 0;
  ASSERT_EQ(qp::ClipboardFlavorSize(qp::kFlavorPicture, size), qp::kClipboardOk);
  EXPECT_GT(size, 0);
  // Drawing must return to the screen once the picture is done, or later redraws would miss the
  // window.
  EXPECT_EQ(GetOutputDevice_Graphics(dlg_.record.GraphWin), 0);

  // With shift the picture goes to the file chosen; the folder is proposed next time.
  const std::string file = rig_.dir.path() + "/Dialog_Osci.Pict";
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, file));
  Hold(qp::kModShift);
  Choose(4);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(std::filesystem::file_size(file), 512u);
  char name[256] = {};
  DefaultName_CopyToClipboard(name);
  // The base name is unchanged, but the folder of the file just saved is now put in front of it.
  EXPECT_EQ(std::string(name), rig_.dir.path() + "/NoName");
}

}  // namespace
