// Random protocols of series, sweep loops, sweep-wise sweeps, loops, branches, waits and calls,
// run on the simulated ITC-18 (DA-0 looped back to AD-0) pass by pass, some of them stopped or
// broken off at a random pass. What the data file holds afterwards (series, their sweeps and
// order, the samples of each sweep) and what the events saw on the way are compared with an
// interpretation of the protocol written here; a stopped run must keep a prefix of it, and a
// new protocol must start after it. A failing case prints its seed and its protocol; the
// environment variables QM_SEED and QM_CASES run other and more cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ANSIBase.h"
#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "GapFree.h"
#include "ITC.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ScriptedResponder.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

namespace K = qm::ProtKind;

namespace {

// ---- the sequences --------------------------------------------------------------------------

// DA-0 / AD-0: a segment at 0 V, one at the sequence's level rising by 10 mV per sweep, one
// at 0 V. "G" and "H" run gap-free; "L" is one long sweep, read chunk by chunk while it runs.
struct SequenceShape {
  const char* name;
  int32_t sweeps;
  double interval;
  bool startWait;  // wait one interval before the first sweep
  bool gapFree;
  uint8_t trigger;  // 0 none, 1 the series waits for a trigger, 2 every sweep does
  double sampleInterval;
  double durations[3];
  int32_t Points() const {
    return int32_t(std::lround((durations[0] + durations[1] + durations[2]) / sampleInterval));
  }
  // A sample in the middle of segment k (0-based).
  int32_t Middle(int k) const {
    double t = durations[k] / 2;
    for (int j = 0; j < k; ++j) t += durations[j];
    return int32_t(std::lround(t / sampleInterval));
  }
};
constexpr SequenceShape kSequences[] = {
    {"A", 1, 0.0, false, false, 0, 1e-4, {0.005, 0.01, 0.005}},
    {"B", 3, 0.05, false, false, 0, 1e-4, {0.005, 0.01, 0.005}},
    {"C", 2, 0.0, false, false, 0, 1e-4, {0.005, 0.01, 0.005}},
    {"D", 3, 0.03, true, false, 0, 1e-4, {0.005, 0.01, 0.005}},
    {"G", 3, 0.0, false, true, 0, 1e-4, {0.005, 0.01, 0.005}},
    {"H", 2, 0.05, false, true, 0, 1e-4, {0.005, 0.01, 0.005}},
    {"L", 1, 0.0, false, false, 0, 1e-3, {0.1, 1.0, 0.1}},
    {"T", 2, 0.05, false, false, 1, 1e-4, {0.005, 0.01, 0.005}},
    {"U", 2, 0.0, false, false, 2, 1e-4, {0.005, 0.01, 0.005}}};
constexpr int kSequenceCount = int(sizeof kSequences / sizeof kSequences[0]);
double Level(int seq, int32_t sweep) { return -0.08 + 0.015 * seq + 0.01 * (sweep - 1); }

// ---- the protocol as blocks -----------------------------------------------------------------

struct Node;
using Block = std::vector<Node>;

struct Node {
  enum Kind { Mark, Series, SweepLoop, Sweep, Repeat, Wait, If, Call, Ampl, Quit } kind = Mark;
  int word = 0;
  int seq = 0;
  int count = 1;       // Repeat
  int waitMs = 0;      // Wait
  int average = 0;     // Series: the running average it sets (0: none)
  bool condition = true;
  std::vector<Block> bodies;  // Repeat, SweepLoop (after the Sweep): one; If: then, else
};

struct Case {
  Block main;
  Block sub;  // "Sub", called by Call
};

void Describe(const Block& block, int level, std::ostringstream& out) {
  const std::string pad(size_t(level) * 2, ' ');
  for (const Node& n : block) {
    out << pad;
    switch (n.kind) {
    case Node::Mark: out << "Mark " << n.word << "\n"; break;
    case Node::Series:
      out << "Series " << kSequences[n.seq].name;
      if (n.average > 0) out << " average " << n.average;
      out << "\n";
      break;
    case Node::Sweep:
      out << "Sweep " << kSequences[n.seq].name;
      if (n.average > 0) out << " average " << n.average;
      out << "\n";
      break;
    case Node::SweepLoop:
      out << "REPEAT sweeps\n" << pad << "  Sweep " << kSequences[n.seq].name;
      if (n.average > 0) out << " average " << n.average;
      out << "\n";
      Describe(n.bodies[0], level + 1, out);
      out << pad << "END_REPEAT\n";
      break;
    case Node::Repeat:
      out << "REPEAT " << n.count << "\n";
      Describe(n.bodies[0], level + 1, out);
      out << pad << "END_REPEAT\n";
      break;
    case Node::Wait: out << "Wait " << n.waitMs << " ms\n"; break;
    case Node::If:
      out << "IF " << n.condition << "\n";
      Describe(n.bodies[0], level + 1, out);
      out << pad << "ELSE\n";
      Describe(n.bodies[1], level + 1, out);
      out << pad << "END_IF\n";
      break;
    case Node::Call: out << "Call Sub\n"; break;
    case Node::Ampl: out << "Amplifier\n"; break;
    case Node::Quit: out << "BREAK protocol\n"; break;
    }
  }
}

std::string Describe(const Case& c) {
  std::ostringstream out;
  out << "Main:\n";
  Describe(c.main, 1, out);
  out << "Sub:\n";
  Describe(c.sub, 1, out);
  return out.str();
}

class Generator {
 public:
  // quit: BREAK out of the protocol may come (stepping leaves it out: after it a further step
  // begins the protocol again at its first event).
  explicit Generator(uint32_t seed, bool quit = true) : rng_(seed), quit_(quit) {}
  Case Make() {
    Case c;
    inSub_ = true;
    c.sub = MakeBlock(0, false, 2);
    inSub_ = false;
    c.main = MakeBlock(0, false, 5);
    return c;
  }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Block MakeBlock(int depth, bool inSweepLoop, int maxLength) {
    Block b;
    const int length = Uniform(depth == 0 ? 1 : 0, maxLength);
    for (int i = 0; i < length; ++i) {
      Node n;
      const int pick = Uniform(0, 99);
      n.seq = Uniform(0, kSequenceCount - 1);
      if (pick < 25) {
        n.kind = Node::Mark;
      } else if (pick < 45 && !inSweepLoop) {
        // (A series of its own inside a sweep loop ends the loop's count: not generated.)
        n.kind = Node::Series;
        // (Three would not fit the interval of "H" gap-free: refused, with its message.)
        if (Uniform(0, 3) == 0) n.average = 2;
      } else if (pick < 55 && !inSweepLoop) {
        n.kind = Node::SweepLoop;
        if (Uniform(0, 3) == 0) n.average = 2;
        n.bodies.push_back(MakeBlock(depth + 1, true, 2));
      } else if (pick < 63 && !inSweepLoop) {
        n.kind = Node::Sweep;
        if (Uniform(0, 3) == 0) n.average = 2;
      } else if (pick < 73 && depth < 2 && !inSweepLoop) {
        n.kind = Node::Repeat;
        n.count = Uniform(1, 2);
        n.bodies.push_back(MakeBlock(depth + 1, false, 3));
      } else if (pick < 75 && quit_) {
        n.kind = Node::Quit;
      } else if (pick < 78) {
        // Refused while a gap-free stream runs: the run ends there.
        n.kind = Node::Ampl;
      } else if (pick < 83) {
        n.kind = Node::Wait;
        n.waitMs = Uniform(0, 30);
      } else if (pick < 93 && depth < 2) {
        n.kind = Node::If;
        n.condition = Uniform(0, 1) == 1;
        n.bodies.push_back(MakeBlock(depth + 1, inSweepLoop, 2));
        n.bodies.push_back(MakeBlock(depth + 1, inSweepLoop, 2));
      } else if (!inSub_ && !inSweepLoop) {
        n.kind = Node::Call;
      } else {
        n.kind = Node::Mark;
      }
      if (n.kind == Node::Mark) n.word = ++words_;
      b.push_back(n);
    }
    return b;
  }

