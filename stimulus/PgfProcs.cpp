#include "PgfProcs.h"

#include "PgfBase.h"
#include "StimBase.h"
#include "Tree.h"

namespace {

constexpr int32_t kPage = 6;

int32_t PoolCount() {
  return PgfPoolRoot_PgfBase != nullptr ? Entries_Tree(PgfPoolRoot_PgfBase) : 0;
}

}  // namespace

// stub: until PgfProcs is built
bool SetPoolSequence_PgfProcs(int32_t n, bool, bool) {
  if (n < 1 || n > PoolCount()) return false;
  SeqScrollOffset_PgfBase = (n - 1) / kPage * kPage;
  ActiveSeqIndex_PgfBase = n - SeqScrollOffset_PgfBase;
  return true;
}

// stub: until PgfProcs is built
void DoBeginSeqScroll_PgfProcs() {
  if (State_StimBase.ShowReplaySeq) return;
  SeqScrollOffset_PgfBase = 0;
}

// stub: until PgfProcs is built
void DoLeftSeqScroll_PgfProcs() {
  if (State_StimBase.ShowReplaySeq) return;
  SeqScrollOffset_PgfBase = SeqScrollOffset_PgfBase >= kPage ? SeqScrollOffset_PgfBase - kPage : 0;
}

// stub: until PgfProcs is built
void DoRightSeqScroll_PgfProcs() {
  if (State_StimBase.ShowReplaySeq) return;
  if (SeqScrollOffset_PgfBase + kPage < PoolCount()) SeqScrollOffset_PgfBase += kPage;
}

// stub: until PgfProcs is built
void DoEndSeqScroll_PgfProcs() {
  if (State_StimBase.ShowReplaySeq) return;
  const int32_t n = PoolCount();
  SeqScrollOffset_PgfBase = n > 0 ? (n - 1) / kPage * kPage : 0;
}

// stub: until PgfProcs is built
bool AllowToSwitch_PgfProcs() { return true; }

// stub: until PgfProcs is built
void CopyToPool_PgfProcs() {}

// stub: until PgfProcs is built
bool ChangeFiles_PgfProcs(bool store) {
  (void)store;
  return true;
}
