#pragma once
// The solution base and its editor on a fresh start: the data file modules and the dialog
// framework started afresh, the solution modules initialised, every prompt answered from the
// script, the solution base switched on with its file in a temporary folder. Helpers build
// bases of given indexes, answer the prompts the base and the editor ask and read back what was
// said.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DataSetRig.h"
#include "DialogTestRig.h"
#include "InputDialog.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SolFile.h"
#include "SolutionDialog.h"
#include "SolutionTreeLink.h"
#include "StimRun.h"
#include "TreeFiles.h"

namespace qm::test {

// The I/O control window shows its solution lists alone: no digital, DA, AD or serial
// controls, no values, and no solution chosen yet; the solution base is on.
inline void ShowOnlySolutionLists() {
  SettingsRecord& s = Settings_Setup;
  s.ShowDigIn = s.ShowDigOut = s.ShowDacs = false;
  s.ShowAdcs = 0;
  s.ShownValues = 0;
  s.SerialOn = 0;
  s.ShowSol = 1;
  s.SolBaseOn = true;
  s.IOParamShow = true;
  for (int32_t& n : s.IntSols) n = 0;
  for (int32_t& n : s.ExtSols) n = 0;
}

class SolutionRig : public DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    rig.emplace();
    qm::platform::SetScriptedResponses(true);
    InitModule_InputDialog();
    InitAllModules_SolFile();
    ProgramKind_StimBase = PatchClampKind_StimBase;
    Settings_Setup.SolBaseOn = true;
    State_StimBase.ShowAlerts = true;  // the file chooser may ask before it replaces a file
    Settings_Setup.DialogFont = 0;
    Settings_Setup.DialogFontSize = 10;
    Settings_Setup.SolLeft = 40;
    Settings_Setup.SolTop = 60;
    SetBasePath(dir.file("base.sol"));
  }
  void TearDown() override {
    Shutdown_SolFile();
    InitAllModules_SolFile();
    qm::ResetSolutionTreeLink();
    qm::ResetSweepRoad();
    ProgramKind_StimBase = PatchClampKind_StimBase;
    DataSetRig::TearDown();
    qm::platform::ResetResponder();
    rig.reset();
  }

  static void ShowOnlySolutionLists() { qm::test::ShowOnlySolutionLists(); }

  static void SetBasePath(const std::string& path) {
    Assign_Strings(Settings_Setup.SolBaseFile, path.c_str(), int(path.size()) - 1);
  }
  static std::string BasePath() { return Settings_Setup.SolBaseFile; }

  // A loaded base of solutions with these indexes, in this order; solution n is named "S<n>"
  // and has `chemicals` chemicals "C1", "C2", ...
  static void MakeBase(const std::vector<int32_t>& indexes, int chemicals = 1) {
    ShutdownSolBase_SolutionDialog();
    static const char kHeap[] = "SolBaseBuf.OR";
    ASSERT_TRUE(qm::SolutionTrees.define(SolBaseTree_SolutionDialog, kHeap, int(sizeof kHeap) - 1));
    auto* root = static_cast<SolutionRoot*>(Create_Tree(SolBaseTree_SolutionDialog, nullptr));
    ASSERT_NE(root, nullptr);
    root->Version = 1000;
    SolBaseRoot_SolutionDialog = root;
    for (int32_t index : indexes) {
      auto* s = static_cast<SolutionRecord*>(Create_Tree(SolBaseTree_SolutionDialog, root));
      ASSERT_NE(s, nullptr);
      s->Index = index;
      const std::string name = "S" + std::to_string(index);
      Assign_Strings(s->Name, name.c_str(), int(name.size()) - 1);
      s->PH = 7.4;
      s->Osmolarity = 0.29;
      for (int c = 1; c <= chemicals; ++c) {
        auto* k = static_cast<ChemicalRecord*>(Create_Tree(SolBaseTree_SolutionDialog, s));
        ASSERT_NE(k, nullptr);
        const std::string cn = "C" + std::to_string(c);
        Assign_Strings(k->Name, cn.c_str(), int(cn.size()) - 1);
        k->Concentration = 0.001 * c;
      }
    }
    State_StimBase.SolModified = false;
  }
  // A base file of these solutions (number and name; each 1.8 mM, pH 7.2, one chemical) at
  // path, as this program or another one stores it.
  static void StoreBaseFile(const std::string& path,
                            const std::vector<std::pair<int32_t, std::string>>& solutions) {
    TreePtr tree = nullptr;
    static const char kHeap[] = "OtherBase.OR";
    ASSERT_TRUE(qm::SolutionTrees.define(tree, kHeap, int(sizeof kHeap) - 1));
    auto* root = static_cast<SolutionRoot*>(Create_Tree(tree, nullptr));
    root->Version = 1000;
    for (const auto& [index, text] : solutions) {
      auto* s = static_cast<SolutionRecord*>(Create_Tree(tree, root));
      s->Index = index;
      Assign_Strings(s->Name, text.c_str(), int(text.size()) - 1);
      s->NumericValue = 0.0018;
      s->PH = 7.2;
      auto* c = static_cast<ChemicalRecord*>(Create_Tree(tree, s));
      Assign_Strings(c->Name, "CaCl2");
      c->Concentration = 0.0018;
    }
    ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, true), 0);
    Reset_TreeFiles(tree);
    Shutdown_Tree(tree);
  }
  static SolutionRecord* BaseAt(int32_t n) {
    return static_cast<SolutionRecord*>(Get_Tree(SolBaseRoot_SolutionDialog, n));
  }
  static std::vector<int32_t> Indexes(void* root) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= Entries_Tree(root); ++i)
      out.push_back(static_cast<SolutionRecord*>(Get_Tree(root, i))->Index);
    return out;
  }

  // Answers to the next prompts.
  static void AnswerSave(const std::string& path) {
    qm::platform::QueueAnswer(qm::platform::AnswerFile(qm::platform::PromptKind::SaveFile, path));
  }
  static void AnswerOpen(const std::string& path) {
    qm::platform::QueueAnswer(qm::platform::AnswerFile(qm::platform::PromptKind::OpenFile, path));
  }
  static void AnswerCancel(qm::platform::PromptKind kind) {
    qm::platform::QueueAnswer(qm::platform::AnswerCancel(kind));
  }
  // A choice among up to three buttons, queued in order with the other prompts' answers (a
  // choice scripted through the alerts is taken only while no other answer waits).
  static void AnswerChoice(int button) {
    qm::platform::QueueAnswer(
        qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, int16_t(button + 1)));
  }
  // An input dialog for one number: OK with this text, or Cancel.
  static void AnswerNumber(const std::string& text) {
    qm::platform::ScriptedAnswer a = qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 1);
    a.texts = {{6, text}};
    qm::platform::QueueAnswer(a);
  }
  static void AnswerNumberCancel() {
    qm::platform::QueueAnswer(qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 2));
  }
  // The prompt texts of the input dialogs shown, in order.
  static std::vector<std::string> DialogTitles() {
    std::vector<std::string> out;
    for (const auto& e : qm::platform::Transcript())
      if (e.kind == qm::platform::PromptKind::Dialog) out.push_back(e.title);
    return out;
  }
  static std::vector<std::string> FilePrompts() {
    std::vector<std::string> out;
    for (const auto& e : qm::platform::Transcript())
      if (e.kind == qm::platform::PromptKind::SaveFile ||
          e.kind == qm::platform::PromptKind::OpenFile)
        out.push_back(e.title + "|" + (e.texts.empty() ? std::string() : e.texts[0]));
    return out;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& l : lines) n += l == text ? 1 : 0;
    return n;
  }
  static int AlertCount(const std::string& text) { return Count(qm::AlertsShown(), text); }
  static int ConsoleAlertCount(const std::string& text) {
    return Count(qm::ConsoleAlertLines(), text);
  }

  std::optional<DialogTestRig> rig;
};

}  // namespace qm::test
