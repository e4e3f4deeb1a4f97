// protocols/ProtBase.h
// The state through which every protocol module reaches the protocol pool and the protocol
// editor's list: the pool tree, the current protocol and event, and the event-list and
// protocol-button positions. Main thread only.
#pragma once
#include <cstdint>

#include "ProtTree.h"
#include "Tree.h"

struct DialogItem;

// Items of the protocol editor window are numbered 1..458; slot 0 is the template item.
constexpr int32_t ItemCount_ProtBase = 458;

extern TreePtr ProtocolTree_ProtBase;               // the pool ("Protocol.OR"); nil: no pool
extern ProtocolRootRecord* ProtocolRoot_ProtBase;   // its root; protocols are the children
extern ProtocolRecord* Protocol_ProtBase;           // the current protocol; nil: none
extern ProtocolEventRecord* Event_ProtBase;         // the current event; nil: none selected
extern int32_t CurrentEvent_ProtBase;   // 0-based index of the current event (child index + 1)
extern int32_t FirstEvent_ProtBase;     // first event shown in the editor's event list
extern int32_t LastEvent_ProtBase;      // number of events - 1, at least 0
extern int32_t MaxEvents_ProtBase;      // event-list capacity: LastEvent + 1 from 21 on, else 20
extern int32_t EventsInList_ProtBase;   // lines of the editor's event list
extern int32_t ActiveProtIndex_ProtBase;   // the active one of the six protocol buttons, 1..6
extern int32_t ProtScrollOffset_ProtBase;  // button i shows pool protocol offset + i
extern DialogItem* ItemVector_ProtBase[ItemCount_ProtBase + 1];  // the editor's items
extern bool ReplayNewSelection_ProtBase;   // the last Replay event selected a new target
