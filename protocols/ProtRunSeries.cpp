// protocols/ProtRunSeries.cpp
// The series of sweeps the runner acquires, and the electrochemical method events.
//
// The sweep road does the work of one sweep; here it is decided when each sweep is set up and
// started, the running sweep is polled on every pass of the main loop, the sweeps are spaced
// at the sweep interval (times the running average), and the series is ended. A sweep is set
// up "MinWaitTime" before its start time; the start then blocks for the rest of that lead, so
// that the sweep begins on the exact time grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "CheckStim.h"
#include "Decode.h"
#include "FileIO.h"
#include "ITC.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "Pulsed.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "ProtRunProcs.h"
#include "RealTime.h"
#include "RemoteLink.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "StimGen.h"
#include "StimRun.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

using qm::RunServices;
using namespace qm::ProtKind;

namespace {

AcquisitionDescriptor& A() { return AqDescr_StimRun; }

double MinWait() { return Settings_Setup.MinWaitTime > 0.0 ? Settings_Setup.MinWaitTime : 0.1; }

// The count to restore when the series ends; 0 none.
int32_t oldRunningAverage = 0;

bool NoAcquisitionProgram() { return ProgramKind_StimBase == AnalysisKind_StimBase; }

std::string Name(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void RefreshStatus() {
  if (Run_5.Interactive) RunServices.updateControlStatus();
}

}  // namespace

StimulationRecord* qm::run::PoolSequence(const char* name, size_t size) {
  const std::string wanted = Name(name, size);
  if (PgfPoolRoot_PgfBase == nullptr || wanted.empty()) return nullptr;
  for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (s != nullptr && Name(s->EntryName, sizeof s->EntryName) == wanted) return s;
  }
  return nullptr;
}

std::string qm::run::MissingSequence(const char* name, size_t size) {
  return "PGF-sequence not found: \"" + Name(name, size) + "\"";
}

bool StartAcquiring_25(StimulationRecord* stim, int32_t sweep, double& now);
void EndPausedSeries();

// ---- resets ----------------------------------------------------------------------------------

void InitAqVariables_21() {
  AcquisitionDescriptor& a = A();
  State_StimBase.AcquiringSeries = false;
  State_StimBase.OperationRunning = false;
  AcquiringAD_10 = false;
  qm::SweepRoad().ShowWaitingForTrigger(false);
  Run_5.SeriesStim = nullptr;
  Run_5.SweepEventEntry = 0;
  Run_5.NextSeriesLabel[0] = '\0';
  a.Stimulation = nullptr;
  a.Sweep = nullptr;
  a.ImagingHandshake = 0;
  a.WaitNextSweep = false;
  a.NextSweepTime = 0.0;
  a.RepeatPending = 0.0;
  a.VavarStartTime = 0.0;
  a.SeriesProbe = 0;
  a.SeriesProbes = 0;
  a.SweepProbe = 0;
  a.TriggerWait = false;
}

void InitVariables_22() {
  InitAqVariables_21();
  Run_5.LoopPass = Run_5.LoopTotal = Run_5.LoopLine = 0;
  Run_5.LoopMode = 0;
  Run_5.AwaitAnyKey = false;
  Run_5.AwaitedKey = ProtocolKey{0, 0};
  ReplayNewSelection_ProtBase = false;
}

void EnableAverage_19() { RunServices.enableAverage(true); }

void DisableAverage_20() {
  if (RunServices.gapFreeRunning()) RunServices.enableAverage(false);
}

void ResetRunningAverage_23() {
  if (oldRunningAverage == 0) return;
  RunServices.setRunningAverage(oldRunningAverage);
  oldRunningAverage = 0;
}

// ---- sweeps of the series ----------------------------------------------------------------

bool LastSweepOfSeries_15(const StimulationRecord* stim, int32_t n) {
  if (stim == nullptr || n < stim->NumberSweeps) return false;
  const AcquisitionDescriptor& a = A();
  return a.SeriesProbes <= 1 || a.SeriesProbe > a.SeriesProbes;
}

bool LastSweepOfSeries_15() { return LastSweepOfSeries_15(Run_5.SeriesStim, Run_5.SweepNumber); }

