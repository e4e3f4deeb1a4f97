/*
 * Builds the version-8 data and stimulus trees from the current ones, one record per call, working
 * down from root to group, series and sweep. The parent must exist first, since each call hangs
 * its new record under the old one passed to it. Converting a series also converts the stimulation
 * it was recorded with and hands back the old sequence, which the sweep conversion then needs. The
 * export settings choose one or two traces, and the stimulation comes from the stimulus tree of
 * the currently open file. Failures are reported and return false, leaving records already created
 * in the tree; features the old format lacks are announced and the export goes on.
 */
#include "Convert9to8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "ChannelExtensions.h"
#include "Display.h"
#include "ExportLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "SystemServices.h"
#include "TreeTools.h"
#include "StimRecords.h"
#include "StimDecode.h"
#include "StimV8.h"
#include "TermIO.h"

namespace {

// The old format holds a continuous first segment only as a constant segment of at most this
// many sample intervals, followed by a further segment.
constexpr double MaxFirstContinuous_1 = 16000.0;

// Used where a conversion gives up and returns false. What is merely lost goes to WriteLeftOutLine
// or the alert lines instead.
void Fail_2(const char* message) { qm::Exporters.v8ErrorMessage(message, false, true); }

// k counts from 1. The cast is unchecked, so c has to be a channel whose children are segments;
// callers test for nil.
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
    // A mode counts only where its increment is nonzero, because the mode of an unused increment
    // has no effect. Voltage is asked before duration, and a mode equal to the one already found
    // leaves this empty, so a value here is either the first mode or a conflict.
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
      // One conflict is enough: the first mode is kept, and stopping here prints the warning once
      // instead of for each further segment.
      break;
    }
  }
  // Without any increment in the channel the mode makes no difference, and Increase is the neutral
  // choice.
  return found.value_or(IncrementMode::Increase);
}

// Folds the current modes into the old pair of base mode and factor flag: 0 to 4 are taken as they
// are, 5 to 9 are the same five with the flag set. Mode 7, for example, becomes mode 2 with
// FactorForm true. Anything above 9 falls back to 0 with a warning.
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

// Appends the segment as a child of q, so the order of calls is the order of the segments. A
// failure is already reported here; the caller only has to return.
StimV8SegmentRecord* NewSegment_6(TreePtr tree, StimV8SequenceRecord* q) {
  auto* o = static_cast<StimV8SegmentRecord*>(Create_Tree(tree, q));
  if (!o) Fail_2("could not create stimulation segment");
  return o;
}

