// display/TreeUtil.cpp
#include "TreeUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Buffer.h"
#include "Decode.h"
#include "MacEnv.h"
#include "Mouse.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

constexpr char kHeapName[] = "TreeHeapName";
constexpr int kTextHigh = 40; // names and number texts keep up to 40 characters

BufferHandle Heap = nullptr; // created on the first view, deleted by Shutdown_TreeUtil

// What one step reports besides standing at an end.
struct StepReport {
  bool unchanged = true; // the current node did not move
  bool outside = false;  // the new node lay outside the window
  bool blocked = false;  // a right step met hidden children
};

enum class Direction { Left, Right, Up, Down };

// ---- geometry ----------------------------------------------------------------------------------

double X(const TreeViewDescriptor& v, int32_t level) {
  return (v.FirstShown != 0 ? v.LeftOffset : 0.0) + v.ColumnWidth * (level - v.FirstShown);
}
double Y(const TreeViewDescriptor& v, int32_t line) {
  return v.Top - v.LineHeight * (line - 1);
}
// Height of the connector lines of a line.
double ConnectorY(const TreeViewDescriptor& v, int32_t line) {
  return Y(v, line) + v.HalfBoxHeight;
}
double Bottom(const TreeViewDescriptor& v) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(v.Window, x0, y0, x1, y1);
  return y0;
}

// ---- tree shape --------------------------------------------------------------------------------

bool HidesChildren(void* n) {
  return Entries_Tree(n) > 0 && !GetShowChildren_Tree(n);
}

// Visible: every ancestor shows its children.
bool Visible(void* n) {
  for (void* a = GetParent_Tree(n); a != nullptr; a = GetParent_Tree(a))
    if (!GetShowChildren_Tree(a)) return false;
  return true;
}

// Lines a node takes when drawn on its level: a folded node or one on the last shown column one,
// a leaf one when it lies in a shown column (none left of it), otherwise its children's lines.
int32_t DrawnWidth(const TreeViewDescriptor& v, void* n, int32_t level) {
  if (level > v.LastShown) return 0;
  const int32_t count = Entries_Tree(n);
  if (count == 0) return level >= v.FirstShown ? 1 : 0;
  if (level == v.LastShown || !GetShowChildren_Tree(n)) return 1;
  int32_t sum = 0;
  for (int32_t i = 1; i <= count; ++i)
    sum += DrawnWidth(v, Get_Tree(n, i), level + 1);
  return sum;
}

bool IsAncestor(void* a, void* n) {
  const int32_t up = GetLevel_Tree(n) - GetLevel_Tree(a);
  return up > 0 && GetAncestor_Tree(n, up) == a;
}

// Lines from the line of `from` to the line of `to`, a later node, counted as a drawing that
// starts at `from` passes them. A node inside a folded subtree sits on its folded ancestor's line.
int32_t LinesBetween(const TreeViewDescriptor& v, void* from, void* to) {
  int32_t lines = 0;
  void* n = from;
  while (n != nullptr && n != to) {
    int32_t level = GetLevel_Tree(n);
    const bool holdsTarget = IsAncestor(n, to);
    if (holdsTarget && HidesChildren(n)) break;
    if (holdsTarget || (level < v.FirstShown && Entries_Tree(n) > 0 && !HidesChildren(n))) {
      n = Get_Tree(n, 1); // a first child shares its parent's line
      continue;
    }
    lines += level < v.FirstShown ? (HidesChildren(n) ? 1 : 0) : DrawnWidth(v, n, level);
    n = GetNextNode_Tree(n, level);
  }
  return lines;
}

void* NearestVisibleAncestor(void* n) {
  void* a = GetParent_Tree(n);
  while (a != nullptr && !Visible(a))
    a = GetParent_Tree(a);
  return a;
}

