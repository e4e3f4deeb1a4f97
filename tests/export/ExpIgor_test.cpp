// The Igor text export through the dispatcher on a stored data tree shown in the oscilloscope:
// the command file checked line by line by a small reader of the Igor text format, the binary
// waves read back by the independent wave reader, names, graphs, layouts, raw-data loading,
// markers, stimulus waves, refusals and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Decode.h"
#include "Display.h"
#include "ExpBase.h"
#include "ExpIgor.h"
#include "Export.h"
#include "ExportReaders.h"
#include "ExportTreeFixture.h"
#include "FileCalls.h"
#include "MarkerProcs.h"
#include "ReplayTreeFixture.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// ---- a reader of Igor text files ---------------------------------------------------------------
// An Igor text file is the line "IGOR", then data blocks ("WAVES" names, "BEGIN", one line of
// numbers per point, "END") and command lines "X " + an Igor command. Strings in commands stand
// between double quotes; a backslash inside takes the next character with it.

// The strings of a command line, unescaped; FALSE when a string does not close on its line or a
// control character stands in the line.
bool Strings(const std::string& line, std::vector<std::string>& strings) {
  strings.clear();
  bool inside = false;
  std::string s;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (!inside) {
      if (c == '"') inside = true, s.clear();
      continue;
    }
    if (c == '\\') {
      if (++i >= line.size()) return false;
      const char e = line[i];
      s += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'l' || e == 'n' ? '\n' : e;
    } else if (c == '"') {
      inside = false;
      strings.push_back(s);
    } else {
      s += c;
    }
  }
  return !inside;
}

// The command words this export writes.
const char* const kCommands[] = {"NewPath ",   "LoadWave/",    "Rename ",   "GBLoadWave ",
                                 "KillWaves ", "SetScale",     "Display ",  "DoWindow/",
                                 "SetAxis",    "ModifyGraph ", "TextBox/",  "AppendToGraph",
                                 "Tag/",       "NewLayout",    "AppendLayoutObject ",
                                 "ModifyLayout "};

// A wave name: a letter, then letters, digits and "_".
bool IsName(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool IsNumbers(const std::string& line) {
  std::istringstream in(line);
  int n = 0;
  for (std::string word; in >> word; ++n) {
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    if (*end) return false;
  }
  return n == 1 || n == 2;
}

// Checks every line of the file; the text waves' values by name.
struct IgorText {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::vector<double>>> waves;
  std::string fault;  // the first line that is none this export defines

  explicit IgorText(const std::string& text) : lines(Lines(text)) {
    if (lines.empty() || lines[0] != "IGOR") fault = "no IGOR line";
    std::vector<std::string> block;
    bool data = false, awaitBegin = false;
    for (size_t i = 1; i < lines.size() && fault.empty(); ++i) {
      const std::string& l = lines[i];
      std::vector<std::string> strings;
      if (data) {
        if (l == "END") {
          data = false;
        } else if (IsNumbers(l)) {
          std::istringstream in(l);
          double v = 0;
          for (size_t k = 0; in >> v && k < block.size(); ++k)
            waves[waves.size() - block.size() + k].second.push_back(v);
        } else {
          fault = l;
        }
      } else if (awaitBegin) {
        if (l != "BEGIN") fault = l;
        awaitBegin = false;
        data = true;
      } else if (l.rfind("WAVES ", 0) == 0) {
        std::istringstream in(l.substr(6));
        block.clear();
        for (std::string name; in >> name;) {
          if (!IsName(name)) fault = l;
          block.push_back(name);
          waves.push_back({name, {}});
        }
        awaitBegin = true;
      } else if (l.empty()) {
      } else if (l.rfind("X ", 0) == 0) {
        bool known = false;
        for (const char* c : kCommands) known = known || l.compare(2, std::strlen(c), c) == 0;
        // A wave's correction: "X w = w + value" or "X w = w + ORLUwave0".
        std::istringstream in(l.substr(2));
        std::string a, eq, b, plus, value;
        if (in >> a >> eq >> b >> plus >> value && IsName(a) && eq == "=" && a == b && plus == "+")
          known = true;
        if (!known || !Strings(l, strings)) fault = l;
      } else {
        fault = l;
      }
    }
    if (fault.empty() && (data || awaitBegin)) fault = "unclosed data block";
  }
  const std::vector<double>* Wave(const std::string& name) const {
    for (const auto& w : waves)
      if (w.first == name) return &w.second;
    return nullptr;
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  // The lines that begin with the text.
  std::vector<std::string> Starting(const std::string& head) const {
    std::vector<std::string> found;
    for (const std::string& l : lines)
      if (l.rfind(head, 0) == 0) found.push_back(l);
    return found;
  }
  size_t IndexOf(const std::string& line) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return i;
    return lines.size();
  }
};

// A real as the export writes it.
std::string Real(double v) {
  char text[40] = {};
  Scientific_Decode(v, text, 16);
  return text;
}

class IgorExportTest : public qm::test::ExportTreeFixture {
 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    SettingsRecord& s = Settings_Setup;
    s.ExportTarget = 1;
    s.IgorMode = 1;
    s.IgorGraph = true;
    s.IgorLayout = false;
    s.IgorOneGraph = true;
    s.IgorOS = 0;
    s.GraphsPerPage = 10;
    s.GridMode = 0;
    s.OverlayAll = s.OverlaySweeps = s.OverlayTraces = s.OverlayPages = false;
    savedEnd = LineEndMode_IOBase;
    LineEndMode_IOBase = 2;
    qm::ConsoleAlertLines().clear();
    reader = qm::test::HaveIbwReader();
  }
  void TearDown() override {
    InitModule_ExpIgor();
    LineEndMode_IOBase = savedEnd;
    ExportTreeFixture::TearDown();
  }
  // Exports the target into the file of that name, chosen in the save dialog.
  // Answers queued after the file choice answer the dialogs that follow it.
  IgorText Export(void* target, const std::string& name,
                  const std::vector<pf::ScriptedAnswer>& answers = {}) {
    ShowAll();
    Select(target);
    output = rig.dir.file(name);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, output));
    for (const pf::ScriptedAnswer& a : answers) pf::QueueAnswer(a);
    DoExport_Export();
    IgorText text(std::filesystem::exists(output) ? ReadFileBytes(output) : std::string());
    return text;
  }
  std::string Folder(const std::string& body) { return rig.dir.file(body + "_Waves"); }
  // The samples of a binary wave as the independent reader gets them; empty without python.
  std::vector<double> IbwData(const std::string& file, std::string* name = nullptr,
                              double* xStart = nullptr, double* xStep = nullptr) {
    if (!reader) return {};
    qm::test::IbwFields f = qm::test::ReadIbw(file);
    EXPECT_EQ(f.count("error"), 0u) << file << ": " << f["error"];
    EXPECT_EQ(f["version"], "2");
    EXPECT_EQ(f["checksum_ok"], "true");
    EXPECT_EQ(f["trailing_bytes"], "0");
    if (name) *name = qm::test::JsonText(f["bname"]);
    if (xStart) *xStart = std::strtod(f["hsB"].c_str(), nullptr);
    if (xStep) *xStep = std::strtod(f["hsA"].c_str(), nullptr);
    return qm::test::JsonNumbers(f["data"]);
  }
  // Opens the export file at file for lines written directly.
  bool OpenTestOutput(const std::string& file) {
    Assign_Strings(FileName_ExpBase, std::string_view(file));
    WritingOK_ExpBase = true;
    return OpenFile_ExpBase(ReadMode_IOBase);
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : qm::ConsoleAlertLines()) n += l.find(line) != std::string::npos;
    return n;
  }

  // A further trace of the sweep, a copy of its first with the next trace number.
  TraceRecord* AddTrace(SweepRecord* sweep) {
    const int32_t n = Entries_Tree(sweep) + 1;
    TraceRecord* t = nullptr;
    EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, n));
    if (!t) return nullptr;
    const TraceRecord& first = *Trace(sweep, 1);
    t->TraceCount = n;
    t->AdcChannel = first.AdcChannel;
    t->DAChannel = first.DAChannel;
    t->XInterval = first.XInterval;
    t->YRange = 1;
    t->DataFormat = first.DataFormat;
    Assign_Strings(t->YUnit, first.YUnit);
    Assign_Strings(t->XUnit, first.XUnit);
    t->DataPoints = 0;
    SetSamples(t, Stored(&first));
    return t;
  }

  std::string output;  // the export file
  LineEndMode savedEnd = 2;
  bool reader = false;
};


