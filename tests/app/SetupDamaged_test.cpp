// Configuration files damaged on disk or by hand, read through the start's loading: the start
// goes on with a clear message and the defaults, never with a field out of its range; line
// ends of other systems read as the program's own.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include "IOFiles.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Strings.h"
#include "SetupRig.h"
#include "TempDir.h"
#include "TermIO.h"

namespace pf = qm::platform;

namespace {

SettingsRecord& S() { return Settings_Setup; }

class SetupDamagedTest : public qm::test::SetupRig {
protected:
  void SetUp() override {
    SetupRig::SetUp();
    path = dir.file("Quellmar.set");
  }

  // The start's loading of the file as it is on disk.
  bool LoadAtStart() {
    qm::ResetAlertScript();
    InitModule_SetupProcs();
    bool showStartDialog = false;
    EXPECT_TRUE(LoadSettings_SetupProcs(showStartDialog));
    return SettingsValid_SetupProcs;
  }

  // A stored file with a few settings away from their defaults.
  std::string StoredFile() {
    S().ShownTraces = 9;
    S().MaxStimTraces = 7;
    Assign_Strings(S().Username, "tester \"one\"");
    Assign_Strings(S().DacTheo[2].Name, "Led \"A\"");
    EXPECT_TRUE(StoreSettings_SetupProcs(false, false));
    return qm::test::ReadFileBytes(path);
  }

  std::string path;
};

TEST_F(SetupDamagedTest, OtherLineEndsLoadAsStored) {
  const std::string stored = StoredFile();
  for (const std::string end : {"\r\n", "\r"}) {
    std::string text;
    for (char c : stored) text += c == '\n' ? end : std::string(1, c);
    qm::test::WriteFileBytes(path, text);
    ASSERT_TRUE(LoadAtStart()) << qm::AlertsShown().back();
    EXPECT_TRUE(qm::AlertsShown().empty());
    EXPECT_EQ(S().ShownTraces, 9);
    EXPECT_EQ(S().MaxStimTraces, 7);
    EXPECT_STREQ(S().Username, "tester \"one\"");
    EXPECT_STREQ(S().DacTheo[2].Name, "Led \"A\"");
  }
}

// Cut short anywhere, or replaced by bytes of anything (with and without a first line of a
// configuration): refused with a message, and the start goes on with settings in range.
TEST_F(SetupDamagedTest, CutOrGarbledFilesAreRefusedWithAMessage) {
  const std::string stored = StoredFile();
  std::vector<std::string> damaged;
  for (std::size_t cut = 0; cut < stored.size(); cut += stored.size() / 23 + 1)
    damaged.push_back(stored.substr(0, cut));
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    std::mt19937 r(seed);
    std::string bytes(r() % 3000, '\0');
    for (char& c : bytes) c = char(r());
    damaged.push_back(seed % 2 ? bytes : "CONFIGURATION \"Quellmar\"\n" + bytes);
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    qm::test::WriteFileBytes(path, damaged[i]);
    EXPECT_FALSE(LoadAtStart());
    EXPECT_FALSE(qm::AlertsShown().empty());
    EXPECT_GE(S().ShownTraces, 1);
    EXPECT_LE(S().ShownTraces, 32);
    EXPECT_GE(S().ShownValues, 0);
    EXPECT_LE(S().ShownValues, 32);
    EXPECT_GT(S().MinWaitTime, 0.0);
    EXPECT_GT(S().ScrollRate, 0.0);
    EXPECT_NE(S().ShowLevel, 0);
  }
}

}  // namespace
