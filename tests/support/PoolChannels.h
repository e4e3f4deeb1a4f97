#pragma once
// Channels of a sequence of a stimulus pool as the editors make them: the sequence cut back to
// its first channel, a further channel that plays the first channel's segments, and an AD
// channel of the lock-in's or the chirp's results.
#include <gtest/gtest.h>

#include <cstdint>

#include "CheckStim.h"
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

// The sequence (of the pool tree `pool`) cut back to its first channel, DA-0 / AD-0 without
// leak pulses, one sweep at `interval` without leaks; the channel's three segments stored at
// `volts`, of the classes and durations given. Its first channel, or null (a test failure) when
// there is no sequence or its first channel does not hold three segments.
inline StimChannelRecord* ThreeSegmentSequence(TreePtr pool, StimulationRecord* s, double interval,
                                               double volts, const SegmentClass (&classes)[3],
                                               const double (&durations)[3]) {
  if (s == nullptr) {
    ADD_FAILURE() << "no sequence";
    return nullptr;
  }
  while (Entries_Tree(s) > 1) {
    void* last = Get_Tree(s, Entries_Tree(s));
    Delete_Tree(pool, last);
  }
  s->SampleInterval = interval;
  s->NumberSweeps = 1;
  s->NumberLeaks = 0;
  StimChannelRecord* c = ChannelOf(s, 1);
  EXPECT_EQ(Entries_Tree(c), 3);
  if (Entries_Tree(c) != 3) return nullptr;
  c->LeakOn = false;
  c->DacChannel = 0;
  c->AdcChannel = 0;
  for (int32_t k = 1; k <= 3; ++k) {
    StimSegmentRecord* g = SegmentOf(c, k);
    g->Class = classes[k - 1];
    g->Storage = SegmentStorage::Stored;
    g->Duration = durations[k - 1];
    g->Voltage = volts;
  }
  return c;
}

// What the editors work out after an edit: each channel's and the pool's fixed flags.
inline void ComputeFixed(StimulationRecord* s, void* poolRoot) {
  for (int32_t i = 1; i <= Entries_Tree(s); ++i) ComputeChannelIsFixed_CheckStim(s, ChannelOf(s, i));
  ComputeFixed_CheckStim(poolRoot);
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
