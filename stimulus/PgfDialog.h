#pragma once
// The vavar-generator editor window ("PGF-Editor"): which stimulation and channel it shows,
// its two modes (a sequence of the pool, editable; the stimulation stored with the replayed
// series, read-only), activation and closing, the filter that refuses edits a mode or a
// running acquisition forbids, the binding of items to their procedures and the refresh
// after each user action.
#include <cstdint>

#include "ModDialog.h"

struct StimulationRecord;
struct StimChannelRecord;

extern DialogRecord Dialog_PgfDialog;
extern DialogItem* ItemVector_PgfDialog[401];

void InitModule_PgfDialog();
// Module initialisation, in the fixed start-up order.
void InitModules_PgfDialog();
// Creates the window and binds its items; FALSE when the window cannot be made.
bool Initialize_PgfDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PgfDialog();

// Where a parameters window opened by the editor's button `button` puts its left and top
// (global): 180 left of the button's right edge and 27 above its top, 200/300 while the editor
// is closed. The left is never negative.
void ExtensionOrigin_PgfDialog(int32_t button, int32_t& left, int32_t& top);

// The pool's sequence of that name, nil when absent.
StimulationRecord* FindSequence_PgfDialog(const char* name);
// The n-th stimulation of the pool (from 1), nil when absent or when its name begins with "_"
// (such sequences are hidden from the buttons and from starts by number).
StimulationRecord* GetIndexedSequence_PgfDialog(int32_t n);
// The stimulation the editor shows: the replayed one in replay-template mode, else the active
// pool entry; nil when there is none.
StimulationRecord* GetCurrentSequence_PgfDialog();
// The active channel of the current sequence; nil when there is none.
StimChannelRecord* GetCurrentChannel_PgfDialog();
// Leaves replay-template mode, closing the editor.
void CloseIfShowReplay_PgfDialog();
// Whether the editor can open now (it alerts its own reason).
bool AllowToActivate_PgfDialog();
// Whether the editor can show the replayed target's stimulation (it alerts its own reason),
// asked also from the editor's own mode.
bool AllowReplayTemplate_PgfDialog();
void Activate_PgfDialog();
void Deactivate_PgfDialog();

// Redraws the editor's stimulus picture.
void UpdateWindow_PgfDialog();
// The replayed selection changed (or, forced, something it shows, such as its analysis
// method's name): the editor follows it in replay-template mode.
void UpdateReplay_PgfDialog(bool force = true);
// The ten parameters and their names changed elsewhere.
void UpdatePgfParams_PgfDialog();

namespace qm::pgf {
// The edit filter: TRUE refuses the user's action on the item.
bool CheckModification(int32_t item);
// The refresh after the user changed the last selected item.
void UpdateIfNeeded();
// The window's copy procedure.
void ToClipboard();
}  // namespace qm::pgf
