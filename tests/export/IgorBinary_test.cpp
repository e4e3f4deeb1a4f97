// Igor binary waves: version 2 written whole, converted and extended, version 5 matrices built
// column by column, the samples read back in either byte order, legal names and the path
// command. Every file written is also read by tests/tools/ibw_read.py, a reader written from the
// published wave format, which checks each header field, the checksum and the samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "ExportReaders.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "IgorBinary.h"
#include "TempDir.h"

namespace {

using qm::test::IbwFields;
using qm::test::JsonNumbers;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

template <class T> std::string Bytes(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}
// The copy through memcpy allows offsets that are not aligned for T, such as the 4-byte count at
// 58 or the size at 2. Nothing checks the range: offset plus sizeof(T) must lie within the string.
template <class T> T At(const std::string& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}
// Adds the 16-bit words modulo 65536. A header whose checksum word balances the others sums to 0,
// which is what the callers expect. The count must be even and no larger than the string, because
// the loop reads two bytes at a time.
uint16_t WordSum(const std::string& bytes, size_t count) {
  uint16_t sum = 0;
  for (size_t i = 0; i < count; i += 2) sum = uint16_t(sum + At<uint16_t>(bytes, i));
  return sum;
}

// The byte checks run on any machine, while the checks through the independent reader depend on
// python3. The tests therefore look at the size, checksum and raw fields first and at the reader's
// fields afterwards.
class IgorBinaryTest : public ::testing::Test {
 protected:
  // The alert list is shared by the whole program. Resetting it here lets a test count its own
  // alerts, as the refusal test does when it expects exactly two.
  void SetUp() override {
    InitModule_Buffer();
    qm::ResetAlertScript();
    reader = qm::test::HaveIbwReader();
  }
  std::string File(const std::string& name) { return dir.file(name); }

  // The independent reader's fields of a file; an empty map when python3 is missing.
  IbwFields Read(const std::string& path) {
    // With python3 missing the map is empty, so a caller has to test the reader flag before it
    // compares fields, or each lookup would give an empty string.
    if (!reader) return {};
    IbwFields f = qm::test::ReadIbw(path);
    EXPECT_EQ(f.count("error"), 0u) << path << ": " << f["error"];
    return f;
  }
  // The ASSERT leaves this helper at the first missing field, not the calling test. Fields that
  // are lists, such as padding, are checked element by element.
  static void ExpectZero(const IbwFields& f, std::initializer_list<const char*> names) {
    for (const char* n : names) {
      ASSERT_TRUE(f.count(n)) << n;
      for (double v : JsonNumbers(f.at(n))) EXPECT_EQ(v, 0.0) << n;
    }
  }
  // A version 2 wave as the published format describes it.
  void ExpectWave(const std::string& path, int type, const std::string& name,
                  const std::string& dataUnits, const std::string& xUnits, double xStep,
                  const std::vector<double>& data, int bytesPerPoint) {
    const std::string bytes = ReadFileBytes(path);
    // 126 bytes stand before the samples and 16 bytes of padding behind them. Four floats give 142
    // + 16 = 158 bytes.
    ASSERT_EQ(bytes.size(), 142 + data.size() * size_t(bytesPerPoint));
    // The checksum covers 142 bytes: the 126 before the samples and the first 16 bytes of the
    // samples themselves. That is why a wave needs at least 16 bytes of data.
    EXPECT_EQ(WordSum(bytes, 142), 0);
    if (!reader) return;
    IbwFields f = Read(path);
    EXPECT_EQ(f["version"], "2");
    // The fields hold JSON text as the reader printed it, so strings are compared with their
    // quotes and a non-ASCII character in its escaped form.
    EXPECT_EQ(f["byteorder"], "\"little\"");
    EXPECT_EQ(f["checksum_ok"], "true");
    EXPECT_EQ(f["data_bytes_match"], "true");
    EXPECT_EQ(f["trailing_bytes"], "0");
    // The stored size leaves out the 16 bytes of padding: for four floats it is 126 + 16 = 142,
    // while the file has 158 bytes.
    EXPECT_EQ(std::stol(f["wfmSize"]), 126 + long(data.size()) * bytesPerPoint);
    EXPECT_EQ(f["type"], std::to_string(type));
    EXPECT_EQ(f["bname"], "\"" + name + "\"");
    EXPECT_EQ(f["dataUnits"], "\"" + dataUnits + "\"");
    EXPECT_EQ(f["xUnits"], "\"" + xUnits + "\"");
    EXPECT_EQ(f["npnts"], std::to_string(data.size()));
    EXPECT_EQ(std::stod(f["hsA"]), xStep);
    ExpectZero(f, {"noteSize", "pictSize", "next", "whVersion", "srcFldr", "fileName",
                   "aModified", "hsB", "wModified", "swModified", "fsValid", "topFullScale",
                   "botFullScale", "useBits", "kindBits", "formula", "depID", "creationDate",
                   "platform", "wUnused", "modDate", "waveNoteH", "padding"});
    // The name field holds the name and zeros behind it.
    const std::vector<double> field = JsonNumbers(f["bname_bytes"]);
    for (size_t k = name.size(); k < field.size(); ++k) EXPECT_EQ(field[k], 0.0);
    const std::vector<double> read = JsonNumbers(f["data"]);
    ASSERT_EQ(read.size(), data.size());
    // NaN compares unequal to itself, so an expected NaN needs its own test.
    for (size_t k = 0; k < data.size(); ++k)
      if (std::isnan(data[k]))
        EXPECT_TRUE(std::isnan(read[k])) << k;
      else
        EXPECT_EQ(read[k], data[k]) << k;
  }

