#pragma once
// The conversion of version-8 data files.

// Module initialisation, in the fixed start-up order.
void InitOldModules_Convert8to9();
