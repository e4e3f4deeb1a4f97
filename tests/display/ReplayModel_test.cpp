// Long random runs of what a user does to a data file (recording series, deleting, duplicating,
// averaging, labelling, updating, closing and reopening, read-only visits, merging, changing
// when files are flushed), checked after every step against a plain model of what the tree and
// every trace's samples must be, and against the file's own bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "DialogTestRig.h"
#include "Display.h"
#include "FileIO.h"
#include "ITC.h"
#include "ScriptedResponder.h"
#include "ITCBase.h"
#include "OnlineBase.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRun.h"
#include "ReplayRecordingRig.h"
#include "SweepRoadRig.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

// ---- the model ------------------------------------------------------------------------------

struct MTrace {
  int32_t count = 0;    // its trace count, by which averages pair traces
  std::vector<float> v;
  int32_t weight = 1;   // the sweeps an average stands for
  bool computed = false; // an average: compared with a tolerance
  bool marked = true;    // for the step at hand: the user marked it
  double tolerance = 0;  // computed from stored integers: how far a sample may lie off
  double step = 0;       // the value of one stored integer step; 0 for stored reals
  double dx = 0;         // its sample interval: averages take only traces of one interval
};
struct MSweep {
  std::string label;
  int32_t number = 0;   // its sweep count
  double time = 0;
  std::vector<MTrace> traces;
};
struct MSeries {
  std::string label;
  double time = 0;
  std::vector<MSweep> sweeps;
};
struct MGroup {
  std::string label;
  std::vector<MSeries> series;
};
using Model = std::vector<MGroup>;

std::string Text(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

std::string Describe(const Model& m) {
  std::ostringstream o;
  for (const MGroup& g : m) {
    o << "[" << g.label << ":";
    for (const MSeries& s : g.series) {
      o << " (" << s.label << " " << s.sweeps.size() << "x";
      if (!s.sweeps.empty()) o << s.sweeps[0].traces.size();
      o << ")";
    }
    o << "] ";
  }
  return o.str();
}

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-5f + 1e-4f * std::fabs(b); }

// The first difference between what the program holds and the model, or "".
std::string Compare(const Model& got, const Model& want) {
  if (got.size() != want.size())
    return "groups " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t g = 0; g < got.size(); ++g) {
    const std::string gp = "group " + std::to_string(g + 1);
    if (got[g].label != want[g].label) return gp + " label " + got[g].label + " != " + want[g].label;
    if (got[g].series.size() != want[g].series.size())
      return gp + " series " + std::to_string(got[g].series.size()) + " != " +
             std::to_string(want[g].series.size());
    for (size_t s = 0; s < got[g].series.size(); ++s) {
      const MSeries& a = got[g].series[s];
      const MSeries& b = want[g].series[s];
      const std::string sp = gp + " series " + std::to_string(s + 1);
      if (a.label != b.label) return sp + " label " + a.label + " != " + b.label;
      if (a.time != b.time) return sp + " time differs";
      if (a.sweeps.size() != b.sweeps.size())
        return sp + " sweeps " + std::to_string(a.sweeps.size()) + " != " +
               std::to_string(b.sweeps.size());
      for (size_t w = 0; w < a.sweeps.size(); ++w) {
        const std::string wp = sp + " sweep " + std::to_string(w + 1);
        if (a.sweeps[w].label != b.sweeps[w].label)
          return wp + " label " + a.sweeps[w].label + " != " + b.sweeps[w].label;
        if (a.sweeps[w].number != b.sweeps[w].number)
          return wp + " number " + std::to_string(a.sweeps[w].number) + " != " +
                 std::to_string(b.sweeps[w].number);
        if (a.sweeps[w].time != b.sweeps[w].time) return wp + " time differs";
        if (a.sweeps[w].traces.size() != b.sweeps[w].traces.size())
          return wp + " traces " + std::to_string(a.sweeps[w].traces.size()) + " != " +
                 std::to_string(b.sweeps[w].traces.size());
        for (size_t r = 0; r < a.sweeps[w].traces.size(); ++r) {
          const MTrace& x = a.sweeps[w].traces[r];
          const MTrace& y = b.sweeps[w].traces[r];
          const std::string rp = wp + " trace " + std::to_string(r + 1);
          if (x.count != y.count)
            return rp + " count " + std::to_string(x.count) + " != " + std::to_string(y.count);
          if (x.v.size() != y.v.size())
            return rp + " points " + std::to_string(x.v.size()) + " != " + std::to_string(y.v.size());
          if (x.weight != y.weight)
            return rp + " average count " + std::to_string(x.weight) + " != " + std::to_string(y.weight);
          if (std::fabs(x.dx - y.dx) > 1e-9 * std::max(std::fabs(x.dx), std::fabs(y.dx)))
            return rp + " sample interval " + std::to_string(x.dx) + " != " + std::to_string(y.dx);
          for (size_t i = 0; i < x.v.size(); ++i) {
            const bool same = y.tolerance > 0 ? std::fabs(x.v[i] - y.v[i]) <= y.tolerance
                              : y.computed ? Near(x.v[i], y.v[i])
                                           : x.v[i] == y.v[i];
            if (!same)
              return rp + " sample " + std::to_string(i) + " " + std::to_string(x.v[i]) +
                     " != " + std::to_string(y.v[i]);
          }
        }
      }
    }
  }
  return "";
}

