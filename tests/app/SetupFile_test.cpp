/*
 * Checks how the configuration file is written, read, refused and replaced. Most tests store the
 * global settings, reached through S(), into a temporary folder, or write a file by hand, then
 * load it and look at the settings, the recorded alerts and the bytes on disk. The fixture brings
 * settings, console, alerts and the store's memory of earlier files back to a known start before
 * each test. A file whose bytes a test has edited no longer fits its checksum, so it loads only
 * after its CRC line is set to 0, and that only outside GLP mode.
 */
#include <gtest/gtest.h>

#include "Amplifier.h"

#include "SerialDialog.h"
#include "SolChanger.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Setup.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "SysPlatform.h"
#include "TempDir.h"
#include "TermIO.h"

namespace {

SettingsRecord& S() { return Settings_Setup; }

// Store and Load are the two halves of a round trip over the same global settings. A test that
// must prove a value came from the file calls InitSettings_SetupProcs between them.
class SetupFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ProgramKind_StimBase = 3;
    AmplOnly_StimBase = false;
    State_StimBase = {};
    // The number reader as the program starts it: a comma after digits reads as a decimal point.
    InitModule_EncodeUt();
    qm::console_record::Clear();
    qm::ResetAlertScript();
    // Kept section lines and the note of a damaged file live outside the fixture. Left over from
    // an earlier test, they could change what this test's stores write or copy aside.
    qm::ClearKeptSectionLines();
    qm::ForgetDamagedSetupFile();
    char here[256];
    // strncpy adds no end mark when the path fills all 255 places, so the last byte is set by
    // hand.
    std::strncpy(here, dir.path().c_str(), 255);
    here[255] = 0;
    ASSERT_TRUE(SetDirectory_IOFiles(here, 255));
    InitSettings_SetupProcs(false);
  }

  // Uses EXPECT, so the path comes back even when the store failed and the caller goes on with it.
  std::string Store(const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
    return path;
  }

  // Opens the file, lets Read_SetupFile parse it and closes it whatever the result. touchedOut,
  // when given, tells whether the settings may already have been changed: false when the header is
  // refused, true when a later line or the checksum is.
  bool Load(const std::string& path, bool* touchedOut = nullptr) {
    FileHandle file;
    EXPECT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, file));
    bool touched = false;
    const bool ok = Read_SetupFile(path.c_str(), int(path.size()), file, touched);
    Close_IOBytes(file);
    if (touchedOut != nullptr) *touchedOut = touched;
    return ok;
  }

  // A hand-written file: the header of the given version, the lines, and a CRC line of 0
  // (accepted outside GLP mode).
  std::string Handmade(int version, const std::string& lines, int fileOS = 2) {
    // The name is fixed, so a second call in one test replaces the first file. Each line passed in
    // must bring its own line end, because the CRC line is appended straight after it.
    const std::string path = dir.file("hand.set");
    qm::test::WriteFileBytes(path, "CONFIGURATION \"Quellmar\"\nFileVersion " +
                                       std::to_string(version) +
                                       "\nNextMBBufferSize 16\nIsLittleEndian  TRUE\n"
                                       "NeverStored  FALSE\nFileOS " +
                                       std::to_string(fileOS) + "\n" + lines + "CRC 0\n");
    return path;
  }

  // Gives an empty text when no alert was shown, so a comparison fails cleanly instead of calling
  // back() on an empty list.
  std::string LastAlert() {
    auto& a = qm::AlertsShown();
    return a.empty() ? std::string() : a.back();
  }

  qm::test::TempDir dir;
};

// Splits at line feeds and adds no empty entry for a line feed at the very end: "a\nb\n" gives "a"
// and "b". The tests rely on this to find the CRC line with back().
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// ---- format and round trip ----------------------------------------------------------------------