  qm::test::TempDir dir;
  bool reader = false;
};

TEST_F(IgorBinaryTest, VersionTwoWavesOfEachKind) {
  // The test goes on without python3, because ExpectWave still checks the file size and the
  // checksum before it returns.
  if (!reader) std::fprintf(stderr, "python3 missing: waves checked without ibw_read.py\n");
  const std::vector<float> four = {1.5f, -2.0f, 3.25f, 1e-12f};
  const std::string f4 = File("four.ibw");
  // The two kinds are those of the samples in memory and in the file. The flag after them marks
  // complex points, and the last one asks for appending. The x unit comes before the data unit
  // here, while ExpectWave takes them the other way round. Four floats are 16 bytes, the smallest
  // wave accepted.
  ASSERT_TRUE(WriteWave_IgorBinary(four.data(), 4, RealWave_IgorBinary, RealWave_IgorBinary,
                                   false, 1e-4, "s", "A", "Four", f4.c_str(), false));
  EXPECT_EQ(ReadFileBytes(f4).size(), 158u);
  // The last value is expected as the double of the float 1e-12f, since the nearest float is not
  // exactly 1e-12.
  ExpectWave(f4, 2, "Four", "A", "s", 1e-4, {1.5, -2.0, 3.25, double(1e-12f)}, 4);

  // Two doubles again make the minimum of 16 bytes. The second value lies outside the range of a
  // float, so a detour through float would show.
  const std::vector<double> two = {0.1, -7e300};
  const std::string f2 = File("two.ibw");
  ASSERT_TRUE(WriteWave_IgorBinary(two.data(), 2, LRealWave_IgorBinary, LRealWave_IgorBinary,
                                   false, 2.0, "Hz", "V", "Two", f2.c_str(), false));
  ExpectWave(f2, 4, "Two", "V", "Hz", 2.0, two, 8);

  // Only the first 4 bytes of each unit and 18 characters of the name are stored.
  const std::vector<int16_t> eight = {0, 1, -1, 32767, -32768, 5, 6, 7};
  const std::string f8 = File("eight.ibw");
  ASSERT_TRUE(WriteWave_IgorBinary(eight.data(), 8, Int16Wave_IgorBinary, Int16Wave_IgorBinary,
                                   false, 1.0, "\xB5m", "Volt", "AbcdefghijklmnopqrstuvwxY",
                                   f8.c_str(), false));
  // The 25 characters of the name end at "r", the 18th. "Volt" fills its unit field completely,
  // with no zero behind it.
  ExpectWave(f8, 16, "Abcdefghijklmnopqr", "Volt", "\\u00b5m", 1.0,
             {0, 1, -1, 32767, -32768, 5, 6, 7}, 2);
  const std::string bytes = ReadFileBytes(f8);
  // The length is given explicitly because the expected text contains zeros, at which a plain C
  // string would end.
  EXPECT_EQ(bytes.substr(54, 4), std::string("\xB5m\0\0", 4));

  // An empty file name names the file after the wave, in the default folder.
  ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
  ASSERT_TRUE(WriteWave_IgorBinary(four.data(), 4, RealWave_IgorBinary, RealWave_IgorBinary,
                                   false, 1, "s", "A", "Named", "", false));
  // The default folder is state of the file module and not of the fixture, so it is replaced
  // before another test runs.
  SetDirectory_IOFiles("");
  EXPECT_TRUE(std::filesystem::exists(File("Named.ibw")));
}

TEST_F(IgorBinaryTest, RefusedWavesAlertAndLeaveTheFileAsItWas) {
  const std::string path = File("kept.ibw");
  WriteFileBytes(path, "an earlier wave");
  const std::vector<float> three = {1, 2, 3};
  // Three floats are 12 bytes, less than the 16 that the checksum takes from the samples.
  EXPECT_FALSE(WriteWave_IgorBinary(three.data(), 3, RealWave_IgorBinary, RealWave_IgorBinary,
                                    false, 1, "s", "A", "w", path.c_str(), false));
  EXPECT_EQ(qm::AlertsShown().back(), "Igor.WriteBinaryWave: too few points");
  // One 8-byte real is too few as well; a complex float point counts 8 bytes.
  EXPECT_FALSE(WriteWave_IgorBinary(three.data(), 1, LRealWave_IgorBinary, LRealWave_IgorBinary,
                                    false, 1, "s", "A", "w", path.c_str(), false));
  EXPECT_EQ(qm::AlertsShown().size(), 2u);
  // A complex float point holds two floats, so one point is 8 bytes and is refused like the single
  // double above.
  EXPECT_FALSE(WriteWave_IgorBinary(three.data(), 1, RealWave_IgorBinary, RealWave_IgorBinary,
                                    true, 1, "s", "A", "w", path.c_str(), false));
  // Neither value is a kind the writers know. Three points would be too few as floats as well, but
  // the alert expected here is the one about the type.
  for (WaveElementKind bad : {WaveElementKind(3), WaveElementKind(255)}) {
    EXPECT_FALSE(WriteWave_IgorBinary(three.data(), 3, bad, RealWave_IgorBinary, false, 1, "s",
                                      "A", "w", path.c_str(), false));
    EXPECT_EQ(qm::AlertsShown().back(), "Igor.WriteBinaryWave: incorrect data type");
    EXPECT_FALSE(Write2DimWaveHeader_IgorBinary(2, 2, bad, false, "m", "um", "A", 1, 1,
                                                path.c_str()));
    EXPECT_EQ(qm::AlertsShown().back(), "Igor.WriteBinaryWave: incorrect data type");
  }
  // Each refusal above named this existing file, so its old content shows that none of them had
  // opened it for overwriting.
  EXPECT_EQ(ReadFileBytes(path), "an earlier wave");
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "kept.ibw");
}

