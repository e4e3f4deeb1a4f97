// The solution base: start-up, loading, the default base, saving, switching, changing the file,
// the lookups and the per-series copy into the open data file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "FileCalls.h"
#include "FileMerge.h"
#include "SolutionRig.h"
#include "TreeFiles.h"

namespace {

namespace qp = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class SolFileTest : public qm::test::SolutionRig {
 protected:
  void TearDown() override {
    qp::ResetFileCalls();
    SolutionRig::TearDown();
  }
  // Stores the loaded base at `path` without asking.
  static void StoreBase(const std::string& path) {
    ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr,
                              SolBaseTree_SolutionDialog, true),
              0);
  }
  // A new data set (the solution base switched on or off while it is made), left open.
  void NewSet(const std::string& name, bool withSolutions) {
    Use(name);
    const bool on = Settings_Setup.SolBaseOn;
    Settings_Setup.SolBaseOn = withSolutions;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    Settings_Setup.SolBaseOn = on;
  }
  void Reopen(uint8_t mode) {
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, mode, true)) << qm::console_record::Text();
  }
  static std::string FilePrompt() {
    for (const auto& e : qp::Transcript())
      if (e.kind == qp::PromptKind::SaveFile || e.kind == qp::PromptKind::OpenFile)
        return e.title;
    return "";
  }
};

TEST_F(SolFileTest, AFirstStartWithoutAPathCreatesTheDefaultSolution) {
  SetBasePath("");
  qm::ScriptChoiceAnswer(2);  // "Create New"
  ASSERT_TRUE(Initialize_SolFile());
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "No Solution Base defined yet:");
  ASSERT_NE(SolBaseTree_SolutionDialog, nullptr);
  ASSERT_EQ(Entries_Tree(SolBaseRoot_SolutionDialog), 1);
  EXPECT_EQ(SolBaseRoot_SolutionDialog->Version, 1000);
  EXPECT_STREQ(SolBaseRoot_SolutionDialog->Name, "");
  const SolutionRecord* s = BaseAt(1);
  EXPECT_EQ(s->Index, 1);
  EXPECT_STREQ(s->Name, "Normal Frog Ringer");
  EXPECT_STREQ(s->NumericName, "Free Ca");
  EXPECT_EQ(s->NumericValue, 0.0018);
  EXPECT_EQ(s->PH, 7.2);
  EXPECT_STREQ(s->PHCompensation, "NaOH");
  EXPECT_EQ(s->Osmolarity, 0.285);
  struct Chemical {
    const char* name;
    double concentration;
  } expected[] = {{"NaCl", 0.14}, {"KCl", 0.0025}, {"CaCl2", 0.0018}, {"Hepes", 0.01}};
  ASSERT_EQ(Entries_Tree(BaseAt(1)), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const auto* c = static_cast<ChemicalRecord*>(Get_Tree(BaseAt(1), i + 1));
    EXPECT_STREQ(c->Name, expected[i].name);
    EXPECT_EQ(c->Concentration, expected[i].concentration);
  }
  EXPECT_TRUE(State_StimBase.SolModified);
  EXPECT_FALSE(State_StimBase.SolReadOnly);
  EXPECT_STREQ(Settings_Setup.SolBaseFile, "");  // no file of its own yet
  // The first save asks for a new file.
  const std::string path = dir.file("first.sol");
  AnswerSave(path);
  ASSERT_TRUE(Save_SolFile());
  EXPECT_EQ(FilePrompt(), "Select new Sol file:") << qp::TranscriptText();
  EXPECT_EQ(BasePath(), path);
  EXPECT_FALSE(State_StimBase.SolModified);
  // The next start loads it without a question.
  Shutdown_SolFile();
  InitAllModules_SolFile();
  qm::ResetAlertScript();
  ASSERT_TRUE(Initialize_SolFile());
  EXPECT_TRUE(qm::AlertsShown().empty());
  ASSERT_NE(SolBaseRoot_SolutionDialog, nullptr);
  EXPECT_EQ(BaseAt(1)->PH, 7.19999980926513671875);
  EXPECT_FALSE(State_StimBase.SolModified);
}

