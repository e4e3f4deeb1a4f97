// Step 4 of the lab day: the recorded series exported through the Replay menu as ASCII, MAT and
// Igor binary waves and read back by readers nobody here wrote; the analysis graph printed to a
// PDF from the Analysis window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ANSIEvents.h"
#include "Buffer.h"
#include "DataFile.h"
#include "LabDay.h"
#include "MainMenus.h"
#include "MainMenusLocal.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineGraphs.h"
#include "OnlineRun.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeTools.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test::labday {

namespace {

// The item of the menu whose text is `text`; 0 for none.
int16_t ItemOf(MenuHandle menu, const std::string& text) {
  for (int16_t i = 1; i <= CountItems_ModMenus(menu); ++i) {
    char t[128] = "";
    GetItemText_ModMenus(menu, i, t);
    if (text == t) return i;
  }
  return 0;
}

// The menu item chosen as with the mouse: FALSE when the menu has no such item or it is
// disabled.
bool Choose(MenuHandle menu, const std::string& text) {
  const int16_t item = ItemOf(menu, text);
  if (item == 0 || !GetItemEnabled_ModMenus(menu, item)) return false;
  ProcessMenuCommand_ModMenus(int32_t(menu) * 65536 + item);
  return true;
}

// The dialog is the active window; brought there (as a user's first click would) when not.
bool InFront(DialogRecord* dialog) {
  if (!dialog->Open || !dialog->Shown || dialog->MacWindow == nullptr) return false;
  if (ActiveWindow_ANSITerm() == dialog->MacWindow) return true;
  (void)BringToFront_ModDialog(dialog);
  return false;
}

// A click on the item's centre.
bool ClickItem(DialogRecord* dialog, const std::string& name) {
  return ProgramScript::Click(dialog, ProgramScript::ItemNamed(dialog, name));
}

std::string Python() {
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

bool Have(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command line; its exit status, its standard output (and error) in out.
int Run(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
    out.append(buffer, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A trace as the data file stores it: its samples in their unit, the size of one stored step,
// and its time axis.
struct StoredTrace {
  double precision = 0, xStart = 0, xInterval = 0;
  std::vector<double> samples;
};
// By "group_series_sweep_trace", the numbering every export uses in its names.
using StoredTraces = std::map<std::string, StoredTrace>;

// Every trace of every series of the group, read from the data file.
StoredTraces ReadStoredTraces(void* group) {
  StoredTraces stored;
  BufferHandle heap = Create_Buffer("LabDayExport", 2);
  const std::string g = std::to_string(GetEntry_Tree(group));
  for (int32_t se = 1; se <= Entries_Tree(group); ++se) {
    void* series = Get_Tree(group, se);
    for (int32_t sw = 1; sw <= Entries_Tree(series); ++sw) {
      void* sweep = Get_Tree(series, sw);
      for (int32_t tr = 1; tr <= Entries_Tree(sweep); ++tr) {
        auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, tr));
        StoredTrace t;
        // The time of the first sample within the sweep: a computed trace with an axis of its
        // own starts at its own start, and a trace's offset (the lock-in's values lie at the
        // middle of their periods) shifts it.
        t.xStart = (trace->OwnXAxis ? trace->XStart : 0) + trace->TimeOffset;
        t.xInterval = trace->XInterval;
        void* const kept = trace->DataBuffer;
        const int32_t keptPoints = trace->LoadedPoints;
        trace->DataBuffer = nullptr;
        EXPECT_TRUE(LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false));
        if (trace->DataBuffer != nullptr) {
          const auto* f = static_cast<const float*>(trace->DataBuffer);
          t.samples.assign(f, f + trace->LoadedPoints);
          DeallocateTrace_DataFile(trace);
        }
        trace->DataBuffer = kept;
        trace->LoadedPoints = keptPoints;
        // Integer samples are steps of the trace's factor; real ones have a float's digits.
        double largest = 0;
        for (double v : t.samples)
          largest = std::max(largest, std::fabs(v));
        t.precision =
            trace->DataFormat <= 1 ? trace->DataFactor : std::max(largest * 0x1p-23, 1e-300);
        EXPECT_EQ(int32_t(t.samples.size()), trace->DataPoints);
        stored[g + "_" + std::to_string(se) + "_" + std::to_string(sw) + "_" + std::to_string(tr)] =
            std::move(t);
      }
    }
  }
  Delete_Buffer(heap);
  return stored;
}

// Reads the three exports back and prints one line per trace found:
// "<reader> <group_series_sweep_trace> <x start> <x interval> <samples...>". The ASCII text goes
// through numpy.loadtxt, the MAT file through scipy.io.loadmat; the Igor binary waves are read
// here, from the published layout of a version 2 wave: a 16-byte file header (version, wave
// size, note size, picture size, checksum), a 110-byte wave header whose 16-bit words with the
// file header's add up to zero over 142 bytes, and the samples from byte 126.
constexpr char kReadBack[] = R"PY(
import glob, os, re, struct, sys
folder, readers = sys.argv[1], sys.argv[2].split(',')

def put(reader, key, x0, dx, values):
    print(reader, key, repr(float(x0)), repr(float(dx)), ' '.join(repr(float(v)) for v in values))

if 'ascii' in readers:
    import numpy
    lines = open(os.path.join(folder, 'day.asc'), encoding='latin-1').read().splitlines()
    # A sweep's block: its "Sweep_" line, the column titles, then one row per point: the index,
    # and for each trace its own time and its value (and its stimulus where that is exported).
    # A trace shorter than the others leaves its cells blank in the rows past its end.
    blocks, name = [], None
    for line in lines:
        m = re.match(r'Sweep_(\d+_\d+_\d+),', line)
        if m:
            name = m.group(1)
            blocks.append((name, None, []))
        elif name and line.lstrip().startswith('"Index"'):
            titles = [t.strip().strip('"') for t in line.split(',')]
            blocks[-1] = (name, titles, [])
        elif name and line.strip() and not line.lstrip().startswith('"'):
            blocks[-1][2].append(line)
        elif not line.strip():
            name = None
    for name, titles, rows in blocks:
        assert titles, 'no column titles for ' + name
        columns, c = [], 1
        while c + 1 < len(titles):
            columns.append((c, c + 1))
            c += 3 if c + 2 < len(titles) and titles[c + 2] == 'Stimulus' else 2
        fields = [r.split(',') for r in rows]
        for n, (tc, vc) in enumerate(columns, 1):
            sub = [','.join((f[0], f[tc], f[vc])) for f in fields if len(f) > vc and f[vc].strip()]
            a = numpy.loadtxt(sub, delimiter=',', ndmin=2)
            assert (a[:, 0] == numpy.arange(len(a))).all(), 'index column'
            dx = (a[-1, 1] - a[0, 1]) / (len(a) - 1) if len(a) > 1 else 0.0
            # Every time, not only the first and last, lies on the sampling grid.
            assert numpy.allclose(a[:, 1], a[0, 1] + dx * numpy.arange(len(a)), rtol=1e-9,
                                  atol=1e-12 * abs(dx)), 'time column of %s_%d' % (name, n)
            put('ascii', '%s_%d' % (name, n), a[0, 1], dx, a[:, 2])

if 'mat' in readers:
    import numpy, scipy.io
    m = scipy.io.loadmat(os.path.join(folder, 'day.mat'))
    for k, a in m.items():
        g = re.fullmatch(r'Trace_(\d+_\d+_\d+_\d+)', k)
        if not g:
            continue
        dx = (a[-1, 0] - a[0, 0]) / (len(a) - 1) if len(a) > 1 else 0.0
        assert numpy.allclose(a[:, 0], a[0, 0] + dx * numpy.arange(len(a)), rtol=1e-12,
                              atol=1e-15 * abs(dx)), 'time column of ' + k
        put('mat', g.group(1), a[0, 0], dx, a[:, 1])

def read_ibw(path):
    data = open(path, 'rb').read()
    if len(data) < 142:
        raise ValueError('shorter than the headers')
    order = '<' if struct.unpack('<h', data[:2])[0] == 2 else '>'
    version, wfm_size, note_size, pict_size = struct.unpack(order + 'hiii', data[:14])
    if version != 2:
        raise ValueError('version %d' % version)
    if sum(struct.unpack(order + '71h', data[:142])) & 0xffff:
        raise ValueError('checksum')
    kind = struct.unpack(order + 'h', data[16:18])[0]
    name = data[22:42].split(b'\0')[0].decode('mac_roman')
    points = struct.unpack(order + 'i', data[58:62])[0]
    dx, x0 = struct.unpack(order + 'dd', data[64:80])
    code = {2: 'f', 4: 'd', 8: 'b', 16: 'h', 32: 'i'}[kind]
    size = struct.calcsize(code)
    if points < 0 or 126 + points * size > len(data) or 16 + wfm_size > len(data):
        raise ValueError('samples beyond the end')
    return name, x0, dx, struct.unpack(order + str(points) + code, data[126:126 + points * size])

if 'igor' in readers:
    # The waves are loaded by the text file's commands, which then set each wave's X scale (a
    # trace's own start, such as the lock-in's half period, is not in the wave file).
    scales = {}
    for line in open(os.path.join(folder, 'day.itx'), encoding='latin-1'):
        m = re.match(r'X SetScale/P x,\s*(\S+),\s*(\S+),"[^"]*",\s*(\S+)\s*$', line)
        if m:
            scales[m.group(3)] = (float(m.group(1)), float(m.group(2)))
    for path in sorted(glob.glob(os.path.join(folder, 'day_Waves', '*.ibw'))):
        name, x0, dx, values = read_ibw(path)
        assert name + '.ibw' == os.path.basename(path), name
        assert abs(scales[name][1] - dx) <= 1e-9 * abs(dx), 'X step of ' + name
        put('igor', '_'.join(name.split('_')[-4:]), scales[name][0], dx, values)
)PY";

// What a reader gave for one trace.
struct ReadTrace {
  double xStart = 0, xInterval = 0;
  std::vector<double> samples;
};

// The read-back's lines by reader and trace.
std::map<std::string, std::map<std::string, ReadTrace>> ParseReadBack(const std::string& text) {
  std::map<std::string, std::map<std::string, ReadTrace>> read;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string reader, key;
    ReadTrace t;
    if (!(l >> reader >> key >> t.xStart >> t.xInterval)) continue;
    // Samples a trace has no value for are "nan", which a stream does not read as a number.
    for (std::string v; l >> v;)
      t.samples.push_back(std::strtod(v.c_str(), nullptr));
    read[reader][key] = std::move(t);
  }
  return read;
}