TEST_F(IgorBinaryTest, SamplesAreConvertedToTheStoredKind) {
  const std::vector<double> reals = {1.4, 1.5, -1.5, -2.6, 40000.0, -40000.0, NAN, 0.25};
  const std::string toInt = File("int.ibw");
  ASSERT_TRUE(WriteWave_IgorBinary(reals.data(), 8, LRealWave_IgorBinary, Int16Wave_IgorBinary,
                                   false, 1, "s", "A", "Int", toInt.c_str(), false));
  // Values are rounded to the nearest integer: 1.4 gives 1 and -2.6 gives -3. Those beyond 16 bits
  // stop at the limits, so 40000 becomes 32767 and -40000 becomes -32768. NaN is stored as 0.
  ExpectWave(toInt, 16, "Int", "A", "s", 1, {1, 2, -2, -3, 32767, -32768, 0, 0}, 2);

  const std::string toFloat = File("float.ibw");
  ASSERT_TRUE(WriteWave_IgorBinary(reals.data(), 8, LRealWave_IgorBinary, RealWave_IgorBinary,
                                   false, 1, "s", "A", "Flt", toFloat.c_str(), false));
  // The expected values go through float first, because 1.4 as a float differs from 1.4 as a
  // double. NaN stays NaN on this path.
  std::vector<double> asFloats;
  for (double r : reals) asFloats.push_back(double(float(r)));
  ExpectWave(toFloat, 2, "Flt", "A", "s", 1, asFloats, 4);

  const std::vector<int16_t> ints = {-3, 0, 3, 32767, -32768, 9, 8, 7};
  const std::string toDouble = File("double.ibw");
  ASSERT_TRUE(WriteWave_IgorBinary(ints.data(), 8, Int16Wave_IgorBinary, LRealWave_IgorBinary,
                                   false, 1, "s", "A", "Dbl", toDouble.c_str(), false));
  ExpectWave(toDouble, 4, "Dbl", "A", "s", 1, {-3, 0, 3, 32767, -32768, 9, 8, 7}, 8);
}

