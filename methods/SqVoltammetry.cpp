/*
 * Runs a square wave on top of a linear scan, takes the current in both half cycles and plots the
 * difference against the mean potential. The parameter check comes first: it fits the wave period
 * to the sampling clock, adjusts the scan rate to match and, for a build, hands the timing to the
 * sequence builder. The builder puts the chosen trace numbers into a shared array that the
 * analysis setup reads, so a start builds the sequence before the analysis. The editor procedures
 * convert entries such as frequency or step height into the same parameters and then rerun the
 * check.
 */
#include "SqVoltammetry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "DataTreeRecords.h"
#include "InputDialog.h"
#include "MethodFrame.h"
#include "MethodHooks.h"
#include "ModDialog.h"
#include "OnlineProcs.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "ProtBase.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "Tree.h"
#include "DialogUt.h"
#include "Graphics.h"

namespace mf = qm::method_frame;

// Indexed by the method's trace: 0 measured current, 1 measured voltage, 2 forward current, 3
// reverse current, 4 difference, 5 mean potential. A 0 means not chosen yet; the last slot gets no
// number here.
int32_t TraceIds_SqVoltammetry[7] = {};
// Editor values derived from the event. The Update functions fill them in, and the Check functions
// turn the frequency and the increment back into the period SwvTau.
double WaveFrequence_SqVoltammetry = 0;
double PotIncrement_SqVoltammetry = 0;
double TotLength_SqVoltammetry = 0;

