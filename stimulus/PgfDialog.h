#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_PgfDialog;

// Module initialisation, in the fixed start-up order.
void InitModules_PgfDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PgfDialog();

struct StimulationRecord;

// The n-th stimulation of the pool (from 1), nil when absent or when its name begins with "_"
// (such sequences are hidden from the buttons and from starts by number).
StimulationRecord* GetIndexedSequence_PgfDialog(int32_t n);
// The stimulation the editor shows: the replayed one in replay-template mode, else the active
// pool entry.
StimulationRecord* GetCurrentSequence_PgfDialog();
// Leaves replay-template mode, closing the editor.
void CloseIfShowReplay_PgfDialog();
// Shows the replayed stimulation again after its analysis method name changed.
void UpdateReplay_PgfDialog();
// Whether the editor can open now (it alerts its own reason).
bool AllowToActivate_PgfDialog();
void Activate_PgfDialog();
void Deactivate_PgfDialog();

// Redraws the editor's stimulus picture.
void UpdateWindow_PgfDialog();
bool Initialize_PgfDialog();