// The next (forward) or previous node of n's level in tree order, with the lines between the
// two. With visibleOnly the nodes inside folded subtrees are passed over: the search goes on
// beyond the nearest visible ancestor of a hidden node.
void* OnLevel(const TreeViewDescriptor& v, void* n, bool forward, bool visibleOnly,
              int32_t& lines) {
  const int32_t level = GetLevel_Tree(n);
  auto sister = [forward](void* x) { return forward ? NextSister_Tree(x) : LastSister_Tree(x); };
  void* f = sister(n);
  while (visibleOnly && f != nullptr && !Visible(f)) {
    void* a = NearestVisibleAncestor(f);
    void* edge = forward ? SearchLast_Tree(a, level) : SearchFirst_Tree(a, level);
    f = edge != nullptr ? sister(edge) : nullptr;
  }
  lines = f == nullptr ? 0 : forward ? LinesBetween(v, n, f) : LinesBetween(v, f, n);
  return f;
}

// ---- drawing -----------------------------------------------------------------------------------

void Line(const TreeViewDescriptor& v, double x1, double y1, double x2, double y2) {
  Line_Graphics(v.Window, x1, y1, x2, y2);
}

// The box of node n on a level and line, with its texts and its stub from the left.
void DrawBox(TreeViewDescriptor& v, void* n, int32_t level, int32_t line, bool current) {
  if (n == v.TrackedNode) v.TrackedLine = line;
  const GraphWindow w = v.Window;
  const double y = Y(v, line);
  const double x = X(v, level);
  char name[kTextHigh + 1] = {};
  char number[kTextHigh + 1] = {};
  bool highlight = false;
  if (v.FieldProc != nullptr)
    v.FieldProc(n, level, v.UserData, name, kTextHigh, number, kTextHigh, highlight);
  name[kTextHigh] = 0;
  number[kTextHigh] = 0;
  if (level > 0) {
    if (Length_Strings(number) == 0) {
      Assign_Strings(number, " ");
      Integer_Decode(GetEntry_Tree(n), number, 0);
    }
    Line(v, x - v.Indent, y + v.HalfBoxHeight, x, y + v.HalfBoxHeight);
  } else {
    Clear_Strings(number);
  }
  // The name is cut a character at a time until it fits beside the number, a margin away
  // from it; a number wider than the room kept for three digits (series or sweep 1000 and
  // more) takes its own width.
  const double room = std::min(v.BoxWidth - v.NumberWidth - v.Margin,
                               v.BoxWidth - 3 * v.Margin - TextWidth_Graphics(w, number));
  for (int len = Length_Strings(name); len > 1 && TextWidth_Graphics(w, name) > room; --len)
    name[len - 1] = 0;

  RGBColor fill = current ? v.SelectColor : v.BoxColor;
  if (highlight) fill = current ? Blue_Graphics : Red_Graphics;
  const double bottom = y - 1.4 * v.PixelHeight;
  SetRGBForeColor_Graphics(w, fill);
  FilledRectangle_Graphics(w, x, bottom, x + v.BoxWidth, y + v.BoxHeight);
  if (v.Monochrome && !current) {
    SetRGBForeColor_Graphics(w, v.LineColor);
    Rectangle_Graphics(w, x, bottom, x + v.BoxWidth, y + v.BoxHeight);
  }
  SetInvertedText_Graphics(w, GetMark_Tree(n));
  SetRGBForeColor_Graphics(w, v.TextColor);
  SetRGBBackColor_Graphics(w, White_Graphics);
  const double baseline = y + v.BaselineOffset;
  Text_Graphics(w, x + v.Margin, baseline, name);
  Text_Graphics(w, x + v.BoxWidth - v.Margin - TextWidth_Graphics(w, number), baseline, number);
  SetInvertedText_Graphics(w, false);
  SetRGBForeColor_Graphics(w, v.LineColor);
  SetRGBBackColor_Graphics(w, v.BackColor);
}

