/*
 * Converts root, method and function records to their file images and back, and checks the layout,
 * the upgrades for older versions and the refusals. Write takes an image from
 * RamToFile_OnlineFile, a test may patch bytes in it by offset, and Read runs FileToRam_OnlineFile
 * on a copy. Reading a root leaves its version and trace limit behind for the methods and
 * functions read next, so where these matter a root must be read first. Fields and Swapped build
 * the image of the other byte order from a table of the multi-byte fields. Two tests send whole
 * trees through a file on disk.
 */
#include "OnlineFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "OnlineFill.h"
#include "OnlineProcs.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

using Image = std::vector<uint8_t>;

// Copies the bytes because a field in a byte vector need not be aligned for T. The offset is not
// checked: at plus the size of T must lie within the image.
template <typename T> T Get(const Image& image, int32_t at) {
  T v;
  std::memcpy(&v, image.data() + at, sizeof v);
  return v;
}
template <typename T> void Put(Image& image, int32_t at, T v) {
  std::memcpy(image.data() + at, &v, sizeof v);
}

Image Write(void* record, int32_t level) {
  void* address = nullptr;
  EXPECT_TRUE(RamToFile_OnlineFile(record, level, address));
  // The bytes are copied at once, so the image does not depend on what a later conversion does
  // with the memory at address.
  const auto* p = static_cast<const uint8_t*>(address);
  return Image(p, p + FileSizes_OnlineFile[level]);
}

// The memory block of a record read from the image; large enough for either layout.
struct Block {
  // The conversion works in place, so one buffer holds first the file layout and then the record;
  // the alignment lets the bytes be viewed as a record with doubles.
  alignas(16) uint8_t bytes[sizeof(AnalysisMethodRecord) + MethodFileSize_OnlineFile];
};

bool Read(const Image& image, int32_t level, bool swap, Block& block) {
  // The fill of 0xEE makes a field that the conversion forgets show up as rubbish instead of a
  // believable zero. The image must not be longer than the block.
  std::memset(block.bytes, 0xEE, sizeof block.bytes);
  std::memcpy(block.bytes, image.data(), image.size());
  return FileToRam_OnlineFile(block.bytes, level, int32_t(image.size()), swap);
}

// Copies the record out, so the result outlives the next Read into the same block.
AnalysisRootRecord RootOf(Block& b) { return *reinterpret_cast<AnalysisRootRecord*>(b.bytes); }
// Refers into the block, unlike RootOf and FunctionOf: the next Read into the block changes it.
AnalysisMethodRecord& MethodOf(Block& b) { return *reinterpret_cast<AnalysisMethodRecord*>(b.bytes); }
AnalysisFunctionRecord FunctionOf(Block& b) {
  return *reinterpret_cast<AnalysisFunctionRecord*>(b.bytes);
}

// The multi-byte fields of each file record (offset, size), to build the image another byte
// order writes.
std::vector<std::pair<int32_t, int32_t>> Fields(int32_t level) {
  // Each pair is an offset and a size, here with the version at 0 and the checksum at 44. Single
  // bytes and texts are left out, since byte order does not touch them.
  if (level == 0) return {{0, 4}, {4, 4}, {44, 4}};
  if (level == 2)
    return {{0, 4},  {44, 2}, {46, 2}, {48, 8},  {56, 8},  {64, 8},  {72, 4},
            {76, 4}, {80, 2}, {86, 2}, {92, 4}, {162, 2}, {164, 2}};
  std::vector<std::pair<int32_t, int32_t>> f = {{0, 4}, {1868, 4}};
  // Twelve graph blocks of 152 bytes start at 40, so graph 2 begins at 192. In a block the two
  // axes lie at 8 and 48 and the four entries of 16 bytes from 88, which fills it: 88 + 64 = 152.
  for (int32_t g = 0; g < 12; ++g) {
    const int32_t at = 40 + 152 * g;
    for (int32_t s : {8, 48})
      for (auto [o, n] : {std::pair{0, 8}, {8, 8}, {16, 8}, {24, 2}, {26, 2}})
        f.push_back({at + s + o, n});
    // The first 12 bytes of an entry are six 2-byte values; its last four bytes need no swapping.
    for (int32_t e = 0; e < 4; ++e)
      for (int32_t o = 0; o < 12; o += 2) f.push_back({at + 88 + 16 * e + o, 2});
    // Four arrays outside the graph blocks hold one 8-byte value per graph: 12 values take 96
    // bytes, the step from 2256 to 2352.
    for (int32_t block : {2256, 2352, 2448, 2544}) f.push_back({block + 8 * g, 8});
  }
  return f;
}

// Reverses each listed field in place. The fields do not overlap, so swapping twice gives the
// first image back. A multi-byte field added to the file layout has to be added to Fields too, or
// the swapped images here keep it in the old order.
Image Swapped(Image image, int32_t level) {
  for (auto [at, n] : Fields(level)) std::reverse(image.begin() + at, image.begin() + at + n);
  return image;
}

