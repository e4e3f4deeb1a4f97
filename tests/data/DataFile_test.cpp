#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "Bytes.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Strings.h"
#include <unistd.h>
#include "Pulsed.h"
#include "Setup.h"
#include "SimdLevel.h"
#include "StimBase.h"
#include "SystemServices.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_DataFile();
    qm::RestoreSystemCalls_IOBase();
    qm::ResetAlertScript();
    qm::console_record::Clear(); qm::ConsoleAlertLines().clear();
    tree = TreeHandle{};
    tree.NativeOrder = true;
    tree.Writable = true;
    savedState = State_StimBase;
    State_StimBase.CurrTree = &tree;
    State_StimBase.MaxSamplePoints = 100000;
    scratch.assign(16 * 100000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    State_StimBase.GLPMode = false;
    Settings_Setup.FileFlush = 0;
    Settings_Setup.MaxFileBytes = 0;
    heap = Create_Buffer("Traces", 2);
    path = dir.file("cell1.dat");
  }
  void TearDown() override {
    if (tree.DataFile.IsOpen) Close_IOBytes(tree.DataFile);
    if (tree.TempFile.IsOpen) Close_IOBytes(tree.TempFile);
    qm::RestoreSystemCalls_IOBase();
    State_StimBase = savedState;
  }
  void OpenNew() {
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, tree.DataFile));
    DataFileHeader h{};
    ASSERT_TRUE(WriteHeader_DataFile(h, tree.DataFile, true, false));
    tree.WritePosition = 256;
  }
  void OpenExisting() {
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase, tree.DataFile));
  }
  // A trace with n loaded samples i * 3 - 500 in its own buffer.
  TraceRecord MakeTrace(int32_t n, uint8_t format) {
    TraceRecord t{};
    t.DataFormat = format;
    t.DataFactor = 1.0;
    t.WorkFactor = 1.0;
    samples.emplace_back(size_t(n));
    for (int32_t i = 0; i < n; ++i) samples.back()[size_t(i)] = float(i * 3 - 500);
    t.DataBuffer = samples.back().data();
    t.LoadedPoints = n;
    t.DataPoints = n;
    return t;
  }
  bool Load(TraceRecord& t, int32_t maxPoints, int32_t first) {
    t.DataBuffer = nullptr;
    t.DataHeap = nullptr;
    t.BufferBytes = 0;
    return LoadRawTrace_DataFile(nullptr, &t, heap, maxPoints, first, true, false);
  }
  static std::vector<std::string>& AlertLines() { return qm::ConsoleAlertLines(); }

  qm::test::TempDir dir;
  std::string path;
  TreeHandle tree{};
  StateRecord savedState{};
  std::vector<uint8_t> scratch;
  std::vector<std::vector<float>> samples;
  BufferHandle heap = nullptr;
};

int32_t Int32At(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST_F(DataFileTest, NewHeaderIsPlainGenerationTwoVersion1000WithZeroGaps) {
  OpenNew();
  Close_IOBytes(tree.DataFile);
  std::string b = ReadFileBytes(path);
  ASSERT_EQ(b.size(), 256u);
  EXPECT_EQ(b.substr(0, 8), std::string("DAT1\0\0\0\0", 8));
  EXPECT_EQ(Int32At(b, 48), 0);                       // item count
  EXPECT_EQ(uint8_t(b[52]), IsLittleEndian() ? 1 : 0);
  EXPECT_EQ(uint8_t(b[53]), 2);                       // generation
  EXPECT_EQ(b[54], 0);
  EXPECT_EQ(b[55], 0);
  EXPECT_EQ(Int32At(b, 56), 1000);
  EXPECT_EQ(Int32At(b, 60), 0);                       // no checksum outside GLP mode
  for (size_t i = 224; i < 256; ++i) EXPECT_EQ(b[i], 0) << i;

  OpenExisting();
  DataFileHeader h{};
  ASSERT_TRUE(ReadHeader_DataFile(h, tree.DataFile, true, true));
  EXPECT_EQ(GetFileKind_DataFile(h.Signature), 2);
  EXPECT_EQ(h.HeaderVersion, 1000);
  EXPECT_EQ(StartPosition_DataFile(tree.DataFile), 256);
}

TEST_F(DataFileTest, KeepTimeKeepsTheCreationTime) {
  OpenNew();
  DataFileHeader h{};
  h.Time = 12345.0;
  ASSERT_TRUE(WriteHeader_DataFile(h, tree.DataFile, true, true));
  EXPECT_EQ(h.Time, 12345.0);
  ASSERT_TRUE(WriteHeader_DataFile(h, tree.DataFile, true, false));
  EXPECT_NE(h.Time, 12345.0);
}

TEST_F(DataFileTest, HeaderOfTheOtherByteOrderIsConverted) {
  // A "DAT2" bundle written by the other byte order with two items and version word 0.
  std::string b(256, '\0');
  std::memcpy(&b[0], "DAT2", 4);
  auto put = [&](size_t at, int32_t v) {
    v = SwappedInt32_Bytes(v);
    std::memcpy(&b[at], &v, 4);
  };
  put(48, 2);
  b[52] = IsLittleEndian() ? 0 : 1;
  put(64, 256);
  put(68, 1000);
  std::memcpy(&b[72], ".dat", 4);
  put(80, 1256);
  put(84, 77);
  std::memcpy(&b[88], ".pul", 4);
  put(96, 999);  // beyond the count: not converted
  WriteFileBytes(path, b + std::string(2000, 'x'));
  OpenExisting();
  DataFileHeader h{};
  ASSERT_TRUE(ReadHeader_DataFile(h, tree.DataFile, false, true));
  EXPECT_EQ(GetFileKind_DataFile(h.Signature), 3);
  EXPECT_EQ(h.Items, 2);
  EXPECT_EQ(h.HeaderVersion, 0);
  EXPECT_EQ(h.BundleItems[0].Start, 256);
  EXPECT_EQ(h.BundleItems[1].Length, 77);
  EXPECT_STREQ(h.BundleItems[1].Extension, ".pul");
  EXPECT_EQ(h.BundleItems[2].Start, 0);
}

TEST_F(DataFileTest, UnusualAndDamagedHeaders) {
  // Old "DATA" file: accepted, fields cleared, raw data at 4.
  WriteFileBytes(path, "DATA" + std::string(300, '\x7f'));
  OpenExisting();
  DataFileHeader h{};
  ASSERT_TRUE(ReadHeader_DataFile(h, tree.DataFile, false, true));
  EXPECT_EQ(GetFileKind_DataFile(h.Signature), 1);
  EXPECT_EQ(h.Items, 0);
  EXPECT_EQ(StartPosition_DataFile(tree.DataFile), 4);
  Close_IOBytes(tree.DataFile);

  // Shorter than a header.
  WriteFileBytes(path, std::string("DAT1", 4) + std::string(100, '\0'));
  OpenExisting();
  EXPECT_FALSE(ReadHeader_DataFile(h, tree.DataFile, false, true));
  ASSERT_FALSE(AlertLines().empty());
  EXPECT_EQ(AlertLines().back().rfind("Error reading file header: ", 0), 0u);
  Close_IOBytes(tree.DataFile);
  // Fewer bytes than a header and no signature: raw samples of an old file, from byte 0.
  WriteFileBytes(path, std::string("\x05\x00\xfb\xff\x07\x00", 6));
  OpenExisting();
  ASSERT_TRUE(ReadHeader_DataFile(h, tree.DataFile, false, true));
  EXPECT_EQ(GetFileKind_DataFile(h.Signature), 0);
  Close_IOBytes(tree.DataFile);
  WriteFileBytes(path, "");  // an empty file is no data file
  OpenExisting();
  EXPECT_FALSE(ReadHeader_DataFile(h, tree.DataFile, false, true));
  Close_IOBytes(tree.DataFile);

  // Twelve items: read-only goes on (10 entries kept), writing is refused.
  std::string b(256, '\0');
  std::memcpy(&b[0], "DAT2", 4);
  int32_t v = 12;
  std::memcpy(&b[48], &v, 4);
  b[52] = IsLittleEndian() ? 1 : 0;
  b[53] = 2;
  v = 1000;
  std::memcpy(&b[56], &v, 4);
  WriteFileBytes(path, b);
  OpenExisting();
  AlertLines().clear();
  EXPECT_TRUE(ReadHeader_DataFile(h, tree.DataFile, false, true));
  EXPECT_EQ(AlertLines().size(), 1u);
  EXPECT_FALSE(ReadHeader_DataFile(h, tree.DataFile, true, true));
  Close_IOBytes(tree.DataFile);

  // A checksum outside GLP mode: readable, not writable.
  b[48] = 0;
  b[60] = 5;
  WriteFileBytes(path, b);
  OpenExisting();
  EXPECT_TRUE(ReadHeader_DataFile(h, tree.DataFile, false, true));
  qm::ResetAlertScript();
  EXPECT_FALSE(ReadHeader_DataFile(h, tree.DataFile, true, true));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0],
            "Files with GLP protection cannot be modified by programs without GLP support.");
}

