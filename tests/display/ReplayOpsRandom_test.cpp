// Random stored trees (several groups, series and sweeps; traces of 16- and 32-bit integers,
// singles and doubles with their scale factors and offsets, of different lengths, pairs stored
// interleaved, some in the other byte order) put through the replay window's operations:
// marking by name, averaging sweeps and series, duplicating, compressing, the deconvolution,
// recomputing zero offsets, collapsing and deleting marked targets. After every step the tree
// and every trace's samples are checked against a small model of what the step must do; the set
// is closed and opened again now and then (also read-only), and file calls fail at random
// points of the operations and of the storing: a step then either completes or leaves what was
// stored as it was, with a word to the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "DialogTestRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "PgfBase.h"
#include "Pulsed.h"
#include "ReplayRecordingRig.h"
#include "SECMBase.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;

// ---- the model ------------------------------------------------------------------------------

struct MTrace {
  int32_t count = 0;  // trace count, by which averages pair traces
  uint8_t format = 2; // 0 int16, 1 int32, 2 single, 3 double
  double factor = 1, offset = 0;
  bool interleaved = false;
  std::vector<double> raw; // the stored samples
  std::vector<float> v;    // what a load gives
  int32_t weight = 1;      // average count
  double zero = 0;
  double dx = 1e-3;      // x interval: compressing widens it
  bool computed = false; // an average or a deconvolution: compared with a tolerance
  std::vector<double> sum, held;  // an average's sums and weights point by point
  std::string label;
  bool marked = false;
};
struct MSweep {
  std::string label;
  int32_t number = 0;
  bool marked = false;
  std::vector<MTrace> traces;
};
struct MSeries {
  std::string label;
  bool marked = false;
  std::vector<MSweep> sweeps;
  int32_t compression = 1; // its stimulus channel's compression factor
};
struct MGroup {
  std::string label;
  bool marked = false;
  std::vector<MSeries> series;
};
using Model = std::vector<MGroup>;

std::string Text(const char* s, size_t n) {
  return std::string(s, strnlen(s, n));
}

// A stored sample as a load gives it.
float Loaded(const MTrace& t, double raw) {
  if (t.format <= 1) return float(raw * t.factor + t.offset);
  if (t.format == 2) return float(double(float(raw)) * t.factor);
  return float(raw * t.factor);
}
void Reload(MTrace& t) {
  t.v.resize(t.raw.size());
  for (size_t i = 0; i < t.raw.size(); ++i)
    t.v[i] = Loaded(t, t.raw[i]);
}
// A value stored into the trace's format as a store with conversion rounds it.
double Stored(const MTrace& t, float value) {
  const double x = (double(value) - (t.format <= 1 ? t.offset : 0.0)) / t.factor;
  if (t.format == 0) return std::nearbyint(std::clamp(x, -32768.0, 32767.0));
  if (t.format == 1) return std::nearbyint(std::clamp(x, -2147483648.0, 2147483647.0));
  if (t.format == 2) return double(float(x));
  return x;
}

std::string Describe(const Model& m) {
  std::ostringstream o;
  for (const MGroup& g : m) {
    o << "[" << g.label << ":";
    for (const MSeries& s : g.series) {
      o << " (" << s.label;
      for (const MSweep& w : s.sweeps) {
        o << " " << w.number << "/";
        for (const MTrace& t : w.traces)
          o << t.count << "f" << int(t.format) << "n" << t.v.size();
      }
      o << ")";
    }
    o << "] ";
  }
  return o.str();
}

bool Near(float a, float b, double tolerance) {
  return std::fabs(double(a) - double(b)) <= tolerance + 1e-5 * std::fabs(double(b));
}

// The first difference of the tree and samples (and, with marks, of the marks), or "".
std::string Compare(const Model& got, const Model& want, bool marks) {
  if (got.size() != want.size())
    return "groups " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t g = 0; g < got.size(); ++g) {
    const std::string gp = "group " + std::to_string(g + 1);
    if (got[g].label != want[g].label)
      return gp + " label " + got[g].label + " != " + want[g].label;
    if (marks && got[g].marked != want[g].marked) return gp + " mark";
    if (got[g].series.size() != want[g].series.size())
      return gp + " series " + std::to_string(got[g].series.size()) +
             " != " + std::to_string(want[g].series.size());
    for (size_t s = 0; s < got[g].series.size(); ++s) {
      const MSeries& a = got[g].series[s];
      const MSeries& b = want[g].series[s];
      const std::string sp = gp + " series " + std::to_string(s + 1);
      if (a.label != b.label) return sp + " label " + a.label + " != " + b.label;
      if (marks && a.marked != b.marked) return sp + " mark";
      if (a.compression != b.compression)
        return sp + " compression factor " + std::to_string(a.compression) +
               " != " + std::to_string(b.compression);
      if (a.sweeps.size() != b.sweeps.size())
        return sp + " sweeps " + std::to_string(a.sweeps.size()) +
               " != " + std::to_string(b.sweeps.size());
      for (size_t w = 0; w < a.sweeps.size(); ++w) {
        const MSweep& x = a.sweeps[w];
        const MSweep& y = b.sweeps[w];
        const std::string wp = sp + " sweep " + std::to_string(w + 1);
        if (x.label != y.label) return wp + " label " + x.label + " != " + y.label;
        if (x.number != y.number)
          return wp + " number " + std::to_string(x.number) + " != " + std::to_string(y.number);
        if (marks && x.marked != y.marked) return wp + " mark";
        if (x.traces.size() != y.traces.size())
          return wp + " traces " + std::to_string(x.traces.size()) +
                 " != " + std::to_string(y.traces.size());
        for (size_t r = 0; r < x.traces.size(); ++r) {
          const MTrace& p = x.traces[r];
          const MTrace& q = y.traces[r];
          const std::string rp = wp + " trace " + std::to_string(r + 1);
          if (p.count != q.count)
            return rp + " count " + std::to_string(p.count) + " != " + std::to_string(q.count);
          if (p.label != q.label) return rp + " label " + p.label + " != " + q.label;
          if (marks && p.marked != q.marked) return rp + " mark";
          if (p.format != q.format)
            return rp + " format " + std::to_string(p.format) + " != " + std::to_string(q.format);
          if (p.weight != q.weight)
            return rp + " average count " + std::to_string(p.weight) +
                   " != " + std::to_string(q.weight);
          if (std::fabs(p.zero - q.zero) > 1e-9 + 1e-6 * std::fabs(q.zero))
            return rp + " zero offset " + std::to_string(p.zero) + " != " + std::to_string(q.zero);
          if (p.v.size() != q.v.size())
            return rp + " points " + std::to_string(p.v.size()) +
                   " != " + std::to_string(q.v.size());
          // A computed value stored as an integer may round to the next step.
          const double tolerance = !q.computed ? 0.0 : q.format <= 1 ? std::fabs(q.factor) : 1e-6;
          for (size_t i = 0; i < p.v.size(); ++i) {
            const bool same = q.computed ? Near(p.v[i], q.v[i], tolerance) : p.v[i] == q.v[i];
            if (!same)
              return rp + " sample " + std::to_string(i) + " " + std::to_string(p.v[i]) +
                     " != " + std::to_string(q.v[i]);
          }
        }
      }
    }
  }
  return "";
}

// ---- labels and patterns ----------------------------------------------------------------------