bool EndOfRepeat_16() {
  const AcquisitionDescriptor& a = A();
  if (a.SeriesProbes > 1) return a.SeriesProbe > a.SeriesProbes;
  if (a.SweepProbes <= 1) return true;
  return Run_5.SeriesStim != nullptr && a.SweepNumber >= Run_5.SeriesStim->NumberSweeps;
}

bool SeriesStimulationRunning() { return A().Stimulation != nullptr; }

int32_t SweepsOfSeries() {
  return Run_5.SeriesStim == nullptr ? 0 : Run_5.SeriesStim->NumberSweeps;
}

int32_t GetCurrentSweep_ProtRun() { return Run_5.SweepNumber; }

bool HWDemoAlert_24() {
  const std::string text = std::string("Cannot start acquiring: AD-board is not initialized.") +
                           LF_Alert + LF_Alert + "Acquire demo data?";
  return Choice_Alert(text, "Yes", "", "Cancel", 1) != 3;
}

bool StartAcquiring_25(StimulationRecord* stim, int32_t sweep, double& now) {
  AcquisitionDescriptor& a = A();
  // One amplifier probe: every sweep is a sweep of its own, started on the time grid.
  const bool firstSweep = sweep <= 1;
  const double startTime = a.NextSweepTime;
  const bool refresh = DoUpdateRmemb_11;

  // A board that is chosen but does not answer: the user may go on with demo data, and is
  // not asked again until a sweep runs on a ready board.
  bool demo = State_StimBase.HardwareDemo;
  if (demo || Status_ITC() > 0) {
    ShowDenoAlert_12 = true;
  } else {
    if (ShowDenoAlert_12 && !HWDemoAlert_24()) {
      InitVariables_22();
      return false;
    }
    ShowDenoAlert_12 = false;
    demo = true;
  }
  if (firstSweep && IsNext_17()) RunServices.setStatus(0);
  if (refresh) RunServices.updateIOControls(true, false, false, true);
  if (!SetupSweep_StimRun(Run_5.NextSeriesLabel, stim, firstSweep, sweep, Run_5.Interactive,
                          true, demo) ||
      !StartSweep_StimRun(firstSweep, now, startTime)) {
    InitVariables_22();
    return false;
  }
  if (now > Run_5.ResumeTime) Run_5.ResumeTime = now;
  DisableAverage_20();
  return true;
}

// ---- starting a series -----------------------------------------------------------------------

