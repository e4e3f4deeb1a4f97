#include <gtest/gtest.h>

#include <fstream>

#include "FileDialogs.h"
#include "Launch.h"
#include "ScriptedResponder.h"
#include "SysPlatform.h"
#include "TempDir.h"

using namespace qm::platform;

namespace {

struct FileDialogsFixture : ::testing::Test {
  void SetUp() override { ResetResponder(); }
  qm::test::TempDir dir;
};

bool OnlyText(const std::string& path, bool, void*) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
}

TEST_F(FileDialogsFixture, OpenSaveAndFolderGiveFolderAndName) {
  FileDialogOptions o;
  o.title = "Open data";
  o.startFolder = dir.path();
  o.filter = OnlyText;
  QueueAnswer(AnswerFile(PromptKind::OpenFile, dir.file("run1.txt")));
  FileDialogResult r = ChooseFileToOpen(o);
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.folder, dir.path() + "/");
  EXPECT_EQ(r.name, "run1.txt");
  // A file the filter would not list cannot be chosen.
  QueueAnswer(AnswerFile(PromptKind::OpenFile, dir.file("run1.dat")));
  EXPECT_FALSE(ChooseFileToOpen(o).chosen);
  EXPECT_EQ(Transcript().back().answer, "not listed: " + dir.file("run1.dat"));

  FileDialogOptions so;
  so.title = "Save as";
  so.defaultName = "Notebook.txt";
  so.message = "12 GB free";
  QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("new.txt")));
  r = ChooseFileToSave(so);
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.folder + r.name, dir.file("new.txt"));
  EXPECT_EQ(Transcript().back().texts, (std::vector<std::string>{"Notebook.txt", "12 GB free"}));
  // Saving into a folder that does not exist fails with its code.
  QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("missing/new.txt")));
  r = ChooseFileToSave(so);
  EXPECT_FALSE(r.chosen);
  EXPECT_EQ(r.error, kFileDialogNotAFolder);

  QueueAnswer(AnswerFile(PromptKind::ChooseFolder, dir.path() + "/"));
  r = ChooseFolder(FileDialogOptions{});
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.folder, dir.path() + "/");
  EXPECT_EQ(r.name, "");

  // A folder path longer than callers can hold is refused, not cut.
  QueueAnswer(AnswerFile(PromptKind::OpenFile, "/" + std::string(300, 'a') + "/x.txt"));
  r = ChooseFileToOpen(FileDialogOptions{});
  EXPECT_FALSE(r.chosen);
  EXPECT_EQ(r.error, kFileDialogPathTooLong);

  // Cancel, scripted or unanswered.
  QueueAnswer(AnswerCancel(PromptKind::OpenFile));
  EXPECT_FALSE(ChooseFileToOpen(o).chosen);
  EXPECT_FALSE(ChooseFileToSave(so).chosen);
  EXPECT_FALSE(Transcript().back().scripted);
  EXPECT_EQ(Transcript().back().answer, "cancel");
}

TEST_F(FileDialogsFixture, LaunchPassesTheDocumentAsOneArgument) {
  // A name no shell would leave alone: it must arrive as one argument, unexpanded.
  const std::string doc = dir.file("a b; touch x $(id).txt");
  ASSERT_TRUE(LaunchApplication("/usr/bin/touch", doc, true));
  for (int i = 0; i < 200; ++i) {
    if (std::ifstream(doc).good()) break;
    SleepUntilDeadline(0.01);
  }
  EXPECT_TRUE(std::ifstream(doc).good());
  EXPECT_FALSE(std::ifstream(dir.file("x")).good());
  EXPECT_FALSE(LaunchApplication(dir.file("no such program"), "", false));
  EXPECT_FALSE(LaunchApplication("", doc, false));
}

}  // namespace