// Every stored trace is in the reader's read-back, sample for sample within half a stored step,
// on its time axis.
void ExpectTheStoredSamples(const std::string& reader, const StoredTraces& stored,
                            const std::map<std::string, ReadTrace>& read) {
  EXPECT_EQ(read.size(), stored.size()) << reader;
  for (const auto& [key, s] : stored) {
    SCOPED_TRACE(reader + " trace " + key);
    const auto r = read.find(key);
    if (r == read.end()) {
      ADD_FAILURE() << "not read back";
      continue;
    }
    const ReadTrace& t = r->second;
    if (t.samples.size() != s.samples.size()) {
      ADD_FAILURE() << t.samples.size() << " samples, " << s.samples.size() << " stored";
      continue;
    }
    // A sample stored without a value (a lock-in period not yet complete) reads back as none.
    auto same = [&](double got, double want) {
      return std::isnan(want) ? std::isnan(got) : std::fabs(got - want) <= 0.5 * s.precision;
    };
    size_t off = 0, first = 0;
    for (size_t i = 0; i < s.samples.size(); ++i)
      if (!same(t.samples[i], s.samples[i]) && off++ == 0) first = i;
    EXPECT_EQ(off, 0u) << "first at sample " << first << ": " << t.samples[first] << " stored "
                       << s.samples[first] << " (step " << s.precision << ")";
    EXPECT_NEAR(t.xInterval, s.xInterval, 1e-9 * s.xInterval);
    EXPECT_NEAR(t.xStart, s.xStart, 1e-9 * s.xInterval);
  }
}