TEST_F(DataFileTest, OldBundleThatEndsWithItsRawDataReadsAsPlain) {
  std::string b(256, '\0');
  std::memcpy(&b[0], "DAT2", 4);
  int32_t v = 7;
  std::memcpy(&b[48], &v, 4);
  b[52] = IsLittleEndian() ? 1 : 0;
  v = 256;
  std::memcpy(&b[64], &v, 4);
  v = 40;
  std::memcpy(&b[68], &v, 4);
  WriteFileBytes(path, b + std::string(40, '\1'));
  OpenExisting();
  DataFileHeader h{};
  ASSERT_TRUE(ReadHeader_DataFile(h, tree.DataFile, false, false));
  EXPECT_STREQ(h.Signature, "DAT1");
  Close_IOBytes(tree.DataFile);
  WriteFileBytes(path, b + std::string(41, '\1'));  // something follows: still a bundle
  OpenExisting();
  ASSERT_TRUE(ReadHeader_DataFile(h, tree.DataFile, false, false));
  EXPECT_STREQ(h.Signature, "DAT2");
}

TEST_F(DataFileTest, AppendedInt16TraceGetsTheWritePositionAndAdvancesIt) {
  OpenNew();
  TraceRecord t = MakeTrace(1000, 0);
  ASSERT_TRUE(StoreTrace_DataFile(&t, false, false, true));
  EXPECT_EQ(t.Data, 256);
  EXPECT_EQ(tree.WritePosition, 2256);
  EXPECT_EQ(t.InterleaveSize, 0);
  EXPECT_EQ(t.InterleaveSkip, 0);
  EXPECT_EQ((t.DataKind & 1) != 0, IsLittleEndian());
  int32_t length = 0;
  ASSERT_TRUE(GetLength_IOBytes(tree.DataFile, length));
  EXPECT_EQ(length, 2256);

  TraceRecord back = t;
  ASSERT_TRUE(Load(back, 1000, 0));
  const float* f = static_cast<const float*>(back.DataBuffer);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(f[i], float(i * 3 - 500)) << i;
  EXPECT_TRUE(back.ValidYrange);
  EXPECT_EQ(back.YMin, -500.0);
  EXPECT_EQ(back.YMax, 2497.0);
  EXPECT_EQ(ResetCurrWritePos_DataFile(), 256);  // no tree yet: only the header counts
}

// Every stored format, both byte orders, contiguous and the two interleaved layouts, all
// written byte by byte as another machine would have and read back as REAL.
TEST_F(DataFileTest, EveryFormatReadsBackInBothByteOrdersInterleavedOrNot) {
  struct Layout {
    const char* name;
    int32_t sizeSamples;  // samples per block; 0 contiguous
    int32_t skipFactor;   // skip = size × this
  };
  const Layout layouts[] = {{"contiguous", 0, 0}, {"blocks", 100, 4}, {"one per block", 1, 3}};
  const int32_t n = 250;
  for (uint8_t format = 0; format < 4; ++format)
    for (bool otherOrder : {false, true})
      for (const Layout& L : layouts) {
        SCOPED_TRACE(std::string(L.name) + " format " + std::to_string(format) +
                     (otherOrder ? " swapped" : " native"));
        const int32_t bpp = BytesPerPoint_DataFile(format);
        TraceRecord t{};
        t.DataFormat = format;
        t.DataFactor = 0.5;
        t.RawOffset = format <= 1 ? 10.0 : 0.0;
        t.DataPoints = n;
        t.Data = 256;
        t.DataKind = uint16_t((IsLittleEndian() != otherOrder) ? 1 : 0);
        if (L.sizeSamples) {
          t.InterleaveSize = L.sizeSamples * bpp;
          t.InterleaveSkip = t.InterleaveSize * L.skipFactor;
        }
        std::string file(256, 'H');
        file.resize(size_t(qm::TraceExtent(t)) + 8, '\xEE');
        for (int32_t i = 0; i < n; ++i) {
          uint8_t raw[8];
          int32_t stored = i * 3 - 500;
          if (format == 0) { int16_t v = int16_t(stored); std::memcpy(raw, &v, 2); }
          if (format == 1) { int32_t v = stored; std::memcpy(raw, &v, 4); }
          if (format == 2) { float v = float(stored); std::memcpy(raw, &v, 4); }
          if (format == 3) { double v = double(stored); std::memcpy(raw, &v, 8); }
          if (otherOrder) SwapArray_Bytes(bpp, raw, raw, 1);
          int64_t at = qm::InterleavedFilePosition(t, 256 + int64_t(i) * bpp);
          std::memcpy(&file[size_t(at)], raw, size_t(bpp));
        }
        WriteFileBytes(path, file);
        OpenExisting();
        ASSERT_TRUE(Load(t, n, 0));
        EXPECT_EQ(t.LoadedPoints, n);
        const float* f = static_cast<const float*>(t.DataBuffer);
        for (int32_t i = 0; i < n; ++i)
          ASSERT_EQ(f[i], float((i * 3 - 500) * 0.5 + t.RawOffset)) << i;
        // A range from the middle.
        ASSERT_TRUE(Load(t, 60, 130));
        f = static_cast<const float*>(t.DataBuffer);
        EXPECT_EQ(f[0], float((130 * 3 - 500) * 0.5 + t.RawOffset));
        EXPECT_EQ(f[59], float((189 * 3 - 500) * 0.5 + t.RawOffset));
        Close_IOBytes(tree.DataFile);
      }
}