// Writes the channel's segments under q in order. SampleInterval and the scan-rate bit of q must
// be set before the call, as both are read here. The old sequence can end up with one segment more
// than the channel, when the first continuous one has to be split.
bool ConvertSegments_7(TreePtr tree, StimV8SequenceRecord* q, StimChannelRecord* d,
                       const std::string& name) {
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
      // Constant segments divide by storage: a stored one becomes class 0, one that is not stored
      // becomes class 2.
      case SegmentClass::Constant: o->Class = g->Storage == SegmentStorage::Stored ? 0 : 2; break;
      case SegmentClass::Ramp: o->Class = 1; break;
      case SegmentClass::Continuous:
        o->Class = 3;
        // Set for the whole sequence as soon as one segment is continuous, and kept even when that
        // segment is itself turned into a constant one below.
        q->Bool224 = true;
        break;
      case SegmentClass::Sine: o->Class = 4; break;
      case SegmentClass::Square: o->Class = 5; break;
      case SegmentClass::Chirp:
        o->Class = 0;
        // Level and duration are still copied below, so the segments after the chirp keep their
        // timing.
        qm::WriteLeftOutLine("V8 format does not support chirp segments: segment " +
                             std::to_string(k) + " of " + name +
                             " is exported as a constant segment at its level.");
        break;
      default: o->Class = 0; break;
    }
    o->IsHolding = g->VoltageSource == 1;
    // The old record has one field for both meanings: with the scan-rate bit set in the sequence
    // it carries the segment's scan rate, otherwise the duration increment.
    o->DurationIncrement = (q->Flags & ScanRatesBit_StimV8) ? g->ScanRate : g->DeltaTIncrement;
    o->Voltage = g->Voltage;
    o->Duration = g->Duration;
    o->VoltageFactor = g->DeltaVFactor;
    o->VoltageIncrement = g->DeltaVIncrement;
    o->DurationFactor = g->DeltaTFactor;
    // Only the first continuous segment of the channel, at whatever position, goes on from here;
    // later ones keep class 3.
    if (g->Class != SegmentClass::Continuous || !firstContinuous) continue;
    firstContinuous = false;
    o->Class = 0;
    const double dt = q->SampleInterval;
    // Whole sample intervals are compared, and exactly 16000 still fit. With an interval of 0.0001
    // a duration of 1.6 stays one segment, while 2.0 is 20000 intervals and is split into 1.6 and
    // 0.4. An interval that is not positive gives no count, so the segment is left unsplit.
    if (!(dt > 0) || std::trunc(g->Duration / dt) <= MaxFirstContinuous_1) continue;
    // Too long for one old segment: the rest follows at the same voltage, so the stimulus and
    // its total duration stay what they were.
    StimV8SegmentRecord* rest = NewSegment_6(tree, q);
    if (!rest) return false;
    *rest = *o;
    // The copy has to be taken before this shortening. The first part becomes fixed, with factor 1
    // and increment 0, while the rest keeps the original factor and increment, so a change of
    // duration from sweep to sweep is applied once and not to both parts.
    o->Duration = MaxFirstContinuous_1 * dt;
    o->DurationFactor = 1.0;
    o->DurationIncrement = 0;
    rest->Duration = g->Duration - o->Duration;
  }
  return true;
}

// The sequence's name as the export's lines quote it.
std::string Quoted_16(const StimulationRecord* c) {
  // The length is bounded by the field because a name that fills it completely has no terminating
  // zero.
  return "\"" + std::string(c->EntryName, strnlen(c->EntryName, sizeof c->EntryName)) + "\"";
}

// Takes the duration of a cycle, not a frequency: 0.02 gives "50 Hz". A cycle of zero or less
// gives "0 Hz" instead of a division by zero.
std::string Hertz_17(double cycle) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g Hz", cycle > 0 ? 1.0 / cycle : 0.0);
  return text;
}

