#include "Display.h"

// stub: until Display is built
void FlushTraces_Display() {}
// stub: until Display is built
void Wipe_Display() {}