// ---- the printed graph ----------------------------------------------------------------------

// A page as pdftoppm renders it without smoothing: RGB pixels from the top left.
struct Page {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  uint32_t At(int x, int y) const {
    const unsigned char* p = &rgb[size_t(3 * (y * width + x))];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// Page 1 of the PDF at 100 dots per inch; an empty page when pdftoppm fails.
Page Render(const std::string& pdf, const std::string& folder, std::string& out) {
  Page page;
  const std::string base = folder + "/page";
  if (Run("pdftoppm -r 100 -aa no -aaVector no -singlefile -f 1 -l 1 " + Quoted(pdf) + " " +
              Quoted(base),
          out) != 0)
    return page;
  const std::string bytes = ReadFileBytes(base + ".ppm");
  // "P6", width, height, maximum, one white space, then the pixels.
  std::istringstream head(bytes);
  std::string magic;
  int maximum = 0;
  head >> magic >> page.width >> page.height >> maximum;
  const size_t at = size_t(head.tellg()) + 1;
  if (magic != "P6" || maximum != 255 || page.width <= 0 || page.height <= 0 ||
      bytes.size() < at + size_t(3 * page.width * page.height))
    return Page{};
  page.rgb.assign(bytes.begin() + long(at),
                  bytes.begin() + long(at + 3 * page.width * page.height));
  return page;
}

constexpr uint32_t kWhite = 0xffffff;

// The colour that runs unbroken along `length` pixels from (x, y) to the right (or down),
// 0xff000000 for none.
uint32_t RunColour(const Page& p, int x, int y, int length, bool down) {
  const uint32_t c = p.At(x, y);
  for (int i = 1; i < length; ++i)
    if (p.At(down ? x : x + i, down ? y + i : y) != c) return 0xff000000;
  return c;
}

// The lines of the page drawn across at least a fifth of it, one colour each: rows (or columns).
std::vector<int> LongLines(const Page& p, bool columns) {
  std::vector<int> lines;
  const int n = columns ? p.width : p.height, across = columns ? p.height : p.width;
  const int length = across / 5;
  for (int i = 0; i < n; ++i) {
    bool found = false;
    for (int start = 0; start + length <= across && !found; start += 8) {
      const uint32_t c =
          columns ? RunColour(p, i, start, length, true) : RunColour(p, start, i, length, false);
      found = c != 0xff000000 && c != kWhite;
    }
    if (found) lines.push_back(i);
  }
  return lines;
}

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The graph's frame on the page: within the panel's frame (the outermost long lines), the
// outermost long lines left; grid lines lie inside it.
bool FindGraphBox(const Page& p, Box& box) {
  const std::vector<int> rows = LongLines(p, false), columns = LongLines(p, true);
  // Two lines of the panel's frame and two of the graph's on each axis, a line one or two
  // pixels wide.
  auto inner = [](const std::vector<int>& lines, int& first, int& last) {
    std::vector<int> edges; // the first line of each group of neighbouring lines
    for (size_t i = 0; i < lines.size(); ++i)
      if (i == 0 || lines[i] > lines[i - 1] + 1) edges.push_back(lines[i]);
    if (edges.size() < 4) return false;
    // The group's outer pixel line on the far side.
    first = edges[1];
    int end = edges[edges.size() - 2];
    while (std::find(lines.begin(), lines.end(), end + 1) != lines.end())
      ++end;
    last = end;
    return true;
  };
  return inner(rows, box.top, box.bottom) && inner(columns, box.left, box.right);
}

// The place of a value pair on the page through the graph's axis limits.
struct Mapped {
  double column, row;
};

// The colour of the curve: the commonest inside the box that is not white, not a shade of
// grey (labels) and not the colour of the box and its grid.
uint32_t CurveColour(const Page& p, const Box& b) {
  std::map<uint32_t, int> count;
  const uint32_t frame = p.At((b.left + b.right) / 2, b.top);
  for (int y = b.top + 1; y < b.bottom; ++y)
    for (int x = b.left + 1; x < b.right; ++x) {
      const uint32_t c = p.At(x, y);
      const int r = int(c >> 16), g = int(c >> 8 & 255), bl = int(c & 255);
      const bool grey = std::abs(r - g) < 8 && std::abs(g - bl) < 8 && r > 60;
      if (c != kWhite && c != frame && !grey) ++count[c];
    }
  uint32_t best = kWhite;
  int most = 0;
  for (const auto& [c, n] : count)
    if (n > most) most = n, best = c;
  return best;
}

// The distance from the place to the nearest pixel of the curve's colour (within eight pixels;
// 99 for none).
double NearestCurvePixel(const Page& p, uint32_t colour, const Mapped& m) {
  double best = 99;
  const int cx = int(std::lround(m.column)), cy = int(std::lround(m.row));
  for (int v = cy - 8; v <= cy + 8; ++v)
    for (int h = cx - 8; h <= cx + 8; ++h)
      if (h >= 0 && v >= 0 && h < p.width && v < p.height && p.At(h, v) == colour)
        best = std::min(best, std::hypot(h - m.column, v - m.row));
  return best;
}

// The centre of the marker near the place: of the spots within four pixels, the one about which
// most pixels of the curve's colour within `radius` have their mirror image in that colour too
// (a marker is symmetric about its centre, and a line through it about any of its points: the
// marker decides). Nearer spots win ties.
bool MarkerNear(const Page& p, uint32_t colour, const Mapped& m, int radius, double& x, double& y) {
  auto curve = [&](int h, int v) {
    return h >= 0 && v >= 0 && h < p.width && v < p.height && p.At(h, v) == colour;
  };
  int most = 0;
  double nearest = 1e9;
  const int cx = int(std::lround(m.column)), cy = int(std::lround(m.row));
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) {
      const int h0 = cx + dx, v0 = cy + dy;
      int pairs = 0;
      for (int v = -radius; v <= radius; ++v)
        for (int h = -radius; h <= radius; ++h)
          pairs +=
              h * h + v * v <= radius * radius && curve(h0 + h, v0 + v) && curve(h0 - h, v0 - v);
      const double d = std::hypot(h0 - m.column, v0 - m.row);
      if (pairs > most || (pairs == most && pairs > 0 && d < nearest)) {
        most = pairs, nearest = d, x = h0, y = v0;
      }
    }
  return most > 0;
}

// What the printed graph must show: its axis limits and its points, as the program holds them.
struct GraphOnScreen {
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  int markerSize = 0;
  std::vector<std::pair<double, double>> points;
};

// The online graph's rows of the I-V family as the run left them in the program folder:
// (step amplitude, mean current) for sweeps 1 to 13.
std::vector<std::pair<double, double>> RunValues(const std::string& home) {
  std::vector<std::pair<double, double>> rows;
  std::istringstream in(ReadFileBytes(home + "/" + kValuesFile));
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string tag;
    int sweep = 0;
    double x = 0, y = 0;
    if (l >> tag >> sweep >> x >> y && tag == "IV" && sweep >= 1 && sweep <= 13)
      rows.emplace_back(x, y);
  }
  return rows;
}

} // namespace

