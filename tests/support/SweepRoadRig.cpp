#include "SweepRoadRig.h"

#include <cmath>

#include "GapFree.h"
#include "ITC.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "Stim.h"
#include "StimRun.h"
#include "Pulsed.h"

namespace qm::test {

namespace {
SweepRoadRig* active = nullptr;
double RigNow() { return active ? active->Now() : 0; }
void RigWait(double seconds) {
  if (active && seconds > 0) active->Advance(seconds);
}
double BoardNow() {
  return active && active->BoardClock() ? double(active->BoardClock()->PeekNs()) * 1e-9
                                        : GetTime_RealTime();
}
}  // namespace

SweepRoadRig::SweepRoadRig(qm::platform::ManualSimClock* board, double step)
    : board_(board), step_(step) {
  active = this;
  qm::SweepRoad().Now = RigNow;
  qm::SweepRoad().Wait = RigWait;
  if (board_) LayerClock_ITC = BoardNow;
}

SweepRoadRig::~SweepRoadRig() {
  active = nullptr;
  LayerClock_ITC = GetTime_RealTime;
  qm::ResetSweepRoad();
}

void SweepRoadRig::Advance(double seconds) {
  if (!(seconds > 0)) return;
  now_ += seconds;
  if (board_) board_->AdvanceSeconds(seconds);
}

SweepRoadRig::Result SweepRoadRig::Run(StimulationRecord* stimulation, Options o) {
  Result r;
  AcquisitionDescriptor& a = AqDescr_StimRun;
  InitAqDescr_StimRun();
  // The road may hold a finished sweep's display until the next sweep runs: what counts is
  // what it showed.
  const int64_t shownBefore = qm::stimrun::SweepsShown();
  const int32_t sweeps = stimulation ? stimulation->NumberSweeps : 0;
  const double minWait = Settings_Setup.MinWaitTime > 0 ? Settings_Setup.MinWaitTime : 0.1;
  bool stop = false;
  int32_t n = 1;
  bool startNext = true;
  while (!r.setupFailed && !r.stepFailed) {
    if (startNext) {
      startNext = false;
      if (!SetupSweep_StimRun(o.label, stimulation, n < 2, n, o.userSeries, false, o.demo)) {
        r.setupFailed = true;
        break;
      }
      double now = now_;
      if (!StartSweep_StimRun(n < 2, now, a.NextSweepTime)) {
        r.setupFailed = true;
        break;
      }
    }
    if (!a.Stimulation) break;
    if (r.passes >= o.maxPasses) {
      r.stepFailed = true;
      break;
    }
    if (!stop && o.onPass && o.onPass(r.passes)) stop = true;
    ++r.passes;
    Advance(step_);
    // The main event filter moves a gap-free stream on every pass.
    PeriodicTask_GapFree();
    if (a.WaitNextSweep && !stop) {
      if (now_ >= a.NextSweepTime - minWait) {
        ++n;
        startNext = true;
      }
      continue;
    }
    double resume = 0, now = 0;
    bool running = true;
    if (StillAcquiring_StimRun(resume, now, running)) {
      if (!stop) continue;
      // Stopped while the vavar runs: the end of the series cuts it off.
      r.stopped = true;
      break;
    }
    bool busy = false;
    const bool last = n >= sweeps;
    if (!ResumeMainOrLeak_StimRun(now, busy, stop, last)) {
      r.stepFailed = true;
      break;
    }
    if (stop) {
      r.stopped = true;
      break;
    }
    if (busy) continue;
    if (a.Sweep && a.Sweep->Pending) {
      a.Sweep->Pending = false;
      DisplaySweep_StimRun(last);
      if (last) break;
      if (a.TimedNextSweep) {
        const double grid = a.SweepGridTime > 0 ? a.SweepGridTime : a.Sweep->Time;
        // A gap-free stream holds an average's repetitions within one interval.
        const int32_t repetitions = IsAcquiring_GapFree() ? 1 : qm::SweepRoad().RunningAverage();
        const double t = grid + repetitions * stimulation->SweepInterval;
        if (t > a.NextSweepTime) a.NextSweepTime = t;
      }
      a.WaitNextSweep = a.TimedNextSweep;
      if (!a.WaitNextSweep) {
        ++n;
        startNext = true;
      }
    } else if (!running) {
      r.stepFailed = true;
      break;
    }
  }
  bool repeat = false;
  if (a.Stimulation || a.Series) EndOfSeries_StimRun(repeat, stop || r.stepFailed);
  if (stop) InitAqDescr_StimRun();
  r.sweepsDisplayed = int32_t(qm::stimrun::SweepsShown() - shownBefore);
  return r;
}

}  // namespace qm::test
