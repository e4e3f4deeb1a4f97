#include "OnlineDialog.h"

// stub: until OnlineDialog is built
DialogRecord GraphDialog1_OnlineDialog = {};

// stub: until OnlineDialog is built
DialogRecord GraphDialog2_OnlineDialog = {};

// stub: until OnlineDialog is built
DialogRecord Dialog_OnlineDialog = {};