TEST_F(SolFileTest, AMissingBaseFileIsAskedForAndTheStartMayGoOnWithoutIt) {
  const std::string moved = dir.file("moved.sol");
  SetBasePath(moved);
  const std::string asked = "Cannot find Solution Base:\r   \"" + moved + "\"";
  // Cancel, then Continue: the program runs with the base off.
  qm::ScriptChoiceAnswer(1);
  qm::ScriptChoiceAnswer(3);
  ASSERT_TRUE(Initialize_SolFile());
  EXPECT_EQ(qm::AlertsShown(),
            (std::vector<std::string>{asked, "Solution Base cound not be initialized:"}));
  EXPECT_FALSE(Settings_Setup.SolBaseOn);
  EXPECT_EQ(SolBaseTree_SolutionDialog, nullptr);
  // Abort stops the start.
  Shutdown_SolFile();
  InitAllModules_SolFile();
  Settings_Setup.SolBaseOn = true;
  qm::ScriptChoiceAnswer(1);
  qm::ScriptChoiceAnswer(1);
  EXPECT_FALSE(Initialize_SolFile());
  // A read-only login is not offered to go on.
  Shutdown_SolFile();
  InitAllModules_SolFile();
  qm::SolutionBase.readOnlyLogin = [] { return true; };
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  EXPECT_FALSE(Initialize_SolFile());
  EXPECT_EQ(AlertCount("Solution Base cound not be initialized:"), 0);
  // "Find File" takes another base.
  Shutdown_SolFile();
  InitAllModules_SolFile();
  MakeBase({2, 3});
  const std::string found = dir.file("found.sol");
  StoreBase(found);
  ShutdownSolBase_SolutionDialog();
  qm::ResetAlertScript();
  AnswerChoice(3);
  AnswerOpen(found);
  ASSERT_TRUE(Initialize_SolFile());
  EXPECT_EQ(FilePrompt(), "Select existing Solution Base file:") << qp::TranscriptText();
  EXPECT_EQ(BasePath(), found);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{2, 3}));
}

TEST_F(SolFileTest, AFileThatCannotBeABaseLeavesNoneLoaded) {
  // A root without solutions.
  MakeBase({});
  const std::string empty = dir.file("empty.sol");
  StoreBase(empty);
  ShutdownSolBase_SolutionDialog();
  SetBasePath(empty);
  qm::ScriptChoiceAnswer(1);  // Cancel the question that follows
  EXPECT_FALSE(Activate_SolFile());
  EXPECT_EQ(AlertCount("LoadTree: Solution Base has no entries!"), 1);
  EXPECT_EQ(SolBaseTree_SolutionDialog, nullptr);
  EXPECT_EQ(SolBaseRoot_SolutionDialog, nullptr);
  EXPECT_FALSE(Settings_Setup.SolBaseOn);
  // A version refused by the user, and a damaged file.
  MakeBase({1});
  const std::string old = dir.file("old.sol");
  StoreBase(old);
  ShutdownSolBase_SolutionDialog();
  std::string b = ReadFileBytes(old);
  const int32_t v500 = 500;
  std::memcpy(&b[20], &v500, 4);
  WriteFileBytes(old, b);
  const std::string damaged = dir.file("damaged.sol");
  WriteFileBytes(damaged, b.substr(0, 60));
  for (const std::string& path : {old, damaged}) {
    SCOPED_TRACE(path);
    qm::ResetAlertScript();
    SetBasePath(path);
    Settings_Setup.SolBaseOn = true;
    if (path == old) qm::ScriptChoiceAnswer(2);  // No to the version question
    qm::ScriptChoiceAnswer(1);                   // Cancel
    EXPECT_FALSE(Activate_SolFile());
    EXPECT_EQ(AlertCount("Cannot load Solution Base '" + path + "'"), 1)
        << testing::PrintToString(qm::AlertsShown());
    EXPECT_EQ(SolBaseTree_SolutionDialog, nullptr);
  }
}

