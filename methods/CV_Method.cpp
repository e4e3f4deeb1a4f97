/*
 * Builds the stimulation and the analysis method of a cyclic voltammetry event, follows the
 * current extremes while the series runs, and serves the event's pane in the protocol editor.
 * StartSequence_CV_Method corrects the parameters in place, builds the sequence, then the analysis
 * method, and hands out the method tag only when all of that has worked. After each sweep the
 * extremes in the event's CvParams are widened from the results of analysis functions 8 and 9;
 * after the series they decide whether the surrounding REPEAT runs again. The amplifier's former
 * ranging settings sit in module variables from a successful build with auto ranging until the
 * series ends or is broken off.
 */
#include "CV_Method.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Amplifier.h"
#include "Continuous.h"
#include "DataTreeRecords.h"
#include "FileIO.h"
#include "Graphics.h"
#include "MethodFrame.h"
#include "MethodHooks.h"
#include "ModDialog.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "Strings.h"
#include "Tree.h"

namespace mf = qm::method_frame;

namespace {

// The amplifier's automatic ranging and stimulus ranging as they were before a build with auto
// ranging switched them.
bool OldAutoRangingDefined_2 = false;
// Holds a meaningful value only while OldAutoRangingDefined_2 is set; the stimulus ranging pair
// below works the same way.
bool OldAutoRanging_3 = false;
bool OldStimRangingDefined_4 = false;
bool OldStimRanging_5 = false;

// The stimulation, its AnalysisName and the analysis method share this name, which is how the
// sequence refers to its analysis.
constexpr const char* kName = "CV";

void Alert(std::string_view text) { OK_Alert(text); }

// +1 for a ramp that runs down to its voltage, -1 for one that runs up (SignOfSpan_11).
double SignOfSpan_11(double from, double to) { return to > from ? -1.0 : 1.0; }

// Orders a peak range so that it follows the scan direction x (CheckPeakBounds_13).
void CheckPeakBounds_13(double x, double& from, double& to) {
  // Rising order for x >= 0, falling order for x < 0; equal limits stay as they are.
  if ((x >= 0 && from > to) || (x < 0 && from < to)) std::swap(from, to);
}

// Holds a bound within 0 to 1. The negated comparison also turns NaN into 0, which a plain "bound
// < 0" would let through.
double CheckBound_15(double bound) {
  if (!(bound >= 0.0)) return 0.0;
  return bound > 1.0 ? 1.0 : bound;
}

void CheckBounds_16(AnalysisFunctionRecord& f) {
  f.LeftBound = CheckBound_15(f.LeftBound);
  f.RightBound = CheckBound_15(f.RightBound);
}

// One row of the segment plan. The voltage is where the segment ends, so a ramp starts at the
// voltage of the row before it.
struct Segment {
  SegmentClass kind;
  SegmentStorage storage;
  double voltage;
  double increment;
  double duration;
};

// Builds the stimulation "CV" (CreateSequence_12).
StimulationRecord* CreateSequence_12(CvParams& p, bool autoRanging) {
  // Beyond the 1 mV rule, this keeps the leg between the reversal potentials from having no
  // length, which would give a sample interval of 0 below.
  if (std::fabs(p.CvRev1 - p.CvRev2) < 0.001) {
    Alert("Cyclic Voltammetry: Reversal difference must be >= 1mV.");
    return nullptr;
  }
  // With EndCycle set, the last sweep also runs to CvRev2 before the return ramp, which takes one
  // segment more.
  const int32_t count = p.EndCycle != 0 ? 7 : 6;
  p.CvRate = std::fabs(p.CvRate);
  const double v = p.CvRate;
  // A stimulation of this name is reused, so defaults are filled in again and children are matched
  // by position rather than added blindly.
  StimulationRecord* s = mf::FindOrAppendStimulation(kName);
  if (s == nullptr) {
    Alert("Cyclic Voltammetry: creating stimulus failed.");
    return nullptr;
  }
  FillDefaultStimulation_PgfPool(s, kName);
  Assign_Strings(s->AnalysisName, std::string_view(kName));
  s->UseScanRates = true;
  s->NumberSweeps = p.CvCycles;
  s->NumberLeaks = 0;
  s->FilterFactor = 7.0;
  s->GapFreeMode = p.CvCycles > 1;

  StimChannelRecord* channels[2] = {};
  for (int32_t n = 1; n <= 2; ++n) {
    channels[n - 1] = static_cast<StimChannelRecord*>(mf::ChildOrAppend(s, n));
    if (channels[n - 1] == nullptr) {
      Alert("Cyclic Voltammetry: creating channels failed.");
      return nullptr;
    }
    for (int32_t k = 1; k <= count; ++k) {
      auto* segment = static_cast<StimSegmentRecord*>(mf::ChildOrAppend(channels[n - 1], k));
      if (segment == nullptr) {
        Alert("Cyclic Voltammetry: creating segments failed.");
        return nullptr;
      }
      FillDefaultStimSegment_PgfPool(s, segment);
    }
    // A reused channel may hold more segments than are needed now, for instance seven from a build
    // with EndCycle when six are wanted.
    mf::DeleteChildrenAfter(channels[n - 1], count);
    FillDefaultChannel_PgfPool(channels[n - 1]);
  }
  mf::DeleteChildrenAfter(s, 2);

  // The leg between the reversal potentials lasts a whole number of sample intervals.
  double leg = std::fabs(p.CvRev1 - p.CvRev2) / v;
  // Aims at about 10000 samples per leg: from 0.5 V to -0.5 V at 0.1 V/s the leg lasts 10 s and
  // the interval asked for is 1 ms. The leg is then rounded to the interval actually granted, so
  // this must come before the durations in the plan are set.
  const double interval = mf::RoundedInterval(s, leg / 10000.0);
  s->SampleInterval = interval;
  leg = std::round(leg / interval) * interval;

  StimChannelRecord* c = channels[0];
  c->DacMode = 1;
  c->DacChannel = Settings_Setup.HoldOut;
  c->StimToDacID = StimScaleBit_Stim;
  c->SetLastSegAmpl = p.CvKeep != 0;
  c->AdcMode = 1;
  c->AdcChannel = Settings_Setup.CurrentIn;
  std::memset(c->AdcUnit, 0, sizeof c->AdcUnit);
  Assign_Strings(c->AdcUnit, std::string_view("A"));
  c->Write = true;
  std::memset(c->BuildInstruction, 0, sizeof c->BuildInstruction);
  // Segment 3 is the first leg between the reversal potentials; the bounds worked out in
  // PeakBounds count from its start or from that of segment 4.
  c->RelXSegment = 3;
  c->RelYSegment = 3;
  c->LinkChannel = 1;
  // With auto ranging the break level lies at 95 % of the amplifier's largest current, 0.95 uA for
  // a limit of 1 uA. AfterSweepAcquisition_CV_Method handles a sweep that was broken off
  // separately.
  if (autoRanging) {
    c->BreakMode = 3;
    c->BreakLevel = 0.95 * MaxImonCurrent_Amplifier();
  } else {
    c->BreakMode = 0;
    c->BreakLevel = 0;
  }

  // With UseEInit the start potential is not used: the first and last segments get voltage 0
  // together with VoltageSource 1 in the loop below.
  const bool holding = p.UseEInit != 0;
  const double e0 = holding ? 0.0 : p.CvStart;
  Segment plan[7] = {
      {SegmentClass::Constant, SegmentStorage::FirstSweep, e0, 0, 0},
      {SegmentClass::Ramp, SegmentStorage::FirstSweep, p.CvRev1, p.CvRevInc1,
       std::fabs((p.CvRev1 - e0) / v)},
      {SegmentClass::Ramp, SegmentStorage::Stored, p.CvRev2, p.CvRevInc2, leg},
      {SegmentClass::Ramp, SegmentStorage::Stored, p.CvRev1, p.CvRevInc1, leg},
      {SegmentClass::Ramp, SegmentStorage::NotStored, p.CvRev1 + p.CvRevInc1, p.CvRevInc1,
       std::fabs(p.CvRevInc1) / v},
      {SegmentClass::Ramp, SegmentStorage::LastSweep, p.CvRev2, p.CvRevInc2, leg},
      {},
  };
  // The return ramp takes the last row, and its duration depends on where the row before it ends.
  // With six segments it replaces the extra ramp to CvRev2 and starts from row 5, at CvRev1 +
  // CvRevInc1. With seven it follows that ramp and starts from CvRev2. Row 5 itself bridges to the
  // next cycle's shifted reversal: with CvRev1 at 0.5 V, an increment of 0.01 V and 0.1 V/s it
  // runs to 0.51 V in 0.1 s.
  Segment& back = plan[count - 1];
  back = {SegmentClass::Ramp, SegmentStorage::LastSweep, e0, 0,
          std::fabs((e0 - plan[count - 2].voltage) / v)};
  for (int32_t k = 1; k <= count; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
    const Segment& plain = plan[k - 1];
    g->Class = plain.kind;
    g->Storage = plain.storage;
    g->Voltage = plain.voltage;
    g->VoltageSource = (k == 1 || k == count) && holding ? 1 : 0;
    g->DeltaVIncrement = plain.increment;
    g->Duration = plain.duration;
    if (plain.kind == SegmentClass::Ramp) {
      // Row 1 is Constant, so k is at least 2 here and plan[k - 2] exists. At 0.1 V/s a ramp from
      // 0.5 V to -0.5 V gets the scan rate 0.1, and the ramp back up gets -0.1.
      const double sigma = SignOfSpan_11(plan[k - 2].voltage, plain.voltage);
      g->DeltaTIncrement = p.CvRateInc * sigma;
      g->ScanRate = v * sigma;
    } else {
      g->DeltaTIncrement = 0;
      g->ScanRate = 0;
    }
  }

  // The second channel puts out nothing and only records the potential, which the analysis plots
  // the current against.
  StimChannelRecord* e = channels[1];
  e->DacMode = 0;
  e->DacChannel = 0;
  e->StimToDacID = 0;
  e->SetLastSegAmpl = false;
  e->AdcMode = 1;
  e->AdcChannel = Settings_Setup.VoltageIn;
  std::memset(e->AdcUnit, 0, sizeof e->AdcUnit);
  Assign_Strings(e->AdcUnit, std::string_view("V"));
  std::memset(e->BuildInstruction, 0, sizeof e->BuildInstruction);
  e->Write = true;
  e->RelXSegment = 3;
  e->RelYSegment = 3;
  e->LinkChannel = 1;
  // Copies the finished segments so that both channels share one timing; it has to follow the loop
  // that fills the first channel.
  for (int32_t k = 1; k <= count; ++k)
    *static_cast<StimSegmentRecord*>(Get_Tree(e, k)) =
        *static_cast<StimSegmentRecord*>(Get_Tree(c, k));

  mf::RedrawEditor(s);
  if (ProgramKind_StimBase == PotentiostatKind_StimBase) {
    char message[256] = "";
    // A failure without a message does not stop the build; only one with text is shown and ends
    // it.
    if (!SetAutoSample_Amplifier(s, true, true, message, 255) && message[0] != '\0') {
      Alert(std::string_view(message, strnlen(message, sizeof message)));
      return nullptr;
    }
  }
  bool autoRangingBefore = false, stimRangingBefore = false;
  if (autoRanging) {
    // The setters return the earlier setting, which ResetAfterAcquisition_18 later passes back to
    // them.
    autoRangingBefore = SetAutoRanging_Amplifier(false);
    stimRangingBefore = SetStimRanging_Amplifier(p.CvRange != 0);
  }
  if (!mf::Validate(s)) {
    p.CvDur = 0;
    return nullptr;
  }
  // Taken from the validated sequence; the editor shows this value as the total length.
  p.CvDur = TotalSeriesDuration_StimDecode(s);
  if (autoRanging) {
    OldAutoRanging_3 = autoRangingBefore;
    OldAutoRangingDefined_2 = true;
    OldStimRanging_5 = stimRangingBefore;
    OldStimRangingDefined_4 = true;
  }
  return s;
}

// The bounds of a peak function: the fractions of the leg at which the range's potentials lie.
void PeakBounds(AnalysisFunctionRecord& f, const CvParams& p, bool anodic) {
  const double r1 = p.CvRev1, r2 = p.CvRev2;
  const double from = anodic ? p.AMin : p.CMin;
  const double to = anodic ? p.AMax : p.CMax;
  auto bound = [&](double e) {
    if (anodic) return r2 > r1 ? (r1 - e) / (r1 - r2) : (r2 - e) / (r2 - r1);
    return r2 > r1 ? (e - r2) / (r1 - r2) : (e - r1) / (r2 - r1);
  };
  // Offset 0 goes with fractions counted from CvRev1, where segment 3 starts, and offset 1 with
  // fractions counted from CvRev2, where segment 4 starts. With CvRev1 = -0.5 V and CvRev2 = 0.5
  // V, an anodic range of 0 to 0.25 V gives offset 0 and the bounds 0.5 and 0.75.
  f.YSegmentOffset = anodic == (r2 > r1) ? 0 : 1;
  f.LeftBound = bound(from);
  f.RightBound = bound(to);
  // Potentials outside the reversal potentials give fractions below 0 or above 1, which are cut to
  // the ends of the leg.
  CheckBounds_16(f);
}

// Puts back what the last build with auto ranging switched. Clearing each flag makes a second call
// do nothing, so the end of a series and a break may both call it.
void ResetAfterAcquisition_18() {
  if (OldAutoRangingDefined_2) {
    (void)SetAutoRanging_Amplifier(OldAutoRanging_3);
    OldAutoRangingDefined_2 = false;
  }
  if (OldStimRangingDefined_4) {
    (void)SetStimRanging_Amplifier(OldStimRanging_5);
    OldStimRangingDefined_4 = false;
  }
}

// The nearest REPEAT before the event at its nesting level; nil when there is none.
ProtocolEventRecord* PrecedingRepeat(ProtocolEventRecord* event) {
  // Entries count from 1 and the search position from 0, so the event just before entry 5 is at
  // position 3. The first entry has nothing before it.
  const int32_t entry = GetEntry_Tree(event);
  if (entry <= 1) return nullptr;
  int32_t position = entry - 2;
  bool sweepSeen = false;
  return FindPreviousEvent_ProtProcs(position, event->Level, qm::ProtKind::Repeat, false, false, false,
                                     sweepSeen);
}

// The owner must be exactly "CV". The length is bounded by the field because a full field need not
// end in a zero byte.
bool IsCvRepeat(const ProtocolEventRecord* repeat) {
  return repeat != nullptr &&
         std::string_view(repeat->Params.Repeat.Owner,
                          strnlen(repeat->Params.Repeat.Owner, sizeof repeat->Params.Repeat.Owner)) ==
             "CV";
}

// Lets the amplifier adapt its range to the series' extremes; a changed range repeats the CV
// (AutoRangeAfterAcquisition_19).
void AutoRangeAfterAcquisition_19(CvParams& cv, RepeatParams& repeat) {
  if (AdaptRange_Amplifier(cv.CvIMax, cv.CvIMin, cv.CvDebug != 0)) {
    if (auto* series = static_cast<SeriesRecord*>(AqDescr_StimRun.Series)) {
      SetStore_Tree(series, false);
      // The "#" marks a series that was superseded by a repeat; testing for it first keeps a label
      // from getting the mark twice. A label that fills the field loses its last character to the
      // mark.
      if (Storing_FileIO() && series->Label[0] != '#') {
        const std::string label =
            "#" + std::string(series->Label, strnlen(series->Label, sizeof series->Label));
        std::memset(series->Label, 0, sizeof series->Label);
        Assign_Strings(series->Label, std::string_view(label).substr(0, sizeof series->Label - 1));
      }
    }
    // Starts the pass count over; StartSequence_CV_Method resets the extremes while the count is
    // at most 1.
    repeat.PassCount = 0;
  } else {
    // The range fits: clearing the flag makes GetPrecedingRepeatEvent_CV_Method return false from
    // here on, and the repeat count is set to the passes already made.
    repeat.RepeatSpare = 0;
    repeat.RepeatCount = repeat.PassCount;
  }
}

}  // namespace

