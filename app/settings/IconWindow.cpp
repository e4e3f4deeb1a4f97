#include "IconWindow.h"

// stub: until IconWindow is built
DialogRecord Dialog_IconWindow = {};