TEST_F(SetupFileTest, WrittenAndReadBackIsByteIdenticalWithHeaderAndCrcLines) {
  // The values are spread over high array slots, control characters, a tiny negative number and
  // text with operators, so that each kind of line has something other than a default to carry.
  S().TraceRGB[20] = {1, 2, 3};
  S().DimmedTraceRGB[35] = {7, 8, 9};
  S().OsciTop = 40;
  S().DrawKind[34] = 0x8005;
  std::strcpy(S().ValueName[30], "Peak");
  S().Value[30] = -1.25e-12;
  S().DacTheo[2].ScaleMode = 2;
  std::strcpy(S().DacTheo[2].ScaleText, "x*2+1");
  S().AdcTheo[5].Shown = true;
  S().AdcTheo[5].Source = 3;
  S().ASCIISeparator[0] = '\t';
  S().ASCIISeparator[1] = '\n';
  // The amplifier is stored by name, and the name depends on this version as well as on the kind:
  // kind 5 is written as "Eskel" here, while AmplifierKindsAndNames finds the same kind under
  // "Brenn" for version A.
  S().AmplVersion = 'D';
  S().ActiveAmpl = 5;
  S().ADBoard = 3;
  S().GLPParams[2047] = 0xFF;
  S().WindowSwitch[200] = 17;
  std::strcpy(S().CommonPath, "/data/lab/");
  const std::string a = Store("a.set");

  ASSERT_TRUE(Load(a));
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(S().TraceRGB[20].blue, 3);
  EXPECT_EQ(S().DimmedTraceRGB[35].red, 7);
  EXPECT_EQ(S().OsciTop, 40);
  EXPECT_EQ(S().DrawKind[34], 0x8005);
  EXPECT_STREQ(S().ValueName[30], "Peak");
  EXPECT_DOUBLE_EQ(S().Value[30], -1.25e-12);
  EXPECT_EQ(S().DacTheo[2].ScaleMode, 2);
  EXPECT_STREQ(S().DacTheo[2].ScaleText, "x*2+1");
  EXPECT_TRUE(S().AdcTheo[5].Shown);
  EXPECT_EQ(S().AdcTheo[5].Source, 3);
  EXPECT_EQ(S().ASCIISeparator[0], '\t');
  EXPECT_EQ(S().ASCIISeparator[1], '\n');
  EXPECT_EQ(S().ActiveAmpl, 5);
  EXPECT_EQ(S().ADBoard, 3);
  EXPECT_EQ(S().GLPParams[2047], 0xFF);
  EXPECT_EQ(S().WindowSwitch[200], 17);
  EXPECT_STREQ(S().CommonPath, "/data/lab/");

  // The second file is written from the settings as loaded, so a value that reading had altered or
  // rounded would make the two files differ.
  const std::string b = Store("b.set");
  const std::string bytes = qm::test::ReadFileBytes(a);
  EXPECT_EQ(bytes, qm::test::ReadFileBytes(b));
  const std::vector<std::string> lines = Lines(bytes);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "CONFIGURATION \"Quellmar\"");
  EXPECT_EQ(lines.back().rfind("CRC ", 0), 0u);
  // "CRC " takes four characters, so the rest of the line from place 4 is the number that the
  // settings hold as well.
  EXPECT_EQ(std::to_string(S().CRC), lines.back().substr(4));
  // Long byte arrays are numbered from 0.
  EXPECT_NE(bytes.find("\nWindowSwitch0 "), std::string::npos);
  EXPECT_NE(bytes.find("\nGLPParams63 \""), std::string::npos);
  EXPECT_NE(bytes.find("\nASCIISeparator HT, LF\n"), std::string::npos);
  EXPECT_NE(bytes.find("\nActiveAmpl \"Eskel\"\n"), std::string::npos);
  EXPECT_NE(bytes.find("\nADBoard \"Tarvix\"\n"), std::string::npos);
}

