// The two exports of scans as two-dimensional Igor waves: scan lines of a series (a matrix per
// trace position, column j = sweep j) and the result grid of a group, each file in one new
// folder beside the data file, read back by tests/tools/ibw_read.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ExpBase.h"
#include "ExpIgor.h"
#include "Export.h"
#include "ExportReaders.h"
#include "ExportTreeFixture.h"
#include "FileCalls.h"
#include "IgorBinary.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "ReplayTreeFixture.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::JsonNumbers;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

// Copies the bytes with memcpy because a header offset need not suit the type's alignment: the
// double at 156 starts 4 bytes past a multiple of 8. The bytes are taken in the host's order, and
// nothing checks bounds, so offset + sizeof(T) must lie within the string.
template <class T> T At(const std::string& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

class Igor2DimTest : public qm::test::ExportTreeFixture {
 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    // A fatal assertion in the base SetUp() only returns from that function, so without this check
    // the rest would run on a half-built tree.
    if (HasFatalFailure()) return;
    qm::ConsoleAlertLines().clear();
    // Console() searches the whole record, so text left from earlier steps would satisfy a later
    // check.
    qm::console_record::Clear();
  }
  // A scan series of `lines` sweeps with traces "I" (A) and "Pos" (m) of 256 points: sample i
  // of trace j in sweep k is 1000 k + 100 j + i.
  SeriesRecord* ScanSeries(const char* label, int32_t lines) {
    SeriesRecord* series = AddSeries(label, lines);
    series->Scan.YIncrement = 2e-6;
    for (int32_t k = 1; k <= lines; ++k) {
      void* sweep = Get_Tree(series, k);
      for (int32_t j = 1; j <= 2; ++j) {
        TraceRecord* t = Trace(sweep, j);
        Assign_Strings(t->Label, j == 1 ? "I" : "Pos");
        Assign_Strings(t->YUnit, j == 1 ? "A" : "m");
        t->XInterval = 1e-7;
        std::vector<float> v(256);
        // Every sample is a whole number of at most 4455 (sweep 4, trace 2, sample 255), which a
        // float holds exactly, so the tests can compare with EXPECT_EQ. At a given sample index
        // the value also tells which sweep and trace it came from.
        for (int32_t i = 0; i < 256; ++i) v[size_t(i)] = float(1000 * k + 100 * j + i);
        SetSamples(t, v);
      }
    }
    return series;
  }
  // Returns the sorted names, since directory_iterator promises no order. A folder that does not
  // exist gives the same empty list as an empty one, so an empty result alone does not tell the
  // two apart.
  std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Console(const std::string& text) {
    return qm::console_record::Text().find(text) != std::string::npos;
  }
};

TEST_F(Igor2DimTest, ScanLinesBecomeOneMatrixPerTracePosition) {
  SeriesRecord* series = ScanSeries("../up", 4);
  ShowAll();
  Select(series);
  ASSERT_TRUE(ExportSeries2Dim_ExpIgor()) << Error_ExpBase;
  // One new folder beside the data file; "/" in the label cannot lead elsewhere.
  EXPECT_EQ(Entries(rig.dir.path()), (std::vector<std::string>{"cell.dat", "cell_.._up_1_1"}));
  const std::string folder = rig.dir.file("cell_.._up_1_1");
  ASSERT_EQ(Entries(folder), (std::vector<std::string>{"Wave1_I.ibw", "Wave2_Pos.ibw"}));
  for (int32_t j = 1; j <= 2; ++j) {
    SCOPED_TRACE(j);
    const std::string file = folder + (j == 1 ? "/Wave1_I.ibw" : "/Wave2_Pos.ibw");
    const std::string bytes = ReadFileBytes(file);
    // 384 bytes precede the samples, then come 256 points x 4 sweeps x 4 bytes = 4096, together
    // 4480. The assertion also keeps the At() reads below inside the string.
    ASSERT_EQ(bytes.size(), 4480u);
    EXPECT_EQ(At<int32_t>(bytes, 132), 256);
    EXPECT_EQ(At<int32_t>(bytes, 136), 4);
    EXPECT_NEAR(At<double>(bytes, 148), 0.1, 1e-12);  // the X-interval in µm
    EXPECT_NEAR(At<double>(bytes, 156), 2.0, 1e-12);  // the line step in µm
    // Three unit fields of 4 bytes each, padded with zeros: the data unit, then the units of the
    // two dimensions. The micro sign is the single byte B5, and the explicit length 8 keeps the
    // zeros that a plain C string would end at.
    EXPECT_EQ(bytes.substr(212, 12), std::string(j == 1 ? "A" : "m") + std::string(3, '\0') +
                                         std::string("\xB5m\0\0\xB5m\0\0", 8));
    // Checks both ends of each column, which shows that a sweep's samples lie next to each other.
    // The last read, k = 4 and i = 255, is at 384 + 4 x 1023 = 4476, the final 4 bytes of the
    // file.
    for (int32_t k = 1; k <= 4; ++k)
      for (int32_t i : {0, 255})
        EXPECT_EQ(At<float>(bytes, size_t(384 + 4 * ((k - 1) * 256 + i))),
                  float(1000 * k + 100 * j + i));
    EXPECT_TRUE(Console("Igor Wave was written to " + file));
    // The byte checks above need no reader; those below are skipped where it is not available.
    if (!qm::test::HaveIbwReader()) continue;
    qm::test::IbwFields f = qm::test::ReadIbw(file);
    EXPECT_EQ(f["checksum_ok"], "true");
    EXPECT_EQ(f["data_bytes_match"], "true");
    EXPECT_EQ(f["nDim"], "[256, 4, 0, 0]");
    // The stored wave name is the trace label filled up with "x" to four characters. The expected
    // text has quotes because the reader's field is compared in its raw JSON form.
    EXPECT_EQ(f["bname"], j == 1 ? "\"Ixxx\"" : "\"Posx\"");
    const std::vector<double> data = JsonNumbers(f["data"]);
    ASSERT_EQ(data.size(), 1024u);
    // Sample 7 of the fourth column, at index 775: 4107 for "I" and 4207 for "Pos".
    EXPECT_EQ(data[256 * 3 + 7], 4000.0 + 100 * j + 7);
  }
  EXPECT_EQ(RelevantTrace_ExpBase, 2);
  EXPECT_FALSE(Exporting_ExpBase);
}

