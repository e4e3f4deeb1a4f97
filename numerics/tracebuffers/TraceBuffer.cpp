/*
 * Keeps four in-memory traces beside the data file and a running mean of repeated sweeps. A
 * buffer's samples lie unfiltered in a block of the main record heap; a filtered copy goes into
 * its display slot, and drawing and cursor reads use that copy. SetupTraceBuffers must bind the
 * storage cells before a buffer can hold data, and RefreshTraceBuffer carries changed samples on
 * to limits and display. The average has its own blocks in the same heap: InitAverage_TraceBuffer
 * prepares them, traces are folded in either one at a time or a sweep at a time, and
 * FinishedAverage_TraceBuffer settles a broken run.
 */
#include "TraceBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DialogUt.h"
#include "Display.h"
#include "LongMath.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorReal.h"

TraceBufferDescriptor Current_TraceBuffer[Buffers_TraceBuffer];
float* BufferInstance_TraceBuffer[Buffers_TraceBuffer];
AverageRecord Average_TraceBuffer;

namespace qm {
int32_t TraceBufferTarget = -1;
bool TraceBufferDrawingBlocked = false;
bool TraceBuffersInitialized = false;
bool AverageInitialized = false;
} // namespace qm

namespace {

constexpr uint8_t kBreak = 4;      // RunState: abort now
constexpr uint16_t kLeakTrace = 2; // DataKind bits
constexpr uint16_t kVirtualTrace = 4;
constexpr char kVirtualSource = 4; // SourceKind of a computed trace

// Bytes of the block each storage cell holds, so a block is never used beyond its end.
int32_t InstanceBytes_1[Buffers_TraceBuffer];

bool ValidIndex(int32_t i) {
  return i >= 0 && i < Buffers_TraceBuffer;
}

// No range check here: callers test the slot number or the buffer index first.
DisplayTraceSlot& Slot(int32_t slot) {
  return State_StimBase.DisplayTraces[slot];
}

// 4 bytes per maximum sample point of the run, kept within the 32-bit block sizes.
int32_t SampleBlockBytes_2() {
  const int64_t bytes = 4 * int64_t(std::max(State_StimBase.MaxSamplePoints, 0));
  return int32_t(std::min<int64_t>(bytes, INT32_MAX / 4 * 4));
}

// Rounds to the nearest integer, halves away from zero; FALSE when x is no usable index.
bool RoundIndex_3(double x, int64_t& n) {
  // The limit also keeps later sums with a 32-bit position far from overflowing int64_t. A zero
  // interval divided into a window edge gives infinity or NaN and is refused here.
  if (!std::isfinite(x) || std::fabs(x) > 2e9) return false;
  n = std::llround(x);
  return true;
}

// Copies the buffer's samples into its display copy and filters the copy there.
void CopyToDisplay_4(int32_t i) {
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  auto* copy = static_cast<float*>(b.Trace.DataBuffer);
  // The record has no display memory until Loaded_TraceBuffer has given it the slot's, so there is
  // nothing to fill yet.
  if (!copy) return;
  // Three limits apply: the valid samples, the room in the display copy and the room in the
  // storage block. The last two can differ from Points after the run's limits changed.
  const int32_t n = std::min({b.Points, b.Trace.BufferBytes / 4, InstanceBytes_1[i] / 4});
  Copy_VectorReal(*b.Samples, copy, n);
  ApplyFilterToTrace_DataFile(&b.Trace);
}

// mean := mean*w + t*c, written to both arrays, with the roundings of a scaling pass followed
// by a scale-and-add pass (each step in double, rounded to single), in one sweep over memory.
// The blocks have a fixed length so the compiler can vectorise them without a scalar tail.
constexpr int32_t kAverageBlock = 64;

// The __restrict qualifiers are a promise that mean and t never overlap; passing the same array
// twice would be undefined behaviour.
inline void AverageBlock_5(float* __restrict mean, float* __restrict t, int32_t n, double w,
                           double c) {
  for (int32_t i = 0; i < n; ++i) {
    const float scaled = float(w * double(mean[i]));
    const float m = float(double(scaled) + c * double(t[i]));
    mean[i] = m;
    t[i] = m;
  }
}

void AverageInto_6(float* mean, float* t, int32_t n, double w, double c) {
  int32_t i = 0;
  for (; n - i >= kAverageBlock; i += kAverageBlock)
    AverageBlock_5(mean + i, t + i, kAverageBlock, w, c);
  // Takes the remainder of 0 to 63 samples: with n = 130 the loop does two blocks and this call
  // the last 2.
  AverageBlock_5(mean + i, t + i, n - i, w, c);
}

// A trace of a broken repetition counts only when it holds all the points its channel has in
// this sweep.
bool Complete_7(const TraceRecord& t) {
  // Outside a break each trace counts as complete without a look at its channel. In a break, a DA
  // or AD source that cannot be found makes the trace incomplete.
  if (State_StimBase.RunState != kBreak) return true;
  void* stimulation = AqDescr_StimRun.FileStimulation;
  void* da = GetTraceDASource_StimDecode(t, stimulation);
  void* ad = GetTraceADSource_StimDecode(t, stimulation);
  return da && ad &&
         t.DataPoints == ChannelPoints_StimDecode(AqDescr_StimRun.SweepNumber, stimulation, da, ad);
}

// Averages one trace of the sweep into the entry of its trace ID.
void AverageIn_8(TraceRecord* t) {
  AverageRecord& a = Average_TraceBuffer;
  if (!t || t->TraceNumber < 1 || t->TraceNumber > a.Traces) return;
  // Traces of one repetition must therefore arrive with ID 1 first, as the later ones take their
  // weights from the count it has just raised.
  if (t->TraceNumber == 1) ++a.Count; // the first trace opens a new repetition
  const int32_t k = a.Count;
  AverageEntry& e = a.Entries[t->TraceNumber - 1];
  if (!Complete_7(*t)) {
    // A trace cut short keeps the length of the complete ones; before any was complete it
    // keeps what it holds.
    if (e.LargestPoints > 0) t->DataPoints = t->LoadedPoints = e.LargestPoints;
    return;
  }
  e.LargestPoints = std::max(e.LargestPoints, t->DataPoints);
  e.Points = t->DataPoints;
  auto* samples = static_cast<float*>(t->DataBuffer);
  // Bounded by the accumulator block as well as the trace's own memory; a BufferBytes of 0 is
  // taken as size unknown and sets no limit. Without samples or storage n becomes 0, and only the
  // counts and the zero offset move on.
  int32_t n = std::min(t->DataPoints, e.Size / 4);
  if (t->BufferBytes > 0) n = std::min(n, t->BufferBytes / 4);
  if (!samples || !e.Storage) n = 0;
  // The first repetition is the mean so far, so it is copied and the trace itself stays as
  // recorded. This also keeps a count of 0 away from the divisions below.
  if (k <= 1) {
    Copy_VectorReal(samples, e.Storage, n);
    e.Zero = t->ZeroData;
    return;
  }
  // The weights give every repetition an equal share: at k = 4 they are 0.75 and 0.25, so a mean
  // of 2 and a new sample of 6 become 3.
  const double w = double(k - 1) / double(k);
  const double c = 1.0 / double(k);
  e.Zero = e.Zero * w + t->ZeroData * c;
  // Afterwards the trace holds the mean instead of its own samples, so its zero offset has to be
  // replaced by the averaged one too.
  AverageInto_6(e.Storage, samples, std::max(n, 0), w, c);
  t->ZeroData = e.Zero;
  t->AverageCount = t->AverageCount + 1;
}

} // namespace