TEST_F(IgorBinaryTest, AppendingExtendsAVersionTwoWaveOfTheSameKind) {
  std::vector<float> first(1000), more(100);
  for (size_t i = 0; i < first.size(); ++i) first[i] = float(i) * 0.5f;
  for (size_t i = 0; i < more.size(); ++i) more[i] = -float(i);
  const std::string path = File("paged.ibw");
  ASSERT_TRUE(WriteWave_IgorBinary(first.data(), 1000, RealWave_IgorBinary, RealWave_IgorBinary,
                                   false, 0.001, "s", "pA", "Paged", path.c_str(), false));
  const std::string before = ReadFileBytes(path);
  // The step, units and name passed here differ on purpose. An append keeps those of the existing
  // header, which ExpectWave confirms below with 0.001, "pA", "s" and "Paged".
  ASSERT_TRUE(WriteWave_IgorBinary(more.data(), 100, RealWave_IgorBinary, RealWave_IgorBinary,
                                   false, 99, "V", "V", "Other", path.c_str(), true));
  const std::string after = ReadFileBytes(path);
  // 1100 floats take 4400 bytes, plus 142. The new samples start at 126 + 4000 = 4126, where the
  // old padding stood, and the padding follows the last sample again.
  ASSERT_EQ(after.size(), 4542u);
  // The size at offset 2 becomes 126 + 4400 = 4526 and the point count at offset 58 becomes 1100.
  // As both lie in the summed range, the checksum has to be renewed with them.
  EXPECT_EQ(At<int32_t>(after, 2), 4526);
  EXPECT_EQ(At<int32_t>(after, 58), 1100);
  // These 16 bytes are the first four samples, which belong to the checksum. The two comparisons
  // after this one cover the rest of the wave header around the count at 58 to 61.
  EXPECT_EQ(after.substr(126, 16), before.substr(126, 16));
  EXPECT_EQ(after.substr(16, 42), before.substr(16, 42));
  EXPECT_EQ(after.substr(62, 64), before.substr(62, 64));
  std::vector<double> all(first.begin(), first.end());
  all.insert(all.end(), more.begin(), more.end());
  ExpectWave(path, 2, "Paged", "pA", "s", 0.001, all, 4);

  // Nothing is appended to a missing file, another kind, a matrix, a damaged or a foreign file.
  EXPECT_FALSE(WriteWave_IgorBinary(more.data(), 100, RealWave_IgorBinary, RealWave_IgorBinary,
                                    false, 1, "", "", "", File("missing.ibw").c_str(), true));
  EXPECT_FALSE(std::filesystem::exists(File("missing.ibw")));
  // The header still promises 1100 points, but the file is 4 bytes shorter than they and the
  // padding need.
  std::string truncated = after.substr(0, after.size() - 4);
  std::string badSum = after;
  // Byte 70 lies within the 142 summed bytes, so one changed bit makes the sum differ from 0.
  badSum[70] ^= 1;
  std::string swapped = after;
  // Swapping the two version bytes turns 2 into 512 when read in this machine's order, as in a
  // file of the other byte order.
  std::swap(swapped[0], swapped[1]);
  const std::string matrix = File("matrix.ibw");
  ASSERT_TRUE(Write2DimWaveHeader_IgorBinary(2, 4, RealWave_IgorBinary, false, "M", "um", "A", 1,
                                             1, matrix.c_str()));
  const std::vector<double> asDoubles(100, 1.0);
  struct Case {
    const char* name;
    std::string bytes;
    WaveElementKind kind;
  } cases[] = {{"truncated", truncated, RealWave_IgorBinary},
               {"checksum", badSum, RealWave_IgorBinary},
               {"byte order", swapped, RealWave_IgorBinary},
               {"matrix", ReadFileBytes(matrix), RealWave_IgorBinary},
               {"other kind", after, LRealWave_IgorBinary}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = File(std::string("refused-") + c.name + ".ibw");
    WriteFileBytes(p, c.bytes);
    // The samples must match the kind: 100 doubles are 800 bytes, and the float vector holds 400.
    // Taking it for the double case would let a writer read past its end.
    const void* samples = c.kind == LRealWave_IgorBinary ? static_cast<const void*>(asDoubles.data())
                                                          : static_cast<const void*>(more.data());
    EXPECT_FALSE(WriteWave_IgorBinary(samples, 100, c.kind, c.kind, false, 1, "", "", "", p.c_str(),
                                      true));
    EXPECT_EQ(ReadFileBytes(p), c.bytes);
  }
}

