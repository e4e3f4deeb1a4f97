// The amplifier EEPROM on the simulated amplifier: version block, calibration records at
// their pages, the date written back once, and the records a read refuses.
#include "ZorvEEPROM.h"

#include <algorithm>

#include "GLP.h"
#include "RealTime.h"
#include "ZorvAmpInit.h"
#include "ZorvAuto.h"
#include "ZorvRig.h"

namespace {

using qm::platform::SimAmplifier;
using qm::platform::SimEepromChip;

// Exercises reading and writing an amplifier's version block and its scale and C-fast calibration
// records, against simulated EEPROM contents. A test places raw record bytes at a page address,
// calls the read, then checks the global tables it fills, the loaded flags, the message text and
// the number of page programs. Those globals outlive a single test, so SetUp clears the flags and
// the date checks first. Records sit at 256-byte pages: scale from page 4, C-fast from page 20,
// and the doubled range's scale from page 228.
class ZorvEEPROMTest : public qm::test::ZorvRig {
 protected:
  void SetUp() override {
    ZorvRig::SetUp();
    InitModule_RealTime();  // dates are the wall clock's
    Enforce_GLP = false;
    Check_GLP = false;
    // Cleared so that a loaded flag found true later can only have been set by the read under
    // test.
    ScaleFileLoaded_ZorvAmpInit = false;
    CFastFileLoaded_ZorvAmpInit = false;
  }
  void TearDown() override {
    // A test here turns this global on; left on, it would make later tests refuse records without
    // a date.
    Enforce_GLP = false;
    ZorvRig::TearDown();
  }
  // As the version read leaves it for an amplifier with the large EEPROM.
  void OpenLarge(qm::platform::SimAmplifierConfig c = {}) {
    Open(c);
    State_ZorvTypes.EEPROMKind = 2;
  }
  // Page programs the large EEPROM took so far.
  size_t Programs() {
    // The log accumulates from the opening on, so callers compare two counts instead of expecting
    // an absolute one.
    const auto log = amp_->Lines(0)->LargeInstructions();
    return size_t(std::count_if(log.begin(), log.end(), [](auto& i) { return i.Opcode == 2; }));
  }
  char message[256] = "";
};

// The version read also detects the chip: it leaves EEPROMKind at 2 for the large EEPROM and 1 for
// the small one, which the target checks depend on.
TEST_F(ZorvEEPROMTest, VersionComesFromTheLargeOrTheSmallEeprom) {
  Open();
  char version[16] = "";
  ASSERT_TRUE(ReadVersion_ZorvEEPROM(version, false));
  EXPECT_STREQ(version, "402117Q");
  EXPECT_EQ(State_ZorvTypes.EEPROMKind, 2);
  ASSERT_TRUE(WriteVersion_ZorvEEPROM("123456Q2xABC", true));  // only nine characters fit
  ASSERT_TRUE(ReadVersion_ZorvEEPROM(version, false));
  EXPECT_STREQ(version, "123456Q2x");
}

TEST_F(ZorvEEPROMTest, SmallEepromHoldsOnlyTheVersion) {
  qm::platform::SimAmplifierConfig c;
  c.Eeprom = SimEepromChip::Small;
  Open(c);
  char version[16] = "";
  ASSERT_TRUE(ReadVersion_ZorvEEPROM(version, false));
  EXPECT_STREQ(version, "402117Q");
  EXPECT_EQ(State_ZorvTypes.EEPROMKind, 1);
  EXPECT_FALSE(IsWriteTarget_ZorvEEPROM());
}

TEST_F(ZorvEEPROMTest, ScaleAndCFastComeFromTheBoardsRecords) {
  OpenLarge();
  // Zeroed first, so the values expected below can only come from the record.
  std::memset(&Scale_ZorvScale, 0, sizeof Scale_ZorvScale);
  ASSERT_TRUE(ReadScale_ZorvEEPROM(message)) << message;
  EXPECT_TRUE(ScaleFileLoaded_ZorvAmpInit);
  EXPECT_EQ(Scale_ZorvScale.Ranges[1].Gain, 5.0e8);
  EXPECT_EQ(Scale_ZorvScale.RefGainTrimDac, 2550);
  // The record holds single-precision fields, so the expected double is the rounded float and not
  // 170.667 itself.
  EXPECT_EQ(Scale_ZorvScale.CFastFactor, double(170.667f));
  EXPECT_STREQ(Scale_ZorvScale.CalibrationDate, "15-Oct-2026");
  ASSERT_TRUE(ReadCFast_ZorvEEPROM(message)) << message;
  EXPECT_TRUE(CFastFileLoaded_ZorvAmpInit);
  // The words of the simulator's record, little-endian after the 32-byte header.
  const std::vector<uint8_t> rec = qm::platform::SimAmplifier::CFastRecordBytes();
  // Word i starts at byte 32 + 4 * i, so word 16 is at byte 96 and the last one, 2306, at byte
  // 9256. The bytes are copied unswapped, which takes a little-endian host.
  auto word = [&rec](size_t i) {
    float f;
    std::memcpy(&f, rec.data() + 32 + 4 * i, 4);
    return f;
  };
  EXPECT_EQ(CFastTable_ZorvAuto.Words[769], 1e-5f);
  EXPECT_EQ(CFastTable_ZorvAuto.Words[1 + 15], word(1 + 15));
  EXPECT_EQ(CFastTable_ZorvAuto.Words[2306], word(2306));

  // What is written reads back; the C-fast table keeps its words exactly.
  Scale_ZorvScale.Ranges[2].Gain = 4.5e10;
  CFastTable_ZorvAuto.Words[2306] = 42.5f;
  ASSERT_TRUE(WriteScale_ZorvEEPROM(message)) << message;
  ASSERT_TRUE(WriteCFast_ZorvEEPROM(message)) << message;
  // Both tables are wiped between writing and reading, otherwise the values still in memory would
  // pass for a round trip.
  std::memset(&Scale_ZorvScale, 0, sizeof Scale_ZorvScale);
  CFastTable_ZorvAuto = CFastTable{};
  ASSERT_TRUE(ReadScale_ZorvEEPROM(message)) << message;
  ASSERT_TRUE(ReadCFast_ZorvEEPROM(message)) << message;
  EXPECT_EQ(Scale_ZorvScale.Ranges[2].Gain, double(4.5e10f));
  EXPECT_EQ(CFastTable_ZorvAuto.Words[2306], 42.5f);
}

TEST_F(ZorvEEPROMTest, ARecordWithoutDateGetsTodayWrittenBackOnce) {
  OpenLarge();
  // An empty date makes the record undated; the second argument scales the gains, 1.0 giving 5.0e6
  // for range 0.
  amp_->Lines(0)->SetLargeContents(4 * 256, SimAmplifier::ScaleRecordBytes("", 1.0));
  const size_t before = Programs();
  ASSERT_TRUE(ReadScale_ZorvEEPROM(message)) << message;
  char today[16];
  ToAltDate_RealTime(GetTime_RealTime(), today, false, false);
  EXPECT_STREQ(Scale_ZorvScale.CalibrationDate, today);
  const size_t written = Programs();
  // 4096 bytes in pages of 256 make 16 programs.
  EXPECT_EQ(written - before, 16u);  // the whole record, page by page
  ASSERT_TRUE(ReadScale_ZorvEEPROM(message)) << message;
  EXPECT_STREQ(Scale_ZorvScale.CalibrationDate, today);
  // The second read finds the date already stored, so it programs nothing.
  EXPECT_EQ(Programs(), written);
}

TEST_F(ZorvEEPROMTest, EnforcedChecksRefuseARecordWithoutDate) {
  OpenLarge();
  amp_->Lines(0)->SetLargeContents(4 * 256, SimAmplifier::ScaleRecordBytes("", 2.0));
  Enforce_GLP = true;
  const size_t before = Programs();
  EXPECT_FALSE(ReadScale_ZorvEEPROM(message));
  EXPECT_STREQ(message, "Calibration expired");
  EXPECT_FALSE(ScaleFileLoaded_ZorvAmpInit);
  // The factor 2.0 turns 5.0e6 into 1.0e7. An expired record is refused only after its values are
  // taken over, unlike a damaged one, so a caller that needs the old calibration must keep a copy.
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 1.0e7);  // what was read stays
  EXPECT_EQ(Programs(), before);
}

