/*
 * Checks the calls that derive a data folder and a user name from the settings, and the login,
 * extension and analysis-link hooks that give fixed answers so the rest of the program can carry
 * on. The fixture clears the settings record and the alert script first, so the alerts a test
 * reads back come from its own calls. Return values are checked together with the outputs, because
 * callers depend on both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Alert.h"
#include "IOBase.h"
#include "Login.h"
#include "Lumeran.h"
#include "ModMenus.h"
#include "SECMProcs.h"
#include "Setup.h"
#include "Strings.h"

namespace {

class LoginTest : public ::testing::Test {
protected:
  void SetUp() override {
    Settings_Setup = {};
    qm::ResetAlertScript();
  }
  void TearDown() override { qm::ResetAlertScript(); }
};

TEST_F(LoginTest, DataPathIsTheFolderOfTheDataFileSetting) {
  struct Case {
    const char* dataFile;
    const char* folder;
    bool ok;
  };
  const Case cases[] = {
      {"/home/lab/data/cell.dat", "/home/lab/data/", true},
      {"cell.dat", "", false},  // no folder at all
      {"/cell.dat", "/", false},  // only the root: one character is not a data folder
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataFile);
    qm::ResetAlertScript();
    Assign_Strings(Settings_Setup.DataFile, c.dataFile);
    char folder[256];
    // Filled with a non-zero pattern so that the empty string of a failing case has to be written
    // by the call itself. For "/cell.dat" the folder "/" is still delivered although the result is
    // false.
    std::memset(folder, 'x', sizeof folder);
    EXPECT_EQ(GetDataPath_Login(folder), c.ok);
    EXPECT_STREQ(folder, c.folder);
    if (c.ok) {
      EXPECT_TRUE(qm::AlertsShown().empty());
    } else {
      ASSERT_EQ(qm::AlertsShown().size(), 1u);
      EXPECT_EQ(qm::AlertsShown()[0], "No data file path found!");
    }
  }
}

TEST_F(LoginTest, UserNameComesFromTheSettingsAndFitsTheCallersCapacity) {
  Assign_Strings(Settings_Setup.Username, "Dr. Okonkwo");
  char name[80];
  GetUsername_Login(name, 79);
  EXPECT_STREQ(name, "Dr. Okonkwo");
  char small[6];
  // The second argument is the highest index, not the size: 5 leaves room for "Dr. O" in bytes 0
  // to 4 and its terminating zero in byte 5.
  GetUsername_Login(small, 5);
  EXPECT_STREQ(small, "Dr. O");
}

TEST_F(LoginTest, OpenFormGrantsEverythingAndAuditsNothing) {
  // Cleared first, so a non-null hook afterwards proves that InitialLogin_Login installed it.
  BeforeProc_ModMenus = nullptr;
  EXPECT_TRUE(InitialLogin_Login());
  ASSERT_NE(BeforeProc_ModMenus, nullptr);
  EXPECT_TRUE(BeforeProc_ModMenus(2, 1));

  EXPECT_FALSE(IsGLP_Login());
  EXPECT_FALSE(IsAdmin_Login());
  EXPECT_FALSE(IsQMAdmin_Login());
  EXPECT_FALSE(IsReadOnly_Login());
  EXPECT_FALSE(IsLocked_Login());
  EXPECT_TRUE(CheckPgf_Login());
  EXPECT_TRUE(CheckProtocolCRC_Login("p.txt", 4));
  EXPECT_TRUE(OpeningDataFile_Login("a.dat", 4));
  EXPECT_TRUE(SetEncryption_Login("a.dat", 4, true));
  // The batch login never succeeds; the caller replies "Login failed".
  EXPECT_FALSE(Login_Login("admin", 4, "secret", 5));

  // Storing the trees: no audit record joins the bundle, and storing goes on.
  FileHandle file{};
  // Length and extension start out filled, because the call has to clear both while still
  // returning true.
  int32_t length = 1234;
  char extension[8] = ".aud";
  EXPECT_TRUE(AppendAuditFile_Login("a.dat", 4, file, 100, length, extension, 7));
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(extension, "");
  // A protocol's write event reaches the console, since no audit trail takes it.
  EXPECT_FALSE(WriteItemToAudit_Login("Prot", 3, "text", 3));
  EXPECT_FALSE(WriteToAudit_Login("text", 3));
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(LoginTest, ExtensionHooksAnswerThatNoExtensionIsPresent) {
  Settings_Setup.SECM = true;
  Activate_SECMProcs();
  EXPECT_FALSE(Settings_Setup.SECM);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Not implemented in this version.");

  Settings_Setup.SECM = true;
  EXPECT_TRUE(InitDialog_SECMProcs());
  EXPECT_FALSE(Settings_Setup.SECM);

  // A non-zero pattern in each byte shows that the zeros found below were written by
  // InitAllModules_SECMProcs.
  std::memset(&ScanParams_SECMProcs, 0x5A, sizeof ScanParams_SECMProcs);
  InitAllModules_SECMProcs();
  const auto* bytes = reinterpret_cast<const unsigned char*>(&ScanParams_SECMProcs);
  for (size_t i = 0; i < sizeof ScanParams_SECMProcs; ++i) ASSERT_EQ(bytes[i], 0) << i;

  double value = 7.5;
  EXPECT_FALSE(GetParam_SECMProcs(1, value));
  EXPECT_EQ(value, 7.5);
  EXPECT_FALSE(SECM_Event_SECMProcs(nullptr));
  EXPECT_FALSE(HasFocusAxis_SECMProcs());

  // The analysis link cannot start, but lets the menus be installed.
  EXPECT_FALSE(Initialize_Lumeran());
  EXPECT_TRUE(InstallMenu_Lumeran());
  EXPECT_FALSE(OpenAnalFile_Lumeran("a.ana", 4));
  // An arbitrary non-zero count: neither call may add a menu entry to it.
  int32_t entries = 3;
  AddFitConfig_Lumeran(entries);
  AddTraceFit_Lumeran(entries);
  EXPECT_EQ(entries, 3);
}

}  // namespace
