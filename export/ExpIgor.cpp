#include "ExpIgor.h"

#include "ExpBase.h"

// stub: until ExpIgor is built
void DoExport_ExpIgor() {
  ErrorMessage_ExpBase("The Igor export is not available in this version.", false, true);
}
