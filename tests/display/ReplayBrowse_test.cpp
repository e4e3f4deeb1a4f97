// Series recorded on the simulated board, reopened, and browsed in the Replay window with random
// user actions (fixed seeds): clicks (also on fold markers and with modifiers), scroll buttons,
// marking, folding, the levels shown, showing, deleting (also the marked traces only),
// labelling, read-only visits, closing and reopening. After every action the window, the tree view's picture, the
// oscilloscope and (after a reopen) the file are checked against a plain model of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "DialogTestRig.h"
#include "Display.h"
#include "FileIO.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "PgfBase.h"
#include "MacEnv.h"
#include "MenuProcs.h"
#include "Cursors.h"
#include "ReplayRecordingRig.h"
#include "ScriptedResponder.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
#include "TreeTools.h"
#include "TreeUtil.h"
#include "TreeViewLayout.h"

namespace pf = qm::platform;

namespace {

// ---- the model --------------------------------------------------------------------------------

struct MNode {
  std::string label;
  int32_t number = 0;          // sweep count or trace count, as stored
  std::vector<float> samples;  // traces only
  bool shown = true;           // children shown
  bool mark = false;
  std::vector<MNode> children;
};
using Path = std::vector<int32_t>;  // 1-based child positions from the root

std::string Text(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }
std::string PathText(const Path& p) { return qm::test::TreePathText(p); }

MNode* At(MNode& root, const Path& p) {
  MNode* n = &root;
  for (int32_t i : p) {
    if (i < 1 || i > int32_t(n->children.size())) return nullptr;
    n = &n->children[size_t(i - 1)];
  }
  return n;
}

// Every path of a level, in tree order.
void Collect(const MNode& n, Path& p, size_t level, std::vector<Path>& out) {
  if (p.size() == level) {
    out.push_back(p);
    return;
  }
  for (size_t i = 0; i < n.children.size(); ++i) {
    p.push_back(int32_t(i + 1));
    Collect(n.children[i], p, level, out);
    p.pop_back();
  }
}
std::vector<Path> OnLevel(const MNode& root, size_t level) {
  std::vector<Path> out;
  Path p;
  Collect(root, p, level, out);
  return out;
}
bool VisibleIn(MNode& root, const Path& p) {
  MNode* n = &root;
  for (int32_t i : p) {
    if (!n->shown) return false;
    n = &n->children[size_t(i - 1)];
  }
  return true;
}

void MarkAll(MNode& n, bool on) {
  n.mark = on;
  for (MNode& c : n.children) MarkAll(c, on);
}

// ---- the rig ----------------------------------------------------------------------------------

class ReplayBrowseTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedSettings = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch, "ReplayBrowse.OR", false);
    SettingsRecord& s = Settings_Setup;
    s.NextExpNumber = 1;
    s.OsciBackRGB = White_Graphics;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      s.TraceRGB[i] = i == 1 ? RGBColor{65535, 0, 0} : i == 2 ? RGBColor{0, 0, 65535}
                                                              : Black_Graphics;
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.DispGain[i] = 1;
      s.DispOffset[i] = 0;
    }
    s.ShownTraces = 2;
    s.GridMode = 0;
    s.MultiChannels = 0;
    s.Graph3D = 0;
    s.FixedXWidth = s.FixedYScale = s.AutoYScaling = false;
    s.OverlayTraces = s.OverlayPages = s.OverlayAll = s.OverlaySweeps = false;
    s.ShowLevel = 4;
    s.AutoShow = false;
    s.ScrollRate = 0.1;
    base = rig.dir.file("browse");
    qm::test::SetDataFile(base + ".dat");
    ASSERT_TRUE(qm::test::StartReplayRecording("ReplayBrowsePool.OR", pool, poolRoot));
    stim = qm::test::StepsStimulus(pool, poolRoot, 2, 0.1);
    // A second input, AD-1, recorded beside AD-0 without a stimulus of its own.
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(stim, 1));
    ASSERT_TRUE(Copy_Tree(pool, c, stim, 2));
    auto* c2 = static_cast<StimChannelRecord*>(Get_Tree(stim, 2));
    c2->DacMode = 0;
    c2->AdcChannel = 1;
    c2->OwnSegTime = false;
    ComputeChannelIsFixed_CheckStim(stim, c2);
  }
  void TearDown() override {
    qm::test::StopReplayRecording(pool);
    Settings_Setup = savedSettings;
    InitModule_Display();
    pf::ClearPointerScript();
  }

  TreeHandle& T() { return *State_StimBase.CurrTree; }

  bool Record(int32_t sweeps) {
    stim->NumberSweeps = sweeps;
    return qm::test::RecordDemoSeries(stim);
  }

  // The program's tree: labels, numbers, flags and every trace's samples read from the file.
  MNode Read() {
    MNode root;
    BufferHandle heap = Create_Buffer("BrowseRead", 2);
    ReadInto(T().DataRoot, 0, root, heap);
    Delete_Buffer(heap);
    return root;
  }
  void ReadInto(void* node, int32_t level, MNode& m, BufferHandle heap) {
    m.shown = GetShowChildren_Tree(node);
    m.mark = GetMark_Tree(node);
    if (level == 1) m.label = Text(static_cast<GroupRecord*>(node)->Label, 32);
    if (level == 2) m.label = Text(static_cast<SeriesRecord*>(node)->Label, 32);
    if (level == 3) {
      auto* w = static_cast<SweepRecord*>(node);
      m.label = Text(w->Label, 32);
      m.number = w->SweepCount;
    }
    if (level == 4) {
      auto* trace = static_cast<TraceRecord*>(node);
      m.label = Text(trace->Label, 32);
      m.number = trace->TraceCount;
      m.samples = qm::test::StoredSamples(trace, heap);
      return;
    }
    for (int32_t i = 1; i <= Entries_Tree(node); ++i) {
      m.children.emplace_back();
      ReadInto(Get_Tree(node, i), level + 1, m.children.back(), heap);
    }
  }

  void* Node(const Path& p) { return qm::test::TreeNodeAt(T().DataRoot, p); }
  static Path PathOf(void* n) { return qm::test::TreePathOf(n); }

  int32_t Named(const std::string& name) { return qm::test::ReplayWindowItem(name); }
  bool Execute(const std::string& name, KeyCode key = '0', ModifierSet modifiers = 0) {
    DialogPtr_ModDialog = &Dialog_TreeDialog;
    return ExecuteItem_71(Named(name), key, 0, modifiers, true, false, pf::Point{0, 0});
  }
  TreeView View() { return static_cast<TreeView>(T().TreeView); }
  void ChooseLevel(const std::string& list, uint8_t level) {
    MacroItem action{};
    action.ItemNumber = int16_t(Named(list));
    action.Value.Bytes[0] = level;
    PlaybackItem_ModDialog(&Dialog_TreeDialog, action, true);
  }
  // A mouse-down on the fold marker right of the box of the node at the view's level and line.
  void ClickAtMarker(int32_t level, int32_t line) {
    TreeView v = View();
    const double x = (v->FirstShown != 0 ? v->LeftOffset : 0.0) +
                     v->ColumnWidth * (level - v->FirstShown) + v->ColumnWidth - v->Indent;
    const double y = v->Top - v->LineHeight * (line - 1) + v->HalfBoxHeight;
    qm::test::TreeViewMouseDown(*v, x, y);
  }
  // A mouse-down on the box of the node at the view's level and line.
  void ClickAt(int32_t level, int32_t line) { qm::test::TreeViewBoxMouseDown(*View(), level, line); }

  qm::test::DialogTestRig rig;
  std::string base;
  std::vector<uint8_t> scratch;
  TreePtr pool = nullptr;
  void* poolRoot = nullptr;
  StimulationRecord* stim = nullptr;
  SettingsRecord savedSettings;
};