// ---- the rig ----------------------------------------------------------------------------------

class ReplayModelTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedSettings = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch, "ReplayModel.OR", false);
    Settings_Setup.NextExpNumber = 1;
    ASSERT_TRUE(qm::test::StartReplayRecording("ReplayModelPool.OR", pool, poolRoot));
    stim = Steps();
  }
  void TearDown() override {
    qm::test::StopReplayRecording(pool);
    Settings_Setup = savedSettings;
    InitModule_Display();
  }

  // DA-0 / AD-0 at 1 ms, 40 points: a step in the middle, without increments so that one-sweep
  // series may be collapsed.
  StimulationRecord* Steps() {
    StimulationRecord* s = qm::test::StepsStimulus(pool, poolRoot, 2, 0.0);
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    // A second input, AD-1, recorded beside it without a stimulus of its own.
    if (Copy_Tree(pool, c, s, 2)) {
      auto* c2 = static_cast<StimChannelRecord*>(Get_Tree(s, 2));
      c2->DacMode = 0;
      c2->AdcChannel = 1;
      c2->OwnSegTime = false;
      ComputeChannelIsFixed_CheckStim(s, c2);
    }
    return s;
  }

  TreeHandle& Set() { return *State_StimBase.CurrTree; }
  std::string Dat() const { return base + ".dat"; }

  // The program's tree and samples.
  Model Read() {
    Model m;
    TreeHandle& t = Set();
    BufferHandle heap = Create_Buffer("ModelRead", 2);
    for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
      auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, g));
      MGroup mg{Text(group->Label, sizeof group->Label), {}};
      for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
        MSeries ms{Text(series->Label, sizeof series->Label), series->Time, {}};
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
          MSweep mw{Text(sweep->Label, sizeof sweep->Label), sweep->SweepCount, sweep->Time, {}};
          for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
            auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
            MTrace mt;
            mt.count = trace->TraceCount;
            mt.step = trace->DataFormat == 0 ? std::fabs(trace->DataFactor) : 0.0;
            mt.weight = std::max(trace->AverageCount, 1);
            mt.dx = trace->XInterval;
            mt.v = qm::test::StoredSamples(trace, heap);
            mw.traces.push_back(std::move(mt));
          }
          ms.sweeps.push_back(std::move(mw));
        }
        mg.series.push_back(std::move(ms));
      }
      m.push_back(std::move(mg));
    }
    Delete_Buffer(heap);
    return m;
  }

  // The file's bookkeeping: the samples of no two traces share a byte, every sample lies in
  // front of the write position and inside the file.
  std::string FileInvariants() {
    TreeHandle& t = Set();
    struct Span {
      int64_t from, to;
      std::string where;
    };
    std::vector<Span> spans;
    for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g)
      for (int32_t s = 1; s <= Entries_Tree(Get_Tree(t.DataRoot, g)); ++s) {
        void* series = Get_Tree(Get_Tree(t.DataRoot, g), s);
        for (int32_t w = 1; w <= Entries_Tree(series); ++w)
          for (int32_t r = 1; r <= Entries_Tree(Get_Tree(series, w)); ++r) {
            auto* tr = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), r));
            if (tr->InTempFile || tr->DataPoints == 0) continue;
            spans.push_back({tr->Data, qm::TraceExtent(*tr),
                             std::to_string(g) + "_" + std::to_string(s) + "_" +
                                 std::to_string(w) + "_" + std::to_string(r)});
          }
      }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    int64_t end = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      if (spans[i].from < 256) return "trace " + spans[i].where + " starts inside the header";
      if (i > 0 && spans[i].from < spans[i - 1].to)
        return "traces " + spans[i - 1].where + " and " + spans[i].where + " overlap";
      end = std::max(end, spans[i].to);
    }
    if (t.Writable && end > t.WritePosition)
      return "write position " + std::to_string(t.WritePosition) + " in front of sample end " +
             std::to_string(end);
    std::error_code ec;
    const auto size = std::filesystem::file_size(Dat(), ec);
    if (!ec && int64_t(size) < end)
      return "file length " + std::to_string(size) + " short of sample end " + std::to_string(end);
    return "";
  }

  static std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // The bytes of every trace the program lists, by offset: what a tree on the disk that lists
  // a trace there must still find.
  std::map<int64_t, std::string> listedBytes;
  void NoteListedBytes() {
    TreeHandle& t = Set();
    if (!t.Writable) return;
    const std::string dat = FileBytes(Dat());
    for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g)
      for (int32_t s = 1; s <= Entries_Tree(Get_Tree(t.DataRoot, g)); ++s) {
        void* series = Get_Tree(Get_Tree(t.DataRoot, g), s);
        for (int32_t w = 1; w <= Entries_Tree(series); ++w)
          for (int32_t r = 1; r <= Entries_Tree(Get_Tree(series, w)); ++r) {
            auto* tr = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), r));
            const int64_t end = qm::TraceExtent(*tr);
            if (tr->InTempFile || end > int64_t(dat.size())) continue;
            listedBytes[tr->Data] = dat.substr(size_t(tr->Data), size_t(end - tr->Data));
          }
      }
  }
  // A program stopped now finds, in the tree file on the disk, only traces whose samples the
  // data file still holds as they were.
  std::string DiskInvariants() {
    const std::string pul = base + ".pul";
    if (!std::filesystem::exists(pul)) return "";
    TreePtr tree = nullptr;
    void* root = qm::test::LoadDataTreeFile(pul, tree);
    std::string out;
    const std::string dat = FileBytes(Dat());
    for (int32_t g = 1; root && g <= Entries_Tree(root) && out.empty(); ++g)
      for (int32_t s = 1; s <= Entries_Tree(Get_Tree(root, g)) && out.empty(); ++s) {
        void* series = Get_Tree(Get_Tree(root, g), s);
        for (int32_t w = 1; w <= Entries_Tree(series) && out.empty(); ++w)
          for (int32_t r = 1; r <= Entries_Tree(Get_Tree(series, w)) && out.empty(); ++r) {
            auto* tr = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), r));
            const std::string where = std::to_string(g) + "_" + std::to_string(s) + "_" +
                                      std::to_string(w) + "_" + std::to_string(r);
            const int64_t end = qm::TraceExtent(*tr);
            if (end > int64_t(dat.size())) {
              out = "the tree on the disk lists trace " + where + " up to " + std::to_string(end) +
                    " behind the data file's end " + std::to_string(dat.size());
            } else {
              auto it = listedBytes.find(tr->Data);
              if (it != listedBytes.end() && int64_t(it->second.size()) == end - tr->Data &&
                  dat.compare(size_t(tr->Data), it->second.size(), it->second) != 0)
                out = "the tree on the disk lists trace " + where + " at " +
                      std::to_string(tr->Data) + " where other samples now lie";
            }
          }
      }
    Shutdown_Tree(tree);
    return out;
  }

  // One series of `sweeps` sweeps recorded on the demo rig into the last group.
  bool Record(int32_t sweeps) {
    stim->NumberSweeps = sweeps;
    return qm::test::RecordDemoSeries(stim);
  }

  void* Node(const std::vector<int32_t>& path) {
    void* n = Set().DataRoot;
    for (int32_t i : path) n = n ? Get_Tree(n, i) : nullptr;
    return n;
  }
  void Select(void* node) {
    UnmarkAllChildren_TreeTools(Set(), Set().DataRoot, false);
    NewSelection_TreeProcs(node, true);
  }
  void SelectMarked(void* node) {
    Select(node);
    MarkAllChildren_TreeTools(Set(), node, false);
    NewSelection_TreeProcs(node, true);
  }

  qm::test::DialogTestRig rig;
  std::string base;
  std::vector<uint8_t> scratch;
  TreePtr pool = nullptr;
  void* poolRoot = nullptr;
  StimulationRecord* stim = nullptr;
  SettingsRecord savedSettings;
};

