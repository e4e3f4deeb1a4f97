#pragma once
// The run timing the simulated interfaces share: a run counts its conversions from its start,
// or from the external trigger a waiting run is released by; a stall freezes the count and
// the time it lasted is not made up. Also the analog input both see through a model cell.
#include <cstdint>

#include "ModelCell.h"

namespace qm::platform {

struct SimRunTiming {
  bool Running = false;
  bool Waiting = false;
  bool Stalled = false;
  int64_t T0 = 0;  // when conversion 0 was due
  int64_t StallStart = 0;

  // Releases a run waiting for its trigger.
  void Trigger(int64_t now) {
    if (Running && Waiting) {
      Waiting = false;
      T0 = now;
    }
  }

  // Starts or ends a stall; `catchUp(now)` converts what was due before a stall begins.
  template <class CatchUp>
  void SetStalled(bool stalled, int64_t now, CatchUp catchUp) {
    if (stalled == Stalled) return;
    if (stalled) {
      catchUp(now);
      Stalled = true;
      StallStart = now;
    } else {
      Stalled = false;
      T0 += now - StallStart;  // the lost time is not made up
    }
  }
};

// Volts at an analog input fed by one output: the output straight when the model cell is off,
// else the cell's current monitor (with noise) or its voltage monitor. A current sample is the
// cell's current over the sample: over the hold of the DA value it reads, or over the spanNs
// from t on (ModelCell::CurrentMonitor).
inline double SimInputVolts(bool modelCellOn, double outputVolts, ModelCell& cell,
                            bool currentMonitor, double noiseVolts, SimNoise& noise, int64_t t,
                            int64_t spanNs) {
  if (!modelCellOn) return outputVolts;
  if (!currentMonitor) return cell.VoltageMonitor();
  double volts = cell.CurrentMonitor(t, spanNs);
  if (noiseVolts != 0) volts += noiseVolts * noise.Next();
  return volts;
}

}  // namespace qm::platform
