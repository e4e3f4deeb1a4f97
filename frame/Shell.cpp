#include "Shell.h"

#include "Buffer.h"
#include "Strings.h"

TextBuffer List_Shell = nullptr;
char ListTitle_Shell[32] = "";
GraphWindow RootWindow_Shell = nullptr;
TerminalRecord* RootTerminal_Shell = nullptr;  // stub: until Shell is built
StartupProc StartupProc_Shell = nullptr;        // stub: until Shell is built

// stub: until Shell is built; only the buffers, no console window.
void Initialize_Shell() {
  List_Shell = nullptr;
  Clear_Strings(ListTitle_Shell, 31);
  BufferHandle shell = Create_Buffer("Shell", 1);
  if (shell == nullptr) return;
  BufferHandle previous = GetDefaultDirectory_Buffer();
  SetDefaultDirectory_Buffer(shell);
  List_Shell = Create_Buffer("List", 3);
  SetDefaultDirectory_Buffer(previous);
  if (List_Shell == nullptr) return;
  Assign_Strings(ListTitle_Shell, "List");
  SetMaxRecords_BufferText(List_Shell, 20000);
  BufferHandle user = Create_Buffer("User", 1);
  if (user != nullptr) SetDefaultDirectory_Buffer(user);
}
