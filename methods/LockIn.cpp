/*
 * Sorts out which stimulus channels and traces take part in the software lock-in, checks and
 * adjusts their sequence settings, and hands accepted traces to the calculation module. Channels
 * arrive as untyped tree nodes, and most helpers answer false, 0 or a fallback for a null one. The
 * cycle read from the DA stimulus channel ties the parts together: it sets the compression of the
 * result channels and the grid that segment durations must fit. Computation runs from sweep to
 * trace, where a series of filters decides what is computed. The settings record reached through
 * Set() is shared with the calculation module, so its pointer must be valid before anything here
 * that reads or changes the settings.
 */
#include "LockIn.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Alert.h"
#include "AmplTree.h"
#include "Amplifier.h"
#include "Bytes.h"
#include "Display.h"
#include "LockInCV.h"
#include "LockInCalc.h"
#include "LockInDialog.h"
#include "LockInPgf.h"
#include "LockInZorv.h"
#include "MethodHooks.h"
#include "PgfProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "SetupFile.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TermWindow.h"
#include "TraceMath.h"
#include "TraceExtensions.h"
#include "Tree.h"
#include "Zorvn.h"

namespace {

StimChannelRecord* Chan(void* p) { return static_cast<StimChannelRecord*>(p); }
StimulationRecord* Stim(void* p) { return static_cast<StimulationRecord*>(p); }
// Tree positions of channels count from 1, so a link of 0 or less means no channel and gives nil.
// Callers can therefore pass a LinkChannel straight in and test only the result.
StimChannelRecord* ChannelAt(void* stimulation, int32_t index) {
  return stimulation && index > 0 ? Chan(Get_Tree(stimulation, index)) : nullptr;
}
StimSegmentRecord* Segment(void* channel, int32_t index) {
  return static_cast<StimSegmentRecord*>(Get_Tree(channel, index));
}
LockInSettings& Set() { return *LockInPtr_LockInCalc; }

// The nearest integer, halves away from zero.
double Nint(double x) { return std::round(x); }

// A value with its source: above 1 a parameter of the vavar generator's pool. The channel's
// field keeps its own value.
double Decode(double value, uint8_t source) {
  return VoltageParameter_StimDecode(value, source, 0);
}

// Result kind 7, which is entry 6 of kKinds. It is the one kind that keeps every sample instead of
// one point per averaged cycle.
constexpr int32_t kAvg = 7;
constexpr double kMaxCyclePoints = 100000;

// One result kind: trace name, label, unit in voltage clamp and in current clamp. The units
// are single Mac Roman bytes: 0xA1 the degree sign, 0xBD the ohm sign.
struct Kind {
  const char* name;
  const char* label;
  const char* voltageClamp;
  const char* currentClamp;
};
// The order is fixed by the kind numbers held in channels and traces: kind n reads entry n - 1, so
// kind 1 is CM and kind 14 is Imp|Z|. Moving or inserting an entry would give stored kinds another
// name, label and unit.
constexpr Kind kKinds[14] = {
    {"LockIn_CM", "CM", "F", "F"},
    {"LockIn_GM", "GM", "S", "\xBD"},
    {"LockIn_GS", "GS", "S", "\xBD"},
    {"LockIn_Real(Y)", "Real(Y)", "S", "\xBD"},
    {"LockIn_Imag(Y)", "Imag(Y)", "S", "\xBD"},
    {"LockIn_DC", "DC", "S", "\xBD"},
    {"LockIn_Avg", "Avg", "A", "V"},
    {"LockIn_CV", "CV", "F", "F"},
    {"LockIn_GP", "GP", "S", "\xBD"},
    {"LockIn_Admit(Y)", "Admit(Y)", "S", "\xBD"},
    {"LockIn_Phase", "Phase", "\xA1", "\xA1"},
    {"LockIn_Real(Z)", "Real(Z)", "\xBD", "S"},
    {"LockIn_Imag(Z)", "Imag(Z)", "\xBD", "S"},
    {"LockIn_Imp|Z|", "Imp|Z|", "\xBD", "S"},
};
const Kind* KindOf(int32_t kind) { return kind >= 1 && kind <= 14 ? &kKinds[kind - 1] : nullptr; }

// One result point covers one averaged lock-in cycle of the channel's DA source; the average
// trace keeps every sample of its cycle.
void SetCompressionFactor_39(void* stimulation, StimChannelRecord* channel) {
  // This is the result channel's own count; the factor below multiplies by the count of the DA
  // source instead.
  if (channel->LockInAverage < 1) channel->LockInAverage = 1;
  if (channel->AdcChannel == kAvg) {
    channel->CompressionFactor = 1;
    return;
  }
  // The factor stays 1 when there is no source or no positive sample interval. Otherwise a 1 ms
  // cycle sampled every 10 us has 100 points, and with an average of 4 the factor is 400.
  int32_t factor = 1;
  StimulationRecord* s = Stim(stimulation);
  if (StimChannelRecord* source = Chan(GetChannelDASource_StimDecode(channel, stimulation));
      source && s && s->SampleInterval > 0) {
    const double points = Nint(GetLockInCycle_LockIn(source) / s->SampleInterval);
    const double f = points * double(source->LockInAverage);
    // The range is tested on the double because converting a value outside int32_t is undefined. A
    // product below 1, such as from a source average of 0, also falls back to 1.
    factor = f >= 1 && f <= 2147483647.0 ? int32_t(f) : 1;
  }
  channel->CompressionFactor = factor <= 0 ? 1 : factor;
}

// The lock-in channel's link must name the amplifier's monitor of the quantity it demodulates.
bool IsMonitor(StimChannelRecord* channel, bool voltage) {
  if (!channel) return false;
  return voltage ? IsVmonAdc_Zorvn(channel) : IsImonAdc_Zorvn(channel);
}

// Windows may be switched: a window that stays in front, or the vavar-generator editor in the
// middle of an edit, holds the user where they are.
bool AllowToSwitch_34() {
  // Inside the poll loop the answer is yes at once, and neither the front window nor the editor is
  // consulted.
  if (InPollLoop_TermWindow) return true;
  return !IsFrontOnly_ModDialog() && AllowToSwitch_PgfProcs();
}

}  // namespace

