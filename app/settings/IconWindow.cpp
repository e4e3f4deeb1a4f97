#include "IconWindow.h"

// stub: until IconWindow is built
DialogRecord Dialog_IconWindow = {};

// stub: until IconWindow is built
void InitModule_IconWindow() {}

// stub: until IconWindow is built
void Shutdown_IconWindow() {}
