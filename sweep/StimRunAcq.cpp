// The running part of the sweep road: vavar start, polling, read-out, demo and slow
// acquisition, trace processing and storing, display and end of series.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "ChannelExtensions.h"
#include "CheckStim.h"
#include "ContAlloc.h"
#include "Continuous.h"
#include "DataFile.h"
#include "DialogUt.h"
#include "Digitizer.h"
#include "Events.h"
#include "FileIO.h"
#include "GapFree.h"
#include "IOControlsLink.h"
#include "IOBytes.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LongMath.h"
#include "ProbeSelector.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimGen.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "StimRunLocal.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "SweepExtensions.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "TraceExtensions.h"
#include "TraceMath.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "TreeTools.h"
#include "VectorInt.h"
#include "VectorReal.h"
#include "VectorUt.h"
#include "Zorvn.h"

using qm::stimrun::AlertLine;
using qm::stimrun::Ch;
using qm::stimrun::Handle;

namespace {

// The leak pulses a sweep plays. None follow a continuous segment: the validation refuses a
// sequence that has one and a channel with leak pulses, and a count left in the sequence while
// no channel plays them would run leak vavars behind the chunk-read sweep, which then ends twice.
int32_t PlayedLeaks(StimulationRecord* s) {
  if (s == nullptr || s->NumberLeaks <= 0 || ContinuousSegmentInSequence_CheckStim(s)) return 0;
  return s->NumberLeaks;
}

bool AqRunning_2 = false;  // the interface runs a vavar started here
// The interface failure of the running vavar was shown. The series' end polls once more (a
// gap-free stream is polled until it ends) and meets the same failure: it is shown once.
bool FailureShown_ = false;
constexpr const char* kReadTimedOut = "read time-out: the board stopped delivering samples";
BoardFailure BoardFailure_;  // the first failure of the board in the series being recorded

void NoteBoardFailure(std::string cause) {
  const void* series = AqDescr_StimRun.Series;
  if (!BoardFailure_.cause.empty() && BoardFailure_.series == series) return;
  while (!cause.empty() && (cause.back() == ' ' || cause.back() == '.')) cause.pop_back();
  BoardFailure_ = {std::move(cause), series};
}

// Slow acquisition of a normal series: the REAL value of every AD entry, point by point.
std::vector<float> SlowInput_[ChannelListSize_StimRun];
// The AD channel's scale in force when each of those points arrived: the monitor follows the
// amplifier's gain between slow points, and a sweep read at its end (leak pulses, averaging)
// must scale every point with its own.
std::vector<double> SlowScale_[ChannelListSize_StimRun];
std::vector<float> SlowScaled_;  // one AD entry's points times their own scale
int32_t SlowDelivered_ = 0;
int32_t SlowRead_ = 0;  // points continuous acquisition has taken of them
// The AD channels whose gain could not be read in the running series (bit n: AD-n): each is
// named once per series.
uint16_t GainUnread_ = 0;
bool TreesUnwritten_ = false;  // the last stored sweep's trees did not reach the tree files

// A finished sweep whose next sweep follows at once. Its samples and its tree records are
// written before the next sweep starts, so that a crash while that one runs costs only that
// one; their way to the disk (two syncs), its display and its analysis need not come between
// the two sweeps. The data file's sync worker makes the syncs while the program goes on: the
// samples' sync is handed to it as they are written (qm::AppendSweepUnsynced_FileIO), the tree
// file's once the next sweep's first vavar runs on the board, and the sweep is then shown at
// once, while the disk works and the board samples the next one: the display and the analysis
// read the sweep in memory, never the disk. What tells anyone that the sweep is stored waits
// for the syncs: the data file's listeners (the tree view, the menus, a batch partner's
// "FileUpdated") hear of it when they are done, at a look at the running sweep or at the
// latest before the next records are written, which waits for them. Its traces are finished;
// the next vavar's read-out is the first thing that touches the trace buffers again, and it
// comes only after its display.
struct HeldSweep {
  GroupRecord* Group = nullptr;
  SeriesRecord* Series = nullptr;
  SweepRecord* Sweep = nullptr;  // nil: nothing held
  bool Flush = false;            // its tree records wait for their syncs
  bool Display = false;          // DisplaySweep_StimRun was asked for it
};
HeldSweep Held_;
bool HoldThisSweep_ = false;  // the sweep now finishing may be held (set by the resumption)

AcquisitionDescriptor& A() { return AqDescr_StimRun; }

const ParamDescriptor* UserParam_63(int i) {
  const SettingsRecord& s = Settings_Setup;
  const ParamDescriptor* const all[10] = {&s.UserParam1, &s.UserParam2, &s.UserParam3,
                                          &s.UserParam4, &s.UserParam5, &s.UserParam6,
                                          &s.UserParam7, &s.UserParam8, &s.UserParam9,
                                          &s.UserParam10};
  return all[i - 1];
}
StimulationRecord* FS() { return AqDescr_StimRun.FileStimulation; }
double SI() { return FS() ? FS()->SampleInterval : 0; }

int64_t Nearest(double x) { return static_cast<int64_t>(std::llround(x)); }

double MinWait() {
  return Settings_Setup.MinWaitTime > 0 ? Settings_Setup.MinWaitTime : 0.1;
}

// ---- defaults of the services (the answers of modules not built yet) -----------------------

// Without the control window (installed when it is built): no running average, the break set
// directly, no "Resume", nothing shown, storing switched on.
int32_t RunningAverage_d() { return 1; }
void SetBreak_d() { State_StimBase.RunState = 4; }
bool ResumePressed_d() { return false; }
void ShowWaiting_d(bool) {}
bool ActivateStore_d() {
  State_StimBase.StoreData = true;
  return true;
}
// Without the replay window and the oscilloscope (installed by TreeProcs) nothing is shown.
void NewSelection_d(void*) {}
void ResetSelection_d() {}
void UpdateStatistics_d(void*, void*, void*, int32_t) {}
bool DisplayOnlineSweep_d(void*, void*, void*, bool) { return true; }
bool DisplaySeries_d(void*, void*, bool) { return true; }
void UpdateParameters_d() {}
void FirstDisplayPage_d() {}
// Without the online analysis (installed by its window's module) no method is copied.
bool CopyOnlinePlot_d(const char*) { return true; }
// Without the protocols (installed at start-up): no log, the comment as typed.
void WriteEvent_d(const char*) {}
void InterpretComment_d(const char* text, char* comment, int high) {
  Assign_Strings(comment, high, text, 79);
}
void CommentCleared_d() {}
// Without the electrochemical methods (installed by their modules) nothing follows a sweep or
// a series.
void AfterSweep_d() {}
void AfterSeries_d() {}
// Without the lock-in and the chirp (each installs its half over this and hands the other's
// half on) nothing is computed after a sweep.
void LockInAndChirp_d(void*, bool, bool) {}
// Without the solution base (installed by its module) no solution is copied.
bool AddSolutions_d() { return true; }
// Without the remote control (installed by its module) no sweep has traces of a slave program.
bool ReadExternal_d(bool) { return true; }
void CloseExternal_d() {}
// Without the scanning extension (it is switched on only where installed) there is nothing to
// scan.
void ScanSeries_d(void*) {}
bool ScanParam_d(int32_t, double&) { return false; }
// The amplifier facade's own answers (tests replace them to watch the outputs).
double AdcYRange_d(int32_t adc) { return GetYRange_Amplifier(adc); }
void OutputVoltage_d(int32_t dac, double volts) { OutputVoltage_Amplifier(dac, volts); }
void FlushAmplifier_d() { Flush_Amplifier(); }

const qm::SweepRoadServices kDefaults = {
    GetTime_RealTime, Wait_RealTime, RunningAverage_d, SetBreak_d, ResumePressed_d,
    ShowWaiting_d, ActivateStore_d, NewSelection_d, ResetSelection_d, UpdateStatistics_d,
    DisplayOnlineSweep_d, DisplaySeries_d, UpdateParameters_d, FirstDisplayPage_d,
    CopyOnlinePlot_d, WriteEvent_d, InterpretComment_d, CommentCleared_d, AfterSweep_d,
    AfterSeries_d, LockInAndChirp_d, AddSolutions_d, ReadExternal_d, CloseExternal_d, ScanSeries_d,
    ScanParam_d, AdcYRange_d,
    OutputVoltage_d, FlushAmplifier_d};

qm::SweepRoadServices Services_ = kDefaults;

qm::SweepRoadServices& S() { return Services_; }

// ---- start of a vavar --------------------------------------------------------------------------

void GuardAcquisition_30() { AlertLine("\"GuardAcquisition\" called during acquisition"); }

void ResetState_41() {
  SetGuard_ITC(GuardAcquisition_30, false);
  AqRunning_2 = false;
}

bool ValidDacChannel_29(int32_t channel) {
  if (channel < 0) return false;
  if (channel < NumberDacChannels_ITCBase) return true;
  // 10 and 13 are the Tarvix's own stimulus outputs. An ITC board has no such output: it
  // would put their samples out as words on its digital port.
  if (Settings_Setup.ADBoard <= ITC1600_ITCBase) return false;
  return channel == 10 || channel == 13;
}

bool InvertedLeak_28(const StimChannelRecord* channel) {
  if (!channel || !channel->LeakAlternate) return false;
  bool inverted = A().LeakIndex % 2 == 0;
  // Alternating over the averaged sweeps too: the pattern turns over in every other repetition
  // (1st, 3rd, ...). The first trace's average count cannot tell them: it counts a repetition
  // only once that is stored, so it read 1 in the first two and the pattern stayed the same in
  // both. The running average counts the repetitions already stored (a gap-free stream, whose
  // pulses are all made before the sweep has any trace, sets it for the one it makes).
  int32_t repetition = 1;
  if (A().UserSeries && A().AverageCount > 1) repetition = AverageCount_TraceBuffer() + 1;
  if (channel->AltLeakAverage && repetition % 2 == 1) inverted = !inverted;
  return inverted;
}

void ChannelLine(const char* what, int32_t n) {
  std::string line = std::string(" ## StimRun: illegal ") + what + std::to_string(n) + " ## ";
  AlertLine(line);
}

bool StartStimulus_31(double& now, double startTime);
bool FinishHeld_(bool wait);

// The main loop looks at a running vavar again when its missing samples are due, rather than
// at its next tick, so that a sweep is read and the next one started within a fraction of a
// millisecond of its last sample. The loop's wait ends up to a millisecond after the time it
// is given (its timer counts whole milliseconds, and the loop takes its time to come round):
// it is asked to end kEarly before the samples are due, and the look then waits for the rest
// itself (StillAcquiring_StimRun). The loop never comes round sooner than kLeast, however
// little is missing. A vavar waiting for its trigger, or late beyond its end (a stalled board),
// is looked at every tick as before.
constexpr double kEarly = 0.0012, kLeast = 0.0005, kLate = 0.02;
void WakeWhenDue_(int32_t missing, double now) {
  const AcquisitionDescriptor& a = A();
  if (missing <= 0 || a.TriggerWait || now > a.VavarEndTime + kLate) return;
  const double left = missing * SI();
  qm::platform::WakeAfter(std::max(left > kEarly ? left - kEarly : left, kLeast));
}

// The samples a vavar must have delivered before it is read: its after-stimulus points are
// not waited for.
int32_t SamplesNeeded_() { return A().VavarPoints - AfterStimPoints_StimGen + 1; }

// One internal and external solution per amplifier: the amplifier adds them itself.
bool AddSolutions_18() {
  if (Settings_Setup.ShowSol == 2 && State_StimBase.AmplifierKind == 0) return AddSolutions_Zorvn();
  return S().AddSolutions();
}

bool DoStartSweep_32(int32_t leakIndex, uint8_t vavarState, bool firstSweep, double& now,
                     double startTime) {
  AcquisitionDescriptor& a = A();
  State_StimBase.AcquiringSeries = true;
  a.LeakIndex = leakIndex;
  a.VavarState = vavarState;
  a.ImagingHandshake = 0;
  a.WaitNextSweep = false;
  a.ReadTimedOut = false;
  FailureShown_ = false;
  qm::SweepExtensions.imagingSweepStart();
  if (!PrepareStimulus_StimRun(firstSweep, vavarState, true) ||
      !FillAmplFields_StimRun(a.SweepNumber) || !FillSweepFields_StimRun(firstSweep) ||
      !AddSolutions_18() || !SetupSweep_Continuous(a.Series, a.Sweep)) {
    a.Stimulation = nullptr;
    return false;
  }
  StimulationRecord* fs = FS();
  a.TimedNextSweep = a.UserSeries && a.SweepNumber < fs->NumberSweeps &&
                     (a.TriggerWait || fs->SweepInterval >= fs->SampleInterval);
  if (!StartStimulus_31(now, startTime)) return false;
  a.VavarStartTime = now;
  a.VavarEndTime = now + a.VavarDuration;
  a.NextSweepTime = (a.ScheduledStartTime > 0 ? a.ScheduledStartTime : now) + fs->SweepInterval;
  a.RepeatPending = 0;
  // Nothing else looks at a vavar the sweep road starts by itself (a leak pulse, the main pulse
  // after the leak delay, an averaging repeat) before the main loop's next tick: it asks to be
  // looked at when its samples are due, as every later look does.
  if (a.Immediate) qm::platform::WakeAfter(0);
  else if (!Running_Continuous() && !IsAcquiring_GapFree()) WakeWhenDue_(SamplesNeeded_(), now);
  // The sweep before, held back while this one was set up and started, is synced and shown
  // now, while the board plays this one; this one is then the selected sweep, as it is whenever
  // a vavar runs.
  (void)FinishHeld_(false);
  S().ShowWaitingForTrigger(a.TriggerWait);
  S().NewSelection(a.Sweep);
  S().UpdateStatistics(a.Group, a.Series, a.Sweep, fs->NumberSweeps);
  return true;
}

bool StartStimulus_31(double& now, double startTime) {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  a.StimFlags = fs->DacCount > 0 ? HasDacs_StimRun : 0;
  const bool gapFree = IsAcquiring_GapFree();
  if (!gapFree) S().FlushAmplifier();
  now = S().Now();
  if (a.TriggerWait) {
    a.StimFlags |= WaitTrigger_StimRun;
  } else if (double t = now; WaitBeforeSweep_GapFree(t)) {
    now = S().Now();
  } else if (startTime > now) {
    S().Wait(startTime - now);
    now = S().Now();
    a.ScheduledStartTime = startTime;
  }
  int32_t samples = a.VavarPoints;
  if (Running_Continuous()) {
    // The interface delivers the whole sweep; its buffers bound what one start can take. It
    // runs on for the after-stimulus points, as a sweep read whole does: a board whose inputs
    // lag its outputs by a few frames (the Tarvix unit's pipeline) delivers the sweep's last
    // samples only while it plays frames after them, and a start that ended with the sweep's
    // last frame left it waiting for ever for them.
    const int64_t room = StartRoomSamples_Continuous(fs);
    samples = int32_t(std::min<int64_t>(
        TotalSweepSamples_StimDecode(a.SweepNumber, fs) + std::max(AfterStimPoints_StimGen, 0),
        room));
  }
  if (a.Demo) {
    a.DemoStartTime = now;
    a.DemoDelivered = 0;
    AqRunning_2 = true;
    return true;
  }
  if (a.Slow) {
    a.SlowIndex = 0;
    SlowDelivered_ = SlowRead_ = 0;
    a.NextSlowSampleTime = now + fs->SampleInterval;
    samples = 1;
    for (auto& v : SlowInput_) v.assign(size_t(std::max(a.VavarPoints, 1)), 0.0f);
    for (auto& v : SlowScale_) v.assign(size_t(std::max(a.VavarPoints, 1)), 1.0);
    if (!a.TriggerWait) {
      AqRunning_2 = true;
      return true;
    }
  }
  a.Immediate = (a.TriggerWait || a.Slow || Running_Continuous() || gapFree)
                    ? false
                    : ImmediateMode_StimGen(a.VavarDuration, !a.UserSeries);
  if (gapFree) {
    // The stream runs from the first vavar on; later ones only move the reading.
    double streamStart = now;
    if (!StartStimulus_GapFree(streamStart)) return false;
    AqRunning_2 = true;
    return true;
  }
  double interval = fs->SampleInterval;
  HardLeakComp_BeforeStim_Amplifier(&a, a.AdcList);
  const bool started =
      StartStimAndSample_ITC(fs->DacCount, fs->AdcCount, a.VavarPoints, samples, a.StimFlags,
                             a.DacList, a.AdcList, interval, a.DacBuffers,
                             AdcBufArray_ContAlloc(), a.Immediate, true, 0);
  HardLeakComp_RestoreAdc_Amplifier(&a, a.AdcList);
  if (!started) return false;
  SetGuard_ITC(GuardAcquisition_30, true);
  AqRunning_2 = true;
  return true;
}

// ---- demo and slow acquisition ----------------------------------------------------------------

bool WaitForDemoTrigger_17() { return !S().ResumePressed(); }

void ReadDemoData_40(int32_t count, double now, int16_t** buffers) {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  const double si = fs->SampleInterval;
  const int32_t available =
      int32_t(std::trunc((now - a.DemoStartTime) / si)) - a.DemoDelivered;
  int32_t n = std::min(count, std::max(available, 0));
  n = std::min(n, a.VavarPoints - a.DemoDelivered);
  if (n <= 0) return;
  for (int32_t k = 0; k < fs->AdcCount && k < ChannelListSize_StimRun; ++k) {
    int16_t* out = buffers[k];
    if (!out) continue;
    const int32_t room = k < AdcTableSize_ContAlloc ? AdcSizes[k] : 0;
    const int32_t m = std::min(n, room);
    const int16_t* in = k < fs->DacCount ? a.DacBuffers[k] : nullptr;
    if (!in) {
      // No DA buffer at this list position: the input stays silent.
      Set_VectorInt(out, m, 0);
      continue;
    }
    in += a.DemoDelivered;
    if (a.AdcList[k] == Settings_Setup.CurrentIn)
      Scale_VectorInt(in, out, m, 1.0, 0, true);
    else
      Copy_VectorInt(in, out, m);
  }
  a.DemoDelivered += n;
}

// The sample of every AD entry a slow point reads. A sweep long enough to be read in chunks
// keeps its slow values in the AD buffers, as the rings the chunks come from: a point read into
// those buffers wrote its word over part of the first value of every channel.
int16_t SlowPoint_[ChannelListSize_StimRun];
int16_t* SlowPointBuffers_[ChannelListSize_StimRun];

bool StimulateSlow_36() {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  int16_t* out[ChannelListSize_StimRun] = {};
  for (int32_t i = 0; i < fs->DacCount && i < ChannelListSize_StimRun; ++i)
    out[i] = a.DacBuffers[i] ? a.DacBuffers[i] + a.SlowIndex : nullptr;
  for (int32_t k = 0; k < ChannelListSize_StimRun; ++k) {
    SlowPoint_[k] = 0;
    SlowPointBuffers_[k] = &SlowPoint_[k];
  }
  double interval = MinSamplingTime_ITCBase;
  // One point out and one sample of every AD entry in, so that the point just stimulated is
  // also the point recorded.
  return PolyStimAndSample_ITC(fs->DacCount, fs->AdcCount, 1, 1, 1, a.DacList, a.AdcList,
                               interval, out, SlowPointBuffers_);
}

int32_t GetAvailableAqSlow_37(double now, bool& running, bool& timedOut) {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  int32_t available = 0;
  running = true;
  timedOut = false;
  bool due = false;
  if (a.TriggerWait) {
    int32_t n = 0;
    bool r = true, t = false;
    (void)AvailableStimAndSample_ITC(n, r, t);
    if (n > 0) {
      // The point the interface took at the trigger is the first one recorded: it is read out
      // of the interface (which halts it) before its value is taken.
      int16_t** in = AdcBufArray_ContAlloc();
      running = ReadStimAndSample_ITC(fs->AdcCount, 1, true, in);
      Halt_ITC();
      // The interface no longer runs: every later point is a start and read of its own, which
      // the guard of a running acquisition would take for a call in the middle of one.
      SetGuard_ITC(GuardAcquisition_30, false);
      if (!running) return 0;
      available = 1;
      a.SlowIndex = 1;
      a.NextSlowSampleTime = now;
      for (int32_t k = 0; k < fs->AdcCount && k < ChannelListSize_StimRun; ++k) {
        const int32_t ch = a.AdcList[k];
        if (ch >= 0 && ch < 16 && in[k] && AdcUnitsPerVolt_ITCBase[ch] != 0)
          State_StimBase.AdcValues[ch] = in[k][0] / AdcUnitsPerVolt_ITCBase[ch];
      }
    }
  } else if (now >= a.NextSlowSampleTime) {
    available = 1;
    due = true;
  }
  if (available == 0) return 0;
  a.NextSlowSampleTime += fs->SampleInterval;
  if (due && fs->DacCount > 0 && a.SlowIndex < a.VavarPoints) {
    running = StimulateSlow_36();
    a.SlowIndex += 1;
    // Between slow points the amplifier may move its current range to the signal.
    if (running) running = AutoCurrentRange_Zorvn(&a);
    int16_t** in = SlowPointBuffers_;
    for (int32_t k = 0; running && k < fs->AdcCount && k < ChannelListSize_StimRun; ++k) {
      const int32_t ch = a.AdcList[k];
      if (ch == 16 && in[k]) State_StimBase.DigitalIn[0] = in[k][0];
      else if (ch >= 0 && ch < 16 && in[k] && AdcUnitsPerVolt_ITCBase[ch] != 0)
        State_StimBase.AdcValues[ch] = in[k][0] / AdcUnitsPerVolt_ITCBase[ch];
    }
  }
  for (int32_t k = 0; k < fs->AdcCount && k < ChannelListSize_StimRun; ++k) {
    const int32_t ch = a.AdcList[k];
    if (ch == 16) {
      a.SlowValues[k] = float(static_cast<uint16_t>(State_StimBase.DigitalIn[0]));
    } else if (ch >= 0 && ch < 16) {
      // The input's volts: the AD entry's offset comes in once, when the trace is scaled.
      a.SlowValues[k] = float(State_StimBase.AdcValues[ch]);
    }
  }
  return available;
}

// Slow points of a normal series are kept at their index as they arrive; the read takes
// them all at once. Continuous acquisition reads them piecewise, as REAL values into its rings.
void ReadDataAqSlow_38(int32_t count, bool, int16_t** buffers) {
  if (!Running_Continuous()) return;
  const StimulationRecord* fs = FS();
  const int32_t n = std::min(count, SlowDelivered_ - SlowRead_);
  if (n <= 0) return;
  for (int32_t k = 0; k < fs->AdcCount && k < ChannelListSize_StimRun; ++k) {
    auto* out = reinterpret_cast<float*>(buffers[k]);
    if (!out) continue;
    for (int32_t i = 0; i < n; ++i)
      out[i] = SlowRead_ + i < int32_t(SlowInput_[k].size()) ? SlowInput_[k][size_t(SlowRead_ + i)] : 0.0f;
  }
  SlowRead_ += n;
}

// ---- polling --------------------------------------------------------------------------------

bool GetAvailableData_39(int32_t& available, double now, bool& running, bool& timedOut) {
  AcquisitionDescriptor& a = A();
  available = 0;
  timedOut = false;
  if (a.Demo) {
    running = true;
    if (a.TriggerWait) {
      if (WaitForDemoTrigger_17()) return true;
      Beep_Alert();
      a.DemoStartTime = now - 1.5 * SI();
    }
    available = int32_t(std::trunc((now - a.DemoStartTime) / SI())) - a.DemoDelivered;
    available = std::clamp(available, 0, std::max(a.VavarPoints - a.DemoDelivered, 0));
    return true;
  }
  if (a.Slow) {
    if (GetAvailableAqSlow_37(now, running, timedOut) > 0 && SlowDelivered_ < a.VavarPoints) {
      for (int32_t k = 0; k < ChannelListSize_StimRun; ++k)
        if (SlowDelivered_ < int32_t(SlowInput_[k].size())) {
          SlowInput_[k][size_t(SlowDelivered_)] = a.SlowValues[k];
          const int32_t ch = k < FS()->AdcCount ? a.AdcList[k] : -1;
          if (SlowDelivered_ < int32_t(SlowScale_[k].size()))
            SlowScale_[k][size_t(SlowDelivered_)] =
                ch >= 0 && ch <= 15 ? IO_Digitizer.Adc[ch].Factor : 1.0;
          if (ch >= 0 && ch <= 15) qm::stimrun::NoteUnreadGain(ch);
        }
      ++SlowDelivered_;
    }
    available = Running_Continuous() ? SlowDelivered_ - SlowRead_ : SlowDelivered_;
    return true;
  }
  if (a.Immediate) {
    available = a.VavarPoints;
    running = true;
    return true;
  }
  if (IsAcquiring_GapFree()) return AvailableSamples_GapFree(available, running, timedOut);
  return AvailableStimAndSample_ITC(available, running, timedOut);
}

void ProcessWaitForTrigger_59(double& resumeTime, double now, int32_t available) {
  AcquisitionDescriptor& a = A();
  if (available > 0) {
    a.TriggerWait = false;
    S().ShowWaitingForTrigger(false);
  }
  a.VavarEndTime = now + a.VavarDuration;
  if (a.VavarEndTime > resumeTime) resumeTime = a.VavarEndTime;
}

bool ItcIsBusy_44() {
  if (A().Slow) return AqRunning_2;
  const InterfaceState s = Status_ITC();
  return s == 2 || s == 3;
}

// ---- after a vavar: amplifier and DA outputs -------------------------------------------------

void ResetDac_60(int32_t channel) {
  if (channel >= 0 && channel <= 7) S().OutputVoltage(channel, IO_Digitizer.Dac[channel].PresentValue);
}

void SetEndPotential_43() {
  StimulationRecord* fs = FS();
  // The stream of a gap-free series owns the outputs: the amplifier only notes the values.
  const bool enabled = EnableITC_Amplifier;
  if (IsAcquiring_GapFree()) EnableITC_Amplifier = false;
  struct Restore {
    bool value;
    ~Restore() { EnableITC_Amplifier = value; }
  } restore{enabled};
  bool wordLeft = false;
  for (int32_t i = 1; i <= Entries_Tree(fs); ++i) {
    StimChannelRecord* c = Ch(fs, i);
    const bool digital = c->DacMode == 2 || c->DacMode == 3;
    // A wavelength channel holds the light source at its last wavelength after the stimulus,
    // as a channel that keeps its last amplitude does: the outputs record what the line
    // carries, so that the windows show it.
    const bool wavelength = (c->StimToDacID & WavelengthBit_Stim) != 0;
    if (c->SetLastSegAmpl || wavelength) {
      if (digital) {
        const int32_t word = wavelength ? HoldDacUnits_StimGen[DigitalSlot_StimGen]
                                        : int32_t(LastAmplitudes_StimGen[DigitalSlot_StimGen]);
        SetDigValue_ITC(uint16_t(word));
        wordLeft = true;
      } else if (c->DacMode == 1 && c->DacChannel >= 0 && c->DacChannel < Slots_StimGen) {
        S().OutputVoltage(c->DacChannel, LastAmplitudes_StimGen[c->DacChannel]);
      }
      continue;
    }
    auto* last = static_cast<StimSegmentRecord*>(Get_Tree(c, Entries_Tree(c)));
    if (!last || last->Class != SegmentClass::Continuous) continue;
    if (c->DacMode == 1) ResetDac_60(c->DacChannel);
    else if (digital) SetDigValue_ITC(GetDigitalOutState_ITC());
  }
  if (wordLeft) qm::IOWindow.refresh();
}

void UpdateAmplifierSettings_45() {
  // The stream goes on between the vavars of a gap-free series.
  if (IsAcquiring_GapFree()) {
    SetEndPotential_43();
    return;
  }
  if (ItcIsBusy_44()) Halt_StimRun();
  SetEndPotential_43();
  FixupClipping_Zorvn(A().Sweep);
  // A stimulus that switched the amplifier leaves it in the mode it switched to.
  if (A().SwitchSegment > 0) SetMode_Amplifier(3);
  else if (A().SwitchSegment < 0) SetMode_Amplifier(4);
}

void ResetDacs_61() {
  AcquisitionDescriptor& a = A();
  const bool busy = ItcIsBusy_44();
  ResetState_41();
  StimulationRecord* stim = a.Stimulation;
  if (stim) {
    const bool cutOff = busy || a.VavarState == LeaksBefore_StimRun ||
                        a.VavarState == LeaksAfter_StimRun || State_StimBase.RunState == 4 ||
                        Aborted_Continuous();
    if (cutOff) {
      if (busy) Halt_ITC();
      bool digital = false;
      for (int32_t i = 1; i <= Entries_Tree(stim); ++i) {
        StimChannelRecord* c = Ch(stim, i);
        if (c->DacMode == 1) ResetDac_60(c->DacChannel);
        if (c->DacMode == 2 || c->DacMode == 3) digital = true;
      }
      if (digital) SetDigValue_ITC(GetDigitalOutState_ITC());
    }
  }
  UpdateAfterAq_Zorvn();
}

// ---- trace processing ---------------------------------------------------------------------

// The input of one trace: raw INT16 interface samples, or the REAL values of slow acquisition.
struct Input {
  const void* data = nullptr;
  uint8_t format = Int16Format_VectorUt;
  const void* At(int64_t i) const {
    return format == RealFormat_VectorUt ? static_cast<const void*>(static_cast<const float*>(data) + i)
                                         : static_cast<const void*>(static_cast<const int16_t*>(data) + i);
  }
  double Mean(int64_t start, int32_t n) const {
    if (format == RealFormat_VectorUt)
      return Mean_VectorReal(static_cast<const float*>(data) + start, n, true);
    return Mean_VectorInt(static_cast<const int16_t*>(data) + start, n);
  }
};

// A trace's points made one for one from the ADC words of the last read (no compression, bit
// mask, leak sum or offset shift), with the words' smallest and largest. Until the trace is
// stored nothing changes the points of a plain AD trace: leak subtraction, averaging, trace
// arithmetic, photometry, imaging and lock-in work on other traces or are left out here. Where
// the trace stores the words unchanged (StoresSamplesUnchanged_DataFile) they give its Y range
// and are stored as they are, instead of the points being scanned and converted back.
struct TraceWords {
  const TraceRecord* Trace;
  const void* Buffer;
  int32_t Points;
  const int16_t* Words;
  double Factor, Offset;
  int16_t Low, High;
};
std::vector<TraceWords> Words_;  // of the traces of the last AdcToTraceBuffer_46
bool StoreWords_ = true;         // tests compare with converting back
int64_t TracesStoredAsWords_ = 0;
int64_t SweepsShown_ = 0;

// Whether nothing but the store takes the trace's points after they were read.
bool PointsStayAsRead(const TraceRecord* trace, const StimChannelRecord* channel) {
  const AcquisitionDescriptor& a = A();
  return StoreWords_ && (trace->DataKind & 6u) == 0 && trace->LeakTraces <= 0 &&
         channel->AdcMode == 1 && !Average_TraceBuffer.Active && !a.HasLockIn && !a.HasChirp &&
         !qm::TraceExtensions.isPhotoChannel(const_cast<StimChannelRecord*>(channel)) &&
         !qm::TraceExtensions.isImagingTrace(*trace) && !qm::TraceExtensions.isLockInTrace(*trace);
}

// The trace's words, when its points are still those made of them and it stores them as they are.
const TraceWords* WordsOf(const TraceRecord* trace) {
  for (const TraceWords& w : Words_)
    if (w.Trace == trace)
      return w.Buffer == trace->DataBuffer && w.Points == trace->LoadedPoints &&
                     StoresSamplesUnchanged_DataFile(*trace, w.Factor, w.Offset)
                 ? &w
                 : nullptr;
  return nullptr;
}

bool SegmentPlayed(int32_t n, void* segment) {
  return SegmentInTemplate_StimDecode(n, FS(), segment);
}

// The samples a segment of the source plays in sweep n, its duration rounded as the stimulus
// rounds it; 0 for a segment that does not play.
int64_t PlayedSamples(int32_t n, void* source, void* segment) {
  if (!SegmentPlayed(n, segment)) return 0;
  StimulationRecord* fs = FS();
  return std::max<int64_t>(
      0, Nearest(SegmentDuration_StimDecode(n, fs, source, segment) / fs->SampleInterval));
}

}  // namespace

