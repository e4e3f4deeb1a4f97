#include "StimRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "Buffer.h"
#include "ChannelExtensions.h"
#include "CheckStim.h"
#include "ContAlloc.h"
#include "Continuous.h"
#include "DataFile.h"
#include "IOBytes.h"
#include "FileIO.h"
#include "GapFree.h"
#include "ITC.h"
#include "LogUtil.h"
#include "PgfProcs.h"
#include "ProbeSelector.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimFile.h"
#include "StimGen.h"
#include "Strings.h"
#include "SweepExtensions.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "TraceMath.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "TreeTools.h"
#include "VectorReal.h"
#include "Zorvn.h"
#include "StimRunLocal.h"
#include "StoreEdits.h"

AcquisitionDescriptor AqDescr_StimRun = {};

using qm::stimrun::Ch;
using qm::stimrun::Handle;

void InitAqDescr_StimRun() {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  // What outlives the reset: set up by the runner or the series before it, or owned by slow
  // acquisition and the mode switch across series.
  const AcquisitionDescriptor kept = a;
  a = AcquisitionDescriptor{};
  a.RepeatPending = kept.RepeatPending;
  a.NextSlowSampleTime = kept.NextSlowSampleTime;
  a.LeakZeroOffset = kept.LeakZeroOffset;
  std::memcpy(a.SlowValues, kept.SlowValues, sizeof a.SlowValues);
  std::memcpy(a.DacList, kept.DacList, sizeof a.DacList);
  std::memcpy(a.AdcList, kept.AdcList, sizeof a.AdcList);
  a.SlowIndex = kept.SlowIndex;
  a.SwitchChannel = kept.SwitchChannel;
  a.SwitchSegment = kept.SwitchSegment;
  a.StimFlags = kept.StimFlags;
  a.HasLockIn = kept.HasLockIn;
  a.HasChirp = kept.HasChirp;
  a.ProbeIndex = kept.ProbeIndex;
  a.SeriesProbe = kept.SeriesProbe;
  a.SeriesProbes = kept.SeriesProbes;
  std::memcpy(a.SeriesText, kept.SeriesText, sizeof a.SeriesText);

  a.AverageCount = 1;
  a.SweepProbe = 1;
  qm::stimrun::DropHeldSweep();
}

void StopAlert_19(const char* message, int high) {
  WriteAlertLine_TermIO(message, high);
  OK_Alert(message, high);
}

namespace qm::stimrun {

StimChannelRecord* Ch(void* stimulation, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(stimulation, i));
}

TreeHandle* Handle() { return State_StimBase.CurrTree; }

void AlertLine(std::string_view text) {
  WriteAlertLine_TermIO(qm::ViewText(text), qm::ViewHigh(text));
}

}  // namespace qm::stimrun

using qm::stimrun::AlertLine;

namespace {

constexpr int32_t kMaxTraces = 32;

// ---- the shared trace block ---------------------------------------------------------------------

// The traces of the sweep just recorded keep their samples in the shared trace block, which the
// next sweep is read into. Before that, the traces of earlier sweeps let go of it: a trace the
// data file holds is read from the file again, one the file does not hold keeps a copy of its
// own, so that no trace ever shows another sweep's samples.
bool InTraceBlock(const void* samples) {
  if (!samples || !TrcBuffer[0] || TrcTotalBytes <= 0) return false;
  const auto p = reinterpret_cast<uintptr_t>(samples);
  const auto start = reinterpret_cast<uintptr_t>(TrcBuffer[0]);
  return p >= start && p < start + uintptr_t(TrcTotalBytes);
}

BufferHandle OwnCopies() {
  static BufferHandle heap = nullptr;
  if (!heap || Lookup_Buffer("AcquiredTraces") != heap) heap = Enter_Buffer("AcquiredTraces", 2);
  return heap;
}

void LetGoOfTraceBlock(TraceRecord* t, bool inFile) {
  const float* held = static_cast<const float*>(t->DataBuffer);
  const int32_t n = std::max(t->LoadedPoints, 0);
  t->DataBuffer = nullptr;
  t->DataHeap = nullptr;
  t->BufferBytes = 0;
  if (!inFile && n > 0) {
    void* block = nullptr;
    if (BufferHandle heap = OwnCopies()) Allocate_Buffer(heap, int64_t(n) * 4, block);
    if (block) {
      Copy_VectorReal(held, static_cast<float*>(block), n);
      t->DataBuffer = block;
      t->DataHeap = OwnCopies();
      t->BufferBytes = n * 4;
      return;
    }
  }
  // Nothing held: a trace in the file is loaded from there when it is shown.
  t->LoadedPoints = 0;
  t->FirstLoadedPoint = 0;
}

// Only the sweeps recorded last hold samples in the block, so the walk from the end of the
// tree stops at the first earlier sweep that holds none. `keep` goes on using the block.
void ReleaseTraceBlock(void* keep) {
  TreeHandle* h = Handle();
  if (!h || !h->DataRoot || !TrcBuffer[0]) return;
  for (int32_t g = Entries_Tree(h->DataRoot); g >= 1; --g) {
    void* group = Get_Tree(h->DataRoot, g);
    for (int32_t s = Entries_Tree(group); s >= 1; --s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = Entries_Tree(series); w >= 1; --w) {
        void* sweep = Get_Tree(series, w);
        if (sweep == keep || Entries_Tree(sweep) == 0) continue;
        bool borrowed = false;
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          if (t->DataHeap || !InTraceBlock(t->DataBuffer)) continue;
          borrowed = true;
          LetGoOfTraceBlock(t, h->Writable && GetStore_Tree(sweep) && GetStore_Tree(t));
        }
        if (!borrowed) return;
      }
    }
  }
}

// ---- series set-up ---------------------------------------------------------------------------