TEST_F(IgorExportTest, NamesBinaryWavesAndTheirLinesReadBackBitForBit) {
  MakeSeries(1);
  SeriesRecord* series = MakeSeries(3);
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 3));
  AddTrace(sweep);
  TraceRecord* trace = AddTrace(sweep);
  ASSERT_NE(trace, nullptr);
  Assign_Strings(trace->Label, "I4");
  std::vector<float> samples(1000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(0.01 * double(i)) * 1e-9);
  SetSamples(trace, samples);
  series->PageWidth = 1.0;
  const IgorText f = Export(trace, "MyExperiment.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_STREQ(Error_ExpBase, "");
  const std::string folder = Folder("MyExperiment");
  std::string colon = folder.substr(1);
  for (char& c : colon)
    if (c == '/') c = ':';
  const std::vector<std::string> expected = {
      "IGOR",
      "X NewPath /O/M=\"Select Data File Folder:\" MyExperiment_Path \"" + colon + ":\"",
      "",
      "X LoadWave/O/H/P=MyExperiment_Path \"MyExperiment_1_2_3_4.ibw\"",
      "X Rename MyEx_1_2_3_4, MyExperiment_1_2_3_4",
      "X SetScale/P x, 0.000000000E+00,  1.000000000E-03,\"s\", MyExperiment_1_2_3_4",
      "X SetScale y,0,0,\"A\", MyExperiment_1_2_3_4",
      "X Display /W=(60,46,460,246) MyExperiment_1_2_3_4 as \"cell_1_2_3_4\"",
      "X DoWindow/C MyExperiment_1_2_3_4g",
      "X SetAxis bottom, " + Real(0) + ", " + Real(1) + "; SetAxis left, " +
          Real(State_StimBase.DisplayTraces[4].YBottom) + ", " +
          Real(State_StimBase.DisplayTraces[4].YTop),
      "X TextBox/N=MyExperiment_1_2_3_4gL1/F=0/A=LT/Y=0 \"cell_1_2_3_4\"",
      "X ModifyGraph rgb(MyExperiment_1_2_3_4)=(" +
          std::to_string(Settings_Setup.TraceRGB[4].red) + "," +
          std::to_string(Settings_Setup.TraceRGB[4].green) + "," +
          std::to_string(Settings_Setup.TraceRGB[4].blue) + ")",
      "X SetAxis/A ",
      ""};
  EXPECT_EQ(f.lines, expected);
  std::string name;
  const std::vector<double> data = IbwData(folder + "/MyExperiment_1_2_3_4.ibw", &name);
  if (reader) {
    EXPECT_EQ(name, "MyEx_1_2_3_4");
    ASSERT_EQ(data.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(data[i], double(samples[i])) << i;
  }

  // A file body of 4 characters or fewer is the stored name itself: no renaming.
  const IgorText g = Export(trace, "Expt.itx");
  EXPECT_TRUE(g.Has("X LoadWave/O/H/P=Expt_Path \"Expt_1_2_3_4.ibw\"")) << g.fault;
  EXPECT_TRUE(g.Starting("X Rename").empty());
  IbwData(Folder("Expt") + "/Expt_1_2_3_4.ibw", &name);
  if (reader) {
    EXPECT_EQ(name, "Expt_1_2_3_4");
  }

  // A name that Igor would not take is made legal and cut; the folder keeps the file's name.
  const IgorText h = Export(trace, "2010-05-07 cell A.itx");
  EXPECT_EQ(h.fault, "");
  ASSERT_GE(h.lines.size(), 2u);
  EXPECT_EQ(h.lines[1].find("X NewPath /O/M=\"Select Data File Folder:\" W2010_05_07_cell_Path "),
            0u);
  EXPECT_NE(h.lines[1].find(":2010-05-07 cell A_Waves:\""), std::string::npos) << h.lines[1];
  EXPECT_TRUE(h.Has("X Rename W201_1_2_3_4, W2010_05_07_cell_1_2_3_4"));
  EXPECT_TRUE(std::filesystem::exists(Folder("2010-05-07 cell A") + "/W2010_05_07_cell_1_2_3_4.ibw"));
}

// A binary wave loaded on its own, without the text file's scale line, keeps its trace's start
// time: the wave's own header holds the same X start and step as the scale line.
TEST_F(IgorExportTest, ABinaryWaveStartsAtItsTracesStartTime) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  TraceRecord* trace = Trace(sweep, 1);
  trace->TimeOffset = 0.002;
  std::vector<float> v(100);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(i);
  SetSamples(trace, v);
  const IgorText f = Export(trace, "start.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_TRUE(f.Has("X SetScale/P x, 2.000000000E-03,  1.000000000E-03,\"s\", start_1_1_1_1"));
  double xStart = -1, xStep = -1;
  const std::vector<double> data =
      IbwData(Folder("start") + "/start_1_1_1_1.ibw", nullptr, &xStart, &xStep);
  if (!reader) GTEST_SKIP() << "python3 is needed to read the wave back";
  EXPECT_EQ(data.size(), v.size());
  EXPECT_DOUBLE_EQ(xStart, 0.002);
  EXPECT_DOUBLE_EQ(xStep, 1e-3);
}