namespace {
bool BreakTold_ = false;  // the break condition was told in this sweep
}  // namespace

void qm::stimrun::NewSweepForBreakCondition() { BreakTold_ = false; }

void qm::stimrun::BreakConditionMet(const TraceRecord* trace) {
  if (State_StimBase.RunState < 2) State_StimBase.RunState = 2;
  if (BreakTold_) return;
  BreakTold_ = true;
  std::string label = trace ? std::string(trace->Label, strnlen(trace->Label, sizeof trace->Label))
                            : std::string();
  AlertLine("## Break condition met in trace \"" + label +
            "\": the series ends with this sweep. ##");
}

bool qm::stimrun::ZeroWindow(int32_t n, StimulationRecord* fs, StimChannelRecord* channel,
                             bool leakVavar, int64_t& start, int64_t& length) {
  start = length = 0;
  if (!fs || !channel || channel->ZeroSegment <= 0) return false;
  auto* source = static_cast<StimChannelRecord*>(GetChannelDASource_StimDecode(channel, fs));
  if (!source) return false;
  const double si = fs->SampleInterval;
  // The zero segment begins after the samples the segments before it played, each segment's
  // count rounded as the stimulus rounds it. Summing their durations in seconds instead can
  // fall a hair short of the whole count, and the truncation below then starts the measured
  // part a sample early.
  int64_t before = 0;
  void* zero = nullptr;
  for (int32_t k = 1; k <= Entries_Tree(source); ++k) {
    void* g = Get_Tree(source, k);
    if (k == channel->ZeroSegment) {
      zero = g;
      break;
    }
    if (leakVavar && !SegmentStored_StimDecode(g)) continue;
    if (!SegmentInTemplate_StimDecode(n, fs, g)) continue;
    before += std::max<int64_t>(
        0, Nearest(SegmentDuration_StimDecode(n, fs, source, g) / fs->SampleInterval));
  }
  if (!zero) return false;
  const double duration = SegmentDuration_StimDecode(n, fs, source, zero);
  double skipped = duration / 2, part = duration / 2;
  if (channel->ZeroSegment == fs->DataStartSegment && fs->DataStartTime > si / 2) {
    skipped = fs->DataStartTime;
    part = duration - fs->DataStartTime;
  }
  // Whole samples of a time, a rounding error short of the next one counted as it.
  auto whole = [si](double t) {
    return int64_t(qm::SamplePosition(t / si, qm::SampleRounding::Down));
  };
  start = before + whole(skipped);
  length = whole(part);
  return start >= 0 && length > 0;
}

