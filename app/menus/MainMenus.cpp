#include "MainMenus.h"

#include <string>

#include "Alert.h"
#include "MacEnv.h"
#include "Menus.h"
#include "ModMenus.h"
#include "TermIO.h"

namespace qm {
bool UserActionsDisabled = false;
}

namespace {

// The program's quit procedure, run by the desktop's quit request.
void SystemShutdown_15() {
  if (qm::UserActionsDisabled) {
    WriteAlertLine_TermIO("User actions are disabled!");
    return;
  }
  VerifyShutdown_MainMenus();
}

}  // namespace

void VerifyShutdown_MainMenus() {
  // The console shell keeps no configuration and no modified files: the question is only
  // whether to exit.
  std::string message = "Exit ";
  message += ShortName_MacEnv;
  message += ":";
  Beep_Alert();
  const int answer = Choice_Alert(message, "", "Exit", "Cancel", 2);
  if (answer == 2) Terminate_MacEnv();
}

void InstallMenus_MainMenus() {
  // stub: until MainMenus is built
  MenuHandle file = 0;
  CreateMenu_ModMenus(file, "File");
  FileMenu_ModMenus = file;
  AppendMenu_ModMenus(file);
  AddQuitMenu_ModMenus(VerifyShutdown_MainMenus, SystemShutdown_15);
  qm::platform::DrawMenuBar();
}

// stub: until MainMenus is built
void InitModule_MainMenus() {}

// stub: until MainMenus is built
void Update_MainMenus() {}