// ---- the parameter record -----------------------------------------------------------------

void ProcessParams_LockIn(LockInParams& params, int32_t offset) {
  qm::LockInParamsFields(params, offset);
}

void InitSeriesParams_LockIn(SeriesRecord& series) {
  series.LockIn = LockInParams{};
  series.LockIn.TotAttenuation = 1.0;
}

namespace {
// The present calibration into one record.
void StoreParams_40(LockInParams& p) {
  const LockInSettings& l = Set();
  const LockInCriticalParams& c = CriticalParams_LockInCalc;
  p.CalibValid = c.CalibValid;
  // Phase and attenuation are stored as 0 without a valid calibration, so a reader of the record
  // must look at CalibValid before using them. The totals further down are copied in either case.
  p.IntPhase = c.CalibValid ? l.LockIn_IntPhase : 0;
  p.IntAttenuation = c.CalibValid ? l.LockIn_IntAttenuation : 0;
  // PLUsed has to be set before the three fields below, which test it: they keep their values only
  // when the PL data are valid and the lock-in mode is 2, and are 0 otherwise.
  p.PLUsed = c.PLValid && l.LockIn_LMode == 2;
  p.PLPhase = p.PLUsed ? Settings_Setup.LockInExtPhase.Value : 0;
  p.PLValue1 = p.PLUsed ? c.PLValue1 : 0;
  p.PLValue2 = p.PLUsed ? c.PLValue2 : 0;
  p.TotPhaseShift = l.LockIn_TotPhaseShift;
  p.TotAttenuation = l.LockIn_TotAttenuation;
  p.LMode = l.LockIn_LMode;
  p.Calibration = l.LockIn_Calibration;
}
}  // namespace

void StoreValues_LockIn(int32_t amplStateKey) {
  // Key 0 stands for a series stored without amplifier states.
  if (amplStateKey == 0) return;
  void* series = GetSeries_AmplTree(amplStateKey);
  if (!series) return;
  // Every amplifier state receives the same present calibration, whichever amplifier it describes.
  // The walk ends at the first entry that cannot be fetched.
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    auto* state = static_cast<AmplStateRecord*>(Get_Tree(series, i));
    if (!state) return;
    StoreParams_40(state->LockIn);
  }
}

// ---- channels and traces ----------------------------------------------------------------------