namespace {

void ComputeUncompressedZeroOffset_34(int32_t count, double factor, double offset,
                                      const Input& input, StimChannelRecord* channel,
                                      TraceRecord* trace, bool accumulate, bool leakVavar) {
  int64_t start = 0, length = 0;
  if (!qm::stimrun::ZeroWindow(A().SweepNumber, FS(), channel, leakVavar, start, length)) return;
  length = std::min<int64_t>(length, count - start);
  if (length <= 0) return;
  const double z = input.Mean(start, int32_t(length)) * factor + offset;
  trace->ZeroData = accumulate ? trace->ZeroData + z : z;
}

// `before` and `after`: the samples of the same run of stored samples around the piece, which
// the digital filter reads with it (see Compress_VectorUt).
void CopyAndCompress_33(StimChannelRecord* channel, const Input& input, int64_t from,
                        float* output, double factor, double offset, int32_t raw,
                        uint16_t mask, bool accumulate, int32_t before = 0, int32_t after = 0) {
  const int32_t cf = std::max<int32_t>(1, channel->CompressionFactor);
  const int32_t skip = std::max<int32_t>(0, channel->CompressionSkip);
  const int32_t coffset = channel->CompressionOffset;
  const int32_t out = raw / cf;
  const int32_t shift = coffset <= 0 ? 0 : (cf + coffset - 1) / cf;
  raw -= cf * shift;
  if (raw >= cf) {
    const uint16_t mode = channel->CompressionMode;
    // A negative offset moves each group earlier (never before the sweep's first sample): a
    // photometry wavelength trace so averages one segment of every cycle.
    Compress_VectorUt(input.At(from + std::max(coffset, -skip) + skip), output, raw, cf, skip,
                      factor, offset, mask, input.format, accumulate, (mode & 2u) == 0,
                      (mode & 4u) != 0, before, after);
  }
  if (!accumulate) {
    const int32_t done = std::max(raw / cf, 0);
    const int32_t zeros = std::min(shift, out);
    if (zeros > 0 && done + zeros <= out) Set_VectorReal(output + done, zeros, 0);
  }
}

bool CopyToTraceBuffer_35(int32_t count, double factor, double offset, const Input& input,
                          StimChannelRecord* channel, TraceRecord* trace, int32_t index,
                          uint16_t mask, bool accumulate, bool leakVavar) {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  const double si = fs->SampleInterval;
  void* source = GetChannelDASource_StimDecode(channel, fs);
  float* out = TrcBufferAdr_ContAlloc(index);
  const int32_t room = AllocatedBytes_ContAlloc(index) / 4;
  if (!out) return false;
  const int32_t cf = std::max<int32_t>(1, channel->CompressionFactor);
  int64_t first = Nearest(trace->XStart / si);
  int32_t points = ChannelPoints_StimDecode(a.SweepNumber, fs, source, channel);
  points = std::min({points, count / cf, room});
  if (points < 1) return true;
  int32_t raw = points * cf;
  if (input.data) {
    if (channel->ZeroSegment > 0 && channel->AdcMode >= 1 && channel->AdcMode <= 3)
      ComputeUncompressedZeroOffset_34(count, factor, offset, input, channel, trace, accumulate,
                                       leakVavar);
    if (fs->LeakCompMode == 1 && leakVavar) {
      // Hardware leak compensation sums the leak pulses, uncompressed, for the amplifier.
      float* hard = GetHardLeakBuffer_StimGen();
      if (!hard) return true;
      a.LeakZeroOffset = trace->ZeroData;
      const int32_t n = std::min({a.LeakPoints, count, State_StimBase.MaxStimPoints + 16});
      Compress_VectorUt(input.At(0), hard, n, 1, 0, factor, offset, 0, input.format,
                        a.LeakIndex > 1, true, false);
    }
    // Without a conditioning segment in the sweep the stored samples follow each other.
    if (MaxCondPoints_StimDecode(a.SweepNumber, fs) == 0 || leakVavar) {
      if (leakVavar) {
        // The leak pulses play only the channel's own stored segments: the data start lies
        // after those of them played before it in the main pulse. A channel timed on its own
        // has its segments not stored elsewhere than the first channel, whose segments place
        // the data start.
        int64_t pos = 0, stored = 0;
        for (int32_t k = 1; source && k <= Entries_Tree(source) && pos < first; ++k) {
          void* g = Get_Tree(source, k);
          const int64_t m = PlayedSamples(a.SweepNumber, source, g);
          if (m <= 0) continue;
          if (SegmentStored_StimDecode(g)) stored += std::min(m, first - pos);
          pos += m;
        }
        first = stored;
      }
      raw = int32_t(std::min<int64_t>(raw, std::max<int64_t>(0, count - first)));
      if (!leakVavar && !accumulate && mask == 0 && cf == 1 && channel->CompressionSkip <= 0 &&
          channel->CompressionOffset == 0 && input.format == Int16Format_VectorUt && raw > 0 &&
          PointsStayAsRead(trace, channel) &&
          StoresSamplesUnchanged_DataFile(*trace, factor, offset)) {
        // What CopyAndCompress_33 does with one sample a point, with the words' extremes.
        const auto* words = static_cast<const int16_t*>(input.At(first));
        int16_t low = 0, high = 0;
        Int16ToRealRange_DataFile(words, out, raw, factor, offset, low, high);
        Words_.push_back({trace, out, raw, words, factor, offset, low, high});
      } else {
        CopyAndCompress_33(channel, input, first, out, factor, offset, raw, mask, accumulate);
      }
      points = std::min(points, raw / cf);
      if (!leakVavar && !accumulate && points > 0 &&
          !ProcessData_Zorvn(channel, trace, out, points, false, true, nullptr, nullptr))
        qm::stimrun::BreakConditionMet(trace);
    } else {
      // The main vavar plays segments the leak pulses leave out. Its stored samples are
      // compressed as one run with the conditioning samples cut out: a stored segment that
      // ends in a part of a group before a conditioning segment leaves that part to the first
      // samples of the next stored segment, and the point spanning the gap is made of both, by
      // the channel's compression mode. Dropping the part instead put every later point one
      // group's remainder out of step and left the trace a point short.
      int64_t pos = 0;
      int32_t carry = 0, done = 0;
      const int32_t segments = source ? Entries_Tree(source) : 0;
      const int32_t bytes = input.format == RealFormat_VectorUt ? 4 : 2;
      // The part group held across conditioning samples, as read; room for the samples a
      // filtered compression reads past the group.
      std::vector<uint8_t> held(size_t(2 * cf * bytes), 0);
      int32_t heldSamples = 0;
      auto hold = [&](int64_t from, int32_t m) {
        std::memcpy(held.data() + size_t(heldSamples) * size_t(bytes), input.At(from),
                    size_t(m) * size_t(bytes));
        heldSamples += m;
      };
      // Whether the next segment that plays is a stored one (-1: none plays).
      auto nextPlayedStored = [&](int32_t k) {
        for (int32_t j = k + 1; j <= segments; ++j) {
          void* h = Get_Tree(source, j);
          if (SegmentPlayed(a.SweepNumber, h)) return SegmentStored_StimDecode(h) ? 1 : 0;
        }
        return -1;
      };
      // The played samples of segment k.
      auto played = [&](void* g) {
        return int32_t(Nearest(SegmentDuration_StimDecode(a.SweepNumber, fs, source, g) / si));
      };
      // The run of stored samples the segment being copied belongs to: from the first of the
      // stored segments played one after the other, up to the end of the last of them. The
      // filter reads across their borders, as it does across the pieces of a sweep read while
      // it runs.
      int64_t runStart = 0, runEnd = 0;
      bool inRun = false;
      for (int32_t k = 1; k <= segments; ++k) {
        void* g = Get_Tree(source, k);
        if (!SegmentPlayed(a.SweepNumber, g)) continue;
        int32_t n = played(g) + carry;
        carry = 0;
        if (!SegmentStored_StimDecode(g)) inRun = false;
        if (SegmentStored_StimDecode(g) && !inRun) {
          inRun = true;
          runStart = std::max(pos, first);
          runEnd = pos + n;
          for (int32_t j = k + 1; j <= segments; ++j) {
            void* h = Get_Tree(source, j);
            if (!SegmentPlayed(a.SweepNumber, h)) continue;
            if (!SegmentStored_StimDecode(h)) break;
            runEnd += played(h);
          }
          runEnd = std::min<int64_t>(runEnd, count);
        }
        if (SegmentStored_StimDecode(g)) {
          int64_t begin = std::max(pos, first);
          int64_t end = std::min<int64_t>(pos + n, count);
          int32_t len = int32_t(std::max<int64_t>(0, end - begin));
          if (heldSamples > 0 && len > 0) {
            const int32_t take = std::min(len, cf - heldSamples);
            hold(begin, take);
            begin += take;
            len -= take;
            if (heldSamples == cf) {
              if (done < room) {
                const int32_t skip = std::clamp<int32_t>(channel->CompressionSkip, 0, cf - 1);
                const uint16_t mode = channel->CompressionMode;
                Compress_VectorUt(held.data() + size_t(skip) * size_t(bytes), out + done, cf, cf,
                                  skip, factor, offset, mask, input.format, accumulate,
                                  (mode & 2u) == 0, (mode & 4u) != 0);
                ++done;
              }
              heldSamples = 0;
            }
          }
          // Only whole compressed points are copied. The samples left over join the next
          // stored segment: directly where it follows, held across the conditioning samples
          // where it does not (a part group at the sweep's end makes no point). They are counted
          // from where the copy begins, which a data start inside the segment moves, so that no
          // stored sample is skipped.
          if (cf > 1 && end == pos + n && len % cf > 0) {
            const int32_t rest = len % cf;
            const int next = nextPlayedStored(k);
            if (next == 1) {
              carry = rest;
              n -= rest;
            } else if (next == 0) {
              hold(end - rest, rest);
            }
          }
          len -= len % cf;
          len = std::min(len, std::max(0, room - done) * cf);
          if (len >= cf) {
            CopyAndCompress_33(channel, input, begin, out + done, factor, offset, len, mask,
                               accumulate, int32_t(std::max<int64_t>(0, begin - runStart)),
                               int32_t(std::max<int64_t>(0, runEnd - (begin + len))));
            done += len / cf;
          }
        }
        pos += n;
      }
      points = done;
      if (!accumulate && points > 0 &&
          !ProcessData_Zorvn(channel, trace, out, points, false, true, nullptr, nullptr))
        qm::stimrun::BreakConditionMet(trace);
    }
  } else if (qm::ChannelExtensions.isLockInChannel(channel)) {
    // A lock-in result is made after the sweep from whole blocks of its parent's samples: a
    // part block at the sweep's end makes no point, and a point the lock-in does not compute
    // (the lock-in switched off) holds no value, NaN, never a measured 0.
    void* parent = Get_Tree(fs, channel->LinkChannel);
    if (parent && source)
      points = std::min(points, ChannelPoints_StimDecode(a.SweepNumber, fs, source, parent) / cf);
    std::fill_n(out, std::max(points, 0), std::numeric_limits<float>::quiet_NaN());
  } else {
    Set_VectorReal(out, points, 0);
  }
  trace->DataBuffer = out;
  trace->DataHeap = nullptr;
  trace->BufferBytes = AllocatedBytes_ContAlloc(index);
  trace->FirstLoadedPoint = 0;
  trace->DataPoints = trace->LoadedPoints = points;
  return true;
}

bool AdcToTraceBuffer_46(int32_t count) {
  AcquisitionDescriptor& a = A();
  Words_.clear();  // a new read replaces the words
  if (a.LeakIndex == 0) qm::stimrun::NewSweepForBreakCondition();
  StimulationRecord* fs = FS();
  const bool leakVavar = a.LeakIndex != 0;
  for (int32_t i = 1; i <= Entries_Tree(a.Sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(a.Sweep, i));
    auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*trace, fs));
    if (!c || c->AdcMode == 0) continue;
    const bool isLeak = (trace->DataKind & 2u) != 0;
    bool accumulate = false, inverted = false;
    if (!leakVavar) {
      if (isLeak) continue;
    } else {
      if (!isLeak) continue;
      if (trace->LeakNumber == 0) accumulate = a.LeakIndex > 1;
      else if (trace->LeakNumber != a.LeakIndex) continue;
      inverted = InvertedLeak_28(
          static_cast<StimChannelRecord*>(GetChannelDASource_StimDecode(c, fs)));
    }
    double factor = 1, offset = 0;
    uint16_t mask = 0;
    int32_t listChannel = -1;
    if (c->AdcMode == 2) {
      listChannel = 16;
      mask = Settings_Setup.ADBoard == 0 ? 0x3FFF : 0xFFFF;
    } else if (c->AdcMode == 3) {
      listChannel = 16;
      mask = uint16_t(1u << (c->AdcChannel & 15));
    } else if (c->AdcMode == 1) {
      if (a.Slow) ScaledAdcFactor_Zorvn(trace, c->AdcChannel, factor, offset);
      else FixupAdcFactor_Zorvn(trace, c->AdcChannel, factor, offset, false);
      if (!a.Slow) qm::stimrun::NoteUnreadGain(c->AdcChannel);
      HardLeakComp_GetScaleFactor_Amplifier(&a, trace, c->AdcChannel, factor, offset);
      if (inverted) factor = -factor;
      listChannel = c->AdcChannel;
    }
    Input input;
    if (listChannel >= 0) {
      int32_t k = 0;
      while (k < fs->AdcCount && k < ChannelListSize_StimRun && a.AdcList[k] != listChannel) ++k;
      if (k >= fs->AdcCount || k >= ChannelListSize_StimRun) {
        AlertLine("AD-channel not found in input data!");
        return false;
      }
      if (a.Slow && c->AdcMode == 1) {
        // Every point with the scale it was taken at; the factor above applies to them all.
        const std::vector<float>& in = SlowInput_[k];
        const std::vector<double>& scale = SlowScale_[k];
        SlowScaled_.resize(in.size());
        for (size_t p = 0; p < in.size(); ++p)
          SlowScaled_[p] = float(in[p] * (p < scale.size() ? scale[p] : 1.0));
        input.data = SlowScaled_.data();
        input.format = RealFormat_VectorUt;
      } else if (a.Slow) {
        input.data = SlowInput_[k].data();
        input.format = RealFormat_VectorUt;
      } else {
        input.data = a.AdcSampleBuffers[k];
      }
      if (!input.data) {
        AlertLine("AD-channel not found in input data!");
        return false;
      }
    }
    if (!CopyToTraceBuffer_35(count, factor, offset, input, c, trace, i, mask, accumulate,
                              leakVavar))
      return false;
  }
  return true;
}

