/*
 * Turns file bytes of the three record levels (root, sequence, segment) into memory records and
 * back, and compares both sides at byte offsets spelled out by hand. A test builds an Image, Read
 * copies it into a Block and converts it there, and Write turns the record back into file bytes.
 * The converters keep state between calls: the root read last decides the layout in which
 * sequences are read, so a root has to come first. LoadResult_StimFileV8, the alert script and the
 * console lines are global too, and the fixture resets the alert script and console lines before
 * each test. The last test takes the same converters through a whole tree stored to disk and
 * loaded again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "ScriptedResponder.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

using Image = std::vector<uint8_t>;

// Copies bytes instead of casting the pointer, because fields lie at unaligned offsets, such as
// the double at 94. The offset is not checked; the caller keeps offset plus width within the
// image.
template <typename T> void Put(Image& image, int32_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}
template <typename T> T Get(const Image& image, int32_t offset) {
  T value;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}
// Random file bytes can form a NaN, which is unequal even to itself, so doubles that come from
// random images are compared by their bit patterns.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// Every multi-byte field of the version-7/8 records as (offset, width), written out
// independently of the converters.
std::vector<std::pair<int32_t, int32_t>> MultiByteFields(int32_t level) {
  if (level == 0) return {{0, 2}};
  if (level == 2) return {{2, 8}, {10, 8}, {18, 8}, {26, 8}, {34, 8}, {42, 8}};
  std::vector<std::pair<int32_t, int32_t>> f = {
      {28, 8},  {36, 8},  {44, 8},  {52, 4},  {56, 4},  {60, 8},  {82, 8},  {90, 4},  {94, 8},
      {102, 8}, {112, 8}, {204, 2}, {206, 2}, {208, 2}, {212, 4}, {216, 4}, {220, 2}, {226, 2},
      {228, 2}, {230, 2}, {236, 4}, {242, 2}, {244, 8}, {252, 8}, {318, 2}, {320, 4}, {324, 8},
      {368, 2}, {370, 2}, {372, 2}, {374, 2}, {376, 8}, {384, 8}, {392, 8}, {400, 2}, {402, 2},
      {404, 2}};
  // The three trigger blocks start at 120, 148 and 176, 28 bytes apart, and end at 204 where the
  // trigger count follows. Within block 2 the time is at 148 + 2 = 150 and the output code at 148
  // + 26 = 174.
  for (int32_t b = 0; b < 3; ++b)
    for (auto [at, width] : {std::pair{0, 2}, {2, 8}, {10, 8}, {18, 8}, {26, 2}})
      f.push_back({120 + 28 * b + at, width});
  for (int32_t i = 0; i < 7; ++i) f.push_back({262 + 8 * i, 8});
  return f;
}

// Works on its own copy, so the caller's native image stays as it was. Swapping twice gives back
// the same bytes.
Image Swapped(Image image, int32_t level) {
  for (auto [at, width] : MultiByteFields(level))
    for (int32_t i = 0; i < width / 2; ++i) std::swap(image[size_t(at + i)], image[size_t(at + width - 1 - i)]);
  return image;
}

// A version-7/8 file record of the level with every used byte random: unused bytes 0, Booleans
// 0 or 1, and the REAL holding increment a plain number (it passes through a double).
Image RandomImage(int32_t level, std::mt19937& random) {
  Image image(size_t(FileSizes_StimFileV8[level]));
  for (auto& b : image) b = uint8_t(random());
  if (level == 0) {
    // Version 8 loads without a question and without conversion, and it selects the long layout
    // for the sequences read after it.
    Put<int16_t>(image, 0, 8);
  } else if (level == 1) {
    // The round trip compares whole images, so bytes that no field carries must hold the 0 that
    // the writer gives them.
    for (int32_t i = 334; i < 366; ++i) image[size_t(i)] = 0;
    image[406] = image[407] = 0;
    for (int32_t at : {110, 224, 225, 241, 260, 367}) image[size_t(at)] &= 1;
    // A random float could be a NaN whose bits change on the way through a double; an ordinary
    // number comes back exactly.
    Put<float>(image, 236, -0.0125f);
  } else {
    image[1] &= 1;
  }
  return image;
}

// The tree store hands over a node of the memory size with the file bytes at its start.
struct Block {
  // The conversion happens in place, so the block has to hold the file form as well as the memory
  // form. The alignment lets the bytes be viewed as a record with doubles in it.
  alignas(16) uint8_t bytes[512];
};

bool Read(const Image& image, int32_t level, bool swap, Block& block) {
  // The filler lies behind the file bytes, so a converter that reads past the given size picks up
  // 0xEE instead of a harmless zero.
  std::memset(block.bytes, 0xEE, sizeof block.bytes);
  std::memcpy(block.bytes, image.data(), image.size());
  return FileToRam_StimFileV8(block.bytes, level, int32_t(image.size()), swap);
}

// The converter returns the address of the file form; its bytes are copied out at once, so the
// result no longer depends on that storage. The length comes from the size table, not from the
// converter.
Image Write(void* record, int32_t level) {
  void* address = nullptr;
  EXPECT_TRUE(RamToFile_StimFileV8(record, level, address));
  const auto* p = static_cast<const uint8_t*>(address);
  return Image(p, p + FileSizes_StimFileV8[level]);
}

// The view is only meaningful after a sequence was read into the block, and it changes with the
// next read into the same block.
const StimV8SequenceRecord& Sequence(const Block& b) {
  return *reinterpret_cast<const StimV8SequenceRecord*>(b.bytes);
}

class StimFileV8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFileV8();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    // Questions are answered from the script instead of waiting for a user; where no answer is
    // scripted, the proposed one is taken.
    qm::platform::SetScriptedResponses(true);
  }
  void TearDown() override { qm::ResetAlertScript(); }
  // Reads a root of the version, so that the sequences that follow take its layout.
  void ReadRoot(int16_t version) {
    // Versions 5 and 6 raise a question here, and the proposed answer loads them. ASSERT_TRUE
    // leaves only this helper, not the test that called it.
    Image root(2);
    Put<int16_t>(root, 0, version);
    Block b;
    ASSERT_TRUE(Read(root, 0, false, b));
  }
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The fixture is built anew for each test, so every test draws the same bytes on each run,
  // whichever tests ran before it.
  std::mt19937 random{20261212};
};

TEST_F(StimFileV8Test, RecordsMakeTheRoundTripWithFieldsAtTheirOffsetsInBothByteOrders) {
  // Level 0 comes first, so its version 8 root has set the layout by the time the sequence is
  // read.
  for (int32_t level = 0; level < Levels_StimV8; ++level) {
    SCOPED_TRACE(level);
    const Image image = RandomImage(level, random);
    Block native, swapped;
    ASSERT_TRUE(Read(image, level, false, native));
    // The result is 0 for a version 8 root in native order, 1 for the native sequence and segment,
    // and 2 for any of them in the other byte order.
    EXPECT_EQ(LoadResult_StimFileV8, level == 0 ? 0 : 1);
    ASSERT_TRUE(Read(Swapped(image, level), level, true, swapped));
    EXPECT_EQ(LoadResult_StimFileV8, 2);
    EXPECT_EQ(0, std::memcmp(native.bytes, swapped.bytes, size_t(RamSizes_StimV8[level])));
    EXPECT_EQ(Write(native.bytes, level), image);
  }

  Image image = RandomImage(1, random);
  Put<uint16_t>(image, 174, 0x0B02);  // block 2: DA channel 2, high byte 11
  Block b;
  ASSERT_TRUE(Read(image, 1, false, b));
  const StimV8SequenceRecord& s = Sequence(b);
  EXPECT_EQ(0, std::memcmp(s.Text2, image.data() + 14, 14));
  EXPECT_EQ(Bits(s.SampleInterval), Get<uint64_t>(image, 28));
  EXPECT_EQ(s.NumberSweeps, Get<int32_t>(image, 52));
  EXPECT_EQ(s.Triggers[1].Segment, Get<int16_t>(image, 148));
  EXPECT_EQ(Bits(s.Triggers[1].Time), Get<uint64_t>(image, 150));
  EXPECT_EQ(Bits(s.Triggers[2].Amplitude), Get<uint64_t>(image, 194));
  EXPECT_EQ(s.Triggers[1].DaBitsLow, 2);
  EXPECT_EQ(s.Triggers[1].DaBitsHigh, 11);
  EXPECT_EQ(s.TriggerCount, Get<int16_t>(image, 204));
  EXPECT_EQ(s.IncrementMode, image[211]);
  EXPECT_EQ(s.VoltageMode, image[223]);
  // The unit has two characters in the file, at 232 and 233; in memory a terminating 0 is added as
  // the third.
  EXPECT_EQ(s.AdUnit1[1], char(image[233]));
  EXPECT_EQ(s.AdUnit1[2], 0);
  // The file holds a float, so the expected value is the widened float; the double literal -0.0125
  // would differ in its low bits.
  EXPECT_EQ(s.HoldingIncrement, double(-0.0125f));
  EXPECT_EQ(s.Flags, Get<uint16_t>(image, 242));
  EXPECT_EQ(s.HoldingMode, image[261]);
  EXPECT_EQ(Bits(s.LReals262[6]), Get<uint64_t>(image, 310));
  EXPECT_EQ(s.AmplifierMode, image[366]);
  EXPECT_EQ(s.DaCount, Get<int16_t>(image, 370));
  EXPECT_EQ(s.Int16_404, Get<int16_t>(image, 404));

  // The segment is read into the same block, so the sequence seen through s is gone from here on.
  Image segment = RandomImage(2, random);
  ASSERT_TRUE(Read(segment, 2, false, b));
  const auto& g = *reinterpret_cast<const StimV8SegmentRecord*>(b.bytes);
  EXPECT_EQ(g.Class, segment[0]);
  EXPECT_EQ(Bits(g.Voltage), Get<uint64_t>(segment, 2));
  EXPECT_EQ(Bits(g.DurationIncrement), Get<uint64_t>(segment, 42));
}

TEST_F(StimFileV8Test, RootVersionsAskAsTheirAgeSays) {
  struct Case {
    int16_t version;
    const char* question;  // "" asks nothing
    bool loadsUnanswered;  // the proposed answer
    uint8_t result;
  };
  const Case cases[] = {
      {8, "", true, 0},
      {7, "", true, 1},
      {6, "This is an older \"pgf\"-file version (v6).", true, 1},
      {5, "This is an older \"pgf\"-file version (v5).", true, 1},
      {3, "This is a too old \"pgf\"-file version (v3).", false, 3},
      {1, "This is a too old \"pgf\"-file version (v1).", false, 3},
      {9, "This is an unknown \"pgf\"-file version (v9).", false, 3},
      {0, "This is an unknown \"pgf\"-file version (v0).", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    Image image(2);
    Put<int16_t>(image, 0, c.version);
    Block block;
    // No answer is scripted, so the outcome shows which answer each question proposes: load for 5
    // and 6, refuse for 3, 1, 9 and 0.
    EXPECT_EQ(Read(image, 0, false, block), c.loadsUnanswered);
    if (*c.question == 0) {
      EXPECT_TRUE(qm::AlertsShown().empty());
    } else {
      ASSERT_EQ(qm::AlertsShown().size(), 1u);
      EXPECT_EQ(qm::AlertsShown()[0], std::string(c.question) + "\nLoad anyway?");
    }
    EXPECT_EQ(AlertLineShown("User cancelled loading wrong version !"), !c.loadsUnanswered);
    EXPECT_EQ(LoadResult_StimFileV8, c.result);
    // The flag follows from the version alone and is expected to be set for refused roots as well.
    EXPECT_EQ(MustConvert_StimFileV8, c.version != 8);
    // A root that is converted is version 8 from then on; version 8 stays as it stood.
    if (c.loadsUnanswered) {
      EXPECT_EQ(reinterpret_cast<StimV8RootRecord*>(block.bytes)->Version, 8);
    }
  }
  // Yes loads even a too old version; No refuses an older one.
  Image image(2);
  Put<int16_t>(image, 0, 3);
  Block block;
  // In this question choice 1 is Yes and 2 is No. Each overrides the proposed answer: version 3
  // would be refused by itself, and version 6 would be loaded.
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(Read(image, 0, false, block));
  Put<int16_t>(image, 0, 6);
  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(Read(image, 0, false, block));
  EXPECT_EQ(LoadResult_StimFileV8, 3);
}

TEST_F(StimFileV8Test, AShortVersion5Or6SequenceIsCompletedAndWrittenInTheLongLayout) {
  for (int16_t version : {5, 6}) {
    SCOPED_TRACE(version);
    ReadRoot(version);
    // Versions 5 and 6 end after the voltage mode, 30 bytes earlier than version 7.
    Image image(194, 0);
    std::memcpy(image.data() + 14, "IV", 2);
    Put<double>(image, 28, 1e-4);
    Put<int32_t>(image, 52, 7);
    // A short block has only segment, time and duration, 2 + 8 + 8 = 18 bytes, so the three end at
    // 120 + 54 = 174. The long blocks have 10 bytes more each, which makes up the 30 bytes of
    // difference: the trigger count at 174 moves to 204.
    for (int32_t b = 0; b < 3; ++b) {
      Put<int16_t>(image, 120 + 18 * b, int16_t(b + 2));
      Put<double>(image, 122 + 18 * b, 0.001 * (b + 1));
      Put<double>(image, 130 + 18 * b, 0.0005);
    }
    Put<int16_t>(image, 174, 2);   // trigger count
    image[181] = 4;                // increment mode
    // The 30 byte shift would put this value at 216, but it is expected in the field at 212, both
    // in memory and in the written image.
    Put<int32_t>(image, 186, 33);  // the second INT32
    Put<int16_t>(image, 190, 2);   // AD channel count
    image[193] = 1;                // voltage mode
    Block b;
    ASSERT_TRUE(Read(image, 1, false, b));
    const StimV8SequenceRecord& s = Sequence(b);
    EXPECT_EQ(s.NumberSweeps, 7);
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(s.Triggers[k].Segment, k + 2);
      EXPECT_EQ(s.Triggers[k].Time, 0.001 * (k + 1));
      EXPECT_EQ(s.Triggers[k].Duration, 0.0005);
      // The short block has no amplitude and no output code; the reader supplies 5.0 and 0.
      EXPECT_EQ(s.Triggers[k].Amplitude, 5.0);
      EXPECT_EQ(s.Triggers[k].DaBitsLow + s.Triggers[k].DaBitsHigh, 0);
    }
    EXPECT_EQ(s.TriggerCount, 2);
    EXPECT_EQ(s.IncrementMode, 4);
    EXPECT_EQ(s.VoltageMode, 1);
    // The file says 2 in both passes. Version 6 keeps it, while version 5 is given 1.
    EXPECT_EQ(s.AdChannelCount, version == 5 ? 1 : 2);
    EXPECT_EQ(s.Int32_212, 33);
    // Three channel numbers are checked as the digits of one number: 3, 6 and 0 give 3 * 100 + 6 *
    // 10 + 0 = 360.
    EXPECT_EQ(s.DaChannel * 100 + s.AdChannel1 * 10 + s.AdChannel2, 360);
    EXPECT_STREQ(s.AdUnit1, "A");
    EXPECT_STREQ(s.AdUnit2, "V");
    EXPECT_EQ(s.LockInCycle, 1.0);

    // The writer has only the long layout, so the completed record comes out with 408 bytes, and
    // the supplied values are stored like those from the file.
    const Image out = Write(b.bytes, 1);
    ASSERT_EQ(out.size(), 408u);
    EXPECT_EQ(Get<int16_t>(out, 148), 3);
    EXPECT_EQ(Get<double>(out, 150), 0.002);
    EXPECT_EQ(Get<double>(out, 166), 5.0);
    EXPECT_EQ(Get<uint16_t>(out, 174), 0);
    EXPECT_EQ(Get<int16_t>(out, 204), 2);
    EXPECT_EQ(out[211], 4);
    EXPECT_EQ(Get<int32_t>(out, 212), 33);
    EXPECT_EQ(Get<int16_t>(out, 220), version == 5 ? 1 : 2);
    EXPECT_EQ(out[223], 1);
    EXPECT_EQ(Get<int16_t>(out, 226), 3);
    // The explicit length 4 is needed because the string would otherwise end at the first 0 byte.
    EXPECT_EQ(std::string(out.begin() + 232, out.begin() + 236), std::string("A\0V\0", 4));
    EXPECT_EQ(Get<double>(out, 244), 1.0);
  }
}

TEST_F(StimFileV8Test, TheReaderTakesOnlyTheBytesTheFileGave) {
  ReadRoot(8);
  Image image = RandomImage(1, random);
  // The count lies behind the cut, so the 0 expected below shows that the reader did not take a
  // value from outside the given bytes.
  Put<int16_t>(image, 204, 3);
  Image cut(image.begin(), image.begin() + 202);
  Block b;
  ASSERT_TRUE(Read(cut, 1, false, b));  // the rest of the block is 0xEE
  // Block 3's amplitude ends at 202; its output code and everything after it are missing.
  const StimV8SequenceRecord& s = Sequence(b);
  EXPECT_EQ(Bits(s.Triggers[2].Amplitude), Get<uint64_t>(image, 194));
  EXPECT_EQ(s.Triggers[2].DaBitsLow, 0);
  EXPECT_EQ(s.TriggerCount, 0);
  EXPECT_EQ(s.Int16_404, 0);
  // A size the file claims beyond the record is not read further either.
  ASSERT_TRUE(FileToRam_StimFileV8(b.bytes, 2, 100000, false));
  // A negative size counts as no bytes at all, so the segment left by the call before is cleared
  // and its voltage reads 0.
  ASSERT_TRUE(FileToRam_StimFileV8(b.bytes, 2, -5, false));
  EXPECT_EQ(reinterpret_cast<StimV8SegmentRecord*>(b.bytes)->Voltage, 0.0);
}

TEST_F(StimFileV8Test, IllegalLevelsFail) {
  Block b{};
  // These are the nearest values on either side of the legal levels 0 to 2.
  for (int32_t level : {-1, 3}) {
    SCOPED_TRACE(level);
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(FileToRam_StimFileV8(b.bytes, level, 8, false));
    EXPECT_EQ(LoadResult_StimFileV8, 3);
    EXPECT_TRUE(AlertLineShown("Fatal error: Illegal StimV8.Tree level!"));
    // Cleared again so that the second alert must come from the writer and not from the reader.
    qm::ConsoleAlertLines().clear();
    void* address = nullptr;
    EXPECT_FALSE(RamToFile_StimFileV8(b.bytes, level, address));
    EXPECT_TRUE(AlertLineShown("Fatal error: Illegal StimV8.Tree level!"));
  }
}

TEST_F(StimFileV8Test, ATreeStoresAndLoadsThroughTheTreeFiles) {
  TreePtr tree = Define_Tree("OldStimBuf.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                             FileToRam_StimFileV8, RamToFile_StimFileV8, nullptr);
  ASSERT_NE(tree, nullptr);
  std::vector<Image> images;
  // Puts a random file record into a new node and converts it there, as a load would. The images
  // are kept in order of creation, which is pre-order here, so the check after loading can count
  // through them.
  auto make = [&](void* parent, int32_t level) {
    void* node = Create_Tree(tree, parent);
    Image image = RandomImage(level, random);
    images.push_back(image);
    std::memcpy(node, image.data(), image.size());
    EXPECT_TRUE(FileToRam_StimFileV8(node, level, int32_t(image.size()), false));
    return node;
  };
  void* root = make(nullptr, 0);
  for (int sequence = 0; sequence < 2; ++sequence) {
    void* s = make(root, 1);
    // The sequences get 2 and 3 segments, so together with the root there are 1 + 2 + 5 = 8
    // records, and a mix-up of the child counts would show.
    for (int segment = 0; segment < 2 + sequence; ++segment) make(s, 2);
  }
  qm::test::TempDir dir;
  const std::string path = dir.file("old.pgf");
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true), 0);
  Shutdown_Tree(tree);

  TreePtr loaded = Define_Tree("Loaded.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                               FileToRam_StimFileV8, RamToFile_StimFileV8, nullptr);
  int32_t levels = 0, sizes[8] = {};
  void* back = nullptr;
  ASSERT_EQ(Load_TreeFiles(path.c_str(), int(path.size()), nullptr, loaded, levels, sizes, 8, back), 0);
  EXPECT_EQ(levels, 3);
  EXPECT_EQ(sizes[1], 408);
  EXPECT_EQ(sizes[2], 50);
  size_t k = 0;
  // Compares the file form of a loaded node with the image it was made from. Nodes must be passed
  // in pre-order, as k simply counts on.
  auto check = [&](void* node, int32_t level) {
    ASSERT_LT(k, images.size());
    EXPECT_EQ(Write(node, level), images[k]) << "record " << k;
    ++k;
  };
  check(back, 0);
  // Children are numbered from 1 up to and including the entry count.
  for (int32_t i = 1; i <= Entries_Tree(back); ++i) {
    void* s = Get_Tree(back, i);
    check(s, 1);
    for (int32_t j = 1; j <= Entries_Tree(s); ++j) check(Get_Tree(s, j), 2);
  }
  // The walk meets only nodes that were loaded, so a lost record is noticed only by this count.
  EXPECT_EQ(k, images.size());
  Shutdown_Tree(loaded);
}

}  // namespace
