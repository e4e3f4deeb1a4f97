#include "PgfBase.h"

namespace {
void Nothing() {}
}  // namespace

TreePtr PgfPoolTree_PgfBase = nullptr;
StimRootRecord* PgfPoolRoot_PgfBase = nullptr;
bool LoadStartupPgf_PgfBase = true;
int32_t ActiveSeqIndex_PgfBase = 1;
int32_t SeqScrollOffset_PgfBase = 0;
int32_t ActiveChnIndex_PgfBase = 1;
int32_t ChnScrollOffset_PgfBase = 0;
int32_t SegScrollOffset_PgfBase = 0;
bool CheckingEnabled_PgfBase = true;
bool FirstCheck_PgfBase = false;
bool NeedsRedraw_PgfBase = false;
int32_t OldSeqScrollOffset_PgfBase = 0;
int32_t OldChnScrollOffset_PgfBase = 0;
int32_t OldActiveSeqIndex_PgfBase = 1;
int32_t OldActiveChnIndex_PgfBase = 1;
StimulationRecord* CurrentReplaySeq_PgfBase = nullptr;
PgfRefreshProc UpdateEverything_PgfBase = Nothing;
PgfRefreshProc UpdateParamLists_PgfBase = Nothing;

void InitModule_PgfBase() {
  PgfPoolRoot_PgfBase = nullptr;
  ActiveChnIndex_PgfBase = 1;
  ChnScrollOffset_PgfBase = 0;
  SegScrollOffset_PgfBase = 0;
  CheckingEnabled_PgfBase = true;
  FirstCheck_PgfBase = false;
  NeedsRedraw_PgfBase = false;
  OldSeqScrollOffset_PgfBase = 0;
  OldChnScrollOffset_PgfBase = 0;
  OldActiveSeqIndex_PgfBase = 1;
  OldActiveChnIndex_PgfBase = 1;
  CurrentReplaySeq_PgfBase = nullptr;
}

// stub: until PgfBase is built
void SetTitle_PgfBase() {}

// stub: until PgfBase is built
void InitSeqMenu_PgfBase(StimulationRecord*, bool) {}

// stub: until PgfBase is built
void InitAll_PgfBase(StimulationRecord*, bool, bool) {}

// stub: until PgfBase is built
void UpdateAll_PgfBase() { UpdateEverything_PgfBase(); }

// stub: until PgfBase is built
void UpdateCartoon_PgfBase() {}

// stub: until PgfBase is built
void SetItem_PgfBase(int32_t, void*, bool) {}
