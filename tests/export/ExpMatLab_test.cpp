// The MATLAB export through the dispatcher on a stored data tree shown in the oscilloscope: one
// matrix per exported trace and per visible trace buffer, read back with scipy and Octave; full
// sweeps page by page; marked targets; a page that cannot be drawn; refusals and failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Display.h"
#include "ExpBase.h"
#include "Export.h"
#include "ExportReaders.h"
#include "ExportTreeFixture.h"
#include "FileCalls.h"
#include "ProgramScript.h"
#include "ReplayTreeFixture.h"
#include "StimDecode.h"
#include "TempDir.h"
#include "TraceBuffer.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

int32_t Int32At(const std::string& bytes, size_t offset) {
  int32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// The matrices of a MAT-file as this writer lays them out: name, rows, columns, values.
struct Matrix {
  std::string name;
  int32_t rows = 0, columns = 0;
  std::vector<double> values;  // column after column
  double at(int32_t r, int32_t c) const { return values[size_t(c * rows + r)]; }
};
std::vector<Matrix> Matrices(const std::string& bytes) {
  std::vector<Matrix> out;
  for (size_t at = 128; at + 56 <= bytes.size(); at += 8 + size_t(Int32At(bytes, at + 4))) {
    Matrix m;
    m.rows = Int32At(bytes, at + 32);
    m.columns = Int32At(bytes, at + 36);
    const int32_t length = Int32At(bytes, at + 44);
    m.name = bytes.substr(at + 48, size_t(length));
    const size_t data = at + 48 + size_t((length + 7) / 8 * 8) + 8;
    m.values.resize(size_t(m.rows) * size_t(m.columns));
    std::memcpy(m.values.data(), bytes.data() + data, m.values.size() * 8);
    out.push_back(m);
  }
  return out;
}

class MatLabExportTest : public qm::test::ExportTreeFixture {
 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    Settings_Setup.ExportTarget = 2;
    qm::ConsoleAlertLines().clear();
    Assign_Strings(savedName, ProgramName_StimBase);
    Assign_Strings(ProgramName_StimBase, "Quellmar");
  }
  void TearDown() override {
    Assign_Strings(ProgramName_StimBase, savedName);
    ExportTreeFixture::TearDown();
  }
  // Exports the target into the file of that name (in the rig's folder unless a full path),
  // chosen in the save dialog.
  std::string Export(void* target, const std::string& name) {
    ShowAll();
    Select(target);
    path = name.front() == '/' ? name : rig.dir.file(name);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
    DoExport_Export();
    return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : qm::ConsoleAlertLines()) n += l.find(line) != std::string::npos;
    return n;
  }

  std::string path;
  char savedName[40] = {};
};

TEST_F(MatLabExportTest, AThousandPointTraceReadsBackInScipyAndOctave) {
  MakeSeries(1);
  SeriesRecord* series = MakeSeries(3);
  series->PageWidth = 1.0;  // the oscilloscope shows the whole trace
  TraceRecord* trace = Trace(Get_Tree(series, 3), 1);
  std::vector<float> samples(1000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(0.01 * double(i)) * 1e-9);
  SetSamples(trace, samples);
  const std::string bytes = Export(trace, "trace.mat");
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_TRUE(pf::TranscriptContains("MAT file"));
  ASSERT_EQ(bytes.size(), 128u + 8 + 16064);
  EXPECT_EQ(bytes.substr(0, 45), "MATLAB 5.0 MAT-file, Created by Quellmar on: ");
  EXPECT_EQ(bytes.substr(124, 4), std::string("\x00\x01\x49\x4D", 4));
  EXPECT_EQ(Int32At(bytes, 132), 16064);
  const std::vector<Matrix> m = Matrices(bytes);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].name, "Trace_1_2_3_1");
  ASSERT_EQ(m[0].rows, 1000);
  ASSERT_EQ(m[0].columns, 2);
  for (int32_t i = 0; i < 1000; ++i) {
    EXPECT_NEAR(m[0].at(i, 0), 0.001 * i, 1e-12);
    EXPECT_EQ(m[0].at(i, 1), double(samples[size_t(i)]));
  }

  const std::string expected = rig.dir.file("expected.f32");
  WriteFileBytes(expected, std::string(reinterpret_cast<const char*>(samples.data()), 4000));
  if (qm::test::HavePythonModule("scipy")) {
    const std::string script = rig.dir.file("check.py");
    WriteFileBytes(script,
                   "import numpy, scipy.io\n"
                   "m = scipy.io.loadmat('" + path + "')\n"
                   "a = m['Trace_1_2_3_1']\n"
                   "assert a.shape == (1000, 2), a.shape\n"
                   "assert (abs(numpy.diff(a[:, 0]) - 0.001) < 1e-9).all()\n"
                   "e = numpy.fromfile('" + expected + "', dtype=numpy.float32)\n"
                   "assert (a[:, 1] == e.astype(numpy.float64)).all()\n");
    EXPECT_EQ(std::system((qm::test::Python() + " " + script).c_str()), 0);
  } else {
    std::fprintf(stderr, "python3 with scipy is not installed: no scipy read-back\n");
  }
  if (!qm::test::HaveOctave()) GTEST_SKIP() << "octave-cli is not installed";
  std::string out;
  const std::string program =
      "load('" + path + "'); x = Trace_1_2_3_1; f = fopen('" + expected + "');"
      "e = fread(f, Inf, 'float32'); fclose(f); "
      "assert(isequal(x(:, 2), e)); assert(max(abs(diff(x(:, 1)) - 0.001)) < 1e-9); "
      "printf('%d %d\\n', size(x));";
  const std::string errors = rig.dir.file("octave.err");
  EXPECT_EQ(qm::test::RunCapture("octave-cli --no-gui --quiet --eval " + qm::test::Quoted(program) +
                                     " 2>" + qm::test::Quoted(errors),
                                 out),
            0)
      << ReadFileBytes(errors);
  EXPECT_EQ(out, "1000 2\n") << ReadFileBytes(errors);
}

