// analysis/OnlineScale.h
// The "Scale Properties" window: the display options of both axes of the active graph (units,
// zero line, axis position, scale type, tics, grid, include zero, nice values, centred, legends)
// and of the graph (header, normalisation, sorting). It shows the values of the graph's records;
// "Done" writes them all back and redraws, "Cancel" and the close box write nothing. The window
// does not block its caller.
#pragma once

#include "ModDialog.h"
#include "OnlineTree.h"

extern DialogRecord Dialog_OnlineScale;

// Opens the window for the active graph of the active method.
void SetScaleProperties_OnlineScale();
// The method holding the graph under edit goes away (nil: any method, or the pool): the window
// closes as cancelled and lets go of the graph. Call before the records are freed.
void Cancel_OnlineScale(const AnalysisMethodRecord* method);
// Creates the window once (hidden); FALSE after the alert when it cannot be set up.
bool InitDialog_OnlineScale();
void InitModule_OnlineScale();
void Shutdown_OnlineScale();
