// Random sessions of watching stored recordings (fixed seeds): the Replay window's scroll
// buttons and double clicks choose and show targets while the oscilloscope's items freeze,
// wipe, overlay, page, scale, centre and set the X range, and new sweeps arrive as a recording
// stores them. After every action a small model of the selection, the shown sweep, its page and
// the scale values is compared with the windows: the statistics line, the settings, and the
// pixels of every trace the model says is drawn (or none at all when nothing is).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Beep.h"
#include "DataFile.h"
#include "Display.h"
#include "LineEditor.h"
#include "ModDialogTools.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "ReplayTreeFixture.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
#include "TraceBuffer.h"
#include "TreeTools.h"
#include "TreeUtil.h"
#include "TreeViewLayout.h"
#include "TypedKeys.h"

namespace {

namespace pf = qm::platform;
using Path = std::vector<int32_t>;  // 1-based child positions from the root

// The line editor's input: the queued keys, then Return.
std::deque<EventTriple> keys;
void ReadAgain(TerminalRecord*) {}

std::string PathText(const Path& p) { return qm::test::TreePathText(p); }

class WatchRandomTest : public qm::test::ReplayTreeFixture {
 public:
  using ReplayTreeFixture::Stored;
  using ReplayTreeFixture::tree;
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    qm::test::TypeIntoLineEditor<&keys>(ReadAgain);
  }
  void TearDown() override {
    InitModule_LineEditor();
    ReplayTreeFixture::TearDown();
  }

  // Two traces of n points at 1 ms: trace 1 steps between positive levels every 20 points,
  // trace 2 between negative ones; `level` tells the sweeps apart.
  static std::vector<float> Samples(int32_t j, int32_t n, float level) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const float step = 0.12f * float((i / 20) % 3);
      v[size_t(i)] = j == 1 ? level + step : -level - step;
    }
    return v;
  }
  // A sweep appended to the series, its traces stored in the file; with keep the samples stay
  // held as an acquired sweep's do.
  SweepRecord* NewSweep(SeriesRecord* series, int32_t n1, int32_t n2, float level, bool keep) {
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    sweep->StimCount = 1;
    for (int32_t j = 1; j <= 2; ++j) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, j));
      held.push_back(Samples(j, j == 1 ? n1 : n2, level));
      t->TraceCount = j;
      t->AdcChannel = 1;
      t->DAChannel = 1;
      t->XInterval = 0.001;
      t->DataBuffer = held.back().data();
      t->DataPoints = t->LoadedPoints = int32_t(held.back().size());
      t->YRange = 1;
      t->DataFormat = 2;
      EXPECT_TRUE(StoreTrace_DataFile(t, false, false, true));
      if (!keep) {
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    }
    series->NumberSweeps = Entries_Tree(series);
    return sweep;
  }

  void* Node(const Path& p) { return qm::test::TreeNodeAt(tree.DataRoot, p); }
  static Path PathOf(void* n) { return qm::test::TreePathOf(n); }
  int32_t ReplayItem(const std::string& name) { return qm::test::ReplayWindowItem(name); }
  int32_t OsciItem(const std::string& name) {
    for (int32_t i = 1; i <= Dialog_OsciDialog.ItemCount; ++i)
      if (name == ItemVector_OsciBase[i]->IDName) return i;
    return 0;
  }
  // A click ('0') or double click ('1') in the Replay window, as its event handling runs it.
  void Replay(const std::string& name, KeyCode key = '0') {
    DialogPtr_ModDialog = &Dialog_TreeDialog;
    ExecuteItem_71(ReplayItem(name), key, 0, 0, true, false, pf::Point{0, 0});
  }
  // A click on an oscilloscope item (its help callback first, as for every click).
  void Click(const std::string& name, ModifierSet modifiers = 0) {
    DialogRecord* d = &Dialog_OsciDialog;
    DialogPtr_ModDialog = d;
    const int32_t n = OsciItem(name);
    ASSERT_NE(n, 0) << name;
    ExecuteItem_71(n, '0', 0, modifiers, true, false, pf::Point{0, 0});
  }
  // A double click into a number item, the text typed and Return.
  void TypeInto(const std::string& name, const std::string& text) {
    keys.clear();
    keys.push_back(EventTriple{2, 21, 0});  // Ctrl-U clears what the item shows
    for (char c : text) keys.push_back(EventTriple{2, uint8_t(c), 0});
    keys.push_back(EventTriple{2, 13, 0});
    DialogPtr_ModDialog = &Dialog_OsciDialog;
    ExecuteItem_71(OsciItem(name), '1', 0, 0, true, true, pf::Point{0, 0});
  }
  double Field(const std::string& name) { return ItemVector_OsciBase[OsciItem(name)]->OwnStore.LReal; }
  std::string Statistics() {
    return ItemVector_OsciBase[StatisticsItem_OsciDialog]->Text;
  }
};

// ---- the model ---------------------------------------------------------------------------------

