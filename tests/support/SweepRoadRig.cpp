#include "SweepRoadRig.h"

#include <cmath>
#include <utility>

#include "GapFree.h"
#include "ITC.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "Stim.h"
#include "StimBase.h"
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
  Begin(stimulation, std::move(o));
  while (Pass()) {
  }
  return Finish();
}

void SweepRoadRig::Begin(StimulationRecord* stimulation, Options o) {
  InitAqDescr_StimRun();
  stimulation_ = stimulation;
  options_ = std::move(o);
  result_ = Result();
  // The road may hold a finished sweep's display until the next sweep runs: what counts is
  // what it showed.
  shownBefore_ = qm::stimrun::SweepsShown();
  sweeps_ = stimulation ? stimulation->NumberSweeps : 0;
  minWait_ = Settings_Setup.MinWaitTime > 0 ? Settings_Setup.MinWaitTime : 0.1;
  stop_ = false;
  n_ = 1;
  startNext_ = true;
  over_ = false;
}

bool SweepRoadRig::Pass() {
  if (over_) return false;
  Result& r = result_;
  AcquisitionDescriptor& a = AqDescr_StimRun;
  auto end = [&] {
    over_ = true;
    return false;
  };
  if (startNext_) {
    startNext_ = false;
    if (!SetupSweep_StimRun(options_.label, stimulation_, n_ < 2, n_, options_.userSeries, false,
                            options_.demo)) {
      r.setupFailed = true;
      return end();
    }
    double now = now_;
    if (!StartSweep_StimRun(n_ < 2, now, a.NextSweepTime)) {
      r.setupFailed = true;
      return end();
    }
  }
  if (!a.Stimulation) return end();
  if (r.passes >= options_.maxPasses) {
    r.stepFailed = true;
    return end();
  }
  const int64_t pass = r.passes;
  if (!stop_ && options_.onPass && options_.onPass(pass)) stop_ = true;
  // Passes served from within onPass did this pass' work.
  if (over_ || r.passes != pass) return !over_;
  ++r.passes;
  Advance(step_);
  // The main event filter moves a gap-free stream on every pass.
  PeriodicTask_GapFree();
  if (a.WaitNextSweep && !stop_) {
    if (now_ >= a.NextSweepTime - minWait_) {
      ++n_;
      startNext_ = true;
    }
    return true;
  }
  double resume = 0, now = 0;
  bool running = true;
  if (StillAcquiring_StimRun(resume, now, running)) {
    if (!stop_) return true;
    // Stopped while the vavar runs: the end of the series cuts it off.
    r.stopped = true;
    return end();
  }
  bool busy = false;
  // "Next" (a break condition met in the sweep's samples asks for it too) makes this sweep the
  // series' last, as the protocol runner does.
  bool last = n_ >= sweeps_ || State_StimBase.RunState == 2;
  if (!ResumeMainOrLeak_StimRun(now, busy, stop_, last)) {
    r.stepFailed = true;
    return end();
  }
  if (stop_) {
    r.stopped = true;
    return end();
  }
  if (busy) return true;
  if (a.Sweep && a.Sweep->Pending) {
    last = last || State_StimBase.RunState == 2;
    a.Sweep->Pending = false;
    DisplaySweep_StimRun(last);
    if (last) return end();
    if (a.TimedNextSweep) {
      const double grid = a.SweepGridTime > 0 ? a.SweepGridTime : a.Sweep->Time;
      // A gap-free stream holds an average's repetitions within one interval.
      const int32_t repetitions = IsAcquiring_GapFree() ? 1 : qm::SweepRoad().RunningAverage();
      const double t = grid + repetitions * stimulation_->SweepInterval;
      if (t > a.NextSweepTime) a.NextSweepTime = t;
    }
    a.WaitNextSweep = a.TimedNextSweep;
    if (!a.WaitNextSweep) {
      ++n_;
      startNext_ = true;
    }
  } else if (!running) {
    r.stepFailed = true;
    return end();
  }
  return true;
}

SweepRoadRig::Result SweepRoadRig::Finish() {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  over_ = true;
  bool repeat = false;
  if (a.Stimulation || a.Series) EndOfSeries_StimRun(repeat, stop_ || result_.stepFailed);
  if (stop_) InitAqDescr_StimRun();
  result_.sweepsDisplayed = int32_t(qm::stimrun::SweepsShown() - shownBefore_);
  return result_;
}

}  // namespace qm::test
