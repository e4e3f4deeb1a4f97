// protocols/ProtBase.cpp
#include "ProtBase.h"

// Everything starts empty; InitEvents_ProtProcs sets the list positions.

TreePtr ProtocolTree_ProtBase = nullptr;
ProtocolRootRecord* ProtocolRoot_ProtBase = nullptr;
ProtocolRecord* Protocol_ProtBase = nullptr;
ProtocolEventRecord* Event_ProtBase = nullptr;
int32_t CurrentEvent_ProtBase = 0;
int32_t FirstEvent_ProtBase = 0;
int32_t LastEvent_ProtBase = 0;
int32_t MaxEvents_ProtBase = 0;
int32_t EventsInList_ProtBase = 0;
int32_t ActiveProtIndex_ProtBase = 0;
int32_t ProtScrollOffset_ProtBase = 0;
// The bound is one more than the item count, so the editor's item numbers index the array
// directly, without subtracting 1; the empty braces make every pointer null until the items are
// set.
DialogItem* ItemVector_ProtBase[ItemCount_ProtBase + 1] = {};
bool ReplayNewSelection_ProtBase = false;