TEST_F(SetupFileTest, OneChangedCharacterGivesTheCrcError) {
  const std::string path = Store("a.set");
  std::string bytes = qm::test::ReadFileBytes(path);
  const std::size_t at = bytes.find("NextMaxSamplePoints 500000");
  ASSERT_NE(at, std::string::npos);
  // "NextMaxSamplePoints " is 20 characters long, so this changes the first digit and 500000
  // becomes 600000. That is still a well-formed number, which leaves the checksum as the one thing
  // that can give the change away.
  bytes[at + 20] = '6';
  qm::test::WriteFileBytes(path, bytes);
  bool touched = false;
  EXPECT_FALSE(Load(path, &touched));
  // The CRC line is the last one, so the settings have already been filled when the mismatch is
  // found. A caller must not go on with them as if they were unchanged.
  EXPECT_TRUE(touched);
  EXPECT_EQ(LastAlert(), "Error loading Configuration:\n\nCRC error in Configuration file.");

  // A stored CRC of 0 is accepted outside GLP mode, but not in it.
  const std::size_t crc = bytes.rfind("CRC ");
  // The last "CRC " is searched for because the line stands at the end of the file. The edited
  // digit stays, and the 600000 below shows that it was really read.
  bytes = bytes.substr(0, crc) + "CRC 0\n";
  qm::test::WriteFileBytes(path, bytes);
  EXPECT_TRUE(Load(path));
  EXPECT_EQ(S().NextMaxSamplePoints, 600000);
  // SetUp clears State_StimBase, so GLP mode does not reach the next test.
  State_StimBase.GLPMode = true;
  EXPECT_FALSE(Load(path));
}

TEST_F(SetupFileTest, StoreDefWritesCrcZero) {
  // The marker file is empty: that it exists is enough to make the store write 0 instead of a
  // checksum.
  qm::test::WriteFileBytes(dir.file("StoreDef.On"), "");
  const std::string path = Store("a.set");
  const std::vector<std::string> lines = Lines(qm::test::ReadFileBytes(path));
  EXPECT_EQ(lines.back(), "CRC 0");
  EXPECT_TRUE(Load(path));
}

// ---- older files ----------------------------------------------------------------------------------

TEST_F(SetupFileTest, Version931UsesIndexBaseOneAndSixteenSlots) {
  // Remembered before the load, as the old file has no line for this slot and must leave it alone.
  const RGBColor slot20 = S().TraceRGB[20];
  const std::string path = Handmade(931,
                                    "TraceRGB1 1, 2, 3\nTraceRGB17 4, 5, 6\nTraceRGB18 7, 8, 9\n"
                                    "TraceRGB21 10, 11, 12\nValueName4 \"Mean\"\n");
  ASSERT_TRUE(Load(path));
  // In this version key 1 is slot 0 and key 17 is slot 16. The keys after that skip the sixteen
  // slots 17 to 32: key 18 goes to 18 - 1 + 16 = 33 and key 21 to 36.
  EXPECT_EQ(S().TraceRGB[0].red, 1);
  EXPECT_EQ(S().TraceRGB[16].green, 5);
  EXPECT_EQ(S().TraceRGB[33].blue, 9);
  EXPECT_EQ(S().TraceRGB[36].red, 10);
  EXPECT_EQ(S().TraceRGB[20].red, slot20.red);  // slots 17 to 32 keep their defaults
  EXPECT_STREQ(S().ValueName[3], "Mean");
  // Every key the old file lacks is a new parameter.
  const auto& console = qm::console_record::Lines();
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back().rfind("Configuration file successfully loaded, ", 0), 0u);
}

TEST_F(SetupFileTest, NegativeVersionKeepsTheLayoutOfItsMagnitude) {
  const std::string path = Handmade(-949, "TraceRGB1 1, 2, 3\n");
  ASSERT_TRUE(Load(path));
  // The sign stays in the setting, while the layout is that of 949: key 1 goes to slot 1, not to
  // slot 0 as in version 931.
  EXPECT_EQ(S().FileVersion, -949);
  EXPECT_EQ(S().TraceRGB[1].red, 1);
}

TEST_F(SetupFileTest, FileOsOneMovesNonZeroTopsAndConvertsPaths) {
  const std::string path = Handmade(949,
                                    "OsciTop 40\nCtrlTop 0\nNotebookWDescr 1, 2, 3, 10, 0, 9\n"
                                    "FrameWDescr 1, 2, 3, 10, 0, 9\nDataFile \"Disk:Data:x.dat\"\n",
                                    1);
  ASSERT_TRUE(Load(path));
  // A top that is not 0 moves down by 14, so 40 becomes 54 and the notebook's 10 becomes 24, while
  // a top of 0 stays 0. The frame window is left out of this and keeps its 10. Colons in the path
  // become slashes.
  EXPECT_EQ(S().OsciTop, 54);
  EXPECT_EQ(S().CtrlTop, 0);
  EXPECT_EQ(S().NotebookWDescr.Top, 24);
  EXPECT_EQ(S().NotebookWDescr.Left, 1);
  EXPECT_EQ(S().FrameWDescr.Top, 10);
  EXPECT_STREQ(S().DataFile, "Disk/Data/x.dat");
}

