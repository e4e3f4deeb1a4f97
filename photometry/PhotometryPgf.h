#pragma once
#include <cstdint>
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

// The photometry layout of a stimulation's DA channels (`daSource` a StimChannelRecord):
// the midpoint (s from the sweep's start) of segment n (from 1); imaging frames per cycle;
// cycles per sweep; the imaging wavelength of a role (0 W1, 1 W2, 2 W3).
double GetTimePosition_PhotometryPgf(void* daSource, int32_t segment);
int32_t GetFramesPerCycle_PhotometryPgf(void* stimulation, void* daSource);
int32_t GetCyclesPerSweep_PhotometryPgf(void* daSource);
double GetImagingWavelength_PhotometryPgf(void* daSource, int32_t role);
// The photometry parameters editor over the vavar-generator window; FALSE when it could not
// be made (it reports that itself).
bool InitDialog_PhotometryPgf();
