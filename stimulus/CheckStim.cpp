/*
 * Decides whether a sequence can be played and recorded, and corrects some of its fields on the
 * way. Check_CheckStim leads: it tests the sequence as a whole, then each channel through
 * CheckChannel, then brings digital levels and shared segments into line before it tests the
 * stored points and marks the sequence valid. CheckSampleInterval_CheckStim is a separate step
 * that fits durations to the sampling grid. Refusals go through Fail or Ask, which leave their
 * text in ErrorMessage_CheckStim and show alerts while the file-wide flag Interactive is set.
 * Durations are read from a channel's time source, which is the first channel unless the channel
 * has its own times.
 */
#include "CheckStim.h"
#include "ChannelExtensions.h"
#include "StimDecode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Decode.h"
#include "GapFree.h"
#include "ITCBase.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Zorvn.h"

// Text of the latest refusal, warning or question, cut to 255 characters. A passing check does not
// clear it, and an accepted question also leaves its text here, so read it only after a check has
// returned false.
char ErrorMessage_CheckStim[256];

namespace {

// Until stimulus generation installs its channel survey (and in tests of this module alone):
// counts the channels and offers the interface's shortest interval.
int32_t DefaultSurvey(StimulationRecord& s, bool, double& minInterval) {
  int32_t inputs = 0, outputs = 0;
  bool digital = false;
  for (int32_t i = 1; i <= Entries_Tree(&s); ++i) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(&s, i));
    if (c->AdcMode >= 1 && c->AdcMode <= 3) ++inputs;
    if (c->DacMode == 1) ++outputs;
    // The digital word and all digital bits together count as one output: two analog channels and
    // three bits give 3.
    if ((c->DacMode == 2 || c->DacMode == 3) && !digital) { digital = true; ++outputs; }
  }
  // The counts are written into the sequence itself, so a survey changes the record even when the
  // caller only wants the interval.
  s.AdcCount = inputs;
  s.DacCount = outputs;
  minInterval = MinSamplingTime_ITCBase;
  return inputs;
}
// Until stimulus generation installs its own: every interval from the interface's shortest
// (the default survey's) is taken as realisable.
double DefaultNearest(const StimulationRecord& s) {
  return std::max(s.SampleInterval, MinSamplingTime_ITCBase);
}
bool DefaultNo(int32_t) { return false; }

using Text = std::string;

// Channels and segments are numbered from 1. Where the number comes from a field of the record,
// such as LinkChannel or RelYSegment, the result has to be tested for null before use.
StimChannelRecord* Chan(StimulationRecord* s, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(s, i));
}
StimSegmentRecord* Seg(StimChannelRecord* c, int32_t i) {
  return static_cast<StimSegmentRecord*>(Get_Tree(c, i));
}
int32_t Count(void* node) { return Entries_Tree(node); }

// The channel whose segments hold the durations for c. Writing a duration through the result
// changes the first channel when c has no times of its own, and with it each channel that shares
// those times.
StimChannelRecord* TimeSource(StimulationRecord* s, StimChannelRecord* c) {
  return c->OwnSegTime ? c : Chan(s, 1);
}

Text Eng(double x, int width) {
  char t[40] = "";
  Engineering_Decode(x, t, int(sizeof t) - 1, width);
  return t;
}

// Whether refusals and questions appear as alerts. It is shared by the helpers below, so an entry
// point that sets it has to put the earlier value back; the larger checks do so with a small guard
// object that also covers their early returns.
bool Interactive;
Text Title(StimulationRecord* s, int32_t channel) {
  Text t = Text("Error in sequence \"") + s->EntryName + "\"";
  if (channel > 0) t += ", channel-" + std::to_string(channel);
  t += ": ";
  // In an alert the message starts on a new line; otherwise the text stays on one line for a log
  // or a reply.
  if (Interactive) t += "\r";
  return t;
}
void Keep(const Text& t) {
  std::snprintf(ErrorMessage_CheckStim, sizeof ErrorMessage_CheckStim, "%s", t.c_str());
}
// Reports a refusal: the text stays in ErrorMessage_CheckStim; interactive, also an alert.
bool Fail(StimulationRecord* s, int32_t channel, const Text& message) {
  Text t = Title(s, channel) + message;
  Keep(t);
  if (Interactive) {
    Beep_Alert();
    OK_Alert(t);
  }
  // The result is false in every case, so a check can refuse with "return Fail(...)". Some callers
  // ignore the result on purpose, to report something and go on.
  return false;
}
// A choice between repair and cancel; without alerts the repair is refused.
bool Ask(StimulationRecord* s, int32_t channel, const Text& message, const char* yes) {
  Text t = Title(s, channel) + message;
  // The question is kept before it is asked, so a caller without alerts, who gets false at once,
  // still finds the reason in ErrorMessage_CheckStim.
  Keep(t);
  if (!Interactive) return false;
  Beep_Alert();
  return Choice_Alert(t, yes, "Cancel", "", 2) == 1;
}
Text Br() { return Interactive ? "\r" : ""; }

// What CheckChannel learns about one channel while it walks through it. maxDa starts at the
// largest 16-bit value and keeps it for digital channels and for wavelength or imaging channels
// without stimulus scaling; the other analog outputs get the limit of their converter.
struct ChannelFlags {
  double maxDa = 65535;
  bool sine = false, square = false, chirp = false, digital = false, lockIn = false,
       chirpSeg = false;
};

}  // namespace

// These procedures can be replaced from outside, so that the checks also work before the modules
// that supply the real ones are set up. They are called without a null test, so a replacement has
// to be a valid procedure.
ChannelSurveyProc ChannelSurvey_CheckStim = DefaultSurvey;
NearestIntervalProc NearestInterval_CheckStim = DefaultNearest;
MaxDacVoltProc MaxDacVolt_CheckStim = MaxDacVolt_Zorvn;
DacQueryProc IsStimDac_CheckStim = IsStimDac_Zorvn;
DacQueryProc IsImonAdc_CheckStim = DefaultNo;

// ---- Timing -------------------------------------------------------------------------------

void GetSegTimeRange_17(StimulationRecord* s, StimChannelRecord* c, StimSegmentRecord* g,
                        double& shortest, double& longest) {
  shortest = longest = 0;
  if (!s || !g || s->NumberSweeps <= 0) return;
  shortest = DBL_MAX;
  longest = -DBL_MAX;
  // Each sweep is computed, because the extreme need not lie in the first or the last one. Sweeps
  // of 10, 14 and 12 ms give 10 and 14 ms. Without a segment or without sweeps both results are 0.
  for (int32_t n = 1; n <= s->NumberSweeps; ++n) {
    const double d = SegmentDuration_StimDecode(n, s, c, g);
    shortest = std::min(shortest, d);
    longest = std::max(longest, d);
  }
}

bool GetMinSampleInterval_24(StimulationRecord* s, bool interactive, double& minInterval,
                             int32_t& inputs) {
  inputs = ChannelSurvey_CheckStim(*s, true, minInterval);
  if (s->LeakCompMode != 1) return true;
  if (State_StimBase.AmplifierKind != 3) {  // hardware leak needs the Galdo amplifier
    // Without that amplifier the mode is switched off and the check goes on with the surveyed
    // interval; it is no refusal.
    s->LeakCompMode = 0;
    return true;
  }
  int32_t count = 0;
  bool digitalBit = false, highDac = false, leak = false;
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    if (c->DacMode == 1 || c->DacMode == 2) ++count;
    // Digital bits share one output and are counted once, however many channels use them.
    if (c->DacMode == 3 && !digitalBit) { digitalBit = true; ++count; }
    if (c->DacMode == 1 && (c->DacChannel == 10 || c->DacChannel == 13)) highDac = true;
    if (c->DacMode == 1 && c->LeakOn) leak = true;
  }
  // The mode is also dropped when no analog channel has leak pulses, so neither the delay test nor
  // the doubling below applies to such a sequence.
  if (!leak) {
    s->LeakCompMode = 0;
    return true;
  }
  if (s->LeakDelay >= 0) {
    const bool saved = Interactive;
    Interactive = interactive;
    Fail(s, 0, "Hardware leak correction requires Leak Delay to be negative.");
    Interactive = saved;
    return false;
  }
  // With an even number of outputs, and neither DAC 10 nor 13 among them, the shortest interval is
  // doubled: two analog outputs turn 5 us into 10 us, three leave it at 5 us.
  if (!highDac && count % 2 == 0) minInterval *= 2;
  return true;
}