// Freezes everything of the copy that a parameter or the holding could still change, so that
// the stored stimulus is the one played.
bool CopyStim_20(StimulationRecord* stimulation, StimulationRecord*& copy) {
  copy = nullptr;
  TreeHandle* h = Handle();
  if (!h || !h->StimTree || !h->StimRoot ||
      !Copy_Tree(h->StimTree, stimulation, h->StimRoot, Entries_Tree(h->StimRoot) + 1)) {
    StopAlert_19("Allocation of sequence in StimTree failed");
    return false;
  }
  copy = static_cast<StimulationRecord*>(Get_Tree(h->StimRoot, Entries_Tree(h->StimRoot)));
  if (!copy) {
    StopAlert_19("No Stimulation added");
    return false;
  }
  copy->Valid = stimulation->Valid;
  for (int32_t i = 1; i <= Entries_Tree(copy); ++i) {
    StimChannelRecord* c = Ch(copy, i);
    auto freeze = [](double& value, uint8_t& source) {
      if (source >= 2) {
        VoltageParameter_StimDecode(value, source, 0);
        source = 0;
      }
    };
    freeze(c->SineAmplitude, c->SineAmplSource);
    freeze(c->SquarePosAmpl, c->SquarePosSource);
    freeze(c->SquareNegAmpl, c->SquareNegSource);
    freeze(c->ChirpAmplitude, c->ChirpAmplSource);
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      if (g->VoltageSource >= 2) {
        VoltageParameter_StimDecode(g->Voltage, g->VoltageSource, 0);
        g->VoltageSource = 0;
      } else if (g->VoltageSource == 1 && copy->UseScanRates) {
        // A holding level is played as the holding itself, without increments, and in every
        // sweep of a chained holding as that sweep's holding. Only where the fixed value reads
        // back the same in every sweep is it written in; otherwise the copy keeps the holding
        // source, which its own holding decodes as played.
        const bool fixable = !(c->StimToDacID & RelativeBit_Stim) && !c->SetLastSegAmpl &&
                             g->DeltaVIncrement == 0 && g->DeltaVFactor == 1;
        if (fixable) {
          g->Voltage = c->Holding;
          g->VoltageSource = 0;
          g->Duration = SegmentDuration_StimDecode(1, copy, c, g);
        }
      } else if (g->VoltageSource == 1 && (c->StimToDacID & WavelengthBit_Stim)) {
        // A wavelength output rests where the photometry device rests.
        g->Voltage = qm::ChannelExtensions.photoResting();
        g->VoltageSource = 0;
      }
      if (g->DurationSource >= 2) {
        // With scan rates a ramp's parameter is its scan rate, not its duration.
        const bool rate = copy->UseScanRates && g->Class == SegmentClass::Ramp;
        DurationParameter_StimDecode(rate ? g->ScanRate : g->Duration, g->DurationSource);
        g->DurationSource = 0;
      }
    }
  }
  return true;
}