// Copying an interleaved trace (duplicating it, compacting or converting the file) gathers its
// blocks in order, in either byte order, into one plain run at the target position.
TEST_F(DataFileTest, AnInterleavedTraceIsCopiedAsOnePlainRun) {
  const int32_t n = 250;
  for (uint8_t format = 0; format < 4; ++format)
    for (bool otherOrder : {false, true})
      for (int32_t block : {1, 100}) {
        SCOPED_TRACE("format " + std::to_string(format) + " block " + std::to_string(block) +
                     (otherOrder ? " swapped" : " native"));
        const int32_t bpp = BytesPerPoint_DataFile(format);
        TraceRecord t{};
        t.DataFormat = format;
        t.DataFactor = t.WorkFactor = 1.0;
        t.DataPoints = n;
        t.Data = 300;  // not a whole number of blocks from the file's start
        t.DataKind = uint16_t((IsLittleEndian() != otherOrder) ? 1 : 0);
        t.InterleaveSize = block * bpp;
        t.InterleaveSkip = 3 * block * bpp;
        std::string file(300, 'H');
        file.resize(size_t(qm::TraceExtent(t)), '\xEE');
        for (int32_t i = 0; i < n; ++i) {
          uint8_t raw[8];
          const int32_t stored = i * 3 - 500;
          if (format == 0) { int16_t v = int16_t(stored); std::memcpy(raw, &v, 2); }
          if (format == 1) { int32_t v = stored; std::memcpy(raw, &v, 4); }
          if (format == 2) { float v = float(stored); std::memcpy(raw, &v, 4); }
          if (format == 3) { double v = double(stored); std::memcpy(raw, &v, 8); }
          if (otherOrder) SwapArray_Bytes(bpp, raw, raw, 1);
          std::memcpy(&file[size_t(qm::InterleavedFilePosition(t, 300 + int64_t(i) * bpp))], raw,
                      size_t(bpp));
        }
        WriteFileBytes(path, file);
        OpenExisting();
        int64_t position = int64_t(file.size());
        ASSERT_TRUE(CopyTrace_DataFile(&t, !IsLittleEndian(), position, tree.DataFile,
                                       tree.DataFile));
        EXPECT_EQ(position, int64_t(file.size()) + int64_t(n) * bpp);
        EXPECT_FALSE(IsInterleaved_DataFile(t));
        t.Data = int32_t(file.size());
        ASSERT_TRUE(Load(t, n, 0));
        const float* f = static_cast<const float*>(t.DataBuffer);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(f[i], float(i * 3 - 500)) << i;
        Close_IOBytes(tree.DataFile);
      }
}

TEST_F(DataFileTest, StoreAndLoadRoundTripInEveryFormat) {
  OpenNew();
  for (uint8_t format = 0; format < 4; ++format) {
    TraceRecord t = MakeTrace(300, format);
    ASSERT_TRUE(StoreTrace_DataFile(&t, false, false, true));
    TraceRecord back = t;
    ASSERT_TRUE(Load(back, 300, 0));
    const float* f = static_cast<const float*>(back.DataBuffer);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(f[i], float(i * 3 - 500)) << int(format);
  }
  EXPECT_EQ(tree.WritePosition, 256 + 300 * (2 + 4 + 4 + 8));
}

TEST_F(DataFileTest, InterleavedExtentAndPositions) {
  TraceRecord t{};
  t.DataFormat = 0;
  t.Data = 1000;
  t.DataPoints = 2500;
  t.InterleaveSize = 2000;
  t.InterleaveSkip = 8000;
  EXPECT_TRUE(IsInterleaved_DataFile(t));
  EXPECT_EQ(qm::TraceExtent(t), 1000 + 2 * 8000 + 2000);
  EXPECT_EQ(qm::InterleavedFilePosition(t, 1000 + 1000 * 2), 1000 + 8000);
  t.InterleaveSize = t.InterleaveSkip = 5000;  // one block holding the whole trace
  EXPECT_FALSE(IsInterleaved_DataFile(t));
}

// An interleave size below one sample: one whole sample at the start of every block, for a
// load from any point and for the trace's extent.
TEST_F(DataFileTest, ABlockSmallerThanASampleHoldsOneSample) {
  TraceRecord t{};
  t.DataFormat = 1;
  t.DataFactor = 1;
  t.DataPoints = 10;
  t.Data = 256;
  t.DataKind = uint16_t(IsLittleEndian() ? 1 : 0);
  t.InterleaveSize = 2;
  t.InterleaveSkip = 8;
  std::string file(256 + 9 * 8 + 4, '\xEE');
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t v = 1000 + i;
    std::memcpy(&file[size_t(256 + i * 8)], &v, 4);
  }
  EXPECT_EQ(qm::TraceExtent(t), int64_t(file.size()));
  EXPECT_EQ(qm::InterleavedFilePosition(t, 256 + 3 * 4), 256 + 3 * 8);
  WriteFileBytes(path, file);
  OpenExisting();
  for (int32_t first : {0, 3, 9}) {
    ASSERT_TRUE(Load(t, 4, first)) << first;
    const float* f = static_cast<const float*>(t.DataBuffer);
    for (int32_t i = 0; i < t.LoadedPoints; ++i) EXPECT_EQ(f[i], float(1000 + first + i)) << first;
  }
}

// Blocks that end inside a sample: a damaged record, whose samples are neither loaded nor
// copied (a copy would make them look whole).
TEST_F(DataFileTest, BlocksEndingInsideASampleAreNeitherLoadedNorCopied) {
  TraceRecord t{};
  t.DataFormat = 0;
  t.DataFactor = 1;
  t.DataPoints = 10;
  t.Data = 256;
  t.DataKind = uint16_t(IsLittleEndian() ? 1 : 0);
  t.InterleaveSize = 3;
  t.InterleaveSkip = 8;
  WriteFileBytes(path, std::string(256 + 10 * 8, '\x11'));
  OpenExisting();
  EXPECT_FALSE(Load(t, 10, 0));
  FileHandle copy;
  const std::string other = dir.file("copy.dat");
  ASSERT_TRUE(Open_IOBytes(other.c_str(), int(other.size()) - 1, nullptr,
                           ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, copy));
  int64_t position = 0;
  EXPECT_FALSE(CopyTrace_DataFile(&t, !IsLittleEndian(), position, tree.DataFile, copy));
  EXPECT_EQ(t.InterleaveSize, 3);
  Close_IOBytes(copy);
}