// Saves the global settings, program state and program kind before each test and puts them back
// afterwards, so that changes to the trace list or to GLP mode do not reach other tests.
class OnlineFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    State_StimBase = StateRecord{};
    InitModule_Buffer();
    InitSettings_SetupProcs(false);
    Settings_Setup.ShownTraces = 4;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    InitModule_OnlineFile();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::platform::SetScriptedResponses(true);
  }
  void TearDown() override {
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    ProgramKind_StimBase = savedKind;
    qm::ResetAlertScript();
  }
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Reads a root of the version and MaxTraces byte, so that the functions read next belong
  // to such a file.
  void ReadRoot(int32_t version, uint8_t maxTraces) {
    // The writer puts out version 11 and 32 traces, so both are patched into the image. The root
    // block is gone on return, which suits versions 10 and 11; reading a version 9 method also
    // writes into its root and needs the root kept, as in the version 9 test.
    AnalysisRootRecord root{};
    Image image = Write(&root, 0);
    Put<int32_t>(image, 0, version);
    image[41] = maxTraces;
    Block b;
    ASSERT_TRUE(Read(image, 0, false, b));
  }
  AnalysisFunctionRecord Function(uint8_t kind) {
    AnalysisFunctionRecord f{};
    FillDefaultFunction_OnlineProcs(&f, kind);
    return f;
  }
  SettingsRecord savedSettings{};
  StateRecord savedState{};
  ProgramKind savedKind = 0;
};

TEST_F(OnlineFileTest, ARootIsWrittenAsVersion11WithMaxTracesAndNoChecksumOutsideGLP) {
  AnalysisRootRecord root{};
  FillDefaultRoot_OnlineProcs(&root);
  root.WindowsAssigned = true;
  for (int g = 0; g < 16; ++g) root.GraphWindow[g] = uint8_t(g % 3);
  const Image image = Write(&root, 0);
  EXPECT_EQ(Get<int32_t>(image, 0), 11);
  EXPECT_EQ(image[41], 32);
  EXPECT_EQ(image[42], 1);
  EXPECT_EQ(Get<int32_t>(image, 44), 0);
  // The window bytes start at 48, one per graph: graph 12 is at 59 and holds 2. Graphs 14 and 15
  // had 1 and 2 in memory, so the zeros from 60 on show that they were dropped.
  EXPECT_EQ(image[48 + 11], 11 % 3);
  EXPECT_EQ(Get<int32_t>(image, 60), 0);  // graphs 13 .. 16 are not stored

  Block b;
  ASSERT_TRUE(Read(image, 0, false, b));
  // 1 stands for a file in the program's own byte order; the tests below get 2 for a swapped file
  // and 3 for a refused one.
  EXPECT_EQ(LoadResult_OnlineFile, 1);
  EXPECT_TRUE(RootOf(b).WindowsAssigned);
  EXPECT_EQ(RootOf(b).GraphWindow[11], 11 % 3);
  EXPECT_EQ(RootOf(b).GraphWindow[12], 0);
  EXPECT_TRUE(qm::AlertsShown().empty());

  // In GLP mode the checksum is written and a changed byte fails the record.
  State_StimBase.GLPMode = true;
  Image checked = Write(&root, 0);
  EXPECT_NE(Get<int32_t>(checked, 44), 0);
  ASSERT_TRUE(Read(checked, 0, false, b));
  // The same image was accepted just before, so the one bit flipped here, after the checksum was
  // computed, is what fails it.
  checked[20] ^= 1;
  qm::ScriptChoiceAnswer(1);
  EXPECT_FALSE(Read(checked, 0, false, b));
  EXPECT_TRUE(AlertLineShown("Loading Analysis Tree: CRC error !"));
}

TEST_F(OnlineFileTest, AMethodKeepsGraphs1To12AndReadsGraphs13To16AsZero) {
  auto* method = new AnalysisMethodRecord{};
  FillDefaultMethod_OnlineProcs(nullptr, method);
  Assign_Strings(method->Name, "IV");
  for (int g = 0; g < 16; ++g) {
    AnalysisGraphRecord& graph = method->Graphs[g];
    const std::string header = "Header" + std::to_string(g + 1);
    Assign_Strings(graph.Header, header.c_str(), int(header.size()));
    graph.Active = true;
    graph.Wrap = 2;
    // Each graph gets values of its own, -0.5 and 0.25 for graph 1 up to -11.5 and 11.25 for graph
    // 12, so a value read into the wrong graph would show.
    graph.XScaling.FixedMin = -g - 0.5;
    graph.XScaling.FixedMax = g + 0.25;
    graph.YScaling.FixedMin = -1e-9 * g;
    graph.YScaling.FixedMax = 1e-9 * (g + 1);
    graph.YScaling.ScaleMode = 4;
    graph.Entries[3].Color = RGBColor{1, 2, 3};
    graph.Entries[3].MarkerType = 5;
  }
  method->Expanded = 1;
  const Image image = Write(method, 1);
  // The headers lie in a block of their own, 32 bytes each from 1872: graph 12 is at 2224.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 1872 + 32 * 11), "Header12");

  Block b;
  ASSERT_TRUE(Read(image, 1, false, b));
  AnalysisMethodRecord& m = MethodOf(b);
  EXPECT_STREQ(m.Name, "IV");
  // Written as 1 and read as 0: whether a method is expanded is not carried over by a file.
  EXPECT_EQ(m.Expanded, 0);
  for (int g = 0; g < 12; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(std::string(m.Graphs[g].Header), "Header" + std::to_string(g + 1));
    EXPECT_EQ(m.Graphs[g].XScaling.FixedMin, -g - 0.5);
    EXPECT_EQ(m.Graphs[g].XScaling.FixedMax, g + 0.25);
    EXPECT_EQ(m.Graphs[g].YScaling.FixedMin, -1e-9 * g);
    EXPECT_EQ(m.Graphs[g].YScaling.FixedMax, 1e-9 * (g + 1));
    EXPECT_EQ(m.Graphs[g].YScaling.ScaleMode, 4);
    EXPECT_EQ(m.Graphs[g].Wrap, 2);
    EXPECT_EQ(m.Graphs[g].Entries[3].Color.blue, 3);
    EXPECT_EQ(m.Graphs[g].Entries[3].MarkerType, 5);
  }
  // These graphs were filled before writing and the block was filled with 0xEE before reading, so
  // zeros here prove that the reader clears what the file does not hold.
  static const AnalysisGraphRecord kZero{};
  for (int g = 12; g < 16; ++g)
    EXPECT_EQ(std::memcmp(&m.Graphs[g], &kZero, sizeof kZero), 0) << "graph " << g + 1;
  delete method;
}