// Without build the result is nil even when all is well, so nil means failure only when a build
// was asked for. The corrections stay in the caller's parameters in both cases.
StimulationRecord* CheckParameters_CV_Method(CvParams& p, bool build, bool autoRanging) {
  if (p.CvCycles < 1) p.CvCycles = 1;
  // Auto ranging and keeping the last potential exclude each other, and auto ranging wins.
  if (p.CvRange != 0) p.CvKeep = 0;
  p.CvRate = std::fabs(p.CvRate);
  const double s = p.CvRev1 > p.CvRev2 ? 1.0 : -1.0;
  // The negated test also catches NaN. The rate divides every ramp's duration later on, so it must
  // not be 0.
  if (!(p.CvRate >= 1e-6)) {
    Alert("Cyclic Voltammetry: Scan rate must be >= 1us.");
    p.CvRate = 1e-6;
  }
  // The rate is above 0 by now, so the sign comes from s alone and the two ranges are put in
  // opposite orders.
  CheckPeakBounds_13(-s * p.CvRate, p.AMin, p.AMax);
  CheckPeakBounds_13(s * p.CvRate, p.CMin, p.CMax);
  if (!build) return nullptr;
  StimulationRecord* sequence = CreateSequence_12(p, autoRanging);
  // Covers the build failures that leave CvDur untouched, so that no length of an earlier sequence
  // remains.
  if (sequence == nullptr) p.CvDur = 0;
  return sequence;
}

