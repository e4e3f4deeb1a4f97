/*
 * Checks how the file layer resolves and takes apart paths, converts separators and character
 * sets, and opens, renames, deletes and lists files. The fixture initialises IOBase before each of
 * its tests and gives it a temporary folder of its own. Relative names depend on
 * DefaultDir_IOBase, which tests set before they use such names. Many operations return a bool and
 * leave a code in Result_IOBase, which has to be read before the next operation replaces it.
 */
#include "IOBase.h"
#include "IOBytes.h"
#include "Strings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string Resolve(const char* path) {
  char full[256];
  // The second argument is a highest index, so passing the length takes in the closing NUL, which
  // ends the text.
  ExtendFileName_IOBase(path, int(std::char_traits<char>::length(path)), full, 255);
  return full;
}

class IOBaseTest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_IOBase(); }
  qm::test::TempDir dir;
  std::string Dir() const { return dir.path() + "/"; }
};

TEST_F(IOBaseTest, ResolvesNamesAgainstTheDefaultFolder) {
  Assign_Strings(DefaultDir_IOBase, "/Apps/Data/");
  // A leading ":" means the default folder and "::" the one above it. "sub/a.txt" starts with
  // neither a dot nor a colon and stays relative, though a backslash in such a name still becomes
  // a slash.
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "/Apps/Data/a.txt"}, {"./a.txt", "/Apps/Data/a.txt"},
      {"../a.txt", "/Apps/a.txt"},   {"::a.txt", "/Apps/a.txt"},
      {"sub/a.txt", "sub/a.txt"},    {":sub:a.txt", "/Apps/Data/sub/a.txt"},
      {"", "/Apps/Data/"},           {"/abs/x", "/abs/x"},
      {"sub\\b.txt", "sub/b.txt"},   {"../../x", "../../x"},
  };
  for (auto [in, out] : cases) {
    EXPECT_EQ(Resolve(in), out) << in;
  }
  Assign_Strings(DefaultDir_IOBase, "/Apps/Data/Run/");
  EXPECT_EQ(Resolve(":::x"), "/Apps/x");
  EXPECT_EQ(Resolve("../../x"), "/Apps/x");
  // A step up that would leave only the root is not resolved: from "/Data/" the name "../x" stays
  // as it is, like "../../x" from "/Apps/Data/" above.
  Assign_Strings(DefaultDir_IOBase, "/Data/");
  EXPECT_EQ(Resolve("../x"), "../x");
}

TEST_F(IOBaseTest, ConvertsSeparatorsAndLeadingDoubleColon) {
  char p[16] = "::a:b\\c";
  bool changed = false;
  EXPECT_EQ(ReplaceColonBySlash_IOBase(p, 15, changed), 8);
  EXPECT_STREQ(p, "../a/b/c");
  EXPECT_TRUE(changed);
  char full[8] = "::abcd"; // a full string loses its last character
  // This makes seven characters. Turning "::" into "../" adds one, so the result fills all eight
  // places without a NUL, and the string below is built with an explicit length.
  full[6] = 'e';
  EXPECT_EQ(ReplaceColonBySlash_IOBase(full, 7, changed), 8);
  EXPECT_EQ(std::string(full, 8), "../abcde");
  char plain[8] = "abc";
  ReplaceColonBySlash_IOBase(plain, 7, changed);
  // It was true before, so the call must set it to false, not just leave it alone.
  EXPECT_FALSE(changed);
}

TEST_F(IOBaseTest, NamesAndExtensions) {
  char name[32] = "run.1.dat";
  // The result is the index of the last dot, or -1 if the name has none. A dot at index 0 is
  // reported but not cut off, and one in a folder's name does not count.
  EXPECT_EQ(StripExtension_IOBase(name), 5);
  EXPECT_STREQ(name, "run.1");
  char hidden[32] = ".hidden";
  EXPECT_EQ(StripExtension_IOBase(hidden), 0);
  EXPECT_STREQ(hidden, ".hidden");
  char dir[32] = "dir.d/file";
  EXPECT_EQ(StripExtension_IOBase(dir), -1);

  char ext[8];
  EXPECT_EQ(ExtractExtensionFromName_IOBase("data.DAT", 8, ext, 7), 5);
  EXPECT_STREQ(ext, "DAT");
  EXPECT_EQ(ExtensionType_IOBase("data.DAT", 8, "da?", 3, false), 5);
  // The last argument makes letter case count, so "da?" no longer fits "DAT".
  EXPECT_EQ(ExtensionType_IOBase("data.DAT", 8, "da?", 3, true), -1);
  EXPECT_EQ(ExtensionType_IOBase("data.DATX", 9, "da?", 3, false), -1);

  char n[64], f[64];
  EXPECT_EQ(ExtractNameFromPath_IOBase("/a/b/c.txt", 10, n, 63), 5);
  EXPECT_STREQ(n, "c.txt");
  EXPECT_EQ(ExtractNameFromPath_IOBase("c.txt", 5, n, 63), -1);
  EXPECT_EQ(ExtractPath_IOBase("/a/b/c.txt", 10, f, 63), 5);
  EXPECT_STREQ(f, "/a/b/");
  // "/a/b/" needs five characters and the buffer holds four: the result is empty rather than a cut
  // path, which would name another folder.
  EXPECT_EQ(ExtractPath_IOBase("/a/b/c.txt", 10, f, 3), -1);
  EXPECT_STREQ(f, "");
}