  std::mt19937 rng_;
  const bool quit_;
  int words_ = 0;
  bool inSub_ = false;
};

void Flatten(const Block& block, int16_t level) {
  for (const Node& n : block) {
    auto add = [&](ProtocolEventKind kind, int16_t l,
                   const std::function<void(ProtocolEventRecord&)>& edit) {
      return qm::test::AddProtocolEvent(kind, l, edit);
    };
    auto sequence = [&](ProtocolEventRecord& r) {
      Assign_Strings(r.Params.Series.SeqName, kSequences[n.seq].name, 31);
      Assign_Strings(r.Params.Series.BreakKeys, "x", 79);
      BreakKeyNameToKeys_ProtProcs(r.Params.Series);
    };
    auto averaged = [&](ProtocolEventRecord& r) {
      sequence(r);
      r.Params.Series.AvgGiven = n.average > 0 ? 1 : 0;
      r.Params.Series.AvgCount = n.average;
    };
    switch (n.kind) {
    case Node::Mark:
      // An Analysis event marks the place: one of the kinds a gap-free stream allows.
      add(K::Analysis, level, [&](ProtocolEventRecord& r) { r.Params.Analysis.GraphSet1 = int16_t(n.word); });
      break;
    case Node::Series: add(K::Series, level, averaged); break;
    case Node::Sweep: add(K::Sweep, level, averaged); break;
    case Node::SweepLoop:
      add(K::Repeat, level, [](ProtocolEventRecord& r) { r.Params.Repeat.RepeatMode = 2; });
      add(K::Sweep, int16_t(level + 1), averaged);
      Flatten(n.bodies[0], int16_t(level + 1));
      add(K::EndRepeat, int16_t(level + 1), nullptr);
      break;
    case Node::Repeat:
      add(K::Repeat, level, [&](ProtocolEventRecord& r) { r.Params.Repeat.RepeatCount = n.count; });
      Flatten(n.bodies[0], int16_t(level + 1));
      add(K::EndRepeat, int16_t(level + 1), nullptr);
      break;
    case Node::Wait:
      add(K::Wait, level, [&](ProtocolEventRecord& r) {
        r.Params.Wait.WaitMode = 0;
        r.Params.Wait.WaitTime = n.waitMs * 1e-3;
      });
      break;
    case Node::If:
      add(K::If, level, [&](ProtocolEventRecord& r) { r.Params.If.IfLeftSource = n.condition ? 17 : 18; });
      Flatten(n.bodies[0], int16_t(level + 1));
      add(K::Else, int16_t(level + 1), nullptr);
      Flatten(n.bodies[1], int16_t(level + 1));
      add(K::EndIf, int16_t(level + 1), nullptr);
      break;
    case Node::Ampl:
      add(K::Amplifier, level, nullptr);
      break;
    case Node::Quit:
      add(K::Break, level, [](ProtocolEventRecord& r) { r.Params.Break.BreakTarget = 0; });
      break;
    case Node::Call:
      add(K::Chain, level, [](ProtocolEventRecord& r) {
        Assign_Strings(r.Params.Text.Text, "Sub", 79);
        r.Params.Text.Flag1 = 1;
      });
      break;
    }
  }
}

// ---- the interpretation ---------------------------------------------------------------------

// The series a run stores, each as its sequence and sweep count, and what each mark (an Analysis event) saw:
// the series stored so far and the sweeps of the last one.
struct Outcome {
  std::vector<std::pair<int, int32_t>> series;
  std::vector<std::string> seen;
  // Of each series of a Series event: the time from one sweep's start to the next, its
  // interval times the running average (0: not looked at).
  std::vector<double> spacing;
};

std::string Show(const Outcome& o) {
  std::ostringstream out;
  out << "series:";
  for (const auto& [seq, sweeps] : o.series)
    out << " " << (seq >= 0 ? kSequences[seq].name : "(unknown label)") << "x" << sweeps;
  out << "  marks:";
  for (const std::string& s : o.seen) out << " " << s;
  return out.str();
}

class Interpreter {
 public:
  // stepped: the protocol is gone through with the editor's Step, whose end after each
  // event ends a sweep-wise series too: every Sweep event starts a series of its own, and a
  // sweep loop makes one pass.
  explicit Interpreter(const Case& c, bool stepped = false) : case_(c), stepped_(stepped) {}
  Outcome Run() {
    Exec(case_.main);
    return out_;
  }

