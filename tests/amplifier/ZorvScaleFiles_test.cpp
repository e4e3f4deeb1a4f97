// Scale and C-fast files: the layout at the stated offsets, both byte orders, the shorter
// bodies of older files and the refusals with their error numbers.
#include "ZorvScaleFiles.h"

#include <cstring>
#include <string>
#include <vector>

#include "GLP.h"
#include "RealTime.h"
#include "SingleBlockFile.h"
#include "ZorvAmpBase.h"
#include "ZorvError.h"
#include "ZorvScale.h"

#include <gtest/gtest.h>

namespace {

// Checks the writers and readers of the binary scale and C-fast files against byte offsets spelled
// out here, independently of the code under test. A scale test fills a record, the fixture's
// ScaleFile turns it into bytes, the free helpers pick values out of those bytes or reseal them,
// and Read takes them back into a fresh record. Both kinds of file have a 282-byte header with the
// body size at byte 26; a scale file keeps its checksum at byte 276. The connected serial number,
// the GLP switches and the error number are globals, so the fixture resets them before each test.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// Builds the word from single bytes, lowest first, so the result does not depend on the byte order
// of the machine; memcpy then reinterprets the bits without an aliasing violation or an alignment
// demand, which matters because many floats sit at offsets that are not multiples of four.
float F32(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t u = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                     uint32_t(b[at + 3]) << 24;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Sums the whole file, header included, but leaves out bytes 276 to 279. Those hold the checksum
// itself, so the sum is the same before and after it is stored.
uint32_t ByteSum(const std::vector<uint8_t>& b) {
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); ++i)
    if (i < 276 || i > 279) sum += b[i];
  return sum;
}
// Stores a fresh checksum after a test has altered bytes. A sum of 0x00012345 becomes 45 23 01 00
// in the little-endian form and 00 01 23 45 in the big-endian one.
void Seal(std::vector<uint8_t>& b, bool bigEndian = false) {
  const uint32_t sum = ByteSum(b);
  for (int i = 0; i < 4; ++i) b[276 + size_t(i)] = uint8_t(sum >> (bigEndian ? 24 - 8 * i : 8 * i));
}

class ZorvScaleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_RealTime();
    // With the checks off a stale checksum is accepted, so tests may edit bytes without resealing;
    // a test about checksums switches Check_GLP on itself.
    Check_GLP = false;
    Enforce_GLP = false;
    Error_ZorvError = 0;
    std::memset(SerialNumber_ZorvAmpBase, 0, sizeof SerialNumber_ZorvAmpBase);
    // The defaults leave SpareTable as it was, so the record is zeroed first to keep values of an
    // earlier test out of it.
    std::memset(&Scale_ZorvScale, 0, sizeof Scale_ZorvScale);
    LoadDefaults_ZorvScale();
  }
  // The switches are global and would otherwise stay on for whichever test runs next in this
  // process.
  void TearDown() override {
    Check_GLP = false;
    Enforce_GLP = false;
  }

  // A scale file of the given record, written with the given connected serial number.
  std::vector<uint8_t> ScaleFile(ScaleRecord s, const char* serial = "402117") {
    // The serial number in the file comes from this global and not from the record's own
    // SerialNumber, so it must be set before the writer runs. It stays set after the call.
    std::strcpy(SerialNumber_ZorvAmpBase, serial);
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    ScaleToFile_ZorvScaleFiles(s, buffer, length);
    // Copies the bytes out of the writer's buffer, so that a test can change, cut or extend its
    // file freely.
    return std::vector<uint8_t>(buffer, buffer + length);
  }

  // By default no amplifier is connected: an empty serial number and a zero letter, with which the
  // reader accepts any file's identity. The serial number and letter found in the file are dropped
  // here; a test that needs them calls the reader directly.
  bool Read(const std::vector<uint8_t>& file, ScaleRecord& s, const char* connected = "",
            char letter = 0) {
    char serial[16] = "";
    char fileLetter = 0;
    // The limit of 15 leaves the last byte of the 16-byte buffer for the terminator.
    return FileToScale_ZorvScaleFiles(file.data(), int32_t(file.size()), s, sizeof s, connected,
                                      letter, serial, 15, fileLetter);
  }
};