bool SetupSeries_21(char* label, int high, bool& removed, bool correctSampleInterval) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  qm::SweepRoadServices& sv = qm::SweepRoad();
  removed = false;
  StimulationRecord* stim = a.Stimulation;
  // Whichever way the series was started, and however the sequence came into the pool.
  if (const std::string ring = RingRefusal_PgfProcs(stim); !ring.empty()) {
    StopAlert_19(ring.c_str(), int(ring.size()) - 1);
    return false;
  }
  if (!stim->Valid) {
    const std::string text =
        "This stimulus template is not valid ! " + InvalidCause_CheckStim(stim);
    StopAlert_19(text.c_str(), int(text.size()) - 1);
    return false;
  }
  qm::stimrun::ForgetUnreadGains();
  qm::stimrun::DropHeldSweep();
  for (int i = 0; i < ChannelListSize_StimRun; ++i) {
    a.MainTraces[i] = nullptr;
    a.DacBuffers[i] = nullptr;
    a.AdcSampleBuffers[i] = nullptr;
  }
  if (correctSampleInterval) (void)CorrectSampleInterval_CheckStim(stim);
  // The interface records at the interval it realises nearest to the one asked for. The
  // correction above leaves a difference below half a microsecond in place, and the first
  // sweep's start would take the realised interval over only after that sweep's stimulus was
  // generated and its traces were set up with the other one: its stored time axis then
  // differed from the samples and from every later sweep of the series.
  const double realised = NearestInterval_CheckStim(*stim);
  if (realised > 0) stim->SampleInterval = realised;
  a.Group = nullptr;
  a.Series = nullptr;
  a.FileStimulation = nullptr;
  a.ImagingHandshake = 0;
  a.WaitNextSweep = a.TimedNextSweep = a.HasLockIn = a.HasChirp = false;
  a.SwitchChannel = a.SwitchSegment = 0;
  a.AverageCount = std::max<int32_t>(1, sv.RunningAverage());
  if (!SetFirstActiveProbe_ProbeSelector(stim, a.ProbeIndex, a.SweepProbe, a.SweepProbes,
                                         a.SeriesProbe, a.SeriesProbes, &a))
    return false;
  // Sweeps or series that step through several probes are only of use stored.
  if ((a.SweepProbes > 1 || a.SeriesProbes > 1) && !sv.ActivateStore()) {
    StopAlert_19("HT-Template: Storing must be active to acquire!");
    return false;
  }

  char message[256] = "";
  if (!SwitchMode_TraceMath(stim, a.SwitchChannel, a.SwitchSegment, message)) {
    StopAlert_19(message, int(sizeof message) - 1);
    return false;
  }
  if (!qm::SweepExtensions.adjustStimulus(stim, message, int(sizeof message) - 1)) {
    StopAlert_19(message, int(sizeof message) - 1);
    return false;
  }
  StimRanging_Amplifier(stim);
  if (!HardLeakComp_ExpandStim_Amplifier(&a)) {
    StopAlert_19("SetupSeries - error expanding leak compensation stimulus.");
    return false;
  }
  if (!ExpandStim_ProbeSelector(stim, a.ProbeMode != 0)) {
    StopAlert_19("SetupSeries - error expanding ProbeSelector stimuli.");
    return false;
  }

  bool someWritten = false, lockInStimulus = false;
  for (int32_t i = 1; i <= Entries_Tree(stim); ++i) {
    StimChannelRecord* c = Ch(stim, i);
    auto* source = static_cast<StimChannelRecord*>(GetChannelDASource_StimDecode(c, stim));
    if (!source) {
      StopAlert_19("SetupSeries - linked channel not found.");
      return false;
    }
    source->Holding = PresentHolding_StimGen(stim, source, a.SweepNumber);
    if (source->UseForLockIn) lockInStimulus = true;
    if (c->AdcMode == 0) continue;
    if (c->Write) someWritten = true;
    if (qm::ChannelExtensions.isLockInChannel(c)) a.HasLockIn = true;
    else if (qm::ChannelExtensions.isChirpChannel(c)) a.HasChirp = true;
  }
  a.Store = someWritten && Storing_FileIO();

  TreeHandle* h = Handle();
  void* root = h ? h->DataRoot : nullptr;
  a.Group = static_cast<GroupRecord*>(Get_Tree(root, Entries_Tree(root)));
  if (!a.Group) {
    StopAlert_19("There is no Group in the Tree !");
    return false;
  }
  if (const std::string refusal = StoreRefusal_StimRun(stim); !refusal.empty()) {
    StopAlert_19(refusal.c_str(), int(refusal.size()) - 1);
    return false;
  }

  // Slow acquisition is decided for every series: a short interval runs normally even right
  // after a slow series.
  a.Slow = SlowAcquisition_StimRun(*stim, a.Demo);

  if (!CheckMode_Zorvn(stim)) return false;
  void* group = a.Group;
  RemoveNonStored_FileIO(group, removed, true);
  a.Group = static_cast<GroupRecord*>(group);
  // A continuous sweep that was cut and not kept leaves its samples in the file behind the
  // stored data; an append never writes over what the file holds, so this series goes behind
  // them ("Illegal write position" otherwise), and closing cuts off what no tree lists. They
  // are not cut here: tree files not yet rewritten may still list samples in that place.
  if (a.Store && h->DataFile.IsOpen) {
    int32_t length = 0;
    if (GetLength_IOBytes(h->DataFile, length) && length > h->WritePosition)
      h->WritePosition = length;
  }

  if (!AddSeries_TreeTools(h->DataTree, a.Group, a.Series, 0)) {
    a.Series = nullptr;
    StopAlert_19("No Series added!");
    return false;
  }
  Assign_Strings(a.Series->MethodName, a.SeriesText);
  a.Series->MethodIndex = a.MethodIndex;

  if (!CopyStim_20(stim, a.FileStimulation)) {
    a.Stimulation = nullptr;
    return false;
  }
  WriteToLog_LogUtil("StimRun.SetupSeries -> OnlineDialog.CopyOnlinePlot");
  if (!sv.CopyOnlinePlot(stim->AnalysisName)) {
    StopAlert_19("Allocation of Analysis-Plot failed");
    a.Stimulation = nullptr;
    return false;
  }
  ReleaseTraceBlock(nullptr);
  if (AllowContinuous_TraceMath(a.FileStimulation) && SetupSequence_Continuous()) {
    if (!Running_Continuous()) return false;
  } else if (!AllocateAdcAndTraceBuffers_ContAlloc()) {
    return false;
  }

  bool changed = false;
  if (Settings_Setup.StartTime != State_StimBase.DisplayStartTime ||
      Settings_Setup.EndTime != State_StimBase.DisplayEndTime) {
    Settings_Setup.StartTime = State_StimBase.DisplayStartTime;
    Settings_Setup.EndTime = State_StimBase.DisplayEndTime;
    State_StimBase.DisplayPages = 1.0;
    changed = true;
  }
  if (changed || State_StimBase.DisplayPages > 1.0000001) {
    sv.FirstDisplayPage();
    State_StimBase.DisplayPages = 1.0;
  }

  if (State_StimBase.NextSeriesComment[0] != 0) {
    sv.InterpretComment(State_StimBase.NextSeriesComment, a.Series->Comment,
                        int(sizeof a.Series->Comment) - 1);
    if (Settings_Setup.ClearComment) {
      Clear_Strings(State_StimBase.NextSeriesComment);
      sv.CommentCleared();
    }
  }

  Assign_Strings(a.Series->Label, a.Store ? "" : "#");
  if (label && label[0] != 0) {
    Concat_Strings(a.Series->Label, int(sizeof a.Series->Label) - 1, label, high);
    label[0] = 0;
  } else {
    Concat_Strings(a.Series->Label, stim->EntryName);
  }

  SetStore_Tree(a.Series, a.Store);
  SetStore_Tree(a.FileStimulation, a.Store);
  a.Series->PageWidth = GetPageWidth_StimRun(a.FileStimulation);
  a.Series->Time = sv.Now();
  State_StimBase.AcquiredSeries = a.Series;
  ClearFailure_StoreEdits();  // a failed store of an earlier series is told already
  a.Series->AmplStateRef = AddAmplSeries_Zorvn(a.FileStimulation, a.Store);

  if (lockInStimulus) {
    // Every input of a lock-in stimulus must suit it before anything is recorded.
    for (int32_t i = 1; i <= Entries_Tree(stim); ++i) {
      StimChannelRecord* c = Ch(stim, i);
      if (c->AdcMode == 0 || c->AdcMode == 4) continue;
      void* source = GetChannelDASource_StimDecode(Ch(a.FileStimulation, i), a.FileStimulation);
      if (source && static_cast<StimChannelRecord*>(source)->UseForLockIn &&
          !qm::SweepExtensions.verifyLockIn(a.FileStimulation, source, c)) {
        StopAlert_19("SetupSeries - illegal LockIn parameters.");
        return false;
      }
    }
    qm::SweepExtensions.storeLockInValues(a.Series->AmplStateRef);
  }

  char gapFree[256] = "";
  if (!SetupSeries_GapFree(gapFree, int(sizeof gapFree) - 1)) {
    StopAlert_19(gapFree, int(sizeof gapFree) - 1);
    return false;
  }
  if (a.Store && Settings_Setup.FileFlush == 2 && !(a.SeriesProbes > 1 && a.SeriesProbe > 1)) {
    char refusal[128] = "";
    if (!CheckAppend_FileIO(a.Group, a.Series, refusal)) {
      if (refusal[0] != 0) {
        char text[160] = "SetupSeries - ";
        Concat_Strings(text, refusal);
        StopAlert_19(text, int(sizeof text) - 1);
      }
      return false;
    }
  }
  return true;
}

