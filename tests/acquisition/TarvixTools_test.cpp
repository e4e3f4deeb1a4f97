// The Tarvix service tools on simulated units: reading and validating a unit's record,
// verified writes with their retries, the calibration file, debug copies, joining two units
// into a pair and splitting them again.
#include "TarvixTools.h"

#include "Alert.h"
#include "DeviceInformation.h"
#include "IOBase.h"
#include "ITC.h"
#include "ITCBase.h"
#include "SimTarvixUnit.h"
#include "Strings.h"
#include "TarvixInterface.h"
#include "TarvixFirmware.h"
#include "SingleBlockFile.h"
#include "GLP.h"
#include "TarvixToolsFixture.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qm::platform::SimTarvixConfig;
using qm::platform::SimTarvixUnit;

// Transfers to this address are the ones EepromWrites counts as EEPROM block writes.
constexpr int64_t kEepromWindow = 0x600000;

// A serial has 15 characters, so the 16-byte buffer holds it with its terminator.
std::string Serial(const DeviceInformation& r) {
  char text[16] = "";
  qm::SerialDescriptorToText(r.unit_serial_number, text);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TarvixToolsTest : public qm::test::TarvixToolsFixture {
 protected:
  // The debug copy switch and its counter belong to the tools, not to the fixture object, so a
  // test that turned them on must not pass them on to the next one.
  void AfterClose() override { qm::SetDebugCopies_TarvixTools(false, 0); }
  // Returns null when either adding or opening the unit fails, so that one ASSERT_NE in the test
  // covers both steps. Open_TarvixInterface reports success as 0.
  SimTarvixUnit* AddOpen(SimTarvixConfig c = {}) {
    SimTarvixUnit* u = rig.Add("S", c);
    if (u == nullptr || Open_TarvixInterface(0, 0) != 0) return nullptr;
    return u;
  }
  // The record the unit holds now.
  static DeviceInformation Stored(SimTarvixUnit* u) {
    const std::vector<uint8_t> e = u->Eeprom();
    DeviceInformation r{};
    qm::DecodeDeviceInformation(e.data() + kDeviceInformationAddress, 512, r);
    return r;
  }
  // The caller sets EEPROM_CRC itself. ReadValidatesTheRecord depends on this, since it has to get
  // a wrong sum into the unit.
  static void Store(SimTarvixUnit* u, const DeviceInformation& r) {
    uint8_t bytes[512];
    qm::EncodeDeviceInformation(r, bytes);
    u->SetEeprom(kDeviceInformationAddress, bytes, 512);
  }
  // Each 64-byte block written counts as one, so a 512-byte record adds 8. Tests take the
  // difference of two counts, because the transfer list also holds what came before.
  static int32_t EepromWrites(SimTarvixUnit* u) {
    int32_t n = 0;
    for (const auto& t : u->Transfers()) n += t.Write && t.Address == kEepromWindow;
    return n;
  }
  std::string path(const std::string& name) { return dir_.path() + "/" + name; }
  // Opens the unit through the ITC layer, where AddOpen uses the driver interface alone.
  // ADD_FAILURE logs the error text but does not end the test, so callers still need ASSERT_TRUE
  // on the result.
  bool OpenLayer() {
    const bool ok = WithClockRunning([] { return InitInterface_ITC(Tarvix_ITCBase); });
    if (!ok) ADD_FAILURE() << ErrorText_ITCBase;
    return ok;
  }
  // Returns a copy. Get_TarvixFirmware hands out a writable pointer to the built-in image itself,
  // which one test below changes for a moment.
  static std::vector<uint8_t> Image() {
    uint8_t* image = nullptr;
    int32_t size = 0, sum = 0, version = 0;
    Get_TarvixFirmware(image, size, sum, version);
    return std::vector<uint8_t>(image, image + size);
  }
};

TEST_F(TarvixToolsTest, ReadValidatesTheRecord) {
  SimTarvixUnit* u = AddOpen();
  ASSERT_NE(u, nullptr);
  const DeviceInformation good = Stored(u);
  struct Case {
    const char* version;
    uint32_t crc;  // 1: the right sum
    bool passes;
    const char* message;
  };
  // The right sum has to be worked out with production already at 77, as that is what gets stored;
  // the sum of the unchanged record would not match.
  DeviceInformation probe = good;
  probe.production = 77;
  const uint32_t right = qm::DeviceInformationChecksum(probe);
  // In a v03 record a CRC of 0 means that no sum is checked, and any other value must match. The
  // older v01 and v02 accept any number there, and v04 is refused even with 0.
  const Case cases[] = {
      {"v03", 0, true, ""},
      {"v03", right, true, ""},
      {"v03", right + 1, false, "Compare failed (EEPROM_CRC)."},
      {"v02", 12345, true, ""},
      {"v01", 7, true, ""},
      {"v04", 0, false, "Compare failed (EEPROM_version)."},
  };
  for (const Case& c : cases) {
    DeviceInformation r = good;
    // All four bytes are cleared and only three are copied, so the version text stays terminated.
    std::memset(r.EEPROM_version, 0, 4);
    std::memcpy(r.EEPROM_version, c.version, 3);
    r.EEPROM_CRC = c.crc;
    r.production = 77;  // tells a record taken over from the one left alone
    Store(u, r);
    // Resets the working record, whose production is then 0. After a refused read it must still be
    // 0, which shows that nothing was taken over from the unit.
    InitDeviceInformation_TarvixTools(0, 1, "123456");
    ErrorMessage_TarvixTools[0] = '\0';
    EXPECT_EQ(ReadDeviceInformation_TarvixTools(0), c.passes) << c.version << " " << c.crc;
    EXPECT_STREQ(ErrorMessage_TarvixTools, c.message);
    const DeviceInformation& w = qm::WorkingRecord_TarvixTools();
    EXPECT_EQ(w.production, c.passes ? 77 : 0);
    // For v01 and v02 the stored number is no checksum, so the read replaces it with the sum
    // calculated over the record as stored.
    if (c.passes && c.version[2] != '3') {
      EXPECT_EQ(w.EEPROM_CRC, qm::DeviceInformationChecksum(r));
    }
  }

  // A 12-character serial passes the driver but not the tools.
  DeviceInformation r = good;
  qm::TextToSerialDescriptor("ABC123456789", r.unit_serial_number);
  Store(u, r);
  EXPECT_FALSE(ReadDeviceInformation_TarvixTools(0));
  EXPECT_STREQ(ErrorMessage_TarvixTools, "Compare failed (unit_serial_number_2).");
}

TEST_F(TarvixToolsTest, FailedReadLeavesRecordAndMakesNoDebugCopy) {
  SimTarvixUnit* u = AddOpen();
  ASSERT_NE(u, nullptr);
  qm::SetDebugCopies_TarvixTools(true, 0);
  InitDeviceInformation_TarvixTools(0, 1, "123456");
  // With true the read itself fails; with false, as in the write tests below, it succeeds but
  // delivers differing data. The address lies 128 bytes into the record, so the fault hits a read
  // that has valid data before it.
  u->SetEepromReadFault(kDeviceInformationAddress + 128, true);
  EXPECT_FALSE(ReadDeviceInformation_TarvixTools(0));
  EXPECT_NE(ErrorMessage_TarvixTools[0], '\0');
  // The six characters given to InitDeviceInformation are padded with zeros to 15. Finding them
  // unchanged proves that the failed read did not touch the record.
  EXPECT_EQ(Serial(qm::WorkingRecord_TarvixTools()), "123456000000000");
  int32_t length = 0;
  EXPECT_FALSE(Lookup_IOBase(path("TarvixCalib_123456_000.txt").c_str(), 255, length));

  // A failed validation leaves a copy that names the operation and the message.
  u->SetEepromReadFault(-1, false);
  DeviceInformation r = Stored(u);
  std::memcpy(r.EEPROM_version, "v09", 3);
  Store(u, r);
  EXPECT_FALSE(ReadDeviceInformation_TarvixTools(0));
  // The copy is named after the serial just read from the unit, not after the 123456 still in the
  // working record. Its number is 000 because the failed read before it used none up.
  const std::string name = "TarvixCalib_" + Serial(r).substr(0, 6) + "_000.txt";
  EXPECT_NE(ReadFile(path(name)).find(
                "Function \"ReadDeviceInformation: Compare failed (EEPROM_version).\""),
            std::string::npos)
      << ReadFile(path(name));
}

TEST_F(TarvixToolsTest, DebugCopiesCountModuloThousandAndStayInTheFolder) {
  InitDeviceInformation_TarvixTools(0, 1, "../a/b");
  // Starting at 999 makes the successful read write copy 999, and the next copy wraps round to
  // 000.
  qm::SetDebugCopies_TarvixTools(true, 999);
  ASSERT_NE(AddOpen(), nullptr);
  ASSERT_TRUE(ReadDeviceInformation_TarvixTools(0));
  SetUnitSerialNumber_TarvixTools("../a/b");
  // Not written into a unit: the write fails, but the copy is made first.
  qm::WriteDeviceInformation_TarvixTools("Probe", 5);
  int32_t length = 0;
  const std::string serial = Serial(*&qm::WorkingRecord_TarvixTools());
  EXPECT_TRUE(Lookup_IOBase(path("TarvixCalib_000101_999.txt").c_str(), 255, length));
  // Characters that could lead out of the folder never reach the name.
  int32_t copies = 0;
  // A valid name has 26 characters: 12 for the prefix, 6 from the serial and 8 for "_000.txt". The
  // length is tested first because substr(18) throws on a name shorter than 18. The walk is
  // recursive and the parent folder is compared, so a copy that landed in a subfolder is not
  // counted, and one outside is never found; either way the count would be 0 instead of 1.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    copies += name.size() == 26 && name.rfind("TarvixCalib_", 0) == 0 &&
              name.substr(18) == "_000.txt" && e.path().parent_path() == dir_.path();
  }
  EXPECT_EQ(copies, 1);
}

