// Solution tree files: the record layouts on file, checksums, versions, byte orders, damaged
// files, and the lookup by index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SolutionRig.h"
#include "TempDir.h"
#include "TreeFiles.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

// Copies the four bytes out because a field can start at an unaligned offset: the pH real at
// solution + 118 sits at byte 230 of the file. The value comes in the host's byte order, and `at`
// + 4 must not pass the end of `b`.
int32_t Int32At(const std::string& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
float RealAt(const std::string& b, size_t at) {
  float v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Adds the record up as 32-bit words, wrapping modulo 2^32. `size` must be a multiple of 4, as 88,
// 160 and 40 are; otherwise the last word would reach past the record.
uint32_t WordSum(const std::string& b, size_t at, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; i += 4) sum += uint32_t(Int32At(b, at + i));
  return sum;
}

// A tree file built byte by byte: the header, then records each followed by its child count.
class TreeBytes {
 public:
  // The header is the magic, the number of levels and one record size per level. Three levels take
  // 8 + 12 = 20 bytes, which is why the tests find the root at offset 20.
  TreeBytes(bool bigEndian, std::vector<int32_t> sizes) : big_(bigEndian) {
    Int(0x54726565);
    Int(int32_t(sizes.size()));
    for (int32_t s : sizes) Int(s);
  }
  TreeBytes& Int(int32_t v) { return Bytes(&v, 4); }
  TreeBytes& Short(int16_t v) { return Bytes(&v, 2); }
  TreeBytes& Real(float v) { return Bytes(&v, 4); }
  // Pads with NULs, or cuts, to exactly `size` bytes and is not affected by the byte order.
  // "Ringer" at 80 gives 6 letters and 74 zeros.
  TreeBytes& Text(const std::string& s, size_t size) {
    std::string t = s;
    t.resize(size, '\0');
    out_ += t;
    return *this;
  }
  TreeBytes& Zeros(size_t n) {
    out_.append(n, '\0');
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  TreeBytes& Bytes(const void* p, size_t n) {
    std::string b(static_cast<const char*>(p), n);
    // Reversing the bytes of each number gives a big-endian file on a little-endian host. Texts
    // must not pass through here, or they would be reversed too.
    if (big_) b.assign(b.rbegin(), b.rend());
    out_ += b;
    return *this;
  }
  bool big_;
  std::string out_;
};

// One solution of index 5 with one chemical, under a root whose first bytes `root` gives.
std::string OneSolutionFile(bool big, const std::function<void(TreeBytes&)>& root) {
  // `root` must write exactly 88 bytes, the first size in the header, because the child count
  // follows straight after it.
  TreeBytes t(big, {88, 160, 40});
  root(t);
  t.Int(1);  // one solution
  // These fields and the checksum on the next line add up to the 160 bytes of the level: 4 + 80 +
  // 4 + 30 + 4 + 30 + 4 + 4. The last Int(1) there is already the child count.
  t.Int(5).Text("Ringer", 80).Real(0.002f).Text("Free Ca", 30).Real(7.4f).Text("KOH", 30);
  t.Real(0.3f).Int(0).Int(1);  // checksum, one chemical
  // 4 + 30 + 2 + 4 = 40 bytes: the two zeros fill the gap between the name and the checksum, and
  // the final zero is the child count.
  t.Real(0.14f).Text("NaCl", 30).Zeros(2).Int(0).Int(0);
  return t.str();
}

// Each Load shuts the previous tree down before it defines a new one, so a test must finish with
// the records of one load before starting the next.
class SolutionFileTest : public qm::test::SolutionRig {
 protected:
  // Loads a file into a fresh solution tree; its root or nil.
  void* Load(const std::string& path) {
    if (tree) Shutdown_Tree(tree);
    static const char kHeap[] = "SolTest.OR";
    EXPECT_TRUE(qm::SolutionTrees.define(tree, kHeap, int(sizeof kHeap) - 1));
    int32_t levels = 0, sizes[MaxLevels_Tree] = {};
    void* root = nullptr;
    // The length argument is the index of the last character, so a path of five characters passes
    // 4.
    const int32_t code = Load_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, levels,
                                        sizes, MaxLevels_Tree, root);
    // The code decides, not the pointer: a failed load answers nil whatever was left in `root`.
    return code == 0 ? root : nullptr;
  }
  // GLPMode is global state, so it is switched off here; left on, it would change how the next
  // test stores and loads. The tree goes before the rig is taken down.
  void TearDown() override {
    if (tree) Shutdown_Tree(tree);
    State_StimBase.GLPMode = false;
    SolutionRig::TearDown();
  }
  TreePtr tree = nullptr;
};

TEST_F(SolutionFileTest, TheDefaultBaseIsStoredInItsRecordLayouts) {
  SetBasePath("");
  qm::ScriptChoiceAnswer(2);  // "Create New"
  ASSERT_TRUE(Activate_SolFile());
  const std::string path = dir.file("first.sol");
  AnswerSave(path);
  ASSERT_TRUE(Save_SolFile());
  const std::string b = ReadFileBytes(path);
  // Header: magic, 3 levels, 88, 160, 40.
  ASSERT_EQ(b.size(), size_t(20 + 88 + 4 + 160 + 4 + 4 * (40 + 4)));
  EXPECT_EQ(Int32At(b, 0), 0x54726565);
  EXPECT_EQ(Int32At(b, 4), 3);
  EXPECT_EQ(Int32At(b, 8), 88);
  EXPECT_EQ(Int32At(b, 12), 160);
  EXPECT_EQ(Int32At(b, 16), 40);
  // Each record is followed by its 4-byte child count, hence 88 + 4 and 160 + 4. The offsets are
  // 20, 112 and 276, and four chemicals of 44 bytes end the file at 452.
  const size_t root = 20, solution = root + 92, chemical = solution + 164;
  EXPECT_EQ(Int32At(b, root), 1000);
  EXPECT_EQ(b.substr(root + 4, 80), std::string(80, '\0'));  // the base's root has no name
  EXPECT_EQ(Int32At(b, root + 84), 0);                     // no checksum without GLP
  EXPECT_EQ(Int32At(b, root + 88), 1);                     // one solution
  EXPECT_EQ(Int32At(b, solution), 1);
  // Nineteen bytes are the 18 letters and the terminating NUL, so a longer name with the same
  // beginning would fail.
  EXPECT_EQ(b.substr(solution + 4, 19), std::string("Normal Frog Ringer") + '\0');
  EXPECT_EQ(RealAt(b, solution + 84), 0.0018f);
  EXPECT_EQ(b.substr(solution + 88, 8), std::string("Free Ca") + '\0');
  EXPECT_EQ(RealAt(b, solution + 118), 7.2f);
  EXPECT_EQ(b.substr(solution + 122, 5), std::string("NaOH") + '\0');
  EXPECT_EQ(RealAt(b, solution + 152), 0.285f);
  EXPECT_EQ(Int32At(b, solution + 156), 0);
  EXPECT_EQ(Int32At(b, solution + 160), 4);  // four chemicals
  const char* names[] = {"NaCl", "KCl", "CaCl2", "Hepes"};
  const float concentrations[] = {0.14f, 0.0025f, 0.0018f, 0.01f};
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = chemical + i * 44;
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(RealAt(b, at), concentrations[i]);
    EXPECT_EQ(std::string(b.data() + at + 4), names[i]);
    // For "NaCl" this checks 28 bytes, from at + 8 up to the checksum at at + 36.
    EXPECT_EQ(b.substr(at + 4 + std::strlen(names[i]), 32 - std::strlen(names[i])),
              std::string(32 - std::strlen(names[i]), '\0'));  // name's rest and the gap at 34
    EXPECT_EQ(Int32At(b, at + 36), 0);
    EXPECT_EQ(Int32At(b, at + 40), 0);  // no children
  }
  // Read back, the reals are the single-precision values.
  void* loaded = Load(path);
  ASSERT_NE(loaded, nullptr);
  auto* s = static_cast<SolutionRecord*>(Get_Tree(loaded, 1));
  // 7.2 has no exact single-precision form. The file holds the nearest float, and widening it to
  // the record's double gives this value, not 7.2.
  EXPECT_EQ(s->PH, 7.19999980926513671875);
  EXPECT_EQ(LoadResult_SolutionFile, 1);
}

