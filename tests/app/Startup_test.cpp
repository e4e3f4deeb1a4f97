#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "AppRuntime.h"
#include "AppFolder.h"
#include "Events.h"
#include "MacEnv.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "Shell.h"
#include "Startup.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "TempDir.h"
#include "UserQueue.h"

namespace pf = qm::platform;

namespace {

std::vector<std::string> steps;
bool logoAbsentInLoop = false;
bool startDialogFirst = false;

void First() { steps.push_back("first after-procedure"); }
void Second() { steps.push_back("second after-procedure"); }

// Records every step; when the main loop is about to run, continues the start dialog (which
// runs the full start-up), installs two after-procedures and asks the program to quit as the
// desktop would.
void Observe(const char* step) {
  steps.push_back(step);
  if (std::string(step) == "Execute_ModDialogLoop") {
    startDialogFirst = FirstDialogPtr_StimBase == &Dialog_StartDialog;
    if (startDialogFirst) qm::start_dialog::Continue();
    logoAbsentInLoop = !LogoShown_MacEnv;
    InstallAfterProc_UserQueue(First);
    InstallAfterProc_UserQueue(Second);
    pf::RequestQuit();
  }
}

std::vector<std::string> Only(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& s : steps)
    if (std::find(names.begin(), names.end(), s) != names.end()) out.push_back(s);
  return out;
}

}  // namespace

// The whole program, headless, on a fresh application folder: arguments, module bodies, the
// fixed start-up order, defaults and the start dialog, the main loop ended by a quit request
// that stores the configuration, and shutdown with the after-procedures.
TEST(Program, RunsHeadlessUntilAQuitRequestAndShutsDownInOrder) {
  qm::test::TempDir home;
  // The simulation the program's entry chooses when none is set.
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  const char* before = std::getenv("QUELLMAR_HOME");
  const std::string saved = before ? before : "";
  ::setenv("QUELLMAR_HOME", home.path().c_str(), 1);
  pf::ForgetAppFolder();
  pf::EnsureRuntime();
  pf::ResetEventQueue();
  pf::ResetResponder();
  qm::ResetAlertScript();
  qm::SetStartupObserver(Observe);
  std::string a0 = "quellmar", a1 = "x.dat", a2 = "-NOLOGO";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  EXPECT_EQ(qm::RunProgram(3, argv, nullptr), 0);
  qm::SetStartupObserver(nullptr);

  EXPECT_EQ(arg_c, 3);
  EXPECT_TRUE(LogoSuppressed_MacEnv);
  EXPECT_TRUE(logoAbsentInLoop);
  EXPECT_TRUE(Terminated_MacEnv);

  // Each module body ran at most once (an earlier test in this process may have run it
  // already), and asking again runs none.
  const std::vector<std::string> bodies = {"Body_MacEnv", "Body_Shell", "Body_Program",
                                           "Body_ExecTessaro"};
  for (const std::string& body : bodies)
    EXPECT_LE(std::count(steps.begin(), steps.end(), body), 1) << body;
  const std::vector<std::string> ranBodies = Only(bodies);
  Body_Startup();
  Body_MacEnv();
  EXPECT_EQ(Only(bodies), ranBodies);

  const std::vector<std::string> initialisation = {
      "InitModule_OrluTypes", "InitModule_UserQueue", "InitModule_Buffer",
      "InitModule_Graphics",  "Initialize_IOBase",    "InitModule_EncodeUt",
      "InitModule_RealTime",  "InitModule_ModMenus",  "InitModule_TermIO",
      "InitModule_LogUtil",   "Define_Program",       "InitModule_LongMath",
      "InitModule_ModSound",  "InitModule_DialogUtils", "InitModule_ScrollBars",
      "Initialize_Printer",   "Initialize_FileSelect", "Initialize_Shell",
      "StartQuellmar_ExecTessaro"};
  EXPECT_EQ(Only(initialisation), initialisation);

  EXPECT_TRUE(startDialogFirst);
  // The quit request reached the program's quit procedure, which asked before ending and, with
  // its default answer, stored the configuration.
  const std::vector<std::string>& alerts = qm::AlertsShown();
  EXPECT_NE(std::find(alerts.begin(), alerts.end(),
                      "Exit Quellmar:\r- Exit:\r    save modified files first.\r- Save and Exit:\r"
                      "    save Configuration file as well."),
            alerts.end());
  EXPECT_TRUE(std::filesystem::exists(home.file("Quellmar.set")));
  EXPECT_EQ(CommandLine_MacEnv[0], 0);  // the data file of the command line is tried once

  const std::vector<std::string> shutdown = {
      "Execute_ModDialogLoop", "second after-procedure", "first after-procedure",
      "Shutdown_TSInitialize",     "ExecuteAfterStack_UserQueue", "Off_ModSound",
      "Shutdown_Buffer",           "DisposeLogo_MacEnv",          "Shutdown_FileSelect"};
  EXPECT_EQ(Only(shutdown), shutdown);
  EXPECT_EQ(steps.back(), "Shutdown_FileSelect");

  // The run ended by returning the buffer pool; the shell's console buffer went with it, and
  // later tests in this process must not reach it through the shell's handle.
  List_Shell = nullptr;

  if (before) ::setenv("QUELLMAR_HOME", saved.c_str(), 1);
  else ::unsetenv("QUELLMAR_HOME");
  pf::ForgetAppFolder();
}