TEST_F(TarvixToolsTest, WriteIsVerifiedAndRetried) {
  SimTarvixUnit* u = AddOpen();
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(ReadDeviceInformation_TarvixTools(0));
  // A reference to the tools' own record, so each change made through it is what the next write
  // sends.
  DeviceInformation& w = qm::WorkingRecord_TarvixTools();

  // A master's device serial follows its unit serial; a slave keeps its own.
  std::strcpy(w.device_serial_number, "999999999999999");
  w.input_calibration_scale[3] = 0.00031;
  ASSERT_TRUE(WriteDeviceInformation_TarvixTools(0));
  DeviceInformation s = Stored(u);
  EXPECT_STREQ(s.device_serial_number, Serial(s).c_str());
  EXPECT_EQ(s.input_calibration_scale[3], 0.00031);
  EXPECT_EQ(s.EEPROM_CRC, qm::DeviceInformationChecksum(s));
  EXPECT_EQ(std::strlen(s.write_date), 20u);
  // Index 1 of 2 units makes this record a slave's, so the same foreign device serial that was
  // replaced above must now survive the write.
  w.unit_index = 1;
  w.unit_count = 2;
  std::strcpy(w.device_serial_number, "999999999999999");
  ASSERT_TRUE(WriteDeviceInformation_TarvixTools(0));
  EXPECT_STREQ(Stored(u).device_serial_number, "999999999999999");

  // Every verify of the fifth block differs: six attempts of eight blocks.
  const int32_t before = EepromWrites(u);
  // Offset 4 * 64 = 256 is the start of the fifth of the record's eight blocks.
  u->SetEepromReadFault(kDeviceInformationAddress + 4 * 64, false);
  EXPECT_FALSE(WriteDeviceInformation_TarvixTools(0));
  EXPECT_STREQ(ErrorMessage_TarvixTools, "Compare failed (EEPROM_compare).");
  // An attempt writes the whole record before it compares, and a retry starts again from the first
  // block, which gives 48 writes rather than a few repeats of the bad block.
  EXPECT_EQ(EepromWrites(u) - before, 6 * 8);
}