// A fold marker centred at (mx, my): a triangle pointing down while the children are shown, to
// the right while they are hidden, on a square of background.
void DrawFoldMarker(const TreeViewDescriptor& v, double mx, double my, bool shown) {
  const GraphWindow w = v.Window;
  const double hw = v.MarkerHalfWidth, hh = v.MarkerHalfHeight;
  const double pw = v.PixelWidth, ph = v.PixelHeight;
  SetRGBForeColor_Graphics(w, v.BackColor);
  FilledRectangle_Graphics(w, mx - hw, my - hh, mx + hw, my + hh);
  SetRGBForeColor_Graphics(w, v.LineColor);
  // Filled one pixel row (or column) at a time, narrowing toward the tip.
  if (shown) {
    const double base = my + hh - ph;
    const double half = hw + pw;
    const double height = hh + ph;
    const int32_t rows = int32_t(std::lround(height / ph));
    for (int32_t i = 0; i <= rows; ++i) {
      const double t = rows > 0 ? double(i) / rows : 1.0;
      const double yy = base - t * height;
      Line(v, mx - half * (1 - t), yy, mx + half * (1 - t), yy);
    }
  } else {
    const double edge = mx - hw + 2 * pw;
    const int32_t columns = int32_t(std::lround(hw / pw));
    for (int32_t i = 0; i <= columns; ++i) {
      const double t = columns > 0 ? double(i) / columns : 1.0;
      const double xx = edge + t * hw;
      Line(v, xx, my - hh * (1 - t), xx, my + hh * (1 - t));
    }
  }
}

// Node n with what is shown below it, from the drawing line on.
void DrawSubtree(TreeViewDescriptor& v, void* n, int32_t level) {
  if (level > v.LastShown) return;
  DrawBox(v, n, level, v.DrawLine, false);
  const int32_t count = Entries_Tree(n);
  if (count == 0) {
    ++v.DrawLine;
    return;
  }
  const bool shown = GetShowChildren_Tree(n);
  const double cy = ConnectorY(v, v.DrawLine);
  const double next = X(v, level + 1);
  const double mx = next - v.Indent;
  Line(v, next - 2 * v.Indent, cy, mx, cy);
  const bool marker = level < v.RightLevel;
  if (marker && shown) Line(v, mx, cy, next, cy);
  if (level < v.LastShown && shown) {
    double previous = cy;
    for (int32_t i = 1; i <= count && v.DrawLine <= v.LinesPerPage; ++i) {
      const double y = ConnectorY(v, v.DrawLine);
      if (i > 1) Line(v, mx, previous, mx, y);
      previous = y;
      DrawSubtree(v, Get_Tree(n, i), level + 1);
      if (i < count && v.DrawLine >= v.LinesPerPage) Line(v, mx, previous, mx, Bottom(v));
    }
  } else {
    ++v.DrawLine;
  }
  // Last, so that no connector runs across it.
  if (marker) DrawFoldMarker(v, mx, cy, shown);
}

// Clears the window and draws the tree from node s on, from line 1 until the page is full.
void DrawFrom(TreeViewDescriptor& v, void* s) {
  const GraphWindow w = v.Window;
  v.DrawLine = 1;
  SetRGBForeColor_Graphics(w, v.LineColor);
  SetRGBBackColor_Graphics(w, v.BackColor);
  ClearWindow_Graphics(w);
  if (s == nullptr) return;
  if (GetLevel_Tree(s) > v.LastShown) s = GetAncestor_Tree(s, GetLevel_Tree(s) - v.LastShown);
  while (GetParent_Tree(s) != nullptr && GetEntry_Tree(s) == 1 && GetLevel_Tree(s) > v.FirstShown)
    s = GetParent_Tree(s);
  v.FirstDrawn = s;

  // Connector height of the last node drawn per level; columns of nodes above the window
  // continue upward out of it.
  double previous[MaxLevels_Tree + 1];
  for (double& p : previous)
    p = ConnectorY(v, 0);
  const int32_t startLevel = GetLevel_Tree(s);
  if (GetEntry_Tree(s) == 1) previous[startLevel] = ConnectorY(v, 1);

  void* n = s;
  while (n != nullptr && v.DrawLine <= v.LinesPerPage) {
    int32_t level = GetLevel_Tree(n);
    if (level < v.FirstShown) {
      // Left of the columns: down to the descendants in the first column; a folded node keeps
      // its line empty.
      if (Entries_Tree(n) > 0 && GetShowChildren_Tree(n)) {
        n = Get_Tree(n, 1);
        continue;
      }
      if (Entries_Tree(n) > 0) ++v.DrawLine;
    } else {
      const double x = X(v, level) - v.Indent;
      const double y = ConnectorY(v, v.DrawLine);
      if (level > 0 && GetEntry_Tree(n) > 1) Line(v, x, previous[level], x, y);
      previous[level] = y;
      DrawSubtree(v, n, level);
      if (v.DrawLine > v.LinesPerPage) {
        // Page full: every column whose node has later siblings runs on below the window.
        for (void* a = n; a != nullptr && GetLevel_Tree(a) >= v.FirstShown; a = GetParent_Tree(a)) {
          const int32_t l = GetLevel_Tree(a);
          if (l > 0 && GetEntry_Tree(a) < Entries_Tree(GetParent_Tree(a))) {
            const double ax = X(v, l) - v.Indent;
            Line(v, ax, previous[l], ax, Bottom(v));
          }
        }
      }
    }
    n = GetNextNode_Tree(n, level);
  }
}

