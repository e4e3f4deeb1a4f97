#pragma once
// Switches of the laboratory-practice checks and the calibration expiry test.
#include <cstddef>

extern bool Check_GLP;         // verify checksums when checking a single-block header
extern bool Enforce_GLP;       // verify checksums and refuse expired calibrations
extern double CalibExpiry_GLP; // calibration lifetime in days; 0 or less: no limit

void InitModule_GLP();
// TRUE while a calibration of that date ("dd-Mmm-yyyy") is still valid; days receives its age.
// A date not of that form is emptied and counts as very old.
bool CheckExpiration_GLP(char* date, int high, double& days);

template <std::size_t N> bool CheckExpiration_GLP(char (&date)[N], double& days) {
  return CheckExpiration_GLP(date, int(N) - 1, days);
}
