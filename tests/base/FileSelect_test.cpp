/*
 * Checks the matching of names with patterns, the free-space text, and the choice of files and
 * folders with scripted answers in place of real dialogs. A fixture test queues an answer, calls
 * Select_FileSelect, which consumes it, and then inspects the returned path, the transcript of
 * prompts, the alerts and the default directory. The answers, the alerts and the default directory
 * outlive a single call, so the fixture resets them around each test. The answer must be queued
 * before the call that needs it.
 */
#include "FileSelect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <string>

#include "Alert.h"
#include "EncodeUt.h"
#include "LongMath.h"
#include "IOBase.h"
#include "ScriptedResponder.h"
#include "TempDir.h"

namespace qp = qm::platform;

namespace {

bool Match(const char* name, const char* pattern) {
  return qm::MatchFileName(name, int(std::strlen(name)), pattern, int(std::strlen(pattern)));
}

std::string FreeText(double bytes) {
  char t[32];
  // The last argument is the highest index of the buffer, not its size.
  qm::FreeSpaceText(bytes, t, 31);
  return t;
}

class FileSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_LongMath();
    InitModule_EncodeUt();
    Initialize_IOBase();
    Initialize_FileSelect();
    qp::ResetResponder();
    qp::SetScriptedResponses(true);
    qm::ResetAlertScript();
    // Taken only after Initialize_IOBase, so that it holds the folder the tests compare with and
    // TearDown returns to.
    startDir = DefaultDir_IOBase;
    // The names probe the extension rule: two dots, the extension in the middle, no dot at all,
    // and a dot with nothing behind it.
    for (const char* n : {"run1.txt", "RUN1.TXT", "a.b.txt", "run1.txt.bak", "readme", "a."})
      std::ofstream(dir.file(n)) << "x";
  }
  // The folder test makes its temporary folder the default directory; without this step later
  // tests would start from there.
  void TearDown() override {
    SetDirectory_IOBase(startDir.c_str(), int(startDir.size()));
    qp::ResetResponder();
  }
  // Opens with the pattern and the scripted choice of a file in the folder.
  bool Open(const std::string& name, const char* pattern, char* path, int high) {
    // The scripted choice is still held against the pattern: choosing "readme" under "*.txt" makes
    // the selection return false.
    qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::OpenFile, dir.file(name)));
    return Select_FileSelect(path, high, pattern, int(std::strlen(pattern)), OpenFlag_FileSelect,
                             "Open", 4);
  }
  // As a member it outlives TearDown, so the folder still stands while the default directory is
  // moved out of it.
  qm::test::TempDir dir;
  std::string startDir;
};

