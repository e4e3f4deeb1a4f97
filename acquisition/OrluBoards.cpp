// acquisition/OrluBoards.cpp
#include "OrluBoards.h"

void FlushCache_OrluBoards() {
  // stub: until OrluBoards is built
}

void ClearCache_OrluBoards() {
  // stub: until OrluBoards is built
}
