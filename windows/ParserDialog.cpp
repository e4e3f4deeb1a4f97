#include "ParserDialog.h"

// stub: until ParserDialog is built
DialogRecord Dialog_ParserDialog = {};