namespace {

constexpr const char* kName = "SWV";
// Also the compression factor of the computed channels, so each of their points stands for one
// wave period. Half a period is 50 samples, a number the window arithmetic below relies on.
constexpr int32_t kSamplesPerCycle = 100;
// Trace kinds of the computed result channels (their AD channel numbers).
constexpr int16_t kDiffKind = 91;
constexpr int16_t kMeanKind = 92;
// The trace-kind class of the method's named traces in the trace properties.
constexpr int32_t kSwvTraceClass = 11;

void Alert(std::string_view text) { OK_Alert(text); }

bool Potentiostat() { return ProgramKind_StimBase == PotentiostatKind_StimBase; }

// False for zero, infinity and NaN, the results that a scan without extent or length leads to; the
// timing loop then tries again.
bool Valid(double x) { return std::isfinite(x) && x != 0; }

// Halves go away from zero.
int32_t Nearest(double x) { return int32_t(std::lround(x)); }

// What a check hands on to the sequence build.
struct Timing {
  // The check leaves period at exactly 100 intervals and scanTime at a whole number of periods.
  double scanTime = 0;
  double interval = 0;
  double period = 0;
};

// Tells whether another trace already took this number. Unchosen slots hold 0 and so do not match
// the numbers from 1 up that the search asks about.
bool ExistsInChannelList_26(int32_t id) {
  for (int32_t k = 0; k < 7; ++k)
    if (TraceIds_SqVoltammetry[k] == id) return true;
  return false;
}

// An entry of the trace properties that nothing is assigned to.
bool IsFreeTraceID_25(int32_t id) {
  return id >= 1 && id < kTraceSlots_Setup && Settings_Setup.TcKind[id] == 0;
}

// The trace count for the method's trace t: the one the trace properties give its kind, else
// the unassigned one at the first free position from t + 1 on, else any unassigned one not yet
// taken.
int32_t TraceKind_to_TraceID_27(int32_t t) {
  // Current and voltage come in pairs per amplifier: index 2 gives 4 for the current and 5 for the
  // voltage. The computed traces 2 to 5 become 0 to 3 in the method's own class.
  const int32_t amplifier = State_StimBase.AmplifierIndex;
  int32_t kind = 1, enumerator = 0;
  if (t == 0) enumerator = 2 * amplifier;
  else if (t == 1) enumerator = 2 * amplifier + 1;
  else {
    kind = kSwvTraceClass;
    enumerator = t - 2;
  }
  int32_t first = t + 1;
  while (ExistsInChannelList_26(first)) ++first;
  const int32_t found = GetTraceIndex_DialogUt(kind, enumerator, first - 1);
  // A number from the trace properties counts only if no earlier trace of this method has it;
  // otherwise the search goes on among the unassigned ones.
  if (found >= 1 && !ExistsInChannelList_26(found)) return found;
  for (int32_t id = t + 1; id <= 32; ++id)
    if (IsFreeTraceID_25(id) && !ExistsInChannelList_26(id)) return id;
  return found >= 1 ? found : first;
}

void ChooseTraceIds() {
  // Cleared first, because each choice treats the numbers in the array as taken; those of an
  // earlier build would push the new ones aside.
  std::fill(std::begin(TraceIds_SqVoltammetry), std::end(TraceIds_SqVoltammetry), 0);
  for (int32_t t = 0; t <= 5; ++t) TraceIds_SqVoltammetry[t] = TraceKind_to_TraceID_27(t);
}

// ";Name="..." ,Tcount=n,TcKind(11,k)" for the method's named trace k.
void AppendTraceIdAndKind_24(std::string& text, int32_t k, int32_t id) {
  // The name is appended to the buffer, so the buffer has to start empty. For k = 2 and id 5 the
  // text grows by ;Name="I-diff",Tcount=5,TcKind(11,2).
  char name[64] = "";
  AppendName_SqVoltammetry(k, name, int(sizeof name) - 1);
  text += ";Name=\"";
  text += name;
  text += "\",Tcount=" + std::to_string(id) + ",TcKind(" + std::to_string(kSwvTraceClass) + "," +
          std::to_string(k) + ")";
}

// The left cursor holds its place and the right one gives way. The limit b is applied last, so it
// wins over the gap of 0.001.
void CheckLeftBound_31(double a, double b, double& left, double& right) {
  left = std::max(left, a);
  right = std::max(right, left + 0.001);
  right = std::min(right, b);
}

// The mirror case: the right cursor holds its place, the left one moves, and the limit a wins over
// the gap.
void CheckRightBound_32(double a, double b, double& left, double& right) {
  right = std::min(right, b);
  left = std::min(left, right - 0.001);
  left = std::max(left, a);
}

void DoCheckCursors_33(SqrVoltammParams& p, bool leftFirst) {
  const double a = p.SwvFrom, b = p.SwvTo;
  if (leftFirst) {
    CheckLeftBound_31(a, b, p.Peak1Low, p.Peak1High);
    CheckLeftBound_31(a, b, p.Peak2Low, p.Peak2High);
    CheckRightBound_32(a, b, p.Peak1Low, p.Peak1High);
    CheckRightBound_32(a, b, p.Peak2Low, p.Peak2High);
  } else {
    CheckRightBound_32(a, b, p.Peak1Low, p.Peak1High);
    CheckRightBound_32(a, b, p.Peak2Low, p.Peak2High);
    CheckLeftBound_31(a, b, p.Peak1Low, p.Peak1High);
    CheckLeftBound_31(a, b, p.Peak2Low, p.Peak2High);
  }
}

// The interval on the interface's clock; the "SWV" stimulation (when there is one) stands for
// the channel lists the interval is sampled with.
double RoundInterval(StimulationRecord* s, double interval) {
  // An unusable interval goes through unchanged, so that the caller's timing loop sees the bad
  // result and retries. A rounding that gives no positive, finite value is dropped in favour of
  // the requested interval.
  if (s == nullptr || !(interval > 0) || !std::isfinite(interval)) return interval;
  const double rounded = mf::RoundedInterval(s, interval);
  return rounded > 0 && std::isfinite(rounded) ? rounded : interval;
}

// Builds the stimulation "SWV" (CreateSequence_28).
StimulationRecord* CreateSequence_28(SqrVoltammParams& p, const Timing& timing) {
  ChooseTraceIds();
  const int32_t* id = TraceIds_SqVoltammetry;
  StimulationRecord* s = mf::FindOrAppendStimulation(kName);
  if (s == nullptr) {
    Alert("Square Wave Voltammetry: creating stimulus failed.");
    return nullptr;
  }
  FillDefaultStimulation_PgfPool(s, kName);
  // Each cycle is one sweep. The count is raised in the caller's parameters, not just in the
  // stimulation.
  if (p.SwvCycles < 1) p.SwvCycles = 1;
  std::memset(s->AnalysisName, 0, sizeof s->AnalysisName);
  Assign_Strings(s->AnalysisName, std::string_view(kName));
  s->SampleInterval = timing.interval;
  s->NumberSweeps = p.SwvCycles;
  s->NumberLeaks = 0;
  s->FilterFactor = 3.0;
  s->GapFreeMode = true;

  // The channels to make, by trace. The difference needs both half-cycle currents, so IDiff brings
  // in traces 2 and 3 as well as the mean potential. Whether a channel is stored is decided
  // separately by Write below.
  const bool made[6] = {true,
                        true,
                        p.IForw != 0 || p.IDiff != 0,
                        p.IRev != 0 || p.IDiff != 0,
                        p.IDiff != 0,
                        p.EMean != 0 || p.IForw != 0 || p.IRev != 0 || p.IDiff != 0};
  const double width = p.SwvRight - p.SwvLeft;
  // The sampling window is given in fractions of a half period. With SwvLeft 0.7 and SwvRight 0.9
  // the width is 0.2, so 90 of the 100 samples are skipped and 10 remain, a fifth of the 50 in a
  // half period.
  const int32_t skip = Nearest(kSamplesPerCycle * (1.0 - 0.5 * width));
  int32_t channels = 0;
  for (int32_t t = 0; t <= 5; ++t) {
    // Channels are numbered without gaps, so a trace that is left out moves the later ones down;
    // channel numbers must not be derived from t.
    if (!made[t]) continue;
    auto* c = static_cast<StimChannelRecord*>(mf::ChildOrAppend(s, channels + 1));
    if (c == nullptr) {
      Alert("Square Wave Voltammetry: creating channel failed.");
      return nullptr;
    }
    ++channels;
    FillDefaultChannel_PgfPool(c);
    if (t == 0) {
      c->DacMode = 1;
      c->DacChannel = int16_t(Settings_Setup.HoldOut);
      c->SetLastSegAmpl = p.SwvKeep != 0;
      c->StimToDacID = uint16_t(StimScaleBit_Stim | (p.SwvRel != 0 ? RelativeBit_Stim : 0));
      c->SquareMode = 0;
      // The wave swings by SwvAmpl to either side in two equal halves, and the scan advances by
      // rate times period: 0.1 V/s and 0.05 s give steps of 5 mV.
      c->SquareCycle = timing.period;
      c->SquarePosAmpl = p.SwvAmpl;
      c->SquareNegAmpl = -p.SwvAmpl;
      c->SquareDurFactor = 0.5;
      c->SquareIncrement = p.SwvRate * timing.period;
      c->SquarePosSource = 0;
      c->SquareNegSource = 0;
    } else {
      c->DacMode = 0;
      c->DacChannel = 0;
      c->StimToDacID = 0;
    }
    c->CompressionFactor = 1;
    c->CompressionSkip = 0;
    c->CompressionOffset = 0;
    c->CompressionMode = 0;
    c->RelXSegment = 1;
    c->RelYSegment = 1;
    // Ties each channel to channel 1, which carries the square wave.
    c->LinkChannel = 1;
    c->LeakOn = false;

    // Traces 2 and 3 read the same current input as trace 0, and trace 5 the same voltage input as
    // trace 1, but compressed to one point per period. Trace 4 has no input of its own and is
    // calculated from traces 2 and 3.
    const bool current = t == 0 || t == 2 || t == 3 || t == 4;
    c->AdcMode = t == 4 ? 4 : 1;
    const int32_t input = current ? Settings_Setup.CurrentIn : Settings_Setup.VoltageIn;
    c->AdcChannel = int16_t(t == 4 ? kDiffKind : input);
    std::memset(c->AdcUnit, 0, sizeof c->AdcUnit);
    Assign_Strings(c->AdcUnit, std::string_view(current ? "A" : "V"));
    // The flags of the four measured traces decide about storage only; the difference and the mean
    // potential are stored regardless.
    const uint8_t keep[6] = {p.IMon, p.EMon, p.IForw, p.IRev, 1, 1};
    c->Write = keep[t] != 0;
    if (t >= 2) {
      c->CompressionFactor = kSamplesPerCycle;
      c->CompressionMode = 3;
    }
    if (t == 2 || t == 3) {
      c->CompressionSkip = skip;
      // Places the window's right edge, counted back from the end of the period. With SwvRight 0.9
      // the offsets are -55 for the forward and -5 for the reverse current, samples 45 and 95.
      // They lie half a period apart, so both currents are taken at the same point of their half
      // cycle.
      c->CompressionOffset = -Nearest(50.0 * ((t == 2 ? 2.0 : 1.0) - p.SwvRight));
    }
    std::string build;
    switch (t) {
      case 0: build = ";Tcount=" + std::to_string(id[0]) + ",Flush"; break;
      case 1: build = ";Tcount=" + std::to_string(id[1]); break;
      case 2: AppendTraceIdAndKind_24(build, 0, id[2]); break;
      case 3: AppendTraceIdAndKind_24(build, 1, id[3]); break;
      case 4:
        // With trace numbers 3 and 4 the text starts with T3-T4, forward minus reverse. The
        // formula has to come first, as the helper continues with a semicolon and the properties.
        build = "T" + std::to_string(id[2]) + "-T" + std::to_string(id[3]);
        AppendTraceIdAndKind_24(build, 2, id[4]);
        build += ",Yrange(" + std::to_string(id[0]) + ",1)";
        break;
      default:
        AppendTraceIdAndKind_24(build, 3, id[5]);
        build += ",Yrange(" + std::to_string(id[1]) + ",1)";
        break;
    }
    std::memset(c->BuildInstruction, 0, sizeof c->BuildInstruction);
    Assign_Strings(c->BuildInstruction, std::string_view(build));

    // A scan is one square segment; the closing segment holds the end potential.
    StimSegmentRecord* segments[2] = {};
    for (int32_t k = 1; k <= 2; ++k) {
      segments[k - 1] = static_cast<StimSegmentRecord*>(mf::ChildOrAppend(c, k));
      if (segments[k - 1] == nullptr) {
        Alert("Square Wave Voltammetry: creating segment failed.");
        return nullptr;
      }
    }
    // Both segments exist before either is fetched for filling, so these pointers come from the
    // finished channel.
    StimSegmentRecord* scan = static_cast<StimSegmentRecord*>(Get_Tree(c, 1));
    StimSegmentRecord* last = static_cast<StimSegmentRecord*>(Get_Tree(c, 2));
    FillDefaultStimSegment_PgfPool(s, scan);
    FillDefaultStimSegment_PgfPool(s, last);
    scan->Class = SegmentClass::Square;
    scan->Voltage = p.SwvFrom;
    scan->Duration = timing.scanTime;
    scan->ScanRate = p.SwvRate;
    last->Class = SegmentClass::Constant;
    last->Voltage = p.SwvTo;
    last->Duration = 0;
    last->ScanRate = 0;
    // With SwvAlt the start and end potentials get a factor of -1 and opposite increments of the
    // full scan span. Otherwise a factor of 1 and an increment of 0 keep all sweeps alike.
    if (p.SwvAlt != 0) {
      scan->DeltaVFactor = last->DeltaVFactor = -1;
      scan->DeltaVIncrement = p.SwvFrom - p.SwvTo;
      last->DeltaVIncrement = p.SwvTo - p.SwvFrom;
    } else {
      scan->DeltaVFactor = last->DeltaVFactor = 1;
      scan->DeltaVIncrement = last->DeltaVIncrement = 0;
    }
    mf::DeleteChildrenAfter(c, 2);
  }
  // The stimulation is reused by name, so any channels it held beyond those just made are removed.
  mf::DeleteChildrenAfter(s, channels);
  mf::RedrawEditor(s);
  return mf::Validate(s) ? s : nullptr;
}

// Checks and corrects the parameters (CheckParameters_29).
StimulationRecord* CheckParameters_29(SqrVoltammParams& p, bool build) {
  // Switched on whatever the event says, because the analysis plots exactly these two traces.
  p.IDiff = 1;
  p.EMean = 1;
  // The rate is a divisor below, so the user is asked until it is not zero; cancelling ends the
  // check with nil.
  while (p.SwvRate == 0) {
    double rate = p.SwvRate;
    if (!One_InputDialog("Square Wave Voltammetry", "Scan Rate cannot be zero", &rate,
                         kInputLongReal))
      return nullptr;
    p.SwvRate = rate;
  }
  // The interval is sampled with the channel lists of the "SWV" stimulation.
  StimulationRecord* pool =
      build ? mf::FindOrAppendStimulation(kName) : FindSequence_PgfProcs(kName);
  // Only a build needs the stimulation. A plain check may go on without one, and RoundInterval
  // then leaves the interval unrounded.
  if (build && pool == nullptr) {
    Alert("Square Wave Voltammetry: creating stimulus failed.");
    return nullptr;
  }
  Timing timing;
  // A further pass follows only if the rate or period came out as zero, infinite or NaN. With
  // SwvFrom equal to SwvTo there are no cycles and the period is 0 / 0. The first retry sets the
  // rate to 1 and fails again; the next also sets the range to 0 to 0.1 and succeeds with one
  // period of about 0.1 s.
  for (int32_t attempt = 0; attempt <= 3; ++attempt) {
    const double total = std::fabs((p.SwvTo - p.SwvFrom) / p.SwvRate);
    double period = std::max(p.SwvTau, 0.0005);
    // A whole number of periods has to fill the scan. From 0 to 1 V at 0.1 V/s with a period of
    // 0.3 s, 10 s hold 33 periods of 0.30303 s. If the clock turned the interval into 3 ms, the
    // period would be 0.3 s, the scan 9.9 s and the rate 0.10101 V/s: the potentials stay and the
    // rate gives way.
    const double cycles = std::round(total / period);
    period = total / cycles;
    timing.interval = RoundInterval(pool, period / kSamplesPerCycle);
    period = kSamplesPerCycle * timing.interval;
    timing.scanTime = period * cycles;
    p.SwvTau = period;
    // Taken from the signed span, so a downward scan gets a negative rate whatever sign was
    // entered.
    p.SwvRate = (p.SwvTo - p.SwvFrom) / timing.scanTime;
    timing.period = period;
    if (attempt == 3 || (Valid(p.SwvRate) && Valid(p.SwvTau))) break;
    if (attempt >= 1) {
      p.SwvFrom = 0;
      p.SwvTo = 0.1;
    }
    p.SwvRate = 1;
    p.SwvTau = std::fabs(p.SwvFrom - p.SwvTo) / 1.0;
  }
  // Keeps the window inside the half period and at least 0.02 wide, one of its 50 samples. As the
  // left edge stops at 0.98, widening to the right cannot pass 1.0.
  p.SwvLeft = std::clamp(p.SwvLeft, 0.0, 0.98);
  p.SwvRight = std::clamp(p.SwvRight, 0.02, 1.0);
  p.SwvRight = std::max(p.SwvRight, p.SwvLeft + 0.02);
  DoCheckCursors_33(p, true);
  // Nil here does not mean failure; a plain check has no sequence to return.
  if (!build) return nullptr;
  return CreateSequence_28(p, timing);
}

// Builds peak function n of the method: the extremum of the difference current, or where along
// the mean potential it lies (CreatePeakFunction_30).
AnalysisFunctionRecord* CreatePeakFunction_30(AnalysisMethodRecord* m, int32_t n, bool current,
                                              const char* suffix) {
  std::string name = current ? "I-peak" : (Potentiostat() ? "E-peak" : "V-peak");
  name += suffix;
  const std::string failure = "Square Wave Voltametry: Error creating analysis function \"" +
                              name + "\". ";
  mf::AnalysisMessages messages{};
  messages.noPool = "";
  messages.noMethod = "";
  messages.noFunction[0] = failure.c_str();
  if (!mf::PrepareFunctions(m, n, messages)) return nullptr;
  AnalysisFunctionRecord* f = mf::Function(m, n);
  // Both kinds search the difference trace. The one for the position also takes the mean potential
  // trace as its right operand, so the trace numbers must have been chosen before.
  if (current) {
    FillDefaultFunction_OnlineProcs(f, 7);
  } else {
    FillDefaultFunction_OnlineProcs(f, 53);
    f->RightOperand = int16_t(TraceIds_SqVoltammetry[5]);
  }
  std::memset(f->UserName, 0, sizeof f->UserName);
  Assign_Strings(f->UserName, std::string_view(name));
  f->CursorMode = 1;
  f->DoFit = false;
  f->ToNotebook = true;
  f->TraceCount = int16_t(TraceIds_SqVoltammetry[4]);
  f->Baseline = 0;
  return f;
}

// The SWV event the protocol editor shows, or nil.
ProtocolEventRecord* EditorEvent() { return mf::CurrentEventOf(qm::ProtKind::SqrVoltamm); }

void RefreshEditor() { qm::RunServices.updateEvents(); }

// The cursor checks from the editor's cursor fields and peak popup (CheckCursors_34).
void CheckCursors_34(bool leftFirst) {
  // Moves only the peak cursors; the timing is not checked again and no sequence is built.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  ProtocolEventRecord* e = EditorEvent();
  if (e == nullptr) return;
  DoCheckCursors_33(e->Params.SqrVoltamm, leftFirst);
  RefreshEditor();
}

}  // namespace