TEST_F(TarvixToolsTest, CalibrationFileSavesLoadsAndChecks) {
  SimTarvixUnit* u = AddOpen();
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(ReadDeviceInformation_TarvixTools(0));
  DeviceInformation& w = qm::WorkingRecord_TarvixTools();
  w.input_calibration_scale[8] = 0.00031234;
  w.output_calibration_offset[4] = -0.0123;
  const DeviceInformation saved = w;

  // The default name comes from the open unit.
  ASSERT_TRUE(SaveCalibInfoAsASCII_TarvixTools(DefaultDir_IOBase, 255, true));
  const std::string file = path("TarvixCalib_000101.txt");
  const std::string text = ReadFile(file);
  ASSERT_NE(text.find("output_calibration_offset4"), std::string::npos) << text;

  // Calibration and unit count are spoiled first, so that the values compared below can only come
  // from the file.
  InitCalibInformation_TarvixTools();
  w.unit_count = 9;
  int32_t missing = -1;
  // The true asks for the identity check after the load as well; the loads below that pass false
  // test only the keys and the checksum.
  ASSERT_TRUE(LoadCalibInfoAsASCII_TarvixTools(file.c_str(), int(file.size()), true, missing));
  EXPECT_EQ(missing, 0);
  // Compared exactly, not with a tolerance: the text must carry enough digits to give back the
  // same double.
  EXPECT_EQ(w.input_calibration_scale[8], saved.input_calibration_scale[8]);
  EXPECT_EQ(w.output_calibration_offset[4], saved.output_calibration_offset[4]);
  EXPECT_EQ(w.unit_count, saved.unit_count);
  EXPECT_EQ(Serial(w), Serial(saved));

  // With overwrite FALSE an existing file is left as it was.
  w.output_calibration_offset[4] = 0.5;
  // Leaving the existing file alone counts as success.
  EXPECT_TRUE(SaveCalibInfoAsASCII_TarvixTools(file.c_str(), int(file.size()), false));
  EXPECT_EQ(ReadFile(file), text);

  auto write = [&](const std::string& content) {
    std::ofstream(file, std::ios::trunc) << content;
  };
  // Drops the lines that begin with the key and also the CRC line, so the caller must append a CRC
  // line of its own. The key is matched as a prefix; pass one that no other key begins with.
  auto without = [&](const std::string& key) {
    std::string t;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key, 0) != 0 && line.rfind("CRC", 0) != 0) t += line + "\n";
    return t;
  };
  // A missing key: the others are read, the load fails with the count.
  write(without("output_calibration_offset4") + "CRC 0\n");
  // Cleared so that the check below shows the other values were still read although the load
  // failed.
  w.input_calibration_scale[8] = 0;
  EXPECT_FALSE(LoadCalibInfoAsASCII_TarvixTools(file.c_str(), int(file.size()), false, missing));
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(w.input_calibration_scale[8], saved.input_calibration_scale[8]);

  // A changed value fails the checksum unless the CRC line holds 0.
  std::string edited = without("CRC");
  ASSERT_NE(text.find("CRC "), std::string::npos);
  const size_t at = edited.find("input_calibration_offset0 ");
  // Overwrites the last character of the value with 1 and keeps the line length. The CRC line
  // taken from the original text then no longer fits the content.
  edited.replace(edited.find('\n', at) - 1, 1, "1");
  const std::string crcLine = text.substr(text.find("CRC "));
  write(edited + crcLine);
  ErrorMessage_TarvixTools[0] = '\0';
  EXPECT_FALSE(LoadCalibInfoAsASCII_TarvixTools(file.c_str(), int(file.size()), false, missing));
  EXPECT_STREQ(ErrorMessage_TarvixTools, "CRC error.");
  write(edited + "CRC 0\n");
  EXPECT_TRUE(LoadCalibInfoAsASCII_TarvixTools(file.c_str(), int(file.size()), false, missing));

  // A bad identity in the file is refused after the load.
  std::string bad = without("CRC");
  // One letter of the description changes, and the CRC of 0 turns the checksum off, so only the
  // identity check can refuse this file.
  bad.replace(bad.find("ORLU Tarvix"), 4, "ORLV");
  write(bad + "CRC 0\n");
  EXPECT_FALSE(LoadCalibInfoAsASCII_TarvixTools(file.c_str(), int(file.size()), true, missing));
  EXPECT_STREQ(ErrorMessage_TarvixTools, "Compare failed (description).");
}