TEST_F(ZorvEEPROMTest, TheDoubledRangeHasScaleRecordsOfItsOwn) {
  qm::platform::SimAmplifierConfig c;
  c.FirstRackBoards = 2;
  OpenLarge(c);
  ZorvBoards_ZorvAmpBase = 2;
  FirstRackBoards_ZorvAmpBase = 2;
  // A scale record takes 16 pages, so the second board's doubled-range record starts at page 228 +
  // 16 = 244.
  amp_->Lines(0)->SetLargeContents((228 + 16) * 256, SimAmplifier::ScaleRecordBytes("", 3.0));
  State_ZorvTypes.Board = 1;
  State_ZorvTypes.VrefX2 = true;
  ASSERT_TRUE(ReadScale_ZorvEEPROM(message)) << message;
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 1.5e7);
  // The date went back to the doubled range's record, not to the normal one.
  State_ZorvTypes.VrefX2 = false;
  // Had the date been written to the normal record's pages, this read would show today's date or
  // the tripled gain.
  ASSERT_TRUE(ReadScale_ZorvEEPROM(message)) << message;
  EXPECT_STREQ(Scale_ZorvScale.CalibrationDate, "15-Oct-2026");
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 5.0e6);
}

TEST_F(ZorvEEPROMTest, DamagedRecordsAreRefusedAndChangeNothing) {
  OpenLarge();
  std::vector<uint8_t> scale = SimAmplifier::ScaleRecordBytes("15-Oct-2026", 1.0);
  // Flipping one bit shifts the byte sum by 4, so the stored sum no longer matches while the
  // header stays intact.
  scale[32 + 100] ^= 4;
  amp_->Lines(0)->SetLargeContents(4 * 256, scale);
  amp_->Lines(0)->SetLargeContents(20 * 256, std::vector<uint8_t>(10240, 0xFF));
  // Marker values that no record here contains; they must survive all four refused reads below.
  Scale_ZorvScale.Ranges[0].Gain = 123;
  CFastTable_ZorvAuto.Words[0] = 7;
  EXPECT_FALSE(ReadScale_ZorvEEPROM(message));
  EXPECT_STREQ(message, "Reading Scale from EEPROM failed: CRC error");
  EXPECT_FALSE(ReadCFast_ZorvEEPROM(message));
  EXPECT_STREQ(message, "Reading CFast table from EEPROM failed: not a CFast record.");
  amp_->Lines(0)->SetLargeContents(4 * 256, std::vector<uint8_t>(4096, 0xFF));
  EXPECT_FALSE(ReadScale_ZorvEEPROM(message));
  EXPECT_STREQ(message, "Reading Scale from EEPROM failed: is empty");
  // An intact record of the wrong kind: it is turned down for its type, not for its checksum.
  amp_->Lines(0)->SetLargeContents(4 * 256, SimAmplifier::CFastRecordBytes());
  EXPECT_FALSE(ReadScale_ZorvEEPROM(message));
  EXPECT_STREQ(message, "Reading Scale from EEPROM failed: not a scale record.");
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 123);
  EXPECT_EQ(CFastTable_ZorvAuto.Words[0], 7);
  EXPECT_FALSE(ScaleFileLoaded_ZorvAmpInit);
  EXPECT_FALSE(CFastFileLoaded_ZorvAmpInit);
}