// The file body is cut to 16 characters; a number the cut would split, or a run of numbers
// (a date) the cut would end early, is dropped whole, so that no part of it reads as the tree
// indices that follow.
TEST_F(IgorExportTest, TheCutFileBodyNeverEndsInPartOfANumber) {
  SeriesRecord* series = MakeSeries(1);
  TraceRecord* trace = Trace(Get_Tree(series, 1), 1);
  SetSamples(trace, std::vector<float>(100, 1.0f));
  const struct {
    const char* file;
    const char* wave;
  } cases[] = {
      {"Username_2026_12_15_001.itx", "Username_1_1_1_1"},
      {"Experiment_000123456.itx", "Experiment_1_1_1_1"},
      {"Username_2026_12_x.itx", "Username_2026_12_1_1_1_1"},  // the run ends before the cut
      {"Short_2026_12_15.itx", "Short_2026_12_15_1_1_1_1"},    // nothing cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const IgorText f = Export(trace, c.file);
    EXPECT_EQ(f.fault, "");
    ASSERT_EQ(f.Starting("X LoadWave").size(), 1u);
    EXPECT_NE(f.Starting("X LoadWave").front().find(std::string("\"") + c.wave + ".ibw\""),
              std::string::npos)
        << f.Starting("X LoadWave").front();
  }
}

