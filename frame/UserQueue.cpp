/*
 * Keeps exit procedures in a fixed table where null marks a free slot, so removal leaves a gap
 * that the next installation fills.
 */
#include "UserQueue.h"

#include "Strings.h"

namespace {
AfterProc slots[AfterSlots_UserQueue];
}

void Body_UserQueue() { Body_Strings(); }

void InitModule_UserQueue() {
  for (AfterProc& s : slots) s = nullptr;
}

bool InstallAfterProc_UserQueue(AfterProc proc) {
  if (proc == nullptr) return false;
  for (AfterProc s : slots)
    if (s == proc) return true;
  for (AfterProc& s : slots) {
    if (s == nullptr) {
      s = proc;
      return true;
    }
  }
  return false;
}

bool RemoveAfterProc_UserQueue(AfterProc proc) {
  if (proc == nullptr) return false;
  bool found = false;
  for (AfterProc& s : slots) {
    if (s == proc) {
      s = nullptr;
      found = true;
    }
  }
  return found;
}

// Reverse slot order is reverse installation order only while no gap was refilled: with A, B, C
// installed, A removed and D added, C, B, D run.
void ExecuteAfterStack_UserQueue() {
  for (int i = AfterSlots_UserQueue - 1; i >= 0; --i) {
    if (slots[i] != nullptr) {
      slots[i]();
      slots[i] = nullptr;
    }
  }
}
