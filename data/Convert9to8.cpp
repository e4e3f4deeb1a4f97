#include "Convert9to8.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "ExpBriselV8.h"
#include "Stim.h"
#include "StimDecode.h"
#include "StimV8.h"
#include "TermIO.h"

namespace {

// The old format holds a continuous first segment only as a constant segment of at most this
// many sample intervals, followed by a further segment.
constexpr double MaxFirstContinuous_1 = 16000.0;

void Fail_2(const char* message) { ErrorMessage_ExpBriselV8(message, false, true); }

StimSegmentRecord* Seg_3(StimChannelRecord* c, int32_t k) {
  return static_cast<StimSegmentRecord*>(Get_Tree(c, k));
}

// The one increment mode of the old sequence, from the modes of the channel's segments; the
// old format knows a single mode for the whole sequence.
IncrementMode SequenceMode_4(StimChannelRecord* d) {
  std::optional<IncrementMode> found;
  for (int32_t k = 1; k <= Entries_Tree(d); ++k) {
    const StimSegmentRecord* g = Seg_3(d, k);
    if (!g) break;
    std::optional<IncrementMode> mode;
    if (g->DeltaVIncrement != 0 && (!found || g->VIncMode != *found)) {
      mode = g->VIncMode;
      if (g->DeltaTIncrement != 0 && g->TIncMode != g->VIncMode) {
        WriteAlertLine_TermIO("V8 format does not support different increment modes for ");
        WriteAlertLine_TermIO("voltage and duration: converted using voltage increment mode.");
      }
    } else if (g->DeltaTIncrement != 0 && (!found || g->TIncMode != *found)) {
      mode = g->TIncMode;
    }
    if (!mode) continue;
    if (!found) {
      found = mode;
    } else {
      WriteAlertLine_TermIO("V8 format does not support different increment modes in ");
      WriteAlertLine_TermIO("different segments: converted using first increment mode.");
      break;
    }
  }
  return found.value_or(IncrementMode::Increase);
}

void SetMode_5(StimV8SequenceRecord& q, IncrementMode mode) {
  const int m = int(mode);
  if (m <= 4) {
    q.IncrementMode = uint8_t(m);
    q.FactorForm = false;
  } else if (m <= 9) {
    q.IncrementMode = uint8_t(m - 5);
    q.FactorForm = true;
  } else {
    q.IncrementMode = 0;
    q.FactorForm = false;
    WriteAlertLine_TermIO("Unsupported increment mode: changed to \"Increase\". ");
  }
}

StimV8SegmentRecord* NewSegment_6(TreePtr tree, StimV8SequenceRecord* q) {
  auto* o = static_cast<StimV8SegmentRecord*>(Create_Tree(tree, q));
  if (!o) Fail_2("could not create stimulation segment");
  return o;
}

bool ConvertSegments_7(TreePtr tree, StimV8SequenceRecord* q, StimChannelRecord* d) {
  bool firstContinuous = true;
  for (int32_t k = 1; k <= Entries_Tree(d); ++k) {
    const StimSegmentRecord* g = Seg_3(d, k);
    if (!g) {
      Fail_2("could not get stimulation segment");
      return false;
    }
    StimV8SegmentRecord* o = NewSegment_6(tree, q);
    if (!o) return false;
    switch (g->Class) {
      case SegmentClass::Constant: o->Class = g->Storage == SegmentStorage::Stored ? 0 : 2; break;
      case SegmentClass::Ramp: o->Class = 1; break;
      case SegmentClass::Continuous:
        o->Class = 3;
        q->Bool224 = true;
        break;
      case SegmentClass::Sine: o->Class = 4; break;
      case SegmentClass::Square: o->Class = 5; break;
      default: o->Class = 0; break;
    }
    o->IsHolding = g->VoltageSource == 1;
    o->DurationIncrement = (q->Flags & ScanRatesBit_StimV8) ? g->ScanRate : g->DeltaTIncrement;
    o->Voltage = g->Voltage;
    o->Duration = g->Duration;
    o->VoltageFactor = g->DeltaVFactor;
    o->VoltageIncrement = g->DeltaVIncrement;
    o->DurationFactor = g->DeltaTFactor;
    if (g->Class != SegmentClass::Continuous || !firstContinuous) continue;
    firstContinuous = false;
    o->Class = 0;
    const double dt = q->SampleInterval;
    if (!(dt > 0) || std::trunc(g->Duration / dt) <= MaxFirstContinuous_1) continue;
    // Too long for one old segment: the rest follows at the same voltage, so the stimulus and
    // its total duration stay what they were.
    StimV8SegmentRecord* rest = NewSegment_6(tree, q);
    if (!rest) return false;
    *rest = *o;
    o->Duration = MaxFirstContinuous_1 * dt;
    o->DurationFactor = 1.0;
    o->DurationIncrement = 0;
    rest->Duration = g->Duration - o->Duration;
  }
  return true;
}

void CopyText_8(char (&target)[14], const char* source) {
  std::snprintf(target, sizeof target, "%.13s", source);
}

void CopyUnit_9(char (&target)[4], const char* unit) {
  std::snprintf(target, sizeof target, "%.2s", unit);
}

}  // namespace