using Layout = qm::test::TreeViewLayout;
Layout LayoutFrom(const TreeViewDescriptor& v, void* s) {
  return qm::test::TreeViewLayoutFrom(v, s);
}

struct Runner {
  Runner(ReplayBrowseTest& r, std::mt19937 g) : rig(r), rng(g) {}
  ReplayBrowseTest& rig;
  std::mt19937 rng;
  MNode model;
  Path current;  // the model's current node
  bool failed = false;
  std::vector<std::string> steps;
  void* expectShownSweep = nullptr;  // the sweep the oscilloscope must show, when one was shown
  void* expectShownTrace = nullptr;  // ... or the one trace of it shown on its own

  int32_t Pick(int32_t n) { return std::uniform_int_distribution<int32_t>(1, n)(rng); }
  TreeHandle& t() { return rig.T(); }

  void Fail(const std::string& what) {
    if (failed) return;
    failed = true;
    std::string list;
    for (const std::string& s : steps) list += "  " + s + "\n";
    ADD_FAILURE() << what << "\nsteps:\n" << list;
  }

  // The tree, labels, numbers and samples; the flags too unless only the file is compared.
  std::string Compare(const MNode& got, const MNode& want, const Path& p, bool flags) {
    const std::string where = PathText(p);
    if (got.label != want.label) return where + " label '" + got.label + "' != '" + want.label + "'";
    if (got.number != want.number)
      return where + " number " + std::to_string(got.number) + " != " + std::to_string(want.number);
    if (got.samples != want.samples) return where + " samples differ";
    if (flags && got.mark != want.mark)
      return where + " mark " + std::to_string(got.mark) + " != " + std::to_string(want.mark);
    if (flags && !got.children.empty() && got.shown != want.shown)
      return where + " shown " + std::to_string(got.shown) + " != " + std::to_string(want.shown);
    if (got.children.size() != want.children.size())
      return where + " children " + std::to_string(got.children.size()) + " != " +
             std::to_string(want.children.size());
    for (size_t i = 0; i < got.children.size(); ++i) {
      Path q = p;
      q.push_back(int32_t(i + 1));
      std::string d = Compare(got.children[i], want.children[i], q, flags);
      if (!d.empty()) return d;
    }
    return "";
  }

  void Check(const char* when) {
    if (failed) return;
    const MNode got = rig.Read();
    std::string d = Compare(got, model, {}, true);
    if (!d.empty()) return Fail(std::string(when) + ": tree " + d);
    // The selection and its relatives.
    void* node = rig.Node(current);
    if (t().SelectionTarget != node)
      return Fail(std::string(when) + ": current node " + PathText(ReplayBrowseTest::PathOf(
                                                             t().SelectionTarget)) +
                  " != " + PathText(current));
    if (t().CurrLevel != int32_t(current.size()))
      return Fail(std::string(when) + ": level " + std::to_string(t().CurrLevel) +
                  " != " + std::to_string(current.size()));
    void* relatives[5] = {t().DataRoot, t().CurrGroup, t().CurrSeries, t().CurrSweep,
                          t().CurrTrace};
    void* r = t().DataRoot;
    for (size_t lvl = 1; lvl <= 4; ++lvl) {
      r = r == nullptr || Entries_Tree(r) == 0
              ? nullptr
              : lvl <= current.size() ? Get_Tree(r, current[lvl - 1]) : Get_Tree(r, 1);
      if (relatives[lvl] != r)
        return Fail(std::string(when) + ": relative on level " + std::to_string(lvl) +
                    " is " + PathText(ReplayBrowseTest::PathOf(relatives[lvl])));
    }
    CheckView(when);
    CheckScope(when);
  }