// ---- trace counts and menus ------------------------------------------------------------------

int32_t Index_TraceBuffer(int32_t index) {
  return ValidIndex(index) ? FirstCount_TraceBuffer + index : 0;
}

int32_t Target_TraceBuffer(int32_t traceCount) {
  const int32_t i = traceCount - FirstCount_TraceBuffer;
  return ValidIndex(i) ? i : -1;
}

int32_t TraceSelectionToTraceCount_TraceBuffer(uint8_t position) {
  const int32_t n = Settings_Setup.ShownTraces;
  // With 16 shown traces, position 0 gives count 1 and position 15 count 16; position 17 becomes
  // 18 + 31 - 16 = 33, the first buffer. The separator at position 16 yields 32, which is no
  // buffer.
  const int32_t c = int32_t(position) + 1;
  return c <= n ? c : c + 31 - n;
}

uint8_t TraceCountToTraceSelection_TraceBuffer(int32_t traceCount) {
  const int32_t n = Settings_Setup.ShownTraces;
  if (traceCount >= 1 && traceCount <= n) return uint8_t(traceCount - 1);
  // Inverse of the mapping above: with 16 shown traces, count 33 gives 33 - 32 + 16 = 17. Counts
  // between the shown traces and 33 have no menu entry and fall back to position 0.
  if (traceCount > 32) return uint8_t(traceCount - 32 + n);
  return 0;
}