void ExportAndPrint(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  const std::string dataFile = OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty()) << "no data file in " << home;
  const std::string out = home + "/export";
  fs::create_directories(out);
  const std::string pdf = out + "/graph.pdf";
  StoredTraces stored;
  GraphOnScreen graph;
  const std::vector<std::pair<double, double>> run = RunValues(home);
  ASSERT_EQ(run.size(), 13u) << kValuesFile;
  std::vector<std::pair<double, double>> replayed;
  int32_t printedGraph = -1, rowsBeforePrint = -1;
  size_t notebookBefore = 0;
  void* group = nullptr;
  void* series = nullptr;
  DialogRecord* const analysis = &Dialog_OnlineDialog;
  ProgramScript s;
  s.Then("the day's file read from the start-up file dialog",
         [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then("the Analysis window from the Windows menu",
            [&] { return ProgramScript::DataFileOpen() && Choose(MainMenu_MainMenus, "Analysis"); })
      .Then("in front", [&] { return InFront(analysis); })
      .Then("its graph 1 shown in window 1",
            [&] {
              // The method was stored with its graph in graph window 1: the Print entry prints
              // what the graph windows show.
              EXPECT_EQ(OnlineRoot_OnlineBase->GraphWindow[0], 1);
              return true;
            })
      .Then("the first series selected in the Replay window",
            [&] {
              TreeHandle* t = State_StimBase.CurrTree;
              if (t == nullptr || t->DataRoot == nullptr || t->SelectionTarget == nullptr)
                return false;
              // The file opens with its group selected.
              EXPECT_EQ(GetLevel_Tree(t->SelectionTarget), GroupLevel_Pulsed);
              group = t->SelectionTarget;
              series = Get_Tree(group, 1);
              // Its first series: one level to the right in the Replay window.
              return ProgramScript::Click(
                  &Dialog_TreeDialog, ProgramScript::ItemNamed(&Dialog_TreeDialog, "ScrollRight"));
            })
      .Then("and shown",
            [&] {
              // The selection has analysed the series already (the Replay window shows what
              // it selects); "Show" analyses it again.
              if (State_StimBase.CurrTree->SelectionTarget != series ||
                  OnlineRoot_OnlineBase->GraphWindow[0] == 0)
                return false;
              notebookBefore = qm::console_record::Lines().size();
              return ProgramScript::Click(&Dialog_TreeDialog,
                                          ProgramScript::ItemNamed(&Dialog_TreeDialog, "ShowIt"));
            })
      .Then("its sweeps analysed again",
            [&] {
              // The walk ends with the notebook line of the series' last sweep.
              char lastLine[16];
              std::snprintf(lastLine, sizeof lastLine, "%7d,", Entries_Tree(series));
              const std::vector<std::string> lines = qm::console_record::Lines();
              const auto from = lines.begin() + std::ptrdiff_t(std::min(notebookBefore, lines.size()));
              if (std::none_of(from, lines.end(),
                               [&](const std::string& l) { return l.rfind(lastLine, 0) == 0; }))
                return false;
              // The series analysed again replaces its points in the overlaid graph: one row
              // for each sweep, not a second copy of them.
              for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
                if (GraphActive_OnlineGraphs(g) && GraphDescr_OnlineGraphs[g].NewestRow >= 0) {
                  EXPECT_EQ(GraphDescr_OnlineGraphs[g].HighestRow + 1, Entries_Tree(series));
                  int32_t row = 0, state = 0;
                  while (ForEachDo_OnlineRun(g, true, row, state))
                    replayed.emplace_back(GetResult_X_OnlineRun(row, g, 0),
                                          GetResult_Y_OnlineRun(row, g, 0));
                  return true;
                }
              ADD_FAILURE() << "no graph holds the series' points";
              return true;
            })
      .Then("its graph printed",
            [&] {
              // The graph as the Analysis window shows it: one graph with values, its drawn axis
              // limits and its points.
              int shown = 0;
              for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
                const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
                if (!GraphActive_OnlineGraphs(g) || d.Values == nullptr || d.NewestRow < 0)
                  continue;
                ++shown;
                printedGraph = g;
                rowsBeforePrint = d.HighestRow;
                const AnalysisGraphRecord& r = OnlineMethod_OnlineBase->Graphs[g];
                EXPECT_EQ(r.XScaling.ScaleType, 0);
                EXPECT_EQ(r.YScaling.ScaleType, 0);
                graph.xMin = d.Graph.xAxis.minimum;
                graph.xMax = d.Graph.xAxis.maximum;
                graph.yMin = d.Graph.yAxis.minimum;
                graph.yMax = d.Graph.yAxis.maximum;
                for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
                  if (!r.Entries[e].EntryOn) continue;
                  graph.markerSize = r.Entries[e].MarkerSize;
                  for (int32_t row = 0; row <= d.HighestRow; ++row)
                    graph.points.push_back(
                        {d.Values[row].Entries[e].Point.X, d.Values[row].Entries[e].Point.Y});
                }
              }
              EXPECT_EQ(shown, 1);
              // The page settings as they are (with the panel's frame), the page set-up, and the
              // print dialog naming the PDF.
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "OK"));
              pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::PageSetup, 1));
              pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, pdf));
              return ClickItem(analysis, "Print");
            })
      .Then("the PDF written",
            [&] {
              if (pf::PendingAnswers() != 0 || !fs::exists(pdf)) return false;
              // Printing draws the graph as it is: it neither analyses the series again nor
              // adds rows to it.
              EXPECT_EQ(GraphDescr_OnlineGraphs[printedGraph].HighestRow, rowsBeforePrint);
              EXPECT_EQ(rowsBeforePrint + 1, Entries_Tree(series));
              return true;
            })
      .Then("the Replay window's selection moved up to the group",
            [&] {
              return ProgramScript::Click(
                  &Dialog_TreeDialog, ProgramScript::ItemNamed(&Dialog_TreeDialog, "ScrollLeft"));
            })
      .Then("the group's series exported as ASCII, MAT and Igor binary waves",
            [&] {
              // The export takes every series of the group.
              if (State_StimBase.CurrTree->SelectionTarget != group) return false;
              stored = ReadStoredTraces(group);
              MenuHandle replay = ReplayMenu_MainMenus;
              MenuHandle format = qm::main_menus::items.exportTarget;
              for (const auto& [target, file] : std::vector<std::pair<std::string, std::string>>{
                       {"ASCII", "day.asc"}, {"MatLab", "day.mat"}, {"Igor Pro", "day.itx"}}) {
                SCOPED_TRACE(target);
                EXPECT_TRUE(Choose(format, target));
                if (target == "Igor Pro") {
                  EXPECT_TRUE(Choose(format, "Igor - Create Binary Wave"));
                }
                pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, out + "/" + file));
                EXPECT_TRUE(Choose(replay, "Export Full Sweep"));
                EXPECT_TRUE(fs::exists(out + "/" + file));
              }
              return true;
            })
      .Then("quit", [&] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        // Replaying, printing and exporting leave the method as it was stored.
        EXPECT_FALSE(State_StimBase.OnlineModified);
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(s.Run(home)) << s.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(pf::PendingAnswers(), 0u) << ProgramScript::Prompts();
  EXPECT_TRUE(pf::TranscriptContains("(x) Print Frame")) << ProgramScript::Prompts();
  ASSERT_FALSE(stored.empty());

  // The replay analyses the stored sweeps as the run analysed the acquired ones: the same I-V
  // curve, row for row, to the samples' stored precision.
  ASSERT_EQ(replayed.size(), run.size());
  for (size_t i = 0; i < run.size(); ++i) {
    SCOPED_TRACE("sweep " + std::to_string(i + 1));
    EXPECT_NEAR(replayed[i].first, run[i].first, 1e-9);
    EXPECT_NEAR(replayed[i].second, run[i].second, 1e-3 * std::fabs(run[0].second));
  }

  // The readers that are installed read the exports back.
  std::vector<std::string> readers, missing;
  if (Have(Python() + " -c 'import struct'"))
    readers.push_back("igor");
  else
    missing.push_back("python3 (the Igor binary wave reader)");
  if (Have(Python() + " -c 'import numpy'"))
    readers.push_back("ascii");
  else
    missing.push_back("numpy (numpy.loadtxt)");
  if (Have(Python() + " -c 'import scipy.io'"))
    readers.push_back("mat");
  else
    missing.push_back("scipy (scipy.io.loadmat)");
  std::string list, text;
  for (const std::string& r : readers)
    list += (list.empty() ? "" : ",") + r;
  if (!readers.empty()) {
    const std::string script = out + "/readback.py";
    WriteFileBytes(script, kReadBack);
    ASSERT_EQ(Run(Python() + " " + Quoted(script) + " " + Quoted(out) + " " + list, text), 0)
        << text.substr(text.size() > 1500 ? text.size() - 1500 : 0);
    const auto read = ParseReadBack(text);
    for (const std::string& r : readers) {
      const auto it = read.find(r);
      ExpectTheStoredSamples(r, stored,
                             it == read.end() ? std::map<std::string, ReadTrace>{} : it->second);
    }
  }

  // The printed graph: a PDF that qpdf accepts, and pdftoppm draws a marker where each value
  // pair maps to through the axis limits.
  ASSERT_TRUE(fs::exists(pdf));
  if (Have("qpdf --version")) {
    ASSERT_EQ(Run("qpdf --check " + Quoted(pdf), text), 0) << text;
    EXPECT_NE(text.find("No syntax or stream encoding errors"), std::string::npos) << text;
  } else {
    missing.push_back("qpdf");
  }
  if (Have("pdftoppm -v")) {
    const Page page = Render(pdf, out, text);
    ASSERT_GT(page.width, 0) << text;
    Box box;
    ASSERT_TRUE(FindGraphBox(page, box));
    const uint32_t colour = CurveColour(page, box);
    ASSERT_NE(colour, kWhite);
    ASSERT_FALSE(graph.points.empty());
    // A marker reaches about its size in points from its centre (100 dots per inch).
    const int radius = std::max(2, int(std::lround(graph.markerSize * 100.0 / 72)) + 1);
    int whole = 0;
    for (const auto& [x, y] : graph.points) {
      std::ostringstream at;
      at << "point " << x << ", " << y;
      SCOPED_TRACE(at.str());
      const Mapped m{
          box.left + (x - graph.xMin) / (graph.xMax - graph.xMin) * (box.right - box.left),
          box.bottom - (y - graph.yMin) / (graph.yMax - graph.yMin) * (box.bottom - box.top)};
      // The curve runs through the place; where the marker lies whole inside the frame, its
      // centre is there too.
      EXPECT_LE(NearestCurvePixel(page, colour, m), 2);
      if (m.column - radius > box.left && m.column + radius < box.right &&
          m.row - radius > box.top && m.row + radius < box.bottom) {
        double cx = 0, cy = 0;
        ASSERT_TRUE(MarkerNear(page, colour, m, radius, cx, cy));
        EXPECT_NEAR(cx, m.column, 2);
        EXPECT_NEAR(cy, m.row, 2);
        ++whole;
      }
    }
    // Most markers lie inside the frame.
    EXPECT_GE(2 * whole, int(graph.points.size()));
  } else {
    missing.push_back("pdftoppm");
  }
  if (!missing.empty()) {
    std::string names;
    for (const std::string& m : missing)
      names += (names.empty() ? "" : ", ") + m;
    WriteFileBytes(home + "/LabDayExport.skipped", names + "\n");
  }
}

} // namespace qm::test::labday