TEST_F(IgorBinaryTest, MatricesAreBuiltColumnByColumnInAnyOrder) {
  std::vector<std::vector<double>> columns(3, std::vector<double>(10));
  // Each cell gets a value of its own, for example 203.5 for column 2, row 3, counted from 0. A
  // column written to the wrong place cannot pass unnoticed.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 10; ++r) columns[size_t(c)][size_t(r)] = c * 100 + r + 0.5;
  // 25 characters are more than the 18 a version 2 wave keeps, and the version 5 header stores
  // them all.
  const std::string name = "AVeryLongMatrixNameOf25Ch";
  // The header has to be written first: it creates a file of 384 bytes without samples, and the
  // columns are then put into it. Columns are numbered from 1 and take 10 * 8 = 80 bytes, so
  // column c starts at 384 + (c - 1) * 80.
  auto write = [&](const std::string& path, std::initializer_list<int> order) {
    ASSERT_TRUE(Write2DimWaveHeader_IgorBinary(3, 10, LRealWave_IgorBinary, false, name.c_str(),
                                               "\xB5m", "Ampere", 2.5, 0.125, path.c_str()));
    EXPECT_EQ(ReadFileBytes(path).size(), 384u);
    for (int c : order)
      ASSERT_TRUE(Append2DimWave_IgorBinary(columns[size_t(c - 1)].data(), c, 10, 8, path.c_str()));
  };
  const std::string a = File("a.ibw"), b = File("b.ibw");
  // Column 3 goes in first, at 384 + 160 = 544, beyond the end of the header-only file. Columns 1
  // and 2 then fill the gap, and the result must equal the file written in order.
  write(a, {3, 1, 2});
  write(b, {1, 2, 3});
  const std::string bytes = ReadFileBytes(a);
  ASSERT_EQ(bytes.size(), 624u);
  EXPECT_EQ(bytes, ReadFileBytes(b));
  // Here the checksum covers the 384 header bytes and no samples, unlike version 2, so the values
  // of the columns do not enter into it.
  EXPECT_EQ(WordSum(bytes, 384), 0);
  // The size counts from byte 64: 320 bytes of wave header and 240 of samples make 560, in a file
  // of 624 bytes.
  EXPECT_EQ(At<int32_t>(bytes, 4), 320 + 240);
  EXPECT_EQ(bytes.substr(92, 26), name + '\0');
  // The data unit keeps three characters and a closing zero in its four bytes, so "Ampere" becomes
  // "Amp". In version 2 the same four bytes hold four characters.
  EXPECT_EQ(bytes.substr(212, 4), std::string("Amp\0", 4));
  EXPECT_EQ(bytes.substr(216, 8), std::string("\xB5m\0\0\xB5m\0\0", 8));
  // Missing samples and a missing file are both refused, and the comparison after these calls
  // shows that the matrix has kept its bytes.
  EXPECT_FALSE(Append2DimWave_IgorBinary(nullptr, 1, 10, 8, a.c_str()));
  EXPECT_FALSE(Append2DimWave_IgorBinary(columns[0].data(), 1, 10, 8, File("none.ibw").c_str()));
  EXPECT_EQ(ReadFileBytes(a), bytes);
  // The skip comes after the byte checks, so a failure among them is still reported on a machine
  // without python3.
  if (!reader) GTEST_SKIP() << "python3 missing: the matrix is not read by ibw_read.py";
  IbwFields f = Read(a);
  EXPECT_EQ(f["version"], "5");
  EXPECT_EQ(f["checksum_ok"], "true");
  EXPECT_EQ(f["data_bytes_match"], "true");
  EXPECT_EQ(f["dims_match_npnts"], "true");
  EXPECT_EQ(f["trailing_bytes"], "0");
  EXPECT_EQ(f["wfmSize"], "560");
  EXPECT_EQ(f["npnts"], "30");
  EXPECT_EQ(f["type"], "4");
  EXPECT_EQ(f["whVersion"], "1");
  EXPECT_EQ(f["bname"], "\"" + name + "\"");
  // The header call takes columns before rows, 3 and 10, but the file lists the rows first, since
  // they run fastest. The step 2.5 belongs to the rows and 0.125 to the columns.
  EXPECT_EQ(f["nDim"], "[10, 3, 0, 0]");
  EXPECT_EQ(f["sfA"], "[2.5, 0.125, 0.0, 0.0]");
  EXPECT_EQ(f["dataUnits"], "\"Amp\"");
  EXPECT_EQ(f["dimUnits_bytes"], "[[181, 109, 0, 0], [181, 109, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]]");
  ExpectZero(f, {"formulaSize", "noteSize", "dataEUnitsSize", "dimEUnitsSize", "dimLabelsSize",
                 "sIndicesSize", "optionsSize1", "optionsSize2", "next", "creationDate",
                 "modDate", "dLock", "whpad1", "whpad2", "dFolder", "sfB", "fsValid", "whpad3",
                 "topFullScale", "botFullScale", "dataEUnits", "dimEUnits", "dimLabels",
                 "waveNoteH", "whUnused", "aModified", "wModified", "swModified", "useBits",
                 "kindBits", "formula", "depID", "whpad4", "srcFldr", "fileName", "sIndices"});
  // The samples lie column after column, so row r of column c is element c * 10 + r: element 23 is
  // column 2, row 3.
  const std::vector<double> data = JsonNumbers(f["data"]);
  ASSERT_EQ(data.size(), 30u);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 10; ++r) EXPECT_EQ(data[size_t(c * 10 + r)], columns[size_t(c)][size_t(r)]);
}