 private:
  // A sweep-wise series that waits for its next Sweep event: its sequence, or -1.
  int pausedSeq_ = -1;

  void NewSeries(int seq) {
    out_.series.emplace_back(seq, 0);
    out_.spacing.push_back(0.0);
  }
  void Sweep(int seq) {
    const bool goesOn = !stepped_ && pausedSeq_ == seq && !out_.series.empty() &&
                        out_.series.back().second < kSequences[seq].sweeps;
    if (!goesOn) NewSeries(seq);
    ++out_.series.back().second;
    pausedSeq_ = seq;
  }

  // An event refused while a gap-free stream runs ended the run.
  bool aborted_ = false;

  void Exec(const Block& block) {
    for (const Node& n : block) {
      if (aborted_) return;
      switch (n.kind) {
      case Node::Quit:
        aborted_ = true;
        break;
      case Node::Ampl:
        // A sweep-wise gap-free series that has sweeps to come keeps its stream running.
        aborted_ = !stepped_ && pausedSeq_ >= 0 && kSequences[pausedSeq_].gapFree &&
                   out_.series.back().second < kSequences[pausedSeq_].sweeps;
        break;
      case Node::Mark:
        out_.seen.push_back(std::to_string(n.word) + ":" + std::to_string(out_.series.size()) + "/" +
                            std::to_string(out_.series.empty() ? 0 : out_.series.back().second));
        break;
      case Node::Series:
        pausedSeq_ = -1;
        NewSeries(n.seq);
        out_.series.back().second = kSequences[n.seq].sweeps;
        // (A gap-free stream holds the averaged sweeps back to back and spaces the sweeps at
        // the interval.)
        out_.spacing.back() = kSequences[n.seq].interval *
                              (n.average > 0 && !kSequences[n.seq].gapFree ? n.average : 1);
        break;
      case Node::Sweep:
        Sweep(n.seq);
        break;
      case Node::SweepLoop:
        // One pass per sweep up to the last of the series; a Sweep event before the loop
        // that left its series unfinished has the loop go on with that series.
        do {
          Sweep(n.seq);
          Exec(n.bodies[0]);
        } while (!stepped_ && !aborted_ && out_.series.back().second < kSequences[n.seq].sweeps);
        break;
      case Node::Repeat:
        for (int k = 0; k < n.count && !aborted_; ++k) Exec(n.bodies[0]);
        break;
      case Node::Wait:
        break;
      case Node::If:
        Exec(n.bodies[n.condition ? 0 : 1]);
        break;
      case Node::Call:
        Exec(case_.sub);
        break;
      }
    }
  }

