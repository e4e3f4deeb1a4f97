#include "Photometry.h"

// stub: until Photometry is built
DialogRecord Dialog_Photometry = {};