TEST_F(IgorBinaryTest, TheReaderTakesEitherByteOrderAndBoundsEveryCount) {
  std::vector<float> v(20);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(i) - 2.5f;
  const std::string native = File("native.ibw");
  ASSERT_TRUE(WriteWave_IgorBinary(v.data(), 20, RealWave_IgorBinary, RealWave_IgorBinary, false,
                                   1, "s", "A", "N", native.c_str(), false));
  // The same wave as a big-endian writer lays it out.
  std::string big = ReadFileBytes(native);
  // Reverses n bytes in place. It is applied to the version, the type at 16, the point count at 58
  // and each 4-byte sample from 126 on; the other header fields stay as they were.
  auto swap = [&](size_t at, size_t n) { std::reverse(big.begin() + long(at), big.begin() + long(at + n)); };
  swap(0, 2);
  swap(16, 2);
  swap(58, 4);
  for (size_t i = 0; i < 20; ++i) swap(126 + 4 * i, 4);
  const std::string swapped = File("big.ibw");
  WriteFileBytes(swapped, big);
  const std::string doubles = File("doubles.ibw");
  const std::vector<double> d(4, 1.0);
  ASSERT_TRUE(WriteWave_IgorBinary(d.data(), 4, LRealWave_IgorBinary, LRealWave_IgorBinary, false,
                                   1, "s", "A", "D", doubles.c_str(), false));
  std::string v3 = ReadFileBytes(native);
  v3[0] = 3;
  const std::string version3 = File("v3.ibw");
  WriteFileBytes(version3, v3);
  const std::string shortFile = File("short.ibw");
  // The header announces 20 points, but 19 samples are left and no padding.
  WriteFileBytes(shortFile, ReadFileBytes(native).substr(0, 126 + 4 * 19));
  std::string huge = ReadFileBytes(native);
  // The count is far beyond the 20 samples present, and times 4 bytes it no longer fits into 32
  // bits. The caller's limit decides the outcome: asking for up to 1 << 20 points runs past the
  // end of the file, asking for 20 succeeds.
  const int32_t lots = 0x7FFFFFF0;
  std::memcpy(&huge[58], &lots, 4);
  const std::string hugeFile = File("huge.ibw");
  WriteFileBytes(hugeFile, huge);

  // The results are -1 for a version other than 2, -2 for an unknown kind, -3 for a kind other
  // than the file's and -4 when there is no room for points. The limit cuts a longer wave without
  // an error: 7 of 20 points give result 0 and count 7.
  struct Case {
    std::string path;
    WaveElementKind kind;
    int32_t maxPoints;
    int32_t result;  // 1: a file error
    int32_t count;
  } cases[] = {{native, RealWave_IgorBinary, 100, 0, 20},
               {swapped, RealWave_IgorBinary, 100, 0, 20},
               {native, RealWave_IgorBinary, 7, 0, 7},
               {version3, RealWave_IgorBinary, 100, -1, 0},
               {native, 3, 100, -2, 0},
               {doubles, RealWave_IgorBinary, 100, -3, 0},
               {native, RealWave_IgorBinary, 0, -4, 0},
               {shortFile, RealWave_IgorBinary, 100, 1, 0},
               {hugeFile, RealWave_IgorBinary, 1 << 20, 1, 0},
               {hugeFile, RealWave_IgorBinary, 20, 0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " max " + std::to_string(c.maxPoints));
    FileHandle file{};
    // The second argument is the index of the last character of the path, not its length.
    ASSERT_TRUE(OpenIgorFile_IgorBinary(c.path.c_str(), int(c.path.size()) - 1, ReadMode_IOBase,
                                        file));
    // One element more than the limit, and at least two in all, so that a marker remains behind
    // the last point allowed. The samples run from -2.5 to 16.5 and cannot be mistaken for 99.
    std::vector<float> buffer(size_t(std::max(c.maxPoints, 1)) + 1, 99.0f);
    // Starting at -1 shows whether the reader sets the count on failure too, where 0 is expected.
    int32_t count = -1;
    const int32_t r = ReadIgorData_IgorBinary(file, buffer.data(), c.kind, c.maxPoints, count);
    Close_IOBytes(file);
    if (c.result == 1) {
      // File errors lie below -4, so they cannot be confused with the reader's own four codes.
      EXPECT_LT(r, -4);
    } else {
      EXPECT_EQ(r, c.result);
    }
    EXPECT_EQ(count, c.count);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(buffer[size_t(i)], v[size_t(i)]);
    // After a failed read the count is 0, so this looks at the first element: even the shortened
    // file must not leave a partial result there.
    EXPECT_EQ(buffer[size_t(count)], 99.0f);  // nothing behind the points read
  }
  FileHandle file{};
  int32_t count = 0;
  // The handle was never opened. The answer -4 shows that a null buffer is refused before the file
  // matters.
  EXPECT_EQ(ReadIgorData_IgorBinary(file, nullptr, RealWave_IgorBinary, 5, count), -4);
}