bool CorrectSampleInterval_CheckStim(StimulationRecord* s) {
  if (!s) return false;
  const double nearest = NearestInterval_CheckStim(*s);
  // Differences below half a microsecond count as equal: 10.3 us stays when the nearest interval
  // is 10 us. True means that nothing was changed; after a change the result is false, so the
  // caller knows that durations may no longer fit the interval.
  if (std::fabs(nearest - s->SampleInterval) < 5e-7) return true;
  qm::WriteNoticeLine("  ## Sampling Interval changed from " + Eng(s->SampleInterval, 8) +
                      "s to " + Eng(nearest, 8) + "s ##  ");
  s->SampleInterval = nearest;
  return false;
}

namespace {

// Result of a walk over one channel: the number of sample points before a continuous segment, the
// number of the segment a short-channel fix would lengthen, and whether a duration misses the
// sampling grid.
struct Survey {
  int32_t points = 0, first = 0;
  bool faulty = false;
};

Survey SurveyChannel(StimulationRecord* s, StimChannelRecord* c, bool adjustCycle,
                     int32_t& conflicts) {
  Survey r;
  StimChannelRecord* ts = TimeSource(s, c);
  const double si = s->SampleInterval;
  double cycle = 0;
  // A lock-in channel's wave has to take a whole number of samples, at least 4. At 50 us a cycle
  // of 1.01 ms is 20.2 samples and becomes 20, or 1 ms; a cycle of 100 us is only 2 samples and is
  // raised to 4, or 200 us. The first matching segment settles the cycle for the whole channel.
  // UseForLockIn and Flag31 are the marks CheckChannel leaves for sine and square.
  if (adjustCycle && (c->StimToDacID & LockInBit_Stim)) {
    for (int32_t k = 1; k <= Count(c) && cycle == 0; ++k) {
      StimSegmentRecord* g = Seg(c, k);
      double* field = nullptr;
      if (g->Class == SegmentClass::Sine && c->UseForLockIn) field = &c->SineCycle;
      if (g->Class == SegmentClass::Square && c->Flag31)
        field = c->UseForLockIn ? &c->SineCycle : &c->SquareCycle;
      if (field) {
        *field = std::max(4.0, std::round(*field / si)) * si;
        cycle = *field;
      }
    }
  }
  double sum = 0;
  for (int32_t k = 1; k <= Count(c) && k <= Count(ts); ++k) {
    // A continuous segment has no fixed length, so counting ends before it. If it is the first
    // segment, first stays 0.
    if (Seg(c, k)->Class == SegmentClass::Continuous) break;
    if (k == 1) r.first = 1;
    StimSegmentRecord* t = Seg(ts, k);
    if (cycle > 0) {
      // Segments of a lock-in channel are meant to hold whole cycles: with a cycle of 1 ms, 10.4
      // ms rounds to 10 ms.
      const double d = std::round(t->Duration / cycle) * cycle;
      if (c->OwnSegTime) {
        t->Duration = d;
      } else if (conflicts < 1) {
        t->Duration = d;
        conflicts = 1;
      } else if (std::fabs(t->Duration - d) >= 0.5 * si) {
        ++conflicts;
      }
    }
    const int32_t before = r.points;
    sum += t->Duration;
    // Points come from the running sum, not from adding rounded segments, so rounding errors do
    // not pile up. The difference shows up durations that miss the grid: at 1 ms, two segments of
    // 1.4 ms sum to 1.4 and 2.8, which round to 1 and 3; the second adds 2 points although it
    // rounds to 1 alone, and the channel is faulty.
    r.points = int32_t(std::lround(sum / si));
    if (!r.faulty) {
      // A segment shorter than one sample is faulty as well, but one of zero length is allowed.
      // The factor 1.0001 lets a segment of exactly one sample pass despite binary rounding.
      const double d = 1.0001 * t->Duration;
      if ((si > d && d > 1e-15) || r.points != before + int32_t(std::lround(t->Duration / si)))
        r.faulty = true;
    }
  }
  return r;
}

// The short-segment fix and/or the multiple fix of a channel's time-source durations.
void FixDurations(StimulationRecord* s, StimChannelRecord* c, double step, bool shortFix,
                  int32_t first, bool multipleFix) {
  // step is the sample interval, or the interval times the compression factor when the caller
  // repairs for a recorded trace. The changes go to the time source and so reach each channel that
  // shares it.
  StimChannelRecord* ts = TimeSource(s, c);
  if (shortFix && Seg(ts, first)) Seg(ts, first)->Duration = 2 * step;
  if (!multipleFix) return;
  double sum = 0;
  for (int32_t k = 1; k <= Count(c) && k <= Count(ts); ++k) {
    StimSegmentRecord* t = Seg(ts, k);
    // Durations go to the nearest whole step: with a step of 50 us, 120 us is 2.4 steps and
    // becomes 100 us. A duration that would round to 0 is raised to one step, unless it is below a
    // hundredth of the interface's shortest interval; then it becomes exactly 0.
    const double n = std::round(t->Duration / step);
    if (n > 0) t->Duration = n * step;
    else t->Duration = t->Duration >= 0.01 * MinSamplingTime_ITCBase ? step : 0;
    sum += t->Duration;
  }
  // All durations came out as 0, which would leave the channel without a sample. The first stored
  // segment gets one step, so that there is something to record.
  if (sum < step) {
    for (int32_t k = 1; k <= Count(c) && k <= Count(ts); ++k)
      if (Seg(c, k)->Storage == SegmentStorage::Stored) {
        Seg(ts, k)->Duration = step;
        break;
      }
  }
}

}  // namespace

// Fits durations to the sampling grid in two passes: first the time sources that drive outputs,
// then the link channels of recorded traces. change is read as well as written: a caller without
// alerts sets it beforehand to allow the rounding. changed is only ever set to true, so the caller
// has to clear it. A false result can leave earlier channels already adjusted.
bool CheckSampleInterval_CheckStim(StimulationRecord* s, bool interactive, bool& change,
                                   bool& changed) {
  if (!s) return false;
  const bool saved = Interactive;
  Interactive = interactive;
  struct Restore { bool v; ~Restore() { Interactive = v; } } restore{saved};
  int32_t conflicts = 0;
  // The answers are remembered, so that a sequence with many unsuitable segments does not raise
  // the same question for each channel.
  bool shortAccepted = false, asking = interactive;
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    // Channels that share the first channel's times are covered by its own turn; only those with
    // their own times and an output need another.
    if (i > 1 && !(c->OwnSegTime && c->DacMode != 0)) continue;
    Survey r = SurveyChannel(s, c, true, conflicts);
    bool shortFix = false;
    if (r.points < 2 && c->DacMode != 0 && !shortAccepted) {
      if (!asking) return false;
      if (!Ask(s, 0, "There must be at least 2 points per DA channel: " + Br() + "fix  " +
                         std::to_string(r.first) + ". segment ?", "Fix"))
        return false;
      shortAccepted = true;
    }
    if (r.points < 2 && c->DacMode != 0) shortFix = true;
    if (r.faulty && asking) {
      change = Ask(s, 0, "Durations must be multiple of Sample Interval. Change durations accordingly?",
                   "Change");
      asking = false;
    }
    if (r.faulty && !change) return false;
    if (shortFix || r.faulty) {
      FixDurations(s, c, s->SampleInterval, shortFix, r.first, r.faulty);
      changed = true;
    }
  }
  if (conflicts > 1)
    WriteAlertLine_TermIO("There are multiple LockIn Channels with conflicting Segment durations. ");
  // The second pass looks at the traces. It leaves lock-in cycles alone, since the first pass has
  // already adjusted them.
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    StimChannelRecord* link = Chan(s, c->LinkChannel);
    if (!link || c->AdcMode < 1 || c->AdcMode > 3) continue;
    Survey r = SurveyChannel(s, link, false, conflicts);
    const int32_t comp = std::max(1, c->CompressionFactor);
    // One stored point takes comp samples, and a remainder does not count: 10 samples at a factor
    // of 4 give 2 points, 3 samples give none and ask for the short-segment fix.
    r.points /= comp;
    bool shortFix = false;
    if (r.points > 0 || link->DacMode == 0 || (link->StimToDacID & WavelengthBit_Stim)) {
      if (r.faulty && asking) {
        change = Ask(s, 0, "Durations should be multiple of Sample-Interval * Compression. "
                           "Change durations accordingly?", "Change");
        asking = false;
      }
      if (r.faulty && !change) return false;
    } else {
      shortFix = true;
      if (!shortAccepted) {
        if (!asking) return false;
        const Text t = "There must be at least 1 point per trace: " + Br() + "fix  " +
                       std::to_string(r.first) + ". segment ?";
        Keep(t);
        Beep_Alert();
        if (Choice_Alert(t, "Fix", "Cancel", "", 2) != 1) return false;
        shortAccepted = true;
      }
    }
    if (shortFix || r.faulty) {
      // The repair grid is coarser than the one of the first pass: at 50 us and a factor of 4,
      // durations become multiples of 200 us, so that each segment fills whole points.
      FixDurations(s, link, s->SampleInterval * comp, shortFix, r.first, r.faulty);
      changed = true;
    }
  }
  return true;
}