// The function numbers are fixed by their users: the graph refers to 1 and 2, each peak position
// to its peak, and AfterSweepAcquisition_CV_Method reads 8 and 9. Renumbering one means changing
// these places too.
bool CreateAnalysis_CV_Method(ProtocolEventRecord* event) {
  const CvParams& p = event->Params.Cv;
  mf::AnalysisMessages messages{};
  messages.noPool = "Cyclic Voltammetry: Analysis pool has not been created.";
  messages.noMethod = "Cyclic Voltammetry: Error creating analysis method. ";
  messages.noFunction[0] = "Cyclic Voltammetry: Error creating analysis functions. ";
  bool isNew = false;
  AnalysisMethodRecord* m = mf::PrepareMethod(kName, messages, isNew);
  if (m == nullptr || !mf::PrepareFunctions(m, 9, messages)) return false;

  AnalysisGraphRecord& g = m->Graphs[0];
  Assign_Strings(g.Header, std::string_view("Cyclic Voltammetry"));
  g.Active = true;
  g.XScaling.Min = 0;
  g.XScaling.Max = 1.0;
  for (GraphScalingRecord* axis : {&g.XScaling, &g.YScaling}) {
    axis->ScaleMode = 2;
    axis->ZeroLine = axis->NiceValues = axis->Labels = true;
  }
  GraphEntryRecord& entry = g.Entries[0];
  entry.XFunction = 2;
  entry.YFunction = 1;
  entry.Color = Black_Graphics;
  entry.MarkerType = 0;
  entry.EntryOn = entry.TraceColor = true;

  const int16_t current = mf::AmplifierTrace(true, 1);
  const int16_t voltage = mf::AmplifierTrace(false, 2);
  // Defaults are filled in first, since they would overwrite the settings made afterwards; a null
  // name leaves the default one.
  auto fill = [&](int32_t n, uint8_t kind, const char* name) {
    AnalysisFunctionRecord* f = mf::Function(m, n);
    FillDefaultFunction_OnlineProcs(f, kind);
    if (name != nullptr) Assign_Strings(f->UserName, std::string_view(name));
    return f;
  };
  AnalysisFunctionRecord* iMon = fill(1, 39, "I-mon");
  iMon->TraceCount = current;
  iMon->DoFit = false;
  AnalysisFunctionRecord* eMon =
      fill(2, 39, ProgramKind_StimBase == PotentiostatKind_StimBase ? "E-mon" : "V-mon");
  eMon->TraceCount = voltage;
  eMon->DoFit = false;
  AnalysisFunctionRecord* rate = fill(3, 6, nullptr);
  rate->TraceCount = current;
  rate->ToNotebook = true;
  // The peaks: the current's extremum on its leg and the potential where it lies.
  const struct {
    int32_t peak;
    uint8_t peakKind;
    const char* peakName;
    uint8_t positionKind;
    const char* positionName;
    bool anodic;
  } peaks[2] = {{4, 8, "I-Peak_a", 104, "E-Peak_a", true},
                {6, 9, "I-Peak_c", 103, "E-Peak_c", false}};
  for (const auto& k : peaks) {
    AnalysisFunctionRecord* peak = fill(k.peak, k.peakKind, k.peakName);
    peak->TraceCount = current;
    peak->Baseline = p.BCursors;
    peak->CursorMode = 0;
    peak->DoFit = false;
    peak->ToNotebook = true;
    // Must come before the position function copies the bounds and the segment offset, so that
    // both look at the same stretch of the leg.
    PeakBounds(*peak, p, k.anodic);
    AnalysisFunctionRecord* position = fill(k.peak + 1, k.positionKind, k.positionName);
    position->RightOperand = voltage;
    position->ToNotebook = true;
    position->TraceCount = peak->TraceCount;
    position->Baseline = peak->Baseline;
    position->CursorMode = peak->CursorMode;
    position->DoFit = peak->DoFit;
    position->LeftBound = peak->LeftBound;
    position->RightBound = peak->RightBound;
    position->YSegmentOffset = peak->YSegmentOffset;
    // Ties the position to its peak by number: function 5 to 4, and function 7 to 6.
    position->CursorSource = uint8_t(k.peak);
  }
  // These two supply the extremes for auto ranging; they reach the notebook only while the
  // amplifier's debugging is on.
  for (const auto& [n, kind, name] :
       {std::tuple{8, uint8_t(8), "CV-max"}, std::tuple{9, uint8_t(9), "CV-min"}}) {
    AnalysisFunctionRecord* f = fill(n, kind, name);
    f->DoFit = true;
    f->ToNotebook = DebugOn_Amplifier();
    f->CursorMode = 1;
    f->TraceCount = current;
  }
  mf::FinishMethod(m, 9, isNew);
  return true;
}

