#pragma once
// The line editor's input while a test edits an item in place: the keys the test queued, then
// Return once they are used up, so that no edit waits for ever.
#include <cstdint>
#include <deque>

#include "ANSIBase.h"
#include "LineEditor.h"

namespace qm::test {

// Each test file keeps its own queue: `Keys` is it.
template <std::deque<EventTriple>* Keys>
bool NextTypedKey(TerminalRecord*, KeyCode& k, uint8_t& c, ModifierSet& m) {
  EventTriple e{2, 13, 0};
  if (!Keys->empty()) {
    e = Keys->front();
    Keys->pop_front();
  }
  k = e.key;
  c = e.character;
  m = e.modifiers;
  return true;
}

// The line editor started afresh and reading the test's emptied queue `Keys`; `readAgain` is
// told when the editor asks to read again.
template <std::deque<EventTriple>* Keys>
void TypeIntoLineEditor(void (*readAgain)(TerminalRecord*)) {
  InitModule_LineEditor();
  qm::lineedit::Terminal.nextEvent = &NextTypedKey<Keys>;
  qm::lineedit::Terminal.readAgain = readAgain;
  Keys->clear();
}

}  // namespace qm::test
