// analysis/OnlineProcsLocal.h
// What the parts of OnlineProcs (pool records and files, method editing, the multi-channel
// expansion) share among themselves; not for other modules.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

namespace qm::online::procs {

// The functions the user edits: all of them, or with several channels the leading run of
// functions that are stored (the per-channel copies follow them).
int32_t GetVisibleFunctions_67(void* method);
// Makes the method active with its first function (nil when it has none) and graph 1; nothing
// for nil.
void SwitchMethod_96(AnalysisMethodRecord* method);
// Brings the whole window in step with the pool: expansion, method row, function items,
// function row, entries, shared X axis and the wrap check.
void ReInitialize_99(bool update);
// Makes name unique among the methods under root (but except): with ask the user edits it
// first; a clash asks for "Cancel" (FALSE) or "New Name".
bool UniqueName_97(char (&name)[32], void* root, void* except, bool ask);
// "Analysis:  " and the analysis file's name, or "Analysis".
void SetTitle_101(bool named);
// The channel copies of every method are brought up to date (several channels only).
void ExpandMethod_73(AnalysisMethodRecord* method);
// A method or the pool goes away: the dialogs editing parts of it let go.
void ForgetEdits(const AnalysisMethodRecord* method);
// Forgets what the method editing remembers between events (module start).
void ResetEditState();

}  // namespace qm::online::procs
