// Continuous acquisition: series and sweep set-up, chunk reading and conversion, chunk storage,
// display paging, the display filter and chunkwise trace arithmetic.
#include "Continuous.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Alert.h"
#include "CheckStim.h"
#include "ContAlloc.h"
#include "DataFile.h"
#include "DialogUt.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "GapFree.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MainMenus.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimGen.h"
#include "StimRun.h"
#include "StimRunLocal.h"
#include "StoreEdits.h"
#include "SweepExtensions.h"
#include "SysPlatform.h"
#include "SystemServices.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceExtensions.h"
#include "TraceMath.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorInt.h"
#include "VectorReal.h"
#include "VectorUt.h"
#include "Zorvn.h"

ContinuousRun Run_Continuous;

namespace {

bool Running_ = false;
// When a long sweep next looks at the set's names (monotonic seconds).
double NextSetLook_ = 0;
// How often, and when next, a sweep stored as it ends is stored while it records (monotonic
// seconds; 0: not yet timed in this sweep).
double RecordingStoreSeconds_ = 1.0;
double NextRecordingStore_ = 0;
bool Stopped_ = false;
char Message_[256] = "";
int32_t SamplesRead_ = 0;  // when the acquisition descriptor offers no counter
std::vector<float> FilterWork_;  // the display filter's work area: history, then the points
std::vector<uint8_t> MoveWork_;   // bytes moved while compacting after a break

constexpr int64_t kMaxFileBytes = 2147483647;  // data offsets are 32-bit in the file
constexpr int32_t kMaxPositions = 31;           // a sweep holds at most 31 traces here

ContinuousRun& R() { return Run_Continuous; }
AcquisitionDescriptor& A() { return AqDescr_StimRun; }
StimulationRecord* Stim() { return R().Stimulation; }
double SI() { return Stim() ? Stim()->SampleInterval : 1.0; }
TreeHandle* Handle() { return State_StimBase.CurrTree; }
int32_t SweepNumber() { return R().SweepNumberRef ? *R().SweepNumberRef : 1; }
int32_t& SamplesRead() { return R().SamplesReadRef ? *R().SamplesReadRef : SamplesRead_; }

void AlertLine(const std::string& text) { WriteAlertLine_TermIO(text); }

// ---- services of higher modules ---------------------------------------------------------------

// Without an oscilloscope nothing is drawn, centred or scaled; it installs its own.
void Erase_d() {}
void DrawTrace_d(void*, void*, TraceRecord*, double, double, double) {}
void FinishUpdate_d(void*) {}
void ShowPage_d(int32_t) {}
void DrawGreyPage_d() {}
bool Selecting_d() { return false; }
int32_t SelectedTraceCount_d() { return 1; }
void CenterTrace_d(TraceRecord*, double) {}
void SetTraceRange_d(TraceRecord*, double, double) {}
void BandwidthChanged_d(int32_t) {}
void EnableSeriesScaling_d(bool) {}
void FindSeriesRange_d(void*, TraceRecord*) {}
bool ApplySeriesRange_d(TraceRecord*) { return false; }
bool KeepPage_d(TraceRecord*) { return false; }
void Analyse_d(void*, void*, bool, bool) {}
void Plot_d(void*, void*, bool) {}
bool HasParametric_d() { return false; }

const qm::ContinuousDisplayServices kDefaults = {
    Erase_d,          DrawTrace_d,         FinishUpdate_d,      ShowPage_d,
    DrawGreyPage_d,   Selecting_d,         SelectedTraceCount_d, CenterTrace_d,
    SetTraceRange_d,  BandwidthChanged_d,  EnableSeriesScaling_d, FindSeriesRange_d,
    ApplySeriesRange_d, KeepPage_d,        Analyse_d,           Plot_d,
    HasParametric_d};
qm::ContinuousDisplayServices Display_ = kDefaults;
qm::ContinuousDisplayServices& D() { return Display_; }

// ---- records and tables ----------------------------------------------------------------------

StimChannelRecord* Channel(void* stimulation, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(stimulation, i));
}

[[gnu::noinline, gnu::cold]] void ReportIllegalTrace() {
  AlertLine("illegal Trace or TraceCount");
}
// Asked several times for every trace of every chunk: the check stays inline, the message out
// of the way.
inline bool Illegal_19(const TraceRecord* trace) {
  if (trace && trace->TraceCount >= 1 && trace->TraceCount <= 32) [[likely]] return false;
  ReportIllegalTrace();
  return true;
}
int32_t TC(const TraceRecord* t) { return t->TraceCount; }

int32_t TotPntsDone_20(const TraceRecord* t) { return Illegal_19(t) ? 0 : R().PointsDone[TC(t)]; }
void AddPoints_21(const TraceRecord* t, int32_t n) {
  if (!Illegal_19(t)) R().PointsDone[TC(t)] += n;
}
int32_t SamplesSkipped_23(const TraceRecord* t) {
  return Illegal_19(t) ? 0 : R().SamplesSkipped[TC(t)];
}
void AddSkipped_24(const TraceRecord* t, int32_t n) {
  if (!Illegal_19(t)) R().SamplesSkipped[TC(t)] += n;
}
// The part of a compression group that a stored segment left before a conditioning segment,
// held per trace (count) until the next stored samples complete it: the samples are copied out,
// as the ring may have moved past them by then. Dropped with each sweep.
struct HeldGroup {
  std::vector<uint8_t> Bytes;  // the samples as read (INT16, or REAL in slow acquisition)
  int32_t Samples = 0;
};
HeldGroup Held_[TableSize_Continuous];
void DropHeldGroups() {
  for (HeldGroup& h : Held_) h.Samples = 0;
}
int32_t HeldSamples(const TraceRecord* t) { return Illegal_19(t) ? 0 : Held_[TC(t)].Samples; }
int32_t DisplayPoints_28(const TraceRecord* t) {
  return Illegal_19(t) ? 0 : R().DisplayPoints[TC(t)];
}

int32_t Factor(const StimChannelRecord* c) { return c ? std::max<int32_t>(1, c->CompressionFactor) : 1; }
int32_t Bpp(const TraceRecord* t) { return BytesPerPoint_DataFile(t->DataFormat); }
float* Buffer(const TraceRecord* t) { return static_cast<float*>(t->DataBuffer); }

// Position of a trace in acquisition order, or -1.
int32_t PositionOf(const TraceRecord* t) {
  for (int32_t p = 0; p < kMaxPositions; ++p)
    if (R().TraceOrder[p] == t) return p;
  return -1;
}
StimChannelRecord* AdOf(const TraceRecord* t) {
  const int32_t p = PositionOf(t);
  return p >= 0 ? R().AdChannels[p] : nullptr;
}

bool IsComputed(const TraceRecord* t) { return (t->DataKind & 4u) != 0; }
bool IsDelayedTrace_15(const TraceRecord* t) { return t->NoCont; }
bool IsLockInTrace(const TraceRecord* t) {
  return IsComputed(t) && qm::TraceExtensions.isLockInTrace(*t);
}
constexpr int16_t kLockInAverage = 7;  // the lock-in's mean cycle: one cycle, made at the end
// Traces whose length is their own, not the sweep's: the chirp average holds one chirp segment,
// the lock-in's mean cycle one cycle. They keep the file
// space planned for them.
bool IsFixedLengthTrace_16(const TraceRecord* t) {
  return (qm::TraceExtensions.isChirpTrace(*t) && t->SourceNumber == 21) ||
         (IsLockInTrace(t) && t->SourceNumber == kLockInAverage);
}
// Lock-in traces are filled chunk by chunk by the lock-in, other computed traces are not simple.
bool NoSimpleVirtual_17(const TraceRecord* t) { return !IsComputed(t) || IsLockInTrace(t); }
bool Finished_90(const TraceRecord* t) { return TotPntsDone_20(t) >= t->DataPoints; }

// The samples taken from the ring: made into points, passed over as conditioning, or held.
int32_t SamplesProcessed_26(const TraceRecord* t, const StimChannelRecord* ad) {
  return Factor(ad) * TotPntsDone_20(t) + SamplesSkipped_23(t) + HeldSamples(t);
}
int32_t SourceOffset_27(const TraceRecord* t, const StimChannelRecord* ad) {
  return R().RingSamples > 0 ? SamplesProcessed_26(t, ad) % R().RingSamples : 0;
}
int32_t PointsInDisplay_29(const TraceRecord* t) { return t->LoadedPoints; }
int32_t PointsInBuffer_22(const TraceRecord* t) {
  return R().FirstPass ? t->FirstLoadedPoint + t->LoadedPoints : t->LoadedPoints;
}
int32_t DisplayLimit_30(const TraceRecord* t) {
  return DisplayPoints_28(t) + (R().FirstPass ? t->FirstLoadedPoint : 0);
}
int32_t TargetOffset_31(const TraceRecord* t) {
  return R().FirstPass ? TotPntsDone_20(t) : t->LoadedPoints;
}

bool ZeroAvailable_58(const TraceRecord* t, const StimChannelRecord* ad) {
  return !R().ZeroSegments || SamplesProcessed_26(t, ad) > R().ZeroSamples;
}

}  // namespace

// ---- trace iteration ---------------------------------------------------------------------------

bool NextTraceByTraceCount_34(int32_t position, TraceRecord*& trace) {
  trace = nullptr;
  if (position < 0 || position > kMaxPositions - 1) return false;
  trace = R().TraceOrder[position];
  return trace != nullptr;
}

bool NextTraceByTraceIndex_36(int32_t index, TraceRecord*& trace) {
  trace = nullptr;
  if (index < 1 || index > 32 || !R().Sweep || index > Entries_Tree(R().Sweep)) return false;
  trace = static_cast<TraceRecord*>(Get_Tree(R().Sweep, index));
  return trace != nullptr;
}

namespace {

// ---- series set-up ---------------------------------------------------------------------------

void ResetFilter(TraceFilter& f) {
  std::memset(&f, 0, sizeof f);
  f.Param.UsePreceding = true;
  f.Param.SkipTail = true;
}

void InitContext_54() {
  ContinuousRun& r = R();
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  r.PageWidth = 0.4;
  r.DisplayRate = 20;
  r.CompressionStep = 1;
  r.Page = 1;
  r.MathFirst = true;
  for (TraceFilter& f : r.Filters) ResetFilter(f);
  r.FirstPass = r.AnalysisPending = r.FirstPlot = r.FirstChunk = true;
}

bool HasLeak_59(StimulationRecord* s) {
  if (s->NumberLeaks <= 0) return false;
  for (int32_t i = 1; i <= Entries_Tree(s); ++i)
    if (Channel(s, i)->LeakOn) return true;
  return false;
}

int32_t MaxZeroSamples_55(StimulationRecord* s, StimChannelRecord* source, int32_t z) {
  auto* g = static_cast<StimSegmentRecord*>(Get_Tree(source, z));
  const bool grows = g && (g->DeltaTFactor != 1.0 || g->DeltaTIncrement != 0.0);
  const int32_t sweeps = (s->NumberSweeps <= 1 || !grows) ? 1 : s->NumberSweeps;
  int32_t most = 0;
  for (int32_t n = 1; n <= sweeps; ++n) {
    int32_t first = 0, count = 0;
    SegmentSamples_StimDecode(n, s, source, z, first, count);
    most = std::max(most, first + count);
  }
  return most;
}

bool HasValidZeroSegments_57() {
  ContinuousRun& r = R();
  StimulationRecord* s = Stim();
  bool qualified = false;
  for (int32_t i = 1; i <= Entries_Tree(s); ++i) {
    StimChannelRecord* c = Channel(s, i);
    const int32_t z = c->ZeroSegment;
    if (c->AdcMode == 0 || z <= 0) continue;
    auto* source = static_cast<StimChannelRecord*>(GetChannelDASource_StimDecode(c, s));
    if (!source || Entries_Tree(source) < z) return false;
    for (int32_t k = 1; k < z; ++k)
      if (SegmentStored_StimDecode(Get_Tree(source, k))) return false;
    const int32_t a = MaxZeroSamples_55(s, source, z);
    if (SegmentStored_StimDecode(Get_Tree(source, z)) && a > std::lround(0.1 / s->SampleInterval))
      return false;
    r.ZeroSamples = std::max(r.ZeroSamples, a);
    qualified = true;
  }
  return qualified && r.ZeroSamples > 1;
}

// The stimulation's page width, worked out once per sweep: the display asks for it with every
// chunk, and the sequence it comes from (the one stored with the series) stays as it is while
// the sweep runs.
double PageWidthCache_ = -1;
const void* PageWidthOf_ = nullptr;
double PageWidth() {
  if (!Running_) return GetPageWidth_StimRun(Stim());
  if (PageWidthCache_ < 0 || PageWidthOf_ != Stim()) {
    PageWidthCache_ = GetPageWidth_StimRun(Stim());
    PageWidthOf_ = Stim();
  }
  return PageWidthCache_;
}

void DisplayWidth_From_Icons_37() {
  ContinuousRun& r = R();
  SettingsRecord& s = Settings_Setup;
  const double page = PageWidth();
  if (r.LongSweeps) {
    r.PageWidth = page;
  } else if (s.FixedXWidth) {
    r.PageWidth = std::fabs(s.FixedXmax - s.FixedXmin);
    s.FixedXmin = 0;
  } else {
    double d = s.EndTime - s.StartTime;
    if (d <= 0) {
      s.EndTime = 1;
      d = 1;
    }
    r.PageWidth = page * d;
    s.StartTime = 0;
  }
}

void Icons_From_DisplayWidth_38() {
  ContinuousRun& r = R();
  SettingsRecord& s = Settings_Setup;
  if (r.LongSweeps) return;
  if (s.FixedXWidth) {
    s.FixedXmax = r.PageWidth;
    s.FixedXmin = 0;
  } else {
    const double page = PageWidth();
    if (page > 0) s.EndTime = r.PageWidth / page;
    s.StartTime = 0;
  }
}

void SetDisplayLimits_40(int32_t& pagePoints) {
  ContinuousRun& r = R();
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    const int32_t step = std::max<int32_t>(1, r.CompressionStep);
    if ((r.Ring || Settings_Setup.EndTime < 1) && pagePoints % step != 0)
      pagePoints = (pagePoints / step + 1) * step;
    const int32_t tc = TC(r.TraceOrder[p]);
    if (tc >= 1 && tc <= 32) r.DisplayPoints[tc] = pagePoints / Factor(r.AdChannels[p]);
  }
}

void SetPage_39() {
  if (D().Selecting()) return;
  State_StimBase.DisplayPages = R().Page;
  Icons_From_DisplayWidth_38();
  D().ShowPage(R().Page);
}

bool AllocateBuffers_69() {
  ContinuousRun& r = R();
  StimulationRecord* s = Stim();
  int32_t traces = 0, adcs = 0;
  bool digital = false;
  for (int32_t i = 1; i <= Entries_Tree(s); ++i) {
    StimChannelRecord* c = Channel(s, i);
    if (c->AdcMode >= 1 && c->AdcMode <= 4) ++traces;
    if (c->AdcMode == 1) ++adcs;
    if (c->AdcMode == 2 || c->AdcMode == 3) digital = true;
  }
  if (digital) ++adcs;
  // Slow acquisition delivers four-byte values: every ring position needs two buffer samples.
  const int64_t samples = int64_t(r.RingSamples) * (r.AdcSampleBytes / 2);
  if (samples > std::numeric_limits<int32_t>::max()) return false;
  return AllocateBuffers_ContAlloc(traces, adcs, r.TracePoints, int32_t(samples));
}

// ---- per-sweep set-up -------------------------------------------------------------------------

bool ComputeTraceSequence_33() {
  ContinuousRun& r = R();
  SweepRecord* sweep = r.Sweep;
  const int32_t n = Entries_Tree(sweep);
  int32_t largest = 0;
  for (int32_t i = 1; i <= n; ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t->TraceCount < 1 || t->TraceCount > 32) {
      AlertLine("TraceCount out of range. ");
      return false;
    }
    largest = std::max(largest, t->TraceCount);
  }
  int32_t position = 0;
  for (int32_t j = 1; j <= largest; ++j) {
    TraceRecord* found = nullptr;
    for (int32_t i = 1; i <= n && !found; ++i) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      if (t->TraceCount == j) found = t;
    }
    if (!found) continue;
    if (position >= kMaxPositions) {
      AlertLine("This sweep has too many traces. ");
      return false;
    }
    auto* ad = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*found, Stim()));
    if (!ad) {
      AlertLine("Parent AD-channel not found. ");
      return false;
    }
    auto* da = static_cast<StimChannelRecord*>(GetTraceDASource_StimDecode(*found, Stim()));
    if (!da) {
      AlertLine("Parent DA-channel not found. ");
      return false;
    }
    // Chunk by chunk, a mean or a trace buffer fails on the first chunk (ending the sweep) and
    // a shift leaves NaN at every chunk edge: such a trace is computed per block. A ring
    // series computes block traces once, over its first block, so a shift stays chunkwise
    // there.
    if (IsComputed(found) && !found->NoCont) {
      const int32_t reach =
          ReachOutsideChunk_TraceMath(ad->BuildInstruction, int(sizeof ad->BuildInstruction) - 1);
      if (reach == 2 || (reach == 1 && !r.Ring)) found->NoCont = true;
    }
    r.TraceOrder[position] = found;
    r.AdChannels[position] = ad;
    r.DaChannels[position] = da;
    ++position;
  }
  if (position == 0) {
    AlertLine("This sweep has no traces. ");
    return false;
  }
  for (int32_t p = position; p < TableSize_Continuous; ++p) {
    r.TraceOrder[p] = nullptr;
    r.AdChannels[p] = r.DaChannels[p] = nullptr;
  }
  return true;
}

int32_t WritePosition() {
  TreeHandle* h = Handle();
  return h ? h->WritePosition : 0;
}

bool SetupFilters_62(TraceRecord* t);

// The points each trace count was planned with at the sweep's set-up: a trace whose length is
// known only at the end keeps the file space planned for it.
int32_t PlannedPoints_[TableSize_Continuous] = {};