void AppendTraceMenuList_TraceBuffer(DialogRecord* dialog, int32_t item, bool withBuffers,
                                     const char* prefix, int high) {
  char head[256] = {};
  if (prefix) Assign_Strings(head, 255, prefix, high);
  const int32_t n = Settings_Setup.ShownTraces;
  // With 16 shown traces the loop covers positions 0 to 20 with buffers, separator included, and 0
  // to 15 without.
  const int32_t last = withBuffers ? n + Buffers_TraceBuffer : n - 1;
  for (int32_t p = 0; p <= last; ++p) {
    char name[32] = {};
    TraceMenuIndex_to_Name_DialogUt(p, head, name, 31);
    AddListItem_ModDialogUt(dialog, item, name, 31);
  }
}

// ---- access ----------------------------------------------------------------------------------

TraceRecord* Trace_TraceBuffer(int32_t index) {
  return qm::TraceBufferHoldsData(index) ? &Current_TraceBuffer[index].Trace : nullptr;
}

float* Data_TraceBuffer(int32_t index, int32_t k, double& time) {
  if (!qm::TraceBufferHoldsData(index)) return nullptr;
  const TraceBufferDescriptor& b = Current_TraceBuffer[index];
  const DisplayTraceSlot& s = Slot(FirstCount_TraceBuffer + index);
  // Only a display copy that the slot still holds is read.
  if (!b.Trace.DataBuffer || s.Trace != &b.Trace || b.Trace.DataBuffer != s.Samples) return nullptr;
  const double dx = b.Trace.XInterval;
  int64_t left = 0;
  // Turns the window's left edge into a sample position: XMin 0.010 at an interval of 0.001 gives
  // 10, so k = 5 reads sample 15 at time 0.015. An interval of zero leaves the edge at sample 0.
  if (dx != 0 && !RoundIndex_3(s.XMin / dx, left)) return nullptr;
  const int64_t at = int64_t(k) + left;
  // Set before the range test, so a caller still gets the time of a position that lies outside the
  // samples. The earlier returns leave time untouched.
  time = double(at) * dx;
  if (at < 0 || at >= b.Points || at >= b.Trace.BufferBytes / 4) return nullptr;
  return static_cast<float*>(b.Trace.DataBuffer) + at;
}

double Value_TraceBuffer(int32_t index, int32_t k, double& time) {
  const float* sample = Data_TraceBuffer(index, k, time);
  return sample ? double(*sample) : NaN_LongMath;
}

bool Visible_TraceBuffer(int32_t traceCount) {
  const int32_t i = Target_TraceBuffer(traceCount);
  // The data test comes first because it fails for counts outside 33 to 36, which keeps them from
  // indexing DrawKind.
  return qm::TraceBufferHoldsData(i) && (Settings_Setup.DrawKind[traceCount] & 1u) != 0;
}

int32_t VisibleTBuffers_TraceBuffer() {
  int32_t n = 0;
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i)
    if (Visible_TraceBuffer(FirstCount_TraceBuffer + i)) ++n;
  return n;
}

bool InDisplay_TraceBuffer(int32_t index, int32_t& start, int32_t& count) {
  start = 0;
  count = 0;
  // An invalid index becomes trace count 0, which is never visible, so the slot lookup below is
  // reached with 33 to 36 only.
  if (!Visible_TraceBuffer(Index_TraceBuffer(index))) return false;
  qm::SlotDisplayRange(FirstCount_TraceBuffer + index, start, count);
  return true;
}

// ---- display ---------------------------------------------------------------------------------