void AverageLeaks_47() {
  StimulationRecord* fs = FS();
  const int32_t leaks = std::max(fs->NumberLeaks, 1);
  for (int32_t i = 1; i <= Entries_Tree(A().Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(A().Sweep, i));
    if (!(t->DataKind & 2u) || t->LeakNumber != 0 || !t->DataBuffer) continue;
    auto* source = static_cast<StimChannelRecord*>(GetTraceDASource_StimDecode(*t, fs));
    if (!source) continue;
    const double b = source->LeakSize != 0 ? 1.0 / source->LeakSize / leaks : 1.0 / leaks;
    auto* d = static_cast<float*>(t->DataBuffer);
    Scale_VectorReal(d, d, t->LoadedPoints, b, -t->ZeroData * b);
    t->ZeroData = 0;
  }
}

// The leak a main trace had its reference to cleared, because that leak is subtracted but not
// stored: a repetition of an averaged sweep still subtracts it.
TraceRecord* UnstoredLeakOf(void* sweep, const TraceRecord* main, StimulationRecord* fs) {
  auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*main, fs));
  if (!c || c->LeakStoreMode != 3 || main->LeakNumber <= 0) return nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if ((t->DataKind & 2u) && t->LeakNumber == 0 && t->LeakTraces == main->TraceNumber)
      return t;
  }
  return nullptr;
}

