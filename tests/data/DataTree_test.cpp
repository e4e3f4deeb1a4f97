/*
 * Exercises the record trees behind the data and marker files: it builds small trees in memory,
 * stores them, patches or reloads the bytes, and checks records, messages and results. The fixture
 * owns one five-level data tree and a handle through which the marker functions reach the open
 * file, by way of State_StimBase.CurrTree. Many byte offsets are written as sums of header, record
 * and child-count sizes, so a changed record layout must be followed here. Two tests convert the
 * same image along two paths and require equal records and side effects. Results such as
 * LoadResult_PulsedFile and the alert lists are globals, so they are read before the next
 * conversion overwrites them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "Bytes.h"
#include "IOBytes.h"
#include "MarkerFile.h"
#include "MarkerProcs.h"
#include "PulsedFile.h"
#include "SECMFiles.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

// Holds what the tests share. Only data is created for every test; handle stays empty until
// OpenFile is called, and CurrTree stays null until then too, so a test that needs markers or the
// writable check must call OpenFile first.
class DataTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Module state, alert lists and settings are global and outlive a test, so they are put back
    // here before the tree is defined. Otherwise a scripted answer or recorded alert from one test
    // would be seen by the next.
    InitModule_Buffer();
    InitModule_PulsedFile();
    InitModule_MarkerFile();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    State_StimBase = {};
    Settings_Setup.ShownTraces = 16;
    data = Define_Tree("PulsedBuf.OR", 5, RamSizes_Pulsed, FileSizes_PulsedFile,
                       FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
    ASSERT_NE(data, nullptr);
    path = dir.file("d.pul");
  }
  void TearDown() override {
    // This runs even when an assertion in SetUp or in the test body has failed, so it cannot count
    // on a complete setup. In tests that never call OpenFile, handle.MarkerTree is still null and
    // the file is not open.
    Shutdown_Tree(data);
    Shutdown_Tree(handle.MarkerTree);
    if (handle.DataFile.IsOpen) Close_IOBytes(handle.DataFile);
    // CurrTree may point at handle, a member that dies with this fixture; clearing the state keeps
    // the global from pointing at a destroyed object.
    State_StimBase = {};
    InitModule_Buffer();
  }
  // An open, writable data file with an empty marker tree.
  void OpenFile() {
    std::string f = dir.file("d.dat");
    ASSERT_TRUE(Open_IOBytes(f.c_str(), int(f.size()), nullptr, 1 | 2 | 8, handle.DataFile));
    handle.Writable = true;
    handle.MarkerTree = Define_Tree("MarkerBuf.OR", 2, RamSizes_MarkerBase, FileSizes_MarkerFile,
                                    FileToRam_MarkerFile, RamToFile_MarkerFile,
                                    RecordInit_MarkerFile);
    handle.MarkerRoot = Create_Tree(handle.MarkerTree, nullptr);
    FillDefaultRoot_MarkerProcs(handle.MarkerRoot);
    // From here on the marker functions work on this handle, and the loader sees its Writable
    // flag. Tests change handle.Writable afterwards to switch between the two cases without
    // opening the file again.
    State_StimBase.CurrTree = &handle;
  }
  // Root, one group, one series, one sweep with two traces.
  void Build() {
    // Create_Tree with a null parent makes the root; with a parent it adds a child one level
    // below. The values are chosen to be recognised after a reload, and several sit in the last or
    // a late array element (SwHolding[15], SwUserParams[9]) so that an array converted too short
    // would show up.
    auto* root = static_cast<RootRecord*>(Create_Tree(data, nullptr));
    std::strcpy(root->RootText, "cell 1");
    auto* g = static_cast<GroupRecord*>(Create_Tree(data, root));
    g->GroupCount = 1;
    auto* s = static_cast<SeriesRecord*>(Create_Tree(data, g));
    s->SeriesCount = 2;
    std::strcpy(s->Label, "IV");
    std::strcpy(s->SwUserParamDescr[9], "User10");
    s->SeUserParams[7] = 8.5;
    // Mode 7 decides which of the scan fields are stored, so the regulation input, distance and
    // increment below belong together with it.
    s->Scan.ScanMode = 7;
    s->Scan.RegulationInput = 3;
    s->Scan.CDDistance = 1.5;
    s->Scan.XIncrement = 0.25;
    auto* w = static_cast<SweepRecord*>(Create_Tree(data, s));
    w->SweepCount = 1;
    w->SwHolding[15] = -0.07;
    w->SwUserParams[9] = 42;
    for (int i = 1; i <= 2; ++i) {
      auto* t = static_cast<TraceRecord*>(Create_Tree(data, w));
      t->TraceNumber = i;
      t->DataFactor = 1e-12;
      std::strcpy(t->YUnit, "A");
      t->Text472[0] = 'z';
    }
  }
  int32_t Load(TreePtr t, void*& root) {
    // Five sizes are enough for the levels from root to trace. The level count and sizes read from
    // the file are dropped; callers get only the return value, 0 for success and -1 for a refused
    // load, and the root.
    int32_t levels = 0, sizes[5];
    return Load_TreeFiles(path.c_str(), int(path.size()), nullptr, t, levels, sizes, 5, root);
  }
  TreePtr Fresh() {
    return Define_Tree("Other.OR", 5, RamSizes_Pulsed, FileSizes_PulsedFile, FileToRam_PulsedFile,
                       RamToFile_PulsedFile, RecordInit_PulsedFile);
  }
  void PatchInt32(int32_t at, int32_t v) {
    // Rewrites the whole file with four bytes replaced in the machine's own byte order. The offset
    // is not checked, so at + 4 must lie within the file.
    std::string f = qm::test::ReadFileBytes(path);
    std::memcpy(f.data() + at, &v, 4);
    qm::test::WriteFileBytes(path, f);
  }

  qm::test::TempDir dir;
  std::string path;
  TreePtr data = nullptr;
  TreeHandle handle{};
};

TEST_F(DataTreeTest, RoundTripKeepsEveryLevelAndWritesVersion1000) {
  Build();
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, data, true), 0);
  std::string f = qm::test::ReadFileBytes(path);
  // The sum is 8 header bytes, five 4-byte level sizes, the six records and a 4-byte child count
  // behind each of them: 3940 bytes. The first record therefore starts at 28, and the version is
  // its first field.
  ASSERT_EQ(f.size(), 8 + 20 + 640 + 144 + 1728 + 352 + 2 * 512 + 6 * 4u);
  int32_t version = 0;
  std::memcpy(&version, f.data() + 28, 4);
  EXPECT_EQ(version, 1000);
  // The sweep's old marker area is written as zeros.
  const size_t sweepAt = 28 + 644 + 148 + 1732;
  // The sweep record starts at 2552, after root, group and series with their child counts. The 36
  // bytes cover the four old marker times and the 4 bytes up to the checksum field at 156.
  EXPECT_EQ(f.substr(sweepAt + 120, 36), std::string(36, '\0'));
  TreePtr other = Fresh();
  void* root = nullptr;
  ASSERT_EQ(Load(other, root), 0);
  EXPECT_EQ(LoadResult_PulsedFile, 1);
  EXPECT_STREQ(static_cast<RootRecord*>(root)->RootText, "cell 1");
  // Get_Tree counts children from 1, so this is the first series of the first group.
  auto* s = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, 1), 1));
  EXPECT_STREQ(s->Label, "IV");
  EXPECT_STREQ(s->SwUserParamDescr[9], "User10");
  EXPECT_EQ(s->SeUserParams[7], 8.5);
  // Mode 7 shares the axis byte with the regulation input.
  EXPECT_EQ(s->Scan.RegulationInput, 3);
  EXPECT_EQ(s->Scan.ScanAxis, 3);
  EXPECT_EQ(s->Scan.CDDistance, 1.5);
  EXPECT_EQ(s->Scan.XIncrement, 0.25);
  auto* w = static_cast<SweepRecord*>(Get_Tree(s, 1));
  EXPECT_EQ(w->SwHolding[15], -0.07);
  EXPECT_EQ(w->SwUserParams[9], 42);
  auto* t = static_cast<TraceRecord*>(Get_Tree(w, 2));
  EXPECT_EQ(t->TraceNumber, 2);
  EXPECT_STREQ(t->YUnit, "A");
  // WorkFactor was never set by Build; after the load it equals the stored DataFactor. TraceCount
  // was not set either and must come back as 0.
  EXPECT_EQ(t->WorkFactor, 1e-12);
  EXPECT_EQ(t->TraceCount, 0);
  EXPECT_EQ(t->Text472[0], 'z');
  Shutdown_Tree(other);
}

// A text set again in place (a group reused under its new experiment's label, a comment or a
// parameter description edited after the series) may be shorter than the one it replaced; the
// file holds zeros behind its end, not the rest of the old text.
TEST_F(DataTreeTest, TextsAreWrittenWithZerosBehindTheirEnd) {
  Build();
  auto* root = static_cast<RootRecord*>(GetRoot_Tree(data));
  auto* g = static_cast<GroupRecord*>(Create_Tree(data, root));
  std::strcpy(g->Label, "Cell 7, CA1 pyramidal");
  std::strcpy(g->Text, "patient 0815, left hemisphere");
  GroupRecord* reused = nullptr;
  // The second group has no series yet, and the call must hand back that same node instead of
  // adding a third group. The 3 turns into the label "E-3", which is much shorter than the old one
  // and so leaves old characters behind its terminator in memory.
  ASSERT_TRUE(AddGroup_TreeTools(data, root, reused, 3, 0));
  ASSERT_EQ(reused, g);
  ASSERT_STREQ(g->Label, "E-3");
  auto* s = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, 1), 1));
  auto* w = static_cast<SweepRecord*>(Get_Tree(s, 1));
  auto* t = static_cast<TraceRecord*>(Get_Tree(w, 1));
  // Each field first gets a long text and then a shorter one through Assign_Strings. For "ok" over
  // "seal lost after sweep 3", a plain copy of the field would carry the rest of the longer
  // comment into the file.
  std::strcpy(root->RootText, "first description of the cell");
  std::strcpy(s->Comment, "seal lost after sweep 3");
  std::strcpy(s->SeUserParamDescr[5], "Osmolarity");
  std::strcpy(s->SeUserParamDescr[5] + 32, "mOsm/kg");
  std::strcpy(w->Label, "before wash-in");
  std::strcpy(t->YUnit, "mV/pA");
  Assign_Strings(root->RootText, "cell");
  Assign_Strings(s->Comment, "ok");
  // The limits 31 and 7 are one less than the 32 and 8 bytes of the name and unit fields, which
  // leaves room for the terminator. The unit lies 32 bytes into the same description entry.
  Assign_Strings(s->SeUserParamDescr[5], 31, "Osm", 3);
  Assign_Strings(s->SeUserParamDescr[5] + 32, 7, "m", 1);
  Assign_Strings(w->Label, "wash");
  Assign_Strings(t->YUnit, "A");
  // Offsets and sizes are those of the file image, not of the record in memory. The two user
  // parameter rows, 1192 and 1224, are the name and unit of one entry.
  struct Text {
    void* record;
    int32_t level, offset, size;
    const char* kept;
  } texts[] = {
      {root, 0, 120, 400, "cell"}, {g, 1, 4, 32, "E-3"},          {s, 2, 36, 80, "ok"},
      {s, 2, 1192, 32, "Osm"},     {s, 2, 1224, 8, "m"},          {w, 3, 4, 32, "wash"},
      {t, 4, 96, 8, "A"},
  };
  for (const Text& x : texts) {
    SCOPED_TRACE(std::to_string(x.level) + " at " + std::to_string(x.offset));
    void* image = nullptr;
    ASSERT_TRUE(RamToFile_PulsedFile(x.record, x.level, image));
    const char* field = static_cast<const char*>(image) + x.offset;
    const size_t n = std::strlen(x.kept);
    EXPECT_EQ(std::string(field, n), x.kept);
    // Both strings are built with an explicit length, so the comparison covers the whole field and
    // does not stop at the first zero. For "ok" in 80 bytes, 78 zeros must follow.
    EXPECT_EQ(std::string(field + n, size_t(x.size) - n), std::string(size_t(x.size) - n, '\0'));
  }
}

TEST_F(DataTreeTest, RootVersionQuestions) {
  Build();
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, data, true), 0);
  // The cases sit on both sides of each limit: 9 and 1000 load silently, 10 and 999 are asked
  // about as older, 8 and 1001 as unknown. Both wordings are tried with Yes and with No, since the
  // answer alone decides the result.
  struct Case {
    int32_t version;
    int answer;  // scripted button: 1 Yes, 2 No; 0 = no question expected
    int32_t result;
    const char* question;
  } cases[] = {
      {9, 0, 0, nullptr},
      {1000, 0, 0, nullptr},
      {999, 1, 0, "This is an older \"pul\"-file version (v999).\nLoad anyway?"},
      {10, 2, -1, "This is an older \"pul\"-file version (v10).\nLoad anyway?"},
      {8, 1, 0, "This is an unknown \"pul\"-file version (v8).\nLoad anyway?"},
      {1001, 2, -1, "This is an unknown \"pul\"-file version (v1001).\nLoad anyway?"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the version left by the one before, so the order of the cases does not
    // matter. Offset 28 is the start of the root record.
    PatchInt32(28, c.version);
    qm::ResetAlertScript();
    if (c.answer) qm::ScriptChoiceAnswer(c.answer);
    TreePtr other = Fresh();
    void* root = nullptr;
    EXPECT_EQ(Load(other, root), c.result) << c.version;
    if (c.question) {
      ASSERT_EQ(qm::AlertsShown().size(), 1u) << c.version;
      EXPECT_EQ(qm::AlertsShown()[0], c.question);
    } else {
      EXPECT_TRUE(qm::AlertsShown().empty()) << c.version;
    }
    if (c.result != 0) {
      // Declining makes the converter fail, and the tree loader reports that as its own general
      // error; the reason is found only in LoadResult_PulsedFile.
      EXPECT_EQ(LoadResult_PulsedFile, 3);
      EXPECT_STREQ(Error_Tree, "Tree.LoadRecord: converting file to RAM failed");
    }
    Shutdown_Tree(other);
  }
}

TEST_F(DataTreeTest, ChecksumOfGLPFilesAgainstWritableFiles) {
  Build();
  // GLP mode must be on while storing, because that is when the checksums tested below are
  // written.
  State_StimBase.GLPMode = true;
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, data, true), 0);
  TreePtr other = Fresh();
  void* root = nullptr;
  EXPECT_EQ(Load(other, root), 0);  // checksums verify in GLP mode
  // Without GLP mode a checksummed file loads read-only but not for modification.
  State_StimBase.GLPMode = false;
  OpenFile();
  // The same file is loaded twice with only this flag changed, which shows that the refusal
  // depends on the open file being writable and not on the checksum being wrong.
  handle.Writable = false;
  EXPECT_EQ(Load(other, root), 0);
  handle.Writable = true;
  EXPECT_EQ(Load(other, root), -1);
  EXPECT_EQ(qm::AlertsShown().back(),
            "Files with GLP protection cannot be modified by programs without GLP support.");
  // A damaged record in GLP mode names its place (fourth data tree read, first group) and asks.
  State_StimBase.GLPMode = true;
  handle.Writable = false;
  // The group record starts at 672, after the header and the root with its child count. Byte 8 of
  // it falls inside the label, which begins at byte 4, so the record stays readable and only its
  // checksum no longer fits.
  PatchInt32(28 + 644 + 8, 12345);  // inside the group's label
  qm::ResetAlertScript();
  // The meaning of a button number depends on the question: 1 declines here, while in the version
  // question 1 is Yes.
  qm::ScriptChoiceAnswer(1);  // No
  EXPECT_EQ(Load(other, root), -1);
  // The 4 counts the loads of this test, the refused third one included, so another Load added
  // above would change the name. 42 is the length of the expected beginning.
  EXPECT_EQ(qm::AlertsShown().back().substr(0, 42), "CRC error in \"PulsedTree_4_1\". \n\nLoad it a");
  Shutdown_Tree(other);
}

TEST_F(DataTreeTest, OldTraceMarkerTimesBecomeMarkers) {
  OpenFile();
  Build();
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, data, true), 0);
  // The first trace starts at 2908, behind four records with their child counts; its ten old
  // marker times begin 304 bytes further on. The file was stored without GLP mode, so patching it
  // does not break a checksum and the writable handle does not prevent the load.
  const size_t traceAt = 28 + 644 + 148 + 1732 + 356;
  std::string f = qm::test::ReadFileBytes(path);
  // A zero time makes no marker, yet the slots keep their numbers: slots 2 and 4 give
  // "TraceMarker-2" and "TraceMarker-4", and only two markers appear.
  const double times[4] = {0, 2.5, 0, 7.0};
  std::memcpy(f.data() + traceAt + 304, times, sizeof times);
  qm::test::WriteFileBytes(path, f);
  TreePtr other = Fresh();
  void* root = nullptr;
  ASSERT_EQ(Load(other, root), 0);
  ASSERT_EQ(GetEntries_MarkerProcs(), 2);
  double time = 0;
  int32_t number = 0;
  // Starts at a value the call is not expected to return, so the check for 0 below proves that it
  // was set.
  MarkerKind kind = 9;
  char text[80];
  ASSERT_TRUE(GetMarkerInfo_MarkerProcs(0, time, number, kind, text));
  EXPECT_EQ(time, 2.5);
  EXPECT_STREQ(text, "TraceMarker-2");
  ASSERT_TRUE(GetMarkerInfo_MarkerProcs(1, time, number, kind, text));
  EXPECT_STREQ(text, "TraceMarker-4");
  EXPECT_EQ(number, 4);
  EXPECT_EQ(kind, 0);
  Shutdown_Tree(other);
}

// Groups, sweeps and traces are read by walks compiled for the file image; every other record
// and every store go through the codec's procedures. Both must give the same record bytes,
// result and side effects (old marker times become markers) for any image: random bytes,
// Booleans other than 0 and 1, NaN patterns, images cut short, in both byte orders.
TEST_F(DataTreeTest, ImageWalksGiveTheCodecsRecordsForEveryLevelAndOrder) {
  OpenFile();
  struct Image {
    const char* name;
    uint32_t seed;   // 0: every byte is fill
    uint8_t fill;
    int32_t kept;    // bytes of the image kept; the rest is zero (a shorter record of an old file)
    bool markers;    // plausible old marker times (positive, below 1e6 s) in both areas
  };
  const Image images[] = {
      {"random", 1, 0, 1 << 30, false}, {"random 2", 77, 0, 1 << 30, false},
      {"all ones", 0, 0xFF, 1 << 30, false}, {"zeros", 0, 0, 1 << 30, false},
      {"Booleans 2", 0, 2, 1 << 30, false}, {"cut at 100", 5, 0, 100, false},
      {"old markers", 9, 0, 1 << 30, true},
  };
  alignas(16) uint8_t codec[4096], walked[4096];
  for (int32_t level : {GroupLevel_Pulsed, SweepLevel_Pulsed, TraceLevel_Pulsed}) {
    const int32_t fileSize = FileSizes_PulsedFile[level];
    const int32_t ramSize = RamSizes_Pulsed[level];
    ASSERT_LE(std::max(fileSize, ramSize), int32_t(sizeof codec));
    for (bool swap : {false, true}) {
      for (const Image& im : images) {
        SCOPED_TRACE(std::string(im.name) + ", level " + std::to_string(level) +
                     (swap ? ", swapped" : ", native"));
        std::vector<uint8_t> image(size_t(fileSize), im.fill);
        uint32_t x = im.seed;
        if (im.seed != 0)
          for (uint8_t& b : image) {
            // A fixed generator makes the images the same on each run, so a failure can be
            // repeated from the seed. The top byte is taken because the low bits of such a
            // sequence repeat after few steps.
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
          }
        // With kept at 1 << 30 this loop does nothing, as it lies far beyond any record size. With
        // 100, a 144-byte group keeps its first 100 bytes and ends in 44 zeros.
        for (int32_t i = std::max(im.kept, 0); i < fileSize; ++i) image[size_t(i)] = 0;
        if (im.markers) {
          // Traces hold ten old times at 304, sweeps four at 120; groups have none, and the loop
          // condition skips them. Every third time is negative: a sweep gets 0.5, -1, 2.5 and 3.5.
          const int32_t at = level == TraceLevel_Pulsed ? 304 : 120;
          const int32_t n = level == TraceLevel_Pulsed ? 10 : 4;
          for (int32_t i = 0; i < n && level != GroupLevel_Pulsed; ++i) {
            double t = i % 3 == 1 ? -1.0 : 0.5 + i;
            // The swap works on the bits of the number, taken out with memcpy, so that the
            // converter, told to swap, turns them back into t.
            if (swap) t = SwappedLReal_Bytes([&] {
                uint64_t u;
                std::memcpy(&u, &t, 8);
                return u;
              }());
            std::memcpy(image.data() + at + 8 * i, &t, 8);
          }
        }
        std::memset(codec, 0xCD, sizeof codec);  // what a reused node held before
        std::memset(walked, 0xCD, sizeof walked);
        // The converter works in place: the buffer holds the file image before the call and the
        // memory record after it. It must therefore have room for the larger of the two sizes,
        // which the assertion above ensures.
        std::memcpy(codec, image.data(), image.size());
        std::memcpy(walked, image.data(), image.size());
        qm::ConsoleAlertLines().clear();

        qm::SetImageWalks_PulsedFile(false);
        // Markers made by the first run stay in the marker tree, so both runs are measured against
        // this count. If the first run adds three, the total after the second must be before + 6.
        const int32_t before = GetEntries_MarkerProcs();
        const bool codecOk = FileToRam_PulsedFile(codec, level, fileSize, swap);
        const uint8_t codecResult = LoadResult_PulsedFile;
        const int32_t codecMarkers = GetEntries_MarkerProcs() - before;
        // A copy is needed, since the list is cleared before the second run.
        const auto codecAlerts = qm::ConsoleAlertLines();

        qm::SetImageWalks_PulsedFile(true);
        qm::ConsoleAlertLines().clear();
        const bool walkedOk = FileToRam_PulsedFile(walked, level, fileSize, swap);
        EXPECT_EQ(walkedOk, codecOk);
        EXPECT_EQ(LoadResult_PulsedFile, codecResult);
        EXPECT_EQ(GetEntries_MarkerProcs() - before - codecMarkers, codecMarkers);
        EXPECT_EQ(qm::ConsoleAlertLines(), codecAlerts);
        EXPECT_EQ(std::memcmp(codec, walked, size_t(ramSize)), 0);
        if (im.markers && level != GroupLevel_Pulsed) {
          // Guards against a comparison that holds only because neither path made a marker.
          EXPECT_GT(codecMarkers, 0);
        }
      }
    }
  }
}

// A load builds each record once through the converter's second entry, from the file bytes
// where the reader holds them. For the same bytes it must give what the first entry gives on a
// node that holds them (cleared past them): record, result, markers and messages, on every
// level, in both orders, with an empty checksum (read where the bytes lie) or one (checked on a
// copy), for records of the file size here, fewer bytes and more.
TEST_F(DataTreeTest, TheConvertersSecondEntryGivesWhatTheFirstGives) {
  OpenFile();
  struct Image {
    const char* name;
    uint32_t seed;  // 0: every byte is fill
    uint8_t fill;
    int32_t extra;  // bytes more (or fewer) than the level's file size here
    bool checksum;  // FALSE: the checksum field is empty
    bool markers;   // plausible old marker times in sweeps and traces
  };
  const Image images[] = {
      {"random", 3, 0, 0, false, false},          {"random with checksum", 4, 0, 0, true, false},
      {"all ones", 0, 0xFF, 0, false, false},     {"all ones with checksum", 0, 0xFF, 0, true, false},
      {"Booleans 2", 0, 2, 0, false, false},      {"old markers", 9, 0, 0, false, true},
      {"100 bytes fewer", 6, 0, -100, false, false}, {"24 bytes more", 7, 0, 24, false, false},
  };
  // Position of the checksum field in the file image, from root to trace; it must follow the file
  // layout of each level.
  const int32_t checksumAt[Levels_Pulsed] = {532, 124, 1116, 156, 276};
  auto swapped = [](double t) {
    uint64_t u;
    std::memcpy(&u, &t, 8);
    return SwappedLReal_Bytes(u);
  };
  alignas(16) uint8_t first[4096], second[4096];
  for (int32_t level = RootLevel_Pulsed; level <= TraceLevel_Pulsed; ++level) {
    // A node must hold whichever is larger, the file image or the memory record, because the first
    // entry converts in place.
    const int32_t nodeSize = std::max(FileSizes_PulsedFile[level], RamSizes_Pulsed[level]);
    ASSERT_LE(nodeSize, int32_t(sizeof first));
    for (bool swap : {false, true}) {
      for (const Image& im : images) {
        SCOPED_TRACE(std::string(im.name) + ", level " + std::to_string(level) +
                     (swap ? ", swapped" : ", native"));
        const int32_t size = FileSizes_PulsedFile[level] + im.extra;
        std::vector<uint8_t> image(size_t(size), im.fill);
        uint32_t x = im.seed;
        if (im.seed != 0)
          for (uint8_t& b : image) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
          }
        // The bounds check matters for the shortened group: 144 - 100 leaves 44 bytes, and its
        // checksum field at 124 would lie outside the image.
        if (!im.checksum && checksumAt[level] + 4 <= size)
          std::memset(image.data() + checksumAt[level], 0, 4);
        if (level == RootLevel_Pulsed) {  // a version loaded without a question
          // Random bytes in the version field would bring up the version question. The value is
          // stored in the byte order under test, so that it reads as 1000 either way.
          const int32_t version = swap ? SwappedInt32_Bytes(1000) : 1000;
          std::memcpy(image.data(), &version, 4);
        }
        if (im.markers && (level == SweepLevel_Pulsed || level == TraceLevel_Pulsed)) {
          const int32_t at = level == TraceLevel_Pulsed ? 304 : 120;
          const int32_t n = level == TraceLevel_Pulsed ? 10 : 4;
          for (int32_t i = 0; i < n; ++i) {
            double t = i % 3 == 1 ? -1.0 : 0.5 + i;
            if (swap) t = swapped(t);
            std::memcpy(image.data() + at + 8 * i, &t, 8);
          }
        }
        std::memset(first, 0xCD, sizeof first);
        // The node is cleared and the bytes behind it keep 0xCD, so a write past nodeSize can be
        // noticed. The first entry gets the image in its node, cut to the node's size when the
        // record is longer; the second gets an empty node and reads the image from where it lies.
        std::memset(first, 0, size_t(nodeSize));
        std::memcpy(first, image.data(), size_t(std::min(size, nodeSize)));
        std::memset(second, 0xCD, sizeof second);
        std::memset(second, 0, size_t(nodeSize));

        const int32_t before = GetEntries_MarkerProcs();
        qm::ConsoleAlertLines().clear();
        qm::ResetAlertScript();
        const bool firstOk = FileToRam_PulsedFile(first, level, size, swap);
        const uint8_t firstResult = LoadResult_PulsedFile;
        const int32_t firstMarkers = GetEntries_MarkerProcs() - before;
        const auto firstLines = qm::ConsoleAlertLines();
        // Both message lists are copied before the reset below. The answers are reset as well, so
        // that the second run starts under the same conditions as the first.
        const auto firstAlerts = qm::AlertsShown();

        qm::ConsoleAlertLines().clear();
        qm::ResetAlertScript();
        const bool secondOk = FileToRamFrom_PulsedFile(second, level, image.data(), size, swap);
        EXPECT_EQ(secondOk, firstOk);
        EXPECT_EQ(LoadResult_PulsedFile, firstResult);
        EXPECT_EQ(GetEntries_MarkerProcs() - before - firstMarkers, firstMarkers);
        EXPECT_EQ(qm::ConsoleAlertLines(), firstLines);
        EXPECT_EQ(qm::AlertsShown(), firstAlerts);
        // The record, and nothing written past the node; what lies between (a root's or a
        // sweep's file bytes beyond its record) is no part of the record.
        EXPECT_EQ(std::memcmp(first, second, size_t(RamSizes_Pulsed[level])), 0);
        EXPECT_EQ(std::memcmp(first + nodeSize, second + nodeSize, sizeof first - nodeSize), 0);
        if (im.checksum) {
          // GLP mode is off here, so a filled checksum field means a protected record, which is
          // refused for a file open for writing.
          EXPECT_FALSE(secondOk);  // the open file is writable
        }
      }
    }
  }
}

TEST_F(DataTreeTest, ScanModesShareFilePositions) {
  ScanParams scan{};
  scan.ScanMode = 6;
  scan.HPGLScaling = 2;
  scan.MinIncrement = 0.5;
  // Modes reuse the same bytes for different fields. In mode 6 the scaling of 2 is also read back
  // as CDAmplitude, and MinIncrement 0.5 as CDFrequency, so the 9 set here is lost.
  scan.CDAmplitude = 9;  // overwritten by the mode-6 fields
  scan.LineWait = 3;     // not a mode-6 field: not stored
  uint8_t bytes[96];
  ScanToFile_SECMFiles(scan, bytes);
  ScanParams back{};
  FileToScan_SECMFiles(bytes, back, false);
  EXPECT_EQ(back.CDAmplitude, 2);
  EXPECT_EQ(back.HPGLScaling, 2);
  EXPECT_EQ(back.CDFrequency, 0.5);
  EXPECT_EQ(back.LineWait, 0);
  // Byte-swapped read of the same values.
  uint8_t swapped[96];
  std::memcpy(swapped, bytes, 96);
  // Only the eight 4-byte values from 8 to 36 are reversed; the bytes in front of them stay as
  // they are in both orders.
  for (int at : {8, 12, 16, 20, 24, 28, 32, 36}) SwapByte4Array_Bytes(swapped + at, swapped + at, 1);
  FileToScan_SECMFiles(swapped, back, true);
  EXPECT_EQ(back.HPGLScaling, 2);
  // Without a scan only the common fields are stored.
  ScanParams none{};
  none.XSlope = 5;
  // The buffer still holds the mode-6 image, so the zeros checked next have to be written by this
  // call.
  ScanToFile_SECMFiles(none, bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 20), 4), std::string(4, '\0'));
}

TEST_F(DataTreeTest, MarkersKeepTimeOrder) {
  OpenFile();
  char error[128] = {};
  int32_t index = -1;
  std::string got;
  // Indices count from 0, and a marker goes behind others of the same time. 5 lands at 0, 3 before
  // it at 0, the second 5 behind the first at 2, and 1 at 0, which leaves 1, 3, 5, 5.
  for (double t : {5.0, 3.0, 5.0, 1.0}) {
    ASSERT_TRUE(AddMarker_MarkerProcs(0, 0, t, "m", 1, index, error));
    got += std::to_string(index) + " ";
  }
  EXPECT_EQ(got, "0 0 2 0 ");
  EXPECT_EQ(GetMarkerTime_MarkerProcs(3), 5.0);
  handle.Writable = false;
  EXPECT_FALSE(AddMarker_MarkerProcs(0, 0, 1, "m", 1, index, error));
  EXPECT_STREQ(error, "Markers: adding failed, file is read-only");
  // The refused call must not have changed the list. This is checked while CurrTree is still set,
  // since the count is taken through it.
  EXPECT_EQ(GetEntries_MarkerProcs(), 4);
  State_StimBase.CurrTree = nullptr;
  EXPECT_FALSE(AddMarker_MarkerProcs(0, 0, 1, "m", 1, index, error));
  EXPECT_STREQ(error, "Markers: adding failed, no file open");
}

TEST_F(DataTreeTest, MarkerSearchByTime) {
  OpenFile();
  char error[128];
  int32_t index = 0;
  for (int i = 1; i <= 100; ++i) ASSERT_TRUE(AddMarker_MarkerProcs(0, i, i, "m", 1, index, error));
  // Marker i sits at index i - 1, so the first one inside 10.5 to 12.5 is time 11 at index 10. The
  // start index is only a hint, and it must not change the answer even when it is negative or past
  // the end.
  for (int32_t hint : {-5, 0, 10, 50, 99, 200}) {
    index = hint;
    EXPECT_TRUE(GetMarkerByTime_MarkerProcs(10.5, 12.5, false, false, index)) << hint;
    EXPECT_EQ(index, 10) << hint;
  }
  // With the third argument true the search goes on behind the given index: from 10 to time 12 at
  // 11, and then to nothing, which leaves the index as it was.
  EXPECT_TRUE(GetMarkerByTime_MarkerProcs(10.5, 12.5, true, false, index));
  EXPECT_EQ(index, 11);
  EXPECT_FALSE(GetMarkerByTime_MarkerProcs(10.5, 12.5, true, false, index));
  EXPECT_EQ(index, 11);
  index = 3;
  // With the fourth argument true, a window without markers gives the last one before it, here
  // time 100 at index 99. No marker lies before -10, so the last call below fails.
  EXPECT_TRUE(GetMarkerByTime_MarkerProcs(200, 300, false, true, index));
  EXPECT_EQ(index, 99);
  index = 60;
  EXPECT_FALSE(GetMarkerByTime_MarkerProcs(-10, 0.5, false, true, index));
}

TEST_F(DataTreeTest, MarkerTreeRoundTripAndListing) {
  OpenFile();
  Build();
  // The listing takes its series from DataRoot and its markers from MarkerRoot, so both must be
  // set in the handle.
  handle.DataRoot = GetRoot_Tree(data);
  void* g = Get_Tree(handle.DataRoot, 1);
  auto* s2 = static_cast<SeriesRecord*>(Create_Tree(data, g));
  s2->SeriesCount = 3;
  // Series times 0 and 10 and marker times 5 and 15 alternate, so the expected text shows that the
  // two lists are merged by time.
  s2->Time = 10;
  std::strcpy(s2->Comment, "late");
  char error[128];
  int32_t index;
  AddMarker_MarkerProcs(0, 1, 5, "five", 4, index, error);
  AddMarker_MarkerProcs(0, 2, 15, "fifteen", 7, index, error);
  qm::console_record::Clear();
  ListToNotebook_MarkerProcs(nullptr, false);
  EXPECT_EQ(qm::console_record::Text(),
            "\n1990/01/01 00:00:00.000 series[1_2] IV\n"
            "1990/01/01 00:00:05.000 marker[1] five\n"
            "1990/01/01 00:00:10.000 series[1_3] , \"late\"\n"
            "1990/01/01 00:00:15.000 marker[2] fifteen\n");
  std::string mrk = dir.file("d.mrk");
  ASSERT_EQ(Store_TreeFiles(mrk.c_str(), int(mrk.size()), nullptr, handle.MarkerTree, true), 0);
  // The header has 8 bytes and two level sizes, 16 in all; then come an 8-byte root and two
  // 104-byte markers, with a 4-byte child count for each record: 244 bytes.
  EXPECT_EQ(qm::test::ReadFileBytes(mrk).size(), 16 + 8 + 4 + 2 * (104 + 4u));
  int32_t levels = 0, sizes[2];
  void* root = nullptr;
  ASSERT_EQ(Load_TreeFiles(mrk.c_str(), int(mrk.size()), nullptr, handle.MarkerTree, levels,
                           sizes, 2, root),
            0);
  // The load filled the same tree anew, and the handle has to follow to the new root before
  // markers are read through it. Index 1 is then the second marker.
  handle.MarkerRoot = root;
  char text[128];
  ASSERT_TRUE(GetMarkerText_MarkerProcs(1, text));
  EXPECT_STREQ(text, "1990/01/01 00:00:15.000 marker[2] fifteen");
}

}  // namespace
