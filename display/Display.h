// display/Display.h
// The oscilloscope's drawing of sweeps and traces.
#pragma once

struct TraceRecord;

// Finishes the display of the traces drawn so far.
void FlushTraces_Display();
// Clears the oscilloscope.
void Wipe_Display();
// The main trace that a leak trace belongs to: the trace of the same sweep whose number is the
// leak trace's leak partner. FALSE when there is none.
bool GetLeakToMainTrace_Display(TraceRecord* leak, TraceRecord*& main);