// The tolerance is relative to the larger value, so rounding in computed cycles does not count as
// a difference at any scale. Two zeros are equal, but zero never equals a nonzero value, however
// small.
bool Same_18(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// The old sequence holds one cycle and one amplitude, which its sine and square segments play
// (as the reading of old files has them do): those the channel plays in its first wave
// segment, told when another wave segment or sweep plays other ones, or when the square wave
// has what the old one lacks.
void ConvertWaves_19(StimulationRecord* c, StimChannelRecord* d, StimV8SequenceRecord* q,
                     const std::string& name) {
  const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
  // The channel's own values are the default and remain when no sine or square segment is played
  // in any sweep.
  q->LockInCycle = d->SineCycle;
  q->LockInAmplitude = d->SineAmplitude;
  bool found = false, square = false;
  double cycle = 0, amplitude = 0;
  int32_t first = 0, other = 0;
  double otherCycle = 0, otherAmplitude = 0;
  for (int32_t k = 1; k <= Entries_Tree(d); ++k) {
    StimSegmentRecord* g = Seg_3(d, k);
    if (!g || (g->Class != SegmentClass::Sine && g->Class != SegmentClass::Square)) continue;
    const bool sine = g->Class == SegmentClass::Sine;
    square = square || !sine;
    const double a = sine ? x.sineAmplitude(d) : x.squarePosAmplitude(d);
    // Every sweep is looked at because a segment's duration, and with it the cycle played, can
    // change from sweep to sweep. A sweep count below 1 is treated as one sweep.
    for (int32_t n = 1; n <= std::max(1, c->NumberSweeps); ++n) {
      // A segment that this sweep does not play must neither supply the exported values nor raise
      // a warning.
      if (!SegmentInTemplate_StimDecode(n, c, g)) continue;
      const double duration = SegmentDuration_StimDecode(n, c, d, g);
      const double played =
          sine ? x.sineCycleDuration(d, duration) : x.squareCycleDuration(d, duration);
      if (!found) {
        found = true;
        cycle = played;
        amplitude = a;
        // The segment number is kept only for the message, which names where the exported values
        // come from.
        first = k;
      } else if (other == 0 && (!Same_18(played, cycle) || !Same_18(a, amplitude))) {
        other = k;
        otherCycle = played;
        otherAmplitude = a;
      }
    }
  }
  if (!found) return;
  q->LockInCycle = cycle;
  q->LockInAmplitude = amplitude;
  const std::string unit(d->DacUnit, strnlen(d->DacUnit, sizeof d->DacUnit));
  auto wave = [&unit](double t, double a) {
    char text[64];
    std::snprintf(text, sizeof text, "%s, %.6g %s", Hertz_17(t).c_str(), a, unit.c_str());
    return std::string(text);
  };
  if (other != 0) {
    qm::WriteLeftOutLine("V8 format holds one cycle and amplitude for all sine and square "
                         "segments: " + name + " is exported with those of segment " +
                         std::to_string(first) + " (" + wave(cycle, amplitude) + "); segment " +
                         std::to_string(other) + " plays " + wave(otherCycle, otherAmplitude) +
                         ".");
  }
  // The old format can express only a symmetric square wave: duration factor 0.5, a negative
  // amplitude that mirrors the positive one, and no step. Sine segments are not affected, hence
  // the check of square.
  if (square && (x.durationFactor(d) != 0.5 ||
                 !Same_18(x.squareNegAmplitude(d), -x.squarePosAmplitude(d)) ||
                 d->SquareIncrement != 0))
    qm::WriteLeftOutLine("V8 format does not support a square wave's own negative amplitude, "
                         "duration factor or step: " + name + " is exported with even halves of " +
                         wave(cycle, amplitude) + ".");
}

// The old sequence has one stimulus output: every other output of the sequence is left out.
void TellOtherOutputs_20(StimulationRecord* c, StimChannelRecord* d, const std::string& name) {
  for (int32_t i = 1; i <= Entries_Tree(c); ++i) {
    auto* e = static_cast<StimChannelRecord*>(Get_Tree(c, i));
    // The exported output itself and channels whose DacMode is 0 lose nothing and are passed over.
    if (!e || e == d || e->DacMode == 0) continue;
    qm::WriteLeftOutLine("V8 format holds one stimulus output: channel " + std::to_string(i) +
                         " of " + name + " (DA " + std::to_string(e->DacChannel) +
                         ") is not exported.");
  }
}

// The precision in the format limits the copy to the 13 characters that fit before the terminating
// zero, and also how far the source is read.
void CopyText_8(char (&target)[14], const char* source) {
  std::snprintf(target, sizeof target, "%.13s", source);
}

// Keeps two characters of the unit although the field would hold three.
void CopyUnit_9(char (&target)[4], const char* unit) {
  std::snprintf(target, sizeof target, "%.2s", unit);
}

}  // namespace

