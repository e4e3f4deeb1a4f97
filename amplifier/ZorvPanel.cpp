// amplifier/ZorvPanel.cpp
#include "ZorvPanel.h"

#include "ZorvAmpBase.h"
#include "ZorvSet.h"

bool HasRefGainTrim_ZorvPanel() {
  return BoardVersion_ZorvAmpBase == 'Y';
}

void SetTestDacOut_ZorvPanel(bool on) {
  TestDacOut_ZorvSet(on);
  State_ZorvTypes.QTestDac = !on;
}

void SetQTestDac_ZorvPanel(bool off) {
  if (off != State_ZorvTypes.QTestDac) SetTestDacOut_ZorvPanel(!off);
}

void SetQMuxAdc_ZorvPanel(bool request) {
  AmplifierState& s = State_ZorvTypes;
  if (s.IsQuadro && request != s.QMuxAdc) {
    QMuxAdc_ZorvSet(request);
    s.QMuxAdc = request;
  }
}

// stub: until ZorvPanel is built; the live record keeps its settings.
void GetDefaultState_ZorvPanel() {}

// stub: until ZorvPanel is built; nothing is loaded.
void LoadTheState_ZorvPanel() {}