StimulationRecord* StartSequence_CV_Method(ProtocolEventRecord* event, int32_t& method) {
  // Stays 0 on every failure; the tag is handed out only after the analysis method exists.
  method = 0;
  if (event == nullptr) return nullptr;
  CvParams& p = event->Params.Cv;
  mf::PrepareStart();
  StimulationRecord* s = CheckParameters_CV_Method(p, true, p.CvRange != 0);
  // Runs even when the build failed, because the parameters may have been corrected before that.
  mf::ShowCorrectedParameters();
  if (s == nullptr) return nullptr;
  ProtocolEventRecord* repeat = PrecedingRepeat(event);
  // Only the first pass resets the extremes; later passes go on widening those already found.
  if (IsCvRepeat(repeat) && repeat->Params.Repeat.PassCount <= 1) {
    // The extremes start beyond every current: the first sweep sets both.
    p.CvIMax = std::bit_cast<double>(0xFFEFFFFFFFFFFFF6ull);
    p.CvIMin = std::bit_cast<double>(0x7FEFFFFFFFFFFFF6ull);
    // This flag is what GetPrecedingRepeatEvent_CV_Method tests for, so the extremes are tracked
    // only for events with auto ranging.
    repeat->Params.Repeat.RepeatSpare = p.CvRange != 0 ? 1 : 0;
    repeat->Params.Repeat.RepeatCount = 1;
  }
  int32_t tag = 0;
  if (!mf::AddToMethodList(event, "Cyclic Voltammetry: Error decoding event.", tag))
    return nullptr;
  if (!CreateAnalysis_CV_Method(event)) return nullptr;
  method = tag;
  return s;
}

