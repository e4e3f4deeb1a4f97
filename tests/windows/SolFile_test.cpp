// The solution base: start-up, loading, the default base, saving, switching, changing the file,
// the lookups and the per-series copy into the open data file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "FileCalls.h"
#include "FileMerge.h"
#include "IOControls.h"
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

// Two sets recorded with solution 2 of different contents: merged, each series keeps its own
// solution. The merged solution 2 gets a number free in both sets and above the base's (a
// later series copies the base's solutions in under their numbers), the merged traces point
// to it, the open set's traces and solutions stay, a solution both hold alike is not copied
// twice, and the merge says so. The stored set reads the same after it is opened again.
TEST_F(SolFileTest, AMergeKeepsEachMergedSeriesOwnSolutions) {
  MakeBase({1, 2});
  const auto name = [](int32_t n, const char* text, double value) {
    SolutionRecord* s = nullptr;
    ASSERT_TRUE(GetBaseEntry_SolFile(n, s));
    Assign_Strings(s->Name, text);
    s->NumericValue = value;
  };
  const auto record = [&](const char* set, int32_t seed) {
    NewSet(set, true);
    ASSERT_TRUE(AddSolution_SolFile(1, 2, true));
    SweepRecord* sweep = AcquireSweep(true, 50, seed);
    ASSERT_NE(sweep, nullptr);
    for (void* t : Children(sweep)) {
      static_cast<TraceRecord*>(t)->InternalSolution = 1;
      static_cast<TraceRecord*>(t)->ExternalSolution = 2;
    }
  };
  name(2, "Low Ca Ringer", 0.0005);
  record("m", 1);
  CloseFiles_FileIO(true);
  name(2, "Renamed Two", 0.0009);
  record("c", 2);
  DoUpdate_FileIO();
  const auto value = [](const TraceRecord* t, bool external) {
    SolutionRecord* s = nullptr;
    EXPECT_TRUE(GetDataEntry_SolFile(external ? t->ExternalSolution : t->InternalSolution, s));
    return s ? s->NumericValue : std::nan("");
  };
  const auto check = [&]() {
    EXPECT_EQ(Indexes(Set().SolRoot), (std::vector<int32_t>{1, 2, 3}));
    std::vector<SweepRecord*> sweeps = Sweeps();
    ASSERT_GE(sweeps.size(), 2u);
    for (size_t k = 0; k < 2; ++k)
      for (void* r : Children(sweeps[k])) {
        auto* t = static_cast<TraceRecord*>(r);
        EXPECT_EQ(t->InternalSolution, 1);
        EXPECT_EQ(t->ExternalSolution, k == 0 ? 2 : 3);
        EXPECT_FLOAT_EQ(float(value(t, true)), k == 0 ? 0.0009f : 0.0005f);
      }
    SolutionRecord* s = nullptr;
    ASSERT_TRUE(GetDataEntry_SolFile(3, s));
    EXPECT_STREQ(s->Name, "Low Ca Ringer");
    EXPECT_EQ(Entries_Tree(s), 1);
  };
  ASSERT_TRUE(Merge_FileMerge(dir.file("m.dat").c_str())) << qm::console_record::Text();
  check();
  EXPECT_TRUE(AnyLineHas("Merged solution 2 \"Low Ca Ringer\" of \"m.dat\" is solution 3 in "
                         "this data file (its solution 2 is \"Renamed Two\"): the merged series "
                         "refer to solution 3."))
      << qm::console_record::Text();
  Reopen(5);
  check();
  // Merged once more: its solution 2 is the open set's solution 3 already, which serves.
  Reopen(4);
  ASSERT_TRUE(Merge_FileMerge(dir.file("m.dat").c_str())) << qm::console_record::Text();
  EXPECT_EQ(Indexes(Set().SolRoot), (std::vector<int32_t>{1, 2, 3}));
  const std::vector<SweepRecord*> sweeps = Sweeps();
  ASSERT_EQ(sweeps.size(), 3u);
  for (void* r : Children(sweeps[2]))
    EXPECT_EQ(static_cast<TraceRecord*>(r)->ExternalSolution, 3);
  EXPECT_TRUE(AnyLineHas("Merged solution 2 \"Low Ca Ringer\" of \"m.dat\" is solution 3 in "
                         "this data file (its solution 2 is \"Renamed Two\"): the merged series "
                         "refer to solution 3."));
}

