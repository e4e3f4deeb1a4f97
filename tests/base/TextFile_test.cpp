/*
 * Stores and loads a text file of "key value" lines through one set of Process calls that serve
 * both directions. InitVariables_TextFile sets the file and the direction, which the Process calls
 * then use without being handed them, and ProcessCRC_TextFile ends the pass with a checksum line.
 * Most tests either send a Settings through Store and Load or open hand-made text with Begin and
 * read single keys. Outcomes are read from the shared ErrorNumber_TextFile, ErrorDescr_TextFile
 * and ID_NotFound_TextFile. The last two tests cover a store that fails half-way and two processes
 * storing the same file at once.
 */
#include "TextFile.h"

#include "EncodeUt.h"
#include "FileCalls.h"
#include "LongMath.h"
#include "IOBytes.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qm::test::ReadFileBytes;

// Nothing of a store is left beside the file it wrote.
int FilesIn(const std::string& folder) {
  // Counts the entries of the folder itself without descending, so a leftover working file next to
  // the stored one gives 2.
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}
using qm::test::TempDir;
using qm::test::WriteFileBytes;

// The line feed is dropped, and one at the very end yields no extra empty line, so the last
// element is the checksum line. A carriage return would stay in the text.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The file's checksum recomputed independently: little-endian 32-bit words, then the tail.
uint32_t LineSum(const std::string& line) {
  // Example: "A 1" has no full word. Its first two bytes give 0x2041 and the third adds 0x31, so
  // the sum is 0x2072. The sum wraps at 32 bits.
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= line.size(); i += 4) {
    uint32_t w = 0;
    // Goes from the highest byte down, so the word comes out little-endian whatever the byte order
    // of the machine.
    for (int b = 3; b >= 0; --b)
      w = (w << 8) | uint8_t(line[i + b]);
    sum += w;
  }
  const size_t rest = line.size() - i;
  // A tail of three bytes uses this line and the last one: two bytes as a 16-bit value, then the
  // third on its own.
  if (rest >= 2) sum += uint32_t(uint8_t(line[i])) | uint32_t(uint8_t(line[i + 1])) << 8;
  if (rest == 1) sum += uint8_t(line[i]);
  if (rest == 3) sum += uint8_t(line[i + 2]);
  return sum;
}

struct Settings {
  bool storeOnExit = false;
  int32_t count = 0;
  uint32_t card = 0;
  uint16_t card16 = 0;
  int16_t int16 = 0;
  double gain = 0;
  double nan = 0;
  uint16_t mask = 0;
  uint8_t byte = 0;
  // Not zero, because the sample stores a zero here and reading it back must show as a change.
  char nul = 'x';
  char letter = 0;
  char ord = 0;
  char name[16] = "";
  RGBColor color{};
  uint8_t blob[40] = {};
  uint8_t table[3] = {};
  int32_t trace[2] = {};
  bool flags[2] = {};
  char labels[2][8] = {};
};

// One pass in either direction, ending with the checksum line.
bool Pass(FileHandle& file, bool toDisk, Settings& s, uint32_t& stored, uint32_t& computed) {
  // Must come before the Process calls, which take neither a file nor a direction. Their order
  // below is the order of the lines on disk.
  InitVariables_TextFile(file, toDisk);
  SetPosition_IOBytes(file, 0, 0);
  ProcessBool_TextFile("StoreOnExit", s.storeOnExit);
  ProcessInt_TextFile("Count", s.count);
  ProcessCard32_TextFile("Card", s.card);
  ProcessCard16_TextFile("Card16", s.card16);
  ProcessInt16_TextFile("Int16", s.int16);
  ProcessLongReal_TextFile("Gain", s.gain);
  ProcessLongReal_TextFile("NoValue", s.nan);
  ProcessSet16_TextFile("Mask", s.mask);
  ProcessByte_TextFile("Byte", s.byte);
  ProcessChar_TextFile("Nul", s.nul);
  ProcessChar_TextFile("Letter", s.letter);
  ProcessOrdOfChar_TextFile("Ord", s.ord);
  ProcessString_TextFile("Name", s.name);
  ProcessColor_TextFile("Color", s.color);
  ProcessBinhex_TextFile("Blob", s.blob, int32_t(sizeof s.blob));
  ProcessByteArray_TextFile("Table", s.table);
  // Added to the index when the key is formed. It has to be the same when storing and loading, or
  // the keys would not match.
  IndexBase_TextFile = 1;
  for (int32_t i = 0; i < 2; ++i) {
    ProcessIndexedInt32_TextFile("Trace", s.trace[i], i);
    ProcessIndexedBool_TextFile("Flag", s.flags[i], i);
    ProcessIndexedString_TextFile("Label", s.labels[i], i);
  }
  // Comes last because the sum covers the lines before it. When reading, the result tells whether
  // the checksum line was found, not whether the two sums agree.
  return ProcessCRC_TextFile(stored, computed);
}

class TextFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_LongMath(); // the values of INF and NAN
    InitModule_EncodeUt();
    Body_TextFile();
    qm::console_record::Clear();
    // The expected lines contain no carriage return, so the tests count on this mode ending lines
    // with a line feed alone.
    LineEndMode_IOBase = 2;
    path = dir.file("Quellmar.set");
  }
  // Runs after a fatal assertion too, so a replaced write call cannot leak into the next test.
  void TearDown() override { qm::RestoreSystemCalls_IOBase(); }

  // The result of the pass is not looked at; a failure during writing has to come back through the
  // commit.
  bool Store(Settings& s) {
    FileHandle f;
    if (!qm::OpenTextFileStore(path.c_str(), int(path.size()), f)) return false;
    uint32_t stored = 0, computed = 0;
    Pass(f, true, s, stored, computed);
    return qm::CommitTextFileStore(path.c_str(), int(path.size()), f);
  }
  // True only says that the checksum line was there. The caller compares stored with computed to
  // detect a changed file.
  bool Load(Settings& s, uint32_t& stored, uint32_t& computed) {
    FileHandle f;
    if (!Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, f)) return false;
    const bool found = Pass(f, false, s, stored, computed);
    Close_IOBytes(f);
    return found;
  }
  // Opens a hand-made file for a reading pass.
  void Begin(const std::string& content) {
    WriteFileBytes(path, content);
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, file));
    InitVariables_TextFile(file, false);
  }
  // Begin reuses the same handle, so each Begin is paired with an End before the next one.
  void End() { Close_IOBytes(file); }

  TempDir dir;
  std::string path;
  FileHandle file;
};

Settings Sample() {
  Settings s;
  s.storeOnExit = true;
  s.count = -42;
  s.card = 4000000000u;
  s.card16 = 65535;
  s.int16 = -32768;
  s.gain = -1.25e-7;
  s.nan = std::numeric_limits<double>::infinity();
  s.mask = 0x8001; // {0, 15}
  s.byte = 200;
  s.nul = 0;
  s.letter = 'q';
  s.ord = char(0xB5);
  std::strcpy(s.name, "Cell \"A\" 1");
  s.color = {65535, 0, 4660};
  // The cast keeps the value modulo 256. As 37 is odd, all 40 bytes differ, so a swapped or
  // dropped byte shows up.
  for (int i = 0; i < 40; ++i)
    s.blob[i] = uint8_t(i * 37 + 11);
  s.table[0] = 0;
  s.table[1] = 128;
  s.table[2] = 255;
  s.trace[0] = 7;
  s.trace[1] = -9;
  s.flags[1] = true;
  std::strcpy(s.labels[0], "x");
  return s;
}