// Draws the tree again from the anchor after a fold, keeping the current node's line; when the
// current node is no longer on the page the tree is drawn from it instead. Nothing is drawn when
// the anchor has nothing in the shown columns.
bool RedrawFromAnchor(TreeViewDescriptor& v, void* current) {
  void* anchor = v.FirstDrawn;
  if (anchor == nullptr) return false;
  if (GetLevel_Tree(anchor) < v.FirstShown && SearchFirst_Tree(anchor, v.FirstShown) == nullptr) {
    WriteAlertLine_TermIO("No visible descendants");
    return false;
  }
  v.TrackedNode = current;
  v.TrackedLine = 0;
  DrawFrom(v, anchor);
  if (current != nullptr && v.TrackedLine == 0) DrawFrom(v, current);
  if (current != nullptr) v.CurrentLine = v.TrackedLine > 0 ? v.TrackedLine : 1;
  v.TrackedNode = nullptr;
  return true;
}

void DrawCurrent(TreeViewDescriptor& v, void* current) {
  if (current != nullptr) DrawBox(v, current, v.CurrentLevel, v.CurrentLine, true);
}

// ---- moving ------------------------------------------------------------------------------------

// One step of the current node. With test set, the step is made only when pos (x for left and
// right, y for up and down) lies beyond the current box in that direction. With scroll set, a
// node outside the window is reached by drawing the tree again. TRUE when there is nothing in
// that direction.
// With keepAbove a parent or an earlier node whose line lies above the window keeps that line
// (0 or less) instead of the tree being drawn again from it: a click then still finds the boxes
// where it saw them.
bool Step(TreeViewDescriptor& v, void*& current, Direction dir, bool test, double pos, bool scroll,
          StepReport& r, bool keepAbove = false) {
  r = StepReport{};
  if (current == nullptr) return true;
  void* next = nullptr;
  int32_t newLine = v.CurrentLine;
  switch (dir) {
  case Direction::Left: {
    if (test && !(pos < X(v, v.CurrentLevel))) return false;
    next = GetParent_Tree(current);
    if (next == nullptr || v.CurrentLevel <= v.LeftLimit) return true;
    --v.CurrentLevel;
    if (v.CurrentLevel < v.FirstShown) {
      r.outside = true;
      if (!scroll) {
        ++v.CurrentLevel;
        return false;
      }
      --v.FirstShown;
      --v.LastShown;
      DrawFrom(v, next);
      newLine = 1;
    } else {
      DrawBox(v, current, v.CurrentLevel + 1, v.CurrentLine, false);
      newLine = v.CurrentLine - LinesBetween(v, Get_Tree(next, 1), current);
      if (newLine < 1 && !keepAbove) {
        DrawFrom(v, next);
        newLine = 1;
      }
    }
    break;
  }
  case Direction::Right: {
    if (test && !(pos > X(v, v.CurrentLevel) + v.ColumnWidth)) return false;
    if (HidesChildren(current)) {
      r.blocked = true;
      return false;
    }
    next = Get_Tree(current, 1);
    if (next == nullptr || v.CurrentLevel >= v.RightLevel) return true;
    ++v.CurrentLevel;
    if (v.CurrentLevel > v.LastShown) {
      r.outside = true;
      if (!scroll) {
        --v.CurrentLevel;
        return false;
      }
      ++v.FirstShown;
      ++v.LastShown;
      DrawFrom(v, next);
      newLine = 1;
    } else {
      DrawBox(v, current, v.CurrentLevel - 1, v.CurrentLine, false);
    }
    break;
  }
  case Direction::Up:
  case Direction::Down: {
    const bool up = dir == Direction::Up;
    if (test && !(up ? pos > Y(v, v.CurrentLine) + v.BoxHeight : pos < Y(v, v.CurrentLine)))
      return false;
    int32_t d = 0;
    next = OnLevel(v, current, !up, true, d);
    if (next == nullptr) return true;
    newLine = up ? v.CurrentLine - d : v.CurrentLine + d;
    // The last line of the page is only partly in the window.
    if (up ? newLine < 1 && !keepAbove : newLine >= v.LinesPerPage) {
      r.outside = true;
      if (!scroll) return false;
      DrawFrom(v, next);
      newLine = 1;
    } else {
      DrawBox(v, current, v.CurrentLevel, v.CurrentLine, false);
    }
    break;
  }
  }
  v.NewLine = newLine;
  current = next;
  v.CurrentLine = newLine;
  r.unchanged = false;
  DrawCurrent(v, current);
  return false;
}