TEST_F(IOBaseTest, CheckNameReportsTheOffenceNearestTheEnd) {
  char msg[256];
  EXPECT_TRUE(CheckName_IOBase("a.b", 3, msg, 255));
  // The name has both offences. Seen from the end, the second dot at index 3 comes before the
  // colon at index 1, so the dots are reported.
  EXPECT_FALSE(CheckName_IOBase("a:b.c.d", 7, msg, 255));
  EXPECT_STREQ(msg, "Filename cannot contain two \".\" :\r   \"a:b.c.d\"");
  EXPECT_FALSE(CheckName_IOBase("x\"y", 3, msg, 255));
  EXPECT_STREQ(msg, "Filename cannot contain double quotes (\")\r   \"x\"y\"");
  EXPECT_FALSE(CheckName_IOBase("a/b", 3, msg, 255));
  EXPECT_STREQ(msg, "Filename cannot contain path separators:\r   \":\" MacOS, \"/\" Unix, \"\\\" "
                    "Windows\r   \"a/b\"");
}

TEST_F(IOBaseTest, LineEnds) {
  char c[3];
  int n = 0;
  // An unknown mode such as 7 falls back to CR.
  const std::pair<int, std::string> cases[] = {{2, "\n"}, {1, "\r\n"}, {0, "\r"}, {7, "\r"}};
  for (auto& [mode, chars] : cases) {
    LineEndMode_IOBase = LineEndMode(mode);
    LineEndMode_To_LineEndChars_IOBase(c, 2, n);
    EXPECT_EQ(std::string(c), chars);
    EXPECT_EQ(n, int(chars.size()));
  }
}

TEST_F(IOBaseTest, OpenRejectsBadModesFoldersAndEmptyPaths) {
  FileHandle h;
  std::string file = dir.file("f.txt");
  qm::test::WriteFileBytes(file, "hello");
  // Neither 0 nor 8 asks for reading or writing, so both are refused although the file exists.
  EXPECT_FALSE(DoOpen_IOBase(file.c_str(), int(file.size()), nullptr, 0, h));
  EXPECT_EQ(Result_IOBase, -1);
  EXPECT_FALSE(DoOpen_IOBase(file.c_str(), int(file.size()), nullptr, 8, h));
  EXPECT_EQ(Result_IOBase, -1);
  EXPECT_FALSE(DoOpen_IOBase("", 0, nullptr, 1, h));
  EXPECT_EQ(Result_IOBase, -37);
  // A folder is never opened as a file, and the failure carries a code.
  EXPECT_FALSE(DoOpen_IOBase(dir.path().c_str(), int(dir.path().size()), nullptr, 1, h));
  EXPECT_NE(Result_IOBase, 0);
  EXPECT_FALSE(h.IsOpen);
  std::string missing = dir.file("none");
  EXPECT_FALSE(DoOpen_IOBase(missing.c_str(), int(missing.size()), nullptr, 1, h));
  EXPECT_EQ(Result_IOBase, -43);
}

TEST_F(IOBaseTest, TruncateAppendAndDoubleClose) {
  std::string file = dir.file("f.txt");
  qm::test::WriteFileBytes(file, "hello");
  FileHandle h;
  ASSERT_TRUE(DoOpen_IOBase(file.c_str(), int(file.size()), nullptr, 6, h));
  int32_t pos = -1;
  GetPosition_IOBytes(h, pos);
  EXPECT_EQ(pos, 5);
  EXPECT_TRUE(DoClose_IOBase(h));
  EXPECT_EQ(h.FileRef, -1);
  // The first close set FileRef to -1, so the second fails with a code instead of closing a number
  // that may by now belong to another file.
  EXPECT_FALSE(DoClose_IOBase(h));
  EXPECT_EQ(Result_IOBase, -38);
  // Mode 26 empties the file on opening; nothing is written before the close.
  ASSERT_TRUE(DoOpen_IOBase(file.c_str(), int(file.size()), nullptr, 26, h));
  DoClose_IOBase(h);
  EXPECT_EQ(qm::test::ReadFileBytes(file), "");
}