// Up to version 9 the Active byte of a graph held the window showing it: the root takes it
// unless its own byte names a window already, and the graph is on for any non-zero byte.
TEST_F(OnlineFileTest, Version9GraphsTakeTheirWindowFromTheActiveByte) {
  AnalysisRootRecord root{};
  // Graph 4 already has window 2 in the root; the 1 put into its Active byte below must lose
  // against it.
  root.GraphWindow[3] = 2;
  Image rootImage = Write(&root, 0);
  Put<int32_t>(rootImage, 0, 9);
  Block rb;
  // Reading the method writes windows into this root, so rb has to stay alive until then.
  ASSERT_TRUE(Read(rootImage, 0, false, rb));
  auto* method = new AnalysisMethodRecord{};
  FillDefaultMethod_OnlineProcs(nullptr, method);
  Image image = Write(method, 1);
  // The Active byte is the first of a graph block: 40 + 152 = 192 for graph 2, 40 + 456 = 496 for
  // graph 4.
  image[40 + 152 * 1] = 2;
  image[40 + 152 * 3] = 1;
  Block b;
  ASSERT_TRUE(Read(image, 1, false, b));
  const AnalysisRootRecord& r = *reinterpret_cast<AnalysisRootRecord*>(rb.bytes);
  EXPECT_EQ(r.GraphWindow[1], 2);
  EXPECT_TRUE(MethodOf(b).Graphs[1].Active);
  EXPECT_EQ(r.GraphWindow[3], 2);
  EXPECT_TRUE(MethodOf(b).Graphs[3].Active);
  EXPECT_EQ(r.GraphWindow[5], 0);
  EXPECT_FALSE(MethodOf(b).Graphs[5].Active);
  delete method;
}