TEST_F(Igor2DimTest, ScanLinesAreRefusedWithTheirMessages) {
  // Three sweeps are one short of the required four, so this is the largest series refused for its
  // length.
  SeriesRecord* three = ScanSeries("few", 3);
  ShowAll();
  Select(three);
  EXPECT_FALSE(ExportSeries2Dim_ExpIgor());
  EXPECT_EQ(qm::AlertsShown().back(), "Not enough Scan Lines. At least 4 Scan Lines are required.");
  Select(Get_Tree(three, 1));
  EXPECT_FALSE(ExportSeries2Dim_ExpIgor());
  EXPECT_EQ(qm::AlertsShown().back(), "Please select the Series Level in the Data Tree.");

  // A second trace position of another format: the first position's file is written.
  SeriesRecord* series = ScanSeries("mixed", 4);
  // Only the first sweep's second trace changes, so position 1 is still uniform over the sweeps
  // and gets its wave before position 2 is refused. The export as a whole returns false although
  // that file stays.
  Trace(Get_Tree(series, 1), 2)->DataFormat = 0;
  series->Scan.YIncrement = 0;  // no line step: 1 m
  ShowAll();
  Select(series);
  EXPECT_FALSE(ExportSeries2Dim_ExpIgor());
  EXPECT_EQ(qm::AlertsShown().back(),
            "This is not a valid 3D Scan. If you think it is then please contact the Quellmar "
            "support.");
  const std::string folder = rig.dir.file("cell_mixed_1_2");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"Wave1_I.ibw"});
  // The fallback step of 1 m appears as 1e6 because the header holds the step in µm.
  EXPECT_EQ(At<double>(ReadFileBytes(folder + "/Wave1_I.ibw"), 156), 1e6);

  // An earlier wave is replaced only when the user agrees; a file in the folder's place stops.
  Trace(Get_Tree(series, 1), 2)->DataFormat = 2;
  // Puts known text in place of the matrix written by the call before, so that any overwrite after
  // "Cancel" would show.
  WriteFileBytes(folder + "/Wave1_I.ibw", "earlier wave");
  qm::ScriptChoiceAnswer(1);  // "Cancel"
  EXPECT_FALSE(ExportSeries2Dim_ExpIgor());
  EXPECT_EQ(ReadFileBytes(folder + "/Wave1_I.ibw"), "earlier wave");
  EXPECT_EQ(qm::AlertsShown().back(), "Replace existing \"" + folder + "/Wave1_I.ibw\" ?");
  SeriesRecord* blocked = ScanSeries("blocked", 4);
  // A plain file takes the exact path the export would use for its folder; the name ends in group
  // 1 and series 3, as this is the third series added.
  WriteFileBytes(rig.dir.file("cell_blocked_1_3"), "a file");
  ShowAll();
  Select(blocked);
  EXPECT_FALSE(ExportSeries2Dim_ExpIgor());
  EXPECT_EQ(std::string(Error_ExpBase),
            "The export folder \"" + rig.dir.file("cell_blocked_1_3") +
                "/\" is a file, not a folder; an export writes only into a folder of its own "
                "name: remove it or choose another name.");
  EXPECT_FALSE(Exporting_ExpBase);
}