// ---- trace IDs and trace records ---------------------------------------------------------------

bool TraceIDIsUsed_24(int32_t id, const int16_t* mainIDs) {
  for (int i = 1; i <= kMaxTraces; ++i)
    if (mainIDs[i] == id) return true;
  return false;
}

// Fills the trace ID of every channel's main trace and averaged leak trace (index = channel
// position). FALSE: reported here, or silent when no ID is left.
bool ComputeTraceID_25(int16_t* mainIDs, int16_t* leakIDs, bool& reported) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  StimulationRecord* stim = a.FileStimulation;
  reported = false;
  for (int i = 0; i <= kMaxTraces; ++i) mainIDs[i] = leakIDs[i] = 0;
  const int32_t channels = std::min(Entries_Tree(stim), kMaxTraces);
  int32_t highest = 0;
  for (int32_t p = 1; p <= channels; ++p) {
    StimChannelRecord* c = Ch(stim, p);
    if (c->AdcMode < 1 || c->AdcMode > 4) continue;
    char message[128] = "";
    int32_t id = GetTraceID_TraceMath(c->BuildInstruction, message);
    if (message[0] != 0) WriteAlertLine_TermIO(message);
    if (id < 1) continue;
    id = GetTraceID_ProbeSelector(stim, c, id);
    if (id > kMaxTraces) {
      StopAlert_19("TraceCount value in build instruction too large!");
      reported = true;
      return false;
    }
    if (TraceIDIsUsed_24(id, mainIDs)) {
      StopAlert_19("Duplicated TraceCount definition in build instruction!");
      reported = true;
      return false;
    }
    mainIDs[p] = int16_t(id);
    highest = std::max(highest, id);
  }
  for (int32_t p = 1; p <= channels; ++p) {
    StimChannelRecord* c = Ch(stim, p);
    if (c->AdcMode < 1 || c->AdcMode > 4 || mainIDs[p] != 0) continue;
    int32_t id = 1;
    while (id <= kMaxTraces && TraceIDIsUsed_24(id, mainIDs)) ++id;
    if (id > kMaxTraces) return false;
    mainIDs[p] = int16_t(id);
    highest = std::max(highest, id);
  }
  bool firstAll = true;
  for (int32_t p = 1; p <= channels; ++p) {
    StimChannelRecord* c = Ch(stim, p);
    if (c->AdcMode != 1 || (c->LeakStoreMode != 1 && c->LeakStoreMode != 2)) continue;
    highest = GetTraceIDLeak_ProbeSelector(stim, c, highest + 1);
    if (c->LeakStoreMode == 2) {
      if (!firstAll) highest += std::max(stim->NumberLeaks, 0);
      firstAll = false;
    }
    // Every leak trace, the individual leaks of "store all" included, must have an ID the
    // trace tables hold.
    const int32_t last = highest + (c->LeakStoreMode == 2 ? std::max(stim->NumberLeaks, 0) : 0);
    if (last > kMaxTraces) {
      StopAlert_19("TraceCount for Leak Trace too large!");
      reported = true;
      return false;
    }
    leakIDs[p] = int16_t(highest);
  }
  // A channel that corrects its leak without storing it still needs an ID for its leak trace:
  // the main trace finds the leak to subtract by it. Such a trace is never stored, so it takes
  // the smallest ID that no other trace of the sweep holds.
  bool used[kMaxTraces + 1] = {};
  for (int32_t p = 1; p <= channels; ++p) {
    if (mainIDs[p] >= 1 && mainIDs[p] <= kMaxTraces) used[mainIDs[p]] = true;
    const StimChannelRecord* c = Ch(stim, p);
    const int32_t own = c->LeakStoreMode == 2 ? std::max(stim->NumberLeaks, 0) : 0;
    for (int32_t k = 0; leakIDs[p] > 0 && k <= own && leakIDs[p] + k <= kMaxTraces; ++k)
      used[leakIDs[p] + k] = true;
  }
  for (int32_t p = 1; p <= channels; ++p) {
    StimChannelRecord* c = Ch(stim, p);
    if (c->AdcMode != 1 || c->LeakStoreMode != 3 || leakIDs[p] != 0) continue;
    int32_t id = 1;
    while (id <= kMaxTraces && used[id]) ++id;
    if (id > kMaxTraces) break;  // the sweep holds no room for the trace anyway
    used[id] = true;
    leakIDs[p] = int16_t(id);
  }
  return true;
}