// ---- what each step does to the model -------------------------------------------------------

// Removing a node takes its empty parents with it, a group only while others remain.
void ModelRemove(Model& m, std::vector<int32_t> p) {
  const size_t g = size_t(p[0] - 1);
  if (p.size() == 1) {
    m[g].series.clear();
    if (m.size() > 1) m.erase(m.begin() + long(g));
    return;
  }
  auto& series = m[g].series;
  const size_t s = size_t(p[1] - 1);
  if (p.size() >= 3) {
    auto& sweeps = series[s].sweeps;
    const size_t w = size_t(p[2] - 1);
    if (p.size() == 4) {
      sweeps[w].traces.erase(sweeps[w].traces.begin() + (p[3] - 1));
      if (!sweeps[w].traces.empty()) return;
    }
    sweeps.erase(sweeps.begin() + long(w));
    if (!sweeps.empty()) return;
  }
  series.erase(series.begin() + long(s));
  if (series.empty() && m.size() > 1) m.erase(m.begin() + long(g));
}

// The weighted mean of the source into the result, as averages are kept; FALSE (nothing done)
// for a source at another sample interval than the sweeps already in the result.
bool ModelAverageInto(const MTrace& x, MTrace& r) {
  if (r.weight > 0 && std::fabs(x.dx - r.dx) > 1e-9 * std::max(std::fabs(x.dx), std::fabs(r.dx)))
    return false;
  if (r.weight <= 0) r.dx = x.dx;
  const size_t n = std::min(x.v.size(), r.v.size());
  r.tolerance = std::max(r.tolerance, x.tolerance);
  if (r.weight <= 0) {
    for (size_t i = 0; i < n; ++i) r.v[i] = x.v[i];
    r.weight = x.weight;
  } else {
    const double s = x.weight, a = r.weight;
    for (size_t i = 0; i < n; ++i) r.v[i] = float((double(r.v[i]) * a + double(x.v[i]) * s) / (s + a));
    r.weight = int32_t(s + a);
  }
  r.computed = true;
  return true;
}

std::string Prefixed(const std::string& label, char c) {
  if (!label.empty() && label[0] == c) return label;
  return (std::string(1, c) + label).substr(0, 31);
}