  // The tree view: the current node lies on the line the view keeps for it, and the picture
  // shows every box of the page, the current one alone in the selection colour.
  void CheckView(const char* when) {
    if (failed) return;
    TreeView v = rig.View();
    if (v == nullptr || !v->Ready) return Fail(std::string(when) + ": no tree view");
    // A tree without a node on the levels shown (an empty group) has nothing to draw.
    if (int32_t(current.size()) < v->LeftLimit) return;
    void* node = rig.Node(current);
    const Layout layout = LayoutFrom(*v, v->FirstDrawn);
    auto it = layout.line.find(node);
    if (it == layout.line.end())
      return Fail(std::string(when) + ": the current node " + PathText(current) +
                  " is not on the page drawn from " +
                  PathText(ReplayBrowseTest::PathOf(v->FirstDrawn)));
    if (it->second != v->CurrentLine || v->CurrentLevel != int32_t(current.size()))
      return Fail(std::string(when) + ": the view keeps the current node on line " +
                  std::to_string(v->CurrentLine) + " level " + std::to_string(v->CurrentLevel) +
                  ", drawn on line " + std::to_string(it->second));
    if (t().SelectionAnchor != v->FirstDrawn)
      return Fail(std::string(when) + ": the display anchor is not the node drawn from");
    GraphWindow w = v->Window;
    for (const auto& [n, line] : layout.line) {
      const int32_t lvl = layout.level.at(n);
      const double x = (v->FirstShown != 0 ? v->LeftOffset : 0.0) +
                       v->ColumnWidth * (lvl - v->FirstShown) + 0.4 * v->Margin;
      const double y = v->Top - v->LineHeight * (line - 1) + 0.5 * v->BoxHeight;
      if (y - 0.5 * v->BoxHeight < 0.08) continue;  // the box is below the window
      int32_t h = 0, vv = 0;
      h = int32_t(std::lround((x + w->xOffset) * w->xFactor));
      vv = int32_t(std::lround((y + w->yOffset) * w->yFactor));
      if (h < w->left || h >= w->right || vv < w->top || vv >= w->bottom) continue;
      const pf::Color16 c = w->window->pixel(h, vv);
      auto same = [&](RGBColor k) {
        return std::abs(int32_t(c.red) - k.red) < 2000 && std::abs(int32_t(c.green) - k.green) < 2000 &&
               std::abs(int32_t(c.blue) - k.blue) < 2000;
      };
      const bool cur = n == node;
      const bool ok = cur ? same(v->SelectColor) || same(Blue_Graphics)
                          : same(v->BoxColor) || same(Red_Graphics);
      if (!ok) {
        std::ostringstream o;
        o << when << ": the box of " << PathText(ReplayBrowseTest::PathOf(n)) << " on line "
          << line << (cur ? " (current)" : "") << " has the colour " << c.red << "/" << c.green
          << "/" << c.blue;
        return Fail(o.str());
      }
    }
  }

  // The oscilloscope: the slots of the sweep last shown hold its stored samples, and trace 1 is
  // drawn through them.
  void CheckScope(const char* when) {
    if (failed || expectShownSweep == nullptr) return;
    const Path sp = ReplayBrowseTest::PathOf(expectShownSweep);
    MNode* ms = At(model, sp);
    std::vector<const MNode*> traces;
    if (expectShownTrace != nullptr) {
      // One trace shown on its own.
      if (State_Display.LastTrace != expectShownTrace)
        return Fail(std::string(when) + ": the oscilloscope's last trace is " +
                    PathText(ReplayBrowseTest::PathOf(State_Display.LastTrace)) + ", not " +
                    PathText(ReplayBrowseTest::PathOf(expectShownTrace)));
      traces.push_back(At(model, ReplayBrowseTest::PathOf(expectShownTrace)));
    } else {
      if (State_Display.LastSweep != expectShownSweep)
        return Fail(std::string(when) + ": the oscilloscope shows " +
                    PathText(ReplayBrowseTest::PathOf(State_Display.LastSweep)) + ", not " +
                    PathText(sp));
      for (const MNode& mt : ms->children) traces.push_back(&mt);
    }
    for (const MNode* mt : traces) {
      const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[mt->number];
      if (slot.Trace == nullptr || GetParent_Tree(slot.Trace) != expectShownSweep)
        return Fail(std::string(when) + ": slot " + std::to_string(mt->number) +
                    " does not hold the shown sweep's trace");
      const int32_t first = slot.DataOffset;
      for (int32_t i = first; i < int32_t(mt->samples.size()) && i - first < 40; ++i)
        if (slot.Samples[i - first] != mt->samples[size_t(i)])
          return Fail(std::string(when) + ": slot " + std::to_string(mt->number) + " sample " +
                      std::to_string(i) + " is not the stored one");
    }
    if (traces.front()->number != 1) return;
    // Trace 1 (red) crosses each column of its samples at the stored value.
    GraphWindow w = GetOffScreenWindow_Display();
    const MNode& t1 = *traces.front();
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
    if (w == nullptr) return;
    const double dx = static_cast<TraceRecord*>(slot.Trace)->XInterval;
    const double span = slot.XMax - slot.XMin, height = slot.YTop - slot.YBottom;
    if (span <= 0 || height <= 0) return;
    int32_t misses = 0, tested = 0;
    std::string firstMiss;
    for (size_t i = 2; i + 2 < t1.samples.size(); ++i) {
      // Flat stretches only: a step's slope is drawn between two columns.
      if (t1.samples[i - 1] != t1.samples[i] || t1.samples[i + 1] != t1.samples[i]) continue;
      const double x = double(i) * dx;
      if (x < slot.XMin || x > slot.XMax) continue;
      const int32_t h = w->left + int32_t(std::lround((x - slot.XMin) / span * (w->right - 1 - w->left)));
      const double fy = (t1.samples[i] - slot.YBottom) / height;
      if (fy < 0.02 || fy > 0.98) continue;
      const int32_t vv = w->bottom - 1 - int32_t(std::lround(fy * (w->bottom - 1 - w->top)));
      bool found = false;
      for (int32_t dh = -3; dh <= 3 && !found; ++dh)
        for (int32_t dv = -3; dv <= 3 && !found; ++dv) {
          const int32_t hh = h + dh, v2 = vv + dv;
          if (hh < w->left || hh >= w->right || v2 < w->top || v2 >= w->bottom) continue;
          const pf::Color16 c = w->window->pixel(hh, v2);
          found = c.red > 60000 && c.green < 2000 && c.blue < 2000;
        }
      ++tested;
      if (!found) {
        if (misses == 0) firstMiss = "sample " + std::to_string(i) + " at " + std::to_string(h) + "," + std::to_string(vv);
        ++misses;
      }
    }
    if (tested > 0 && misses * 10 > tested)
      return Fail(std::string(when) + ": trace 1 of " + PathText(sp) + " is not drawn through " +
                  std::to_string(misses) + " of " + std::to_string(tested) +
                  " stored samples, first " + firstMiss);
  }

