#include "SolFile.h"

// stub: until SolFile is built
DialogRecord Dialog_SolFile = {};
