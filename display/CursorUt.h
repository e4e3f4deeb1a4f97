#pragma once
// The cursors of the oscilloscope.

// Module initialisation, in the fixed start-up order.
void InitModule_CursorUt();
