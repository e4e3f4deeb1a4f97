/*
 * Tests the cipher in memory first, then the file layer that applies it to reads and writes at any
 * position. Data is enciphered in separate blocks of 8 bytes counted from the start, and a final
 * part shorter than 8 stays plain. The file tests write through a handle opened with the fixture's
 * key, then compare the raw bytes on disk with the same text enciphered in memory. The I/O base is
 * initialized before the key is made, and the key has to outlive the handles that use it.
 */
#include "BlowFish.h"
#include "IOBlowFish.h"
#include "IOBytes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The tests bring their own key; the program has none.
const char kTestKey[] = "a key for tests only";

std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte of 0x80 or more cannot give a negative index after the shift.
  for (unsigned char c : s)
    out += d[c >> 4], out += d[c & 15];
  return out;
}

TEST(BlowFishTest, InitialTablesAreThePiDigits) {
  const BlowFishKey& t = qm::BlowFishInitialTables();
  EXPECT_EQ(t.P[0], 0x243F6A88u);
  EXPECT_EQ(t.P[1], 0x85A308D3u);
  EXPECT_EQ(t.P[17], 0x8979FB1Bu);
  EXPECT_EQ(t.S[0][0], 0xD1310BA6u);
  EXPECT_EQ(t.S[3][255], 0x3AC372E6u);
  // 18 P words and 4 times 256 S words of 4 bytes each: 72 + 4096 = 4168.
  EXPECT_EQ(GetKeySize_BlowFish(), 4168);
}

TEST(BlowFishTest, KnownVectorsWithSymmetricBytes) {
  // Keys and blocks whose bytes are all equal read the same in either byte order.
  struct Case {
    unsigned char key, plain;
    const char* cipher; // the two halves, each stored least significant byte first
  } cases[] = {{0x00, 0x00, "4597F94E78DD9861"}, {0xFF, 0xFF, "D56F86518ACB5EB8"}};
  for (const auto& c : cases) {
    unsigned char key[8];
    std::fill(std::begin(key), std::end(key), c.key);
    BlowFishKey k;
    // 7 is the last index of the key array, 8 the number of key bytes and 2 the form that uses
    // them all.
    ASSERT_TRUE(CreateKey_BlowFish(&k, key, 7, 8, 2));
    std::string block(8, char(c.plain));
    ASSERT_TRUE(Encipher_BlowFish(&k, block.data(), 8));
    EXPECT_EQ(Hex(block), c.cipher);
    ASSERT_TRUE(Decipher_BlowFish(&k, block.data(), 8));
    EXPECT_EQ(block, std::string(8, char(c.plain)));
  }
}

TEST(BlowFishTest, KeyFormsAndRemainders) {
  BlowFishKey a, b;
  const unsigned char abc[] = {'a', 'b', 'c'};
  const unsigned char ababab[] = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'};
  const unsigned char aaa[] = {'a', 'a', 'a', 'a'};
  // Form 1 cycles through length - 1 bytes, form 0 through one fewer still.
  ASSERT_TRUE(CreateKey_BlowFish(&a, abc, 2, 3, 1));
  ASSERT_TRUE(CreateKey_BlowFish(&b, ababab, 7, 8, 2));
  EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
  // Form 0 on "abc" leaves only "a", the same as a key of four a's.
  ASSERT_TRUE(CreateKey_BlowFish(&a, abc, 2, 3, 0));
  ASSERT_TRUE(CreateKey_BlowFish(&b, aaa, 3, 4, 2));
  EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
  ASSERT_TRUE(CreateKey_BlowFish(&a, abc, 2, 3, 2));
  EXPECT_NE(0, memcmp(&a, &b, sizeof a));
  EXPECT_FALSE(CreateKey_BlowFish(&a, abc, 2, 3, 3));
  // Form 0 uses two bytes fewer than the length, so a length of 1 leaves no key at all and is
  // refused.
  EXPECT_FALSE(CreateKey_BlowFish(&a, abc, 2, 1, 0));
  EXPECT_FALSE(CreateKey_BlowFish(nullptr, abc, 2, 3, 2));

  // 13 bytes are one block of 8 and a remainder of 5, which must come back unchanged.
  std::string text = "thirteen byte";
  std::string copy = text;
  Encipher_BlowFish(&a, copy.data(), 13);
  EXPECT_NE(copy.substr(0, 8), text.substr(0, 8));
  EXPECT_EQ(copy.substr(8), text.substr(8));
  EXPECT_FALSE(Encipher_BlowFish(nullptr, copy.data(), 13));
}

class IOBlowFishTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_IOBase();
    // With its terminator the array has 21 bytes, so its last index is 20; the length of 20 keeps
    // the zero byte out of the key.
    ASSERT_TRUE(CreateKey_IOBlowFish(kTestKey, int(sizeof kTestKey) - 1,
                                     int32_t(sizeof kTestKey) - 1, 2, key));
    path = dir.file("secret.dat");
  }
  void TearDown() override {
    DeleteKey_IOBlowFish(key);
    EXPECT_EQ(key, nullptr);
  }
  bool Open(FileHandle& h, FileOpenMode mode) {
    return Open_IOBytes(path.c_str(), int(path.size()), key, mode, h);
  }
  // Mode 2 keeps the present contents, while the tests pass 26 to start the file afresh. A failed
  // ASSERT here leaves only this helper, not the calling test.
  void WriteAt(int32_t pos, const std::string& s, FileOpenMode mode = 2) {
    FileHandle h;
    ASSERT_TRUE(Open(h, mode));
    ASSERT_TRUE(SetPosition_IOBytes(h, 0, pos));
    int32_t n = int32_t(s.size());
    ASSERT_TRUE(Write_IOBytes(h, n, s.data())) << Result_IOBase;
    EXPECT_EQ(n, int32_t(s.size()));
    ASSERT_TRUE(Close_IOBytes(h));
  }
  // Uses EXPECT because ASSERT needs a function returning void. An empty file skips the read and
  // gives an empty string.
  std::string ReadAll() {
    FileHandle h;
    EXPECT_TRUE(Open(h, 1));
    int32_t len = 0;
    GetLength_IOBytes(h, len);
    std::string s(size_t(len), '\0');
    int32_t n = len;
    if (len > 0) {
      EXPECT_TRUE(Read_IOBytes(h, n, s.data()));
    }
    Close_IOBytes(h);
    return s;
  }
  // Gives the expected disk image; the text must start at file position 0 for its blocks to line
  // up with those in the file.
  std::string Enciphered(std::string plain) {
    Encipher_BlowFish(key, plain.data(), int32_t(plain.size()));
    return plain;
  }
  qm::test::TempDir dir;
  BlowFishKey* key = nullptr;
  std::string path;
};

TEST_F(IOBlowFishTest, AppendingToAThirteenByteFile) {
  const std::string first = "0123456789abc", more = "ABCDEFGHIJ";
  WriteAt(0, first, 26);
  EXPECT_EQ(qm::test::ReadFileBytes(path), Enciphered(first));
  // Bytes 8 to 12 were stored plain as the tail. The append completes block 1 with bytes 13 to 15,
  // so the layer must encipher those old bytes too.
  WriteAt(13, more);
  std::string disk = qm::test::ReadFileBytes(path);
  ASSERT_EQ(disk.size(), 23u);
  EXPECT_EQ(disk, Enciphered(first + more)); // two enciphered blocks and a plain tail of 7
  EXPECT_EQ(disk.substr(16), (first + more).substr(16));
  EXPECT_EQ(ReadAll(), first + more);
}