bool ConvertStimStimulation_10(const TraceRecord* first, const TraceRecord* second,
                               StimulationRecord* c, TreePtr oldTree, void* oldRoot,
                               StimV8SequenceRecord*& sequence) {
  sequence = nullptr;
  if (!c || !first) {
    Fail_2("could not get original stimulation");
    return false;
  }
  auto* d = static_cast<StimChannelRecord*>(GetTraceDASource_StimDecode(*first, c));
  if (!d) {
    Fail_2("could not get LINK channel");
    return false;
  }
  auto* a = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*first, c));
  if (!a) {
    Fail_2("could not get source channel");
    return false;
  }
  auto* b = second ? static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*second, c))
                   : nullptr;
  auto* q = static_cast<StimV8SequenceRecord*>(Create_Tree(oldTree, oldRoot));
  if (!q) {
    Fail_2("could not create stimulation record");
    return false;
  }
  sequence = q;
  *q = StimV8SequenceRecord{};
  CopyText_8(q->Text1, c->EntryText);
  CopyText_8(q->Text2, c->EntryName);
  q->SampleInterval = first->XInterval;
  q->FilterFactor = c->FilterFactor == 0 ? 5.0 : c->FilterFactor;
  q->SweepInterval = c->SweepInterval;
  q->NumberSweeps = c->NumberSweeps;
  q->Int32_56 = 1;
  CopyText_8(q->Text3, "NIL");
  q->NumberLeaks = c->NumberLeaks;
  q->LeakSize = d->LeakSize;
  q->LeakHolding = d->LeakHold;
  q->LeakAlternate = d->LeakAlternate;
  q->AltLeakAverage = d->AltLeakAverage ? 1 : 0;
  q->LeakDelay = c->LeakDelay;
  q->RelXSegment = int16_t(a->RelXSegment);
  q->RelYSegment = int16_t(a->RelYSegment);
  // The old store mode counts 1 and 2 as "not stored".
  q->AdStoreMode = a->Write ? 0 : 1;
  q->AdChannelCount = second ? 2 : 1;
  q->Int32_212 = MaxSweepPoints_StimDecode(c);
  q->Int32_216 = c->SampleInterval > 0
                     ? int32_t(std::lround(PageWidth_StimDecode(c) / c->SampleInterval))
                     : 0;
  q->VoltageMode = (d->StimToDacID & StimScaleBit_Stim)
                       ? ((d->StimToDacID & RelativeBit_Stim) ? 1 : 0)
                       : 2;
  q->DaChannel = d->DacChannel;
  q->AdChannel1 = a->AdcChannel;
  CopyUnit_9(q->AdUnit1, a->AdcUnit);
  if (b) {
    q->AdChannel2 = b->AdcChannel;
    CopyUnit_9(q->AdUnit2, b->AdcUnit);
  }
  q->TriggerMode = c->TriggerMode;
  q->FileTemplate = (d->StimToDacID & FileTemplateBit_Stim) != 0;
  if (c->UseScanRates) q->Flags |= ScanRatesBit_StimV8;
  if (d->UseForLockIn) q->Flags |= LockInBit_StimV8;
  q->LockInCycle = d->SineCycle;
  q->LockInAmplitude = d->SineAmplitude;
  q->LockInVRev = d->LockInVRev;
  q->LockInSkip = d->LockInSkip;
  q->HoldingMode = d->SetLastSegAmpl ? 3 : 1;
  q->AmplifierMode = d->AmplMode == 2 ? 2 : d->AmplMode == 1 ? 1 : 0;
  q->NoStartWait = c->NoStartWait;
  q->AdCount = int16_t(c->AdcCount);
  q->DaCount = int16_t(c->DacCount);
  q->Int16_372 = a->AdcChannel;
  q->Int16_374 = b ? b->AdcChannel : 0;
  if (c->DataStartSegment != 0 || c->DataStartTime != 0) {
    q->TriggerCount = 1;
    StimV8Trigger& t = q->Triggers[0];
    t.Segment = int16_t(c->DataStartSegment);
    t.Time = c->DataStartTime;
    t.Duration = c->SampleInterval;
    t.Amplitude = 5.0;
    t.DaBitsLow = 14;
    t.DaBitsHigh = 0;
    q->Int16_400 = 1;
  }
  SetMode_5(*q, SequenceMode_4(d));
  if (!ConvertSegments_7(oldTree, q, d)) {
    Fail_2("failed to convert segment");
    Fail_2("failed to convert channel");
    return false;
  }
  return true;
}
