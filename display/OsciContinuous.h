// display/OsciContinuous.h
// The oscilloscope's side of continuous acquisition: while a long sweep is read chunk by
// chunk, the sweep road asks the oscilloscope to erase, to draw each trace's current page into
// its slot (x window of the page, Y scaling of the slot, labels when the slot was erased), to
// finish an update (event markers, one copy to the screen), to show the page number, to redraw
// the last page dimmed, and to centre or scale a trace; the display filter's raised bandwidth
// and the automatic Y scaling over the series are shown in the oscilloscope's items.
#pragma once

// Installs the oscilloscope's drawing for continuous acquisition (at start-up, after the sweep
// road's modules).
void InitModule_OsciContinuous();
