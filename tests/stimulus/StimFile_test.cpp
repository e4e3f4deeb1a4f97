/*
 * Converts the records of the four-level stimulation tree (root, stimulation, channel, segment)
 * from file bytes to memory and back, and checks values, byte orders, older layouts, checksums and
 * refusals. RandomImage makes a file record whose bytes survive the trip, Read converts it inside
 * a Block, and Write returns the file form for comparison. The pool test sends the same converters
 * through the tree files and walks the result in pre-order. State_StimBase is shared by all of
 * this: its GLPMode decides whether checksums are written, so the fixture resets it before and
 * after each test. Alerts and LoadResult_StimFile are global as well, and have to be looked at
 * before the next read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "VectorInt.h"

namespace {

using Image = std::vector<uint8_t>;

struct Field {
  int32_t offset, width;
};

// Every multi-byte field of each file record, written out independently of the converters:
// a file from the other byte order has each of them reversed.
std::vector<Field> MultiByteFields(int32_t level) {
  // The checksum slots at 1140, 244, 396 and 68 are not listed. The images that get swapped hold 0
  // there, which reads the same in both byte orders.
  std::vector<Field> f;
  // Adds count adjacent fields of one width: run(48, 10, 8) gives the offsets 48, 56 and so on up
  // to 120.
  auto run = [&](int32_t from, int32_t count, int32_t width) {
    for (int32_t i = 0; i < count; ++i) f.push_back({from + i * width, width});
  };
  switch (level) {
    case 0:
      f = {{0, 4}, {4, 4}, {40, 4}, {44, 4}};
      run(48, 10, 8);
      // The later 70 parameters fill 580 to 1139 and end right before the checksum at 1140.
      run(580, 70, 8);
      break;
    case 1:
      f = {{0, 4}, {100, 4}, {104, 8}, {112, 8}, {120, 8}, {128, 8}, {136, 8}};
      run(144, 5, 4);
      break;
    case 2:
      f = {{0, 4},   {4, 4},   {8, 4},   {20, 2},   {28, 2},   {32, 4},   {36, 4},
           {76, 2},  {78, 2},  {80, 4},  {84, 2},   {88, 4},   {184, 8},  {200, 8},
           {208, 8}, {220, 4}, {224, 8}, {232, 8},  {240, 8},  {248, 4},  {252, 4},
           {256, 8}, {392, 4}};
      run(48, 3, 8);
      run(96, 8, 8);
      run(160, 6, 4);
      break;
    default:
      f = {{0, 4}, {8, 8}, {16, 4}, {20, 8}, {28, 8}, {36, 8}, {44, 4}, {48, 8}, {56, 8}, {72, 8}};
      break;
  }
  return f;
}

// Swaps from both ends towards the middle, in place. The caller makes sure that width bytes are
// there.
void Reverse(uint8_t* p, int32_t width) {
  for (int32_t i = 0; i < width / 2; ++i) std::swap(p[i], p[width - 1 - i]);
}

// The copy is reversed and the caller's image stays native. A second call would undo the first.
Image Swapped(Image image, int32_t level) {
  for (Field f : MultiByteFields(level)) Reverse(image.data() + f.offset, f.width);
  return image;
}

template <typename T> void Put(Image& image, int32_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}
// Doubles are compared by their bits: random file bytes may well be a NaN.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

template <typename T> T Get(const Image& image, int32_t offset) {
  T value;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

// A file record of the level in the current layout with every covered byte random: bytes no
// field covers and the checksum slot are 0, Booleans 0 or 1, and the few fields that reading
// mends (root version, leak hold mode, chirp amplitude, layout marker) hold values it keeps.
Image RandomImage(int32_t level, std::mt19937& random) {
  const int32_t size = FileSizes_StimFile[level];
  Image image(size_t(size), 0);
  for (auto& b : image) b = uint8_t(random());
  // Both ends are included, so zero(576, 579) clears four bytes.
  auto zero = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i <= to; ++i) image[size_t(i)] = 0;
  };
  auto flag = [&](int32_t at) { image[size_t(at)] &= 1; };
  switch (level) {
    case 0:
      // 1000 is the version the writer stores, so the root loads without a question and its first
      // bytes come back unchanged.
      Put<int32_t>(image, 0, 1000);
      zero(576, 579);
      zero(1140, 1143);
      break;
    case 1:
      zero(169, 170);
      zero(176, 239);
      zero(242, 247);
      for (int32_t at : {165, 166, 167, 168, 172, 173, 175, 240, 241}) flag(at);
      break;
    case 2:
      zero(92, 95);
      zero(396, 399);
      // The value 1 marks the current layout. Another value here can make the reader take the
      // bytes from 216 on as the start of an instruction text, as in the earlier layout.
      image[216] = 1;
      image[72] = 1;
      // An amplitude of 0 would make the channel count as older than its chirp parameters, and the
      // reader would overwrite those with the sine ones.
      Put<double>(image, 184, 0.5);
      for (int32_t at : {23, 26, 27, 31, 73, 74, 75, 86, 217}) flag(at);
      break;
    default:
      zero(64, 71);
      break;
  }
  return image;
}

// The tree store hands over a node of the larger of memory and file size.
struct Block {
  // 1144 bytes is the size of the root's file record, the largest of the four; the others are 248,
  // 400 and 80.
  alignas(16) uint8_t bytes[1144];
};

bool Read(const Image& image, int32_t level, bool swap, Block& block) {
  // Whatever the file bytes do not cover is 0xEE, so a field that the reader fails to set does not
  // pass for a zero default.
  std::memset(block.bytes, 0xEE, sizeof block.bytes);
  std::memcpy(block.bytes, image.data(), image.size());
  return FileToRam_StimFile(block.bytes, level, int32_t(image.size()), swap);
}

// The record is not const because writing may change it: a version 9 root becomes version 1000 in
// memory too. The file bytes are copied out, so a later write cannot alter the returned image.
Image Write(void* record, int32_t level) {
  void* address = nullptr;
  EXPECT_TRUE(RamToFile_StimFile(record, level, address));
  const auto* p = static_cast<const uint8_t*>(address);
  return Image(p, p + FileSizes_StimFile[level]);
}

class StimFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    // The state is global, so a GLPMode left on by one test would put checksums into the images of
    // the next.
    State_StimBase = StateRecord{};
    State_StimBase.MaxSamplePoints = 500000;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::platform::SetScriptedResponses(true);
  }
  void TearDown() override {
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
  }
  static bool AlertLineShown(const std::string& text) {
    // Looks for the text anywhere in a line, so that anything printed around it does not matter.
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::mt19937 random{20261212};
};

TEST_F(StimFileTest, EveryCoveredByteMakesTheRoundTripAndFieldsLieAtTheirOffsets) {
  for (int32_t level = 0; level < Levels_Stim; ++level) {
    SCOPED_TRACE(level);
    const Image image = RandomImage(level, random);
    Block block;
    ASSERT_TRUE(Read(image, level, false, block));
    EXPECT_EQ(LoadResult_StimFile, 1);
    // Comparing the whole image finds a byte dropped by either converter, but not two fields
    // exchanged in both directions; the checks by offset below are there for that.
    EXPECT_EQ(Write(block.bytes, level), image);
  }

  Block b;
  Image root = RandomImage(0, random);
  ASSERT_TRUE(Read(root, 0, false, b));
  const auto& r = *reinterpret_cast<StimRootRecord*>(b.bytes);
  EXPECT_EQ(r.Mark, Get<int32_t>(root, 4));
  EXPECT_EQ(r.MaxSamples, Get<int32_t>(root, 40));
  // The parameters lie in two places in the file. The first ten start at 48, so number 9 is at 48
  // + 72 = 120; the rest start at 580, so number 79 is at 580 + 69 * 8 = 1132.
  EXPECT_EQ(Bits(r.Params[9]), Get<uint64_t>(root, 120));
  EXPECT_EQ(Bits(r.Params[10]), Get<uint64_t>(root, 580));
  EXPECT_EQ(Bits(r.Params[79]), Get<uint64_t>(root, 1132));
  EXPECT_EQ(0, std::memcmp(r.ParamNames[9], root.data() + 128 + 9 * 32, 32));

  Image stim = RandomImage(1, random);
  ASSERT_TRUE(Read(stim, 1, false, b));
  const auto& s = *reinterpret_cast<StimulationRecord*>(b.bytes);
  EXPECT_EQ(Bits(s.SampleInterval), Get<uint64_t>(stim, 112));
  EXPECT_EQ(s.NumberLeaks, Get<int32_t>(stim, 148));
  EXPECT_EQ(s.LeakCompMode, stim[174]);
  EXPECT_EQ(s.GapFreeMode, stim[240] != 0);
  EXPECT_TRUE(s.Valid);

  Image channel = RandomImage(2, random);
  ASSERT_TRUE(Read(channel, 2, false, b));
  const auto& c = *reinterpret_cast<StimChannelRecord*>(b.bytes);
  EXPECT_EQ(c.LinkChannel, Get<int32_t>(channel, 4));
  EXPECT_EQ(c.AdcChannel, Get<int16_t>(channel, 20));
  EXPECT_EQ(c.DacChannel, Get<int16_t>(channel, 28));
  EXPECT_EQ(c.StimToDacID, Get<uint16_t>(channel, 76));
  EXPECT_EQ(c.DigitalBit, Get<int16_t>(channel, 84));
  EXPECT_EQ(c.SquareNegSource, channel[196]);
  EXPECT_EQ(c.SquarePosSource, channel[197]);
  EXPECT_EQ(Bits(c.SquarePosAmpl), Get<uint64_t>(channel, 240));
  EXPECT_EQ(c.RowsToRead, Get<int32_t>(channel, 392));
  EXPECT_EQ(0, std::memcmp(c.BuildInstruction, channel.data() + 264, 128));
  EXPECT_TRUE(!c.HoldingDependent && !c.ChannelIsFixed && c.GeneratedPoints == 0);

  Image segment = RandomImage(3, random);
  ASSERT_TRUE(Read(segment, 3, false, b));
  const auto& g = *reinterpret_cast<StimSegmentRecord*>(b.bytes);
  EXPECT_EQ(uint8_t(g.TIncMode), segment[7]);
  EXPECT_EQ(g.VoltageSource, Get<int32_t>(segment, 16));
  EXPECT_EQ(Bits(g.Duration), Get<uint64_t>(segment, 36));
  EXPECT_EQ(Bits(g.ScanRate), Get<uint64_t>(segment, 72));
}

TEST_F(StimFileTest, APoolOfTwoSequencesStoresAndLoadsInBothByteOrders) {
  TreePtr tree = Define_Tree("StimBuf.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                             FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
  ASSERT_NE(tree, nullptr);
  // Records with every stored field set, made by reading random file records into the nodes.
  std::vector<void*> nodes;
  // Builds a node from a random file record and notes it in nodes. Parents are made before their
  // children, so the list is in pre-order, the order of the file and of the comparison below.
  auto make = [&](void* parent, int32_t level) {
    void* node = Create_Tree(tree, parent);
    Image image = RandomImage(level, random);
    std::memcpy(node, image.data(), image.size());
    EXPECT_TRUE(FileToRam_StimFile(node, level, int32_t(image.size()), false));
    nodes.push_back(node);
    return node;
  };
  void* root = make(nullptr, 0);
  for (int sequence = 0; sequence < 2; ++sequence) {
    void* stimulation = make(root, 1);
    for (int channel = 0; channel < 2; ++channel) {
      void* ch = make(stimulation, 2);
      // The channels have 2 and 3 segments. A stimulation thus has 1 + 3 + 4 = 8 records below the
      // root, and the tree 1 + 2 * 8 = 17.
      for (int segment = 0; segment < 2 + channel; ++segment) make(ch, 3);
    }
  }
  qm::test::TempDir dir;
  const std::string path = dir.file("pool.pgf");
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true), 0);

  // The file: magic, 4 levels, the record sizes, then the records in pre-order, each followed
  // by its child count.
  const std::string file = qm::test::ReadFileBytes(path);
  const Image bytes(file.begin(), file.end());

  EXPECT_EQ(Get<int32_t>(bytes, 4), 4);
  EXPECT_EQ(Get<int32_t>(bytes, 8), 1144);
  EXPECT_EQ(Get<int32_t>(bytes, 12), 248);
  EXPECT_EQ(Get<int32_t>(bytes, 16), 400);
  EXPECT_EQ(Get<int32_t>(bytes, 20), 80);
  // The header takes 24 bytes: magic, level count and four record sizes. After it come the root
  // and the first stimulation, each with a 4 byte child count behind it, which puts the first
  // channel at 1424.
  const int32_t firstChannel = 24 + 1144 + 4 + 248 + 4;
  EXPECT_EQ(bytes[size_t(firstChannel + 216)], 1);
  EXPECT_EQ(Get<int32_t>(bytes, firstChannel + 396), 0);  // no checksum outside GLP mode
  EXPECT_EQ(Get<int32_t>(bytes, 24 + 1140), 0);

  // Every record as a file from the other byte order: header words, records and child counts
  // reversed.
  Image swapped = bytes;
  // The magic is reversed together with the level count and the sizes, six words in all; the
  // loader has to recognise the other byte order from this header.
  for (int32_t at = 0; at < 24; at += 4) Reverse(swapped.data() + at, 4);
  size_t at = 24;
  // Reverses one record, its child count and then its children, with at moving through the file as
  // it goes. It relies on the file being in pre-order.
  std::function<void(int32_t)> swapNode = [&](int32_t level) {
    const auto first = swapped.begin() + long(at);
    const Image record = Swapped(Image(first, first + FileSizes_StimFile[level]), level);
    std::copy(record.begin(), record.end(), first);
    at += record.size();
    // The count must be read while it is still in native order, since the loop below needs its
    // value after the bytes are turned.
    const int32_t children = Get<int32_t>(swapped, int32_t(at));
    Reverse(swapped.data() + at, 4);
    at += 4;
    for (int32_t i = 0; i < children; ++i) swapNode(level + 1);
  };
  swapNode(0);
  // Ending exactly at the end of the file shows that every record and count was visited and
  // nothing was left unswapped behind them.
  ASSERT_EQ(at, swapped.size());
  const std::string swappedPath = dir.file("swapped.pgf");
  qm::test::WriteFileBytes(swappedPath, std::string(swapped.begin(), swapped.end()));

  // Both files must give the same memory records; only the load result differs, 1 for native order
  // and 2 for the other.
  for (const auto& [from, result] : {std::pair{path, 1}, std::pair{swappedPath, 2}}) {
    SCOPED_TRACE(from);
    // A heap of its own: trees defined with the same heap name share it.
    TreePtr loaded = Define_Tree("Loaded.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                                 FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    int32_t levels = 0, sizes[8] = {};
    void* back = nullptr;
    ASSERT_EQ(Load_TreeFiles(from.c_str(), int(from.size()), nullptr, loaded, levels, sizes, 8,
                             back),
              0);
    EXPECT_EQ(LoadResult_StimFile, result);
    // Pre-order walk of the loaded tree against the stored nodes, record by record.
    size_t k = 0;
    std::function<void(void*, int32_t)> compare = [&](void* node, int32_t level) {
      ASSERT_LT(k, nodes.size());
      // Only the first differing byte is reported, since one shifted field would otherwise produce
      // a failure for each byte after it.
      int first = -1;
      for (int i = 0; i < RamSizes_Stim[level] && first < 0; ++i)
        if (static_cast<uint8_t*>(node)[i] != static_cast<uint8_t*>(nodes[k])[i]) first = i;
      EXPECT_EQ(first, -1) << "record " << k << " of level " << level;
      ++k;
      for (int32_t i = 1; i <= Entries_Tree(node); ++i) compare(Get_Tree(node, i), level + 1);
    };
    compare(back, 0);
    // A tree loaded with too few nodes would pass each comparison above and is caught only here.
    EXPECT_EQ(k, nodes.size());
    Shutdown_Tree(loaded);
  }
  // The stored tree has to live until now, because nodes points at its records during both
  // comparisons.
  Shutdown_Tree(tree);
}

TEST_F(StimFileTest, RootVersionsAskAsTheirAgeSays) {
  struct Case {
    int32_t version;
    const char* question;  // "" asks nothing
    bool loadsUnanswered;  // the proposed answer
  };
  // 999 and 1001 are the direct neighbours of the current 1000. Version 9 is taken without a
  // question, while 12 is asked about as older and 5 as unknown.
  const Case cases[] = {
      {1000, "", true},
      {9, "", true},
      {12, "This is an older \"pgf\"-file version (v12).", true},
      {999, "This is an older \"pgf\"-file version (v999).", true},
      {1001, "This is an unknown \"pgf\"-file version (v1001).", false},
      {5, "This is an unknown \"pgf\"-file version (v5).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    Image image = RandomImage(0, random);
    Put<int32_t>(image, 0, c.version);
    Block block;
    EXPECT_EQ(Read(image, 0, false, block), c.loadsUnanswered);
    if (*c.question == 0) {
      EXPECT_TRUE(qm::AlertsShown().empty());
    } else {
      ASSERT_EQ(qm::AlertsShown().size(), 1u);
      // rfind with position 0 can match only at the start, so this tests that the question begins
      // with the given text.
      EXPECT_EQ(qm::AlertsShown()[0].rfind(c.question, 0), 0u) << qm::AlertsShown()[0];
      EXPECT_NE(qm::AlertsShown()[0].find("Load anyway?"), std::string::npos);
    }
    EXPECT_EQ(AlertLineShown("User cancelled loading wrong version !"), !c.loadsUnanswered);
    EXPECT_EQ(LoadResult_StimFile, c.loadsUnanswered ? 1 : 3);
  }
  // No to an older version refuses it too; Yes to an unknown one takes it.
  Image image = RandomImage(0, random);
  Put<int32_t>(image, 0, 12);
  Block block;
  // Each scripted choice goes against the proposed answer: 2 is No to version 12, which would load
  // by itself, and 1 is Yes to 2000, which would be refused.
  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(Read(image, 0, false, block));
  Put<int32_t>(image, 0, 2000);
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(Read(image, 0, false, block));
}

TEST_F(StimFileTest, AVersion9RootWithoutExtendedParamsIsTheShortFormAndIsStoredLong) {
  // With GLPMode on, the checksum matters, so reading also shows that the reader looks for it in
  // the right slot of each form.
  State_StimBase.GLPMode = true;
  for (int32_t extended : {0, 1}) {
    SCOPED_TRACE(extended);
    Image image = RandomImage(0, random);
    Put<int32_t>(image, 0, 9);
    Put<int32_t>(image, 44, extended);
    // In the short form bytes 580 on hold only the checksum: what follows it is ignored.
    const int32_t slot = extended ? 1140 : 580;
    Put<int32_t>(image, 580, 0);
    Put<int32_t>(image, 1140, 0);
    // In the short form this word belongs to no field, but the checksum still runs over all 1144
    // bytes and includes it.
    if (!extended) Put<int32_t>(image, 1140, 0x1234567);
    Image summed = image;
    Put<int32_t>(summed, slot, 0);
    // The sum is taken with its own slot at 0 and put in afterwards, since a sum cannot cover
    // itself.
    Put<int32_t>(image, slot, Checksum32_VectorInt(summed.data(), int32_t(summed.size())));
    Block block;
    ASSERT_TRUE(Read(image, 0, false, block));
    auto& r = *reinterpret_cast<StimRootRecord*>(block.bytes);
    EXPECT_EQ(r.Version, 9);
    if (extended) {
      EXPECT_EQ(Bits(r.Params[79]), Get<uint64_t>(image, 1132));
    } else {
      // Bytes 584 on are random in the image, so zeros here show that the short form does not take
      // them as parameters.
      for (int i = 10; i < ParamCount_Stim; ++i) EXPECT_EQ(r.Params[i], 0.0) << i;
    }
    EXPECT_EQ(Bits(r.Params[9]), Get<uint64_t>(image, 120));

    const Image written = Write(&r, 0);
    // Writing raises the version in the memory record itself, which r still refers to, and not
    // just in the file bytes.
    EXPECT_EQ(r.Version, 1000);
    EXPECT_EQ(Get<int32_t>(written, 0), 1000);
    EXPECT_EQ(Get<uint64_t>(written, 1132), Bits(r.Params[79]));
    Image check = written;
    Put<int32_t>(check, 1140, 0);
    // Whichever form was read, the written root has its checksum at 1140, calculated with that
    // slot at 0.
    EXPECT_EQ(Get<int32_t>(written, 1140), Checksum32_VectorInt(check.data(), 1144));
  }
}

TEST_F(StimFileTest, AnEarlierLayoutChannelTakesItsInstructionAndChecksumFromTheOldPlaces) {
  State_StimBase.GLPMode = true;
  Image image = RandomImage(2, random);
  // The array is 32 bytes and the text shorter, so the rest is filled with zeros and copying all
  // 32 is well defined.
  const char instruction[32] = "CALC=(TRACE1-TRACE2)*2.5 V:mV";
  std::memcpy(image.data() + 216, instruction, 32);  // its first character is the marker
  Put<int32_t>(image, 264, 0);
  // Clears the old checksum slot at 268 and everything behind it, so the sum below can be taken
  // from the image as it stands.
  for (int32_t i = 268; i < 400; ++i) image[size_t(i)] = 0;
  image[72] = 3;  // the former "absolute" leak hold mode
  Image summed = image;
  // The earlier layout keeps its checksum at 268 instead of 396. With GLPMode on, the reader has
  // to check it there.
  Put<int32_t>(image, 268, Checksum32_VectorInt(summed.data(), 400));
  Block block;
  ASSERT_TRUE(Read(image, 2, false, block));
  const auto& c = *reinterpret_cast<StimChannelRecord*>(block.bytes);
  EXPECT_STREQ(c.BuildInstruction, instruction);
  EXPECT_EQ(c.LeakHoldMode, 2);
  // The bytes at 217 .. 247 were instruction characters: their fields keep their defaults.
  EXPECT_FALSE(c.UseForSpectroscopy);
  EXPECT_EQ(c.SquareMode, 0);
  EXPECT_EQ(c.BinIndex, 0);
  EXPECT_EQ(c.LockInVChannel, 0);
  EXPECT_EQ(c.SquareIncrement, 0.0);
  EXPECT_EQ(c.SquareCycle, 0.0);
  EXPECT_EQ(c.SquarePosAmpl, 0.01);
  EXPECT_EQ(c.LinkChannel, Get<int32_t>(image, 4));

  // Stored again, it has the current layout.
  State_StimBase.GLPMode = false;
  Image written = Write(block.bytes, 2);
  EXPECT_EQ(written[216], 1);
  // The instruction has moved from 216 to 264, which frees byte 216 for the layout marker 1.
  EXPECT_EQ(0, std::memcmp(written.data() + 264, instruction, 32));
  EXPECT_EQ(Get<int32_t>(written, 396), 0);
}

TEST_F(StimFileTest, AChannelOlderThanItsChirpParametersTakesTheSineOnes) {
  Image image = RandomImage(2, random);
  Put<double>(image, 184, 0.0);    // ChirpAmplitude
  Put<double>(image, 104, 0.02);   // SineAmplitude
  Put<int32_t>(image, 160, 3);     // LockInSkip
  image[193] = 1;                  // SineMode
  image[195] = 4;                  // SineAmplSource
  image[218] = 2;                  // SquareMode
  for (const bool lockIn : {true, false}) {
    SCOPED_TRACE(lockIn);
    // This bit alone decides the sine mode: the stored 1 becomes 2 when it is set and stays 1 when
    // it is not. The other bits of the word are cleared.
    Put<uint16_t>(image, 76, lockIn ? LockInBit_Stim : 0);
    Block block;
    ASSERT_TRUE(Read(image, 2, false, block));
    const auto& c = *reinterpret_cast<StimChannelRecord*>(block.bytes);
    EXPECT_EQ(c.SineMode, lockIn ? 2 : 1);
    // The file's chirp amplitude of 0 triggers the replacement, so the chirp fields come from the
    // sine ones: amplitude 0.02, skip 3 and source 4. The chirp mode is 1 in both passes, even
    // where the sine mode becomes 2.
    EXPECT_EQ(c.ChirpAmplitude, 0.02);
    EXPECT_EQ(c.ChirpSkip, 3);
    EXPECT_EQ(c.ChirpMode, 1);
    EXPECT_EQ(c.ChirpAmplSource, 4);
    // The square mode 2 in the file is dropped, and the square amplitudes start from the sine
    // amplitude 0.02.
    EXPECT_EQ(c.SquareMode, 0);
    EXPECT_EQ(c.SquarePosAmpl, 0.02);
    EXPECT_EQ(c.SquareNegAmpl, 0.02);
    EXPECT_EQ(c.SquarePosSource, 4);
  }
}

TEST_F(StimFileTest, IllegalLevelsAreRefusedByAllThreeProcedures) {
  // 4 and -1 lie directly outside the legal levels 0 to 3.
  for (int32_t level : {4, -1}) {
    SCOPED_TRACE(level);
    qm::ConsoleAlertLines().clear();
    Block block{};
    void* address = nullptr;
    EXPECT_FALSE(FileToRam_StimFile(block.bytes, level, 80, false));
    EXPECT_EQ(LoadResult_StimFile, 3);
    EXPECT_FALSE(RamToFile_StimFile(block.bytes, level, address));
    EXPECT_EQ(FileBlockSize_StimFile(level), 0);
    // Three lines mean one alert from each of the three calls above.
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 3u);
    for (const std::string& line : qm::ConsoleAlertLines())
      EXPECT_NE(line.find("Fatal error: Illegal Stim.Tree level!"), std::string::npos);
  }
  for (int32_t level = 0; level < Levels_Stim; ++level)
    EXPECT_EQ(FileBlockSize_StimFile(level), FileSizes_StimFile[level]);
}

TEST_F(StimFileTest, InGLPModeEachRecordCarriesItsChecksumAndAChangedByteFailsTheLoad) {
  State_StimBase.GLPMode = true;
  // The checksum offsets by level: root, stimulation, channel, segment.
  const int32_t slots[] = {1140, 244, 396, 68};
  for (int32_t level = 0; level < Levels_Stim; ++level) {
    SCOPED_TRACE(level);
    Block block;
    // The random image has 0 in its checksum slot and is expected to load even with GLPMode on;
    // the real sum first appears when the record is written.
    ASSERT_TRUE(Read(RandomImage(level, random), level, false, block));
    Image written = Write(block.bytes, level);
    Image zeroed = written;
    Put<int32_t>(zeroed, slots[level], 0);
    EXPECT_EQ(Get<int32_t>(written, slots[level]),
              Checksum32_VectorInt(zeroed.data(), int32_t(zeroed.size())));
    ASSERT_TRUE(Read(written, level, false, block));

    // Flips one bit of a stored byte and leaves the checksum as it was, so the two no longer
    // agree.
    written[10] ^= 0x40;
    qm::ConsoleAlertLines().clear();
    // The choices are the other way round than in the version question, where 1 means Yes.
    qm::ScriptChoiceAnswer(1);  // "Load it anyway?": No
    EXPECT_FALSE(Read(written, level, false, block));
    EXPECT_TRUE(AlertLineShown("CRC error in \"StimTree_"));
    EXPECT_TRUE(AlertLineShown("Loading Stim Tree: CRC error !"));
  }
}

TEST_F(StimFileTest, ANewRootHasItsDefaults) {
  // The fixture does not reset this text, so the test empties it again at its end.
  Assign_Strings(TextVersion_StimBase, "v1.2");
  State_StimBase.MaxSamplePoints = 123456;
  StimRootRecord root;
  // The filler makes a field that the defaults leave untouched show up, where memory that happened
  // to be zero would hide it.
  std::memset(&root, 0x5A, sizeof root);
  FillDefaultRoot_PgfPool(&root);
  EXPECT_EQ(root.Version, 1000);
  EXPECT_EQ(root.ExtendedParams, 1);
  EXPECT_EQ(root.MaxSamples, 123456);
  EXPECT_STREQ(root.VersionText, "v1.2");
  EXPECT_STREQ(root.ParamNames[0], "p1");
  EXPECT_STREQ(root.ParamNames[9], "p10");
  // One parameter from the middle stands for the array; the names are checked at both ends of the
  // first ten, p1 to p10.
  EXPECT_EQ(root.Params[42], 0.0);
  EXPECT_EQ(root.RootText[0], 0);
  TextVersion_StimBase[0] = 0;
}

}  // namespace
