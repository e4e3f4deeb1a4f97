#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppFolder.h"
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

// The program asks itself before it replaces a file it saves through SelectFile; the dialog
// then does not ask as well. Callers that do not ask keep the dialog's own question.
TEST_F(FileDialogsFixture, TheSaveDialogAsksBeforeReplacingOnlyWhenTheCallerDoesNot) {
  { std::ofstream(dir.file("old.txt")) << "kept"; }
  for (bool asks : {true, false}) {
    ResetResponder();
    FileDialogOptions so;
    so.title = "Save as";
    so.asksBeforeReplacing = asks;
    QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("old.txt")));
    EXPECT_TRUE(ChooseFileToSave(so).chosen);
    ASSERT_EQ(Transcript().size(), asks ? 2u : 1u) << asks;
    if (asks) {
      EXPECT_EQ(Transcript().back().texts[0], ReplaceQuestion("old.txt"));
    }
    // A new name is never asked about.
    QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("new.txt")));
    EXPECT_TRUE(ChooseFileToSave(so).chosen);
    EXPECT_EQ(Transcript().back().kind, PromptKind::SaveFile);
  }
}

// The toolkit's dialog, as it runs on a screen: it asks before replacing only for callers that
// do not ask themselves, and keeps the folders it visited in the application's folder, never in
// the user's own configuration folder.
TEST_F(FileDialogsFixture, TheLiveDialogKeepsItsSettingsInTheApplicationFolder) {
  const std::string home = dir.path() + "/home";
  const std::string app = dir.path() + "/home/Quellmar/Program/";
  std::filesystem::create_directories(app);
  const char* keptHome = std::getenv("HOME");
  const std::string savedHome = keptHome ? keptHome : "";
  const char* keptApp = std::getenv("QUELLMAR_HOME");
  const std::string savedApp = keptApp ? keptApp : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("QUELLMAR_HOME", app.c_str(), 1);
  ForgetAppFolder();
  RejectLiveFileDialogs(true);
  for (bool asks : {true, false}) {
    FileDialogOptions so;
    so.title = "Save as";
    so.startFolder = dir.path();
    so.asksBeforeReplacing = asks;
    EXPECT_FALSE(ChooseFileToSave(so).chosen);  // cancelled at once
    const LiveFileDialogSetup live = LastLiveFileDialog();
    EXPECT_TRUE(live.ran);
    EXPECT_EQ(live.asksBeforeReplacing, asks);
    EXPECT_EQ(live.toolkitSettingsFile, app + "QtProject.conf");
  }
  FileDialogOptions open;
  open.startFolder = dir.path();
  EXPECT_FALSE(ChooseFileToOpen(open).chosen);
  EXPECT_FALSE(LastLiveFileDialog().asksBeforeReplacing);
  RejectLiveFileDialogs(false);
  EXPECT_TRUE(std::filesystem::exists(app + "QtProject.conf"));
  EXPECT_FALSE(std::filesystem::exists(home + "/.config/QtProject.conf"));
  if (keptHome) ::setenv("HOME", savedHome.c_str(), 1);
  if (keptApp) ::setenv("QUELLMAR_HOME", savedApp.c_str(), 1);
  else ::unsetenv("QUELLMAR_HOME");
  ForgetAppFolder();
}

// The list of files shows names, sizes, kinds and dates whole ("148 bytes", not "148...tes").
TEST_F(FileDialogsFixture, TheLiveDialogShowsSizesAndDatesWhole) {
  // The toolkit's settings (which keep the columns' widths) start empty, in a folder of the test.
  const std::string app = dir.path() + "/app/";
  std::filesystem::create_directories(app);
  const char* keptApp = std::getenv("QUELLMAR_HOME");
  const std::string savedApp = keptApp ? keptApp : "";
  ::setenv("QUELLMAR_HOME", app.c_str(), 1);
  ForgetAppFolder();
  { std::ofstream(dir.file("Username_2026-12-15_001.dat")) << std::string(148, 'x'); }
  { std::ofstream(dir.file("DefPgfQuellmar.pgf")) << std::string(2080, 'x'); }
  { std::ofstream(dir.file("Quellmar.lock")) << std::string(49, 'x'); }
  RejectLiveFileDialogs(true);
  FileDialogOptions open;
  open.startFolder = dir.path();
  EXPECT_FALSE(ChooseFileToOpen(open).chosen);
  RejectLiveFileDialogs(false);
  const std::vector<FileListColumn> columns = LastLiveFileDialog().columns;
  ASSERT_GE(columns.size(), 3u);
  for (const FileListColumn& column : columns) {
    EXPECT_GT(column.needed, 0) << column.title;
    EXPECT_GE(column.width, column.needed) << column.title;
  }
  if (keptApp) ::setenv("QUELLMAR_HOME", savedApp.c_str(), 1);
  else ::unsetenv("QUELLMAR_HOME");
  ForgetAppFolder();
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