// The last digit of a serial gives the unit's role: 0 for a single unit, 1 for the master and 2
// for the slave of a pair. Joining therefore turns ...010 into ...011 and ...030 into ...032, and
// both units get the master's serial as device serial.
TEST_F(TarvixToolsTest, JoinTwoSingleUnitsThenSplitThem) {
  SimTarvixConfig a, b;
  a.UnitSerial = "000101010700010";
  b.UnitSerial = "000202010700030";
  SimTarvixUnit* master = rig.Add("A", a);
  SimTarvixUnit* slave = rig.Add("B", b);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(slave, nullptr);
  // The slave is powered on once the user was asked to.
  slave->SetPowerGate([] { return qm::AlertsShown().size() >= 2; });
  // The answers are queued in the order in which the prompts come up.
  qm::ScriptChoiceAnswer(3);  // OK
  qm::ScriptChoiceAnswer(3);  // Continue
  qm::ScriptChoiceAnswer(3);  // OK
  // Starts as true so that the false expected below must have been set by the call.
  bool cancelled = true;
  ASSERT_TRUE(DoJoinUnits_TarvixTools(cancelled, false)) << ErrorMessage_TarvixTools;
  EXPECT_FALSE(cancelled);
  const DeviceInformation m = Stored(master), s = Stored(slave);
  EXPECT_EQ(Serial(m), "000101010700011");
  EXPECT_EQ(Serial(s), "000202010700032");
  EXPECT_STREQ(m.device_serial_number, "000101010700011");
  EXPECT_STREQ(s.device_serial_number, "000101010700011");
  EXPECT_EQ(m.unit_count, 2);
  EXPECT_EQ(s.unit_count, 2);
  EXPECT_EQ(s.unit_index, 1);

  // After a power cycle the driver sees one device of two units.
  slave->SetPowerGate({});
  ASSERT_EQ(OpenDriver_TarvixInterface(), 0);
  int32_t devices = 0;
  ASSERT_TRUE(GetDeviceCount_TarvixTools(devices));
  EXPECT_EQ(devices, 1);
  ASSERT_EQ(Open_TarvixInterface(0, 0), 0);
  EXPECT_EQ(GetUnitCount_TarvixTools(), 2);

  ASSERT_TRUE(DoSplitUnits_TarvixTools(true)) << ErrorMessage_TarvixTools;
  for (SimTarvixUnit* u : {master, slave}) {
    const DeviceInformation r = Stored(u);
    // Index 14 is the last of the 15 digits, the one that holds the role.
    EXPECT_EQ(Serial(r)[14], '0');
    EXPECT_EQ(r.unit_count, 1);
    EXPECT_EQ(r.unit_index, 0);
    EXPECT_STREQ(r.device_serial_number, Serial(r).c_str());
  }
  // The driver is closed and opened again so that it looks at the rewritten records; only then
  // does the pair count as two devices.
  Close_TarvixInterface();
  ASSERT_EQ(OpenDriver_TarvixInterface(), 0);
  ASSERT_TRUE(GetDeviceCount_TarvixTools(devices));
  EXPECT_EQ(devices, 2);
}