  const Case& case_;
  const bool stepped_;
  Outcome out_;
};

// ---- the rig --------------------------------------------------------------------------------

qm::test::SweepRoadRig* rig = nullptr;
double RigNow() { return rig->Now(); }
void RigWait(double seconds) {
  if (seconds > 0) rig->Advance(seconds);
}
std::vector<std::string>* seen = nullptr;
// The control window's "Average" field, read by the runner and the sweep road alike.
int32_t average = 1;
int32_t Average() { return average; }
void SetAverage(int32_t n) { average = n; }
size_t seenBase = 0;  // series stored before the run

class ProtRunRandomSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    qm::test::BeginProtocolRecording(scratch_, "RandomSeries.OR");
    Settings_Setup.MinWaitTime = 0.01;
    Settings_Setup.BreakStore = false;
    qm::test::SetDataFile(dir_.file("random") + ".dat");
    void* poolRoot = qm::test::StartProtocolBoardAndPool("RandomSeriesPool.OR");
    InitModule_GapFree();
    const std::string temp = dir_.file("tmp");
    ASSERT_TRUE(qm::platform::MakeFolder(temp));
    Assign_Strings(Settings_Setup.TempPath, temp.c_str(), int(sizeof Settings_Setup.TempPath) - 1);
    for (int k = 0; k < kSequenceCount; ++k) MakeSequence(poolRoot, k);

