#pragma once
// The photometry part of the stimulus.

// Module initialisation, in the fixed start-up order.
void InitModule_PhotometryPgf();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PhotometryPgf();

// TRUE while the photometry or imaging extension window is open over the editor.
extern bool InPgfExtension_PhotometryPgf;
// Opens the extension for the editor's current channel.
void Show_PhotometryPgf();
// Closes the extension, giving the channel back the parameters it had when it opened.
void DoCancel_PhotometryPgf();