TEST_F(MatLabExportTest, ASweepGivesAMatrixPerShownTraceWithTheStimulusColumn) {
  Settings_Setup.ExportStimulus = true;
  double volts = -0.07;
  for (int32_t i = 1; i <= Entries_Tree(channel); ++i, volts += 0.05)
    static_cast<StimSegmentRecord*>(Get_Tree(channel, i))->Voltage = volts;
  SeriesRecord* series = MakeSeries(2);
  void* sweep = Get_Tree(series, 2);
  TraceRecord* second = Trace(sweep, 2);
  second->Hidden = 0;
  second->TimeOffset = 0.5;
  const std::vector<Matrix> m = Matrices(Export(sweep, "sweep.mat"));
  ASSERT_EQ(m.size(), 2u) << Error_ExpBase;
  EXPECT_EQ(m[0].name, "Trace_1_1_2_1");
  EXPECT_EQ(m[1].name, "Trace_1_1_2_2");
  void* stim = Get_Tree(tree.StimRoot, 1);
  for (const Matrix& x : m) {
    ASSERT_EQ(x.rows, 100);
    ASSERT_EQ(x.columns, 3);
  }
  for (int32_t i : {0, 35, 99}) {
    double amplitude = 0;
    char unit[9] = {};
    ASSERT_TRUE(IndexToAmplitude_StimDecode(Trace(sweep, 1), stim, 2, i, amplitude, unit));
    EXPECT_EQ(m[0].at(i, 2), amplitude);
    // Trace 1 of sweep 2 holds 3, 7 and 11; trace 2 holds -2, with its own time offset.
    EXPECT_EQ(m[0].at(i, 1), i < 30 ? 3 : i < 70 ? 7 : 11);
    EXPECT_EQ(m[1].at(i, 1), -2);
    EXPECT_NEAR(m[1].at(i, 0), 0.5 + 0.001 * i, 1e-12);
  }
  EXPECT_NE(m[0].at(0, 2), m[0].at(40, 2));
}

TEST_F(MatLabExportTest, AParametricTraceTakesItsPartnersSamplesAsX) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  TraceRecord* x = Trace(sweep, 1);
  TraceRecord* y = Trace(sweep, 2);
  y->Hidden = 0;
  x->Ordinary = y->Ordinary = 0;
  y->XTrace = x->TraceNumber;
  const std::vector<Matrix> m = Matrices(Export(sweep, "xy.mat"));
  ASSERT_EQ(m.size(), 1u) << Error_ExpBase;  // the X half is no matrix of its own
  EXPECT_EQ(m[0].name, "Trace_1_1_1_2");
  ASSERT_EQ(m[0].rows, 100);
  for (int32_t i : {0, 29, 30, 69, 70, 99}) {
    EXPECT_EQ(m[0].at(i, 0), i < 30 ? 2 : i < 70 ? 6 : 10);
    EXPECT_EQ(m[0].at(i, 1), -1);
  }
}

