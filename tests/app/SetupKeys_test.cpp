/*
 * Checks the table of settings keys against the code that uses it. One test expands the table into
 * the key names it stands for and looks for each of them in a file stored from freshly initialised
 * settings. Another compares those starting values with the defaults the table applies, and the
 * last resets the settings in part and then in full. All three work on the one global
 * Settings_Setup record, so each initialises it before relying on its contents.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "Alert.h"
#include "IOFiles.h"
#include "Setup.h"
#include "SetupFile.h"
#include "SetupKeys.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"

namespace {

namespace set = qm::settings;

class SetupKeysTest : public ::testing::Test {
protected:
  // The program kind, the state record, the alert script and the kept section lines are global, so
  // whatever an earlier test left there is cleared first.
  void SetUp() override {
    ProgramKind_StimBase = 0;
    AmplOnly_StimBase = false;
    State_StimBase = {};
    qm::console_record::Clear();
    qm::ResetAlertScript();
    qm::ClearKeptSectionLines();
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
  }
  qm::test::TempDir dir;
};

// Every key of the main block as the file of this version spells it, group members with each
// element's number.
std::map<std::string, int> ExpandedKeys() {
  std::map<std::string, int> keys;
  const auto rows = set::MainBlock();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const set::Key& k = rows[i];
    if (k.kind == set::Kind::Step) continue;
    if (k.kind != set::Kind::Group) {
      ++keys[k.text];
      continue;
    }
    // A group row is followed by its member rows, and each member stands for as many keys as its
    // count. A member "X" with count 3 gives X1, X2, X3 when the group is Numbered and X0, X1, X2
    // otherwise.
    for (std::size_t m = i + 1; m <= i + k.members; ++m)
      for (std::size_t e = 0; e < rows[m].count; ++e) {
        const bool numbered = k.numbering == set::Numbering::Numbered;
        ++keys[std::string(rows[m].text) + std::to_string(numbered ? e + 1 : e)];
      }
    // Steps over the member rows just expanded; without this they would be counted again as plain
    // keys.
    i += k.members;
  }
  return keys;
}

TEST_F(SetupKeysTest, EveryKeyIsOneLineOfTheWrittenFile) {
  InitSettings_SetupProcs(false);
  const std::string path = dir.file("a.set");
  ASSERT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
  std::map<std::string, int> lines;
  const std::string bytes = qm::test::ReadFileBytes(path);
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    // The key is the text before the first space. On a line without a space find gives npos, and
    // substr then takes the whole line.
    ++lines[line.substr(0, line.find(' '))];
    start = end + 1;
  }
  const std::map<std::string, int> keys = ExpandedKeys();
  EXPECT_GT(keys.size(), 600u);
  for (const auto& [key, count] : keys) {
    EXPECT_EQ(count, 1) << key << " is in the table more than once";
    // Byte arrays longer than a line are written as numbered lines.
    const std::string written = key == "WindowSwitch" ? "WindowSwitch0" : key;
    EXPECT_EQ(lines[written], 1) << key;
  }
}

// What the table gives as a default is what the standard program starts with: no later code
// quietly replaces it. (File names are completed and made absolute when the paths are verified;
// other program kinds adjust some settings on purpose.)
TEST_F(SetupKeysTest, TheTableDefaultsAreTheStartingValues) {
  // The fill pattern exposes a field that initialisation leaves untouched: it would still hold
  // 0x5A bytes where the table sets its default.
  std::memset(&Settings_Setup, 0x5A, sizeof Settings_Setup);
  InitSettings_SetupProcs(false);
  // Starting from a copy means that fields without a table default compare equal, and a difference
  // can come only from ApplyDefaults.
  SettingsRecord expected = Settings_Setup;
  set::ApplyDefaults(expected, false);
  for (const set::Key& k : set::MainBlock()) {
    if (k.from == set::From::Code || k.kind == set::Kind::Path) continue;
    if (std::string(k.text) == "SolBaseFile") continue;
    for (std::size_t e = 0; e < k.count; ++e) {
      // Texts are compared up to and including the terminator, since the bytes behind it carry no
      // meaning and may differ.
      const std::size_t size = k.kind == set::Kind::Text ? std::strlen(k.string) + 1 : k.size;
      EXPECT_EQ(std::memcmp(set::Field(Settings_Setup, k, e), set::Field(expected, k, e), size), 0)
          << k.text << " element " << e;
    }
  }
  EXPECT_EQ(Settings_Setup.NextMaxSamplePoints, 500000);
  EXPECT_EQ(Settings_Setup.TextRGB.blue, 65535);
  EXPECT_STREQ(Settings_Setup.NameDescr, "[USER]_[DATE2]_[001]");
}

TEST_F(SetupKeysTest, APartialResetKeepsTheHardwareChoice) {
  InitSettings_SetupProcs(false);
  SettingsRecord& s = Settings_Setup;
  s.AmplVersion = 'D';
  s.ADBoardNo = 2;
  s.AmplBoards = 3;
  s.LastZorv = 'N';
  const std::string dia = dir.path() + "/";
  std::strcpy(s.DiaFilesPath, dia.c_str());
  s.ZapDur = 1.0;
  // With true the hardware fields and the path keep their values while ZapDur falls back from 1.0
  // to 0.0001; the call with false further down resets the hardware fields too.
  InitSettings_SetupProcs(true);
  EXPECT_EQ(s.AmplVersion, 'D');
  EXPECT_EQ(s.ADBoardNo, 2);
  EXPECT_EQ(s.AmplBoards, 3);
  EXPECT_EQ(s.LastZorv, 'N');
  EXPECT_STREQ(s.DiaFilesPath, dia.c_str());
  EXPECT_DOUBLE_EQ(s.ZapDur, 0.0001);
  InitSettings_SetupProcs(false);
  EXPECT_EQ(s.AmplVersion, 0);
  EXPECT_EQ(s.AmplBoards, 1);
}

} // namespace
