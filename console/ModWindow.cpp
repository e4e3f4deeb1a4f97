#include "ModWindow.h"

// stub: until ModWindow is built
int32_t MenuBarHeight_ModWindow() {
  return 18;
}