// The analysis of every sweep gives its series' grid indices and the sweep's number as notebook
// results.
class ResultGridTest : public Igor2DimTest {
 protected:
  void SetUp() override {
    Igor2DimTest::SetUp();
    if (HasFatalFailure()) return;
    Settings_Setup.OnlineControl = 0;
    Settings_Setup.OnlineResults = 32;
    Settings_Setup.OnlineSweeps = 64;
    Settings_Setup.OnlineMaxSwp = 64;
    InitModule_OnlineBase();
    InitModule_OnlineRun();
    pool = Define_Tree("ResultGrid.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    ASSERT_NE(pool, nullptr);
    auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    auto* method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    // The functions give results 1 to 3 in the order they are created here. The grid test relies
    // on that order: result 1 is the x index, result 2 the y index and result 3 the sweep number.
    for (uint8_t kind : {uint8_t(96), uint8_t(97), uint8_t(0)}) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
      FillDefaultFunction_OnlineProcs(f, kind);
      f->ToNotebook = true;
    }
    // The module variables must point at the finished method before Initialize_OnlineRun() is
    // called, so the tree is built first.
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
    ASSERT_TRUE(Initialize_OnlineRun());
    scratchHeap = Create_Buffer("ScratchHeap.OR", 2);
    void* vector = nullptr;
    Allocate_Buffer(scratchHeap, 1 << 20, vector);  // the scratch vector's heap of 1 MB
    State_StimBase.ScratchHeap = scratchHeap;
    // The extents count intervals, not points: 1e-4 / 1e-5 is 10 steps and so 11 points, and 5e-5
    // / 1e-5 is 5 steps and so 6 lines. The step comes from the series that GridPoint() adds.
    group->MatrixWidth = 1e-4;   // 11 grid points at 10 µm
    group->MatrixHeight = 5e-5;  // 6 lines at 10 µm
  }
  // Runs even when SetUp() stopped early, hence the test of pool. The online modules are shut down
  // and initialised again before the tree they worked on is closed, and the global heap handle is
  // cleared before its buffer is deleted, so that it does not outlive it.
  void TearDown() override {
    Shutdown_OnlineRun();
    InitModule_OnlineRun();
    InitModule_OnlineBase();
    if (pool) Shutdown_Tree(pool);
    State_StimBase.ScratchHeap = nullptr;
    Delete_Buffer(scratchHeap);
    Igor2DimTest::TearDown();
  }
  // Adds a series at the zero-based grid position (x, y). On the 11 x 6 grid x runs from 0 to 10
  // and y from 0 to 5; nothing here checks this, so a test can place a point outside.
  SeriesRecord* GridPoint(uint16_t x, uint16_t y, int32_t sweeps) {
    SeriesRecord* s = AddSeries("p", sweeps);
    s->Scan.XIncrement = 1e-5;
    s->Scan.YIncrement = 1e-5;
    s->Scan.MatrixXIndex = x;
    s->Scan.MatrixYIndex = y;
    return s;
  }
  TreePtr pool = nullptr;
  BufferHandle scratchHeap = nullptr;
};