struct Model {
  Path current;                 // the selection
  void* shown = nullptr;        // the sweep the display engine shows last (its series' page)
  void* lastTrace = nullptr;    // the trace drawn last
  bool complete = false;        // a whole sweep was shown last
  bool pictured = false;        // something is drawn now
  bool pictureWhole = false;    // ... the whole of picSweep, else only picTrace
  void* picSweep = nullptr;
  void* picTrace = nullptr;
  double picX0 = 0, picX1 = 0, picTop[3] = {}, picBottom[3] = {};  // its X and Y windows
  bool picOverlaid = false;  // drawn over earlier sweeps greyed out
  // Everything drawn since the area was last cleared: sweep, trace (nil: all), X and Y windows.
  struct Layer {
    void* sweep;
    void* trace;
    double x0, x1, top[3], bottom[3];
    bool overlaid;
  };
  std::vector<Layer> layers;
  bool overlayTraces = false;  // follows "OverlaySweeps" on, never off by the switches
  bool frozen = false;
  std::string statistics;
  double gain[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
  double start = 0, end = 1, page = 1;
  int32_t selected = 1;
  bool overlaySweeps = false, overlayAll = false;
  std::map<void*, bool> marks;
};

struct Runner {
  WatchRandomTest& t;
  std::mt19937 rng;
  Model m;
  std::vector<std::string> steps;
  bool failed = false;

  int32_t Pick(int32_t n) { return std::uniform_int_distribution<int32_t>(1, n)(rng); }
  TreeHandle& T() { return t.tree; }
  void Fail(const std::string& what) {
    if (failed) return;
    failed = true;
    std::string list;
    for (const std::string& s : steps) list += "  " + s + "\n";
    ADD_FAILURE() << what << "\nsteps:\n" << list;
  }

  // Every node of a level in tree order.
  void Collect(void* n, Path& p, size_t level, std::vector<Path>& out) {
    if (p.size() == level) return out.push_back(p);
    for (int32_t i = 1; i <= Entries_Tree(n); ++i) {
      p.push_back(i);
      Collect(Get_Tree(n, i), p, level, out);
      p.pop_back();
    }
  }
  std::vector<Path> OnLevel(size_t level) {
    std::vector<Path> out;
    Path p;
    Collect(T().DataRoot, p, level, out);
    return out;
  }

  // The target's numbers as the statistics line writes them.
  std::string Target(const Path& p, bool withTrace, int32_t count) {
    std::string s;
    for (size_t k = 0; k < p.size() && k < 3; ++k) s += (k ? "_" : "") + std::to_string(p[k]);
    if (p.size() >= 3 && count > 0) {
      if (withTrace && p.size() == 4) s += " (" + std::to_string(p[3]) + ")";
      s += " of " + std::to_string(count);
    }
    return s;
  }
  int32_t Sweeps(const Path& p) {
    return p.size() >= 2 ? Entries_Tree(t.Node(Path(p.begin(), p.begin() + 2))) : 0;
  }
  std::string SelectionTarget() { return Target(m.current, true, Sweeps(m.current)); }

  // A redraw of the last display: unfrozen, drawn from the file by the selection's level.
  void Redrawn() {
    m.frozen = false;
    if (m.shown == nullptr) {
      m.pictured = false;
      return;
    }
    const bool whole = m.complete && m.current.size() <= 3;
    if (whole) m.lastTrace = Get_Tree(m.shown, 1);  // a sweep's traces are drawn last to first
    Pictured(whole, true);
  }
  // The picture now: the shown sweep (whole or its last trace), drawn over what was there
  // unless the area was cleared first.
  void Pictured(bool whole, bool cleared) {
    m.pictured = true;
    m.pictureWhole = whole;
    m.picSweep = m.shown;
    m.picTrace = m.lastTrace;
    m.picOverlaid = m.overlaySweeps || m.overlayAll;
    const double pw = static_cast<SeriesRecord*>(GetParent_Tree(m.shown))->PageWidth;
    const double width = pw * (m.end - m.start);
    m.picX0 = pw * m.start + width * (std::max(m.page, 1.0) - 1);
    m.picX1 = m.picX0 + width;
    if (m.picX0 < 0) m.picX0 = 0;
    for (int32_t i = 1; i <= 2; ++i) {
      m.picTop[i] = 1 / m.gain[i] - 2 * m.offset[i];
      m.picBottom[i] = -1 / m.gain[i] - 2 * m.offset[i];
    }
    if (cleared) m.layers.clear();
    Model::Layer l{m.shown, whole ? nullptr : m.lastTrace, m.picX0, m.picX1, {}, {},
                   m.picOverlaid};
    for (int32_t i = 1; i <= 2; ++i) {
      l.top[i] = m.picTop[i];
      l.bottom[i] = m.picBottom[i];
    }
    m.layers.push_back(l);
  }
  // The X window made absolute: it starts at 0 with its width.
  void Absolute() {
    m.end -= m.start;
    m.start = 0;
    if (m.page < 1) m.page = 1;
  }
  double Width(void* sweep) {
    return (m.end - m.start) * static_cast<SeriesRecord*>(GetParent_Tree(sweep))->PageWidth;
  }
  double LastPage() {
    double longest = 0;
    for (int32_t i = 1; i <= Entries_Tree(m.shown); ++i) {
      const auto* tr = static_cast<TraceRecord*>(Get_Tree(m.shown, i));
      longest = std::max(longest, tr->DataPoints * tr->XInterval);
    }
    const double w = Width(m.shown);
    return w > 0 ? longest / w : 0;
  }
  // A shown sweep of another series starts on the first page of an absolute X window.
  bool NewSeriesPage(void* sweep) {
    if (m.shown != nullptr && GetParent_Tree(sweep) == GetParent_Tree(m.shown)) return false;
    if (m.page <= 1.0000001) return false;
    Absolute();
    m.page = 1;
    return true;
  }
  // A show beyond the stimulus' length goes back to the first page.
  void ShowPage(void* sweep) {
    if (m.page > 1) {
      const double pw = static_cast<SeriesRecord*>(GetParent_Tree(sweep))->PageWidth;
      const double left = pw * m.start + Width(sweep) * (m.page - 1);
      if (left >= 0.95 * 0.1) m.page = 1;
    }
  }
  void ShowsSweep(void* sweep, int32_t count) {
    const bool restarted = NewSeriesPage(sweep);
    m.statistics = Target(t.PathOf(sweep), false, count);
    const bool another = sweep != m.shown;
    m.shown = sweep;
    // While frozen no trace is drawn: the last one drawn stands while it is of this sweep.
    if (!m.frozen || m.lastTrace == nullptr || GetParent_Tree(m.lastTrace) != sweep)
      m.lastTrace = Get_Tree(sweep, 1);
    m.complete = true;
    // Without overlays a sweep other than the one drawn last clears the area first.
    if (!m.frozen) Pictured(true, restarted || (another && !m.overlaySweeps && !m.overlayAll));
  }