TEST_F(SetupFileTest, ReadTimeAdjustments) {
  const std::string path = Handmade(937,
                                    "ValueName3 \"\"\nADBoardNo 7\nFixedProtocols 50\n"
                                    "AmplProtocols 30\nAutoGain5 0\nAutoGain34 0\n"
                                    "ActiveAmpl \"dunmar\"\n");
  ASSERT_TRUE(Load(path));
  // An empty name is replaced by a default counted from 1, so slot 3 becomes "Value-4". Numbers
  // that are too large are brought down instead of refusing the file: 50 fixed protocols become 39
  // and 30 amplifier protocols become 24.
  EXPECT_STREQ(S().ValueName[3], "Value-4");
  EXPECT_EQ(S().ADBoardNo, 3);
  EXPECT_EQ(S().FixedProtocols, 39);
  EXPECT_EQ(S().AmplProtocols, 24);
  // A gain of 0 is replaced by 1 in slot 5 but kept in slot 34, so the replacement does not cover
  // the whole array.
  EXPECT_EQ(S().AutoGain[5], 1.0);
  EXPECT_EQ(S().AutoGain[34], 0.0);
  // The name in the file is in small letters and is still found.
  EXPECT_EQ(S().ActiveAmpl, 3);
  EXPECT_EQ(S().WindowSwitch[78], 3);
  EXPECT_EQ(S().WindowSwitch[79], 0);
}

// ---- bad input ------------------------------------------------------------------------------------

TEST_F(SetupFileTest, RefusedFiles) {
  struct Case {
    std::string content;
    std::string alert;
    bool touched;
  };
  // A complete header without a CRC line. Cases built on it get past the header, which is why they
  // expect touched to be true; used alone it shows that a missing CRC line refuses the file.
  const std::string head = "CONFIGURATION \"Quellmar\"\nFileVersion 949\nNextMBBufferSize 16\n"
                           "IsLittleEndian  TRUE\nNeverStored  FALSE\n";
  const std::vector<Case> cases = {
      {"short", "Error reading Configuration Header", false},
      {"CONFIGURATION \"OtherProgram\"\nFileVersion 949\nNextMBBufferSize 16\n"
       "IsLittleEndian  TRUE\nNeverStored  FALSE\n",
       "File \"x.set\" is not a correct Configuration file!", false},
      {std::string("Quellmar") + std::string(40, '\0'),
       "This is an old binary Configuration file. It can be converted with version 2x40!", false},
      {"CONFIGURATION \"Quellmar\"\nFileVersion 949\nNextMBBufferSize 16\n",
       "Error loading Configuration:\n\n\"NeverStored\" not found.", false},
      {head + "ADBoard \"ITC-99\"\nCRC 0\n",
       "Error loading Configuration:\n\n\"ADBoard\": ADBoard incorrect.", true},
      {head + "ActiveAmpl \"Nothing\"\nCRC 0\n",
       "Error loading Configuration:\n\n\"ActiveAmpl\": Amplifier incorrect.", true},
      {head + "ShownTraces many\nCRC 0\n",
       "Error loading Configuration:\n\n\"ShownTraces\": encoding error.", true},
      {head + "IGain \"\", \"Current Gain\", \"A/V\", 1\nCRC 0\n",
       "Error loading Configuration:\n\n\"IGain\": encoding error.", true},
      {head, "Error loading Configuration:\n\n\"CRC\" not found.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert);
    // Alerts and settings are reset for each case: a refused file may have filled some settings,
    // and LastAlert must not return the message of the case before.
    qm::ResetAlertScript();
    InitSettings_SetupProcs(false);
    // One of the expected messages quotes this name, without its folder.
    const std::string path = dir.file("x.set");
    qm::test::WriteFileBytes(path, c.content);
    bool touched = false;
    EXPECT_FALSE(Load(path, &touched));
    EXPECT_EQ(touched, c.touched);
    // Only the beginning is compared, so a message may go on after the expected text.
    EXPECT_EQ(LastAlert().substr(0, c.alert.size()), c.alert);
  }
}

TEST_F(SetupFileTest, DamagedFileIsKeptBesideBeforeItIsReplaced) {
  const std::string path = Store("a.set");
  std::string bytes = qm::test::ReadFileBytes(path);
  // "ShownTraces " is 12 characters long, so 16 becomes 26 and just the checksum is wrong.
  bytes[bytes.find("ShownTraces 16") + 12] = '2';
  qm::test::WriteFileBytes(path, bytes);
  // The failed load is what marks the file as damaged. The next store to the same path copies it
  // to ".damaged" first, so the user's own edits are not lost when defaults are written over them.
  EXPECT_FALSE(Load(path));
  InitSettings_SetupProcs(false);
  Store("a.set");
  EXPECT_EQ(qm::test::ReadFileBytes(path + ".damaged"), bytes);
  EXPECT_STREQ(qm::SetupFileBackup(), (path + ".damaged").c_str());
  EXPECT_TRUE(Load(path));
  // Later stores replace the file without a further copy.
  Store("a.set");
  EXPECT_FALSE(std::filesystem::exists(path + ".damaged-2"));
}

TEST_F(SetupFileTest, FailedStoreLeavesTheOldFile) {
  const std::string path = Store("a.set");
  const std::string before = qm::test::ReadFileBytes(path);
  // Differs from the stored value, so a store that went through after all would show in the bytes.
  S().ShownTraces = 7;
  // A write that cannot complete: the temporary file's name is taken by a folder.
  std::filesystem::create_directory(path + ".new-" + std::to_string(qm::platform::ProcessId()));
  EXPECT_FALSE(qm::StoreSetupFile(path.c_str(), int(path.size())));
  EXPECT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::test::ReadFileBytes(path), before);
}

