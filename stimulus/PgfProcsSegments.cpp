// Segment editing of the vavar-generator editor.
#include "PgfProcs.h"

// stub: until PgfProcs segment editing is built
void DoCheckStore_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void DoInsertDelete_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void SetVoltage_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void SetDuration_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void SetScanRate_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void DoSetVIncMode_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void DoSetTIncMode_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void DoLeftSegScroll_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void DoRightSegScroll_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void DoBeginSegScroll_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void DoEndSegScroll_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void ToggleScanRate_PgfProcs() {}

// stub: until PgfProcs segment editing is built
void IncModeToChar_PgfProcs(uint8_t, int32_t& entry, uint16_t& options) {
  entry = 0;
  options = 1;
}

// stub: until PgfProcs segment editing is built
void AddaptScanRate_PgfProcs(bool, bool) {}
