// protocols/ProtProcs.cpp
// Pool primitives and nesting levels; the event defaults are in ProtProcsParams.cpp, the
// keys in ProtProcsKeys.cpp.
#include "ProtProcs.h"

#include <algorithm>
#include <cstring>

#include <string>

#include "Alert.h"
#include "ModDialog.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "Decode.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "Strings.h"
#include "SystemServices.h"
#include "Tree.h"

namespace {

using qm::ProtKind::Annotation;

ProtocolEventRecord* EventAt_1(int32_t index) {
  if (Protocol_ProtBase == nullptr || index < 0) return nullptr;
  return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, index + 1));
}

// Removes exactly one event, without its block (undoing a half-made insertion).
void RemoveOne_2(int32_t index) {
  void* node = EventAt_1(index);
  Delete_Tree(ProtocolTree_ProtBase, node);
}

// The level of an event that follows `before`.
int16_t LevelAfter_3(const ProtocolEventRecord* before) {
  if (before == nullptr) return 0;
  int32_t level = before->Level;
  switch (before->Kind) {
  case qm::ProtKind::If:
  case qm::ProtKind::Repeat:
    ++level;
    break;
  case qm::ProtKind::EndIf:
  case qm::ProtKind::EndRepeat:
    --level;
    break;
  default:
    break;
  }
  return int16_t(std::max(level, 0));
}

bool IsBlockEnd_4(ProtocolEventKind kind) {
  return kind == qm::ProtKind::EndIf || kind == qm::ProtKind::EndRepeat;
}

// Removes event index; an IF or REPEAT first takes every event of its block with it, nested
// blocks by the same rule. The block ends with its closing END line at the body's level, so
// an annotation right after the block stays.
void DoDeallocateEvent_117(int32_t index, int32_t& count) {
  ProtocolEventRecord* event = EventAt_1(index);
  if (event == nullptr) return;
  if (event->Kind == qm::ProtKind::If || event->Kind == qm::ProtKind::Repeat) {
    const int32_t body = event->Level + 1;
    for (;;) {
      const ProtocolEventRecord* next = EventAt_1(index + 1);
      if (next == nullptr) break;
      if (next->Kind != Annotation && next->Level != body) break;
      const bool closes = IsBlockEnd_4(next->Kind) && next->Level == body;
      DoDeallocateEvent_117(index + 1, count);
      if (closes) break;
    }
  }
  RemoveOne_2(index);
  ++count;
}

} // namespace

void InitEvents_ProtProcs() {
  ProtocolTree_ProtBase = nullptr;
  ProtocolRoot_ProtBase = nullptr;
  Protocol_ProtBase = nullptr;
  Event_ProtBase = nullptr;
  CurrentEvent_ProtBase = 0;
  FirstEvent_ProtBase = 0;
  LastEvent_ProtBase = 0;
  MaxEvents_ProtBase = 20;
  EventsInList_ProtBase = 21;
  ActiveProtIndex_ProtBase = 1;
  ProtScrollOffset_ProtBase = 0;
}

void ShutdownPool_ProtProcs() {
  if (ProtocolTree_ProtBase != nullptr) Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();
}

namespace {
// The pool's tree lives in one of two heaps, so that a file can be read into a new tree while
// the pool still stands in the other.
const char* const kPoolHeaps[2] = {"Protocol.OR", "ProtocolLoad.OR"};
int poolHeap = 0;

TreePtr DefineIn(int heap) {
  // The record sizes must be known before the first node is made.
  if (RamSizes_ProtTree[2] < int32_t(sizeof(ProtocolEventRecord))) InitModule_ProtTree();
  const char* name = kPoolHeaps[heap];
  return Define_Tree(name, int(std::strlen(name)) - 1, 3, RamSizes_ProtTree, 3, FileSizes_ProtFile,
                     3, FileToRam_ProtFile, RamToFile_ProtFile, RecordInit_ProtFile);
}
}  // namespace

namespace qm {

TreePtr DefineSparePoolTree(int& heap) {
  heap = ProtocolTree_ProtBase != nullptr ? 1 - poolHeap : 0;
  return DefineIn(heap);
}

void AdoptPoolTree(TreePtr tree, ProtocolRootRecord* root, int heap) {
  ProtocolTree_ProtBase = tree;
  ProtocolRoot_ProtBase = root;
  poolHeap = heap;
}

bool EnsureProtocolPool() {
  if (ProtocolTree_ProtBase == nullptr) {
    poolHeap = 0;
    ProtocolTree_ProtBase = DefineIn(poolHeap);
    if (ProtocolTree_ProtBase == nullptr) return false;
  }
  if (ProtocolRoot_ProtBase == nullptr) {
    auto* root = static_cast<ProtocolRootRecord*>(Create_Tree(ProtocolTree_ProtBase, nullptr));
    if (root == nullptr) return false;
    root->Version = VersionNumber_ProtTree;
    root->IsLittleEndian = IsLittleEndian();
    root->Modified = true;
    ProtocolRoot_ProtBase = root;
  }
  return true;
}

}  // namespace qm

