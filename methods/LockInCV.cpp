#include "LockInCV.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "DataFile.h"
#include "DataTreeRecords.h"
#include "DataTempFile.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "Stim.h"
#include "StimDecode.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorUt.h"

namespace {

// The lock-in result kinds this module reads and writes.
constexpr int16_t kRealY = 4;
constexpr int16_t kImagY = 5;
constexpr int16_t kCV = 8;
constexpr int16_t kGP = 9;

constexpr double kTwoPi = 6.283185307179585;

TraceRecord* TraceAt(void* sweep, int32_t i) { return static_cast<TraceRecord*>(Get_Tree(sweep, i)); }

// The alert line: the text, then the trace's position label, cut to `high` characters.
void AlertWithPosition(const char* text, TraceRecord& trace, size_t high) {
  char position[257] = {};
  AppendLabel_TreeTools(&trace, position);
  std::string line = std::string(text) + position;
  if (line.size() > high) line.resize(high);
  WriteAlertLine_TermIO(line.c_str());
}

// The channel a lock-in result was computed from: the link of its own lock-in channel. Every
// result of one parent has a lock-in channel of its own, so their own channels never match.
void* ComputedFrom(const TraceRecord& trace, void* stimulation) {
  void* self = GetSelfChannel_LockIn(trace, stimulation);
  if (self && IsLockInChannel_LockIn(self)) {
    const int32_t link = static_cast<StimChannelRecord*>(self)->LinkChannel;
    return link > 0 && link <= Entries_Tree(stimulation) ? Get_Tree(stimulation, link) : nullptr;
  }
  return GetTraceADSource_StimDecode(trace, stimulation);
}

// The Real(Y) and Imag(Y) traces computed from the same channel as the trace; a later match
// replaces an earlier one. Each that is missing is reported.
bool FindRealAndImagTrace_2(void* sweep, void* stimulation, TraceRecord& trace,
                            TraceRecord*& realTrace, TraceRecord*& imagTrace) {
  realTrace = nullptr;
  imagTrace = nullptr;
  void* source = ComputedFrom(trace, stimulation);
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    if (!t || !IsLockInTrace_LockIn(*t)) continue;
    if (t->SourceNumber != kRealY && t->SourceNumber != kImagY) continue;
    if (ComputedFrom(*t, stimulation) != source) continue;
    (t->SourceNumber == kRealY ? realTrace : imagTrace) = t;
  }
  if (!realTrace) AlertWithPosition("LockIn Real Trace not found for: ", trace, 256);
  if (!imagTrace) AlertWithPosition("LockIn Imaginary Trace not found for: ", trace, 256);
  return realTrace && imagTrace;
}

bool StoreTrace_3(void* sweep, TraceRecord& trace, void* stimulation) {
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return false;
  const bool inPlace = !(useTemp && !trace.InTempFile);
  trace.InTempFile = useTemp;
  SetYrange_LockInCalc(trace);
  ComputeYrange_LockInCalc(trace);
  if (auto* self = static_cast<StimChannelRecord*>(GetSelfChannel_LockIn(trace, stimulation)))
    ComputeZeroData_VectorUt(static_cast<SweepRecord*>(sweep), &trace, stimulation, self->ZeroSegment, 0, 1);
  const bool stored = StoreTrace_DataFile(&trace, inPlace, true, true);
  if (!stored) {
    char position[257] = {};
    AppendLabel_TreeTools(&trace, position);
    std::string line = std::string("LockIn: could not store ") + "Trace " +
                       std::string(trace.Label, strnlen(trace.Label, sizeof trace.Label)) + ", " +
                       position;
    if (line.size() > 80) line.resize(80);
    WriteAlertLine_TermIO(line.c_str());
  }
  DeallocateTrace_DataFile(&trace);
  return stored;
}

// Point i of the trace's buffer from points i of the Real(Y) and Imag(Y) buffers. Points the
// shorter of the two does not hold become NaN: nothing beyond their buffers is read.
template <typename Formula>
bool Fill(TraceRecord& trace, const TraceRecord& realTrace, const TraceRecord& imagTrace,
          Formula formula) {
  auto* out = static_cast<float*>(trace.DataBuffer);
  const auto* re = static_cast<const float*>(realTrace.DataBuffer);
  const auto* im = static_cast<const float*>(imagTrace.DataBuffer);
  if (!out) return false;
  const int32_t n = std::max(trace.LoadedPoints, 0);
  int32_t have = 0;
  if (re && im) have = std::clamp(std::min(realTrace.LoadedPoints, imagTrace.LoadedPoints), 0, n);
  for (int32_t i = 0; i < have; ++i) out[i] = float(formula(double(re[i]), double(im[i])));
  std::fill(out + have, out + n, std::numeric_limits<float>::quiet_NaN());
  return true;
}

void ComputeCVTrace_4(void* sweep, void* stimulation, TraceRecord& trace) {
  TraceRecord *realTrace = nullptr, *imagTrace = nullptr;
  if (!FindRealAndImagTrace_2(sweep, stimulation, trace, realTrace, imagTrace)) return;
  void* da = GetTraceDASource_StimDecode(trace, stimulation);
  if (!da) {
    AlertWithPosition("LockIn Source DA-Channel not found for CV-trace: ", trace, 80);
    return;
  }
  const double omega = kTwoPi / GetLockInCycle_LockIn(da);
  const bool filled = Fill(trace, *realTrace, *imagTrace, [omega](double x, double y) {
    return y != 0 ? (x * x + y * y) / (omega * y) : std::numeric_limits<double>::quiet_NaN();
  });
  if (filled) StoreTrace_3(sweep, trace, stimulation);
}

void ComputeGPTrace_5(void* sweep, void* stimulation, TraceRecord& trace) {
  TraceRecord *realTrace = nullptr, *imagTrace = nullptr;
  if (!FindRealAndImagTrace_2(sweep, stimulation, trace, realTrace, imagTrace)) return;
  const bool filled = Fill(trace, *realTrace, *imagTrace, [](double x, double y) {
    return x != 0 ? (x * x + y * y) / x : std::numeric_limits<double>::quiet_NaN();
  });
  if (filled) StoreTrace_3(sweep, trace, stimulation);
}

}  // namespace

void ComputeCVSweep_LockInCV(void* series, void* sweep, void* stimulation) {
  if (!series || !sweep || !stimulation) return;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    if (!t || !IsLockInTrace_LockIn(*t)) continue;
    if (t->SourceNumber == kCV) ComputeCVTrace_4(sweep, stimulation, *t);
    else if (t->SourceNumber == kGP) ComputeGPTrace_5(sweep, stimulation, *t);
  }
}
