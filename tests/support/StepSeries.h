// The pool's first sequence ("Test" in a fresh set-up) made a series of voltage steps, as the
// vavar generator's editor would: the given number of sweeps at the sample interval, three
// segments of the given durations with the step in the second, no leak pulses.
#pragma once
#include <cstdint>

#include "StimRecords.h"

namespace qm::test {

// The changed sequence; nullptr when the pool holds none.
StimulationRecord* MakeFirstSequenceSteps(int32_t sweeps, double sampleInterval,
                                          const double (&durations)[3], double step);

}  // namespace qm::test
