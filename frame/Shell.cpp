/*
 * Builds the program's console, hands control to the editor and takes the console down again.
 * Initialize_Shell makes the buffers first, then the window and terminal that show the list
 * buffer, and publishes both in the shared editor and environment variables. Run_Shell has to come
 * after it, because initialising clears StartupProc_Shell. CloseConsole withdraws what was
 * published.
 */
#include "Shell.h"

#include "ANSIBase.h"
#include "Buffer.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Editor.h"
#include "MacEnv.h"
#include "ModWindow.h"
#include "Mouse.h"
#include "OrluTypes.h"
#include "Strings.h"
#include "Windows.h"

TextBuffer List_Shell = nullptr;
char ListTitle_Shell[32] = "";
GraphWindow RootWindow_Shell = nullptr;
TerminalRecord* RootTerminal_Shell = nullptr;
StartupProc StartupProc_Shell = nullptr;

namespace {
bool bodyDone = false;
constexpr int32_t kConsoleTemplate = 143;
constexpr int32_t kConsoleWindowKind = 8;
}  // namespace

void Body_Shell() {
  if (bodyDone) return;
  // Set before the other bodies run, so a call that comes back here returns at once.
  bodyDone = true;
  Body_ANSIBase();
  Body_Buffer();
  Body_EditState();
  Body_OrluTypes();
  Body_MacEnv();
  Body_Strings();
  qm::ReportStartupStep("Body_Shell");
}

void Initialize_Shell() {
  List_Shell = nullptr;
  Clear_Strings(ListTitle_Shell, 31);
  RootWindow_Shell = nullptr;
  RootTerminal_Shell = nullptr;
  StartupProc_Shell = nullptr;

  BufferHandle shell = Create_Buffer("Shell", 1);
  // A failure here or at the buffers below returns without an alert, leaving RootWindow_Shell and
  // RootTerminal_Shell null.
  if (shell == nullptr) return;
  BufferHandle previous = GetDefaultDirectory_Buffer();
  SetDefaultDirectory_Buffer(shell);
  List_Shell = Create_Buffer("List", 3);
  Assign_Strings(ListTitle_Shell, "List");
  if (List_Shell == nullptr) {
    SetDefaultDirectory_Buffer(previous);
    return;
  }
  SetMaxRecords_BufferText(List_Shell, 20000);
  // The former default directory is put back on both paths once the list exists; "User" is then
  // created under that setting and stays the default.
  SetDefaultDirectory_Buffer(previous);
  BufferHandle user = Create_Buffer("User", 1);
  if (user == nullptr) return;
  SetDefaultDirectory_Buffer(user);

  // Cleared before the steps that can fail, so an early return leaves no stale console or window
  // behind.
  Console_EditState = nullptr;
  ListConsole_EditState = nullptr;
  Window_EditState = nullptr;
  theWindowPtr_MacEnv = nullptr;

  if (!Initialize_Graphics()) {
    AlertAndExit_MacEnv("Graphics not initialized!");
    return;
  }
  if (!Initialize_ANSITerm()) {
    AlertAndExit_MacEnv("ANSITerm not initialized!");
    return;
  }
  // The rectangle comes from the console's window template; font 22 is the fixed-width font.
  WindowParameters params{0, 0, 0, 0, 22, 12};
  if (!CreateEditTerminal_EditUtility(List_Shell, kConsoleTemplate, params, kConsoleWindowKind,
                                      false, false, false, RootWindow_Shell, RootTerminal_Shell)) {
    // Drops whatever the failed call may have stored, so that CloseConsole finds nothing to close.
    RootWindow_Shell = nullptr;
    RootTerminal_Shell = nullptr;
    AlertAndExit_MacEnv("Shell window could not be created!");
    return;
  }
  Console_EditState = RootTerminal_Shell;
  Window_EditState = RootWindow_Shell;
  theWindowPtr_MacEnv = GetMacWindow_ModWindow(RootWindow_Shell);
  // The console has no close box; closing it through the window system asks to quit.
  qm::platform::SetCloseRequestsQuit(theWindowPtr_MacEnv, true);
  Initialize_Editor();
  Append_BufferText(List_Shell, "");
}

void Run_Shell(StartupProc startup) {
  SetArrowCursor_Mouse();
  // The procedure is not called here, only left in StartupProc_Shell before the editor takes over.
  StartupProc_Shell = startup;
  EditShell_Editor();
}

namespace qm {

// Can be called again, or after a failed start, because each part is skipped when its pointer is
// null.
void CloseConsole() {
  if (RootTerminal_Shell != nullptr) {
    // The shared pointers are cleared only where they name this console; one that refers to
    // another terminal is kept. The comparison has to come before RootTerminal_Shell is set to
    // null.
    if (Console_EditState == RootTerminal_Shell) Console_EditState = nullptr;
    if (ListConsole_EditState == RootTerminal_Shell) ListConsole_EditState = nullptr;
    Close_ANSITerm(RootTerminal_Shell);
    RootTerminal_Shell = nullptr;
  }
  if (RootWindow_Shell != nullptr) {
    if (Window_EditState == RootWindow_Shell) Window_EditState = nullptr;
    Remove_ModWindow(RootWindow_Shell);
  }
  RootWindow_Shell = nullptr;
  theWindowPtr_MacEnv = nullptr;
}

}  // namespace qm