TEST_F(IgorExportTest, FullSweepsAsOneWavePerTraceOrAWavePerPage) {
  State_StimBase.MaxSamplePoints = 4000;
  SeriesRecord* series = MakeSeries(1);
  series->PageWidth = 2.5;
  void* sweep = Get_Tree(series, 1);
  std::vector<float> v(10000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(i) / 4 - 3 + 1e-4f * float(i % 7);
  SetSamples(Trace(sweep, 1), v);
  Settings_Setup.StartTime = 0.25;
  Settings_Setup.EndTime = 0.5;

  // Binary waves: the pages appended to one file, one graph after the last page.
  State_StimBase.ExportFullSweeps = true;
  IgorText f = Export(sweep, "full.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_EQ(f.Starting("X LoadWave").size(), 1u);
  EXPECT_EQ(f.Starting("X Display").size(), 1u);
  EXPECT_TRUE(f.Has("X SetScale/P x, 0.000000000E+00,  1.000000000E-03,\"s\", full_1_1_1_1"));
  // One wave over all pages sets only its left axis range.
  EXPECT_EQ(f.Starting("X SetAxis left,").size(), 1u);
  const std::vector<double> data = IbwData(Folder("full") + "/full_1_1_1_1.ibw");
  if (reader) {
    ASSERT_EQ(data.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(data[i], double(v[i])) << i;
  }
  // The X window went back to what it was.
  EXPECT_EQ(Settings_Setup.StartTime, 0.25);
  EXPECT_EQ(Settings_Setup.EndTime, 0.5);

  // Text waves: one block over all pages.
  Settings_Setup.IgorMode = 2;
  f = Export(Trace(sweep, 1), "fulltext.itx");
  EXPECT_EQ(f.fault, "");
  ASSERT_EQ(f.waves.size(), 1u);
  ASSERT_EQ(f.waves[0].second.size(), v.size());
  for (size_t i = 0; i < v.size(); ++i)
    ASSERT_NEAR(f.waves[0].second[i], v[i], 1e-9 * std::fabs(v[i]) + 1e-12) << i;

  // A wave per page, named with its page number, each page in a graph of its own; the sweep's
  // traces share it, whatever the overlays were.
  Settings_Setup.IgorOneGraph = false;
  Settings_Setup.OverlayAll = Settings_Setup.OverlaySweeps = Settings_Setup.OverlayTraces = true;
  f = Export(sweep, "pages.itx");
  EXPECT_EQ(f.fault, "");
  ASSERT_GE(f.waves.size(), 3u);
  double points = 0;
  for (size_t k = 0; k < f.waves.size(); ++k) {
    EXPECT_EQ(f.waves[k].first, "pages_1_1_1_1p" + std::to_string(k + 1));
    points += double(f.waves[k].second.size());
  }
  EXPECT_GE(points, 10000);
  EXPECT_EQ(f.waves[0].second[0], -3);
  EXPECT_EQ(f.Starting("X Display").size(), f.waves.size());
  EXPECT_TRUE(f.Has("X DoWindow/C pages_1_1_1p2g"));
  // The overlays went back to what they were.
  EXPECT_TRUE(Settings_Setup.OverlayAll);
  EXPECT_TRUE(Settings_Setup.OverlaySweeps);
  State_StimBase.ExportFullSweeps = false;
}

TEST_F(IgorExportTest, GraphsFollowTheOscilloscopesOverlaysAndAxes) {
  // The window positions cascade.
  const std::vector<std::pair<int32_t, std::string>> positions = {
      {0, "/W=(60,46,460,246) "}, {20, "/W=(78,46,478,246) "}, {21, "/W=(96,64,496,264) "}};
  for (const auto& [n, text] : positions) {
    Work_ExpBase[0] = '\0';
    WindowCounter_ExpBase = n;
    NextWindowPos_ExpIgor();
    EXPECT_EQ(std::string(Work_ExpBase), text);
    EXPECT_EQ(WindowCounter_ExpBase, n + 1);
  }

  SeriesRecord* series = MakeSeries(2);
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  TraceRecord* v = Trace(sweep, 2);
  v->Hidden = 0;
  Assign_Strings(v->YUnit, "V");
  Assign_Strings(v->XUnit, "s");
  AddTrace(sweep);
  TraceRecord* fourth = AddTrace(sweep);
  ASSERT_NE(fourth, nullptr);
  Assign_Strings(fourth->YUnit, "mV");
  Settings_Setup.OverlayTraces = true;
  Settings_Setup.GridMode = 1;
  IgorText f = Export(sweep, "axes.itx");
  EXPECT_EQ(f.fault, "");
  const std::vector<std::string> displays = f.Starting("X Display");
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0], "X Display /W=(60,46,460,246) axes_1_1_1_1 as \"cell_1_1_1\"");
  EXPECT_TRUE(f.Has("X DoWindow/C axes_1_1_1g"));
  EXPECT_TRUE(f.Has("X ModifyGraph grid(bottom)=2"));
  const size_t right = f.IndexOf("X AppendToGraph/W=axes_1_1_1g/R axes_1_1_1_2");
  ASSERT_LT(right, f.lines.size());
  const DisplayTraceSlot& slot2 = State_StimBase.DisplayTraces[2];
  EXPECT_EQ(f.lines[right + 1],
            "X SetAxis right, " + Real(slot2.YBottom) + ", " + Real(slot2.YTop));
  EXPECT_TRUE(f.Has("X AppendToGraph/W=axes_1_1_1g axes_1_1_1_3"));
  // A third unit goes to no axis of its own: appended on the left.
  EXPECT_TRUE(f.Has("X AppendToGraph/W=axes_1_1_1g axes_1_1_1_4"));
  EXPECT_EQ(f.Starting("X SetAxis right").size(), 1u);

  // Without overlaid traces every trace opens its own graph.
  Settings_Setup.OverlayTraces = false;
  f = Export(sweep, "each.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_EQ(f.Starting("X Display").size(), 4u);
  for (int k = 1; k <= 4; ++k)
    EXPECT_TRUE(f.Has("X DoWindow/C each_1_1_1_" + std::to_string(k) + "g")) << k;
  EXPECT_TRUE(f.Starting("X AppendToGraph").empty());

  // Overlaid sweeps of a series share the series' graph.
  Settings_Setup.OverlayTraces = true;
  Settings_Setup.OverlaySweeps = true;
  for (int32_t j = 3; j <= 4; ++j) Trace(sweep, j)->Hidden = 1;
  v->Hidden = 1;
  f = Export(series, "series.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_EQ(f.Starting("X Display").size(), 1u);
  EXPECT_TRUE(f.Has("X DoWindow/C series_1_1g"));
  EXPECT_TRUE(f.Has("X AppendToGraph/W=series_1_1g series_1_1_2_1"));

  // Without graphs: data and scale lines only.
  Settings_Setup.IgorGraph = false;
  f = Export(series, "plain.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_TRUE(f.Starting("X Display").empty());
  EXPECT_TRUE(f.Starting("X ModifyGraph").empty());
  EXPECT_EQ(f.Starting("X SetScale").size(), 4u);
}

TEST_F(IgorExportTest, TheLineStyleOfAWave) {
  const RGBColor c{1, 2, 3};
  const std::vector<std::tuple<uint8_t, int32_t, bool, bool, int32_t, std::string>> cases = {
      {0, 0, true, true, 50, "X ModifyGraph mode(w)=4, marker(w)=8,rgb(w)=(1,2,3)"},
      {0, 0, true, true, 5000, "X ModifyGraph rgb(w)=(1,2,3)"},
      {3, 4, false, true, 50, "X ModifyGraph mode(w)=3, marker(w)=7,msize(w)=4,rgb(w)=(1,2,3)"},
      {2, 0, false, false, 99, "X ModifyGraph mode(w)=3, marker(w)=2,rgb(w)=(1,2,3)"},
      {1, 0, true, false, 50, "X ModifyGraph rgb(w)=(1,2,3)"},
      {6, 2, true, true, 10, "X ModifyGraph mode(w)=2,msize(w)=2,rgb(w)=(1,2,3)"},
  };
  for (const auto& [kind, size, line, markers, points, text] : cases) {
    const std::string file = rig.dir.file("style.txt");
    ASSERT_TRUE(OpenTestOutput(file));
    AppendMarkerAndColor_ExpIgor("w", kind, c, size, line, markers, points);
    CloseFile_ExpBase(true);
    EXPECT_EQ(Lines(ReadFileBytes(file)), std::vector<std::string>{text}) << int(kind);
  }
}

TEST_F(IgorExportTest, RawDataLoadsTheStoredSamplesWhereIgorCanReadThem) {
  Settings_Setup.IgorMode = 0;
  Settings_Setup.SubRefSeries = Settings_Setup.SubTBuffers = false;
  for (double& b : Settings_Setup.DigBandwidth) b = 0;
  Settings_Setup.SubtractZero = false;
  SeriesRecord* series = MakeSeries(1);
  TraceRecord* trace = Trace(Get_Tree(series, 1), 1);
  std::vector<float> samples(100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i) * 0.5f - 7;
  SetSamples(trace, samples);
  IgorText f = Export(trace, "rawdata.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_FALSE(std::filesystem::exists(Folder("rawdata")));
  const std::string folder = rig.dir.file("");
  std::string colon = folder.substr(1);
  for (char& c : colon)
    if (c == '/') c = ':';
  if (colon.back() != ':') colon += ':';
  ASSERT_GE(f.lines.size(), 5u);
  EXPECT_EQ(f.lines[1], "X NewPath /O/M=\"Select Data File Folder:\" rawdata_Path \"" + colon + "\"");
  const std::string load = "X GBLoadWave /B/O/N=ORLUwave/T={2,2}/Y={0, 1.000000000E+00}/W=1/U=100/S=" +
                           std::to_string(trace->Data) + "/P=rawdata_Path \"cell.dat\"";
  EXPECT_EQ(f.lines[3], load);
  EXPECT_EQ(f.lines[4], "X Rename ORLUwave0, rawdata_1_1_1_1");
  // The samples where the line says they stand, read by numpy.
  if (qm::test::HavePythonModule("numpy")) {
    const std::string expected = rig.dir.file("expected.f32");
    WriteFileBytes(expected, std::string(reinterpret_cast<const char*>(samples.data()), 400));
    const std::string script = rig.dir.file("check.py");
    WriteFileBytes(script, "import numpy\n"
                           "a = numpy.fromfile('" + path + "', dtype='<f4', count=100, offset=" +
                               std::to_string(trace->Data) + ")\n"
                           "e = numpy.fromfile('" + expected + "', dtype='<f4')\n"
                           "assert (a == e).all()\n");
    EXPECT_EQ(std::system((qm::test::Python() + " " + script).c_str()), 0);
  }

  // The type piece by the stored format and its factor (only the line is read here).
  const std::vector<std::tuple<uint8_t, double, std::string>> types = {
      {0, 1.0, "/T={16,16}"},
      {0, 3.0517578125e-05, "/T={16,2}"},
      {1, 1.0000000001, "/T={32,4}"},
      {1, 1.0, "/T={32,32}"},
      {3, 1.0, "/T={4,4}"}};
  const TraceRecord kept = *trace;
  int run = 0;
  for (const auto& [format, factor, type] : types) {
    trace->DataFormat = format;
    trace->DataFactor = factor;
    trace->RawOffset = 0;
    trace->YOffset = 0;
    f = Export(trace, "types" + std::to_string(++run) + ".itx");
    const std::vector<std::string> loads = f.Starting("X GBLoadWave");
    ASSERT_EQ(loads.size(), 1u) << type;
    EXPECT_NE(loads[0].find("/N=ORLUwave" + type + "/Y={0," + Real(factor) + "}"), std::string::npos)
        << loads[0];
  }
  *trace = kept;

  // A trace still in the temporary file is loaded from there; a correction follows the load.
  trace->InTempFile = true;
  Assign_Strings(tree.TempFilePath, std::string_view(rig.dir.file("cell.tmp")));
  trace->YOffset = 0.5;
  f = Export(trace, "temp.itx");
  EXPECT_EQ(f.fault, "");
  ASSERT_EQ(f.Starting("X GBLoadWave").size(), 1u);
  EXPECT_NE(f.Starting("X GBLoadWave")[0].find("/P=temp_Path \"cell.tmp\""), std::string::npos);
  EXPECT_TRUE(f.Has("X temp_1_1_1_1 = temp_1_1_1_1 + " + Real(trace->RawOffset - 0.5)));
  trace->InTempFile = false;
  trace->YOffset = 0;

  // A leak trace not subtracted by the display is added to the wave in Igor.
  TraceRecord* leak = Trace(Get_Tree(series, 1), 2);
  trace->LeakNumber = 1;
  trace->LeakTraces = leak->TraceNumber;
  leak->DataKind |= 2u;
  leak->LeakNumber = 0;
  leak->LeakTraces = trace->TraceNumber;
  for (const bool subtract : {false, true}) {
    Settings_Setup.SubtractLeak = subtract;
    f = Export(trace, subtract ? "subtracted.itx" : "leak.itx");
    EXPECT_EQ(f.fault, "");
    const std::vector<std::string> loads = f.Starting("X GBLoadWave");
    ASSERT_EQ(loads.size(), subtract ? 1u : 2u);
    if (subtract) continue;
    EXPECT_NE(loads[1].find("/S=" + std::to_string(leak->Data) + "/"), std::string::npos) << loads[1];
    const size_t at = f.IndexOf(loads[1]);
    ASSERT_LT(at + 2, f.lines.size());
    EXPECT_EQ(f.lines[at + 1], "X leak_1_1_1_1 = leak_1_1_1_1 + ORLUwave0");
    EXPECT_EQ(f.lines[at + 2], "X KillWaves ORLUwave0");
  }
  trace->LeakNumber = trace->LeakTraces = 0;
  leak->DataKind &= uint16_t(~2u);
  Settings_Setup.SubtractLeak = false;

  // One interleaved trace anywhere in the file: binary waves in "_Waves" for the whole export.
  SeriesRecord* other = MakeSeries(1);
  TraceRecord* interleaved = Trace(Get_Tree(other, 1), 2);
  interleaved->InterleaveSize = 64;
  interleaved->InterleaveSkip = 128;
  f = Export(trace, "mixed.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_TRUE(f.Starting("X GBLoadWave").empty());
  EXPECT_TRUE(f.Has("X LoadWave/O/H/P=mixed_Path \"mixed_1_1_1_1.ibw\""));
  EXPECT_TRUE(std::filesystem::exists(Folder("mixed") + "/mixed_1_1_1_1.ibw"));
  interleaved->InterleaveSize = interleaved->InterleaveSkip = 0;

  // Text waves: no folder, no path line.
  Settings_Setup.IgorMode = 2;
  f = Export(trace, "text.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_FALSE(std::filesystem::exists(Folder("text")));
  ASSERT_GE(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[1], "");
  EXPECT_EQ(f.lines[2], "WAVES text_1_1_1_1");
  EXPECT_TRUE(f.Starting("X NewPath").empty());
  const std::vector<double>* w = f.Wave("text_1_1_1_1");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ((*w)[i], double(samples[i])) << i;
}

TEST_F(IgorExportTest, NoTextCanInjectACommand) {
  SeriesRecord* series = MakeSeries(1);
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  sweep->Time = 100;
  TraceRecord* trace = Trace(sweep, 1);
  Assign_Strings(trace->YUnit, "p\"A\r");
  Assign_Strings(series->Comment, "dir C:\\new \"x\"");
  char error[128];
  int32_t index = 0;
  const char marker[] = "a\" ; KillWaves/A ; \"b";
  ASSERT_TRUE(AddMarker_MarkerProcs(0, 0, 100.05, marker, int(sizeof marker) - 2, index, error))
      << error;
  // A marker at the trace's end is not the trace's.
  ASSERT_TRUE(AddMarker_MarkerProcs(0, 0, 100.1, "end", 3, index, error)) << error;
  ASSERT_TRUE(AddMarker_MarkerProcs(0, 9, 100.02, "other trace", 11, index, error)) << error;
  IgorText f = Export(sweep, "inject.itx");
  EXPECT_EQ(f.fault, "");
  EXPECT_TRUE(f.Has("X SetScale y,0,0,\"p\\\"A\\r\", inject_1_1_1_1"));
  const std::vector<std::string> tags = f.Starting("X Tag");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0], "X Tag/C/N=inject_1_1_1_1_SwpM2 inject_1_1_1_1," + Real(0.05) +
                         ", \"a\\\" ; KillWaves/A ; \\\"b(2)\"");
  std::vector<std::string> strings;
  ASSERT_TRUE(Strings(tags[0], strings));
  EXPECT_EQ(strings, std::vector<std::string>{std::string(marker) + "(2)"});
  // The comment's backslash is doubled for the text box, then escaped.
  const std::vector<std::string> boxes = f.Starting("X TextBox/N=inject_1_1_1_1gL2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "X TextBox/N=inject_1_1_1_1gL2/F=0/A=LT/Y=12 \"dir C:\\\\\\\\new \\\"x\\\"\"");
  // A data file named with a quote cannot end the layout's strings.
  Assign_Strings(tree.DataFileName, "c\"ell\\.dat");
  Settings_Setup.IgorLayout = true;
  f = Export(sweep, "inject2.itx", {pf::AnswerItem(pf::PromptKind::Dialog, 1)});
  EXPECT_EQ(f.fault, "");
  EXPECT_TRUE(f.Has("X NewLayout as \"Page1: c\\\"ell\\\\.dat\"")) << Error_ExpBase;
  const std::vector<std::string> pages = f.Starting("X TextBox/N=Page1_inject2L");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_TRUE(Strings(pages[0], strings));
  EXPECT_EQ(strings, std::vector<std::string>{"Page 1, c\"ell\\\\.dat"});
  Assign_Strings(tree.DataFileName, "cell.dat");
}

TEST_F(IgorExportTest, LayoutsPlaceTheGraphsPageByPage) {
  SeriesRecord* series = MakeSeries(5);
  Settings_Setup.OverlaySweeps = false;
  Settings_Setup.OverlayTraces = true;
  Settings_Setup.IgorLayout = true;
  Settings_Setup.GraphsPerPage = 4;
  // The graphs-per-page dialog keeps the value 4.
  IgorText f = Export(series, "layout.itx", {pf::AnswerItem(pf::PromptKind::Dialog, 1)});
  EXPECT_EQ(f.fault, "");
  EXPECT_EQ(Settings_Setup.GraphsPerPage, 4);
  EXPECT_EQ(f.Starting("X NewLayout").size(), 2u);
  EXPECT_TRUE(f.Has("X NewLayout as \"Page1: cell.dat\""));
  EXPECT_TRUE(f.Has("X DoWindow/C Page1_layout"));
  EXPECT_TRUE(f.Has("X DoWindow/C Page2_layout"));
  EXPECT_EQ(f.Starting("X DoWindow/F Page1_layout").size(), 3u);
  EXPECT_TRUE(f.Has("X TextBox/N=Page2_layoutL/F=0/A=MC \"Page 2, cell.dat\""));
  EXPECT_TRUE(f.Has("X ModifyLayout left(Page2_layoutL)=80, top(Page2_layoutL)=737"));
  const int tops[] = {55, 225, 395, 565, 55};
  for (int k = 1; k <= 5; ++k) {
    const std::string g = "layout_1_1_" + std::to_string(k) + "g";
    EXPECT_TRUE(f.Has("X AppendLayoutObject graph " + g)) << k;
    EXPECT_TRUE(f.Has("X ModifyLayout left(" + g + ")=80, top(" + g + ")=" +
                      std::to_string(tops[k - 1]) + ", width(" + g + ")=480, height(" + g +
                      ")=166"))
        << k;
  }
  EXPECT_EQ(f.Starting("X ModifyLayout units=2, frame=0, trans=1").size(), 2u);
  EXPECT_EQ(f.Starting("X ModifyLayout frame=0, trans=1").size(), 3u);

  // Out of range without dialogs: the export ends, and leaves no file.
  State_StimBase.ShowAlerts = false;
  Settings_Setup.GraphsPerPage = 40;
  ShowAll();
  Select(series);
  DoExport_Export();
  State_StimBase.ShowAlerts = true;
  EXPECT_STREQ(Error_ExpBase, "Graphs per page must be >= 1 and <= 32 !");
  EXPECT_FALSE(std::filesystem::exists(rig.dir.file("cell.itx")));
  EXPECT_EQ(Settings_Setup.GraphsPerPage, 40);
}

TEST_F(IgorExportTest, FailuresReportAndRestoreTheSettings) {
  SeriesRecord* series = MakeSeries(2);
  // The "_Waves" folder cannot be created: the export file is deleted.
  pf::FailFileCall(pf::FileCall::MakeFolder, 1, EACCES, true);
  State_StimBase.ExportFullSweeps = true;
  Settings_Setup.IgorOneGraph = false;
  Settings_Setup.OverlayAll = Settings_Setup.OverlaySweeps = Settings_Setup.OverlayTraces = true;
  IgorText f = Export(series, "nofolder.itx");
  pf::ResetFileCalls();
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(std::string(Error_ExpBase).rfind("Creating path: ", 0), 0u) << Error_ExpBase;
  EXPECT_TRUE(Settings_Setup.OverlayAll);

  // A failed write in the walk: one report, the overlays and the X window back as they were.
  Settings_Setup.IgorOneGraph = true;
  Settings_Setup.StartTime = 0.25;
  Settings_Setup.FixedXWidth = true;
  Settings_Setup.IgorMode = 2;
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  f = Export(series, "nospace.itx");
  pf::ResetFileCalls();
  State_StimBase.ExportFullSweeps = false;
  // The report names the file and the cause.
  EXPECT_EQ(Error_ExpBase, "Problems generating IGOR data. \"" + output + "\": disk full");
  EXPECT_EQ(Count("Problems generating IGOR data."), 1);
  EXPECT_EQ(Settings_Setup.StartTime, 0.25);
  EXPECT_TRUE(Settings_Setup.FixedXWidth);
  EXPECT_TRUE(Settings_Setup.OverlayAll);
  EXPECT_TRUE(Settings_Setup.OverlaySweeps);
  // Without one wave per trace the overlays were changed for the run, and are back.
  Settings_Setup.IgorOneGraph = false;
  State_StimBase.ExportFullSweeps = true;
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  f = Export(series, "nospace2.itx");
  pf::ResetFileCalls();
  State_StimBase.ExportFullSweeps = false;
  EXPECT_EQ(Error_ExpBase, "Problems generating IGOR data. \"" + output + "\": disk full");
  EXPECT_TRUE(Settings_Setup.OverlayAll);
  EXPECT_TRUE(Settings_Setup.OverlaySweeps);

  // An existing "_Waves" folder is written into only where replacing the export file may be.
  std::filesystem::create_directory(Folder("kept"));
  WriteFileBytes(Folder("kept") + "/kept_1_1_1_1.ibw", "earlier wave");
  Settings_Setup.IgorMode = 1;
  State_StimBase.ShowAlerts = false;
  AutoOverwrite_ExpBase = false;
  ShowAll();
  Select(Get_Tree(series, 1));
  Assign_Strings(tree.DataFileName, "kept.dat");
  Assign_Strings(tree.DataFilePath, std::string_view(rig.dir.file("kept.dat")));
  DoExport_Export();
  State_StimBase.ShowAlerts = true;
  EXPECT_EQ(ReadFileBytes(Folder("kept") + "/kept_1_1_1_1.ibw"), "earlier wave");
  EXPECT_EQ(std::string(Error_ExpBase).rfind("Output file exists: ", 0), 0u) << Error_ExpBase;
  Assign_Strings(tree.DataFileName, "cell.dat");
  Assign_Strings(tree.DataFilePath, std::string_view(rig.dir.file("cell.dat")));
}

TEST_F(IgorExportTest, StimulusWavesAndTheirGraph) {
  // 10 ms at 0 V, 50 ms at -80 mV, a 20 ms ramp back to 0 V.
  const double durations[] = {0.01, 0.05, 0.02};
  const double volts[] = {0, -0.08, 0};
  for (int32_t i = 1; i <= 3; ++i) {
    auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(channel, i));
    seg->Duration = durations[i - 1];
    seg->Voltage = volts[i - 1];
    seg->Class = i == 3 ? SegmentClass::Ramp : SegmentClass::Constant;
  }
  Assign_Strings(channel->DacUnit, "V");
  SeriesRecord* series = MakeSeries(2);
  Settings_Setup.ExportStimulus = true;
  IgorText f = Export(series, "stim.itx");
  EXPECT_EQ(f.fault, "");
  const std::vector<double>* dur = f.Wave("stim_1_1_1_1_Dur");
  const std::vector<double>* amp = f.Wave("stim_1_1_1_1_Amp");
  ASSERT_NE(dur, nullptr);
  ASSERT_NE(amp, nullptr);
  const std::vector<double> t = {0, 0, 0.01, 0.01, 0.06, 0.08};
  const std::vector<double> a = {0, 0, 0, -0.08, -0.08, 0};
  ASSERT_EQ(dur->size(), t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_NEAR((*dur)[i], t[i], 1e-12) << i;
    EXPECT_NEAR((*amp)[i], a[i], 1e-12) << i;
  }
  EXPECT_TRUE(f.Has("X SetScale x, 0,0,\"s\", stim_1_1_1_1_Dur"));
  EXPECT_TRUE(f.Has("X SetScale y, 0,0,\"V\", stim_1_1_1_1_Amp"));
  // The first trace of the series opens the stimulus graph, the second sweep's joins it; both
  // after the sweeps.
  const size_t open = f.IndexOf("X DoWindow/C stim_1_1_1_1_Stim");
  ASSERT_LT(open, f.lines.size());
  EXPECT_EQ(f.lines[open - 1],
            "X Display /W=(96,82,496,282) stim_1_1_1_1_Amp vs stim_1_1_1_1_Dur as \"cell_1_1_Stim\"");
  EXPECT_EQ(f.lines[open + 1], "X TextBox/N=stim_1_1_1_1_StimLabel/F=0/A=LT/Y=0 \"cell_1_1_Stim\"");
  EXPECT_EQ(f.lines[open + 2], "X AppendToGraph stim_1_1_2_1_Amp vs stim_1_1_2_1_Dur");
  EXPECT_GT(open, f.IndexOf("WAVES stim_1_1_2_1_Dur stim_1_1_2_1_Amp"));

  // A positive X-start moves the start to time 0 inside the first segment.
  for (int32_t k = 1; k <= 2; ++k) Trace(Get_Tree(series, k), 1)->XStart = -0.005;
  static_cast<StimSegmentRecord*>(Get_Tree(channel, 1))->Voltage = 0.02;
  f = Export(Trace(Get_Tree(series, 1), 1), "start.itx");
  dur = f.Wave("start_1_1_1_1_Dur");
  amp = f.Wave("start_1_1_1_1_Amp");
  ASSERT_NE(dur, nullptr);
  ASSERT_GE(dur->size(), 3u);
  EXPECT_NEAR((*dur)[0], 0.005, 1e-12);
  EXPECT_NEAR((*amp)[0], 0.02, 1e-12);
}

TEST_F(IgorExportTest, ASweepTargetWithTraceBufferAndAStopThatLeavesNoFile) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  ShowAll();
  Select(Trace(sweep, 1));
  qm::SelectTraceBufferTarget(0, true);
  qm::TraceOperationTraceBuffer(1);
  TraceRecord* buffer = Trace_TraceBuffer(0);
  ASSERT_NE(buffer, nullptr);
  Assign_Strings(buffer->Label, "Buf");
  Settings_Setup.DrawKind[33] |= DrawShow_Display;
  ASSERT_TRUE(Visible_TraceBuffer(33));
  Settings_Setup.IgorMode = 2;
  IgorText f = Export(sweep, "buffer.itx");
  EXPECT_EQ(f.fault, "");
  ASSERT_GE(f.waves.size(), 2u);
  EXPECT_EQ(f.waves[0].first, "buffer_Buf");
  EXPECT_EQ(f.waves[0].second, *f.Wave("buffer_1_1_1_1"));
  EXPECT_TRUE(f.Has("X AppendToGraph/W=buffer_1_1_1_1g buffer_Buf"));
  EXPECT_TRUE(f.Has("X ModifyGraph offset( buffer_Buf ) = { leftx( $WaveName(\"buffer_1_1_1_1g\",0,1) ), 0}"));
  Settings_Setup.DrawKind[33] &= uint16_t(~DrawShow_Display);

  // The user stops: one report, and no file under the name (nor a temporary one beside it).
  static int polls;
  polls = 0;
  qm::ExportHooks.aborted = [] { return ++polls >= 1; };
  f = Export(sweep, "stopped.itx");
  EXPECT_STREQ(Error_ExpBase, "Problems generating IGOR data.");
  EXPECT_TRUE(f.lines.empty());
  EXPECT_FALSE(std::filesystem::exists(rig.dir.file("stopped.itx")));
  for (const auto& e : std::filesystem::directory_iterator(rig.dir.path()))
    EXPECT_NE(e.path().filename().string().rfind(".qmsave-", 0), 0u) << e.path();
}


}  // namespace