bool Loaded_TraceBuffer(int32_t traceCount) {
  const int32_t i = Target_TraceBuffer(traceCount);
  if (!qm::TraceBufferHoldsData(i)) return false;
  int32_t bytes = 0;
  if (!AllocateTempBuffer_Display(traceCount, bytes)) return false;
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  DisplayTraceSlot& s = Slot(traceCount);
  // Slot and record are tied to each other and to the same memory; Data_TraceBuffer refuses to
  // read when the two disagree.
  s.Trace = &b.Trace;
  s.DataOffset = 0;
  b.Trace.DataBuffer = s.Samples;
  b.Trace.BufferBytes = bytes;
  // Needs DataBuffer and BufferBytes from the lines above, as they decide where the copy goes and
  // how long it may be.
  CopyToDisplay_4(i);
  return true;
}

bool SetupDrawing_TraceBuffer(int32_t index) {
  // FALSE only means that drawing is blocked; an empty buffer still gives TRUE, with nothing
  // copied.
  if (qm::TraceBufferDrawingBlocked) return false;
  if (qm::TraceBufferHoldsData(index)) CopyToDisplay_4(index);
  return true;
}

void TraceSubtraction_TraceBuffer(TraceRecord* trace, int32_t index, bool addBack) {
  if (!trace || !trace->DataBuffer || !qm::TraceBufferHoldsData(index)) return;
  const TraceBufferDescriptor& b = Current_TraceBuffer[index];
  // Both arrays are taken from their first sample, and the trace is changed in place. The buffer's
  // stored samples are used, not the filtered display copy.
  int32_t n = std::min(b.Points, trace->LoadedPoints);
  if (trace->BufferBytes > 0) n = std::min(n, trace->BufferBytes / 4);
  auto* samples = static_cast<float*>(trace->DataBuffer);
  if (addBack)
    Add_VectorReal(samples, *b.Samples, samples, n);
  else
    Subtract_VectorReal(samples, *b.Samples, samples, n);
}

// ---- running average -------------------------------------------------------------------------

bool InitAverage_TraceBuffer(int32_t averageCount, bool continuousRunning) {
  AverageRecord& a = Average_TraceBuffer;
  // Averaging is off until the very end, so every early return leaves StoreAveraged_TraceBuffer
  // and StillAveraging_TraceBuffer idle.
  a.Active = false;
  a.TargetCount = 0;
  a.Traces = 0;
  // Done once only: later calls find the blocks of earlier averages in the entries and reuse them.
  if (!qm::AverageInitialized) {
    for (AverageEntry& e : a.Entries)
      e = AverageEntry{};
    qm::AverageInitialized = true;
  }
  // No average wanted is not a failure, so the sweep's set-up goes on with TRUE.
  if (continuousRunning || !AqDescr_StimRun.UserSeries || averageCount <= 1) return true;
  const int32_t traces = Entries_Tree(AqDescr_StimRun.Sweep);
  if (traces > Buffers_TraceBuffer || traces <= 0) {
    const std::string message = "Running Average cannot handle more than " +
                                std::to_string(Buffers_TraceBuffer) + " traces and leaks!";
    OK_Alert(message.c_str(), int(message.size()) - 1);
    return false;
  }
  a.Traces = traces;
  a.TargetCount = averageCount;
  a.Count = 0;
  const int32_t size = SampleBlockBytes_2();
  for (int32_t k = 0; k < traces; ++k) {
    AverageEntry& e = a.Entries[k];
    // A block is replaced only when too small. A larger one stays with its true Size, which the
    // heap needs when the block is returned.
    if (e.Storage && e.Size < size) {
      Deallocate_Buffer(State_StimBase.RecordHeap, e.Size, e.Storage);
      e.Storage = nullptr;
    }
    if (!e.Storage) {
      e.Size = size;
      if (BufferHandle heap = qm::MainRecordHeap(); heap && size > 0)
        Allocate_Buffer(heap, size, e.Storage);
      if (!e.Storage) {
        // Blocks already given to earlier entries stay there and serve the next attempt.
        a.Traces = 0;
        WriteAlertLine_TermIO("## Average buffer could not be allocated! ##");
        return false;
      }
    }
    Set_VectorReal(e.Storage, e.Size / 4, 0.0);
    // Each average measures its own traces: a break in a later, shorter series must not lend
    // its traces the length of an earlier one.
    e.Points = 0;
    e.LargestPoints = 0;
  }
  a.Active = true;
  return true;
}

