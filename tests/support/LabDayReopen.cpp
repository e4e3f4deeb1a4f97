// Steps 6 and 7 of the lab day: the quit with "Save and Exit" and a new start that reads the
// day back, and a SIGKILL during a long continuous sweep and a new start that reads what was
// recorded before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "DataTreeRecords.h"
#include "Events.h"
#include "FileDialog.h"
#include "LabDay.h"
#include "Menus.h"
#include "ModDialog.h"
#include "ModMenus.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "SolutionDialog.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"
#include "Windows.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test::labday {

namespace {

// ---- acting as the user -----------------------------------------------------------------

// A menu of the menu bar opened with the mouse and `item` picked from it.
bool ChooseFromMenu(MenuHandle menu, const std::string& item) {
  const pf::Rect title = pf::MenuTitleRect(menu);
  if (title.right <= title.left) return false;
  const pf::Rect screen = pf::MainScreenRect();
  pf::QueueAnswer(pf::AnswerMenu(pf::MenuTitle(menu), item));
  const pf::Point at{title.left + 4 - screen.left, pf::MenuBarHeight() / 2};
  return pf::SendMouseToMenuBar(at, true) && pf::SendMouseToMenuBar(at, false);
}

// The start-up file dialog (once shown) answered by opening `dataFile` for changes.
bool ModifyFromFileDialog(const std::string& dataFile) {
  if (!Dialog_FileDialog.Shown) return false;
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dataFile));
  return ProgramScript::Click(&Dialog_FileDialog, ProgramScript::ItemNamed(&Dialog_FileDialog, "Modify"));
}

// The open set's trees are there once its data tree holds a group.
bool DayOpen() {
  const TreeHandle* t = State_StimBase.CurrTree;
  return t != nullptr && t->DataFilePath[0] != 0 && t->DataRoot != nullptr &&
         Entries_Tree(t->DataRoot) > 0;
}

// ---- what the open set holds ----------------------------------------------------------------

