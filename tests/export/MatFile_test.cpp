// The MAT-file writer on its own: the 128-byte header, element headers with their name padding
// and byte counts, legal and unique matrix names, elements that always hold what their header
// states, and write failures. The files are read back by scipy where it is installed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ExpBase.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "MatFile.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

int32_t Int32At(const std::string& bytes, size_t offset) {
  int32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

class MatFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ExpBase();
    pf::ResetFileCalls();
    Assign_Strings(savedName, ProgramName_StimBase);
    Assign_Strings(ProgramName_StimBase, "Quellmar");
    path = dir.file("m.mat");
  }
  void TearDown() override {
    pf::ResetFileCalls();
    CloseFile_ExpBase(false);
    Assign_Strings(ProgramName_StimBase, savedName);
  }
  // A matrix of rows x columns holding 100 x column + row.
  static void Matrix(const char* name, int32_t rows, int32_t columns) {
    AppendLongrealArrayTags_MatFile(rows, columns, name, Length_Strings(name, 63));
    for (int32_t c = 0; c < columns; ++c)
      for (int32_t r = 0; r < rows; ++r) AppendLongReal_MatFile(100.0 * c + r);
  }
  // Runs a Python program on the file (p names it; the export file by default); FALSE when it
  // fails.
  bool Scipy(const std::string& program, const std::string& file = "") {
    const std::string script = dir.file("check.py");
    WriteFileBytes(script,
                   "import numpy, scipy.io\np = '" + (file.empty() ? path : file) + "'\n" + program);
    return std::system((qm::test::Python() + " " + script).c_str()) == 0;
  }
  // What the open export holds so far (under its temporary name), copied to "staged.mat".
  std::string Staged() {
    WriteScratch_MatFile();
    FlushFile_ExpBase();
    const std::string bytes =
        ReadFileBytes("/proc/self/fd/" + std::to_string(IOHandle_ExpBase.FileRef));
    WriteFileBytes(dir.file("staged.mat"), bytes);
    return bytes;
  }
  // Nothing under the export's name, and no temporary file left beside it.
  bool NoFileLeft() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().extension() != ".py" && e.path().filename() != "staged.mat") return false;
    return true;
  }

  qm::test::TempDir dir;
  std::string path;
  char savedName[40] = {};
};

TEST_F(MatFileTest, AFileWithoutMatricesIsItsHeader) {
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  ASSERT_TRUE(Close_MatFile(true));
  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 128u);
  const std::string text = bytes.substr(0, 124);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("MATLAB 5\\.0 MAT-file, Created by Quellmar on: [0-3][0-9]-[A-Z][a-z][a-z]-"
                       "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} +")))
      << text;
  EXPECT_EQ(bytes.substr(116, 8), std::string(8, ' '));
  EXPECT_EQ(bytes.substr(124, 4), std::string("\x00\x01\x49\x4D", 4));
  // A long program name is cut with the text at 123 characters.
  Assign_Strings(ProgramName_StimBase, std::string(39, 'Q'));
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  ASSERT_TRUE(Close_MatFile(true));
  EXPECT_EQ(ReadFileBytes(path).substr(123, 5), std::string(" \x00\x01\x49\x4D", 5));
}

TEST_F(MatFileTest, ElementsCarryTheirNamePaddingAndByteCount) {
  struct Case {
    const char* name;
    int32_t rows, columns;
    int32_t padding;
  } cases[] = {{"Eight_ch", 3, 2, 0}, {"Nine_char", 1, 1, 7}, {"Trace_1_2_3_1", 1000, 2, 3}};
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  for (const Case& c : cases) Matrix(c.name, c.rows, c.columns);
  ASSERT_TRUE(Close_MatFile(true));
  const std::string bytes = ReadFileBytes(path);
  size_t at = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t length = int32_t(std::strlen(c.name));
    const int32_t count = 48 + length + c.padding + 8 * c.rows * c.columns;
    ASSERT_LE(at + 8 + size_t(count), bytes.size());
    EXPECT_EQ(Int32At(bytes, at), 14);
    EXPECT_EQ(Int32At(bytes, at + 4), count);
    const int32_t expected[] = {6, 8, 6, 0, 5, 8, c.rows, c.columns, 1, length};
    for (size_t k = 0; k < 10; ++k) EXPECT_EQ(Int32At(bytes, at + 8 + 4 * k), expected[k]) << k;
    EXPECT_EQ(bytes.substr(at + 48, size_t(length)), c.name);
    EXPECT_EQ(bytes.substr(at + 48 + size_t(length), size_t(c.padding)),
              std::string(size_t(c.padding), '\0'));
    const size_t data = at + 48 + size_t(length + c.padding);
    EXPECT_EQ(Int32At(bytes, data), 9);
    EXPECT_EQ(Int32At(bytes, data + 4), 8 * c.rows * c.columns);
    at += 8 + size_t(count);
  }
  EXPECT_EQ(at, bytes.size());
  if (!qm::test::HavePythonModule("scipy")) GTEST_SKIP() << "python3 with scipy is not installed";
  EXPECT_TRUE(Scipy(
      "m = scipy.io.loadmat(p)\n"
      "for name, rows, cols in (('Eight_ch', 3, 2), ('Nine_char', 1, 1), ('Trace_1_2_3_1', 1000, 2)):\n"
      "    a = m[name]\n"
      "    assert a.shape == (rows, cols), (name, a.shape)\n"
      "    assert a.dtype == numpy.float64\n"
      "    for c in range(cols):\n"
      "        assert (a[:, c] == 100.0 * c + numpy.arange(rows)).all(), name\n"));
}