// Converts one stimulation into an old sequence under oldRoot, as seen from the exported traces:
// first supplies the stimulus output, the input channel and the sample interval, and second, which
// may be nil, the second input. The sources are resolved before anything is created, so a missing
// channel leaves no empty sequence behind.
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
  // Handed out before it is filled, so after a failure in the segments the caller still receives
  // the partly built sequence.
  sequence = q;
  *q = StimV8SequenceRecord{};
  CopyText_8(q->Text1, c->EntryText);
  CopyText_8(q->Text2, c->EntryName);
  q->SampleInterval = first->XInterval;
  // A factor of 0 is replaced by 5.0; other values pass unchanged.
  q->FilterFactor = c->FilterFactor == 0 ? 5.0 : c->FilterFactor;
  q->SweepInterval = c->SweepInterval;
  q->NumberSweeps = c->NumberSweeps;
  q->Int32_56 = 1;
  CopyText_8(q->Text3, "NIL");
  // The old sequence plays its leak pulses whenever it counts any.
  q->NumberLeaks = d->LeakOn ? c->NumberLeaks : 0;
  q->LeakSize = d->LeakSize;
  q->LeakHolding = d->LeakHold;
  q->LeakAlternate = d->LeakAlternate;
  q->AltLeakAverage = d->AltLeakAverage ? 1 : 0;
  q->LeakDelay = c->LeakDelay;
  q->RelXSegment = int16_t(a->RelXSegment);
  q->RelYSegment = int16_t(a->RelYSegment);
  // The old store mode counts 1 and 2 as "not stored".
  q->AdStoreMode = a->Write ? 0 : 1;
  // Read again for each sweep, where it decides whether a second trace is stored.
  q->AdChannelCount = second ? 2 : 1;
  q->Int32_212 = MaxSweepPoints_StimDecode(c);
  // The page width in samples, rounded to the nearest: a width of 0.5 at an interval of 0.001
  // gives 500. Without a positive interval the result is 0.
  q->Int32_216 = c->SampleInterval > 0
                     ? int32_t(std::lround(PageWidth_StimDecode(c) / c->SampleInterval))
                     : 0;
  // The relative bit matters only together with the scale bit: scaled and relative gives 1, scaled
  // alone 0, and not scaled 2.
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
  // Has to be set before the segments are converted, since it decides what their DurationIncrement
  // field holds.
  if (c->UseScanRates) q->Flags |= ScanRatesBit_StimV8;
  if (d->UseForLockIn) q->Flags |= LockInBit_StimV8;
  const std::string name = Quoted_16(c);
  ConvertWaves_19(c, d, q, name);
  TellOtherOutputs_20(c, d, name);
  q->LockInVRev = d->LockInVRev;
  q->LockInSkip = d->LockInSkip;
  q->HoldingMode = d->SetLastSegAmpl ? 3 : 1;
  q->AmplifierMode = d->AmplMode == 2 ? 2 : d->AmplMode == 1 ? 1 : 0;
  q->NoStartWait = c->NoStartWait;
  q->AdCount = int16_t(c->AdcCount);
  q->DaCount = int16_t(c->DacCount);
  q->Int16_372 = a->AdcChannel;
  q->Int16_374 = b ? b->AdcChannel : 0;
  // The old format expresses a data start as a trigger entry, so one is written only when a start
  // segment or a start time is set. Otherwise the trigger count stays 0 from the initialisation
  // above.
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
  if (!ConvertSegments_7(oldTree, q, d, name)) {
    Fail_2("failed to convert segment");
    Fail_2("failed to convert channel");
    return false;
  }
  return true;
}

// ---- the records of the old data tree -----------------------------------------------------