TEST_F(DataFileTest, FailedWriteReportsDiskFullAndKeepsEarlierSweeps) {
  OpenNew();
  TraceRecord first = MakeTrace(1000, 0);
  ASSERT_TRUE(StoreTrace_DataFile(&first, false, false, true));
  // The disk fills up half-way through the next trace.
  static int calls;
  calls = 0;
  qm::WriteCall_IOBase = [](int fd, const void* b, size_t n) -> ssize_t {
    if (calls++ == 0) return ::write(fd, b, n / 2);
    errno = ENOSPC;
    return -1;
  };
  TraceRecord second = MakeTrace(1000, 0);
  second.Data = -7;
  AlertLines().clear();
  EXPECT_FALSE(StoreTrace_DataFile(&second, false, false, true));
  qm::RestoreSystemCalls_IOBase();
  ASSERT_EQ(AlertLines().size(), 1u);
  EXPECT_EQ(AlertLines()[0].rfind("write error: ", 0), 0u);
  EXPECT_NE(AlertLines()[0].find("disk full"), std::string::npos);
  EXPECT_EQ(second.Data, -7);           // the record keeps its offset
  EXPECT_EQ(tree.WritePosition, 2256);  // nothing was appended
  int32_t length = 0;
  ASSERT_TRUE(GetLength_IOBytes(tree.DataFile, length));
  EXPECT_EQ(length, 2256);              // the partial bytes are gone again

  TraceRecord back = first;
  ASSERT_TRUE(Load(back, 1000, 0));
  EXPECT_EQ(static_cast<const float*>(back.DataBuffer)[999], float(999 * 3 - 500));
  // With space again the same trace goes where it would have gone.
  ASSERT_TRUE(StoreTrace_DataFile(&second, false, false, true));
  EXPECT_EQ(second.Data, 2256);
}

TEST_F(DataFileTest, AppendPositionRulesAndReplaceInPlace) {
  OpenNew();
  TraceRecord a = MakeTrace(100, 0);
  ASSERT_TRUE(StoreTrace_DataFile(&a, false, false, true));
  // Below the end of the file: refused, nothing overwritten.
  tree.WritePosition = 300;
  AlertLines().clear();
  TraceRecord b = MakeTrace(10, 0);
  EXPECT_FALSE(StoreTrace_DataFile(&b, false, false, true));
  ASSERT_EQ(AlertLines().size(), 1u);
  EXPECT_EQ(AlertLines()[0], "Illegal write position");
  // Beyond the end: the file is extended first.
  tree.WritePosition = 1000;
  ASSERT_TRUE(StoreTrace_DataFile(&b, false, false, true));
  EXPECT_EQ(b.Data, 1000);
  EXPECT_EQ(tree.WritePosition, 1020);
  // Replace rewrites exactly the trace's bytes and leaves the write position alone.
  for (float& f : samples[0]) f = 7;
  ASSERT_TRUE(StoreTrace_DataFile(&a, true, false, true));
  EXPECT_EQ(tree.WritePosition, 1020);
  EXPECT_EQ(a.Data, 256);
  // The replace left the file's offset inside the samples: the next append still goes to the
  // end, not over them.
  TraceRecord c = MakeTrace(5, 0);
  ASSERT_TRUE(StoreTrace_DataFile(&c, false, false, true));
  EXPECT_EQ(c.Data, 1020);
  Close_IOBytes(tree.DataFile);
  std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 1030u);
  int16_t v;
  std::memcpy(&v, &bytes[256 + 198], 2);
  EXPECT_EQ(v, 7);
  std::memcpy(&v, &bytes[1000], 2);
  EXPECT_EQ(v, -500);
  std::memcpy(&v, &bytes[1020], 2);
  EXPECT_EQ(v, -500);
}

TEST_F(DataFileTest, FileLengthLimitIsCheckedNotOverflowed) {
  OpenNew();
  tree.WritePosition = 2147483647 - 100;
  TraceRecord t = MakeTrace(1000, 3);
  qm::ResetAlertScript();
  EXPECT_FALSE(StoreTrace_DataFile(&t, false, false, true));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0].rfind("File length is limited to ", 0), 0u);
  EXPECT_NE(qm::AlertsShown()[0].find("byte of data !"), std::string::npos);
  EXPECT_EQ(tree.WritePosition, 2147483647 - 100);
}

// Appending a sweep's traces with one write gives what storing them one by one gives: the
// same file, trace records, write position and messages, also where a step fails part-way;
// and so does appending them with the board's words of the 16-bit traces handed over, which
// go to the file from where they lie when every trace has them.
TEST_F(DataFileTest, GatheredAppendsEqualStoringOneByOne) {
  struct Case {
    const char* name;
    std::vector<uint8_t> formats;
    int32_t scratchBytes;  // 0: the whole scratch vector
    int failFactorAt;      // the trace whose factor cannot convert (-1 none)
    int64_t diskBytes;     // where the disk is full (0: never; seen by plain writes only)
    int32_t gap;           // write position minus the file's end
    bool glp;
    int32_t maxFileBytes;
    bool writesFail = false;  // every write fails with the disk full
  };
  const std::vector<Case> cases = {
      {"every format, checksums and length warnings", {0, 1, 2, 3, 0}, 0, -1, 0, 0, true, 300},
      {"16-bit traces only, checksums", {0, 0, 0}, 0, -1, 0, 0, true, 0},
      {"the scratch vector holds two at a time", {0, 0, 0, 0, 0}, 4500, -1, 0, 0, false, 0},
      {"the third cannot be converted", {0, 0, 0, 0}, 0, 2, 0, 0, false, 0},
      {"the disk fills up in the third", {0, 1, 0, 0}, 0, -1, 256 + 2000 + 4000 + 1000, 0,
       false, 0},
      {"the write position lies inside the file", {0, 0}, 0, -1, 0, -10, false, 0},
      {"the write position lies beyond the file", {0, 0, 0}, 0, -1, 0, 100, false, 0},
      {"no write succeeds", {0, 0, 0}, 0, -1, 0, 0, false, 0, true},
  };
  enum Mode { kOneByOne, kGathered, kGatheredWithWords };
  static int64_t diskBytes;
  struct Outcome {
    bool ok = false;
    int32_t stored = 0;
    std::string bytes;
    std::vector<std::vector<int64_t>> records;
    int32_t writePosition = 0;
    std::vector<std::string> alerts;
    std::string console;
  };
  auto run = [&](const Case& c, Mode mode, const std::string& file) {
    path = file;
    OpenNew();
    tree.WritePosition = 256 + std::max(c.gap, 0);
    if (c.gap < 0) {
      EXPECT_TRUE(SetLength_IOBytes(tree.DataFile, 256 - c.gap));
      tree.WritePosition = 256;
    }
    State_StimBase.GLPMode = c.glp;
    State_StimBase.ScratchSize = c.scratchBytes > 0 ? c.scratchBytes : int32_t(scratch.size());
    Settings_Setup.MaxFileBytes = c.maxFileBytes;
    std::vector<TraceRecord> traces;
    for (size_t i = 0; i < c.formats.size(); ++i) {
      traces.push_back(MakeTrace(1000, c.formats[i]));
      traces.back().Data = -7;
      if (int(i) == c.failFactorAt) traces.back().DataFactor = traces.back().WorkFactor = 0;
    }
    std::vector<TraceRecord*> list;
    for (TraceRecord& t : traces) list.push_back(&t);
    // The words a board delivered for the 16-bit traces are what converting them stores.
    std::vector<std::vector<int16_t>> words(traces.size());
    std::vector<const int16_t*> wordList(traces.size(), nullptr);
    for (size_t i = 0; i < traces.size(); ++i) {
      if (traces[i].DataFormat != 0 || int(i) == c.failFactorAt) continue;
      words[i].resize(size_t(traces[i].LoadedPoints));
      EXPECT_TRUE(ConvertFormat_DataFile(traces[i], 4, 0, traces[i].DataBuffer, words[i].data(),
                                         traces[i].LoadedPoints, false));
      wordList[i] = words[i].data();
    }
    if (c.writesFail) qm::platform::FailFileCall(qm::platform::FileCall::Write, 1, ENOSPC, true);
    diskBytes = c.diskBytes;
    if (diskBytes > 0)
      qm::WriteCall_IOBase = [](int fd, const void* b, size_t n) -> ssize_t {
        const int64_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= diskBytes) {
          errno = ENOSPC;
          return -1;
        }
        return ::write(fd, b, size_t(std::min<int64_t>(int64_t(n), diskBytes - at)));
      };
    AlertLines().clear();
    qm::console_record::Clear();
    Outcome o;
    if (mode != kOneByOne) {
      o.ok = StoreAppended_DataFile(list.data(), int32_t(list.size()), false, o.stored,
                                    mode == kGatheredWithWords ? wordList.data() : nullptr);
    } else {
      // As the sweep road stored them: in order, up to the first that fails.
      o.ok = true;
      while (o.ok && o.stored < int32_t(list.size())) {
        o.ok = StoreTrace_DataFile(list[size_t(o.stored)], false, false, true);
        if (o.ok) ++o.stored;
      }
    }
    qm::RestoreSystemCalls_IOBase();
    qm::platform::ResetFileCalls();
    o.writePosition = tree.WritePosition;
    o.alerts = AlertLines();
    o.console = qm::console_record::Text();
    for (const TraceRecord& t : traces)
      o.records.push_back({t.Data, t.DataKind, t.DataCRC, t.InterleaveSize, t.InterleaveSkip});
    Close_IOBytes(tree.DataFile);
    o.bytes = ReadFileBytes(path);
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome single = run(c, kOneByOne, dir.file("single.dat"));
    for (Mode mode : {kGathered, kGatheredWithWords}) {
      SCOPED_TRACE(mode == kGathered ? "gathered" : "gathered with the board's words");
      if (mode == kGatheredWithWords && c.diskBytes > 0) continue;
      const Outcome gathered = run(c, mode, dir.file("gathered.dat"));
      EXPECT_EQ(gathered.ok, single.ok);
      EXPECT_EQ(gathered.stored, single.stored);
      // The header differs in its time of creation only.
      EXPECT_EQ(gathered.bytes.size(), single.bytes.size());
      EXPECT_TRUE(gathered.bytes.substr(256) == single.bytes.substr(256));
      EXPECT_EQ(gathered.records, single.records);
      EXPECT_EQ(gathered.writePosition, single.writePosition);
      EXPECT_EQ(gathered.alerts, single.alerts);
      EXPECT_EQ(gathered.console, single.console);
    }
  }
}

