// A chirp sweep's spectrum traces in the exports. The spectrum traces (Phase, Admit(Y), Real(Y),
// Imag(Y)) lie on a frequency axis, which the oscilloscope's time pages do not measure: every
// export takes them whole, with their frequencies, beside the sweep's time traces. The files are
// read back by numpy, scipy and a plain text parse in Python and compared with the samples the
// data file holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ExpBase.h"
#include "Export.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "ReplayTreeFixture.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

constexpr int32_t kTimePoints = 1024;
constexpr double kDt = 1e-5;
constexpr int32_t kBins = 255;
constexpr double kF1 = 97.65625;  // the chirp's lowest frequency: 1 / (1,024 x 10 us)

struct Kind {
  int16_t number;
  const char* label;
  const char* yUnit;
};
// The spectrum kinds the issue names, as the chirp computation labels them.
constexpr Kind kKinds[] = {{22, "Phase", "\xA1"}, {23, "Admit(Y)", "S"}, {24, "Real(Y)", "S"},
                           {25, "Imag(Y)", "S"}};

class SpectrumExportTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    InitAllModules_Export();
    qm::ResetExportServices();
    pf::ResetFileCalls();
    SettingsRecord& s = Settings_Setup;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    s.ExportStimulus = false;
    s.ExportTime = 0;
    s.ASCIIHeaders = true;
    s.ScientUnits = true;
    Assign_Strings(s.ASCIISeparator, ",");
    s.IgorGraph = false;
    s.IgorLayout = false;
    s.IgorOneGraph = true;
    s.IgorOS = 0;
    s.OverlayAll = s.OverlaySweeps = s.OverlayTraces = s.OverlayPages = false;
    State_StimBase.ShowAlerts = true;
    scratch.assign(16 * 20000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    State_StimBase.MaxSamplePoints = 4096;  // the display holds a whole sweep
    python = qm::test::HavePythonModule("numpy");
    MakeChirpSweep();
  }
  void TearDown() override {
    State_StimBase.ExportFullSweeps = false;
    pf::ResetFileCalls();
    qm::ResetExportServices();
    InitModule_ExpBase();
    ReplayTreeFixture::TearDown();
  }

  // A chirp sweep as a recording stores it: the current, 1,024 points at 10 us, then the
  // spectrum traces of 255 points, whose point i lies at (i + 1) x 97.65625 Hz (X-start and
  // X-interval the lowest frequency, "Hz", the X-start used as the axis' own).
  void MakeChirpSweep() {
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    Assign_Strings(series->Label, "Chirp");
    series->PageWidth = kTimePoints * kDt;
    ASSERT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    sweep->StimCount = 1;
    series->NumberSweeps = 1;
    auto add = [&](int32_t number, int32_t points, double xi) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, number));
      t->TraceCount = number;
      t->AdcChannel = 1;
      t->DAChannel = 1;
      t->XInterval = xi;
      t->YRange = 1;
      t->DataFormat = 2;
      std::vector<float> v(static_cast<size_t>(points));
      for (int32_t i = 0; i < points; ++i)
        v[size_t(i)] = number == 1 ? float(1e-10 * std::sin(0.05 * i))
                                   : float((number * 1.37 + std::cos(0.11 * i) / (i + 3)) *
                                           (number == 2 ? 30.0 : 1e-8));
      held.push_back(v);
      t->DataBuffer = held.back().data();
      t->DataPoints = t->LoadedPoints = points;
      EXPECT_TRUE(StoreTrace_DataFile(t, false, false, true));
      t->DataBuffer = nullptr;
      t->LoadedPoints = 0;
      return t;
    };
    TraceRecord* current = add(1, kTimePoints, kDt);
    Assign_Strings(current->Label, "I-mon");
    Assign_Strings(current->XUnit, "s");
    Assign_Strings(current->YUnit, "A");
    for (int32_t k = 0; k < 4; ++k) {
      TraceRecord* t = add(k + 2, kBins, kF1);
      t->XStart = kF1;
      t->OwnXAxis = true;
      t->TimeOffset = 0;
      t->ZeroData = 0;
      t->SourceKind = 4;
      t->SourceNumber = kKinds[k].number;
      t->DataKind |= 1u << 2;
      Assign_Strings(t->Label, kKinds[k].label);
      Assign_Strings(t->XUnit, "Hz");
      Assign_Strings(t->YUnit, kKinds[k].yUnit);
      spectra.push_back(t);
    }
    ShowAll();
    // The stored samples, for the readers.
    for (int32_t n = 1; n <= 5; ++n) {
      const std::vector<float> v = Stored(Trace(sweep, n));
      WriteFileBytes(Expected(n), std::string(reinterpret_cast<const char*>(v.data()),
                                              v.size() * sizeof(float)));
    }
  }
  std::string Expected(int32_t n) { return rig.dir.file("trace" + std::to_string(n) + ".f32"); }

  // Exports the target into the file of that name, chosen in the save dialog.
  std::string Export(void* target, const std::string& name) {
    Select(target);
    const std::string path = rig.dir.file(name);
    std::filesystem::remove(path);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
    DoExport_Export();
    EXPECT_STREQ(Error_ExpBase, "") << name;
    EXPECT_TRUE(std::filesystem::exists(path)) << name;
    return path;
  }
  // Runs the Python check, given the lines after the common head; FALSE when it failed.
  bool Check(const std::string& name, const std::string& body) {
    const std::string script = rig.dir.file(name + ".py");
    std::string head =
        "import sys, numpy\n"
        "F1 = " + std::to_string(kF1) + "\n"
        "def stored(n):\n"
        "    return numpy.fromfile('" + rig.dir.file("trace") + "%d.f32' % n, dtype=numpy.float32)\n"
        "def same_spectrum(n, x, y):\n"
        "    e = stored(n)\n"
        "    assert len(y) == len(e) == " + std::to_string(kBins) + ", (n, len(y))\n"
        "    assert numpy.allclose(x, (numpy.arange(len(e)) + 1) * F1, rtol=1e-9, atol=0), (n, x[:3])\n"
        "    assert (numpy.float32(y) == e).all(), (n, y[:3], e[:3])\n";
    WriteFileBytes(script, head + body);
    std::string out;
    const int status =
        qm::test::RunCapture(qm::test::Python() + " " + qm::test::Quoted(script) + " 2>&1", out);
    EXPECT_EQ(status, 0) << name << ":\n" << out;
    return status == 0;
  }

  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  std::vector<TraceRecord*> spectra;
  bool python = false;
};