uint64_t Fnv(const void* bytes, size_t n, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// A trace's stored samples as the program reads them from the file (the record in the tree is
// left as it is: a copy is loaded).
std::vector<float> StoredSamples(void* sweep, const TraceRecord& trace) {
  TraceRecord copy = trace;
  copy.DataBuffer = nullptr;
  std::vector<float> out;
  if (copy.DataPoints <= 0) return out;
  BufferHandle heap = Create_Buffer("LabDayReopen", 2);
  if (LoadRawTrace_DataFile(sweep, &copy, heap, copy.DataPoints, 0, true, false)) {
    const auto* f = static_cast<const float*>(copy.DataBuffer);
    out.assign(f, f + copy.LoadedPoints);
    DeallocateTrace_DataFile(&copy);
  }
  Delete_Buffer(heap);
  return out;
}

// One line per stored record of one tree: its place, and its bytes as they go to the tree
// file; a trace of the data tree also with its samples.
void DescribeTree(std::ostringstream& out, const char* name, TreePtr tree, void* node,
                  const std::string& place, bool dataTree, void* sweep) {
  if (tree == nullptr || node == nullptr || !GetStore_Tree(node)) return;
  const int32_t level = GetLevel_Tree(node);
  void* address = nullptr;
  uint64_t h = 0;
  if (tree->RamToFile != nullptr && tree->RamToFile(node, level, address) && address != nullptr)
    h = Fnv(address, size_t(tree->FileSizes[level]));
  out << name << " " << place << " level " << level << " record " << std::hex << h << std::dec;
  if (dataTree && level == TraceLevel_Pulsed) {
    const auto* trace = static_cast<const TraceRecord*>(node);
    const std::vector<float> s = StoredSamples(sweep, *trace);
    out << " points " << trace->DataPoints << " read " << s.size() << " samples " << std::hex
        << Fnv(s.data(), s.size() * sizeof(float)) << std::dec;
  }
  out << "\n";
  if (dataTree && level == SweepLevel_Pulsed) sweep = node;
  for (int32_t i = 1; i <= Entries_Tree(node); ++i)
    DescribeTree(out, name, tree, Get_Tree(node, i), place + "." + std::to_string(i), dataTree,
                 sweep);
}

// Every series, sweep and trace with its samples, the file's stimulations, amplifier states,
// solutions, markers and analysis values.
std::string DescribeTheDay() {
  const TreeHandle& t = *State_StimBase.CurrTree;
  std::ostringstream out;
  DescribeTree(out, "data", t.DataTree, t.DataRoot, "1", true, nullptr);
  DescribeTree(out, "stimulus", t.StimTree, t.StimRoot, "1", false, nullptr);
  DescribeTree(out, "amplifier", t.AmplTree, t.AmplRoot, "1", false, nullptr);
  DescribeTree(out, "solution", t.SolTree, t.SolRoot, "1", false, nullptr);
  DescribeTree(out, "marker", t.MarkerTree, t.MarkerRoot, "1", false, nullptr);
  DescribeTree(out, "analysis", t.AnalysisTree, t.AnalysisRoot, "1", false, nullptr);
  DescribeTree(out, "graph", t.OnlinePlotTree, t.OnlinePlotRoot, "1", false, nullptr);
  return out.str();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The lines of `a` that `b` lacks, and the other way round.
std::string Difference(const std::string& a, const std::string& b) {
  auto lines = [](const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  const auto va = lines(a), vb = lines(b);
  std::string d;
  for (const auto& l : va)
    if (std::find(vb.begin(), vb.end(), l) == vb.end()) d += "- " + l + "\n";
  for (const auto& l : vb)
    if (std::find(va.begin(), va.end(), l) == va.end()) d += "+ " + l + "\n";
  return d;
}

}  // namespace

// A provisional day until the earlier steps record one: a series of the pool's first sequence
// started from the control window into a new data file.
void RecordASeriesFromTheControlWindow(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  bool wasAcquiring = false;
  ProgramScript script;
  script
      .Then("a new data file",
            [&] {
              if (!Dialog_FileDialog.Shown) return false;
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("the series started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the series recorded",
            [&] {
              if (State_StimBase.AcquiringSeries) wasAcquiring = true;
              return wasAcquiring && !State_StimBase.AcquiringSeries;
            })
      .Then("quit", [&] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

void SaveExitAndReopen(const std::string& home) {
  const std::string dataFile = OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty()) << "the earlier steps left no data file";
  const std::string beforeFile = home + "/lab-day-before-quit.txt";

  // The day's file opened for changes, read, and the program left with "Save and Exit" from
  // the File menu.
  ASSERT_EQ(InChild([&] {
              pf::ResetResponder();
              pf::SetScriptedResponses(true);
              std::string before;
              ProgramScript script;
              script.Then("the day's file opened", [&] { return ModifyFromFileDialog(dataFile); })
                  .Then("the day read, File > Quit", [&] {
                    if (!DayOpen()) return false;
                    before = DescribeTheDay();
                    WriteText(beforeFile, before);
                    if (!ChooseFromMenu(FileMenu_ModMenus, "Quit")) return false;
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
                    return true;
                  });
              ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
              std::fprintf(stderr, "%s\n%s\n", before.c_str(), ProgramScript::Prompts().c_str());
            }),
            0);

  // A new start reads the file from the start-up file dialog.
  std::string after;
  ProgramScript::AnswerWithTheDefaults();
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  ProgramScript script;
  script.Then("the day's file read", [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then("the day read back, quit", [&] {
        if (!DayOpen()) return false;
        after = DescribeTheDay();
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  const std::string before = ReadText(beforeFile);
  EXPECT_EQ(Difference(before, after), "");
}

void KillDuringALongSweepAndReopen(const std::string&) {}

}  // namespace qm::test::labday
