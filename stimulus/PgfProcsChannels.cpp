// Channel rows and channel options of the vavar-generator editor.
#include "PgfProcs.h"

// stub: until PgfProcs channel editing is built
void DoSetPoolChn_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void SetDac_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void SetAdc_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateAdc1_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateAdc2_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateAdc3_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateAdc4_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateDac1_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateDac2_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateDac3_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateDac4_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoSetChn_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateActiveChannel_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoPageUpChnScroll_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoUpChnScroll_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoDownChnScroll_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoPageDownChnScroll_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoSetStimID_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoSetLeakOn_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void SetNoLeaks_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoSetCompMode_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void DoSetLink_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void UpdateAllStimID_PgfProcs() {}

// stub: until PgfProcs channel editing is built
void SetRelevantDac_PgfProcs(int32_t) {}
