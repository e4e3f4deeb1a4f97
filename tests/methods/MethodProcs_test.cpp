// The method list of a data file: its entries in memory, the ".mth" file beside the data file
// and the bundle item, read back by a reader that knows only the byte layout (an Int32
// little-endian length before each entry).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Buffer.h"
#include "DataFile.h"
#include "IOBytes.h"
#include "MethodProcs.h"
#include "TempDir.h"

namespace {

// The entries of a ".mth" image, as an independent reader sees them; "!" marks a damaged tail.
std::vector<std::string> Pairs(const std::string& bytes) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return out.push_back("!"), out;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | uint8_t(bytes[at + size_t(i)]);
    if (n > bytes.size() - at - 4) return out.push_back("!"), out;
    out.push_back(bytes.substr(at + 4, n));
    at += 4 + n;
  }
  return out;
}

std::string Le32(uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(n >> (8 * i) & 0xFF);
  return s;
}

// The text of an entry (up to its zero).
std::string TextOf(const std::string& entry) { return entry.substr(0, entry.find('\0')); }

class MethodProcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    char message[256] = "";
    ASSERT_TRUE(Create_MethodProcs(list, "Methods.OR", message)) << message;
  }
  void TearDown() override {
    Shutdown_MethodProcs(list);
    EXPECT_EQ(list, nullptr);
    InitModule_Buffer();
  }

  std::string Dat() const { return dir.file("cell.dat"); }
  std::string Mth() const { return dir.file("cell.mth"); }
  bool Exists(const std::string& path) const {
    int32_t length = 0;
    return Lookup_IOBase(path.c_str(), int(path.size()) - 1, length);
  }
  std::vector<std::string> Texts(MethodList from) {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= GetEntries_MethodProcs(from); ++n) {
      char buffer[1024] = "";
      int32_t length = 0;
      char message[256] = "";
      EXPECT_TRUE(GetMethod_MethodProcs(from, n, buffer, sizeof buffer, length, message));
      out.push_back(TextOf(std::string(buffer, size_t(length))));
    }
    return out;
  }
  // A second list loaded from the ".mth" file beside the data file.
  std::vector<std::string> Reloaded(bool* ok = nullptr, std::string* said = nullptr) {
    MethodList other = nullptr;
    char message[256] = "";
    EXPECT_TRUE(Create_MethodProcs(other, "Reload.OR", message));
    FileHandle none;
    DataFileHeader header{};
    const bool loaded = LoadFromFile_MethodProcs(other, Dat().c_str(), none, header, false, message);
    if (ok) *ok = loaded;
    if (said) *said = message;
    std::vector<std::string> texts = Texts(other);
    Shutdown_MethodProcs(other);
    return texts;
  }

  qm::test::TempDir dir;
  MethodList list = nullptr;
};

TEST_F(MethodProcsTest, AnEventLineIsKeptInABlockOfSixteensAndStoredWithItsLength) {
  const std::string text(100, 'x');
  char message[256] = "";
  int32_t index = 0;
  ASSERT_TRUE(AddMethod_MethodProcs(list, text.c_str(), 101, index, message));
  EXPECT_EQ(index, 1);
  char buffer[256];
  std::memset(buffer, 0x55, sizeof buffer);
  int32_t length = 0;
  ASSERT_TRUE(GetMethod_MethodProcs(list, 1, buffer, sizeof buffer, length, message));
  EXPECT_EQ(length, 112);
  ASSERT_TRUE(StoreToFile_MethodProcs(list, Dat().c_str(), true, message)) << message;
  const std::string bytes = qm::test::ReadFileBytes(Mth());
  ASSERT_EQ(bytes.size(), 116u);
  EXPECT_EQ(bytes.substr(0, 4), Le32(112));
  EXPECT_EQ(bytes.substr(4, 100), text);
  // The block's tail after the text's zero is stored as zeros.
  EXPECT_EQ(bytes.substr(104), std::string(12, '\0'));

  // Index 0 copies nothing; one past the end is refused; length 0 adds nothing.
  EXPECT_TRUE(GetMethod_MethodProcs(list, 0, buffer, sizeof buffer, length, message));
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(GetMethod_MethodProcs(list, 2, buffer, sizeof buffer, length, message));
  EXPECT_STREQ(message, "Methods: Get - block does not exist");
  EXPECT_TRUE(AddMethod_MethodProcs(list, "", 0, index, message));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(GetEntries_MethodProcs(list), 1);
  // A NIL list answers with the operation's message.
  EXPECT_FALSE(AddMethod_MethodProcs(nullptr, "a", 2, index, message));
  EXPECT_STREQ(message, "Methods: Add - NIL handle");
  EXPECT_FALSE(GetMethod_MethodProcs(nullptr, 1, buffer, sizeof buffer, length, message));
  EXPECT_STREQ(message, "Methods: Get - NIL handle");
  EXPECT_FALSE(AppendToFile_MethodProcs(nullptr, Dat().c_str(), message));
  EXPECT_STREQ(message, "Appending methods: descriptor is NIL");
  EXPECT_EQ(GetEntries_MethodProcs(nullptr), 0);
}