bool AppendTrace_22(SeriesRecord* series, SweepRecord* sweep, StimulationRecord* stim,
                    StimChannelRecord* channel, int32_t traceID, double xStart,
                    TraceRecord*& slot, int32_t index, bool store, bool isLeak) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  auto* source = static_cast<StimChannelRecord*>(GetChannelDASource_StimDecode(channel, stim));
  if (!source) {
    AlertLine("AppendTrace - linked channel not found.");
    return false;
  }
  if (qm::ChannelExtensions.isLockInChannel(channel) && !source->UseForLockIn) {
    AlertLine("Cannot generate LockIn Trace: \"Use for LockIn\" not activated.");
    return false;
  }
  if (qm::ChannelExtensions.isChirpChannel(channel) &&
      !(source->StimToDacID & SpectroscopyBit_Stim)) {
    AlertLine("Cannot generate Spectroscopy Trace: not a \"Spectroscopy Chirp\" channel.");
    return false;
  }
  TreeHandle* h = Handle();
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, index));
  if (trace) {
    InitializeTrace_TreeTools(*trace, traceID);
  } else if (!AddTrace_TreeTools(h->DataTree, sweep, trace, traceID)) {
    return false;
  }
  slot = trace;
  SetStore_Tree(trace, store);
  Assign_Strings(trace->YUnit, channel->AdcUnit);
  // Slow points are REALs taken at the AD scale in force when each arrived, and the monitor
  // follows the amplifier's gain between them: a scaler fixed at the sweep's start would clip
  // or round away the points after a gain change, so they are stored as they are.
  trace->DataFormat = (channel->CompressionMode & 1u) || a.Slow ? 2 : 0;
  // A digital input is stored with factor 1: a word that can have bit 15 set (the whole word
  // on boards other than the ITC-16, or digital bit 15) lies above the INT16 range and would
  // be cut to 32767, so it is stored as reals.
  if ((channel->AdcMode == 2 && Settings_Setup.ADBoard != 0) ||
      (channel->AdcMode == 3 && (channel->AdcChannel & 15) == 15))
    trace->DataFormat = 2;
  uint16_t kind = trace->DataKind & 1u;  // keeps the byte-order bit
  if (!isLeak) {
    if (channel->IsImonAdc) kind |= 1u << 3;
    if (channel->IsVmonAdc) kind |= 1u << 4;
  }
  trace->DataKind = kind;
  const int32_t position = GetEntry_Tree(channel);
  trace->SourceKind = char(channel->AdcMode);
  trace->SourceNumber = channel->AdcChannel;
  trace->DAChannel = channel->LinkChannel;
  trace->AdcChannel = position;
  trace->SecondChannel = position;
  trace->ZeroData = 0;
  trace->XStart = xStart;
  trace->XInterval = stim->SampleInterval * std::max<int32_t>(1, channel->CompressionFactor);
  trace->DataFactor = 1;
  trace->RawOffset = 0;
  trace->YRange = 1.024;
  const int32_t adc = channel->AdcChannel;
  char label[32] = "";
  switch (channel->AdcMode) {
    case 1: {
      trace->YRange = qm::SweepRoad().AdcYRange(adc);
      if (a.SweepNumber > 1) {
        auto* first = static_cast<SweepRecord*>(Get_Tree(series, 1));
        auto* same = static_cast<TraceRecord*>(Get_Tree(first, index));
        if (same && first != sweep) trace->YRange = same->YRange;
      }
      const double unitsPerVolt =
          adc >= 0 && adc < AdcCodes_ITCBase && AdcUnitsPerVolt_ITCBase[adc] != 0
              ? AdcUnitsPerVolt_ITCBase[adc]
              : 3200.0;
      if (adc >= 0 && adc <= 15) {
        trace->DataFactor = std::fabs(qm::stimrun::AdcScale(adc) / unitsPerVolt);
        qm::stimrun::AdcName(adc, label, int(sizeof label) - 1);
      } else {
        trace->DataFactor = 1.0 / unitsPerVolt;
        if (adc == 18) Assign_Strings(label, "MuxAdc");
        else if (adc == 21) Assign_Strings(label, "MuxAdc2");
        else {
          Assign_Strings(label, "Adc-");
          qm::stimrun::AppendInt(label, int(sizeof label) - 1, adc);
        }
      }
      HardLeakComp_GetDataScaler_Amplifier(&a, trace, isLeak);
      if (trace->DataFormat >= 2) {
        trace->DataFactor = 1;
        trace->RawOffset = 0;
      }
      break;
    }
    case 4:
      trace->DataKind |= 1u << 2;
      if (qm::ChannelExtensions.isLockInChannel(channel))
        qm::SweepExtensions.fillLockInTrace(trace, stim, channel);
      else if (qm::ChannelExtensions.isChirpChannel(channel))
        qm::SweepExtensions.fillChirpTrace(trace, stim, channel);
      else
        qm::SweepExtensions.fillSWVTrace(trace, stim);
      break;
    case 3:
      trace->YRange = adc < 15 ? std::ldexp(1.0, adc) : 32768.0;
      Assign_Strings(label, "Dig-");
      qm::stimrun::AppendInt(label, int(sizeof label) - 1, adc);
      break;
    case 2:
      trace->YRange = 32768.0;
      Assign_Strings(label, "Digital");
      break;
    default:
      Assign_Strings(label, "empty");
      break;
  }
  if (label[0] != 0) Assign_Strings(trace->Label, label);
  trace->WorkFactor = trace->DataFactor;
  trace->WorkOffset = 0;
  char message[128] = "";
  const int textHigh = int(sizeof channel->BuildInstruction) - 1;
  if (!GetYRange_TraceMath(trace, channel->BuildInstruction, textHigh, message,
                           int(sizeof message) - 1))
    WriteAlertLine_TermIO(message);
  GetNoCont_TraceMath(trace, channel->BuildInstruction, textHigh);
  if (!GetName_TraceMath(trace, channel->BuildInstruction, textHigh, message,
                         int(sizeof message) - 1))
    WriteAlertLine_TermIO(message);
  if (!IsParametric_TraceMath(trace, channel->BuildInstruction, textHigh, message,
                              int(sizeof message) - 1))
    WriteAlertLine_TermIO(message);
  qm::SweepExtensions.fillPhotoTrace(series, sweep, trace, stim, channel);
  if (!store) Insert_Strings(trace->Label, "#", 0);
  return true;
}

