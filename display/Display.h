// display/Display.h
// The oscilloscope (only what the data-file controller calls so far).
#pragma once

// Finishes the display of the traces drawn so far.
void FlushTraces_Display();
// Clears the oscilloscope.
void Wipe_Display();
