#include "ExecTessaro.h"

#include "ANSIBase.h"
#include "ANSIEvents.h"
#include "AnalysisFileListener.h"
#include "ControlFileListener.h"
#include "DisplayFileListener.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Events.h"
#include "MacEnv.h"
#include "MainMenus.h"
#include "Menus.h"
#include "ModMenus.h"
#include "ModWindow.h"
#include "RemoteFileListener.h"
#include "Shell.h"
#include "TSInitialize.h"
#include "TermIO.h"
#include "UserQueue.h"
#include "Windows.h"
#include "WindowsFileListener.h"

namespace pf = qm::platform;

namespace {

bool bodyDone = false;

// Without a console terminal nothing reports events; the loop still takes the desktop's
// requests, menu clicks and command keys, so the program can be ended.
void FetchWithoutConsole() {
  pf::Event ev;
  if (!pf::FetchEvent(pf::kAllEvents, 1, ev)) return;
  theEvent_MacEnv = ev;
  if (ev.kind == pf::kEventHighLevel) {
    if (!pf::DispatchHighLevelEvent(ev) && ev.message == pf::kQuitRequest &&
        QuitProc_MacEnv != nullptr)
      QuitProc_MacEnv();
  } else if (ev.kind == pf::kEventKeyDown && (ev.modifiers & pf::kModCommand) != 0) {
    ProcessMenuKey_ModMenus(char(pf::EventCharacter(ev)));
  } else if (ev.kind == pf::kEventMouseDown) {
    pf::Window* w = nullptr;
    if (pf::FindWindowPart(ev.where, w) == pf::WindowPart::MenuBar)
      ProcessMenuCommand_ModMenus(pf::TrackMenuBar(ev.where));
  }
}

// The console shell's loop: menu choices and command keys run inside the fetch; the console
// has no commands of its own yet.
void ConsoleLoop_1() {
  while (!Terminated_MacEnv) {
    if (Console_EditState == nullptr) {
      FetchWithoutConsole();
      continue;
    }
    KeyCode key = 0;
    uint8_t character = 0;
    ModifierSet modifiers = 0;
    (void)NextEvent_ANSITerm(Console_EditState, key, character, modifiers);
  }
}

}  // namespace

void Body_ExecTessaro() {
  if (bodyDone) return;
  bodyDone = true;
  Body_UserQueue();
  qm::ReportStartupStep("Body_ExecTessaro");
}

bool StartQuellmar_ExecTessaro() {
  InstallAfterProc_UserQueue(Shutdown_TSInitialize);
  // The data file controller tells these of opening, storing and closing.
  qm::RegisterAnalysisFileListener();
  qm::RegisterControlFileListener();
  qm::RegisterDisplayFileListener();
  qm::RegisterWindowsFileListener();
  qm::RegisterRemoteFileListener();
  InstallMenus_MainMenus();
  if (RootWindow_Shell != nullptr) {
    Show_ModWindow(RootWindow_Shell);
    BringToFront_ModWindow(RootWindow_Shell);
  }
  // The start-up window stays in front of the console until the user moves on.
  if (LogoShown_MacEnv && LogoWindowPtr_MacEnv != nullptr) LogoWindowPtr_MacEnv->bringToFront();
  WriteLine_TermIO(Version_MacEnv, 79);
  // The console shows its buffer "List" through the editor.
  if (List_Shell != nullptr && Console_EditState != nullptr)
    SetupBuffer_EditUtility(List_Shell, true, true, false);
  qm::ReportStartupStep("StartQuellmar_ExecTessaro");
  ConsoleLoop_1();
  return true;
}