// A label against a marking pattern: leading and trailing '*' are wildcards; without them the
// label equals the rest ignoring the case of a..z; with them the rest ends, begins or lies in
// the label; '*' alone matches nothing.
bool Matches(const std::string& label, std::string pattern) {
  bool lead = false, trail = false;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.erase(0, 1);
    lead = true;
  }
  while (!pattern.empty() && pattern.back() == '*') {
    pattern.pop_back();
    trail = true;
  }
  if (pattern.empty() || label.size() < pattern.size()) return false;
  if (!lead && !trail) {
    if (label.size() != pattern.size()) return false;
    for (size_t i = 0; i < label.size(); ++i) {
      auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      if (low(label[i]) != low(pattern[i])) return false;
    }
    return true;
  }
  const size_t at = label.find(pattern);
  if (lead && trail) return at != std::string::npos;
  if (lead) return label.compare(label.size() - pattern.size(), pattern.size(), pattern) == 0;
  return label.compare(0, pattern.size(), pattern) == 0;
}

const char* const kLabels[] = {"IV", "iv", "IV-5", "5-IV-5", "ramp", "Ramp5", "tail"};
const char* const kPatterns[] = {"iv", "IV*", "*5", "*IV*", "ramp", "*", "R*", "*-*"};

// ---- the rig ----------------------------------------------------------------------------------

class ReplayOpsRandomTest : public ::testing::Test {
public:
  void SetUp() override {
    savedSettings = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch, "ReplayOpsRandom.OR", false);
    Settings_Setup.NextExpNumber = 1;
    ASSERT_TRUE(qm::test::StartReplayRecording("ReplayOpsPool.OR", pool, poolRoot));
  }
  void TearDown() override {
    pf::ResetFileCalls();
    qm::test::StopReplayRecording(pool);
    Settings_Setup = savedSettings;
    InitModule_Display();
  }

  TreeHandle& Set() { return *State_StimBase.CurrTree; }

  // The program's tree, samples and marks.
  Model Read() {
    Model m;
    TreeHandle& t = Set();
    BufferHandle heap = Create_Buffer("OpsRead", 2);
    for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
      auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, g));
      MGroup mg{Text(group->Label, sizeof group->Label), GetMark_Tree(group), {}};
      for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
        MSeries ms{Text(series->Label, sizeof series->Label), GetMark_Tree(series), {}};
        if (void* first = Get_Tree(series, 1)) {
          void* stim = Get_Tree(t.StimRoot, static_cast<SweepRecord*>(first)->StimCount);
          auto* channel = stim ? static_cast<StimChannelRecord*>(Get_Tree(stim, 1)) : nullptr;
          ms.compression = channel ? channel->CompressionFactor : -1;
        }
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
          MSweep mw{
              Text(sweep->Label, sizeof sweep->Label), sweep->SweepCount, GetMark_Tree(sweep), {}};
          for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
            auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
            MTrace mt;
            mt.count = trace->TraceCount;
            mt.format = trace->DataFormat;
            mt.factor = trace->DataFactor;
            mt.weight = trace->AverageCount;
            mt.zero = trace->ZeroData;
            mt.label = Text(trace->Label, sizeof trace->Label);
            mt.marked = GetMark_Tree(trace);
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

  qm::test::DialogTestRig rig;
  std::vector<uint8_t> scratch;
  TreePtr pool = nullptr;
  void* poolRoot = nullptr;
  SettingsRecord savedSettings;
};

// ---- the runner -------------------------------------------------------------------------------

struct Runner {
  Runner(ReplayOpsRandomTest& r, uint32_t seed) : rig(r), rnd(seed) {}
  ReplayOpsRandomTest& rig;
  std::mt19937 rnd;
  Model model;
  // Every state of the set since it was last stored for sure: a failed store leaves one of them.
  std::vector<Model> sinceStored;
  std::vector<std::string> steps;
  bool failed = false;
  std::string dat; // the data file

  int32_t Pick(int32_t n) { return int32_t(std::uniform_int_distribution<int32_t>(1, n)(rnd)); }
  TreeHandle& t() { return rig.Set(); }

  void* Node(const std::vector<int32_t>& p) {
    void* n = t().DataRoot;
    for (int32_t i : p)
      n = n ? Get_Tree(n, i) : nullptr;
    return n;
  }
  static std::string PathText(const std::vector<int32_t>& p) {
    if (p.empty()) return "root";
    std::string s;
    for (int32_t i : p)
      s += (s.empty() ? "" : ".") + std::to_string(i);
    return s;
  }
  // A random path into the model down to level (0 root .. 4 trace); `ok` FALSE when the branch
  // ends earlier.
  std::vector<int32_t> RandomPath(int32_t level, bool& ok) {
    std::vector<int32_t> p;
    ok = true;
    if (level == 0) return p;
    if (model.empty()) return ok = false, p;
    p.push_back(Pick(int32_t(model.size())));
    const MGroup& g = model[size_t(p[0] - 1)];
    if (level == 1) return p;
    if (g.series.empty()) return ok = false, p;
    p.push_back(Pick(int32_t(g.series.size())));
    const MSeries& s = g.series[size_t(p[1] - 1)];
    if (level == 2) return p;
    if (s.sweeps.empty()) return ok = false, p;
    p.push_back(Pick(int32_t(s.sweeps.size())));
    const MSweep& w = s.sweeps[size_t(p[2] - 1)];
    if (level == 3) return p;
    if (w.traces.empty()) return ok = false, p;
    p.push_back(Pick(int32_t(w.traces.size())));
    return p;
  }
  static bool Under(const std::vector<int32_t>& p, const std::vector<int32_t>& at) {
    return at.size() >= p.size() && std::equal(p.begin(), p.end(), at.begin());
  }
  // Calls f(path, group, series, sweep, trace) for every trace in tree order.
  template <typename F> void EachTrace(Model& m, F f) {
    for (size_t g = 0; g < m.size(); ++g)
      for (size_t s = 0; s < m[g].series.size(); ++s)
        for (size_t w = 0; w < m[g].series[s].sweeps.size(); ++w)
          for (size_t r = 0; r < m[g].series[s].sweeps[w].traces.size(); ++r)
            f(std::vector<int32_t>{int32_t(g + 1), int32_t(s + 1), int32_t(w + 1), int32_t(r + 1)},
              m[g], m[g].series[s], m[g].series[s].sweeps[w], m[g].series[s].sweeps[w].traces[r]);
  }