TEST_F(OnlineFileTest, ATreeWrittenInTheOtherByteOrderReadsTheSameWithLoadResult2) {
  TreePtr tree = Define_Tree("OnlineTest.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                             FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                             RecordInit_OnlineFile);
  ASSERT_NE(tree, nullptr);
  auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(tree, nullptr));
  FillDefaultRoot_OnlineProcs(root);
  root->GraphWindow[2] = 2;
  auto* method = static_cast<AnalysisMethodRecord*>(Create_Tree(tree, root));
  FillDefaultMethod_OnlineProcs(root, method);
  method->Graphs[1].YScaling.FixedMax = 2.5e-9;
  method->Graphs[1].Entries[0].MarkerSize = 7;
  for (uint8_t kind : {8, 66}) {
    auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(tree, method));
    FillDefaultFunction_OnlineProcs(f, kind);
    f->TraceCount = 2;
    f->RightOperand = kind == 66 ? 3 : 0;
    f->LeftBound = 0.25;
    f->YSegmentOffset = -2;
    f->CursorAnchor = 1;
    Assign_Strings(f->UserName, "Peak\xBD");  // the ohm sign stays one byte
  }
  qm::test::TempDir dir;
  const std::string path = dir.file("methods.onl");
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true), 0);
  const std::string file = qm::test::ReadFileBytes(path);
  Image swapped(file.begin(), file.end());
  // The file header is five 4-byte words, each reversed by itself.
  for (int32_t at = 0; at < 20; at += 4) std::reverse(swapped.begin() + at, swapped.begin() + at + 4);
  size_t at = 20;
  // Walks the file in its stored order: a record, a 4-byte count of children, then the children
  // one level down. The lambda is handed itself as self, since it cannot call itself by name.
  auto swapNode = [&](auto& self, int32_t level) -> void {
    const Image record(swapped.begin() + long(at), swapped.begin() + long(at) + FileSizes_OnlineFile[level]);
    const Image s = Swapped(record, level);
    std::copy(s.begin(), s.end(), swapped.begin() + long(at));
    at += s.size();
    // The count is read before its bytes are reversed; afterwards it would no longer be a usable
    // loop limit here.
    const int32_t children = Get<int32_t>(swapped, int32_t(at));
    std::reverse(swapped.begin() + long(at), swapped.begin() + long(at) + 4);
    at += 4;
    for (int32_t i = 0; i < children; ++i) self(self, level + 1);
  };
  swapNode(swapNode, 0);
  ASSERT_EQ(at, swapped.size());
  const std::string swappedPath = dir.file("swapped.onl");
  qm::test::WriteFileBytes(swappedPath, std::string(swapped.begin(), swapped.end()));

  for (const auto& [from, result] : {std::pair{path, 1}, std::pair{swappedPath, 2}}) {
    SCOPED_TRACE(from);
    TreePtr loaded = Define_Tree("OnlineLoaded.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                                 FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                                 RecordInit_OnlineFile);
    int32_t levels = 0, sizes[4] = {};
    void* back = nullptr;
    ASSERT_EQ(Load_TreeFiles(from.c_str(), int(from.size()), nullptr, loaded, levels, sizes, 4,
                             back), 0);
    EXPECT_EQ(LoadResult_OnlineFile, result);
    auto* r = static_cast<AnalysisRootRecord*>(back);
    EXPECT_EQ(r->Version, 11);
    EXPECT_EQ(r->GraphWindow[2], 2);
    auto* m = static_cast<AnalysisMethodRecord*>(Get_Tree(r, 1));
    EXPECT_EQ(m->Graphs[1].YScaling.FixedMax, 2.5e-9);
    EXPECT_EQ(m->Graphs[1].Entries[0].MarkerSize, 7);
    ASSERT_EQ(Entries_Tree(m), 2);
    for (int32_t i = 1; i <= 2; ++i) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, i));
      EXPECT_EQ(f->TraceCount, 2);
      EXPECT_EQ(f->RightOperand, i == 2 ? 3 : 0);
      EXPECT_EQ(f->LeftBound, 0.25);
      EXPECT_EQ(f->YSegmentOffset, -2);
      EXPECT_EQ(f->CursorAnchor, 1);
      EXPECT_STREQ(f->Name, "Peak\xBD");
    }
    Shutdown_Tree(loaded);
  }
  Shutdown_Tree(tree);
}

TEST_F(OnlineFileTest, VersionsOutside9To11AskAndNoRefusesTheFile) {
  struct Case {
    int32_t version;
    bool asks;
  };
  for (const Case c : {Case{8, true}, Case{9, false}, Case{10, false}, Case{11, false},
                       Case{12, true}}) {
    SCOPED_TRACE(c.version);
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    AnalysisRootRecord root{};
    Image image = Write(&root, 0);
    Put<int32_t>(image, 0, c.version);
    // In the rounds that ask nothing this answer is left over, and the reset at the top of the
    // loop drops it.
    qm::ScriptChoiceAnswer(2);  // No
    Block b;
    EXPECT_EQ(Read(image, 0, false, b), !c.asks);
    if (c.asks) {
      ASSERT_EQ(qm::AlertsShown().size(), 1u);
      EXPECT_EQ(qm::AlertsShown()[0], "This is an unknown \"online\"-file version (v" +
                                          std::to_string(c.version) + ").\nLoad anyway?");
      EXPECT_EQ(LoadResult_OnlineFile, 3);
      EXPECT_TRUE(AlertLineShown("User cancelled loading wrong version !"));
    } else {
      EXPECT_TRUE(qm::AlertsShown().empty());
    }
  }
  // Without an answer the question takes its default, No.
  qm::ResetAlertScript();
  AnalysisRootRecord root{};
  Image image = Write(&root, 0);
  Put<int32_t>(image, 0, 8);
  Block b;
  EXPECT_FALSE(Read(image, 0, false, b));
}

TEST_F(OnlineFileTest, FunctionsAreBroughtUpToDateOnReading) {
  ReadRoot(11, 32);
  // Averaged points once kept in Constant, rounded halves away from zero.
  for (auto [constant, operand] : {std::pair{2.5, 3}, {-2.5, -3}, {0.0, 7}, {NAN, 0}}) {
    // The operand starts at 7. A constant of 2.5 replaces it with 3 and -2.5 with -3; 0.0 means
    // there is nothing to take over and leaves 7, and NaN gives 0.
    AnalysisFunctionRecord f = Function(66);
    f.LeftOperand = 7;
    f.Constant = constant;
    Block b;
    ASSERT_TRUE(Read(Write(&f, 2), 2, false, b));
    EXPECT_EQ(FunctionOf(b).LeftOperand, operand) << constant;
    EXPECT_EQ(FunctionOf(b).Constant, 0.0);
  }
  // The retired kind 69 is a mean with cursors relative to the trace.
  AnalysisFunctionRecord retired = Function(10);
  retired.XSegmentOffset = retired.YSegmentOffset = 4;
  Image image = Write(&retired, 2);
  // Byte 82 is the kind. Reading 69 turns it into 10 with CursorMode 1 and resets both offsets,
  // set to 4 above so that the reset can be seen.
  image[82] = 69;
  Block b;
  ASSERT_TRUE(Read(image, 2, false, b));
  EXPECT_EQ(FunctionOf(b).Kind, 10);
  EXPECT_EQ(FunctionOf(b).CursorMode, 1);
  EXPECT_EQ(FunctionOf(b).XSegmentOffset, 0);
  EXPECT_EQ(FunctionOf(b).YSegmentOffset, 0);
  EXPECT_STREQ(FunctionOf(b).Name, "Mean");

  // A file without the name flag shows the default names.
  AnalysisFunctionRecord named = Function(8);
  Assign_Strings(named.UserName, "Peak");
  image = Write(&named, 2);
  EXPECT_EQ(image[85], 1);
  // With the flag at 85 cleared, the text Peak still stands in the image but is ignored: the user
  // name comes back empty and the name is that of kind 8.
  image[85] = 0;
  ASSERT_TRUE(Read(image, 2, false, b));
  EXPECT_STREQ(FunctionOf(b).UserName, "");
  EXPECT_STREQ(FunctionOf(b).Name, "Max");
}