// Steps toward y until the current box holds it, a step fails or the window would scroll.
void MoveVertically(TreeViewDescriptor& v, void*& current, Direction dir, double y, bool scroll) {
  StepReport r;
  for (;;) {
    const int32_t before = v.CurrentLine;
    if (Step(v, current, dir, true, y, scroll, r) || r.unchanged || r.outside) return;
    if (dir == Direction::Down ? v.CurrentLine == before : v.CurrentLine == 1) return;
  }
}

void ShowOnTop(TreeViewDescriptor& v, void*& current, void* n, bool showChildren);

// Moves the current node to the box at (x, y).
void MoveToClick(TreeViewDescriptor& v, void*& current, double x, double y) {
  const Direction vertical =
      y > Y(v, v.CurrentLine) + v.BoxHeight ? Direction::Up : Direction::Down;
  StepReport r;
  if (x > X(v, v.CurrentLevel) + v.ColumnWidth) {
    bool outside = false;
    for (;;) {
      const bool end = Step(v, current, Direction::Right, true, x, false, r);
      outside = r.outside;
      if (r.blocked) {
        // Hidden children here: try the next node toward y instead (one above the window keeps
        // its line there, so that the steps right still reach the box clicked).
        StepReport toward;
        Step(v, current, vertical, true, y, false, toward, true);
        if (toward.unchanged) break;
        continue;
      }
      if (end || r.unchanged) break;
    }
    // The steps right may have passed the clicked line (a first child shares its parent's
    // line, and a step around folded children moves toward it): the way to it is taken again.
    const Direction toward =
        y > Y(v, v.CurrentLine) + v.BoxHeight ? Direction::Up : Direction::Down;
    MoveVertically(v, current, toward, y, !outside);
    if (outside) Step(v, current, Direction::Right, false, 0, true, r);
    if (v.CurrentLine < 1) ShowOnTop(v, current, current, false);
  } else if (x < X(v, v.CurrentLevel)) {
    do {
      Step(v, current, Direction::Left, true, x, true, r, true);
    } while (!r.unchanged && !r.outside);
    if (!r.outside) {
      // A parent above the window is on a line of 0 or less: the way down to the click is
      // taken from there, over the page as it is drawn.
      const Direction toward =
          y > Y(v, v.CurrentLine) + v.BoxHeight ? Direction::Up : Direction::Down;
      MoveVertically(v, current, toward, y, false);
    }
    if (v.CurrentLine < 1) ShowOnTop(v, current, current, false);
  } else {
    MoveVertically(v, current, vertical, y, true);
  }
}

void ToggleChildren(void* n) {
  SetShowChildren_Tree(n, !GetShowChildren_Tree(n));
}

