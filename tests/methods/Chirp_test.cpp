// The chirp's settings, trace kinds, channel checks and stimulus templates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "ChirpReal.h"
#include "ChirpRig.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "TempDir.h"

namespace {

using ChirpTest = qm::test::ChirpRig;

// Tests the chirp code in three stages: its settings through a write and read of a setup file, the
// checks that accept, refuse or correct a channel, and the samples made from that channel. The
// settings tests run on their own fixture, which saves the program's globals, moves into a
// temporary folder and resets the chirp settings. The other tests use the rig's stimulus and edit
// its channel 1 and segments in place, so the steps inside one test build on each other. Expected
// numbers are worked out from the sample interval, the segment length and the points per cycle, or
// by repeating the calculation in the test.
ChirpSettings& C() { return ChirpSettings_Chirp; }

// ---- settings -----------------------------------------------------------------------------------

class ChirpSettingsTest : public ::testing::Test {
 protected:
  // Saves the globals before overwriting them and clears the alert script, kept section lines and
  // damaged-file note, so nothing from an earlier test decides a result. The folder is changed
  // before the settings are initialised, and InitModules_Chirp comes last, leaving the chirp
  // settings at the values ExpectDefaults lists.
  void SetUp() override {
    savedSettings = Settings_Setup;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = 3;
    AmplOnly_StimBase = false;
    State_StimBase = {};
    InitModule_EncodeUt();
    qm::console_record::Clear();
    qm::ResetAlertScript();
    qm::ClearKeptSectionLines();
    qm::ForgetDamagedSetupFile();
    ASSERT_TRUE(GetDirectory_IOFiles(savedDirectory, int(sizeof savedDirectory) - 1));
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path().c_str(), int(dir.path().size())));
    InitSettings_SetupProcs(false);
    InitModules_Chirp();
  }
  // The other tests of this program start from the settings they found.
  void TearDown() override {
    // The folder is removed with the test: a later test must not make its files there.
    SetDirectory_IOFiles(savedDirectory, int(sizeof savedDirectory) - 1);
    Settings_Setup = savedSettings;
    ProgramKind_StimBase = savedKind;
    State_StimBase = {};
    qm::ClearKeptSectionLines();
    qm::ResetAlertScript();
  }
  // Writes the current settings to a file in the temporary folder and returns its path for
  // ReadFileBytes or Load. A failed write is recorded with EXPECT because the fatal ASSERT macros
  // cannot be used in a function that returns a value.
  std::string Store(const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
    return path;
  }
  // Returns the answer of Read_SetupFile instead of asserting it, so each test states what it
  // expects. The file is closed before returning, whether the read succeeded or not, and the
  // touched flag is not examined.
  bool Load(const std::string& path) {
    FileHandle file;
    EXPECT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, file));
    bool touched = false;
    const bool ok = Read_SetupFile(path.c_str(), int(path.size()), file, touched);
    Close_IOBytes(file);
    return ok;
  }
  qm::test::TempDir dir;
  SettingsRecord savedSettings{};
  ProgramKind savedKind = 0;
  char savedDirectory[1024] = "";
};

// Called both right after SetUp and after a load, so the two states are held to the same list. The
// doubles are compared exactly because they are plain assigned values, not results of arithmetic.
void ExpectDefaults() {
  EXPECT_STREQ(C().ID, "Chirp_v1");
  EXPECT_EQ(C().RefElementResistor, 10000);
  EXPECT_EQ(C().LogCompFactor, 1.4);
  for (double r : {C().YRangeAdmitY, C().YRangeRealY, C().YRangeImagY, C().YRangeRealZ,
                   C().YRangeImagZ, C().YRangeImpZ})
    EXPECT_EQ(r, 1);
  EXPECT_EQ(C().YRangePhase, 180);
  EXPECT_EQ(C().CorrectionMode, 0);
  EXPECT_EQ(C().ParentTrace, 0);
  EXPECT_EQ(C().InputSource, 0);
  for (bool b : {C().CreateAvg, C().CreateAdmitY, C().CreatePhase, C().CreateRealY,
                 C().CreateImagY, C().CreateRealZ, C().CreateImagZ, C().CreateImpZ,
                 C().RefElementCorrection, C().RefElementUseRes, C().LogCompression})
    EXPECT_FALSE(b);
}