TEST_F(ResultGridTest, EachResultBecomesAMatrixOfTheGrid) {
  GridPoint(0, 0, 1);
  GridPoint(10, 5, 3);
  SeriesRecord* shown = GridPoint(3, 2, 2);
  GridPoint(11, 0, 1);  // beyond the grid's last point
  ShowAll();
  // The user's last results: a sweep shown before the export, which leaves them as they were.
  Select(Get_Tree(shown, 1));
  ASSERT_TRUE(ShowSelection_TreeProcs(true));
  char names[16][40] = {};
  ASSERT_EQ(GetNoteResultsDescr_OnlineRun(names), 3);
  const double before[3] = {GetLastResult_OnlineRun(1), GetLastResult_OnlineRun(2),
                            GetLastResult_OnlineRun(3)};
  // Shows that the analysis really ran on the point at x = 3. Without it, the later comparison
  // with the saved results could pass on values that were never computed.
  ASSERT_EQ(before[0], 3.0);
  Select(group);
  ASSERT_TRUE(ExportMatrix2Dim_ExpIgor()) << qm::console_record::Text();
  EXPECT_TRUE(Console("Series 1_4: grid point 11/0 lies outside the 11 x 6 matrix; skipped."));
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(GetLastResult_OnlineRun(n), before[n - 1]) << n;
  char after[16][40] = {};
  ASSERT_EQ(GetNoteResultsDescr_OnlineRun(after), 3);
  // Comparing the whole arrays works because both start zeroed, so the unused names and the bytes
  // behind each text are equal too.
  EXPECT_EQ(std::memcmp(after, names, sizeof names), 0);
  const std::string folder = rig.dir.file("cell_Cell_1");
  std::vector<std::string> files;
  for (int r = 0; r < 3; ++r) files.push_back("Wave" + std::to_string(r + 1) + "_" + names[r] + ".ibw");
  // Entries() returns sorted names, while files must stay in result order to match the rows of
  // expected.
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(Entries(folder), sorted);
  // Element (x, y) at y x 11 + x: the indices and the last sweep's number, 0 elsewhere.
  const double expected[3][3] = {{0, 10, 3}, {0, 5, 2}, {1, 3, 2}};
  // The elements are 0, 65 and 25; 65 is the last of the 66, so the grid's far corner is covered.
  const size_t at[3] = {0, 5 * 11 + 10, 2 * 11 + 3};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(files[size_t(r)]);
    const std::string bytes = ReadFileBytes(folder + "/" + files[size_t(r)]);
    // The results are stored as doubles: 66 elements of 8 bytes after the 384 bytes in front, 912
    // in all.
    ASSERT_EQ(bytes.size(), 384u + 66 * 8);
    EXPECT_EQ(At<int32_t>(bytes, 132), 11);
    EXPECT_EQ(At<int32_t>(bytes, 136), 6);
    EXPECT_NEAR(At<double>(bytes, 148), 10.0, 1e-9);
    EXPECT_NEAR(At<double>(bytes, 156), 10.0, 1e-9);
    std::vector<double> values(66);
    std::memcpy(values.data(), bytes.data() + 384, 66 * 8);
    // Each known element is checked and then set to 0, so the count below can demand 66 zeros and
    // catch any stray value. The skipped point 11/0 would otherwise land on 0 x 11 + 11 = 11,
    // which is element (0, 1).
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(values[at[k]], expected[r][k]) << k;
      values[at[k]] = 0;
    }
    EXPECT_EQ(std::count(values.begin(), values.end(), 0.0), 66);
    EXPECT_TRUE(Console("Igor Wave was written to " + folder + "/" + files[size_t(r)]));
    if (!qm::test::HaveIbwReader()) continue;
    qm::test::IbwFields f = qm::test::ReadIbw(folder + "/" + files[size_t(r)]);
    EXPECT_EQ(f["checksum_ok"], "true");
    EXPECT_EQ(f["type"], "4");
    EXPECT_EQ(f["nDim"], "[11, 6, 0, 0]");
    EXPECT_EQ(f["data_bytes_match"], "true");
  }
}

TEST_F(ResultGridTest, AWalkEndedEarlyWritesNoResultFile) {
  GridPoint(1, 1, 1);
  SeriesRecord* second = GridPoint(2, 1, 1);
  // The height stays valid, so the missing width alone ends the export.
  group->MatrixWidth = 0;  // no X extent: the first sweep already ends the walk
  (void)second;
  ShowAll();
  Select(group);
  EXPECT_FALSE(ExportMatrix2Dim_ExpIgor());
  EXPECT_TRUE(Console("Error: no information on Matrix dimensions found."));
  // Holds whether the folder was never made or was left empty.
  EXPECT_TRUE(Entries(rig.dir.file("cell_Cell_1")).empty());
}

TEST_F(Igor2DimTest, AResultGridNeedsItsDimensions) {
  SeriesRecord* series = ScanSeries("point", 1);
  ShowAll();
  Select(series);
  EXPECT_FALSE(ExportMatrix2Dim_ExpIgor());
  EXPECT_EQ(qm::AlertsShown().back(), "Please select the Group Level in the Data Tree.");
  // Both extents are valid from here on, so only the steps in the cases below can cause the
  // refusal.
  group->MatrixWidth = 1e-4;
  group->MatrixHeight = 5e-5;
  // The steps are zero, negative, and positive but far too small: 1e-4 / 1e-12 alone asks for
  // about 1e8 points per line, with half as many lines.
  struct Case {
    double pointStep, lineStep;
  } cases[] = {{0, 1e-5}, {1e-5, -1}, {1e-12, 1e-12}};
  for (const Case& c : cases) {
    series->Scan.XIncrement = c.pointStep;
    series->Scan.YIncrement = c.lineStep;
    // Each case expects the same message, so one left from the case before would hide a missing
    // one.
    qm::console_record::Clear();
    Select(group);
    EXPECT_FALSE(ExportMatrix2Dim_ExpIgor());
    EXPECT_TRUE(Console("Error: no information on Matrix dimensions found.")) << c.pointStep;
  }
  // None of the refusals may leave even an empty export folder beside the data file.
  EXPECT_EQ(Entries(rig.dir.path()), std::vector<std::string>{"cell.dat"});
}

}  // namespace
