// Storing the analysis pool to an ".onl" file the user names, and reading that file back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AnalysisWindowFixture.h"
#include "FileCalls.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "ScriptedResponder.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

namespace pf = qm::platform;
using qm::test::Function;

class OnlineSaveTest : public qm::test::ScriptedAnalysisWindowFixture {
 protected:
  void SetUp() override {
    ScriptedAnalysisWindowFixture::SetUp();
    pf::ResetFileCalls();
  }
  void TearDown() override {
    pf::ResetFileCalls();
    ScriptedAnalysisWindowFixture::TearDown();
  }
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The file image of a record, as the codec writes it.
  static std::vector<uint8_t> Image(void* record, int32_t level) {
    void* address = nullptr;
    EXPECT_TRUE(RamToFile_OnlineFile(record, level, address));
    const auto* p = static_cast<const uint8_t*>(address);
    return std::vector<uint8_t>(p, p + FileSizes_OnlineFile[level]);
  }
  // Every record of the tree under root in pre-order, as file images.
  static std::vector<std::vector<uint8_t>> Images(void* root) {
    std::vector<std::vector<uint8_t>> out{Image(root, 0)};
    for (int32_t m = 1; m <= Entries_Tree(root); ++m) {
      void* method = Get_Tree(root, m);
      out.push_back(Image(method, 1));
      for (int32_t f = 1; f <= Entries_Tree(method); ++f) out.push_back(Image(Get_Tree(method, f), 2));
    }
    return out;
  }
  // An empty tree of analysis methods.
  template <size_t N>
  static TreePtr AnalysisTree(const char (&name)[N]) {
    return Define_Tree(name, Levels_OnlineTree, RamSizes_OnlineTree, FileSizes_OnlineFile,
                       FileToRam_OnlineFile, RamToFile_OnlineFile, RecordInit_OnlineFile);
  }
  // The root of the methods the file holds, read into `back` (nullptr: not read).
  static void* ReadBack(const std::string& path, TreePtr back) {
    int32_t levels = 0, sizes[Levels_OnlineTree + 1] = {};
    void* loaded = nullptr;
    const int32_t code = Load_TreeFiles(path.c_str(), int(path.size()), nullptr, back, levels,
                                        sizes, Levels_OnlineTree + 1, loaded);
    EXPECT_EQ(code, 0);
    return code == 0 ? loaded : nullptr;
  }
  qm::test::TempDir dir;
};

// The pool is written where the user says and reads back record for record; the analysis then
// counts as stored.
TEST_F(OnlineSaveTest, ThePoolIsStoredWhereTheUserSaysAndReadsBack) {
  Open();
  AnalysisFunctionRecord max = Function(8);
  max.TraceCount = 2;
  max.LeftBound = 0.25;
  max.RightBound = 0.5;
  Add(max);
  Add(Function(29, 1, 1));
  AnalysisFunctionRecord equation = Function(27);
  Assign_Strings(equation.Equation, "F[1]*2");
  Add(equation);
  auto* second = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
  FillDefaultMethod_OnlineProcs(root, second);
  Assign_Strings(second->Name, "IV");
  second->Graphs[3].Active = true;
  Assign_Strings(second->Graphs[3].Header, "peak");
  Add(Function(10))->Constant = 1.5;  // the first method's fourth function
  State_StimBase.OnlineModified = true;

  const std::string path = dir.file("Saved.onl");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  ASSERT_TRUE(Save_OnlineProcs());
  EXPECT_FALSE(State_StimBase.OnlineModified);
  EXPECT_EQ(std::string(Settings_Setup.OnlineFile), path);
  EXPECT_STREQ(qm::dialog::ItemOf(&Dialog_OnlineDialog, 0, true)->Text, "Analysis:  Saved");

  TreePtr back = AnalysisTree("OnlineSaveBack.OR");
  void* loaded = ReadBack(path, back);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(Entries_Tree(loaded), 2);
  EXPECT_EQ(Entries_Tree(Get_Tree(loaded, 1)), 4);
  EXPECT_EQ(Images(loaded), Images(root));
  Shutdown_Tree(back);
}

// While the data file's assigned pool is in use, the quit question may still save the
// analysis: the file then gets the analysis pool, not the data file's copy.
TEST_F(OnlineSaveTest, WithTheAssignedPoolInUseTheAnalysisPoolIsStored) {
  Add(Function(8));
  Assign_Strings(method->Name, "Master");
  MasterPool_OnlineBase = pool;
  MasterRoot_OnlineBase = root;
  TreePtr assigned = AnalysisTree("OnlineSaveAssigned.OR");
  auto* assignedRoot = static_cast<AnalysisRootRecord*>(Create_Tree(assigned, nullptr));
  FillDefaultRoot_OnlineProcs(assignedRoot);
  auto* copy = static_cast<AnalysisMethodRecord*>(Create_Tree(assigned, assignedRoot));
  FillDefaultMethod_OnlineProcs(assignedRoot, copy);
  Assign_Strings(copy->Name, "InTheDataFile");
  Settings_Setup.OnlineControl = 2;
  OnlinePool_OnlineBase = assigned;
  OnlineRoot_OnlineBase = assignedRoot;
  OnlineMethod_OnlineBase = copy;

  const std::string path = dir.file("Master.onl");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  const bool saved = Save_OnlineProcs();
  OnlinePool_OnlineBase = pool;
  OnlineRoot_OnlineBase = root;
  OnlineMethod_OnlineBase = method;
  Shutdown_Tree(assigned);
  ASSERT_TRUE(saved);

  TreePtr back = AnalysisTree("OnlineSaveBack.OR");
  void* loaded = ReadBack(path, back);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(Entries_Tree(loaded), 1);
  EXPECT_STREQ(static_cast<AnalysisMethodRecord*>(Get_Tree(loaded, 1))->Name, "Master");
  Shutdown_Tree(back);
}

// Refusals and failures write nothing and leave the analysis marked as modified.
TEST_F(OnlineSaveTest, RefusalsAndFailuresKeepTheAnalysisModified) {
  Add(Function(8));
  State_StimBase.OnlineModified = true;
  const std::string path = dir.file("Refused.onl");

  State_StimBase.UserActionsDisabled = true;
  EXPECT_FALSE(Save_OnlineProcs());
  EXPECT_TRUE(AlertLineShown("Cannot save analysis: Configuration is locked."));
  State_StimBase.UserActionsDisabled = false;

  State_StimBase.OnlineReadOnly = true;
  EXPECT_FALSE(Save_OnlineProcs());
  EXPECT_TRUE(AlertLineShown("Cannot save analysis: Analysis is read-only."));
  State_StimBase.OnlineReadOnly = false;

  OnlineMethod_OnlineBase = nullptr;
  EXPECT_FALSE(Save_OnlineProcs());
  EXPECT_TRUE(pf::TranscriptContains("Empty analysis methods cannot be saved."));
  OnlineMethod_OnlineBase = method;

  pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::SaveFile));
  EXPECT_FALSE(Save_OnlineProcs());

  // A disk that refuses the file: the user is told, the file is not there.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  pf::FailFileCall(pf::FileCall::Open, 1, ENOSPC, true);
  EXPECT_FALSE(Save_OnlineProcs());
  pf::ResetFileCalls();
  EXPECT_TRUE(pf::TranscriptContains("Error: "));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(State_StimBase.OnlineModified);
}

}  // namespace