// Makes the channels that share the first channel's times match it segment by segment. Segments
// and channels can be deleted here, so pointers into the sequence taken before the call should be
// fetched again.
bool SyncTimeSegments_CheckStim(TreePtr tree, StimulationRecord* s, bool interactive) {
  if (!tree || !s) return true;
  StimChannelRecord* first = Chan(s, 1);
  for (int32_t i = 2; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    if (c->OwnSegTime) continue;
    // Surplus segments go from the end, which leaves the numbers of the remaining ones unchanged
    // for fields that refer to them, such as RelXSegment.
    while (Count(c) > Count(first)) {
      void* last = Get_Tree(c, Count(c));
      Delete_Tree(tree, last);
    }
    while (Count(c) < Count(first)) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
      if (!g) {
        Interactive = interactive;
        return Fail(s, 0, "Segments could not be synchronized.");
      }
      FillDefaultStimSegment_PgfPool(s, g);
      g->VoltageSource = 1;
    }
    for (int32_t k = 1; k <= Count(c); ++k) {
      StimSegmentRecord* g = Seg(c, k);
      const StimSegmentRecord* f = Seg(first, k);
      g->Storage = f->Storage;
      g->Duration = f->Duration;
      g->DurationSource = f->DurationSource;
      g->TIncMode = f->TIncMode;
      g->DeltaTFactor = f->DeltaTFactor;
      g->DeltaTIncrement = f->DeltaTIncrement;
      g->ScanRate = f->ScanRate;
      // Whether a segment is continuous belongs to its timing and follows the first channel in
      // both directions. Other classes are each channel's own: a ramp here stays a ramp while the
      // first channel has a constant segment.
      if (f->Class == SegmentClass::Continuous) g->Class = SegmentClass::Continuous;
      else if (g->Class == SegmentClass::Continuous) g->Class = SegmentClass::Constant;
    }
  }
  // Only unused channels at the end are removed, and the loop stops at the first one in use. An
  // unused channel in between stays, because removing it would shift the numbers that LinkChannel
  // refers to.
  while (Count(s) > 0) {
    StimChannelRecord* last = Chan(s, Count(s));
    if (last->DacMode != 0 || last->AdcMode != 0) break;
    void* node = last;
    Delete_Tree(tree, node);
  }
  return true;
}

// Sets ChannelIsFixed when the channel's stimulus is the same in each sweep, so that one template
// can serve them all. The flag starts as false, and each early return leaves it so: in doubt the
// channel counts as varying.
void ComputeChannelIsFixed_CheckStim(StimulationRecord* s, StimChannelRecord* c) {
  if (!s || !c) return;
  c->ChannelIsFixed = false;
  c->UsesParameters = false;
  if (c->SetLastSegAmpl) return;
  for (int32_t k = 1; k <= Count(c); ++k) {
    StimSegmentRecord* g = Seg(c, k);
    if (g->DurationSource >= 2 || (g->VoltageSource >= 2 && c->DacMode != 0))
      c->UsesParameters = true;
    // The factor that means "no change" depends on the timing mode: 1 for plain durations, 0 when
    // the sequence uses scan rates.
    const double tFactor = s->UseScanRates ? 0.0 : 1.0;
    bool ok = g->DeltaTIncrement == 0 && g->DeltaTFactor == tFactor;
    if (g->VoltageSource != 1) ok = ok && g->DeltaVIncrement == 0 && g->DeltaVFactor == 1;
    // A scan-rate ramp's factor steps its rate, and a factor 0 in a linear mode takes the rate
    // to 0 after the first sweep: its duration is compared sweep by sweep.
    if (ok && s->UseScanRates && g->Class == SegmentClass::Ramp)
      for (int32_t n = 2; n <= s->NumberSweeps && ok; ++n)
        ok = SegmentDuration_StimDecode(n, s, c, g) == SegmentDuration_StimDecode(1, s, c, g);
    // A segment played only in the first or the last sweep changes the stimulus between
    // sweeps as much as an increment does: the first sweep's template is no other sweep's.
    ok = ok && g->Storage != SegmentStorage::FirstSweep && g->Storage != SegmentStorage::LastSweep;
    // A square wave takes the direction of its voltage step, which toggling and negative
    // factors turn over from sweep to sweep whatever the increment or the level's source.
    if (ok && g->Class == SegmentClass::Square)
      for (int32_t n = 2; n <= s->NumberSweeps && ok; ++n)
        ok = SegmentBaseSign_StimDecode(n, s, g) == SegmentBaseSign_StimDecode(1, s, g);
    if (!ok) return;
  }
  // A list of the sweeps the stimulus plays in makes the other sweeps hold the first level.
  c->ChannelIsFixed = !qm::SweepListVaries(s, c);
}

void ComputeStimFixed_CheckStim(StimulationRecord* s) {
  if (!s) return;
  for (int32_t i = 1; i <= Count(s); ++i) ComputeChannelIsFixed_CheckStim(s, Chan(s, i));
}

void ComputeFixed_CheckStim(void* root) {
  for (int32_t i = 1; i <= Count(root); ++i)
    ComputeStimFixed_CheckStim(static_cast<StimulationRecord*>(Get_Tree(root, i)));
}

bool ContinuousSegmentInSequence_CheckStim(StimulationRecord* s) {
  if (!s) return false;
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    // Looking at the last segment is enough, because CheckChannel refuses a continuous segment at
    // any other place.
    if (Count(c) > 0 && Seg(c, Count(c))->Class == SegmentClass::Continuous) return true;
  }
  return false;
}

// ---- Validation ---------------------------------------------------------------------------

int32_t GetNumberOfTraces_CheckStim(const StimulationRecord* stimulation) {
  // The tree functions take pointers that are not const; nothing is changed here.
  auto* s = const_cast<StimulationRecord*>(stimulation);
  int32_t n = 0;
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    if (c->AdcMode < 1 || c->AdcMode > 4) continue;
    // An analog trace with leak correction needs a second trace for the leak. If it is written and
    // each leak is stored, one more is added per leak pulse: with 4 pulses that makes 2 + 4 = 6
    // traces towards the limit of 32 in Check_CheckStim.
    if (c->AdcMode == 1 && c->LeakStoreMode != 0) {
      n += 2;
      if (c->Write && c->LeakStoreMode == 2) n += s->NumberLeaks;
    } else {
      n += 1;
    }
  }
  return n;
}

