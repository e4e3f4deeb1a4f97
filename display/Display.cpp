#include "Display.h"

#include "Pulsed.h"
#include "Tree.h"

bool GetLeakToMainTrace_Display(TraceRecord* leak, TraceRecord*& main) {
  // stub: until Display is built
  main = nullptr;
  void* sweep = leak ? GetParent_Tree(leak) : nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t != leak && t->TraceNumber == leak->LeakTraces) {
      main = t;
      return true;
    }
  }
  return false;
}

// stub: until Display is built
void FlushTraces_Display() {}
// stub: until Display is built
void Wipe_Display() {}