bool IsLockInChannel_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c && c->AdcMode == 4 && c->AdcChannel >= 1 && c->AdcChannel <= 14;
}

bool IsLockInTrace_LockIn(const TraceRecord& trace) {
  // Both the kind bit and the number range are needed: chirp results use source numbers 21 to 28
  // and so fail the upper limit.
  return (trace.DataKind & (1u << 2)) != 0 && trace.SourceNumber >= 1 && trace.SourceNumber <= 14;
}

bool IsLockInAverage_LockIn(const TraceRecord& trace) {
  return IsLockInTrace_LockIn(trace) && trace.SourceNumber == kAvg;
}

bool IsLockInStimulus_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c && (c->StimToDacID & LockInBit_Stim) != 0;
}

bool UseDurationFactor_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c && c->SquareMode != 2 && c->SquareDurFactor >= 0.001;
}

bool UseSineParameters_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c && c->SineMode == 2 && c->SquareMode == 2;
}

bool IsOff_LockIn() { return Set().LockIn_LMode == 0; }

bool ExtendedMode_LockIn(int32_t& mode) {
  // The mode is written even when the result is FALSE, so a caller never reads an unset variable.
  mode = ExtendedFields_LockInCalc ? Set().LockIn_LMode : 0;
  return ExtendedFields_LockInCalc;
}

double GetSineAmplitude_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c ? Decode(c->SineAmplitude, c->SineAmplSource) : 0;
}

double GetSquarePosAmplitude_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  if (!c) return 0;
  // The sine's parameters take precedence over the square wave's own fields. With a sine amplitude
  // of 0.01 V this returns 0.01 V and the negative getter returns -0.01 V, a wave symmetric about
  // zero.
  if (UseSineParameters_LockIn(channel)) return GetSineAmplitude_LockIn(channel);
  return Decode(c->SquarePosAmpl, c->SquarePosSource);
}

double GetSquareNegAmplitude_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  if (!c) return 0;
  if (UseSineParameters_LockIn(channel)) return -GetSineAmplitude_LockIn(channel);
  if (UseDurationFactor_LockIn(channel)) return Decode(c->SquareNegAmpl, c->SquareNegSource);
  return -Decode(c->SquarePosAmpl, c->SquareNegSource);
}

double GetLockInTheoAmplitude_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  if (!c) return 0;
  // The choice by SineMode matches the one in GetLockInCycle_LockIn, so amplitude and cycle
  // describe the same wave. Change the two together.
  return c->SineMode == 2 ? GetSineAmplitude_LockIn(channel)
                          : GetSquarePosAmplitude_LockIn(channel);
}

double GetDurationFactor_LockIn(void* channel) {
  // Without a usable factor of its own the square wave is split evenly, half the cycle positive
  // and half negative.
  return UseDurationFactor_LockIn(channel) ? Chan(channel)->SquareDurFactor : 0.5;
}

double GetSineCycleDuration_LockIn(void* channel, double fallback) {
  const StimChannelRecord* c = Chan(channel);
  if (c && (c->SineMode == 0 || c->SineMode == 2)) return c->SineCycle;
  return fallback;
}

double GetSquareCycleDuration_LockIn(void* channel, double fallback) {
  const StimChannelRecord* c = Chan(channel);
  if (!c) return fallback;
  // This test must come before the mode test below: square mode 2 also passes there and would
  // return the square wave's own cycle instead of the sine's.
  if (UseSineParameters_LockIn(channel)) return c->SineCycle;
  if (c->SquareMode == 0 || c->SquareMode == 2) return c->SquareCycle;
  return fallback;
}

double GetLockInCycle_LockIn(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  if (!c) return 0;
  // This is the cycle the compression factor and the sequence check both count in. PgfCheck_LockIn
  // makes the same choice of field when it shortens a cycle, so the two must stay in step.
  return c->SineMode == 2 ? c->SineCycle : c->SquareCycle;
}

void GetName_LockIn(int32_t n, char* text, int high) {
  const Kind* k = KindOf(n);
  Assign_Strings(text, high, k ? std::string_view(k->name) : std::string_view("-"));
}

