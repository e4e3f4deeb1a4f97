#include "ExpPrinter.h"

// stub: until ExpPrinter is built
void PagePropertiesTraces_ExpPrinter() {}
