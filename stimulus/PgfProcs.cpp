#include "PgfProcs.h"

#include <cstring>

#include "ModDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "Strings.h"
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

// stub: until PgfProcs is built
void AddaptScanRate_PgfProcs(bool useScanRates, bool redraw) {
  (void)redraw;
  using namespace qm::pgf;
  const char* label = useScanRates                  ? "Scan-fact./incr."
                      : ProgramKind_StimBase <= 1 ? "t-fact./incr. [ms]"
                                                  : "t-fact./incr.";
  if (DialogItem* row7 = qm::dialog::ItemOf(&Dialog_PgfDialog, kSegRow1 + 6))
    Assign_Strings(row7->Text, 79, label, int(std::strlen(label)));
  for (int32_t item : {kSegRow1 + 7, SegItem(1, kScanRateOff), SegItem(2, kScanRateOff),
                       SegItem(3, kScanRateOff), SegItem(4, kScanRateOff),
                       SegItem(5, kScanRateOff), SegItem(6, kScanRateOff)})
    if (DialogItem* i = qm::dialog::ItemOf(&Dialog_PgfDialog, item)) i->Visible = useScanRates;
}
