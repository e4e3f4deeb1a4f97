#include "SolChanger.h"

// stub: until SolChanger is built
DialogRecord Dialog_SolChanger = {};