  // ---- what the user does, and what the model expects --------------------------------------

  void Adopt(const char* why) {
    current = ReplayBrowseTest::PathOf(t().SelectionTarget);
    (void)why;
  }

  // After an action that may show the target: with AutoShow on at the sweep or trace level, the
  // sweep of the selection is drawn.
  void AutoShown(bool shows) {
    if (!shows || current.size() < 3) return;
    expectShownSweep = rig.Node(Path(current.begin(), current.begin() + 3));
    expectShownTrace = current.size() == 4 ? rig.Node(current) : nullptr;
  }

  void Vertical(bool up) {
    const std::vector<Path> same = OnLevel(model, current.size());
    auto it = std::find(same.begin(), same.end(), current);
    if (it == same.end() || current.empty()) return;
    // The parent of the neighbour (folded or not) opens first.
    if (up ? it != same.begin() : it + 1 != same.end()) {
      const Path& nb = up ? *(it - 1) : *(it + 1);
      MNode* parent = At(model, Path(nb.begin(), nb.end() - 1));
      if (!parent->children.empty()) parent->shown = true;
    }
    if (up) {
      for (auto j = it; j != same.begin();) {
        --j;
        if (VisibleIn(model, *j)) {
          current = *j;
          return;
        }
      }
    } else {
      for (auto j = it + 1; j != same.end(); ++j)
        if (VisibleIn(model, *j)) {
          current = *j;
          return;
        }
    }
  }