    rig_ = std::make_unique<qm::test::SweepRoadRig>(&clock_);
    rig = rig_.get();
    qm::SweepRoad().Wait = RigWait;

    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock_);
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    c.ModelCellOn = false;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
    clock_.SetAutoStep(20000);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    InitModule_ProtRun();
  }
  void TearDown() override {
    qm::test::StopProtocolRecording(clock_);
    rig_.reset();
    rig = nullptr;
    Settings_Setup = savedSettings_;
    State_StimBase = {};
    qm::ResetAlertScript();
  }

  static void MakeSequence(void* poolRoot, int k) {
    const SequenceShape& shape = kSequences[k];
    StimulationRecord* s = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, poolRoot, shape.name);
    s->SampleInterval = shape.sampleInterval;
    s->GapFreeMode = shape.gapFree;
    s->TriggerMode = shape.trigger;
    s->NumberSweeps = shape.sweeps;
    s->NumberLeaks = 0;
    s->SweepInterval = shape.interval;
    s->NoStartWait = !shape.startWait;
    s->Valid = true;
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    c->LeakStoreMode = 0;
    c->LeakOn = false;
    for (int g = 1; g <= 3; ++g) {
      auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(c, g));
      seg->Duration = shape.durations[g - 1];
      seg->Voltage = g == 2 ? Level(k, 1) : 0.0;
      seg->VIncMode = IncrementMode::Increase;
      seg->DeltaVIncrement = g == 2 ? 0.01 : 0.0;
      seg->DeltaVFactor = 1.0;
      seg->TIncMode = IncrementMode::Increase;
      seg->DeltaTIncrement = 0;
      seg->DeltaTFactor = 1.0;
    }
    ComputeChannelIsFixed_CheckStim(s, c);
  }


  // Every sweep kept from the file's series `from` (0-based, in file order) on, loaded from
  // the file: its points and its samples in the first and second segment. Empty when all
  // are right, else the first that is not.
  static std::string CheckSamples(size_t from) {
    BufferHandle heap = Create_Buffer("RandomSeriesSamples", 2);
    void* root = State_StimBase.CurrTree->DataRoot;
    std::string wrong;
    size_t index = 0;
    for (int32_t g = 1; g <= Entries_Tree(root) && wrong.empty(); ++g)
      for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)) && wrong.empty(); ++se) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, g), se));
        if (series->Label[0] == '#' || index++ < from) continue;
        int seq = -1;
        for (int k = 0; k < kSequenceCount; ++k)
          if (std::strncmp(series->Label, kSequences[k].name, sizeof series->Label) == 0) seq = k;
        if (seq < 0) return "a series of no sequence";
        const SequenceShape& shape = kSequences[seq];
        int32_t w = 0;
        for (int32_t i = 1; i <= Entries_Tree(series) && wrong.empty(); ++i) {
          auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, i));
          if (sweep->Label[0] == '#') continue;
          ++w;
          auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
          t->DataBuffer = nullptr;
          const std::string where = "series " + std::to_string(index) + " (" + shape.name +
                                    ") sweep " + std::to_string(i) + ": ";
          if (!LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false)) {
            wrong = where + "does not load";
          } else if (t->LoadedPoints != shape.Points() &&
                     !(i == Entries_Tree(series) && t->LoadedPoints > 0 &&
                       t->LoadedPoints < shape.Points())) {
            // (Only the last sweep of a series may be kept cut short, by a break.)
            wrong = where + std::to_string(t->LoadedPoints) + " points";
          } else {
            const auto* f = static_cast<const float*>(t->DataBuffer);
            const int32_t n = t->LoadedPoints;
            // The first segment at 0 V, the second at the level, the third at 0 V again; a
            // point next to a step is not looked at.
            const int32_t step1 = int32_t(std::lround(shape.durations[0] / shape.sampleInterval));
            const int32_t step2 =
                step1 + int32_t(std::lround(shape.durations[1] / shape.sampleInterval));
            auto off = [&](int32_t i) {
              if (i >= n || std::abs(i - step1) < 3 || std::abs(i - step2) < 3) return false;
              const double v = i >= step1 && i < step2 ? Level(seq, w) : 0.0;
              return std::fabs(f[i] - v) > 1.0 / 3200;
            };
            if (off(shape.Middle(0)) || off(shape.Middle(1)) || off(shape.Middle(2)) || off(n - 1))
              wrong = where + std::to_string(f[shape.Middle(0)]) + ", " +
                      std::to_string(f[shape.Middle(1)]) + " V instead of 0, " +
                      std::to_string(Level(seq, w)) + " V";
          }
          DeallocateTrace_DataFile(t);
        }
      }
    Delete_Buffer(heap);
    return wrong;
  }

  // The start times of the sweeps of the file's series `index` (0-based, kept series only).
  static std::vector<double> SweepTimes(size_t index) {
    std::vector<double> t;
    void* root = State_StimBase.CurrTree->DataRoot;
    size_t i = 0;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, g), se));
        if (series->Label[0] == '#' || i++ != index) continue;
        for (int32_t w = 1; w <= Entries_Tree(series); ++w)
          t.push_back(static_cast<SweepRecord*>(Get_Tree(series, w))->Time);
      }
    return t;
  }

  static StimulationRecord* FindSequence(const char* name) {
    for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i) {
      auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
      if (std::strncmp(s->EntryName, name, sizeof s->EntryName) == 0) return s;
    }
    return nullptr;
  }

  static void* LastGroup() {
    void* root = State_StimBase.CurrTree->DataRoot;
    return Entries_Tree(root) == 0 ? nullptr : Get_Tree(root, Entries_Tree(root));
  }
  // Every series of the file: its sequence (by label) and its sweeps.
  static std::vector<std::pair<int, int32_t>> Stored() {
    std::vector<std::pair<int, int32_t>> out;
    void* root = State_StimBase.CurrTree->DataRoot;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t s = 1; s <= Entries_Tree(Get_Tree(root, g)); ++s) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, g), s));
        // A series or sweep whose label starts with "#" was not kept (a break).
        if (series->Label[0] == '#') continue;
        int32_t kept = 0;
        for (int32_t w = 1; w <= Entries_Tree(series); ++w)
          if (static_cast<SweepRecord*>(Get_Tree(series, w))->Label[0] != '#') ++kept;
        int seq = -1;
        for (int k = 0; k < kSequenceCount; ++k)
          if (std::strncmp(series->Label, kSequences[k].name, sizeof series->Label) == 0) seq = k;
        out.emplace_back(seq, kept);
      }
    return out;
  }
  static bool SeenByMark(const AnalysisEventParams& params) {
    const int16_t word = params.GraphSet1;
    const auto stored = Stored();
    const size_t count = stored.size() - seenBase;
    seen->push_back(std::to_string(word) + ":" + std::to_string(count) + "/" +
                    std::to_string(count == 0 ? 0 : stored.back().second));
    return true;
  }

  // Builds the case as the pool, runs "Main" pass by pass (1 ms apart); at pass stopAt (when
  // it comes) the control window asks for runState. With step, "Main" is gone through with
  // the editor's Step instead, one event after the other until the steps pass its end. Gives
  // the outcome, counted from the series stored before.
  Outcome RunCase(const Case& c, int stopAt, uint8_t runState, size_t before, bool step = false) {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    qm::ResetRunnerServices();
    qm::RunServices.now = RigNow;
    qm::RunServices.analysisEvent = SeenByMark;
    qm::RunServices.runningAverage = Average;
    qm::RunServices.setRunningAverage = SetAverage;
    qm::SweepRoad().RunningAverage = Average;
    average = 1;
    // The runner's state is left from the run before, as in the program: a run must leave
    // it ready for the next.
    State_StimBase.RunState = 0;
    EXPECT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Sub");
    Flatten(c.sub, 0);
    EXPECT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
    Flatten(c.main, 0);
    Outcome o;
    seen = &o.seen;
    seenBase = before;
    ProtocolRecord* main = Protocol_ProtBase;
    CurrentEvent_ProtBase = 0;
    int steps = 0;
    auto start = [&] {
      if (step) {
        ++steps;
        const int32_t event = CurrentEvent_ProtBase;
        StartProtocol_ProtRun(event, event, true, true);
      } else {
        StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
      }
    };
    start();
    int pass = 0;
    for (; pass < 200000; ++pass) {
      if (!State_StimBase.ExecutingProtocol && !State_StimBase.AcquiringSeries) {
        if (!step || (Protocol_ProtBase == main && StackIndex_8 == 0 &&
                      Run_5.EventIndex > LastEvent_ProtBase) || steps > 20000)
          break;
        start();
      }
      if (onPass_) onPass_(pass);
      // A trigger comes 20 passes into every wait for one.
      if (AqDescr_StimRun.TriggerWait && ++triggerWait_ % 20 == 0) qm::platform::FireSimItcTrigger();
      if (pass == stopAt && runState != 5) {
        if (runState == 0) StopProtocol_ProtRun();
        else State_StimBase.RunState = runState;
      }
      NextProtocol_ProtRun();
      PeriodicTask_GapFree();  // the main event filter moves a gap-free stream on every pass
      rig->Advance(1e-3);
    }
    EXPECT_LT(pass, 200000) << "the run did not end";
    lastPass_ = pass;
    seen = nullptr;
    const auto stored = Stored();
    for (size_t i = before; i < stored.size(); ++i) o.series.push_back(stored[i]);
    return o;
  }

  qm::platform::ManualSimClock clock_;
  std::unique_ptr<qm::test::SweepRoadRig> rig_;
  qm::test::TempDir dir_;
  std::vector<uint8_t> scratch_;
  SettingsRecord savedSettings_;
  int lastPass_ = 0;  // passes of the last run
  int triggerWait_ = 0;
  std::function<void(int)> onPass_;  // called before each pass with its number
};

