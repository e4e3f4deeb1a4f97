#include "EditUtility.h"

#include "ScrollBars.h"
#include "Shell.h"

void Initialize_EditUtility() {
  // stub: until EditUtility is built
}

bool CreateEditTerminal_EditUtility(TextBuffer buffer, int32_t resource, WindowParameters& params,
                                    int32_t kind, bool inFront, bool closeBox, bool visible,
                                    GraphWindow& window, TerminalRecord*& terminal) {
  // stub: until EditUtility is built
  window = nullptr;
  terminal = nullptr;
  const char* title = buffer == List_Shell ? ListTitle_Shell : "Buffer";
  window = Create_ModWindow(resource, params, kind, title, 31, inFront, closeBox, visible);
  if (window == nullptr) return false;
  terminal = Create_ANSITerm(true, window);
  if (terminal == nullptr) {
    Remove_ModWindow(window);
    return false;
  }
  Create_ScrollBars(terminal);
  Show_ScrollBars(terminal, inFront);
  return true;
}