  void Step() {
    const bool autoShow = Settings_Setup.AutoShow;
    switch (Pick(21)) {
      case 1:
      case 2: {
        const bool up = Pick(2) == 1;
        steps.push_back(std::string(up ? "ScrollUp" : "ScrollDown") + " from " + PathText(current));
        Vertical(up);
        rig.Execute(up ? "ScrollUp" : "ScrollDown");
        AutoShown(autoShow && int32_t(current.size()) >= Settings_Setup.Tracing);
        break;
      }
      case 3: {
        steps.push_back("ScrollLeft from " + PathText(current));
        if (int32_t(current.size()) > Settings_Setup.LowShow) current.pop_back();
        rig.Execute("ScrollLeft");
        break;
      }
      case 4: {
        steps.push_back("ScrollRight from " + PathText(current));
        MNode* n = At(model, current);
        if (!n->children.empty()) {
          n->shown = true;
          if (int32_t(current.size()) < Settings_Setup.HighShow) current.push_back(1);
        }
        rig.Execute("ScrollRight");
        AutoShown(autoShow && int32_t(current.size()) >= Settings_Setup.Tracing);
        break;
      }
      case 5: {
        const bool home = Pick(2) == 1;
        steps.push_back(std::string(home ? "ScrollHome" : "ScrollEnd") + " from " + PathText(current));
        if (!current.empty()) {
          const std::vector<Path> same = OnLevel(model, current.size());
          current = home ? same.front() : same.back();
          Open(current);
        }
        rig.Execute(home ? "ScrollHome" : "ScrollEnd");
        break;
      }
      case 6: {
        const bool up = Pick(2) == 1;
        steps.push_back(std::string(up ? "ScrollPageUp" : "ScrollPageDown") + " from " + PathText(current));
        const Path before = current;
        rig.Execute(up ? "ScrollPageUp" : "ScrollPageDown");
        Adopt("page");
        const std::vector<Path> same = OnLevel(model, before.size());
        const auto a = std::find(same.begin(), same.end(), before);
        const auto b = std::find(same.begin(), same.end(), current);
        if (b == same.end() || (up ? b > a : b < a))
          return Fail("a page " + std::string(up ? "up" : "down") + " from " + PathText(before) +
                      " went to " + PathText(current));
        Open(current);
        break;
      }
      case 7:
      case 8: {  // a click on a box of the page
        TreeView v = rig.View();
        const Layout layout = LayoutFrom(*v, v->FirstDrawn);
        std::vector<std::pair<void*, int32_t>> boxes;
        for (const auto& [n, line] : layout.line)
          if (line < v->LinesPerPage) boxes.push_back({n, line});
        if (boxes.empty()) break;
        const auto [n, line] = boxes[size_t(Pick(int32_t(boxes.size())) - 1)];
        const int32_t mod = Pick(4);
        const ModifierSet modifiers = mod == 2 ? 0x02 : mod == 3 ? 0x10 : 0;
        const Path target = ReplayBrowseTest::PathOf(n);
        steps.push_back("click " + PathText(target) + " line " + std::to_string(line) +
                        (modifiers == 0x02 ? " shift" : modifiers == 0x10 ? " control" : ""));
        if (std::getenv("BROWSE_DEBUG")) {
          std::string d = "from " + PathText(current) + " line " + std::to_string(v->CurrentLine) + " drawn from " + PathText(ReplayBrowseTest::PathOf(v->FirstDrawn)) + ":";
          for (const auto& [n2, l2] : layout.line) d += " " + PathText(ReplayBrowseTest::PathOf(n2)) + "@" + std::to_string(l2);
          steps.push_back(d);
        }
        rig.ClickAt(int32_t(target.size()), line);
        rig.Execute("TreeSelect", '0', modifiers);
        current = target;
        if (modifiers == 0x02) Mark(true);
        if (modifiers == 0x10) Mark(false);
        // A single click never shows, AutoShow or not.
        break;
      }
      case 9: {  // a double click on the current box shows it
        if (current.size() < 3) break;
        steps.push_back("double click " + PathText(current));
        rig.Execute("TreeSelect", '1');
        AutoShown(true);
        break;
      }
      case 10: {
        const bool mark = Pick(2) == 1;
        steps.push_back(std::string(mark ? "Mark " : "Unmark ") + PathText(current));
        rig.Execute(mark ? "MarkIt" : "UnmarkIt");
        Mark(mark);
        break;
      }
      case 11: {
        const bool show = Pick(2) == 1;
        steps.push_back(std::string(show ? "ShowChildren " : "HideChildren ") + PathText(current));
        rig.Execute(show ? "ShowChildren" : "HideChildren");
        Fold(*At(model, current), show);
        break;
      }
      case 12: {  // Show: a series or group is walked sweep by sweep, the last sweep stays
        steps.push_back("Show " + PathText(current));
        if (current.empty()) break;
        MNode* n = At(model, current);
        Path last = current;
        while (last.size() < 3 && !n->children.empty()) {
          last.push_back(int32_t(n->children.size()));
          n = &n->children.back();
        }
        rig.Execute("ShowIt");
        if (last.size() >= 3) {
          expectShownSweep = rig.Node(Path(last.begin(), last.begin() + 3));
          expectShownTrace = last.size() == 4 ? rig.Node(last) : nullptr;
        }
        Adopt("show walk");
        // The walk follows each sweep in the tree view, which opens what it steps into.
        AdoptFolds(model, rig.Read());
        break;
      }
      case 13: {
        if (current.empty() || (current.size() == 1 && Pick(4) != 1)) break;
        steps.push_back("delete " + PathText(current));
        Delete();
        break;
      }
      case 14: {
        if (current.empty() || current.size() > 3) break;
        const std::string label = "L" + std::to_string(Pick(999));
        steps.push_back("label " + PathText(current) + " " + label);
        pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
        a.texts = {{4, label}};
        pf::QueueAnswer(a);
        rig.Execute("Label");
        At(model, current)->label = label;
        break;
      }
      case 15: {
        Settings_Setup.AutoShow = !Settings_Setup.AutoShow;
        steps.push_back(std::string("AutoShow ") + (Settings_Setup.AutoShow ? "on" : "off"));
        break;
      }
      case 16: {
        steps.push_back("close and reopen");
        Reopen();
        break;
      }
      case 17: {  // a click on the fold marker of a node with children
        TreeView v = rig.View();
        const Layout layout = LayoutFrom(*v, v->FirstDrawn);
        std::vector<std::pair<void*, int32_t>> folds;
        for (const auto& [n, line] : layout.line)
          if (line < v->LinesPerPage && Entries_Tree(n) > 0 && layout.level.at(n) < v->LastShown)
            folds.push_back({n, line});
        if (folds.empty()) break;
        const auto [n, line] = folds[size_t(Pick(int32_t(folds.size())) - 1)];
        const Path target = ReplayBrowseTest::PathOf(n);
        steps.push_back("click the fold marker of " + PathText(target) + " line " +
                        std::to_string(line));
        rig.ClickAtMarker(int32_t(target.size()), line);
        rig.Execute("TreeSelect", '0');
        current = target;
        At(model, current)->shown = !At(model, current)->shown;
        break;
      }
      case 18: {  // a click with shift and control folds or unfolds, and marks
        TreeView v = rig.View();
        const Layout layout = LayoutFrom(*v, v->FirstDrawn);
        std::vector<std::pair<void*, int32_t>> boxes;
        for (const auto& [n, line] : layout.line)
          if (line < v->LinesPerPage) boxes.push_back({n, line});
        if (boxes.empty()) break;
        const auto [n, line] = boxes[size_t(Pick(int32_t(boxes.size())) - 1)];
        const Path target = ReplayBrowseTest::PathOf(n);
        steps.push_back("click " + PathText(target) + " line " + std::to_string(line) +
                        " shift control");
        if (std::getenv("BROWSE_DEBUG")) {
          std::string d = "from " + PathText(current) + " line " + std::to_string(v->CurrentLine) + " drawn from " + PathText(ReplayBrowseTest::PathOf(v->FirstDrawn)) + " first shown " + std::to_string(v->FirstShown) + ":";
          for (const auto& [n2, l2] : layout.line) d += " " + PathText(ReplayBrowseTest::PathOf(n2)) + "@" + std::to_string(l2);
          steps.push_back(d);
        }
        rig.ClickAt(int32_t(target.size()), line);
        rig.Execute("TreeSelect", '0', 0x12);
        current = target;
        MNode* m = At(model, current);
        if (!m->children.empty()) {
          m->shown = !m->shown;
          if (m->shown && int32_t(current.size()) < Settings_Setup.HighShow) current.push_back(1);
        }
        Mark(true);
        break;
      }
      case 19: {  // "Delete Target": the marked traces at and below the target
        steps.push_back("delete marked at " + PathText(current));
        DeleteMarked();
        break;
      }
      case 21: {  // the levels the tree view shows
        const bool low = Pick(2) == 1;
        const uint8_t level = uint8_t(low ? Pick(3) - 1 : Pick(2) + 2);
        steps.push_back(std::string(low ? "LowShow " : "HighShow ") + std::to_string(level) +
                        " at " + PathText(current));
        rig.ChooseLevel(low ? "LowShow" : "HighShow", level);
        // The selection stays where it is when the view shows its level.
        const int32_t lo = Settings_Setup.LowShow, hi = Settings_Setup.HighShow;
        if (int32_t(current.size()) < lo || int32_t(current.size()) > hi) Adopt("levels");
        Open(current);
        break;
      }
      case 20: {  // a read-only visit: nothing can be deleted or relabelled
        steps.push_back("reopen read-only, delete and label " + PathText(current));
        ReadOnlyVisit();
        break;
      }
    }
    Check(steps.back().c_str());
  }