TEST_F(SolFileTest, AFailedSaveKeepsTheOldFileAndTheModifiedBase) {
  MakeBase({1, 2});
  const std::string path = dir.file("kept.sol");
  StoreBase(path);
  const std::string before = ReadFileBytes(path);
  BaseAt(1)->Index = 7;
  State_StimBase.SolModified = true;
  for (qp::FileCall call : {qp::FileCall::Write, qp::FileCall::Rename}) {
    qm::ResetAlertScript();
    qp::FailFileCall(call, 1, ENOSPC);
    AnswerSave(path);
    qm::ScriptChoiceAnswer(2);  // "Replace" the existing file
    EXPECT_FALSE(Save_SolFile());
    qp::ResetFileCalls();
    EXPECT_EQ(AlertCount("Error storing Solution Base '" + path + "'"), 1)
        << testing::PrintToString(qm::AlertsShown());
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_NE(SolBaseTree_SolutionDialog, nullptr);
    EXPECT_TRUE(State_StimBase.SolModified);
  }
  // Cancelled, nothing is written either.
  AnswerCancel(qp::PromptKind::SaveFile);
  EXPECT_FALSE(Save_SolFile());
  EXPECT_EQ(ReadFileBytes(path), before);
  // A read-only base is never saved and asks nothing; without a base there is nothing to save.
  qp::ResetResponder();
  qp::SetScriptedResponses(true);
  State_StimBase.SolReadOnly = true;
  EXPECT_FALSE(Save_SolFile());
  EXPECT_TRUE(qp::Transcript().empty());
  State_StimBase.SolReadOnly = false;
  ShutdownSolBase_SolutionDialog();
  EXPECT_TRUE(Save_SolFile());
  EXPECT_TRUE(qp::Transcript().empty());
}

TEST_F(SolFileTest, LookupsAnswerOnlyForWhatExists) {
  SolutionRecord* s = nullptr;
  EXPECT_FALSE(GetEntry_SolFile(1, s));
  EXPECT_FALSE(GetBaseEntry_SolFile(1, s));
  EXPECT_FALSE(GetDataEntry_SolFile(1, s));
  MakeBase({1, 3, 4});
  EXPECT_FALSE(GetEntry_SolFile(0, s));
  EXPECT_EQ(s, nullptr);
  EXPECT_FALSE(GetEntry_SolFile(4, s));
  ASSERT_TRUE(GetEntry_SolFile(3, s));
  EXPECT_EQ(s->Index, 4);
  ASSERT_TRUE(GetBaseEntry_SolFile(3, s));
  EXPECT_EQ(s, BaseAt(2));
  EXPECT_FALSE(GetBaseEntry_SolFile(2, s));
  EXPECT_EQ(s, nullptr);
}