TEST_F(IgorBinaryTest, WaveNamesFollowOneRule) {
  // A leading digit gets "W" in front, while a leading "#" or byte B5 is replaced by "W". A
  // leading "$" turns into "_" and then gets the "W". Other signs become "_", short names are
  // filled with "x" to four characters, and an empty one becomes "Undefined". The B5 literal is
  // split because "A" would be read as a further hex digit.
  struct Case {
    const char* in;
    const char* out;
  } small[] = {{"", "Undefined"}, {"1abc", "W1abc"}, {"a", "axxx"},  {"#x.y", "Wx_y"},
               {"$abc", "W_abc"}, {"ab$c", "ab_c"},   {"I-mon", "I_mon"}, {"\xB5" "A", "WAxx"},
               {"Trace_1_2", "Trace_1_2"}};
  for (const Case& c : small) {
    char name[32] = {};
    std::strcpy(name, c.in);
    // The name is changed in place, and the result is its new length.
    EXPECT_EQ(CheckWaveName_IgorBinary(name), int32_t(std::strlen(c.out))) << c.in;
    EXPECT_STREQ(name, c.out) << c.in;
  }
  char full[32] = {};
  std::memset(full, 'a', 31);
  // The size of the array sets the limit: 31 characters in a 32-byte buffer are cut to 30. In the
  // 256-byte buffer below, the limit is 31 characters.
  EXPECT_EQ(CheckWaveName_IgorBinary(full), 30);
  char wide[256] = {};
  std::memset(wide, 'b', 40);
  EXPECT_EQ(CheckWaveName_IgorBinary(wide), 31);
  // A digit in front of a full buffer: "W" goes in, the end goes out.
  char digits[8] = "1234567";
  CheckWaveName_IgorBinary(digits);
  EXPECT_STREQ(digits, "W12345");
  char tiny[3] = "";
  CheckWaveName_IgorBinary(tiny);
  // "Undefined" is cut to its first letter, and the filling with "x" stops where the buffer ends.
  EXPECT_STREQ(tiny, "Ux");
}

