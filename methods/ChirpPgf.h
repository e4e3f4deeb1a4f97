#pragma once
// The chirp extension of the vavar-generator editor: a window for the chirp parameters of the
// editor's current DA channel.

// TRUE while the extension window is open over the editor.
extern bool InPgfExtension_ChirpPgf;

// Opens the extension for the editor's current channel.
void PgfExtension_ChirpPgf();
// Closes the extension, giving the channel back the parameters it had when it opened.
void DoCancel_ChirpPgf();