void GetLabel_LockIn(TraceRecord& trace, int32_t kind) {
  const Kind* k = KindOf(kind);
  if (!k) return;
  Assign_Strings(trace.Label, k->label);
  Assign_Strings(trace.YUnit, trace.RecordingMode == 4 ? k->currentClamp : k->voltageClamp);
  // The index is read as an unsigned byte so that a large value does not turn negative. Index 0
  // adds no suffix; with amplifier 2 the label CM becomes CM_2.
  const int32_t amplifier = static_cast<unsigned char>(trace.AmplIndex);
  if (amplifier > 0) Concat_Strings(trace.Label, "_" + std::to_string(amplifier));
}

void FillTraceFields_LockIn(TraceRecord* trace, void*, void* channel) {
  const StimChannelRecord* c = Chan(channel);
  if (!trace || !c) return;
  GetLabel_LockIn(*trace, c->AdcChannel);
  trace->NoCont = trace->SourceNumber == kAvg;
}

void GetStimDefaults_LockIn(void* stimulation, void* channel) {
  StimChannelRecord* c = Chan(channel);
  if (!c) return;
  // The results are stored as 4-byte reals, each point whole.
  c->CompressionMode = 1;
  c->CompressionSkip = 0;
  c->CompressionOffset = 0;
  // The factor depends on the linked DA source, so it is only as current as that source's cycle
  // and average. Verify_LockIn therefore sets it again at series set-up.
  SetCompressionFactor_39(stimulation, c);
  if (const Kind* k = KindOf(c->AdcChannel))
    Assign_Strings(c->AdcUnit, c->AmplMode == 2 ? k->currentClamp : k->voltageClamp);
  // A lock-in result has no formula: what stands before the first ";" goes, its options stay.
  const int semicolon = Search_Strings(c->BuildInstruction, std::string_view(";"), 0);
  // The separator itself stays: with the ";" at position 5, characters 0 to 4 go and the text then
  // begins with ";". A text that already begins with it is left alone.
  if (semicolon > 0) DelString_Strings(c->BuildInstruction, 0, semicolon);
}

void* GetSelfChannel_LockIn(const TraceRecord& trace, void* stimulation) {
  if (!stimulation) return nullptr;
  // The trace's AdcChannel is a position in the stimulation's channel tree, whereas the field of
  // the same name in a channel record holds the result kind. A trace without a position is matched
  // below by kind, AD mode and link, and the first channel that fits is taken.
  if (trace.AdcChannel > 0) return ChannelAt(stimulation, trace.AdcChannel);
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (c && c->AdcChannel == trace.SourceNumber && c->AdcMode == uint8_t(trace.SourceKind) &&
        c->LinkChannel == trace.DAChannel)
      return c;
  }
  return nullptr;
}

// ---- sequence checks ------------------------------------------------------------------------

bool ValidLockInChannel_LockIn(void* stimulation, void* channel, bool repair) {
  StimChannelRecord* c = Chan(channel);
  if (!stimulation || !c) return false;
  const LockInSettings& l = Set();
  // The monitor test applies only with the extended fields, a calibration setting other than 2 and
  // no parent trace selected. In the other cases any link is accepted here and only the stimulus
  // test below decides.
  if (ExtendedFields_LockInCalc && l.LockIn_Calibration != 2 && l.LockIn_ParentTrace == 0) {
    const bool currentClamp = c->AmplMode == 2;
    // Voltage clamp needs a current monitor and current clamp a voltage monitor, because the
    // measured quantity is the one that is not imposed.
    if (!IsMonitor(ChannelAt(stimulation, c->LinkChannel), currentClamp)) {
      bool found = false;
      if (repair)
        for (int32_t i = 1; i <= Entries_Tree(stimulation) && !found; ++i)
          if (IsMonitor(ChannelAt(stimulation, i), currentClamp)) {
            // The first fitting channel in tree order becomes the link, without an alert. The
            // change is made in the sequence itself and remains even if a later test returns
            // false.
            c->LinkChannel = i;
            found = true;
          }
      if (!found) {
        OK_Alert(currentClamp ? "The LINK channel of LockIn trace must point to a voltage channel!"
                              : "The LINK channel of a LockIn trace must point to a current "
                                "channel!");
        return false;
      }
    }
  }
  // Two links are followed, from the lock-in channel to its input channel and from there to the DA
  // stimulus. If channel 3 links to 2 and channel 2 to 1, channel 1 must carry the lock-in bit.
  // The link is read only now so that a repaired one is used.
  StimChannelRecord* link = ChannelAt(stimulation, c->LinkChannel);
  StimChannelRecord* source = link ? ChannelAt(stimulation, link->LinkChannel) : nullptr;
  if (!source || !IsLockInStimulus_LockIn(source)) {
    OK_Alert("\"use for LockIn\" is not set in LINK channel of the ADC channel!");
    return false;
  }
  if (source->LockInVChannel <= 0) return true;
  // A second input trace is kept only with calibration setting 2. The alert appears in either
  // case; repair then drops the trace and accepts the channel, while without repair the channel is
  // refused.
  if (l.LockIn_Calibration != 2) {
    OK_Alert("\"Stimulus trace\" allowed only with manual calibration.");
    if (!repair) return false;
    source->LockInVChannel = 0;
    return true;
  }
  if (source->LockInSkip <= 0) {
    OK_Alert("\"LockIn_Skip\" must be > 0 when using second input trace.");
    if (!repair) return false;
    source->LockInSkip = 1;
  }
  return true;
}