TEST_F(TarvixToolsTest, JoinRefusesWhatItCannotPair) {
  bool cancelled = false;
  EXPECT_FALSE(DoJoinUnits_TarvixTools(cancelled, true));
  EXPECT_STREQ(ErrorMessage_TarvixTools, "Error: no devices to join!");
  Close_TarvixInterface();

  SimTarvixConfig a, b;
  a.UnitSerial = "000101010700010";
  b.UnitSerial = "000202010700030";
  ASSERT_NE(rig.Add("A", a), nullptr);
  SimTarvixUnit* second = rig.Add("B", b);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(DoJoinUnits_TarvixTools(cancelled, true));
  EXPECT_STREQ(ErrorMessage_TarvixTools, "Error: Remove all devices but the Master device!");
  Close_TarvixInterface();

  // Cancelling at the slave prompt writes nothing and is no failure.
  second->SetRefuseOpen(true);
  // Answer 1 is Cancel here, where the join test above uses 3 to go on.
  qm::ScriptChoiceAnswer(1);
  const std::vector<uint8_t> before = rig.units[0]->Eeprom();
  EXPECT_TRUE(DoJoinUnits_TarvixTools(cancelled, true));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(rig.units[0]->Eeprom(), before);
}

TEST_F(TarvixToolsTest, BuiltInImageIsABootImageWithItsStatedSum) {
  uint8_t* image = nullptr;
  int32_t size = 0, sum = 0, version = 0;
  Get_TarvixFirmware(image, size, sum, version);
  EXPECT_EQ(size, 6494);
  EXPECT_EQ(sum, 653233);
  EXPECT_EQ(version, 7);
  int64_t total = 0;
  for (int32_t i = 0; i < size; ++i) total += image[i];
  EXPECT_EQ(total, 653233);
  EXPECT_TRUE(qm::IsTarvixBootImage(image, size));
  // An image that is one byte short is refused, so the size has to agree with the records inside
  // it.
  EXPECT_FALSE(qm::IsTarvixBootImage(image, size - 1));
  // Header, then twelve records, the last starting the controller.
  EXPECT_EQ(std::vector<uint8_t>(image, image + 8),
            (std::vector<uint8_t>{0xC2, 0x47, 0x05, 0x31, 0x21, 0x00, 0x00, 0x41}));
  // Each record has a 4-byte head, a length word and an address word, both high byte first,
  // followed by its data. The low ten bits of the length word are the byte count, and the top bit
  // marks the last record. The sizes add up: 8 for the header, 12 * 4 for the heads, 6437 loaded
  // bytes and 1 byte in the last record make 6494.
  int32_t at = 8, records = 0, loaded = 0;
  while (at < size) {
    const int32_t word = (image[at] << 8) | image[at + 1];
    ++records;
    if (word & 0x8000) {
      EXPECT_EQ(word, 0x8001);
      EXPECT_EQ((image[at + 2] << 8) | image[at + 3], 0xE600);
    } else {
      loaded += word & 0x3FF;
    }
    at += 4 + (word & 0x3FF);
  }
  EXPECT_EQ(records, 12);
  EXPECT_EQ(loaded, 6437);
}