bool SubtractLeaks_48(bool undo) {
  StimulationRecord* fs = FS();
  if (fs->LeakCompMode == 1) return true;
  for (int32_t i = 1; i <= Entries_Tree(A().Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(A().Sweep, i));
    if (t->DataKind & 2u) continue;
    TraceRecord* leak = nullptr;
    if (t->LeakTraces > 0) {
      leak = qm::AveragedLeakOf(A().Sweep, t);
    } else if (undo || !(leak = UnstoredLeakOf(A().Sweep, t, fs))) {
      continue;
    }
    if (!leak || !leak->DataBuffer || !t->DataBuffer) {
      if (undo) continue;
      AlertLine("leak trace missing!");
      return false;
    }
    auto* d = static_cast<float*>(t->DataBuffer);
    const auto* l = static_cast<const float*>(leak->DataBuffer);
    const int32_t n = std::min(t->LoadedPoints, leak->LoadedPoints);
    if (undo) Add_VectorReal(d, l, d, n);
    else Subtract_VectorReal(d, l, d, n);
    if (!undo) {
      auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, fs));
      if (!c || c->LeakStoreMode == 3) t->LeakTraces = 0;
    }
  }
  return true;
}

// The sweep in memory is shown as a stored one read back would be: zero offset, reference
// series, filter and trace-buffer corrections of the display settings applied.
bool ApplySettingsToTrace_57() {
  bool ok = true;
  for (int32_t i = 1; i <= Entries_Tree(A().Sweep); ++i)
    ok = ApplySettingsToTrace_DataFile(A().Sweep, static_cast<TraceRecord*>(Get_Tree(A().Sweep, i))) && ok;
  return ok;
}

bool ComputeImaging_49() {
  for (int32_t i = 1; i <= Entries_Tree(A().Sweep); ++i)
    if (qm::TraceExtensions.isImagingTrace(*static_cast<TraceRecord*>(Get_Tree(A().Sweep, i))))
      return qm::SweepExtensions.imagingProcessData(true);
  return true;
}

void ComputeTraceMath_51() {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  // By trace count, except that a computed trace reading another one comes after it.
  std::vector<TraceRecord*> traces;
  std::vector<std::pair<int32_t, const char*>> instructions;
  for (int32_t i = 1; i <= Entries_Tree(a.Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(a.Sweep, i));
    auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, fs));
    traces.push_back(t);
    instructions.emplace_back(t->TraceCount, (t->DataKind & 4u) && c ? c->BuildInstruction : nullptr);
  }
  std::vector<TraceRecord*> order;
  for (size_t i : ComputeOrder_TraceMath(
           instructions, int(sizeof(StimChannelRecord{}.BuildInstruction)) - 1))
    order.push_back(traces[i]);
  for (TraceRecord* t : order) {
    auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, fs));
    if (c && qm::TraceExtensions.isPhotoChannel(c)) {
      int32_t points = t->LoadedPoints;
      qm::SweepExtensions.computePhotoTraces(fs, c, a.Series, a.Sweep, t, points, true);
      t->LoadedPoints = points;
    } else if ((t->DataKind & 4u) && c && c->BuildInstruction[0] != 0 && t->TraceCount > 0) {
      char message[128] = "";
      if (!Compute_TraceMath(c->BuildInstruction, int(sizeof c->BuildInstruction) - 1, nullptr,
                             t->TraceCount, a.Sweep, true, message, int(sizeof message) - 1))
        WriteAlertLine_TermIO(message);
    }
    if (t->DataBuffer) {
      const TraceWords* w = WordsOf(t);
      if (!w || !SampleYrange_DataFile(*t, w->Low, w->High, w->Factor, w->Offset))
        GetTraceYrange_DataFile(*t, static_cast<const float*>(t->DataBuffer), t->LoadedPoints);
    }
  }
}

void ComputeVirtualZeroOffset_52() {
  StimulationRecord* fs = FS();
  for (int32_t i = 1; i <= Entries_Tree(A().Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(A().Sweep, i));
    auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, fs));
    if (c && c->AdcMode == 4)
      ComputeZeroData_VectorUt(A().Sweep, t, fs, c->ZeroSegment, 0, 1);
  }
}

// Whether the just stored sweep goes to the tree files now: the flush setting asks for every
// sweep, and the series' last one is left to the series' end.
bool FlushDue_() {
  const AcquisitionDescriptor& a = A();
  // A sweep that is being averaged reaches the tree file once, with its last repetition: its
  // records change with every repetition, and a stored sweep cannot be appended again.
  const AverageRecord& average = Average_TraceBuffer;
  if (average.Active && average.Count < average.TargetCount) return false;
  return a.Store && Settings_Setup.FileFlush == 2 && a.FileStimulation &&
         a.SweepNumber < a.FileStimulation->NumberSweeps && a.SweepProbes <= 1 &&
         a.SeriesProbes <= 1;
}

// Whether the sweep now finishing may be held until its next sweep runs: the next one follows
// at once (not the series' last, no interval to wait), it keeps records of its own (a series
// not stored reuses one sweep record, which the next set-up clears), and nothing that reacts
// to a sweep before the next one starts is at work: a protocol's methods set the amplifier or
// the next stimulus from each sweep's results, an averaged sweep's running average is started
// anew by the next set-up, and continuous, gap-free and slow acquisition keep their own order.
bool MayHold_(bool lastSweep) {
  const AcquisitionDescriptor& a = A();
  const StimulationRecord* fs = FS();
  return !lastSweep && fs != nullptr && a.UserSeries && a.Store && !a.TimedNextSweep &&
         a.SweepNumber < fs->NumberSweeps && a.AverageCount <= 1 &&
         !Average_TraceBuffer.Active && a.SweepProbes <= 1 && a.SeriesProbes <= 1 && !a.Slow &&
         !State_StimBase.ExecutingProtocol && State_StimBase.RunState < 3 &&
         !Running_Continuous() && !IsAcquiring_GapFree();
}

// What DisplaySweep_StimRun does for a sweep: selects it, counts it in its series and shows it
// with its analysis, then lets the methods react.
void ShowSweep_(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool lastSweep) {
  ++SweepsShown_;
  S().NewSelection(sweep);
  if (series && sweep) series->NumberSweeps = sweep->SweepCount;
  if (!Displayed_Continuous()) (void)S().DisplayOnlineSweep(group, series, sweep, lastSweep);
  S().AfterSweepAcquisition();
}

// Whether the selection names the sweep, one of its traces or, when the sweep is its only one,
// its series: what the removal of an unfinished sweep takes away.
bool SelectionIn_(const TreeHandle* h, void* series, void* sweep) {
  if (!h || !sweep) return false;
  const bool alone = series && Entries_Tree(series) == 1;
  for (void* n : {h->SelectionTarget, h->SelectionAnchor, h->CurrSweep, h->CurrTrace})
    if (n && (n == sweep || GetParent_Tree(n) == sweep || (alone && n == series))) return true;
  return false;
}

// Selects what is left where an unfinished sweep was removed: the last stored sweep of its
// series, else of the group's last series, else that series or the group; the oscilloscope's
// statistics name it too.
void SelectLastStored_(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep) {
  TreeHandle* h = Handle();
  if (!h) return;
  void* g = group ? static_cast<void*>(group) : Get_Tree(h->DataRoot, Entries_Tree(h->DataRoot));
  void* s = series ? static_cast<void*>(series) : (g ? Get_Tree(g, Entries_Tree(g)) : nullptr);
  void* w = sweep ? static_cast<void*>(sweep) : (s ? Get_Tree(s, Entries_Tree(s)) : nullptr);
  void* target = w ? w : s ? s : g ? g : h->DataRoot;
  if (!target) return;
  S().NewSelection(target);
  const int32_t count = series && FS() ? FS()->NumberSweeps : s ? Entries_Tree(s) : 0;
  S().UpdateStatistics(g, s, w, count);
}

// Hands the tree files' syncs of a held sweep to the sync worker (its records are in the tree
// files already, its samples' sync handed over before them) and shows it while they run;
// `wait`: waits for them, as where no next sweep is about to be read out. A sync that fails is
// told where it is taken in, and the trees are stored whole by the next store, as after an
// ordinary sweep.
bool FinishHeld_(bool wait) {
  if (Held_.Sweep == nullptr) return true;
  const HeldSweep h = Held_;
  Held_ = HeldSweep{};
  if (h.Flush) qm::StartAppendSyncs_FileIO();
  if (h.Display) ShowSweep_(h.Group, h.Series, h.Sweep, false);
  if (wait) qm::FinishAppendSyncs_FileIO();
  return true;
}