bool PgfCheck_LockIn(void* stimulation, void* channel, bool silent) {
  StimChannelRecord* c = Chan(channel);
  // A channel that is no lock-in stimulus passes untouched, so callers need not sort the channels
  // first.
  if (!IsLockInStimulus_LockIn(c)) return true;
  StimulationRecord* s = Stim(stimulation);
  void* timeSource = GetChannelTimeSource_StimDecode(c);
  if (!s || !timeSource) return false;
  const double interval = s->SampleInterval;
  // Rounding can leave nothing: a cycle of 4 us at a sample interval of 10 us is 0.4 points and
  // counts as 0, which is refused below.
  const double points = interval > 0 ? Nint(GetLockInCycle_LockIn(c) / interval) : 0;
  if (!(points > 0)) {
    if (!silent) {
      Beep_Alert();
      OK_Alert("LockIn: zero points per cycle!");
    }
    return false;
  }
  if (c->LockInAverage < 1) c->LockInAverage = 1;

  // The user is asked at most once: the first answer holds for every later mismatch.
  bool result = true, ask = true, adjustAll = false;
  auto answer = [&](const std::string& question) {
    ask = false;
    adjustAll = Choice_Alert(question, "Adjust it", "", "Cancel", 1) == 1;
    if (!adjustAll) result = false;
    // A refusal marks the whole check as failed but does not stop it; the remaining segments are
    // still walked, now without questions or changes.
    return adjustAll;
  };
  // Whether a mismatch is adjusted.
  auto adjust = [&](const std::string& question) {
    // In silent mode every mismatch is adjusted and the result stays true, so the caller gets no
    // sign that the sequence was changed.
    if (silent) return true;
    if (ask) {
      Beep_Alert();
      return answer(question);
    }
    if (!adjustAll) result = false;
    return adjustAll;
  };

  // This question uses up the single one allowed, so its answer also decides every segment
  // mismatch below. In silent mode the limit is not applied. The cycle must be settled before the
  // loop, because the segments are measured against it.
  if (!silent && points > kMaxCyclePoints &&
      answer("Too many sine points per cycle for Lock In! Max = " +
             std::to_string(int32_t(kMaxCyclePoints)) + " points. Do you want to adjust it?")) {
    // The cycle that the lock-in reads is the one made shorter.
    double& cycle = c->SineMode == 2 ? c->SineCycle : c->SquareCycle;
    // At a sample interval of 10 us the longest cycle is 100000 * 10 us = 1 s.
    cycle = kMaxCyclePoints * interval;
  }

  for (int32_t k = 1; k <= Entries_Tree(timeSource); ++k) {
    StimSegmentRecord* g = Segment(timeSource, k);
    if (!g || g->Class == SegmentClass::Continuous) continue;
    const double averaged = GetLockInCycle_LockIn(c) * double(c->LockInAverage);
    if (!(averaged > 0)) {
      Beep_Alert();
      OK_Alert("Duration must be > 0s for a Sine-Cycle.");
      return false;
    }
    double r = g->Duration / averaged;
    // The tolerance absorbs rounding errors in the division. With a 1 ms cycle and an average of 4
    // the unit is 4 ms: a segment of 11 ms gives 2.75 and becomes 12 ms, and one of 1 ms would
    // round to 0 but is held at one unit, 4 ms.
    if (std::fabs(r - Nint(r)) >= 2e-5 &&
        adjust(std::string("Segment Duration is not an integer multiple of the sine cycle") +
               (c->LockInAverage > 1 ? " * average" : "") + ". Do you want to adjust it?"))
      g->Duration = std::max(Nint(r) * averaged, averaged);
    // An increment of 0 is a whole multiple and stays 0, so a segment of constant length is not
    // made to grow. An increment of 1 ms against a 4 ms unit becomes 4 ms.
    r = g->DeltaTIncrement / averaged;
    if (std::fabs(r - Nint(r)) >= 1e-5 &&
        adjust("Delta t-Increment is not an integer multiple of the sine cycle. Do you want to "
               "adjusted it?"))
      g->DeltaTIncrement = std::max(Nint(r) * averaged, averaged);
    // The factor is a plain number and is compared with whole numbers, not with the cycle: a whole
    // factor turns whole multiples into whole multiples again. A factor of 1.4 becomes 1, and 0.4
    // is raised to 1.
    const double f = g->DeltaTFactor;
    if (std::fabs(f - Nint(f)) >= 1e-5 &&
        adjust("Delta t-Factor is not an integer multiple of the sine cycle. Do you want to "
               "adjusted it?"))
      g->DeltaTFactor = std::max(Nint(f), 1.0);
  }
  return result;
}