bool StoreAveraged_TraceBuffer(TraceRecord* trace) {
  AverageRecord& a = Average_TraceBuffer;
  if (!a.Active) return false;
  // A sweep that is not stored is averaged later as a whole by StillAveraging_TraceBuffer, so
  // folding its traces in here would count them twice. The count then covers earlier sweeps only,
  // hence above 0, whereas below it already includes the present one, hence above 1.
  if (!AqDescr_StimRun.Store) return a.Count > 0;
  AverageIn_8(trace);
  return a.Count > 1;
}

bool StillAveraging_TraceBuffer() {
  AverageRecord& a = Average_TraceBuffer;
  if (!a.Active) return false;
  // The counterpart of StoreAveraged_TraceBuffer for sweeps that are not stored. Tree children are
  // numbered from 1.
  if (!AqDescr_StimRun.Store) {
    void* sweep = AqDescr_StimRun.Sweep;
    const int32_t n = std::min(a.Traces, Entries_Tree(sweep));
    for (int32_t i = 1; i <= n; ++i)
      AverageIn_8(static_cast<TraceRecord*>(Get_Tree(sweep, i)));
  }
  // With a target of 3 this asks for another sweep after the first and second repetition and stops
  // after the third.
  return a.Count < a.TargetCount;
}

int32_t AverageCount_TraceBuffer() {
  return Average_TraceBuffer.Count;
}

void FinishedAverage_TraceBuffer() {
  AverageRecord& a = Average_TraceBuffer;
  AcquisitionDescriptor& aq = AqDescr_StimRun;
  // Only a break after the first sweep needs a decision. In the other cases nothing changes, and
  // Active stays as it was.
  if (!a.Active || State_StimBase.RunState != kBreak || aq.SweepNumber <= 1) return;
  const auto* stimulation = static_cast<const StimulationRecord*>(aq.FileStimulation);
  const bool leaks = stimulation && stimulation->NumberLeaks > 0;
  const bool leaksBefore = leaks && aq.VavarState == 1;
  const bool leaksAny = leaks && (aq.VavarState == 1 || aq.VavarState == 3);
  void* sweep = aq.Sweep;
  const int32_t n = std::min(a.Traces, Entries_Tree(sweep));
  // Once false it stays false: each later test either requires ok or combines with it.
  bool ok = true;
  for (int32_t i = 1; i <= n; ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t->AverageCount < 2) {
      ok = false;
    } else if (t->DataKind & kLeakTrace) {
      // A leak trace recorded ahead of its main trace is worth keeping only if that main trace was
      // averaged as well; where leaks apply, more than one leak must also have been reached.
      TraceRecord* main = nullptr;
      if (leaksBefore && ok && GetLeakToMainTrace_Display(t, main)) ok = main->AverageCount > 1;
      if (leaksAny) ok = ok && aq.LeakIndex > 1;
    }
  }
  aq.SweepComplete = ok;
  if (ok) {
    // Entries are filled by trace ID; children and IDs run in the same order.
    for (int32_t i = 1; i <= n; ++i) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      // Gives every trace the full length of its average, so a sweep that is kept does not end at
      // the point of the break.
      t->DataPoints = t->LoadedPoints = a.Entries[i - 1].LargestPoints;
    }
  }
  a.Active = false;
}

// ---- module state ----------------------------------------------------------------------------

void InitModule_TraceBuffer() {
  // Pointers are dropped without returning their blocks to the heap, so this belongs before any
  // storage is taken. Samples stays null until SetupTraceBuffers binds the cells.
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i) {
    Current_TraceBuffer[i] = TraceBufferDescriptor{};
    BufferInstance_TraceBuffer[i] = nullptr;
    InstanceBytes_1[i] = 0;
  }
  Average_TraceBuffer = AverageRecord{};
  for (auto& runs : qm::TraceBufferPointCounts) runs.clear();
  qm::TraceBufferTarget = -1;
  qm::TraceBufferDrawingBlocked = false;
  qm::TraceBuffersInitialized = false;
  qm::AverageInitialized = false;
}