// What a stopped run keeps is where the run was: every series before the last one whole, the
// last one with at most its sweeps, and the marks up to the stop.
bool IsPrefix(const Outcome& kept, const Outcome& whole) {
  if (kept.series.size() > whole.series.size() || kept.seen.size() > whole.seen.size())
    return false;
  for (size_t i = 0; i < kept.series.size(); ++i) {
    if (kept.series[i].first != whole.series[i].first) return false;
    const bool last = i + 1 == kept.series.size();
    if (last ? kept.series[i].second > whole.series[i].second
             : kept.series[i].second != whole.series[i].second)
      return false;
  }
  for (size_t i = 0; i < kept.seen.size(); ++i)
    if (kept.seen[i] != whole.seen[i]) return false;
  return true;
}

// The key "x" as the Series and Sweep events hold it.
ProtocolKey BreakKey() {
  SeriesParams p{};
  Assign_Strings(p.BreakKeys, "x", 79);
  BreakKeyNameToKeys_ProtProcs(p);
  return p.BreakKeyList[0];
}

Node Event(Node::Kind kind, const char* sequence) {
  Node n;
  n.kind = kind;
  for (int k = 0; k < kSequenceCount; ++k)
    if (std::strcmp(kSequences[k].name, sequence) == 0) n.seq = k;
  return n;
}

