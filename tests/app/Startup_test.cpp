#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Alert.h"
#include "AppRuntime.h"
#include "Events.h"
#include "MacEnv.h"
#include "ScriptedResponder.h"
#include "Startup.h"
#include "UserQueue.h"

namespace pf = qm::platform;

namespace {

std::vector<std::string> steps;
bool logoAbsentInLoop = false;

void First() { steps.push_back("first after-procedure"); }
void Second() { steps.push_back("second after-procedure"); }

// Records every step; once the console loop runs, installs two after-procedures and asks the
// program to quit as the desktop would.
void Observe(const char* step) {
  steps.push_back(step);
  if (std::string(step) == "StartQuellmar_ExecTessaro") {
    logoAbsentInLoop = LogoWindowPtr_MacEnv == nullptr && !LogoShown_MacEnv;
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

// The whole program, headless: arguments, module bodies, the fixed start-up order, the console
// shell's loop ended by a quit request, and shutdown with the after-procedures.
TEST(Program, RunsHeadlessUntilAQuitRequestAndShutsDownInOrder) {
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
  EXPECT_STREQ(CommandLine_MacEnv, "\"x.dat\", \"-NOLOGO\"");
  char found[256] = "";
  EXPECT_TRUE(GetFromCommandLine_MacEnv(found, ".dat"));
  EXPECT_STREQ(found, "x.dat");
  EXPECT_TRUE(LogoSuppressed_MacEnv);
  EXPECT_TRUE(logoAbsentInLoop);
  EXPECT_TRUE(Terminated_MacEnv);

  // Each module body ran once, also when asked again.
  Body_Startup();
  Body_MacEnv();
  for (const char* body : {"Body_MacEnv", "Body_Shell", "Body_Program", "Body_ExecTessaro"})
    EXPECT_EQ(std::count(steps.begin(), steps.end(), body), 1) << body;

  const std::vector<std::string> initialisation = {
      "InitModule_OrluTypes", "InitModule_UserQueue", "InitModule_Buffer",
      "InitModule_Graphics",  "Initialize_IOBase",    "InitModule_EncodeUt",
      "InitModule_RealTime",  "InitModule_ModMenus",  "InitModule_TermIO",
      "InitModule_LogUtil",   "Define_Program",       "InitModule_LongMath",
      "InitModule_ModSound",  "InitModule_DialogUtils", "InitModule_ScrollBars",
      "Initialize_Printer",   "Initialize_FileSelect", "Initialize_Shell",
      "StartQuellmar_ExecTessaro"};
  EXPECT_EQ(Only(initialisation), initialisation);

  // The quit request reached the File menu's quit procedure, which asked before ending.
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Exit Quellmar:");

  const std::vector<std::string> shutdown = {
      "StartQuellmar_ExecTessaro", "second after-procedure", "first after-procedure",
      "Shutdown_TSInitialize",     "ExecuteAfterStack_UserQueue", "Off_ModSound",
      "Shutdown_Buffer",           "DisposeLogo_MacEnv",          "Shutdown_FileSelect"};
  EXPECT_EQ(Only(shutdown), shutdown);
  EXPECT_EQ(steps.back(), "Shutdown_FileSelect");
}