TEST_F(MethodProcsTest, AnEmptyListWritesNoFileAndAMissingFileIsAnEmptyList) {
  char message[256] = "";
  EXPECT_TRUE(StoreToFile_MethodProcs(list, Dat().c_str(), true, message));
  EXPECT_TRUE(AppendToFile_MethodProcs(list, Dat().c_str(), message));
  EXPECT_FALSE(Exists(Mth()));
  bool ok = false;
  std::string said = "?";
  EXPECT_TRUE(Reloaded(&ok, &said).empty());
  EXPECT_TRUE(ok);
  EXPECT_EQ(said, "");
}

TEST_F(MethodProcsTest, AppendsAfterEachSeriesAndAfterADeleteLeaveExactlyTheList) {
  char message[256] = "";
  for (const char* text : {"first", "second", "third"}) {
    ASSERT_TRUE(Add_MethodProcs(list, text));
    ASSERT_TRUE(AppendToFile_MethodProcs(list, Dat().c_str(), message)) << message;
    // A further append without a new entry changes nothing.
    ASSERT_TRUE(AppendToFile_MethodProcs(list, Dat().c_str(), message));
  }
  EXPECT_EQ(Reloaded(), (std::vector<std::string>{"first", "second", "third"}));

  // Entry 2 goes; its block is reused by the next entry that fits it.
  char buffer[64];
  int32_t length = 0;
  Delete_MethodProcs(list, 2);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"first", "third"}));
  ASSERT_TRUE(Add_MethodProcs(list, "4th"));
  ASSERT_TRUE(GetMethod_MethodProcs(list, 3, buffer, sizeof buffer, length, message));
  EXPECT_EQ(length, 16);
  ASSERT_TRUE(AppendToFile_MethodProcs(list, Dat().c_str(), message)) << message;
  EXPECT_EQ(Reloaded(), (std::vector<std::string>{"first", "third", "4th"}));
  const auto pairs = Pairs(qm::test::ReadFileBytes(Mth()));
  ASSERT_EQ(pairs.size(), 3u);

  // A delete with as many entries afterwards as the file had: still written anew.
  Delete_MethodProcs(list, 1);
  ASSERT_TRUE(Add_MethodProcs(list, "fifth"));
  ASSERT_TRUE(AppendToFile_MethodProcs(list, Dat().c_str(), message)) << message;
  EXPECT_EQ(Reloaded(), (std::vector<std::string>{"third", "4th", "fifth"}));
  // Deleting past the end or at 0 does nothing.
  Delete_MethodProcs(list, 0);
  Delete_MethodProcs(list, 4);
  EXPECT_EQ(GetEntries_MethodProcs(list), 3);
  CloseFile_MethodProcs(list);
}