TEST_F(ChirpSettingsTest, AFileWithoutChirpKeysKeepsTheDefaults) {
  ExpectDefaults();
  std::string path = Store("a.set");
  std::string bytes = qm::test::ReadFileBytes(path);
  // Every chirp line taken out.
  std::string without;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    // The newline stays part of the line, so the lines that are kept join up again byte for byte.
    const std::string line = bytes.substr(at, end - at + 1);
    if (line.rfind("Chirp_", 0) != 0) without += line;
    at = end + 1;
  }
  // With lines removed, the old checksum no longer belongs to the text. Everything from the last
  // "CRC " on is replaced by "CRC 0", and the load below is expected to accept that.
  without = without.substr(0, without.rfind("CRC ")) + "CRC 0\n";
  qm::test::WriteFileBytes(path, without);
  // Moves three fields away from their defaults so that InitModules_Chirp has something to reset.
  // The load that follows finds no chirp key and must leave those reset values alone.
  C().RefElementResistor = 5;
  C().YRangePhase = 90;
  C().CreateImpZ = true;
  InitModules_Chirp();
  ASSERT_TRUE(Load(path));
  ExpectDefaults();
}

TEST_F(ChirpSettingsTest, TheKeysAreWrittenInTheirOrderAndReadBack) {
  // Every value set here differs from its default, so none of them can pass the read-back by
  // simply never having been written.
  C().CorrectionMode = 34;
  C().InputSource = 1;
  C().YRangeImpZ = 2.5e6;
  C().CreatePhase = true;
  C().RefElementResistor = 1e6;
  C().RefElementUseRes = true;
  C().LogCompression = true;
  C().LogCompFactor = 2;
  C().ParentTrace = -1;
  const std::string bytes = qm::test::ReadFileBytes(Store("a.set"));
  const char* const keys[24] = {
      "Chirp_ID", "Chirp_CorrectionMode", "Chirp_InputSource", "Chirp_YRangeAdmitY",
      "Chirp_YRangePhase", "Chirp_YRangeRealY", "Chirp_YRangeImagY", "Chirp_YRangeRealZ",
      "Chirp_YRangeImagZ", "Chirp_YRangeImpZ", "Chirp_CreateAvg", "Chirp_CreateAdmitY",
      "Chirp_CreatePhase", "Chirp_CreateRealY", "Chirp_CreateImagY", "Chirp_CreateRealZ",
      "Chirp_CreateImagZ", "Chirp_CreateImpZ", "Chirp_RefElementResistor",
      "Chirp_RefElementCorrection", "Chirp_RefElementUseRes", "Chirp_LogCompression",
      "Chirp_LogCompFactor", "Chirp_ParentTrace"};
  size_t at = 0;
  for (const char* key : keys) {
    // Each search starts just behind the newline of the previous hit, so a key written too early
    // is not found. The newline in front and the space behind make it match a whole key at the
    // start of a line. The ASSERT must stop the loop: npos + 1 is 0, which would restart the
    // search at the top.
    const size_t found = bytes.find(std::string("\n") + key + " ", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + 1;
  }
  EXPECT_NE(bytes.find("\nChirp_ID \"Chirp_v1\"\n"), std::string::npos);
  // Back to the defaults first, so that the values checked below can only have come from the file.
  InitModules_Chirp();
  ASSERT_TRUE(Load(dir.file("a.set")));
  EXPECT_EQ(C().CorrectionMode, 34);
  EXPECT_EQ(C().InputSource, 1);
  EXPECT_EQ(C().YRangeImpZ, 2.5e6);
  EXPECT_TRUE(C().CreatePhase);
  // CreateAdmitY and, below, RefElementCorrection were left off next to neighbours that were
  // switched on. They would show a flag read into the wrong field.
  EXPECT_FALSE(C().CreateAdmitY);
  EXPECT_EQ(C().RefElementResistor, 1e6);
  EXPECT_TRUE(C().RefElementUseRes);
  EXPECT_FALSE(C().RefElementCorrection);
  EXPECT_TRUE(C().LogCompression);
  EXPECT_EQ(C().LogCompFactor, 2);
  EXPECT_EQ(C().ParentTrace, -1);
}

// The identifier is taken from the file into memory as it stands, here Chirp_v0, without an alert.
// Storing does not write that value back but puts Chirp_v1, so a file with another identifier is
// converted by loading and saving it.
TEST_F(ChirpSettingsTest, AnotherIdentifierIsReadWithoutComplaintAndWrittenBackAsChirpV1) {
  const std::string path = Store("a.set");
  std::string bytes = qm::test::ReadFileBytes(path);
  const std::string id = "Chirp_ID \"Chirp_v1\"\n";
  ASSERT_NE(bytes.find(id), std::string::npos);
  bytes.replace(bytes.find(id), id.size(), "Chirp_ID \"Chirp_v0\"\n");
  bytes = bytes.substr(0, bytes.rfind("CRC ")) + "CRC 0\n";
  qm::test::WriteFileBytes(path, bytes);
  ASSERT_TRUE(Load(path));
  EXPECT_STREQ(C().ID, "Chirp_v0");
  EXPECT_TRUE(qm::AlertsShown().empty());
  const std::string again = qm::test::ReadFileBytes(Store("b.set"));
  EXPECT_NE(again.find(id), std::string::npos);
  EXPECT_EQ(again.find("Chirp_v0"), std::string::npos);
}

// ---- trace kinds and names ----------------------------------------------------------------------

TEST_F(ChirpTest, KindsHaveTheirNamesLabelsAndUnits) {
  struct Case {
    int16_t kind;
    const char* name;
    const char* label;
    const char* xUnit;
    const char* yUnit;
  };
  // The name and the label are separate texts: kind 27 is named "Chirp_Imag(Z)" but labelled
  // "-Imag(Z)", with the sign. Kind 21 is the only one on a time axis in seconds; the other seven
  // are spectra over Hz.
  const Case cases[] = {
      {21, "Chirp_Avg", "Avg", "s", "A"},
      {22, "Chirp_Phase", "Phase", "Hz", "\xA1"},
      {23, "Chirp_Admit(Y)", "Admit(Y)", "Hz", "S"},
      {24, "Chirp_Real(Y)", "Real(Y)", "Hz", "S"},
      {25, "Chirp_Imag(Y)", "Imag(Y)", "Hz", "S"},
      {26, "Chirp_Real(Z)", "Real(Z)", "Hz", "\xBD"},
      {27, "Chirp_Imag(Z)", "-Imag(Z)", "Hz", "\xBD"},
      {28, "Chirp_Imp|Z|", "Imp|Z|", "Hz", "\xBD"},
  };
  // The start frequency doubles as the spacing of the spectra. One cycle in a segment of 1024
  // samples at 100 kHz is 100000 / 1024 = 97.65625 Hz, which is the XInterval expected below for
  // kinds 22 to 28.
  Channel(1)->ChirpStartFreq = 97.65625;
  for (const Case& k : cases) {
    char name[64] = "x";
    GetName_Chirp(k.kind, name, 63);
    EXPECT_STREQ(name, k.name);
    StimChannelRecord* c = AddResultChannel(k.kind);
    GetStimDefaults_Chirp(s, c);
    EXPECT_STREQ(c->AdcUnit, k.yUnit) << k.kind;
    TraceRecord t{};
    t.SourceNumber = k.kind;
    t.XInterval = 2e-5;
    // Starts at 1 so that a reset can be seen: the spectra must come back with offset 0, while the
    // average keeps its 1.
    t.TimeOffset = t.ZeroData = 1;
    FillTraceFields_Chirp(&t, s, c);
    EXPECT_STREQ(t.Label, k.label);
    EXPECT_STREQ(t.XUnit, k.xUnit);
    EXPECT_STREQ(t.YUnit, k.yUnit);
    EXPECT_TRUE(t.NoCont);
    // The result kinds get their frequency axis, the average keeps its time axis.
    EXPECT_EQ(t.XInterval, k.kind == 21 ? 2e-5 : 97.65625);
    EXPECT_EQ(t.TimeOffset, k.kind == 21 ? 1 : 0);
  }
  // 20 and 29 lie just outside the range 21 to 28. Such kinds get the name "-", not an empty text.
  for (int32_t other : {20, 29, 0}) {
    char name[64] = "";
    GetName_Chirp(other, name, 63);
    EXPECT_STREQ(name, "-");
  }
}

TEST_F(ChirpTest, OnlyComputedTracesAndVirtualChannelsOfTheKindsAreChirps) {
  TraceRecord t{};
  t.SourceNumber = 23;
  EXPECT_FALSE(IsChirpTrace_Chirp(t));  // an ordinary trace numbered 23
  // The source number alone is not enough, since ordinary traces may carry the same numbers. This
  // bit of DataKind must be set as well, and even then 29 is refused below. For channels the
  // AdcMode plays the same part.
  t.DataKind = 1u << 2;
  EXPECT_TRUE(IsChirpTrace_Chirp(t));
  EXPECT_FALSE(IsChirpAverage_Chirp(t));
  t.SourceNumber = 21;
  EXPECT_TRUE(IsChirpAverage_Chirp(t));
  t.SourceNumber = 29;
  EXPECT_FALSE(IsChirpTrace_Chirp(t));
  StimChannelRecord* c = AddResultChannel(23);
  EXPECT_TRUE(IsChirpChannel_Chirp(c));
  c->AdcMode = 1;
  EXPECT_FALSE(IsChirpChannel_Chirp(c));
}

// ---- chirp AD channels ---------------------------------------------------------------------------

TEST_F(ChirpTest, ResultChannelsAreStoredWholeWithOnePointPerCycleAtTheHighestFrequency) {
  struct Case {
    int16_t kind;
    uint8_t mode;
    double minPoints;
    int32_t factor;
  };
  // For a spectroscopy chirp (mode 2) the factor is the points per cycle: with 8 points, one
  // stored point covers 8 samples, which is one cycle of the highest frequency. Modes 0 and 1 get
  // 2 even though 8 points are set. The average, kind 21, stays at 1 in every sample.
  const Case cases[] = {{21, 2, 8, 1}, {23, 2, 8, 8}, {22, 2, 4, 4}, {23, 0, 8, 2}, {28, 1, 8, 2}};
  for (const Case& k : cases) {
    Channel(1)->ChirpMode = k.mode;
    Channel(1)->ChirpMinPoints = k.minPoints;
    StimChannelRecord* c = AddResultChannel(k.kind);
    // Compression mode, skip and leak storage are set to other values first, so the checks below
    // see them being overwritten.
    c->CompressionMode = 6;
    c->CompressionSkip = 3;
    c->LeakStoreMode = 2;
    GetStimDefaults_Chirp(s, c);
    EXPECT_EQ(c->CompressionFactor, k.factor) << k.kind << " " << int(k.mode);
    EXPECT_EQ(c->CompressionMode, 1);
    EXPECT_EQ(c->CompressionSkip, 0);
    EXPECT_EQ(c->LeakStoreMode, 0);
  }
  // Another channel is left alone.
  Channel(1)->CompressionFactor = 3;
  GetStimDefaults_Chirp(s, Channel(1));
  EXPECT_EQ(Channel(1)->CompressionFactor, 3);
}

// Breaks one condition at a time and repairs it before the next, so each message belongs to a
// single cause. A valid channel leaves the message empty.
TEST_F(ChirpTest, AResultChannelNeedsAnUncompressedLinkWhoseChirpIsForSpectroscopy) {
  char message[256] = "";
  StimChannelRecord* c = AddResultChannel(23, 1);
  EXPECT_TRUE(ValidChirpChannel_Chirp(s, c, false, message, 255));
  EXPECT_STREQ(message, "");
  c->LinkChannel = 9;
  EXPECT_FALSE(ValidChirpChannel_Chirp(s, c, true, message, 255));
  EXPECT_STREQ(message, "Chirp: there is no LINK channel.");
  c->LinkChannel = 1;
  Channel(1)->CompressionFactor = 2;
  EXPECT_FALSE(ValidChirpChannel_Chirp(s, c, false, message, 255));
  EXPECT_STREQ(message, "Chirp: LINK channel must have a CompressionFactor = 1.");
  Channel(1)->CompressionFactor = 1;
  // Clears only the spectroscopy bit and keeps the other output flags. The cast is needed because
  // ~ works on an int and would give a wider value.
  Channel(1)->StimToDacID &= uint16_t(~SpectroscopyBit_Stim);
  EXPECT_FALSE(ValidChirpChannel_Chirp(s, c, false, message, 255));
  EXPECT_STREQ(message, "\"Use for Spectroscopy\" is not set in LINK channel of the DA-channel.");
  // A linear chirp needs no spectroscopy bit.
  Channel(1)->ChirpMode = 0;
  EXPECT_TRUE(ValidChirpChannel_Chirp(s, c, false, message, 255));
  EXPECT_EQ(Channel(1)->CompressionFactor, 1);
}

// ---- the chirp check ---------------------------------------------------------------------------

TEST_F(ChirpTest, GetMultipleOf2GivesTheNextPowerOfTwoMultipleOfTheStart) {
  EXPECT_EQ(GetMultipleOf2_Chirp(129, 128), 256);
  EXPECT_EQ(GetMultipleOf2_Chirp(128, 128), 128);
  EXPECT_EQ(GetMultipleOf2_Chirp(3, 2), 4);
  EXPECT_EQ(GetMultipleOf2_Chirp(1, 2), 2);
  EXPECT_EQ(GetMultipleOf2_Chirp(1000, 128), 1024);
}

// The start frequency is one cycle per segment, the end frequency the sampling rate divided by the
// points per cycle: 100000 / 4 = 25000 Hz, and 12500 Hz after 6 points are raised to 8. The last
// argument chooses between refusing with an alert and correcting the channel; a refusal leaves the
// 6 in place.
TEST_F(ChirpTest, ASpectroscopyChirpSetsItsFrequenciesFromSegmentAndPointsPerCycle) {
  StimChannelRecord* c = Channel(1);
  ASSERT_TRUE(CheckChannel_Chirp(s, c, false));
  EXPECT_DOUBLE_EQ(c->ChirpStartFreq, 97.65625);
  EXPECT_DOUBLE_EQ(c->ChirpEndFreq, 25000);
  EXPECT_TRUE(qm::AlertsShown().empty());

  // 6 points per cycle: refused, or raised to 8.
  c->ChirpMinPoints = 6;
  EXPECT_FALSE(CheckChannel_Chirp(s, c, false));
  EXPECT_EQ(qm::AlertsShown().back(),
            "Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.");
  EXPECT_EQ(c->ChirpMinPoints, 6);
  ASSERT_TRUE(CheckChannel_Chirp(s, c, true));
  EXPECT_EQ(c->ChirpMinPoints, 8);
  EXPECT_DOUBLE_EQ(c->ChirpEndFreq, 12500);

  // Below 2 points a cycle is raised to 2 in either mode.
  c->ChirpMinPoints = 0.5;
  EXPECT_TRUE(CheckChannel_Chirp(s, c, false));
  EXPECT_EQ(c->ChirpMinPoints, 2);
}

TEST_F(ChirpTest, SpectroscopySegmentsAreEqualPowersOfTwoWithFewerSkippedThanThereAre) {
  struct Case {
    std::vector<Seg> segments;
    int32_t skip;
    bool preChirp;
    const char* message;
    std::vector<int32_t> adapted;  // points of the segments after adapting
    int32_t skipAfter;
    bool preChirpAfter;
  };
  const SegmentClass K = SegmentClass::Constant, R = SegmentClass::Ramp, X = SegmentClass::Chirp;
  // Each row gives the alert when nothing may be changed and the state after adapting. 1000 points
  // grow to 1024, unequal segments take the length of the first, too large a skip falls to 1 of 3
  // chirps or 0 of 1, and a pre-chirp without a constant segment before it is switched off. The
  // last row is valid and must come through unchanged.
  const Case cases[] = {
      {{{X, 1000}}, 0, false,
       "Chirp: samples per segment must be a multiple of 2 for quadratic chirps.", {1024}, 0, false},
      {{{X, 1024}, {X, 1024}, {X, 2048}}, 0, false,
       "Chirp: all segments must be of equal length for Spectroscopy or quadratic chirps.",
       {1024, 1024, 1024}, 0, false},
      {{{X, 1024}, {X, 1024}, {X, 1024}}, 3, false, "Chirp: chirps to skip > number of chirps.",
       {1024, 1024, 1024}, 1, false},
      {{{X, 1024}}, 1, false, "Chirp: chirps to skip > number of chirps.", {1024}, 0, false},
      {{{X, 1024}}, 0, true, "Chirp: \"Pre-Chirp\" requires a preceding constant segment.",
       {1024}, 0, false},
      {{{R, 100}, {X, 1024}}, 0, true,
       "Chirp: \"Pre-Chirp\" requires a preceding constant segment.", {100, 1024}, 0, false},
      {{{K, 100}, {X, 1024}, {X, 1024}}, 1, true, nullptr, {100, 1024, 1024}, 1, true},
  };
  for (const Case& k : cases) {
    for (bool adapt : {false, true}) {
      // Segments, skip and pre-chirp are set anew for both passes, because the adapting pass
      // changes them.
      Segments(k.segments);
      Channel(1)->ChirpSkip = k.skip;
      Channel(1)->PreChirp = k.preChirp;
      qm::ResetAlertScript();
      const bool ok = CheckChannel_Chirp(s, Channel(1), adapt);
      EXPECT_EQ(ok, adapt || !k.message) << (k.message ? k.message : "valid");
      if (!adapt && k.message) {
        ASSERT_FALSE(qm::AlertsShown().empty());
        EXPECT_EQ(qm::AlertsShown().back(), k.message);
        // After a refusal there is no adapted state to compare, so the remaining checks are
        // skipped.
        continue;
      }
      EXPECT_TRUE(qm::AlertsShown().empty()) << k.message;
      for (size_t i = 0; i < k.adapted.size(); ++i)
        EXPECT_EQ(std::lround(Segment(1, int32_t(i + 1))->Duration / kDt), k.adapted[i]) << i;
      EXPECT_EQ(Channel(1)->ChirpSkip, k.skipAfter);
      EXPECT_EQ(bool(Channel(1)->PreChirp), k.preChirpAfter);
    }
  }
  // Without any chirp segment nothing can be adapted.
  Segments({{K, 100}});
  // Adapting corrects values but does not add a chirp segment, so this fails even with adapting
  // allowed.
  EXPECT_FALSE(CheckChannel_Chirp(s, Channel(1), true));
  EXPECT_EQ(qm::AlertsShown().back(), "Chirp: at least one chirp segment is needed.");
}

TEST_F(ChirpTest, LinearAndExponentialChirpsKeepTheirFrequenciesWithinHalfTheSamplingRate) {
  struct Case {
    uint8_t mode;
    double start, end;
    const char* message;
    double startAfter, endAfter;  // adapted
  };
  const double nyquist = 50000;
  // A linear chirp may start at 0 Hz, and an end of 0 stands for half the sampling rate. An
  // exponential one allows neither, as its sweep depends on the ratio of the two. Frequencies
  // above 50000 Hz are cut to it. An empty range of 100 to 100 Hz is opened by moving the end to 1
  // Hz.
  const Case cases[] = {
      {0, 0, 1000, nullptr, 0, 1000},
      {0, 100, 0, nullptr, 100, nyquist},
      {1, 0, 1000, "Chirp: start and end frequencies cannot be zero.", nyquist, 1000},
      {0, 60000, 100, "Chirp: start frequency must be >= min_cycle_points * sampling_frequency.",
       nyquist, 100},
      {1, 100, 70000, "Chirp: end frequency must be >= min_cycle_points * sampling_frequency.",
       100, nyquist},
      {0, 100, 100, "Chirp: frequency range is zero.", 100, 1},
      {1, -5, 0, "Chirp: start and end frequencies cannot be zero.", nyquist, 500},
  };
  for (const Case& k : cases) {
    for (bool adapt : {false, true}) {
      StimChannelRecord* c = Channel(1);
      c->ChirpMode = k.mode;
      c->ChirpStartFreq = k.start;
      c->ChirpEndFreq = k.end;
      c->ChirpMinPoints = 0;
      qm::ResetAlertScript();
      const bool ok = CheckChannel_Chirp(s, c, adapt);
      if (!adapt && k.message) {
        EXPECT_FALSE(ok);
        ASSERT_FALSE(qm::AlertsShown().empty());
        EXPECT_EQ(qm::AlertsShown().back(), k.message);
        EXPECT_EQ(c->ChirpStartFreq, k.start);
        EXPECT_EQ(c->ChirpEndFreq, k.end);
        continue;
      }
      EXPECT_TRUE(ok);
      // The fields change only when adapting; the points per cycle follow the highest frequency.
      EXPECT_DOUBLE_EQ(c->ChirpStartFreq, adapt ? k.startAfter : k.start) << k.start;
      EXPECT_DOUBLE_EQ(c->ChirpEndFreq, adapt ? k.endAfter : k.end) << k.end;
      // Samples per cycle at the higher frequency: 1000 Hz at 100 kHz gives 100. In the second row
      // the end field stays 0 without adapting, yet the result is 2, because the zero already
      // counts as 50000 Hz.
      EXPECT_DOUBLE_EQ(c->ChirpMinPoints, 1 / (std::max(k.startAfter, k.endAfter) * kDt));
    }
  }
}

TEST_F(ChirpTest, ModesAboveSpectroscopyBecomeLinear) {
  StimChannelRecord* c = Channel(1);
  c->ChirpMode = 3;
  CheckChirpMode_Chirp(c);
  EXPECT_EQ(c->ChirpMode, 0);
  c->ChirpMode = 2;
  CheckChirpMode_Chirp(c);
  // Mode 2 passes the mode check and answers yes to both questions, so IsLinear_Chirp does not
  // tell mode 0 from mode 2. Only mode 1 is not linear here.
  EXPECT_TRUE(IsQuadratic_Chirp(c));
  EXPECT_TRUE(IsLinear_Chirp(c));
  c->ChirpMode = 1;
  EXPECT_FALSE(IsLinear_Chirp(c));
}

// ---- templates -----------------------------------------------------------------------------------

TEST_F(ChirpTest, AFallingLinearChirpIsTheRisingOnePlayedBackwards) {
  StimChannelRecord* c = Channel(1);
  const int32_t n = 1000;
  const double duration = n * kDt;
  auto make = [&](double f1, double f2, int32_t count) {
    c->ChirpStartFreq = f1;
    c->ChirpEndFreq = f2;
    std::vector<float> out(static_cast<size_t>(count));
    // Preset to 7 to show that the maker sets it to 0 when no pre-chirp is written.
    int32_t pre = 7;
    MakeChirpTemplate_Chirp(s, c, Segment(1, 1), 1, duration, count, out.data(), pre);
    EXPECT_EQ(pre, 0);
    return out;
  };
  for (uint8_t mode : {0, 1}) {
    c->ChirpMode = mode;
    // The rising chirp gets one sample more, because the falling one begins with the value at the
    // end time T: down[0] matches up[1000] and down[999] matches up[1].
    const std::vector<float> up = make(10, 100, n + 1);
    const std::vector<float> down = make(100, 10, n);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(down[size_t(i)], up[size_t(n - i)], 2e-6) << i;
    // The closed forms at the ends: the phase of the sweep at T.
    const double t = duration;
    // With T = 0.01 s the linear sweep has run through (10 + 45) * 0.01 = 0.55 cycles at its end,
    // the exponential one through 10 * 9 * 0.01 / ln 10, about 0.39 cycles. The sine of that phase
    // is the first sample of the falling chirp.
    const double want = mode == 0 ? std::sin(2 * M_PI * (10 + 0.5 * (90 / t) * t) * t)
                                  : std::sin(2 * M_PI * 10 / (std::log(10.0) / t) * (10 - 1));
    EXPECT_NEAR(down[0], want, 1e-5);
    EXPECT_EQ(up[0], 0.0f);
  }
}

TEST_F(ChirpTest, TheSpectroscopyTemplateIsCachedPerLengthAndItsOnsetSmoothed) {
  const std::vector<float> t = Template(1024);
  EXPECT_EQ(BufferState_Chirp().TemplateCapacity, 1024);
  EXPECT_EQ(BufferState_Chirp().TemplateSamples, 1024);
  // The same length again comes from the cache.
  EXPECT_EQ(Template(1024), t);
  // The unsmoothed chirp of the transfer-function module; the first 65 points are averaged with
  // their successors, in increasing order.
  std::vector<float> work(4 * 1024);
  MakeChirp_ChirpReal(1024, work.data(), int32_t(work.size()) - 1);
  // The chirp lies in the third quarter of the work array, samples 2048 to 3071.
  std::vector<float> raw(work.begin() + 2048, work.begin() + 3072);
  // Going upwards, raw[i + 1] is still the original value when raw[i] is averaged with it. Going
  // downwards would mix in values that were already averaged and give another onset than the exact
  // comparison below expects.
  for (int32_t i = 0; i <= 64; ++i) raw[size_t(i)] = 0.5f * (raw[size_t(i)] + raw[size_t(i) + 1]);
  EXPECT_EQ(t, raw);
  // Away from the smoothed onset its mean square is that of the whole chirp, (n - 1) / (2n).
  double power = 0;
  // Starting at 100 keeps clear of the averaged samples 0 to 64 and leaves 924 values, hence the
  // divisor.
  for (size_t i = 100; i < 1024; ++i) power += double(t[i]) * t[i];
  EXPECT_NEAR(power / 924, 1023.0 / 2048, 0.05);

  (void)Template(2048);
  // Capacity is the size of the block, samples the length of the template now in it. The block
  // grows to 2048 and stays so when 1024 is asked for again; only the template is remade.
  // Shutdown_Chirp brings the capacity to 0, and the next request builds it again.
  EXPECT_EQ(BufferState_Chirp().TemplateCapacity, 2048);
  EXPECT_EQ(BufferState_Chirp().TemplateSamples, 2048);
  // A shorter one is made again in the grown block.
  EXPECT_EQ(Template(1024), t);
  EXPECT_EQ(BufferState_Chirp().TemplateCapacity, 2048);
  EXPECT_EQ(BufferState_Chirp().TemplateSamples, 1024);
  Shutdown_Chirp();
  EXPECT_EQ(BufferState_Chirp().TemplateCapacity, 0);
  EXPECT_EQ(Template(1024), t);
}

TEST_F(ChirpTest, APreChirpContinuesTheTemplateBackIntoAPrecedingConstantSegment) {
  const std::vector<float> t = Template(1024);
  StimChannelRecord* c = Channel(1);
  c->PreChirp = 1;
  for (SegmentClass before : {SegmentClass::Constant, SegmentClass::Ramp}) {
    Segments({{before, 10}, {SegmentClass::Chirp, 1024}});
    // The pre-chirp is written in front of the pointer passed in, so the buffer needs room for the
    // preceding segment before the chirp. The value 99 marks samples that were not touched.
    std::vector<float> out(10 + 1024, 99.0f);
    int32_t pre = -1;
    MakeChirpTemplate_Chirp(s, c, Segment(1, 2), 1, 1024 * kDt, 1024, out.data() + 10, pre);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(out[10 + i], t[i]);
    if (before == SegmentClass::Ramp) {
      EXPECT_EQ(pre, 0);
      for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], 99.0f);
      continue;
    }
    // Backwards from the template's end until a value below 0.003 has been written.
    int32_t want = 0;
    for (int32_t k = 1; k <= 10; ++k) {
      want = k;
      // Neighbouring samples are averaged as at the onset. For k = 1 the mean of t[1022] and
      // t[1023] goes to out[9], directly before the chirp; k = 10 would reach out[0].
      const float v = 0.5f * (t[size_t(1023 - k)] + t[size_t(1024 - k)]);
      EXPECT_EQ(out[size_t(10 - k)], v) << k;
      // The comparison has a sign, so a negative value ends the pre-chirp too. The value that ends
      // it has already been written and is counted in want.
      if (v < 0.003f) break;
    }
    EXPECT_EQ(pre, want);
    EXPECT_GE(pre, 1);
    EXPECT_LE(pre, 10);
    for (int32_t i = 0; i < 10 - pre; ++i) EXPECT_EQ(out[size_t(i)], 99.0f);
  }
}

TEST_F(ChirpTest, ATemplateThatCannotBeMadeGivesAZeroSegmentAndAnAlertLine) {
  // A length that no transform takes.
  std::vector<float> out(1000, 5.0f);
  // Calling the maker directly gets past CheckChannel_Chirp, which refuses 1000 points or adapts
  // them to 1024. The presets 3 and 5.0 show that the failure clears both the pre-chirp count and
  // the whole segment, so no old samples remain in the output.
  int32_t pre = 3;
  MakeChirpTemplate_Chirp(s, Channel(1), Segment(1, 1), 1, 1000 * kDt, 1000, out.data(), pre);
  EXPECT_EQ(pre, 0);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(LastAlertLine(), "Chirp: creating FFT template failed.");
}

}  // namespace