TEST_F(SolutionFileTest, UnderGlpEveryRecordCarriesItsWordSumAndAWrongOneIsRefused) {
  MakeBase({3}, 2);
  State_StimBase.GLPMode = true;
  const std::string path = dir.file("glp.sol");
  AnswerSave(path);
  ASSERT_TRUE(Save_SolFile());
  std::string b = ReadFileBytes(path);
  const size_t root = 20, solution = root + 92, chemical = solution + 164;
  struct Record {
    size_t at, size, checksum;
  } records[] = {{root, 88, 84}, {solution, 160, 156}, {chemical, 40, 36}, {chemical + 44, 40, 36}};
  for (const Record& r : records) {
    std::string copy = b.substr(r.at, r.size);
    // The sum is taken with the checksum field itself at zero, so the field is cleared in a copy
    // while `b` keeps the stored value.
    std::memset(&copy[r.checksum], 0, 4);
    EXPECT_EQ(uint32_t(Int32At(b, r.at + r.checksum)), WordSum(copy, 0, r.size)) << r.at;
  }
  ASSERT_NE(Load(path), nullptr);
  // A changed concentration no longer matches: asked, "No" refuses the file.
  b[chemical + 1] ^= 0x10;
  WriteFileBytes(path, b);
  qm::ScriptChoiceAnswer(1);  // "No"
  InitModule_SolutionFile();   // the counters number the records from the first root on
  EXPECT_EQ(Load(path), nullptr);
  EXPECT_EQ(ConsoleAlertCount("Loading Solution Tree: CRC error !"), 1);
  EXPECT_TRUE(AnyLineHas("CRC error in \"SolTree_1_1_1\". "));
  // A record without a checksum is taken as it is, with or without GLP.
  std::memset(&b[chemical + 36], 0, 4);
  WriteFileBytes(path, b);
  EXPECT_NE(Load(path), nullptr);
  State_StimBase.GLPMode = false;
  EXPECT_NE(Load(path), nullptr);
}

