#include "PgfBase.h"

namespace {
void Nothing() {}
}  // namespace

TreePtr PgfPoolTree_PgfBase = nullptr;
StimRootRecord* PgfPoolRoot_PgfBase = nullptr;
bool LoadStartupPgf_PgfBase = true;
int32_t ActiveSeqIndex_PgfBase = 1;
int32_t SeqScrollOffset_PgfBase = 0;
PgfRefreshProc UpdateEverything_PgfBase = Nothing;
PgfRefreshProc UpdateParamLists_PgfBase = Nothing;

void InitModule_PgfBase() { PgfPoolRoot_PgfBase = nullptr; }
