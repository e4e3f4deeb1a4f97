#include "ChirpPgf.h"

bool InPgfExtension_ChirpPgf = false;

// stub: until ChirpPgf is built
void PgfExtension_ChirpPgf() {}

// stub: until ChirpPgf is built
void DoCancel_ChirpPgf() { InPgfExtension_ChirpPgf = false; }