// A Sweep event of a gap-free sequence leaves its series paused after the sweep while the
// stream runs on; a series of another sequence that starts then must record its own samples
// (it read the old stream's), and a long sweep read chunk by chunk must end (it waited for the
// stream forever).
TEST_F(ProtRunRandomSeriesTest, ASeriesAfterAPausedGapFreeSweepRecordsItsOwnSamples) {
  const std::vector<std::vector<Node>> cases = {
      {Event(Node::Sweep, "H"), Event(Node::Sweep, "B")},
      {Event(Node::Sweep, "G"), Event(Node::Series, "A")},
      {Event(Node::Sweep, "G"), Event(Node::Series, "L")},
  };
  for (const std::vector<Node>& events : cases) {
    Case c;
    c.main = events;
    const size_t before = Stored().size();
    const Outcome o = RunCase(c, -1, 0, before);
    const std::string context = Describe(c) + Show(o);
    EXPECT_EQ(Show(o), Show(Interpreter(c).Run())) << context;
    EXPECT_FALSE(State_StimBase.AcquiringSeries) << context;
    EXPECT_EQ(CheckSamples(before), "") << context;
  }

  // The same when the control window starts a series while the protocol waits after its
  // Sweep event.
  Case c;
  c.main = {Event(Node::Sweep, "G"), Event(Node::Wait, "A")};
  c.main[1].waitMs = 200;
  bool started = false;
  onPass_ = [&](int pass) {
    if (pass == 50) started = StartSeq_ProtRun(FindSequence("A"), false, true);
  };
  const size_t before = Stored().size();
  const Outcome o = RunCase(c, -1, 0, before);
  onPass_ = nullptr;
  EXPECT_TRUE(started);
  EXPECT_EQ(Show(o), "series: Gx1 Ax1  marks:");
  EXPECT_EQ(CheckSamples(before), "");
}

// Stepping through a protocol of series event by event records what running it records,
// except that a step's end also ends a sweep-wise series.
TEST_F(ProtRunRandomSeriesTest, SteppingThroughRandomProtocolsRecordsWhatARunRecords) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 1214;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 50;
  std::mt19937 seeds(kSeed);
  for (int i = 0; i < kCases; ++i) {
    const uint32_t seed = seeds();
    const Case c = Generator(seed, false).Make();
    const Outcome expected = Interpreter(c, true).Run();
    const size_t before = Stored().size();
    const Outcome actual = RunCase(c, -1, 0, before, true);
    const std::string context = "case " + std::to_string(i) + ", seed " + std::to_string(seed) +
                                "\n" + Describe(c) + "alerts: " +
                                (qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().back()) +
                                (qm::AlertsShown().empty() ? "" : " / " + qm::AlertsShown().back());
    ASSERT_EQ(Show(actual), Show(expected)) << context;
    ASSERT_FALSE(State_StimBase.AcquiringSeries) << context;
    ASSERT_EQ(CheckSamples(before), "") << context;
  }
}