// The ASCII export of the sweep (one page, and whole sweeps page by page) and of each spectrum
// trace as its own target: every spectrum point with its frequency, the time trace beside them
// unchanged, and blank fields below the spectrum's last point.
TEST_F(SpectrumExportTest, AsciiExportsWriteEverySpectrumPointWithItsFrequency) {
  if (!python) GTEST_SKIP() << "python3 with numpy is not installed";
  const std::string parse =
      "def blocks(path):\n"
      "    rows, out = None, []\n"
      "    for line in open(path, encoding='utf-8'):\n"
      "        line = line.rstrip('\\n')\n"
      "        if line.startswith('\"Index\"'):\n"
      "            rows = []\n"
      "            out.append(rows)\n"
      "        elif rows is not None and line.strip():\n"
      "            rows.append([f.strip() for f in line.split(',')])\n"
      "        elif rows is not None:\n"
      "            rows = None\n"
      "    return out\n"
      "def column(rows, c):\n"
      "    return numpy.array([float(r[c]) for r in rows if r[c] != ''])\n";
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full sweeps" : "one page");
    State_StimBase.ExportFullSweeps = full;
    const std::string path = Export(sweep, full ? "full.asc" : "sweep.asc");
    EXPECT_TRUE(Check(full ? "full" : "sweep",
                      parse +
                          "b = blocks('" + path + "')\n"
                          "assert len(b) == 1, len(b)\n"
                          "rows = b[0]\n"
                          "assert len(rows) == 1024, len(rows)\n"
                          "t = column(rows, 1)\n"
                          "assert numpy.allclose(t, numpy.arange(1024) * 1e-5, rtol=1e-9, atol=1e-15)\n"
                          "assert (numpy.float32(column(rows, 2)) == stored(1)).all()\n"
                          "for n in range(2, 6):\n"
                          "    same_spectrum(n, column(rows, 2 * n - 1), column(rows, 2 * n))\n"
                          "    assert all(r[2 * n] == '' for r in rows[255:])\n"));
  }
  State_StimBase.ExportFullSweeps = false;
  for (TraceRecord* t : spectra) {
    const int32_t n = GetEntry_Tree(t);
    SCOPED_TRACE(n);
    const std::string path = Export(t, "trace" + std::to_string(n) + ".asc");
    EXPECT_TRUE(Check("trace" + std::to_string(n),
                      parse + "b = blocks('" + path + "')\n"
                              "assert len(b) == 1 and len(b[0]) == 255, [len(r) for r in b]\n"
                              "same_spectrum(" + std::to_string(n) +
                          ", column(b[0], 1), column(b[0], 2))\n"));
    EXPECT_NE(ReadFileBytes(path).find("\"Frequency[Hz]\""), std::string::npos);
  }
}