  // Marking takes the children and the ancestors below the root; unmarking takes the children
  // and every ancestor below the root left without a marked child.
  void MarkAll(void* n, bool on) {
    m.marks[n] = on;
    for (int32_t i = 1; i <= Entries_Tree(n); ++i) MarkAll(Get_Tree(n, i), on);
  }
  void Mark(bool on) {
    void* n = t.Node(m.current);
    MarkAll(n, on);
    for (void* a = GetParent_Tree(n); a && GetParent_Tree(a); a = GetParent_Tree(a)) {
      if (!on) {
        bool any = false;
        for (int32_t i = 1; i <= Entries_Tree(a); ++i) any = any || m.marks[Get_Tree(a, i)];
        if (any) break;
      }
      m.marks[a] = on;
    }
  }
  std::string MarksDiffer() {
    for (void* n = T().DataRoot; n;) {
      if (GetMark_Tree(n) != m.marks[n])
        return PathText(t.PathOf(n)) + (GetMark_Tree(n) ? " is marked" : " is not marked");
      int32_t level = 0;
      n = GetNextNode_Tree(n, level);
    }
    return "";
  }

  // ---- the checks ----------------------------------------------------------------------------

  void Check(const std::string& when) {
    if (failed) return;
    void* node = t.Node(m.current);
    if (T().SelectionTarget != node)
      return Fail(when + ": the selection is " + PathText(t.PathOf(T().SelectionTarget)) +
                  ", the model's " + PathText(m.current));
    if (t.Statistics() != m.statistics)
      return Fail(when + ": the statistics line reads '" + t.Statistics() + "', the model's '" +
                  m.statistics + "'");
    const SettingsRecord& s = Settings_Setup;
    for (int32_t i = 1; i <= 2; ++i)
      if (std::fabs(s.DispGain[i] - m.gain[i]) > 1e-9 * std::fabs(m.gain[i]) ||
          std::fabs(s.DispOffset[i] - m.offset[i]) > 1e-9 * (1 + std::fabs(m.offset[i]))) {
        std::ostringstream o;
        o << when << ": trace " << i << " gain " << s.DispGain[i] << " offset " << s.DispOffset[i]
          << ", the model's " << m.gain[i] << " " << m.offset[i];
        return Fail(o.str());
      }
    if (std::fabs(s.StartTime - m.start) > 1e-9 || std::fabs(s.EndTime - m.end) > 1e-9 ||
        std::fabs(State_Display.PageNumber - m.page) > 1e-6) {
      std::ostringstream o;
      o << when << ": start " << s.StartTime << " end " << s.EndTime << " page "
        << State_Display.PageNumber << ", the model's " << m.start << " " << m.end << " "
        << m.page;
      return Fail(o.str());
    }
    if (Frozen_OsciDialog() != m.frozen) return Fail(when + ": frozen differs");
    if (const std::string d = MarksDiffer(); !d.empty()) return Fail(when + ": " + d);
    CheckPicture(when);
  }

  static bool IsColour(pf::Color16 c, int32_t tc) {
    return tc == 1 ? c.red > 60000 && c.green < 2000 && c.blue < 2000
                   : c.blue > 60000 && c.green < 2000 && c.red < 2000;
  }

  // The colours an earlier sweep is greyed out in.
  static bool IsDimmed(pf::Color16 c, int32_t tc) {
    const RGBColor d = Settings_Setup.DimmedTraceRGB[tc];
    const bool grey = std::abs(int32_t(c.red) - c.green) < 3000 &&
                      std::abs(int32_t(c.green) - c.blue) < 3000 && c.red < 60000;
    return grey || (std::abs(int32_t(c.red) - d.red) < 2000 &&
                    std::abs(int32_t(c.green) - d.green) < 2000 &&
                    std::abs(int32_t(c.blue) - d.blue) < 2000);
  }