TEST_F(ZorvScaleFilesTest, AScaleFileRoundTripsAtItsOffsets) {
  ScaleRecord s = Scale_ZorvScale;
  s.Ranges[1].Gain = 4.99e8;
  s.Ranges[2].GainTrimDac = 1234;
  s.Filter2Vars[1].Part2Factor = 0.0123;
  s.CFastTaus[15] = 7.7e-6;
  s.StimDacScale = 0.3333333333;
  s.GLeakTable.Factors[1] = 9.5;
  s.VCStimDacOffset = -12;
  s.CCStimDacOffsets[3] = -7;
  s.MuxAdcOffset = 5;
  s.BoardVersion = 'Q';
  s.CCOffsetDacs[0] = 2001;
  s.VpOffsets[2] = -0.004;
  s.Filter2Kind = 2;
  s.SpareFlag = true;
  s.VmonX100Offset = 0.25;
  s.F2OffsetDacs[1] = 31;
  std::strcpy(s.Remark, "bench 3");
  s.RefGainTrimDac = -100;
  std::strcpy(s.CalibrationDate, "01-Jan-2001");  // files carry the date in their header

  // Eight digits are given on purpose: the body has room for six, at 1332 to 1337, so "402117" is
  // what must arrive there.
  const std::vector<uint8_t> file = ScaleFile(s, "40211799");
  // The 282-byte header plus a body of 2048 bytes.
  ASSERT_EQ(file.size(), 2330u);
  EXPECT_EQ(std::memcmp(file.data(), "Zorv-Scale", 11), 0);
  EXPECT_EQ(Le16(file, 18), 203);
  EXPECT_EQ(Le16(file, 20), 0);
  EXPECT_EQ(Le16(file, 22), 282);
  EXPECT_EQ(Le16(file, 26), 2048);
  EXPECT_EQ(uint32_t(file[276] | file[277] << 8 | file[278] << 16 | file[279] << 24),
            ByteSum(file));
  const size_t b = 282;
  // A range takes 24 bytes with its gain in the last four, so Ranges[1].Gain is at 24 + 20 = 44.
  EXPECT_FLOAT_EQ(F32(file, b + 24 + 20), 4.99e8f);
  EXPECT_EQ(Le16(file, b + 48 + 18), 1234);
  // A filter entry takes 10 bytes from 112 on: the HighQ byte, a zero byte and two floats. Entry 1
  // thus starts at 122 and its second float is at 128.
  EXPECT_FLOAT_EQ(F32(file, b + 122 + 6), 0.0123f);
  EXPECT_EQ(file[b + 122], 1);
  EXPECT_FLOAT_EQ(F32(file, b + 132 + 60), 7.7e-6f);
  // The default limit lies a hair above 4095 as a double; narrowed to a float it becomes exactly
  // 4095, which is also what the read below returns.
  EXPECT_FLOAT_EQ(F32(file, b + 250 + 68), 4095.0f);  // the 12-bit upper limit
  EXPECT_EQ(file[b + 1330], 'Q');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[b + 1332]), 6), "402117");
  EXPECT_EQ(Le16(file, b + 1414), 31);
  EXPECT_EQ(std::memcmp(&file[b + 1418], "bench 3", 8), 0);
  for (size_t i = 1398; i < 1414; ++i) EXPECT_EQ(file[b + i], 0) << "no date in a file body";
  // The last field, RefGainTrimDac, ends at 1436; the rest of the body is zero padding.
  for (size_t i = 1436; i < 2048; ++i) ASSERT_EQ(file[b + i], 0);

  ScaleRecord r{};
  ASSERT_TRUE(Read(file, r, "402117", 'Q'));
  // The date set in the record was not written to the body, so the reader has to fill
  // CalibrationDate from the header, which was written just now.
  char today[16];
  ToAltDate_RealTime(GetTime_RealTime(), today, false, false);
  EXPECT_STREQ(r.CalibrationDate, today);
  EXPECT_STREQ(r.SerialNumber, "402117");
  EXPECT_EQ(r.Ranges[1].Gain, double(4.99e8f));
  EXPECT_EQ(r.Ranges[2].GainTrimDac, 1234);
  // The file holds floats, so a value such as 0.0123 comes back as the nearest float widened to
  // double and differs from the literal. Values like 9.5 or 0.25 are exact in both and need no
  // such cast.
  EXPECT_EQ(r.Filter2Vars[1].Part2Factor, double(0.0123f));
  EXPECT_TRUE(r.Filter2Vars[1].HighQ);
  EXPECT_EQ(r.CFastTaus[15], double(7.7e-6f));
  EXPECT_EQ(r.StimDacScale, double(0.3333333333f));
  EXPECT_EQ(r.GLeakTable.Factors[1], 9.5);
  EXPECT_EQ(r.CSlowTable.Count, 31);
  EXPECT_EQ(r.CSlowTable.Offsets[31], 31 * 2048.0);
  EXPECT_EQ(r.CSlowTable.Upper, 4095.0);
  EXPECT_EQ(r.VCStimDacOffset, -12);
  EXPECT_EQ(r.CCStimDacOffsets[3], -7);
  EXPECT_EQ(r.MuxAdcOffset, 5);
  EXPECT_EQ(r.BoardVersion, 'Q');
  EXPECT_EQ(r.CCOffsetDacs[0], 2001);
  EXPECT_EQ(r.VpOffsets[2], double(-0.004f));
  EXPECT_EQ(r.Filter2Kind, 2);
  EXPECT_TRUE(r.SpareFlag);
  EXPECT_EQ(r.VmonX100Offset, 0.25);
  EXPECT_EQ(r.F2OffsetDacs[1], 31);
  EXPECT_STREQ(r.Remark, "bench 3");
  EXPECT_EQ(r.RefGainTrimDac, -100);

  // Writing what was read gives the same body: the walk is the same both ways.
  const std::vector<uint8_t> again = ScaleFile(r, "402117");
  // Only the bodies are compared, since the header carries the time of writing.
  EXPECT_TRUE(std::equal(file.begin() + 282, file.end(), again.begin() + 282));
}

