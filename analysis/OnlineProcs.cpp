#include "OnlineProcs.h"

void FillDefaultRoot_OnlineProcs(void*) {
  // stub: until OnlineProcs is built
}