TEST_F(TarvixToolsTest, OutdatedFirmwareIsReplacedFromTheImage) {
  SimTarvixConfig c;
  c.RecordFirmware = 6;
  SimTarvixUnit* u = rig.Add("S", c);
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(OpenLayer());
  EXPECT_TRUE(FirmwareNeedsUpdating_TarvixTools());
  char message[256] = "";
  bool powerCycle = false;
  // False does not mean failure here: true is returned only when there was nothing to do. After
  // false, powerCycle tells a finished update (true) from a failed one (false), and the message
  // gives the details.
  EXPECT_FALSE(UpdateFirmware_TarvixTools(message, 255, powerCycle));
  EXPECT_STREQ(message, "Tarvix Firmware has been updated.");
  EXPECT_TRUE(powerCycle);
  const std::vector<uint8_t> e = u->Eeprom(), image = Image();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), e.begin()));
  // The image is written in whole 64-byte blocks: 6494 bytes take 102 blocks, or 6528 bytes, and
  // the 34 bytes left over are filled with zeros.
  EXPECT_EQ(e[6494], 0);
  const DeviceInformation r = Stored(u);
  EXPECT_EQ(r.firmware, 7);
  EXPECT_EQ(Serial(r), "000101000700010");
  EXPECT_EQ(r.pipeline_length, 0);
  EXPECT_EQ(Status_ITC(), 0);  // shut down after the update

  // Current now: nothing to do.
  ASSERT_TRUE(OpenLayer());
  EXPECT_FALSE(FirmwareNeedsUpdating_TarvixTools());
  EXPECT_TRUE(UpdateFirmware_TarvixTools(message, 255, powerCycle));
  EXPECT_STREQ(message, "");
  EXPECT_FALSE(powerCycle);
}

TEST_F(TarvixToolsTest, OldLayoutGetsOnlyTheRecordUpdate) {
  SimTarvixUnit* u = rig.Add("S");
  ASSERT_NE(u, nullptr);
  DeviceInformation r = Stored(u);
  std::memcpy(r.EEPROM_version, "v01", 3);
  // Sizes that differ from the current 262136, so that the record update has something visible to
  // correct.
  r.input_fifo_size = r.output_fifo_size = 16384;
  Store(u, r);
  const std::vector<uint8_t> before = u->Eeprom();
  ASSERT_TRUE(OpenLayer());
  char message[256] = "";
  bool powerCycle = false;
  EXPECT_FALSE(UpdateFirmware_TarvixTools(message, 255, powerCycle));
  EXPECT_STREQ(message, "Tarvix EEPROM has been updated.");
  EXPECT_TRUE(powerCycle);
  const DeviceInformation s = Stored(u);
  EXPECT_STREQ(s.EEPROM_version, "v03");
  EXPECT_EQ(s.input_fifo_size, 262136);
  EXPECT_EQ(s.output_fifo_size, 262136);
  const std::vector<uint8_t> after = u->Eeprom();
  // 6528 bytes are the 102 blocks a firmware image would occupy. They stay as they were, so only
  // the record was written.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 6528, after.begin()));
}

TEST_F(TarvixToolsTest, DamagedImageOrOtherInterfaceWritesNothing) {
  // No interface open: nothing to check.
  char message[256] = "x";
  bool powerCycle = true;
  EXPECT_FALSE(FirmwareNeedsUpdating_TarvixTools());
  EXPECT_TRUE(UpdateFirmware_TarvixTools(message, 255, powerCycle));
  EXPECT_STREQ(message, "");
  EXPECT_FALSE(powerCycle);

  SimTarvixConfig c;
  c.RecordFirmware = 5;
  SimTarvixUnit* u = rig.Add("S", c);
  ASSERT_NE(u, nullptr);
  // While a file of this name is in the folder, the check reports no update although v5 is older
  // than v7. It is removed again before the update itself is tried.
  std::ofstream(path("TarvixAutoFirmware.Off")) << "\n";
  ASSERT_TRUE(OpenLayer());
  EXPECT_FALSE(FirmwareNeedsUpdating_TarvixTools());
  std::remove(path("TarvixAutoFirmware.Off").c_str());

  uint8_t* image = nullptr;
  int32_t size = 0, sum = 0, version = 0;
  Get_TarvixFirmware(image, size, sum, version);
  // Flips one bit in the built-in image so that its sum no longer matches. The image is shared by
  // all tests in the process, so the same bit is flipped back directly after the call, before any
  // check.
  image[100] ^= 0x40;
  const std::vector<uint8_t> before = u->Eeprom();
  EXPECT_FALSE(UpdateFirmware_TarvixTools(message, 255, powerCycle));
  image[100] ^= 0x40;
  EXPECT_STREQ(message,
               "Tarvix firmware version v5 < current version v7: CRC of stored firmware incorrect!");
  EXPECT_FALSE(powerCycle);
  EXPECT_EQ(u->Eeprom(), before);
}

