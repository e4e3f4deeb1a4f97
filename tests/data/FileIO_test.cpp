/*
 * Checks how file names are built, chosen and refused: expanding name descriptors, finding a free
 * automatic name, running the file chooser and recognising hidden folders. The code under test
 * reads global state and would normally ask a user, so the fixture fixes the clock, turns on
 * scripted dialog answers and clears the alert record before each test. A test queues its answers
 * first, then makes the call, then compares the returned path and the recorded alerts. Real files
 * in a temporary folder supply the name collisions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Alert.h"
#include "FileDialogs.h"
#include "FileIO.h"
#include "RealTime.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

using qm::platform::AnswerFile;
using qm::platform::PromptKind;

// Fixed clock for the naming code: the start of the day plus 32707 seconds, which is 09:05:07. The
// expected dates and times in the descriptor table depend on it.
double TenthOfDecember() {
  return FromDate_RealTime("2026/12/10", 10) + 9 * 3600 + 5 * 60 + 7;
}

class FileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::AutoNameClock_FileIO = TenthOfDecember;
    qm::ResetAlertScript();
    qm::platform::ResetResponder();
    qm::platform::SetScriptedResponses(true);
    // The copy must be taken before the flags below are changed, because TearDown writes it back
    // whole. That also undoes changes a test makes itself, such as setting CurrTree or ShowAlerts.
    saved = State_StimBase;
    State_StimBase.ShowAlerts = true;
    State_StimBase.GLPMode = false;
  }
  void TearDown() override {
    qm::AutoNameClock_FileIO = GetTime_RealTime;
    qm::platform::ResetResponder();
    State_StimBase = saved;
  }
  StateRecord saved{};
  qm::test::TempDir dir;
};

struct NameCase {
  const char* descriptor;
  const char* user;
  // Added to the number written in the descriptor: [001] with counter 1 gives 002.
  int32_t counter;
  bool ok;
  const char* result;  // the name, or the message
};

TEST_F(FileIOTest, DescriptorsExpand) {
  const NameCase cases[] = {
      {"[USER]_[DATE2]_[001]", "anna", 0, true, "anna_2026-12-10_001"},
      {"[USER]_[DATE2]_[001]", "anna", 1, true, "anna_2026-12-10_002"},
      {"[DATE=DD.MM.YY]", "", 0, true, "10.12.26"},
      {"[DATE=DD-MMM-YYYY]", "", 0, true, "10-Dec-2026"},
      {"[DATE=D]", "", 0, false, "Error of DATE string in Name Descriptor."},
      {"[DATE]x<DATE3>x[DATE4]", "", 0, true, "10-Dec-2026x20261210x261210"},
      {"[TIME]", "", 0, true, "09-05-07"},
      {"<TIME2>", "", 0, true, "090507"},
      {"[USER4]", "Alexander", 0, true, "Alex"},
      {"[USER]", "", 0, true, "Username"},
      {"[USER]", "../x/y:z\\w", 0, true, "..-x-y-z-w"},  // no folder levels from a name
      {"[9]", "", 1, false, "index overflow."},
      {"[09]", "", 1, true, "10"},
      {"[1]_[2]", "", 0, false, "Closing \"]\" is missing in Name Descriptor."},
      {"a/b", "", 0, false, "Illegal character in Name Descriptor: '/', '\\', ':'"},
      {"a[DATE", "", 0, false, "Closing \"]\" is missing in Name Descriptor."},
      {"a<DATE", "", 0, false, "Closing \">\" is missing in Name Descriptor."},
      {"[a[b]]", "", 0, false, "Nesting of \"[\" or \"<\" not allowed in Name Descriptor."},
      {"x]", "", 0, false, "\"]\" without preceding \"[\" in Name Descriptor."},
      {"[NAME]", "", 0, false, "unknown \"[NAME]\" in Name Descriptor."},
      {"[date]", "", 0, false, "unknown \"[date]\" in Name Descriptor."},
      {"", "", 0, false, "Name is empty."},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.descriptor);
    // 80 characters plus a terminating zero, matching the limit of 80 passed below.
    char descriptor[81] = {};
    Assign_Strings(descriptor, c.descriptor, int(std::strlen(c.descriptor)));
    char name[256] = {};
    // tooLong starts as true so that the later check proves the call clears it, even when it fails
    // for another reason.
    bool index = false, tooLong = true;
    EXPECT_EQ(GetAutoName_FileIO(name, 255, c.user, descriptor, 80, c.counter, false, index,
                                 tooLong),
              c.ok);
    // One buffer serves both outcomes: the expanded name on success, the message text on failure.
    EXPECT_STREQ(name, c.result);
    EXPECT_FALSE(tooLong);
  }
}

TEST_F(FileIOTest, LengthLimitsAndTheDataFileName) {
  char name[512] = {};
  bool index = false, tooLong = false;
  // 130 plain characters exceed the 127 allowed for a name, although they fit both the descriptor
  // limit of 200 and the output buffer.
  std::string longer(130, 'a');
  EXPECT_FALSE(GetAutoName_FileIO(name, 511, "", longer.c_str(), 200, 0, false, index, tooLong));
  EXPECT_STREQ(name, "Filename is too long (max=127).");
  EXPECT_TRUE(tooLong);
  // No terminating zero within the five characters, so the limit of 4 has to end the scan and
  // produce the message.
  const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_FALSE(GetAutoName_FileIO(name, 511, "", unterminated, 4, 0, false, index, tooLong));
  EXPECT_STREQ(name, "Name descriptor is too long (max=4).");
  EXPECT_TRUE(tooLong);

  TreeHandle tree{};
  Assign_Strings(tree.DataFileName, "cell:1.dat");
  // Points the global state at a local variable; TearDown restores the saved state, so the pointer
  // does not outlive the test.
  State_StimBase.CurrTree = &tree;
  // With the flag set to true, [NAME] expands to the current tree's data file name, its colon
  // turned into a dash. The table above passes false and gets "unknown" for the same key.
  EXPECT_TRUE(GetAutoName_FileIO(name, 511, "", "[NAME]_exp", 80, 0, true, index, tooLong));
  EXPECT_STREQ(name, "cell-1.dat_exp");
}

TEST_F(FileIOTest, NextFreeNameCountsUpTheIndex) {
  Assign_Strings(Settings_Setup.Username, "anna");
  std::string folder = dir.path() + "/";
  qm::test::WriteFileBytes(dir.file("anna_2026-12-10_001.dat"), "x");
  char path[256] = {};
  // Index 001 is taken by the file just written, so the search moves on to 002.
  ASSERT_TRUE(MakeAutoName_FileIO(path, 255, folder.c_str(), ".dat", "[USER]_[DATE2]_[001]", 80,
                                  false, false));
  EXPECT_EQ(std::string(path), dir.file("anna_2026-12-10_002.dat"));
  // Without an index an existing name cannot be avoided.
  qm::test::WriteFileBytes(dir.file("anna.dat"), "x");
  EXPECT_FALSE(MakeAutoName_FileIO(path, 255, folder.c_str(), ".dat", "[USER]", 80, false, false));
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Auto-naming failed: file already exists.");
  // The same taken name is accepted once the first of the two flags is true.
  EXPECT_TRUE(MakeAutoName_FileIO(path, 255, folder.c_str(), ".dat", "[USER]", 80, true, false));
  // The fixture does not save Settings_Setup, so the user name is emptied here to keep it out of
  // later tests.
  Settings_Setup.Username[0] = 0;
}

TEST_F(FileIOTest, ChooserAddsAndChecksTheExtension) {
  char path[256] = {};
  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("test")));
  ASSERT_TRUE(SelectFile_FileIO(path, "data file", ".dat", 0, false));
  EXPECT_EQ(std::string(path), dir.file("test.dat"));
  EXPECT_TRUE(qm::platform::TranscriptContains("Select new data file:"));

  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("test.txt")));
  EXPECT_FALSE(SelectFile_FileIO(path, "data file", ".dat", 0, false));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "The file \"test.txt\" has the wrong extension.\n"
                                  "Enter no extension or \".dat\" !");
  EXPECT_EQ(std::string(path), dir.file("test.dat"));  // kept on refusal

  // The extension is compared without regard to case.
  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("test.DAT")));
  EXPECT_TRUE(SelectFile_FileIO(path, "data file", ".dat", 0, false));

  // One character over the limit of 127, even before an extension is added.
  std::string name(128, 'n');
  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file(name)));
  EXPECT_FALSE(SelectFile_FileIO(path, "data file", ".dat", 0, false));
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and ignores the rest.
  EXPECT_EQ(qm::AlertsShown().back().rfind("Filename too long (max. 127 characters):", 0), 0u);

  // Mode 1 asks through the open dialog, whereas mode 0 above uses the save dialog. Cancelling
  // returns false.
  qm::platform::QueueAnswer(qm::platform::AnswerCancel(PromptKind::OpenFile));
  EXPECT_FALSE(SelectFile_FileIO(path, "pool", ".pgf", 1, false));
}

TEST_F(FileIOTest, AnExistingFileIsReplacedWhenTheUserSaysSoOrNobodyCanBeAsked) {
  qm::test::WriteFileBytes(dir.file("keep.dat"), "samples");
  char path[256] = {};
  // Batch run: nobody can be asked, and the file named is the one the run was told to write.
  qm::test::WriteFileBytes(dir.file("rig.set"), "settings");
  State_StimBase.ShowAlerts = false;
  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("rig")));
  EXPECT_TRUE(SelectFile_FileIO(path, "Configuration file", ".set", 0, false));
  EXPECT_EQ(std::string(path), dir.file("rig.set"));
  EXPECT_TRUE(qm::AlertsShown().empty());
  State_StimBase.ShowAlerts = true;
  // Asked: Cancel keeps, Replace takes it.
  qm::ScriptChoiceAnswer(1);
  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("keep")));
  EXPECT_FALSE(SelectFile_FileIO(path, "data file", ".dat", 0, false));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Replace existing \"" + dir.file("keep.dat") + "\" ?");
  qm::ScriptChoiceAnswer(2);
  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("keep.dat")));
  EXPECT_TRUE(SelectFile_FileIO(path, "data file", ".dat", 0, false));
  // Asked once, by the program: the file dialog does not ask as well.
  for (const qm::platform::TranscriptEntry& e : qm::platform::Transcript())
    for (const std::string& t : e.texts) EXPECT_NE(t, qm::platform::ReplaceQuestion("keep.dat"));
  // One question for the refusal and one for the replacement; the batch call added none.
  EXPECT_EQ(qm::AlertsShown().size(), 2u);
  // GLP mode never replaces.
  qm::platform::QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("keep.dat")));
  EXPECT_FALSE(DoSelectFile_64(path, 255, "data file", ".dat", 0, true, false));
  EXPECT_EQ(qm::AlertsShown().back().rfind("Existing file cannot be deleted:", 0), 0u);
}

// A folder counts as hidden when its name ends in "$", at any level of the path. A "$" inside the
// name, as in "lab$x", does not count, and a bare file name has no folder to test.
TEST_F(FileIOTest, HiddenFolders) {
  EXPECT_TRUE(IsHidden_FileIO("/data/private$/cell.dat", false));
  EXPECT_TRUE(IsHidden_FileIO("/data/private$/deeper/cell.dat", false));
  EXPECT_FALSE(IsHidden_FileIO("/data/lab$x/cell.dat", false));
  EXPECT_FALSE(IsHidden_FileIO("cell.dat", false));
}

}  // namespace