namespace qm {

std::vector<PointCountRun> TraceBufferPointCounts[Buffers_TraceBuffer];

int32_t CheckedTraceBufferTarget() {
  if (!ValidIndex(TraceBufferTarget)) TraceBufferTarget = -1;
  return TraceBufferTarget;
}

bool TraceBufferHoldsData(int32_t index) {
  if (!ValidIndex(index)) return false;
  const TraceBufferDescriptor& b = Current_TraceBuffer[index];
  // Both levels are tested: the cell pointer is null before the set-up, and the cell itself is
  // null while the buffer has no storage.
  return b.Points > 0 && b.Samples && *b.Samples;
}

BufferDescriptor* MainRecordHeap() {
  if (!State_StimBase.RecordHeap) State_StimBase.RecordHeap = Create_Buffer("MainRecordHeap", 2);
  return State_StimBase.RecordHeap;
}

void SetupTraceBuffers() {
  if (TraceBuffersInitialized) return;
  TraceBuffersInitialized = true;
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i) {
    // The cell has to be bound first, as InitializeTraceBuffer looks through it for a block to
    // zero.
    Current_TraceBuffer[i].Samples = &BufferInstance_TraceBuffer[i];
    InitializeTraceBuffer(i, true);
  }
  TraceBufferTarget = 0;
  // Relies on the AllocBytes computed by InitializeTraceBuffer in the loop. The other buffers hold
  // no storage yet.
  AllocateTraceBuffer(0);
}

void InitializeTraceBuffer(int32_t index, bool full) {
  if (!ValidIndex(index)) return;
  TraceBufferDescriptor& b = Current_TraceBuffer[index];
  // Follows the present run limits without touching the block; AllocateTraceBuffer later compares
  // the two sizes and replaces a block that is too small.
  b.AllocBytes = SampleBlockBytes_2();
  b.Points = 0;
  b.AccumulateCount = 0;
  TraceBufferPointCounts[index].clear();
  b.InEvent = false;
  b.ScaleSource = false;
  InitializeTrace_TreeTools(b.Trace, 0);
  b.Operation = 0;
  b.Failed = false;
  // The block may still have the size of earlier limits, so zeroing stops at the smaller of the
  // two.
  if (b.Samples && *b.Samples)
    Set_VectorReal(*b.Samples, std::min(b.AllocBytes, InstanceBytes_1[index]) / 4, 0.0);
  if (full) {
    b.SourceTrace = 1;
    // Names count from 1: index 0 becomes TraceBuffer_1.
    const std::string name = "TraceBuffer_" + std::to_string(index + 1);
    Assign_Strings(b.ExportName, name.c_str(), int(name.size()) - 1);
    Clear_Strings(b.ImportName);
  }
}

bool AllocateTraceBuffer(int32_t index) {
  if (!ValidIndex(index)) return false;
  TraceBufferDescriptor& b = Current_TraceBuffer[index];
  float*& cell = BufferInstance_TraceBuffer[index];
  if (cell && InstanceBytes_1[index] < b.AllocBytes) {
    // Only when the run's limits changed: a block is never used beyond its end.
    Deallocate_Buffer(State_StimBase.RecordHeap, InstanceBytes_1[index], cell);
    cell = nullptr;
  }
  if (!cell) {
    if (BufferHandle heap = MainRecordHeap(); heap && b.AllocBytes > 0)
      Allocate_Buffer(heap, b.AllocBytes, cell);
    if (!cell) {
      WriteAlertLine_TermIO("## TraceBuffer could not be allocated! ##");
      return false;
    }
    // Records the size the block was taken with; the later release and the bounds in the copy
    // routines depend on it.
    InstanceBytes_1[index] = b.AllocBytes;
  }
  // Runs for a block that was already there too, so calling this on a filled buffer wipes its
  // samples while Points stays.
  Set_VectorReal(cell, b.AllocBytes / 4, 0.0);
  return true;
}

void UnlinkTraceBuffer(int32_t index) {
  if (!ValidIndex(index)) return;
  DisplayTraceSlot& s = Slot(FirstCount_TraceBuffer + index);
  // Clearing the slot's trace is enough to stop reads through Data_TraceBuffer and to give
  // SlotDisplayRange an empty result.
  s.Trace = nullptr;
  s.DataOffset = -1;
  s.Drawn = false;
}

