/*
 * Loads files into text and block buffers, stores them again and compares the bytes on disk with
 * what went in. Each test starts with a fresh buffer module and an empty text buffer t. The line
 * end comes from the global LineEndMode_IOBase, where 2 stores "\n" and 1 stores "\r\n". The tests
 * also check that the work buffers Load.tmp and Store.tmp are gone after success and after
 * failure.
 */
#include <gtest/gtest.h>

#include "BufferText.h"
#include "IOBase.h"
#include "Load.h"
#include "Store.h"
#include "TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class LoadStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    LineEndMode_IOBase = 2;
    t = Create_Buffer("t", 3);
  }
  // The line end mode and the buffers are global, so a test that switches to mode 1 must not pass
  // it on.
  void TearDown() override {
    LineEndMode_IOBase = 2;
    InitModule_Buffer();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    // Records count from 1, so the last one is RecordCount_BufferText itself.
    for (int32_t i = 1; i <= RecordCount_BufferText(t); ++i) {
      char line[300];
      Get_BufferText(t, i, line);
      out.emplace_back(line);
    }
    return out;
  }
  qm::test::TempDir dir;
  TextBuffer t = nullptr;
};

}  // namespace

TEST_F(LoadStoreTest, TextFileLoadsAsLines) {
  const std::string path = dir.file("in.txt");
  // Mixed line ends: "\r\n" counts as one end, each lone "\r" as another, so "\r\r" yields an
  // empty line. The final "d" has no line end and is still a line.
  qm::test::WriteFileBytes(path, "ab\r\nc\r\rd");
  // Set beforehand so that the false expected below shows that loading clears the mark.
  SetModified_BufferText(t, true);
  ASSERT_EQ(Text_Load(path.c_str(), int(path.size()), nullptr, t, 256, true), 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ab", "c", "", "d"}));
  EXPECT_FALSE(GetModified_BufferText(t));
  EXPECT_EQ(Lookup_Buffer("Load.tmp"), nullptr);  // the work buffer is gone

  EXPECT_EQ(Text_Load(path.c_str(), int(path.size()), nullptr, t, 256, true), -1);  // not empty

  BufferHandle empty = Create_Buffer("e", 3);
  const std::string none = dir.file("empty.txt");
  qm::test::WriteFileBytes(none, "");
  EXPECT_EQ(Text_Load(none.c_str(), int(none.size()), nullptr, empty, 256, false), 0);
  EXPECT_EQ(RecordCount_BufferText(empty), 0);

  const std::string missing = dir.file("missing.txt");
  // Only the sign is checked: a file that cannot be opened gives a negative code, and the work
  // buffer must be gone on this path too.
  EXPECT_LT(Text_Load(missing.c_str(), int(missing.size()), nullptr, empty, 256, false), 0);
  EXPECT_EQ(Lookup_Buffer("Load.tmp"), nullptr);
}

TEST_F(LoadStoreTest, TextStoresWithTheCurrentLineEnd) {
  const std::string path = dir.file("out.txt");
  // A buffer without lines is refused before a file is made, so no empty file appears on disk.
  EXPECT_EQ(Text_Store(t, path.c_str(), int(path.size()), nullptr), -1);  // no lines
  EXPECT_FALSE(std::filesystem::exists(path));

  Append_BufferText(t, "x");
  Append_BufferText(t, "");
  SetModified_BufferText(t, true);
  ASSERT_EQ(Text_Store(t, path.c_str(), int(path.size()), nullptr), 0);
  // Each line gets its own end, the last one included: "x" and the empty line give three bytes.
  EXPECT_EQ(qm::test::ReadFileBytes(path), "x\n\n");
  EXPECT_FALSE(GetModified_BufferText(t));
  EXPECT_EQ(Lookup_Buffer("Store.tmp"), nullptr);

  LineEndMode_IOBase = 1;
  // Storing to the same path replaces the whole file, and only the new line end and the new second
  // line appear in it.
  Replace_BufferText(t, 2, "yz");
  ASSERT_EQ(Text_Store(t, path.c_str(), int(path.size()), nullptr), 0);
  EXPECT_EQ(qm::test::ReadFileBytes(path), "x\r\nyz\r\n");

  BufferHandle block;
  void* data;
  int32_t size;
  ASSERT_TRUE(TextToBlock_Store(t, 2, block, data, size));
  EXPECT_EQ(std::string(static_cast<char*>(data), size), "yz\r\n");
  Delete_Buffer(block);
  EXPECT_FALSE(TextToBlock_Store(t, 3, block, data, size));
  EXPECT_EQ(Lookup_Buffer("Store.tmp"), nullptr);
}

TEST_F(LoadStoreTest, BlocksRoundTrip) {
  const std::string in = dir.file("data.bin"), out = dir.file("copy.bin");
  std::string bytes(5000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  qm::test::WriteFileBytes(in, bytes);
  BufferHandle block = Create_Buffer("blk", 0);
  ASSERT_EQ(Block_Load(in.c_str(), int(in.size()), nullptr, block), 0);
  EXPECT_EQ(Block_Load(in.c_str(), int(in.size()), nullptr, block), -1);  // holds a block
  BufferOrganization o;
  void* header;
  int32_t size;
  GetHeader_Buffer(block, o, header, size);
  EXPECT_EQ(size, 6144);  // rounded, not the file's length
  EXPECT_EQ(std::string(static_cast<char*>(header), 5000), bytes);
  ASSERT_EQ(Block_Store(block, out.c_str(), int(out.size()), nullptr), 0);
  // Only the first 5000 bytes are compared, because the block is 6144 bytes long and the stored
  // file may carry the padding as well.
  EXPECT_EQ(qm::test::ReadFileBytes(out).substr(0, 5000), bytes);
  // t was created with 3 and not with 0 as block was; it is refused as a block.
  EXPECT_EQ(Block_Store(t, out.c_str(), int(out.size()), nullptr), -1);
}
