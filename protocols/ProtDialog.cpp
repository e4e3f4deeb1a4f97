#include "ProtDialog.h"

// stub: until ProtDialog is built
DialogRecord Dialog_ProtDialog = {};