TEST_F(TextFileTest, RoundTripOfEveryKindWithChecksum) {
  Settings written = Sample();
  ASSERT_TRUE(Store(written));
  const std::string text = ReadFileBytes(path);
  const auto lines = SplitLines(text);
  EXPECT_EQ(lines.at(0), "StoreOnExit  TRUE");
  EXPECT_EQ(lines.at(1), "Count -42");
  EXPECT_EQ(lines.at(6), "NoValue              INF");
  // A set is written as a signed 16-bit number: 0x8001 is 32769, and 32769 - 65536 = -32767.
  EXPECT_EQ(lines.at(7), "Mask -32767");
  // Written signed as well: 200 - 256 = -56. The ordinal of a character below is written unsigned,
  // so 0xB5 appears as 181.
  EXPECT_EQ(lines.at(8), "Byte -56");
  EXPECT_EQ(lines.at(9), "Nul \"\"");
  EXPECT_EQ(lines.at(11), "Ord 181");
  EXPECT_EQ(lines.at(12), "Name \"Cell \"A\" 1\"");
  EXPECT_EQ(lines.at(13), "Color 65535, 0, 4660");
  EXPECT_EQ(lines.at(14).substr(0, 7), "Blob1 \""); // 40 bytes take two numbered lines
  // Six characters for the key and its blank, two quotes and 64 of data. At two characters a byte,
  // that is 32 bytes here and the other 8 on the next line.
  EXPECT_EQ(lines.at(14).size(), 6 + 2 + 64u);
  EXPECT_EQ(lines.at(15).substr(0, 7), "Blob2 \"");
  EXPECT_EQ(lines.at(16), "Table 0,128,255");
  EXPECT_EQ(lines.at(17), "Trace1 7"); // index 0 + index base 1
  EXPECT_EQ(lines.at(18), "Flag1  FALSE");
  EXPECT_EQ(lines.at(19), "Label1 \"x\"");
  uint32_t sum = 0;
  // Leaves out the last line, which holds the checksum itself. Line ends are not part of the sum
  // either.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    sum += LineSum(lines[i]);
  EXPECT_EQ(lines.back(), "CRC " + std::to_string(sum));
  EXPECT_EQ(FilesIn(dir.path()), 1);

  Settings read;
  uint32_t stored = 0, computed = 1;
  ASSERT_TRUE(Load(read, stored, computed)) << ErrorDescr_TextFile;
  EXPECT_EQ(ErrorNumber_TextFile, 0);
  EXPECT_EQ(ID_NotFound_TextFile, 0);
  EXPECT_EQ(stored, sum);
  EXPECT_EQ(computed, sum);
  EXPECT_EQ(read.storeOnExit, true);
  EXPECT_EQ(read.count, -42);
  EXPECT_EQ(read.card, 4000000000u);
  EXPECT_EQ(read.card16, 65535);
  EXPECT_EQ(read.int16, -32768);
  EXPECT_EQ(read.gain, -1.25e-7);
  EXPECT_EQ(read.nan, std::numeric_limits<double>::infinity());
  EXPECT_EQ(read.mask, 0x8001);
  EXPECT_EQ(read.byte, 200);
  EXPECT_EQ(read.nul, 0);
  EXPECT_EQ(read.letter, 'q');
  EXPECT_EQ(read.ord, char(0xB5));
  EXPECT_STREQ(read.name, "Cell \"A\" 1");
  EXPECT_EQ(read.color, written.color);
  EXPECT_EQ(std::memcmp(read.blob, written.blob, sizeof read.blob), 0);
  EXPECT_EQ(std::memcmp(read.table, written.table, sizeof read.table), 0);
  EXPECT_EQ(read.trace[0], 7);
  EXPECT_EQ(read.trace[1], -9);
  EXPECT_EQ(read.flags[0], false);
  EXPECT_EQ(read.flags[1], true);
  EXPECT_STREQ(read.labels[0], "x");
  EXPECT_STREQ(read.labels[1], "");

  // One character changed by hand: the computed sum no longer equals the stored one.
  std::string edited = text;
  // The line's ninth byte is its tail, so turning '2' into '3' raises the computed sum by exactly
  // 1.
  edited.replace(edited.find("Count -42"), 9, "Count -43");
  WriteFileBytes(path, edited);
  ASSERT_TRUE(Load(read, stored, computed));
  EXPECT_EQ(stored, sum);
  EXPECT_NE(computed, stored);
  EXPECT_EQ(read.count, -43);
}

TEST_F(TextFileTest, KeyMatchesOnlyAWholeToken) {
  // A search for "Amp" must pass over "AmpGain", while blanks before the key and a tab behind it
  // are accepted.
  Begin("AmpGain 5\n  Amp\t7\n");
  int32_t amp = 1, gain = 0;
  ProcessInt_TextFile("Amp", amp);
  EXPECT_EQ(amp, 7);
  // This key stands above the line found last, so the search has to go round to the start of the
  // file.
  ProcessInt_TextFile("AmpGain", gain);
  EXPECT_EQ(gain, 5);
  End();

  Begin("AmpGain 5\n");
  amp = 1;
  ProcessInt_TextFile("Amp", amp);
  // A missing key leaves the variable at its old value. It is counted and reported, but it is not
  // an error, so the pass goes on.
  EXPECT_EQ(amp, 1);
  EXPECT_EQ(ID_NotFound_TextFile, 1);
  EXPECT_EQ(ErrorNumber_TextFile, 0);
  EXPECT_STREQ(ErrorDescr_TextFile, "\"Amp\" not found.");
  EXPECT_EQ(qm::console_record::Lines().back(), "\"Amp\" not found.");
  ProcessInt_TextFile("AmpGain", gain); // later calls still run
  EXPECT_EQ(gain, 5);
  End();
}

