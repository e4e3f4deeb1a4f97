#include "ExpPict.h"

#include "ExpBase.h"

// stub: until ExpPict is built
void DoExport_ExpPict() {
  ErrorMessage_ExpBase("The picture export is not available in this version.", false, true);
}