TEST_F(IOBlowFishTest, WritesInsideBlocksReencipherOnlyWhatTheyTouch) {
  std::string plain = "ABCDEFGHIJKLMNOP";
  WriteAt(0, plain, 26);
  std::string before = qm::test::ReadFileBytes(path);
  WriteAt(3, "vwxyz");
  plain.replace(3, 5, "vwxyz");
  std::string after = qm::test::ReadFileBytes(path);
  EXPECT_EQ(after.substr(8), before.substr(8)); // block 1 untouched
  EXPECT_EQ(ReadAll(), plain);

  std::string thirteen = "0123456789abc";
  WriteAt(0, thirteen, 26);
  // Covers bytes 6 to 9: the first two change enciphered block 0, the other two fall in the plain
  // tail.
  WriteAt(6, "WXYZ");
  thirteen.replace(6, 4, "WXYZ");
  std::string disk = qm::test::ReadFileBytes(path);
  EXPECT_EQ(disk, Enciphered(thirteen));
  EXPECT_EQ(disk.substr(8, 2), "YZ"); // the final part is stored as is
  EXPECT_EQ(ReadAll(), thirteen);
}

TEST_F(IOBlowFishTest, ReadsFromAnyPositionAndPastTheEnd) {
  std::string plain;
  for (int i = 0; i < 45000; ++i)
    plain += char('a' + i % 23);
  WriteAt(0, plain, 26); // crosses the chunk size of the work buffer
  EXPECT_EQ(qm::test::ReadFileBytes(path), Enciphered(plain));
  FileHandle h;
  ASSERT_TRUE(Open(h, 1));
  // Starts both on and inside block boundaries. From 3, the seven bytes run to 9 and need blocks 0
  // and 1.
  for (int32_t pos : {0, 3, 8, 13, 20461, 44990}) {
    ASSERT_TRUE(SetPosition_IOBytes(h, 0, pos));
    char buf[7];
    int32_t n = 7;
    ASSERT_TRUE(Read_IOBytes(h, n, buf)) << pos;
    EXPECT_EQ(std::string(buf, 7), plain.substr(size_t(pos), 7));
  }
  // Only 5 of the 16 bytes asked for exist. The read reports failure, yet it delivers those 5 and
  // sets n to match.
  ASSERT_TRUE(SetPosition_IOBytes(h, 0, 44995));
  char buf[16];
  int32_t n = 16;
  EXPECT_FALSE(Read_IOBytes(h, n, buf));
  EXPECT_EQ(Result_IOBase, -39);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 5), plain.substr(44995));
  Close_IOBytes(h);
}

TEST_F(IOBlowFishTest, WriteInsideTheFinalPartIsRefused) {
  WriteAt(0, "0123456789abc", 26);
  FileHandle h;
  ASSERT_TRUE(Open(h, 2));
  // Byte 10 lies in the plain tail, 8 to 12. A write that starts there and ends before the end of
  // the file fails with nothing written, unlike the one above that reaches the tail from block 0.
  ASSERT_TRUE(SetPosition_IOBytes(h, 0, 10));
  int32_t n = 1;
  EXPECT_FALSE(Write_IOBytes(h, n, "!"));
  EXPECT_EQ(Result_IOBase, -39);
  EXPECT_EQ(n, 0);
  Close_IOBytes(h);
  EXPECT_EQ(ReadAll(), "0123456789abc");
}

TEST_F(IOBlowFishTest, WholeFileLoadAndSaveAndPlainHandles) {
  int32_t n = 11;
  ASSERT_TRUE(SaveFile_IOBytes(path.c_str(), int(path.size()), key, n, "hello world"));
  EXPECT_EQ(qm::test::ReadFileBytes(path), Enciphered("hello world"));
  char buf[32];
  // Goes in as the room in buf and comes back as the 11 bytes loaded.
  n = 32;
  ASSERT_TRUE(LoadFile_IOBytes(path.c_str(), int(path.size()), key, n, buf));
  EXPECT_EQ(std::string(buf, size_t(n)), "hello world");
  // Without a key the bytes on disk are the plain bytes, and the layer refuses to work.
  n = 11;
  ASSERT_TRUE(SaveFile_IOBytes(path.c_str(), int(path.size()), nullptr, n, "hello world"));
  EXPECT_EQ(qm::test::ReadFileBytes(path), "hello world");
  FileHandle h;
  ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, 1, h));
  n = 4;
  EXPECT_EQ(Read_IOBlowFish(h, n, buf), -1);
  Close_IOBytes(h);
}

} // namespace
