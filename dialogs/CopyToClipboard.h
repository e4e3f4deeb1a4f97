#pragma once
// Copies of windows and traces to the clipboard.

// Module initialisation, in the fixed start-up order.
void InitModule_CopyToClipboard();