bool DoStartSeq_29(StimulationRecord* stim, std::string_view name, int32_t method,
                   double& now, bool inProtocol, bool sweepWise, bool imagingReady,
                   bool checkSampling, bool interactive) {
  if (NoAcquisitionProgram() || AmplOnly_StimBase) return false;
  if (stim == nullptr) return false;
  // A pool made under larger limits keeps its longer sequences (the editor's checks refuse
  // them as well); they run at a start that allocates for them.
  if (const std::string cause = PointLimitCause_CheckStim(stim); !cause.empty()) {
    const std::string text = "Sequence \"" + Name(stim->EntryName, sizeof stim->EntryName) +
                             "\" does not run: it " + cause + ".";
    qm::run::AlertLine(text);
    OK_Alert(text);
    return false;
  }
  AcquisitionDescriptor& a = A();
  if (interactive) {
    StopTestVavar_Amplifier();
    CloseIfShowReplay_PgfDialog();
  }
  if (checkSampling && ProgramKind_StimBase == PotentiostatKind_StimBase &&
      Run_5.SweepNumber <= 1) {
    // An amplifier that cannot tell its filter answers FALSE and says nothing: the sample
    // interval stays as it is and the series starts. Only a failure it explains stops it (an
    // empty alert at every start would leave the potentiostat unable to record at all).
    char message[256] = "";
    if (!RunServices.autoSample(stim, message, 255) && message[0] != 0) {
      OK_Alert(message, int(strnlen(message, sizeof message)) - 1);
      return false;
    }
    bool warnVoltage = true;
    if (!Check_CheckStim(PgfPoolTree_PgfBase, stim, warnVoltage, true, true)) return false;
  }
  Run_5.SweepWise = sweepWise;
  Run_5.InProtocol = inProtocol;
  Run_5.Interactive = interactive;
  if (!inProtocol) {
    Reset_StimGen();
    Run_5.SeriesStim = nullptr;
    Run_5.SweepNumber = 0;
    Run_5.ResumeTime = 0.0;
  }

  int32_t toStart = 0;
  bool firstWait = false;
  if (Run_5.SweepWise && Run_5.SeriesStim == stim && a.ImagingHandshake == 0 &&
      a.Stimulation != nullptr) {
    // A sweep-wise series goes on with its next sweep.
    if (!LastSweepOfSeries_15(stim, Run_5.SweepNumber)) {
      ++Run_5.SweepNumber;
      toStart = Run_5.SweepNumber;
    } else {
      Run_5.SweepNumber = 1;
      toStart = 1;
      firstWait = a.WaitNextSweep;
    }
  } else {
    if (a.ImagingHandshake == 2 && imagingReady) {
      a.ImagingHandshake = 3;
      return true;
    }
    if (a.ImagingHandshake == 0 && !imagingReady && RunServices.imagingStart(stim)) {
      State_StimBase.AcquiringSeries = true;
      if (inProtocol) {
        a.ImagingHandshake = 2;
        Run_5.SeriesStim = stim;
      } else {
        a.ImagingHandshake = 1;
      }
      return true;
    }
    a.ImagingHandshake = 0;
    Run_5.SweepNumber = 1;
    toStart = 0;
    if (!stim->NoStartWait && stim->SweepInterval >= stim->SampleInterval && interactive) {
      now = RunServices.now();
      State_StimBase.AcquiringSeries = true;
      a.Stimulation = stim;
      a.WaitNextSweep = true;
      a.VavarStartTime = now;
      a.NextSweepTime = now + stim->SweepInterval;
      Run_5.SweepNumber = 0;
      firstWait = true;
    }
  }
  Run_5.SeriesStim = stim;
  AcquiringAD_10 = true;
  a.MethodIndex = method;
  Assign_Strings(a.SeriesText, name);
  if (toStart <= 1 && interactive) RunServices.setStatus(0);
  RunServices.showSequence(stim);
  if (firstWait) return true;
  // A sweep-wise series that starts over sets up a new series record.
  return StartAcquiring_25(stim, toStart, now);
}

bool StartSeq_ProtRun(StimulationRecord* sequence, bool imagingReady, bool interactive) {
  if (NoAcquisitionProgram() || AmplOnly_StimBase) return false;
  if (sequence == nullptr) return false;
  const AcquisitionDescriptor& a = A();
  const bool confirming = imagingReady && (a.ImagingHandshake == 1 || a.ImagingHandshake == 2);
  if (confirming) {
    if (Run_5.SeriesStim != nullptr && Run_5.SeriesStim != sequence) {
      const std::string text =
          "Cannot start sequence \"" + Name(sequence->EntryName, sizeof sequence->EntryName) +
          "\": waiting for sequence \"" +
          Name(Run_5.SeriesStim->EntryName, sizeof Run_5.SeriesStim->EntryName) + "\".";
      Choice_Alert(text, "Ok", "", "", 1);
      return false;
    }
  } else {
    if (State_StimBase.AcquiringSeries) {
      qm::run::AlertLine("Cannot start a Series while acquiring one!");
      return false;
    }
    EndPausedSeries();
    if (interactive) {
      if (Settings_Setup.WipeAtStart) RunServices.wipeDisplay();
      RunServices.setStatus(0);
    }
  }
  double now = RunServices.now();
  const bool result = DoStartSeq_29(sequence, "", 0, now, false, false, imagingReady,
                                    false, interactive);
  // A protocol's series keeps the running average its Series event saved.
  if (result && !(confirming && Run_5.InProtocol)) oldRunningAverage = 0;
  if (result && qm::run::Watching().series != nullptr) qm::run::Watching().series(sequence);
  return result;
}

