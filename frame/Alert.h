#pragma once

// stub: until Alert is built; the number of large alerts shown.
extern int StubBigAlerts_Alert;

void Beep_Alert();
// A large modal message of four lines.
void Big_Alert(const char* line1, const char* line2, const char* line3, const char* line4);