TEST_F(OnlineFileTest, Version10FunctionsTakeTheirSourceValueAndWholeTraceBounds) {
  ReadRoot(10, 32);
  AnalysisFunctionRecord constant = Function(28);
  // In a version 10 file kind 28 has this number in TargetValue. Reading moves the 3 to
  // SourceValue and leaves TargetValue at 0.
  constant.TargetValue = 3;
  Block b;
  ASSERT_TRUE(Read(Write(&constant, 2), 2, false, b));
  EXPECT_EQ(FunctionOf(b).SourceValue, 3);
  EXPECT_EQ(FunctionOf(b).TargetValue, 0);

  AnalysisFunctionRecord histogram = Function(50), trace = Function(39), max = Function(8);
  // The three kinds get the same values but are treated differently: kind 50 goes to the bounds 0
  // and 1, kind 39 to CursorMode 1, and kind 8 keeps its bounds and target and loses the
  // SourceValue of 5.
  for (AnalysisFunctionRecord* f : {&histogram, &trace, &max}) {
    f->LeftBound = 0.2;
    f->RightBound = 0.4;
    f->TargetValue = 2;
    f->SourceValue = 5;
  }
  ASSERT_TRUE(Read(Write(&histogram, 2), 2, false, b));
  EXPECT_EQ(FunctionOf(b).LeftBound, 0.0);
  EXPECT_EQ(FunctionOf(b).RightBound, 1.0);
  EXPECT_EQ(FunctionOf(b).CursorMode, 0);
  ASSERT_TRUE(Read(Write(&trace, 2), 2, false, b));
  EXPECT_EQ(FunctionOf(b).CursorMode, 1);
  ASSERT_TRUE(Read(Write(&max, 2), 2, false, b));
  EXPECT_EQ(FunctionOf(b).LeftBound, 0.2);
  EXPECT_EQ(FunctionOf(b).TargetValue, 2);
  EXPECT_EQ(FunctionOf(b).SourceValue, 0);

  // A version-11 file keeps them.
  ReadRoot(11, 32);
  // The same record now goes through untouched, because the version comes from the root read last.
  ASSERT_TRUE(Read(Write(&constant, 2), 2, false, b));
  EXPECT_EQ(FunctionOf(b).TargetValue, 3);
  EXPECT_EQ(FunctionOf(b).SourceValue, 0);
}

TEST_F(OnlineFileTest, TraceReferencesFollowTheConfiguredTraceList) {
  ReadRoot(11, 32);
  // Trace 2 is the first trace of kind 3: it is stored as (3, 1) and found again after it
  // moved to trace 4.
  Settings_Setup.TcKind[2] = 3;
  // The enumerator counts from 0 and the file from 1, so 0 is stored as 1.
  Settings_Setup.TcEnumerator[2] = 0;
  AnalysisFunctionRecord f = Function(66);
  f.TraceCount = 2;
  f.RightOperand = 2;
  Image image = Write(&f, 2);
  // Bytes 89 and 80 hold kind and number for TraceCount, bytes 90 and 46 for RightOperand.
  EXPECT_EQ(image[89], 3);
  EXPECT_EQ(Get<int16_t>(image, 80), 1);
  EXPECT_EQ(image[90], 3);
  EXPECT_EQ(Get<int16_t>(image, 46), 1);
  // Swapping the list entries moves the pair to trace 4, so the reference written as trace 2 must
  // come back as 4.
  std::swap(Settings_Setup.TcKind[2], Settings_Setup.TcKind[4]);
  std::swap(Settings_Setup.TcEnumerator[2], Settings_Setup.TcEnumerator[4]);
  Block b;
  ASSERT_TRUE(Read(image, 2, false, b));
  EXPECT_EQ(FunctionOf(b).TraceCount, 4);
  EXPECT_EQ(FunctionOf(b).RightOperand, 4);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // A pair no trace shows keeps its stored index, with one alert line; in a file of 16
  // traces (MaxTraces 0) index 18 is the second trace buffer.
  ReadRoot(11, 0);
  // 18 lies 2 beyond the 16 traces of such a file. With 32 traces the buffers start after 32, so
  // it becomes 32 + 2 = 34.
  Put<int16_t>(image, 80, 18);
  image[89] = 7;
  Put<int16_t>(image, 46, 0);
  ASSERT_TRUE(Read(image, 2, false, b));
  EXPECT_EQ(FunctionOf(b).TraceCount, 34);
  EXPECT_TRUE(AlertLineShown(" ## Error loading function \"Reversal\": Trace\" assignment failed. ## "));
}