TEST_F(MatLabExportTest, FullSweepsTakeEveryPointPageByPage) {
  State_StimBase.MaxSamplePoints = 4000;
  SeriesRecord* series = MakeSeries(1);
  series->PageWidth = 2.5;
  void* sweep = Get_Tree(series, 1);
  std::vector<float> v(10000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(i) / 4 - 3;
  SetSamples(Trace(sweep, 1), v);
  Settings_Setup.StartTime = 0.25;
  Settings_Setup.EndTime = 0.5;
  for (void* target : {sweep, static_cast<void*>(Trace(sweep, 1))}) {
    State_StimBase.ExportFullSweeps = true;
    const std::vector<Matrix> m = Matrices(Export(target, "full.mat"));
    State_StimBase.ExportFullSweeps = false;
    ASSERT_EQ(m.size(), 1u) << Error_ExpBase;
    ASSERT_EQ(m[0].rows, 10000);
    bool exact = true;
    for (int32_t i = 0; i < 10000 && exact; ++i)
      exact = m[0].at(i, 1) == double(v[size_t(i)]) && std::fabs(m[0].at(i, 0) - 0.001 * i) < 1e-9;
    EXPECT_TRUE(exact);
    EXPECT_EQ(Settings_Setup.StartTime, 0.25);
    EXPECT_EQ(Settings_Setup.EndTime, 0.5);
    EXPECT_STREQ(Error_ExpBase, "");
  }
  // A parametric pair: both columns page through the sweep, each from its first page.
  TraceRecord* x = Trace(sweep, 1);
  TraceRecord* y = Trace(sweep, 2);
  std::vector<float> w(10000);
  for (size_t i = 0; i < w.size(); ++i) w[i] = -float(i);
  SetSamples(y, w);
  y->Hidden = 0;
  x->Ordinary = y->Ordinary = 0;
  y->XTrace = x->TraceNumber;
  State_StimBase.ExportFullSweeps = true;
  const std::vector<Matrix> m = Matrices(Export(sweep, "pair.mat"));
  State_StimBase.ExportFullSweeps = false;
  ASSERT_EQ(m.size(), 1u) << Error_ExpBase;
  ASSERT_EQ(m[0].rows, 10000);
  bool exact = true;
  for (int32_t i = 0; i < 10000 && exact; ++i)
    exact = m[0].at(i, 0) == double(v[size_t(i)]) && m[0].at(i, 1) == double(w[size_t(i)]);
  EXPECT_TRUE(exact);
}

TEST_F(MatLabExportTest, AStopOnItsSecondPageLeavesNoFileAndAReport) {
  State_StimBase.MaxSamplePoints = 4000;
  SeriesRecord* series = MakeSeries(1);
  series->PageWidth = 2.5;
  void* sweep = Get_Tree(series, 1);
  SetSamples(Trace(sweep, 1), std::vector<float>(10000, 1.0f));
  // The user stops the export on its second page.
  static int pages;
  pages = 0;
  qm::ExportHooks.aborted = [] { return ++pages >= 2; };
  State_StimBase.ExportFullSweeps = true;
  const std::vector<Matrix> m = Matrices(Export(Trace(sweep, 1), "stopped.mat"));
  State_StimBase.ExportFullSweeps = false;
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(std::filesystem::exists(rig.dir.file("stopped.mat")));
  EXPECT_STREQ(Error_ExpBase, "Problems generating MAT-file.");
  EXPECT_EQ(qm::AlertsShown().back(), "Problems generating MAT-file.");
}

TEST_F(MatLabExportTest, MarkedTargetsAndTraceBuffers) {
  SeriesRecord* series = MakeSeries(3);
  for (void* n = Trace(Get_Tree(series, 2), 1); n; n = GetParent_Tree(n)) SetMark_Tree(n, true);
  State_StimBase.MarkedOnly = State_StimBase.MarkedTargetsOnly = true;
  std::vector<Matrix> m = Matrices(Export(series, "marked.mat"));
  State_StimBase.MarkedOnly = State_StimBase.MarkedTargetsOnly = false;
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].name, "Trace_1_1_2_1");

  // A visible trace buffer adds a matrix named by its trace's label, made legal and unique.
  void* sweep = Get_Tree(series, 1);
  ShowAll();
  Select(Trace(sweep, 1));
  qm::SelectTraceBufferTarget(0, true);
  qm::TraceOperationTraceBuffer(1);
  TraceRecord* buffer = Trace_TraceBuffer(0);
  ASSERT_NE(buffer, nullptr);
  Assign_Strings(buffer->Label, "Trace_1_1_1_1");
  Settings_Setup.DrawKind[33] |= DrawShow_Display;
  ASSERT_TRUE(Visible_TraceBuffer(33));
  m = Matrices(Export(Trace(sweep, 1), "buffer.mat"));
  ASSERT_EQ(m.size(), 2u) << Error_ExpBase;
  EXPECT_EQ(m[0].name, "Trace_1_1_1_1");
  EXPECT_EQ(m[1].name, "Trace_1_1_1_1_2");
  ASSERT_EQ(m[1].rows, 100);
  for (int32_t i : {0, 50, 99}) EXPECT_EQ(m[1].at(i, 1), m[0].at(i, 1));
  Settings_Setup.DrawKind[33] &= uint16_t(~DrawShow_Display);
}