namespace {

// What the user started and what became of it, read before the series ends.
struct SeriesEnd {
  bool tell = false;
  bool named = false;  // a series of a stimulation was recorded (name, sweeps, series are set)
  std::string name;
  int32_t sweeps = 0;  // the sweeps the sequence asks for
  uint8_t request = 0; // the run request the series ended under
  bool broken = false;  // it ended under a Break (the board's failure sets one)
  bool stored = false;
  const SeriesRecord* series = nullptr;  // the record, until the series has ended
};

SeriesEnd BeforeTheEnd() {
  SeriesEnd e;
  const AcquisitionDescriptor& a = A();
  const StimulationRecord* s = a.Stimulation;
  e.named = s != nullptr && a.Series != nullptr;
  e.tell = Run_5.Interactive && a.UserSeries && e.named;
  if (!e.named) return e;
  e.series = a.Series;
  e.name = Name(s->EntryName, sizeof s->EntryName);
  e.sweeps = s->NumberSweeps;
  e.broken = State_StimBase.RunState == 4;
  if (!e.tell) return e;
  e.request = State_StimBase.RunState;
  e.stored = a.Store;
  return e;
}

// A series the user ended, or one that was not stored, says so in the notebook; a series
// that ran to its end and was stored shows itself in the Replay window.
void TellTheEnd(const SeriesEnd& e) {
  if (!e.named) return;
  const std::string head = "Series \"" + e.name + "\" ";
  // The end may have removed the series with its last sweep: its record is read only while
  // the data tree still holds it.
  int32_t recorded = 0;
  double lastSeconds = -1;  // what the series' last sweep holds
  const TreeHandle* tree = State_StimBase.CurrTree;
  void* root = tree != nullptr ? tree->DataRoot : nullptr;
  for (int32_t g = 1; root != nullptr && g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t i = 1; i <= Entries_Tree(group); ++i) {
      if (Get_Tree(group, i) != e.series) continue;
      recorded = e.series->NumberSweeps;
      void* series = Get_Tree(group, i);
      void* last = Entries_Tree(series) > 0 ? Get_Tree(series, Entries_Tree(series)) : nullptr;
      if (const auto* trace = static_cast<const TraceRecord*>(last ? Get_Tree(last, 1) : nullptr))
        lastSeconds = double(trace->DataPoints) * trace->XInterval;
    }
  }
  const std::string count =
      std::to_string(recorded) + " of " + std::to_string(e.sweeps) + " sweeps recorded.";
  // The board failed while the series recorded (its stimulus ran out, its input overflowed):
  // told as a failure with the board's cause and what was kept, to the notebook and to the
  // partner's reply of the moment, as a failed store is.
  bool boardTold = false;
  if (const BoardFailure& failure = BoardFailure_StimRun(); !failure.cause.empty()) {
    if (failure.series == e.series) {
      std::string kept = count;
      if (recorded > 0 && lastSeconds >= 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", lastSeconds);
        kept.pop_back();
        kept += std::string(", the last one holding ") + seconds + " s.";
      }
      const std::string line = head + (e.broken ? "broken off: " : "") + "the board failed: " +
                               failure.cause + "; " + kept;
      WriteAlertLine_TermIO(line);
      const std::string notice = "error_acquisition_failed: " + line;
      (void)qm::Remote.writeToOutFile(-1, notice.c_str(), int(notice.size()) - 1, false);
      boardTold = true;
    }
    ClearBoardFailure_StimRun();
  }
  // A store that failed stopped the series: the notebook and the partner read why, before an
  // alert waits for the user at the screen (shown only where no partner is told).
  if (const std::string& cause = Failure_StoreEdits(); !cause.empty()) {
    const std::string line = head + "stopped: storing failed: " + cause + "; " + count;
    WriteAlertLine_TermIO(line);
    const std::string notice = "error_store_failed: " + line;
    const bool told = qm::Remote.writeToOutFile(-1, notice.c_str(), int(notice.size()) - 1, false);
    ClearFailure_StoreEdits();
    if (!told && e.tell && State_StimBase.ShowAlerts) OK_Alert(line);
  }
  if (!e.tell) return;
  if (e.request == 3) WriteLine_TermIO(head + "stopped: " + count);
  if (e.request == 4 && !boardTold) WriteLine_TermIO(head + "broken off: " + count);
  if (!e.stored) {
    const char* why = !State_StimBase.StoreData ? "Store is off."
                      : Storing_FileIO()         ? "no trace of it is set to be stored."
                                                 : "no data file is open for writing.";
    WriteLine_TermIO(head + "not stored: " + why);
  }
}