struct Runner {
  Runner(ReplayModelTest& r, std::mt19937 random) : rig(r), rnd(random) {}
  ReplayModelTest& rig;
  std::mt19937 rnd;
  Model model;
  Model other;  // the file merged in
  std::string otherPath;
  std::vector<std::string> steps;
  bool failed = false;
  std::set<std::vector<float>> seen;  // every trace's samples the program ever held
  struct Crash {
    std::string base;
    size_t step;
  };
  std::vector<Crash> crashes;  // copies of the set as a power cut would have left it

  int32_t Pick(int32_t n) { return int32_t(std::uniform_int_distribution<int32_t>(1, n)(rnd)); }

  // A random node path into the model at `level` (1 group .. 4 trace); empty when none exists.
  std::vector<int32_t> RandomPath(int32_t level) {
    std::vector<int32_t> p;
    if (model.empty()) return p;
    const int32_t g = Pick(int32_t(model.size()));
    p.push_back(g);
    if (level == 1) return p;
    const auto& ss = model[size_t(g - 1)].series;
    if (ss.empty()) return {};
    const int32_t s = Pick(int32_t(ss.size()));
    p.push_back(s);
    if (level == 2) return p;
    const auto& ws = ss[size_t(s - 1)].sweeps;
    if (ws.empty()) return {};
    const int32_t w = Pick(int32_t(ws.size()));
    p.push_back(w);
    if (level == 3) return p;
    const auto& rs = ws[size_t(w - 1)].traces;
    if (rs.empty()) return {};
    p.push_back(Pick(int32_t(rs.size())));
    return p;
  }
  static std::string PathText(const std::vector<int32_t>& p) {
    std::string s;
    for (int32_t i : p) s += (s.empty() ? "" : ".") + std::to_string(i);
    return s;
  }

  void Check(const char* when) {
    const Model got = rig.Read();
    for (const MGroup& g : got)
      for (const MSeries& se : g.series)
        for (const MSweep& w : se.sweeps)
          for (const MTrace& r : w.traces) seen.insert(r.v);
    std::string d = Compare(got, model);
    if (d.empty()) d = rig.FileInvariants();
    // Samples the program lists now may lie where removed ones were cut off before.
    rig.NoteListedBytes();
    if (d.empty()) d = rig.DiskInvariants();
    if (d.empty()) return;
    failed = true;
    std::string list;
    for (const std::string& s : steps) list += "  " + s + "\n";
    ADD_FAILURE() << when << ": " << d << "\nprogram: " << Describe(got)
                  << "\nmodel:   " << Describe(model) << "\nsteps:\n" << list;
  }

  // Marks the traces under the node of path p (the root when empty): all of them, or each with
  // even odds (and then at least one), in the program and in the model.
  void MarkTraces(const std::vector<int32_t>& p, bool all) {
    for (MGroup& g : model)
      for (MSeries& s : g.series)
        for (MSweep& w : s.sweeps)
          for (MTrace& r : w.traces) r.marked = false;
    if (all) {
      rig.SelectMarked(p.empty() ? t().DataRoot : rig.Node(p));
    } else {
      rig.Select(p.empty() ? t().DataRoot : rig.Node(p));
    }
    bool any = false;
    MTrace* first = nullptr;
    void* firstNode = nullptr;
    for (size_t g = 0; g < model.size(); ++g) {
      if (!p.empty() && int32_t(g + 1) != p[0]) continue;
      for (size_t s = 0; s < model[g].series.size(); ++s) {
        if (p.size() >= 2 && int32_t(s + 1) != p[1]) continue;
        for (size_t w = 0; w < model[g].series[s].sweeps.size(); ++w)
          for (size_t r = 0; r < model[g].series[s].sweeps[w].traces.size(); ++r) {
            MTrace& tr = model[g].series[s].sweeps[w].traces[r];
            void* node = rig.Node({int32_t(g + 1), int32_t(s + 1), int32_t(w + 1), int32_t(r + 1)});
            if (!first) {
              first = &tr;
              firstNode = node;
            }
            tr.marked = all || Pick(2) == 1;
            any = any || tr.marked;
            if (!all) SetMark_Tree(node, tr.marked);
          }
      }
    }
    if (!any && first) {
      first->marked = true;
      SetMark_Tree(firstNode, true);
    }
    NewSelection_TreeProcs(p.empty() ? t().DataRoot : rig.Node(p), true);
  }
  std::string Marking(bool all) { return all ? "" : " (some traces marked)"; }