// The MATLAB export of the sweep: a 255 x 2 matrix per spectrum trace, frequencies and values,
// read by scipy; the current's matrix keeps its 1,024 rows.
TEST_F(SpectrumExportTest, MatlabMatricesHoldTheSpectraReadByScipy) {
  if (!qm::test::HavePythonModule("scipy")) GTEST_SKIP() << "python3 with scipy is not installed";
  Settings_Setup.ExportTarget = 2;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full sweeps" : "one page");
    State_StimBase.ExportFullSweeps = full;
    const std::string path = Export(sweep, full ? "full.mat" : "sweep.mat");
    EXPECT_TRUE(Check(full ? "fullmat" : "mat",
                      "import scipy.io\n"
                      "m = scipy.io.loadmat('" + path + "')\n"
                      "a = m['Trace_1_1_1_1']\n"
                      "assert a.shape == (1024, 2), a.shape\n"
                      "assert (a[:, 1] == stored(1).astype(numpy.float64)).all()\n"
                      "for n in range(2, 6):\n"
                      "    a = m['Trace_1_1_1_%d' % n]\n"
                      "    assert a.shape == (255, 2), (n, a.shape)\n"
                      "    same_spectrum(n, a[:, 0], a[:, 1])\n"));
  }
}

// The Igor text export of the sweep: a text wave per spectrum trace holding its values and
// scaled from the lowest frequency in steps of it, in "Hz"; the same in a binary wave's own
// header.
TEST_F(SpectrumExportTest, IgorWavesHoldTheSpectraOnTheirFrequencyAxis) {
  if (!python) GTEST_SKIP() << "python3 with numpy is not installed";
  Settings_Setup.ExportTarget = 1;
  Settings_Setup.IgorMode = 2;  // text waves
  const std::string path = Export(sweep, "sweep.itx");
  EXPECT_TRUE(Check("itx",
                    "waves, scale, name, values = {}, {}, None, None\n"
                    "for line in open('" + path + "', encoding='mac_roman'):\n"
                    "    line = line.strip()\n"
                    "    if line.startswith('WAVES '):\n"
                    "        name = line.split()[1]\n"
                    "    elif line == 'BEGIN':\n"
                    "        values = []\n"
                    "    elif line == 'END':\n"
                    "        waves[name], values = numpy.array(values), None\n"
                    "    elif values is not None:\n"
                    "        values.append(float(line))\n"
                    "    elif line.startswith('X SetScale/P x,'):\n"
                    "        head, wave = line[len('X SetScale/P x,'):].rsplit(',', 1)\n"
                    "        x0, dx, unit = [f.strip() for f in head.split(',')]\n"
                    "        scale[wave.strip()] = (float(x0), float(dx), unit)\n"
                    "assert (numpy.float32(waves['sweep_1_1_1_1']) == stored(1)).all()\n"
                    "assert scale['sweep_1_1_1_1'] == (0.0, 1e-05, '\"s\"'), scale['sweep_1_1_1_1']\n"
                    "for n in range(2, 6):\n"
                    "    w = 'sweep_1_1_1_%d' % n\n"
                    "    x0, dx, unit = scale[w]\n"
                    "    assert unit == '\"Hz\"', unit\n"
                    "    same_spectrum(n, x0 + dx * numpy.arange(len(waves[w])), waves[w])\n"));

  Settings_Setup.IgorMode = 1;  // binary waves
  const std::string bin = Export(spectra[1], "spectrum.itx");
  EXPECT_NE(ReadFileBytes(bin).find("X SetScale/P x, 9.765625000E+01,  9.765625000E+01,\"Hz\", "),
            std::string::npos)
      << ReadFileBytes(bin);
  if (!qm::test::HaveIbwReader()) GTEST_SKIP() << "no reader of binary waves";
  qm::test::IbwFields f = qm::test::ReadIbw(rig.dir.file("spectrum_Waves/spectrum_1_1_1_3.ibw"));
  EXPECT_EQ(f.count("error"), 0u) << f["error"];
  EXPECT_DOUBLE_EQ(std::strtod(f["hsB"].c_str(), nullptr), kF1);
  EXPECT_DOUBLE_EQ(std::strtod(f["hsA"].c_str(), nullptr), kF1);
  const std::vector<double> data = qm::test::JsonNumbers(f["data"]);
  const std::vector<float> stored = Stored(spectra[1]);
  ASSERT_EQ(data.size(), stored.size());
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(float(data[i]), stored[i]) << i;
}

}  // namespace