// A big-endian writer: the header and every field reversed; the byte sum is the same.
TEST_F(ZorvEEPROMTest, ARecordOfTheOtherByteOrderIsReadSwapped) {
  OpenLarge();
  std::vector<uint8_t> rec = SimAmplifier::CFastRecordBytes();
  // Reverses each four-byte word in place: bytes 32 and 35 change places, then 33 and 34, up to
  // the word at 9256.
  for (size_t i = 32; i < 32 + 4 * 2307; i += 4) {
    std::swap(rec[i], rec[i + 3]);
    std::swap(rec[i + 1], rec[i + 2]);
  }
  std::swap(rec[16], rec[19]);
  std::swap(rec[17], rec[18]);
  rec[20] = 0;
  uint32_t sum = 0;
  // The sum leaves out its own four bytes, 16 to 19, but counts byte 20, so it is formed after
  // that byte is cleared.
  for (size_t i = 0; i < rec.size(); ++i)
    if (i < 16 || i > 19) sum += rec[i];
  // Stored with the high byte first: shifts of 24, 16, 8 and 0 fill bytes 16 to 19.
  for (int i = 0; i < 4; ++i) rec[16 + size_t(i)] = uint8_t(sum >> (24 - 8 * i));
  amp_->Lines(0)->SetLargeContents(20 * 256, rec);
  ASSERT_TRUE(ReadCFast_ZorvEEPROM(message)) << message;
  EXPECT_EQ(CFastTable_ZorvAuto.Words[769 * 2], 2e-5f);
}

TEST_F(ZorvEEPROMTest, TargetsNeedALargeEepromAndNoProbePosition) {
  struct Case {
    uint8_t kind, selector;
    bool fromDisk, write, read;
  };
  // Reading from disk blocks only the EEPROM read; a write still goes there. A nonzero selector or
  // the small EEPROM, kind 1, blocks both.
  for (const Case& c : {Case{2, 0, false, true, true}, Case{2, 0, true, true, false},
                        Case{2, 3, false, false, false}, Case{1, 0, false, false, false}}) {
    State_ZorvTypes.EEPROMKind = c.kind;
    State_ZorvTypes.Selector = c.selector;
    ScaleFromDisk_ZorvAmpBase = c.fromDisk;
    EXPECT_EQ(IsWriteTarget_ZorvEEPROM(), c.write);
    EXPECT_EQ(IsReadTarget_ZorvEEPROM(), c.read);
  }
  // SetUp here does not reset this flag, so the test puts it back itself.
  ScaleFromDisk_ZorvAmpBase = false;
}

}  // namespace
