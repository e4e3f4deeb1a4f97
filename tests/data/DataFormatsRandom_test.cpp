// Randomized round trips of stored traces against a small model kept beside the program: random
// trees of sweeps whose traces use every stored format, scaling and byte order, stored one by
// one, gathered, or written as another writer lays them out (plain or interleaved in shared
// blocks); then closed, reopened, converted, compressed, replaced, removed, rebuilt, merged and
// exported to the old format and back, and every time loaded in random ranges and compared
// sample by sample, with the Y range and checksum the model expects. Damaged copies of such
// sets (cut, bytes changed) open with what they hold or are refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Convert8to9.h"
#include "Convert9to8.h"
#include "DataFileV8.h"
#include "DataSetRig.h"
#include "DataTempFile.h"
#include "FileMerge.h"
#include "IOBytes.h"
#include "PgfPool.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "Stim.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "SystemServices.h"
#include "TreeFiles.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

constexpr int32_t kMaxPoints = 5000;  // the state's sample limit; some traces are longer

int32_t Bpp(uint8_t format) { return format == 0 ? 2 : format == 3 ? 8 : 4; }

// What one trace holds: its stored numbers and how they read as REAL.
struct Model {
  uint8_t format = 0;
  double factor = 1, offset = 0;  // offset: the raw offset, which only integer formats add
  std::vector<double> values;     // the stored numbers
  int64_t extent = 0;             // end of the trace's bytes in its file

  float Real(size_t i) const {
    return float(values[i] * factor + (format <= 1 ? offset : 0.0));
  }
  // The stored samples in this machine's byte order.
  std::string Bytes() const {
    std::string b(values.size() * size_t(Bpp(format)), '\0');
    for (size_t i = 0; i < values.size(); ++i) {
      char* p = &b[i * size_t(Bpp(format))];
      const double v = values[i];
      if (format == 0) { const int16_t x = int16_t(v); std::memcpy(p, &x, 2); }
      if (format == 1) { const int32_t x = int32_t(v); std::memcpy(p, &x, 4); }
      if (format == 2) { const float x = float(v); std::memcpy(p, &x, 4); }
      if (format == 3) std::memcpy(p, &v, 8);
    }
    return b;
  }
  // Words of 16 bits for int16 samples, else of 32 bits, read low byte first, summed.
  uint32_t Checksum() const {
    const std::string b = Bytes();
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    uint32_t sum = 0;
    if (format == 0) {
      for (size_t i = 0; i + 1 < b.size(); i += 2) sum += uint32_t(p[i] | p[i + 1] << 8);
    } else {
      for (size_t i = 0; i + 3 < b.size(); i += 4)
        sum += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
               uint32_t(p[i + 3]) << 24;
    }
    return sum;
  }
};

// The stored number of a REAL value: (value - offset) / factor, integers rounded to nearest and
// held to the format's range, a non-number 0.
double StoredOf(uint8_t format, float real, double factor, double offset) {
  const double x = (double(real) - (format <= 1 ? offset : 0.0)) / factor;
  auto held = [&](double lo, double hi) {
    if (std::isnan(x)) return 0.0;
    return std::clamp(std::nearbyint(x), lo, hi);
  };
  if (format == 0) return held(-32768, 32767);
  if (format == 1) return held(-2147483648.0, 2147483647.0);
  if (format == 2) return double(float(x));
  return x;
}

class DataFormatsRandomTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    Limit(kMaxPoints);
    State_StimBase.GLPMode = false;
  }
  void TearDown() override {
    State_StimBase.GLPMode = false;
    DataSetRig::TearDown();
  }

  int32_t Pick(int32_t n) { return int32_t(rng() % uint32_t(n)); }
  bool Chance(int32_t in) { return Pick(in) == 0; }

  // A trace of random format and scaling with `n` stored numbers.
  Model RandomModel(int32_t n) {
    Model m;
    m.format = uint8_t(Pick(4));
    const double factors[] = {1, 0.5, 1.0 / 32768, 3.2e-3, 1e-12, -2.5, 1e5, 0.1};
    m.factor = factors[Pick(8)];
    const double offsets[] = {0, 0, 0.25, -1e-3, 7};
    m.offset = offsets[Pick(5)];
    for (int32_t i = 0; i < n; ++i) {
      double v = 0;
      switch (m.format) {
        case 0: v = double(Pick(65536) - 32768); break;
        case 1: v = double(int32_t(rng())); break;
        case 2: v = double(float((double(rng()) - 2147483648.0) * 1e-6)); break;
        default: v = (double(rng()) - 2147483648.0) * 1.3e-7; break;
      }
      if (m.format >= 2 && Chance(200)) v = std::numeric_limits<double>::quiet_NaN();
      m.values.push_back(v);
    }
    if (Chance(6)) std::fill(m.values.begin(), m.values.end(), m.values.empty() ? 0 : m.values[0]);
    return m;
  }
  // The record of a new trace that the program stores from the REAL values `reals`.
  void PrepareStore(TraceRecord* t, Model& m, std::vector<float>& reals) {
    t->DataFormat = m.format;
    t->DataFactor = m.factor;
    t->WorkFactor = Chance(2) ? m.factor : 0;
    t->RawOffset = m.offset;
    t->XInterval = 1e-4;
    reals.resize(m.values.size());
    for (size_t i = 0; i < reals.size(); ++i) {
      reals[i] = m.Real(i);
      if (Chance(50)) reals[i] = float((double(rng()) - 2147483648.0) * 1e-3);  // any value
      m.values[i] = StoredOf(m.format, reals[i], m.factor, m.offset);
    }
    t->DataBuffer = reals.data();
    t->DataPoints = t->LoadedPoints = int32_t(reals.size());
  }

  // Writes `bytes` at the write position of the open data file, as another writer did.
  void WriteRaw(const std::string& bytes) {
    TreeHandle& s = Set();
    ASSERT_TRUE(SetPosition_IOBytes(s.DataFile, 0, s.WritePosition));
    int32_t n = int32_t(bytes.size());
    ASSERT_TRUE(Write_IOBytes(s.DataFile, n, bytes.data()));
    s.WritePosition += int32_t(bytes.size());
    SamplesWritten_DataFile();
  }
  // Byte order of a hand-written trace: its samples swapped when `other`.
  static std::string InOrder(std::string b, int32_t bpp, bool other, TraceRecord* t) {
    if (other) SwapArray_Bytes(bpp, b.data(), b.data(), int32_t(b.size()) / bpp);
    SetByteOrder_DataFile(*t, other == IsLittleEndian());
    return b;
  }

  // Records one sweep of 1 .. 4 random traces under `series` in one of four ways.
  void RecordSweep(GroupRecord* group, SeriesRecord* series) {
    TreeHandle& s = Set();
    SweepRecord* sweep = nullptr;
    ASSERT_TRUE(AddSweep_TreeTools(s.DataTree, series, sweep, 0));
    const int32_t count = oldFormat ? 2 : 1 + Pick(4);
    const int kind = Pick(4);
    // Blocks of one or two samples: traces short enough to keep the file small.
    const bool fine = kind == 3 && Chance(3);
    std::vector<TraceRecord*> traces;
    std::vector<Model> models;
    for (int32_t k = 0; k < count; ++k) {
      TraceRecord* t = nullptr;
      ASSERT_TRUE(AddTrace_TreeTools(s.DataTree, sweep, t, 0));
      int32_t n = Chance(8) ? 1 + Pick(3) : 1 + Pick(fine ? 300 : kMaxPoints + 1000);
      if (kind == 2 && Chance(10)) n = 0;  // a trace kept without samples
      if (oldFormat && k == 1) n = int32_t(models[0].values.size());
      traces.push_back(t);
      models.push_back(RandomModel(n));
      if (oldFormat) {  // what the old format holds: int16 samples without a raw offset
        models.back().format = 0;
        models.back().offset = 0;
        for (double& v : models.back().values) v = double(Pick(65536) - 32768);
      }
    }
    std::vector<std::vector<float>> reals(static_cast<size_t>(count));
    if (kind == 0 || kind == 1) {  // from REAL values, one by one or gathered
      for (int32_t k = 0; k < count; ++k) PrepareStore(traces[k], models[k], reals[k]);
      if (kind == 0) {
        for (TraceRecord* t : traces) ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
      } else {
        // Int16 samples that store unchanged are handed over as they came from the board.
        std::vector<std::vector<int16_t>> board(static_cast<size_t>(count));
        std::vector<const int16_t*> direct(static_cast<size_t>(count), nullptr);
        for (int32_t k = 0; k < count; ++k) {
          const Model& m = models[size_t(k)];
          if (m.format != 0 || m.offset != 0 ||
              !StoresSamplesUnchanged_DataFile(*traces[size_t(k)], m.factor, 0))
            continue;
          for (size_t i = 0; i < m.values.size(); ++i) reals[size_t(k)][i] = m.Real(i);
          board[size_t(k)].assign(m.values.begin(), m.values.end());
          direct[size_t(k)] = board[size_t(k)].data();
        }
        int32_t stored = 0;
        ASSERT_TRUE(StoreAppended_DataFile(traces.data(), count, false, stored,
                                           Chance(2) ? direct.data() : nullptr));
        ASSERT_EQ(stored, count);
      }
      for (size_t k = 0; k < traces.size(); ++k) {
        TraceRecord* t = traces[k];
        EXPECT_EQ(t->DataCRC, State_StimBase.GLPMode ? models[k].Checksum() : 0u);
        models[k].extent = qm::TraceExtent(*t);
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    } else {  // written by another writer: plain, or interleaved in blocks the traces share
      const int64_t start = s.WritePosition;
      std::vector<bool> interleaved(static_cast<size_t>(count));
      std::vector<int64_t> size(static_cast<size_t>(count), 0);
      int64_t plain = 0, skip = 0;
      for (int32_t k = 0; k < count; ++k) {
        TraceRecord* t = traces[k];
        const Model& m = models[k];
        const int32_t bpp = Bpp(m.format), n = int32_t(m.values.size());
        t->DataFormat = m.format;
        t->DataFactor = m.factor;
        t->RawOffset = m.offset;
        t->XInterval = 1e-4;
        t->DataPoints = n;
        interleaved[k] = kind == 3 && !Chance(4);
        if (interleaved[k]) {
          const int32_t perBlock = fine ? 1 + Pick(2) : (n + Pick(5)) / (1 + Pick(5)) + 1;
          size[k] = int64_t(perBlock) * bpp;
          skip += size[k];
        } else {
          t->Data = int32_t(start + plain);
          plain += int64_t(n) * bpp;
        }
      }
      skip += skip > 0 && Chance(2) ? 2 * Pick(9) : 0;
      std::string region(size_t(plain), '\0');
      int64_t within = plain;
      for (int32_t k = 0; k < count; ++k) {
        TraceRecord* t = traces[k];
        Model& m = models[k];
        const int32_t bpp = Bpp(m.format);
        const std::string b = InOrder(m.Bytes(), bpp, Chance(2), t);
        if (!interleaved[k]) {
          std::memcpy(&region[size_t(t->Data - start)], b.data(), b.size());
          m.extent = b.empty() ? 0 : t->Data + int64_t(b.size());  // nothing to hold
          // One block that holds the whole trace is plain too.
          if (Chance(4)) t->InterleaveSize = t->InterleaveSkip = int32_t(b.size());
          continue;
        }
        t->Data = int32_t(start + within);
        t->InterleaveSize = int32_t(size[k]);
        t->InterleaveSkip = int32_t(skip);
        within += size[k];
        const int64_t perBlock = size[k] / bpp;
        for (size_t i = 0; i < m.values.size(); ++i) {
          const int64_t at = t->Data - start + int64_t(i) / perBlock * skip +
                             int64_t(i) % perBlock * bpp;
          if (int64_t(region.size()) < at + bpp) region.resize(size_t(at + bpp), '\xEE');
          std::memcpy(&region[size_t(at)], &b[i * size_t(bpp)], size_t(bpp));
        }
        m.extent = t->Data + int64_t(m.values.size() - 1) / perBlock * skip + size[k];
      }
      int64_t end = start;
      for (const Model& m : models) end = std::max(end, m.extent);
      region.resize(size_t(end - start), '\xEE');
      for (size_t k = 0; k < traces.size(); ++k)
        if (State_StimBase.GLPMode) traces[k]->DataCRC = models[k].Checksum();
      WriteRaw(region);
    }
    if (oldFormat) {  // a main trace and a second one of one stimulus channel
      sweep->StimCount = 1;
      for (int32_t k = 0; k < 2; ++k) {
        traces[size_t(k)]->DAChannel = 1;
        traces[size_t(k)]->AdcChannel = k + 1;
        traces[size_t(k)]->RecordingMode = 3;
        Assign_Strings(traces[size_t(k)]->YUnit, k == 0 ? "A" : "V");
      }
    }
    AppendSweep_FileIO(group, series, sweep, false);
    sweepTraces.push_back(int32_t(models.size()));
    for (Model& m : models) all.push_back(std::move(m));
  }

  // Every trace of the open set in tree order.
  std::vector<std::pair<SweepRecord*, TraceRecord*>> Traces() {
    std::vector<std::pair<SweepRecord*, TraceRecord*>> out;
    for (SweepRecord* w : Sweeps())
      for (void* r : Children(w)) out.push_back({w, static_cast<TraceRecord*>(r)});
    return out;
  }

  // Every trace of the open set against its model: random ranges, the last points, ranges
  // beyond the end, and a whole load with its Y range.
  void CheckAll(const std::string& stage) {
    SCOPED_TRACE(stage);
    const auto traces = Traces();
    ASSERT_EQ(traces.size(), all.size());
    BufferHandle heap = Create_Buffer("Random", 2);
    for (size_t k = 0; k < traces.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "trace " << k);
      auto [sweep, t] = traces[k];
      const Model& m = all[k];
      const int32_t n = int32_t(m.values.size());
      ASSERT_EQ(t->DataPoints, n);
      ASSERT_EQ(t->DataFormat, m.format);
      // A range the program found by itself (at opening, merging) is that of a whole load.
      if (t->ValidYrange) {
        float lo = HUGE_VALF, hi = -HUGE_VALF;
        for (int32_t i = 0; i < std::min(n, kMaxPoints); ++i) {
          const float v = m.Real(size_t(i));
          if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        }
        EXPECT_TRUE(lo < hi && t->YMin == lo && t->YMax == hi)
            << "kept range " << t->YMin << " .. " << t->YMax << " for " << lo << " .. " << hi;
      }
      struct Range { int32_t first, count; };
      std::vector<Range> ranges = {{0, n}, {n - 1, 5}, {n, 1}, {n + Pick(9), 3}, {-1, 4}};
      for (int i = 0; i < 4 && n > 0; ++i) ranges.push_back({Pick(n), 1 + Pick(n + 10)});
      for (const Range& r : ranges) {
        t->DataBuffer = nullptr;
        t->ValidYrange = false;
        const bool loaded =
            LoadRawTrace_DataFile(sweep, t, heap, r.count, r.first, true, false);
        const int32_t expect =
            r.first < 0 || r.first >= n ? 0 : std::min({r.count, n - r.first, kMaxPoints});
        ASSERT_EQ(loaded, expect > 0) << r.first << " + " << r.count;
        if (!loaded) continue;
        ASSERT_EQ(t->LoadedPoints, expect);
        EXPECT_EQ(t->FirstLoadedPoint, r.first);
        const auto* f = static_cast<const float*>(t->DataBuffer);
        float lo = HUGE_VALF, hi = -HUGE_VALF;
        for (int32_t i = 0; i < expect; ++i) {
          const float want = m.Real(size_t(r.first + i));
          ASSERT_TRUE(f[i] == want || (std::isnan(f[i]) && std::isnan(want)))
              << "point " << r.first + i << ": " << f[i] << " for " << want;
          if (!std::isnan(want)) lo = std::min(lo, want), hi = std::max(hi, want);
        }
        EXPECT_EQ(t->ValidYrange, lo < hi);
        if (t->ValidYrange && lo < hi) {
          EXPECT_EQ(t->YMin, lo);
          EXPECT_EQ(t->YMax, hi);
        }
        DeallocateTrace_DataFile(t);
      }
      t->ValidYrange = false;  // the ranges of partial loads are not kept
    }
    Delete_Buffer(heap);
  }

  // A random set of 1 .. 2 groups, 1 .. 3 series each, 1 .. 4 sweeps each.
  void RecordSet() {
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    for (int32_t g = Pick(2) + 1; g > 0; --g) {
      void* root = Set().DataRoot;
      auto* group = static_cast<GroupRecord*>(Get_Tree(root, Entries_Tree(root)));
      if (g == 1 && Chance(2)) {
        // A further group, as the user starts a new cell.
        ASSERT_TRUE(AddGroup_TreeTools(Set().DataTree, Set().DataRoot, group, 0, 0));
      }
      for (int32_t se = Pick(3) + 1; se > 0; --se) {
        SeriesRecord* series = nullptr;
        ASSERT_TRUE(AddSeries_TreeTools(Set().DataTree, group, series, 0));
        for (int32_t w = Pick(4) + 1; w > 0; --w) {
          RecordSweep(group, series);
          if (HasFatalFailure()) return;
        }
      }
    }
  }

  // Compresses the trace by a factor of 2 .. 4 and its model with it.
  void Compress(TraceRecord* t, Model& m) {
    const int32_t factor = 2 + Pick(3);
    // Through a small scratch vector the samples go in many pieces.
    const int32_t room = State_StimBase.ScratchSize;
    if (Chance(2)) State_StimBase.ScratchSize = 8 + Pick(200);
    const bool compressed = CompressTrace_DataFile(t, factor);
    State_StimBase.ScratchSize = room;
    ASSERT_TRUE(compressed) << Said();
    EXPECT_FALSE(IsInterleaved_DataFile(*t));
    EXPECT_EQ(qm::TraceExtent(*t), t->Data + int64_t(t->DataPoints) * Bpp(m.format));
    std::vector<double> reduced;
    for (size_t i = 0; i + size_t(factor) <= m.values.size(); i += size_t(factor)) {
      double sum = 0;
      for (int32_t j = 0; j < factor; ++j) sum += m.values[i + size_t(j)];
      double mean = sum / factor;
      if (m.format == 0) mean = std::clamp(std::round(mean), -32768.0, 32767.0);
      if (m.format == 1) mean = std::clamp(std::round(mean), -2147483648.0, 2147483647.0);
      if (m.format == 2) mean = double(float(mean));
      reduced.push_back(mean);
    }
    m.values = reduced;
    EXPECT_EQ(t->DataCRC, State_StimBase.GLPMode ? m.Checksum() : 0u);
  }

  // A trace computed from a file open read-only: its samples go to the temporary file and
  // live as long as the file stays open.
  void AddComputedTrace() {
    bool useTemp = false;
    ASSERT_TRUE(UseIt_DataTempFile(useTemp)) << Said();
    ASSERT_TRUE(useTemp);
    SweepRecord* sweep = Sweeps().back();
    TraceRecord* t = nullptr;
    ASSERT_TRUE(AddTrace_TreeTools(Set().DataTree, sweep, t, 0));
    t->InTempFile = true;
    Model m = RandomModel(1 + Pick(kMaxPoints));
    std::vector<float> reals;
    PrepareStore(t, m, reals);
    ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true)) << Said();
    t->DataBuffer = nullptr;
    t->LoadedPoints = 0;
    if (m.values.size() >= 8 && Chance(2)) Compress(t, m);
    all.push_back(m);
  }

  // The second trace of a sweep taken as the first one's leak trace: with the leak not
  // subtracted on loading, any range of the first loads as the sum of both where they overlap.
  void LeakAddedBack() {
    Settings_Setup.SubtractLeak = false;
    Settings_Setup.SubtractZero = false;
    Settings_Setup.SubRefSeries = false;
    Settings_Setup.SubTBuffers = false;
    for (int i = 0; i < kTraceSlots_Setup; ++i) Settings_Setup.DigBandwidth[i] = 0;
    BufferHandle heap = Create_Buffer("Leak", 2);
    size_t first = 0;
    for (SweepRecord* w : Sweeps()) {
      const size_t count = size_t(Entries_Tree(w));
      auto* main = static_cast<TraceRecord*>(Get_Tree(w, 1));
      auto* leak = static_cast<TraceRecord*>(Get_Tree(w, 2));
      const Model& mm = all[first];
      first += count;
      if (!leak || main->DataPoints <= 0 || leak->DataPoints <= 0) continue;
      const Model& lm = all[first - count + 1];
      main->LeakTraces = 2;
      main->LeakNumber = 1;
      leak->DataKind |= 2;
      const int32_t n = main->DataPoints;
      const int32_t from = Chance(2) ? 0 : Pick(n), want = 1 + Pick(n);
      main->DataBuffer = nullptr;
      const bool loaded = LoadTrace_DataFile(w, main, heap, want, from, true, false);
      EXPECT_TRUE(loaded) << Said();
      if (loaded) {
        const auto* f = static_cast<const float*>(main->DataBuffer);
        for (int32_t i = 0; i < main->LoadedPoints; ++i) {
          const size_t at = size_t(from + i);
          float want = mm.Real(at);
          if (at < lm.values.size()) want += lm.Real(at);
          ASSERT_TRUE(f[i] == want || (std::isnan(f[i]) && std::isnan(want)))
              << "point " << at << ": " << f[i] << " for " << want;
        }
      }
      DeallocateTrace_DataFile(main);
      main->LeakTraces = main->LeakNumber = 0;
      leak->DataKind &= uint16_t(~2u);
      main->ValidYrange = false;
    }
    Delete_Buffer(heap);
    Settings_Setup.SubtractLeak = true;
  }

  // A changed byte in a trace's samples: a whole load of it fails with a message; put back, it
  // loads again.
  void ChangedSampleFailsItsChecksum() {
    const auto traces = Traces();
    const size_t k = size_t(Pick(int32_t(traces.size())));
    auto [sweep, t] = traces[k];
    if (t->DataPoints > kMaxPoints || t->DataCRC == 0) return;
    FileHandle& file = Set().DataFile;
    uint8_t byte = 0, changed = 0;
    int32_t one = 1;
    ASSERT_TRUE(SetPosition_IOBytes(file, 0, t->Data) && Read_IOBytes(file, one, &byte));
    changed = uint8_t(byte ^ (1 + Pick(255)));
    one = 1;
    ASSERT_TRUE(SetPosition_IOBytes(file, 0, t->Data) && Write_IOBytes(file, one, &changed));
    BufferHandle heap = Create_Buffer("Checked", 2);
    t->DataBuffer = nullptr;
    qm::AlertsShown().clear();
    EXPECT_FALSE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false));
    EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{"CRC Error reading data"});
    DeallocateTrace_DataFile(t);
    Delete_Buffer(heap);
    one = 1;
    ASSERT_TRUE(SetPosition_IOBytes(file, 0, t->Data) && Write_IOBytes(file, one, &byte));
    CheckAll("checksum");
  }

  // Rewrites the closed set's data file header as a machine of the other byte order writes it.
  void HeaderInOtherOrder() {
    const std::string dat = base + ".dat";
    std::string b = ReadFileBytes(dat);
    ASSERT_GE(b.size(), 256u);
    auto swap = [&](size_t at, int bytes) { std::reverse(&b[at], &b[at + size_t(bytes)]); };
    int32_t items = 0;
    std::memcpy(&items, &b[48], 4);
    swap(40, 8);
    swap(48, 4);
    b[52] = char(b[52] ? 0 : 1);
    swap(56, 4);
    swap(60, 4);
    for (int32_t i = 0; i < std::min(items, 10); ++i) {
      swap(size_t(64 + 16 * i), 4);
      swap(size_t(68 + 16 * i), 4);
    }
    WriteFileBytes(dat, b);
  }

  // Compresses some plain traces, converts the open set to the other byte order, writes new
  // samples over some plain traces, converts it back and rebuilds the file, checking every
  // trace after each step.
  void Maintain() {
    // A trace of any layout compressed by a factor of 2 .. 4.
    const auto traces = Traces();
    for (size_t k = 0; k < traces.size(); ++k) {
      TraceRecord* t = traces[k].second;
      Model& m = all[k];
      if (m.values.size() < 8 || !Chance(3)) continue;
      Compress(t, m);
      if (HasFatalFailure()) return;
    }
    CheckAll("compressed");
    // Sweeps removed, and new ones recorded behind what stays.
    for (int i = Pick(3); i > 0 && Sweeps().size() > 1; --i) {
      const std::vector<SweepRecord*> sweeps = Sweeps();
      const size_t w = size_t(Pick(int32_t(sweeps.size())));
      size_t first = 0;
      for (size_t j = 0; j < w; ++j) first += size_t(Entries_Tree(sweeps[j]));
      const size_t count = size_t(Entries_Tree(sweeps[w]));
      ASSERT_TRUE(Remove_FileIO(sweeps[w], true, Chance(2))) << Said();
      all.erase(all.begin() + long(first), all.begin() + long(first + count));
    }
    CheckAll("removed");
    for (int i = Pick(3); i > 0; --i) {
      void* root = Set().DataRoot;
      auto* group = static_cast<GroupRecord*>(Get_Tree(root, Entries_Tree(root)));
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
      if (!series) {
        ASSERT_TRUE(AddSeries_TreeTools(Set().DataTree, group, series, 0));
      }
      RecordSweep(group, series);
      if (HasFatalFailure()) return;
    }
    CheckAll("recorded after removing");
    const bool big = IsLittleEndian();  // the other byte order, then back
    ASSERT_TRUE(ConvertTraces_49(big, false)) << Said();
    CheckAll("converted to the other byte order");
    {  // a sweep recorded into the converted file: its byte orders are mixed now
      void* root = Set().DataRoot;
      auto* group = static_cast<GroupRecord*>(Get_Tree(root, Entries_Tree(root)));
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
      if (!series) {
        ASSERT_TRUE(AddSeries_TreeTools(Set().DataTree, group, series, 0));
      }
      RecordSweep(group, series);
      if (HasFatalFailure()) return;
    }
    // New samples written over a plain trace's own, once it was looked at (and its range
    // found).
    BufferHandle heap = Create_Buffer("Replaced", 2);
    const auto shown = Traces();
    for (size_t k = 0; k < shown.size(); ++k) {
      auto [sweep, t] = shown[k];
      if (IsInterleaved_DataFile(*t) || t->DataPoints <= 0 || !Chance(4)) continue;
      t->DataBuffer = nullptr;
      ASSERT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false));
      DeallocateTrace_DataFile(t);
      std::vector<float> reals;
      Model m = RandomModel(t->DataPoints);
      m.format = all[k].format;
      m.factor = t->DataFactor;
      m.offset = t->RawOffset;
      m.extent = all[k].extent;
      for (double& v : m.values) v = all[k].format == 0 ? double(Pick(65536) - 32768) : v;
      PrepareStore(t, m, reals);
      const int32_t at = t->Data, end = Set().WritePosition;
      ASSERT_TRUE(StoreTrace_DataFile(t, true, false, true)) << Said();
      EXPECT_EQ(t->Data, at);
      EXPECT_EQ(Set().WritePosition, end);
      t->DataBuffer = nullptr;
      t->LoadedPoints = 0;
      all[k] = m;
    }
    Delete_Buffer(heap);
    CheckAll("replaced");
    ASSERT_TRUE(ConvertTraces_49(!big, false)) << Said();
    CheckAll("converted back");
    ASSERT_TRUE(Rebuild_47()) << Said();
    CheckAll("rebuilt");
  }

  // Everything the program said, for a failure's message.
  static std::string Said() {
    std::string out = qm::console_record::Text();
    for (const std::string& l : qm::ConsoleAlertLines()) out += "alert line: " + l + "\n";
    for (const std::string& l : qm::AlertsShown()) out += "alert: " + l + "\n";
    return out;
  }

  // Starts the model of a new set with the seed.
  void Start(uint32_t seed) {
    rng.seed(seed);
    all.clear();
    sweepTraces.clear();
    Use("r" + std::to_string(seed));
  }

  std::mt19937 rng;
  bool oldFormat = false;  // sweeps the old format can hold
  std::vector<Model> all;
  std::vector<int32_t> sweepTraces;  // the number of traces of each recorded sweep, in order
};