  // Each copy a power cut left opens, and every trace it lists holds samples that some trace
  // of the program held.
  void CheckCrashes() {
    for (const Crash& c : crashes) {
      if (failed) return;
      qm::test::SetDataFile(c.base + ".dat");
      const bool tree = Settings_Setup.UseBundle || std::filesystem::exists(c.base + ".pul");
      if (!OpenFiles_FileIO(true, false, 5, true)) {
        if (tree) {
          failed = true;
          ADD_FAILURE() << "the copy after step " << c.step << " does not open";
        }
        continue;
      }
      const Model got = rig.Read();
      for (size_t g = 0; g < got.size(); ++g)
        for (size_t s = 0; s < got[g].series.size(); ++s)
          for (size_t w = 0; w < got[g].series[s].sweeps.size(); ++w)
            for (size_t r = 0; r < got[g].series[s].sweeps[w].traces.size(); ++r)
              if (!failed && !seen.count(got[g].series[s].sweeps[w].traces[r].v)) {
                failed = true;
                std::string list;
                for (size_t i = 0; i < steps.size() && i < c.step; ++i) list += "  " + steps[i] + "\n";
                ADD_FAILURE() << "the copy after step " << c.step << " lists trace " << g + 1 << "_"
                              << s + 1 << "_" << w + 1 << "_" << r + 1
                              << " with samples no trace ever held\nprogram: " << Describe(got)
                              << "\nsteps:\n" << list;
              }
      CloseFiles_FileIO(false);
    }
  }

  // Opening for writing may start the user in a new, empty group.
  void NewGroupOnOpen() {
    const Model got = rig.Read();
    if (got.size() == model.size() + 1 && got.back().series.empty()) model.push_back(got.back());
  }

  bool Reopen(uint8_t mode) {
    // Closing a writable set drops an empty last group while others remain.
    if (t().Writable && model.size() > 1 && model.back().series.empty()) model.pop_back();
    CloseFiles_FileIO(true);
    rig.listedBytes.clear();  // closing may compact the file: the samples move
    bool empty = true;
    for (const MGroup& g : model) empty = empty && g.series.empty();
    if (!std::filesystem::exists(rig.Dat())) {
      // A set without a sweep is not kept.
      if (!empty) {
        failed = true;
        ADD_FAILURE() << "closing deleted a set with series";
        return false;
      }
      mode = 2;
    }
    if (!OpenFiles_FileIO(true, false, mode, true)) {
      failed = true;
      std::string alerts;
      for (const std::string& l : qm::ConsoleAlertLines()) alerts += l + "\n";
      for (const std::string& l : qm::AlertsShown()) alerts += l + "\n";
      ADD_FAILURE() << "reopening failed: " << alerts << qm::console_record::Text()
                    << "\nsteps: " << steps.size() << " last " << steps.back();
      return false;
    }
    if (mode == 2) model = rig.Read();
    return true;
  }

  // A result series appended by an average or a duplicate: into a new group copied from the
  // source group, unless the file keeps results in the last group.
  MSeries& AppendResult(const MGroup& sourceGroup, MSeries series, bool wanted, bool tempOpen) {
    // A new group takes the place of an empty last group.
    if (wanted && (model.back().series.empty() || !tempOpen)) {
      if (!model.back().series.empty()) model.push_back(MGroup{});
      model.back().label = sourceGroup.label.empty() ? "TempData" : sourceGroup.label;
    }
    model.back().series.push_back(std::move(series));
    return model.back().series.back();
  }

  // Averages of the series of a group (or its series number `only`): a result series copied
  // from the first series walked (one sweep, or all its sweeps numbered from 1) starts at zero
  // and takes every source trace of the same trace count (and, sweep by sweep, the same sweep
  // number).
  // A source at another sample interval than its result's stops the average: its result goes.
  void ModelAverage(const MGroup source, int32_t only, bool perSweep, bool tempOpen) {
    const Model before = model;
    MSeries* result = nullptr;
    for (size_t si = 0; si < source.series.size(); ++si) {
      if (only > 0 && int32_t(si + 1) != only) continue;
      const MSeries& s = source.series[si];
      for (const MSweep& w : s.sweeps)
        for (const MTrace& x : w.traces) {
          if (!x.marked) continue;
          if (!result) {
            MSeries r{Prefixed(s.label, '*'), s.time, {}};
            const size_t n = perSweep ? 1 : s.sweeps.size();
            for (size_t k = 0; k < n; ++k) {
              MSweep copy = s.sweeps[k];
              copy.number = int32_t(k + 1);
              for (MTrace& tr : copy.traces) {
                std::fill(tr.v.begin(), tr.v.end(), 0.0f);
                tr.weight = 0;
                tr.computed = true;
              }
              r.sweeps.push_back(copy);
            }
            result = &AppendResult(source, r, true, tempOpen);
          }
          MSweep* target = nullptr;
          if (perSweep) {
            target = &result->sweeps[0];
          } else {
            for (MSweep& rw : result->sweeps)
              if (rw.number == w.number && !target) target = &rw;
          }
          if (!target) continue;
          MTrace* into = nullptr;
          for (MTrace& r : target->traces)
            if (r.count == x.count && !into) into = &r;
          if (!into) {  // a trace count the result lacks gets a trace of its own
            MTrace fresh = x;
            std::fill(fresh.v.begin(), fresh.v.end(), 0.0f);
            fresh.weight = 0;
            fresh.tolerance = 0;
            fresh.computed = true;
            target->traces.push_back(fresh);
            into = &target->traces.back();
          }
          if (!ModelAverageInto(x, *into)) {
            model = before;
            return;
          }
        }
    }
    if (result)
      for (MSweep& w : result->sweeps)
        for (MTrace& r : w.traces) r.weight = std::max(r.weight, 1);
  }