TEST_F(MethodProcsTest, TheBundleItemHoldsThePairsAndOnlyHeadersWithNineItemsHaveOne) {
  char message[256] = "";
  int32_t index = 0;
  const std::string a(100, 'a'), b(250, 'b');
  ASSERT_TRUE(AddMethod_MethodProcs(list, a.c_str(), 101, index, message));
  ASSERT_TRUE(AddMethod_MethodProcs(list, b.c_str(), 251, index, message));
  const std::string path = dir.file("bundle.dat");
  qm::test::WriteFileBytes(path, std::string(64, 'H'));
  FileHandle file;
  ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr,
                           ReadMode_IOBase | WriteMode_IOBase, file));
  int32_t length = 0;
  ASSERT_TRUE(StoreToBundle_MethodProcs(list, file, 64, length, message)) << message;
  EXPECT_EQ(length, 112 + 4 + 256 + 4);
  const std::string bytes = qm::test::ReadFileBytes(path);
  EXPECT_EQ(Pairs(bytes.substr(64)).size(), 2u);

  DataFileHeader header{};
  header.Items = 9;
  header.BundleItems[8] = {64, length, ".mth"};
  MethodList other = nullptr;
  ASSERT_TRUE(Create_MethodProcs(other, "Bundle.OR", message));
  ASSERT_TRUE(LoadFromFile_MethodProcs(other, path.c_str(), file, header, true, message));
  EXPECT_EQ(Texts(other), (std::vector<std::string>{a, b}));
  header.Items = 8;
  ASSERT_TRUE(LoadFromFile_MethodProcs(other, path.c_str(), file, header, true, message));
  EXPECT_EQ(GetEntries_MethodProcs(other), 2);
  // An item beyond the file's end is refused.
  header.Items = 9;
  header.BundleItems[8] = {64, length + 1, ".mth"};
  EXPECT_FALSE(LoadFromFile_MethodProcs(other, path.c_str(), file, header, true, message));
  EXPECT_NE(std::string(message).find("Loading methods: "), std::string::npos);
  Shutdown_MethodProcs(other);
  Close_IOBytes(file);
}

TEST_F(MethodProcsTest, The1025thEntryGrowsTheListAndKeepsEveryIndex) {
  for (int32_t n = 1; n <= 1025; ++n) ASSERT_TRUE(Add_MethodProcs(list, std::to_string(n).c_str()));
  const auto texts = Texts(list);
  ASSERT_EQ(texts.size(), 1025u);
  EXPECT_EQ(texts[0], "1");
  EXPECT_EQ(texts[1023], "1024");
  EXPECT_EQ(texts[1024], "1025");
}

// Damaged files: what came before the damage is kept, the rest is reported, nothing crashes.
TEST_F(MethodProcsTest, ADamagedFileKeepsTheEntriesBeforeTheDamageWithAMessage) {
  const std::string good = Le32(6) + std::string("first") + '\0';
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> kept;
  } cases[] = {
      {"truncated entry", good + Le32(20) + "short", {"first"}},
      {"truncated length", good + "\x05\x00", {"first"}},
      {"negative length", good + Le32(0xFFFFFFF0u) + "xxxx", {"first"}},
      {"beyond the work buffer", good + Le32(70000) + std::string(70000, 'x'), {"first"}},
  };
  for (const auto& c : cases) {
    qm::test::WriteFileBytes(Mth(), c.bytes);
    bool ok = true;
    std::string said;
    EXPECT_EQ(Reloaded(&ok, &said), c.kept) << c.what;
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(said.rfind("Loading methods: ", 0), 0u) << c.what << ": " << said;
    // Reading writes nothing: the file stays as it was, and no copy of it is made.
    EXPECT_EQ(qm::test::ReadFileBytes(Mth()), c.bytes) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Mth() + ".damaged")) << c.what;
  }
}

// The lists that files of earlier versions of this program hold: one text line per entry.
TEST_F(MethodProcsTest, AFileOfTextLinesIsReadAsItsLines) {
  qm::test::WriteFileBytes(Mth(), "CV (0s) Rate=1V\nOCP (0s) Duration=1s\n");
  bool ok = false;
  EXPECT_EQ(Reloaded(&ok),
            (std::vector<std::string>{"CV (0s) Rate=1V", "OCP (0s) Duration=1s"}));
  EXPECT_TRUE(ok);
}

TEST_F(MethodProcsTest, AListNeedsAHeapName) {
  MethodList other = nullptr;
  char message[256] = "";
  EXPECT_FALSE(Create_MethodProcs(other, "", -1, message, 255));
  EXPECT_STREQ(message, "Methods: Create - empty heap name");
  EXPECT_EQ(other, nullptr);
  // Two lists of one name keep their own heaps.
  ASSERT_TRUE(Create_MethodProcs(other, "Methods.OR", message));
  ASSERT_TRUE(Add_MethodProcs(other, "theirs"));
  ASSERT_TRUE(Add_MethodProcs(list, "ours"));
  EXPECT_EQ(Texts(list), std::vector<std::string>{"ours"});
  Shutdown_MethodProcs(other);
  EXPECT_EQ(Texts(list), std::vector<std::string>{"ours"});
}

}  // namespace