TEST_F(DataFileTest, LoadRangesAreCutToTheTraceAndTheSampleLimit) {
  OpenNew();
  TraceRecord t = MakeTrace(1000, 0);
  ASSERT_TRUE(StoreTrace_DataFile(&t, false, false, true));
  ASSERT_TRUE(Load(t, 500, 900));
  EXPECT_EQ(t.LoadedPoints, 100);
  EXPECT_EQ(t.FirstLoadedPoint, 900);
  EXPECT_FALSE(Load(t, 500, 1000));
  State_StimBase.MaxSamplePoints = 300;
  ASSERT_TRUE(Load(t, 1000, 0));
  EXPECT_EQ(t.LoadedPoints, 300);
  // A record pointing beyond the end of the file (damaged): refused, not read past the end.
  TraceRecord bad = t;
  bad.Data = 5000;
  EXPECT_FALSE(Load(bad, 100, 0));
  // A record whose format or factor is damaged: refused with a word why, never silently.
  for (auto [format, factor, text] :
       {std::tuple{uint8_t(9), 1.0, "Error: Trace has an unknown data format."},
        std::tuple{uint8_t(0), 0.0, "Error: Trace has no valid data factor."}}) {
    bad = t;
    bad.DataFormat = format;
    bad.DataFactor = factor;
    AlertLines().clear();
    EXPECT_FALSE(Load(bad, 100, 0));
    EXPECT_EQ(AlertLines(), std::vector<std::string>{text});
  }
}

TEST_F(DataFileTest, EqualSamplesLeaveTheRangeInvalid) {
  TraceRecord t{};
  const float same[4] = {2, 2, 2, 2};
  GetTraceYrange_DataFile(t, same, 4);
  EXPECT_FALSE(t.ValidYrange);
  const float some[4] = {2, -1, NAN, 5};
  GetTraceYrange_DataFile(t, some, 4);
  EXPECT_TRUE(t.ValidYrange);
  EXPECT_EQ(t.YMin, -1);
  EXPECT_EQ(t.YMax, 5);
}

TEST_F(DataFileTest, TemporaryFileOfAReadOnlyDataFile) {
  bool use = true;
  EXPECT_TRUE(UseIt_DataTempFile(use));
  EXPECT_FALSE(use);  // writable: never
  tree.Writable = false;
  std::string data = dir.file("sub/cell1.dat");
  Assign_Strings(tree.DataFilePath, data.c_str(), int(data.size()));
  // A temporary folder entered without its closing "/" names the same place.
  std::string temp = dir.path();
  Assign_Strings(Settings_Setup.TempPath, temp.c_str(), int(temp.size()));
  ASSERT_TRUE(UseIt_DataTempFile(use));
  EXPECT_TRUE(use);
  EXPECT_STREQ(tree.TempFilePath, dir.file("cell1.tmp").c_str());
  CloseAndDelete_DataTempFile();
  temp += "/";
  Assign_Strings(Settings_Setup.TempPath, temp.c_str(), int(temp.size()));
  ASSERT_TRUE(UseIt_DataTempFile(use));
  EXPECT_STREQ(tree.TempFilePath, dir.file("cell1.tmp").c_str());
  EXPECT_EQ(GetWritePos_DataTempFile(), 0);
  TraceRecord t = MakeTrace(10, 0);
  t.InTempFile = true;
  ASSERT_TRUE(StoreTrace_DataFile(&t, false, false, true));
  EXPECT_EQ(t.Data, 0);
  EXPECT_EQ(GetWritePos_DataTempFile(), 20);
  EXPECT_EQ(tree.WritePosition, 0);  // the data file's position is not the temp file's
  CloseAndDelete_DataTempFile();
  int32_t length = 0;
  EXPECT_FALSE(Lookup_IOFiles(tree.TempFilePath, 255, length));
  Settings_Setup.TempPath[0] = 0;
}