TEST_F(TextFileTest, KeysAreFoundInAnyOrder) {
  Begin("A 1\nB 2\nC 3\n");
  int32_t a = 0, b = 0, c = 0;
  ProcessInt_TextFile("C", c);
  ProcessInt_TextFile("A", a);
  ProcessInt_TextFile("B", b);
  EXPECT_EQ(a * 100 + b * 10 + c, 123);
  EXPECT_EQ(ID_NotFound_TextFile, 0);
  End();
}

// The file is read once per pass: missing keys cost no further reading, a repeated key is
// found in reading order from the line after the last one found, and a reader going on line
// by line continues behind the found line.
TEST_F(TextFileTest, MissingKeysDoNotReadTheFileAgain) {
  std::string content;
  for (int i = 0; i < 300; ++i) content += "K" + std::to_string(i) + " " + std::to_string(i) + "\n";
  content += "D 1\nE 5\nD 2\n";
  Begin(content);
  namespace pf = qm::platform;
  int32_t v = 0;
  ProcessInt_TextFile("K7", v);
  EXPECT_EQ(v, 7);
  // Taken after the first lookup, which may read the file; from here on, the count must stand
  // still.
  const int64_t reads = pf::FileCallCount(pf::FileCall::Read);
  for (int i = 0; i < 200; ++i) {
    const std::string key = "Missing" + std::to_string(i);
    // This overload takes the index of the key's last character, not its length: 7 for "Missing0".
    ProcessInt_TextFile(key.c_str(), int(key.size()) - 1, v);
  }
  EXPECT_EQ(ID_NotFound_TextFile, 200);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Read), reads);
  int32_t d = 0;
  ProcessInt_TextFile("D", d);
  EXPECT_EQ(d, 1);
  ProcessInt_TextFile("D", d);
  EXPECT_EQ(d, 2);
  ProcessInt_TextFile("D", d);  // round to the start
  EXPECT_EQ(d, 1);
  int32_t e = 0;
  // The last find was "D 1", so this search wraps past the end to reach K299. E then lies ahead of
  // it, giving 299 * 10 + 5.
  ProcessInt_TextFile("K299", v);
  ProcessInt_TextFile("E", e);
  EXPECT_EQ(v * 10 + e, 2995);
  // There is only one E, so the search goes a full round and ends on the same line. The next line
  // to read is therefore "D 2".
  ProcessInt_TextFile("E", e);
  char line[64] = {};
  // In: the most characters the buffer may take, leaving one for the null. Out: the length of the
  // line read.
  int32_t n = 63;
  ASSERT_TRUE(ReadLine_IOBytes(file, n, line));
  EXPECT_EQ(std::string(line, size_t(n)), "D 2");
  End();
}

TEST_F(TextFileTest, FormatErrorsStopThePass) {
  struct Case {
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"Gain\n", "\"Gain\": number not found."},
      {"Gain yes\n", "\"Gain\": encoding error."},
      {"Gain abc\n", "\"Gain\": starting quotes not found."},
      {"Gain \"\x1f\"\n", "\"Gain\": encoding error."}, // a binhex character below the blank
  };
  for (int k = 0; k < 4; ++k) {
    // Begin also has to clear the error of the previous case, or the Process calls would do
    // nothing and the old description would remain.
    Begin(cases[k].content + "After 3\n");
    bool b = false;
    char s[8] = "keep";
    uint8_t bytes[1] = {9};
    if (k < 2) ProcessBool_TextFile("Gain", b);
    if (k == 2) ProcessString_TextFile("Gain", s);
    if (k == 3) ProcessBinhex_TextFile("Gain", bytes, 1);
    EXPECT_EQ(ErrorNumber_TextFile, -1) << k;
    EXPECT_EQ(ErrorDescr_TextFile, cases[k].error);
    EXPECT_STREQ(s, "keep");
    EXPECT_EQ(bytes[0], 9);
    int32_t after = 0;
    ProcessInt_TextFile("After", after); // does nothing after an error
    EXPECT_EQ(after, 0);
    End();
  }
}

