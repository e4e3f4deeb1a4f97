// acquisition/TarvixTools.cpp
#include "TarvixTools.h"

#include "TermIO.h"

bool DoJoinUnits_TarvixTools(bool& cancelled, bool) {
  // stub: until TarvixTools is built
  cancelled = true;
  WriteLine_TermIO("Joining Tarvix units is not available yet.");
  return false;
}

bool DoSplitUnits_TarvixTools(bool) {
  // stub: until TarvixTools is built
  WriteLine_TermIO("Splitting Tarvix units is not available yet.");
  return false;
}