// Beside a data file that cannot be written there (a write-protected volume, a folder without
// write permission) the temporary file goes to the common folder.
TEST_F(DataFileTest, TemporaryFileMovesToTheCommonFolderWhereTheDataFolderIsNotWritable) {
  tree.Writable = false;
  const std::string data = dir.file("archive/cell1.dat");
  Assign_Strings(tree.DataFilePath, data.c_str(), int(data.size()));
  ASSERT_TRUE(std::filesystem::create_directories(dir.file("common")));
  Settings_Setup.TempPath[0] = 0;
  for (int error : {EROFS, EACCES}) {
    SCOPED_TRACE(error);
    // The common folder with and without its closing "/".
    const std::string common = dir.file("common") + (error == EROFS ? "/" : "");
    Assign_Strings(Settings_Setup.CommonPath, common.c_str(), int(common.size()));
    qm::platform::FailFileCall(qm::platform::FileCall::Open, 1, error);
    bool use = false;
    EXPECT_TRUE(UseIt_DataTempFile(use));
    qm::platform::ResetFileCalls();
    EXPECT_TRUE(use);
    EXPECT_STREQ(tree.TempFilePath, dir.file("common/cell1.tmp").c_str());
    CloseAndDelete_DataTempFile();
  }
  Settings_Setup.CommonPath[0] = 0;
}

// A file under the temporary file's name that the set did not make (the user's, a link to a
// file elsewhere, one put over the set's own while it was open) is never written into, followed
// or deleted: the set makes its own under a free name and deletes only that one at the close.
TEST_F(DataFileTest, TheTemporaryFileIsOnlyEverTheOneTheSetMade) {
  namespace fs = std::filesystem;
  tree.Writable = false;
  Assign_Strings(tree.DataFilePath, std::string_view(path));
  Settings_Setup.TempPath[0] = 0;
  const std::string temp = dir.file("cell1.tmp"), elsewhere = dir.file("elsewhere.bin");
  const std::string users(210, 'u');
  enum class Stands { UsersFile, Link, PutOverTheSets };
  for (const Stands stands : {Stands::UsersFile, Stands::Link, Stands::PutOverTheSets}) {
    SCOPED_TRACE(int(stands));
    std::remove(temp.c_str());
    WriteFileBytes(elsewhere, users);
    if (stands == Stands::UsersFile) WriteFileBytes(temp, users);
    if (stands == Stands::Link) fs::create_symlink(elsewhere, temp);
    bool use = false;
    ASSERT_TRUE(UseIt_DataTempFile(use));
    ASSERT_TRUE(use);
    const std::string made(tree.TempFilePath);
    EXPECT_EQ(made, stands == Stands::PutOverTheSets ? temp : dir.file("cell1-1.tmp"));
    TraceRecord t = MakeTrace(1000, 0);
    t.InTempFile = true;
    ASSERT_TRUE(StoreTrace_DataFile(&t, false, false, true));
    if (stands == Stands::PutOverTheSets) {
      // The user saves a file of their own over the name while the set is open.
      WriteFileBytes(temp + ".new", users);
      fs::rename(temp + ".new", temp);
    }
    CloseAndDelete_DataTempFile();
    EXPECT_EQ(ReadFileBytes(elsewhere), users);
    if (stands == Stands::Link) EXPECT_TRUE(fs::is_symlink(temp));
    if (stands != Stands::Link) EXPECT_EQ(ReadFileBytes(temp), users);
    if (made != temp) EXPECT_FALSE(fs::exists(made));
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find("closing"), std::string::npos);
  }
  std::remove(temp.c_str());
}

// Stored samples convert to REAL on every vector path with the bits of the one-by-one formula
// (a rounded product plus the offset, rounded once to float), also in the tail of a count that
// is no multiple of the vector width and at the ends of every format's range.
TEST(DataFileConvert, EveryVectorPathGivesTheBitsOfTheScalarFormula) {
  using qm::simd::Level;
  constexpr int32_t n = 1000 + 13;
  for (uint8_t format = 0; format <= 3; ++format) {
    TraceRecord t{};
    t.DataFormat = format;
    t.DataFactor = 1.0 / 3277.7;
    t.RawOffset = 0.013;
    const double offset = format <= 1 ? t.RawOffset : 0.0;
    std::vector<double> values(n);
    for (int32_t i = 0; i < n; ++i) values[size_t(i)] = std::round(std::sin(i * 0.37) * 32767.0);
    values[0] = -32768;
    values[n - 1] = 32767;
    if (format == 1) values[5] = -2147483648.0, values[n - 2] = 2147483647.0;
    if (format >= 2) values[7] = 0.1, values[n - 3] = -1.5e-7;
    std::vector<uint8_t> raw(size_t(n) * 8);
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* at = raw.data() + size_t(i) * size_t(BytesPerPoint_DataFile(format));
      const double v = values[size_t(i)];
      switch (format) {
        case 0: { const int16_t x = int16_t(v); std::memcpy(at, &x, 2); break; }
        case 1: { const int32_t x = int32_t(v); std::memcpy(at, &x, 4); break; }
        case 2: { const float x = float(v); std::memcpy(at, &x, 4); values[size_t(i)] = x; break; }
        default: std::memcpy(at, &v, 8); break;
      }
    }
    std::vector<float> want(n);
    for (int32_t i = 0; i < n; ++i) {
      volatile double product = values[size_t(i)] * t.DataFactor;  // no fused multiply-add
      want[size_t(i)] = float(product + offset);
    }
    for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
      qm::simd::SetCap(level);
      std::vector<float> got(n, -1.0f);
      ASSERT_TRUE(ConvertFormat_DataFile(t, format, 4, raw.data(), got.data(), n, true));
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "format " << int(format) << " level "
                                                   << int(level) << " sample " << i;
    }
  }
  qm::simd::SetCap(Level::kAvx512);
}

// REAL samples convert to every stored format on every vector path with the bits of the one-by-
// one rule: (x - offset) / factor, NaN to 0, integers rounded half to even and held to their
// range; also in the tail, at exact halves and far beyond the range.
TEST(DataFileConvert, StoringGivesTheBitsOfTheScalarRuleOnEveryVectorPath) {
  using qm::simd::Level;
  constexpr int32_t n = 2000 + 7;
  std::vector<float> real(n);
  for (int32_t i = 0; i < n; ++i) real[size_t(i)] = float(std::sin(i * 0.61) * 12.5);
  const float specials[] = {NAN, -NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e30f, -1e30f,
                            10.25f, -10.25f, 1e-3f, -2e-3f};
  for (size_t k = 0; k < std::size(specials); ++k) real[3 + 41 * k] = specials[k];
  for (uint8_t format = 0; format <= 3; ++format) {
    TraceRecord t{};
    t.DataFormat = format;
    t.DataFactor = format == 0 ? 1.0 / 2048 : format == 1 ? 1.0 / 65536 / 256 : 0.37;
    t.RawOffset = 0.25;
    const double offset = format <= 1 ? t.RawOffset : 0.0;
    // Exact halves in the stored unit: 2.5 and -3.5 units round to 2 and -4.
    real[1] = float(offset + 2.5 * t.DataFactor);
    real[2] = float(offset - 3.5 * t.DataFactor);
    const size_t size = size_t(BytesPerPoint_DataFile(format));
    std::vector<uint8_t> want(size_t(n) * size);
    for (int32_t i = 0; i < n; ++i) {
      const double x = (double(real[size_t(i)]) - offset) / t.DataFactor;
      uint8_t* at = want.data() + size_t(i) * size;
      auto held = [&](double lo, double hi) {
        const double r = std::isnan(x) ? 0 : std::nearbyint(x);
        return r <= lo ? lo : r >= hi ? hi : r;
      };
      switch (format) {
        case 0: { const int16_t v = int16_t(held(-32768, 32767)); std::memcpy(at, &v, 2); break; }
        case 1: {
          const int32_t v = int32_t(held(-2147483648.0, 2147483647.0));
          std::memcpy(at, &v, 4);
          break;
        }
        case 2: { const float v = float(x); std::memcpy(at, &v, 4); break; }
        default: std::memcpy(at, &x, 8); break;
      }
    }
    for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
      qm::simd::SetCap(level);
      std::vector<uint8_t> got(size_t(n) * size, 0xA5);
      ASSERT_TRUE(ConvertFormat_DataFile(t, 4, format, real.data(), got.data(), n, false));
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(0, std::memcmp(got.data() + size_t(i) * size, want.data() + size_t(i) * size,
                                 size))
            << "format " << int(format) << " level " << int(level) << " sample " << i;
    }
  }
  qm::simd::SetCap(Level::kAvx512);
}

