#include "Alert.h"

// stub: until Alert is built; counts the large alerts shown.
int StubBigAlerts_Alert = 0;

// stub: until Alert is built
void Beep_Alert() {}

// stub: until Alert is built
void Big_Alert(const char*, const char*, const char*, const char*) {
  ++StubBigAlerts_Alert;
}
