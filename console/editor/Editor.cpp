#include "Editor.h"

#include "EditState.h"
#include "EditUtility.h"
#include "ScrapUtil.h"
#include "Shell.h"

void Initialize_Editor() {
  // stub: until Editor is built
  Console_EditState = RootTerminal_Shell;
  EditBuffer_EditState = nullptr;
  WindowBandSize_EditState = 1;
  Initialize_EditUtility();
}

void EditShell_Editor() {
  // stub: until Editor is built; the console shows the console output as it is written.
  ListConsole_EditState = Console_EditState;
  GetPasteBuffer_ScrapUtil();
  if (StartupProc_Shell != nullptr) (void)StartupProc_Shell();
}