TEST_F(ProtRunRandomSeriesTest, RandomProtocolsStoreWhatTheirBlocksSayAndAStopKeepsAPrefix) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 1214;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 100;
  std::mt19937 seeds(kSeed);
  for (int i = 0; i < kCases; ++i) {
    const uint32_t seed = seeds();
    std::mt19937 choice(seed);
    const Case c = Generator(seed).Make();
    const Outcome expected = Interpreter(c).Run();
    // One case in five runs undisturbed, one is held (Wait, 1) for a while at a random pass
    // and then let go, which must not change what it does; the others are, at a random pass,
    // stopped (3), broken off (4), cut short by Next (2), ended from outside the runner (0)
    // or given the break key of the Series and Sweep events (5).
    const int mode = int(choice() % 10);
    const int stopAt = mode < 2 ? -1 : int(choice() % 1500);
    const uint8_t runState =
        mode == 2 ? 3 : mode == 3 ? 4 : mode == 4 ? 2 : mode == 5 ? 0 : mode == 6 ? 5 : 1;
    const int holdFor = 1 + int(choice() % 300);
    // A break keeps the sweep it cut short, or drops it.
    Settings_Setup.BreakStore = choice() % 2 == 0;
    if (runState == 5)
      onPass_ = [&](int pass) {
        if (pass != stopAt) return;
        const ProtocolKey key = BreakKey();
        LastKeyCode_ANSIBase = key.KeyCode;
        LastCharacter_ANSIBase = char(key.Char);
      };
    if (runState == 1)
      onPass_ = [&](int pass) {
        if (pass == stopAt + holdFor && State_StimBase.RunState == 1) State_StimBase.RunState = 0;
      };
    const size_t before = Stored().size();
    qm::console_record::Clear();
    const Outcome actual = RunCase(c, stopAt, runState, before);
    onPass_ = nullptr;
    const std::string context = "case " + std::to_string(i) + ", seed " + std::to_string(seed) +
                                (stopAt < 0 ? std::string()
                                            : ", run state " + std::to_string(runState) +
                                                  " at pass " + std::to_string(stopAt)) +
                                "\n" + Describe(c) + "expected " + Show(expected) +
                                "\nactual   " + Show(actual) + "\nalerts: " +
                                (qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().back()) +
                                (qm::AlertsShown().empty() ? "" : " / " + qm::AlertsShown().back()) +
                                "\nconsole: " + qm::console_record::Text();
    if (stopAt < 0 || stopAt >= lastPass_ || runState == 1) {
      ASSERT_EQ(Show(actual), Show(expected)) << context;
      // (A hold delays the sweep after it.)
      for (size_t k = 0; k < expected.spacing.size() && runState != 1; ++k) {
        if (expected.spacing[k] <= 0) continue;
        const std::vector<double> t = SweepTimes(before + k);
        for (size_t w = 1; w < t.size(); ++w)
          ASSERT_NEAR(t[w] - t[w - 1], expected.spacing[k], 2e-3)
              << "series " << k + 1 << ", sweep " << w + 1 << "\n" << context;
      }
    } else if (runState != 2 && runState != 5) {
      ASSERT_TRUE(IsPrefix(actual, expected)) << context;
    }
    for (const auto& [seq, sweeps] : actual.series) {
      ASSERT_GE(seq, 0) << context;
      ASSERT_LE(sweeps, kSequences[seq].sweeps) << context;
      ASSERT_GT(sweeps, 0) << context;
    }
    ASSERT_FALSE(State_StimBase.AcquiringSeries) << context;
    ASSERT_EQ(AqDescr_StimRun.Stimulation, nullptr) << context;
    ASSERT_EQ(average, 1) << "the running average of a Series event stays\n" << context;

    ASSERT_EQ(CheckSamples(before), "") << context;

    // After it a new protocol starts and stores its series.
    State_StimBase.RunState = 0;
    Case next;
    Node series;
    series.kind = Node::Series;
    series.seq = 1;
    next.main.push_back(series);
    const size_t now = Stored().size();
    const Outcome after = RunCase(next, -1, 0, now);
    ASSERT_EQ(Show(after), "series: Bx3  marks:") << context;
    ASSERT_EQ(CheckSamples(now), "") << context;
  }

  // The file, closed and opened again, holds every sweep kept, whole, with the samples of its
  // sequence and sweep number.
  const auto stored = Stored();
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  ASSERT_EQ(Stored(), stored);
  EXPECT_EQ(CheckSamples(0), "");
}

}  // namespace