const uint32_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

TEST_F(DataFormatsRandomTest, StoredTracesReadBackThroughClosingConvertingAndCompressing) {
  for (uint32_t seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Start(seed);
    Settings_Setup.UseBundle = Chance(2);
    Settings_Setup.FileFlush = int8_t(Pick(3));  // trees written after every sweep, or later
    State_StimBase.GLPMode = Chance(3);
    RecordSet();
    if (HasFatalFailure()) return;
    CheckAll("recorded");
    LeakAddedBack();
    if (State_StimBase.GLPMode) ChangedSampleFailsItsChecksum();
    // Files of GLP mode are never opened for modification: they are maintained while new.
    const bool glp = State_StimBase.GLPMode;
    if (!glp) {
      // Trees written after every sweep: a program stopped without closing loses nothing.
      CloseFiles_FileIO(Settings_Setup.FileFlush != 2 || Chance(2));
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << Said();
      CheckAll("reopened read-only");
      for (int i = 0; i < 1 + Pick(3); ++i) AddComputedTrace();
      CheckAll("computed into the temporary file");
      CloseFiles_FileIO(true);
      EXPECT_FALSE(Exists(base + ".tmp"));
      while (all.size() > size_t(std::accumulate(sweepTraces.begin(), sweepTraces.end(), 0)))
        all.pop_back();
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << Said();
      ASSERT_TRUE(Set().Writable) << Said();
    }
    Maintain();
    if (HasFatalFailure()) return;
    CloseFiles_FileIO(true);
    if (!glp && Chance(2)) HeaderInOtherOrder();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << Said();
    CheckAll("rebuilt and reopened");
    CloseFiles_FileIO(true);
  }
}

