#include "Calculator.h"

// stub: until Calculator is built
DialogRecord Dialog_Calculator = {};

// stub: until Calculator is built; counts the refreshes asked for.
int StubUpdates_Calculator = 0;

// stub: until Calculator is built
void Update_Calculator() { ++StubUpdates_Calculator; }

// stub: until Calculator is built
void InitModule_Calculator() {}

// stub: until Calculator is built
void Shutdown_Calculator() {}

// stub: until Calculator is built
void SetFormatting_Calculator() {}

// stub: until Calculator is built
bool Initialize_Calculator() {
  return true;
}