void CalculateTraceParameter_65(bool firstSweep) {
  ContinuousRun& r = R();
  StimulationRecord* s = Stim();
  const int32_t number = SweepNumber();
  int64_t before = 0;
  int64_t largest = -1;
  int32_t c = 1;
  int64_t total = -1;
  r.LeadTrace = nullptr;
  for (int32_t e = 1; e <= Entries_Tree(r.Sweep); ++e) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(r.Sweep, e));
    auto* ad = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, s));
    void* da = GetTraceDASource_StimDecode(*t, s);
    // No more points than whole compressed points of the samples the interface delivers: the
    // nearest count can need a sample past the sweep's end, and that point would be made of
    // what follows the sweep (as a sweep read at once stores it, without that point).
    int32_t points = int32_t(std::min<int64_t>(
        ChannelPoints_StimDecode(number, s, da, ad),
        std::max<int64_t>(0, TotalSweepSamples_StimDecode(number, s) - r.DelaySamples) /
            Factor(ad)));
    // A lock-in result point is made of a whole block of its parent's stored samples: a part
    // block at their end makes none.
    if (IsLockInTrace(t) && ad)
      if (void* parent = Get_Tree(s, ad->LinkChannel))
        points = std::min(points, ChannelPoints_StimDecode(number, s, da, parent) / Factor(ad));
    t->BufferBytes = AllocatedBytes_ContAlloc(e);
    t->DataBuffer = TrcBufferAdr_ContAlloc(e);
    t->DataHeap = nullptr;
    t->Data = int32_t(std::min<int64_t>(WritePosition() + before, kMaxFileBytes));
    t->DataPoints = points;
    if (t->TraceCount >= 1 && t->TraceCount <= 32) PlannedPoints_[t->TraceCount] = points;
    t->LoadedPoints = t->FirstLoadedPoint = 0;
    t->InterleaveSize = t->InterleaveSkip = 0;
    before += int64_t(points) * Bpp(t);
    const int32_t f = Factor(ad);
    if (int64_t(points) * f > largest && !IsComputed(t)) {
      largest = int64_t(points) * f;
      r.LeadTrace = t;
      c = f;
      int64_t samples = TotalSweepSamples_StimDecode(number, s) - r.DelaySamples;
      // Whole compression steps of the lead trace; a sweep that is a whole number of them
      // already is not lengthened (the interface delivers no sample beyond the sweep).
      if (c > 1) samples = int64_t(c) * ((samples + c - 1) / c);
      total = std::max(total, samples);
    }
    if (firstSweep) (void)SetupFilters_62(t);
  }
  if (!r.LeadTrace) {
    r.LeadTrace = r.TraceOrder[0];
    c = Factor(r.AdChannels[0]);
    total = r.TotalSamples;
  }
  r.UpdatePoints = std::max<int32_t>(1, int32_t(std::lround(1.0 / (SI() * c * r.DisplayRate))));
  if (r.MaxPagePoints / c < r.LeadTrace->DataPoints) {
    if (!r.Ring) {
      r.MaxPagePoints = c * (r.MaxPagePoints / c + 1);
      if (r.MaxPagePoints > r.TracePoints) r.MaxPagePoints = c * (r.MaxPagePoints / c - 1);
    }
    r.BlockPoints = r.MaxPagePoints / c;
  } else {
    r.BlockPoints = r.LeadTrace->DataPoints;
  }
  if (total > r.TotalSamples) {
    r.TotalSamples = r.RemainingSamples = int32_t(std::min<int64_t>(total, INT32_MAX));
  }
  r.RingSamples = r.Ring ? r.MaxPagePoints : r.TotalSamples;
  // The ring never holds more than its buffers.
  const int32_t room = AdcSizes[0] / std::max<int32_t>(1, r.AdcSampleBytes / 2);
  if (room > 0 && r.RingSamples > room) r.RingSamples = room;
}

void CalculateInterleaveParameter_67() {
  ContinuousRun& r = R();
  r.Interleaved = false;
  if (r.LongSweeps) return;
  const int32_t n = Entries_Tree(r.Sweep);
  auto trace = [&](int32_t e) { return static_cast<TraceRecord*>(Get_Tree(r.Sweep, e)); };
  // A trace of a length known only at the end is written whole, at its planned place.
  auto needs = [](const TraceRecord* t) {
    return t->DataPoints > InterleaveLimit_Continuous && !IsFixedLengthTrace_16(t);
  };
  int64_t largest = -1, smallest = -1;
  for (int32_t e = 1; e <= n; ++e) {
    TraceRecord* t = trace(e);
    if (!needs(t)) continue;
    const int64_t bytes = int64_t(t->DataPoints) * Bpp(t);
    largest = std::max(largest, bytes);
    smallest = smallest < 0 ? bytes : std::min(smallest, bytes);
  }
  if (largest < 0) return;
  const int64_t blocks = std::max<int64_t>(
      1, ((largest + 7999999) / 8000000 + (smallest + 999999) / 1000000) / 2);
  const int64_t start = WritePosition();
  int64_t plain = 0, sizes = 0;
  std::vector<TraceRecord*> list;
  for (int32_t e = 1; e <= n; ++e) {
    TraceRecord* t = trace(e);
    const int64_t b = Bpp(t);
    const int64_t bytes = int64_t(t->DataPoints) * b;
    if (needs(t)) {
      int64_t size = bytes / blocks;
      if (size % b != 0) size += b - size % b;
      t->InterleaveSize = int32_t(std::min<int64_t>(size, INT32_MAX));
      sizes += size;
      list.push_back(t);
    } else {
      t->Data = int32_t(std::min(start + plain, kMaxFileBytes));
      plain += bytes;
    }
  }
  int64_t placed = start + plain;
  for (TraceRecord* t : list) {
    t->InterleaveSkip = int32_t(std::min<int64_t>(sizes, INT32_MAX));
    t->Data = int32_t(std::min(placed, kMaxFileBytes));
    placed += t->InterleaveSize;
  }
  if (list.size() == 1) {
    list[0]->InterleaveSize = list[0]->InterleaveSkip = 0;
  } else {
    r.Interleaved = true;
  }
}

void ClearVirtualTraces_68() {
  ContinuousRun& r = R();
  for (int32_t e = 1; e <= Entries_Tree(r.Sweep); ++e) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(r.Sweep, e));
    if (!IsComputed(t) || !t->DataBuffer) continue;
    const int32_t points = std::min(r.TracePoints, t->BufferBytes / 4);
    std::fill_n(Buffer(t), std::max(points, 0), std::numeric_limits<float>::quiet_NaN());
  }
}

bool HasZeroSegments_56() {
  StimulationRecord* s = Stim();
  for (int32_t i = 1; i <= Entries_Tree(s); ++i)
    if (Channel(s, i)->AdcMode != 0 && Channel(s, i)->ZeroSegment > 0) return true;
  return false;
}

// ---- chunk storage -----------------------------------------------------------------------------

void StopAtFileLimit(bool viaBreak) {
  ContinuousRun& r = R();
  Assign_Strings(Message_, "ATTENTION: file length is limited to 2 giga bytes ! -> Acquisition stopped.");
  r.RemainingSamples = -1;
  r.Aborted = true;
  Halt_StimRun();
  if (viaBreak) qm::SweepRoad().SetBreak();
  else State_StimBase.RunState = 4;
  OK_Alert(Message_, int(sizeof Message_) - 1);
}

void SizeWarning(int64_t end) {
  ContinuousRun& r = R();
  if (Settings_Setup.MaxFileBytes <= 0 || end <= Settings_Setup.MaxFileBytes) return;
  const double now = qm::SweepRoad().Now();
  if (now <= r.NextSizeWarning) return;
  r.NextSizeWarning = now + 5.0;
  const int64_t kb = (end + 1023) / 1024;
  std::string line = " ### Warning - file is getting too long: ";
  if (kb < 2049) line += std::to_string(kb) + " kb! ### ";
  else line += std::to_string(kb / 1024) + " MB! ### ";
  AlertLine(line);
}

// ---- gathered writes ---------------------------------------------------------------------------
//
// A continuous sweep hands every trace a chunk per main-loop pass (1,000 bytes at 50 kHz and
// 10 ms), and one write call per chunk and trace cost the system far more than the bytes did.
// The chunks of a plain data file are therefore gathered per trace and written in one call
// once up to kGatherBytes are together.
//
// Holding them back costs a crash little. A sweep whose series stores each sweep as it ends is
// stored while it records as well (StoreWhileRecording): every second what is gathered is
// written, synced, and the sweep's records go to the tree files with each trace as far as its
// samples were written, so that a crash keeps the sweep cut where its samples end; the bytes
// gathered since, at most kGatherBytes per trace and a second's worth, are what it loses. No
// record names bytes that were not written and synced before it. Everything gathered is
// written when the sweep's reading ends and again first thing when it is stored (whatever
// ended it: its end, a stop or break, the 2 GB stop, an error), before the bytes are moved,
// the file lengthened or the trees written.
//
// A failed write is handled as a failed chunk write always was: silently, and points that did
// not reach the file are not counted. A write that fails while the sweep runs keeps the
// gathered bytes for the next try; the chunk at hand is still gathered behind them, up to
// kGatherSlack times the usual amount (a trace whose chunk goes uncounted lags behind the
// others and may not catch up before the sweep ends), and only beyond that it is left
// uncounted, to be read from the ring again on the next pass. A write that fails at the
// sweep's end cuts the trace to the points before the first piece that did not reach the
// file, so the trace comes out shorter.
//
// Encrypted files keep the write per chunk through the file layer.
int32_t GatherBytes_ = 128 * 1024;
bool WriteFailureShown_ = false;  // a failed write was reported and none went through since
bool SamplesLost_ = false;  // samples of the running sweep that did not reach the file
bool TreesUnwritten_ = false;  // the stored sweep's trees did not reach the tree files
constexpr int64_t kGatherSlack = 4;

struct GatheredRun {
  int64_t Position;    // in the data file
  int32_t Offset;      // in the gathered bytes
  int32_t Bytes;
  int32_t FirstPoint;  // the trace's point the run starts with
};
struct Gathered {
  std::vector<uint8_t> Bytes;
  int32_t Used = 0;
  std::vector<GatheredRun> Runs;
  TraceRecord* Trace = nullptr;
};
Gathered Gathered_[TableSize_Continuous];  // per trace count

void AddChecksum(TraceRecord* t, const void* bytes, int64_t n) {
  if (!State_StimBase.GLPMode) return;
  const int32_t sum = t->DataFormat == 0 ? Checksum16_VectorInt(bytes, int32_t(n))
                                         : Checksum32_VectorInt(bytes, int32_t(n));
  t->DataCRC += uint32_t(sum);
}

// Writes bytes at a position of a plain data file; FALSE with the result code set.
bool WriteAt(FileHandle& file, const uint8_t* p, int64_t bytes, int64_t position) {
  for (int64_t done = 0; done < bytes;) {
    const ssize_t n = qm::platform::WriteFileAt(file.FileRef, p + done, size_t(bytes - done),
                                                position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Result_IOBase = n < 0 ? qm::ResultFromErrno(errno) : -34;
      return false;
    }
    done += n;
  }
  return true;
}

// Writes the trace count's gathered runs in order. FALSE when one failed: the runs before it
// are gone from the gathering, it and the ones after it stay.
bool WriteGathered(Gathered& g) {
  if (g.Runs.empty()) return true;
  TreeHandle* h = Handle();
  size_t done = 0;
  bool ok = h && h->DataFile.IsOpen;
  for (; ok && done < g.Runs.size(); ++done) {
    const GatheredRun& run = g.Runs[done];
    const uint8_t* p = g.Bytes.data() + run.Offset;
    ok = WriteAt(h->DataFile, p, run.Bytes, run.Position);
    if (!ok) break;
    // Handed to the disk's write-back at once, so that the samples are safe sooner and
    // closing the file (which syncs it) finds little left to wait for.
    qm::platform::StartWriteBack(h->DataFile.FileRef, run.Position, run.Bytes);
    AddChecksum(g.Trace, p, run.Bytes);
  }
  if (done > 0) {
    SamplesWritten_DataFile();  // on the disk before the trees that point at them
    WriteFailureShown_ = false;
  }
  if (ok) {
    g.Runs.clear();
    g.Used = 0;
    return true;
  }
  if (done > 0) {
    const int32_t from = g.Runs[done].Offset;
    std::memmove(g.Bytes.data(), g.Bytes.data() + from, size_t(g.Used - from));
    g.Used -= from;
    g.Runs.erase(g.Runs.begin(), g.Runs.begin() + std::ptrdiff_t(done));
    for (GatheredRun& run : g.Runs) run.Offset -= from;
  }
  return false;
}

// The end of the sweep's writing: every trace's gathered bytes go to the file; a trace whose
// bytes could not all be written keeps the points before the first piece that failed.
// The traces whose gathered bytes are one run each and lie one after the other in the file
// (the traces of a sweep that is not interleaved) are written in one call; what cannot go that
// way, or fails, is left to the trace-by-trace writes, which write it again.
void WriteAdjacentTogether() {
  TreeHandle* h = Handle();
  if (!h || !h->DataFile.IsOpen || h->DataFile.Key) return;
  int32_t order[TableSize_Continuous];
  int32_t count = 0;
  for (int32_t tc = 1; tc < TableSize_Continuous; ++tc)
    if (Gathered_[tc].Runs.size() == 1 && Gathered_[tc].Trace) order[count++] = tc;
  if (count < 2) return;
  std::sort(order, order + count, [](int32_t a, int32_t b) {
    return Gathered_[a].Runs[0].Position < Gathered_[b].Runs[0].Position;
  });
  for (int32_t first = 0; first < count;) {
    int32_t last = first + 1;
    int64_t end = Gathered_[order[first]].Runs[0].Position + Gathered_[order[first]].Runs[0].Bytes;
    while (last < count && last - first < qm::platform::kMaxWritePieces &&
           Gathered_[order[last]].Runs[0].Position == end) {
      end += Gathered_[order[last]].Runs[0].Bytes;
      ++last;
    }
    if (last - first >= 2) {
      qm::platform::WritePiece pieces[qm::platform::kMaxWritePieces];
      for (int32_t k = first; k < last; ++k) {
        const Gathered& g = Gathered_[order[k]];
        pieces[k - first] = {g.Bytes.data() + g.Runs[0].Offset, size_t(g.Runs[0].Bytes)};
      }
      const int64_t start = Gathered_[order[first]].Runs[0].Position;
      ssize_t n = -1;
      do {
        n = qm::platform::WritePiecesAt(h->DataFile.FileRef, pieces, last - first, start);
      } while (n < 0 && errno == EINTR);
      if (n == end - start) {
        qm::platform::StartWriteBack(h->DataFile.FileRef, start, end - start);
        for (int32_t k = first; k < last; ++k) {
          Gathered& g = Gathered_[order[k]];
          AddChecksum(g.Trace, g.Bytes.data() + g.Runs[0].Offset, g.Runs[0].Bytes);
          g.Runs.clear();
          g.Used = 0;
        }
        SamplesWritten_DataFile();  // on the disk before the trees that point at them
        WriteFailureShown_ = false;
      }
    }
    first = last;
  }
}

bool Written(bool ok);

void WriteAllGathered_85() {
  // A failure that no write made good since stands when the reading ends: the samples it
  // refused were never written.
  if (WriteFailureShown_) SamplesLost_ = true;
  WriteAdjacentTogether();
  for (int32_t tc = 1; tc < TableSize_Continuous; ++tc) {
    Gathered& g = Gathered_[tc];
    if (!WriteGathered(g)) {
      SamplesLost_ = true;
      // A sweep short enough to stay gathered reaches the disk only here: its samples are
      // lost, and the user learns it now or not at all.
      (void)Written(false);
      R().PointsDone[tc] = std::min(R().PointsDone[tc], g.Runs.front().FirstPoint);
      g.Runs.clear();
      g.Used = 0;
    }
  }
  WriteFailureShown_ = false;  // the next sweep reports its own
}

// Forgets what is gathered without writing it: a sweep that never reached its storing step is
// removed, and the data file is cut back behind the stored data.
void DropGathered() {
  for (Gathered& g : Gathered_) {
    g.Runs.clear();
    g.Used = 0;
    g.Trace = nullptr;
  }
}

// Converts n points into the trace's format and writes them at the file position, or gathers
// them for one later write (firstPoint: the trace's point they start with). `words`, when
// given, are the points as the trace stores them (see ChunkWords): copied, not converted.
bool WritePoints(TraceRecord* t, const float* data, int32_t n, int64_t position, int64_t end,
                 int32_t firstPoint, const int16_t* words) {
  TreeHandle* h = Handle();
  if (!h || !h->DataFile.IsOpen) return false;
  FileHandle& file = h->DataFile;
  const int64_t bytes = int64_t(n) * Bpp(t);
  if (bytes > State_StimBase.ScratchSize || !State_StimBase.ScratchVector) return false;
  // A complete write reaches `end` (the position plus the bytes), so the file only needs
  // lengthening beforehand when there is nothing to write; asking the file system for the
  // length at every chunk cost more than the write itself.
  if (bytes <= 0) {
    int32_t length = 0;
    if (!GetLength_IOBytes(file, length)) return false;
    if (length < end && !SetLength_IOBytes(file, int32_t(end))) return false;
  }
  Gathered* g = nullptr;
  if (!file.Key && !Illegal_19(t) && !IsDelayedTrace_15(t) && bytes > 0) {
    g = &Gathered_[TC(t)];
    // Another trace under the same trace count (a new sweep's) starts afresh.
    if (g->Trace != t && !g->Runs.empty() && !WriteGathered(*g)) return false;
    g->Trace = t;
    if (bytes > GatherBytes_) {
      // Too big to gather: what waits goes first, to keep the order of the writes.
      if (!WriteGathered(*g)) return false;
      g = nullptr;
    } else if (g->Used + bytes > GatherBytes_ && !WriteGathered(*g) &&
               g->Used + bytes > kGatherSlack * int64_t(GatherBytes_)) {
      return false;
    }
  }
  if (g) {
    const size_t room = size_t(std::max<int64_t>(GatherBytes_, g->Used + bytes));
    if (g->Bytes.size() < room) g->Bytes.resize(room);
    uint8_t* at = g->Bytes.data() + g->Used;
    if (words) std::memcpy(at, words, size_t(bytes));
    else if (!ConvertFormat_DataFile(*t, 4, t->DataFormat, data, at, n, false)) return false;
    GatheredRun* last = g->Runs.empty() ? nullptr : &g->Runs.back();
    if (last && last->Position + last->Bytes == position &&
        last->Offset + last->Bytes == g->Used) {
      last->Bytes += int32_t(bytes);
    } else {
      g->Runs.push_back({position, g->Used, int32_t(bytes), firstPoint});
    }
    g->Used += int32_t(bytes);
    return true;
  }
  if (file.Key && !SetPosition_IOBytes(file, 0, int32_t(position))) return false;
  void* scratch = State_StimBase.ScratchVector;
  if (words) std::memcpy(scratch, words, size_t(bytes));
  else if (!ConvertFormat_DataFile(*t, 4, t->DataFormat, data, scratch, n, false)) return false;
  if (file.Key) {
    int32_t count = int32_t(bytes);
    if (!Write_IOBytes(file, count, scratch) || count != int32_t(bytes)) return false;
  } else if (!WriteAt(file, static_cast<const uint8_t*>(scratch), bytes, position)) {
    // A plain file takes the chunk at its offset in one call: every writer of the data file
    // places its own position first, so none relies on where this one leaves it.
    return false;
  }
  SamplesWritten_DataFile();  // on the disk before the trees that point at them
  WriteFailureShown_ = false;
  AddChecksum(t, scratch, bytes);
  return true;
}