// A byte is written signed and may be stored unsigned; a number neither form can hold is
// refused with the key named, and the value stays as it was.
TEST_F(TextFileTest, ByteNumbersOutsideEveryByteFormAreRefused) {
  struct Case {
    const char* number;
    bool taken;
    uint8_t value;
  };
  // The accepted range is -128 to 255, the signed and unsigned forms together. Negative numbers
  // wrap, so -128 is taken as 128 and -1 as 255; 256 and -129 lie just outside.
  const Case cases[] = {{"-128", true, 128}, {"-1", true, 255},  {"255", true, 255},
                        {"256", false, 7},   {"-129", false, 7}, {"300", false, 7}};
  for (const Case& c : cases) {
    for (int ordinal = 0; ordinal < 2; ++ordinal) {
      SCOPED_TRACE(std::string(c.number) + (ordinal ? " ordinal" : " byte"));
      Begin(std::string("N ") + c.number + "\n");
      uint8_t byte = 7;
      char ch = 7;
      if (ordinal != 0) {
        ProcessOrdOfChar_TextFile("N", ch);
        // char may be signed, so the cast makes both variants comparable with the same expected
        // value.
        byte = uint8_t(ch);
      } else {
        ProcessByte_TextFile("N", byte);
      }
      EXPECT_EQ(ErrorNumber_TextFile, c.taken ? 0 : -1);
      if (!c.taken) {
        EXPECT_STREQ(ErrorDescr_TextFile, "\"N\": encoding error.");
      }
      EXPECT_EQ(byte, c.value);
      End();
    }
  }
}

// A byte array holds bytes: a value outside 0..255 is a damaged line, never cut to a byte.
TEST_F(TextFileTest, ByteArrayValuesOutsideAByteAreRefused) {
  const struct {
    const char* line;
    bool taken;
  } cases[] = {{"T 0,128,255\n", true}, {"T 1,256,3\n", false}, {"T 1,-1,3\n", false},
               {"T 300,2,3\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Begin(c.line);
    // The sevens reveal a partial store: in "1,256,3" the first number is valid, yet it must not
    // reach the table.
    uint8_t table[3] = {7, 7, 7};
    ProcessByteArray_TextFile("T", table);
    EXPECT_EQ(ErrorNumber_TextFile, c.taken ? 0 : -1);
    if (c.taken) {
      EXPECT_EQ(table[1], 128);
      EXPECT_EQ(table[2], 255);
    } else {
      EXPECT_STREQ(ErrorDescr_TextFile, "\"T\": encoding error.");
      EXPECT_EQ(table[0], 7); // the line is taken whole or not at all
    }
    End();
  }
}

TEST_F(TextFileTest, ValueForms) {
  Begin("StoreOnExit false\nDelay 5 ms\nS \"abcdef\"\nT \"abc\"\nByte 200\nC  \n"
        "Bin \"  /\"\"\nU \"ab\"\"\n");
  bool b = true;
  ProcessBool_TextFile("StoreOnExit", b);
  EXPECT_FALSE(b);
  int32_t delay = 0;
  ProcessInt_TextFile("Delay", delay);
  // The number ends at the blank; the unit behind it is ignored.
  EXPECT_EQ(delay, 5);
  // Holds three characters and the null, so "abcdef" is cut to "abc" without an error, while "abc"
  // just fits.
  char s[4];
  ProcessString_TextFile("S", s);
  EXPECT_STREQ(s, "abc");
  ProcessString_TextFile("T", s);
  EXPECT_STREQ(s, "abc");
  // A text that fills the field and ends in a quote keeps it; only the line's last quote closes.
  ProcessString_TextFile("U", s);
  EXPECT_STREQ(s, "ab\"");
  uint8_t byte = 0;
  ProcessByte_TextFile("Byte", byte);
  EXPECT_EQ(byte, 200);
  uint8_t bin[2] = {};
  // Each byte is two characters, low half first, each being the half's value plus the code of a
  // blank. Here '/' is 15 and '"' is 2, so the second byte is 2 * 16 + 15 = 0x2F. A quote can thus
  // be data.
  ProcessBinhex_TextFile("Bin", bin, 2);
  EXPECT_EQ(bin[0], 0x00);
  EXPECT_EQ(bin[1], 0x2F);
  EXPECT_EQ(ErrorNumber_TextFile, 0);
  char c = 'x';
  ProcessChar_TextFile("C", c); // a blank character reads back as a missing value
  EXPECT_STREQ(ErrorDescr_TextFile, "\"C\": number not found.");
  End();
}

TEST_F(TextFileTest, MissingChecksumLineIsReportedButNotCounted) {
  Begin("A 1\n");
  int32_t a = 0, missing = 0;
  ProcessInt_TextFile("A", a);
  ProcessInt_TextFile("Missing", missing);
  uint32_t stored = 77, computed = 0;
  EXPECT_FALSE(ProcessCRC_TextFile(stored, computed));
  // Without a checksum line the caller's value is left alone, but the computed sum is still
  // delivered. The single count below comes from the key "Missing".
  EXPECT_EQ(stored, 77u);
  EXPECT_EQ(computed, LineSum("A 1"));
  EXPECT_EQ(ID_NotFound_TextFile, 1);
  EXPECT_EQ(qm::console_record::Lines().back(), "\"CRC\" not found.");
  End();
}

int writes = 0;
ssize_t FailingWrite(int fd, const void* buffer, size_t count) {
  // Lets three writes through and then fails like a full disk, so the store breaks off after it
  // has begun. The test needs a store to make at least four write calls.
  if (++writes > 3) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buffer, count);
}