bool AppendOneLeak_23(SeriesRecord* series, SweepRecord* sweep, StimulationRecord* stim,
                      StimChannelRecord* channel, const int16_t* leakIDs, int32_t position,
                      int32_t leakNumber, int kind, double xStart, TraceRecord*& slot,
                      int32_t index, bool store, TraceRecord* const* mains) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  int32_t id = leakIDs[position] + (kind == 2 ? leakNumber : 0);
  TraceRecord* main = mains[position];
  if (!main ||
      !AppendTrace_22(series, sweep, stim, channel, id, xStart, slot, index, store, true)) {
    a.Stimulation = nullptr;
    return false;
  }
  TraceRecord* leak = slot;
  leak->LeakNumber = kind == 2 ? leakNumber : 0;
  if (kind != 2 && leakNumber == 1) main->LeakTraces = id;
  main->LeakNumber = leakNumber;
  leak->LeakTraces = main->TraceNumber;
  leak->DataKind |= 1u << 1;
  Assign_Strings(leak->Label, store ? "Leak_" : "#Leak_");
  qm::stimrun::AppendInt(leak->Label, int(sizeof leak->Label) - 1, main->TraceNumber);
  return true;
}

void ResetTreeSelection_27() { qm::SweepRoad().ResetSelection(); }

bool DoSetupSweep_26(char* label, int high, StimulationRecord* stimulation, bool newSeries,
                     int32_t sweepNumber, bool userSeries, bool correctSampleInterval,
                     bool demo, bool& removed) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  a.SweepNumber = std::max<int32_t>(1, sweepNumber);
  a.Stimulation = stimulation;
  a.SweepComplete = false;
  a.UserSeries = userSeries;
  a.Demo = demo;
  if (!stimulation) return false;
  if (newSeries && !SetupSeries_21(label, high, removed, correctSampleInterval)) return false;
  if (!a.Group) {
    StopAlert_19("Group of Sweep not defined !");
    return false;
  }
  if (!a.Series) {
    StopAlert_19("Series of Sweep not defined !");
    return false;
  }
  if (!a.FileStimulation) {
    StopAlert_19("Stim of Sweep not defined !");
    return false;
  }
  TreeHandle* h = Handle();
  if (!newSeries && a.Store && GetStore_Tree(a.Series)) {
    bool changed = false;
    RemoveNonStored_FileIO(a.Group, changed, true);
    removed = removed || changed;
  }
  // An unstored series records every sweep into its first sweep record again.
  if (!newSeries) ReleaseTraceBlock(a.Store ? nullptr : Get_Tree(a.Series, 1));
  const bool rebuild =
      DisableChannels_ProbeSelector(stimulation, a.Series, newSeries) || newSeries ||
      a.MainPoints <= 0;
  a.Sweep = (newSeries || !a.Store) ? static_cast<SweepRecord*>(Get_Tree(a.Series, 1)) : nullptr;

  int16_t mainIDs[kMaxTraces + 1], leakIDs[kMaxTraces + 1];
  bool reported = false;
  if (!ComputeTraceID_25(mainIDs, leakIDs, reported)) {
    if (!reported) StopAlert_19("Error computing TraceCount !");
    return false;
  }

  if (a.Sweep) {
    InitializeSweep_TreeTools(*a.Sweep, a.SweepNumber);
  } else if (!AddSweep_TreeTools(h->DataTree, a.Series, a.Sweep, a.SweepNumber)) {
    a.Sweep = nullptr;
    StopAlert_19("No Sweep added");
    return false;
  }
  SetStore_Tree(a.Sweep, a.Store);
  SetSweepLabel_ProbeSelector(stimulation, a.Sweep, a.Store, a.SweepProbe);
  if (State_StimBase.NextSweepLabel[0] != 0) {
    Concat_Strings(a.Sweep->Label, State_StimBase.NextSweepLabel);
    Clear_Strings(State_StimBase.NextSweepLabel);
  }
  if (!a.Store) Insert_Strings(a.Sweep->Label, "#", 0);

  bool built = false;
  if (!rebuild && ValidSeq_StimGen(stimulation, a.SweepNumber)) built = true;
  if (!built && rebuild && !BuildStimulus_GapFree()) return false;
  if (!built && !Stimulus_StimGen(stimulation, a.SweepNumber, a.MainPoints, a.LeakPoints,
                                  a.SwitchChannel, a.SwitchSegment, IsGapFree_GapFree()))
    return false;

  StimulationRecord* fs = a.FileStimulation;
  double conditioning = 0;
  const double xStart = DataDelay_StimDecode(a.SweepNumber, fs, conditioning);
  a.Sweep->Pending = true;
  a.Sweep->StimCount = Entries_Tree(h->StimRoot);
  a.Sweep->Time = a.Sweep->Timer = 0;
  a.SweepGridTime = 0;

  // Channel positions index the ID tables: a channel beyond them that makes a trace is one
  // trace too many.
  const int32_t channels = Entries_Tree(fs);
  auto traced = [](StimChannelRecord* c) { return c->AdcMode >= 1 && c->AdcMode <= 4; };
  for (int32_t p = kMaxTraces + 1; p <= channels; ++p)
    if (traced(Ch(fs, p))) return false;
  TraceRecord* mains[kMaxTraces + 1] = {};
  int32_t index = 0;
  auto next = [&]() { return ++index <= kMaxTraces; };
  for (int32_t p = 1; p <= std::min(channels, kMaxTraces); ++p) {
    StimChannelRecord* c = Ch(fs, p);
    if (c->AdcMode < 1 || c->AdcMode > 4 || !c->Write) continue;
    if (!next() || !AppendTrace_22(a.Series, a.Sweep, fs, c, mainIDs[p], xStart, mains[p],
                                   index, a.Store, false))
      return false;
  }
  for (int32_t p = 1; p <= std::min(channels, kMaxTraces); ++p) {
    StimChannelRecord* c = Ch(fs, p);
    if (!c->Write || c->AdcMode != 1 || (c->LeakStoreMode != 1 && c->LeakStoreMode != 2))
      continue;
    TraceRecord* slot = nullptr;
    if (!next() || !AppendOneLeak_23(a.Series, a.Sweep, fs, c, leakIDs, p, 1, 1, xStart, slot,
                                     index, a.Store, mains))
      return false;
    if (c->LeakStoreMode != 2) continue;
    for (int32_t k = 1; k <= fs->NumberLeaks && index < kMaxTraces; ++k) {
      if (!next() || !AppendOneLeak_23(a.Series, a.Sweep, fs, c, leakIDs, p, k, 2, xStart, slot,
                                       index, a.Store, mains))
        return false;
      Assign_Strings(slot->Label, a.Store ? "Leak" : "#Leak");
      qm::stimrun::AppendInt(slot->Label, int(sizeof slot->Label) - 1, k);
      Concat_Strings(slot->Label, "_");
      qm::stimrun::AppendInt(slot->Label, int(sizeof slot->Label) - 1, slot->LeakTraces);
    }
  }
  for (int32_t p = 1; p <= std::min(channels, kMaxTraces); ++p) {
    StimChannelRecord* c = Ch(fs, p);
    if (c->AdcMode < 1 || c->AdcMode > 4 || c->Write) continue;
    if (!next() || !AppendTrace_22(a.Series, a.Sweep, fs, c, mainIDs[p], xStart, mains[p],
                                   index, false, false))
      return false;
  }
  for (int32_t p = 1; p <= std::min(channels, kMaxTraces); ++p) {
    StimChannelRecord* c = Ch(fs, p);
    if (c->AdcMode != 1 || c->LeakStoreMode == 0 || (c->Write && c->LeakStoreMode != 3))
      continue;
    TraceRecord* slot = nullptr;
    if (!next() || !AppendOneLeak_23(a.Series, a.Sweep, fs, c, leakIDs, p, 1, 3, xStart, slot,
                                     index, false, mains))
      return false;
  }
  for (int32_t p = 0; p < ChannelListSize_StimRun; ++p)
    a.MainTraces[p] = p <= kMaxTraces ? mains[p] : nullptr;
  // A reused sweep record may hold traces of a longer earlier layout.
  for (int32_t r = Entries_Tree(a.Sweep); r > index; --r) {
    void* extra = Get_Tree(a.Sweep, r);
    Delete_Tree(h->DataTree, extra);
  }

  if (a.SweepNumber <= 1) {
    for (int32_t p = 1; p <= Entries_Tree(fs); ++p) {
      StimChannelRecord* pool = Ch(stimulation, p);
      if (pool) Ch(fs, p)->Holding = pool->Holding;
    }
  }
  for (int i = 0; i < 16; ++i) a.Sweep->SwHolding[i] = i < Slots_StimGen ? StimHolding_StimGen[i] : 0;

  return InitAverage_TraceBuffer(a.AverageCount, Running_Continuous());
}

}  // namespace