// A sweep of the series, started after the start was answered (it waited for its time), could
// not start: its set-up refused it. The partner that was told the series runs reads why in its
// next reply, as a failed store is told; the user read it when it was refused.
void TellSweepNotStarted(const StimulationRecord* stim, int32_t sweep, size_t told) {
  std::string cause;
  const std::vector<qm::AlertEntry>& record = qm::AlertRecord();
  for (size_t i = std::min(told, record.size()); i < record.size(); ++i) {
    std::string text = record[i].text;
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (cause.find(text) != std::string::npos) continue;
    cause += (cause.empty() ? "" : "; ") + text;
  }
  if (cause.empty()) cause = "its set-up failed";
  const std::string name = stim != nullptr ? Name(stim->EntryName, sizeof stim->EntryName) : "";
  const int32_t sweeps = stim != nullptr ? stim->NumberSweeps : 0;
  const std::string notice = "error_acquisition_failed: Series \"" + name + "\" stopped: sweep " +
                             std::to_string(std::max(sweep, 1)) + " could not start: " + cause +
                             "; " + std::to_string(std::max(sweep, 1) - 1) + " of " +
                             std::to_string(sweeps) + " sweeps recorded.";
  (void)qm::Remote.writeToOutFile(-1, notice.c_str(), int(notice.size()) - 1, false);
}

// Ends the series with the sweep road, and tells the user how it ended.
bool EndSeries(bool& repeat, bool final) {
  const SeriesEnd end = BeforeTheEnd();
  const bool ok = EndOfSeries_StimRun(repeat, final);
  TellTheEnd(end);
  return ok;
}

}  // namespace

// ---- polling ---------------------------------------------------------------------------------

// One look at the running series. more: the series goes on within this pass' business (a
// sweep runs, or waits for its start). FALSE ends the series with an error.
bool DoAcquire_26(double& now, bool& more, bool final) {
  AcquisitionDescriptor& a = A();
  more = false;
  if (a.Stimulation == nullptr) return false;
  if (a.ImagingHandshake == 1 || a.ImagingHandshake == 2) {
    more = true;
    return true;
  }
  bool finish = false;
  bool running = true;
  if (a.WaitNextSweep) {
    // Between sweeps: nothing is acquired. While the user holds the run, the next sweep
    // waits too; a stop ends the series with the sweeps already stored rather than starting
    // one more.
    if (!final && State_StimBase.RunState != 3) {
      more = true;
      if (!IsWaiting_18() && now >= a.NextSweepTime - MinWait()) {
        bool started;
        const size_t told = qm::AlertRecord().size();
        const StimulationRecord* stim = Run_5.SeriesStim;
        if (Run_5.SweepNumber > 0) {
          ++Run_5.SweepNumber;
          started = StartAcquiring_25(Run_5.SeriesStim, Run_5.SweepNumber, now);
        } else {
          Run_5.SweepNumber = 1;
          started = StartAcquiring_25(Run_5.SeriesStim, 0, now);
        }
        if (!started) {
          TellSweepNotStarted(stim, Run_5.SweepNumber, told);
          return false;
        }
      }
      return true;
    }
  } else if (StillAcquiring_StimRun(Run_5.ResumeTime, now, running)) {
    if (!final) {
      more = true;
      return true;
    }
    // A stop while the sweep runs: it is incomplete and is dropped when the series ends. (A
    // break ends the sweep at once; the sweep road then stores it as "BreakStore" says.)
  } else {
    finish = true;
  }

  auto isLast = [&] {
    return final || a.Stimulation == nullptr || State_StimBase.RunState == 3 || IsNext_17() ||
           LastSweepOfSeries_15(a.Stimulation, a.SweepNumber);
  };
  bool last = isLast();
  if (finish) {
    bool busy = false;
    if (!ResumeMainOrLeak_StimRun(now, busy, final, last)) return false;
    if (!final && busy) {
      more = true;
      return true;
    }
    if (a.Sweep != nullptr && a.Sweep->Pending) {
      last = isLast();
      a.Sweep->Pending = false;
      DisplaySweep_StimRun(last);
      EnableAverage_19();
      const StimulationRecord* fs = a.FileStimulation != nullptr ? a.FileStimulation : a.Stimulation;
      double t = 0.0;
      // From the sweep's place on the grid, not its recorded time: the start latency of
      // each sweep would otherwise add up over the series.
      const double grid = a.SweepGridTime > 0 ? a.SweepGridTime : a.Sweep->Time;
      // The repetitions of an averaged sweep each take an interval, except in a gap-free
      // stream, which holds them back to back within one.
      const int32_t repetitions = RunServices.gapFreeRunning() ? 1 : RunServices.runningAverage();
      if (fs != nullptr) t = grid + repetitions * fs->SweepInterval - MinWait();
      if (a.TimedNextSweep && !last && t >= Run_5.ResumeTime) {
        Run_5.ResumeTime = t;
        a.NextSweepTime = t + MinWait();
      }
    } else if (!running) {
      return false;
    }
    a.WaitNextSweep = a.TimedNextSweep && !last;
  }
  if (last) {
    bool repeat = false;
    if (!EndSeries(repeat, final)) final = true;
    ResetRunningAverage_23();
    if (!final && repeat) Run_5.SweepNumber = 0;
    else a.SeriesProbes = 0;
  }
  return true;
}

