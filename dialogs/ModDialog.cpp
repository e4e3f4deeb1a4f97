#include "ModDialog.h"
// stub: until ModDialog is built (the record type only)