// Letter case is ignored, and the whole name must fit: "*.asc" does not list "data.asc.txt". A "?"
// stands for at most one character, so "a?" lists "a" and "ab" but not "abc". An empty pattern
// lists nothing, and "*" does not list an empty name.
TEST(FileSelectMatch, PatternsListTheNamesTheyDescribe) {
  struct Case {
    const char* pattern;
    const char* name;
    bool listed;
  } cases[] = {
      {"*.txt", "run1.txt", true},      {"*.txt", "RUN1.TXT", true},
      {"*.txt", "a.b.txt", true},       {"*.txt", "run1.txt.bak", false},
      {"*.txt", "readme", false},       {"*.TXT", "x.txt", true},
      {"*.x", "a.", false},             {"*.x", "a.x", true},
      {"a*", "a", true},                {"a?", "a", true},
      {"a?", "ab", true},               {"a?", "abc", false},
      {"r?n1.*", "run1.txt", true},     {"*1*", "run1.txt", true},
      {"*.asc", "data.asc.txt", false}, {"", "a", false},
      {"*", "", false},                 {"*.itx", ".itx", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Match(c.name, c.pattern), c.listed) << c.pattern << " / " << c.name;
}

TEST(FileSelectMatch, FreeSpaceLine) {
  InitModule_LongMath();
  InitModule_EncodeUt();
  EXPECT_EQ(FreeText(999), "999 B free");
  EXPECT_EQ(FreeText(0), "0 B free");
  for (double x : {1000.0, 123456.0, 2.5e9, 7.0e12}) {
    const std::string t = FreeText(x);
    // From 1000 bytes on a prefix is required; leading blanks are allowed. 2.5e9 bytes must be
    // counted in GB.
    EXPECT_TRUE(std::regex_match(t, std::regex(" *[0-9.]+ [kMGT]B free"))) << t;
  }
  EXPECT_NE(FreeText(2.5e9).find(" GB free"), std::string::npos);
}

TEST_F(FileSelectTest, TxtPatternListsEveryTxtFileWhateverItsCase) {
  for (const char* n : {"run1.txt", "RUN1.TXT", "a.b.txt"}) {
    char path[256] = "";
    EXPECT_TRUE(Open(n, "*.txt", path, 255)) << n;
    EXPECT_EQ(std::string(path), dir.file(n));
  }
  for (const char* n : {"run1.txt.bak", "readme"}) {
    char path[256] = "unchanged";
    EXPECT_FALSE(Open(n, "*.txt", path, 255)) << n;
    EXPECT_STREQ(path, "unchanged");
  }
  // Every file with "*.*".
  char path[256] = "";
  // "readme" has no dot, so "*.*" cannot be taken literally here.
  EXPECT_TRUE(Open("readme", "*.*", path, 255));
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(std::string(DefaultDir_IOBase), startDir);
}

TEST_F(FileSelectTest, OpenStartsInTheCallersFolderAndKeepsTheDefaultDirectory) {
  // The file need not exist; only its folder part is used, as the dialog's starting folder.
  std::string in = dir.path() + "/whatever";
  char path[256];
  std::strcpy(path, in.c_str());
  ASSERT_TRUE(Open("run1.txt", "*.txt", path, 255));
  ASSERT_FALSE(qp::Transcript().empty());
  const qp::TranscriptEntry& e = qp::Transcript().back();
  EXPECT_EQ(e.title, "Open");
  ASSERT_FALSE(e.texts.empty());
  EXPECT_EQ(e.texts[0], dir.path() + "/");
  EXPECT_EQ(std::string(DefaultDir_IOBase), startDir);
  EXPECT_EQ(Result_IOBase, 0);
}

TEST_F(FileSelectTest, SmallPathReceivesTheResultCut) {
  char path[8] = "";
  ASSERT_TRUE(Open("run1.txt", "*", path, 7));
  // Seven characters and the closing NUL fill the array. The call still returns true, so its
  // result does not tell that the path was cut.
  EXPECT_EQ(std::string(path), dir.file("run1.txt").substr(0, 7));
}

TEST_F(FileSelectTest, CancelLeavesEverythingAsItWas) {
  char path[256] = "/somewhere/else.txt";
  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::OpenFile));
  EXPECT_FALSE(Select_FileSelect(path, "*.txt", OpenFlag_FileSelect, ""));
  EXPECT_STREQ(path, "/somewhere/else.txt");
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(std::string(DefaultDir_IOBase), startDir);
}

TEST_F(FileSelectTest, SaveOffersTheNameAndTheFreeSpace) {
  std::string in = dir.path() + "/new.dat";
  char path[256];
  std::strcpy(path, in.c_str());
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.file("other.dat")));
  ASSERT_TRUE(Select_FileSelect(path, "*.dat", SaveFlag_FileSelect, "Save as"));
  EXPECT_EQ(std::string(path), dir.file("other.dat"));
  const qp::TranscriptEntry& e = qp::Transcript().back();
  EXPECT_EQ(e.kind, qp::PromptKind::SaveFile);
  ASSERT_EQ(e.texts.size(), 3u);  // start folder, default name, free space
  EXPECT_EQ(e.texts[1], "new.dat");
  const std::string& free = e.texts[2];
  // Makes sure that substr below starts inside the text, with at least one character before "B
  // free".
  ASSERT_GE(free.size(), 7u);
  EXPECT_EQ(free.substr(free.size() - 6), "B free");
  EXPECT_TRUE(std::regex_match(free, std::regex(" *[0-9.]+ ([kMGTPE]B|B) free"))) << free;
}

