// Storing the active analysis graph as a series of X and Y traces of the open data file.
#include "OnlineDialog.h"

// stub: until OnlineDialog is built
void qm::online::StoreActiveGraph() {}
