#pragma once
// Channels of a sequence of a stimulus pool as the editors make them: a further channel that
// plays its first channel's segments, and an AD channel of the lock-in's or the chirp's results.
#include <cstdint>

#include "PgfPool.h"
#include "Stim.h"
#include "Tree.h"

namespace qm::test {

inline StimChannelRecord* ChannelOf(void* sequence, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(sequence, i));
}
inline StimSegmentRecord* SegmentOf(void* channel, int32_t k) {
  return static_cast<StimSegmentRecord*>(Get_Tree(channel, k));
}

// A channel appended to the sequence (of the pool tree `pool`) with the defaults and copies of
// the first channel's segments, stored, without leak pulses.
inline StimChannelRecord* CopyOfFirstChannel(TreePtr pool, StimulationRecord* s) {
  auto* r = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
  FillDefaultChannel_PgfPool(r);
  StimChannelRecord* first = ChannelOf(s, 1);
  for (int32_t k = 1; k <= Entries_Tree(first); ++k)
    *static_cast<StimSegmentRecord*>(Create_Tree(pool, r)) = *SegmentOf(first, k);
  r->Write = true;
  r->LeakOn = false;
  r->LeakStoreMode = 0;
  return r;
}

// An AD channel of the results of `kind` (the lock-in's or the chirp's, AD mode 4) linked to
// the first channel's AD input, with no DA output of its own: what the caller's module then
// fills in with its defaults.
inline StimChannelRecord* ResultChannel(TreePtr pool, StimulationRecord* s, int16_t kind) {
  StimChannelRecord* r = CopyOfFirstChannel(pool, s);
  r->DacMode = 0;
  r->AdcMode = 4;
  r->AdcChannel = kind;
  r->LinkChannel = 1;
  return r;
}

}  // namespace qm::test