void StopAcquiring_27(bool final) {
  if (final && A().Stimulation != nullptr) {
    double now = RunServices.now();
    bool more = false;
    (void)DoAcquire_26(now, more, true);
  }
  bool repeat = false;
  if (A().Stimulation != nullptr || A().Series != nullptr) (void)EndSeries(repeat, true);
  ResetRunningAverage_23();
  InitAqVariables_21();
  EnableAverage_19();
  RunServices.methodsAfterBreak();
  // A stop or break of a series the user started is served once the series has ended: the
  // request goes, and with it the lit Stop or Break button. A protocol reads it itself.
  if (Run_5.Interactive && !Run_5.InProtocol &&
      (State_StimBase.RunState == 3 || State_StimBase.RunState == 4))
    RunServices.setStatus(0);
  RefreshStatus();
}

// A sweep-wise series that paused after a sweep is still set up (a gap-free one with its
// stream still running). A new series ends it first, as the end of the run would: otherwise
// the new series is set up over it and reads the old stream's samples as its own.
void EndPausedSeries() {
  if (A().Stimulation != nullptr && A().ImagingHandshake == 0 && !State_StimBase.AcquiringSeries)
    StopAcquiring_27(false);
}

// A sweep-wise series holds after each sweep until the next Sweep event of its sequence.
// Meanwhile the series stays open in the data file, so the files wait for it as they wait for
// an acquisition: a file closed or replaced in between would take the series' next sweeps.
void PauseAcquisition_28() {
  State_StimBase.AcquiringSeries = false;
  State_StimBase.OperationRunning = true;
  qm::SweepRoad().ShowWaitingForTrigger(false);
  RefreshStatus();
}

bool DoAcquireSeq_30(double now) {
  AcquisitionDescriptor& a = A();
  if (a.Stimulation == nullptr) return false;
  if (State_StimBase.RunState >= 4 &&
      !(RunServices.gapFreeRunning() && a.ImagingHandshake == 0 && !a.WaitNextSweep))
    return false;
  bool more = false;
  if (!DoAcquire_26(now, more, false)) return false;
  if (more) return true;
  if (DoUpdateRmemb_11) RunServices.updateIOControls(true, true, true, false);
  switch (State_StimBase.RunState) {
  case 1:
    if (IsWaiting_18()) {
      if (now > Run_5.ResumeTime) Run_5.ResumeTime = now;
      // The finished sweep is not looked at again: the next one waits for its time and for
      // the end of the wait, as a sweep after an interval does. (Looked at again, an idle
      // board never finishes it, and the series would stand still after the wait.)
      if (a.Stimulation != nullptr && a.VavarState == 0) a.WaitNextSweep = true;
      return true;
    }
    break;
  case 2:
    if (IsNext_17() && Run_5.SeriesStim != nullptr) {
      Run_5.SweepNumber = Run_5.SeriesStim->NumberSweeps;
      if (Run_5.ResumeTime > now) Run_5.ResumeTime = now;
    }
    break;
  case 3:
  case 4:
    StopAcquiring_27(false);
    return true;
  default:
    break;
  }
  if (Run_5.SweepWise && a.Stimulation != nullptr) {
    PauseAcquisition_28();
    return true;
  }
  if ((Run_5.InProtocol ||
       (Run_5.SeriesStim != nullptr && Run_5.SweepNumber <= Run_5.SeriesStim->NumberSweeps)) &&
      Run_5.ResumeTime > now && a.Stimulation != nullptr)
    return true;
  if (Run_5.SeriesStim == nullptr || a.Stimulation == nullptr ||
      LastSweepOfSeries_15(Run_5.SeriesStim, Run_5.SweepNumber)) {
    StopAcquiring_27(false);
  } else if (!a.WaitNextSweep) {
    ++Run_5.SweepNumber;
    double start = now;
    if (!StartAcquiring_25(Run_5.SeriesStim, Run_5.SweepNumber, start)) return false;
  }
  return true;
}