namespace {

// A text cut to the old field: at most N - 1 characters and a terminating zero.
template <size_t N, size_t M> void Cut_12(char (&target)[N], const char (&source)[M],
                                          size_t keep = N - 1) {
  // Clearing the whole field first guarantees the terminating zero and leaves no stray bytes in
  // the file. The source may lack a terminator, therefore its length is bounded by M. With keep 4
  // and a target of 14, at most four characters are copied.
  std::memset(target, 0, N);
  std::memcpy(target, source, std::min({keep, N - 1, size_t(strnlen(source, M))}));
}

// The first and the second exported trace of a sweep. The second is nil when none is selected,
// when it does not exist or when it is a leak trace.
TraceRecord* FirstTrace_13(void* sweep) {
  TraceRecord* t = nullptr;
  if (!sweep || !TraceCountToTrace_Display(sweep, Settings_Setup.ExpTrace1, t)) return nullptr;
  return t;
}

TraceRecord* SecondTrace_14(void* sweep) {
  TraceRecord* t = nullptr;
  if (!sweep || Settings_Setup.ExpTrace2 == 0 ||
      !TraceCountToTrace_Display(sweep, Settings_Setup.ExpTrace2, t) || !t || (t->DataKind & 2u))
    return nullptr;
  return t;
}

// The first 32 of the 40 characters are the name, and the last 8 the unit, which is ignored here.
bool DescriptionNamed_15(const char (&description)[40], const char* name) {
  return std::strncmp(description, name, 32) == 0;
}

// Splits the description at character 32 into name and unit. Neither part needs a terminator in
// the source, as the zeroed buffers are one longer than what is copied. The old fields then take
// 13 characters of the name and one of the unit, so "mV" becomes "m".
void SeriesValue_16(const SeriesRecord& s, int k, double& value, char (&name)[14],
                    char (&unit)[2]) {
  value = s.SeUserParams[k];
  char n[33] = {}, u[9] = {};
  std::memcpy(n, s.SeUserParamDescr[k], 32);
  std::memcpy(u, s.SeUserParamDescr[k] + 32, 8);
  std::snprintf(name, sizeof name, "%.13s", n);
  std::snprintf(unit, sizeof unit, "%.1s", u);
}

}  // namespace

// The first step for the data tree, as groups are created under the root made here. On failure
// oldRoot is nil, which the group conversion in turn rejects.
bool ConvertPulsedRoot_Convert9to8(const RootRecord* root, TreePtr oldTree, V8RootRecord*& oldRoot) {
  oldRoot = root ? static_cast<V8RootRecord*>(Create_Tree(oldTree, nullptr)) : nullptr;
  if (!oldRoot) {
    Fail_2("could not create pul tree root");
    return false;
  }
  *oldRoot = V8RootRecord{};
  oldRoot->Version = 8;
  Cut_12(oldRoot->VersionText, root->VersionName);
  Cut_12(oldRoot->SecondText, root->SecondText);
  Cut_12(oldRoot->RootText, root->RootText);
  oldRoot->CreationTime = root->StartTime;
  return true;
}

bool ConvertPulsedGroup_Convert9to8(const GroupRecord* group, TreePtr oldTree,
                                    V8RootRecord* oldRoot, V8GroupRecord*& oldGroup) {
  oldGroup = group && oldRoot ? static_cast<V8GroupRecord*>(Create_Tree(oldTree, oldRoot))
                              : nullptr;
  if (!oldGroup) {
    Fail_2("could not create group");
    return false;
  }
  *oldGroup = V8GroupRecord{};
  Cut_12(oldGroup->Label, group->Label);
  Cut_12(oldGroup->Text, group->Text);
  oldGroup->ExperimentNumber = group->ExperimentNumber;
  return true;
}

