#include "Chirp.h"

// stub: until Chirp is built
DialogRecord Dialog_Chirp = {};
