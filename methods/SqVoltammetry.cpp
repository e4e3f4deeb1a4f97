#include "SqVoltammetry.h"

#include <string>

#include "MethodHooks.h"
#include "Strings.h"

void AppendName_SqVoltammetry(int32_t n, char* text, int high) {
  // stub: until SqVoltammetry is built
  std::string s = "SWV-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()) - 1);
}

// stub: until SqVoltammetry is built
void InitModule_SqVoltammetry() { qm::InstallSqVoltammetryHooks(); }