bool Click(TreeViewDescriptor& v, void*& current, bool showChildren, bool setMark, bool clearMark) {
  double x = 0, y = 0;
  MouseButtons buttons = 0;
  if (!ReadEvent_Mouse(v.Window, v.Window, x, y, buttons)) return false;
  MoveToClick(v, current, x, y);
  if (current == nullptr) return false;

  // A click near a fold marker belongs to the node on the marker's left.
  for (int32_t k = v.FirstShown; k <= v.LastShown; ++k) {
    if (std::fabs(x - (X(v, k) + v.ColumnWidth - v.Indent)) > 1.6 * v.Margin) continue;
    if (v.CurrentLevel == k + 1 && GetEntry_Tree(current) == 1) {
      void* parent = GetParent_Tree(current);
      if (parent == nullptr) return false;
      DrawBox(v, current, v.CurrentLevel, v.CurrentLine, false);
      current = parent;
      --v.CurrentLevel;
    }
    if (v.CurrentLevel == k && std::fabs(y - ConnectorY(v, v.CurrentLine)) <= v.HalfBoxHeight) {
      if (Entries_Tree(current) > 0) {
        ToggleChildren(current);
        RedrawFromAnchor(v, current);
      }
      DrawCurrent(v, current);
      return true;
    }
    break;
  }

  if (showChildren) {
    if (Entries_Tree(current) > 0) {
      ToggleChildren(current);
      RedrawFromAnchor(v, current);
      DrawCurrent(v, current);
      StepReport r;
      if (GetShowChildren_Tree(current)) Step(v, current, Direction::Right, false, 0, true, r);
    }
  } else {
    if (setMark) SetMark_Tree(current, true);
    if (clearMark) SetMark_Tree(current, false);
    DrawCurrent(v, current);
  }
  return true;
}

void Arrow(TreeViewDescriptor& v, void*& current, uint8_t command, bool showChildren) {
  if (showChildren && current != nullptr) {
    void* unfold = nullptr;
    if (command == qm::kTreeRight) unfold = current;
    if (command == qm::kTreeUp) unfold = GetParent_Tree(LastSister_Tree(current));
    if (command == qm::kTreeDown) unfold = GetParent_Tree(NextSister_Tree(current));
    if (unfold != nullptr && HidesChildren(unfold)) {
      SetShowChildren_Tree(unfold, true);
      RedrawFromAnchor(v, current);
      // The step may find nothing to move to (the right level reached): the current box keeps
      // its look.
      DrawCurrent(v, current);
    }
  }
  static constexpr Direction kDirection[] = {Direction::Up, Direction::Down, Direction::Left,
                                             Direction::Right};
  StepReport r;
  Step(v, current, kDirection[command - qm::kTreeUp], false, 0, true, r);
  if (command == qm::kTreeLeft && showChildren && !r.unchanged && Entries_Tree(current) > 0 &&
      GetShowChildren_Tree(current)) {
    SetShowChildren_Tree(current, false);
    RedrawFromAnchor(v, current);
    DrawCurrent(v, current);
  }
}

// Draws the tree from node n with n as the current node on line 1. The searches for n pass
// through folded subtrees, and a node inside one is not drawn at all: the box drawn as current
// on line 1 would stand for no node there. With showChildren its folded ancestors open first.
void ShowOnTop(TreeViewDescriptor& v, void*& current, void* n, bool showChildren) {
  if (showChildren) {
    for (void* a = GetParent_Tree(n); a != nullptr; a = GetParent_Tree(a))
      if (HidesChildren(a)) SetShowChildren_Tree(a, true);
  }
  current = n;
  DrawFrom(v, n);
  v.CurrentLine = 1;
  DrawCurrent(v, current);
}

void FirstOrLast(TreeViewDescriptor& v, void*& current, bool first, bool showChildren) {
  if (current == nullptr) return;
  void* n = current;
  while (void* m = first ? LastSister_Tree(n) : NextSister_Tree(n))
    n = m;
  ShowOnTop(v, current, n, showChildren);
}