// A writer of the other byte order: every multi-byte field and the checksum reversed.
// Every field of the record with a value of its own, found at its offset in the body and
// read back unchanged: a layout written from the table, field for field.
TEST_F(ZorvScaleFilesTest, EveryFieldSitsAtItsOffsetAndComesBack) {
  ScaleRecord s{};
  struct Field {
    size_t At;
    char Kind; // 'w' 16-bit word, 'i' signed 16-bit, 'b' byte, 'f' float of a double
    void* Where;
    std::string Name;
  };
  std::vector<Field> fields;
  // One counter runs through all helpers, so neighbouring fields of a kind differ and a swapped
  // pair shows up. In Ranges[0] the ten words get 1000 to 1009 and the gain, at n = 10, gets 1.25
  // * 13 = 16.25.
  int n = 0;
  auto word = [&](size_t at, uint16_t& f, std::string name) {
    f = uint16_t(1000 + n++);
    fields.push_back({at, 'w', &f, std::move(name)});
  };
  auto sword = [&](size_t at, int16_t& f, std::string name) {
    f = int16_t(-1 - n++);
    fields.push_back({at, 'i', &f, std::move(name)});
  };
  auto byte = [&](size_t at, uint8_t& f, std::string name) {
    // The modulo keeps the value within 2 to 201, so it fits a byte and is never mistaken for a
    // zero gap or a flag of 1.
    f = uint8_t(2 + n++ % 200);
    fields.push_back({at, 'b', &f, std::move(name)});
  };
  auto real = [&](size_t at, double& f, std::string name) {
    f = 1.25 * (n++ + 3); // exact as a float
    fields.push_back({at, 'f', &f, std::move(name)});
  };
  // An additive table takes 208 bytes in the file: two words, 32 codes, two limits, 32 offsets and
  // two words. CSlowTable at 250 therefore ends at 458, where GSeriesTable begins.
  auto add = [&](size_t at, AddLinType& t, const std::string& name) {
    word(at, t.Count, name + ".Count");
    word(at + 2, t.Index, name + ".Index");
    for (int i = 0; i < 32; ++i)
      word(at + 4 + 2 * size_t(i), t.Codes[i], name + ".Codes");
    real(at + 68, t.Upper, name + ".Upper");
    real(at + 72, t.Lower, name + ".Lower");
    for (int i = 0; i < 32; ++i)
      real(at + 76 + 4 * size_t(i), t.Offsets[i], name + ".Offsets");
    word(at + 204, t.Dac, name + ".Dac");
    word(at + 206, t.Code, name + ".Code");
  };
  // The multiplicative table has the same order with 16 entries, which makes 112 bytes: 458 + 112
  // = 570, the start of CFast1Table.
  auto mul = [&](size_t at, MulLinType& t, const std::string& name) {
    word(at, t.Count, name + ".Count");
    word(at + 2, t.Index, name + ".Index");
    for (int i = 0; i < 16; ++i)
      word(at + 4 + 2 * size_t(i), t.Codes[i], name + ".Codes");
    real(at + 36, t.Upper, name + ".Upper");
    real(at + 40, t.Lower, name + ".Lower");
    for (int i = 0; i < 16; ++i)
      real(at + 44 + 4 * size_t(i), t.Factors[i], name + ".Factors");
    word(at + 108, t.Dac, name + ".Dac");
    word(at + 110, t.Code, name + ".Code");
  };
  for (size_t k = 0; k < 3; ++k) {
    RangeVars& r = s.Ranges[k];
    const size_t at = 24 * k;
    const std::string name = "Ranges[" + std::to_string(k) + "]";
    word(at, r.TRangeSwitches, name + ".TRangeSwitches");
    word(at + 2, r.ProbeResistorSwitches, name + ".ProbeResistorSwitches");
    word(at + 4, r.ProbeOffsetDac, name + ".ProbeOffsetDac");
    word(at + 6, r.TFastDacs[0], name + ".TFastDacs[0]");
    word(at + 8, r.TFastDacs[1], name + ".TFastDacs[1]");
    word(at + 10, r.TSlowDacs[0], name + ".TSlowDacs[0]");
    word(at + 12, r.TSlowDacs[1], name + ".TSlowDacs[1]");
    word(at + 14, r.HFCompSwitches, name + ".HFCompSwitches");
    word(at + 16, r.HFCompDac, name + ".HFCompDac");
    word(at + 18, r.GainTrimDac, name + ".GainTrimDac");
    real(at + 20, r.Gain, name + ".Gain");
  }
  for (size_t i = 0; i < 4; ++i)
    real(72 + 4 * i, s.InjectionCaps[i], "InjectionCaps");
  for (size_t i = 0; i < 4; ++i)
    real(88 + 4 * i, s.CSlowRanges[i], "CSlowRanges");
  real(104, s.CCStimScales[0], "CCStimScales[0]");
  real(108, s.CCStimScales[1], "CCStimScales[1]");
  for (size_t k = 0; k < 2; ++k) {
    // Flags are set by hand and checked apart, because the helpers would store numbers other than
    // 0 and 1.
    s.Filter2Vars[k].HighQ = k == 1;
    real(112 + 10 * k + 2, s.Filter2Vars[k].Part1Factor, "Part1Factor");
    real(112 + 10 * k + 6, s.Filter2Vars[k].Part2Factor, "Part2Factor");
  }
  for (size_t i = 0; i < 16; ++i)
    real(132 + 4 * i, s.CFastTaus[i], "CFastTaus");
  real(196, s.CFastFactor, "CFastFactor");
  real(200, s.CSlowFactor, "CSlowFactor");
  real(204, s.GSeriesFactor, "GSeriesFactor");
  real(208, s.RsFactor, "RsFactor");
  real(212, s.RsFractionFactor, "RsFractionFactor");
  real(216, s.GLeakFactor, "GLeakFactor");
  real(220, s.StimScaleFactor, "StimScaleFactor");
  real(224, s.StimScaleOffset, "StimScaleOffset");
  real(228, s.VpOffsetFactor, "VpOffsetFactor");
  real(232, s.VpOffsetDacOffset, "VpOffsetDacOffset");
  real(236, s.StimDacScale, "StimDacScale");
  word(240, s.F2OffsetDacs[0], "F2OffsetDacs[0]");
  // Follows the word at 240 directly: the file packs its fields and does not align floats to four
  // bytes.
  real(242, s.SpareReal1, "SpareReal1");
  real(246, s.SpareReal2, "SpareReal2");
  add(250, s.CSlowTable, "CSlowTable");
  mul(458, s.GSeriesTable, "GSeriesTable");
  add(570, s.CFast1Table, "CFast1Table");
  add(778, s.CFast2Table, "CFast2Table");
  mul(986, s.RsTable, "RsTable");
  mul(1098, s.GLeakTable, "GLeakTable");
  mul(1210, s.SpareTable, "SpareTable");
  sword(1322, s.VCStimDacOffset, "VCStimDacOffset");
  sword(1324, s.CCStimDacOffsets[0], "CCStimDacOffsets[0]");
  sword(1326, s.CCStimDacOffsets[1], "CCStimDacOffsets[1]");
  sword(1328, s.MuxAdcOffset, "MuxAdcOffset");
  s.BoardVersion = 'Q';
  // The next six bytes, 1332 to 1337, belong to the serial number, which the writer takes from the
  // global and not from s.
  byte(1331, s.SpareByte, "SpareByte");
  for (size_t i = 0; i < 3; ++i)
    real(1338 + 4 * i, s.SpareFactors[i], "SpareFactors");
  word(1350, s.CCOffsetDacs[0], "CCOffsetDacs[0]");
  word(1352, s.CCOffsetDacs[1], "CCOffsetDacs[1]");
  word(1354, s.CCOffsetDacs[2], "CCOffsetDacs[2]");
  // Some arrays are split in the file. CCStimDacOffsets has its first two elements at 1324, the
  // third here and the fourth at 1416, so a loop with a fixed stride would hit other fields.
  sword(1356, s.CCStimDacOffsets[2], "CCStimDacOffsets[2]");
  for (size_t i = 0; i < 3; ++i)
    real(1358 + 4 * i, s.VpOffsets[i], "VpOffsets");
  real(1370, s.VmonX100Factor, "VmonX100Factor");
  for (size_t i = 0; i < 4; ++i)
    real(1374 + 4 * i, s.SpareReals[i], "SpareReals");
  byte(1390, s.Filter2Kind, "Filter2Kind");
  s.SpareFlag = true;
  word(1392, s.CCOffsetDacs[3], "CCOffsetDacs[3]");
  real(1394, s.VmonX100Offset, "VmonX100Offset");
  // The 16 bytes before this one, 1398 to 1413, are the place of the date, which stays zero in a
  // file.
  word(1414, s.F2OffsetDacs[1], "F2OffsetDacs[1]");
  sword(1416, s.CCStimDacOffsets[3], "CCStimDacOffsets[3]");
  std::strcpy(s.Remark, "rig 7, probe B");
  sword(1434, s.RefGainTrimDac, "RefGainTrimDac");

  const std::vector<uint8_t> file = ScaleFile(s);
  const size_t b = 282;
  for (const Field& f : fields) {
    SCOPED_TRACE(f.Name + " at " + std::to_string(f.At));
    switch (f.Kind) {
    case 'w':
      EXPECT_EQ(Le16(file, b + f.At), *static_cast<uint16_t*>(f.Where));
      break;
    case 'i':
      EXPECT_EQ(int16_t(Le16(file, b + f.At)), *static_cast<int16_t*>(f.Where));
      break;
    case 'b':
      EXPECT_EQ(file[b + f.At], *static_cast<uint8_t*>(f.Where));
      break;
    default:
      EXPECT_EQ(F32(file, b + f.At), float(*static_cast<double*>(f.Where)));
      break;
    }
  }
  EXPECT_EQ(file[b + 112], 0);
  EXPECT_EQ(file[b + 122], 1);
  // The byte after each HighQ flag is a gap and has to be written as zero.
  EXPECT_EQ(file[b + 113], 0);
  EXPECT_EQ(file[b + 123], 0);
  EXPECT_EQ(file[b + 1330], 'Q');
  EXPECT_EQ(file[b + 1391], 1);
  EXPECT_EQ(std::memcmp(&file[b + 1418], "rig 7, probe B", 15), 0);

  ScaleRecord r{};
  ASSERT_TRUE(Read(file, r, "402117", 'Q'));
  for (const Field& f : fields) {
    SCOPED_TRACE(f.Name + " at " + std::to_string(f.At));
    const auto* from = reinterpret_cast<const uint8_t*>(f.Where);
    // Finds the same member in r by its distance from the start of s. This is the offset in
    // memory, where reals are doubles, and not the offset f.At in the file.
    const auto* to = reinterpret_cast<const uint8_t*>(&r) + (from - reinterpret_cast<uint8_t*>(&s));
    switch (f.Kind) {
    case 'w':
    case 'i':
      EXPECT_EQ(std::memcmp(from, to, 2), 0);
      break;
    case 'b':
      EXPECT_EQ(*from, *to);
      break;
    default:
      // An exact comparison works because each real was chosen as a multiple of 1.25 that survives
      // the narrowing to float.
      EXPECT_EQ(*reinterpret_cast<const double*>(to), *static_cast<double*>(f.Where));
      break;
    }
  }
  EXPECT_FALSE(r.Filter2Vars[0].HighQ);
  EXPECT_TRUE(r.Filter2Vars[1].HighQ);
  EXPECT_TRUE(r.SpareFlag);
  EXPECT_EQ(r.BoardVersion, 'Q');
  EXPECT_STREQ(r.Remark, "rig 7, probe B");
}