bool AcquireSeq_31(double now) {
  if (InAcquireSeq_13) return true;
  InAcquireSeq_13 = true;
  bool result = DoAcquireSeq_30(now);
  // A finished sweep the sweep road held for its next sweep, which this pass did not start
  // after all (the run waits or pauses, or the next sweep waits for its time), is stored and
  // shown now.
  if (!FinishHeldSweep_StimRun()) result = false;
  InAcquireSeq_13 = false;
  return result;
}

void StopSeq_ProtRun() {
  if (State_StimBase.AcquiringSeries && Settings_Setup.WriteEvents && Run_5.Interactive) {
    char time[41] = "";
    ToTime_RealTime(RunServices.now(), time, true);
    const std::string line = std::string("   sequence stop: ") + time;
    WriteEvent_ProtRunProcs(line.c_str(), int(line.size()));
  }
  // Stopping shows the last finished sweep, and the display polls events: the periodic task
  // must not start a second stop of the same series from within (it would clear the
  // acquisition this stop still works on), so it sees the series as being acquired.
  const bool inAcquireSeq = InAcquireSeq_13;
  InAcquireSeq_13 = true;
  StopAcquiring_27(State_StimBase.AcquiringSeries);
  InAcquireSeq_13 = inAcquireSeq;
  Run_5.SeriesStim = nullptr;
  InitAqDescr_StimRun();
}

// ---- Series and Sweep events -------------------------------------------------------------

bool Process_Pgf_Event_50(ProtocolEventRecord* event, double now) {
  SeriesParams& p = event->Params.Series;
  StimulationRecord* sequence = qm::run::PoolSequence(p.SeqName, sizeof p.SeqName);
  if (sequence == nullptr) {
    qm::run::AlertLine(" ## " + qm::run::MissingSequence(p.SeqName, sizeof p.SeqName) + " ## ");
    return false;
  }
  const bool sweepEvent = event->Kind == Sweep;
  if (!sweepEvent || sequence != Run_5.SeriesStim || LastSweepOfSeries_15()) {
    EndPausedSeries();
    // A break key typed before this series started does not end it.
    if (BreakKeyEncountered_48(event, false)) InvalidateLast_ProtProcs();
    if (p.Comment[0] != '\0') {
      Assign_Strings(State_StimBase.NextSeriesComment,
                     int(sizeof State_StimBase.NextSeriesComment) - 1, p.Comment,
                     int(strnlen(p.Comment, sizeof p.Comment)) - 1);
      RunServices.updateComment();
    }
  }
  if (p.SeriesLabel[0] != '\0')
    Assign_Strings(Run_5.NextSeriesLabel, int(sizeof Run_5.NextSeriesLabel) - 1, p.SeriesLabel,
                   int(strnlen(p.SeriesLabel, sizeof p.SeriesLabel)) - 1);
  if (p.AvgGiven != 0 && p.AvgCount > 0) {
    if (oldRunningAverage == 0) oldRunningAverage = RunServices.runningAverage();
    RunServices.setRunningAverage(p.AvgCount);
  }
  double start = now;
  const bool result = DoStartSeq_29(sequence, "", 0, start, true, sweepEvent, false,
                                    p.Adjust != 0, Run_5.Interactive);
  if (sweepEvent) {
    if (result) Run_5.SweepEventEntry = GetEntry_Tree(event);
    UpdateRepeatSweepsCounter_33(event);
  }
  return result;
}