TEST_F(OnlineFileTest, IllegalLevelsAndShortRecordsAreRefused) {
  AnalysisFunctionRecord f{};
  void* address = nullptr;
  // Levels 0 to 2 are root, method and function; 3 and -1 lie just outside.
  EXPECT_FALSE(RamToFile_OnlineFile(&f, 3, address));
  Block b;
  EXPECT_FALSE(FileToRam_OnlineFile(b.bytes, -1, 168, false));
  EXPECT_EQ(LoadResult_OnlineFile, 3);
  EXPECT_TRUE(AlertLineShown("Fatal error: Illegal OnlineTree.Tree level!"));

  // A truncated file loads nothing and leaves no tree behind.
  TreePtr tree = Define_Tree("OnlineShort.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                             FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                             RecordInit_OnlineFile);
  auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(tree, nullptr));
  FillDefaultRoot_OnlineProcs(root);
  FillDefaultMethod_OnlineProcs(root, Create_Tree(tree, root));
  qm::test::TempDir dir;
  const std::string path = dir.file("short.onl");
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true), 0);
  const std::string file = qm::test::ReadFileBytes(path);
  // 20 bytes of header, 64 of root record, 4 of child count and then 1000 bytes: the cut falls
  // inside the method record.
  qm::test::WriteFileBytes(path, file.substr(0, 20 + 64 + 4 + 1000));
  TreePtr loaded = Define_Tree("OnlineShortLoad.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                               FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                               RecordInit_OnlineFile);
  int32_t levels = 0, sizes[4] = {};
  void* back = nullptr;
  EXPECT_NE(Load_TreeFiles(path.c_str(), int(path.size()), nullptr, loaded, levels, sizes, 4, back), 0);
  Shutdown_Tree(loaded);
  Shutdown_Tree(tree);
}

}  // namespace