TEST_F(ZorvScaleFilesTest, AFileFromABigEndianWriterIsReadSwapped) {
  // Switched on so that the read succeeds only if the checksum, too, is taken in the swapped
  // order.
  Check_GLP = true;
  std::vector<uint8_t> file = ScaleFile(Scale_ZorvScale);
  auto swap2 = [&](size_t at) { std::swap(file[at], file[at + 1]); };
  auto swap4 = [&](size_t at) {
    std::swap(file[at], file[at + 3]);
    std::swap(file[at + 1], file[at + 2]);
  };
  // Swaps the header's two words and then the header and body sizes. In the body only the fields
  // inspected below are swapped; the others stay little-endian, so nothing may be asserted about
  // them.
  swap2(18);
  swap2(20);
  swap4(22);
  swap4(26);
  const size_t b = 282;
  for (size_t r = 0; r < 3; ++r) {
    for (size_t i = 0; i < 20; i += 2) swap2(b + 24 * r + i);
    swap4(b + 24 * r + 20);
  }
  swap4(b + 228);  // VpOffsetFactor
  swap2(b + 250);  // C-slow table count
  for (size_t i = 0; i < 32; ++i) swap4(b + 250 + 76 + 4 * i);
  // The version 203 is 0x00CB; with its bytes exchanged a little-endian look gives 0xCB00.
  ASSERT_EQ(Le16(file, 18), 0xCB00);
  // Swapping does not change a sum of bytes, so it is only the order of the stored checksum that
  // differs from the original file.
  Seal(file, true);

  ScaleRecord r{};
  ASSERT_TRUE(Read(file, r)) << int(Error_ZorvError);
  EXPECT_EQ(r.Ranges[2].Gain, double(5.0e10f));
  EXPECT_EQ(r.Ranges[0].GainTrimDac, 3055);
  EXPECT_EQ(r.VpOffsetFactor, 10240.0);
  EXPECT_EQ(r.CSlowTable.Count, 31);
  EXPECT_EQ(r.CSlowTable.Offsets[30], 30 * 2048.0);
}