// Whichever write, sync or move in the file of a save fails, the user is told, the old file
// stays as it was and nothing is left beside it. (The save reads its file back for the
// checksum: a move that fails there must not give a wrong checksum in a file said to be saved.)
TEST_F(SetupFileTest, ASaveFailingAtAnyWriteOrSyncKeepsTheOldFile) {
  namespace pf = qm::platform;
  const std::string path = Store("a.set");
  for (pf::FileCall kind : {pf::FileCall::Write, pf::FileCall::Sync, pf::FileCall::Seek}) {
    const std::string before = qm::test::ReadFileBytes(path);
    // Switching between 7 and 8 gives each kind of call new content to save. Without it the last
    // check of the loop, that the file changed, could not hold.
    S().ShownTraces = S().ShownTraces == 7 ? 8 : 7;
    // The save moves in its file once per line read back: every 211th move is enough.
    const int64_t step = kind == pf::FileCall::Seek ? 211 : 1;
    int64_t n = 1;
    // Fails the n-th call of this kind, then a later one, until n is beyond the calls a save
    // makes. That round strikes nothing, must succeed and ends the loop; for Seek the tries are 1,
    // 212, 423 and so on.
    for (;; n += step) {
      qm::ResetAlertScript();
      pf::FailFileCall(kind, n, EIO);
      const bool saved = qm::StoreSetupFile(path.c_str(), int(path.size()));
      // Read before the reset that follows. The reset comes before the checks, so that no planned
      // failure is left over when a round ends.
      const bool struck = pf::FailedFileCalls(kind) > 0;
      pf::ResetFileCalls();
      if (!struck) {
        EXPECT_TRUE(saved);
        break;
      }
      EXPECT_FALSE(saved) << n;
      // The report names the configuration file (not a temporary one) and the cause.
      const std::string report =
          "Error saving Configuration File \"" + path + "\": I/O error (bummers)";
      // Comparing the whole list also proves that the user gets one message and not several for a
      // single failure.
      EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{report}) << n;
      EXPECT_EQ(qm::LastSetupStoreError(), report) << n;
      EXPECT_EQ(qm::test::ReadFileBytes(path), before) << n;
      int items = 0;
      for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++items;
      // The configuration file alone may be left: a second entry would be a forgotten temporary
      // file.
      EXPECT_EQ(items, 1) << n;
    }
    // Guards against a loop that tested nothing. n ends at the first call that was not struck, so
    // more than 2 means that at least the first two writes failed once each.
    EXPECT_GT(n, kind == pf::FileCall::Write ? 2 : 1);
    EXPECT_NE(qm::test::ReadFileBytes(path), before);
  }
}

