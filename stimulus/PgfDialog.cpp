#include "PgfDialog.h"

#include "PgfBase.h"
#include "Stim.h"
#include "StimBase.h"
#include "Tree.h"

// stub: until PgfDialog is built
DialogRecord Dialog_PgfDialog = {};

// stub: until PgfDialog is built
void InitModules_PgfDialog() {}

// stub: until PgfDialog is built
void Shutdown_PgfDialog() {}

// stub: until PgfDialog is built
StimulationRecord* GetIndexedSequence_PgfDialog(int32_t n) {
  if (PgfPoolRoot_PgfBase == nullptr) return nullptr;
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, n));
  if (s == nullptr || s->EntryName[0] == '_') return nullptr;
  return s;
}

// stub: until PgfDialog is built
StimulationRecord* GetCurrentSequence_PgfDialog() {
  if (State_StimBase.ShowReplaySeq && CurrentReplaySeq_PgfBase != nullptr)
    return CurrentReplaySeq_PgfBase;
  if (PgfPoolRoot_PgfBase == nullptr) return nullptr;
  return static_cast<StimulationRecord*>(
      Get_Tree(PgfPoolRoot_PgfBase, SeqScrollOffset_PgfBase + ActiveSeqIndex_PgfBase));
}

// stub: until PgfDialog is built
void CloseIfShowReplay_PgfDialog() { State_StimBase.ShowReplaySeq = false; }

// stub: until PgfDialog is built
bool AllowToActivate_PgfDialog() { return true; }

// stub: until PgfDialog is built
void Activate_PgfDialog() {}

// stub: until PgfDialog is built
void Deactivate_PgfDialog() {}

// stub: until PgfDialog is built
void UpdateWindow_PgfDialog() {}

// stub: until PgfDialog is built
bool Initialize_PgfDialog() { return true; }

// stub: until PgfDialog is built
void UpdateReplay_PgfDialog() {}