bool StoreTraces_53() {
  AcquisitionDescriptor& a = A();
  TreesUnwritten_ = false;
  // What the data file layer says of a failed write is the cause the series' end names: it
  // goes to the notebook, and the alert that waits comes once the series has ended.
  const Said_StoreEdits said;
  const auto failed = [&] {
    NoteFailure_StoreEdits(said.Text());
    AlertLine("Storing traces failed.");
  };
  TreeHandle* h = Handle();
  if (!h || !h->Writable || !h->DataTree) return true;
  bool restore = !a.Store;
  int32_t saved = h->WritePosition;
  // Appended traces wait here to be written together (one write call per sweep instead of one
  // per trace); nothing reads the file or points at their samples before they are written.
  // Averaging stores traces in place, in step with adding them into the average: one by one.
  std::vector<TraceRecord*> appends;
  std::vector<const int16_t*> words;  // per append: its ADC words, stored as they are
  const bool gather = !Average_TraceBuffer.Active;
  // An append that failed: the trace whose write failed and every trace behind it in the sweep
  // never reached the file, and none of them stays in the data tree, where it would point at
  // samples that are not there. (Averaging stores in place: a later trace there may still hold
  // its earlier sum, so only the failed one goes.)
  auto deleteUnwritten = [&](void* failed) {
    for (int32_t i = Entries_Tree(a.Sweep); i >= 1; --i) {
      void* node = Get_Tree(a.Sweep, i);
      Delete_Tree(h->DataTree, node);
      if (node == failed) break;
    }
  };
  auto writeAppends = [&]() {
    int32_t stored = 0;
    const bool ok = StoreAppended_DataFile(appends.data(), int32_t(appends.size()), false,
                                           stored, words.data());
    if (!ok) {
      failed();
      deleteUnwritten(appends[size_t(stored)]);
    }
    appends.clear();
    words.clear();
    return ok;
  };
  for (int32_t i = 1; i <= Entries_Tree(a.Sweep); ++i) {
    void* node = Get_Tree(a.Sweep, i);
    auto* t = static_cast<TraceRecord*>(node);
    if (!restore && !GetStore_Tree(t)) {
      if (!appends.empty() && !writeAppends()) return false;
      saved = h->WritePosition;
      restore = true;
    }
    // A trace that got no point at all is kept without samples, as a continuous sweep keeps
    // one: a sample interval that the board lengthened at the start can leave a short stored
    // part shorter than one compressed point. Handing it to the store would fail the sweep and
    // drop every trace behind it.
    if (t->LoadedPoints <= 0) {
      t->DataPoints = 0;
      t->Data = h->WritePosition;
      continue;
    }
    if (gather) {
      appends.push_back(t);
      const TraceWords* w = WordsOf(t);
      words.push_back(w ? w->Words : nullptr);
      if (w) ++TracesStoredAsWords_;
      continue;
    }
    const bool averaged = StoreAveraged_TraceBuffer(t);
    if (!StoreTrace_DataFile(t, averaged, false, true)) {
      failed();
      Delete_Tree(h->DataTree, node);
      return false;
    }
  }
  if (!appends.empty() && !writeAppends()) return false;
  // The unstored traces follow all stored ones: they give their space back, in the file too,
  // so that the next sweep appends right behind the stored data.
  if (restore) {
    h->WritePosition = saved;
    if (h->DataFile.IsOpen && !SetLength_IOBytes(h->DataFile, saved)) {
      failed();
      return false;
    }
  }
  if (HoldThisSweep_) {
    const bool flush = FlushDue_();
    // The records now, their syncs once the next sweep runs. Records that could not be
    // written stop the series, as below.
    if (flush && !qm::AppendSweepUnsynced_FileIO(a.Group, a.Series, a.Sweep)) {
      NoteFailure_StoreEdits(said.Text());
      TreesUnwritten_ = true;
      return true;
    }
    Held_ = HeldSweep{a.Group, a.Series, a.Sweep, flush, false};
    return true;
  }
  // A sweep whose trees could not be written stops the series; its samples are stored, and
  // the tree files may list it already (a failure after its records went in), so it stays.
  TreesUnwritten_ = !FlushSweep_StimRun();
  if (TreesUnwritten_) NoteFailure_StoreEdits(said.Text());
  return true;
}

void GetFlush_50() {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  bool flush = false, unmarked = false;
  for (int32_t i = 1; i <= Entries_Tree(a.Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(a.Sweep, i));
    auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, fs));
    if (c && GetFlush_TraceMath(c->BuildInstruction, int(sizeof c->BuildInstruction) - 1))
      flush = true;
    if (!GetStore_Tree(t)) unmarked = true;
  }
  if (!flush || !unmarked) return;
  TreeHandle* h = Handle();
  for (int32_t i = Entries_Tree(a.Sweep); i >= 1; --i) {
    void* node = Get_Tree(a.Sweep, i);
    if (GetStore_Tree(node)) continue;
    static_cast<TraceRecord*>(node)->DataBuffer = nullptr;
    Delete_Tree(h->DataTree, node);
  }
  S().ResetSelection();
}

// The sweep's start time, once its first samples are seen (`available` of them by `now`).
void StampSweepStart_(int32_t available, double now) {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  if (available < 1 || a.Sweep == nullptr || a.Sweep->Time > 0 || fs == nullptr) return;
  if (!SweepStartTime_GapFree(a.Sweep->Time)) a.Sweep->Time = now - available * fs->SampleInterval;
  if (a.SweepNumber == 1 && a.Series) a.Series->Time = a.Sweep->Time;
  a.Sweep->Timer = a.Sweep->Time - State_StimBase.TimerStart();
  // A sweep that waited for its start keeps the grid; the recorded time lies after it by
  // the start's latency, which must not move every later sweep.
  a.SweepGridTime = a.ScheduledStartTime > 0 ? a.ScheduledStartTime : a.Sweep->Time;
  a.NextSweepTime = a.SweepGridTime + fs->SweepInterval;
}

bool ReadPulsedData_42(int32_t count, double now) {
  AcquisitionDescriptor& a = A();
  if (!a.Demo) return ReadStimAndSample_StimRun(count, true, a.AdcSampleBuffers);
  ReadDemoData_40(count, now, a.AdcSampleBuffers);
  return true;
}

bool StopSweep_58(bool sweepDone, double now) {
  AcquisitionDescriptor& a = A();
  if (!a.Stimulation || !a.Sweep) return false;
  a.SweepComplete = sweepDone;
  ResetState_41();
  if (Stored_Continuous()) {
    // A sweep whose trees could not be written stops the series (it stays: its samples are
    // stored, and the tree files may list it already).
    if (TreesUnwritten_Continuous()) {
      NoteFailure_StoreEdits("the sweep's records could not be written to the tree files");
      return false;
    }
    if (SamplesLost_Continuous() && a.Store && State_StimBase.RunState != 4) {
      // The disk refused the sweep's samples until its end: the series stops, as when an
      // ordinary sweep's traces cannot be stored. What was written stays; a sweep of which
      // nothing reached the file goes like an unfinished one.
      NoteFailure_StoreEdits("the sweep's samples could not be written");
      AlertLine("Storing traces failed.");
      bool written = false;
      for (int32_t i = 1; i <= Entries_Tree(a.Sweep) && !written; ++i) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(a.Sweep, i));
        written = GetStore_Tree(t) && t->DataPoints > 0;
      }
      a.SweepComplete = a.SweepComplete && written;
      return false;
    }
    // A sweep the break discarded (too little of it read, without "BreakStore") is not kept:
    // it goes at the series' end as an unfinished sweep does, so that nothing goes on showing,
    // counting or exporting a sweep the file does not hold.
    if (a.Store && !GetStore_Tree(a.Sweep)) a.SweepComplete = false;
    UpdateAmplifierSettings_45();
    if (a.HasLockIn && a.Series) qm::SweepExtensions.storeLockInValues(a.Series->AmplStateRef);
    return S().ReadExternalTraces(true);
  }
  int32_t n = std::max(a.VavarPoints - AfterStimPoints_StimGen, 0);
  if (State_StimBase.RunState == 4) {
    int32_t available = 0;
    bool running = false, timedOut = false;
    (void)GetAvailableData_39(available, now, running, timedOut);
    if (available < n) {
      // A break before the first sample (a sweep still waiting for its trigger) leaves
      // nothing to keep: the sweep is dropped like one broken off without "BreakStore".
      if (!Settings_Setup.BreakStore || available <= 0) {
        a.SweepComplete = false;
        return false;
      }
      a.VavarPoints = n = available;
    }
    // A break before the program first looked at the sweep's samples: the sweep kept is
    // stamped with its start as a look would have stamped it.
    StampSweepStart_(available, now);
  }
  if (!ReadPulsedData_42(n, now)) return false;
  UpdateAmplifierSettings_45();
  if (!AdcToTraceBuffer_46(n)) return false;
  if (!sweepDone) {
    FinishedAverage_TraceBuffer();
    return true;
  }
  S().ComputeLockInAndChirp(a.Sweep, a.HasLockIn, a.HasChirp);
  AverageLeaks_47();
  if (!SubtractLeaks_48(false)) return false;
  if (a.HasLockIn && a.Series) qm::SweepExtensions.storeLockInValues(a.Series->AmplStateRef);
  if (!S().ReadExternalTraces(false) || !ComputeImaging_49()) return false;
  ComputeTraceMath_51();
  ComputeVirtualZeroOffset_52();
  if (!StoreTraces_53()) {
    // Its traces that could not be stored are gone: the sweep is unfinished and goes at the
    // series' end, as a sweep broken off does.
    a.SweepComplete = false;
    return false;
  }
  if (TreesUnwritten_) return false;
  if (!Settings_Setup.SubtractLeak) (void)SubtractLeaks_48(true);
  if (!ApplySettingsToTrace_57()) return false;
  if (!a.UserSeries) RmembFromTestSeq_Amplifier(a.Sweep);
  GetFlush_50();
  FinishedAverage_TraceBuffer();
  return true;
}

// FALSE when the series' last sweep could not be written to the tree files.
bool FlushSeries_62() {
  AcquisitionDescriptor& a = A();
  if (!a.Store || Settings_Setup.FileFlush == 0) return true;
  if (a.SweepProbes <= 1 && a.SeriesProbes <= 1) {
    // A series stopped between sweeps ends with a sweep that the flush after each sweep has
    // already appended. (A tree file reset by a failed write is stored whole again instead.)
    const TreeHandle* h = Handle();
    const bool appended = h && h->DataTree && h->DataTree->StoredLength > 0 &&
                          IsStored_TreeFiles(a.Sweep);
    if (!appended) return AppendSweep_FileIO(a.Group, a.Series, a.Sweep, false);
  } else if (a.ProbeMode != 0 && (a.SeriesProbes <= 1 || a.SeriesProbe == a.SeriesProbes)) {
    // Several probes write their series once, when the last probe is done.
    (void)AppendSweep_FileIO(a.Group, a.Series, a.Sweep, true);
  }
  return true;
}

}  // namespace

// ---- exported --------------------------------------------------------------------------------

namespace qm {
SweepRoadServices& SweepRoad() { return Services_; }
void ResetSweepRoad() { Services_ = kDefaults; }
}  // namespace qm

namespace qm::stimrun {

void AppendInt(char* text, int high, int32_t n) {
  const std::string s = std::to_string(n);
  Concat_Strings(text, high, s);
}

double AdcScale(int32_t adc) {
  if (adc < 0 || adc > 15) return 1.0;
  const double f = IO_Digitizer.Adc[adc].Factor;
  return f != 0 ? f : 1.0;
}

void AdcName(int32_t adc, char* text, int high) {
  if (adc >= 0 && adc <= 15 && IO_Digitizer.Adc[adc].Name[0] != 0) {
    Assign_Strings(text, high, IO_Digitizer.Adc[adc].Name, int(sizeof IO_Digitizer.Adc[adc].Name) - 1);
  } else {
    Assign_Strings(text, high, "Adc-");
    AppendInt(text, high, adc);
  }
}

bool SetStoreWords(bool on) {
  const bool old = StoreWords_;
  StoreWords_ = on;
  return old;
}
int64_t TracesStoredAsWords() { return TracesStoredAsWords_; }
int64_t SweepsShown() { return SweepsShown_; }

void ForgetUnreadGains() { GainUnread_ = 0; }

void NoteUnreadGain(int32_t adc) {
  if (adc < 0 || adc > 15 || IO_Digitizer.Adc[adc].Factor != 0) return;
  if (GainUnread_ & (1u << adc)) return;
  GainUnread_ = uint16_t(GainUnread_ | (1u << adc));
  char name[40] = "";
  AdcName(adc, name, int(sizeof name) - 1);
  AlertLine(std::string("## The gain of ") + name +
            " could not be read (its scale is 0): its trace records zeros! ##");
}

bool SweepsStoredAsTheyEnd() {
  const AcquisitionDescriptor& a = A();
  return a.Store && Settings_Setup.FileFlush == 2 && a.FileStimulation && a.SweepProbes <= 1 &&
         a.SeriesProbes <= 1 && !Average_TraceBuffer.Active;
}

void DropHeldSweep() {
  Held_ = HeldSweep{};
  // Records written for it still reach the disk.
  qm::StartAppendSyncs_FileIO();
  qm::FinishAppendSyncs_FileIO();
}

void InitRun() {
  GainUnread_ = 0;
  TreesUnwritten_ = false;
  Held_ = HeldSweep{};
  HoldThisSweep_ = false;
  AqRunning_2 = false;
  Words_.clear();
  SlowDelivered_ = SlowRead_ = 0;
  for (auto& v : SlowInput_) std::vector<float>().swap(v);
  for (auto& v : SlowScale_) std::vector<double>().swap(v);
  std::vector<float>().swap(SlowScaled_);
}

}  // namespace qm::stimrun