void Page(TreeViewDescriptor& v, void*& current, bool down, bool showChildren) {
  if (current == nullptr) return;
  void* n = current;
  int32_t count = down ? v.CurrentLine : 1;
  while (count < v.LinesPerPage) {
    int32_t d = 0;
    void* m = OnLevel(v, n, down, false, d);
    if (m == nullptr) break;
    count += d;
    n = m;
  }
  ShowOnTop(v, current, n, showChildren);
}

} // namespace

void Body_TreeUtil() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_Buffer();
  Body_Decode();
  Body_MacEnv();
  Body_Strings();
  InitModule_TreeUtil();
}

void InitModule_TreeUtil() {
  Heap = nullptr;
}

void Shutdown_TreeUtil() {
  if (Heap != nullptr) Delete_Buffer(Heap);
  Heap = nullptr;
}

bool Initialize_TreeUtil(TreeView& view, int32_t leftLevel, int32_t rightLevel, GraphWindow window,
                         TreeFieldProc fieldProc, void* userData, RGBColor boxColor,
                         RGBColor currentBoxColor, RGBColor lineColor, RGBColor backgroundColor) {
  if (view == nullptr) {
    if (Heap == nullptr) Heap = Create_Buffer(kHeapName, BufferOrganization(2));
    if (Heap == nullptr) return false;
    Allocate_Buffer(Heap, int64_t(sizeof(TreeViewDescriptor)), view);
    if (view == nullptr) return false;
    std::memset(static_cast<void*>(view), 0, sizeof(TreeViewDescriptor));
  }
  TreeViewDescriptor& v = *view;
  v.Ready = false;
  if (window == nullptr) return false;
  SetScaling_Graphics(window, 0, 0.08, 1, 1);
  GetResolution_Graphics(window, v.PixelWidth, v.PixelHeight);

  v.CurrentLine = v.NewLine = v.TrackedLine = 1;
  v.TrackedNode = nullptr;
  v.FirstDrawn = nullptr;
  v.Window = window;
  v.FieldProc = fieldProc;
  v.UserData = userData;
  v.LeftLimit = leftLevel > 0 ? leftLevel : 0;
  v.RightLevel = rightLevel;
  v.FirstShown = leftLevel;
  v.CurrentLevel = 0;

  const double h = TextHeight_Graphics(window);
  const double sf = ScreenFactor_MacEnv;
  v.NameWidth = TextWidth_Graphics(window, "Sweep  ") * sf;
  v.NumberWidth = TextWidth_Graphics(window, "999") * sf;
  v.Margin = 0.5 * TextWidth_Graphics(window, "m");
  v.Indent = 2 * v.Margin;
  v.BaselineOffset = 0.29 * h;
  v.BoxWidth = v.NameWidth + v.NumberWidth + v.Indent + v.Margin;
  v.Monochrome = GetBitplanes_Graphics(window) < 2;

  v.TextColor = Black_Graphics;
  if (v.Monochrome) {
    v.BoxColor = White_Graphics;
    v.SelectColor = Black_Graphics;
    v.LineColor = Black_Graphics;
    v.BackColor = White_Graphics;
  } else {
    v.BoxColor = boxColor;
    v.SelectColor = currentBoxColor;
    v.LineColor = lineColor;
    v.BackColor = backgroundColor;
  }

  v.BoxHeight = 1.39 * h;
  // Levels in the wrong order still give the left level its column.
  int32_t columns = rightLevel >= leftLevel ? rightLevel - leftLevel + 1 : 1;
  const double room = 1 - v.Indent + 0.5 * v.BoxWidth;
  while (columns >= 1 && columns * (v.BoxWidth + v.Indent) > room)
    --columns;
  if (columns < 1 || !(v.BoxHeight > 0)) {
    WriteAlertLine_TermIO("Window too small !!!");
    return false;
  }
  v.LastShown = leftLevel + columns - 1;
  v.HalfBoxHeight = 0.5 * v.BoxHeight;
  v.LeftOffset = v.Indent + v.Margin;
  v.Top = 1 - 0.95 * v.BoxHeight * 1.28;
  v.MarkerHalfWidth = 0.9 * v.Margin;
  v.MarkerHalfHeight = 0.3 * v.BoxHeight;
  v.ColumnWidth = v.BoxWidth + v.Indent + 2 * v.Margin;
  v.LineHeight = 1.28 * v.BoxHeight;
  v.LinesPerPage = int32_t(0.95 / v.LineHeight) + 1;
  v.Ready = true;
  return true;
}

