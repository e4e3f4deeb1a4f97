#include "ControlDialog.h"

// stub: until ControlDialog is built
DialogRecord Dialog_ControlDialog = {};
