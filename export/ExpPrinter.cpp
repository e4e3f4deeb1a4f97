#include "ExpPrinter.h"

#include "ExpBase.h"

// stub: until ExpPrinter is built
void PagePropertiesTraces_ExpPrinter() {}

// stub: until ExpPrinter is built
void Print_ExpPrinter() {
  ErrorMessage_ExpBase("Printing of traces is not available in this version.", false, true);
}

// stub: until ExpPrinter is built
void InitModule_ExpPrinter() {}