// Samples that cannot be written are left uncounted and read again from the ring, so the
// sweep stops advancing while the disk refuses them; the user is told once (until a write goes
// through again) instead of watching a sweep that silently stores nothing.
bool Written(bool ok) {
  if (!ok && !WriteFailureShown_) {
    WriteFailureShown_ = true;
    AlertLine("## Writing to the data file failed (" + std::to_string(Result_IOBase) +
              "): the sweep's samples are not being stored! ##");
    char cause[81] = {};
    Message_IOFiles(Result_IOBase, cause);
    NoteFailure_StoreEdits("write error: " + std::string(cause, strnlen(cause, sizeof cause)));
  }
  return ok;
}

void StoreTraceChunkContiguous_76(TraceRecord* t, const float* data, int32_t n,
                                  const int16_t* words) {
  const int64_t b = Bpp(t);
  const int64_t base = t->Data;
  const int64_t done = IsDelayedTrace_15(t) ? 0 : int64_t(TotPntsDone_20(t)) * b;
  const int64_t bytes = int64_t(n) * b;
  if (bytes <= 0) return;
  const int64_t end = base + done + bytes;
  if (end > kMaxFileBytes) {
    StopAtFileLimit(false);
    return;
  }
  SizeWarning(end);
  if (!Written(WritePoints(t, data, n, base + done, end,
                           IsDelayedTrace_15(t) ? 0 : TotPntsDone_20(t), words)))
    return;
  AddPoints_21(t, n);
}

void StoreTraceChunkInterleaved_77(TraceRecord* t, const float* data, int32_t n,
                                   const int16_t* words) {
  if (IsFixedLengthTrace_16(t)) return;
  const int64_t b = Bpp(t);
  const int64_t base = t->Data;
  const int64_t size = t->InterleaveSize;
  const int64_t skip = t->InterleaveSkip;
  const int64_t p = int64_t(TotPntsDone_20(t)) * b;
  int64_t block = p / size;
  const int64_t within = p % size;
  int64_t position = block * skip + within;
  int64_t remaining = int64_t(n) * b;
  int64_t length = std::min(size - within, remaining);
  while (remaining > 0) {
    const int64_t end = base + position + length;
    if (end > kMaxFileBytes) {
      StopAtFileLimit(true);
      return;
    }
    SizeWarning(end);
    if (!Written(WritePoints(t, data, int32_t(length / b), base + position, end,
                             int32_t((p + int64_t(n) * b - remaining) / b), words)))
      return;
    data += length / b;
    if (words) words += length / b;
    remaining -= length;
    block += 1;
    position = block * skip;
    length = std::min(size, remaining);
  }
  AddPoints_21(t, n);
}

void StoreTraceChunk_78(TraceRecord* t, const float* data, int32_t n,
                        const int16_t* words = nullptr) {
  ContinuousRun& r = R();
  if (n <= 0) return;
  if (!r.Store) {
    AddPoints_21(t, n);
    return;
  }
  if (IsDelayedTrace_15(t)) {
    n = t->LoadedPoints;
    words = nullptr;
  } else if (TotPntsDone_20(t) + n > t->DataPoints) {
    const int32_t cut = TotPntsDone_20(t) + n - t->DataPoints;
    n -= cut;
    t->LoadedPoints = std::max(0, t->LoadedPoints - cut);
    if (n <= 0) return;
  }
  SetByteOrder_DataFile(*t, !IsLittleEndian());
  if (t->InterleaveSize < 1) StoreTraceChunkContiguous_76(t, data, n, words);
  else StoreTraceChunkInterleaved_77(t, data, n, words);
}

// ---- chunk conversion ------------------------------------------------------------------------

void AdjustAdcPointers_97(void* table[ChannelListSize_StimRun], int32_t ring) {
  for (int32_t i = 0; i < ChannelListSize_StimRun; ++i) {
    int16_t* b = i < AdcBufCount_ContAlloc() ? AdcBufferAdr_ContAlloc(i) : nullptr;
    table[i] = b ? static_cast<void*>(reinterpret_cast<uint8_t*>(b) +
                                      int64_t(ring) * R().AdcSampleBytes)
                 : nullptr;
  }
}

// The zero offset of each trace (by trace count) measured in its raw samples as they are read:
// the same samples a sweep read whole measures (qm::stimrun::ZeroWindow), summed piece by
// piece, the mean taken of all of them. Positions count the samples read after the delay.
struct ZeroMeasure {
  bool Active = false;
  int64_t Start = 0, Length = 0;
  double Sum = 0;      // of the raw samples in the stretch
  int64_t Count = 0;
};
ZeroMeasure Zero_[TableSize_Continuous];
// The same for computed traces, over their points (see ComputeTraceZeroChunkwise_72).
struct PointZero {
  double Sum = 0;
  int64_t Valid = 0;
  bool Done = false;  // the zero segment's points are all in
};
PointZero PointZero_[TableSize_Continuous];

// The break check of a trace whose zero offset comes off its samples waits until that zero
// offset is known, as a sweep read whole checks its samples with the zero offset of the whole
// zero segment. The points not checked yet are kept as their lowest and highest, which alone
// decide every break condition (above, below, absolute value above).
struct WaitingBreak {
  bool Any = false;
  float Low = 0, High = 0;
};
WaitingBreak WaitingBreak_[TableSize_Continuous];

void SetupZeroMeasures() {
  ContinuousRun& r = R();
  for (ZeroMeasure& z : Zero_) z = ZeroMeasure();
  for (PointZero& z : PointZero_) z = PointZero();
  for (WaitingBreak& w : WaitingBreak_) w = WaitingBreak();
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    StimChannelRecord* ad = r.AdChannels[p];
    if (Illegal_19(t) || !ad || ad->ZeroSegment <= 0 || ad->AdcMode < 1 || ad->AdcMode > 3)
      continue;
    int64_t start = 0, length = 0;
    if (!qm::stimrun::ZeroWindow(SweepNumber(), Stim(), ad, false, start, length)) continue;
    ZeroMeasure& z = Zero_[TC(t)];
    z.Active = true;
    z.Start = start - r.DelaySamples;
    z.Length = length;
    t->ZeroData = 0;
  }
}

// The ring of the AD input a trace reads, found by the input's place in the interface's AD
// list (a digital input reads the list's entry 16); nil when the list holds no such input.
const uint8_t* AdcRing(const StimChannelRecord* ad) {
  ContinuousRun& r = R();
  const int32_t listChannel = ad->AdcMode == 1 ? ad->AdcChannel : 16;
  const int32_t adcs = std::min<int32_t>(Stim()->AdcCount, AdcBufCount_ContAlloc());
  for (int32_t k = 0; k < adcs; ++k)
    if (r.AdcListRef && r.AdcListRef[k] == listChannel)
      return reinterpret_cast<const uint8_t*>(AdcBufferAdr_ContAlloc(k));
  return nullptr;
}

// Takes n samples just read into the ring at ringIndex, the first of them at `position`
// (counted from the first sample after the delay; the delay's own samples count below 0), into
// the zero offsets being measured.
void FeedZeros(int64_t position, int32_t n, int32_t ringIndex) {
  ContinuousRun& r = R();
  if (n <= 0) return;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    StimChannelRecord* ad = r.AdChannels[p];
    if (Illegal_19(t) || !ad) continue;
    ZeroMeasure& z = Zero_[TC(t)];
    if (!z.Active) continue;
    const int64_t from = std::max(position, z.Start);
    const int64_t to = std::min<int64_t>(position + n, z.Start + z.Length);
    if (to <= from) continue;
    const uint8_t* ring = AdcRing(ad);
    if (!ring) continue;
    const uint8_t* piece = ring + (int64_t(ringIndex) + (from - position)) * r.AdcSampleBytes;
    const int32_t m = int32_t(to - from);
    if (r.AdcSampleBytes == 4)
      z.Sum += Mean_VectorReal(reinterpret_cast<const float*>(piece), m, true) * m;
    else
      z.Sum += Sum_VectorInt(reinterpret_cast<const int16_t*>(piece), m);
    z.Count += m;
    double scale = 1.0, offset = 0.0;
    if (ad->AdcMode == 1) FixupAdcFactor_Zorvn(t, ad->AdcChannel, scale, offset, r.Slow);
    t->ZeroData = z.Sum / double(z.Count) * scale + offset;
  }
}

// The ADC words a chunk's points were made of one for one (no compression, no bit mask), while
// they lie one after the other in the ring, with their smallest and largest: where the trace
// stores them unchanged (StoresSamplesUnchanged_DataFile), they are stored as they are and give
// the Y range, instead of converting the points back and scanning them.
bool StoreWords_ = true;             // chunks may be stored as their words (tests compare)
int64_t ChunksStoredAsWords_ = 0;   // since the program started

struct ChunkWords {
  bool Whole = true;              // every point of the chunk so far came from First on
  const int16_t* First = nullptr;
  int32_t Points = 0;
  int16_t Low = 0, High = 0;

  // Points made from the n words at `at`.
  void Add(const int16_t* at, int32_t n, int16_t low, int16_t high) {
    if (Points == 0) {
      First = at;
      Low = low;
      High = high;
    } else if (at != First + Points) {
      Whole = false;
    }
    Low = std::min(Low, low);
    High = std::max(High, high);
    Points += n;
  }
  // The words of a chunk of `points` points, or nullptr.
  const int16_t* Of(int32_t points) const {
    return Whole && Points == points && points > 0 ? First : nullptr;
  }
};

// `before` and `after`: the samples of the same run of stored samples around the chunk that
// the digital filter reads with it (as far as the ring holds them).
std::vector<uint8_t> FilterWindow_;
int32_t CompressChunk_73(const void* source, float* destination, double scale, double offset,
                         int32_t n, const StimChannelRecord* ad, ChunkWords* words,
                         int32_t before = 0, int32_t after = 0) {
  const int32_t f = Factor(ad);
  if (n == 0) return 0;
  if (!source) return n;
  if (n < f) return 0;
  uint16_t mask = 0;
  if (ad->AdcMode == 2) mask = Settings_Setup.ADBoard == 0 ? 0x3FFF : 0xFFFF;
  else if (ad->AdcMode == 3) mask = uint16_t(1u << (ad->AdcChannel & 15));
  const int32_t bytes = R().AdcSampleBytes;
  const int32_t skip = std::max(0, ad->CompressionSkip);
  const uint8_t format = bytes == 4 ? RealFormat_VectorUt : Int16Format_VectorUt;
  const auto* at = static_cast<const uint8_t*>(source) +
                   int64_t(bytes) * (std::min(0, ad->CompressionOffset) + skip);
  // A negative compression offset reaches back before the chunk; at the ring's start there is
  // nothing before it. The ring is the trace's own input's: each input is read into a ring of
  // its own, and a position is only known within it.
  const uint8_t* ringStart = AdcRing(ad);
  if (!ringStart) ringStart = static_cast<const uint8_t*>(source);
  if (at < ringStart) at = static_cast<const uint8_t*>(source) + int64_t(bytes) * skip;
  if (words && words->Whole && f == 1 && mask == 0 && bytes == 2 && skip == 0) {
    // What Compress_VectorUt does with one sample a point, with the words' extremes.
    const auto* w = reinterpret_cast<const int16_t*>(at);
    int16_t low = 0, high = 0;
    Int16ToRealRange_DataFile(w, destination, n, scale, offset, low, high);
    words->Add(w, n, low, high);
    return n;
  }
  if (words) words->Whole = false;
  const bool filter = (ad->CompressionMode & 4u) != 0;
  if (filter) {
    const int64_t index = (at - ringStart) / bytes;
    const int64_t ring = std::max<int32_t>(R().RingSamples, 1);
    before = int32_t(std::clamp<int64_t>(before, 0, std::max<int64_t>(0, ring - n)));
    after = int32_t(std::clamp<int64_t>(after, 0, std::max<int64_t>(0, ring - n - before)));
    if (index - before < 0 || index + n + after > ring) {
      // The filter's window runs over an end of the ring: its samples are gathered in order.
      const int64_t count = int64_t(before) + n + after;
      FilterWindow_.resize(size_t(count * bytes));
      for (int64_t q = 0; q < count; ++q) {
        const int64_t k = ((index - before + q) % ring + ring) % ring;
        std::memcpy(FilterWindow_.data() + q * bytes, ringStart + k * bytes, size_t(bytes));
      }
      at = FilterWindow_.data() + int64_t(before) * bytes;
    }
  }
  Compress_VectorUt(at, destination, n, f, skip, scale, offset, mask, format, false,
                    (ad->CompressionMode & 2u) == 0, filter, filter ? before : 0,
                    filter ? after : 0);
  return n;
}

// The samples the digital filter of a trace's compression reads on each side: a piece waits
// for as many samples after it before it is converted (0: no filter).
int32_t FilterReach(const StimChannelRecord* ad) {
  const int32_t f = Factor(ad);
  if (!ad || f <= 1 || (ad->CompressionMode & 4u) == 0 || ad->AdcMode != 1) return 0;
  static int32_t factor = 0, reach = 0;
  if (factor != f) {
    reach = CompressFilterReach_VectorUt(f);
    factor = f;
  }
  return reach;
}

// Where each segment of a trace's DA source ends in the running sweep (in samples, and
// whether it is stored): asked for each chunk of each trace and worked out once per sweep, as
// decoding the segments each time cost more than compressing a chunk.
struct SegmentTable {
  const StimChannelRecord* Source = nullptr;
  const StimulationRecord* Stimulation = nullptr;
  int32_t Sweep = 0;
  std::vector<int32_t> Ends;
  std::vector<uint8_t> Stored;
  std::vector<uint8_t> Played;  // the segment plays in this sweep (it has samples)
  int32_t LastPlayed = 0;       // the last segment that does, 0: none
  // Some channel plays a segment it does not store in this sweep: a sweep read whole then
  // compresses its stored samples segment by segment and makes no point of a part group at
  // their end.
  bool Conditioning = false;
};
SegmentTable Segments_[TableSize_Continuous];  // per trace count

void ForgetSegments() {
  for (SegmentTable& s : Segments_) s.Source = nullptr;
}

const SegmentTable& SegmentsOf(const TraceRecord* t, const StimChannelRecord* da) {
  SegmentTable& s = Segments_[t->TraceCount >= 1 && t->TraceCount <= 32 ? t->TraceCount : 0];
  const int32_t number = SweepNumber();
  if (s.Source == da && s.Stimulation == Stim() && s.Sweep == number) return s;
  auto* node = const_cast<StimChannelRecord*>(da);
  const int32_t segments = Entries_Tree(node);
  s.Ends.resize(size_t(std::max(segments, 0)));
  s.Stored.resize(s.Ends.size());
  s.Played.resize(s.Ends.size());
  s.LastPlayed = 0;
  for (int32_t k = 1; k <= segments; ++k) {
    int32_t first = 0, count = 0;
    SegmentSamples_StimDecode(number, Stim(), node, k, first, count);
    s.Ends[size_t(k - 1)] = first + count;
    s.Stored[size_t(k - 1)] = SegmentStored_StimDecode(Get_Tree(node, k)) ? 1 : 0;
    s.Played[size_t(k - 1)] = count > 0 ? 1 : 0;
    if (count > 0) s.LastPlayed = k;
  }
  s.Conditioning = MaxCondPoints_StimDecode(number, Stim()) != 0;
  s.Source = da;
  s.Stimulation = Stim();
  s.Sweep = number;
  return s;
}

// A trace whose played segments are all converted makes no more points, even when it has fewer
// than planned (one planned from a part group that no stored sample completes never comes).
// A group held into a last segment that is stored still waits for the samples that fill it up.
bool Exhausted(const TraceRecord* t, const StimChannelRecord* ad, const StimChannelRecord* da) {
  if (!da) return false;
  const SegmentTable& table = SegmentsOf(t, da);
  if (table.LastPlayed == 0) return true;
  const int32_t end = table.Ends[size_t(table.LastPlayed - 1)];
  const int32_t processed = SamplesProcessed_26(t, ad);
  // A part group at the end that makes no point (see CompressSegments_74) is all there is left.
  if (processed < end && (!table.Conditioning || !table.Stored[size_t(table.LastPlayed - 1)] ||
                          HeldSamples(t) > 0 || end - processed >= Factor(ad)))
    return false;
  if (processed < end) return true;
  return HeldSamples(t) == 0 || !table.Stored[size_t(table.LastPlayed - 1)] || Finished_90(t);
}