void AppendName_SqVoltammetry(int32_t n, char* text, int high) {
  const char* name = "-";
  switch (n) {
    case 0: name = "I-forward"; break;
    case 1: name = "I-reverse"; break;
    case 2: name = "I-diff"; break;
    case 3: name = Potentiostat() ? "E-mean" : "V-mean"; break;
    case 4: name = "I-sub"; break;
    // A number without a name appends the dash.
    default: break;
  }
  // Both lengths are given as the last index, not as a size, hence the -1.
  Concat_Strings(text, high, name, int(std::strlen(name)) - 1);
}

StimulationRecord* CheckParameters_SqVoltammetry(SqrVoltammParams& params, bool build) {
  return CheckParameters_29(params, build);
}

bool CreateAnalysis_SqVoltammetry(ProtocolEventRecord* event) {
  if (event == nullptr) return false;
  const SqrVoltammParams& p = event->Params.SqrVoltamm;
  // Without a sequence built yet, the traces are those a build would choose.
  if (TraceIds_SqVoltammetry[4] == 0) ChooseTraceIds();
  mf::AnalysisMessages messages{};
  messages.noPool = "Square Wave Voltametry: Analysis pool has not been created.";
  messages.noMethod = "Square Wave Voltametry: Error creating analysis method. ";
  messages.noFunction[0] = "Square Wave Voltametry: Error creating analysis function 1. ";
  messages.noFunction[1] = "Square Wave Voltametry: Error creating analysis function 1. ";
  messages.noFunction[2] = "Square Wave Voltametry: Error creating analysis function 2. ";
  bool isNew = false;
  AnalysisMethodRecord* m = mf::PrepareMethod(kName, messages, isNew);
  if (m == nullptr || !mf::PrepareFunctions(m, 2, messages)) return false;

  AnalysisGraphRecord& g = m->Graphs[0];
  std::memset(g.Header, 0, sizeof g.Header);
  Assign_Strings(g.Header, std::string_view("Square Wave Voltammogram"));
  g.Active = true;
  for (GraphScalingRecord* axis : {&g.XScaling, &g.YScaling}) {
    axis->ScaleMode = 2;
    axis->ZeroLine = axis->NiceValues = axis->Labels = true;
  }
  GraphEntryRecord& entry = g.Entries[0];
  // The voltammogram: function 2, the mean potential, along x and function 1, the difference
  // current, along y.
  entry.XFunction = 2;
  entry.YFunction = 1;
  entry.Color = Black_Graphics;
  entry.MarkerType = 0;
  entry.EntryOn = entry.TraceColor = true;

  AnalysisFunctionRecord* diff = mf::Function(m, 1);
  FillDefaultFunction_OnlineProcs(diff, 39);
  diff->DoFit = false;
  Assign_Strings(diff->UserName, std::string_view("I-diff"));
  diff->TraceCount = int16_t(TraceIds_SqVoltammetry[4]);
  AnalysisFunctionRecord* mean = mf::Function(m, 2);
  FillDefaultFunction_OnlineProcs(mean, 39);
  mean->DoFit = false;
  Assign_Strings(mean->UserName, std::string_view(Potentiostat() ? "E-mean" : "V-mean"));
  mean->TraceCount = int16_t(TraceIds_SqVoltammetry[5]);

  int32_t count = 2;
  const double span = p.SwvTo - p.SwvFrom;
  // Turns a potential into its fraction of the scan: from -0.2 V to 0.8 V, 0.3 V gives 0.5. A scan
  // without extent gives 0 instead of a division by zero.
  auto fraction = [&](double e) { return span != 0 ? (e - p.SwvFrom) / span : 0.0; };
  // A mode below 1 adds no peak functions. Mode 1 searches the whole scan, higher modes the first
  // cursor pair, and mode 3 adds the second pair, which is why only its names carry the suffixes 1
  // and 2.
  if (p.PeakMode >= 1) {
    const char* suffix = p.PeakMode == 3 ? "1" : "";
    AnalysisFunctionRecord* where = CreatePeakFunction_30(m, 3, false, suffix);
    AnalysisFunctionRecord* peak = where ? CreatePeakFunction_30(m, 4, true, suffix) : nullptr;
    if (peak == nullptr) return false;
    where = mf::Function(m, 3);
    if (p.PeakMode == 1) {
      where->Baseline = 2;
      where->LeftBound = 0;
      where->RightBound = 1;
    } else {
      where->Baseline = 0;
      where->LeftBound = fraction(p.Peak1Low);
      where->RightBound = fraction(p.Peak1High);
    }
    peak->Baseline = 0;
    // The peak current uses the same bounds as its potential, function 3, so that both describe
    // the same peak.
    peak->LeftBound = where->LeftBound;
    peak->RightBound = where->RightBound;
    peak->CursorSource = 3;
    count = 4;
  }
  // The second pair takes numbers 5 and 6; 3 and 4 are in place, as mode 3 also passes the test
  // above.
  if (p.PeakMode == 3) {
    AnalysisFunctionRecord* where = CreatePeakFunction_30(m, 5, false, "2");
    AnalysisFunctionRecord* peak = where ? CreatePeakFunction_30(m, 6, true, "2") : nullptr;
    if (peak == nullptr) return false;
    where = mf::Function(m, 5);
    where->Baseline = 0;
    where->LeftBound = fraction(p.Peak2Low);
    where->RightBound = fraction(p.Peak2High);
    peak->Baseline = 0;
    peak->LeftBound = where->LeftBound;
    peak->RightBound = where->RightBound;
    peak->CursorSource = 5;
    count = 6;
  }
  // The count is 2, 4 or 6, depending on the peak mode.
  mf::FinishMethod(m, count, isNew);
  return true;
}