// A protocol's Solutions event and a partner's marker set a solution by its number; one that the
// Solution Base lacks makes the next series fail: told at once (the window shown or not), and
// so is the chosen solution deleted from the base in its editor.
TEST_F(SolFileTest, ASolutionTheBaseLacksIsToldWhenItIsSet) {
  MakeBase({1, 2});
  EXPECT_EQ(qm::SolutionRefusal(2, false), "");
  EXPECT_EQ(qm::SolutionRefusal(0, false), "");
  const std::string seven = "Solution 7 (external) is not in the Solution Base \"" + BasePath() +
                            "\": a series is refused until a solution of the base is chosen.";
  EXPECT_EQ(qm::SolutionRefusal(7, false), seven);
  Settings_Setup.ExtSols[0] = 7;
  UpdateSolutions_IOControls(false, true);
  EXPECT_EQ(ConsoleAlertCount(seven), 1);
  // A solution the open set holds already is recorded with as it is.
  NewSet("cell", true);
  SolutionRecord* two = nullptr;
  ASSERT_TRUE(GetBaseEntry_SolFile(2, two));
  two->Index = 7;
  ASSERT_TRUE(AddSolution_SolFile(0, 7, true));
  two->Index = 2;
  EXPECT_EQ(qm::SolutionRefusal(7, false), "");
  // The base off: nothing to tell.
  Settings_Setup.SolBaseOn = false;
  EXPECT_EQ(qm::SolutionRefusal(9, true), "");
  Settings_Setup.SolBaseOn = true;
  // Solution 2, chosen, deleted in the base's editor.
  ASSERT_TRUE(Initialize_SolutionDialog());
  Settings_Setup.IntSols[0] = 1;
  Settings_Setup.ExtSols[0] = 2;
  qm::ScriptChoiceAnswer(1);  // "Yes"
  SolutionRecord* shown = nullptr;
  ASSERT_TRUE(GetBaseEntry_SolFile(2, shown));
  EditSolution_SolutionDialog("Solution Base", SolBaseTree_SolutionDialog, shown, false, false);
  qm::ConsoleAlertLines().clear();
  MacroItem press{};
  press.ItemNumber = 7;  // "Delete"
  press.Value.Bytes[0] = 1;
  PlaybackItem_ModDialog(&Dialog_SolFile, press, true);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1}));
  EXPECT_EQ(ConsoleAlertCount("Solution 2 (external) is not in the Solution Base \"" +
                              BasePath() +
                              "\": a series is refused until a solution of the base is chosen."),
            1)
      << testing::PrintToString(qm::ConsoleAlertLines());
}