  void CheckPicture(const std::string& when) {
    const bool overlaid = m.picOverlaid;
    const DialogItem* area = ItemVector_OsciBase[OsciWindowItem_OsciDialog];
    GraphWindow w = area->KindPart.OnscreenWindow;
    if (w == nullptr) return Fail(when + ": no drawing area");
    if (!m.pictured) {
      int32_t n = 0;
      for (int32_t v = w->top; v < w->bottom; ++v)
        for (int32_t h = w->left; h < w->right; ++h)
          n += IsColour(w->window->pixel(h, v), 1) || IsColour(w->window->pixel(h, v), 2);
      if (n > 0) Fail(when + ": " + std::to_string(n) + " trace pixels where nothing is shown");
      return;
    }
    std::vector<TraceRecord*> traces;
    if (m.pictureWhole) {
      for (int32_t i = 1; i <= Entries_Tree(m.picSweep); ++i)
        traces.push_back(static_cast<TraceRecord*>(Get_Tree(m.picSweep, i)));
    } else {
      traces.push_back(static_cast<TraceRecord*>(m.picTrace));
    }
    const double x0 = m.picX0, x1 = m.picX1;
    for (TraceRecord* tr : traces) {
      const int32_t tc = tr->TraceCount;
      const std::vector<float> v = t.Stored(tr);
      const double top = m.picTop[tc], bottom = m.picBottom[tc];
      const double otop = m.picTop[1], obottom = m.picBottom[1];
      // The other trace's samples, where they may cover this one.
      TraceRecord* other = m.pictureWhole ? static_cast<TraceRecord*>(Get_Tree(m.picSweep, 3 - tc))
                                          : nullptr;
      const std::vector<float> ov = other ? t.Stored(other) : std::vector<float>{};
      int32_t tested = 0, misses = 0;
      std::string first;
      for (size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i - 1] != v[i] || v[i + 1] != v[i]) continue;
        const double x = double(i) * tr->XInterval;
        if (x < x0 || x > x1) continue;
        const double fy = (v[i] - bottom) / (top - bottom);
        if (fy < 0.03 || fy > 0.97) continue;
        const int32_t h =
            w->left + int32_t(std::lround((x - x0) / (x1 - x0) * (w->right - 1 - w->left)));
        const int32_t vv = w->bottom - 1 - int32_t(std::lround(fy * (w->bottom - 1 - w->top)));
        if (tc == 2 && i < ov.size()) {
          const double fo = (ov[i] - obottom) / (otop - obottom);
          if (std::fabs(fo - fy) * (w->bottom - w->top) < 5) continue;
        }
        bool found = false;
        for (int32_t dh = -2; dh <= 2 && !found; ++dh)
          for (int32_t dv = -2; dv <= 2 && !found; ++dv) {
            const int32_t hh = h + dh, v2 = vv + dv;
            if (hh < w->left || hh >= w->right || v2 < w->top || v2 >= w->bottom) continue;
            const pf::Color16 c = w->window->pixel(hh, v2);
            // Overlaid, an earlier sweep greyed out may be drawn over this one where they meet.
            // Trace 1 is drawn last and covers trace 2 where they meet.
            found = IsColour(c, tc) || (tc == 2 && IsColour(c, 1)) ||
                    (overlaid && (IsDimmed(c, 1) || IsDimmed(c, 2)));
          }
        ++tested;
        if (!found && misses++ == 0) {
          first = "sample " + std::to_string(i) + " at " + std::to_string(h) + "," +
                  std::to_string(vv);
          if (std::getenv("WATCH_DEBUG")) {
            std::ostringstream o;
            o << " window " << w->left << ".." << w->right << " x " << w->top << ".." << w->bottom
              << " y " << bottom << ".." << top << " value " << v[i] << " column:";
            for (int32_t y = w->top; y < w->bottom; ++y) {
              const pf::Color16 c = w->window->pixel(h, y);
              if (IsColour(c, 1)) o << " r" << y;
              if (IsColour(c, 2)) o << " b" << y;
            }
            first += o.str();
            w->window->savePng("/tmp/he_fail.png");
          }
        }
      }
      if (tested > 0 && misses * 10 > tested)
        return Fail(when + ": trace " + std::to_string(tc) + " of " +
                    PathText(t.PathOf(m.picSweep)) + " misses " + std::to_string(misses) + " of " +
                    std::to_string(tested) + " samples, first " + first);
    }
    CheckStray(when, w);
  }

  // Without overlays no trace pixel lies off the lines of what the model says was drawn since
  // the area was last cleared (the scale bars at the bottom left are left out).
  void CheckStray(const std::string& when, GraphWindow w) {
    for (const Model::Layer& l : m.layers)
      if (l.overlaid) return;
    const int32_t width = w->right - w->left, height = w->bottom - w->top;
    std::vector<uint8_t> allowed(size_t(width) * size_t(height), 0);
    for (const Model::Layer& l : m.layers) {
      std::vector<TraceRecord*> traces;
      for (int32_t i = 1; i <= Entries_Tree(l.sweep); ++i)
        if (l.trace == nullptr || l.trace == Get_Tree(l.sweep, i))
          traces.push_back(static_cast<TraceRecord*>(Get_Tree(l.sweep, i)));
      for (TraceRecord* tr : traces) {
        const int32_t tc = tr->TraceCount;
        const std::vector<float> v = t.Stored(tr);
        auto px = [&](double x) {
          return std::clamp((x - l.x0) / (l.x1 - l.x0) * (width - 1), 0.0, width - 1.0);
        };
        auto py = [&](double y) {
          const double f = (y - l.bottom[tc]) / (l.top[tc] - l.bottom[tc]);
          // Values beyond the window are drawn along its edge.
          return std::clamp(height - 1 - f * (height - 1), 0.0, height - 1.0);
        };
        for (size_t i = 0; i + 1 < v.size(); ++i) {
          const double xa = double(i) * tr->XInterval, xb = xa + tr->XInterval;
          // A sample or two beyond each end of the page joins the line to its edges.
          if (xb < l.x0 - 2 * tr->XInterval || xa > l.x1 + 2 * tr->XInterval) continue;
          const int32_t h0 = int32_t(std::floor(std::min(px(xa), px(xb)))) - 2;
          const int32_t h1 = int32_t(std::ceil(std::max(px(xa), px(xb)))) + 2;
          const int32_t v0 = int32_t(std::floor(std::min(py(v[i]), py(v[i + 1])))) - 2;
          const int32_t v1 = int32_t(std::ceil(std::max(py(v[i]), py(v[i + 1])))) + 2;
          for (int32_t h = std::max(h0, 0); h <= std::min(h1, width - 1); ++h)
            for (int32_t vv = std::max(v0, 0); vv <= std::min(v1, height - 1); ++vv)
              allowed[size_t(vv) * size_t(width) + size_t(h)] |= uint8_t(1 << tc);
        }
      }
    }
    int32_t stray = 0;
    std::string first;
    for (int32_t vv = 0; vv < height - 60; ++vv)
      for (int32_t h = 0; h < width; ++h)
        for (int32_t tc = 1; tc <= 2; ++tc) {
          if (!IsColour(w->window->pixel(w->left + h, w->top + vv), tc)) continue;
          if (allowed[size_t(vv) * size_t(width) + size_t(h)] & (1 << tc)) continue;
          if (stray++ == 0)
            first = "trace " + std::to_string(tc) + " colour at " + std::to_string(w->left + h) +
                    "," + std::to_string(w->top + vv);
        }
    if (stray > 3) {
      if (std::getenv("WATCH_DEBUG")) w->window->savePng("/tmp/he_fail.png");
      Fail(when + ": " + std::to_string(stray) + " trace pixels off what was drawn, first " +
           first);
    }
  }

  // ---- the user's actions ----------------------------------------------------------------------

  void Step() {
    const int32_t what = Pick(27);
    switch (what) {
      case 1:
      case 2:
      case 3: {  // scroll up or down on the level
        const bool up = Pick(2) == 1;
        steps.push_back(std::string(up ? "ScrollUp" : "ScrollDown") + " from " +
                        PathText(m.current));
        if (!m.current.empty()) {
          const std::vector<Path> same = OnLevel(m.current.size());
          auto it = std::find(same.begin(), same.end(), m.current);
          if (up && it != same.begin()) m.current = *(it - 1);
          if (!up && it + 1 != same.end()) m.current = *(it + 1);
        }
        t.Replay(up ? "ScrollUp" : "ScrollDown");
        m.statistics = SelectionTarget();
        break;
      }
      case 4:
      case 5: {  // left or right
        const bool left = Pick(2) == 1;
        steps.push_back(std::string(left ? "ScrollLeft" : "ScrollRight") + " from " +
                        PathText(m.current));
        if (left && !m.current.empty()) m.current.pop_back();
        if (!left && m.current.size() < 4 && Entries_Tree(t.Node(m.current)) > 0)
          m.current.push_back(1);
        t.Replay(left ? "ScrollLeft" : "ScrollRight");
        m.statistics = SelectionTarget();
        break;
      }
      case 6: {  // first or last of the level
        const bool home = Pick(2) == 1;
        steps.push_back(std::string(home ? "ScrollHome" : "ScrollEnd") + " from " +
                        PathText(m.current));
        if (!m.current.empty()) {
          const std::vector<Path> same = OnLevel(m.current.size());
          m.current = home ? same.front() : same.back();
        }
        t.Replay(home ? "ScrollHome" : "ScrollEnd");
        m.statistics = SelectionTarget();
        break;
      }
      case 7:
      case 8:
      case 9: {  // "Show" or a double click on the selection
        if (m.current.size() < 2) break;
        const bool dbl = m.current.size() >= 3 && Pick(2) == 1;
        steps.push_back(std::string(dbl ? "double click " : "Show ") + PathText(m.current));
        if (m.current.size() == 2) {
          // The series is walked sweep by sweep; the selection ends on its last sweep.
          m.current.push_back(Entries_Tree(t.Node(m.current)));
        }
        void* sweep = t.Node(Path(m.current.begin(), m.current.begin() + 3));
        ShowPage(sweep);
        if (m.current.size() == 4) {
          // One trace is shown on the page in force: only a sweep's display starts a new
          // series on the first page.
          m.statistics = Target(m.current, true, Sweeps(m.current));
          // While frozen the trace is not drawn: the display keeps its last one.
          if (!m.frozen) {
            // A trace of the sweep drawn whole before keeps that sweep whole for redraws.
            m.complete = m.complete && m.shown == sweep;
            const bool another = sweep != m.shown;
            m.shown = sweep;
            m.lastTrace = t.Node(m.current);
            // A trace alone clears the area unless traces overlay, which keep their sweep's.
            Pictured(false, !m.overlayTraces || (another && !m.overlaySweeps && !m.overlayAll));
          }
        } else {
          ShowsSweep(sweep, Sweeps(m.current));
        }
        if (dbl)
          t.Replay("TreeSelect", '1');
        else
          t.Replay("ShowIt");
        break;
      }
      case 10: {
        m.frozen = !m.frozen;
        steps.push_back(m.frozen ? "Freeze on" : "Freeze off");
        if (!m.frozen) Redrawn();
        t.Click("Freeze");
        break;
      }
      case 11: {
        const bool shift = Pick(2) == 1;
        steps.push_back(shift ? "Wipe with shift" : "Wipe");
        if (shift && m.page > 1.0000001) {
          Absolute();
          m.page = 1;
        }
        m.frozen = false;
        m.pictured = false;
        m.layers.clear();
        m.statistics.clear();
        t.Click("Wipe", shift ? 0x02 : 0);
        break;
      }
      case 12: {
        const bool all = Pick(3) == 1;
        steps.push_back(all ? "OverlSer" : "OverlSwp");
        if (all) {
          m.overlayAll = !m.overlayAll;
          if (m.overlayAll) m.overlaySweeps = m.overlayTraces = true;
        } else {
          m.overlaySweeps = !m.overlaySweeps;
          if (m.overlaySweeps) m.overlayTraces = true;
          if (!m.overlaySweeps) m.overlayAll = false;
        }
        t.Click(all ? "OverlSer" : "OverlSwp");
        if (Settings_Setup.OverlayAll != m.overlayAll ||
            Settings_Setup.OverlaySweeps != m.overlaySweeps)
          Fail("the overlay switches differ from the model's");
        break;
      }
      case 13:
      case 14: {  // a page arrow, clicked once
        const bool right = Pick(3) != 1;
        steps.push_back(right ? "PageRight" : "PageLeft");
        Absolute();
        if (right) {
          if (m.shown == nullptr) {
          } else if (LastPage() > m.page) {
            m.page = std::round((m.page + 0.1) * 1e6) / 1e6;
            Redrawn();
          }  // at the end: a beep, and the page drawn stays
        } else {
          m.page = std::max(1.0, std::round((m.page - 0.1) * 1e6) / 1e6);
          Redrawn();
        }
        t.Click(right ? "PageRight" : "PageLeft");
        break;
      }
      case 15: {  // a page typed, or the page reset
        const bool reset = Pick(3) == 1;
        const double page = 1 + 0.1 * (Pick(25) - 1);
        steps.push_back(reset ? "ResetP" : "Page " + std::to_string(page));
        Absolute();
        if (reset) {
          m.page = 1;
          Redrawn();
          t.Click("ResetP");
        } else {
          m.page = page;
          if (m.shown != nullptr) {
            if (LastPage() <= m.page) m.page = std::max(LastPage(), 1.0);
            Redrawn();
          }
          char text[16];
          std::snprintf(text, sizeof text, "%.1f", page);
          t.TypeInto("Page", text);
        }
        break;
      }
      case 16:
      case 17: {  // the Y arrows
        const int32_t a = Pick(4);
        const char* names[] = {"YScaleInc", "YScaleDec", "YOffsetInc", "YOffsetDec"};
        steps.push_back(std::string(names[a - 1]) + " trace " + std::to_string(m.selected));
        double& g = m.gain[m.selected];
        double& o = m.offset[m.selected];
        if (a == 1) g *= 2;
        if (a == 2) g /= 2;
        if (a == 3) o += 0.1 / g;
        if (a == 4) o -= 0.1 / g;
        Redrawn();
        t.Click(names[a - 1]);
        break;
      }
      case 18: {  // a Y scale or offset typed, some of them out of the field's limits
        const bool scale = Pick(2) == 1;
        const int32_t k = Pick(6);
        const double value = scale ? (k == 1 ? 0 : k == 2 ? -2 : 0.25 * k) : 0.1 * (k - 3);
        steps.push_back(std::string(scale ? "YScale " : "YOffset ") + std::to_string(value));
        const size_t before = qm::ConsoleAlertLines().size();
        if (scale && value > 0)
          m.gain[m.selected] = value;
        else if (!scale)
          m.offset[m.selected] = value / 2;  // the field shows twice the offset
        const bool refused = scale && !(value > 0);
        if (!refused) Redrawn();  // a refused zoom draws nothing
        char text[24];
        std::snprintf(text, sizeof text, "%g", value);
        t.TypeInto(scale ? "YScale" : "YOffset", text);
        const bool told = qm::ConsoleAlertLines().size() > before &&
                          qm::ConsoleAlertLines().back() == "Y-scale must be above zero!";
        if (refused != told) Fail(steps.back() + (refused ? " was taken without a word" : " was refused"));
        if (scale && std::fabs(t.Field("YScale") - m.gain[m.selected]) > 1e-9 * m.gain[m.selected])
          Fail("the Y-scale field shows " + std::to_string(t.Field("YScale")) + " after " + steps.back());
        break;
      }
      case 19: {
        steps.push_back("ResetY trace " + std::to_string(m.selected));
        m.gain[m.selected] = 1;
        m.offset[m.selected] = 0;
        Redrawn();
        t.Click("ResetY");
        break;
      }
      case 20: {  // the trace the Y controls edit
        m.selected = Pick(2);
        steps.push_back("DispTrace " + std::to_string(m.selected));
        MacroItem action{};
        action.ItemNumber = int16_t(t.OsciItem("DispTrace"));
        action.Value.Bytes[0] = uint8_t(TraceCountToTraceSelection_TraceBuffer(m.selected));
        PlaybackItem_ModDialog(&Dialog_OsciDialog, action, true);
        if (SelectedTrace_OsciDialog != m.selected) Fail("the trace choice did not take");
        break;
      }
      case 21: {  // automatic scaling of the shown sweep's selected trace
        steps.push_back("AutoSweep trace " + std::to_string(m.selected));
        // A trace whose samples the display no longer holds (not drawn since a wipe) is left
        // alone; the model takes what the program keeps then.
        TraceRecord* heldTrace = nullptr;
        const bool held =
            m.shown != nullptr &&
            TraceCountToTrace_Display(m.shown, m.selected, heldTrace) &&
            GetTraceData_Display(GetParent_Tree(m.shown), m.shown, heldTrace, false) != nullptr &&
            heldTrace->LoadedPoints > 0;
        if (m.shown != nullptr && held) AutoScaled();
        t.Click("AutoSweep");
        if (!held) {
          m.gain[m.selected] = Settings_Setup.DispGain[m.selected];
          m.offset[m.selected] = Settings_Setup.DispOffset[m.selected];
        }
        break;
      }
      case 22: {  // the start or the end typed in percent, sometimes past the other
        const bool start = Pick(2) == 1;
        const double percent = 10.0 * (Pick(11) - 1);
        steps.push_back(std::string(start ? "Start Time " : "End ") + std::to_string(percent));
        const double v = percent / 100;
        const double s0 = start ? v : m.start, e0 = start ? m.end : v;
        const size_t before = qm::ConsoleAlertLines().size();
        if (s0 < e0) {
          m.start = s0;
          m.end = e0;
        }
        Redrawn();
        char text[16];
        std::snprintf(text, sizeof text, "%g", percent);
        t.TypeInto(start ? "Xmin" : "Xmax", text);
        const bool told = qm::ConsoleAlertLines().size() > before &&
                          qm::ConsoleAlertLines().back().find(
                              "StartTime cannot be after EndTime!") != std::string::npos;
        if (!(s0 < e0) && !told) Fail("a start past the end was taken without a word");
        const double shown = ItemVector_OsciBase[t.OsciItem(start ? "Xmin" : "Xmax")]->OwnStore.LReal;
        if (std::fabs(shown - (start ? m.start : m.end)) > 1e-9)
          Fail("the field shows " + std::to_string(shown) + " after " + steps.back());
        break;
      }
      case 23: {
        steps.push_back("ResetX");
        m.start = 0;
        m.end = 1;
        m.page = 1;
        Redrawn();
        t.Click("ResetX");
        break;
      }
      case 25:
      case 26: {  // a click on a box of the page, with shift marking, with control unmarking
        TreeView v = static_cast<TreeView>(T().TreeView);
        const qm::test::TreeViewLayout layout = qm::test::TreeViewLayoutFrom(*v, v->FirstDrawn);
        std::vector<std::pair<void*, int32_t>> boxes;
        for (const auto& [n, line] : layout.order)
          if (line < v->LinesPerPage) boxes.push_back({n, line});
        if (boxes.empty()) break;
        const auto [n, line] = boxes[size_t(Pick(int32_t(boxes.size())) - 1)];
        const int32_t mod = Pick(4);
        const ModifierSet modifiers = mod == 2 ? 0x02 : mod == 3 ? 0x10 : 0;
        m.current = t.PathOf(n);
        steps.push_back("click " + PathText(m.current) + " line " + std::to_string(line) +
                        (modifiers == 0x02 ? " shift" : modifiers == 0x10 ? " control" : ""));
        qm::test::TreeViewBoxMouseDown(*v, int32_t(m.current.size()), line);
        DialogPtr_ModDialog = &Dialog_TreeDialog;
        ExecuteItem_71(t.ReplayItem("TreeSelect"), '0', 0, modifiers, true, false, pf::Point{0, 0});
        if (modifiers == 0x02) Mark(true);
        if (modifiers == 0x10) Mark(false);
        m.statistics = SelectionTarget();
        break;
      }
      case 27: {
        const bool mark = Pick(2) == 1;
        steps.push_back(std::string(mark ? "Mark " : "Unmark ") + PathText(m.current));
        t.Replay(mark ? "MarkIt" : "UnmarkIt");
        Mark(mark);
        break;
      }
      case 24: {  // a sweep arrives as a recording stores and shows it
        std::vector<Path> series = OnLevel(2);
        const Path sp = series[size_t(Pick(int32_t(series.size())) - 1)];
        auto* s = static_cast<SeriesRecord*>(t.Node(sp));
        const int32_t n1 = 40 + 20 * Pick(8), n2 = 40 + 20 * Pick(8);
        SweepRecord* sweep = t.NewSweep(s, n1, n2, 0.05f * float(Pick(6)), true);
        steps.push_back("recorded sweep " + PathText(t.PathOf(sweep)) + " of " +
                        std::to_string(n1) + "/" + std::to_string(n2) + " points");
        m.current = t.PathOf(sweep);
        // A recording names its sweep with the stimulation's count of sweeps.
        const int32_t count = static_cast<StimulationRecord*>(Get_Tree(T().StimRoot, 1))->NumberSweeps;
        ShowsSweep(sweep, count);
        NewSelection_TreeProcs(sweep, false);
        DisplayOnlineSweep_TreeProcs(Get_Tree(T().DataRoot, sp[0]), s, sweep, true);
        break;
      }
    }
    Check(steps.empty() ? "start" : steps.back());
  }

  // The selected trace's samples on the page, with a twentieth of their range above and below.
  void AutoScaled() {
    TraceRecord* tr = nullptr;
    for (int32_t i = 1; i <= Entries_Tree(m.shown); ++i)
      if (static_cast<TraceRecord*>(Get_Tree(m.shown, i))->TraceCount == m.selected)
        tr = static_cast<TraceRecord*>(Get_Tree(m.shown, i));
    if (tr == nullptr) return;
    const std::vector<float> v = t.Stored(tr);
    const double pw = static_cast<SeriesRecord*>(GetParent_Tree(m.shown))->PageWidth;
    const double width = pw * (m.end - m.start);
    double x0 = pw * m.start + width * (std::max(m.page, 1.0) - 1);
    const double x1 = x0 + width;
    if (x0 < 0) x0 = 0;
    const int32_t first = int32_t(std::trunc(x0 / tr->XInterval));
    const int32_t last = std::min(int32_t(std::trunc(x1 / tr->XInterval)), int32_t(v.size()));
    if (last - first < 2) return;
    double lo = v[size_t(first)], hi = lo;
    for (int32_t i = first; i < last; ++i) {
      lo = std::min<double>(lo, v[size_t(i)]);
      hi = std::max<double>(hi, v[size_t(i)]);
    }
    if (!(lo < hi)) {
      lo -= 0.001;
      hi += 0.001;
    }
    const double mm = 0.05 * (hi - lo), top = hi + mm, bottom = lo - mm, h = top - bottom;
    m.gain[m.selected] = 2 / h;
    // The plain mode's offset puts the centre in the middle: -(centre x zoom) / (2 R) / zoom.
    m.offset[m.selected] = -((top + bottom) / 2) / 2;
    Redrawn();
  }
};