StimulationRecord* StartSequence_SqVoltammetry(ProtocolEventRecord* event, int32_t& method) {
  method = 0;
  if (event == nullptr) return nullptr;
  mf::PrepareStart();
  // Has to come before the analysis: it sets the trace numbers the functions read and corrects the
  // potentials from which the cursor fractions are taken.
  StimulationRecord* s = CheckParameters_29(event->Params.SqrVoltamm, true);
  mf::ShowCorrectedParameters();
  if (s == nullptr) return nullptr;
  int32_t tag = 0;
  if (!mf::AddToMethodList(event, "Square Wave Voltametry: Error decoding event.", tag))
    return nullptr;
  if (!CreateAnalysis_SqVoltammetry(event)) return nullptr;
  method = tag;
  return s;
}

bool IsSWVTrace_SqVoltammetry(const TraceRecord& trace) {
  return (trace.DataKind & (1u << 2)) != 0 &&
         (trace.SourceNumber == kDiffKind || trace.SourceNumber == kMeanKind);
}

// Stores the wave frequency as the trace's bandwidth: a cycle of 0.05 s gives 20 Hz. The cycle is
// read from the channel the trace links to; with a link outside the stimulation the trace stays as
// it is.
void FillTraceFields_SqVoltammetry(TraceRecord* trace, void* stimulation) {
  if (trace == nullptr || stimulation == nullptr || !IsSWVTrace_SqVoltammetry(*trace)) return;
  const int32_t link = trace->DAChannel;
  if (link < 1 || link > Entries_Tree(stimulation)) return;
  const auto* source = static_cast<StimChannelRecord*>(Get_Tree(stimulation, link));
  if (source != nullptr && source->SquareCycle > 0) trace->Bandwidth = 1.0 / source->SquareCycle;
}