bool InitSelect_TreeUtil(TreeView view, void*& anchor, void*& current) {
  if (view == nullptr || !view->Ready || anchor == nullptr || current == nullptr) return false;
  TreeViewDescriptor& v = *view;
  // A node inside a folded subtree is never drawn; shown on top instead, its box would stand on
  // a line that belongs to no node. Its folded ancestors open so that it is drawn where it is.
  for (void* a = GetParent_Tree(current); a != nullptr; a = GetParent_Tree(a))
    if (HidesChildren(a)) SetShowChildren_Tree(a, true);
  v.TrackedNode = current;
  v.TrackedLine = 0;
  DrawFrom(v, anchor);
  // A current node the drawing did not reach is shown on top instead.
  if (v.TrackedLine == 0) DrawFrom(v, current);
  v.CurrentLine = v.TrackedLine > 0 ? v.TrackedLine : 1;
  v.TrackedNode = nullptr;
  v.CurrentLevel = GetLevel_Tree(current);
  DrawCurrent(v, current);
  anchor = v.FirstDrawn;
  return true;
}

void* AnchorFor_TreeUtil(TreeView view, void* current) {
  if (view == nullptr || !view->Ready || current == nullptr) return current;
  const TreeViewDescriptor& v = *view;
  const int32_t level = GetLevel_Tree(current);
  // The last line of the page counts as outside, as for a step down.
  const int32_t lastLine = v.LinesPerPage - 1;
  if (level > v.FirstShown) {
    void* top = GetAncestor_Tree(current, level - v.FirstShown);
    if (top != nullptr && LinesBetween(v, top, current) + 1 <= lastLine) return top;
  } else {
    return current;
  }
  // Back along the current node's level while the earlier nodes fit above it.
  void* anchor = current;
  int32_t line = 1;
  for (;;) {
    int32_t d = 0;
    void* earlier = OnLevel(v, anchor, false, true, d);
    if (earlier == nullptr || d <= 0 || line + d > lastLine) break;
    anchor = earlier;
    line += d;
  }
  return anchor;
}

bool Process_TreeUtil(TreeView view, void*& anchor, void*& current, uint8_t command,
                      bool showChildren, bool setMark, bool clearMark) {
  if (view == nullptr || !view->Ready) return false;
  TreeViewDescriptor& v = *view;
  anchor = v.FirstDrawn;
  bool result = true;
  switch (command) {
  case qm::kTreeClick:
    result = Click(v, current, showChildren, setMark, clearMark);
    break;
  case qm::kTreeUp:
  case qm::kTreeDown:
  case qm::kTreeLeft:
  case qm::kTreeRight:
    Arrow(v, current, command, showChildren);
    break;
  case qm::kTreeFirst:
  case qm::kTreeLast:
    FirstOrLast(v, current, command == qm::kTreeFirst, showChildren);
    break;
  case qm::kTreePageUp:
  case qm::kTreePageDown:
    Page(v, current, command == qm::kTreePageDown, showChildren);
    break;
  case qm::kTreeShowCurrent:
    DrawCurrent(v, current);
    break;
  default:
    result = false;
  }
  anchor = v.FirstDrawn;
  return result;
}

int32_t GetLeftLevel_TreeUtil(TreeView view) {
  return view != nullptr ? view->LeftLimit : -1;
}
int32_t GetRightLevel_TreeUtil(TreeView view) {
  return view != nullptr ? view->RightLevel : -1;
}

void Close_TreeUtil(TreeView& view) {
  if (view == nullptr) return;
  if (Heap != nullptr) Deallocate_Buffer(Heap, int64_t(sizeof(TreeViewDescriptor)), view);
  view = nullptr;
}
