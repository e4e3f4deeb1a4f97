#include "Continuous.h"

bool Running_Continuous() {
  // stub: until Continuous is built
  return false;
}

bool AutoCenter_Continuous(bool) {
  // stub: until Continuous is built
  return false;
}

bool AutoYScaleSweep_Continuous() {
  // stub: until Continuous is built
  return false;
}