TEST_F(ZorvScaleFilesTest, OlderBodiesReadWithTheirGapsRepaired) {
  ScaleRecord s = Scale_ZorvScale;
  s.CCOffsetDacs[0] = 0;
  std::vector<uint8_t> file = ScaleFile(s);
  // A body of 1322 bytes ends right behind SpareTable (1210 + 112), so everything from
  // VCStimDacOffset on is absent. The size field must be cut to match, or the file would count as
  // shorter than its body.
  file.resize(282 + 1322);
  file[26] = uint8_t(1322 & 0xFF);
  file[27] = uint8_t(1322 >> 8);
  ScaleRecord r{};
  ASSERT_TRUE(Read(file, r));
  // Fields the short body lacks must get usable values: the factors 0.01 and 1.0, and mid-scale
  // 2048 for the last three offset DACs. The first offset DAC is left at zero.
  EXPECT_EQ(r.VmonX100Factor, 0.01);
  EXPECT_EQ(r.CCOffsetDacs[0], 0);
  EXPECT_EQ(r.CCOffsetDacs[1], 2048);
  EXPECT_EQ(r.CCOffsetDacs[2], 2048);
  EXPECT_EQ(r.CCOffsetDacs[3], 2048);
  for (double f : r.SpareFactors) EXPECT_EQ(f, 1.0);
  EXPECT_EQ(r.SpareTable.Count, s.SpareTable.Count);
}