bool CheckForLeak_CheckStim(StimulationRecord* s, bool resetWhenNone) {
  if (!s) return false;
  bool any = false;
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    // Leak pulses need an output, so the mark is cleared on channels without one even when
    // resetWhenNone is false.
    if (c->DacMode == 0) c->LeakOn = false;
    any = any || c->LeakOn;
  }
  // The leak count and the store modes are reset together; CheckChannel would refuse a store mode
  // that is left on while NumberLeaks is 0.
  if (!any && resetWhenNone) {
    s->NumberLeaks = 0;
    for (int32_t i = 1; i <= Count(s); ++i) Chan(s, i)->LeakStoreMode = 0;
  }
  return any;
}

void SetDigitalLeaks_CheckStim(StimulationRecord* s, bool leakOn, bool interactive) {
  if (!s) return;
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    if (c->DacMode != 3 || c->LeakOn == leakOn) continue;
    c->LeakOn = leakOn;
    const bool saved = Interactive;
    Interactive = interactive;
    // Reports the correction only: the channel has already been changed, and the ignored result
    // does not refuse the sequence. The text still replaces the one in ErrorMessage_CheckStim.
    Fail(s, i, "Leak pulses must be the same for all Digital-Bit channels.");
    Interactive = saved;
  }
}

bool DacChannelNumber_CheckStim(StimulationRecord* s, bool interactive) {
  if (!s) return false;
  const bool saved = Interactive;
  Interactive = interactive;
  struct Restore { bool v; ~Restore() { Interactive = v; } } restore{saved};
  // Counts the stimulus buffers needed: one per analog channel and one for all digital channels
  // together, so two analog channels, a digital word and four bits need 3.
  int32_t count = 0;
  bool digital = false;
  for (int32_t i = 1; i <= Count(s); ++i) {
    const uint8_t mode = Chan(s, i)->DacMode;
    if (mode == 1) ++count;
    else if (mode == 2 || mode == 3) {
      if (!digital) ++count;
      digital = true;
    } else if (mode != 0) {
      return Fail(s, i, "illegal DAC assignment.");
    }
  }
  if (count > State_StimBase.StimBufferCount)
    return Fail(s, 0, "Too many DAC channels:" + Br() + "   required:  " + std::to_string(count) +
                          Br() + "   allocated: " +
                          std::to_string(State_StimBase.StimBufferCount));
  return true;
}

namespace {
// Limits are rounded down and requests up, so that a request just above the limit does not read
// the same as the limit. A limit of 1000000 reads "1000 k" and a request of 1000001 reads "1001
// k". The k unit of a request follows the size of the limit, which keeps the two figures
// comparable.
Text PointText(double n, bool limit, double limitValue) {
  char t[40] = "";
  if (limit) {
    if (n >= 1e8) std::snprintf(t, sizeof t, "%.0f M", std::floor(n / 1e6));
    else if (n >= 1e5) std::snprintf(t, sizeof t, "%.0f k", std::floor(n / 1e3));
    else std::snprintf(t, sizeof t, "%.0f ", n);
  } else {
    if (n >= 1e8) std::snprintf(t, sizeof t, "%.0f M", std::round(n / 1e6 + 0.9999));
    else if (limitValue >= 1e5) std::snprintf(t, sizeof t, "%.0f k", std::round(n / 1e3 + 0.9999));
    else std::snprintf(t, sizeof t, "%.0f ", std::round(n));
  }
  return t;
}
// A duration written as the clock would show it, "hh:mm:ss".
std::string TimeOfDay(double seconds) {
  char text[16];
  ToTime_RealTime(seconds, text, false);
  return text;
}
}  // namespace

namespace {
// The sample points a sweep of the channel records and the stimulus points its time source
// plays.
void PointsNeeded(StimulationRecord* s, StimChannelRecord* c, StimChannelRecord* ts,
                  double& samples, double& stim) {
  // Compression reduces the recorded points but not the played ones: a sweep and template of 2 s
  // at 50 us with a factor of 4 give 10000 sample points and 40000 stimulus points.
  samples = PageWidth_StimDecode(s) / s->SampleInterval / std::max(1, c->CompressionFactor);
  stim = MaxChannelTemplateLength_StimDecode(s, ts) / s->SampleInterval;
}
}  // namespace

std::string PointLimitCause_CheckStim(StimulationRecord* s) {
  // An empty result means that no limit stands in the way or that nothing could be compared: the
  // test is switched off, or there is no sequence or no usable interval.
  if (Settings_Setup.SkipTimeRangeCheck || !s || s->SampleInterval <= 0) return {};
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    double samples = 0, stim = 0;
    PointsNeeded(s, c, TimeSource(s, c), samples, stim);
    const char* what = nullptr;
    const char* limitName = nullptr;
    const char* field = nullptr;
    double limit = 0, needed = 0;
    // The same comparisons, in the same order, as in CheckTimeRange_CheckStim, so this text and a
    // refusal there name the same limit. The first channel that exceeds one decides.
    if (samples > State_StimBase.MaxSamplePoints) {
      what = "sample points";
      limitName = "Max. Sample Points";
      field = "\"Max. Sample Points\"";
      limit = State_StimBase.MaxSamplePoints;
      needed = samples;
    } else if (stim > State_StimBase.MaxStimPoints) {
      what = "stimulus points";
      limitName = "Max. Stim. Points";
      field = "the points of \"Max.Stim.Traces x Points\"";
      limit = State_StimBase.MaxStimPoints;
      needed = stim;
    }
    if (what == nullptr) continue;
    // Whole points, rounded up: the figure to enter is one that takes the sequence.
    const std::string n = std::to_string(int64_t(std::ceil(needed - 1e-6)));
    return "needs " + n + " " + what + ", more than this start's " + limitName + " (" +
           std::to_string(int64_t(limit)) + "): set " + field +
           " (Configuration, General) to at least " + n + " for the next start";
  }
  return {};
}