bool Verify_LockIn(void* stimulation, void* daSource, void* channel) {
  StimChannelRecord* source = Chan(daSource);
  StimChannelRecord* c = Chan(channel);
  if (!stimulation || !source || !c) return false;
  if (source->AmplMode == 2 && Set().LockIn_Calibration == 1) {
    Beep_Alert();
    OK_Alert("LockIn: \"Calculated Calibration\" not allowed in current clamp mode.");
    return false;
  }
  // The compression factor and the Vrev and skip values are brought up to date before the series
  // check. That check takes tree positions, not records, so both channels must belong to this
  // stimulation.
  if (IsLockInChannel_LockIn(c)) SetCompressionFactor_39(stimulation, c);
  UpdateVrevAndSkip_LockInCalc(source);
  return CheckSeries_LockInZorv(stimulation, GetEntry_Tree(source), GetEntry_Tree(c));
}

// ---- computation --------------------------------------------------------------------------

bool ComputeSweep_LockIn(void* series, void* sweep, void* stimulation, bool recompute,
                         bool cvOnly) {
  // True here means that there was nothing to compute, not that results exist. False is kept for a
  // computation that failed.
  if (IsOff_LockIn() || !series || !sweep || !stimulation || !Stim(stimulation)->LockInOn)
    return true;
  if (cvOnly) {
    ComputeCVSweep_LockInCV(series, sweep, stimulation);
    return true;
  }
  int32_t count = 0;
  TraceRecord* trace = nullptr;
  // The walk starts from count 0 and a nil trace, and both are handed back on each step, so
  // neither may be changed in the loop. The first trace that fails ends the sweep, leaving later
  // traces uncomputed.
  while (NextTraceByTraceCount_Display(sweep, count, trace))
    if (!ComputeTrace_LockIn(series, sweep, trace, stimulation, recompute)) return false;
  return true;
}