TEST_F(TarvixToolsTest, FailedImageWriteIsRetriedThenTheBootBlockZeroed) {
  SimTarvixConfig c;
  c.RecordFirmware = 6;
  SimTarvixUnit* u = rig.Add("S", c);
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(OpenLayer());
  // Every compare of the image's fourth block will differ, while the writes themselves go through.
  u->SetEepromReadFault(3 * 64, false);
  const int32_t before = EepromWrites(u);
  char message[256] = "";
  bool powerCycle = false;
  EXPECT_FALSE(UpdateFirmware_TarvixTools(message, 255, powerCycle));
  EXPECT_STREQ(message, "Compare failed (EEPROM_compare).");
  // Six attempts of 102 blocks and one more write, 613 in all. The last one zeroes the first
  // block, where the boot header stands, so the unit is not left with a valid header in front of
  // an image that failed its compare.
  EXPECT_EQ(EepromWrites(u) - before, 6 * 102 + 1);
  const std::vector<uint8_t> e = u->Eeprom();
  EXPECT_EQ(std::vector<uint8_t>(e.begin(), e.begin() + 64), std::vector<uint8_t>(64, 0));
  // The record still says 6, as the new version is entered only once the image has been verified.
  EXPECT_EQ(Stored(u).firmware, 6);
}

TEST_F(TarvixToolsTest, FirmwareFileIsCheckedBeforeItIsWritten) {
  SimTarvixUnit* u = AddOpen();
  ASSERT_NE(u, nullptr);
  const std::vector<uint8_t> image = Image();
  // Builds a firmware file with a valid header, then flips one bit at the given offset, or none
  // for -1. The flip comes after the header is made; otherwise the sum would cover the changed
  // byte and match. All calls write the same fw.bin, so a returned path stands for the latest
  // content only.
  auto file = [&](const char* name, const std::vector<uint8_t>& data, int16_t corrupt) {
    std::vector<uint8_t> block(size_t(HeaderSize_SingleBlockFile) + data.size());
    std::copy(data.begin(), data.end(), block.begin() + HeaderSize_SingleBlockFile);
    MakeHeader_SingleBlockFile(name, int(std::strlen(name)), block.data(), int32_t(data.size()),
                               int32_t(block.size()), 6);
    if (corrupt >= 0) block[size_t(corrupt)] ^= 1;
    const std::string p = path("fw.bin");
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    return p;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int16_t corrupt;
    const char* message;
  };
  const std::vector<uint8_t> notBoot(300, 0x11);
  // Each row breaks one thing: the name in the header, a byte after the sum was taken, the boot
  // format of the data, and the size. The last file is 51201 bytes long with its header included.
  const Case cases[] = {
      {"Other-Firmware", image, -1, "Not a firmware file."},
      {"Tarvix-Firmware", image, 400, "CRC error in firmware header."},
      {"Tarvix-Firmware", notBoot, -1, "Not a firmware file."},
      {"Tarvix-Firmware", std::vector<uint8_t>(51201 - HeaderSize_SingleBlockFile, 0), -1,
       "Temp. Buffer too small."},
  };
  const std::vector<uint8_t> before = u->Eeprom();
  for (const Case& c : cases) {
    const std::string p = file(c.name, c.data, c.corrupt);
    EXPECT_FALSE(WriteFirmware_TarvixTools(p.c_str(), int(p.size()), 0)) << c.message;
    EXPECT_STREQ(ErrorMessage_TarvixTools, c.message);
  }
  // A header older than the checksum passes the header check, but no firmware is written from
  // an unverified image.
  {
    const std::string old = file("Tarvix-Firmware", image, -1);
    // Opening for both input and output keeps the existing content, so only the two version bytes
    // at offset 18 change.
    std::fstream f(old, std::ios::in | std::ios::out | std::ios::binary);
    const char version[2] = {char(202), 0};
    f.seekp(18);
    f.write(version, 2);
    // Closing flushes the change to disk before the tool reads the file.
    f.close();
    EXPECT_FALSE(WriteFirmware_TarvixTools(old.c_str(), int(old.size()), 0));
    EXPECT_STREQ(ErrorMessage_TarvixTools, "Error in firmware header.");
  }
  EXPECT_EQ(u->Eeprom(), before);

  const std::string p = file("Tarvix-Firmware", image, -1);
  // With -1 the version comes from the file's header. The built-in image states version 7, so the
  // 6 found in the record can only be the kind that was passed to MakeHeader_SingleBlockFile.
  ASSERT_TRUE(WriteFirmware_TarvixTools(p.c_str(), int(p.size()), -1)) << ErrorMessage_TarvixTools;
  const std::vector<uint8_t> e = u->Eeprom();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), e.begin()));
  EXPECT_EQ(Stored(u).firmware, 6);  // the header's kind is the version
}