bool PrepareStimulus_StimRun(bool firstSweep, uint8_t vavarState, bool acceptInterval) {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  if (!fs) return false;
  const int32_t leaks = PlayedLeaks(a.Stimulation ? a.Stimulation : fs);
  a.VavarPoints = vavarState == MainVavar_StimRun ? a.MainPoints : a.LeakPoints;
  a.AdcList[0] = 16;
  a.VavarDuration = (a.VavarPoints + 1) * fs->SampleInterval;
  switch (fs->TriggerMode) {
    case 3: a.TriggerWait = a.LeakIndex == 0; break;
    case 2: a.TriggerWait = true; break;
    case 1:
      a.TriggerWait = false;
      if (firstSweep) {
        if (vavarState == MainVavar_StimRun)
          a.TriggerWait = leaks <= 0 || fs->LeakDelay >= 0;
        else if (vavarState == LeaksBefore_StimRun)
          a.TriggerWait = a.LeakIndex == 1;
      }
      break;
    default: a.TriggerWait = false; break;
  }
  for (int32_t k = 0; k < ChannelListSize_StimRun; ++k)
    a.AdcSampleBuffers[k] = AdcBufferAdr_ContAlloc(k);
  StimChannelRecord* stimChannel[ChannelListSize_StimRun] = {};  // by DacList entry
  bool dacListed[ChannelListSize_StimRun] = {}, adcListed[ChannelListSize_StimRun] = {};
  int32_t nDac = 0, nAdc = 0;
  bool digitalIn = false, digitalOut = false;
  for (int32_t i = 1; i <= Entries_Tree(fs); ++i) {
    StimChannelRecord* c = Ch(fs, i);
    if (c->AdcMode == 2 || c->AdcMode == 3) {
      if (!digitalIn && nAdc < ChannelListSize_StimRun) {
        a.AdcList[nAdc++] = 16;
        digitalIn = true;
      }
    } else if (c->AdcMode == 1) {
      const int32_t adc = c->AdcChannel;
      if (adc < 0 || adc >= NumberAdcChannels_ITCBase || adc >= ChannelListSize_StimRun) {
        ChannelLine("AD-channel: ", adc);
        return false;
      }
      if (!adcListed[adc] && nAdc < ChannelListSize_StimRun) {
        a.AdcList[nAdc++] = int16_t(adc);
        adcListed[adc] = true;
      }
    }
    if (c->DacMode == 2 || c->DacMode == 3) {
      if (!digitalOut && nDac < ChannelListSize_StimRun) {
        digitalOut = true;
        stimChannel[nDac] = c;
        a.DacList[nDac] = int16_t(a.SwitchSegment != 0 ? 9 : 8);
        a.DacBuffers[nDac] = vavarState == MainVavar_StimRun ? MainVavar_StimGen[DigitalSlot_StimGen]
                                                             : LeakVavar_StimGen[DigitalSlot_StimGen];
        ++nDac;
      }
    } else if (c->DacMode == 1) {
      const int32_t dac = c->DacChannel;
      if (!ValidDacChannel_29(dac) || dac >= Slots_StimGen) {
        ChannelLine("DA-channel: ", dac);
        return false;
      }
      if (!dacListed[dac] && nDac < ChannelListSize_StimRun) {
        dacListed[dac] = true;
        stimChannel[nDac] = c;
        a.DacList[nDac] = int16_t(dac);
        a.DacBuffers[nDac] = vavarState == MainVavar_StimRun ? MainVavar_StimGen[dac]
                             : InvertedLeak_28(c)             ? AltLVavar_StimGen[dac]
                                                              : LeakVavar_StimGen[dac];
        ++nDac;
      }
    }
  }
  for (int32_t i = nDac; i < ChannelListSize_StimRun; ++i) a.DacBuffers[i] = nullptr;

  const int32_t after = AfterStimPoints_StimGen;
  for (int32_t i = 0; i < nDac; ++i) {
    StimChannelRecord* c = stimChannel[i];
    const int32_t slot = (c->DacMode == 1) ? c->DacChannel : DigitalSlot_StimGen;
    int16_t value = HoldDacUnits_StimGen[slot];
    if (c->LeakOn && leaks > 0) {
      bool leak = false;
      const bool absolute = c->LeakHoldMode == 2;
      switch (vavarState) {
        case LeaksAfter_StimRun: leak = a.LeakIndex < leaks; break;
        case MainVavar_StimRun: leak = fs->LeakDelay >= 0 && absolute; break;
        case LeaksBefore_StimRun: leak = a.LeakIndex < leaks || absolute; break;
        default: break;
      }
      value = leak ? LeakHoldDacUnits_StimGen[slot] : HoldDacUnits_StimGen[slot];
      if (a.DacBuffers[i] && after > 0 && a.VavarPoints >= after)
        Set_VectorInt(a.DacBuffers[i] + (a.VavarPoints - after), after, value);
    }
    a.AfterStimDacValues[i] = value;
  }

  double shortest = 0;
  const int32_t slots = GetChannelInfo_StimGen(*fs, acceptInterval, shortest);
  if (Settings_Setup.ADBoard == 0 || Settings_Setup.ADBoard == 1) {
    for (int32_t k = nAdc; k < slots && k < ChannelListSize_StimRun; ++k) a.AdcList[k] = a.AdcList[0];
    if (nDac > 0)
      for (int32_t k = nDac; k < slots && k < ChannelListSize_StimRun; ++k) {
        a.DacList[k] = a.DacList[0];
        a.DacBuffers[k] = a.DacBuffers[0];
      }
  }
  if (a.Stimulation) {
    a.Stimulation->DacCount = fs->DacCount;
    a.Stimulation->AdcCount = fs->AdcCount;
    a.Stimulation->SampleInterval = fs->SampleInterval;
  }
  return true;
}

bool FillAmplFields_StimRun(int32_t sweepNumber) {
  AcquisitionDescriptor& a = A();
  if (!FillAmplState_Zorvn(a.FileStimulation, a.Series ? a.Series->AmplStateRef : 0,
                           sweepNumber))
    return false;
  if (sweepNumber == 1 && Settings_Setup.SECM && a.Series) S().ScanSeries(a.Series);
  return true;
}

bool FillSweepFields_StimRun(bool firstSweep) {
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  if (!a.Series || !a.Sweep) return false;
  if (firstSweep) {
    a.Series->NumberSweeps = fs->NumberSweeps;
    for (int i = 1; i <= 10; ++i) {
      const ParamDescriptor* p = UserParam_63(i);
      char* d = a.Series->SwUserParamDescr[i - 1];
      std::memset(d, 0, 40);
      Assign_Strings(d, 31, p->Name, int(sizeof p->Name) - 1);
      Assign_Strings(d + 32, 7, p->Unit, int(sizeof p->Unit) - 1);
    }
  }
  for (int i = 1; i <= 10; ++i) a.Sweep->SwUserParams[i - 1] = UserParam_63(i)->Value;
  // The environment at the sweep's start, as the I/O controls read it.
  a.Sweep->Temperature = Settings_Setup.Temperature.Value;
  a.Sweep->PipPressure = Settings_Setup.PipettePressure.Value;
  a.Sweep->RMSNoise = Settings_Setup.RMSNoise.Value;
  a.Sweep->DigitalIn = uint16_t(State_StimBase.DigitalIn[0]);
  a.Sweep->DigitalOut = GetDigitalOutState_ITC();

  StimChannelRecord* firstChannel = Ch(fs, 1);
  const int32_t listed = std::min<int32_t>(fs->AdcCount, ChannelListSize_StimRun - 1);
  for (int32_t i = 1; i <= Entries_Tree(a.Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(a.Sweep, i));
    auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, fs));
    char message[128] = "";
    if (c && !GetTraceKind_TraceMath(t, c->BuildInstruction, int(sizeof c->BuildInstruction) - 1,
                                     message, int(sizeof message) - 1))
      WriteAlertLine_TermIO(message);
    Trace_to_TcKind_DialogUt(a.Series, a.Sweep, t, fs, false, false);
    if (Settings_Setup.SECM) {
      double v = 0;
      if (S().ScanParam(0, v)) t->XPosition = v;
      if (S().ScanParam(1, v)) t->YPosition = v;
      if (S().ScanParam(2, v)) t->ZPosition = v;
    }
    SetTraceSolution_ProbeSelector(t);
    if (!c || c->AdcMode == 0 || c->AdcMode == 4) continue;
    const int32_t listChannel = (c->AdcMode == 2 || c->AdcMode == 3) ? 16 : c->AdcChannel;
    for (int32_t k = 0; k <= listed; ++k)
      if (a.AdcList[k] == listChannel) {
        t->TimeOffset = c->AdcTimeOffset - (firstChannel ? firstChannel->DacTimeOffset : 0);
        FillTraceParams_Zorvn(a.Sweep, t, c, listChannel);
        break;
      }
  }
  AssignDefaultTraceCounts_DialogUt(a.Sweep);
  for (int32_t i = 1; i <= Entries_Tree(a.Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(a.Sweep, i));
    auto* c = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*t, fs));
    char message[128] = "";
    if (c && !CopyYRange_TraceMath(t, c->BuildInstruction, int(sizeof c->BuildInstruction) - 1,
                                   message, int(sizeof message) - 1))
      WriteAlertLine_TermIO(message);
  }
  return true;
}

bool StartSweep_StimRun(bool firstOfSeries, double& now, double startTime) {
  AcquisitionDescriptor& a = A();
  if (!a.Stimulation || !a.Sweep || !a.FileStimulation) return false;
  a.SweepComplete = false;
  a.ScheduledStartTime = 0;
  const bool started =
      PlayedLeaks(a.Stimulation) > 0 && a.Stimulation->LeakDelay < 0
          ? DoStartSweep_32(1, LeaksBefore_StimRun, firstOfSeries, now, startTime)
          : DoStartSweep_32(0, MainVavar_StimRun, firstOfSeries, now, startTime);
  // A series whose first sweep cannot start has recorded nothing: it must not stay in the set
  // as a series of one empty sweep that the tree lists and the file keeps.
  if (!started && firstOfSeries) qm::AbandonSweep_StimRun(false);
  // Named here, where the series begins: every leak vavar of the first sweep also starts
  // through DoStartSweep_32 as part of that first sweep.
  if (started && firstOfSeries && Settings_Setup.WriteEvents && a.UserSeries) {
    char line[96] = "Execute Series: ";
    Concat_Strings(line, a.Stimulation ? a.Stimulation->EntryName : FS()->EntryName);
    S().WriteEvent(line);
  }
  return started;
}

const BoardFailure& BoardFailure_StimRun() { return BoardFailure_; }
void ClearBoardFailure_StimRun() { BoardFailure_ = {}; }