TEST_F(MatFileTest, NamesAreLegalAndNeverHideAnother) {
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  const std::string long31(31, 'L');
  const char* names[] = {"I-mon", "I-mon", "I_mon", "2nd", "", long31.c_str(), long31.c_str(),
                         "ok_1"};
  for (const char* n : names) Matrix(n, 1, 2);
  ASSERT_TRUE(Close_MatFile(true));
  const std::string bytes = ReadFileBytes(path);
  std::vector<std::string> written;
  for (size_t at = 128; at + 56 <= bytes.size(); at += 8 + size_t(Int32At(bytes, at + 4)))
    written.push_back(bytes.substr(at + 48, size_t(Int32At(bytes, at + 44))));
  const std::vector<std::string> expected = {"I_mon", "I_mon_2", "I_mon_3", "W2nd",
                                             "Undefined", std::string(31, 'L'),
                                             std::string(29, 'L') + "_2", "ok_1"};
  EXPECT_EQ(written, expected);
  if (!qm::test::HavePythonModule("scipy")) GTEST_SKIP() << "python3 with scipy is not installed";
  EXPECT_TRUE(Scipy("m = scipy.io.loadmat(p)\n"
                    "names = sorted(k for k in m if not k.startswith('__'))\n"
                    "assert len(names) == 8, names\n"));
}

// The elements stay readable while they are written; the failed file then leaves no file.
TEST_F(MatFileTest, AnElementLeftShortIsFilledAndTheFileFails) {
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  AppendLongrealArrayTags_MatFile(4, 2, "Short");
  for (int k = 0; k < 5; ++k) AppendLongReal_MatFile(k);
  Matrix("Next", 2, 1);
  EXPECT_TRUE(qm::MatFileFailed());
  const std::string bytes = Staged();
  EXPECT_EQ(bytes.size(), 128u + 8 + 48 + 8 + 64 + 8 + 48 + 8 + 16);
  EXPECT_FALSE(Close_MatFile(true));
  EXPECT_TRUE(NoFileLeft());
  if (!qm::test::HavePythonModule("scipy")) GTEST_SKIP() << "python3 with scipy is not installed";
  EXPECT_TRUE(Scipy("m = scipy.io.loadmat(p)\n"
                    "a = m['Short']\n"
                    "assert a.shape == (4, 2)\n"
                    "assert list(a[:, 0]) == [0, 1, 2, 3] and a[0, 1] == 4\n"
                    "assert numpy.isnan(a[1:, 1]).all(), a\n"
                    "assert list(m['Next'][:, 0]) == [0, 1]\n",
                    dir.file("staged.mat")));
}

TEST_F(MatFileTest, ValuesBeyondTheElementAreDroppedAndTheFileFails) {
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  AppendLongrealArrayTags_MatFile(1, 1, "One");
  AppendLongReal_MatFile(1);
  AppendLongReal_MatFile(2);
  EXPECT_EQ(Staged().size(), 128u + 8 + 48 + 8 + 8);
  EXPECT_FALSE(Close_MatFile(true));
  EXPECT_TRUE(NoFileLeft());
}

TEST_F(MatFileTest, AWriteFailureSilencesTheRestAndKeepsTheEarlierFile) {
  WriteFileBytes(path, "an earlier export");
  // A matrix of 1.6 MB, more than the writer collects before a write: several writes.
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  AppendLongrealArrayTags_MatFile(100000, 2, "Big");
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  for (int k = 0; k < 200000; ++k) AppendLongReal_MatFile(k);
  const int64_t writes = pf::FileCallCount(pf::FileCall::Write);
  EXPECT_EQ(writes, 1);  // after the first failure nothing more is written
  EXPECT_TRUE(qm::MatFileFailed());
  EXPECT_FALSE(Close_MatFile(true));
  EXPECT_EQ(ReadFileBytes(path), "an earlier export");
}

// A matrix larger than a MAT-file element can state is refused, and the export's report says
// why; no file is left.
TEST_F(MatFileTest, AMatrixBeyondWhatTheFileCanStateIsRefusedWithItsCause) {
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  AppendLongrealArrayTags_MatFile(100000000, 6, "Huge");  // 4.8 GB of values
  EXPECT_TRUE(qm::MatFileFailed());
  EXPECT_FALSE(Close_MatFile(true));
  qm::ReportExportFailure("Problems generating MAT-file.");
  EXPECT_STREQ(Error_ExpBase, ("Problems generating MAT-file. \"" + path +
                               "\": the matrix \"Huge\" of 100000000 x 6 values is larger than a "
                               "MAT-file matrix can be (4 GB)").c_str());
  EXPECT_TRUE(NoFileLeft());
}

}  // namespace