TEST_F(TarvixToolsTest, CalibratingAnInputAgainstAnOutput) {
  ASSERT_NE(rig.Add("S"), nullptr);
  ASSERT_TRUE(OpenLayer());
  ASSERT_TRUE(ReadDeviceInformation_TarvixTools(0));
  DeviceInformation& w = qm::WorkingRecord_TarvixTools();
  // An implausible stored scale is reset before the measurement corrects it.
  w.input_calibration_scale[0] = 0.001;
  w.input_calibration_offset[0] = -0.2;
  double factor = 0, offset = 0;
  // The simulated clock advances by itself only during the calibration call and is stopped again
  // before the checks.
  rig.clock.SetAutoStep(1'000'000);
  CalibAD_TarvixTools(0, 0, 0, factor, offset);
  rig.clock.SetAutoStep(0);
  EXPECT_NEAR(factor, 1.0, 1e-4);
  EXPECT_NEAR(offset, 0.0, 0.001);
  // The result is the nominal scale 0.0003125 times the measured factor. Had the stored 0.001 been
  // kept as the base, it would be about 3.2 times as large.
  EXPECT_NEAR(w.input_calibration_scale[0], 0.0003125 * factor, 1e-12);
  double scale = 0, backEndOffset = 0;
  // The new scale must have reached the interface too, not just the working record.
  GetAdcScale_TarvixInterface(0, 0, scale, backEndOffset);
  EXPECT_EQ(scale, w.input_calibration_scale[0]);
}

TEST_F(TarvixToolsTest, ChannelsMapToLayerChannelsAndRecordIndices) {
  struct Case {
    int32_t unit, channel, layer, index;
  };
  // The second unit's inputs follow the first unit's eight, so its channel 3 becomes layer channel
  // 8 + 3 = 11. Channel 18 moves up by only 3, to 21. The record index does not depend on the
  // unit: channel 18 uses index 8 in both.
  const Case adcs[] = {{0, 3, 3, 3}, {1, 3, 11, 3}, {0, 18, 18, 8}, {1, 18, 21, 8}, {1, 7, 15, 7}};
  for (const Case& c : adcs) {
    int32_t layer = -1, index = -1;
    qm::MapAdc_TarvixTools(c.unit, c.channel, layer, index);
    EXPECT_EQ(layer, c.layer) << c.unit << " " << c.channel;
    EXPECT_EQ(index, c.index);
  }
  // Outputs work the same way with four per unit: channel 2 of the second unit becomes 4 + 2 = 6,
  // and channel 10 moves up by 3 to 13, with index 4 in either unit.
  const Case dacs[] = {{0, 2, 2, 2}, {1, 2, 6, 2}, {0, 10, 10, 4}, {1, 10, 13, 4}};
  for (const Case& c : dacs) {
    int32_t layer = -1, index = -1;
    qm::MapDac_TarvixTools(c.unit, c.channel, layer, index);
    EXPECT_EQ(layer, c.layer) << c.unit << " " << c.channel;
    EXPECT_EQ(index, c.index);
  }
  EXPECT_FALSE(InitializeEEPROM_TarvixTools(0, 0, 0, 0));
  EXPECT_STREQ(ErrorMessage_TarvixTools, "Function requires \"Windows\".");
  // Start is called first to show that it leaves both states false: no upload runs, and none is
  // reported as done.
  FPGA_Upload_Start_TarvixTools();
  EXPECT_FALSE(FPGA_Upload_Running_TarvixTools());
  EXPECT_FALSE(FPGA_Upload_Done_TarvixTools());
}

}  // namespace