TEST_F(SolutionFileTest, AVersionOneRootIsReadWithItsNameAtTwoAndStoredAsVersion1000) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    const std::string path = dir.file(big ? "v1big.sol" : "v1.sol");
    WriteFileBytes(path, OneSolutionFile(big, [](TreeBytes& t) {
                     // Version 1 keeps a 16-bit version with the name right behind it at 2. With 2
                     // + 80 + 2 + 4 bytes the root is still 88 long, so its size does not tell the
                     // two layouts apart.
                     t.Short(1).Text("/old/base.sol", 80).Zeros(2).Int(0);
                   }));
    void* root = Load(path);
    ASSERT_NE(root, nullptr);
    auto* r = static_cast<SolutionRoot*>(root);
    EXPECT_EQ(r->Version, 1);
    EXPECT_STREQ(r->Name, "/old/base.sol");
    EXPECT_EQ(LoadResult_SolutionFile, big ? 2 : 1);
    auto* s = static_cast<SolutionRecord*>(Get_Tree(root, 1));
    EXPECT_EQ(s->Index, 5);
    EXPECT_STREQ(s->PHCompensation, "KOH");
    EXPECT_EQ(s->PH, double(7.4f));
    EXPECT_STREQ(static_cast<ChemicalRecord*>(Get_Tree(s, 1))->Name, "NaCl");
    const std::string out = dir.file("v1-stored.sol");
    ASSERT_EQ(Store_TreeFiles(out.c_str(), int(out.size()) - 1, nullptr, tree, true), 0);
    // Storing also raises the version of the root in memory, and the name then lies at root + 4 in
    // the file, which is byte 24.
    EXPECT_EQ(r->Version, 1000);
    const std::string b = ReadFileBytes(out);
    EXPECT_EQ(Int32At(b, 20), 1000);
    EXPECT_EQ(std::string(b.data() + 24), "/old/base.sol");
  }
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(SolutionFileTest, OtherVersionsAreAskedAboutAndNoLoadsNothing) {
  struct Case {
    int32_t version;
    bool big;
    const char* asked;  // empty: loaded without a question
    bool yesIsDefault;
  } cases[] = {
      {500, false, "This is an older \"sol\"-file version (500).\rLoad anyway?", true},
      {0, false, "This is an unknown \"sol\"-file version (0).\rLoad anyway?", false},
      {1001, false, "This is an unknown \"sol\"-file version (1001).\rLoad anyway?", false},
      {1000, true, "", false},  // written in the other byte order: still version 1000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string path = dir.file("v" + std::to_string(c.version) + ".sol");
    WriteFileBytes(path, OneSolutionFile(c.big, [&](TreeBytes& t) {
                     t.Int(c.version).Text("named", 80).Int(0);
                   }));
    // The answers are button numbers and depend on the question: "No" is 2 here but 1 in the
    // checksum question.
    for (int answer : {2, 1}) {  // No, then Yes
      // Everything recorded is cleared in each round, so that the counts below see the one
      // question of this load and not those of earlier ones.
      qm::ResetAlertScript();
      qm::ConsoleAlertLines().clear();
      qm::platform::ResetResponder();
      qm::platform::SetScriptedResponses(true);
      if (c.asked[0] != 0) qm::ScriptChoiceAnswer(answer);
      void* root = Load(path);
      if (c.asked[0] == 0) {
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(static_cast<SolutionRoot*>(root)->Version, 1000);
        EXPECT_STREQ(static_cast<SolutionRoot*>(root)->Name, "named");
        EXPECT_TRUE(qm::AlertsShown().empty());
        // With no question asked, a second round with the other answer would repeat the same load.
        break;
      }
      ASSERT_EQ(qm::AlertsShown().size(), 1u);
      EXPECT_EQ(qm::AlertsShown()[0], c.asked);
      // The default button is the one the case names.
      ASSERT_FALSE(qm::platform::Transcript().empty());
      if (answer == 2) {
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(LoadResult_SolutionFile, 3);
        EXPECT_EQ(ConsoleAlertCount("User cancelled loading wrong version !"), 1);
      } else {
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(static_cast<SolutionRoot*>(root)->Version, c.version);
        EXPECT_STREQ(static_cast<SolutionRoot*>(root)->Name, "named");
      }
    }
  }
  // Unanswered, the question takes its default: an older version loads, an unknown one not.
  for (const Case& c : {cases[0], cases[2]}) {
    // Clears the scripted answers without adding a new one. The files are those written by the
    // loop above.
    qm::ResetAlertScript();
    const std::string path = dir.file("v" + std::to_string(c.version) + ".sol");
    EXPECT_EQ(Load(path) != nullptr, c.yesIsDefault) << c.version;
  }
}

