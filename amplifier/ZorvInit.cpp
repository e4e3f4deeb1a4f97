#include "ZorvInit.h"

#include <cstring>
#include <string>

#include "Alert.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ZorvBase.h"
#include "ZorvMenus.h"

// stub: until ZorvInit is built; only the interface is started, no amplifier is looked for.
void InitializeInterface_ZorvInit(uint8_t, uint8_t boardKind, bool, bool retryAllowed,
                                  const char* exitLabel, bool& failed, bool& quit) {
  quit = false;
  for (;;) {
    failed = !InitInterface_ITC(boardKind);
    if (!failed || !retryAllowed) return;
    const int answer = Choice_Alert(std::string(ErrorText_ITCBase), exitLabel ? exitLabel : "",
                                    "Repeat", "Continue", 3);
    if (answer == 1 && exitLabel && exitLabel[0] != 0) {
      quit = true;
      return;
    }
    if (answer != 2) return;
  }
}

// stub: until ZorvInit is built; there are no amplifier boards to count.
void FinishInitialization_ZorvInit(bool, char, int32_t, int32_t) {}

// stub: until ZorvInit is built
void InitAllModules_ZorvInit() {
  InitModule_ZorvBase();
  InitModule_ZorvMenus();
}

// stub: until ZorvInit is built
void Shutdown_ZorvInit() {}