  // Duplicates: each series walked is copied whole; the first series of each source group
  // asks for a new group.
  void ModelDuplicate(const std::vector<int32_t>& p, bool tempOpen) {
    const Model before = model;
    for (size_t g = 0; g < before.size(); ++g) {
      if (!p.empty() && int32_t(g + 1) != p[0]) continue;
      bool first = true;
      for (size_t s = 0; s < before[g].series.size(); ++s) {
        if (p.size() == 2 && int32_t(s + 1) != p[1]) continue;
        MSeries copy = before[g].series[s];
        copy.sweeps.clear();
        for (const MSweep& w : before[g].series[s].sweeps) {
          MSweep cw = w;
          cw.traces.clear();
          for (const MTrace& r : w.traces)
            if (r.marked) cw.traces.push_back(r);
          if (!cw.traces.empty()) copy.sweeps.push_back(cw);
        }
        if (copy.sweeps.empty()) continue;
        AppendResult(before[g], copy, first, tempOpen);
        first = false;
        tempOpen = !t().Writable;  // the first copy opened the temporary file
      }
    }
  }
  TreeHandle& t() { return rig.Set(); }

  // Collapsing one-sweep series at the root (level 0), a group or a series: the first becomes
  // the target, every following one gives its sweep to it and goes; a series of another sweep
  // count ends the walk.
  void ModelCollapse(const std::vector<int32_t>& p) {
    int32_t tg = -1, ts = -1;
    auto one = [&](size_t g, size_t& i) {
      MSeries& s = model[g].series[i];
      if (s.sweeps.size() != 1) return false;
      if (tg < 0) {
        tg = int32_t(g);
        ts = int32_t(i);
        s.label = Prefixed(s.label, '*');
        ++i;
      } else {
        MSeries& target = model[size_t(tg)].series[size_t(ts)];
        MSweep copy = s.sweeps[0];
        copy.number = target.sweeps.back().number + 1;
        target.sweeps.push_back(copy);
        model[g].series.erase(model[g].series.begin() + long(i));
      }
      MSweep& last = model[size_t(tg)].series[size_t(ts)].sweeps.back();
      last.label = Prefixed(last.label, '*');
      return true;
    };
    auto group = [&](size_t g) {
      for (size_t i = 0; i < model[g].series.size();)
        if (!one(g, i)) return false;
      return true;
    };
    if (p.empty()) {
      for (size_t g = 0; g < model.size(); ++g)
        if (!group(g)) return;
    } else if (p.size() == 1) {
      group(size_t(p[0] - 1));
    } else {
      size_t i = size_t(p[1] - 1);
      one(size_t(p[0] - 1), i);
    }
  }