// The samples a conversion of up to `points` points takes from the ring, where `held` samples
// of the trace's next group are held already (at least 0).
int32_t SamplesOfPoints(int32_t points, int32_t f, int32_t held) {
  return std::max(0, points * f - held);
}

// Whether the next segment after k that plays in this sweep is not stored (FALSE: it is, or
// none plays).
bool NextPlayedIsConditioning(const SegmentTable& table, int32_t k) {
  for (size_t j = size_t(k); j < table.Ends.size(); ++j)
    if (table.Played[j]) return !table.Stored[j];
  return false;
}

// Makes the held group, now whole, into one point by the channel's compression mode. The
// group's samples lie on either side of a conditioning segment: the compression offset, which
// shifts where the groups of a run of samples are read, has nothing to shift here.
void CompressHeldGroup(const HeldGroup& held, float* destination, double scale, double offset,
                       const StimChannelRecord* ad) {
  const int32_t f = Factor(ad);
  const int32_t bytes = R().AdcSampleBytes;
  uint16_t mask = 0;
  if (ad->AdcMode == 2) mask = Settings_Setup.ADBoard == 0 ? 0x3FFF : 0xFFFF;
  else if (ad->AdcMode == 3) mask = uint16_t(1u << (ad->AdcChannel & 15));
  const int32_t skip = std::clamp(ad->CompressionSkip, 0, f - 1);
  const uint8_t format = bytes == 4 ? RealFormat_VectorUt : Int16Format_VectorUt;
  Compress_VectorUt(held.Bytes.data() + size_t(skip) * size_t(bytes), destination, f, f, skip,
                    scale, offset, mask, format, false, (ad->CompressionMode & 2u) == 0,
                    (ad->CompressionMode & 4u) != 0);
}

// The run of stored samples that segment k of the table belongs to, [start, end) in samples:
// the stored segments played one after the other around it. Where no segment is left out the
// run is the sweep's stored samples up to the points planned (filled up as a sweep read whole
// fills them).
void RunOf(const SegmentTable& table, int32_t k, const TraceRecord* t, int32_t f, int64_t& start,
           int64_t& end) {
  if (!table.Conditioning) {
    start = 0;
    end = int64_t(SamplesSkipped_23(t)) + int64_t(t->DataPoints) * f;
    return;
  }
  const int32_t segments = int32_t(table.Ends.size());
  auto begins = [&](int32_t j) { return j > 1 ? table.Ends[size_t(j - 2)] : 0; };
  int32_t a = k, b = k;
  for (int32_t j = k - 1; j >= 1; --j) {
    if (!table.Played[size_t(j - 1)]) continue;
    if (!table.Stored[size_t(j - 1)]) break;
    a = j;
  }
  for (int32_t j = k + 1; j <= segments; ++j) {
    if (!table.Played[size_t(j - 1)]) continue;
    if (!table.Stored[size_t(j - 1)]) break;
    b = j;
  }
  start = begins(a);
  end = table.Ends[size_t(b - 1)];
}

// Converts the trace's next samples (at most `samples` of them, from the ring at `source`) into
// points, segment by segment. The stored samples are compressed as one run with the
// conditioning samples cut out, as when the sweep is read whole: a stored segment that ends in
// a part of a group before a conditioning segment holds that part (HeldGroup), and the first
// samples of the next stored segment complete it. A part group within a run of stored samples
// is left in the ring and read again with the next chunk. Returns the samples of the points
// made (the factor times the points).
// Hands a converted piece of segment k (n samples from the trace's buffer index `at`) to the
// lock-in, which demodulates its parent traces' chunks as they come.
void LockInChunk_(TraceRecord* t, const StimChannelRecord* da, int32_t k, int32_t at, int32_t n,
                  int32_t f) {
  if (!R().LockInActive || !R().FirstPass || f != 1 || n <= 0 || at < 0) return;
  void* segment = Get_Tree(const_cast<StimChannelRecord*>(da), k);
  qm::SweepExtensions.computeLockInChunk(Stim(), segment, at, n, t);
}

int32_t CompressSegments_74(const void* source, float* destination, double scale, double offset,
                            int32_t samples, const StimChannelRecord* da,
                            const StimChannelRecord* ad, TraceRecord* t, ChunkWords* words) {
  if (samples <= 0 || !da || Illegal_19(t)) return 0;
  const int32_t f = Factor(ad);
  const int32_t bytes = R().AdcSampleBytes;
  const SegmentTable& table = SegmentsOf(t, da);
  HeldGroup& held = Held_[TC(t)];
  const int32_t segments = int32_t(table.Ends.size());
  auto segmentEnd = [&](int32_t k) { return table.Ends[size_t(k - 1)]; };
  int32_t pos = SamplesProcessed_26(t, ad);
  int32_t written = 0;
  int32_t k = 1;
  while (k <= segments && segmentEnd(k) <= pos) ++k;
  const auto* src = static_cast<const uint8_t*>(source);
  auto take = [&](int32_t n) {
    src += int64_t(n) * bytes;
    samples -= n;
    pos += n;
  };
  auto hold = [&](int32_t n) {
    // Room for the samples a filtered compression reads past the group, kept zero.
    if (held.Samples == 0) held.Bytes.assign(size_t(2 * f * bytes), 0);
    std::memcpy(held.Bytes.data() + size_t(held.Samples) * size_t(bytes), src,
                size_t(n) * size_t(bytes));
    held.Samples += n;
    take(n);
  };
  while (k <= segments && samples > 0) {
    // A segment that does not play in this sweep (one of the first or the last sweep only,
    // or one whose duration is zero here) takes no samples: the part of a group that the
    // stored segment before it left goes on to the next played segment, as when the sweep is
    // read whole.
    if (!table.Played[size_t(k - 1)]) {
      ++k;
      continue;
    }
    const bool stored = table.Stored[size_t(k - 1)] != 0;
    int32_t end = segmentEnd(k);
    // The sweep's last group, which its stored samples leave part-filled, is filled up to the
    // points planned with the samples the board read after them, as a sweep read whole fills
    // it; where segments are not stored, a sweep read whole makes no point of a part group at
    // its end, and neither does this one (nor one of samples past the sweep).
    if (stored && k == table.LastPlayed && held.Samples + (end - pos) < f && !table.Conditioning)
      end = std::max(end, SamplesSkipped_23(t) + t->DataPoints * f);
    int32_t n = std::max(0, std::min(end - pos, samples));
    if (!stored) {
      // Conditioning samples make no points and are passed over whole.
      AddSkipped_24(t, n);
      LockInChunk_(t, da, k, t->DataBuffer ? int32_t(destination - Buffer(t)) : -1, n, f);
      take(n);
      ++k;
      continue;
    }
    if (held.Samples > 0) {
      const int32_t m = std::min(n, f - held.Samples);
      hold(m);
      n -= m;
      if (held.Samples < f) {
        // A stored segment shorter than the group's rest, or the chunk's end: the group waits.
        if (pos >= end) ++k;
        continue;
      }
      CompressHeldGroup(held, destination, scale, offset, ad);
      if (words) words->Whole = false;
      held.Samples = 0;
      written += f;
      destination += 1;
    }
    const int32_t rest = n % f;
    n -= rest;
    // The lock-in reads the chunk from the trace's buffer: where it starts there.
    const int32_t at = t->DataBuffer ? int32_t(destination - Buffer(t)) : -1;
    // The filter reads across the borders of the stored segments played one after the other
    // and of the chunks, as when the sweep is read whole: the run's samples around this piece,
    // as far as they are read.
    int32_t before = 0, after = 0;
    if (const int32_t reach = FilterReach(ad); reach > 0 && n > 0) {
      int64_t runStart = 0, runEnd = 0;
      RunOf(table, k, t, f, runStart, runEnd);
      before = int32_t(std::clamp<int64_t>(pos - runStart, 0, reach));
      after = int32_t(std::clamp<int64_t>(
          std::min<int64_t>(runEnd, SamplesRead()) - (int64_t(pos) + n), 0, reach));
    }
    const int32_t done =
        CompressChunk_73(src, destination, scale, offset, n, ad, words, before, after);
    written += done;
    destination += done / f;
    LockInChunk_(t, da, k, at, n, f);
    take(n);
    if (rest > 0 && pos + rest == end && NextPlayedIsConditioning(table, k)) {
      // The segment's part group waits, copied out, for the stored samples after the gap.
      hold(rest);
      ++k;
      continue;
    }
    ++k;
    // A part group left here is read again, with the samples that follow it, next time.
    if (samples <= rest) break;
  }
  return written;
}

// The samples from the trace's next one on that make at most `points` points: samples of
// segments that are not stored make none and take no room in the trace, and the samples held
// of the next group count as taken.
int32_t SamplesForPoints(const TraceRecord* t, const StimChannelRecord* da,
                         const StimChannelRecord* ad, int32_t points) {
  const int32_t f = Factor(ad);
  int32_t left = SamplesOfPoints(std::max(points, int32_t(0)), f, HeldSamples(t));
  if (!da) return left;
  const SegmentTable& table = SegmentsOf(t, da);
  int32_t pos = SamplesProcessed_26(t, ad);
  int64_t samples = 0;
  for (size_t k = 0; k < table.Ends.size() && left > 0; ++k) {
    const int32_t end = table.Ends[k];
    if (end <= pos) continue;
    const int32_t n = end - pos;
    if (table.Stored[k]) {
      const int32_t m = std::min(n, left);
      samples += m;
      left -= m;
    } else {
      samples += n;
    }
    pos = end;
  }
  return int32_t(std::min<int64_t>(samples + left, INT32_MAX));
}

int32_t CopyToTraceBuffer_75(const void* source, float* destination, int32_t& samples,
                             double scale, double offset, const StimChannelRecord* da,
                             const StimChannelRecord* ad, TraceRecord* t, ChunkWords* words) {
  const int32_t f = Factor(ad);
  const int32_t written =
      CompressSegments_74(source, destination, scale, offset, samples, da, ad, t, words);
  samples = written;
  t->LoadedPoints += written / f;
  return written;
}

// The chunk's words (see ChunkWords), when given, give the range without a scan of the points.
void CheckTraceYrange_80(TraceRecord* t, const float* data, int32_t n,
                         const ChunkWords* words = nullptr, double scale = 1,
                         double offset = 0) {
  if (n <= 0) return;
  const double oldMin = t->YMin, oldMax = t->YMax;
  t->ValidYrange = false;
  if (!words || !SampleYrange_DataFile(*t, words->Low, words->High, scale, offset))
    GetTraceYrange_DataFile(*t, data, n);
  if (std::isfinite(oldMin) && oldMin != 0 && oldMin < t->YMin) t->YMin = oldMin;
  if (std::isfinite(oldMax) && oldMax != 0 && oldMax > t->YMax) t->YMax = oldMax;
}

void CheckBreak(TraceRecord* t, const StimChannelRecord* ad, const float* data, int32_t n,
                bool& s1, bool& s2) {
  if (!ProcessData_Zorvn(ad, t, data, n, true, R().FirstChunk, &s1, &s2)) {
    if (!R().DataBreak) qm::stimrun::BreakConditionMet(t);
    R().DataBreak = true;
    R().Aborted = true;
  }
}

// Whether the zero offset the trace's break check takes off its samples is known: measured
// over the whole stretch of its zero segment (or none is taken).
bool ZeroKnown(const TraceRecord* t, const StimChannelRecord* ad) {
  if (!BreakReadsZero_Zorvn(ad) || Illegal_19(t)) return true;
  const ZeroMeasure& z = Zero_[TC(t)];
  if (z.Active) return z.Count >= z.Length;
  if (ad->AdcMode >= 1 && ad->AdcMode <= 3) return true;  // its zero segment gives no stretch
  return PointZero_[TC(t)].Done;
}

// The trace's points that waited for its zero offset are checked once it is known, or when
// the sweep's samples are all read (`end`).
void CheckWaitingBreak(TraceRecord* t, const StimChannelRecord* ad, bool end, bool& s1,
                       bool& s2) {
  if (Illegal_19(t)) return;
  WaitingBreak& w = WaitingBreak_[TC(t)];
  if (!w.Any || (!end && !ZeroKnown(t, ad))) return;
  w.Any = false;
  const float extremes[2] = {w.Low, w.High};
  CheckBreak(t, ad, extremes, 2, s1, s2);
}

void CheckWaitingBreaks(bool end, bool& s1, bool& s2) {
  ContinuousRun& r = R();
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p)
    if (r.AdChannels[p]) CheckWaitingBreak(r.TraceOrder[p], r.AdChannels[p], end, s1, s2);
}

void BreakOnData_79(TraceRecord* t, const StimChannelRecord* ad, const float* data, int32_t n,
                    bool& s1, bool& s2) {
  if (!ad || !data || n <= 0) return;
  if (ad->BreakMode != 0 && !ZeroKnown(t, ad)) {
    WaitingBreak& w = WaitingBreak_[TC(t)];
    for (int32_t i = 0; i < n; ++i) {
      const float v = data[i];
      if (std::isnan(v)) continue;  // a point that is no number meets no condition
      w.Low = w.Any ? std::min(w.Low, v) : v;
      w.High = w.Any ? std::max(w.High, v) : v;
      w.Any = true;
    }
    return;
  }
  CheckWaitingBreak(t, ad, false, s1, s2);
  CheckBreak(t, ad, data, n, s1, s2);
}

// The zero offset of a computed trace: the mean of its points over its zero segment, as a
// sweep computed whole takes it (ComputeZeroData_VectorUt), summed piece by piece.
void ComputeTraceZeroChunkwise_72(TraceRecord* t, const StimChannelRecord* ad,
                                  const StimChannelRecord* da, const float* data, int32_t n) {
  if (!ad || ad->ZeroSegment <= 0 || !da || n <= 0 || Illegal_19(t)) return;
  int32_t first = 0, count = 0;
  SegmentPoints_StimDecode(SweepNumber(), Stim(), const_cast<StimChannelRecord*>(da),
                           t->XInterval, ad->ZeroSegment, first, count);
  const int64_t pos = TotPntsDone_20(t);
  const int64_t from = std::max<int64_t>(first, pos);
  const int64_t to = std::min<int64_t>(int64_t(first) + count, pos + n);
  PointZero& z = PointZero_[TC(t)];
  if (pos + n >= int64_t(first) + count) z.Done = true;
  if (to <= from || first < 0) return;
  for (int64_t i = from; i < to; ++i) {
    const float v = data[i - pos];
    if (std::isnan(v)) continue;
    z.Sum += v;
    ++z.Valid;
  }
  if (z.Valid > 0) t->ZeroData = z.Sum / double(z.Valid);
}

// A lock-in trace's new points: the lock-in has written them into its buffer from the parent's
// chunks. While the parent still brings points, only those the lock-in has made count; the
// rest of a sweep's planned points (a part block at a segment's end makes none) stay NaN.
int32_t LockInChunk(TraceRecord* t, const StimChannelRecord* ad, const StimChannelRecord* da,
                    int32_t at, int32_t newPoints) {
  ContinuousRun& r = R();
  int32_t results = 0;
  TraceRecord* parent = nullptr;
  if (r.LockInActive && qm::SweepExtensions.lockInChunkResults(t, results, parent) && parent) {
    const int32_t p = PositionOf(parent);
    const bool parentDone =
        Finished_90(parent) || (p >= 0 && Exhausted(parent, r.AdChannels[p], r.DaChannels[p]));
    if (!parentDone) newPoints = std::min(newPoints, std::max(0, results - TotPntsDone_20(t)));
  }
  if (newPoints <= 0) return 0;
  float* piece = Buffer(t) + at;
  // The break condition reads the AD samples only, as in a sweep read whole.
  ComputeTraceZeroChunkwise_72(t, ad, da, piece, newPoints);
  CheckTraceYrange_80(t, piece, newPoints);
  t->LoadedPoints += newPoints;
  StoreTraceChunk_78(t, piece, newPoints);
  return newPoints;
}

