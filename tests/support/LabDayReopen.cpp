// Steps 6 and 7 of the lab day: the quit with "Save and Exit" and a new start that reads the
// day back, and a SIGKILL during a long continuous sweep and a new start that reads what was
// recorded before it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Buffer.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "DataTreeRecords.h"
#include "Events.h"
#include "FileDialog.h"
#include "LabDay.h"
#include "MainMenus.h"
#include "Menus.h"
#include "ModDialog.h"
#include "ModMenus.h"
#include "PgfDialog.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "SolutionDialog.h"
#include "Stim.h"
#include "StimBase.h"
#include "TermIO.h"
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
  return ProgramScript::Click(&Dialog_FileDialog,
                              ProgramScript::ItemNamed(&Dialog_FileDialog, "Modify"));
}

// The Windows menu takes the user to `window`.
bool SwitchTo(const std::string& window) {
  return ChooseFromMenu(MainMenu_MainMenus, window);
}

// A value typed into a number item as a user does: a double click opens it for editing (the
// second press still held, as the item tells a drag from a click by the button), its text
// deleted, the value typed and Return takes it; the button is let go in a later pass.
bool TypeInto(DialogRecord* dialog, const std::string& name, const std::string& value) {
  pf::Point centre;
  if (!ProgramScript::ItemCentre(dialog, ProgramScript::ItemNamed(dialog, name), centre))
    return false;
  (void)BringToFront_ModDialog(dialog);
  ProgramScript::PointAt(dialog, centre);
  if (!pf::SendMouseToWindow(dialog->MacWindow, centre, true) ||
      !pf::SendMouseToWindow(dialog->MacWindow, centre, false) ||
      !pf::SendMouseToWindow(dialog->MacWindow, centre, true))
    return false;
  if (!ProgramScript::Key(dialog, "End")) return false;
  for (int i = 0; i < 16; ++i)
    if (!ProgramScript::Key(dialog, "Backspace")) return false;
  for (char c : value) {
    const std::string key =
        c == '.' ? std::string("KP.") : std::string(1, char(std::toupper((unsigned char)c)));
    if (!ProgramScript::Key(dialog, key)) return false;
  }
  return ProgramScript::Key(dialog, "Return");
}

bool LetGo(DialogRecord* dialog, const std::string& name) {
  pf::Point centre;
  return ProgramScript::ItemCentre(dialog, ProgramScript::ItemNamed(dialog, name), centre) &&
         pf::SendMouseToWindow(dialog->MacWindow, centre, false);
}

// A list item's entry picked from its popup.
bool Pick(DialogRecord* dialog, const std::string& name, const std::string& entry) {
  const int32_t item = ProgramScript::ItemNamed(dialog, name);
  if (item == 0) return false;
  pf::QueueAnswer(pf::AnswerMenu("", entry));
  return ProgramScript::Click(dialog, item);
}