// With factors whose reciprocal is inexact, samples a hair from a half in the stored unit round
// as the quotient rounds them, on every vector path and in both integer formats.
TEST(DataFileConvert, StoringNearHalvesGivesTheBitsOfTheQuotient) {
  using qm::simd::Level;
  const double factors[] = {1.0 / 3200, 0.1, 3.0, -7.0 / 3, 1e-7};
  for (uint8_t format : {uint8_t(0), uint8_t(1)}) {
    for (double factor : factors) {
      TraceRecord t{};
      t.DataFormat = format;
      t.DataFactor = factor;
      t.RawOffset = format == 0 ? 0.0 : 0.1;
      std::vector<float> real;
      for (int k = -300; k < 300; ++k) {
        const float x = float(t.RawOffset + (k * 37 + 0.5) * factor);
        real.insert(real.end(), {x, std::nextafter(x, 1e30f), std::nextafter(x, -1e30f)});
      }
      const int32_t n = int32_t(real.size());
      const size_t size = size_t(BytesPerPoint_DataFile(format));
      std::vector<uint8_t> want(size_t(n) * size);
      for (int32_t i = 0; i < n; ++i) {
        const double r = std::nearbyint((double(real[size_t(i)]) - t.RawOffset) / factor);
        if (format == 0) {
          const int16_t v = int16_t(std::clamp(r, -32768.0, 32767.0));
          std::memcpy(want.data() + size_t(i) * size, &v, size);
        } else {
          const int32_t v = int32_t(r);
          std::memcpy(want.data() + size_t(i) * size, &v, size);
        }
      }
      for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
        qm::simd::SetCap(level);
        std::vector<uint8_t> got(want.size(), 0xA5);
        ASSERT_TRUE(ConvertFormat_DataFile(t, 4, format, real.data(), got.data(), n, false));
        ASSERT_EQ(got, want) << "format " << int(format) << " factor " << factor << " level "
                             << int(level);
      }
    }
  }
  qm::simd::SetCap(Level::kAvx512);
}

// INT16 samples are done sixteen at a time in single precision where the value lies far enough
// from a half: samples at every distance from a half (up to the INT16 bounds and beyond them,
// with offsets that single precision holds inexactly) round as the quotient rounds them.
TEST(DataFileConvert, StoringInt16InSinglePrecisionGivesTheBitsOfTheQuotient) {
  const double factors[] = {10.0 / 32768, 1.0 / 3200, 0.1, -7.0 / 3, 1e-7, 3e-12};
  const double offsets[] = {0.0, 0.1, 1e-3, -2.7e-2};
  const double gaps[] = {0, 0.0005, 0.002, 0.004, 0.006, 0.008, 0.01, 0.012, 0.02, 0.1, 0.3, 0.45,
                         0.49, 0.495, 0.499};
  const int32_t codes[] = {0, 1, -1, 7, -300, 1234, 8191, -8192, 20000, -25000, 30000, 32000,
                           32766, -32767, -32768, 32767, 40000, -50000};
  for (double factor : factors) {
    for (double offset : offsets) {
      TraceRecord t{};
      t.DataFormat = 0;
      t.DataFactor = factor;
      t.RawOffset = offset;
      std::vector<float> real;
      for (int32_t code : codes)
        for (double gap : gaps)
          for (double side : {-1.0, 1.0}) {
            const float x = float(offset + (code + side * (0.5 - gap)) * factor);
            real.insert(real.end(), {x, std::nextafter(x, 1e30f), std::nextafter(x, -1e30f)});
          }
      const size_t n = real.size();
      std::vector<int16_t> want(n), got(n, 0x5A5A);
      for (size_t i = 0; i < n; ++i) {
        const double r = std::nearbyint((double(real[i]) - offset) / factor);
        want[i] = int16_t(std::clamp(r, -32768.0, 32767.0));
      }
      ASSERT_TRUE(ConvertFormat_DataFile(t, 4, 0, real.data(), got.data(), int32_t(n), false));
      ASSERT_EQ(got, want) << "factor " << factor << " offset " << offset;
    }
  }
}

