// analysis/OnlineEntries.h
// The "Marker Properties" window: how one entry (curve) of an analysis graph is drawn.
#pragma once
#include <cstdint>

#include "ModDialog.h"
#include "OnlineTree.h"

extern DialogRecord Dialog_OnlineEntries;

// Opens the window on the entry: its marker type, size, colour, connect and trace-colour
// settings are shown until "Done" writes them back or "Cancel" drops them.
void SetEntryProperties_OnlineEntries(GraphEntryRecord* entry);
// The method holding the entry under edit goes away (or the pool it belongs to is no longer in
// use): the window closes as cancelled and lets go of the entry, which "Done" would otherwise
// write into freed memory. nil means any method; another method leaves the window open.
void Cancel_OnlineEntries(const AnalysisMethodRecord* method);
// Creates the window once; FALSE (with an alert) when it cannot be set up.
bool InitDialog_OnlineEntries();
void InitModule_OnlineEntries();
void Shutdown_OnlineEntries();