namespace {

// Random functions of every kind, with random bounds, constants, offsets, operands, trace
// references and texts, written and read back in both byte orders: every field the file
// holds comes back as it was, apart from the documented rules of reading (a kind without a
// trace of its own reads trace 1, the kind names come from the kind).
TEST_F(OnlineFileTest, RandomFunctionsComeBackFieldForField) {
  ReadRoot(11, 32);
  // Eight traces, so that the operands and trace numbers up to 8 drawn below find a trace and
  // raise no alert.
  Settings_Setup.ShownTraces = 8;
  std::mt19937 rng(1412);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  // Mixes zero, powers of two over a wide range of exponents, halves and ordinary values, so that
  // the bytes that are swapped vary widely.
  auto real = [&]() -> double {
    switch (pick(0, 5)) {
      case 0: return 0.0;
      case 1: return std::ldexp(1.0, pick(-1000, 1000)) * (pick(0, 1) ? 1 : -1);
      case 2: return double(pick(-3, 3)) * 0.5;
      default: return std::uniform_real_distribution<double>(-2, 2)(rng);
    }
  };
  auto text = [&](char* s, int capacity) {
    // The zero fill and the limit of capacity - 1 characters keep the text terminated, with zeros
    // after its end.
    std::memset(s, 0, size_t(capacity));
    const int n = pick(0, capacity - 1);
    for (int i = 0; i < n; ++i) s[i] = char(pick(32, 126));
  };
  for (int trial = 0; trial < 400; ++trial) {
    AnalysisFunctionRecord f{};
    uint8_t kind = uint8_t(pick(0, 115));
    if (kind == 69) kind = 10;  // an old kind, read as kind 10
    FillDefaultFunction_OnlineProcs(&f, kind);
    f.Mark = pick(-100000, 100000);
    text(f.UserName, 32);
    text(f.ResultUnit, 8);
    text(f.Equation, 64);
    f.LeftOperand = int16_t(pick(-5, 300));
    f.RightOperand = int16_t(pick(0, 8));
    f.LeftBound = real();
    f.RightBound = real();
    // Kinds 51 and 66 of old files kept their points in the constant; this program leaves it 0.
    f.Constant = kind == 51 || kind == 66 ? 0.0 : real();
    f.XSegmentOffset = pick(-40000, 40000);
    f.YSegmentOffset = pick(-5, 5);
    // One trial in four refers to 33 .. 36, the buffers behind the 32 traces; the rest use traces
    // 1 .. 8.
    f.TraceCount = int16_t(pick(0, 3) == 0 ? pick(33, 36) : pick(1, 8));
    f.TargetValue = int16_t(pick(0, 32));
    f.SourceValue = int16_t(pick(0, 32));
    f.ToNotebook = pick(0, 1) == 1;
    f.DoFit = pick(0, 1) == 1;
    f.CursorMode = uint8_t(pick(0, 1));
    f.CursorSource = uint8_t(pick(0, 16));
    f.CursorAnchor = int16_t(pick(0, 16));
    f.Baseline = uint8_t(pick(0, 2));
    f.SearchDirection = uint8_t(pick(0, 2));
    FunctionName_OnlineFill(f);  // a kind with a unit of its own keeps that unit
    const bool swap = pick(0, 1) == 1;
    SCOPED_TRACE("trial " + std::to_string(trial) + " kind " + std::to_string(kind) +
                 (swap ? " swapped" : ""));
    Image image = Write(&f, 2);
    if (swap) image = Swapped(image, 2);
    qm::ConsoleAlertLines().clear();
    Block b;
    ASSERT_TRUE(Read(image, 2, swap, b));
    const AnalysisFunctionRecord r = FunctionOf(b);
    EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::ConsoleAlertLines().front();
    EXPECT_EQ(r.Mark, f.Mark);
    EXPECT_STREQ(r.UserName, f.UserName);
    EXPECT_STREQ(r.ResultUnit, f.ResultUnit);
    EXPECT_STREQ(r.Equation, f.Equation);
    EXPECT_EQ(r.Kind, f.Kind);
    EXPECT_EQ(r.LeftOperand, f.LeftOperand);
    EXPECT_EQ(r.RightOperand, f.RightOperand);
    EXPECT_EQ(std::memcmp(&r.LeftBound, &f.LeftBound, 8), 0);
    EXPECT_EQ(std::memcmp(&r.RightBound, &f.RightBound, 8), 0);
    EXPECT_EQ(std::memcmp(&r.Constant, &f.Constant, 8), 0);
    EXPECT_EQ(r.XSegmentOffset, f.XSegmentOffset);
    EXPECT_EQ(r.YSegmentOffset, f.YSegmentOffset);
    // Kinds without a trace of their own come back with TraceCount 1: kind 28 written with 5 reads
    // 1, kind 8 written with 5 keeps 5. A new kind without a trace has to be added to this list.
    const bool ownTrace = !(kind <= 3 || kind == 24 || (kind >= 27 && kind <= 38) || kind == 51 ||
                            kind == 52 || (kind >= 60 && kind <= 65) || kind == 73 || kind == 74);
    EXPECT_EQ(r.TraceCount, ownTrace ? f.TraceCount : 1);
    EXPECT_EQ(r.TargetValue, f.TargetValue);
    EXPECT_EQ(r.SourceValue, f.SourceValue);
    EXPECT_EQ(r.ToNotebook, f.ToNotebook);
    EXPECT_EQ(r.DoFit, f.DoFit);
    EXPECT_EQ(r.CursorMode, f.CursorMode);
    EXPECT_EQ(r.CursorSource, f.CursorSource);
    EXPECT_EQ(r.CursorAnchor, f.CursorAnchor);
    EXPECT_EQ(r.Baseline, f.Baseline);
    EXPECT_EQ(r.SearchDirection, f.SearchDirection);
    if (HasFailure()) break;
  }
}

// Random methods: every stored graph's axes, entries and header come back as they were.
TEST_F(OnlineFileTest, RandomMethodsComeBackFieldForField) {
  ReadRoot(11, 32);
  std::mt19937 rng(1512);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  auto real = [&]() -> double {
    switch (pick(0, 4)) {
      case 0: return 0.0;
      case 1: return std::ldexp(1.0, pick(-1000, 1000)) * (pick(0, 1) ? 1 : -1);
      case 2: return std::nan("");
      default: return std::uniform_real_distribution<double>(-1e3, 1e3)(rng);
    }
  };
  auto scaling = [&](GraphScalingRecord& a) {
    a.Min = real(), a.Max = real(), a.FixedMin = real(), a.FixedMax = real();
    a.GridFactor = real();
    a.AxisSetting = int16_t(pick(-2, 5)), a.TicCount = int16_t(pick(0, 30));
    a.AxisState = uint8_t(pick(0, 3)), a.Position = uint8_t(pick(0, 2));
    a.ScaleType = uint8_t(pick(0, 4)), a.ScaleMode = uint8_t(pick(0, 4));
    a.ZeroLine = pick(0, 1), a.Grid = pick(0, 1), a.NoUnit = pick(0, 1);
    a.NiceValues = pick(0, 1), a.Labels = pick(0, 1), a.Centered = pick(0, 1);
    a.IncludeZero = pick(0, 1);
  };
  // Compares the bits: NaN, which real can give, is unequal to itself under ==, and 0.0 and -0.0
  // would count as equal.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, 8) == 0; };
  auto* m = new AnalysisMethodRecord{};
  for (int trial = 0; trial < 60; ++trial) {
    *m = AnalysisMethodRecord{};
    m->Mark = pick(0, 1000);
    // The record was just zeroed and at most 31 characters are written, which leaves the text
    // terminated.
    for (int i = 0, n = pick(0, 31); i < n; ++i) m->Name[i] = char(pick(33, 126));
    m->SharedXWindow1 = pick(0, 1), m->SharedXWindow2 = pick(0, 1);
    // All graphs of the record are filled, those beyond StoredGraphs_OnlineTree too; the
    // comparison below stops at that limit because the file holds no more.
    for (AnalysisGraphRecord& g : m->Graphs) {
      for (int i = 0, n = pick(0, 31); i < n; ++i) g.Header[i] = char(pick(32, 126));
      g.Active = pick(0, 1), g.Overlay = pick(0, 1), g.OverlaySweeps = pick(0, 1);
      g.Sort = pick(0, 1), g.Wrap = char(pick(0, 2)), g.Normalize = uint8_t(pick(0, 2));
      scaling(g.XScaling);
      scaling(g.YScaling);
      for (GraphEntryRecord& e : g.Entries) {
        e.XFunction = int16_t(pick(0, 40)), e.YFunction = int16_t(pick(0, 40));
        e.MarkerSize = int16_t(pick(1, 20));
        e.Color = RGBColor{uint16_t(pick(0, 65535)), uint16_t(pick(0, 65535)),
                           uint16_t(pick(0, 65535))};
        e.MarkerType = uint8_t(pick(0, 5));
        e.EntryOn = pick(0, 1), e.Connect = pick(0, 1), e.TraceColor = pick(0, 1);
      }
    }
    const bool swap = pick(0, 1) == 1;
    SCOPED_TRACE("trial " + std::to_string(trial) + (swap ? " swapped" : ""));
    Image image = Write(m, 1);
    if (swap) image = Swapped(image, 1);
    auto* b = new Block;
    ASSERT_TRUE(Read(image, 1, swap, *b));
    const AnalysisMethodRecord& r = MethodOf(*b);
    EXPECT_EQ(r.Mark, m->Mark);
    EXPECT_STREQ(r.Name, m->Name);
    EXPECT_EQ(r.SharedXWindow1, m->SharedXWindow1);
    EXPECT_EQ(r.SharedXWindow2, m->SharedXWindow2);
    for (int gi = 0; gi < StoredGraphs_OnlineTree; ++gi) {
      SCOPED_TRACE("graph " + std::to_string(gi + 1));
      const AnalysisGraphRecord &x = r.Graphs[gi], &y = m->Graphs[gi];
      EXPECT_STREQ(x.Header, y.Header);
      EXPECT_EQ(x.Active, y.Active);
      EXPECT_EQ(x.Overlay, y.Overlay);
      EXPECT_EQ(x.OverlaySweeps, y.OverlaySweeps);
      EXPECT_EQ(x.Sort, y.Sort);
      EXPECT_EQ(x.Wrap, y.Wrap);
      EXPECT_EQ(x.Normalize, y.Normalize);
      for (int axis = 0; axis < 2; ++axis) {
        const GraphScalingRecord& p = axis ? x.YScaling : x.XScaling;
        const GraphScalingRecord& q = axis ? y.YScaling : y.XScaling;
        EXPECT_TRUE(same(p.Min, q.Min) && same(p.Max, q.Max) && same(p.FixedMin, q.FixedMin) &&
                    same(p.FixedMax, q.FixedMax) && same(p.GridFactor, q.GridFactor))
            << "axis " << axis;
        EXPECT_EQ(p.AxisSetting, q.AxisSetting);
        EXPECT_EQ(p.TicCount, q.TicCount);
        EXPECT_EQ(p.AxisState, q.AxisState);
        EXPECT_EQ(p.Position, q.Position);
        EXPECT_EQ(p.ScaleType, q.ScaleType);
        EXPECT_EQ(p.ScaleMode, q.ScaleMode);
        EXPECT_EQ(p.ZeroLine, q.ZeroLine);
        EXPECT_EQ(p.Grid, q.Grid);
        EXPECT_EQ(p.NoUnit, q.NoUnit);
        EXPECT_EQ(p.NiceValues, q.NiceValues);
        EXPECT_EQ(p.Labels, q.Labels);
        EXPECT_EQ(p.Centered, q.Centered);
        EXPECT_EQ(p.IncludeZero, q.IncludeZero);
      }
      for (int e = 0; e < Entries_OnlineTree; ++e) {
        const GraphEntryRecord &p = x.Entries[e], &q = y.Entries[e];
        EXPECT_EQ(p.XFunction, q.XFunction);
        EXPECT_EQ(p.YFunction, q.YFunction);
        EXPECT_EQ(p.MarkerSize, q.MarkerSize);
        EXPECT_EQ(p.Color.red, q.Color.red);
        EXPECT_EQ(p.Color.green, q.Color.green);
        EXPECT_EQ(p.Color.blue, q.Color.blue);
        EXPECT_EQ(p.MarkerType, q.MarkerType);
        EXPECT_EQ(p.EntryOn, q.EntryOn);
        EXPECT_EQ(p.Connect, q.Connect);
        EXPECT_EQ(p.TraceColor, q.TraceColor);
      }
    }
    delete b;
    // Leaves the loop rather than the test, so that m is still deleted.
    if (HasFailure()) break;
  }
  delete m;
}

}  // namespace