namespace {

// Photometry and imaging adapt the sequence a series plays (cycles over the sweep, ROI
// channels, their compression). They work on a copy that the series runs and stores, so a
// series start never changes the pool's sequence.
TreePtr WorkTree = nullptr;
StimulationRecord* WorkSource = nullptr;
StimulationRecord* WorkCopy = nullptr;

void ReleaseWorkingCopy() {
  if (WorkCopy != nullptr) {
    void* node = WorkCopy;
    Delete_Tree(WorkTree, node);
  }
  WorkCopy = nullptr;
  WorkSource = nullptr;
}

StimulationRecord* SeriesStimulation(StimulationRecord* stimulation, bool newSeries) {
  if (!newSeries) return stimulation == WorkSource && WorkCopy ? WorkCopy : stimulation;
  if (stimulation == WorkCopy) return stimulation;
  ReleaseWorkingCopy();
  if (!stimulation || (Settings_Setup.PhotoKind == 0 && Settings_Setup.ImagingKind == 0))
    return stimulation;
  if (!WorkTree) {
    WorkTree = Define_Tree("SeriesStim.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                           FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    if (WorkTree && !Create_Tree(WorkTree, nullptr)) Shutdown_Tree(WorkTree);
  }
  void* root = GetRoot_Tree(WorkTree);
  if (!root || !Copy_Tree(WorkTree, stimulation, root, Entries_Tree(root) + 1))
    return stimulation;  // without memory for a copy the series plays the pool's sequence
  WorkCopy = static_cast<StimulationRecord*>(Get_Tree(root, Entries_Tree(root)));
  WorkCopy->Valid = stimulation->Valid;
  WorkSource = stimulation;
  return WorkCopy;
}

}  // namespace

TreePtr SeriesStimTree_StimRun() { return WorkTree; }

bool SlowAcquisition_StimRun(const StimulationRecord& stim, bool demo) {
  if (!(stim.SampleInterval > 0.999999) || demo || !State_StimBase.AllowSlowAq) return false;
  return ProgramKind_StimBase != PotentiostatKind_StimBase || stim.TemplateMode != 0;
}

bool SetupSweep_StimRun(char* label, int high, StimulationRecord* stimulation, bool newSeries,
                        int32_t sweepNumber, bool userSeries, bool correctSampleInterval,
                        bool demo) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  stimulation = SeriesStimulation(stimulation, newSeries);
  if (a.SweepProbe > a.SweepProbes) a.SweepProbe = 1;
  bool removed = false;
  if (DoSetupSweep_26(label, high, stimulation, newSeries, sweepNumber, userSeries,
                      correctSampleInterval, demo, removed))
    return true;
  CollapseStimSeq_ProbeSelector(stimulation, false, false);
  qm::AbandonSweep_StimRun(removed);
  return false;
}