// Red pixels of trace 1 near the row of a value, in the columns of its first flat stretch
// (samples 2 .. 17 of page 1 with the plain scale of gain 1 and offset 0).
int32_t RedNear(double value) {
  GraphWindow w = ItemVector_OsciBase[OsciWindowItem_OsciDialog]->KindPart.OnscreenWindow;
  const int32_t v = w->bottom - 1 - int32_t(std::lround((value + 1) / 2 * (w->bottom - 1 - w->top)));
  int32_t n = 0;
  for (int32_t i = 2; i <= 17; ++i) {
    const int32_t h = w->left + int32_t(std::lround(i / 100.0 * (w->right - 1 - w->left)));
    for (int32_t dv = -2; dv <= 2; ++dv) {
      const pf::Color16 c = w->window->pixel(h, v + dv);
      n += c.red > 60000 && c.green < 2000 && c.blue < 2000;
    }
  }
  return n;
}

// A sweep shown while the oscilloscope is frozen draws none of its traces; when the user then
// selects its first trace and unfreezes, that trace is drawn, not the first trace of the sweep
// drawn before the freeze under the new sweep's name.
TEST_F(WatchRandomTest, UnfreezingOnATraceOfASweepShownWhileFrozenDrawsThatSweepsTrace) {
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
  series->PageWidth = 0.1;
  NewSweep(series, 100, 100, 0.05f, false);
  NewSweep(series, 100, 100, 0.45f, false);
  ShowAll();
  Select(Node({1, 1, 1}));
  Replay("ShowIt");
  ASSERT_GT(RedNear(0.05), 0);
  Click("Freeze");
  ASSERT_TRUE(Frozen_OsciDialog());
  Replay("ScrollDown");
  Replay("ShowIt");
  Replay("ScrollRight");
  ASSERT_EQ(tree.SelectionTarget, Node({1, 1, 2, 1}));
  Click("Freeze");
  ASSERT_FALSE(Frozen_OsciDialog());
  EXPECT_EQ(Statistics(), "1_1_2 (1) of 2");
  EXPECT_GT(RedNear(0.45), 0);
  EXPECT_EQ(RedNear(0.05), 0);
}