TEST_F(IOBaseTest, RenameStaysInItsFolderAndNeverReplaces) {
  ASSERT_EQ(SetDirectory_IOBase(dir.path().c_str(), int(dir.path().size())), 0);
  EXPECT_EQ(std::string(DefaultDir_IOBase), Dir());
  mkdir(dir.file("a").c_str(), 0777);
  qm::test::WriteFileBytes(dir.file("a/x.txt"), "x");
  // Only the last part of the new name is used: "/b/y.txt" gives "a/y.txt".
  EXPECT_TRUE(DoRename_IOBase("a/x.txt", 7, "/b/y.txt", 8));
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("a/y.txt")), "x");
  qm::test::WriteFileBytes(dir.file("a/z.txt"), "z");
  // A plain POSIX rename would silently replace z.txt, so an existing target has to be refused.
  EXPECT_FALSE(DoRename_IOBase("a/y.txt", 7, "z.txt", 5));
  EXPECT_EQ(Result_IOBase, -48);
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("a/z.txt")), "z");
}

TEST_F(IOBaseTest, DirectoryLookupDeleteAndListing) {
  std::string file = dir.file("f.txt");
  qm::test::WriteFileBytes(file, "12345");
  int32_t len = 0;
  EXPECT_TRUE(Lookup_IOBase(file.c_str(), int(file.size()), len));
  EXPECT_EQ(len, 5);
  EXPECT_FALSE(Lookup_IOBase(dir.path().c_str(), int(dir.path().size()), len));
  EXPECT_EQ(SetDirectory_IOBase(file.c_str(), int(file.size())), -120);
  std::string none = dir.file("none");
  EXPECT_EQ(SetDirectory_IOBase(none.c_str(), int(none.size())), -43);

  ASSERT_EQ(SetDirectory_IOBase(dir.path().c_str(), int(dir.path().size())), 0);
  mkdir(dir.file("sub").c_str(), 0777);
  qm::test::WriteFileBytes(dir.file(".hidden"), "");
  qm::test::WriteFileBytes(dir.file("\xC2\xB5V.dat"), ""); // a UTF-8 name on disk
  // Static, because the lambda captures nothing and can still reach it; it is cleared since it
  // would survive a repeated run.
  static std::vector<std::pair<std::string, bool>> seen;
  seen.clear();
  ForAllDo_IOBase([](const char* name, int high, bool isFolder) {
    seen.emplace_back(std::string(name, size_t(Length_Strings(name, high))), isFolder);
  });
  // A folder is listed in no fixed order. Characters compare as unsigned bytes, so the name
  // starting with B5 sorts last, and the count of three shows that ".hidden" is left out.
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, "f.txt");
  EXPECT_EQ(seen[1].first, "sub");
  EXPECT_TRUE(seen[1].second);
  EXPECT_EQ(seen[2].first, "\xB5V.dat"); // back in Mac Roman

  EXPECT_TRUE(DoDelete_IOBase("f.txt", 5));
  EXPECT_FALSE(Lookup_IOBase("f.txt", 5, len));
  EXPECT_EQ(Result_IOBase, -43);
  EXPECT_TRUE(DoDelete_IOBase("sub", 3));
}

TEST_F(IOBaseTest, MacRomanPathsReachTheDiskAsUtf8) {
  std::string p = Dir() + "\xB5\xBD\xA1.txt"; // µΩ°
  FileHandle h;
  ASSERT_TRUE(DoOpen_IOBase(p.c_str(), int(p.size()), nullptr, 10, h));
  DoClose_IOBase(h);
  // Asks the system directly, so that a matching error in the layer's own conversion cannot hide.
  struct stat st;
  EXPECT_EQ(stat(dir.file("\xC2\xB5\xCE\xA9\xC2\xB0.txt").c_str(), &st), 0);
  EXPECT_EQ(qm::Utf8ToMacRoman(qm::MacRomanToUtf8(std::string("\x80\xA5\xF0\xFF", 4))),
            std::string("\x80\xA5\xF0\xFF", 4));
}

TEST_F(IOBaseTest, ClassicFolderName) {
  mkdir(dir.file("Data").c_str(), 0777);
  std::string p = dir.file("Data");
  char name[256];
  ASSERT_TRUE(GetMacOS9DirectoryName_IOBase(p.c_str(), int(p.size()), name, 255));
  // The classic form has no leading separator, uses colons and ends in one: "/x/Data" becomes
  // "x:Data:".
  p = p.substr(1);
  for (char& c : p)
    if (c == '/') c = ':';
  EXPECT_EQ(std::string(name), p + ":");
}

} // namespace

// A closing "/" or ":" counts as a separator. An empty folder adds none, since a leading slash
// would make the name absolute.
TEST(IOBasePaths, JoinPathAddsTheSeparatorOnlyWhereTheFolderLacksIt) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/data/tmp", "cell.tmp", "/data/tmp/cell.tmp"},
      {"/data/tmp/", "cell.tmp", "/data/tmp/cell.tmp"},
      {"/", "cell.tmp", "/cell.tmp"},
      {"", "cell.tmp", "cell.tmp"},
      {"../Data/", "NoName.dat", "../Data/NoName.dat"},
      {"Disk:Data:", "cell.tmp", "Disk:Data:cell.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(qm::JoinPath(c.folder, c.name), c.joined) << c.folder;
}