void AdoptTraceRecord(int32_t index, const TraceRecord* source) {
  if (!ValidIndex(index) || !source) return;
  TraceBufferDescriptor& b = Current_TraceBuffer[index];
  if (!b.Samples || !*b.Samples) return;
  TraceRecord& r = b.Trace;
  // The whole record is copied for its scaling and units, so each field that ties it to the
  // source's samples, memory or place in the file must be reset afterwards.
  r = *source;
  r.TraceCount = Index_TraceBuffer(index);
  r.Data = 0;
  // The buffer's record owns no samples: its display copy lives in its slot.
  r.DataBuffer = nullptr;
  r.DataHeap = nullptr;
  r.BufferBytes = 0;
  r.FirstLoadedPoint = 0;
  r.InTempFile = false;
  r.DataPoints = r.LoadedPoints = b.Points;
  r.LeakTraces = 0;
  // A source that is already virtual keeps its SourceNumber; any other is turned into a virtual
  // trace with number 0.
  if (r.SourceKind != kVirtualSource) {
    r.SourceKind = kVirtualSource;
    r.SourceNumber = 0;
    r.DataKind |= kVirtualTrace;
  }
  r.DataKind &= uint16_t(~kLeakTrace);
  const std::string label = "TrcBuf" + std::to_string(index + 1);
  Assign_Strings(r.Label, label.c_str(), int(label.size()) - 1);
}

void RefreshTraceBuffer(int32_t index) {
  if (!ValidIndex(index)) return;
  TraceBufferDescriptor& b = Current_TraceBuffer[index];
  if (b.Points <= 0 || !b.Samples || !*b.Samples) return;
  TraceRecord& r = b.Trace;
  // Imported samples bring no record of their own. A record not yet numbered as a buffer borrows
  // the selected trace's; otherwise neutral scaling is set, with an interval of 0.001 and a factor
  // of 1.
  if (b.Operation == 5) {
    TreeHandle* tree = State_StimBase.CurrTree;
    void* selected = tree ? tree->CurrTrace : nullptr;
    if (r.TraceCount <= 32 && selected) {
      AdoptTraceRecord(index, static_cast<const TraceRecord*>(selected));
    } else {
      r.TraceCount = Index_TraceBuffer(index);
      r.XInterval = 0.001;
      r.ValidYrange = true;
      r.DataFactor = 1.0;
      r.RawOffset = 0.0;
      r.YRange = 1.0;
    }
  }
  double minimum = 0, maximum = 0;
  int32_t minIndex = -1, maxIndex = -1;
  const int32_t n = std::min(b.Points, InstanceBytes_1[index] / 4);
  Limits_VectorReal(*b.Samples, n, minimum, maximum, minIndex, maxIndex, true);
  // All samples equal: the previous limits stay, so the buffer never gets an empty Y range.
  if (minIndex >= 0 && maxIndex >= 0 && minIndex != maxIndex) {
    r.YMin = minimum;
    r.YMax = maximum;
    r.DataPoints = r.LoadedPoints = b.Points;
  }
  // Comes last because the display copy is filtered through the record, which must be up to date
  // by then.
  b.Failed = !Loaded_TraceBuffer(Index_TraceBuffer(index));
  // Resetting the operation keeps the next refresh from treating the samples as a fresh import and
  // overwriting the scaling.
  b.Operation = 0;
}

void SlotDisplayRange(int32_t slot, int32_t& start, int32_t& count) {
  start = 0;
  count = 0;
  if (slot < 1 || slot > 36) return;
  const DisplayTraceSlot& s = Slot(slot);
  const TraceRecord* t = s.Trace;
  if (!t) return;
  const int64_t loaded = t->LoadedPoints;
  int64_t first = 0, n = 0;
  if (Settings_Setup.TBufFullTrace) {
    first = s.DataOffset;
    n = loaded;
  } else {
    const double dx = t->XInterval;
    int64_t left = 0, width = 0;
    // Written as a negation so that a NaN interval is refused along with zero and negative ones;
    // start and count are then both 0.
    if (!(dx > 0) || !RoundIndex_3(s.XMin / dx, left) ||
        !RoundIndex_3((s.XMax - s.XMin) / dx, width))
      return;
    first = left - s.DataOffset;
    // Both edges of the window are shown: 0.010 to 0.020 at an interval of 0.001 is a width of 10
    // and thus 11 samples, starting at 10 when the offset is 0.
    n = width + 1;
  }
  // A window wholly to the right of the samples shows nothing. This return also keeps the upper
  // bound of the clamp below from turning negative.
  if (first >= loaded) return;
  first = std::max<int64_t>(first, 0);
  // Never past the loaded samples, whichever way the window was set.
  n = std::clamp<int64_t>(n, 0, loaded - first);
  start = int32_t(first);
  count = int32_t(n);
}

} // namespace qm