bool ProcessAndStore_91(bool& s1, bool& s2) {
  ContinuousRun& r = R();
  r.ChunkLimited = false;
  const int32_t read = SamplesRead();
  const TraceRecord* lead = r.LeadTrace;
  int32_t leadAt = -2;  // the lead trace's position, looked up once it is needed
  auto LeadExhausted = [&] {
    if (leadAt == -2) leadAt = PositionOf(lead);
    return leadAt >= 0 && Exhausted(lead, r.AdChannels[leadAt], r.DaChannels[leadAt]);
  };
  // The rounding mode does not change while a chunk is converted: asked once for all traces.
  const bool nearest = RoundsToNearest_DataFile();
  // A trace held at its page's end by a lead trace that is converted later in the same pass.
  bool heldAtPage = false;
  // Lock-in traces come after the others: their points are made from their parents' chunks.
  for (int32_t pass = 0; pass < 2; ++pass)
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    StimChannelRecord* ad = r.AdChannels[p];
    StimChannelRecord* da = r.DaChannels[p];
    if (Illegal_19(t) || IsLockInTrace(t) != (pass == 1)) continue;
    const int32_t tc = TC(t);
    const int32_t f = Factor(ad);
    int32_t chunkPoints = 0;
    float* buffer = Buffer(t);
    if (!buffer) {
      r.ChunkPoints[tc] = 0;
      continue;
    }
    const int32_t target = TargetOffset_31(t);
    r.ChunkStart[tc] = buffer + target;
    if (IsDelayedTrace_15(t) || !NoSimpleVirtual_17(t) || Finished_90(t)) {
      chunkPoints = lead && lead->TraceCount >= 1 && lead->TraceCount <= 32
                        ? r.ChunkPoints[lead->TraceCount]
                        : 0;
      if (IsComputed(t) || IsDelayedTrace_15(t)) r.ChunkPoints[tc] = chunkPoints;
      else r.ChunkPoints[tc] = 0;
      continue;
    }
    // The caps below count points, but the samples they are applied to may hold conditioning
    // samples that make none: the conversion goes on while it makes progress, or the samples a
    // cap held back would be left unconverted when the sweep ends, and the trace short.
    for (;;) {
      const int32_t at = TargetOffset_31(t);
      const int32_t processed = SamplesProcessed_26(t, ad);
      // A filtered trace's points wait for the samples after them that its filter reads, until
      // the sweep's samples are all read.
      const int32_t lag = read < r.SweepSamples ? FilterReach(ad) : 0;
      const int32_t newSamples = read - processed - lag;
      // Samples held of the next group (before a conditioning segment) count towards it.
      const int32_t held = HeldSamples(t);
      int32_t newPoints = std::max(0, (newSamples + held) / f);
      const int32_t end = at + newPoints;
      // A trace whose played segments are all converted makes no more points (one planned
      // from a part group that a conditioning segment took never comes): it holds nothing back,
      // and must not keep the reading waiting for a page that it alone would have to fill.
      // Asked only where a limit cuts the chunk.
      int8_t exhaustedState = -1;
      auto exhausted = [&] {
        if (exhaustedState < 0) exhaustedState = Exhausted(t, ad, da) ? 1 : 0;
        return exhaustedState == 1;
      };
      if (r.Ring) {
        const int32_t bound = r.MaxPagePoints / f;
        if (end > bound) {
          newPoints = at < bound ? bound - at : 0;
          if (at < bound && !exhausted()) r.ChunkLimited = true;
        }
      }
      // A trace waits at the end of its page for the next page, which the lead trace opens;
      // once the lead trace has all its points no page follows, and a trace still behind it
      // (one whose conditioning segments make its points fewer than the lead's) goes on to
      // the end of its buffer instead of losing the rest of its points. A lead trace that has
      // converted all it can opens no page either, though it made fewer points than planned.
      const int32_t limit = DisplayLimit_30(t);
      if (end > limit &&
          (!lead || t == lead || (!Finished_90(lead) && !LeadExhausted()))) {
        newPoints = at < limit ? limit - at : 0;
        if (at < limit && !exhausted()) r.ChunkLimited = true;
        if (t != lead && !exhausted()) heldAtPage = true;
      }
      // Nothing is converted past the end of the trace buffer or of the ring. The buffer's
      // room is in points: the samples of a segment that is not stored pass without taking any
      // (a cut counting them left a sweep's last stored samples behind such a segment unread).
      const int32_t room = std::max(0, t->BufferBytes / 4 - at);
      newPoints =
          std::max(0, std::min(newPoints, (SamplesForPoints(t, da, ad, room) + held) / f));
      const int32_t ringPos = SourceOffset_27(t, ad);
      newPoints = std::min(newPoints, std::max(0, (r.RingSamples - ringPos + held) / f));
      if (IsLockInTrace(t)) {
        chunkPoints += LockInChunk(t, ad, da, at, newPoints);
        break;
      }
      if (newPoints <= 0 || ad->AdcMode < 1 || ad->AdcMode > 3) break;
      double scale = 1.0, offset = 0.0;
      if (ad->AdcMode == 1) {
        FixupAdcFactor_Zorvn(t, ad->AdcChannel, scale, offset, r.Slow);
        if (!r.Slow) qm::stimrun::NoteUnreadGain(ad->AdcChannel);
      }
      const uint8_t* ring = AdcRing(ad);
      if (!ring) {
        AlertLine("## AD-channel not found in input data! ##");
        return false;
      }
      const uint8_t* source = ring + int64_t(ringPos) * r.AdcSampleBytes;
      int32_t samples = SamplesOfPoints(newPoints, f, held);
      // Nothing changes the points between their conversion and their store: where the trace
      // stores them as the words they were made of, the words are stored.
      ChunkWords words;
      const bool photo = qm::TraceExtensions.isPhotoChannel(ad);
      const bool pass = StoreWords_ && !photo && r.AdcSampleBytes == 2 && f == 1 && ad->AdcMode == 1 &&
                        StoresSamplesUnchanged_DataFile(*t, scale, offset, nearest);
      float* piece = buffer + at;
      CopyToTraceBuffer_75(source, piece, samples, scale, offset, da, ad, t,
                           pass ? &words : nullptr);
      const int32_t points = samples / f;
      // A photometry wavelength trace's points lose their background, as after a sweep read
      // whole.
      if (photo) qm::SweepExtensions.computePhotoPoints(r.Series, ad, piece, nullptr, nullptr, points);
      const int16_t* stored = pass ? words.Of(points) : nullptr;
      if (stored) ++ChunksStoredAsWords_;
      BreakOnData_79(t, ad, piece, points, s1, s2);
      CheckTraceYrange_80(t, piece, points, stored ? &words : nullptr, scale, offset);
      StoreTraceChunk_78(t, piece, points, stored);
      chunkPoints += points;
      if (Finished_90(t) || SamplesProcessed_26(t, ad) == processed) break;
    }
    r.ChunkPoints[tc] = chunkPoints;
  }
  // The lead trace may have made its last point only after a trace before it in the order was
  // held at its page's end: no page follows, so that trace goes on in one more pass, or the
  // rest of its points would be lost when the sweep ends with this chunk.
  if (heldAtPage && lead && (Finished_90(lead) || LeadExhausted())) r.ChunkLimited = true;
  r.FirstChunk = false;
  if (State_StimBase.RunState == 2 && Stim()->BreakOnNext) r.Aborted = true;
  return true;
}

// ---- trace arithmetic per chunk ----------------------------------------------------------------

bool IsTraceMathTarget_18(const TraceRecord* t, const StimChannelRecord* ad) {
  return IsComputed(t) && ad && ad->BuildInstruction[0] != 0;
}

TraceRecord* TraceOfCount(void* sweep, int32_t traceCount) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t->TraceCount == traceCount) return t;
  }
  return nullptr;
}

// Where a trace's point 0 lies and how many of its points are there, counted from point 0 on:
// its buffer holds the sweep from point 0 until the buffers first wrap, and later the points
// since the page it holds began (the base then lies before the buffer and is read only from
// there on).
float* SweepBase(const TraceRecord* t) {
  return Buffer(t) + (TargetOffset_31(t) - TotPntsDone_20(t));
}

// The computed trace being computed, and the end of its points computed now.
const TraceRecord* MathTarget_ = nullptr;
int32_t MathEnd_ = 0;

// Trace arithmetic of a piece: every trace from its point 0 on (the computation goes on from
// the target's first point of the piece), the target up to the end of the piece.
bool ChunkOperandResolver_92(int32_t traceCount, void* context, TraceRecord*& trace,
                             float*& data, int32_t& points, char* message, int high) {
  data = nullptr;
  trace = TraceOfCount(context, traceCount);
  if (!trace) {
    std::string text = "Trace-" + std::to_string(traceCount) + " not found";
    Assign_Strings(message, high, text);
    return false;
  }
  int32_t own = 0;
  if (trace->DataBuffer && !Illegal_19(trace)) {
    data = SweepBase(trace);
    own = trace == MathTarget_ ? MathEnd_ : TotPntsDone_20(trace);
  }
  if (points == 0 || points > own) points = own;
  return true;
}

// The order in which the computed traces of the sweep are computed (positions in acquisition
// order): a trace that reads another computed trace comes after it, whatever their trace
// counts. Worked out at each sweep's set-up.
std::vector<int32_t> MathOrder_;

void ComputeMathOrder() {
  ContinuousRun& r = R();
  std::vector<std::pair<int32_t, const char*>> traces;
  std::vector<int32_t> positions;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    StimChannelRecord* ad = r.AdChannels[p];
    traces.emplace_back(t->TraceCount,
                        IsComputed(t) && ad && !IsLockInTrace(t) ? ad->BuildInstruction : nullptr);
    positions.push_back(p);
  }
  const int high = int(sizeof(StimChannelRecord{}.BuildInstruction)) - 1;
  MathOrder_.clear();
  for (size_t i : ComputeOrder_TraceMath(traces, high)) MathOrder_.push_back(positions[i]);
  // A trace that reads a trace computed once per block is computed once per block after it:
  // chunk by chunk it would find no points of it.
  for (int32_t p : MathOrder_) {
    TraceRecord* t = r.TraceOrder[p];
    StimChannelRecord* ad = r.AdChannels[p];
    if (!IsTraceMathTarget_18(t, ad) || t->NoCont) continue;
    const uint64_t reads =
        TracesRead_TraceMath(ad->BuildInstruction, int(sizeof ad->BuildInstruction) - 1);
    for (int32_t q = 0; q < kMaxPositions && r.TraceOrder[q] && !t->NoCont; ++q) {
      const TraceRecord* u = r.TraceOrder[q];
      if (u != t && u->NoCont && u->TraceCount >= 1 && u->TraceCount <= 32 &&
          (reads >> u->TraceCount & 1u))
        t->NoCont = true;
    }
  }
}

// The points of a computed trace whose times the traces it reads have reached: of those that
// read traces, as far as the one furthest behind; of the others, as far as the lead trace.
int32_t MathPointsDue(const TraceRecord* t, const StimChannelRecord* ad) {
  ContinuousRun& r = R();
  const uint64_t reads =
      TracesRead_TraceMath(ad->BuildInstruction, int(sizeof ad->BuildInstruction) - 1);
  int64_t due = std::numeric_limits<int32_t>::max();
  bool any = false;
  for (int32_t q = 0; q < kMaxPositions && r.TraceOrder[q]; ++q) {
    const TraceRecord* u = r.TraceOrder[q];
    if (u == t || u->TraceCount < 1 || u->TraceCount > 32 || !(reads >> u->TraceCount & 1u))
      continue;
    any = true;
    due = std::min<int64_t>(due, PointsAtTimes_TraceMath(*t, *u, TotPntsDone_20(u)));
  }
  if (!any) {
    const TraceRecord* lead = r.LeadTrace;
    due = lead && lead != t ? PointsAtTimes_TraceMath(*t, *lead, TotPntsDone_20(lead)) : 0;
  }
  return int32_t(std::clamp<int64_t>(due, 0, t->DataPoints));
}

bool ProcessTraceMathChunkwise_93() {
  ContinuousRun& r = R();
  for (int32_t p : MathOrder_) {
    TraceRecord* t = r.TraceOrder[p];
    StimChannelRecord* ad = r.AdChannels[p];
    if (!t || !IsTraceMathTarget_18(t, ad) || IsDelayedTrace_15(t) || Illegal_19(t) ||
        !t->DataBuffer)
      continue;
    const int32_t tc = TC(t);
    const int32_t done = TotPntsDone_20(t);
    const int32_t at = TargetOffset_31(t);
    r.MathOffset = at;
    int32_t n = MathPointsDue(t, ad) - done;
    n = std::min({n, t->BufferBytes / 4 - at, DisplayLimit_30(t) - at});
    r.ChunkStart[tc] = Buffer(t) + at;
    r.ChunkPoints[tc] = 0;
    if (n <= 0) continue;
    // A computed trace starts from 0, as one computed after the sweep does (an equation's y).
    std::fill_n(Buffer(t) + at, n, 0.0f);
    r.MathPoints = n;
    MathTarget_ = t;
    MathEnd_ = done + n;
    // Its integral or derivative starts with its first point, whichever piece brings it.
    const bool first = done == 0;
    const bool computed =
        ComputePiece_TraceMath(ad->BuildInstruction, int(sizeof ad->BuildInstruction) - 1,
                               ChunkOperandResolver_92, t->TraceCount, r.Sweep, first, done,
                               Message_, int(sizeof Message_) - 1);
    MathTarget_ = nullptr;
    if (!computed) {
      WriteAlertLine_TermIO(Message_);
      return false;
    }
    t->LoadedPoints += n;
    r.ChunkPoints[tc] = n;
    // The break condition reads the AD samples only, as in a sweep read whole.
    ComputeTraceZeroChunkwise_72(t, ad, r.DaChannels[p], r.ChunkStart[tc], n);
    CheckTraceYrange_80(t, r.ChunkStart[tc], n);
    StoreTraceChunk_78(t, r.ChunkStart[tc], n);
  }
  r.MathFirst = false;
  return true;
}

// The ratio and calcium traces of photometry: made of the wavelength traces' points as they
// come, by the computation a sweep read whole uses.
void ProcessPhotometryChunkwise() {
  ContinuousRun& r = R();
  const TraceRecord* w[2] = {nullptr, nullptr};
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    StimChannelRecord* ad = r.AdChannels[p];
    if (!ad || !qm::TraceExtensions.isPhotoChannel(ad)) continue;
    if ((ad->PhotometryKind == 1 || ad->PhotometryKind == 2) && !w[ad->PhotometryKind - 1])
      w[ad->PhotometryKind - 1] = r.TraceOrder[p];
  }
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    StimChannelRecord* ad = r.AdChannels[p];
    if (!ad || !qm::TraceExtensions.isPhotoChannel(ad) || ad->PhotometryKind < 4 ||
        ad->PhotometryKind > 5 || Illegal_19(t) || !t->DataBuffer || !w[0] || !w[1] ||
        !w[0]->DataBuffer || !w[1]->DataBuffer)
      continue;
    const int32_t tc = TC(t);
    const int32_t done = TotPntsDone_20(t);
    const int32_t at = TargetOffset_31(t);
    int32_t n = std::min(TotPntsDone_20(w[0]), TotPntsDone_20(w[1])) - done;
    n = std::min({n, t->DataPoints - done, t->BufferBytes / 4 - at, DisplayLimit_30(t) - at});
    r.ChunkStart[tc] = Buffer(t) + at;
    r.ChunkPoints[tc] = 0;
    if (n <= 0) continue;
    qm::SweepExtensions.computePhotoPoints(r.Series, ad, Buffer(t) + at, SweepBase(w[0]) + done,
                                           SweepBase(w[1]) + done, n);
    t->LoadedPoints += n;
    r.ChunkPoints[tc] = n;
    CheckTraceYrange_80(t, r.ChunkStart[tc], n);
    StoreTraceChunk_78(t, r.ChunkStart[tc], n);
  }
}

// The imaging application's ROI values of the running sweep: whole cycles, as many as have come,
// go behind each imaging trace's points and are stored like the other traces' chunks.
void ProcessImagingChunkwise_95(int32_t chunkLength) {
  ContinuousRun& r = R();
  float* table[TableSize_Continuous] = {};
  bool any = false;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    if (!IsComputed(t) || !qm::TraceExtensions.isImagingTrace(*t) || Illegal_19(t) ||
        !t->DataBuffer || TotPntsDone_20(t) >= t->DataPoints)
      continue;
    table[TC(t)] = Buffer(t) + TargetOffset_31(t);
    any = true;
  }
  if (!any) return;
  const int32_t cycles =
      qm::SweepExtensions.imagingProcessChunk(table, TableSize_Continuous, chunkLength);
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    if (Illegal_19(t) || table[TC(t)] == nullptr) continue;
    const int32_t tc = TC(t);
    const int32_t at = TargetOffset_31(t);
    const int32_t n = std::max(0, std::min({cycles, t->BufferBytes / 4 - at,
                                            t->DataPoints - TotPntsDone_20(t)}));
    r.ChunkStart[tc] = Buffer(t) + at;
    r.ChunkPoints[tc] = n;
    if (n == 0) continue;
    t->LoadedPoints += n;
    CheckTraceYrange_80(t, r.ChunkStart[tc], n);
    StoreTraceChunk_78(t, r.ChunkStart[tc], n);
  }
}

bool ProcessTraceMathBlockwise_94() {
  ContinuousRun& r = R();
  bool ok = true;
  for (int32_t p : MathOrder_) {
    TraceRecord* t = r.TraceOrder[p];
    if (!t) continue;
    StimChannelRecord* ad = r.AdChannels[p];
    if (!IsTraceMathTarget_18(t, ad) || !IsDelayedTrace_15(t) || Illegal_19(t)) continue;
    t->LoadedPoints = std::min(t->DataPoints, r.BlockPoints);
    if (!Compute_TraceMath(ad->BuildInstruction, int(sizeof ad->BuildInstruction) - 1, nullptr,
                           t->TraceCount, r.Sweep, true, Message_, int(sizeof Message_) - 1)) {
      t->LoadedPoints = 0;
      WriteAlertLine_TermIO(Message_);
      ok = false;
      continue;
    }
    AddPoints_21(t, t->LoadedPoints);
  }
  return ok;
}

// The chirp spectra of the block into its chirp traces, which then count their points as done.
bool ProcessChripTraces_52() {
  ContinuousRun& r = R();
  if (!qm::SweepExtensions.computeChirpSweep(r.Series, r.Sweep, Stim(), false)) return false;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    if (qm::TraceExtensions.isChirpTrace(*t)) AddPoints_21(t, t->LoadedPoints);
  }
  return true;
}

void DoOnlineAnalysis_50() {
  ContinuousRun& r = R();
  // Neither the chirp's nor the block traces' result stops the analysis.
  if (r.ChirpActive) (void)ProcessChripTraces_52();
  if (r.LockInActive) qm::SweepExtensions.computeLockInResults();
  (void)ProcessTraceMathBlockwise_94();
  const int32_t number = SweepNumber();
  D().Analyse(r.Series, r.Sweep, number == 1, Stim() && number == Stim()->NumberSweeps);
  r.AnalysisPending = false;
}

bool CanAnalyze_49(int32_t done) {
  return done >= R().BlockPoints ||
         (State_StimBase.RunState == 2 && Stim() && Stim()->BreakOnNext);
}

void CallOnlineAnalysis_51() {
  ContinuousRun& r = R();
  if (!r.ImagingDone || !r.AnalysisPending || !r.LeadTrace) return;
  const int32_t done = TotPntsDone_20(r.LeadTrace);
  if (CanAnalyze_49(done)) {
    DoOnlineAnalysis_50();
  } else if (r.Parametric && done > 1 && r.UpdatesDone >= r.PlotsDone) {
    D().Plot(r.Series, r.Sweep, r.FirstPlot);
    r.PlotsDone += 1;
    r.FirstPlot = false;
  }
}

// ---- zero offsets ------------------------------------------------------------------------------