  // Marking takes the children and the ancestors below the root; unmarking takes the children
  // and every ancestor below the root left without a marked child.
  void Mark(bool on) {
    MarkAll(*At(model, current), on);
    if (current.empty()) return;
    for (size_t k = current.size() - 1; k >= 1; --k) {
      MNode* a = At(model, Path(current.begin(), current.begin() + k));
      if (on) {
        a->mark = true;
      } else {
        bool any = false;
        for (const MNode& c : a->children) any = any || c.mark;
        if (any) break;
        a->mark = false;
      }
    }
  }
  // A selection the program makes moves into the levels the view shows.
  void IntoShownLevels() {
    while (int32_t(current.size()) < Settings_Setup.LowShow && !At(model, current)->children.empty())
      current.push_back(1);
    while (int32_t(current.size()) > Settings_Setup.HighShow) current.pop_back();
  }
  // The scroll buttons open the folded ancestors of the node they reach.
  void Open(const Path& p) {
    for (size_t k = 0; k < p.size(); ++k) {
      MNode* a = At(model, Path(p.begin(), p.begin() + k));
      if (!a->children.empty()) a->shown = true;
    }
  }
  static void AdoptFolds(MNode& m, const MNode& got) {
    m.shown = got.shown;
    for (size_t i = 0; i < m.children.size() && i < got.children.size(); ++i)
      AdoptFolds(m.children[i], got.children[i]);
  }
  static void Fold(MNode& n, bool show) {
    if (!n.children.empty()) n.shown = show;
    for (MNode& c : n.children) Fold(c, show);
  }

  void Delete() {
    const Path gone = current;
    const std::vector<Path> same = OnLevel(model, gone.size());
    const auto it = std::find(same.begin(), same.end(), gone);
    qm::ScriptChoiceAnswer(1);
    DeleteIt_TreeProcs();
    // The model: the node goes, and its parents left empty (a group only while others remain).
    Path p = gone;
    if (p.size() == 1 && model.children.size() == 1) {
      model.children[0].children.clear();  // the only group stays, emptied
      p.clear();
    }
    while (!p.empty()) {
      MNode* parent = At(model, Path(p.begin(), p.end() - 1));
      parent->children.erase(parent->children.begin() + (p.back() - 1));
      p.pop_back();
      if (p.empty() || !At(model, p)->children.empty()) break;
      if (p.size() == 1 && model.children.size() == 1) break;
    }
    // The selection: the node before on the level (also under an earlier parent), else the
    // first node of the level under the deepest surviving ancestor.
    if (it != same.begin()) {
      current = *(it - 1);
    } else {
      Path q = gone;
      q.pop_back();
      while (!q.empty() && At(model, q) == nullptr) q.pop_back();
      while (q.size() < gone.size() && !At(model, q)->children.empty()) q.push_back(1);
      // No node on the level under it: the root.
      current = q.size() == gone.size() ? q : Path{};
    }
    IntoShownLevels();
    Open(current);  // the selection is drawn where it is, its folded ancestors opened
    expectShownSweep = expectShownTrace = nullptr;  // deleting erases the oscilloscope
  }

  static bool HasMarkedTrace(const MNode& n, size_t level) {
    if (level == 4) return n.mark;
    for (const MNode& c : n.children)
      if (HasMarkedTrace(c, level + 1)) return true;
    return false;
  }
  // Removes the marked traces below n; FALSE when n itself is left without children.
  static bool RemoveMarked(MNode& n, size_t level) {
    if (level == 4) return !n.mark;
    for (size_t i = n.children.size(); i-- > 0;) {
      if (RemoveMarked(n.children[i], level + 1)) continue;
      if (level == 0 && n.children.size() == 1) continue;  // the only group stays, emptied
      n.children.erase(n.children.begin() + long(i));
    }
    return !n.children.empty();
  }

  void DeleteMarked() {
    const Path gone = current;
    if (!HasMarkedTrace(*At(model, current), current.size())) {
      qm::menu_procs::MarkedOperation(DeleteIt_TreeProcs, false);
      return;  // only the line saying so
    }
    const std::vector<Path> same = OnLevel(model, gone.size());
    const auto it = std::find(same.begin(), same.end(), gone);
    qm::ScriptChoiceAnswer(1);
    qm::menu_procs::MarkedOperation(DeleteIt_TreeProcs, false);
    // The model: the marked traces go, and the nodes they leave empty.
    bool survives = RemoveMarked(*At(model, gone), gone.size());
    Path p = gone;
    while (!survives && !p.empty()) {
      if (p.size() == 1 && model.children.size() == 1) {
        survives = true;  // the only group stays, emptied
        break;
      }
      MNode* parent = At(model, Path(p.begin(), p.end() - 1));
      parent->children.erase(parent->children.begin() + (p.back() - 1));
      p.pop_back();
      survives = p.empty() || !At(model, p)->children.empty();
    }
    if (At(model, gone) != nullptr && p == gone) {
      // The target stays selected with every mark at and below it cleared.
      Mark(false);
    } else if (it != same.begin()) {
      current = *(it - 1);
    } else {
      Path q = gone;
      q.pop_back();
      while (!q.empty() && At(model, q) == nullptr) q.pop_back();
      while (q.size() < gone.size() && !At(model, q)->children.empty()) q.push_back(1);
      current = q.size() == gone.size() ? q : Path{};
    }
    IntoShownLevels();
    Open(current);
    expectShownSweep = expectShownTrace = nullptr;
  }