double GetTotLength_SqVoltammetry(const ProtocolEventRecord* event) {
  if (event == nullptr) return 0;
  const SqrVoltammParams& p = event->Params.SqrVoltamm;
  if (p.SwvRate == 0) return 0;
  // Three cycles over 1 V at 0.1 V/s take 30 s. The absolute value makes downward scans count the
  // same.
  return p.SwvCycles * std::fabs((p.SwvFrom - p.SwvTo) / p.SwvRate);
}

double GetWaveFrequence_SqVoltammetry(const ProtocolEventRecord* event) {
  if (event == nullptr || event->Params.SqrVoltamm.SwvTau == 0) return 0;
  return 1.0 / event->Params.SqrVoltamm.SwvTau;
}

double GetPotIncrement_SqVoltammetry(const ProtocolEventRecord* event) {
  if (event == nullptr) return 0;
  // The same product as the builder's SquareIncrement, and negative for a downward scan.
  return event->Params.SqrVoltamm.SwvRate * event->Params.SqrVoltamm.SwvTau;
}

void CheckInput_SqVoltammetry() {
  const auto mode = GetSelectionMode_ModDialog();
  ProtocolEventRecord* e = EditorEvent();
  // A finished selection also builds the sequence; the other modes that get past this test only
  // correct the parameters.
  if (mode == kStillSelecting || e == nullptr) return;
  (void)CheckParameters_29(e->Params.SqrVoltamm, mode == kSelectionFinished);
  RefreshEditor();
}