void SubtractZero_96() {
  ContinuousRun& r = R();
  if (!r.ZeroSegments) return;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    if (Illegal_19(t)) continue;
    const int32_t tc = TC(t);
    if (!ZeroAvailable_58(t, r.AdChannels[p])) {
      r.ZeroPending[tc] += r.ChunkPoints[tc];
      continue;
    }
    if (Settings_Setup.SubtractZero && r.ChunkStart[tc] && t->DataBuffer) {
      float* from = r.ChunkStart[tc] - r.ZeroPending[tc];
      if (from < Buffer(t)) from = Buffer(t);
      const int32_t n = int32_t(r.ChunkStart[tc] + r.ChunkPoints[tc] - from);
      const auto zero = float(t->ZeroData);
      for (int32_t i = 0; i < n; ++i) from[i] -= zero;
    }
    r.ZeroPending[tc] = 0;
  }
}

// ---- display filter -------------------------------------------------------------------------------

bool SetupFilters_62(TraceRecord* t) {
  ContinuousRun& r = R();
  if (Illegal_19(t)) return false;
  const int32_t tc = TC(t);
  TraceFilter& f = r.Filters[tc];
  const double bw = Settings_Setup.DigBandwidth[tc];
  if (!(bw > 0) || !(t->XInterval > 0)) {
    f.Param.HalfWidth = 0;
    f.Param.DelayFactor = 0;
    f.PreviousHalfWidth = 0;
    return false;
  }
  const double v = bw * t->XInterval;
  if (v != f.Param.DelayFactor) {
    double corner = v;
    f.PreviousHalfWidth = f.Param.HalfWidth;
    SetGaussFilterParam_Filter(f.Param, corner, 0.0, false);
    if (f.PreviousHalfWidth == 0) f.PreviousHalfWidth = f.Param.HalfWidth;
    if (corner != v) {
      Beep_Alert();
      char number[32];
      std::snprintf(number, sizeof number, "%12.3E", corner / t->XInterval);
      WriteLine_TermIO(std::string("Filter: lowest corner frequency = ") + number + " Hz");
      Settings_Setup.DigBandwidth[tc] = corner / t->XInterval;
      D().BandwidthChanged(tc);
    }
    f.Param.DelayFactor = corner;
  }
  f.Param.Delayed = false;
  f.Param.UsePreceding = true;
  f.Param.MirrorEnd = false;
  f.Param.SkipTail = false;
  return true;
}

// Filters the newly arrived part of the page in place (the trace's buffer is the page); only
// filtered points are then drawn. A point is filtered once its right-hand neighbours are in,
// or when the page is full or the sweep ends (the last point repeated beyond the data).
void FilterTraceChunk_64(TraceRecord* t) {
  ContinuousRun& r = R();
  if (!SetupFilters_62(t)) return;
  TraceFilter& f = r.Filters[TC(t)];
  const int32_t n = f.Param.HalfWidth;
  f.PreviousHalfWidth = n;
  const int32_t shown = t->LoadedPoints;
  float* buffer = Buffer(t);
  f.SavedCount = shown;
  if (!buffer || shown <= 0) {
    t->LoadedPoints = 0;
    return;
  }
  if (f.Position > shown || f.Position < 0) f.Position = 0;
  const bool first = f.Position == 0 && r.Page == 1;
  const bool last = r.LastChunk;
  const bool full = shown >= DisplayPoints_28(t);
  const int32_t available = shown - f.Position;
  constexpr int32_t H = FilterHistory_Continuous;
  if (available > 0 && (available > 2 * n || last || full)) {
    FilterWork_.resize(size_t(H) + size_t(available));
    float* work = FilterWork_.data();
    if (first) std::fill_n(work, H, buffer[0]);
    else std::copy_n(f.History, H, work);
    std::copy_n(buffer + f.Position, available, work + H);
    const int32_t advance = (last || full) ? available : available - n;
    std::vector<float> out(static_cast<size_t>(available));
    if (RealParam_Filter(f.Param, work + H, out.data(), available)) {
      // The raw points before the next unfiltered one are its history.
      std::copy_n(work + advance, H, f.History);
      std::copy_n(out.data(), advance, buffer + f.Position);
      f.Position += advance;
    }
  }
  t->LoadedPoints = std::min(f.Position, shown);
  if (full && !last) f.Position = 0;
}

void UndoFilterTweaks_63(TraceRecord* t) {
  if (Illegal_19(t) || R().Filters[TC(t)].Param.HalfWidth <= 0) return;
  t->LoadedPoints = R().Filters[TC(t)].SavedCount;
}

void WrapFilters_60(TraceRecord* t) {
  if (Illegal_19(t)) return;
  TraceFilter& f = R().Filters[TC(t)];
  const int32_t d = DisplayPoints_28(t);
  if (f.Param.HalfWidth > 0 && d > 0) f.Position %= d;
}

void ShiftFilters_61(TraceRecord* t, int32_t k) {
  if (Illegal_19(t)) return;
  TraceFilter& f = R().Filters[TC(t)];
  if (f.Param.HalfWidth > 0) f.Position = std::max(0, f.Position - k);
}

// ---- display paging ---------------------------------------------------------------------------

void KeepLastPoint_41(TraceRecord* t, int32_t index) {
  ContinuousRun& r = R();
  if (r.FirstPass && !r.WrapDue) return;
  float* buffer = Buffer(t);
  if (!buffer || index < 0) return;
  if (r.WrapDue) index += t->FirstLoadedPoint;
  if (index >= t->BufferBytes / 4) return;
  // The REAL in front of the buffer holds the point the next page's line starts from.
  buffer[-1] = buffer[index];
}

void ForceDisplayWrap_42() {
  ContinuousRun& r = R();
  if (!r.LeadTrace || Finished_90(r.LeadTrace)) return;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    const int32_t d = DisplayPoints_28(t);
    if (d <= 0 || !t->DataBuffer) continue;
    KeepLastPoint_41(t, t->LoadedPoints - 1);
    int32_t n = PointsInBuffer_22(t);
    const int32_t rest = n % d;
    const int32_t old = t->LoadedPoints;
    if (rest > 0) {
      n -= rest;
      float* buffer = Buffer(t);
      if (r.WrapDue) {
        std::memmove(buffer, buffer + n, size_t(rest) * sizeof(float));
        t->FirstLoadedPoint = n;
        t->LoadedPoints = rest;
        ShiftFilters_61(t, old - rest);
      } else if (r.FirstPass) {
        t->FirstLoadedPoint = n;
        t->LoadedPoints = rest;
        ShiftFilters_61(t, old - rest);
      } else {
        std::memmove(buffer, buffer + n, size_t(rest) * sizeof(float));
        t->FirstLoadedPoint = 0;
        t->LoadedPoints = rest;
        WrapFilters_60(t);
      }
    } else {
      WrapFilters_60(t);
    }
  }
  r.PageFull = true;
  r.UpdatesDrawn = 0;
}

void AdvancePage_45() {
  ContinuousRun& r = R();
  if (!r.LeadTrace || Finished_90(r.LeadTrace)) return;
  r.Page += 1;
  SetPage_39();
  const SettingsRecord& s = Settings_Setup;
  if (s.OverlayPages || s.OverlayAll || s.OverlaySweeps) D().DrawGreyPage();
  else D().Erase();
  if (r.LockInActive) qm::SweepExtensions.clearLockInChunks();
}

void AdjustLoadedPoints_53() {
  ContinuousRun& r = R();
  TraceRecord* lead = r.LeadTrace;
  if (lead && !Finished_90(lead) && PointsInDisplay_29(lead) >= DisplayPoints_28(lead)) {
    for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
      TraceRecord* t = r.TraceOrder[p];
      if (IsDelayedTrace_15(t) || Finished_90(t)) continue;
      KeepLastPoint_41(t, t->LoadedPoints - 1);
      t->FirstLoadedPoint += t->LoadedPoints;
      t->LoadedPoints = 0;
    }
  }
  r.WrapDue = false;
}

void TriggerTraceBuffWrap_48() {
  ContinuousRun& r = R();
  if (r.FirstPass && r.LeadTrace) r.WrapDue = TotPntsDone_20(r.LeadTrace) >= r.BlockPoints;
}

bool NewPageSize_43() {
  ContinuousRun& r = R();
  if (D().Selecting()) return false;
  const double si = SI();
  const int32_t old = int32_t(std::lround(r.PageWidth / si));
  DisplayWidth_From_Icons_37();
  int32_t now = int32_t(std::lround(r.PageWidth / si));
  const int32_t step = std::max<int32_t>(1, r.CompressionStep);
  if (r.Ring) now -= now % step;
  if (now > r.MaxPagePoints && (r.Ring || !Settings_Setup.FixedXWidth)) {
    now = r.MaxPagePoints;
    if (now == old) {
      r.PageWidth = old * si;
      return false;
    }
  }
  if (now < r.MinPagePoints) {
    now = r.MinPagePoints;
    if (now == old) {
      r.PageWidth = old * si;
      return false;
    }
    if (!r.Ring) {
      char number[32];
      std::snprintf(number, sizeof number, "%8.3f", r.MinPagePoints * si);
      std::string text = std::string("# Minimal possible display width is ") + number +
                         " seconds (internal limit for continuous display) !";
      Assign_Strings(Message_, text);
      WriteLine_TermIO(text);
    }
  }
  if (now == old) {
    r.PageWidth = old * si;
    return false;
  }
  SetDisplayLimits_40(now);
  TraceRecord* lead = r.LeadTrace;
  StimChannelRecord* ad = lead ? AdOf(lead) : nullptr;
  if (!ad) return false;
  if (now < PointsInDisplay_29(lead) * Factor(ad)) {
    ForceDisplayWrap_42();
    r.UpdatesDrawn = PointsInDisplay_29(lead) / std::max(1, r.UpdatePoints);
  }
  r.PageWidth = now * si;
  r.PagePoints = now;
  const int32_t d = std::max(1, DisplayPoints_28(lead));
  r.Page = TotPntsDone_20(lead) / d + 1;
  SetPage_39();
  D().Erase();
  return true;
}

bool ChunkNotFull_86() {
  ContinuousRun& r = R();
  TraceRecord* lead = r.LeadTrace;
  if (!lead) return true;
  const int32_t shown = PointsInDisplay_29(lead);
  r.PageFull = shown == DisplayPoints_28(lead);
  if (r.PageFull) {
    r.UpdatesDrawn = 0;
    return false;
  }
  const int32_t steps = shown / std::max(1, r.UpdatePoints);
  const bool finished = Finished_90(lead);
  if (r.UpdatesDrawn >= steps && !finished) return true;
  const bool draw = (r.UpdatesDrawn + 1 < steps && r.UpdatePoints < 5) ||
                    (r.UpdatesDrawn + 1 >= steps && (steps > 0 || finished));
  r.UpdatesDrawn = steps;
  return !draw;
}

// The points of a trace that centring and scaling may use; after the buffers wrapped only the
// current page is in the buffer.
bool TracePointsAvailable_88(const TraceRecord* t, const float*& data, int32_t& count) {
  ContinuousRun& r = R();
  data = nullptr;
  count = 0;
  if (!t->DataBuffer) return false;
  const int32_t done = TotPntsDone_20(t);
  const int32_t room = t->BufferBytes / 4;
  if (!r.FirstPass) {
    data = Buffer(t);
    count = std::min(t->LoadedPoints, room);
  } else if (t->FirstLoadedPoint == 0) {
    data = Buffer(t);
    count = std::min(done, room);
  } else {
    const int32_t d = DisplayPoints_28(t);
    if (done <= d || done > room) return false;
    data = Buffer(t) + (done - d);
    count = d;
  }
  return count >= 10;
}

void SelfCenter_89() {
  ContinuousRun& r = R();
  bool any = false;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    const int32_t n = r.SelfCenterPoints[p];
    if (n <= 0) continue;
    const float* data = nullptr;
    int32_t count = 0;
    if (!TracePointsAvailable_88(r.TraceOrder[p], data, count) || count < n) continue;
    D().CenterTrace(r.TraceOrder[p], Mean_VectorReal(data, n, true));
    r.SelfCenterPoints[p] = 0;
    any = true;
  }
  if (any) D().Erase();
}

// With automatic Y scaling the slots follow the series' range, widened by what the chunks
// brought beyond it.
void CheckYScaling_84() {
  ContinuousRun& r = R();
  if (!Settings_Setup.AutoYScaling) return;
  bool changed = false;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    if (t->SeriesYMin == t->SeriesYMax) {
      D().FindSeriesRange(r.Series, t);
      if (t->SeriesYMin == t->SeriesYMax) continue;
    }
    if (std::isfinite(t->YMin) && t->YMin != 0 && t->YMin < t->SeriesYMin) t->SeriesYMin = t->YMin;
    if (std::isfinite(t->YMax) && t->YMax != 0 && t->YMax > t->SeriesYMax) t->SeriesYMax = t->YMax;
    if (D().ApplySeriesRange(t)) changed = true;
  }
  if (changed && !State_StimBase.NewYScaling()) D().Erase();
}

void DisplayTraceChunk_87() {
  ContinuousRun& r = R();
  if (!r.WrapDue && !NewPageSize_43() && ChunkNotFull_86()) return;
  SelfCenter_89();
  for (int32_t p = kMaxPositions - 1; p >= 0; --p) {
    TraceRecord* t = r.TraceOrder[p];
    if (!t || IsDelayedTrace_15(t) || t->Hidden || !t->DataBuffer) continue;
    if (!ZeroAvailable_58(t, r.AdChannels[p])) continue;
    void* saved = t->DataBuffer;
    const bool paged = r.FirstPass || r.WrapDue;
    if (paged) t->DataBuffer = Buffer(t) + t->FirstLoadedPoint;
    FilterTraceChunk_64(t);
    double first = t->FirstLoadedPoint * t->XInterval, left = first, right = left + r.PageWidth;
    const SettingsRecord& s = Settings_Setup;
    if (r.LongSweeps) {
      // Every page of a long sweep shows the same X window, counted from the page's start.
      first = 0;
      left = (s.FixedXWidth ? s.FixedXmin : s.StartTime) * r.PageWidth;
      right = (s.FixedXWidth ? s.FixedXmax : s.EndTime) * r.PageWidth;
    }
    D().DrawTrace(r.Series, r.Sweep, t, first, left, right);
    UndoFilterTweaks_63(t);
    t->DataBuffer = saved;
  }
  State_StimBase.NewYScaling() = false;
  D().FinishUpdate(r.Sweep);
  r.UpdatesDone += 1;
  if (r.WrapDue) {
    ForceDisplayWrap_42();
    r.FirstPass = false;
    r.PageFull = false;
  }
  if (r.PageFull) AdvancePage_45();
}

// ---- end of sweep ------------------------------------------------------------------------------

// Moves a trace's bytes down the file. `intact` tells, when the move failed, whether the bytes
// are still whole at `from` (nothing written over them yet); otherwise the first `moved` bytes
// are whole at `to`.
bool MoveBytes(int64_t from, int64_t to, int64_t bytes, int64_t& moved, bool& intact) {
  moved = 0;
  intact = true;
  if (from == to || bytes <= 0) return true;
  TreeHandle* h = Handle();
  if (!h || !h->DataFile.IsOpen) return false;
  const int64_t piece = std::max<int64_t>(4096, std::min<int64_t>(State_StimBase.ScratchSize, 1 << 22));
  MoveWork_.resize(size_t(piece));
  // Moving down: ascending pieces never overwrite what is still to be read.
  for (int64_t done = 0; done < bytes;) {
    const int32_t n = int32_t(std::min(piece, bytes - done));
    int32_t count = n;
    if (!SetPosition_IOBytes(h->DataFile, 0, int32_t(from + done)) ||
        !Read_IOBytes(h->DataFile, count, MoveWork_.data()) || count != n)
      return false;
    count = n;
    // A failed write may have written part of its piece.
    intact = to + done + n <= from;
    if (!SetPosition_IOBytes(h->DataFile, 0, int32_t(to + done)) ||
        !Write_IOBytes(h->DataFile, count, MoveWork_.data()) || count != n)
      return false;
    done += n;
    moved = done;
  }
  SamplesWritten_DataFile();
  return true;
}

// A trace whose bytes could not be moved keeps them where they are when they are still whole
// there, or else keeps the points that reached their new place: its record never points at bytes
// that were not moved. Returns whether it stays at its old place.
bool KeepAfterFailedMove(TraceRecord* t, int64_t old, int64_t moved, bool intact) {
  if (intact) {
    t->Data = int32_t(old);
    return true;
  }
  t->DataPoints = int32_t(moved / Bpp(t));
  return false;
}

// Compacting stops at the first trace that cannot be moved: the traces after it stay where they
// are (moving one down could land on bytes a trace kept in place still needs).
bool CompactFileTrace_81(TraceRecord* t, int64_t& offset, bool& stopped) {
  if (t->InterleaveSize >= 1 || !R().Store) return true;
  t->DataPoints = TotPntsDone_20(t);
  const int64_t bytes = int64_t(t->DataPoints) * Bpp(t);
  const int64_t old = t->Data;
  if (stopped) {
    offset = std::max(offset, old + bytes - WritePosition());
    return true;
  }
  const int64_t now = int64_t(WritePosition()) + offset;
  t->Data = int32_t(now);
  offset += bytes;
  int64_t moved = 0;
  bool intact = true;
  if (MoveBytes(old, now, bytes, moved, intact)) return true;
  stopped = true;
  if (KeepAfterFailedMove(t, old, moved, intact))
    offset = std::max(offset, old + bytes - WritePosition());
  return false;
}

bool CompactInterleaveTrace_82(TraceRecord* t, int64_t& offset, bool& stopped) {
  if (t->InterleaveSize <= 0 || !R().Store) return true;
  t->DataPoints = TotPntsDone_20(t);
  const int64_t bytes = int64_t(t->DataPoints) * Bpp(t);
  if (bytes / t->InterleaveSize >= 1 || stopped) return true;
  const int64_t old = t->Data;
  const int64_t now = int64_t(WritePosition()) + offset;
  offset += bytes;
  if (now == old) return true;
  const int32_t size = t->InterleaveSize, skip = t->InterleaveSkip;
  t->Data = int32_t(now);
  t->InterleaveSize = t->InterleaveSkip = 0;
  int64_t moved = 0;
  bool intact = true;
  if (MoveBytes(old, now, bytes, moved, intact)) return true;
  stopped = true;
  if (KeepAfterFailedMove(t, old, moved, intact)) {
    // Its samples lie in its first block as before.
    t->InterleaveSize = size;
    t->InterleaveSkip = skip;
  }
  return false;
}