  void Step() {
    TreeHandle& t = rig.Set();
    const int32_t op = Pick(18);
    switch (op) {
      case 1:
      case 2: {  // record a series
        const int32_t sweeps = Pick(3);
        const int32_t flush = Pick(3) - 1;
        Settings_Setup.FileFlush = int16_t(flush);
        steps.push_back("record " + std::to_string(sweeps) + " sweeps, FileFlush " + std::to_string(flush));
        if (!rig.Record(sweeps)) {
          failed = true;
          ADD_FAILURE() << "recording failed";
          return;
        }
        const Model got = rig.Read();
        if (got.size() != model.size() || got.back().series.size() != model.back().series.size() + 1) {
          failed = true;
          ADD_FAILURE() << "recording did not append one series: " << Describe(got);
          return;
        }
        model.back().series.push_back(got.back().series.back());
        if (model.back().series.back().sweeps.size() != size_t(sweeps)) {
          failed = true;
          ADD_FAILURE() << "recorded sweeps: " << model.back().series.back().sweeps.size();
        }
        break;
      }
      case 3:
      case 4:
      case 5: {  // delete a group, series, sweep or trace
        const int32_t level = Pick(4);
        const std::vector<int32_t> p = RandomPath(level);
        if (p.empty()) return;
        steps.push_back("delete " + PathText(p));
        rig.Select(rig.Node(p));
        DeleteTarget_TreeProcs();
        ModelRemove(model, p);
        break;
      }
      case 6: {  // duplicate the root, a group or a series
        const int32_t level = Pick(3) - 1;
        const std::vector<int32_t> p = level == 0 ? std::vector<int32_t>{} : RandomPath(level);
        if (level > 0 && p.empty()) return;
        const bool all = Pick(2) == 1;
        steps.push_back("duplicate " + (level == 0 ? std::string("root") : PathText(p)) +
                        Marking(all));
        MarkTraces(p, all);
        const bool tempOpen = t.TempFile.IsOpen;
        Duplicate_TreeProcs();
        ModelDuplicate(p, tempOpen);
        break;
      }
      case 7: {  // average a series or group, into one sweep or sweep by sweep
        const int32_t level = 3 - Pick(2);
        const bool perSweep = Pick(2) == 1;
        const std::vector<int32_t> p = RandomPath(level);
        if (p.empty()) return;
        const bool all = Pick(2) == 1;
        steps.push_back(std::string(perSweep ? "average sweeps of " : "average series of ") +
                        PathText(p) + Marking(all));
        MarkTraces(p, all);
        const bool tempOpen = t.TempFile.IsOpen;
        if (perSweep) {
          AverageSweep_TreeProcs();
        } else {
          AverageSeries_TreeProcs();
        }
        ModelAverage(model[size_t(p[0] - 1)], level == 2 ? p[1] : 0, perSweep, tempOpen);
        break;
      }
      case 8: {  // label a group, series or sweep
        const int32_t level = Pick(3);
        const std::vector<int32_t> p = RandomPath(level);
        if (p.empty()) return;
        std::string label = "L" + std::to_string(Pick(999));
        if (Pick(4) == 1) label += " a label longer than a label may be";
        const bool dialog = level < 3 || Pick(2) == 1;
        steps.push_back("label " + PathText(p) + " \"" + label + "\"" + (dialog ? " in the dialog" : ""));
        rig.Select(rig.Node(p));
        if (dialog) {
          qm::platform::ScriptedAnswer a =
              qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 1);
          a.texts = {{4, label}};
          qm::platform::QueueAnswer(a);
          // A label too long comes back cut to its room, to be confirmed.
          if (label.size() > 31)
            qm::platform::QueueAnswer(qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 1));
          TreeLabel_TreeProcs(0);
        } else {
          LabelSelectedSweep_TreeProcs(label.c_str(), int(label.size()) - 1);
        }
        label = label.substr(0, 31);
        MGroup& g = model[size_t(p[0] - 1)];
        if (level == 1) g.label = label;
        if (level == 2) g.series[size_t(p[1] - 1)].label = label;
        if (level == 3) g.series[size_t(p[1] - 1)].sweeps[size_t(p[2] - 1)].label = label;
        break;
      }
      case 9:
        steps.push_back("update file");
        DoUpdate_FileIO();
        break;
      case 10:
      case 11: {
        steps.push_back("close and reopen");
        if (!Reopen(4)) return;
        NewGroupOnOpen();
        break;
      }
      case 12: {  // a read-only visit: the tree is as stored, and deleting is refused
        steps.push_back("reopen read-only, try to delete, reopen for writing");
        if (!Reopen(5)) return;
        Check("read-only");
        if (failed) return;
        const std::vector<int32_t> p = RandomPath(2);
        if (!p.empty()) {
          rig.Select(rig.Node(p));
          qm::ScriptChoiceAnswer(2);
          DeleteIt_TreeProcs();
          Check("after a refused delete");
          if (failed) return;
          // Results of a read-only file live in the temporary file until it is closed.
          const Model stored = model;
          const int32_t what = Pick(2);
          MarkTraces(p, true);
          const bool tempOpen = t.TempFile.IsOpen;
          if (what == 1) {
            Duplicate_TreeProcs();
            ModelDuplicate(p, tempOpen);
          } else {
            AverageSweep_TreeProcs();
            ModelAverage(model[size_t(p[0] - 1)], p[1], true, tempOpen);
          }
          Check(what == 1 ? "a duplicate in a read-only file" : "an average in a read-only file");
          if (failed) return;
          // A result in the temporary file may be deleted again.
          if (model.size() > stored.size() || model.back().series.size() >
                                                  stored.back().series.size()) {
            const std::vector<int32_t> last{int32_t(model.size()),
                                            int32_t(model.back().series.size())};
            rig.Select(rig.Node(last));
            qm::ScriptChoiceAnswer(2);
            DeleteIt_TreeProcs();
            ModelRemove(model, last);
            Check("a result deleted in a read-only file");
          }
          model = stored;
          if (failed) return;
        }
        if (!Reopen(4)) return;
        NewGroupOnOpen();
        break;
      }
      case 13: {
        steps.push_back("merge the other file");
        const int32_t groups = Entries_Tree(t.DataRoot);
        qm::platform::QueueAnswer(qm::platform::AnswerFile(qm::platform::PromptKind::OpenFile,
                                                           otherPath));
        DoMerge_FileIO();
        rig.listedBytes.clear();  // the merge compacts the file first: the samples move
        if (Entries_Tree(rig.Set().DataRoot) == groups) {
          failed = true;
          ADD_FAILURE() << "merge failed";
          return;
        }
        for (const MGroup& g : other) model.push_back(g);
        break;
      }
      case 16: {  // compress the marked traces by a factor
        const int32_t level = Pick(4);
        const std::vector<int32_t> p = RandomPath(level);
        if (p.empty()) return;
        const int32_t factor = 1 + Pick(3);
        const bool all = Pick(2) == 1;
        steps.push_back("compress " + PathText(p) + " by " + std::to_string(factor) + Marking(all));
        MarkTraces(p, all);
        qm::platform::ScriptedAnswer answer =
            qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 1);
        answer.texts = {{6, std::to_string(factor)}, {8, "0"}};
        qm::platform::QueueAnswer(answer);
        Compress_TreeProcs();
        rig.listedBytes.clear();  // compressing rewrites samples in place
        for (size_t g = 0; g < model.size(); ++g)
          for (size_t s = 0; s < model[g].series.size(); ++s)
            for (size_t w = 0; w < model[g].series[s].sweeps.size(); ++w)
              for (size_t r = 0; r < model[g].series[s].sweeps[w].traces.size(); ++r) {
                const std::vector<int32_t> at{int32_t(g + 1), int32_t(s + 1), int32_t(w + 1),
                                              int32_t(r + 1)};
                if (!std::equal(p.begin(), p.end(), at.begin())) continue;
                MTrace& tr = model[g].series[s].sweeps[w].traces[r];
                // a trace shorter than the factor is left as it is
                if (!tr.marked || tr.v.size() < size_t(factor)) continue;
                std::vector<float> out(tr.v.size() / size_t(factor));
                for (size_t i = 0; i < out.size(); ++i) {
                  double sum = 0;
                  for (int32_t k = 0; k < factor; ++k) sum += tr.v[i * size_t(factor) + size_t(k)];
                  out[i] = float(sum / factor);
                }
                tr.v = out;
                tr.dx *= factor;
                tr.tolerance = tr.step > 0 ? tr.tolerance + tr.step : tr.tolerance;
                if (tr.step == 0) tr.computed = true;
              }
        break;
      }
      case 17: {  // a new group or experiment from the File menu
        const bool experiment = Pick(2) == 1;
        steps.push_back(experiment ? "new experiment" : "new group");
        const int32_t number = Settings_Setup.NextExpNumber + (experiment ? 1 : 0);
        if (!(experiment ? NewExperiment_FileIO() : NewGroup_FileIO())) {
          failed = true;
          ADD_FAILURE() << "no new group";
          return;
        }
        if (!model.back().series.empty()) model.push_back(MGroup{});
        model.back().label = "E-" + std::to_string(number);
        break;
      }
      case 18: {  // the power fails now: the files as they are on the disk
        const std::string copy = rig.base + "c" + std::to_string(crashes.size());
        steps.push_back("copy the files as a power cut leaves them (" + copy + ")");
        for (const char* e : {".dat", ".pul", ".pgf", ".amp", ".sol", ".mrk", ".onl", ".mth"})
          if (std::filesystem::exists(rig.base + e))
            std::filesystem::copy_file(rig.base + e, copy + e,
                                       std::filesystem::copy_options::overwrite_existing);
        if (std::filesystem::exists(copy + ".dat")) crashes.push_back({copy, steps.size()});
        break;
      }
      case 15: {  // collapse one-sweep series
        const int32_t level = Pick(3) - 1;
        const std::vector<int32_t> p = level == 0 ? std::vector<int32_t>{} : RandomPath(level);
        if (level > 0 && p.empty()) return;
        steps.push_back("collapse " + (level == 0 ? std::string("root") : PathText(p)));
        rig.SelectMarked(level == 0 ? t.DataRoot : rig.Node(p));
        Collapse_TreeProcs();
        ModelCollapse(p);
        break;
      }
      case 14: {  // a series recorded with storing off is gone after closing
        steps.push_back("record 1 sweep not stored, close and reopen");
        if (!rig.Record(1)) return;
        void* last = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
        SetStore_Tree(Get_Tree(last, Entries_Tree(last)), false);
        if (!Reopen(4)) return;
        NewGroupOnOpen();
        break;
      }
    }
    Check(steps.back().c_str());
  }
};

