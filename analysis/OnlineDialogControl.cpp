// The online control modes and the pool assigned to the data file.
#include <cstring>

#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "SettingsRecord.h"

uint8_t qm::online::ControlPosition = 0;

namespace qm::online {

// stub: until OnlineDialog is built
void ShowControl() {}
// stub: until OnlineDialog is built
void ControlChosen() {}
// stub: until OnlineDialog is built
void StartOnlineControl() {}
// stub: until OnlineDialog is built
void DoAssign() {}
// stub: until OnlineDialog is built
void DoDuplicate() {}
// stub: until OnlineDialog is built
void DoCopyToPool() {}
// stub: until OnlineDialog is built
void StoreActiveGraph() {}

}  // namespace qm::online