TEST_F(FileSelectTest, BareNameIsTheDefaultNameWithoutStartingFolder) {
  char path[256] = "bare.txt";
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.file("bare.txt")));
  ASSERT_TRUE(Select_FileSelect(path, "*", SaveFlag_FileSelect, ""));
  const qp::TranscriptEntry& e = qp::Transcript().back();
  ASSERT_EQ(e.texts.size(), 1u);  // no start folder, no free space
  // Absent entries leave no gap in texts: the default name is at index 0 here, but at index 1 when
  // a starting folder comes first.
  EXPECT_EQ(e.texts[0], "bare.txt");
}

TEST_F(FileSelectTest, SaveIntoAMissingFolderReportsTheError) {
  char path[256] = "";
  // A file to be saved need not exist yet, but its folder must.
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.path() + "/nofolder/x.dat"));
  EXPECT_FALSE(Select_FileSelect(path, "*", SaveFlag_FileSelect, ""));
  EXPECT_STREQ(path, "");
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "FileSelector error: -120");
}

TEST_F(FileSelectTest, NamesTheProgramCannotHoldAreRefusedWithAMessage) {
  // "Müller" fits the program's 8-bit text and comes back in it; "Łódź" does not.
  char path[256] = "";
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.file("M\xC3\xBCller.dat")));
  ASSERT_TRUE(Select_FileSelect(path, "*", SaveFlag_FileSelect, ""));
  // The two UTF-8 bytes of "ü" come back as the single Mac Roman byte 9F.
  EXPECT_EQ(std::string(path), dir.file("M\x9Fller.dat"));
  std::strcpy(path, "kept.dat");
  // The literal is split before "d" because a hex escape takes in every hex digit that follows it.
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.file("\xC5\x81\xC3\xB3" "d\xC5\xBA.dat")));
  EXPECT_FALSE(Select_FileSelect(path, "*", SaveFlag_FileSelect, ""));
  EXPECT_STREQ(path, "kept.dat");
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_NE(qm::AlertsShown()[0].find("cannot hold"), std::string::npos) << qm::AlertsShown()[0];
  // The alert shows the name as typed, and which letter it is.
  const qp::TranscriptEntry& alert = qp::Transcript().back();
  ASSERT_EQ(alert.typed.size(), 1u);
  EXPECT_EQ(alert.typed[0].find("?"), std::string::npos) << alert.typed[0];
  EXPECT_NE(alert.typed[0].find("\"" + dir.file("\xC5\x81\xC3\xB3" "d\xC5\xBA.dat") + "\""),
            std::string::npos)
      << alert.typed[0];
  EXPECT_NE(alert.typed[0].find("\"\xC5\x81\" (U+0141)"), std::string::npos) << alert.typed[0];
  // A ":" would be read as a folder separator: "cell 10/30.dat" is not the file chosen.
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.file("cell 10:30.dat")));
  EXPECT_FALSE(Select_FileSelect(path, "*", SaveFlag_FileSelect, ""));
  EXPECT_STREQ(path, "kept.dat");
  // Alerts add up within a test, so the second refusal is entry 1.
  ASSERT_EQ(qm::AlertsShown().size(), 2u);
  EXPECT_NE(qm::AlertsShown()[1].find("folder separators"), std::string::npos);
}

TEST_F(FileSelectTest, FolderDialogGivesTheFolderPathEndingInSlash) {
  std::string sub = dir.path() + "/sub";
  ASSERT_EQ(0, ::mkdir(sub.c_str(), 0755));
  char path[256];
  std::strcpy(path, (dir.path() + "/").c_str());
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::ChooseFolder, sub));
  ASSERT_TRUE(Select_FileSelect(path, "*", FolderFlag_FileSelect, "Data folder"));
  // The answer had no closing slash; the selection adds it.
  EXPECT_EQ(std::string(path), sub + "/");
  EXPECT_EQ(std::string(DefaultDir_IOBase), startDir);
  // With flag 8 the chosen folder becomes the default directory.
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::ChooseFolder, sub));
  ASSERT_TRUE(Select_FileSelect(path, "*", FolderFlag_FileSelect | SetDirFlag_FileSelect, ""));
  EXPECT_EQ(std::string(DefaultDir_IOBase), sub + "/");
  EXPECT_EQ(Result_IOBase, 0);
}

}  // namespace