void qm::AbandonSweep_StimRun(bool removed) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  TreeHandle* h = Handle();
  if (h && a.Group && a.Series && a.Store) {
    void* group = a.Group;
    void* series = a.Series;
    void* sweep = a.Sweep;
    void* fileStim = a.FileStimulation;
    if (sweep && RemoveSweep_FileIO(h->DataRoot, group, series, sweep, fileStim, true))
      removed = true;
    // A series that failed before its first sweep leaves nothing behind either.
    if (series && Entries_Tree(series) == 0 && Remove_FileIO(series, true, true)) {
      removed = true;
      series = nullptr;
      // The stimulus copy made for it is the last one and no sweep names it.
      if (fileStim && fileStim == Get_Tree(h->StimRoot, Entries_Tree(h->StimRoot)))
        Delete_Tree(h->StimTree, fileStim);
      fileStim = nullptr;
    }
    a.Group = static_cast<GroupRecord*>(group);
    a.Series = static_cast<SeriesRecord*>(series);
    a.Sweep = static_cast<SweepRecord*>(sweep);
    a.FileStimulation = static_cast<StimulationRecord*>(fileStim);
    if (!a.Series) State_StimBase.AcquiredSeries = nullptr;
  }
  a.Stimulation = nullptr;
  if (removed) ResetTreeSelection_27();
}

void* RecordedNode_StimRun() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  if (!State_StimBase.AcquiringSeries || !a.Series) return nullptr;
  // A stream writes every sweep of its series piece by piece, and its traces share the rings.
  if (Running_Continuous() || IsAcquiring_GapFree()) return a.Series;
  if (!a.Sweep) return nullptr;
  const AverageRecord& average = Average_TraceBuffer;
  const bool averaging = average.Active && average.Count < average.TargetCount;
  return !a.SweepComplete || averaging || a.RepeatPending > 0 ? a.Sweep : nullptr;
}

void* SweepNotKept_StimRun() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  if (!State_StimBase.AcquiringSeries || !a.Series || !a.Sweep) return nullptr;
  const AverageRecord& average = Average_TraceBuffer;
  const bool averaging = average.Active && average.Count < average.TargetCount;
  if (!a.SweepComplete || averaging || a.RepeatPending > 0) return a.Sweep;
  // Read whole, but its records wait for the series' end (the last sweep) or were refused by
  // the tree files: a crash now would lose it.
  if (a.Store && Settings_Setup.FileFlush == 2 && Storing_FileIO() && GetStore_Tree(a.Sweep) &&
      !IsStored_TreeFiles(a.Sweep))
    return a.Sweep;
  return nullptr;
}

bool NotKept_StimRun(void* node) {
  void* sweep = node != nullptr ? SweepNotKept_StimRun() : nullptr;
  if (sweep == nullptr) return false;
  void* series = GetParent_Tree(sweep);
  if (node == series) return Entries_Tree(series) <= 1;
  for (void* n = node; n != nullptr && n != series; n = GetParent_Tree(n))
    if (n == sweep) return true;
  return false;
}

bool WaitsForTrigger_StimRun() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  return State_StimBase.AcquiringSeries && a.Stimulation != nullptr && a.TriggerWait &&
         !a.WaitNextSweep;
}

bool InRecording_StimRun(void* node) {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  if (!node || !State_StimBase.AcquiringSeries || !a.Series) return false;
  // The series being recorded, and what holds it, grows while it records: a walk of it meets
  // the sweep that is being recorded, between its sweeps too.
  for (void* n = a.Series; n; n = GetParent_Tree(n))
    if (n == node) return true;
  if (void* recorded = RecordedNode_StimRun())
    for (void* n = node; n; n = GetParent_Tree(n))
      if (n == recorded) return true;
  return false;
}

std::string RecordingRefusal_StimRun(void* node, std::string_view what) {
  if (!InRecording_StimRun(node)) return std::string();
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  const bool sweep = a.Sweep && RecordedNode_StimRun() == a.Sweep &&
                     GetLevel_Tree(node) > GetLevel_Tree(a.Series);
  std::string id = std::to_string(a.Group ? a.Group->GroupCount : 0) + "_" +
                   std::to_string(a.Series->SeriesCount);
  if (sweep) id += "_" + std::to_string(a.Sweep->SweepCount);
  return "Cannot " + std::string(what) + " while acquiring: " + (sweep ? "sweep " : "series ") +
         id + " is being recorded";
}

bool WritesTraces_StimRun(const StimulationRecord* stimulation) {
  if (stimulation == nullptr) return false;
  auto* stim = const_cast<StimulationRecord*>(stimulation);
  for (int32_t i = 1; i <= Entries_Tree(stim); ++i) {
    const auto* c = static_cast<const StimChannelRecord*>(Get_Tree(stim, i));
    if (c != nullptr && c->AdcMode != 0 && c->Write) return true;
  }
  return false;
}

// Sweeps that are to be stored never run into nothing: with Store on, a series whose traces
// are stored starts only when a data file is open to take them.
std::string StoreRefusal_StimRun(const StimulationRecord* stimulation) {
  if (!WritesTraces_StimRun(stimulation) || !State_StimBase.StoreData || Storing_FileIO())
    return std::string();
  return "The series is not started: Store is on, but no data file is open for writing to "
         "store its sweeps. Open or create a data file, or switch Store off.";
}

double GetPageWidth_StimRun(void* stimulation) {
  if (!stimulation) return 0;
  const double width = PageWidth_StimDecode(stimulation);
  if (static_cast<StimulationRecord*>(stimulation)->SampleInterval > width)
    return DefPageWidth_StimDecode(stimulation);
  return width;
}

void InitModule_StimRun() {
  // The working copy's tree may lie in a heap that a restart of the buffers already gave back;
  // only Shutdown_StimRun releases it.
  WorkCopy = WorkSource = nullptr;
  WorkTree = nullptr;
  qm::stimrun::InitRun();
  ClearBoardFailure_StimRun();
  InitModule_ContAlloc();
  InitModule_Continuous();
}

void Shutdown_StimRun() {
  ReleaseTraceBlock(nullptr);  // no trace may point into the freed block
  WorkCopy = WorkSource = nullptr;
  Shutdown_Tree(WorkTree);
  DeallocateTraceAndAdcBuffers_ContAlloc();
  Shutdown_StimGen();
}