// A sweep shown while frozen, before anything was drawn, is drawn when the window unfreezes.
TEST_F(WatchRandomTest, UnfreezingDrawsASweepShownWhileFrozenBeforeAnyOther) {
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
  series->PageWidth = 0.1;
  NewSweep(series, 100, 100, 0.45f, false);
  ShowAll();
  Select(Node({1, 1, 1}));
  Click("Freeze");
  Replay("ShowIt");
  EXPECT_EQ(RedNear(0.45), 0);
  Click("Freeze");
  EXPECT_EQ(Statistics(), "1_1_1 of 1");
  EXPECT_GT(RedNear(0.45), 0);
}

// A right page arrow that finds the end of the data beeps and leaves the page alone: a page
// past the last one (the last step went beyond it) stays the page drawn and shown.
TEST_F(WatchRandomTest, TheRightPageArrowAtTheEndKeepsThePageItDrew) {
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
  series->PageWidth = 0.1;
  NewSweep(series, 105, 105, 0.2f, false);  // one page and a twentieth
  ShowAll();
  Select(Node({1, 1, 1}));
  Replay("ShowIt");
  Click("PageRight");
  ASSERT_NEAR(State_Display.PageNumber, 1.1, 1e-9);
  const int32_t beeps = pf::BeepCount();
  Click("PageRight");
  EXPECT_EQ(pf::BeepCount(), beeps + 1);
  EXPECT_NEAR(State_Display.PageNumber, 1.1, 1e-9);
}