// Both pointers are nil whenever the result is false, and they point into the protocol's own event
// records otherwise, so writes through them change the events.
bool GetPrecedingRepeatEvent_CV_Method(CvParams*& cv, RepeatParams*& repeat) {
  cv = nullptr;
  repeat = nullptr;
  ProtocolEventRecord* e = mf::RunningEvent();
  if (e == nullptr || e->Kind != qm::ProtKind::Cv || e->Params.Cv.CvRange == 0) return false;
  ProtocolEventRecord* r = PrecedingRepeat(e);
  if (!IsCvRepeat(r) || r->Params.Repeat.RepeatSpare != 1) return false;
  cv = &e->Params.Cv;
  repeat = &r->Params.Repeat;
  return true;
}

void AfterSweepAcquisition_CV_Method() {
  CvParams* cv = nullptr;
  RepeatParams* repeat = nullptr;
  if (!GetPrecedingRepeatEvent_CV_Method(cv, repeat)) return;
  double high = 0, low = 0;
  if (cv->CvRange != 0 && DataBreak_Continuous()) {
    // A sweep that was broken off has no usable extremes, so values beyond the range stand in on
    // both sides: a limit of 1 uA enters as 2 uA and -2 uA.
    high = 2.0 * MaxImonCurrent_Amplifier();
    low = -high;
  } else {
    high = GetLastResult_OnlineRun(8);
    low = GetLastResult_OnlineRun(9);
  }
  // fmax and fmin pass over a NaN result, so a sweep without a valid extreme leaves the stored
  // ones as they are.
  cv->CvIMax = std::fmax(cv->CvIMax, high);
  cv->CvIMin = std::fmin(cv->CvIMin, low);
}