// Damaged files: a data file cut at any length opens with exactly the sweeps whose samples it
// holds; tree files cut or changed anywhere, and bundles cut anywhere, either open with sweeps
// that read back as recorded or are refused with a message; never a crash.
TEST_F(DataFormatsRandomTest, DamagedFilesGiveAMessageAndKeepWhatIsIntact) {
  for (uint32_t seed : {7u, 11u, 19u, 42u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Start(seed);
    const bool bundle = seed % 2 == 0;
    Settings_Setup.UseBundle = bundle;
    RecordSet();
    if (HasFatalFailure()) return;
    CloseFiles_FileIO(true);
    const std::string dat = base + ".dat", pul = base + ".pul";
    const std::string wholeDat = ReadFileBytes(dat), wholePul = bundle ? "" : ReadFileBytes(pul);
    const std::vector<Model> recorded = all;
    const std::vector<int32_t> sweeps = sweepTraces;
    // Where each recorded sweep's samples end.
    std::vector<int64_t> ends;
    size_t at = 0;
    for (int32_t n : sweeps) {
      int64_t end = 0;
      for (int32_t k = 0; k < n; ++k) end = std::max(end, recorded[at++].extent);
      ends.push_back(end);
    }
    // Opens the damaged set read-only; when it opens, the sweeps it shows must be recorded
    // sweeps, in order, each read back whole (`kept` of them when given, -2 any number, -3
    // the records themselves may be changed).
    auto open = [&](const std::string& what, int32_t kept) {
      SCOPED_TRACE(what);
      qm::ConsoleAlertLines().clear();
      qm::AlertsShown().clear();
      qm::console_record::Clear();
      if (!OpenFiles_FileIO(true, false, 5, true)) {
        EXPECT_FALSE(qm::ConsoleAlertLines().empty() && qm::AlertsShown().empty())
            << "refused without a message\n" << Said();
        EXPECT_LT(kept, 0) << Said();
        return;
      }
      if (kept == -3) {  // changed records may read as other values, but never crash
        BufferHandle heap = Create_Buffer("Damaged", 2);
        for (auto [w, t] : Traces()) {
          t->DataBuffer = nullptr;
          const size_t said = qm::ConsoleAlertLines().size() + qm::AlertsShown().size();
          if (LoadRawTrace_DataFile(w, t, heap, t->DataPoints, 0, true, true)) {
            DeallocateTrace_DataFile(t);
            continue;
          }
          if (t->DataPoints > 0) {
            EXPECT_GT(qm::ConsoleAlertLines().size() + qm::AlertsShown().size(), said)
                << "a trace of format " << int(t->DataFormat) << " failed to load silently";
          }
        }
        Delete_Buffer(heap);
        CloseFiles_FileIO(false);
        return;
      }
      // The shown sweeps, matched in order to the recorded ones by their trace counts.
      all.clear();
      size_t first = 0, sweep = 0;
      int32_t shown = 0;
      for (SweepRecord* w : Sweeps()) {
        while (sweep < sweeps.size() && sweeps[sweep] != Entries_Tree(w))
          first += size_t(sweeps[sweep++]);
        ASSERT_LT(sweep, sweeps.size()) << "a sweep that was never recorded";
        for (int32_t k = 0; k < sweeps[sweep]; ++k) all.push_back(recorded[first + size_t(k)]);
        first += size_t(sweeps[sweep++]);
        ++shown;
      }
      if (kept >= 0) {
        EXPECT_EQ(shown, kept) << Said();
      }
      CheckAll("damaged");
      CloseFiles_FileIO(false);
    };
    for (int i = 0; i < 6; ++i) {
      const int64_t cut = 256 + Pick(int32_t(wholeDat.size()) - 256);
      WriteFileBytes(dat, wholeDat.substr(0, size_t(cut)));
      int32_t held = 0;
      for (int64_t end : ends) held += end <= cut ? 1 : 0;
      open("data file cut at " + std::to_string(cut), bundle ? -1 : held);
      WriteFileBytes(dat, wholeDat);
      if (HasFatalFailure()) return;
    }
    // The data file's header with bytes changed: a separate set's sweeps keep their samples
    // (their places are counted from the file's first byte); a bundle's item table may point
    // anywhere.
    for (int i = 0; i < 6; ++i) {
      std::string b = wholeDat;
      const int32_t at = Pick(256);
      b[size_t(at)] ^= char(1 + Pick(255));
      WriteFileBytes(dat, b);
      open("header byte " + std::to_string(at) + " changed", bundle ? -3 : -2);
      WriteFileBytes(dat, wholeDat);
      if (HasFatalFailure()) return;
    }
    const std::string& trees = bundle ? wholeDat : wholePul;
    const std::string& treePath = bundle ? dat : pul;
    // A bundle's trees lie behind its samples.
    int64_t treeStart = 0;
    if (bundle) treeStart = ends.empty() ? 256 : *std::max_element(ends.begin(), ends.end());
    for (int i = 0; i < 12; ++i) {
      std::string b = trees;
      const int64_t from = treeStart + Pick(int32_t(b.size() - size_t(treeStart)));
      std::string what;
      if (i % 3 == 0) {
        b.resize(size_t(from));
        what = "tree cut at " + std::to_string(from);
      } else {
        for (int j = 0; j < 1 + i % 3; ++j)
          b[size_t(treeStart + Pick(int32_t(b.size() - size_t(treeStart))))] ^= char(1 + Pick(255));
        what = "tree bytes changed from " + std::to_string(from);
      }
      WriteFileBytes(treePath, b);
      open(what, i % 3 == 0 ? -2 : -3);
      WriteFileBytes(treePath, trees);
      if (HasFatalFailure()) return;
    }
  }
}

// A random set merged into another: the merged sweeps follow the set's own and read as they
// were recorded, after closing and reopening too.
TEST_F(DataFormatsRandomTest, RandomSetsMergeIntoEachOther) {
  for (uint32_t seed : {4u, 6u, 10u, 12u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Start(seed + 1000);
    Use("m" + std::to_string(seed));
    const std::string merged = base + ".dat";
    Settings_Setup.UseBundle = Chance(2);
    RecordSet();
    if (HasFatalFailure()) return;
    CloseFiles_FileIO(true);
    const std::vector<Model> other = all;
    Start(seed);
    Settings_Setup.UseBundle = Chance(2);
    RecordSet();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Merge_FileMerge(merged.c_str())) << Said();
    all.insert(all.end(), other.begin(), other.end());
    CheckAll("merged");
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << Said();
    CheckAll("merged and reopened");
    CloseFiles_FileIO(true);
  }
}

// Sweeps of int16 traces, stored in any layout and byte order, exported to the old format and
// merged back: the merged sweeps read as the exported ones.
TEST_F(DataFormatsRandomTest, SweepsExportedToTheOldFormatMergeBackUnchanged) {
  InitModule_StimFile();
  InitOldModules_Convert8to9();
  const SettingsRecord saved = Settings_Setup;
  Settings_Setup.ExpTrace1 = 1;
  Settings_Setup.ExpTrace2 = 2;
  oldFormat = true;
  // Seed 205 exports sweeps of a few points: an old raw-data file shorter than a header.
  for (uint32_t seed : {3u, 9u, 205u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Start(seed);
    Settings_Setup.UseBundle = false;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << Said();
    StimulationRecord* stimulation =
        GenDefStimulus_PgfPool(Set().StimTree, Set().StimRoot, "IV");
    ASSERT_NE(stimulation, nullptr);
    stimulation->SampleInterval = 1e-4;
    auto* group = static_cast<GroupRecord*>(Get_Tree(Set().DataRoot, 1));
    for (int32_t se = Pick(2) + 1; se > 0; --se) {
      SeriesRecord* series = nullptr;
      ASSERT_TRUE(AddSeries_TreeTools(Set().DataTree, group, series, 0));
      for (int32_t w = Pick(3) + 1; w > 0; --w) RecordSweep(group, series);
      if (HasFatalFailure()) return;
    }
    for (SweepRecord* w : Sweeps())
      for (int32_t k = 1; k <= 2; ++k) static_cast<TraceRecord*>(Get_Tree(w, k))->TraceCount = k;
    CheckAll("recorded");

    TreePtr oldPulsed = Define_Tree("ExportPul.OR", Levels_PulsedV8, RamSizes_PulsedV8,
                                    FileSizes_PulsedFileV8, FileToRam_PulsedFileV8,
                                    RamToFile_PulsedFileV8, RecordInit_PulsedFile);
    TreePtr oldStim = Define_Tree("ExportStim.OR", Levels_StimV8, RamSizes_StimV8,
                                  FileSizes_StimFileV8, FileToRam_StimFileV8,
                                  RamToFile_StimFileV8, RecordInit_StimFile);
    void* oldStimRoot = nullptr;
    V8RootRecord* oldRoot = nullptr;
    const std::string target = dir.file("old" + std::to_string(seed) + ".dat");
    bool ok = ConvertStimRoot_Convert9to8(nullptr, oldStim, oldStimRoot) &&
              Open_DataFileV8(target.c_str()) &&
              ConvertPulsedRoot_Convert9to8(static_cast<RootRecord*>(Set().DataRoot), oldPulsed,
                                            oldRoot);
    V8GroupRecord* og = nullptr;
    ok = ok && ConvertPulsedGroup_Convert9to8(group, oldPulsed, oldRoot, og);
    for (int32_t s = 1; ok && s <= Entries_Tree(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
      StimV8SequenceRecord* q = nullptr;
      V8SeriesRecord* os = nullptr;
      ok = ConvertPulsedSeries_Convert9to8(series, oldPulsed, og, oldStim, oldStimRoot, q, os);
      for (int32_t w = 1; ok && w <= Entries_Tree(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
        V8SweepRecord* ow = nullptr;
        ok = ConvertPulsedSweep_Convert9to8(sweep, oldPulsed, os, q, ow) &&
             StoreSweepData_DataFileV8(sweep, ow);
      }
    }
    ok = Close_DataFileV8() && ok;
    const std::string pul = dir.file("old" + std::to_string(seed) + ".pul");
    const std::string pgf = dir.file("old" + std::to_string(seed) + ".pgf");
    ok = ok && Store_TreeFiles(pul.c_str(), int(pul.size()) - 1, nullptr, oldPulsed, true) == 0 &&
         Store_TreeFiles(pgf.c_str(), int(pgf.size()) - 1, nullptr, oldStim, true) == 0;
    Shutdown_Tree(oldPulsed);
    Shutdown_Tree(oldStim);
    ASSERT_TRUE(ok) << Said();
    ASSERT_TRUE(Merge_FileMerge(pul.c_str())) << Said();
    const std::vector<Model> exported = all;
    all.insert(all.end(), exported.begin(), exported.end());
    CheckAll("merged back");
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << Said();
    CheckAll("merged and reopened");
    CloseFiles_FileIO(true);
  }
  oldFormat = false;
  Settings_Setup = saved;
}

}  // namespace