// The old series holds values that now belong to traces and sweeps, so they are taken from the
// first sweep and its selected first trace. The order is: choose the traces, create and fill the
// series, then convert the stimulation. If a later step fails, oldSeries is already in the tree
// and is returned although the result is false.
bool ConvertPulsedSeries_Convert9to8(SeriesRecord* series, TreePtr oldTree, V8GroupRecord* oldGroup,
                                     TreePtr oldStimTree, void* oldStimRoot,
                                     StimV8SequenceRecord*& oldStimulation,
                                     V8SeriesRecord*& oldSeries) {
  oldStimulation = nullptr;
  oldSeries = nullptr;
  auto* sweep = series ? static_cast<SweepRecord*>(Get_Tree(series, 1)) : nullptr;
  TraceRecord* first = FirstTrace_13(sweep);
  if (!first) {
    Fail_2("could not get selected first trace");
    return false;
  }
  TraceRecord* second = SecondTrace_14(sweep);
  if (second) {
    const char* differs = second->XInterval != first->XInterval
                              ? "the 2. trace differs in its X-interval"
                          : second->DataPoints != first->DataPoints
                              ? "the 2. trace differs in its number of data points"
                          : second->DAChannel != first->DAChannel
                              ? "the 2. trace must have the same LINK channel"
                              : nullptr;
    // The old sweep holds its second trace on the first one's time base: one that differs is
    // left out, and the export goes on; what it left out is told, not an error (the files are
    // written whole without it).
    if (differs) {
      qm::WriteLeftOutLine(std::string(ProgramKind_StimBase == PotentiostatKind_StimBase
                                           ? "PotBrisel v8.6 Export: "
                                           : "Brisel v8.6 Export: ") +
                           differs + ": series \"" +
                           std::string(series->Label, strnlen(series->Label, sizeof series->Label)) +
                           "\" is exported without it");
      // From here on the series counts as having one trace: the second unit stays empty, the
      // sequence gets one input channel, and the sweeps are therefore marked as storing no second
      // trace.
      second = nullptr;
    }
  }
  oldSeries = oldGroup ? static_cast<V8SeriesRecord*>(Create_Tree(oldTree, oldGroup)) : nullptr;
  if (!oldSeries) {
    Fail_2("could not create series");
    return false;
  }
  V8SeriesRecord& o = *oldSeries;
  o = V8SeriesRecord{};
  o.SeriesTime = series->Time;
  o.Bandwidth = first->Bandwidth;
  o.CellPotential = first->CellPotential;
  o.PipetteResistance = first->PipetteResistance;
  o.SealResistance = first->SealResistance;
  o.Temperature = sweep->Temperature;
  o.SeriesValueF = sweep->Unstored;
  o.FirstSweepTimer = sweep->Timer;
  // The third and fourth user parameters are free for other uses, so their values are taken only
  // when the description carries the expected name; otherwise the old field is 0.
  o.BackgroundNoise =
      DescriptionNamed_15(series->SeUserParamDescr[2], "BackgroundNoise") ? series->SeUserParams[2]
                                                                          : 0;
  o.PipettePressure =
      DescriptionNamed_15(series->SeUserParamDescr[3], "PipettePressure") ? series->SeUserParams[3]
                                                                          : 0;
  SeriesValue_16(*series, 0, o.UserValue1, o.UserName1, o.UserUnit1);
  SeriesValue_16(*series, 1, o.UserValue2, o.UserName2, o.UserUnit2);
  o.RecordingMode = first->RecordingMode;
  // StimCount is a position counted from 1 in the stimulus tree of the open file. It is checked
  // against the number of entries first, and a sweep without a valid one ends in the error below.
  const TreeHandle* open = State_StimBase.CurrTree;
  auto* stimulation = open && open->StimRoot && sweep->StimCount >= 1 &&
                              sweep->StimCount <= Entries_Tree(open->StimRoot)
                          ? static_cast<StimulationRecord*>(Get_Tree(open->StimRoot, sweep->StimCount))
                          : nullptr;
  auto* channel = stimulation ? static_cast<StimChannelRecord*>(
                                    GetTraceDASource_StimDecode(*first, stimulation))
                              : nullptr;
  if (!channel) {
    Fail_2("could not get LINK channel");
    return false;
  }
  // The old generation keeps the holding in the sign convention of the recording mode.
  o.Holding = first->RecordingMode <= 1 ? -channel->Holding : channel->Holding;
  Cut_12(o.Comment, series->Comment);
  o.InternalSolution = first->InternalSolution;
  o.ExternalSolution = first->ExternalSolution;
  o.Byte121 = 0;
  Cut_12(o.YUnit, first->YUnit, 4);
  if (second) Cut_12(o.YUnit2, second->YUnit, 4);
  std::memcpy(o.YUnitCopy, o.YUnit, sizeof o.YUnitCopy);
  std::memcpy(o.YUnit2Copy, o.YUnit2, sizeof o.YUnit2Copy);
  const LockInParams& l = series->LockIn;
  const double reals[5] = {l.IntPhase, l.IntAttenuation, l.PLPhase, l.PLValue1, l.PLValue2};
  std::memcpy(o.LockInValues, reals, sizeof reals);
  o.LockInCalibrationValid = l.CalibValid ? 1 : 0;
  o.LockInPiecewiseLinear = 0;
  // The smaller of the two sizes limits the copy; whatever remains of the old field stays zero.
  std::memcpy(o.AmplState, &series->AmplState, std::min(sizeof o.AmplState, sizeof series->AmplState));
  return ConvertStimStimulation_10(first, second, stimulation, oldStimTree, oldStimRoot,
                                   oldStimulation);
}