bool AllocateProtocol_ProtProcs() {
  if (!qm::EnsureProtocolPool()) return false;
  auto* protocol =
      static_cast<ProtocolRecord*>(Create_Tree(ProtocolTree_ProtBase, ProtocolRoot_ProtBase));
  if (protocol == nullptr) return false;
  SwitchProtocol_ProtProcs(protocol);
  return true;
}

int16_t qm::LevelOfNewEvent(int32_t index) {
  // Comments take no part: one read from a file stands at level 0 inside any block.
  for (int32_t i = index - 1; i >= 0; --i) {
    const ProtocolEventRecord* before = EventAt_1(i);
    if (before != nullptr && before->Kind != qm::ProtKind::Annotation) return LevelAfter_3(before);
  }
  return 0;
}

bool AllocateSingleEvent_ProtProcs(ProtocolEventKind kind, int32_t index, int32_t& count) {
  if (kind >= qm::ProtKind::Invalid) return false;
  if (qm::ProtParamsSize(kind) > EventBufSize) {
    OK_Alert("The requested event size is > EventBufSize!");
    return false;
  }
  if (Protocol_ProtBase == nullptr || index < 0) return false;
  void* node = Insert_Tree(ProtocolTree_ProtBase, Protocol_ProtBase, index + 1);
  if (node == nullptr) return false;
  auto* event = static_cast<ProtocolEventRecord*>(node);
  if (!FillDefaultEvent_ProtProcs(event, kind, 0)) {
    Delete_Tree(ProtocolTree_ProtBase, node);
    return false;
  }
  event->Level = qm::LevelOfNewEvent(index);
  ++count;
  return true;
}

bool AllocateEvent_ProtProcs(ProtocolEventKind kind, int32_t index, int32_t& count) {
  count = 0;
  if (index < 0) return false;
  bool created = false;
  bool ok = true;
  if (Protocol_ProtBase == nullptr) {
    if (!AllocateProtocol_ProtProcs()) return false;
    created = true;
    Assign_Strings(Protocol_ProtBase->Name, "Prot-");
    Integer_Decode(Entries_Tree(ProtocolRoot_ProtBase), Protocol_ProtBase->Name,
                   int(sizeof Protocol_ProtBase->Name) - 1, 0);
    // A cancelled name leaves the protocol in the pool under its default name.
    ok = EditString_Alert("Name of new Protocol:", Protocol_ProtBase->Name);
  }
  if (ok) ok = AllocateSingleEvent_ProtProcs(kind, index, count);
  if (ok) {
    using namespace qm::ProtKind;
    if (kind == Sweep) {
      EventAt_1(index)->Level += 1;
      if (!AllocateSingleEvent_ProtProcs(Repeat, index, count)) {
        RemoveOne_2(index);
        ok = false;
      } else if (!AllocateSingleEvent_ProtProcs(EndRepeat, index + 2, count)) {
        RemoveOne_2(index + 1);
        RemoveOne_2(index);
        ok = false;
      } else {
        ProtocolEventRecord* repeat = EventAt_1(index);
        Assign_Strings(repeat->KindName, qm::ProtKindKeyword(Repeat), 31);
        repeat->Params.Repeat.RepeatMode = 2; // one pass per sweep of the sequence
      }
    } else if (kind == Repeat || kind == If) {
      if (!AllocateSingleEvent_ProtProcs(kind == If ? EndIf : EndRepeat, index + 1, count)) {
        RemoveOne_2(index);
        ok = false;
      }
    }
    if (!ok) count = 0;
  }
  GetMaxEvents_ProtProcs();
  if (created) SetProtocolPool_ProtProcs(true);
  return ok;
}

void DeallocateEvent_118(int32_t index, int32_t& count) {
  count = 0;
  DoDeallocateEvent_117(index, count);
  GetMaxEvents_ProtProcs();
}

void GetMaxEvents_ProtProcs() {
  const int32_t events = Protocol_ProtBase ? Entries_Tree(Protocol_ProtBase) : 0;
  LastEvent_ProtBase = std::max(events - 1, 0);
  MaxEvents_ProtBase = LastEvent_ProtBase + 1 >= 21 ? LastEvent_ProtBase + 1 : 20;
  if (CurrentEvent_ProtBase > LastEvent_ProtBase) CurrentEvent_ProtBase = LastEvent_ProtBase;
}

void SwitchProtocol_ProtProcs(ProtocolRecord* protocol) {
  Protocol_ProtBase = protocol;
  Event_ProtBase = nullptr;
  if (Dialog_ProtDialog.Open) {
    if (protocol)
      qm::ShowProtocolName(protocol->Name, int(sizeof protocol->Name) - 1);
    else
      qm::ShowProtocolName("");
  }
  GetMaxEvents_ProtProcs();
}

bool IsLowerLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level) {
  return event && event->Kind != Annotation && event->Level < level;
}
bool IsLowerOrEqualLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level) {
  return event && event->Kind != Annotation && event->Level <= level;
}
bool IsEqualLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level) {
  return event && event->Kind != Annotation && event->Level == level;
}
bool IsNotEqualLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level) {
  return event && event->Kind != Annotation && event->Level != level;
}