TEST_F(TextFileTest, FailedStoreKeepsTheOldFile) {
  Settings first = Sample();
  ASSERT_TRUE(Store(first));
  const std::string old = ReadFileBytes(path);
  writes = 0;
  qm::WriteCall_IOBase = FailingWrite;
  Settings second = Sample();
  second.count = 1;
  EXPECT_FALSE(Store(second));
  qm::RestoreSystemCalls_IOBase();
  EXPECT_NE(ErrorNumber_TextFile, 0);
  EXPECT_EQ(ReadFileBytes(path), old);
  EXPECT_EQ(FilesIn(dir.path()), 1);
}

} // namespace

// Two copies of the program store the same file at the same moment: each puts exactly its own
// text in place. The second copy's store runs whole while the first is half-way through its own.
TEST_F(TextFileTest, TwoCopiesStoringAtOnceEachPutTheirOwnFileInPlace) {
  // This test writes without InitVariables_TextFile, so an error number left by an earlier test is
  // cleared by hand.
  ErrorNumber_TextFile = 0;
  // The child reports on halfWay that its first part is written; the parent answers on goOn when
  // the child may finish.
  int halfWay[2], goOn[2];
  ASSERT_EQ(::pipe(halfWay), 0);
  ASSERT_EQ(::pipe(goOn), 0);
  const std::string first = "Copy first line\nCopy first, the rest of its file\n";
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  // The child leaves through _exit, so neither the fixture's destructors nor the rest of the test
  // run runs a second time in it.
  if (other == 0) {
    FileHandle f;
    bool ok = qm::OpenTextFileStore(path.c_str(), int(path.size()), f);
    // Exactly the first line, "Copy first line" with its line feed; the remainder follows after
    // the pause.
    int32_t n = 16;
    ok = ok && Write_IOBytes(f, n, first.data());
    char c = 0;
    ok = ok && ::write(halfWay[1], "x", 1) == 1 && ::read(goOn[0], &c, 1) == 1;
    n = int32_t(first.size()) - 16;
    ok = ok && Write_IOBytes(f, n, first.data() + 16);
    ok = ok && qm::CommitTextFileStore(path.c_str(), int(path.size()), f);
    ::_exit(ok ? 0 : 1);
  }
  // The other copy goes on and ends, whatever this one found.
  struct Release {
    int* pipes[2];
    pid_t pid;
    int status = 0;
    // Also covers an early return from a failed assertion: it wakes the child, which may be
    // waiting on goOn, collects it, and closes both ends of both pipes.
    ~Release() {
      if (pid > 0) {
        (void)!::write(pipes[1][1], "x", 1);
        ::waitpid(pid, &status, 0);
      }
      for (int* p : pipes) {
        ::close(p[0]);
        ::close(p[1]);
      }
    }
  } release{{halfWay, goOn}, other};
  char c = 0;
  ASSERT_EQ(::read(halfWay[0], &c, 1), 1);
  const std::string second = "Second copy's whole file\n";
  FileHandle f;
  // The child's store is still open at this point. If both copies wrote to one working file, their
  // texts would mix.
  ASSERT_TRUE(qm::OpenTextFileStore(path.c_str(), int(path.size()), f));
  int32_t n = int32_t(second.size());
  ASSERT_TRUE(Write_IOBytes(f, n, second.data()));
  ASSERT_TRUE(qm::CommitTextFileStore(path.c_str(), int(path.size()), f));
  EXPECT_EQ(ReadFileBytes(path), second);
  ASSERT_EQ(::write(goOn[1], "x", 1), 1);
  int status = 0;
  // Waiting first makes sure the child's commit is over before the file is compared.
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  // The child has been collected, so the guard must not wake it or wait for it again.
  release.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child commits last, so its whole text replaces the one the parent put in place.
  EXPECT_EQ(ReadFileBytes(path), first);
  EXPECT_EQ(FilesIn(dir.path()), 1);
}
