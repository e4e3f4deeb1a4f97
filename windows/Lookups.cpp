#include "Lookups.h"

// stub: until Lookups is built
void LoadAllTables_Lookups(bool) {}