void CheckWaveFrequence_SqVoltammetry() {
  ProtocolEventRecord* e = EditorEvent();
  if (e == nullptr) return;
  // The lower limit rules out a division by zero and caps the period at 1000 s. The check then
  // fits the period to the scan and the clock, so the resulting frequency may differ from the one
  // entered.
  const double frequency = std::max(WaveFrequence_SqVoltammetry, 0.001);
  e->Params.SqrVoltamm.SwvTau = 1.0 / frequency;
  CheckInput_SqVoltammetry();
}

void UpdateWaveFrequence_SqVoltammetry() {
  if (ProtocolEventRecord* e = EditorEvent())
    WaveFrequence_SqVoltammetry = GetWaveFrequence_SqVoltammetry(e);
}

void CheckPotIncrement_SqVoltammetry() {
  ProtocolEventRecord* e = EditorEvent();
  if (e == nullptr) return;
  SqrVoltammParams& p = e->Params.SqrVoltamm;
  // The period is what gives way: 5 mV at 0.1 V/s makes 0.05 s. The sign of the increment is
  // dropped, and with a rate of zero the old period stays.
  if (p.SwvRate != 0) p.SwvTau = std::fabs(PotIncrement_SqVoltammetry / p.SwvRate);
  CheckInput_SqVoltammetry();
}