class WatchRandomSeeds : public WatchRandomTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override { WatchRandomTest::SetUp(); }
  void TearDown() override { WatchRandomTest::TearDown(); }
};

TEST_P(WatchRandomSeeds, WatchingKeepsLabelPictureAndScalesAsTheModelSays) {
  const char* more = std::getenv("WATCH_LEN");
  const int length = more ? std::atoi(more) : 80;
  const char* shift = std::getenv("WATCH_SEED");
  const uint32_t seed = GetParam() + uint32_t(shift ? std::atoi(shift) : 0);
  Runner run{*this, std::mt19937(seed), {}, {}, false};
  // A random stored tree: groups of series of sweeps whose traces differ in length.
  const int32_t groups = run.Pick(2);
  for (int32_t gi = 1; gi <= groups; ++gi) {
    GroupRecord* g = group;
    if (gi > 1) {
      ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, g, 0, 0));
    }
    for (int32_t si = run.Pick(3); si > 0; --si) {
      SeriesRecord* s = nullptr;
      ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, g, s, 0));
      s->PageWidth = 0.1;
      for (int32_t wi = run.Pick(3); wi > 0; --wi)
        NewSweep(s, 40 + 20 * run.Pick(10), 40 + 20 * run.Pick(10), 0.05f * float(run.Pick(6)),
                 false);
    }
  }
  ShowAll();
  Select(tree.DataRoot);
  run.steps.push_back("open");
  run.Check("open");
  for (int i = 0; i < length && !run.failed; ++i) run.Step();
}

INSTANTIATE_TEST_SUITE_P(Seeds, WatchRandomSeeds,
                         ::testing::Values(1u, 7u, 42u, 2026u, 31337u, 99991u, 5u, 123456u));

}  // namespace