TEST_F(IgorBinaryTest, ThePathCommandNamesTheFolderForIgor) {
  char line[256] = {};
  AppendGivenPath_IgorBinary("DataPath", "/Users/lab/Data/", line, true);
  // With true, slashes become backslashes, and each is doubled because it stands inside a quoted
  // Igor string. The line is written anew by every call, as the later ones show by reusing the
  // buffer.
  EXPECT_STREQ(line, "X NewPath /O/M=\"Select Data File Folder:\" DataPath "
                     "\"\\\\Users\\\\lab\\\\Data\\\\\"");
  AppendGivenPath_IgorBinary("P", "C:\\Data\\x", line, true);
  EXPECT_STREQ(line, "X NewPath /O/M=\"Select Data File Folder:\" P \"C:\\\\Data\\\\x\"");
  // The colon form of an existing folder: each folder followed by ":", the first one standing
  // for the volume.
  AppendGivenPath_IgorBinary("P", dir.path().c_str(), line, false);
  // The leading slash is dropped so that no colon comes first, and the added one gives the closing
  // colon: /tmp/x becomes tmp:x: in the command.
  std::string colon = dir.path().substr(1) + "/";
  for (char& c : colon)
    if (c == '/') c = ':';
  EXPECT_EQ(std::string(line), "X NewPath /O/M=\"Select Data File Folder:\" P \"" + colon + "\"");
  AppendGivenPath_IgorBinary("P", "/not/there/", line, false);
  EXPECT_STREQ(line, "X NewPath /O/M=\"Select Data File Folder:\" P \"not:there:\"");
  // A quote, an apostrophe, a tab or a line end in a folder name cannot end the command.
  AppendGivenPath_IgorBinary("P", "/tmp/a\"b\nX Kill'\t/", line, true);
  // The quote, apostrophe and tab get a backslash escape, and the line end is written as a
  // backslash and "l", so the folder stays within one string on one line.
  EXPECT_STREQ(line, "X NewPath /O/M=\"Select Data File Folder:\" P "
                     "\"\\\\tmp\\\\a\\\"b\\lX Kill\\'\\t\\\\\"");
  // A long folder is cut, the closing quote kept.
  char shortLine[60] = {};
  AppendGivenPath_IgorBinary("P", "/abcdefghijklmnopqrstuvwxyz/", shortLine, false);
  // 59 characters and the closing zero fill the 60 bytes. 45 characters come before the folder and
  // one quote after it, which leaves 13 for the folder itself.
  EXPECT_EQ(std::strlen(shortLine), 59u);
  EXPECT_EQ(shortLine[58], '"');
}

}  // namespace