void AdjustContinuousSegment_83(TraceRecord* t) {
  StimulationRecord* s = Stim();
  auto* da = static_cast<StimChannelRecord*>(GetTraceDASource_StimDecode(*t, s));
  if (!da || !GetTraceADSource_StimDecode(*t, s)) return;
  const int32_t k = Entries_Tree(da);
  auto* last = static_cast<StimSegmentRecord*>(Get_Tree(da, k));
  if (!last || last->Class != SegmentClass::Continuous) return;
  int32_t before = 0, points = 0;
  SegmentPoints_StimDecode(SweepNumber(), s, da, t->XInterval, k, before, points);
  last->Duration = std::max(0, t->DataPoints - before) * t->XInterval;
}

void ReportCompactFailure(const TraceRecord* t) {
  AlertLine("## ATTENTION: compacting data file failed after break ! ##");
  std::string text = "##            Message in trace \"";
  text += std::string(t->Label, strnlen(t->Label, sizeof t->Label));
  text += "\" ##";
  Assign_Strings(Message_, text);
  WriteLine_TermIO(text);
}

template <std::size_t N>
void MarkNotStored(void* node, char (&label)[N]) {
  SetStore_Tree(node, false);
  if (label[0] != '#') Insert_Strings(label, "#", 0);
}

}  // namespace

// ---- exported ----------------------------------------------------------------------------------

namespace qm {
ContinuousDisplayServices& ContinuousDisplay() { return Display_; }
void ResetContinuousDisplay() { Display_ = kDefaults; }
}  // namespace qm

namespace qm::continuous {
void StoreTraceChunk(TraceRecord* trace, const float* data, int32_t points) {
  StoreTraceChunk_78(trace, data, points);
}
void WriteGathered() { WriteAllGathered_85(); }
int32_t SetGatherBytes(int32_t bytes) {
  const int32_t old = GatherBytes_;
  GatherBytes_ = std::max(0, bytes);
  return old;
}
bool SetupFilters(TraceRecord* trace) { return SetupFilters_62(trace); }
void CalculateInterleaveParameter() { CalculateInterleaveParameter_67(); }
bool SetStoreWords(bool on) {
  const bool old = StoreWords_;
  StoreWords_ = on;
  return old;
}
int64_t ChunksStoredAsWords() { return ChunksStoredAsWords_; }
double SetRecordingStoreSeconds(double seconds) {
  const double old = RecordingStoreSeconds_;
  RecordingStoreSeconds_ = std::max(0.0, seconds);
  return old;
}
}  // namespace qm::continuous

bool Running_Continuous() { return Running_; }
bool Stopped_Continuous() { return Stopped_; }
bool Aborted_Continuous() { return R().Aborted; }
bool DataBreak_Continuous() { return R().DataBreak; }

void InitModule_Continuous() {
  DropGathered();
  ForgetSegments();
  DropHeldGroups();
  Running_ = Stopped_ = false;
  SamplesLost_ = TreesUnwritten_ = false;
  SamplesRead_ = 0;
  NextSetLook_ = 0;
  NextRecordingStore_ = 0;
  InitContext_54();
}

namespace {
// Whether the stimulation runs continuously, as the settings stand: nothing is changed.
void ContinuousKind(StimulationRecord* stimulation, double& sweepLength, bool& longSweeps,
                    bool& continuousSegment) {
  sweepLength = MaxSweepLength_StimDecode(stimulation);
  continuousSegment = !stimulation->NoContinuousRedraw &&
                      ContinuousSegmentInSequence_CheckStim(stimulation);
  // The sweep length is a sum of segment durations: a second made of parts is a second.
  longSweeps = !stimulation->NoContinuousRedraw && !continuousSegment &&
               qm::SweepRoad().RunningAverage() <= 1 && sweepLength >= 1.0 - 1e-9 &&
               !HasLeak_59(stimulation);
}
}  // namespace

void WillBeContinuous_Continuous(StimulationRecord* stimulation, double& sweepLength,
                                 bool& longSweeps, bool& continuousSegment) {
  ContinuousKind(stimulation, sweepLength, longSweeps, continuousSegment);
  SettingsRecord& s = Settings_Setup;
  if (s.SubRefSeries) {
    longSweeps = false;
    if (continuousSegment) {
      s.SubRefSeries = false;
      AlertLine("## Subtraction of Reference Series disabled for continuous acquisition! ##");
      Update_MainMenus();
    }
  } else if (s.SubTBuffers) {
    longSweeps = false;
    if (continuousSegment) {
      s.SubTBuffers = false;
      AlertLine("## Subtraction of Trace Buffers disabled for continuous acquisition! ##");
      Update_MainMenus();
    }
  }
}

namespace {

// The ITC-1600 holds each output's last word once the stimulus it was handed is played out:
// a sweep longer than one start's room still plays right when every output channel is in its
// last segment, a continuous one, from the end of the room on in every sweep.
bool HeldBeyond(StimulationRecord* s, int64_t room) {
  if (Settings_Setup.ADBoard != ITC1600_ITCBase) return false;
  const double edge = double(room) * s->SampleInterval;
  for (int32_t n = 1; n <= std::max(1, s->NumberSweeps); ++n) {
    for (int32_t i = 1; i <= Entries_Tree(s); ++i) {
      auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, i));
      if (c->DacMode == 0) continue;
      double start = 0;
      bool inLast = false;
      for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
        auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
        if (!SegmentInTemplate_StimDecode(n, s, g)) continue;
        const double end = start + SegmentDuration_StimDecode(n, s, c, g);
        if (end > edge) {
          // The segment running at the edge must be a continuous one and the last played.
          if (inLast || g->Class != SegmentClass::Continuous || start > edge) return false;
          inLast = true;
        }
        start = end;
      }
    }
  }
  return true;
}

}  // namespace

std::string RoomRefusal_Continuous(StimulationRecord* s) {
  // The interface is started once a sweep with room for all of its samples: a longer sweep
  // would stop sampling part way through and fail with a lost stimulus or lost samples.
  const int64_t room = StartRoomSamples_Continuous(s);
  int64_t longest = 0;
  for (int32_t n = 1; n <= std::max(1, s->NumberSweeps); ++n)
    longest = std::max<int64_t>(longest, TotalSweepSamples_StimDecode(n, s));
  if (longest <= room || HeldBeyond(s, room)) return std::string();
  char text[160];
  std::snprintf(text, sizeof text,
                "## Sweep too long for continuous acquisition: the stimulus buffers hold "
                "%.1f s of these AD channels! ##",
                double(room) * s->SampleInterval);
  return text;
}

std::string StartRefusal_Continuous(StimulationRecord* s) {
  if (!s) return std::string();
  double length = 0;
  bool longSweeps = false, segment = false;
  ContinuousKind(s, length, longSweeps, segment);
  // The subtractions that need the whole sweep at once keep long sweeps from running
  // continuously (a continuous segment runs so all the same, without them).
  const SettingsRecord& settings = Settings_Setup;
  if (settings.SubRefSeries || settings.SubTBuffers) longSweeps = false;
  if (!longSweeps && !segment) return std::string();
  // A series runs as a demo, with nothing to fill, when the interface is not open.
  const bool demo = State_StimBase.HardwareDemo || Status_ITC() <= 0;
  const int32_t averages = std::max<int32_t>(1, qm::SweepRoad().RunningAverage());
  if (demo || SlowAcquisition_StimRun(*s, demo) || RunsGapFree_GapFree(s, demo, averages))
    return std::string();
  return RoomRefusal_Continuous(s);
}

int64_t StartRoomSamples_Continuous(StimulationRecord* stimulation) {
  // The count the stimulus generation keeps is not there yet when the series is set up.
  const int32_t channels = stimulation ? std::max(qm::AdcInputCount(*stimulation), 1) : 1;
  return int64_t(State_StimBase.MaxStimPoints - AfterStimPoints_StimGen) *
         State_StimBase.StimBufferCount / channels;
}

bool SetupSequence_Continuous() {
  PageWidthCache_ = -1;
  Running_ = Stopped_ = false;
  InitContext_54();
  ContinuousRun& r = R();
  AcquisitionDescriptor& a = A();
  r.Group = a.Group;
  r.Demo = a.Demo;
  r.Store = a.Store;
  r.Slow = a.Slow;
  r.AdcSampleBytes = a.Slow ? 4 : 2;
  r.Stimulation = a.FileStimulation;
  r.SweepNumberRef = &a.SweepNumber;
  r.AdcListRef = a.AdcList;
  r.DacBuffersRef = a.DacBuffers;
  r.SamplesReadRef = &a.DemoDelivered;
  StimulationRecord* s = Stim();
  if (!s) return false;
  double length = 0;
  bool segment = false;
  WillBeContinuous_Continuous(s, length, r.LongSweeps, segment);
  if (!r.LongSweeps && !segment) return false;
  r.ZeroSegments = HasValidZeroSegments_57();
  for (int32_t i = 1; i <= Entries_Tree(s); ++i) {
    StimChannelRecord* c = Channel(s, i);
    if (c->AdcMode < 1 || c->AdcMode > 3) continue;
    const int32_t f = Factor(c);
    if (f > 1) {
      if (c->CompressionSkip < 0 || c->CompressionSkip >= f) {
        AlertLine("## CompressionSkip must be >= 0 and < CompressionFactor! ##");
        return false;
      }
      if (c->CompressionOffset > 0 || c->CompressionOffset < -c->CompressionSkip) {
        AlertLine("## CompressionOffset must be <= 0 and >= -CompressionSkip! ##");
        return false;
      }
    }
    if (r.CompressionStep % f > 0) r.CompressionStep *= f;
  }
  DisplayWidth_From_Icons_37();
  const double si = s->SampleInterval;
  const int32_t maxSamples = State_StimBase.MaxSamplePoints;
  const double minimum = std::min(0.4, maxSamples * si);
  if (r.PageWidth < minimum - 0.001) {
    r.PageWidth = minimum;
    char number[32];
    std::snprintf(number, sizeof number, "%6.3f", minimum);
    AlertLine(std::string("## Page width increased to minimum of ") + number + " s! ##");
  }
  if (r.PageWidth > length && !Settings_Setup.FixedXWidth) r.PageWidth = length;
  r.TotalSamples = TotalSeriesSamples_StimDecode(s);
  // (A gap-free stream comes through its temporary file instead.)
  if (!r.Demo && !r.Slow && !IsGapFree_GapFree()) {
    if (const std::string refusal = RoomRefusal_Continuous(s); !refusal.empty()) {
      AlertLine(refusal);
      void* group = r.Group;
      bool removed = false;
      RemoveNonStored_FileIO(group, removed, true);
      return true;
    }
  }
  if (!r.LongSweeps) r.Ring = r.TotalSamples > maxSamples;
  if (r.Ring) {
    r.TracePoints = maxSamples;
    r.MaxPagePoints = r.TracePoints;
  } else {
    r.TracePoints = MaxSweepPoints_StimDecode(s);
    r.MaxPagePoints = r.TotalSamples;
  }
  r.MinPagePoints = int32_t(std::lround(minimum / si));
  if (r.MinPagePoints < r.CompressionStep) {
    r.MinPagePoints = r.CompressionStep;
    if (r.MinPagePoints > r.MaxPagePoints) {
      // Long sweeps shorter than one compression step are then recorded as ordinary ones,
      // which take them as they stand: nothing to tell. A continuous segment is not played as
      // designed that way, and the message stays for it.
      if (segment) AlertLine("## Channel compression(s) too extreme for continuous operation! ##");
      return false;
    }
  }
  const int32_t step = r.CompressionStep;
  if (r.Ring) {
    r.MaxPagePoints -= r.MaxPagePoints % step;
    r.MinPagePoints -= r.MinPagePoints % step;
  }
  r.PagePoints = int32_t(std::lround(r.PageWidth / si));
  if (!r.Ring && !Settings_Setup.FixedXWidth)
    r.PagePoints = std::clamp(r.PagePoints, r.MinPagePoints, std::max(r.MinPagePoints, r.MaxPagePoints));
  // A ring's page must fit its trace buffers: a wider page could never fill, and reading
  // would wait for it for ever.
  if (r.Ring) r.PagePoints = std::min(r.PagePoints, r.MaxPagePoints);
  if (r.Ring) {
    r.RingSamples = maxSamples;
    if (r.RingSamples / step < 1) {
      AlertLine("## Channel compression(s) too extreme for continuous operation! ##");
      void* group = r.Group;
      bool removed = false;
      RemoveNonStored_FileIO(group, removed, true);
      return true;
    }
    r.RingSamples = (r.RingSamples / step + 1) * step;
  } else {
    // Long sweeps are read sweep by sweep: the rings hold the longest sweep, not the series.
    int64_t most = r.TotalSamples;
    if (r.LongSweeps) {
      most = 0;
      for (int32_t n = 1; n <= std::max(1, s->NumberSweeps); ++n)
        most = std::max<int64_t>(most, TotalSweepSamples_StimDecode(n, s));
    }
    r.RingSamples = int32_t(std::min<int64_t>(most + step, INT32_MAX));
  }
  Running_ = AllocateBuffers_69();
  r.PageWidth = r.PagePoints * si;
  r.LockInActive = a.HasLockIn && qm::SweepExtensions.setupContinuousLockIn(
                                       s, r.SamplesSkipped, TableSize_Continuous);
  r.ChirpActive = a.HasChirp;
  r.Parametric = D().HasParametric();
  if (!Settings_Setup.OverlayAll) D().Erase();
  D().EnableSeriesScaling(false);
  return true;
}

bool SetupSweep_Continuous(SeriesRecord* series, SweepRecord* sweep) {
  PageWidthCache_ = -1;
  Stopped_ = false;
  SamplesLost_ = TreesUnwritten_ = false;
  NextRecordingStore_ = 0;
  DropGathered();
  ForgetSegments();
  DropHeldGroups();
  if (!Running_) return true;
  ContinuousRun& r = R();
  r.Sweep = sweep;
  r.Series = series;
  r.Interleaved = false;
  r.NextSizeWarning = 0;
  StimulationRecord* s = Stim();
  const int32_t number = SweepNumber();
  r.DelaySamples = DelaySamples_StimDecode(number, s);
  r.TotalSamples = r.RemainingSamples = TotalSweepSamples_StimDecode(number, s) - r.DelaySamples;
  r.SweepSamples = r.TotalSamples;
  SamplesRead() = 0;
  r.UpdatesDrawn = 0;
  r.LastChunk = false;
  r.ImagingDone = true;
  r.AnalysisPending = true;
  r.PageFull = r.RingWrapped = r.ChunkLimited = r.WrapDue = false;
  r.FirstPass = true;
  r.PlotsDone = r.UpdatesDone = 0;
  for (int32_t i = 0; i < TableSize_Continuous; ++i) {
    r.PointsDone[i] = r.SamplesSkipped[i] = r.ZeroPending[i] = r.ChunkPoints[i] = 0;
    r.ChunkStart[i] = nullptr;
    r.TraceOrder[i] = nullptr;
    r.AdChannels[i] = r.DaChannels[i] = nullptr;
    r.SelfCenterPoints[i] = 0;
    TraceFilter& f = r.Filters[i];
    f.Param.Delayed = false;
    f.Param.UsePreceding = true;
    f.Position = f.SavedCount = 0;
    std::fill_n(f.History, FilterHistory_Continuous, 0.0f);
  }
  if (!ComputeTraceSequence_33()) return false;
  ComputeMathOrder();
  SetupZeroMeasures();
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    const int32_t tc = TC(r.TraceOrder[p]);
    if (Settings_Setup.DrawKind[tc] & 8u) {
      const double width = std::min(0.1 * r.PageWidth, 0.2);
      r.SelfCenterPoints[p] = std::max<int32_t>(
          4, int32_t(std::lround(width / s->SampleInterval / Factor(r.AdChannels[p]))));
    }
  }
  const bool firstSweep = number <= 1;
  r.MathOffset = r.MathPoints = 0;
  r.MathFirst = true;
  r.Aborted = r.DataBreak = false;
  qm::stimrun::NewSweepForBreakCondition();
  r.FirstPlot = r.FirstChunk = true;
  r.Page = 1;
  SetPage_39();
  if (!Settings_Setup.OverlayAll && !Settings_Setup.OverlaySweeps) D().Erase();
  if (Settings_Setup.SubtractZero && !r.ZeroSegments && HasZeroSegments_56()) {
    WriteLine_TermIO("## Conditions not met for continuous acquisition ! ##");
    Update_MainMenus();
  }
  CalculateTraceParameter_65(firstSweep);
  if (firstSweep) {
    int32_t pagePoints = r.PagePoints;
    SetDisplayLimits_40(pagePoints);
    r.PagePoints = pagePoints;
  } else {
    int32_t pagePoints = r.PagePoints;
    SetDisplayLimits_40(pagePoints);
  }
  CalculateInterleaveParameter_67();
  ClearVirtualTraces_68();
  if (r.LockInActive)
    r.LockInActive = qm::SweepExtensions.initContinuousLockInSweep(s, sweep, series);
  if (r.Demo && r.DacBuffersRef) {
    // The demo's inputs are its outputs: the rings get this sweep's stimulus from the first
    // sample after the delay on, as the reading takes them, in rings sized for this sweep
    // (the sizes above; the sweep before may have been shorter).
    const int32_t n = std::min(SweepTemplatePoints_StimDecode(number, s) - r.DelaySamples,
                               r.RingSamples);
    for (int32_t i = 0; i < AdcBufCount_ContAlloc() && i < s->AdcCount; ++i) {
      int16_t* out = AdcBufferAdr_ContAlloc(i);
      const int16_t* in = i < ChannelListSize_StimRun ? r.DacBuffersRef[i] : nullptr;
      const int32_t m = std::min(n, AdcSizes[i]);
      if (!out || m <= 0) continue;
      if (in) Copy_VectorInt(in + r.DelaySamples, out, m);
      else Set_VectorInt(out, m, 0);
    }
  }
  return true;
}