// A solution base file shared by two set-ups: what the other saved there since this one loaded
// it (a solution added, one changed there only, one changed in both) is kept by a save, merged:
// without alerts at once, with alerts by the default answer of the question that names it;
// Cancel writes nothing and Replace writes this one's base as it is.
TEST_F(SolFileTest, ASaveOverAFileAnotherProgramChangedKeepsWhatItSaved) {
  const auto storeAs = StoreBaseFile;
  const auto names = [](void* root) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
      auto* s = static_cast<SolutionRecord*>(Get_Tree(root, i));
      out.push_back(std::to_string(s->Index) + " " + s->Name);
    }
    return out;
  };
  const auto onDisk = [&names](const std::string& path) {
    TreePtr tree = nullptr;
    static const char kHeap[] = "ReadBack.OR";
    EXPECT_TRUE(qm::SolutionTrees.define(tree, kHeap, int(sizeof kHeap) - 1));
    int32_t levels = 0, sizes[MaxLevels_Tree] = {};
    void* root = nullptr;
    EXPECT_EQ(Load_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, levels, sizes,
                             MaxLevels_Tree, root),
              0);
    std::vector<std::string> out = names(root);
    Reset_TreeFiles(tree);
    Shutdown_Tree(tree);
    return out;
  };
  const std::string path = BasePath();
  const std::vector<std::string> merged = {"1 One",        "2 Two there", "3 Three there",
                                           "4 Four here",  "6 Six here",  "7 Four there",
                                           "8 Six there"};
  for (int answer : {0, 3, 1, 2}) {  // no alerts; Merge, Cancel, Replace asked
    SCOPED_TRACE(answer);
    storeAs(path, {{1, "One"}, {2, "Two"}, {6, "Six"}});
    ShutdownSolBase_SolutionDialog();
    ASSERT_TRUE(Activate_SolFile());
    // This program: 6 changed, 4 added. The other: 2 and 6 changed, 3 and 4 added.
    Assign_Strings(BaseAt(3)->Name, "Six here");
    auto* four = static_cast<SolutionRecord*>(
        Insert_Tree(SolBaseTree_SolutionDialog, SolBaseRoot_SolutionDialog, 3));
    ASSERT_NE(four, nullptr);
    four->Index = 4;
    Assign_Strings(four->Name, "Four here");
    four->PH = 7.4;
    auto* c = static_cast<ChemicalRecord*>(Create_Tree(SolBaseTree_SolutionDialog, four));
    Assign_Strings(c->Name, "C1");
    c->Concentration = 0.001;
    State_StimBase.SolModified = true;
    storeAs(path, {{1, "One"}, {2, "Two there"}, {3, "Three there"}, {4, "Four there"},
                   {6, "Six there"}});
    const std::vector<std::string> theirs = onDisk(path);
    qm::ResetAlertScript();
    qp::ResetResponder();
    qp::SetScriptedResponses(true);
    qm::ConsoleAlertLines().clear();
    State_StimBase.ShowAlerts = answer != 0;
    AnswerSave(path);
    if (answer != 0) {
      AnswerChoice(2);  // "Replace" the existing file, at the chooser
      AnswerChoice(answer);
    }
    const bool saved = Save_SolFile();
    State_StimBase.ShowAlerts = true;
    if (answer == 1) {
      EXPECT_FALSE(saved);
      EXPECT_EQ(onDisk(path), theirs);
      continue;
    }
    ASSERT_TRUE(saved);
    if (answer == 2) {
      EXPECT_EQ(onDisk(path), (std::vector<std::string>{"1 One", "2 Two", "4 Four here",
                                                        "6 Six here"}));
      continue;
    }
    EXPECT_EQ(names(SolBaseRoot_SolutionDialog), merged);
    EXPECT_EQ(onDisk(path), merged);
    EXPECT_FALSE(State_StimBase.SolModified);
    EXPECT_TRUE(AnyLineHas("Solution Base \"base.sol\": kept what another program saved there "
                           "since it was loaded here: solution 2 \"Two there\", solution 3 "
                           "\"Three there\", solution 4 \"Four there\" as solution 7, "
                           "solution 6 \"Six there\" as solution 8."))
        << qm::console_record::Text();
    if (answer == 3) {
      EXPECT_TRUE(AnyLineHas("Replace would lose its solutions 2, 3, 4 and 6."))
          << testing::PrintToString(qm::AlertsShown());
      EXPECT_TRUE(AnyLineHas("a save that replaces it would lose solution 2 \"Two there\" "
                             "(changed there), solution 3 \"Three there\" (added there), "
                             "solution 4 \"Four there\" (changed there and here), solution 6 "))
          << qm::console_record::Text();
    }
    // Saved again with nothing changed on the disk since: no question, nothing merged.
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    AnswerSave(path);
    AnswerChoice(2);
    ASSERT_TRUE(Save_SolFile());
    EXPECT_FALSE(AnyLineHas("Replace would lose"));
    EXPECT_EQ(onDisk(path), merged);
  }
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