bool ComputeTrace_LockIn(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                         bool recompute) {
  // Each filter that rejects a trace returns true, so that ComputeSweep_LockIn goes on to the next
  // one. Only the final computation can return false.
  if (IsOff_LockIn() || !series || !sweep || !trace || !stimulation ||
      !Stim(stimulation)->LockInOn)
    return true;
  if (State_StimBase.MarkedOnly && !GetMark_Tree(trace)) return true;
  if (!IsParentTrace_LockInCalc(stimulation, *trace)) return true;
  if (ExtendedFields_LockInCalc) {
    int32_t amplifier = static_cast<unsigned char>(trace->AmplIndex);
    void* state = GetState_AmplTree(static_cast<SeriesRecord*>(series)->AmplStateRef, amplifier);
    // A series recorded without amplifier states is computed as the lock-in amplifier's.
    if (!state) amplifier = 1;
    const uint16_t set = Set().LockIn_AmplifierSet;
    if (set != 0) {
      // Bit n - 1 stands for amplifier n, so a set of 5 selects amplifiers 1 and 3. The range is
      // tested before the shift because the set has just 16 bits. An empty set leaves only the
      // amplifier the lock-in itself names.
      if (amplifier < 1 || amplifier > 16 || (set & (1u << (amplifier - 1))) == 0) return true;
    } else if (amplifier != GetAmplIndex_LockInZorv(state)) {
      return true;
    }
  }
  StimChannelRecord* da = Chan(GetTraceDASource_StimDecode(*trace, stimulation));
  StimChannelRecord* ad = Chan(GetTraceADSource_StimDecode(*trace, stimulation));
  // The trace needs a lock-in DA stimulus marked for use, a build instruction that permits the
  // lock-in, and a data buffer. The null tests stand first because the later ones read through
  // both channels.
  if (!da || !ad || da->DacMode != 1 || !IsLockInStimulus_LockIn(da) ||
      !(da->UseForLockIn || da->Flag31) ||
      !AllowLockIn_TraceMath(trace, ad->BuildInstruction, int(sizeof ad->BuildInstruction) - 1) ||
      !trace->DataBuffer)
    return true;
  if (recompute) UpdateVrevAndSkip_LockInCalc(da);
  return Compute_LockInCalc(stimulation, da, ad, series, sweep, trace, recompute);
}

void CheckCalibration_LockIn() { CheckCalibration_LockInCalc(); }

// ---- protocol event and settings -------------------------------------------------------------

void ExecuteLockIn_LockIn(const LockInEventParams& params) {
  LockInSettings& l = Set();
  // A range is taken over only when it is marked as given and is positive; otherwise the present
  // one stays.
  if (params.CmGiven != 0 && params.CmRange > 0) l.LockIn_YRange_CM = params.CmRange;
  if (params.GmGiven != 0 && params.GmRange > 0) l.LockIn_YRange_GM = params.GmRange;
  if (params.GsGiven != 0 && params.GsRange > 0) l.LockIn_YRange_GS = params.GsRange;
  // This is a three-way value: 0 leaves the flag as it is, 1 turns writing on and any other value
  // turns it off.
  if (params.LockInWrite != 0) l.LockIn_WriteFlag = params.LockInWrite == 1;
}

bool ProcessSettings_LockIn(bool) { return LoadAndStoreParams_LockInCalc(); }

void ToRAM_LockIn() {
  LockInSettings& l = Set();
  // A stored name takes precedence over the stored kind number. If the lookup fails, kind 10 and
  // version 0 are used, and the name itself is left as it was.
  if (Length_Strings(l.AmplName) > 0) {
    uint8_t kind = 10;
    if (!NameToAmplifier_SetupFile(l.AmplName, l.AmplVersion, kind)) {
      kind = 10;
      l.AmplVersion = 0;
    }
    l.LockIn_AmplType = kind;
  } else {
    l.AmplVersion = 0;
    // The kind is brought into the valid numbering first, because the name is then made from it.
    // Once the name is filled in, a later call goes by the name.
    l.LockIn_AmplType = uint8_t(FixAmplifierKind_SetupFile(l.LockIn_AmplType));
    ToAmplifierName_Amplifier(l.LockIn_AmplType, l.AmplVersion, l.AmplName,
                              int(sizeof l.AmplName) - 1);
  }
}

// ---- start-up, configuration and shutdown ---------------------------------------------------

void InitModules_LockIn() {
  InitModule_LockInDialog();
  InitModule_LockInPgf();
  InitModule_LockInCalc();
  Initialize_LockInZorv(true);
  GetLockInParams_LockInZorv();
  // The protocol runner reaches the LockIn event through this pointer, so events depend on this
  // start-up step having run.
  qm::RunServices.lockInEvent = ExecuteLockIn_LockIn;
  qm::InstallLockInHooks();
}

bool Initialize_LockIn(bool activated) {
  Initialize_LockInCalc(activated);
  // The calculation part is initialised on every call, but the window is built only when it is not
  // already open.
  if (Dialog_LockIn.Open) return true;
  return Initialize_LockInDialog();
}

void Configure_LockIn() {
  if (AllowToSwitch_34())
    Configure_LockInDialog();
  else
    Beep_Alert();
}

void Hide_LockIn() { Hide_ModDialog(&Dialog_LockIn); }

void Shutdown_LockIn() {
  Shutdown_LockInPgf();
  Shutdown_LockInDialog();
}