TEST_F(ZorvScaleFilesTest, DamagedOrForeignFilesAreRefusedWithTheirNumbers) {
  const std::vector<uint8_t> good = ScaleFile(Scale_ZorvScale);
  // Applies one change to a fresh copy, so each case has a single defect and the good file stays
  // intact.
  auto with = [&](auto change) {
    std::vector<uint8_t> f = good;
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool check;
    uint8_t error;
  };
  // The unaccepted size is 0x0700 = 1792, less than the bytes present, so it is refused for the
  // value itself and not for missing data. The huge sizes set the top byte to 0x7F, which is still
  // positive as a signed 32-bit number but far beyond the end of the file.
  const Case cases[] = {
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 281), false, 16},
      {"shorter than its body", std::vector<uint8_t>(good.begin(), good.end() - 1), false, 16},
      {"body size not accepted", with([](auto& f) { f[26] = 0x00, f[27] = 0x07; }), false, 16},
      {"huge body size", with([](auto& f) { f[29] = 0x7F; }), false, 16},
      {"huge header size", with([](auto& f) { f[25] = 0x7F; }), false, 16},
      {"wrong name", with([](auto& f) { f[5] = 'C'; }), false, 17},
      {"wrong checksum", with([](auto& f) { f[282 + 100] ^= 1; }), true, 30},
  };
  for (const Case& c : cases) {
    Check_GLP = c.check;
    Error_ZorvError = 0;
    ScaleRecord r{};
    EXPECT_FALSE(Read(c.file, r)) << c.what;
    EXPECT_EQ(Error_ZorvError, c.error) << c.what;
  }
  // With the checks off a wrong checksum is accepted.
  Check_GLP = false;
  ScaleRecord r{};
  EXPECT_TRUE(Read(with([](auto& f) { f[282 + 100] ^= 1; }), r));
  // A destination smaller than the record is refused before anything is touched.
  char serial[8] = "";
  char letter = 0;
  // A marker value: finding 7 again after the refused call shows that the record was not written
  // to.
  r.Ranges[0].Gain = 7;
  EXPECT_FALSE(FileToScale_ZorvScaleFiles(good.data(), int32_t(good.size()), r, 100, "", 0,
                                          serial, 7, letter));
  EXPECT_EQ(Error_ZorvError, 15);
  EXPECT_EQ(r.Ranges[0].Gain, 7);
}