void UpdatePotIncrement_SqVoltammetry() {
  if (ProtocolEventRecord* e = EditorEvent())
    PotIncrement_SqVoltammetry = GetPotIncrement_SqVoltammetry(e);
}

void CheckSampleLeft_SqVoltammetry() {
  ProtocolEventRecord* e = EditorEvent();
  if (e == nullptr) return;
  SqrVoltammParams& p = e->Params.SqrVoltamm;
  // The edited left edge stays and pushes the right one; the check that follows applies the outer
  // limits. A left edge of 0.99 first gives 1.01 on the right and ends as 0.98 and 1.0.
  p.SwvRight = std::max(p.SwvRight, p.SwvLeft + 0.02);
  CheckInput_SqVoltammetry();
}

void CheckSampleRight_SqVoltammetry() {
  ProtocolEventRecord* e = EditorEvent();
  if (e == nullptr) return;
  SqrVoltammParams& p = e->Params.SqrVoltamm;
  // Here the right edge was edited, so the left one gives way.
  if (p.SwvLeft >= p.SwvRight - 0.02) p.SwvLeft = p.SwvRight - 0.02;
  CheckInput_SqVoltammetry();
}

// Only refreshes the editor; a count below 1 is raised when the sequence is built.
void SetCycles_SqVoltammetry() { RefreshEditor(); }

void UpdateTotLength_SqVoltammetry() {
  if (ProtocolEventRecord* e = EditorEvent())
    TotLength_SqVoltammetry = GetTotLength_SqVoltammetry(e);
}

void CheckCursorLeft_SqVoltammetry() { CheckCursors_34(true); }

void CheckCursorRight_SqVoltammetry() { CheckCursors_34(false); }

void AfterSweepAcquisition_SqVoltammetry() {}

void AfterSeriesAcquisition_SqVoltammetry() {}

void AfterBreak_SqVoltammetry() {}

void InitModule_SqVoltammetry() {
  // With the numbers back at 0, an analysis set up before the first build chooses its traces
  // itself.
  std::fill(std::begin(TraceIds_SqVoltammetry), std::end(TraceIds_SqVoltammetry), 0);
  WaveFrequence_SqVoltammetry = PotIncrement_SqVoltammetry = TotLength_SqVoltammetry = 0;
  qm::InstallSqVoltammetryHooks();
  qm::InstallMethodFrameHooks();
}