bool StillAcquiring_StimRun(double& resumeTime, double& now, bool& running) {
  AcquisitionDescriptor& a = A();
  // The sweep before is told stored as soon as its syncs are done.
  (void)qm::AppendSyncsDone_FileIO();
  running = true;
  now = S().Now();
  if (!a.Sweep || !a.FileStimulation) {
    running = false;
    return false;
  }
  if (a.RepeatPending > 0) {
    // The repeat is started a little early and then waits for its start time.
    if (now >= a.NextSweepTime - MinWait()) {
      if (!StartSweep_StimRun(false, now, a.NextSweepTime)) {
        running = false;
        return false;
      }
    }
    return true;
  }
  int32_t available = 0;
  bool timedOut = false;
  const int32_t needed = SamplesNeeded_();
  bool complete = false;
  for (double waited = 0;;) {
    if (!GetAvailableData_39(available, now, running, timedOut)) {
      running = false;
      if (!FailureShown_) {
        FailureShown_ = true;
        char text[256] = "";
        ConcatErrorText_ITC(text, int(sizeof text) - 1);
        NoteBoardFailure(std::string(text, strnlen(text, sizeof text)));
        Beep_Alert();
        OK_Alert(text, int(sizeof text) - 1);
      }
      S().SetBreak();
      return false;
    }
    StampSweepStart_(available, now);
    if (a.TriggerWait) ProcessWaitForTrigger_59(resumeTime, now, available);
    if (Running_Continuous()) {
      // A board that stops delivering ends the sweep with what it read, as a sweep read whole
      // ends on its read time-out: a sweep never waits for ever.
      if (timedOut && available <= 0) {
        a.ReadTimedOut = true;
        AlertLine(" ## Read Timeout! ## ");
        NoteBoardFailure(kReadTimedOut);
        TimedOut_Continuous();
        return false;
      }
      return !ReadNow_Continuous(available);
    }
    complete = a.Immediate || available >= needed;
    // A sweep recorded with a camera is complete once its frames have come too. They are
    // counted as received: they go into the sweep's ROI traces only after it is complete.
    if (complete) complete = qm::SweepExtensions.imagingSweepAcquired(false);
    // The last stretch of a vavar that runs as it should is waited for here: the main loop's
    // wait, asked to end that much early, would end too late for it. A board whose count
    // lags a sample behind is waited for once more; one that stalls is left to the main
    // loop's next look. (A gap-free stream moves on only with the main loop's passes.)
    const double left = (needed - available) * SI();
    if (complete || timedOut || a.TriggerWait || a.Slow || IsAcquiring_GapFree() ||
        !(left > 0) || left > kEarly || waited + left > 2 * kEarly ||
        now > a.VavarEndTime + kLate || State_StimBase.RunState == 4)
      break;
    waited += left;
    S().Wait(left);
    now = S().Now();
  }
  WakeWhenDue_(complete ? 0 : needed - available, now);
  if (!complete) {
    if (timedOut) {
      complete = true;
      a.ReadTimedOut = true;
      AlertLine(" ## Read Timeout! ## ");
      NoteBoardFailure(kReadTimedOut);
    } else {
      complete = State_StimBase.RunState == 4;
    }
  }
  return !complete;
}

namespace {

// Whether the leak delay that ends at `end` is over. Its last stretch is waited for here, as a
// vavar's last samples are; before that the main loop is asked to look again a little early.
bool LeakDelayOver_(double end, double& now) {
  const double left = end - now;
  if (!(left > 0)) return true;
  if (left > kEarly) {
    qm::platform::WakeAfter(std::max(left - kEarly, kLeast));
    return false;
  }
  S().Wait(left);
  now = S().Now();
  return true;
}

}  // namespace

int32_t LeakVavars_StimRun(StimulationRecord* stimulation) {
  const int32_t leaks = PlayedLeaks(stimulation);
  if (leaks <= 0 || stimulation->LeakDelay < 0) return leaks;
  return Running_Continuous() ? 0 : leaks;
}

bool ResumeMainOrLeak_StimRun(double& now, bool& busy, bool stop, bool lastSweep) {
  AcquisitionDescriptor& a = A();
  busy = false;
  StimulationRecord* stim = a.Stimulation;
  if (!stim) return false;
  const int32_t leaks = PlayedLeaks(stim);
  const double delay = stim->LeakDelay;
  uint8_t next = a.VavarState;
  int32_t nextIndex = -1;
  bool finish = false;
  const uint8_t entered = a.VavarState;
  // While the leak delay holds the next vavar back, the main loop looks again when it is over
  // (LeakDelayOver_).
  if (!a.WaitNextSweep) {
    switch (a.VavarState) {
      case LeaksBefore_StimRun:
        if (a.LeakIndex < leaks) {
          nextIndex = a.LeakIndex + 1;
          finish = true;
        } else if (!LeakDelayOver_(a.VavarEndTime + std::fabs(delay), now)) {
          busy = true;
        } else {
          next = MainVavar_StimRun;
          nextIndex = 0;
          finish = true;
        }
        break;
      case MainVavar_StimRun:
        // A main pulse read chunk by chunk is a long sweep that no channel plays leak pulses
        // for (a channel that plays them keeps the sweep in memory): it ends, and is stored,
        // with its reading. Leak vavars behind it would finish it a second time.
        if (delay < 0 || LeakVavars_StimRun(stim) <= 0) {
          next = NoVavar_StimRun;
          finish = true;
        } else if (!LeakDelayOver_(a.VavarEndTime + delay, now)) {
          busy = true;
        } else {
          next = LeaksAfter_StimRun;
          nextIndex = 1;
          finish = true;
        }
        break;
      case LeaksAfter_StimRun:
        if (a.LeakIndex < leaks) {
          nextIndex = a.LeakIndex + 1;
        } else {
          next = NoVavar_StimRun;
          nextIndex = 0;
        }
        finish = true;
        break;
      default:
        break;
    }
    if (finish && !a.SweepComplete) {
      HoldThisSweep_ = next == NoVavar_StimRun && !stop && MayHold_(lastSweep);
      const bool read = StopSweep_58(next == NoVavar_StimRun, now);
      HoldThisSweep_ = false;
      if (!read) return false;
    }
  }
  if (a.WaitNextSweep || stop || busy) return true;
  if (next != NoVavar_StimRun) {
    if (!finish) return true;
    if (!DoStartSweep_32(nextIndex, next, a.SweepNumber <= 1, now, 0)) return false;
    busy = true;
    return true;
  }
  if (!finish && entered != NoVavar_StimRun) return true;
  if (StillAveraging_TraceBuffer()) {
    // A gap-free stream holds the repetitions back to back: the next one is there at once.
    if (FS()->SweepInterval > 0 && !IsAcquiring_GapFree()) {
      a.RepeatPending = a.VavarStartTime;
    } else if (!StartSweep_StimRun(false, now, 0)) {
      return false;
    }
    busy = true;
    return true;
  }
  a.VavarState = NoVavar_StimRun;
  bool anotherProbe = false;
  Resume_ProbeSelector(a.Sweep, anotherProbe);
  if (!a.Sweep && a.Series) {
    a.Sweep = static_cast<SweepRecord*>(Get_Tree(a.Series, Entries_Tree(a.Series)));
    if (Handle()) GetRelatives_TreeTools(*Handle(), a.Sweep);
  }
  return true;
}

bool ReadStimAndSample_StimRun(int32_t count, bool last, int16_t** buffers) {
  AcquisitionDescriptor& a = A();
  if (count > 0) {
    if (a.Slow) {
      ReadDataAqSlow_38(count, last, buffers);
    } else if (!a.Immediate && !ReadSamples_GapFree(count, buffers)) {
      const int32_t adcs = a.FileStimulation ? a.FileStimulation->AdcCount : 0;
      if (!ReadStimAndSample_ITC(adcs, count, last, buffers)) return false;
    }
  } else if (last) {
    Halt_StimRun();
  }
  if (last) AqRunning_2 = false;
  a.Immediate = false;
  return true;
}

void Halt_StimRun() {
  Halt_ITC();
  ResetState_41();
}

bool FlushSweep_StimRun() {
  AcquisitionDescriptor& a = A();
  return !FlushDue_() || AppendSweep_FileIO(a.Group, a.Series, a.Sweep, false);
}

void DisplaySweep_StimRun(bool lastSweep) {
  AcquisitionDescriptor& a = A();
  // A held sweep is shown once the next one runs; the series' last one at once, after its
  // trees went out.
  if (Held_.Sweep != nullptr && Held_.Sweep == a.Sweep && !lastSweep) {
    Held_.Display = true;
    return;
  }
  if (!FinishHeld_(true)) return;
  ShowSweep_(a.Group, a.Series, a.Sweep, lastSweep);
}

bool FinishHeldSweep_StimRun() { return FinishHeld_(true); }

bool EndOfSeries_StimRun(bool& repeat, bool) {
  AcquisitionDescriptor& a = A();
  bool result = FinishHeld_(true);
  // The last held sweep's syncs, when the series ended as its next sweep ran; the sync worker
  // ends with the series.
  qm::EndAppendSyncs_FileIO();
  repeat = false;
  // The stream ends before an unfinished sweep takes the stimulation copy with it.
  if (IsAcquiring_GapFree()) {
    EndOfSeries_GapFree();
    if (FS()) UpdateAmplifierSettings_45();
  }
  TreeHandle* h = Handle();
  if (a.Series && a.Sweep) {
    bool ok = true;
    EndOfSeries_ProbeSelector(a.Series, repeat, ok);
    if (!ok) result = false;
    if (!a.SweepComplete && h) {
      void* group = a.Group;
      void* series = a.Series;
      void* sweep = a.Sweep;
      void* stim = a.FileStimulation;
      // The sweep was selected when it started.
      const bool selected = SelectionIn_(h, series, sweep);
      (void)RemoveSweep_FileIO(h->DataRoot, group, series, sweep, stim, true);
      a.Group = static_cast<GroupRecord*>(group);
      a.Series = static_cast<SeriesRecord*>(series);
      a.Sweep = static_cast<SweepRecord*>(sweep);
      // The removal may take the series' stimulation copy with it.
      a.FileStimulation = static_cast<StimulationRecord*>(stim);
      // Back to the end of the stored data, in the file too: what the removed sweep wrote
      // would stand in the way of the next append.
      Truncate_DataFile();
      if (a.Series && !a.Sweep)
        a.Sweep = static_cast<SweepRecord*>(Get_Tree(a.Series, Entries_Tree(a.Series)));
      // The sweep the series now ends with is one recorded whole and stored.
      a.SweepComplete = a.Sweep != nullptr;
      if (selected) SelectLastStored_(a.Group, a.Series, a.Sweep);
    }
    if (a.Series) {
      // A sweep that a break discarded stays in the tree, marked not to be stored: the series
      // the file holds counts only the sweeps stored with it.
      int32_t sweeps = 0;
      const bool stored = GetStore_Tree(a.Series);
      for (int32_t i = 1; i <= Entries_Tree(a.Series); ++i)
        if (!stored || GetStore_Tree(Get_Tree(a.Series, i))) ++sweeps;
      if (a.Series->NumberSweeps != sweeps) {
        a.Series->NumberSweeps = sweeps;
        S().UpdateParameters();
      }
      // The last sweep's trees could not be written: the series ends failed.
      const Said_StoreEdits said;
      if (a.Sweep && !FlushSeries_62()) {
        NoteFailure_StoreEdits(said.Text());
        result = false;
      }
    } else {
      State_StimBase.AcquiredSeries = nullptr;
    }
    if (!a.Series || !a.Sweep) S().ResetSelection();
    // Series stepping through probes are shown whole once the last probe is recorded.
    if (a.Series && a.SeriesProbes > 1 && a.SeriesProbe >= a.SeriesProbes) {
      const bool acquiring = State_StimBase.AcquiringSeries;
      State_StimBase.AcquiringSeries = false;
      S().ResetSelection();
      if (!S().DisplaySeries(a.Group, a.Series, true)) result = false;
      S().UpdateParameters();
      State_StimBase.AcquiringSeries = acquiring;
    }
  }
  FinishedSequence_Continuous();
  ResetDacs_61();
  S().CloseExternal();
  HardLeakComp_EndOfSeries_Amplifier(&a);
  qm::SweepExtensions.checkLockInCalibration();
  if (a.Stimulation) CollapseStimSeq_ProbeSelector(a.Stimulation, true, false);
  if (!qm::SweepExtensions.imagingSeriesAcquired()) qm::SweepExtensions.imagingStopAcquisition();
  if (a.Series) S().AfterSeriesAcquisition();
  a.Series = nullptr;
  a.Sweep = nullptr;
  a.Stimulation = nullptr;
  a.FileStimulation = nullptr;
  State_StimBase.AcquiringSeries = false;
  return result;
}