// ---- method events -------------------------------------------------------------------------

namespace {

bool MethodSeries(ProtocolEventRecord* event, double now, bool checkSampling) {
  int32_t method = 0;
  StimulationRecord* sequence = RunServices.methodSequence(event, method);
  if (sequence == nullptr) return false;
  double start = now;
  return DoStartSeq_29(sequence, Name(sequence->EntryName, sizeof sequence->EntryName), method,
                       start, true, false, false, checkSampling, true);
}

std::string Real(double x) {
  char text[32] = "";
  Fixed_Decode(x, text, 10, 5);
  return text;
}

}  // namespace

// The command line of a Thales_EIS event that sends its parameters to the workstation.
std::string ThalesEisCommand(const ThalesEisParams& t) {
  return "UseRuleFile=0:Fmin=" + Real(t.FMin) + ":Fmax=" + Real(t.FMax) +
         ":Fstart=" + Real(t.FStart) + ":Ampl=" + Real(1000.0 * t.ThAmpl) +
         ":dfl=" + std::to_string(t.Steps) + ":dfm=" + std::to_string(t.Steps) +
         ":Nwl=" + std::to_string(t.Nwl) + ":Nws=" + std::to_string(t.Nws) +
         ":ScanStrategy=0:" + (t.DirDown == 1 ? "ScanDirection=1:" : "ScanDirection=0:");
}

std::string qm::ThalesLinkRefusal(const ProtocolEventRecord& event) {
  if (event.Kind != ThalesEis && event.Kind != Thales) return std::string();
  if (RunServices.thalesEnabled != nullptr && RunServices.thalesEnabled()) return std::string();
  return std::string(event.Kind == ThalesEis ? "Thales Impedance Spectroscopy"
                                             : "Thales remote control") +
         ": the link to the Thales workstation is off.";
}

namespace {
// The run stops at a Thales event without its link, and says why.
bool RefusedWithoutLink(const ProtocolEventRecord* event) {
  const std::string refusal = qm::ThalesLinkRefusal(*event);
  if (refusal.empty()) return false;
  qm::run::AlertLine(" ## " + refusal + " ## ");
  return true;
}
}  // namespace

bool Process_ThEis_Event_55(ProtocolEventRecord* event) {
  if (RefusedWithoutLink(event)) return false;
  const ThalesEisParams& t = event->Params.ThalesEis;
  RunServices.thalesStartEis(t);
  std::string command;
  if (t.ThSet != 0) {
    WriteLine_TermIO("Run Thales Impedance Spectroscopy (EIS)");
    command = "EIS:";
  } else {
    WriteLine_TermIO("Send Parameters to Thales Software");
    RunServices.thalesConnect();
    command = ThalesEisCommand(t);
    WriteLine_TermIO(command.c_str(), int(command.size()) - 1);
  }
  if (command.size() > 255) command.resize(255);
  RunServices.thalesSend(command.c_str(), int(command.size()) - 1);
  return true;
}

bool Process_Thales_Event_56(ProtocolEventRecord* event) {
  if (RefusedWithoutLink(event)) return false;
  const ThalesParams& t = event->Params.Thales;
  if (t.Connect != 0) RunServices.thalesConnect();
  if (t.Disconnect != 0) RunServices.thalesDisconnect();
  const size_t length = strnlen(t.ThCommand, sizeof t.ThCommand);
  if (length > 0) {
    RunServices.thalesStartEvent();
    RunServices.thalesSend(t.ThCommand, int(std::min<size_t>(length, 127)) - 1);
  }
  return true;
}

bool Process_Method_Event(ProtocolEventRecord* event, double now) {
  switch (event->Kind) {
  case SqrVoltamm:
  case Eis:
    return MethodSeries(event, now, false);
  case Ocp:
  case Cv:
    return MethodSeries(event, now, true);
  case ThalesEis:
    return Process_ThEis_Event_55(event);
  case Thales:
    return Process_Thales_Event_56(event);
  default:
    return false;
  }
}