  void ReadOnlyVisit() {
    CloseFiles_FileIO(true);
    bool empty = true;
    for (const MNode& g : model.children) empty = empty && g.children.empty();
    if (empty) return Reopen();
    if (!OpenFiles_FileIO(true, false, 5, true)) return Fail("reopening read-only failed");
    MNode got = rig.Read();
    const std::string d = Compare(got, model, {}, false);
    if (!d.empty()) return Fail("read-only: " + d);
    model = got;
    NewSelection_TreeProcs(t().DataRoot, true);
    Adopt("a shallowest level shown may be below the root's");
    expectShownSweep = expectShownTrace = nullptr;
    const std::vector<Path> sweeps = OnLevel(model, 3);
    if (!sweeps.empty()) {
      current = sweeps[size_t(Pick(int32_t(sweeps.size())) - 1)];
      Open(current);
      NewSelection_TreeProcs(rig.Node(current), true);
      qm::ScriptChoiceAnswer(1);
      DeleteIt_TreeProcs();
      pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
      a.texts = {{4, "ReadOnly"}};
      pf::QueueAnswer(a);
      rig.Execute("Label");
      pf::ResetResponder();
      pf::SetScriptedResponses(true);
    }
    Check("read-only visit");
    Reopen();
  }

  void Reopen() {
    CloseFiles_FileIO(true);
    bool empty = true;
    for (const MNode& g : model.children) empty = empty && g.children.empty();
    // A set without a sweep is not kept: a new one starts.
    if (!OpenFiles_FileIO(true, false, empty ? 2 : 4, true)) return Fail("reopening failed");
    if (empty) model = rig.Read();
    MNode got = rig.Read();
    // Opening for writing may start the user in a new, empty group.
    if (got.children.size() == model.children.size() + 1 && got.children.back().children.empty())
      model.children.push_back(got.children.back());
    const std::string d = Compare(got, model, {}, false);
    if (!d.empty()) return Fail("after reopening: " + d);
    model = got;
    NewSelection_TreeProcs(t().DataRoot, true);
    Adopt("a shallowest level shown may be below the root's");
    expectShownSweep = expectShownTrace = nullptr;
  }
};

TEST_F(ReplayBrowseTest, RandomBrowsingKeepsWindowPictureAndFileAsTheModelSays) {
  auto knob = [](const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
  };
  const int cases = knob("BROWSE_CASES", 4), length = knob("BROWSE_LEN", 60);
  for (int c = 0; c < cases; ++c) {
    const uint32_t seed = 20261214u + uint32_t(knob("BROWSE_SEED", 0)) + uint32_t(c);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Runner run{*this, std::mt19937(seed)};
    Settings_Setup.AutoShow = false;
    if (c > 0) {
      ChooseLevel("LowShow", 0);
      ChooseLevel("HighShow", 4);
    }
    base = rig.dir.file("browse" + std::to_string(c));
    qm::test::SetDataFile(base + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    if (c == 0) {
      ASSERT_TRUE(Initialize_TreeProcs());
    }
    for (int s = 0; s < 3 + int(seed % 2); ++s) ASSERT_TRUE(Record(2 + int32_t((seed + s) % 3)));
    run.model = Read();
    run.Reopen();
    ASSERT_FALSE(run.failed);
    run.steps.push_back("open");
    run.Check("open");
    for (int i = 0; i < length && !run.failed; ++i) run.Step();
    if (!run.failed) {
      run.steps.push_back("final close and reopen");
      run.Reopen();
    }
    CloseFiles_FileIO(false);
    if (run.failed) break;
  }
}

}  // namespace

namespace {

// Two series of three and two sweeps of two traces, reopened; `run` holds the file's tree.
class ReplaySelectionDrawnTest : public ReplayBrowseTest {
 protected:
  void Prepare(Runner& run) {
    base = rig.dir.file("drawn");
    qm::test::SetDataFile(base + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    ASSERT_TRUE(Initialize_TreeProcs());
    ASSERT_TRUE(Record(3));
    ASSERT_TRUE(Record(2));
    run.model = Read();
    run.Reopen();
    ASSERT_FALSE(run.failed);
  }
  void Select(const Path& p) { NewSelection_TreeProcs(Node(p), true); }
  // The window's selection is p, and the tree view draws it on the line it keeps for it.
  void Expect(Runner& run, const Path& p, const char* when) {
    EXPECT_EQ(T().SelectionTarget, Node(p)) << when << ": " << PathText(PathOf(T().SelectionTarget));
    run.current = p;
    run.model = Read();
    run.failed = false;
    run.steps = {when};
    run.CheckView(when);
    EXPECT_FALSE(run.failed) << when;
  }
};

// A scroll button that reaches a node inside a folded subtree opens the subtree, so that the
// box drawn as current is the node's own.
TEST_F(ReplaySelectionDrawnTest, ScrollingIntoAFoldedSeriesOpensIt) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  for (const char* button : {"ScrollHome", "ScrollPageUp"}) {
    Select({1, 1});
    Execute("HideChildren");
    Select({1, 2, 1});
    Execute(button);
    EXPECT_TRUE(GetShowChildren_Tree(Node({1, 1}))) << button;
    Expect(run, {1, 1, 1}, button);
  }
}

// A node selected by the program (a protocol's replay event, a deletion's survivor) is drawn
// where it lies, its folded ancestors opened.
TEST_F(ReplaySelectionDrawnTest, AProgramSelectionInsideAFoldedSeriesIsDrawnThere) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  Select({1, 2});
  Execute("HideChildren");
  Select({1, 2, 1});
  EXPECT_TRUE(GetShowChildren_Tree(Node({1, 2})));
  Expect(run, {1, 2, 1}, "selected");
}

