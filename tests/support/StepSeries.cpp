/*
 * Edits the pool's first sequence in place and returns that same record, so whatever it does not
 * set keeps its earlier value.
 */
#include "StepSeries.h"

#include "PgfBase.h"
#include "Tree.h"

namespace qm::test {

StimulationRecord* MakeFirstSequenceSteps(int32_t sweeps, double sampleInterval,
                                          const double (&durations)[3], double step) {
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  if (s == nullptr) return nullptr;
  s->NumberSweeps = sweeps;
  s->SampleInterval = sampleInterval;
  s->NumberLeaks = 0;
  // The sequence must already hold a channel with three segments, since none are created here.
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  c->LeakOn = false;
  for (int k = 1; k <= 3; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
    g->Duration = durations[k - 1];
    g->Voltage = k == 2 ? step : 0.0;
  }
  return s;
}

}  // namespace qm::test