TEST_F(SolFileTest, EachSeriesCopiesItsSolutionsOnceAndTheCopyStaysWithTheFile) {
  MakeBase({1, 5}, 3);
  NewSet("cell", true);
  TreeHandle& t = Set();
  ASSERT_NE(t.SolRoot, nullptr);
  EXPECT_EQ(static_cast<SolutionRoot*>(t.SolRoot)->Version, 1000);
  EXPECT_EQ(std::string(static_cast<SolutionRoot*>(t.SolRoot)->Name), BasePath());
  ASSERT_TRUE(AddSolution_SolFile(0, 5, true));
  ASSERT_TRUE(AddSolution_SolFile(0, 5, true));  // a second series: nothing more
  ASSERT_EQ(Indexes(t.SolRoot), (std::vector<int32_t>{5}));
  auto* copy = static_cast<SolutionRecord*>(Get_Tree(t.SolRoot, 1));
  EXPECT_STREQ(copy->Name, "S5");
  ASSERT_EQ(Entries_Tree(copy), 3);
  EXPECT_STREQ(static_cast<ChemicalRecord*>(Get_Tree(copy, 3))->Name, "C3");
  // The sweep road asks through its solution step, with entry 0 of the configured solutions.
  Settings_Setup.IntSols[0] = 1;
  Settings_Setup.ExtSols[0] = 5;
  ASSERT_TRUE(qm::SweepRoad().AddSolutions());
  EXPECT_EQ(Indexes(t.SolRoot), (std::vector<int32_t>{5, 1}));
  // A solution changed in the base later is not copied again.
  BaseAt(1)->PH = 6.0;
  ASSERT_TRUE(AddSolution_SolFile(1, 5, true));
  EXPECT_EQ(Entries_Tree(t.SolRoot), 2);
  // An index the base does not have.
  EXPECT_FALSE(AddSolution_SolFile(0, 9, true));
  EXPECT_EQ(ConsoleAlertCount(" # Failed to locate the solution with index: 9 # "), 1);
  EXPECT_FALSE(AddSolution_SolFile(9, 0, false));
  EXPECT_EQ(ConsoleAlertCount(" # Failed to locate the solution with index: 9 # "), 1);
  // Reopened, the copies are there, read through the solution records.
  AcquireSweep(true, 50, 1);
  Reopen(5);
  ASSERT_NE(Set().SolRoot, nullptr);
  EXPECT_EQ(Indexes(Set().SolRoot), (std::vector<int32_t>{5, 1}));
  SolutionRecord* s = nullptr;
  ASSERT_TRUE(GetDataEntry_SolFile(5, s));
  EXPECT_EQ(s->PH, double(7.4f));
  EXPECT_EQ(Entries_Tree(s), 3);
  EXPECT_STREQ(static_cast<ChemicalRecord*>(Get_Tree(s, 2))->Name, "C2");
  // Merged into another set, they come along.
  CloseFiles_FileIO(true);
  NewSet("other", true);
  AcquireSweep(true, 50, 2);
  DoUpdate_FileIO();
  ASSERT_TRUE(Merge_FileMerge(dir.file("cell.dat").c_str())) << qm::console_record::Text();
  EXPECT_EQ(Indexes(Set().SolRoot), (std::vector<int32_t>{5, 1}));
  EXPECT_EQ(static_cast<SolutionRecord*>(Get_Tree(Set().SolRoot, 1))->PH, double(7.4f));
}

TEST_F(SolFileTest, WhatTheSeriesCopyLeavesAlone) {
  MakeBase({1, 5});
  NewSet("cell", true);
  // The potentiostat has no internal solution.
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  ASSERT_TRUE(AddSolution_SolFile(1, 5, true));
  EXPECT_EQ(Indexes(Set().SolRoot), (std::vector<int32_t>{5}));
  ProgramKind_StimBase = PatchClampKind_StimBase;
  // The base switched off, a data file without solutions, no base: nothing, and no failure.
  Settings_Setup.SolBaseOn = false;
  ASSERT_TRUE(AddSolution_SolFile(1, 1, true));
  EXPECT_EQ(Entries_Tree(Set().SolRoot), 1);
  CloseFiles_FileIO(true);
  NewSet("bare", false);
  Settings_Setup.SolBaseOn = true;
  ASSERT_TRUE(AddSolution_SolFile(1, 5, true));
  EXPECT_EQ(Set().SolTree, nullptr);
  ShutdownSolBase_SolutionDialog();
  EXPECT_TRUE(AddSolution_SolFile(1, 5, true));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
}