// The range is adapted only inside a matching REPEAT, but the former ranging is put back after
// every series.
void AfterSeriesAcquisition_CV_Method() {
  CvParams* cv = nullptr;
  RepeatParams* repeat = nullptr;
  if (GetPrecedingRepeatEvent_CV_Method(cv, repeat)) AutoRangeAfterAcquisition_19(*cv, *repeat);
  ResetAfterAcquisition_18();
}

void AfterBreak_CV_Method() { ResetAfterAcquisition_18(); }

void GetTotLength_CV_Method(const ProtocolEventRecord* event, char* text, int high) {
  const double total = event != nullptr ? event->Params.Cv.CvDur : 0.0;
  std::string out = "--:--:--";
  // Zero, negative, NaN and infinite lengths keep the dashes. 75.4 s gives "00:01:15", and 59.25 s
  // gives "00:00:59.250".
  if (total > 0 && std::isfinite(total)) {
    const double whole = std::floor(total);
    const long seconds = long(whole);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    out = buffer;
    if (total < 60) {
      // Capped at 999 because a fraction such as 0.9996 would round to 1000 and print four digits.
      std::snprintf(buffer, sizeof buffer, ".%03d",
                    std::min(999, int(std::lround((total - whole) * 1000))));
      out += buffer;
    }
  }
  // The last argument is the index of the last character, not the length.
  Assign_Strings(text, high, out.c_str(), int(out.size()) - 1);
}

