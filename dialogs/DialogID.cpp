/*
 * Gives the module a start-up body that takes effect once.
 */
#include "DialogID.h"

void Body_DialogID() {
  static bool done = false;
  if (done) return;
  done = true;
}
