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
#include "FileCalls.h"
#include "IgorBinary.h"
#include "ReplayTreeFixture.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::JsonNumbers;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

template <class T> T At(const std::string& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

class Igor2DimTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    InitAllModules_Export();
    qm::ResetExportServices();
    State_StimBase.ShowAlerts = true;
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
  }
  void TearDown() override {
    qm::ResetExportServices();
    InitModule_ExpBase();
    ReplayTreeFixture::TearDown();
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
        for (int32_t i = 0; i < 256; ++i) v[size_t(i)] = float(1000 * k + 100 * j + i);
        SetSamples(t, v);
      }
    }
    return series;
  }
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
    ASSERT_EQ(bytes.size(), 4480u);
    EXPECT_EQ(At<int32_t>(bytes, 132), 256);
    EXPECT_EQ(At<int32_t>(bytes, 136), 4);
    EXPECT_NEAR(At<double>(bytes, 148), 0.1, 1e-12);  // the X-interval in µm
    EXPECT_NEAR(At<double>(bytes, 156), 2.0, 1e-12);  // the line step in µm
    EXPECT_EQ(bytes.substr(212, 12), std::string(j == 1 ? "A" : "m") + std::string(3, '\0') +
                                         std::string("\xB5m\0\0\xB5m\0\0", 8));
    for (int32_t k = 1; k <= 4; ++k)
      for (int32_t i : {0, 255})
        EXPECT_EQ(At<float>(bytes, size_t(384 + 4 * ((k - 1) * 256 + i))),
                  float(1000 * k + 100 * j + i));
    EXPECT_TRUE(Console("Igor Wave was written to " + file));
    if (!qm::test::HaveIbwReader()) continue;
    qm::test::IbwFields f = qm::test::ReadIbw(file);
    EXPECT_EQ(f["checksum_ok"], "true");
    EXPECT_EQ(f["data_bytes_match"], "true");
    EXPECT_EQ(f["nDim"], "[256, 4, 0, 0]");
    EXPECT_EQ(f["bname"], j == 1 ? "\"Ixxx\"" : "\"Posx\"");
    const std::vector<double> data = JsonNumbers(f["data"]);
    ASSERT_EQ(data.size(), 1024u);
    EXPECT_EQ(data[256 * 3 + 7], 4000.0 + 100 * j + 7);
  }
  EXPECT_EQ(RelevantTrace_ExpBase, 2);
  EXPECT_FALSE(Exporting_ExpBase);
}

TEST_F(Igor2DimTest, ScanLinesAreRefusedWithTheirMessages) {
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
  EXPECT_EQ(At<double>(ReadFileBytes(folder + "/Wave1_I.ibw"), 156), 1e6);

  // An earlier wave is replaced only when the user agrees; a file in the folder's place stops.
  Trace(Get_Tree(series, 1), 2)->DataFormat = 2;
  WriteFileBytes(folder + "/Wave1_I.ibw", "earlier wave");
  qm::ScriptChoiceAnswer(1);  // "Cancel"
  EXPECT_FALSE(ExportSeries2Dim_ExpIgor());
  EXPECT_EQ(ReadFileBytes(folder + "/Wave1_I.ibw"), "earlier wave");
  EXPECT_EQ(qm::AlertsShown().back(), "Replace existing \"" + folder + "/Wave1_I.ibw\" ?");
  SeriesRecord* blocked = ScanSeries("blocked", 4);
  WriteFileBytes(rig.dir.file("cell_blocked_1_3"), "a file");
  ShowAll();
  Select(blocked);
  EXPECT_FALSE(ExportSeries2Dim_ExpIgor());
  EXPECT_EQ(std::string(Error_ExpBase).substr(0, 14), "Creating path:");
  EXPECT_FALSE(Exporting_ExpBase);
}

TEST_F(Igor2DimTest, AResultGridNeedsItsDimensions) {
  SeriesRecord* series = ScanSeries("point", 1);
  ShowAll();
  Select(series);
  EXPECT_FALSE(ExportMatrix2Dim_ExpIgor());
  EXPECT_EQ(qm::AlertsShown().back(), "Please select the Group Level in the Data Tree.");
  group->MatrixWidth = 1e-4;
  group->MatrixHeight = 5e-5;
  struct Case {
    double pointStep, lineStep;
  } cases[] = {{0, 1e-5}, {1e-5, -1}, {1e-12, 1e-12}};
  for (const Case& c : cases) {
    series->Scan.XIncrement = c.pointStep;
    series->Scan.YIncrement = c.lineStep;
    qm::console_record::Clear();
    Select(group);
    EXPECT_FALSE(ExportMatrix2Dim_ExpIgor());
    EXPECT_TRUE(Console("Error: no information on Matrix dimensions found.")) << c.pointStep;
  }
  EXPECT_EQ(Entries(rig.dir.path()), std::vector<std::string>{"cell.dat"});
}

}  // namespace