// A full disk or a write-protected one is named as such, in the alert and in the notebook.
TEST_F(SetupFileTest, AFailedStoreNamesTheFileAndTheCause) {
  namespace pf = qm::platform;
  const std::string path = Store("a.set");
  // Read once for all cases, as none of them may succeed in replacing the file.
  const std::string before = qm::test::ReadFileBytes(path);
  struct Case {
    pf::FileCall kind;
    int error;
    std::string report;
  };
  const Case cases[] = {
      {pf::FileCall::Write, ENOSPC, "Error saving Configuration File \"" + path + "\": disk full"},
      {pf::FileCall::Open, EROFS,
       "Error creating Configuration File \"" + path + "\": disk is write protected."},
      {pf::FileCall::Rename, EROFS,
       "Error saving Configuration File \"" + path + "\": disk is write protected."},
  };
  for (const Case& c : cases) {
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    S().ShownTraces = S().ShownTraces == 7 ? 8 : 7;
    pf::FailFileCall(c.kind, 1, c.error, true);
    EXPECT_FALSE(qm::StoreSetupFile(path.c_str(), int(path.size())));
    pf::ResetFileCalls();
    EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{c.report});
    EXPECT_EQ(qm::ConsoleAlertLines(), std::vector<std::string>{c.report});
    EXPECT_EQ(qm::test::ReadFileBytes(path), before);
  }
}

// ---- sections of modules not in this build ---------------------------------------------------------

TEST_F(SetupFileTest, SectionLinesOfOtherModulesAreWrittenBackUnchanged) {
  const std::string path = Store("a.set");
  std::string bytes = qm::test::ReadFileBytes(path);
  // The photometry section reads and writes its own keys, in front of the lock-in's; so do the
  // solution changer and the serial device.
  const std::string photo = "Photo_WaitPeriod  2.500000000E+00\n";
  ASSERT_NE(bytes.find("LockIn_ID "), std::string::npos);
  const std::size_t wait = bytes.find("Photo_WaitPeriod ");
  ASSERT_NE(wait, std::string::npos);
  // The count runs from the key to its line feed inclusive, so the whole line is replaced and the
  // line after it stays in place.
  bytes.replace(wait, bytes.find('\n', wait) + 1 - wait, photo);
  const std::string noChanger = "SolChanger_Solutions 0\n";
  ASSERT_NE(bytes.find(noChanger), std::string::npos);
  bytes.replace(bytes.find(noChanger), noChanger.size(), "SolChanger_Solutions 3\n");
  // The serial device's own section reads and writes its keys.
  const std::string noPort = "SerialPortName \"\"\n";
  ASSERT_NE(bytes.find(noPort), std::string::npos);
  bytes.replace(bytes.find(noPort), noPort.size(), "SerialPortName \"ttyS0\"\n");
  // The edits above made the stored checksum wrong, and 0 lets the file load without a new one.
  bytes = bytes.substr(0, bytes.rfind("CRC ")) + "CRC 0\n";
  qm::test::WriteFileBytes(path, bytes);
  ASSERT_TRUE(Load(path));
  EXPECT_STREQ(SerialParams_SerialDialog.PortName, "ttyS0");
  EXPECT_EQ(qm::sol_changer::StoredCount(), 3);
  const std::string again = qm::test::ReadFileBytes(Store("b.set"));
  // Looks for both texts joined, which checks the order of the two sections as well as their
  // content.
  EXPECT_NE(again.find(photo + "LockIn_ID "), std::string::npos);
  // The whole file but the CRC line is as read.
  EXPECT_EQ(again.substr(0, again.rfind("CRC ")), bytes.substr(0, bytes.rfind("CRC ")));
}