// Needs the series and the sequence returned by the series conversion. All reasons for refusing a
// trace are checked before the record is created, so a refused sweep leaves nothing in the tree.
bool ConvertPulsedSweep_Convert9to8(SweepRecord* sweep, TreePtr oldTree, V8SeriesRecord* oldSeries,
                                    StimV8SequenceRecord* oldStimulation, V8SweepRecord*& oldSweep) {
  oldSweep = nullptr;
  TraceRecord* first = FirstTrace_13(sweep);
  if (!first) {
    Fail_2("could not get selected trace");
    return false;
  }
  // A leak trace is turned down without a message, unlike the other refusals here.
  if (first->DataKind & 2u) return false;
  if (first->DataFormat == 1 || first->DataFormat == 3) {
    Fail_2(first->DataFormat == 1 ? "Dataformat \"int32\" is not supported in v8.60!"
                                  : "Dataformat \"real64\" is not supported in v8.60!");
    return false;
  }
  oldSweep = oldSeries ? static_cast<V8SweepRecord*>(Create_Tree(oldTree, oldSeries)) : nullptr;
  if (!oldSweep) {
    Fail_2("could not create sweep");
    return false;
  }
  // Replaces the value the series conversion has put there, so it must run after it. Each
  // converted sweep writes it again, and the last one stands.
  if (ProgramKind_StimBase == PotentiostatKind_StimBase)
    oldSeries->PipettePressure = first->SealResistance;  // the electrode area there
  V8SweepRecord& w = *oldSweep;
  w = V8SweepRecord{};
  w.SweepTime = sweep->Time;
  w.StimIndex = 0;
  // Finds the sequence's position among its siblings, counted from 1, by comparing pointers.
  // StimIndex remains 0 when there is no sequence.
  if (void* stimRoot = oldStimulation ? GetParent_Tree(oldStimulation) : nullptr)
    for (int32_t k = 1; k <= Entries_Tree(stimRoot); ++k)
      if (Get_Tree(stimRoot, k) == oldStimulation) w.StimIndex = k;
  w.SweepNumber = sweep->SweepCount;
  w.AverageCount = first->AverageCount;
  Cut_12(w.Label, sweep->Label);
  w.DataFactor = first->DataFactor;
  w.CSlow = first->CSlow;
  w.GSeries = first->GSeries;
  w.RsValue = first->RsValue;
  w.MConductance = first->MConductance;
  w.ZeroOffset = first->ZeroData;
  w.PointsPerTrace = first->DataPoints;
  w.Flags = uint16_t(73 | (IsLittleEndian() ? 16 : 0));
  // Formats 1 and 3 were refused above, so only 2 needs to be kept and the remaining case is 0.
  w.DataFormat = first->DataFormat == 2 ? 2 : 0;
  // The samples are written later; until then the flag says whether the series exports a
  // second trace at all, so that no sweep stores one its series does not describe.
  w.SecondStored = oldStimulation && oldStimulation->AdChannelCount >= 2;
  w.Timer = sweep->Timer;
  w.UserParam1 = sweep->SwUserParams[0];
  w.UserParam2 = sweep->SwUserParams[1];
  return true;
}

// Must come before the first series is converted, because the sequences are created under this
// root.
bool ConvertStimRoot_Convert9to8(void*, TreePtr oldStimTree, void*& oldStimRoot) {
  oldStimRoot = Create_Tree(oldStimTree, nullptr);
  if (!oldStimRoot) {
    Fail_2("could not create stim tree root");
    return false;
  }
  static_cast<StimV8RootRecord*>(oldStimRoot)->Version = 8;
  return true;
}