TEST_F(SolFileTest, SwitchingTheBaseIsRefusedWhenItWouldChangeAWritableDataFile) {
  MakeBase({1});
  NewSet("bare", false);
  Settings_Setup.SolBaseOn = true;
  // Each refusal names the way out.
  const std::string wayOut =
      "\r   Close the data file (File > Close) or open it\r   read-only (File > Open Read "
      "Only...), then\r   turn \"Solution Base\" ";
  EXPECT_FALSE(Activate_SolFile());
  EXPECT_EQ(AlertCount("Cannot turn it ON, if a data file is open for read-write!" + wayOut +
                       "on again."),
            1);
  CloseFiles_FileIO(true);
  NewSet("with", true);
  Settings_Setup.SolBaseOn = false;
  EXPECT_FALSE(Activate_SolFile());
  EXPECT_EQ(AlertCount("Cannot turn it OFF, if a data file is open for read-write!" + wayOut +
                       "off again."),
            1);
  // Off is accepted where it changes nothing; the loaded base stays in memory.
  CloseFiles_FileIO(true);
  EXPECT_TRUE(Activate_SolFile());
  EXPECT_NE(SolBaseTree_SolutionDialog, nullptr);
  // On with a base already loaded asks nothing.
  Settings_Setup.SolBaseOn = true;
  qm::ResetAlertScript();
  EXPECT_TRUE(Activate_SolFile());
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(SolFileTest, ChangingTheFileAndCancellingReloadsTheCurrentOne) {
  MakeBase({1, 2});
  const std::string path = BasePath();
  StoreBase(path);
  ShutdownSolBase_SolutionDialog();
  ASSERT_TRUE(Activate_SolFile());
  BaseAt(1)->Index = 8;
  State_StimBase.SolModified = true;
  AnswerChoice(2);  // "Don't Save"
  AnswerCancel(qp::PromptKind::OpenFile);
  ASSERT_TRUE(ChangeFile_SolFile());
  EXPECT_EQ(AlertCount("The Solution Base was modified:"), 1);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(State_StimBase.SolModified);
  // Cancel at the question changes nothing.
  BaseAt(1)->Index = 8;
  State_StimBase.SolModified = true;
  qm::ScriptChoiceAnswer(3);
  EXPECT_FALSE(ChangeFile_SolFile());
  EXPECT_EQ(BaseAt(1)->Index, 8);
  // Another file is loaded; a file that fails asks for a way on, here a new default base.
  MakeBase({4});
  const std::string other = dir.file("other.sol");
  StoreBase(other);
  AnswerOpen(other);
  ASSERT_TRUE(ChangeFile_SolFile());
  EXPECT_EQ(BasePath(), other);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{4}));
  const std::string junk = dir.file("junk.sol");
  WriteFileBytes(junk, "not a tree");
  qm::ResetAlertScript();
  AnswerOpen(junk);
  AnswerChoice(2);  // "Create New"
  ASSERT_TRUE(ChangeFile_SolFile());
  EXPECT_EQ(AlertCount("A Solution Base is required:"), 1);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1}));
  EXPECT_TRUE(State_StimBase.SolModified);
}

TEST_F(SolFileTest, TheEditorOpensOnADataFileSolutionOnlyWhenThereIsOne) {
  ASSERT_TRUE(Initialize_SolutionDialog());
  NewSet("bare", false);
  EditSolution_SolFile("Solution", 5, true);
  EXPECT_EQ(ConsoleAlertCount("No Solution file loaded."), 1);
  CloseFiles_FileIO(true);
  MakeBase({5});
  NewSet("with", true);
  EditSolution_SolFile("Solution", 5, true);
  EXPECT_EQ(ConsoleAlertCount("Solution not found."), 1);
  ASSERT_TRUE(AddSolution_SolFile(0, 5, true));
  EditSolution_SolFile("Solution", 5, true);
  EXPECT_EQ(qm::solution_dialog::Shown(), static_cast<SolutionRecord*>(Get_Tree(Set().SolRoot, 1)));
  EXPECT_TRUE(qm::solution_dialog::SingleEntry());
  EXPECT_TRUE(qm::solution_dialog::ReadOnly());
  EXPECT_TRUE(Dialog_SolFile.Shown);
}

}  // namespace