// A click on the second trace of a sweep above a folded sweep selects that trace: the way
// around the folded sweep passes the sweep's first trace, above the clicked one.
TEST_F(ReplaySelectionDrawnTest, AClickPastAFoldedSweepReachesTheClickedTrace) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  Select({1, 1, 1});  // drawn from the root
  Execute("ScrollDown");
  Execute("ScrollDown");
  ASSERT_EQ(T().SelectionTarget, Node({1, 1, 3}));
  Execute("HideChildren");
  // Lines: sweeps 1 and 2 of the first series with two traces each on lines 1 to 4, sweep 3
  // folded on line 5.
  ClickAt(TraceLevel_Pulsed, 4);
  Execute("TreeSelect", '0');
  Expect(run, {1, 1, 2, 2}, "click");
}

// A click left of the current column finds the box it was made on, also when the current
// node's parent lies above the window.
TEST_F(ReplaySelectionDrawnTest, AClickOnALaterSweepFromATraceAtTheTopReachesThatSweep) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  Select({1, 1, 3});
  Execute("HideChildren");
  // Drawn from the second trace of sweep 2 on line 1: sweep 3 folded on line 2, the second
  // series with its first sweep on line 3.
  Select({1, 1, 2, 2});
  ClickAt(SweepLevel_Pulsed, 3);
  Execute("TreeSelect", '0');
  Expect(run, {1, 2, 1}, "click");
}

// Changing the levels the tree view shows keeps a selection the view still shows, moves one it
// no longer shows onto the nearest level shown, and sets the buttons for the new level.
TEST_F(ReplaySelectionDrawnTest, LevelLimitsKeepOrMoveTheSelectionIntoTheLevelsShown) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  Select({1, 1, 1});  // drawn from the root
  ChooseLevel("LowShow", 1);
  Expect(run, {1, 1, 1}, "the groups leftmost");
  ChooseLevel("LowShow", 0);
  Select({1, 2, 1, 2});
  ChooseLevel("HighShow", 3);
  Expect(run, {1, 2, 1}, "no traces shown");
  ChooseLevel("HighShow", 4);
  Select({});
  ASSERT_FALSE(ItemVector_TreeDialog[Named("Label")]->Enabled);
  ChooseLevel("LowShow", 1);
  Expect(run, {1}, "the root no longer shown");
  EXPECT_TRUE(ItemVector_TreeDialog[Named("Label")]->Enabled);
}

// Scrolling right on a folded sweep when no traces are shown opens the sweep and leaves it
// current, drawn as current.
TEST_F(ReplaySelectionDrawnTest, ScrollingRightAtTheDeepestLevelShownKeepsTheCurrentBox) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  ChooseLevel("HighShow", 3);
  Select({1, 1, 2});
  Execute("HideChildren");
  Execute("ScrollRight");
  EXPECT_TRUE(GetShowChildren_Tree(Node({1, 1, 2})));
  Expect(run, {1, 1, 2}, "scrolled right");
}

// "Copy PGF to PGF-Pool" copies the stimulation of the sweep selected in the Replay window.
TEST_F(ReplaySelectionDrawnTest, CopyToPoolTakesTheSelectedSweepsStimulation) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  Select({1, 2, 1});
  ASSERT_NE(T().CurrStim, nullptr);
  const int32_t sweeps = static_cast<StimulationRecord*>(T().CurrStim)->NumberSweeps;
  ASSERT_EQ(sweeps, 2);  // the second series' two sweeps, not the first's three
  PgfPoolTree_PgfBase = pool;
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(poolRoot);
  const int32_t entries = Entries_Tree(PgfPoolRoot_PgfBase);
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts = {{4, "Copied"}};
  pf::QueueAnswer(a);
  CopyToPool_MenuProcs();
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), entries + 1);
  auto* copy = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, entries + 1));
  EXPECT_STREQ(copy->EntryName, "Copied");
  EXPECT_EQ(copy->NumberSweeps, sweeps);
  EXPECT_EQ(T().SelectionTarget, Node({1, 2, 1}));
  EXPECT_EQ(T().CurrSeries, Node({1, 2}));
}

// A click on a trace at the top of the window, right of a folded series below it, reaches the
// trace although its own series begins above the window.
TEST_F(ReplaySelectionDrawnTest, AClickOnATraceWhoseSeriesBeginsAboveTheWindowReachesIt) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  Select({1, 1, 3, 2});  // drawn from this trace on line 1, the second series on line 2
  Execute("ScrollDown");
  Execute("ScrollLeft");
  Execute("ScrollLeft");
  ASSERT_EQ(T().SelectionTarget, Node({1, 2}));
  Execute("HideChildren");
  ClickAt(TraceLevel_Pulsed, 1);
  Execute("TreeSelect", '0');
  Expect(run, {1, 1, 3, 2}, "click");
}

// Deleting the only series of the only group leaves the group empty and selects the root; the
// window still answers clicks.
TEST_F(ReplaySelectionDrawnTest, DeletingTheLastSeriesLeavesTheRootSelected) {
  Runner run{*this, std::mt19937(1)};
  Prepare(run);
  if (HasFatalFailure()) return;
  for (int i = 0; i < 2; ++i) {
    Select({1, 1});
    qm::ScriptChoiceAnswer(1);
    DeleteIt_TreeProcs();
  }
  ASSERT_EQ(Entries_Tree(T().DataRoot), 1);
  ASSERT_EQ(Entries_Tree(Node({1})), 0);
  Expect(run, {}, "deleted");
  qm::ConsoleAlertLines().clear();
  ClickAt(GroupLevel_Pulsed, 1);
  Execute("TreeSelect", '0');
  EXPECT_EQ(T().SelectionTarget, Node({1}));
  for (const std::string& l : qm::ConsoleAlertLines())
    EXPECT_EQ(l.find("error in Tree selection"), std::string::npos) << l;
}

}  // namespace