TEST_F(SetupFileTest, AmplifierSectionInOrderAndResetWhenOfAnotherVersion) {
  const std::string path = Store("a.set");
  std::string bytes = qm::test::ReadFileBytes(path);
  const std::string section = "Version \"v2x00\"\nDeviceNumber \"\"\nSerialNumber \"\"\n";
  ASSERT_NE(bytes.find(section), std::string::npos);
  // Changes the version together with the two numbers. The load takes all three as they stand;
  // SetSettings_Amplifier then finds a version other than its own and empties the numbers.
  bytes.replace(bytes.find(section), section.size(),
                "Version \"v1x00\"\nDeviceNumber \"4\"\nSerialNumber \"123\"\n");
  bytes = bytes.substr(0, bytes.rfind("CRC ")) + "CRC 0\n";
  qm::test::WriteFileBytes(path, bytes);
  ASSERT_TRUE(Load(path));
  EXPECT_STREQ(AmplState_Amplifier().SerialNumber, "123");  // as read
  SetSettings_Amplifier();  // what the settings load does next
  EXPECT_STREQ(AmplState_Amplifier().Version, "v2x00");
  EXPECT_STREQ(AmplState_Amplifier().SerialNumber, "");
  EXPECT_STREQ(AmplState_Amplifier().DeviceNumber, "");
}

// ---- batch entries -------------------------------------------------------------------------------