std::string InvalidCause_CheckStim(StimulationRecord* s) {
  if (!s) return {};
  // The name field may be filled to its last character without a terminator, so its length is
  // bounded by the field.
  const std::string name(s->EntryName, strnlen(s->EntryName, sizeof s->EntryName));
  const std::string unchecked =
      "Sequence \"" + name +
      "\" is marked invalid (a merged sequence whose name was not unique, or one left unchecked "
      "when the checks of its pool were stopped): check it again in the sequence editor or "
      "with CheckSequence";
  // The checks complete and repair what they look at, so they look at a copy: the sequence
  // stays as it is, and its flag with it.
  TreePtr scratch = Define_Tree("CheckCopy.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                                FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
  void* root = scratch ? Create_Tree(scratch, nullptr) : nullptr;
  if (!root || !Copy_Tree(scratch, s, root, 1)) {
    Shutdown_Tree(scratch);
    return unchecked;
  }
  // Checking the copy overwrites the shared message. It is saved here and put back below, so that
  // asking for a cause does not replace the text of the last real refusal.
  char kept[sizeof ErrorMessage_CheckStim];
  std::memcpy(kept, ErrorMessage_CheckStim, sizeof kept);
  // With warnings off, a level that is too high cannot replace the refusal text this function
  // wants to read.
  bool warn = false;
  const bool passes = Check_CheckStim(scratch, static_cast<StimulationRecord*>(Get_Tree(root, 1)),
                                      warn, false, false);
  // If the copy passes, the sequence itself has no fault and the mark must come from elsewhere,
  // hence the general text. The string is built before the buffer is restored; the other way round
  // it would return the old message.
  const std::string cause =
      passes ? unchecked
             : std::string(ErrorMessage_CheckStim,
                           strnlen(ErrorMessage_CheckStim, sizeof ErrorMessage_CheckStim));
  std::memcpy(ErrorMessage_CheckStim, kept, sizeof kept);
  Shutdown_Tree(scratch);
  return cause;
}

// Compares one channel with the point limits and gives its stimulus size in bytes. When the test
// is switched off, bytes is not written, so the caller has to initialise it.
bool CheckTimeRange_CheckStim(StimulationRecord* s, StimChannelRecord* c,
                              StimChannelRecord* ts, double& bytes, char* message,
                              int32_t capacity) {
  if (message && capacity > 0) message[0] = 0;
  // Switched off where sweeps of any length are streamed (the potentiostat's settings).
  if (Settings_Setup.SkipTimeRangeCheck) return true;
  if (!s || !c || !ts || s->SampleInterval <= 0) return false;
  double samples = 0, stim = 0;
  PointsNeeded(s, c, ts, samples, stim);
  // Bit 1 of CompressionMode selects 4-byte values, otherwise 2 bytes are taken per point: 40000
  // stimulus points need 160000 or 80000 bytes.
  bytes = stim * ((c->CompressionMode & 1) ? 4 : 2);
  const char* head = nullptr;
  double limit = 0, n = 0;
  if (samples > State_StimBase.MaxSamplePoints) {
    head = "Too many sample points:";
    limit = State_StimBase.MaxSamplePoints;
    n = samples;
  } else if (stim > State_StimBase.MaxStimPoints) {
    head = "Too many stimulus points:";
    limit = State_StimBase.MaxStimPoints;
    n = stim;
  }
  if (!head) return true;
  const Text t = Text(head) + "\rmax:\t" + PointText(limit, true, limit) + "samples\r" +
                 "      requesting:\t" + PointText(n, false, limit) + "samples";
  if (message && capacity > 0) std::snprintf(message, size_t(capacity), "%s", t.c_str());
  return false;
}

namespace {

bool VoltageAlert(StimulationRecord* s, int32_t channel, StimChannelRecord* c, const char* prefix,
                  double value, double max, ChannelFlags& f) {
  Text t = prefix;
  if (f.digital) {
    t += "Amplitude too large, maximum is 65535";
  } else {
    // For current stimuli the limit is counted in nA, so it is multiplied by 1e-9 before it is
    // written as amperes: a limit of 10 reads as 10 nA.
    const bool current = c->AmplMode == 2 && (c->StimToDacID & StimScaleBit_Stim);
    t += current ? "Current" : "Voltage";
    t += value > max ? " too large, maximum is:" : " too low, minimum is:";
    t += Br() + (value > max ? "+ " : "- ");
    t += current ? Eng(max * 1e-9, 7) + "A" : Eng(max, 7) + "V";
  }
  return Fail(s, channel, t);
}

// Checks one channel and normalises its fields while doing so; a refusal can therefore leave it
// partly changed. dacFree, warnVoltage, continuous and leak carry state from channel to channel,
// so the caller has to pass the same variables for the whole sequence.
bool CheckChannel(StimulationRecord* s, int32_t ci, bool& warnVoltage, bool repair,
                  bool dacFree[DacCodes_ITCBase], double& bytes, bool& continuous, bool& leak) {
  StimChannelRecord* c = Chan(s, ci);
  StimChannelRecord* ts = TimeSource(s, c);
  StimChannelRecord* link = Chan(s, c->LinkChannel);
  ChannelFlags f;
  if (Count(c) == 0) return Fail(s, ci, "A channel must have at least 1 segment.");
  char message[256];
  if (!CheckTimeRange_CheckStim(s, c, ts, bytes, message, int32_t(sizeof message)))
    return Fail(s, ci, message);
  if (!qm::ChannelExtensions.validPhotoChannel(s, c, repair, message, int(sizeof message) - 1))
    return Fail(s, ci, message);
  if ((c->StimToDacID & WavelengthBit_Stim) &&
      !qm::ChannelExtensions.validStimChannel(c, message, int(sizeof message) - 1))
    return Fail(s, ci, message);
  // AD side.
  if (c->AdcMode != 0) {
    if (!link) return Fail(s, ci, "LINK channel does not exist.");
    if (c->AdcMode > 4) return Fail(s, ci, "Illegal ADC mode.");
    if (c->AdcMode == 1) {
      if (c->AdcChannel < 0 || c->AdcChannel >= NumberAdcChannels_ITCBase)
        return Fail(s, ci, "Illegal ADC.");
      // A lock-in or spectroscopy result needs each single sample, so compression is set back to 1
      // when repair is allowed and refused otherwise. The condition is read from the link channel,
      // which plays the wave.
      if (c->CompressionFactor > 1 && (link->StimToDacID & LockInBit_Stim)) {
        if (!repair) return Fail(s, ci, "Compression Factor must be = 1 for a LockIn AD-channel.");
        c->CompressionFactor = 1;
      }
      if (c->CompressionFactor > 1 && (link->StimToDacID & SpectroscopyBit_Stim)) {
        if (!repair)
          return Fail(s, ci,
                      "Compression Factor must be = 1 for an AD-channel linked to a Spectroscopy-DA.");
        c->CompressionFactor = 1;
      }
    }
    if (c->AdcMode == 4) {
      if (qm::ChannelExtensions.isLockInChannel(c)) {
        if (!qm::ChannelExtensions.validLockInChannel(s, c, repair)) return false;
        // Defaults are given only after the channel has passed its check, so the extension does
        // not fill in a channel that is about to be refused.
        qm::ChannelExtensions.lockInStimDefaults(s, c);
      } else if (qm::ChannelExtensions.isChirpChannel(c)) {
        if (!qm::ChannelExtensions.validChirpChannel(s, c, repair, message,
                                                     int(sizeof message) - 1))
          return Fail(s, ci, message);
        qm::ChannelExtensions.chirpStimDefaults(s, c);
      }
    }
    if (c->CompressionFactor <= 0) return Fail(s, ci, "Compression Factor must be >= 1.");
    if ((c->CompressionMode & 4) && c->CompressionFactor > 249)
      return Fail(s, ci, "Compression Factor must be <= 249 when using the digital filter.");
    if (c->LeakStoreMode != 0) {
      if (s->NumberLeaks < 1) return Fail(s, ci, "Leak correction requires activation of Leak Pulses.");
      if (c->AdcMode != 1) return Fail(s, ci, "Leak correction requires an analog ADC.");
      if (link->DacMode != 1)
        return Fail(s, ci, "Leak correction requires an analog DAC (see DAC of LINK channel).");
      // A zero segment that was not set becomes the first one. It is looked up in the link channel
      // and has to be stored, since a leak trace takes its zero offset from recorded data.
      if (c->ZeroSegment < 1) c->ZeroSegment = 1;
      StimSegmentRecord* z = Seg(link, c->ZeroSegment);
      if (!z) return Fail(s, ci, "Zero Offset Segment out of range.");
      if (z->Storage != SegmentStorage::Stored)
        return Fail(s, ci, "Zero Offset Segment cannot be not-stored for a leak vavar.");
    }
    // The relevant segments are numbers in the link channel, not in the AD channel itself, which
    // may have a different set of segments.
    if (!Seg(link, c->RelXSegment)) return Fail(s, ci, "Relevant X-Segment out of range.");
    StimSegmentRecord* y = Seg(link, c->RelYSegment);
    if (!y) return Fail(s, ci, "Relevant Y-Segment out of range.");
    if (y->Storage != SegmentStorage::Stored)
      return Fail(s, ci, "Relevant Y-Segment cannot be in a non-stored Segment.");
  }
  // DA side.
  uint16_t& bits = c->StimToDacID;
  if (c->DacMode != 0) {
    if (c->DacMode > 3) return Fail(s, ci, "Illegal DAC mode.");
    if (c->DacMode == 2 || c->DacMode == 3) {
      f.digital = true;
      // Digital outputs have no holding or leak levels of their own. Values left over from an
      // earlier analog use are neutralised before the range checks read them.
      c->Holding = 0;
      c->LeakSize = 1;
      c->LeakAlternate = false;
      c->LeakHold = 0;
      bits &= uint16_t(~(StimScaleBit_Stim | ScalingBit_Stim));
      if (c->DacMode == 3) {
        if (c->DacChannel < 0 || c->DacChannel > 15) return Fail(s, ci, "Illegal digital port.");
        if (bits & FileTemplateBit_Stim)
          return Fail(s, ci, "File Template cannot be used with Digital-Bit channels.");
        // The first digital-bit channel decides whether leak pulses are on for all of them; the
        // others are changed to match and the sequence is not refused.
        StimChannelRecord* firstBit = nullptr;
        for (int32_t i = 1; i <= Count(s) && !firstBit; ++i)
          if (Chan(s, i)->DacMode == 3) firstBit = Chan(s, i);
        if (firstBit && firstBit->LeakOn != c->LeakOn)
          SetDigitalLeaks_CheckStim(s, firstBit->LeakOn, Interactive);
      }
    } else {
      const int16_t d = c->DacChannel;
      // Besides the interface's own outputs, the codes 10 and 13 are accepted. The test also keeps
      // the index into dacFree below within the accepted codes.
      if (!((d >= 0 && d < NumberDacChannels_ITCBase) || d == 10 || d == 13))
        return Fail(s, ci, "Illegal DAC.");
      // One output can serve only one channel. The entry stays taken until Check_CheckStim starts
      // again with a fresh table.
      if (!dacFree[d]) return Fail(s, ci, "DAC is already used.");
      dacFree[d] = false;
      if (bits & StimScaleBit_Stim) {
        f.maxDa = MaxDacVolt_CheckStim(d, c->AmplMode == 2);
      } else if (bits & WavelengthBit_Stim) {
        if (ci > 1) c->OwnSegTime = true;
      } else if (!(bits & ImagingBit_Stim)) {
        // The I/O controls' digitizer scale of the channel is 1 until they are built.
        f.maxDa = State_StimBase.MaxOutVolts;
      }
      // The kind of output decides the scaling: stimulus DACs use the stimulus scale, the others
      // the lookup scaling, and setting one bit clears the other. With a file template the chosen
      // bit is cleared again, so the template's values are used without that scaling.
      if (IsStimDac_CheckStim(d)) {
        if (!(bits & StimScaleBit_Stim)) {
          bits |= StimScaleBit_Stim;
          bits &= uint16_t(~ScalingBit_Stim);
        }
        if (bits & FileTemplateBit_Stim) bits &= uint16_t(~StimScaleBit_Stim);
      } else {
        if (!(bits & ScalingBit_Stim)) {
          bits |= ScalingBit_Stim;
          bits &= uint16_t(~StimScaleBit_Stim);
        }
        if (bits & FileTemplateBit_Stim) bits &= uint16_t(~ScalingBit_Stim);
      }
    }
    if ((bits & StimScaleBit_Stim) && (bits & WavelengthBit_Stim))
      return Fail(s, ci, "Stim scale cannot be used with photometry.");
    if ((bits & StimScaleBit_Stim) && (bits & ScalingBit_Stim))
      return Fail(s, ci, "Stim scale cannot be used with lookup table or equation.");
    if ((bits & ScalingBit_Stim) && (bits & FileTemplateBit_Stim))
      return Fail(s, ci, "Lookup table cannot be used with file templates.");
    if ((bits & ScalingBit_Stim) && (bits & RelativeBit_Stim))
      return Fail(s, ci, "Lookup table cannot be relative.");
    if (std::fabs(c->Holding) > f.maxDa)
      return VoltageAlert(s, ci, c, "Holding ", c->Holding, f.maxDa, f);
    if (c->LeakOn) {
      if (s->NumberLeaks < 1) return Fail(s, ci, "Leak correction requires activation of Leak Pulses.");
      if (bits & FileTemplateBit_Stim) return Fail(s, ci, "Leak not allowed when loading template from file.");
      // In mode 1 LeakHold is added to the holding: -80 mV and -20 mV give -100 mV. In other modes
      // it is the level itself, here -20 mV.
      const double level = c->LeakHoldMode == 1 ? c->Holding + c->LeakHold : c->LeakHold;
      if (std::fabs(level) > f.maxDa)
        return VoltageAlert(s, ci, c, "Leak-Holding ", level, f.maxDa, f);
      leak = true;
    }
  }
  // Segments.
  const double longest = 1e9 * s->SampleInterval;
  for (int32_t k = 1; k <= Count(c) && k <= Count(ts); ++k) {
    StimSegmentRecord* g = Seg(c, k);
    StimSegmentRecord* t = Seg(ts, k);
    // The limit is a thousand million samples, at 50 us a duration of 50000 s. The small margin
    // keeps a duration just set to the limit from being questioned again.
    if (t->Duration > 1.000001 * longest) {
      char samples[40];
      std::snprintf(samples, sizeof samples, "%16.6E", t->Duration / s->SampleInterval);
      if (!Ask(s, ci, Text("Too many points per segment:\t") + samples + Br() +
                          "   max is 1'000'000'000, i.e., 1.0E+09 samples." + Br() +
                          "   max seg. duration: " + Eng(longest, 7) + "s  (" +
                          TimeOfDay(longest) + ")",
               "Set Max."))
        return false;
      t->Duration = longest;
    }
    if (g->Class == SegmentClass::Sine) f.sine = true;
    if (g->Class == SegmentClass::Square) f.square = true;
    if ((g->Class == SegmentClass::Sine || g->Class == SegmentClass::Square) &&
        (bits & LockInBit_Stim))
      f.lockIn = true;
    if (g->Class == SegmentClass::Chirp) {
      if (!qm::ChannelExtensions.checkChirpChannel(s, c, repair)) return false;
      f.chirp = f.chirpSeg = true;
    }
    if (g->Class == SegmentClass::Continuous) {
      // A continuous segment runs without a set end, so nothing could follow it, and it cannot
      // carry the data start or change its length between sweeps.
      if (k != Count(c)) return Fail(s, ci, "Only last segment can be continuous.");
      if (k == s->DataStartSegment) return Fail(s, ci, "The DataStartSegment cannot be continuous.");
      if (t->Duration != 0 && (t->DeltaTFactor != 1 || t->DeltaTIncrement != 0))
        return Fail(s, ci, "A continuous segment cannot have a variable duration.");
      if (g->Storage != SegmentStorage::Stored)
        return Fail(s, ci, "A continuous segment must be stored.");
      if (k == 1 && c->DacMode != 0)
        return Fail(s, ci, "There must be at least one non-continuous segment to output to a DAC.");
      continuous = true;
    }
    double shortest, longestD;
    // Increments can turn a duration negative in a later sweep, so the whole series is looked at
    // and not just the entered value.
    GetSegTimeRange_17(s, ts, t, shortest, longestD);
    if (shortest < 0) return Fail(s, ci, "Segment with negative time encountered.");
  }
  // Lock-in and chirp marks.
  if (!f.sine && c->SineMode == 2) c->SineMode = 0;
  if (!f.square && c->SquareMode == 2) c->SquareMode = 0;
  if (f.sine || f.square) {
    // From here on the two flags mean "used for lock-in" and no longer just "present". With
    // neither left, the lock-in bit goes too. f.lockIn keeps the state before this step.
    f.sine = f.sine && c->SineMode == 2;
    f.square = f.square && c->SquareMode == 2;
    if (!f.sine && !f.square) bits &= uint16_t(~LockInBit_Stim);
  }
  // SurveyChannel reads these two marks to find the cycle it has to fit to the grid.
  c->UseForLockIn = f.sine;
  c->Flag31 = f.square;
  c->UseForSpectroscopy = f.chirp && c->ChirpMode == 2;
  if (f.sine || f.square) s->LockInOn = true;
  if (c->UseForSpectroscopy) s->Flag175 = true;
  // Levels: warned once, never refused.
  if (c->DacMode != 0 && warnVoltage) {
    // The channel's whole range over the sweeps: sine, square and chirp waves reach beyond
    // their segments' levels.
    double lo = c->Holding, hi = c->Holding;
    GetVoltRange_StimDecode(s, c, c->Holding, lo, hi);
    const double top = std::fabs(lo) > std::fabs(hi) ? lo : hi;
    if (std::fabs(top) > f.maxDa) {
      VoltageAlert(s, ci, c, "Segment ", top, f.maxDa, f);
      // The flag goes back to the caller, so one warning is given for the whole sequence and not
      // one per channel. A level out of range does not refuse the sequence.
      warnVoltage = false;
    } else if (c->LeakOn) {
      // Leak pulses are the stimulus scaled around the holding. Holding -80 mV, levels from -120
      // to +20 mV and a leak size of 0.25 give -10 and +25 mV. Alternating pulses change sign, so
      // the larger value counts both ways: -25 and +25 mV.
      double l1 = c->LeakSize * (lo - c->Holding), l2 = c->LeakSize * (hi - c->Holding);
      if (c->LeakAlternate) {
        const double m = std::max(std::fabs(l1), std::fabs(l2));
        l1 = -m;
        l2 = m;
      }
      const double leakHolding = c->LeakHoldMode == 1 ? c->Holding + c->LeakHold : c->LeakHold;
      // Either end can leave the range: a step down, or any step with a negative leak size,
      // takes the pulses below the leak holding.
      const double low = leakHolding + l1, high = leakHolding + l2;
      const double level = std::fabs(low) > std::fabs(high) ? low : high;
      if (std::fabs(level) > f.maxDa) {
        VoltageAlert(s, ci, c, "Segment Leak-", level, f.maxDa, f);
        warnVoltage = false;
      }
    }
  }
  if ((Interactive || repair) && !State_StimBase.NoHardware) {
    if (f.lockIn && Settings_Setup.LockInOn && !qm::ChannelExtensions.lockInPgfCheck(s, c, repair))
      return false;
    if ((bits & LockInBit_Stim) && !f.lockIn) {
      // The message is shown, but the sequence is not refused: the mark without a matching segment
      // is removed and the check goes on. The spectroscopy mark below is treated the same way.
      Fail(s, ci, "A LockIn Channel must have at least one segment of type Sine or Square.");
      bits &= uint16_t(~LockInBit_Stim);
    }
    if ((bits & SpectroscopyBit_Stim) && !f.chirpSeg) {
      Fail(s, ci, "A Spectroscopy Channel must have at least one segment of type Chirp.");
      bits &= uint16_t(~SpectroscopyBit_Stim);
    }
  }
  // Compression limits.
  if (c->CompressionFactor < 1) c->CompressionFactor = 1;
  if (c->CompressionSkip < 0) c->CompressionSkip = 0;
  // Skipped samples have to leave at least one per point, and the offset cannot reach back further
  // than the skip: with a factor of 4, a skip of 6 becomes 3 and an offset of -5 becomes -3.
  if (c->CompressionSkip >= c->CompressionFactor) c->CompressionSkip = c->CompressionFactor - 1;
  if (c->CompressionOffset < -c->CompressionSkip) c->CompressionOffset = -c->CompressionSkip;
  // A channel without input gets neutral recording settings, so that left-over values do not count
  // as a leak trace or point to a link that matters to nobody.
  if (c->AdcMode == 0) {
    c->CompressionFactor = 1;
    c->CompressionSkip = 0;
    c->CompressionOffset = 0;
    c->LeakStoreMode = 0;
    c->RelXSegment = 1;
    c->RelYSegment = 1;
    c->LinkChannel = 1;
  }
  if (c->DacMode == 0) {
    // Without an output, the stimulus scale bit is the only one kept; holding, leak and segment
    // levels become 0, and no level is left to be played.
    bits &= StimScaleBit_Stim;
    c->Holding = 0;
    c->LeakOn = false;
    c->LeakHold = 0;
    c->SetLastSegAmpl = false;
    for (int32_t k = 1; k <= Count(c); ++k) Seg(c, k)->Voltage = 0;
  }
  return true;
}

// A recorded channel must store at least one point in every sweep: a trace without points
// cannot be stored, and the series would stop after the sweep was taken. A point takes
// Compression Factor samples in a row from the link channel's stored segments behind the data
// start; where a segment played but not stored lies between stored ones, the samples before
// it that do not fill a point are not stored. Continuous sequences take their lengths from the
// acquisition instead.
bool CheckStoredPoints(StimulationRecord* s) {
  if (ContinuousSegmentInSequence_CheckStim(s)) return true;
  const double si = s->SampleInterval;
  if (si <= 0) return true;
  // Times become whole samples, and a negative time counts as 0.
  auto samples = [si](double t) { return int64_t(std::llround(std::max(0.0, t) / si)); };
  for (int32_t ci = 1; ci <= Count(s); ++ci) {
    StimChannelRecord* c = Chan(s, ci);
    if (c->AdcMode < 1 || c->AdcMode > 3 || !c->Write) continue;
    void* source = GetChannelDASource_StimDecode(c, s);
    if (!source || Count(source) == 0) continue;
    const int64_t factor = std::max<int32_t>(1, c->CompressionFactor);
    // Each sweep is tested by itself, as durations and played segments can differ between sweeps.
    // With no sweeps entered, one is still tested.
    for (int32_t n = 1; n <= std::max(1, s->NumberSweeps); ++n) {
      double conditioning = 0;
      const int64_t first = samples(DataDelay_StimDecode(n, s, conditioning));
      const bool gaps = MaxCondPoints_StimDecode(n, s) > 0;
      int64_t pos = 0, run = 0, longest = 0, total = 0;
      for (int32_t k = 1; k <= Count(source); ++k) {
        void* g = Get_Tree(source, k);
        if (!SegmentInTemplate_StimDecode(n, s, g)) continue;
        const int64_t length = samples(SegmentDuration_StimDecode(n, s, source, g));
        if (SegmentStored_StimDecode(g)) {
          // The part of the segment behind the data start: for a segment from sample 100 to 150
          // and a data start at 120, 150 - 120 = 30 samples are kept. A segment that ends before
          // the start keeps 0.
          const int64_t kept = std::max<int64_t>(0, pos + length - std::max(pos, first));
          run += kept;
          total += kept;
          longest = std::max(longest, run);
        } else if (gaps) {
          run = 0;
        }
        pos += length;
      }
      // The longest unbroken stretch decides, not the sum. With a factor of 10, stored stretches
      // of 8 and 7 samples around a gap hold 15 samples but fill no point, and the last of the
      // three messages below applies.
      if (longest >= factor) continue;
      const Text sweep = "Sweep " + std::to_string(n);
      if (total <= 0)
        return Fail(s, ci, sweep + " stores no samples:" + Br() +
                               "   no stored segment lies after the data start.");
      if (longest == total)
        return Fail(s, ci, sweep + " stores fewer samples than the Compression Factor:" + Br() +
                               "   stored samples:     " + std::to_string(total) + Br() +
                               "   Compression Factor: " + std::to_string(factor));
      return Fail(s, ci, sweep + " stores fewer samples in a row than the Compression Factor:" +
                             Br() + "   longest stored stretch: " + std::to_string(longest) +
                             " samples" + Br() + "   Compression Factor:     " +
                             std::to_string(factor));
    }
  }
  return true;
}

void NormaliseDigital(StimulationRecord* s) {
  const int32_t b = State_StimBase.MaxDigitalBit;
  // Bits are counted from 0, so a highest bit of 15 gives 2^16 - 1 = 65535 as the largest word.
  const double largest = std::ldexp(1.0, b + 1) - 1;
  for (int32_t i = 1; i <= Count(s); ++i) {
    StimChannelRecord* c = Chan(s, i);
    if (c->DacMode != 2 && c->DacMode != 3) continue;
    c->StimToDacID &= uint16_t(~(StimScaleBit_Stim | RelativeBit_Stim | LockInBit_Stim |
                                 SpectroscopyBit_Stim));
    for (int32_t k = 1; k <= Count(c); ++k) {
      StimSegmentRecord* g = Seg(c, k);
      // A digital output holds one value per segment, so wave forms and ramps become constant.
      // Continuous is kept, because it describes the timing.
      if (g->Class != SegmentClass::Constant && g->Class != SegmentClass::Continuous)
        g->Class = SegmentClass::Constant;
      // Source 1 would take the level from elsewhere than the segment; source 0 makes the values
      // corrected below the ones that count.
      if (g->VoltageSource == 1) g->VoltageSource = 0;
      if (c->DacMode == 3) {
        if (c->DacChannel > 15 || c->DacChannel > b) {
          g->Voltage = 0;
          WriteAlertLine_TermIO("Digital bit out of range.");
        } else if (g->Voltage > 0) {
          // A bit is reduced to 1, 0 or -1: a level of 5 becomes 1 and -0.2 becomes -1. Increments
          // are removed below, since a bit has no levels in between.
          g->Voltage = 1;
        } else if (g->Voltage < 0) {
          g->Voltage = -1;
        }
        g->VIncMode = IncrementMode::Increase;
        g->DeltaVIncrement = 0;
        g->DeltaVFactor = 1;
      } else {
        if (std::round(g->Voltage) > largest) {
          WriteAlertLine_TermIO("Digital word out of range.");
          // A word too large is cut to the largest one, with a line of warning, and a negative one
          // becomes 0 without notice. Neither refuses the sequence.
          g->Voltage = largest;
        }
        if (g->Voltage < 0) g->Voltage = 0;
      }
    }
  }
}

}  // namespace

// Runs all checks of one sequence in a fixed order, each relying on what the earlier ones settled:
// the interval before the points, the channels before the traces, the matched segments before the
// stored points. tree has to be the tree that holds s, since segments may be added or deleted. The
// record can be changed even when the result is false.
bool Check_CheckStim(TreePtr tree, StimulationRecord* s, bool& warnVoltage, bool interactive,
                     bool repair) {
  if (!s) return false;
  const bool saved = Interactive;
  Interactive = interactive;
  struct Restore { bool v; ~Restore() { Interactive = v; } } restore{saved};
  // Cleared first and set again only at the very end, so that each early return leaves the
  // sequence marked invalid.
  s->Valid = false;
  if (Count(s) == 0) return Fail(s, 0, "A Sequence must have at least 1 Channel.");
  if (!DacChannelNumber_CheckStim(s, interactive)) return false;
  if (s->TemplateMode != 0 && ProgramKind_StimBase <= AnalysisKind_StimBase) {
    if (Settings_Setup.Probes <= 0) {
      s->TemplateMode = 0;
    } else if (!s->UseProbeParams && Count(s) > 1) {
      return Fail(s, 0, "A HT-Template cannot have more than one channel.");
    } else if (Chan(s, 1)->LeakStoreMode == 2) {
      return Fail(s, 0, "A HT-Template cannot store each leak.");
    }
  }
  // The first channel is the time source of the others and cannot take its times from anywhere
  // else, so the mark has no meaning there.
  Chan(s, 1)->OwnSegTime = false;
  const double maxInterval = 1.0;
  double minInterval = 0;
  int32_t inputs = 0;
  if (!GetMinSampleInterval_24(s, interactive, minInterval, inputs)) return false;
  const Text in = "s for " + std::to_string(inputs) + " input channels";
  // The small tolerances here and below keep an interval that equals the limit, apart from binary
  // rounding, from raising a question.
  if (s->SampleInterval < 0.99999 * minInterval) {
    if (!Ask(s, 0, "Sample interval too short, minimum is:  " + (interactive ? Text("\r\t") : Text()) +
                       Eng(minInterval, 6) + in, "Set Min."))
      return false;
    s->SampleInterval = minInterval;
  } else if (s->SampleInterval > 1.00001 * maxInterval) {
    if (!Ask(s, 0, "Sample interval too long, maximum is:  " + Eng(maxInterval, 6) + in, "Set Max."))
      return false;
    s->SampleInterval = maxInterval;
  } else {
    if (s->NumberSweeps <= 0) return Fail(s, 0, "Negative number of sweeps.");
    if (s->DataStartSegment < 0) return Fail(s, 0, "Negative DataStartSegment.");
    if (s->DataStartTime < 0) return Fail(s, 0, "Negative DataStartTime.");
  }
  // A start time shorter than one sample cannot be told from the beginning and becomes 0.
  if (s->DataStartTime < s->SampleInterval) {
    s->DataStartTime = 0;
    if (s->DataStartSegment < 1) s->DataStartSegment = 0;
  }
  if (s->DataStartSegment > 0) {
    StimSegmentRecord* g = Seg(Chan(s, 1), s->DataStartSegment);
    if (!g) return Fail(s, 0, "DataStartSegment does not exist.");
    // The start is put on the sampling grid and compared with the shortest length the segment has
    // in any sweep, so it lies inside the segment throughout the series. At 50 us, a segment of at
    // least 10 ms allows a start up to 9.95 ms.
    s->DataStartTime = std::round(s->DataStartTime / s->SampleInterval) * s->SampleInterval;
    double shortest, longest;
    GetSegTimeRange_17(s, Chan(s, 1), g, shortest, longest);
    // Up to the segment's last sample; the margin keeps the binary rounding of the two times
    // from refusing a start on that very sample.
    if (s->DataStartTime > shortest - s->SampleInterval * (1 - 1e-9))
      return Fail(s, 0, "DataStartTime begins after DataStartSegment.");
  }
  bool dacFree[DacCodes_ITCBase];
  for (bool& d : dacFree) d = true;
  // CheckChannel only sets these two marks, so they are cleared before the loop; otherwise a
  // lock-in or chirp use that was removed would remain marked.
  s->LockInOn = false;
  s->Flag175 = false;
  double total = 0;
  bool continuous = false, leak = false;
  for (int32_t i = 1; i <= Count(s); ++i) {
    double bytes = 0;
    if (!CheckChannel(s, i, warnVoltage, repair, dacFree, bytes, continuous, leak)) return false;
    // The sizes of all channels add up, and the sum is a double, so it can pass the 2 GByte limit
    // without overflowing before it is compared.
    total += bytes;
    if (total > 2147483647.0)
      return Fail(s, 0, "Total size of stimulus =  " + Eng(total, 6) + "Bytes. " + Br() +
                            "It exceeds the maximum of 2 GBytes.");
  }
  if (continuous) {
    // This has to wait until all channels are seen, as the leak pulses and the continuous segment
    // may be in different channels.
    if (leak) return Fail(s, 0, "No P/n leak correction during continuous acquisition.");
    s->NoContinuousRedraw = false;
  }
  {
    char message[256];
    if (!CheckStimulus_GapFree(s, message, int(sizeof message) - 1)) return Fail(s, 0, message);
  }
  // Digital levels are corrected only after the channels have passed and before the fixed marks
  // are computed, because removing increments can turn a varying channel into a fixed one.
  NormaliseDigital(s);
  const int32_t traces = GetNumberOfTraces_CheckStim(s);
  if (traces > 32)
    return Fail(s, 0, "Too many Traces:" + Br() + "   required: " + std::to_string(traces) + Br() +
                          "   maximum:  32");
  // Computed traces that read each other in a ring would each read the other before it is
  // computed: a pool file may hold them, though the editor refuses them.
  if (const Text ring = RingRefusal_PgfProcs(s); !ring.empty()) return Fail(s, 0, ring);
  // Matching the segments can change durations and remove unused channels at the end, so the
  // stored points and the fixed marks are worked out after it.
  if (!SyncTimeSegments_CheckStim(tree, s, interactive)) return false;
  if (!CheckStoredPoints(s)) return false;
  ComputeStimFixed_CheckStim(s);
  // On the potentiostat, the current-monitor inputs of a template sequence are switched to 4-byte
  // values.
  if (s->TemplateMode != 0 && ProgramKind_StimBase == PotentiostatKind_StimBase)
    for (int32_t i = 1; i <= Count(s); ++i)
      if (IsImonAdc_CheckStim(Chan(s, i)->AdcChannel)) Chan(s, i)->CompressionMode |= 1;
  s->Valid = true;
  return true;
}