// MODEL_SEED, MODEL_CASES and MODEL_LEN in the environment run other and longer cases.
TEST_F(ReplayModelTest, RandomEditsKeepTheTreeAndTheSamplesTheModelExpects) {
  const uint32_t seed0 = 20261214;
  struct {
    std::string path;
    Model model;
  } previous;
  auto knob = [](const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
  };
  const int cases = knob("MODEL_CASES", 6), length = knob("MODEL_LEN", 30);
  for (int c = 0; c < cases; ++c) {
    const uint32_t seed = seed0 + uint32_t(knob("MODEL_SEED", 0)) + uint32_t(c);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Runner run{*this, std::mt19937(seed)};
    Settings_Setup.UseBundle = (seed % 2) == 0;
    // The other file: two series in one group, closed.
    base = rig.dir.file("other");
    std::filesystem::remove(base + ".dat");
    std::filesystem::remove(base + ".pul");
    std::filesystem::remove(base + ".pgf");
    qm::test::SetDataFile(base + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    if (c == 0) {
      ASSERT_TRUE(Initialize_TreeProcs());
    }
    ASSERT_TRUE(Record(2));
    ASSERT_TRUE(Record(1));
    run.other = Read();
    run.otherPath = base + ".dat";
    CloseFiles_FileIO(true);
    // From the second case on, the file the case before edited is merged instead.
    if (c > 0 && std::filesystem::exists(previous.path)) {
      run.other = previous.model;
      run.otherPath = previous.path;
    }

    base = rig.dir.file("cell" + std::to_string(c));
    qm::test::SetDataFile(base + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    run.model = Read();
    for (int i = 0; i < length && !run.failed; ++i) run.Step();
    if (!run.failed) {
      run.steps.push_back("final close and reopen");
      if (run.Reopen(5)) run.Check("final");
    }
    CloseFiles_FileIO(false);
    previous = {Dat(), run.model};
    run.CheckCrashes();
    if (run.failed) break;
  }
}

}  // namespace