TEST_F(SetupFileTest, BatchPathAlone) {
  S().BatchCommKind = 2;
  S().BatchCommSync = true;
  std::strcpy(S().BatchCommPath, "/tmp/batch/");
  const std::string path = Store("a.set");
  // Back to the defaults, so that the batch values checked below can come only from the file.
  InitSettings_SetupProcs(false);
  EXPECT_TRUE(ReadBatchPath_SetupFile(path.c_str(), int(path.size())));
  EXPECT_EQ(S().BatchCommKind, 2);
  EXPECT_TRUE(S().BatchCommSync);
  EXPECT_STREQ(S().BatchCommPath, "/tmp/batch/");

  // Kind 0 is no batch channel; a damaged file fills nothing.
  S().BatchCommKind = 0;
  Store("a.set");
  EXPECT_FALSE(ReadBatchPath_SetupFile(path.c_str(), int(path.size())));
  std::string bytes = qm::test::ReadFileBytes(path);
  // "BatchCommKind " is 14 characters long, so this turns the 0 into a 3 and leaves a checksum
  // that no longer fits.
  bytes[bytes.find("BatchCommKind 0") + 14] = '3';
  qm::test::WriteFileBytes(path, bytes);
  // Neither the 0 stored before nor the 3 now in the file, so an unchanged 1 proves that nothing
  // was filled in. The refusal is also silent: no alert may appear.
  S().BatchCommKind = 1;
  EXPECT_FALSE(ReadBatchPath_SetupFile(path.c_str(), int(path.size())));
  EXPECT_EQ(S().BatchCommKind, 1);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

// ---- line kinds parsed by the configuration itself -----------------------------------------------

TEST_F(SetupFileTest, ChannelAndParameterLines) {
  const std::string path =
      Handmade(949, "DacTheo2 \"Stim\", \"mV\", 2.0, 0.5\n"
                    "DacTheo3 \"Led\", \"V\", 1, 0, \"led.tab\"\n"
                    "DacTheo4 \"F\", \"V\", 1, 0, 2, \"\"\n"
                    "DacTheo5 \"G\", \"V\", 1, 0, 2, \"sin(x)\"\n"
                    "AdcTheo3 \"\", \"Adc-2\", \"V\", 1, 0, 1, 0, 16\n"
                    "AdcTheo4 \"\", \"abcdefghijklmnopqrstuvwxyz01234\", \"V\", 1, 0, 5, 2, 16\n"
                    // Texts that hold double quotes of their own, and a line without commas.
                    "DacTheo6 \"Cmd \"A\"\", \"\"\", 1, 0, 2, \"x*\"k\"\"\n"
                    "AdcTheo5 \"my \"lut\".tab\", \"In \", \"B\"\", 3, 0, 1, 0, 16\n"
                    "AdcTheo6 \"\" \"Plain\" \"V\" 2 0 1 0 16\n"
                    "PrinterParams 1.00E-01, 4.00E-02, 2.00E-02, 4.00E-02, 2, 3, 1, 0\n"
                    "ASCIISeparator \";\", \"\"\n");
  ASSERT_TRUE(Load(path));
  // Channel keys count from 1 even in version 949, so DacTheo2 is slot 1. A line that ends after
  // the numbers has no scaling, a text alone after them means mode 1, and a number before the text
  // gives the mode itself. Mode 2 with an empty text falls back to 0.
  EXPECT_EQ(S().DacTheo[1].Factor, 2.0);
  EXPECT_EQ(S().DacTheo[1].ScaleMode, 0);
  EXPECT_STREQ(S().DacTheo[1].ScaleText, "");
  EXPECT_EQ(S().DacTheo[2].ScaleMode, 1);
  EXPECT_STREQ(S().DacTheo[2].ScaleText, "led.tab");
  EXPECT_EQ(S().DacTheo[3].ScaleMode, 0);
  EXPECT_EQ(S().DacTheo[4].ScaleMode, 2);
  EXPECT_STREQ(S().DacTheo[4].ScaleText, "sin(x)");
  EXPECT_STREQ(S().AdcTheo[2].Name, "Adc-2");
  EXPECT_EQ(S().AdcTheo[2].Value, 1.0);
  EXPECT_FALSE(S().AdcTheo[2].Shown);
  EXPECT_EQ(S().AdcTheo[2].Source, 16);
  // The name has 26 + 5 = 31 characters and must come back whole.
  EXPECT_STREQ(S().AdcTheo[3].Name, "abcdefghijklmnopqrstuvwxyz01234");
  EXPECT_FALSE(S().AdcTheo[3].Shown);  // only 1 is shown
  EXPECT_STREQ(S().DacTheo[5].Name, "Cmd \"A\"");
  // The unit is written as three quotes in a row: one opens the text, one is the text and one
  // closes it.
  EXPECT_STREQ(S().DacTheo[5].Unit, "\"");
  EXPECT_EQ(S().DacTheo[5].ScaleMode, 2);
  EXPECT_STREQ(S().DacTheo[5].ScaleText, "x*\"k\"");
  EXPECT_STREQ(S().AdcTheo[4].LookupTable, "my \"lut\".tab");
  EXPECT_STREQ(S().AdcTheo[4].Name, "In ");
  EXPECT_STREQ(S().AdcTheo[4].Unit, "B\"");
  EXPECT_EQ(S().AdcTheo[4].Factor, 3.0);
  // The line has spaces in place of commas and must give the same fields.
  EXPECT_STREQ(S().AdcTheo[5].Name, "Plain");
  EXPECT_EQ(S().AdcTheo[5].Factor, 2.0);
  EXPECT_EQ(S().PrinterParams.Across, 2);
  EXPECT_EQ(S().PrinterParams.Down, 3);
  EXPECT_TRUE(S().PrinterParams.PrintComment);
  EXPECT_FALSE(S().PrinterParams.PrintFrame);
  EXPECT_EQ(S().ASCIISeparator[0], ';');
  // An empty separator text is stored as character 0.
  EXPECT_EQ(S().ASCIISeparator[1], 0);
}

TEST_F(SetupFileTest, AmplifierKindsAndNames) {
  // Pairs of an old kind and the present one. Kinds 1, 5, 8 and 9 move up by one and 10 becomes 1,
  // while 11 and -1 lie outside the old range and give 10.
  const std::vector<std::pair<int, int>> map = {{0, 0}, {1, 2}, {5, 6},  {8, 9},
                                                {9, 10}, {10, 1}, {11, 10}, {-1, 10}};
  for (auto [old, now] : map) EXPECT_EQ(FixAmplifierKind_SetupFile(old), now) << old;
  uint8_t kind = 0;
  // Names match in any mix of cases, but only together with the right version letter: Brenn with A
  // and Eskel with C are both kind 5, while Brenn with C is refused. A refusal still writes the
  // output, setting it to 10, so the caller must look at the result and not count on its old
  // value.
  EXPECT_TRUE(NameToAmplifier_SetupFile("BRENN", 'A', kind));
  EXPECT_EQ(kind, 5);
  EXPECT_TRUE(NameToAmplifier_SetupFile("Eskel", 'C', kind));
  EXPECT_EQ(kind, 5);
  EXPECT_FALSE(NameToAmplifier_SetupFile("Brenn", 'C', kind));
  EXPECT_EQ(kind, 10);
}

}  // namespace