// The day's data file: the newest in the program folder (an earlier step may have begun one
// of its own beside it).
std::string DayFile(const std::string& home) {
  std::string newest;
  fs::file_time_type when{};
  for (const auto& entry : fs::directory_iterator(home))
    if (entry.path().extension() == ".dat" && (newest.empty() || entry.last_write_time() > when)) {
      newest = entry.path().string();
      when = entry.last_write_time();
    }
  return newest;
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
  for (size_t i = 0; i < n; ++i)
    h = (h ^ p[i]) * 1099511628211ull;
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

// The solution base: one line per stored record, as it goes to the base's file.
std::string DescribeTheBase() {
  std::ostringstream out;
  DescribeTree(out, "base", SolBaseTree_SolutionDialog, SolBaseRoot_SolutionDialog, "1", false,
               nullptr);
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
    for (std::string l; std::getline(in, l);)
      v.push_back(l);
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

} // namespace

void SaveExitAndReopen(const std::string& home) {
  const std::string dataFile = DayFile(home);
  ASSERT_FALSE(dataFile.empty()) << "the earlier steps left no data file";
  const std::string beforeFile = home + "/lab-day-before-quit.txt";
  const std::string baseFile = home + "/Lab day.sol";

  // The day's file opened for changes, read, and the program left with "Save and Exit" from
  // the File menu.
  ASSERT_EQ(InChild([&] {
              pf::ResetResponder();
              pf::SetScriptedResponses(true);
              std::string before, base;
              ProgramScript script;
              script
                  .Then("no file yet",
                        [&] {
                          return Dialog_FileDialog.Shown &&
                                 ProgramScript::Click(
                                     &Dialog_FileDialog,
                                     ProgramScript::ItemNamed(&Dialog_FileDialog, "Quit"));
                        })
                  .Then("Windows > Configuration",
                        [&] { return !Dialog_FileDialog.Shown && SwitchTo("Configuration"); })
                  .Then("its Files pane",
                        [&] {
                          return Dialog_SetupDialog.Shown &&
                                 ProgramScript::Click(
                                     &Dialog_SetupDialog,
                                     ProgramScript::ItemNamed(&Dialog_SetupDialog, "PaneFiles"));
                        })
                  .Then("the solution base switched on",
                        [&] {
                          const int32_t item =
                              ProgramScript::ItemNamed(&Dialog_SetupDialog, "SolBase");
                          if (!IsVisible_ModDialog(&Dialog_SetupDialog, item)) return false;
                          // None is found at the configured place: a new one, with its default
                          // entry.
                          pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Create New"));
                          return ProgramScript::Click(&Dialog_SetupDialog, item);
                        })
                  .Then("the solution base switched off again",
                        [&] {
                          // The day's file was recorded without solutions, and such a file is
                          // opened for changes only while the base is off; the base stays loaded.
                          if (!Settings_Setup.SolBaseOn || SolBaseTree_SolutionDialog == nullptr)
                            return false;
                          base = DescribeTheBase();
                          return ProgramScript::Click(
                              &Dialog_SetupDialog,
                              ProgramScript::ItemNamed(&Dialog_SetupDialog, "SolBase"));
                        })
                  .Then("the configuration left with Escape",
                        [&] {
                          return !Settings_Setup.SolBaseOn &&
                                 ProgramScript::Key(&Dialog_SetupDialog, "Escape");
                        })
                  .Then("the day's file opened",
                        [&] {
                          if (Dialog_SetupDialog.Shown) return false;
                          if (!ChooseFromMenu(FileMenu_ModMenus, "Open Modify...")) return false;
                          pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dataFile));
                          return true;
                        })
                  .Then("the day read, File > Quit", [&] {
                    if (!DayOpen()) return false;
                    before = DescribeTheDay();
                    WriteText(beforeFile, before);
                    if (!ChooseFromMenu(FileMenu_ModMenus, "Quit")) return false;
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save"));
                    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, baseFile));
                    return true;
                  });
              ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
              // The quit asked about the changed base, and stored it where the user said.
              EXPECT_NE(ProgramScript::Prompts().find("The Solution Base was modified:"),
                        std::string::npos)
                  << ProgramScript::Prompts();
              EXPECT_TRUE(fs::exists(baseFile));
              WriteText(home + "/lab-day-base-before-quit.txt", base);
            }),
            0);

  // A new start reads the file from the start-up file dialog.
  std::string after, baseAfter;
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  ProgramScript script;
  script.Then("the day's file read", [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then("the day read back, Windows > Solution Base",
            [&] {
              if (!DayOpen()) return false;
              after = DescribeTheDay();
              return SwitchTo("Solution Base");
            })
      .Then("the base read back, quit", [&] {
        if (SolBaseTree_SolutionDialog == nullptr || !Dialog_SolFile.Shown) return false;
        baseAfter = DescribeTheBase();
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  const std::string before = ReadText(beforeFile);
  EXPECT_EQ(Difference(before, after), "");
  // The solution base made today, with its entry, as "Save and Exit" stored it.
  const std::string base = ReadText(home + "/lab-day-base-before-quit.txt");
  EXPECT_NE(base.find("base 1.1 level 1"), std::string::npos) << base;
  EXPECT_EQ(Difference(base, baseAfter), "");
}

namespace {

StimSegmentRecord* Segment(int32_t k) {
  return static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(GetCurrentSequence_PgfDialog(), 1), k));
}

// The long sweeps end in a continuous segment of 500 ms, read chunk by chunk while it runs;
// six of them, far more than are recorded before the kill.
constexpr int32_t kLongSweeps = 6;

// Where the program keeps the samples of a trace: the bytes of the data file from the trace's
// first sample on, read beside the program (its own handle's place stays untouched).
std::string StoredBytes(const std::string& dataFile, const TraceRecord& trace) {
  const int64_t bytes = int64_t(trace.DataPoints) * BytesPerPoint_DataFile(trace.DataFormat);
  std::ifstream in(dataFile, std::ios::binary);
  in.seekg(trace.Data);
  std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
  in.read(out.data(), std::streamsize(out.size()));
  if (in.gcount() != std::streamsize(out.size())) out.resize(size_t(in.gcount()));
  return out;
}

// The stored records of a sweep and its first trace, as they go to the tree file.
std::string RecordsOf(void* sweep) {
  std::ostringstream out;
  const TreePtr tree = State_StimBase.CurrTree->DataTree;
  for (void* node : {sweep, Get_Tree(sweep, 1)}) {
    void* address = nullptr;
    const int32_t level = GetLevel_Tree(node);
    if (tree->RamToFile(node, level, address) && address != nullptr)
      out << std::hex << Fnv(address, size_t(tree->FileSizes[level])) << " ";
  }
  return out.str();
}

void WriteAtOnce(const std::string& path, const std::string& bytes) {
  WriteText(path + ".part", bytes);
  fs::rename(path + ".part", path);
}

// The recording started in a first program, which a SIGKILL ends: every sweep of the long
// series that has ended (a later one has begun) is noted with its records and stored bytes
// beside the program's files; after the second such sweep the test kills the program.
void RecordUntilKilled(const std::string& home, const std::string& dataFile) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  SeriesRecord* series = nullptr;
  int32_t noted = 0, whole = 0;
  std::string poolButton;
  ProgramScript script;
  script.Then("the day's file opened", [&] { return ModifyFromFileDialog(dataFile); })
      .Then("Windows > Vavar Generator",
            [&] {
              if (!DayOpen()) return false;
              WriteText(home + "/lab-day-before-kill.txt", DescribeTheDay());
              return SwitchTo("Vavar Generator");
            })
      .Then(
          "the last segment continuous",
          [&] { return Dialog_PgfDialog.Shown && Pick(&Dialog_PgfDialog, "Class3", "Continuous"); })
      .Then("its class shown", [&] { return Segment(3)->Class == SegmentClass::Continuous; })
      .Then("its duration", [&] { return TypeInto(&Dialog_PgfDialog, "Dur3", "500.0"); })
      .Then("its duration taken",
            [&] { return Segment(3)->Duration > 0.4 && LetGo(&Dialog_PgfDialog, "Dur3"); })
      .Then("the sweeps",
            [&] { return TypeInto(&Dialog_PgfDialog, "SweepNo", std::to_string(kLongSweeps)); })
      .Then("the sweeps taken",
            [&] {
              StimulationRecord* s = GetCurrentSequence_PgfDialog();
              if (s->NumberSweeps != kLongSweeps || !LetGo(&Dialog_PgfDialog, "SweepNo"))
                return false;
              whole = int32_t(
                  std::lround((Segment(1)->Duration + Segment(2)->Duration + Segment(3)->Duration) /
                              s->SampleInterval));
              poolButton = "PG" + std::to_string(GetEntry_Tree(s));
              return true;
            })
      .Then("the series started from the control window",
            [&] {
              return ProgramScript::Click(
                  &Dialog_ControlDialog,
                  ProgramScript::ItemNamed(&Dialog_ControlDialog, poolButton));
            })
      .Then("sweeps noted as they end until the kill", [&] {
        const TreeHandle* t = State_StimBase.CurrTree;
        if (series == nullptr) {
          if (!State_StimBase.AcquiringSeries) return false;
          void* group = Get_Tree(t->DataRoot, Entries_Tree(t->DataRoot));
          series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
          WriteAtOnce(home + "/lab-day-long-series.txt", std::to_string(GetEntry_Tree(group)) +
                                                             " " +
                                                             std::to_string(GetEntry_Tree(series)) +
                                                             " " + std::to_string(whole) + "\n");
        }
        EXPECT_TRUE(State_StimBase.AcquiringSeries)
            << "the series ended before the kill after " << Entries_Tree(series) << " sweeps\n"
            << ProgramScript::Prompts() << qm::console_record::Text();
        if (!State_StimBase.AcquiringSeries) {
          pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
          pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
          pf::RequestQuit();
          return true;
        }
        while (noted + 1 < Entries_Tree(series)) {
          void* sweep = Get_Tree(series, ++noted);
          const auto* trace = static_cast<const TraceRecord*>(Get_Tree(sweep, 1));
          const std::string base = home + "/lab-day-sweep-" + std::to_string(noted);
          WriteAtOnce(base + ".raw", StoredBytes(t->DataFilePath, *trace));
          WriteAtOnce(base + ".txt", RecordsOf(sweep));
          if (noted == 2) WriteAtOnce(home + "/lab-day-kill-now", "");
        }
        return false;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

} // namespace

void KillDuringALongSweepAndReopen(const std::string& home) {
  const std::string dataFile = DayFile(home);
  ASSERT_FALSE(dataFile.empty()) << "the earlier steps left no data file";
  const std::string killNow = home + "/lab-day-kill-now";

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    RecordUntilKilled(home, dataFile);
    std::fflush(nullptr);
    ::_exit(1); // only the kill may end this program
  }
  ASSERT_GT(pid, 0);
  // The kill comes while the third sweep or a later one records.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  while (!fs::exists(killNow) && std::chrono::steady_clock::now() < until)
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  if (!ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the recording program ended before the kill";
  ASSERT_TRUE(fs::exists(killNow));

  int32_t groupAt = 0, seriesAt = 0, whole = 0;
  std::istringstream(ReadText(home + "/lab-day-long-series.txt")) >> groupAt >> seriesAt >> whole;
  EXPECT_GT(whole, 0);
  const std::string beforeKill = ReadText(home + "/lab-day-before-kill.txt");

  // A new start reads the file.
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  ProgramScript script;
  script.Then("the day's file read", [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then("the day read back, quit", [&] {
        if (!DayOpen()) return false;
        const TreeHandle* t = State_StimBase.CurrTree;
        // Every series, sweep and sample stored before the long series is there unchanged.
        std::string lost;
        const std::string now = DescribeTheDay();
        std::istringstream lines(beforeKill);
        for (std::string l; std::getline(lines, l);)
          if (l.rfind("data ", 0) == 0 && l.find(" level 0 ") == std::string::npos &&
              l.find(" level 1 ") == std::string::npos && now.find(l + "\n") == std::string::npos)
            lost += l + "\n";
        EXPECT_EQ(lost, "");
        // The long series: the sweeps noted before the kill, each with its records and its
        // stored bytes; every other sweep whole, but the one the kill cut where it ran long
        // enough to be stored while it recorded: as far as its samples had reached the file.
        void* group = Get_Tree(t->DataRoot, groupAt);
        void* series = group ? Get_Tree(group, seriesAt) : nullptr;
        EXPECT_NE(series, nullptr) << "the long series is not in the file";
        const int32_t sweeps = series ? Entries_Tree(series) : 0;
        int32_t noted = 0;
        while (fs::exists(home + "/lab-day-sweep-" + std::to_string(noted + 1) + ".txt"))
          ++noted;
        EXPECT_GE(noted, 2);
        EXPECT_GE(sweeps, noted) << "a sweep that had ended before the kill is missing";
        EXPECT_LT(sweeps, kLongSweeps);
        for (int32_t w = 1; w <= sweeps; ++w) {
          void* sweep = Get_Tree(series, w);
          const auto* trace = static_cast<const TraceRecord*>(Get_Tree(sweep, 1));
          if (trace == nullptr) {
            ADD_FAILURE() << "sweep " << w << " has no trace";
            continue;
          }
          if (w == sweeps && w > noted) {
            EXPECT_LE(trace->DataPoints, whole) << "sweep " << w;
          } else {
            EXPECT_EQ(trace->DataPoints, whole) << "sweep " << w;
          }
          EXPECT_EQ(StoredSamples(sweep, *trace).size(), size_t(trace->DataPoints))
              << "sweep " << w;
          if (w > noted) continue;
          const std::string base = home + "/lab-day-sweep-" + std::to_string(w);
          EXPECT_EQ(RecordsOf(sweep), ReadText(base + ".txt")) << "sweep " << w;
          EXPECT_TRUE(StoredBytes(t->DataFilePath, *trace) == ReadText(base + ".raw"))
              << "sweep " << w << "'s samples differ";
        }
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

} // namespace qm::test::labday