TEST_F(MatLabExportTest, WithoutTracesOnlyTheBuffersAndAFailedWriteKeepsTheEarlierFile) {
  SeriesRecord* series = MakeSeries(2);
  Settings_Setup.ExportSweep = false;
  Settings_Setup.ExportOnline = 1;
  // No analysis graph on and no buffer shown: nothing to write, refused without a file.
  EXPECT_EQ(Export(series, "none.mat"), "");
  EXPECT_FALSE(std::filesystem::exists(rig.dir.file("none.mat")));
  EXPECT_NE(std::string(Error_ExpBase).find("no analysis graph"), std::string::npos);
  pf::ResetResponder();  // the file answer the refused export did not ask for
  pf::SetScriptedResponses(true);
  Settings_Setup.ExportSweep = true;
  Settings_Setup.ExportOnline = 0;

  const std::string name = rig.dir.file("kept.mat");
  WriteFileBytes(name, "earlier export");
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  qm::ScriptChoiceAnswer(2);  // "Replace"
  EXPECT_EQ(Export(series, "kept.mat"), "earlier export");
  pf::ResetFileCalls();
  EXPECT_EQ(Error_ExpBase, "Problems generating MAT-file. \"" + name + "\": disk full");
  EXPECT_EQ(Count("Problems generating MAT-file."), 1);

  // A protocol's export never replaces a file unasked.
  const std::string cell = rig.dir.file("cell.mat");
  WriteFileBytes(cell, "earlier export");
  State_StimBase.ShowAlerts = false;
  ShowAll();
  Select(series);
  DoExport_Export();
  State_StimBase.ShowAlerts = true;
  EXPECT_EQ(ReadFileBytes(cell), "earlier export");
  EXPECT_STREQ(Error_ExpBase, ("Output file exists: " + cell).c_str());
}

// The fixture in a process of its own: a fork takes none of the toolkit's threads along, so a
// process that forks must not have drawn yet, and each step of the test below runs in a child.
struct MatLabExportRig : MatLabExportTest {
  using MatLabExportTest::Export;
  using MatLabExportTest::SetUp;
  using MatLabExportTest::TearDown;
  void TestBody() override {}
  // A sweep whose trace of 150,000 points makes a MAT-file of a few megabytes in full sweeps.
  void* LongSweep() {
    State_StimBase.MaxSamplePoints = 4000;
    scratch.assign(16 * 200000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    void* sweep = Get_Tree(MakeSeries(1), 1);
    SetSamples(Trace(sweep, 1), std::vector<float>(150000, 2.5f));
    State_StimBase.ExportFullSweeps = true;
    return sweep;
  }
};

// Runs the step in a child process with a rig of its own; the child's status.
int InChildRig(const std::function<void(MatLabExportRig&)>& step) {
  return qm::test::InChild([&] {
    MatLabExportRig rig;
    rig.SetUp();
    if (!::testing::Test::HasFatalFailure()) step(rig);
    rig.TearDown();
  });
}

// A program killed in the middle of an export leaves its partial temporary file beside the
// chosen one. The next export into that folder removes it; the file the killed export was to
// replace stays byte for byte as it was.
TEST(MatLabKilledExportTest, TheNextExportIntoTheFolderLeavesNoTemporaryFile) {
  qm::test::TempDir out, children;
  // The rigs' own folders go where this test removes them, also the killed one's.
  const qm::test::ScopedEnv tmp("TMPDIR", children.path());
  const std::string kept = out.file("kept.mat");
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
      if (e.path().filename().string().rfind(".qmsave-", 0) == 0) found.push_back(e.path());
    return found;
  };
  ASSERT_EQ(InChildRig([&](MatLabExportRig& rig) {
              ASSERT_GT(rig.Export(rig.LongSweep(), kept).size(), size_t(2) << 20) << Error_ExpBase;
            }),
            0);
  const std::string earlier = ReadFileBytes(kept);

  const int status = InChildRig([&](MatLabExportRig& rig) {
    void* sweep = rig.LongSweep();
    // Killed at the export's third write, as a crash or a kill -9 would end it.
    pf::WatchFileCalls([](pf::FileCall kind) {
      static int writes = 0;
      if (kind == pf::FileCall::Write && ++writes == 3) ::kill(::getpid(), SIGKILL);
    });
    qm::ScriptChoiceAnswer(2);  // "Replace"
    rig.Export(sweep, kept);
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GE(std::filesystem::file_size(left[0]), size_t(256) << 10);
  EXPECT_TRUE(ReadFileBytes(kept) == earlier);

  ASSERT_EQ(InChildRig([&](MatLabExportRig& rig) {
              EXPECT_FALSE(rig.Export(rig.LongSweep(), out.file("next.mat")).empty())
                  << Error_ExpBase;
            }),
            0);
  EXPECT_TRUE(temporaries().empty());
  EXPECT_TRUE(ReadFileBytes(kept) == earlier);
}
}  // namespace