TEST_F(ZorvScaleFilesTest, SerialNumberAndBoardLetterMustMatchTheAmplifier) {
  ScaleRecord s = Scale_ZorvScale;
  s.BoardVersion = 'S';
  const std::vector<uint8_t> unnamed = ScaleFile(s, "");
  const std::vector<uint8_t> named = ScaleFile(s, "402117");
  // The cases show the rule: a file with a serial number must match the connected one, else error
  // 9, and its letter is then ignored. A file without one must match the letter, else error 10.
  // With no serial number connected, either is accepted.
  struct Case {
    const std::vector<uint8_t>* file;
    const char* connected;
    char letter;
    bool ok;
    uint8_t error;
  };
  const Case cases[] = {
      {&unnamed, "402117", 'Q', false, 10}, {&unnamed, "", 'Q', true, 0},
      {&unnamed, "402117", 'S', true, 0},   {&named, "402118", 'S', false, 9},
      {&named, "402117", 'Q', true, 0},     {&named, "", 'Q', true, 0},
  };
  for (const Case& c : cases) {
    Error_ZorvError = 0;
    ScaleRecord r{};
    char serial[16] = "";
    char letter = 0;
    EXPECT_EQ(FileToScale_ZorvScaleFiles(c.file->data(), int32_t(c.file->size()), r, sizeof r,
                                         c.connected, c.letter, serial, 15, letter),
              c.ok)
        << c.connected << c.letter;
    EXPECT_EQ(Error_ZorvError, c.error);
    // The file's letter is handed back on a refusal as well.
    EXPECT_EQ(letter, 'S');
  }
}