// Does nothing while the user is still choosing a value. The sequence is rebuilt only once the
// input is finished, and without auto ranging, so that editing never switches the amplifier's
// ranging.
void CheckInput_CV_Method() {
  const auto mode = GetSelectionMode_ModDialog();
  if (mode == kStillSelecting || Event_ProtBase == nullptr || Event_ProtBase->Kind != qm::ProtKind::Cv) return;
  (void)CheckParameters_CV_Method(Event_ProtBase->Params.Cv, mode == kSelectionFinished, false);
  EnableItems_CV_Method();
  qm::RunServices.updateEvents();
}

namespace {

// The protocol editor's CV event, or nil when the editor shows none.
const ProtocolEventRecord* EditorCvEvent() {
  return Dialog_ProtDialog.Open ? mf::CurrentEventOf(qm::ProtKind::Cv) : nullptr;
}

}  // namespace

// The items for keeping the last potential and for auto ranging lock each other out, in line with
// the correction in CheckParameters_CV_Method; the states are read after that correction.
void EnableItems_CV_Method() {
  const ProtocolEventRecord* e = EditorCvEvent();
  if (e == nullptr) return;
  const CvParams& p = e->Params.Cv;
  // A hidden item stays disabled.
  auto enable = [](int32_t n, bool on) {
    if (DialogItem* item = qm::dialog::ItemOf(&Dialog_ProtDialog, n))
      item->Enabled = on && item->Visible;
  };
  enable(380, p.UseEInit == 0);  // "CVStartPot"
  enable(392, p.CvRange == 0);   // "CVKeep": auto ranging changes the range at the end itself
  enable(393, p.CvKeep == 0);    // "CVAutoRanging"
  // The increments act only from the second cycle on.
  for (int32_t n : {384, 385, 386}) enable(n, p.CvCycles > 1);  // "CVScanIncrItem", "CVRevPotIncr1/2"
}

// Shows the length stored by the last build and computes nothing itself, so it changes only when a
// build succeeds or fails.
void UpdateTotLength_CV_Method() {
  const ProtocolEventRecord* e = EditorCvEvent();
  DialogItem* item = qm::dialog::ItemOf(&Dialog_ProtDialog, 397);  // "CVTotLength"
  if (e == nullptr || item == nullptr || !item->Visible) return;
  // 33 bytes match the highest index, 32, passed in the next call.
  char text[33] = "";
  GetTotLength_CV_Method(e, text, 32);
  if (text[0] == 0) Assign_Strings(text, "--:--:--");
  Assign_Strings(item->Text, 79, text, int(std::strlen(text)) - 1);
}

// With both flags cleared, a reset before the first series leaves the amplifier's settings alone.
void InitModule_CV_Method() {
  OldAutoRangingDefined_2 = OldAutoRanging_3 = false;
  OldStimRangingDefined_4 = OldStimRanging_5 = false;
  qm::InstallMethodFrameHooks();
}
