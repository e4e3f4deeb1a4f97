#include "ExpMatLab.h"

#include "ExpBase.h"

// stub: until ExpMatLab is built
void DoExport_ExpMatLab() {
  ErrorMessage_ExpBase("The MATLAB export is not available in this version.", false, true);
}