TEST_F(ZorvScaleFilesTest, ACFastFileRoundTripsAndRefusesALongerBody) {
  static CFastTable t, r;
  // Steps of a quarter are exact in a float, so the tables can be compared byte for byte; word 769
  // is 192.25 - 3 = 189.25.
  for (int32_t i = 0; i < CFastWords_ZorvScaleFiles; ++i) t.Words[i] = float(i) * 0.25f - 3.0f;
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  CFastToFile_ZorvScaleFiles(t, buffer, length);
  // The header's 282 bytes and 9228 bytes of body, which are 2307 floats.
  ASSERT_EQ(length, 9510);
  std::vector<uint8_t> file(buffer, buffer + length);
  EXPECT_EQ(std::memcmp(file.data(), "Zorv-CFast", 11), 0);
  EXPECT_FLOAT_EQ(F32(file, 282 + 4 * 769), 769 * 0.25f - 3.0f);
  ASSERT_TRUE(FileToCFast_ZorvScaleFiles(file.data(), length, r, sizeof r));
  EXPECT_EQ(std::memcmp(&t, &r, sizeof t), 0);

  // A shorter body leaves the missing words zero.
  std::vector<uint8_t> shorter(file.begin(), file.begin() + 282 + 400);
  // 400 bytes hold words 0 to 99. The destination still has the full table from the read before,
  // where word 100 was 22, so the zero below proves that the reader clears the rest.
  shorter[26] = uint8_t(400 & 0xFF);
  shorter[27] = uint8_t(400 >> 8);
  ASSERT_TRUE(FileToCFast_ZorvScaleFiles(shorter.data(), int32_t(shorter.size()), r, sizeof r));
  EXPECT_EQ(r.Words[99], t.Words[99]);
  EXPECT_EQ(r.Words[100], 0.0f);

  // The file grows along with its stated size, so the refusal is due to a body one byte too long
  // and not to missing data.
  file.push_back(0);
  file[26] = uint8_t(9229 & 0xFF);
  file[27] = uint8_t(9229 >> 8);
  EXPECT_FALSE(FileToCFast_ZorvScaleFiles(file.data(), int32_t(file.size()), r, sizeof r));
  EXPECT_EQ(Error_ZorvError, 16);
  // The size is still wrong here, yet error 17 is expected: the name is judged before the size.
  // The last call adds a destination one byte too small, and error 15 comes before both.
  file[5] = 'S';
  EXPECT_FALSE(FileToCFast_ZorvScaleFiles(file.data(), int32_t(file.size()), r, sizeof r));
  EXPECT_EQ(Error_ZorvError, 17);
  EXPECT_FALSE(FileToCFast_ZorvScaleFiles(file.data(), int32_t(file.size()), r, 9227));
  EXPECT_EQ(Error_ZorvError, 15);
}

}  // namespace