// Where StoresSamplesUnchanged_DataFile says so, every INT16 sample made REAL and stored again
// comes back as itself, on every vector path; the conversion that also finds the extremes gives
// the REALs' bits and the samples' smallest and largest, and the Y range found from those is the
// one a scan of the REALs finds. The conditions it refuses are ones where the old path does not
// give the sample back (an offset, rounding upwards, a factor whose products leave the normal
// numbers), or the trace stores otherwise.
TEST(DataFileConvert, SamplesStoredUnchangedComeBackAsThemselves) {
  using qm::simd::Level;
  std::vector<int16_t> all(65536);
  for (int32_t i = 0; i < 65536; ++i) all[size_t(i)] = int16_t(i - 32768);
  auto roundTrip = [&](const TraceRecord& t, double factor, double offset) {
    std::vector<float> real(all.size());
    Int16ToReal_DataFile(all.data(), real.data(), int32_t(all.size()), factor, offset);
    std::vector<int16_t> back(all.size());
    EXPECT_TRUE(
        ConvertFormat_DataFile(t, 4, 0, real.data(), back.data(), int32_t(all.size()), false));
    return back == all;
  };
  struct Case {
    double factor, offset, rawOffset;
    uint8_t format;
    double stored;  // the trace's factor; 0: the factor
    int rounding;
    bool unchanged;
  };
  const Case cases[] = {
      {1.0 / 3200, 0, 0, 0, 0, FE_TONEAREST, true},
      {10.0 / 32768, 0, 0, 0, 0, FE_TONEAREST, true},
      {-1.0 / 3276.7, 0, 0, 0, 0, FE_TONEAREST, true},
      {1e-12 / 3.3, 0, 0, 0, 0, FE_TONEAREST, true},
      {7.3e20, 0, 0, 0, 0, FE_TONEAREST, true},
      {0.37, 0, 0, 0, 0, FE_TONEAREST, true},
      {1.0 / 3200, 0.013, 0, 0, 0, FE_TONEAREST, false},
      {1.0 / 3200, 0, 0.013, 0, 0, FE_TONEAREST, false},
      {1.0 / 3200, 0, 0, 1, 0, FE_TONEAREST, false},
      {1.0 / 3200, 0, 0, 0, 1.0 / 3199, FE_TONEAREST, false},
      {1.0 / 3200, 0, 0, 0, 0, FE_UPWARD, false},
      {1e-42, 0, 0, 0, 0, FE_TONEAREST, false},
      {1e-45, 0, 0, 0, 0, FE_TONEAREST, false},
      {1e300, 0, 0, 0, 0, FE_TONEAREST, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << " offset " << c.offset << " raw "
                                    << c.rawOffset << " format " << int(c.format) << " rounding "
                                    << c.rounding);
    TraceRecord t{};
    t.DataFormat = c.format;
    t.DataFactor = c.stored != 0 ? c.stored : c.factor;
    t.RawOffset = c.rawOffset;
    ASSERT_EQ(std::fesetround(c.rounding), 0);
    const bool unchanged = StoresSamplesUnchanged_DataFile(t, c.factor, c.offset);
    // The rounding mode asked once and handed in gives the same answer.
    const bool nearest = RoundsToNearest_DataFile();
    EXPECT_EQ(nearest, c.rounding == FE_TONEAREST);
    EXPECT_EQ(StoresSamplesUnchanged_DataFile(t, c.factor, c.offset, nearest), unchanged);
    for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
      qm::simd::SetCap(level);
      if (unchanged) {
        EXPECT_TRUE(roundTrip(t, c.factor, c.offset)) << int(level);
      }
    }
    qm::simd::SetCap(Level::kAvx512);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(unchanged, c.unchanged);
  }
  // Refused conditions where the old path does move a sample.
  TraceRecord t{};
  t.DataFactor = 1.0 / 3200;
  std::fesetround(FE_UPWARD);
  EXPECT_FALSE(roundTrip(t, t.DataFactor, 0));
  std::fesetround(FE_TONEAREST);
  t.DataFactor = 1e-45;
  EXPECT_FALSE(roundTrip(t, t.DataFactor, 0));

  // REALs and extremes from one pass, and the Y range from the extremes, over counts with and
  // without a tail, factors of both signs, offsets, constant samples and the INT16 bounds.
  std::vector<int16_t> samples(3000 + 11);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(std::lround(std::sin(double(i) * 0.013) * 20000));
  samples[1777] = -32768;
  samples[2999] = 32767;
  // The smallest sample (at 1777) falls in the last few done one by one (from 1750, 30), in a
  // block of eight (from 1770, 8) or in one of sixteen (from 1770, 16).
  for (const int32_t from : {0, 5, 1750, 1770, 1778})
    for (const int32_t count : {1, 7, 8, 15, 16, 17, 24, 30, 333, 1200, 1233})
      for (const double factor : {1.0 / 3200, -0.01, 0.0})
        for (const double offset : {0.0, 0.25, -3e-4}) {
          SCOPED_TRACE(testing::Message() << from << " " << count << " " << factor << " "
                                          << offset);
          for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
            qm::simd::SetCap(level);
            std::vector<float> want(size_t(count), 0.0f), got(size_t(count), -1.0f);
            Int16ToReal_DataFile(&samples[size_t(from)], want.data(), count, factor, offset);
            int16_t low = 99, high = 99;
            Int16ToRealRange_DataFile(&samples[size_t(from)], got.data(), count, factor, offset,
                                      low, high);
            ASSERT_EQ(0, std::memcmp(got.data(), want.data(), want.size() * 4)) << int(level);
            const auto ends = std::minmax_element(samples.begin() + from,
                                                  samples.begin() + from + count);
            ASSERT_EQ(low, *ends.first);
            ASSERT_EQ(high, *ends.second);
            TraceRecord scanned{}, fromEnds{};
            scanned.YMin = fromEnds.YMin = -7;
            GetTraceYrange_DataFile(scanned, want.data(), count);
            ASSERT_TRUE(SampleYrange_DataFile(fromEnds, low, high, factor, offset));
            ASSERT_EQ(fromEnds.ValidYrange, scanned.ValidYrange);
            ASSERT_EQ(0, std::memcmp(&fromEnds.YMin, &scanned.YMin, 8));
            ASSERT_EQ(0, std::memcmp(&fromEnds.YMax, &scanned.YMax, 8));
          }
        }
  qm::simd::SetCap(Level::kAvx512);
  // A lock-in trace leaves its zeros out of the range: only a scan of its REALs gives it.
  TraceRecord lockIn{};
  lockIn.SourceKind = 4;
  lockIn.DataKind = 1u << 2;  // computed
  lockIn.SourceNumber = 1;
  EXPECT_FALSE(SampleYrange_DataFile(lockIn, -5, 9, 0.5, 0));
  EXPECT_FALSE(lockIn.ValidYrange);
}

}  // namespace

// A trace whose samples cannot be read says why, in a load and in a copy: a file cut short and
// a record pointing past the largest file end at the file's end, a damaged interleave layout
// is a wrong parameter. None of them said "no error".
TEST_F(DataFileTest, AFailedSampleReadNamesItsCause) {
  OpenNew();
  TraceRecord plain = MakeTrace(300, 0);
  ASSERT_TRUE(StoreTrace_DataFile(&plain, false, false, true));
  Close_IOBytes(tree.DataFile);
  ASSERT_EQ(::truncate(path.c_str(), 256 + 100), 0);
  OpenExisting();
  TraceRecord interleaved = plain;
  interleaved.InterleaveSize = 20;
  interleaved.InterleaveSkip = 40;
  TraceRecord farOff = plain;
  farOff.Data = 2147483000;
  TraceRecord damaged = plain;
  damaged.InterleaveSize = 20;
  damaged.InterleaveSkip = 10;
  const std::string end = "Read - Error reading data: end of file";
  const std::string parameter = "Read - Error reading data: error in user parameter list";
  struct Case {
    TraceRecord* trace;
    std::string load, copy;
  };
  FileHandle copy;
  const std::string other = dir.file("copy.dat");
  ASSERT_TRUE(Open_IOBytes(other.c_str(), int(other.size()) - 1, nullptr,
                           ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, copy));
  for (const Case& c : {Case{&plain, end, end}, Case{&interleaved, end, end},
                        Case{&farOff, end, end}, Case{&damaged, parameter, parameter}}) {
    TraceRecord t = *c.trace;
    qm::AlertsShown().clear();
    t.DataBuffer = nullptr;
    t.DataHeap = nullptr;
    t.BufferBytes = 0;
    Result_IOBase = 0;  // as after any call that went well
    EXPECT_FALSE(LoadRawTrace_DataFile(nullptr, &t, heap, 300, 0, true, true));
    EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{c.load}) << c.trace->Data;
    qm::AlertsShown().clear();
    int64_t position = 256;
    Result_IOBase = 0;
    EXPECT_FALSE(CopyTrace_DataFile(&t, !IsLittleEndian(), position, tree.DataFile, copy));
    EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{c.copy}) << c.trace->Data;
  }
  Close_IOBytes(copy);
}