  void Fail(const std::string& what, const Model* got = nullptr) {
    failed = true;
    std::string list;
    for (const std::string& s : steps)
      list += "  " + s + "\n";
    const auto& lines = qm::ConsoleAlertLines();
    const auto& shown = qm::AlertsShown();
    for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i)
      list += "  console: " + lines[i] + "\n";
    for (size_t i = shown.size() > 4 ? shown.size() - 4 : 0; i < shown.size(); ++i)
      list += "  alert: " + shown[i] + "\n";
    ADD_FAILURE() << what << (got ? "\nprogram: " + Describe(*got) : std::string())
                  << "\nmodel:   " << Describe(model) << "\nsteps:\n"
                  << list;
  }
  void Check(const char* when, bool marks = false) {
    const Model got = rig.Read();
    const std::string d = Compare(got, model, marks);
    if (!d.empty()) Fail(std::string(when) + ": " + d, &got);
  }

  // ---- building -------------------------------------------------------------------------------

  StimulationRecord* MakeStimulation() {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(t().StimTree, t().StimRoot));
    stim->NumberSweeps = 4;
    stim->SampleInterval = 1e-3;
    auto* channel = static_cast<StimChannelRecord*>(Create_Tree(t().StimTree, stim));
    channel->DacMode = 1;
    channel->AdcMode = 1;
    channel->OwnSegTime = true;
    channel->ZeroSegment = 1;
    channel->CompressionFactor = 1;
    for (double d : {0.03, 0.04, 0.03}) {
      auto* seg = static_cast<StimSegmentRecord*>(Create_Tree(t().StimTree, channel));
      seg->Storage = SegmentStorage::Stored;
      seg->DeltaTFactor = seg->DeltaVFactor = 1;
      seg->Duration = d;
    }
    return stim;
  }

  // A trace record of the given kind with random samples, in the model and in the program; the
  // samples are stored by the caller.
  MTrace NewTrace(TraceRecord* tr, int32_t count, uint8_t format, int32_t points) {
    MTrace m;
    m.count = count;
    m.format = format;
    static const double kIntFactors[] = {1e-3, 2.5e-4, 0.01};
    static const double kOffsets[] = {0, 0.5, -1.25};
    static const double kRealFactors[] = {1, 0.5, 2};
    m.factor = format <= 1 ? kIntFactors[Pick(3) - 1] : kRealFactors[Pick(3) - 1];
    m.offset = kOffsets[Pick(3) - 1];
    m.weight = Pick(2);
    m.zero = 0.125 * Pick(8);
    m.label = kLabels[Pick(7) - 1];
    const double base = Pick(50) - 25;
    for (int32_t i = 0; i < points; ++i) {
      const double wave = base + 40 * std::sin(0.1 * i * count) + (Pick(200) - 100) * 0.37;
      if (format <= 1) {
        m.raw.push_back(std::round(wave * (format == 0 ? 3 : 97)));
      } else {
        // Stored from single-precision values: exactly what a store of them holds.
        m.raw.push_back(double(float(wave * 0.013)));
      }
    }
    Reload(m);
    tr->TraceCount = count;
    tr->AdcChannel = 1;
    tr->DAChannel = 1;
    tr->XInterval = 1e-3;
    tr->YRange = 1;
    tr->DataFormat = format;
    tr->DataFactor = m.factor;
    tr->WorkFactor = m.factor; // the factor of the samples held, which the store divides by
    // The offset counts for integers only; the others carry it unused.
    tr->RawOffset = m.offset;
    tr->AverageCount = m.weight;
    tr->ZeroData = m.zero;
    Assign_Strings(tr->Label, std::string_view(m.label));
    return m;
  }

  // The raw bytes of a trace's samples in its format.
  static std::vector<uint8_t> Bytes(const MTrace& m, int32_t from, int32_t count) {
    const int32_t bpp = m.format == 0 ? 2 : m.format == 3 ? 8 : 4;
    std::vector<uint8_t> b(size_t(count * bpp), 0);
    for (int32_t i = 0; i < count && from + i < int32_t(m.raw.size()); ++i) {
      uint8_t* p = b.data() + i * bpp;
      const double x = m.raw[size_t(from + i)];
      if (m.format == 0) {
        const int16_t v = int16_t(x);
        std::memcpy(p, &v, 2);
      } else if (m.format == 1) {
        const int32_t v = int32_t(x);
        std::memcpy(p, &v, 4);
      } else if (m.format == 2) {
        const float v = float(x);
        std::memcpy(p, &v, 4);
      } else {
        std::memcpy(p, &x, 8);
      }
    }
    return b;
  }

  // Two traces of one format and length written as continuous acquisition writes them: blocks
  // of `block` samples of each in turn.
  bool WriteInterleaved(TraceRecord* a, MTrace& ma, TraceRecord* b, MTrace& mb, int32_t block) {
    const int32_t bpp = BytesPerPoint_DataFile(ma.format);
    const int32_t n = int32_t(ma.raw.size());
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < n; k += block)
      for (const MTrace* m : {&ma, &mb}) {
        const std::vector<uint8_t> part = Bytes(*m, k, block);
        bytes.insert(bytes.end(), part.begin(), part.end());
      }
    TreeHandle& s = t();
    const int32_t start = s.WritePosition;
    if (!SetPosition_IOBytes(s.DataFile, 0, start)) return false;
    int32_t count = int32_t(bytes.size());
    if (!Write_IOBytes(s.DataFile, count, bytes.data()) || count != int32_t(bytes.size()))
      return false;
    for (TraceRecord* tr : {a, b}) {
      tr->Data = start + (tr == a ? 0 : block * bpp);
      tr->DataPoints = n;
      tr->InterleaveSize = block * bpp;
      tr->InterleaveSkip = 2 * block * bpp;
      SetByteOrder_DataFile(*tr, false);
      qm::TracePlaced(*tr);
    }
    s.WritePosition = start + int32_t(bytes.size());
    SamplesWritten_DataFile();
    ma.interleaved = mb.interleaved = true;
    return true;
  }

  // A trace's samples in the byte order this machine does not use.
  bool WriteSwapped(TraceRecord* tr, const MTrace& m) {
    const int32_t bpp = BytesPerPoint_DataFile(m.format);
    std::vector<uint8_t> bytes = Bytes(m, 0, int32_t(m.raw.size()));
    for (size_t i = 0; i + size_t(bpp) <= bytes.size(); i += size_t(bpp))
      std::reverse(bytes.begin() + long(i), bytes.begin() + long(i) + bpp);
    TreeHandle& s = t();
    const int32_t start = s.WritePosition;
    int32_t count = int32_t(bytes.size());
    if (!SetPosition_IOBytes(s.DataFile, 0, start) ||
        !Write_IOBytes(s.DataFile, count, bytes.data()) || count != int32_t(bytes.size()))
      return false;
    tr->Data = start;
    tr->DataPoints = int32_t(m.raw.size());
    SetByteOrder_DataFile(*tr, IsLittleEndian());
    qm::TracePlaced(*tr);
    s.WritePosition = start + count;
    SamplesWritten_DataFile();
    return true;
  }

  // Appends a series of random sweeps to the group.
  // Each series has its stimulation of its own, in the order of the series.
  bool AddSeries(GroupRecord* group, MGroup& mg) {
    TreeHandle& s = t();
    MakeStimulation();
    const int32_t stimIndex = Entries_Tree(s.StimRoot);
    SeriesRecord* series = nullptr;
    if (!AddSeries_TreeTools(s.DataTree, group, series, 0)) return false;
    MSeries ms;
    ms.label = kLabels[Pick(7) - 1];
    Assign_Strings(series->Label, std::string_view(ms.label));
    series->PageWidth = 0.1;
    const int32_t sweeps = Pick(4);
    series->NumberSweeps = sweeps;
    for (int32_t k = 1; k <= sweeps; ++k) {
      SweepRecord* sweep = nullptr;
      if (!AddSweep_TreeTools(s.DataTree, series, sweep, 0)) return false;
      sweep->StimCount = stimIndex;
      MSweep mw;
      mw.label = kLabels[Pick(7) - 1];
      mw.number = sweep->SweepCount;
      Assign_Strings(sweep->Label, std::string_view(mw.label));
      // A random non-empty choice of the trace counts 1..3; sweeps mostly alike in length.
      std::vector<int32_t> counts;
      while (counts.empty())
        for (int32_t c = 1; c <= 3; ++c)
          if (Pick(4) > 1) counts.push_back(c);
      const int32_t length = Pick(3) == 1 ? 40 + Pick(90) : 100;
      std::vector<TraceRecord*> records;
      for (int32_t c : counts) {
        TraceRecord* tr = nullptr;
        if (!AddTrace_TreeTools(s.DataTree, sweep, tr, c)) return false;
        const uint8_t format = uint8_t(Pick(4) - 1);
        const int32_t points = Pick(5) == 1 ? 20 + Pick(110) : length;
        mw.traces.push_back(NewTrace(tr, c, format, points));
        records.push_back(tr);
      }
      size_t from = 0;
      if (records.size() >= 2 && Pick(3) == 1) {
        // The first two traces interleaved: same format and length.
        MTrace& ma = mw.traces[0];
        MTrace& mb = mw.traces[1];
        mb = NewTrace(records[1], mb.count, ma.format, int32_t(ma.raw.size()));
        if (!WriteInterleaved(records[0], ma, records[1], mb,
                              std::array<int32_t, 3>{1, 4, 7}[size_t(Pick(3) - 1)]))
          return false;
        from = 2;
      }
      for (size_t i = from; i < records.size(); ++i) {
        TraceRecord* tr = records[i];
        const MTrace& m = mw.traces[i];
        if (Pick(4) == 1) {
          // Written by a machine of the other byte order.
          if (!WriteSwapped(tr, m)) return false;
          continue;
        }
        std::vector<float> held(m.raw.size());
        for (size_t j = 0; j < held.size(); ++j)
          held[j] =
              m.format <= 1 ? float(m.raw[j] * m.factor + m.offset) : float(m.raw[j] * m.factor);
        tr->DataBuffer = held.data();
        tr->DataPoints = tr->LoadedPoints = int32_t(held.size());
        const bool ok = StoreTrace_DataFile(tr, false, false, true);
        tr->DataBuffer = nullptr;
        tr->LoadedPoints = 0;
        if (!ok) return false;
      }
      ms.sweeps.push_back(std::move(mw));
    }
    mg.series.push_back(std::move(ms));
    return true;
  }

  bool Build() {
    TreeHandle& s = t();
    const int32_t groups = Pick(3);
    for (int32_t g = 1; g <= groups; ++g) {
      GroupRecord* group = nullptr;
      if (g == 1 && Entries_Tree(s.DataRoot) >= 1) {
        group = static_cast<GroupRecord*>(Get_Tree(s.DataRoot, 1));
      } else if (!AddGroup_TreeTools(s.DataTree, s.DataRoot, group, 1, 0)) {
        return false;
      }
      const std::string label = g == 2 ? "" : kLabels[Pick(7) - 1];
      Assign_Strings(group->Label, std::string_view(label));
      model.push_back(MGroup{label, false, {}});
      const int32_t series = Pick(3);
      for (int32_t k = 1; k <= series; ++k)
        if (!AddSeries(group, model.back())) return false;
    }
    return true;
  }

  // ---- marking --------------------------------------------------------------------------------

  void ClearMarks() {
    UnmarkAllChildren_TreeTools(t(), t().DataRoot, false);
    for (MGroup& g : model) {
      g.marked = false;
      for (MSeries& s : g.series) {
        s.marked = false;
        for (MSweep& w : s.sweeps) {
          w.marked = false;
          for (MTrace& r : w.traces)
            r.marked = false;
        }
      }
    }
  }
  // Marks a node with its ancestors, in the program and in the model.
  void MarkWithAncestors(const std::vector<int32_t>& p) {
    for (size_t l = 1; l <= p.size(); ++l) {
      const std::vector<int32_t> up(p.begin(), p.begin() + long(l));
      SetMark_Tree(Node(up), true);
      MGroup& g = model[size_t(p[0] - 1)];
      if (l == 1) g.marked = true;
      if (l == 2) g.series[size_t(p[1] - 1)].marked = true;
      if (l == 3) g.series[size_t(p[1] - 1)].sweeps[size_t(p[2] - 1)].marked = true;
      if (l == 4)
        g.series[size_t(p[1] - 1)].sweeps[size_t(p[2] - 1)].traces[size_t(p[3] - 1)].marked = true;
    }
  }
  // Random traces under p marked (at least one when there is one); FALSE when p holds none.
  bool MarkRandom(const std::vector<int32_t>& p) {
    ClearMarks();
    std::vector<std::vector<int32_t>> under;
    EachTrace(model, [&](const std::vector<int32_t>& at, MGroup&, MSeries&, MSweep&, MTrace&) {
      if (Under(p, at)) under.push_back(at);
    });
    if (under.empty()) return false;
    const bool all = Pick(3) == 1;
    bool any = false;
    for (const auto& at : under)
      if (all || Pick(2) == 1) {
        MarkWithAncestors(at);
        any = true;
      }
    if (!any) MarkWithAncestors(under[size_t(Pick(int32_t(under.size())) - 1)]);
    return true;
  }

  // Marking by name from the node at p, in the model.
  void ModelMarkByName(const std::vector<int32_t>& p, const std::string& pattern) {
    auto markBelow = [&](std::vector<int32_t> at) {
      EachTrace(model, [&](const std::vector<int32_t>& tp, MGroup&, MSeries&, MSweep&, MTrace&) {
        if (Under(at, tp)) MarkWithAncestorsModel(tp);
      });
      MarkWithAncestorsModel(at);
    };
    std::function<void(std::vector<int32_t>)> search = [&](std::vector<int32_t> at) {
      const std::string label = LabelAt(at);
      if (Matches(label, pattern)) {
        if (at.size() == 4)
          MarkWithAncestorsModel(at);
        else
          markBelow(at);
        return;
      }
      if (at.size() == 4) return;
      for (int32_t i = 1; i <= Children(at); ++i) {
        std::vector<int32_t> c = at;
        c.push_back(i);
        search(c);
      }
    };
    if (p.empty()) {
      for (int32_t g = 1; g <= int32_t(model.size()); ++g)
        search({g});
    } else {
      search(p);
    }
  }
  void MarkWithAncestorsModel(const std::vector<int32_t>& p) {
    MGroup& g = model[size_t(p[0] - 1)];
    g.marked = true;
    if (p.size() >= 2) g.series[size_t(p[1] - 1)].marked = true;
    if (p.size() >= 3) g.series[size_t(p[1] - 1)].sweeps[size_t(p[2] - 1)].marked = true;
    if (p.size() >= 4)
      g.series[size_t(p[1] - 1)].sweeps[size_t(p[2] - 1)].traces[size_t(p[3] - 1)].marked = true;
  }
  std::string LabelAt(const std::vector<int32_t>& p) {
    const MGroup& g = model[size_t(p[0] - 1)];
    if (p.size() == 1) return g.label;
    const MSeries& s = g.series[size_t(p[1] - 1)];
    if (p.size() == 2) return s.label;
    const MSweep& w = s.sweeps[size_t(p[2] - 1)];
    if (p.size() == 3) return w.label;
    return w.traces[size_t(p[3] - 1)].label;
  }
  int32_t Children(const std::vector<int32_t>& p) {
    const MGroup& g = model[size_t(p[0] - 1)];
    if (p.size() == 1) return int32_t(g.series.size());
    const MSeries& s = g.series[size_t(p[1] - 1)];
    if (p.size() == 2) return int32_t(s.sweeps.size());
    return int32_t(s.sweeps[size_t(p[2] - 1)].traces.size());
  }

  // ---- results --------------------------------------------------------------------------------

  // A result series goes into a new group, which takes the place of an empty last group.
  MSeries& AppendResult(const MGroup& source, MSeries series) {
    if (!model.back().series.empty()) model.push_back(MGroup{});
    model.back().label = source.label.empty() ? "TempData" : source.label;
    model.back().marked = false;
    model.back().series.push_back(std::move(series));
    return model.back().series.back();
  }
  static std::string Prefixed(const std::string& label) {
    if (!label.empty() && label[0] == '*') return label;
    return ("*" + label).substr(0, 31);
  }
  // A result trace made from the source: zeros of its length, single, weight 0.
  static MTrace Reset(const MTrace& source) {
    MTrace r = source;
    r.format = 2;
    r.factor = 1;
    r.offset = 0;
    r.interleaved = false;
    r.raw.assign(source.raw.size(), 0.0);
    r.v.assign(source.raw.size(), 0.0f);
    r.weight = 0;
    r.zero = 0;
    r.sum.clear();
    r.held.clear();
    r.marked = false;
    r.computed = true;
    return r;
  }
  // Each point of an average is the mean over the sources that reach it of their samples less
  // their zero offsets (weighted by their average counts), stored with the mean zero offset
  // added; the result is as long as its longest source.
  static void AverageInto(const MTrace& x, MTrace& r) {
    const double s = std::max(x.weight, 1), a = std::max(r.weight, 0);
    if (r.sum.size() < r.v.size()) {
      r.sum.assign(r.v.size(), 0.0);
      r.held.assign(r.v.size(), 0.0);
      for (size_t i = 0; a > 0 && i < r.v.size(); ++i) {
        r.sum[i] = (double(r.v[i]) - r.zero) * a;
        r.held[i] = a;
      }
    }
    const size_t n = x.v.size();
    if (n > r.v.size()) {
      r.v.resize(n, 0.0f);
      r.raw.resize(n, 0.0);
      r.sum.resize(n, 0.0);
      r.held.resize(n, 0.0);
    }
    for (size_t i = 0; i < n; ++i) {
      r.sum[i] += (double(x.v[i]) - x.zero) * s;
      r.held[i] += s;
    }
    r.zero = (x.zero * s + (a > 0 ? r.zero : 0) * a) / (s + a);
    r.weight = int32_t(s + a);
    for (size_t i = 0; i < r.v.size(); ++i)
      if (r.held[i] > 0) r.raw[i] = r.v[i] = float(r.sum[i] / r.held[i] + r.zero);
  }

  void ModelAverage(const std::vector<int32_t>& p, bool perSweep) {
    Model before = model;
    MSeries* result = nullptr;
    EachTrace(before,
              [&](const std::vector<int32_t>& at, MGroup& g, MSeries& s, MSweep& w, MTrace& x) {
                if (!Under(p, at) || !x.marked) return;
                if (!result) {
                  MSeries r;
                  r.label = Prefixed(s.label);
                  r.compression = s.compression;
                  const size_t n = perSweep ? 1 : s.sweeps.size();
                  for (size_t k = 0; k < n; ++k) {
                    MSweep rw = s.sweeps[k];
                    rw.marked = false;
                    rw.number = int32_t(k + 1);
                    for (MTrace& tr : rw.traces)
                      tr = Reset(tr);
                    r.sweeps.push_back(rw);
                  }
                  result = &AppendResult(g, r);
                }
                MSweep* rw = nullptr;
                if (perSweep) {
                  rw = &result->sweeps[0];
                } else {
                  const size_t at2 = size_t(w.number);
                  if (at2 >= 1 && at2 <= result->sweeps.size() &&
                      result->sweeps[at2 - 1].number == w.number) {
                    rw = &result->sweeps[at2 - 1];
                  } else {
                    for (MSweep& c : result->sweeps)
                      if (!rw && c.number == w.number) rw = &c;
                  }
                }
                if (!rw) return;
                MTrace* rt = nullptr;
                for (MTrace& c : rw->traces)
                  if (!rt && c.count == x.count) rt = &c;
                if (!rt) {
                  rw->traces.push_back(Reset(x));
                  rt = &rw->traces.back();
                }
                AverageInto(x, *rt);
              });
  }

  void ModelDuplicate(const std::vector<int32_t>& p) {
    Model before = model;
    for (size_t g = 0; g < before.size(); ++g) {
      bool firstOfGroup = true;
      for (size_t s = 0; s < before[g].series.size(); ++s) {
        MSeries copy = before[g].series[s];
        copy.marked = false;
        copy.sweeps.clear();
        for (size_t w = 0; w < before[g].series[s].sweeps.size(); ++w) {
          MSweep cw = before[g].series[s].sweeps[w];
          cw.marked = false;
          cw.traces.clear();
          for (size_t r = 0; r < before[g].series[s].sweeps[w].traces.size(); ++r) {
            const std::vector<int32_t> at{int32_t(g + 1), int32_t(s + 1), int32_t(w + 1),
                                          int32_t(r + 1)};
            MTrace tr = before[g].series[s].sweeps[w].traces[r];
            if (!Under(p, at) || !tr.marked) continue;
            tr.marked = false;
            tr.interleaved = false;
            cw.traces.push_back(tr);
          }
          if (!cw.traces.empty()) copy.sweeps.push_back(cw);
        }
        if (copy.sweeps.empty()) continue;
        if (firstOfGroup) {
          AppendResult(before[g], copy);
        } else {
          model.back().series.push_back(copy);
        }
        firstOfGroup = false;
      }
    }
  }

  // Compressing the marked traces under p in walk order; FALSE where the walk stops.
  // With a maximum the factor makes the channel's total compression reach it, and the channel
  // keeps its factor; without, the channel of each series met is multiplied once.
  void ModelCompress(const std::vector<int32_t>& p, int32_t entry, int32_t maximum) {
    const MSeries* prepared = nullptr;
    EachTrace(model, [&](const std::vector<int32_t>& at, MGroup&, MSeries& se, MSweep&, MTrace& x) {
      if (!Under(p, at) || !x.marked) return;
      if (&se != prepared) {
        prepared = &se;
        if (maximum <= 0) se.compression *= entry;
      }
      const int32_t c = std::max(se.compression, 1);
      const int32_t factor = maximum > 0 ? (maximum + c - 1) / c : entry;
      if (factor <= 1 || x.raw.size() < size_t(factor)) return;
      // Interleaved and 32-bit traces are compressed as the others; the result lies plain.
      x.interleaved = false;
      std::vector<double> out(x.raw.size() / size_t(factor));
      for (size_t i = 0; i < out.size(); ++i) {
        double sum = 0;
        for (int32_t k = 0; k < factor; ++k)
          sum += x.raw[i * size_t(factor) + size_t(k)];
        const double mean = sum / factor;
        out[i] =
            x.format == 0
                ? double(int16_t(std::clamp(mean < 0 ? mean - 0.5 : mean + 0.5, -32768.0, 32767.0)))
            : x.format == 1 ? double(int32_t(std::clamp(mean < 0 ? mean - 0.5 : mean + 0.5,
                                                        -2147483648.0, 2147483647.0)))
            : x.format == 2 ? double(float(mean))
                            : mean;
      }
      x.raw = out;
      x.dx *= factor;
      Reload(x);
    });
  }

  // The zero offset of every trace of the trace count under p, from the part of the segment
  // (30, 40 and 30 ms) between the bounds, cut at the trace's end; a segment below 1 sets 0.
  void ModelZeroOffset(const std::vector<int32_t>& p, int32_t count, int32_t segment, int32_t left,
                       int32_t right) {
    static const int32_t kTenths[] = {300, 400, 300};
    // The mean is taken of the samples as the program holds them (see ModelDeconvolve).
    const Model held = rig.Read();
    EachTrace(model, [&](const std::vector<int32_t>& at, MGroup&, MSeries&, MSweep&, MTrace& x) {
      if (!Under(p, at) || x.count != count) return;
      const std::vector<float>& v = held[size_t(at[0] - 1)]
                                        .series[size_t(at[1] - 1)]
                                        .sweeps[size_t(at[2] - 1)]
                                        .traces[size_t(at[3] - 1)]
                                        .v;
      if (segment <= 0) {
        x.zero = 0;
        return;
      }
      int32_t before = 0;
      for (int32_t k = 1; k < segment; ++k)
        before += kTenths[k - 1];
      const int32_t first = int32_t(std::lround(before * 1e-4 / x.dx));
      const int32_t points = int32_t(std::lround(kTenths[segment - 1] * 1e-4 / x.dx));
      const int32_t start = first + points * left / 100;
      int32_t n = points * (right - left) / 100;
      n = std::min(n, int32_t(v.size()) - start);
      if (n <= 0) return;
      double sum = 0;
      for (int32_t i = start; i < start + n; ++i)
        sum += v[size_t(i)];
      x.zero = sum / n;
    });
  }

  // The deconvolved duplicate of the series at p (position: the trace's place in each sweep);
  // FALSE when the program must refuse and leave nothing behind.
  // Collapsing one-sweep series under p: the first becomes the collecting series, each
  // following one gives its sweep to it and goes; a series of another sweep count ends the walk.
  void ModelCollapse(const std::vector<int32_t>& p) {
    int32_t tg = -1, ts = -1;
    auto one = [&](size_t g, size_t& i) {
      MSeries& s = model[g].series[i];
      if (s.sweeps.size() != 1) return false;
      if (tg < 0) {
        tg = int32_t(g);
        ts = int32_t(i);
        s.label = Prefixed(s.label);
        ++i;
      } else {
        MSeries& target = model[size_t(tg)].series[size_t(ts)];
        MSweep copy = s.sweeps[0];
        copy.number = target.sweeps.back().number + 1;
        target.sweeps.push_back(copy);
        model[g].series.erase(model[g].series.begin() + long(i));
      }
      MSweep& last = model[size_t(tg)].series[size_t(ts)].sweeps.back();
      last.label = Prefixed(last.label);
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

  // The filter takes the samples as the program holds them: averages the model knows only
  // within their rounding would come out of it further apart.
  bool ModelDeconvolve(const std::vector<int32_t>& p, int32_t position, float f) {
    const MGroup g = model[size_t(p[0] - 1)]; // the model grows below
    MSeries source = g.series[size_t(p[1] - 1)];
    const Model held = rig.Read();
    const MSeries& program = held[size_t(p[0] - 1)].series[size_t(p[1] - 1)];
    for (size_t w = 0; w < source.sweeps.size() && w < program.sweeps.size(); ++w)
      for (size_t r = 0; r < source.sweeps[w].traces.size() && r < program.sweeps[w].traces.size();
           ++r)
        source.sweeps[w].traces[r].v = program.sweeps[w].traces[r].v;
    if (source.sweeps.empty()) return false;
    for (const MSweep& w : source.sweeps)
      if (position < 1 || size_t(position) > w.traces.size()) return false;
    if (source.sweeps[0].traces[size_t(position - 1)].format != 2) return false;
    MSeries copy = source;
    copy.marked = false;
    for (size_t i = 0; i < copy.sweeps.size(); ++i) {
      MSweep& w = copy.sweeps[i];
      w.marked = false;
      for (MTrace& tr : w.traces) {
        tr.marked = false;
        tr.interleaved = false;
      }
      MTrace& d = w.traces[size_t(position - 1)];
      const MTrace& x = source.sweeps[i].traces[size_t(position - 1)];
      const int32_t n = int32_t(x.v.size());
      const bool forward = (i + 1) % 2 == 1;
      std::vector<float> y(x.v.size());
      if (n > 0) {
        float prev = forward ? x.v[0] : x.v[size_t(n - 1)];
        for (int32_t k = 0; k < n; ++k) {
          const size_t j = size_t(forward ? k : n - 1 - k);
          const float numerator = x.v[j] - prev * f;
          y[j] = float(double(numerator) / (1.0 - double(f)));
          prev = x.v[j];
        }
      }
      for (size_t k = 0; k < y.size(); ++k)
        d.raw[k] = Stored(d, y[k]);
      Reload(d);
      d.computed = true;
    }
    AppendResult(g, copy);
    return true;
  }

  // Deleting the marked traces under p; the sweeps, series and groups it empties go with them,
  // a group only while others remain.
  void ModelDeleteMarked(const std::vector<int32_t>& p) {
    for (size_t g = model.size(); g-- > 0;) {
      const bool hadSeries = !model[g].series.empty();
      for (size_t s = model[g].series.size(); s-- > 0;) {
        MSeries& se = model[g].series[s];
        for (size_t w = se.sweeps.size(); w-- > 0;) {
          MSweep& sw = se.sweeps[w];
          const size_t before = sw.traces.size();
          for (size_t r = sw.traces.size(); r-- > 0;) {
            const std::vector<int32_t> at{int32_t(g + 1), int32_t(s + 1), int32_t(w + 1),
                                          int32_t(r + 1)};
            if (Under(p, at) && sw.traces[r].marked) sw.traces.erase(sw.traces.begin() + long(r));
          }
          if (sw.traces.empty() && before > 0) se.sweeps.erase(se.sweeps.begin() + long(w));
        }
        if (se.sweeps.empty()) model[g].series.erase(model[g].series.begin() + long(s));
      }
      // Deleting a whole group (or the root's) takes a group that was empty already.
      const bool whole = p.empty() || (p.size() == 1 && size_t(p[0] - 1) == g);
      if ((hadSeries || whole) && model[g].series.empty() && model.size() > 1)
        model.erase(model.begin() + long(g));
    }
  }

  // ---- failing file calls -----------------------------------------------------------------------

  struct Armed {
    bool on = false;
    pf::FileCall kind = pf::FileCall::Write;
  };
  Armed ArmMaybe() {
    Armed a;
    if (Pick(3) != 1) return a;
    static const pf::FileCall kKinds[] = {pf::FileCall::Write, pf::FileCall::Read,
                                          pf::FileCall::Seek, pf::FileCall::Sync,
                                          pf::FileCall::Rename};
    a.on = true;
    a.kind = kKinds[Pick(5) - 1];
    const int32_t nth = Pick(12);
    const int error = Pick(2) == 1 ? 28 : 5; // a full disk or a failing drive
    const bool persisting = Pick(2) == 1;
    pf::FailFileCall(a.kind, nth, error, persisting);
    if (!steps.empty())
      steps.back() += ", file call " + std::to_string(int(a.kind)) + " fails from the " +
                      std::to_string(nth) + ". on" + (persisting ? "" : " once");
    return a;
  }
  size_t Messages() { return qm::ConsoleAlertLines().size() + qm::AlertsShown().size(); }

  // After a step that ran with a failing call: the program holds the state after the step, or,
  // when a failure struck, the state before it (for compressing, each trace as before or
  // after), and then the user was told.
  void Settle(const Armed& a, const Model& before, const Model& after, size_t messages,
              const char* what, bool perTrace = false) {
    const int64_t struck = a.on ? pf::FailedFileCalls(a.kind) : 0;
    pf::ResetFileCalls();
    const Model got = rig.Read();
    if (Compare(got, after, false).empty()) {
      model = after;
      sinceStored.push_back(model);
      return;
    }
    bool undone = struck > 0 && Compare(got, before, false).empty();
    Model mixed = before;
    if (!undone && struck > 0 && perTrace && got.size() == before.size()) {
      // Traces compressed before the failure stay compressed.
      bool ok = true;
      EachTrace(mixed, [&](const std::vector<int32_t>& at, MGroup&, MSeries&, MSweep&, MTrace& x) {
        const size_t g = size_t(at[0] - 1), s = size_t(at[1] - 1), w = size_t(at[2] - 1),
                     r = size_t(at[3] - 1);
        if (s >= got[g].series.size() || w >= got[g].series[s].sweeps.size() ||
            r >= got[g].series[s].sweeps[w].traces.size()) {
          ok = false;
          return;
        }
        const MTrace& have = got[g].series[s].sweeps[w].traces[r];
        const MTrace& done = after[g].series[s].sweeps[w].traces[r];
        if (have.v.size() == done.v.size() && have.v.size() != x.v.size()) x = done;
      });
      // So do the channels multiplied for the series met before it.
      for (size_t g = 0; ok && g < mixed.size(); ++g)
        for (size_t k = 0; k < mixed[g].series.size() && k < got[g].series.size(); ++k)
          if (got[g].series[k].compression == after[g].series[k].compression)
            mixed[g].series[k].compression = got[g].series[k].compression;
      undone = ok && Compare(got, mixed, false).empty();
    }
    if (!undone) {
      model = after;
      Check(what);
      return;
    }
    model = mixed;
    if (Messages() == messages)
      Fail(std::string(what) + ": a file call failed and nobody was told");
    sinceStored.push_back(model);
  }

  // ---- the steps ------------------------------------------------------------------------------

  void AnswerTwo(const std::string& a, const std::string& b) {
    pf::ScriptedAnswer answer = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    answer.texts = {{6, a}, {8, b}};
    pf::QueueAnswer(answer);
  }

  bool Empty() const {
    for (const MGroup& g : model)
      if (!g.series.empty()) return false;
    return true;
  }
  // Opens the set again; a set left without a series was not kept, and starts anew.
  bool OpenAgain() {
    const bool anew = Empty() && !std::filesystem::exists(dat);
    if (!OpenFiles_FileIO(true, false, anew ? 2 : 4, true)) return false;
    if (anew) model = rig.Read();
    return true;
  }
  // Closing a writable set drops an empty last group while others remain.
  static void DropEmptyLastGroup(Model& m) {
    if (m.size() > 1 && m.back().series.empty()) m.pop_back();
  }
  void BeforeClosing() {
    if (!t().Writable) return;
    DropEmptyLastGroup(model);
    for (Model& m : sinceStored)
      DropEmptyLastGroup(m);
  }
  bool Reopen() {
    BeforeClosing();
    CloseFiles_FileIO(true);
    if (!OpenAgain()) {
      std::string alerts;
      for (const std::string& l : qm::ConsoleAlertLines())
        alerts += l + "\n";
      for (const std::string& l : qm::AlertsShown())
        alerts += l + "\n";
      Fail("reopening failed: " + alerts);
      return false;
    }
    return true;
  }

  void Step() {
    const int32_t op = Pick(14);
    bool ok = true;
    switch (op) {
    case 1: { // mark by name
      const int32_t level = Pick(5) - 1;
      const std::vector<int32_t> p = RandomPath(level, ok);
      if (!ok) return;
      const std::string pattern = kPatterns[Pick(8) - 1];
      steps.push_back("mark \"" + pattern + "\" from " + PathText(p));
      ClearMarks();
      Assign_Strings(LabelToMark_TreeProcs, std::string_view(pattern));
      NewSelection_TreeProcs(Node(p), true);
      MarkByName_TreeProcs();
      ModelMarkByName(p, pattern);
      Check(steps.back().c_str(), true);
      return;
    }
    case 2:
    case 3: { // average
      const std::vector<int32_t> p = RandomPath(Pick(3) - 1, ok);
      if (!ok || !MarkRandom(p)) return;
      const bool perSweep = Pick(2) == 1;
      steps.push_back(std::string(perSweep ? "average sweeps of " : "average series of ") +
                      PathText(p));
      const Model before = model;
      ModelAverage(p, perSweep);
      const Model after = model;
      NewSelection_TreeProcs(Node(p), true);
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      if (perSweep)
        AverageSweep_TreeProcs();
      else
        AverageSeries_TreeProcs();
      Settle(a, before, after, messages, steps.back().c_str());
      return;
    }
    case 4: { // duplicate
      const std::vector<int32_t> p = RandomPath(Pick(3) - 1, ok);
      if (!ok || !MarkRandom(p)) return;
      steps.push_back("duplicate " + PathText(p));
      const Model before = model;
      ModelDuplicate(p);
      const Model after = model;
      NewSelection_TreeProcs(Node(p), true);
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      Duplicate_TreeProcs();
      Settle(a, before, after, messages, steps.back().c_str());
      return;
    }
    case 5: { // compress
      const std::vector<int32_t> p = RandomPath(Pick(5) - 1, ok);
      if (!ok || !MarkRandom(p)) return;
      const int32_t factor = Pick(4), maximum = Pick(3) == 1 ? Pick(9) : 0;
      steps.push_back("compress " + PathText(p) + " by " + std::to_string(factor) + " at most " +
                      std::to_string(maximum));
      const Model before = model;
      ModelCompress(p, factor, maximum);
      const Model after = model;
      NewSelection_TreeProcs(Node(p), true);
      AnswerTwo(std::to_string(factor), std::to_string(maximum));
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      Compress_TreeProcs();
      Settle(a, before, after, messages, steps.back().c_str(), true);
      return;
    }
    case 6: { // deconvolution
      const std::vector<int32_t> p = RandomPath(2, ok);
      if (!ok) return;
      ClearMarks();
      const int32_t position = Pick(3);
      // The factor as the dialog reads its text.
      const std::string entry = "0." + std::to_string(Pick(9));
      const float f = float(std::strtod(entry.c_str(), nullptr));
      steps.push_back("deconvolve " + PathText(p) + " trace " + std::to_string(position) +
                      " factor " + std::to_string(f));
      const Model before = model;
      const bool done = ModelDeconvolve(p, position, f);
      const Model after = model;
      NewSelection_TreeProcs(Node(p), true);
      AnswerTwo(entry, std::to_string(position));
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      DeconvoluteSeries_TreeProcs();
      Settle(a, before, after, messages, steps.back().c_str());
      (void)done;
      return;
    }
    case 7: { // delete the marked traces
      const std::vector<int32_t> p = RandomPath(Pick(5) - 1, ok);
      if (!ok || !MarkRandom(p)) return;
      steps.push_back("delete marked under " + PathText(p));
      const Model before = model;
      ModelDeleteMarked(p);
      const Model after = model;
      NewSelection_TreeProcs(Node(p), true);
      State_StimBase.MarkedOnly = true;
      State_StimBase.MarkedTargetsOnly = true;
      qm::ScriptChoiceAnswer(1);
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      DeleteIt_TreeProcs();
      State_StimBase.MarkedOnly = false;
      State_StimBase.MarkedTargetsOnly = false;
      Settle(a, before, after, messages, steps.back().c_str());
      return;
    }
    case 11: { // recompute zero offsets
      const std::vector<int32_t> p = RandomPath(Pick(5) - 1, ok);
      if (!ok || !MarkRandom(p)) return;
      const int32_t count = Pick(3), segment = Pick(4) - 1 == 0 ? -1 : Pick(3);
      int32_t left = Pick(100) - 1, right = Pick(100);
      if (left >= right) std::swap(left, right);
      if (left == right) return;
      steps.push_back("zero offset under " + PathText(p) + " of trace " + std::to_string(count) +
                      " segment " + std::to_string(segment) + " " + std::to_string(left) + ".." +
                      std::to_string(right));
      ModelZeroOffset(p, count, segment, left, right);
      NewSelection_TreeProcs(Node(p), true);
      pf::ScriptedAnswer answer = pf::AnswerItem(pf::PromptKind::Dialog, 1);
      answer.texts = {{6, std::to_string(count)},
                      {8, std::to_string(left)},
                      {10, std::to_string(right)},
                      {12, std::to_string(segment)}};
      pf::QueueAnswer(answer);
      ZeroOffset_TreeProcs();
      sinceStored.push_back(model);
      Check(steps.back().c_str());
      return;
    }
    case 12: { // a read-only visit: results go to the temporary file and are gone after it
      const std::vector<int32_t> p = RandomPath(2, ok);
      if (!ok) return;
      BeforeClosing();
      CloseFiles_FileIO(true);
      if (!OpenFiles_FileIO(true, false, 5, true)) {
        Fail("opening read-only failed");
        return;
      }
      ClearMarks();
      Check("opened read-only");
      if (failed || !MarkRandom(p)) return;
      const Model stored = model;
      const int32_t what = Pick(4);
      static const char* const kWhat[] = {"average sweeps", "duplicate", "deconvolve", "compress"};
      steps.push_back(std::string("read-only: ") + kWhat[what - 1] + " " + PathText(p));
      NewSelection_TreeProcs(Node(p), true);
      if (what == 1) {
        ModelAverage(p, true);
        AverageSweep_TreeProcs();
      } else if (what == 2) {
        ModelDuplicate(p);
        Duplicate_TreeProcs();
      } else if (what == 3) {
        ClearMarks();
        if (!ModelDeconvolve(p, 1, 0.5f)) model = stored;
        AnswerTwo("0.5", "1");
        DeconvoluteSeries_TreeProcs();
      } else {
        // Samples of a read-only file stay as they are.
        AnswerTwo("2", "0");
        Compress_TreeProcs();
      }
      Check(steps.back().c_str());
      if (failed) return;
      steps.push_back("reopen for writing");
      CloseFiles_FileIO(true);
      model = stored;
      if (!OpenAgain()) {
        Fail("reopening failed");
        return;
      }
      ClearMarks();
      Check(steps.back().c_str());
      return;
    }
    case 13: { // collapse the one-sweep series under the root, a group or a series
      const std::vector<int32_t> p = RandomPath(Pick(3) - 1, ok);
      if (!ok) return;
      steps.push_back("collapse " + PathText(p));
      ClearMarks();
      MarkAllChildren_TreeTools(t(), Node(p), false);
      const Model before = model;
      ModelCollapse(p);
      const Model after = model;
      NewSelection_TreeProcs(Node(p), true);
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      Collapse_TreeProcs();
      Settle(a, before, after, messages, steps.back().c_str());
      return;
    }
    case 14: { // show a sweep: the display holds its traces as the settings correct them
      const std::vector<int32_t> p = RandomPath(3, ok);
      if (!ok) return;
      steps.push_back("show " + PathText(p));
      NewSelection_TreeProcs(Node(p), true);
      (void)ShowSelection_TreeProcs(false);
      Check(steps.back().c_str());
      return;
    }
    case 8: { // store the trees, perhaps failing
      steps.push_back("update");
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      DoUpdate_FileIO();
      const int64_t struck = a.on ? pf::FailedFileCalls(a.kind) : 0;
      pf::ResetFileCalls();
      if (struck == 0) sinceStored.assign(1, model);
      (void)messages;
      Check("after the update");
      return;
    }
    default: { // close, perhaps failing, and open again
      steps.push_back("close and reopen");
      BeforeClosing();
      const size_t messages = Messages();
      const Armed a = ArmMaybe();
      CloseFiles_FileIO(true);
      const int64_t struck = a.on ? pf::FailedFileCalls(a.kind) : 0;
      pf::ResetFileCalls();
      if (State_StimBase.CurrTree && t().DataFile.IsOpen) CloseFiles_FileIO(true);
      if (!OpenAgain()) {
        Fail("reopening failed");
        return;
      }
      const Model got = rig.Read();
      // The samples are as stored: no mark survives, and any state since the last sure store
      // may be the one on the disk when the close failed.
      sinceStored.push_back(model);
      bool found = false;
      for (auto it = sinceStored.rbegin(); it != sinceStored.rend() && !found; ++it) {
        if (struck == 0 && it != sinceStored.rbegin()) break;
        if (Compare(got, *it, false).empty()) {
          model = *it;
          found = true;
        }
      }
      if (!found) {
        Fail("reopened set differs: " + Compare(got, model, false), &got);
        return;
      }
      // What was not stored is lost only with a word to the user.
      if (Compare(got, sinceStored.back(), false) != "" && Messages() == messages)
        Fail("a failed close was not reported");
      sinceStored.assign(1, model);
      ClearMarks();
      return;
    }
    }
  }
};

// OPS_SEED, OPS_CASES and OPS_LEN in the environment run other and longer cases.
TEST_F(ReplayOpsRandomTest, OperationsOnMarkedTargetsKeepEveryStoredSweep) {
  auto knob = [](const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
  };
  const int cases = knob("OPS_CASES", 8), length = knob("OPS_LEN", 25);
  const uint32_t seed0 = 7103 + uint32_t(knob("OPS_SEED", 0));
  for (int c = 0; c < cases; ++c) {
    const uint32_t seed = seed0 + uint32_t(c);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Runner run{*this, seed};
    const std::string base = rig.dir.file("ops" + std::to_string(c));
    run.dat = base + ".dat";
    // Trees stored on every change, after each series, or only on updating and closing.
    Settings_Setup.FileFlush = int16_t(c % 3);
    // Samples on show with their zero offset taken off, or as recorded.
    Settings_Setup.SubtractZero = c % 2 == 1;
    qm::test::SetDataFile(run.dat);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    if (c == 0) {
      ASSERT_TRUE(Initialize_TreeProcs());
    }
    ASSERT_TRUE(run.Build());
    run.Check("built");
    DoUpdate_FileIO();
    run.sinceStored.assign(1, run.model);
    for (int i = 0; i < length && !run.failed; ++i)
      run.Step();
    if (!run.failed) {
      run.steps.push_back("final close and reopen");
      if (run.Reopen()) run.Check("final");
    }
    CloseFiles_FileIO(false);
    if (run.failed) break;
  }
}

} // namespace