void FinishedSequence_Continuous() {
  DropGathered();
  if (!Running_) return;
  // The lock-in's contexts go with the series (a failed sweep set-up may have freed them).
  qm::SweepExtensions.finishContinuousLockIn();
  R().LockInActive = false;
  D().EnableSeriesScaling(true);
  Running_ = false;
}

namespace {
// A break keeps what was read ("BreakStore", or at least a page of it), unless it came before
// the sweep's first sample: that leaves nothing to keep, and the sweep is dropped, as a normal
// sweep broken while it waits for its first sample is.
void KeepAfterBreak(int32_t read) {
  if (read > 0 && (Settings_Setup.BreakStore || read * SI() >= GetPageWidth_StimRun(Stim()))) {
    Stopped_ = true;
    R().LastChunk = true;
  }
}

bool ReadNow_(int32_t available) {
  ContinuousRun& r = R();
  if (!Running_ || !r.Sweep) return true;
  // Background redraws wait while the chunk is read and drawn: they would draw the traces
  // from buffers that are half converted.
  struct Blocked {
    bool saved = false;
    Blocked() { BlockAsyncUpdates_DialogUt(saved); }
    ~Blocked() { RestoreAsyncUpdates_DialogUt(saved); }
  } blocked;
  r.Aborted = r.Aborted || State_StimBase.RunState == 4;
  int32_t& read = SamplesRead();
  // A break after the last chunk was read keeps the sweep as a break seen while reading keeps
  // it; points that still wait for a page are converted first (below).
  if (r.Aborted && r.LastChunk && !r.ChunkLimited) {
    KeepAfterBreak(read);
    return true;
  }
  // Samples that a page limit held back are still converted when nothing new comes. Nothing
  // new is the end only once the sweep's own samples are in: the rest of the last compression
  // step may lie beyond the sweep, but a pass of the loop that comes before the sweep's last
  // samples must not end it without them.
  if (!r.Aborted && available <= 0 && !r.ChunkLimited)
    return r.RemainingSamples < 1 ||
           (r.RemainingSamples < r.CompressionStep && read >= r.SweepSamples);
  // A break still reads what had arrived when it came: those samples were recorded.
  if (!r.ChunkLimited) {
    if (!r.LastChunk) {
      r.LastChunk = !r.FirstChunk && r.RemainingSamples - available < 1;
      if (r.LastChunk) {
        r.ImagingDone = true;
        r.LastChunk = r.ImagingDone;
      }
    }
    if (r.LastChunk) available = std::max(r.RemainingSamples, 0);
    int32_t count = 0, ring = 0;
    void* table[ChannelListSize_StimRun] = {};
    if (read > 0) {
      count = available;
      ring = r.RingSamples > 0 ? read % r.RingSamples : 0;
    } else {
      if (r.DelaySamples >= available) return r.Aborted;
      // The samples before the stored data are read into the ring and dropped (a zero offset
      // measured among them taken first).
      for (int32_t left = r.DelaySamples; left > 0;) {
        const int32_t n = std::min(left, std::max(1, r.RingSamples));
        AdjustAdcPointers_97(table, 0);
        if (!r.Demo && !ReadStimAndSample_StimRun(n, false, reinterpret_cast<int16_t**>(table)))
          return true;
        if (!r.Demo) FeedZeros(-int64_t(left), n, 0);
        left -= n;
      }
      count = available - r.DelaySamples;
      ring = 0;
    }
    r.RingWrapped = ring + count > r.RingSamples;
    if (r.RingWrapped) count = r.RingSamples - ring;
    AdjustAdcPointers_97(table, ring);
    // The interface stops with the last read: not while the ring still owes a piece.
    const bool last = r.LastChunk && !r.RingWrapped;
    if (!r.Demo && !ReadStimAndSample_StimRun(count, last, reinterpret_cast<int16_t**>(table)))
      return true;
    FeedZeros(read, count, ring);
    read += count;
  }
  bool s1 = true, s2 = false;
  // A break ends the sweep with this call: points read before it that wait at a page's end
  // are converted through the pages that follow, as long as that gets any further.
  for (;;) {
    const int32_t before = r.LeadTrace ? TotPntsDone_20(r.LeadTrace) : 0;
    if (!ProcessAndStore_91(s1, s2)) return true;
    ProcessPhotometryChunkwise();
    if (!ProcessTraceMathChunkwise_93()) return true;
    // A zero offset known since its trace's last points came.
    CheckWaitingBreaks(false, s1, s2);
    ProcessImagingChunkwise_95(read);
    SubtractZero_96();
    if (r.RemainingSamples >= 0) r.RemainingSamples = r.TotalSamples - read;
    TriggerTraceBuffWrap_48();
    CallOnlineAnalysis_51();
    CheckYScaling_84();
    DisplayTraceChunk_87();
    AdjustLoadedPoints_53();
    if (!r.Aborted || !r.ChunkLimited || !r.LeadTrace || TotPntsDone_20(r.LeadTrace) == before)
      break;
  }
  // Points whose zero offset the sweep's samples, all read, left unknown are checked with it as
  // it stands.
  if (!r.Aborted && r.RemainingSamples < 1 && !r.ChunkLimited) CheckWaitingBreaks(true, s1, s2);
  bool done;
  if (r.Aborted) {
    done = true;
    KeepAfterBreak(read);
    if (State_StimBase.RunState < 2) State_StimBase.RunState = 2;
  } else {
    done = r.RemainingSamples < 1 && !r.ChunkLimited && r.ImagingDone;
  }
  if (done && r.AnalysisPending && Settings_Setup.BreakStore) DoOnlineAnalysis_50();
  return done;
}

// A long sweep looks at the set's names while it records, a few times a second: a data file or
// tree file removed, renamed or replaced meanwhile is noticed then, and the set, with the
// sweeps already told stored, is kept whole at once, so that a crash before the sweep's end
// costs at most the sweep in progress (left out of that store; its own store at its end
// appends it).
void KeepSetWhileRecording() {
  const double now = qm::platform::MonotonicSeconds();
  if (now < NextSetLook_) return;
  NextSetLook_ = now + 0.25;
  SweepRecord* sweep = R().Sweep;
  if (!sweep || !Storing_FileIO() || !GetStore_Tree(sweep)) return;
  bool kept = false;
  (void)qm::KeepSetWhole_FileIO(kept, nullptr, sweep);
}

// The running sweep's records go to the tree files as they stand, each trace with the points
// `points` gives it for the call (its points planned for the sweep are kept).
template <class Points>
void StoreAsItStands(Points points) {
  ContinuousRun& r = R();
  SweepRecord* sweep = r.Sweep;
  std::vector<std::pair<TraceRecord*, int32_t>> planned;
  bool any = false;
  for (int32_t e = 1; e <= Entries_Tree(sweep); ++e) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, e));
    planned.emplace_back(t, t->DataPoints);
    t->DataPoints = std::clamp(points(t, e), 0, t->DataPoints);
    any = any || t->DataPoints > 0;
  }
  if (any) (void)qm::StoreRecordingSweep_FileIO(r.Group, r.Series, sweep);
  for (const auto& [t, n] : planned) t->DataPoints = n;
}

// The points of a trace whose samples are written as they come, as far as they are written;
// other traces (written whole at the sweep's end, or of a length of their own) have none yet.
int32_t WrittenPoints(const TraceRecord* t) {
  if (t->TraceCount < 1 || t->TraceCount > 32 || IsDelayedTrace_15(t) || IsFixedLengthTrace_16(t))
    return 0;
  return R().PointsDone[TC(t)];
}

// A sweep of a series that stores each sweep as it ends is stored while it records as well, a
// second apart: what is gathered is written, and its records go to the tree files with each
// trace as far as its samples were written, so that a stop of the program (a crash, a kill)
// keeps the sweep cut where its samples end, as a break would, and not only the sweeps before
// it. Its own store at its end writes its records final.
void StoreWhileRecording() {
  ContinuousRun& r = R();
  const double now = qm::platform::MonotonicSeconds();
  if (NextRecordingStore_ == 0) NextRecordingStore_ = now + RecordingStoreSeconds_;
  if (now < NextRecordingStore_) return;
  NextRecordingStore_ = now + RecordingStoreSeconds_;
  SweepRecord* sweep = r.Sweep;
  if (!sweep || !r.Series || !r.Group || !r.Store || r.Aborted || !GetStore_Tree(sweep) ||
      !qm::stimrun::SweepsStoredAsTheyEnd() || !Storing_FileIO())
    return;
  for (Gathered& g : Gathered_)
    if (!WriteGathered(g)) return;  // the sweep's own writes tell the failure
  StoreAsItStands([](const TraceRecord* t, int32_t) { return WrittenPoints(t); });
}
}  // namespace

bool ReadNow_Continuous(int32_t available) {
  const bool done = ReadNow_(available);
  if (!done && Running_) {
    KeepSetWhileRecording();
    StoreWhileRecording();
  }
  // The sweep's reading is over, however it ended: what is gathered goes to the file now.
  if (done && Running_) WriteAllGathered_85();
  return done;
}

void TimedOut_Continuous() {
  if (!Running_ || !R().Sweep) return;
  ContinuousRun& r = R();
  r.Aborted = true;
  r.LastChunk = true;
  r.ChunkLimited = false;
  if (SamplesRead() > 0) Stopped_ = true;
  WriteAllGathered_85();
}

bool Stored_Continuous() {
  if (!Running_) return false;
  ContinuousRun& r = R();
  SweepRecord* sweep = r.Sweep;
  if (!sweep) return false;
  // The lock-in's means and its mean cycle, before the traces are stored.
  if (r.LockInActive) qm::SweepExtensions.continuousLockInSweepDone();
  // Before anything moves, lengthens or points at the sweep's bytes.
  WriteAllGathered_85();
  const bool broken = State_StimBase.RunState == 4 || r.Aborted;
  // A break that the reading never saw — the interface failed on the poll (an input overflow,
  // the stimulus running out), which breaks the series before the next chunk is read — keeps
  // what was read as a break seen while reading does: everything read came before the loss.
  if (broken && !r.Aborted && !Stopped_ && SamplesRead() > 0 &&
      (Settings_Setup.BreakStore || SamplesRead() * SI() >= GetPageWidth_StimRun(Stim())))
    Stopped_ = true;
  const bool discard = broken && r.Store && !Stopped_;
  // The tree files hold the sweep as it was stored while it recorded. Before a break's
  // compaction moves samples they name, they name only the first trace, which stays where it
  // is: a stop while the samples move leaves no record naming bytes half moved.
  const bool inFiles = r.Store && qm::RecordingSweep_FileIO() == sweep;
  if (inFiles && broken && !discard) {
    StoreAsItStands([](const TraceRecord* t, int32_t e) {
      return e == 1 && t->InterleaveSize < 1 && t->Data == WritePosition() ? WrittenPoints(t) : 0;
    });
  }
  TreeHandle* h = Handle();
  int64_t offset = 0;
  TraceRecord* lastHandled = nullptr;
  bool compactStopped = false;
  const int32_t n = Entries_Tree(sweep);
  // Interleaved traces stay where they are when one of them keeps its blocks: moving another
  // one down could land on those blocks.
  bool keepsBlocks = false;
  for (int32_t e = 1; e <= n; ++e) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, e));
    if (t->InterleaveSize > 0 &&
        int64_t(TotPntsDone_20(t)) * Bpp(t) / t->InterleaveSize >= 1)
      keepsBlocks = true;
  }
  for (int32_t e = 1; e <= n; ++e) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, e));
    lastHandled = t;
    if (discard && GetStore_Tree(t)) MarkNotStored(t, t->Label);
    if (!t->DataBuffer || t->DataPoints <= 0) continue;
    // A lock-in result the lock-in did not make (switched off) holds the NaN its buffer was
    // cleared to, not the zeros of file space left unwritten.
    if (IsDelayedTrace_15(t) && IsLockInTrace(t) && t->LoadedPoints <= 0)
      t->DataPoints = t->LoadedPoints =
          std::max(0, std::min({t->DataPoints, t->BufferBytes / 4, r.TracePoints}));
    if (IsDelayedTrace_15(t)) StoreTraceChunk_78(t, Buffer(t), t->DataPoints);
    if (broken) {
      if (!CompactFileTrace_81(t, offset, compactStopped)) ReportCompactFailure(t);
      if (!discard) AdjustContinuousSegment_83(t);
    } else {
      if (!IsFixedLengthTrace_16(t) && TotPntsDone_20(t) < t->DataPoints)
        t->DataPoints = TotPntsDone_20(t);
      // The traces behind it were placed behind its planned points.
      const int32_t planned =
          IsFixedLengthTrace_16(t) && !Illegal_19(t) ? PlannedPoints_[TC(t)] : 0;
      if (t->InterleaveSize < 1) offset += int64_t(std::max(t->DataPoints, planned)) * Bpp(t);
    }
  }
  if (h) {
    if (lastHandled && IsFixedLengthTrace_16(lastHandled) && h->DataFile.IsOpen) {
      int32_t length = 0;
      if (GetLength_IOBytes(h->DataFile, length) && length < h->WritePosition + offset)
        (void)SetLength_IOBytes(h->DataFile, int32_t(h->WritePosition + offset));
    }
    h->WritePosition = int32_t(std::min<int64_t>(h->WritePosition + offset, kMaxFileBytes));
    if (r.Interleaved) {
      offset = 0;
      int64_t extent = h->WritePosition;
      for (int32_t e = 1; e <= n; ++e) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, e));
        if (t->InterleaveSize <= 0) continue;
        if (broken) {
          if (!keepsBlocks && !CompactInterleaveTrace_82(t, offset, compactStopped))
            ReportCompactFailure(t);
          if (keepsBlocks) t->DataPoints = TotPntsDone_20(t);
        }
        // The next sweep starts behind every block, partly used last blocks included.
        if (t->InterleaveSize > 0 && t->DataPoints > 0) {
          const int64_t bytes = int64_t(t->DataPoints) * Bpp(t);
          const int64_t blocks = (bytes + t->InterleaveSize - 1) / t->InterleaveSize;
          extent = std::max<int64_t>(extent, int64_t(t->Data) + (blocks - 1) * t->InterleaveSkip +
                                                 t->InterleaveSize);
        } else if (t->DataPoints > 0) {
          extent = std::max<int64_t>(extent, int64_t(t->Data) + int64_t(t->DataPoints) * Bpp(t));
        }
      }
      h->WritePosition = int32_t(std::min<int64_t>(std::max<int64_t>(extent, h->WritePosition + offset), kMaxFileBytes));
    }
  }
  if (discard) {
    MarkNotStored(sweep, sweep->Label);
    if (r.Series && Get_Tree(r.Series, 1) == sweep) {
      MarkNotStored(r.Series, r.Series->Label);
      if (r.Stimulation) SetStore_Tree(r.Stimulation, false);
    }
  }
  (void)ResetCurrWritePos_DataFile();
  // A sweep of which nothing reached the file goes at the series' end: no tree file may list
  // it before.
  bool written = !SamplesLost_;
  for (int32_t e = 1; e <= n && !written; ++e) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, e));
    written = GetStore_Tree(t) && t->DataPoints > 0;
  }
  if (inFiles) {
    // Its records in the tree files are made final, or they no longer list it.
    const bool kept = !discard && written;
    if (!qm::RecordingSweepEnded_FileIO(r.Group, r.Series, sweep, kept) && kept)
      TreesUnwritten_ = true;
  } else if (!discard && written && !FlushSweep_StimRun()) {
    TreesUnwritten_ = true;
  }
  return true;
}

bool SamplesLost_Continuous() { return Running_ && SamplesLost_; }
bool TreesUnwritten_Continuous() { return Running_ && TreesUnwritten_; }

bool Displayed_Continuous() {
  if (!Running_) return false;
  ContinuousRun& r = R();
  if (r.Aborted && r.FirstChunk) return true;
  bool result = true;
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    (void)D().KeepPage(t);
    if (IsDelayedTrace_15(t)) result = false;
  }
  if (TreeHandle* h = Handle()) h->DisplayFlags[0] = h->DisplayFlags[1] = true;
  if (!r.Store) return true;
  if (Settings_Setup.OverlayAll || Settings_Setup.OverlaySweeps) D().DrawGreyPage();
  return result;
}

bool AutoCenter_Continuous(bool all) {
  if (!Running_) return false;
  ContinuousRun& r = R();
  const int32_t selected = D().SelectedTraceCount();
  for (int32_t p = 0; p < kMaxPositions && r.TraceOrder[p]; ++p) {
    TraceRecord* t = r.TraceOrder[p];
    if (!all && t->TraceCount != selected) continue;
    const float* data = nullptr;
    int32_t count = 0;
    if (!TracePointsAvailable_88(t, data, count)) continue;
    D().CenterTrace(t, Mean_VectorReal(data, count, true));
  }
  D().Erase();
  return true;
}

bool AutoYScaleSweep_Continuous() {
  if (!Running_) return false;
  ContinuousRun& r = R();
  TraceRecord* t = r.Sweep ? TraceOfCount(r.Sweep, D().SelectedTraceCount()) : nullptr;
  const float* data = nullptr;
  int32_t count = 0;
  if (!t || !TracePointsAvailable_88(t, data, count)) return true;
  float low = std::numeric_limits<float>::infinity(), high = -low;
  int32_t lowAt = -1, highAt = -1;
  for (int32_t i = 0; i < count; ++i) {
    const float v = data[i];
    if (!std::isfinite(v)) continue;
    if (v < low) { low = v; lowAt = i; }
    if (v > high) { high = v; highAt = i; }
  }
  if (lowAt >= 0 && highAt >= 0 && lowAt != highAt) {
    D().SetTraceRange(t, low, high);
    D().Erase();
  }
  return true;
}
