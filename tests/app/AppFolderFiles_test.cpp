// What a user owns lands in the application's folder, whatever folder the program was
// started from: the log, the configuration file, and data one level up.
#include "AppFolder.h"
#include "IOBase.h"
#include "LogUtil.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(AppFolderFiles, LogAndConfigurationLandInTheApplicationFolder) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/lab/Program";
  const char* before = std::getenv("QUELLMAR_HOME");
  // The text is copied before the variable is changed, because setenv may make the pointer from
  // getenv invalid.
  const std::string saved = before ? before : "";
  ::setenv("QUELLMAR_HOME", home.c_str(), 1);
  // The folder is remembered after its first use, so it must be forgotten for the new value to
  // count.
  qm::platform::ForgetAppFolder();
  const fs::path startedIn = fs::current_path();
  // The destructor goes back to the starting folder even when a failed ASSERT leaves the test
  // early.
  struct BackWhereStarted {
    fs::path path;
    ~BackWhereStarted() { fs::current_path(path); }
  } restore{startedIn};

  ASSERT_EQ(Initialize_IOBase(), 0);
  EXPECT_EQ(std::string(DefaultDir_IOBase), home + "/");
  char data[256];
  ExtendFileName_IOBase("../Data/NoName.dat", 18, data, 255);
  // The ".." is resolved against the application folder: lab/Program becomes lab/Data.
  EXPECT_EQ(std::string(data), dir.path() + "/lab/Data/NoName.dat");

  InitModule_LogUtil();
  ASSERT_TRUE(OpenLog_LogUtil());
  WriteToLog_LogUtil("  DoOpenFiles", 13);
  EXPECT_TRUE(CloseLog_LogUtil());
  ProgramKind_StimBase = 3;
  State_StimBase = {};
  InitSettings_SetupProcs(false);
  EXPECT_TRUE(qm::StoreSetupFile("Quellmar.set", 12));

  EXPECT_TRUE(fs::exists(home + "/TS_Log.txt"));
  EXPECT_TRUE(fs::exists(home + "/Quellmar.set"));
  EXPECT_FALSE(fs::exists(startedIn / "TS_Log.txt"));
  EXPECT_FALSE(fs::exists(startedIn / "Quellmar.set"));

  // A variable that was not set before is removed, since an empty one is not the same.
  if (before) ::setenv("QUELLMAR_HOME", saved.c_str(), 1);
  else ::unsetenv("QUELLMAR_HOME");
  qm::platform::ForgetAppFolder();
  Initialize_IOBase();
}
