/*
 * Holds the calibration switches and works out a calibration's age in days from its date text.
 */
#include "GLP.h"

#include "RealTime.h"
#include "Strings.h"

bool Check_GLP = false;
bool Enforce_GLP = false;
double CalibExpiry_GLP = 366.0;

void InitModule_GLP() {
  Check_GLP = false;
  Enforce_GLP = false;
  CalibExpiry_GLP = 366.0;
}

bool CheckExpiration_GLP(char* date, int high, double& days) {
  days = 0.0;
  if (date == nullptr || high < 0) return CalibExpiry_GLP <= 0.0;
  const int length = Length_Strings(date, high);
  // The length test comes first, so date[2] and date[6] are looked at only within a long enough
  // text.
  if (length > 0 && (length < 7 || date[2] != '-' || date[6] != '-')) date[0] = 0;
  const double then = date[0] == 0 ? 0.0 : FromDate_RealTime(date, high);
  days = (GetTime_RealTime() - then) / 86400.0;
  // An age exactly equal to the limit is already expired.
  return CalibExpiry_GLP <= 0.0 || days < CalibExpiry_GLP;
}