TEST_F(SolutionFileTest, DamagedFilesAreRefusedWithoutHarm) {
  const std::string good = OneSolutionFile(false, [](TreeBytes& t) {
    t.Int(1000).Text("", 80).Int(0);
  });
  const std::string path = dir.file("damaged.sol");
  std::vector<std::string> cases;
  // The cuts fall in the header (10 of 20 bytes), in the root (60), in the solution record (200,
  // within 112 to 272) and in the last child count (317 of 320 bytes).
  for (size_t cut : {size_t(10), size_t(60), size_t(200), good.size() - 3}) cases.push_back(good.substr(0, cut));
  std::string huge = good;
  const int32_t many = 0x7fffffff;
  std::memcpy(&huge[20 + 88], &many, 4);  // the root claims two billion solutions
  cases.push_back(huge);
  std::string levels = good;
  const int32_t nine = 9;
  // The header now claims nine levels, though three sizes follow before the root's data begins.
  std::memcpy(&levels[4], &nine, 4);
  cases.push_back(levels);
  for (const std::string& bytes : cases) {
    WriteFileBytes(path, bytes);
    EXPECT_EQ(Load(path), nullptr) << bytes.size();
  }
  // A file stating smaller records than the layout is read without looking past them.
  TreeBytes small(false, {88, 8, 40});
  // The solution record is just 8 bytes here: the index 9 and four bytes of name. Fields beyond
  // them must come out as zero, which the pH check below confirms.
  small.Int(1000).Text("", 80).Int(0).Int(1).Int(9).Text("ab", 4).Int(0);
  WriteFileBytes(path, small.str());
  void* root = Load(path);
  ASSERT_NE(root, nullptr);
  auto* s = static_cast<SolutionRecord*>(Get_Tree(root, 1));
  EXPECT_EQ(s->Index, 9);
  EXPECT_STREQ(s->Name, "ab");
  EXPECT_EQ(s->PH, 0.0);
}

TEST_F(SolutionFileTest, LocateFindsTheFirstSolutionOfAnIndex) {
  // Index 4 occurs twice, so the search has to return the first of the two; BaseAt counts from 1.
  // A failed search sets `found` to nil.
  MakeBase({4, 2, 4});
  SolutionRecord* found = nullptr;
  ASSERT_TRUE(Locate_SolFile(SolBaseRoot_SolutionDialog, 4, found));
  EXPECT_EQ(found, BaseAt(1));
  EXPECT_FALSE(Locate_SolFile(SolBaseRoot_SolutionDialog, 3, found));
  EXPECT_EQ(found, nullptr);
  // A root without children answers FALSE; a NIL root leaves the answer untouched.
  MakeBase({});
  EXPECT_FALSE(Locate_SolFile(SolBaseRoot_SolutionDialog, 4, found));
  // The marker's address shows whether the call wrote to `found`; starting from nil, an untouched
  // answer would look like a cleared one.
  SolutionRecord marker{};
  found = &marker;
  EXPECT_FALSE(Locate_SolFile(nullptr, 4, found));
  EXPECT_EQ(found, &marker);
}

TEST_F(SolutionFileTest, OnlyASwappedLoadIsReported) {
  for (bool big : {false, true}) {
    qm::console_record::Clear();
    const std::string path = dir.file(big ? "big.sol" : "little.sol");
    WriteFileBytes(path, OneSolutionFile(big, [](TreeBytes& t) {
                     t.Int(1000).Text("", 80).Int(0);
                   }));
    ASSERT_NE(Load(path), nullptr);
    TreeLoadResult_SolFile();
    // Compares presence with `big`, so a missing message after a swapped load fails just as a
    // needless one after a native load does.
    EXPECT_EQ(qm::console_record::Text().find(" Solution Base swapped. ") != std::string::npos,
              big);
  }
}

}  // namespace
