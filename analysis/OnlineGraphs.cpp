/*
 * Sets up, lays out, clears and measures in the analysis graphs, which are spread over two dialog
 * windows. Each graph has a descriptor with a cell below its window's graph area, and its frame
 * and plot are created in that cell. GraphInit_OnlineGraphs builds the cells,
 * RecreateGraphs_OnlineGraphs tells whether they have to be built again, and a changed flag per
 * window links the two. A window may replace its viewports, so a cell is checked against the live
 * area before it is used. Printing borrows the same descriptors between StartPrinting_OnlineGraphs
 * and EndPrinting_OnlineGraphs.
 */
#include "OnlineGraphs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "Cursors.h"
#include "Decode.h"
#include "DialogUt.h"
#include "Display.h"
#include "FastGraph.h"
#include "MacEnv.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFill.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "Tree.h"
#include "TreeTools.h"

GraphDescriptor GraphDescr_OnlineGraphs[Graphs_OnlineTree];

// Indexed by the window number 1 or 2, with element 0 unused. The flags start true, so that the
// first drawing builds the graphs.
bool qm::online::GraphWindowChanged[3] = {true, true, true};
bool qm::online::PrintingGraphs = false;
// A pointer, so that another clock can drive the pacing of the mouse readout;
// InitModule_OnlineGraphs puts the default back.
qm::online::GraphClockProc qm::online::GraphClock = GetTime_RealTime;

namespace {

namespace qp = qm::platform;

constexpr int32_t kItemCount = 3;
constexpr int32_t kSwitchItem = 1;
constexpr int32_t kGraphItem = 2;
constexpr int32_t kUpdateItem = 3;
constexpr uint8_t kMacro = 1;
constexpr uint8_t kNoMacro = 0;
constexpr int16_t kLayoutVersion = 900;

// The descriptors kept while the graphs are set up on a printer page.
GraphDescriptor StoreDescr_5[Graphs_OnlineTree];
// Program time before which no new measurement starts.
double NextMeasureTime_2 = 0;
// One slot more than there are items: items count from 1, and item 0 is the window itself, whose
// rectangle ResizeProc_46 reads.
DialogItem* GraphVector1_3[kItemCount + 1];
DialogItem* GraphVector2_4[kItemCount + 1];

// The window's byte of the window-switch selections: the one of its name letter.
int32_t SwitchByte(int32_t n) { return n == 1 ? int32_t('U') : int32_t('V'); }

// There is no range check here; n has to be 1 or 2.
bool& NeedsRecreation_6(int32_t n) { return qm::online::GraphWindowChanged[n]; }

SettingsRecord& S() { return Settings_Setup; }
// Nil while no method is loaded, so callers test it before they use its graphs.
AnalysisMethodRecord* Method() { return OnlineMethod_OnlineBase; }
bool GraphOk(int32_t g) { return g >= 0 && g < Graphs_OnlineTree; }
bool Printing() { return qm::online::PrintingGraphs; }
bool Copying() { return State_Display.DrawingToClipboard; }

// The window byte of graph g: 1 or 2, else 0.
int32_t WindowOf(int32_t g) {
  if (!OnlineRoot_OnlineBase || !GraphOk(g)) return 0;
  const uint8_t n = OnlineRoot_OnlineBase->GraphWindow[g];
  return n == 1 || n == 2 ? n : 0;
}

// Gives the record of window n even while it is closed, which the set-up needs; open tells whether
// it may be drawn to. Any other number gives nil and false.
DialogRecord* GetDialog_19(int32_t n, bool& open) {
  DialogRecord* d = n == 1   ? &GraphDialog1_OnlineDialog
                    : n == 2 ? &GraphDialog2_OnlineDialog
                             : nullptr;
  open = d && d->Open;
  return d;
}

DialogItem* GraphItem(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  return open ? qm::dialog::ItemOf(d, kGraphItem) : nullptr;
}

GraphWindow GraphArea(int32_t n) {
  DialogItem* item = GraphItem(n);
  return item ? item->KindPart.OnscreenWindow : nullptr;
}

bool AreaVisible(int32_t n) {
  DialogItem* item = GraphItem(n);
  return item && item->Visible && item->KindPart.OnscreenWindow;
}

// The window's own viewports are recreated by the framework now and then (a resize, items
// moved while configuring): a cell is still usable only while it hangs below the graph area.
bool CellInWindow(GraphWindow cell, int32_t n) {
  // The area is looked up anew each time and its direct children are compared by address only, so
  // even a cell that no longer exists can be tested.
  GraphWindow area = GraphArea(n);
  if (!cell || !area) return false;
  for (GraphWindow c = area->firstChild; c; c = c->nextSibling)
    if (c == cell) return true;
  return false;
}

// ---- graph set-up -------------------------------------------------------------------------------

void ForgetViewports(GraphDescriptor& d) {
  // Frees nothing. It is meant for viewports that are gone already, or that are kept in
  // StoreDescr_5 while printing.
  d.Cell = nullptr;
  d.Graph.parent = nullptr;
  d.Graph.frameWindow = nullptr;
  d.Graph.plotWindow = nullptr;
}

bool CellAlive(GraphWindow cell) {
  // On a printer page the cells hang below no window, so the search through the windows would
  // reject them all.
  return cell && (Printing() || CellInWindow(cell, 1) || CellInWindow(cell, 2));
}

// Cells that went with their window's viewports are forgotten before new ones are made, so that
// a new cell at the same address is never taken for an old one.
void ForgetLostCells() {
  // While printing, the descriptors hold the cells of the page, which are not lost although no
  // window has them.
  if (Printing()) return;
  for (GraphDescriptor& d : GraphDescr_OnlineGraphs)
    if (d.Cell && !CellAlive(d.Cell)) ForgetViewports(d);
}

// Removes graph g's viewports and its cell; viewports that went with their window are only
// forgotten.
void ShutdownGraph_22(int32_t g) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  // Marked even when there is no cell to remove; DoMeasure_31 then passes over the graph.
  d.Cleared = true;
  if (CellAlive(d.Cell)) {
    // The frame and plot were created inside the cell, so they are deleted while the cell still
    // exists.
    Delete_Graph(d.Graph);
    RemoveWindow_Graphics(d.Cell);
  }
  ForgetViewports(d);
}

void ShutdownWindow_23(int32_t n) {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    if (WindowOf(g) == n) ShutdownGraph_22(g);
}

// The column of graph g in the multi-channel layout: even graphs left, odd graphs right when
// graph 0 takes the left column.
int32_t ActiveXPosition_24(int32_t g) {
  if (g % 2 == 0) return 0;
  // With graph 0 active, graph 3 stands in column 1. With it inactive there is no left column to
  // keep free, and graph 3 moves to column 0.
  return Method() && Method()->Graphs[0].Active ? 1 : 0;
}

void CouldNotCreate() {
  WriteAlertLine_TermIO("Error: \"Analysis Graph could not be created.\"");
  WriteAlertLine_TermIO("There might be to many graphs in the Analysis Window?");
  WriteAlertLine_TermIO("Increasing the height of the Analysis window might help.");
}

bool HasTitle(const AnalysisGraphRecord& graph) { return graph.Header[0] != '\0'; }

// The lines above the plot: the title's, then one for each name of a Y entry shown.
int32_t TopLines(const AnalysisGraphRecord& graph) {
  int32_t lines = HasTitle(graph) ? 1 : 0;
  if (graph.YScaling.Labels)
    for (const GraphEntryRecord& e : graph.Entries) lines += e.EntryOn ? 1 : 0;
  return lines;
}

int32_t GraphFontSize() {
  // A factor of 0 or less counts as 1. Halves round up: size 9 at a factor of 1.5 gives 14.
  return int32_t(std::lround(S().OnlineFontSize * (FontFactor_MacEnv > 0 ? FontFactor_MacEnv : 1)));
}

// Replaces the viewports of graph g by a new cell with axes. With a parent the cell is a share of
// that viewport, otherwise a share of the graph area of window n. False stops
// GraphInit_OnlineGraphs; an inactive graph in the multi-channel layout gets no cell but still
// counts as success.
bool SetupGraph_25(int32_t n, GraphWindow parent, int32_t g, int32_t position, int32_t columns,
                   int32_t rows) {
  ShutdownGraph_22(g);
  AnalysisMethodRecord* m = Method();
  if (!m || columns < 1 || rows < 1) return false;
  int32_t row = position, column = 0;
  // Here the place follows from the graph number and not from the position: graph 5 goes to row 2,
  // in the column that ActiveXPosition_24 gives.
  if (S().MultiChannels > 1) {
    if (!m->Graphs[g].Active) return true;
    row = g / 2;
    column = ActiveXPosition_24(g);
  }
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  GraphWindow cell = nullptr;
  double W = 0, H = 0;
  if (parent) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    GetScaling_Graphics(parent, x0, y0, x1, y1);
    // World coordinates grow upwards, so the rows are counted down from y1. The pixel branch below
    // counts down from the top of the item rectangle.
    const double cw = (x1 - x0) / columns, ch = (y1 - y0) / rows;
    // Rows count from the top of the page, as on the screen.
    double left = x0 + column * cw, right = left + cw;
    double top = y1 - row * ch, bottom = top - ch;
    // Stacked graphs keep a gap of 2% of their share on each side; a graph that has the full
    // height uses it all.
    if (rows > 1) {
      left += 0.02 * cw;
      right -= 0.02 * cw;
      bottom += 0.02 * ch;
      top -= 0.02 * ch;
    }
    cell = CreateWindow_Graphics(parent, left, bottom, right, top);
    double rx = 0, ry = 0;
    GetResolution_Graphics(parent, rx, ry);
    W = rx != 0 ? std::trunc(std::fabs((x1 - x0) / rx)) + 1 : 1;
    H = ry != 0 ? std::trunc(std::fabs((y1 - y0) / ry)) : 1;
  } else {
    GraphWindow area = GraphArea(n);
    const DialogItem* item = GraphItem(n);
    if (!area || !item) return false;
    const Rect& r = item->ItemRect;
    // The extra pixel makes up for the cut-off division in the width. The height is cut without
    // it: 500 pixels in 3 rows give 166 each and leave 2 free at the bottom.
    const int32_t w = (r.right - r.left) / columns + 1;
    const int32_t h = (r.bottom - r.top) / rows;
    const int32_t left = r.left + column * w, top = r.top + row * h;
    cell = CreateWindowInt_Graphics(area, left, top, left + w, top + h);
    W = w;
    H = h;
  }
  if (!cell) return false;
  d.Cell = cell;
  SetRGBBackColor_Graphics(cell, S().WBackRGB);
  // The cell is scaled by its size for now, so that the text sizes measured next are in the same
  // units as W and H and can serve as margins.
  SetScaling_Graphics(cell, 3.0, 0, W, H);
  SetFont_Graphics(cell, S().OnlineFont, GraphFontSize(), 0);
  const double th = TextHeight_Graphics(cell);
  // A typical tick label; its width sets the room left of the plot, 1.8 times, and right of it,
  // 0.57 times.
  const double tw = TextWidth_Graphics(cell, "-8.88mA");
  const AnalysisGraphRecord& graph = m->Graphs[g];
  // The title and the names of the Y entries take the cell's top lines; the plot starts below
  // them, far enough for the top tick label, which stands half a line above the plot.
  const double top = H - (1.2 * TopLines(graph) + 1.0) * th;
  if (!Create_Graph(d.Graph, cell, 1.8 * tw, 2.0 * th, W - 0.57 * tw, top, 0, 0, 1, 1,
                    graph.XScaling.ScaleType, graph.YScaling.ScaleType, S().OnlineFont,
                    S().OnlineFontSize, S().OnlineFont, S().OnlineFontSize)) {
    CouldNotCreate();
    return false;
  }
  // From here on the cell runs from 0 to 1 both ways, which is what DrawLabels_OnlineGraphs finds
  // when it places its text.
  SetScaling_Graphics(cell, 0, 0, 1, 1);
  // After Create_Graph, since it writes the limits, units and label formats into the graph just
  // made.
  InitGraphProperties_OnlineGraphs(m, g);
  if (!Printing() && !Copying()) ClearWindow_Graphics(cell);
  // The request is met once a graph has been built; a failure above leaves it pending for the next
  // attempt.
  if (n == 1 || n == 2) NeedsRecreation_6(n) = false;
  d.Cleared = true;
  d.Folded = false;
  d.WrapIndex = 0;
  // The new cell is still empty, so the marks left from drawing in the old one must not survive.
  d.Rescale = true;
  d.AxesChanged = true;
  return true;
}

// The first entry shown decides both units, as the axes are shared by all entries. A unit stays
// empty when the scaling suppresses it, or when the entry has no function for that axis.
void SetGraphUnits_18(AnalysisMethodRecord* m, int32_t g) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  Clear_Strings(d.Graph.xAxis.unit);
  Clear_Strings(d.Graph.yAxis.unit);
  const AnalysisGraphRecord& graph = m->Graphs[g];
  // With both units off there is nothing to look up.
  if (graph.XScaling.NoUnit && graph.YScaling.NoUnit) return;
  for (const GraphEntryRecord& e : graph.Entries) {
    if (!e.EntryOn) continue;
    auto unit = [&](bool noUnit, int16_t n, char (&target)[16]) {
      if (noUnit || n < 1) return;
      if (auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, n)))
        Assign_Strings(target, f->ResultUnit);
    };
    unit(graph.XScaling.NoUnit, e.XFunction, d.Graph.xAxis.unit);
    unit(graph.YScaling.NoUnit, e.YFunction, d.Graph.yAxis.unit);
    return;
  }
}

// The tick count drawn for a scaling: a count of 0 (a method read from a file carries no
// count of its own) is drawn with 5 ticks.
int32_t TicksOf(const GraphScalingRecord& s) {
  const int32_t n = s.NiceValues ? s.NiceTics : s.TicCount;
  // A count of 1 is treated like 0, since an axis needs two ticks to show a scale.
  return n < 2 ? 5 : n;
}

void AxisProperties(AxisRecord& a, const GraphScalingRecord& s) {
  a.axisColor = S().GridRGB;
  a.gridColor = S().GridRGB;
  // Plain numbers with 6 digits are the starting point; SetLabelType_OnlineGraphs may change the X
  // axis to times afterwards.
  a.labelFormat = 4;
  a.digits = 6;
  a.tickCount = TicksOf(s);
  a.tickSide = s.AxisState;
  a.grid = s.Grid;
  a.gridStep = s.GridFactor;
}

// ---- windows --------------------------------------------------------------------------------

// Rebuilds window n now when a rebuild is pending and the window is open.
bool RecreateIfNeeded_28(int32_t n) {
  // The flag is taken down here, so true comes back once per request and the caller has to act on
  // it. While the window is closed the request stays pending.
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  if (!NeedsRecreation_6(n) || !open) return false;
  NeedsRecreation_6(n) = false;
  const RGBColor back = S().WBackRGB;
  // Both the hidden and the visible viewport get the present background colour, or the old one
  // would show through after the colours were changed.
  if (DialogItem* item = qm::dialog::ItemOf(d, kGraphItem)) {
    if (item->KindPart.OffscreenWindow) SetRGBBackColor_Graphics(item->KindPart.OffscreenWindow, back);
    if (item->KindPart.OnscreenWindow) SetRGBBackColor_Graphics(item->KindPart.OnscreenWindow, back);
  }
  SetRGBBackColor_Graphics(d->GraphWin, back);
  ClearWindow_Graphics(d->GraphWin);
  d->NeedsUpdate = true;
  return true;
}

// Sets flag when the graphs of window n have to be rebuilt. The flag is carried from graph to
// graph: once it is set, the later graphs of the window are marked cleared without further tests.
void MustRecreate_29(int32_t g, int32_t n, bool& flag) {
  if (WindowOf(g) != n) return;
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  // The order matters: with flag already set, RecreateIfNeeded_28 is not called and a pending
  // request stays until SetupGraph_25 ends it. The last test catches an active graph whose
  // viewports were never made or went with the window's.
  if (flag || RecreateIfNeeded_28(n) ||
      (d.Active && (!d.Graph.plotWindow || !d.Cell || !CellInWindow(d.Cell, n)))) {
    flag = true;
    d.Cleared = true;
  }
}

void ClearGraph_27(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  if (!open || !AreaVisible(n)) return;
  if (DialogItem* item = qm::dialog::ItemOf(d, kGraphItem)) {
    ClearWindow_Graphics(item->KindPart.OnscreenWindow);
    // The hidden picture is cleared as well; otherwise the old graphs would come back with the
    // next copy to the screen.
    if (UseOffscreen_DialogUt(d, kGraphItem)) ClearWindow_Graphics(item->KindPart.OffscreenWindow);
  }
  d->NeedsUpdate = true;
}

// Asks for a redraw of window n without computing the graphs again. A window that is closed, not
// drawable or without a visible graph area is passed over.
void DoMarkForUpdate_26(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  if (!open || !d->Drawable || !AreaVisible(n)) return;
  if (UseOffscreen_DialogUt(d, kGraphItem))
    Update_FastGraph(qm::dialog::ItemOf(d, kGraphItem)->KindPart.OffscreenWindow);
  d->NeedsUpdate = true;
}

void UpdateGraph_34(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  if (!open || !d->Drawable || !AreaVisible(n)) return;
  // The hidden picture is good enough only while no rebuild is pending; after a resize or a colour
  // change the graphs are drawn anew.
  if (UseOffscreen_DialogUt(d, kGraphItem) && !NeedsRecreation_6(n))
    DoMarkForUpdate_26(n);
  else if (!DrawLast_OnlineRun(n))
    ClearGraph_27(n);  // nothing to draw: the empty graph area, over the window's background
}
void UpdateGraph1_35() { UpdateGraph_34(1); }
void UpdateGraph2_36() { UpdateGraph_34(2); }

// ---- measuring ------------------------------------------------------------------------------------

// The value of a world coordinate of an axis drawn with a scale type.
double Untransformed(double v, uint8_t type) {
  switch (type) {
    case 1: return std::pow(10.0, v);
    case 2: return 1.0 / v;
    case 3: return v * v;
    case 4: return std::sqrt(v);
    default: return v;
  }
}

template <std::size_t N> void AppendX(char (&line)[N], double x, bool time, const char* unit) {
  char number[40] = {};
  // Times are written as clock times, other values in engineering notation with the unit behind
  // them.
  if (time)
    ToTime_RealTime(x, number, true);
  else
    Engineering_Decode(x, number, 7);
  Concat_Strings(line, number);
  Concat_Strings(line, int(N) - 1, unit, 15);
}

template <std::size_t N> void AppendY(char (&line)[N], double y, const char* unit) {
  char number[40] = {};
  Engineering_Decode(y, number, 7);
  Concat_Strings(line, number);
  Concat_Strings(line, int(N) - 1, unit, 15);
}

// Compares relative to the sum: 100 and 100.0001 give 5e-7 and count as equal. Two zeros give 0 /
// 0, which is not greater than the limit, so they are equal too; opposite values divide by zero
// and come out different.
bool Differs(double a, double b) { return std::fabs((a - b) / (a + b)) > 1e-6; }

// Follows the held mouse in the plot area, writing its position (and, once it left the start,
// the distance from there) to the console line by line, the later lines replacing the first.
void HandleMeasure_30(DialogRecord* dialog, int32_t g, bool time) {
  const double now = qm::online::GraphClock();
  if (now < NextMeasureTime_2) return;
  // Counted from the start of this measurement, so that calls following each other quickly do not
  // start a new one each time.
  NextMeasureTime_2 = now + 0.1;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  GraphWindow plot = d.Graph.plotWindow;
  const AnalysisGraphRecord& graph = Method()->Graphs[g];
  const uint8_t xt = graph.XScaling.ScaleType, yt = graph.YScaling.ScaleType;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, dx = 0, dy = 0;
  GetScaling_Graphics(plot, x0, y0, x1, y1);
  GetResolution_Graphics(plot, dx, dy);
  // The first position is compared with the lower left corner of the plot, so a line appears as
  // soon as the mouse is at least one pixel away from there.
  double lastX = x0, lastY = y0, startX = 0, startY = 0;
  bool started = false;
  // The readout line is one line of the notebook, taken as it stands when the mouse is let go.
  qm::notebook::Readout(true);
  while (!AbortAction_ModDialog) {
    // This loop holds up the normal event handling until the button is released, so it keeps the
    // window drawn and polls the events itself.
    ForceUpdate_ModDialog(dialog);
    (void)Poll_ModDialogLoop();
    qp::SamplePointer();
    double x = 0, y = 0;
    MouseButtons buttons = 0;
    const bool inside = Read_Mouse(dialog->GraphWin, plot, x, y, buttons);
    if (buttons == 0 || State_StimBase.RunState == 5) break;
    SetCrossCursor_Mouse();
    if ((buttons & 16) != 0) SelectCrossCursor_Mouse(0, true);
    // Outside the plot nothing is written, but the loop goes on, and the readout resumes when the
    // mouse comes back. The start is thus the first position inside the plot.
    if (!inside) continue;
    if (!started) {
      startX = x;
      startY = y;
      started = true;
    }
    // Moves of less than one pixel in both directions write no new line.
    if (!(std::fabs(x - lastX) >= std::fabs(dx) || std::fabs(y - lastY) >= std::fabs(dy))) continue;
    lastX = x;
    lastY = y;
    // The axes show transformed values; the line shows the values themselves.
    const double vx = Untransformed(x, xt), vy = Untransformed(y, yt);
    const double sx = Untransformed(startX, xt), sy = Untransformed(startY, yt);
    char line[81] = "  ";
    AppendX(line, vx, time, d.Graph.xAxis.unit);
    Concat_Strings(line, ",  ");
    AppendY(line, vy, d.Graph.yAxis.unit);
    if (Differs(vx, sx) || Differs(vy, sy)) {
      Concat_Strings(line, ",   diff: ");
      // The difference is taken between the values, not between places on the axis: from 10 to
      // 1000 on a logarithmic scale it reads 990.
      AppendX(line, vx - sx, time, d.Graph.xAxis.unit);
      Concat_Strings(line, ",  ");
      AppendY(line, vy - sy, d.Graph.yAxis.unit);
      Concat_Strings(line, "  ");
    }
    qm::notebook::ReadoutLine(line);
  }
  // Must follow every Readout(true), which is why the loop is left by break and not by return.
  qm::notebook::Readout(false);
}

// Looks for the graph of window n whose plot the mouse event lies in and hands it to
// HandleMeasure_30. Cleared graphs and those whose cell is gone are passed over, as their plot
// cannot be read.
void DoMeasure_31(int32_t n) {
  if (!Method()) return;
  bool open = false;
  DialogRecord* dialog = GetDialog_19(n, open);
  if (!open) return;
  int32_t found = -1;
  for (int32_t g = 0; g < Graphs_OnlineTree && !AbortAction_ModDialog; ++g) {
    const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    if (WindowOf(g) != n || d.Cleared || !d.Graph.plotWindow || !CellInWindow(d.Cell, n)) continue;
    double x = 0, y = 0;
    MouseButtons buttons = 0;
    if (ReadEvent_Mouse(dialog->GraphWin, d.Graph.plotWindow, x, y, buttons)) {
      found = g;
      break;
    }
  }
  if (found < 0) return;
  // The measurement switches to the cross cursor, so the present shape is kept here and put back
  // at the end.
  const CursorShape shape = GetCursorShape_Mouse();
  // Label format 6 is the time format that SetLabelType_OnlineGraphs chooses, so the readout
  // matches the tick labels.
  HandleMeasure_30(dialog, found, GraphDescr_OnlineGraphs[found].Graph.xAxis.labelFormat == 6);
  ForceUpdate_ModDialog(dialog);
  SetCursorShape_Mouse(shape);
}
void DoMeasure1_32() { DoMeasure_31(1); }
void DoMeasure2_33() { DoMeasure_31(2); }

// ---- window procedures -------------------------------------------------------------------------

void SwitchToWindow_n(int32_t n) {
  qm::Switcher.listSwitch(S().WindowSwitch[SwitchByte(n)]);
}
void SwitchToWindow1_37() { SwitchToWindow_n(1); }
void SwitchToWindow2_38() { SwitchToWindow_n(2); }

// Draws the graphs of window n once more into the copy output. The output is switched before the
// drawing and switched back after it, and the final update brings the window up to date again.
void ToClipboard_39(int32_t n) {
  if (OptionCopyDialog_CopyToClipboard()) return;
  const TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->CurrGroup || !t->CurrSeries) return;
  bool open = false;
  DialogRecord* dialog = GetDialog_19(n, open);
  GraphWindow area = GraphArea(n);
  if (!open || !area) return;
  // The parts are joined in order: default name, "_Anal1_" or "_Anal2_", then the numbers of the
  // current group and series, which is why both are required above.
  char name[257] = {};
  DefaultName_CopyToClipboard(name, 256);
  Concat_Strings(name, 256, n == 1 ? "_Anal1_" : "_Anal2_");
  AppendTargetID_DialogUt(name, 256, t->CurrGroup, t->CurrSeries, nullptr, nullptr);
  bool saved = false;
  if (!SetOutput_CopyToClipboard(area, saved, name, 256)) return;
  ToClipboard_OnlineRun(n);
  ResetOutput_CopyToClipboard(area, saved);
  Update_ModDialog(dialog);
}
void ToClipboard1_40() { ToClipboard_39(1); }
void ToClipboard2_41() { ToClipboard_39(2); }

// Run when the window is activated, so that the copy command takes the graphs of the window in
// front; pasting is off.
void Activate1_42() { SetCopyPasteProcs_CopyToClipboard(true, ToClipboard1_40, false, nullptr); }
void Activate2_43() { SetCopyPasteProcs_CopyToClipboard(true, ToClipboard2_41, false, nullptr); }

// Closing only hides the window; its record and viewports stay for the next time it is shown.
bool HideDialog1_44(int32_t) {
  Hide_ModDialog(&GraphDialog1_OnlineDialog);
  return true;
}
bool HideDialog2_45(int32_t) {
  Hide_ModDialog(&GraphDialog2_OnlineDialog);
  return true;
}

// Fits the graph area to the window's new size. The graphs themselves are not rebuilt here, only
// marked for it.
void ResizeProc_46(int32_t n, int32_t item) {
  bool open = false;
  DialogRecord* dialog = GetDialog_19(n, open);
  // Item 0 stands for the window as a whole; a change of a single item needs no new layout.
  if (item != 0 || !open || !dialog->Drawable) return;
  const DialogItem* t = qm::dialog::ItemOf(dialog, 0, true);
  DialogItem* area = qm::dialog::ItemOf(dialog, kGraphItem);
  if (!t || !area) return;
  const int32_t width = t->ItemRect.right - t->ItemRect.left;
  const int32_t height = t->ItemRect.bottom - t->ItemRect.top;
  if (height < 20) return;
  // The graphs go first, while their cells are still found below the old area. Once
  // CreateItemWindow_ModDialogUt has replaced it, they could only be forgotten and no longer
  // deleted.
  ShutdownWindow_23(n);
  MarkAsChanged_OnlineGraphs(n);
  area->ItemRect.right = int16_t(width);
  area->ItemRect.bottom = int16_t(height);
  CreateItemWindow_ModDialogUt(dialog, kGraphItem);
}
void ResizeProc1_47(int32_t item) { ResizeProc_46(1, item); }
void ResizeProc2_48(int32_t item) { ResizeProc_46(2, item); }

// The cells take their colours when they are set up, so a change of colours also asks for a
// rebuild of the graphs in each open window.
void ResetColors_49() {
  for (int32_t n = 1; n <= 2; ++n) {
    bool open = false;
    DialogRecord* d = GetDialog_19(n, open);
    if (!open) continue;
    SetColors_DialogUt(d, nullptr);
    MarkAsChanged_OnlineGraphs(n);
    Update_ModDialog(d);
  }
}

// Message 2 is handled here because the graphs must follow the new colours; 1, 3, 5 and 6 go on to
// both open windows, and other messages are ignored.
bool BroadcastCall_50(int32_t message) {
  switch (message) {
    case 2:
      ResetColors_49();
      break;
    case 1:
    case 3:
    case 5:
    case 6:
      for (int32_t n = 1; n <= 2; ++n) {
        bool open = false;
        DialogRecord* d = GetDialog_19(n, open);
        if (open) AnswerBroadcast_DialogUt(d, message, nullptr, nullptr, kSwitchItem);
      }
      break;
    default:
      break;
  }
  return true;
}

void CreateMenuLists_n(int32_t n) {
  bool open = false;
  qm::Switcher.createMenuList(GetDialog_19(n, open), kSwitchItem);
}
void CreateMenuLists1_51() { CreateMenuLists_n(1); }
void CreateMenuLists2_52() { CreateMenuLists_n(2); }

// Places the window list and the graph area. The current dialog pointer is set to this window
// while its items are filled and then put back, so that a dialog being worked on elsewhere is not
// disturbed.
void DoFillDialog_53(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  const int16_t width = n == 1 ? S().Graph1Width : S().Graph2Width;
  const int16_t height = n == 1 ? S().Graph1Height : S().Graph2Height;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = d;
  // The list lies left of the window, from -240 to -120, so it works for macros and window
  // switching without showing.
  FillTextField_ModDialogUt(d, kSwitchItem, kListItem, "WindowSwitch", kMacro, "", -240, 16, 120,
                            14);
  FillTextField_ModDialogUt(d, kGraphItem, kGWindowItem, "GraphWindow", kNoMacro, "", 0, height,
                            width, height);
  SetColors_DialogUt(d, nullptr);
  DialogPtr_ModDialog = previous;
}
void FillDialog1_54() { DoFillDialog_53(1); }
void FillDialog2_55() { DoFillDialog_53(2); }

// Connects the items and the window to their procedures. The items must exist by now, so this runs
// after the windows have been created.
void FillProcs_n(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = d;
  FillProcField_ModDialogUt(d, kSwitchItem, &S().WindowSwitch[SwitchByte(n)],
                            n == 1 ? SwitchToWindow1_37 : SwitchToWindow2_38, nullptr);
  if (DialogItem* list = qm::dialog::ItemOf(d, kSwitchItem)) list->ClickExecutes = true;
  FillProcField_ModDialogUt(d, kGraphItem, nullptr, n == 1 ? DoMeasure1_32 : DoMeasure2_33,
                            nullptr);
  if (DialogItem* area = qm::dialog::ItemOf(d, kGraphItem)) {
    area->Executable = true;
    area->Enabled = true;
  }
  FillProcField_ModDialogUt(d, kUpdateItem, nullptr, nullptr,
                            n == 1 ? UpdateGraph1_35 : UpdateGraph2_36);
  // SetProcs_ModDialog takes the full set, so the callbacks not changed here are handed back as
  // they are.
  const DialogCallbacks& p = d->Procs;
  SetProcs_ModDialog(d, p.Help, n == 1 ? ResizeProc1_47 : ResizeProc2_48,
                     n == 1 ? Activate1_42 : Activate2_43, p.Deactivate, p.BeforeEvent,
                     p.NotProcessed, p.AfterEvent, p.PrepareUpdate,
                     n == 1 ? HideDialog1_44 : HideDialog2_45, BroadcastCall_50, p.ExecuteCheck);
  DialogPtr_ModDialog = previous;
}
void FillProcs1_56() { FillProcs_n(1); }
void FillProcs2_57() { FillProcs_n(2); }

// Prepares the record of window n from the saved position and size. The vertical position passed
// on is the lower edge: top 40 and height 300 give 340.
bool SetUpRecord(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  const SettingsRecord& s = S();
  const int16_t left = n == 1 ? s.Graph1Left : s.Graph2Left;
  const int16_t top = n == 1 ? s.Graph1Top : s.Graph2Top;
  const int16_t width = n == 1 ? s.Graph1Width : s.Graph2Width;
  const int16_t height = n == 1 ? s.Graph1Height : s.Graph2Height;
  return n == 1 ? InitializeRecord_ModDialogUt(d, GraphVector1_3, true, true, "Analysis Window 1",
                                               "Analysis1", s.DialogFont, s.DialogFontSize,
                                               int16_t(kItemCount), left, int16_t(top + height),
                                               width, height, kLayoutVersion)
                : InitializeRecord_ModDialogUt(d, GraphVector2_4, true, true, "Analysis Window 2",
                                               "Analysis2", s.DialogFont, s.DialogFontSize,
                                               int16_t(kItemCount), left, int16_t(top + height),
                                               width, height, kLayoutVersion);
}

// Opens window n, shown or hidden as the settings say. The last argument is its letter, the same
// one that SwitchByte uses as an index.
bool CreateWindow(int32_t n) {
  bool open = false;
  DialogRecord* d = GetDialog_19(n, open);
  return Initialize_ModDialog(d, 0, n == 1 ? FillDialog1_54 : FillDialog2_55,
                              n == 1 ? CreateMenuLists1_51 : CreateMenuLists2_52, true, true,
                              false, n == 1 ? S().Graph1Show : S().Graph2Show, false,
                              n == 1 ? "U" : "V");
}

}  // namespace

// ---- exported ---------------------------------------------------------------------------------


bool qm::online::GraphReady(int32_t g) {
  if (!GraphOk(g)) return false;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  if (!d.Cell || !d.Graph.frameWindow || !d.Graph.plotWindow) return false;
  return Printing() || CellInWindow(d.Cell, WindowOf(g));
}

// A graph counts as active when it is switched on in the method and assigned to a window; having
// viewports is not required, see GraphReady for that.
bool GraphActive_OnlineGraphs(int32_t g) {
  if (!OnlineRoot_OnlineBase || !Method() || !GraphOk(g)) return false;
  return OnlineRoot_OnlineBase->GraphWindow[g] != 0 && Method()->Graphs[g].Active;
}

// Copies the method's limits, axis style, title and units into the descriptor. The order counts:
// SetLabelType_OnlineGraphs comes last, as it reads the limits set here and replaces the label
// format set by AxisProperties.
void InitGraphProperties_OnlineGraphs(AnalysisMethodRecord* method, int32_t g) {
  if (!method || !GraphOk(g)) return;
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const AnalysisGraphRecord& graph = method->Graphs[g];
  d.XMin = graph.XScaling.Min;
  d.XMax = graph.XScaling.Max;
  d.YMin = graph.YScaling.Min;
  d.YMax = graph.YScaling.Max;
  // Two axes only, each crossing the other where its position says; no closing frame.
  d.Graph.axisMode = 1;
  AxisProperties(d.Graph.xAxis, graph.XScaling);
  AxisProperties(d.Graph.yAxis, graph.YScaling);
  Assign_Strings(d.Graph.heading.text, graph.Header);
  SetGraphUnits_18(method, g);
  SetLabelType_OnlineGraphs(g);
}

void SetGraphScale_OnlineGraphs(int32_t g) { InitGraphProperties_OnlineGraphs(Method(), g); }

// The first entry shown decides. For function kinds 1 to 3 an X axis reaching 600 or more is
// labelled with times. From 3600 to 3602 the 6 digits stay, while from 3600 to 3660 the span
// exceeds 3.5 and the fraction is dropped.
void SetLabelType_OnlineGraphs(int32_t g) {
  AnalysisMethodRecord* m = Method();
  if (!m || !GraphOk(g)) return;
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  for (const GraphEntryRecord& e : m->Graphs[g].Entries) {
    if (!e.EntryOn) continue;
    AnalysisFunctionRecord* f = nullptr;
    if (!GetFunction_OnlineFill(e.XFunction, f) || !f) return;
    AxisRecord& a = d.Graph.xAxis;
    a.labelFormat = 4;
    a.digits = 6;
    if (f->Kind >= 1 && f->Kind <= 3 && d.XMax >= 600.0) {
      a.labelFormat = 6;
      if (d.XMax - d.XMin > 3.5) a.digits = 0;
    }
    return;
  }
}

// Writes the function names into the cell, each in the colour of its entry. It relies on the room
// that SetupGraph_25 left above the plot, so both must count the same lines.
void DrawLabels_OnlineGraphs(int32_t g) {
  AnalysisMethodRecord* m = Method();
  if (!m || !GraphOk(g)) return;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  GraphWindow cell = d.Cell;
  if (!d.Active || !cell) return;
  const AnalysisGraphRecord& graph = m->Graphs[g];
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GetScaling_Graphics(cell, x0, y0, x1, y1);
  const double step = 1.2 * TextHeight_Graphics(cell);
  char label[65] = {};
  if (graph.YScaling.Labels) {
    // Above the plot, in line with its left edge (the tick labels stand left of it), below the
    // title's line.
    double x = x0 + 0.2 * (x1 - x0);
    if (d.Graph.plotWindow) {
      double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
      // Gives the place of the plot in the cell's coordinates; without a plot the names start at a
      // fifth of the width.
      GetWindow_Graphics(d.Graph.plotWindow, cell, px0, py0, px1, py1);
      x = px0;
    }
    // The step is subtracted before each name: with a title the first name stands two steps below
    // the top, without one a single step.
    double y = HasTitle(graph) ? y1 - step : y1;
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      if (!graph.Entries[e].EntryOn) continue;
      y -= step;
      GenerateFunctionLabel_OnlineProcs(label, graph.Entries[e].YFunction, false);
      SetMarkerColor_OnlineGraphs(g, e, cell);
      Text_Graphics(cell, x, y, label);
    }
  }
  if (graph.XScaling.Labels) {
    // The X names end 2% before the right edge, so each is moved left by its own width; they are
    // stacked upwards from 16% of the height.
    const double x = x1 - 0.02 * (x1 - x0);
    double y = y0 + 0.16 * (y1 - y0);
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      if (!graph.Entries[e].EntryOn) continue;
      GenerateFunctionLabel_OnlineProcs(label, graph.Entries[e].XFunction, false);
      SetMarkerColor_OnlineGraphs(g, e, cell);
      Text_Graphics(cell, x - TextWidth_Graphics(cell, label), y, label);
      y += step;
    }
  }
}

// Sets the drawing colour for one entry, so it has to be called before the text or marker is
// drawn. The colour of the trace is used only when the entry asks for it and its Y function has a
// trace number inside the colour table; otherwise the entry's own colour applies.
void SetMarkerColor_OnlineGraphs(int32_t g, int32_t entry, GraphWindow viewport) {
  AnalysisMethodRecord* m = Method();
  if (!m || !viewport || !GraphOk(g) || entry < 0 || entry >= Entries_OnlineTree) return;
  const GraphEntryRecord& e = m->Graphs[g].Entries[entry];
  AnalysisFunctionRecord* y = nullptr;
  if (e.TraceColor && GetFunction_OnlineFill(e.YFunction, y) && y->Kind != 28 &&
      y->TraceCount > 0 && y->TraceCount < kTraceSlots_Setup)
    SetRGBForeColor_Graphics(viewport, S().TraceRGB[y->TraceCount]);
  else
    SetRGBForeColor_Graphics(viewport, e.Color);
}

// Builds the graphs of the chosen windows, in the given parent or, when that is nil, in the
// windows themselves. First the rows of both windows are counted, then each graph gets the next
// place in its window.
void GraphInit_OnlineGraphs(GraphWindow parent, bool window1, bool window2) {
  AnalysisMethodRecord* m = Method();
  if (!m || ActiveGraphIndex_OnlineBase < 0 || ActiveGraphIndex_OnlineBase >= Graphs_OnlineTree) {
    WriteAlertLine_TermIO("Not Active Graph Index");
    return;
  }
  int32_t columns[3] = {0, 1, 1}, rows[3] = {0, 0, 0};
  const int32_t channels = S().MultiChannels;
  if (channels <= 1) {
    // Graphs assigned to windows 1, 1, 2, 1 give 3 rows in window 1 and 1 row in window 2; their
    // positions are then 0, 1, 0, 2.
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
      if (const int32_t n = WindowOf(g)) ++rows[n];
  } else {
    // Graphs 0 and 1 stand for the two columns: both active give two columns, one active gives a
    // single column over the full width.
    columns[1] = (m->Graphs[0].Active ? 1 : 0) + (m->Graphs[1].Active ? 1 : 0);
    rows[1] = channels;
    rows[2] = 0;
  }
  ForgetLostCells();
  int32_t position[3] = {0, 0, 0};
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    const int32_t n = WindowOf(g);
    if (n == 0) continue;
    if ((n == 1 && window1) || (n == 2 && window2))
      if (!SetupGraph_25(n, parent, g, position[n], columns[n], rows[n])) return;
    // Counted for every graph assigned to a window, even an inactive one, in step with the row
    // count above.
    ++position[n];
  }
}

// Tells whether a chosen window needs its graphs rebuilt but does not build them; on true the
// caller goes on with GraphInit_OnlineGraphs. With force the answer is true in any case, and the
// walk only marks the graphs cleared.
bool RecreateGraphs_OnlineGraphs(bool force, bool window1, bool window2) {
  bool f1 = force, f2 = force;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    if (window1) MustRecreate_29(g, 1, f1);
    if (window2) MustRecreate_29(g, 2, f2);
  }
  return f1 || f2;
}

// Only leaves a request, so it may be called often and while the window is closed; other window
// numbers are ignored.
void MarkAsChanged_OnlineGraphs(int32_t window) {
  if (window == 1 || window == 2) NeedsRecreation_6(window) = true;
}

void MarkForUpdate_OnlineGraphs(bool window1, bool window2) {
  // The drawing goes to a page or to the copy output then, and the windows have nothing new to
  // show.
  if (Printing() || Copying()) return;
  if (window1) DoMarkForUpdate_26(1);
  if (window2) DoMarkForUpdate_26(2);
}

void ClearGraphs_OnlineGraphs() {
  ClearGraph_27(1);
  ClearGraph_27(2);
}

void ClearWindow_OnlineGraphs(int32_t window) {
  if (window == 1 || window == 2) ClearGraph_27(window);
}

// The longer side of the graph area in pixels, or 0 when the graph has no open window.
int32_t WindowMaxSize_OnlineGraphs(int32_t g) {
  const DialogItem* item = GraphItem(WindowOf(g));
  if (!item) return 0;
  return std::max(item->ItemRect.right - item->ItemRect.left,
                  item->ItemRect.bottom - item->ItemRect.top);
}

// Saves the descriptors and empties them without deleting anything, so that the windows' viewports
// live on while cells are made on the page. It must be followed by EndPrinting_OnlineGraphs before
// it is called again, or the emptied descriptors would replace the saved ones.
void StartPrinting_OnlineGraphs() {
  std::memcpy(static_cast<void*>(StoreDescr_5), GraphDescr_OnlineGraphs, sizeof StoreDescr_5);
  for (GraphDescriptor& d : GraphDescr_OnlineGraphs) ForgetViewports(d);
  qm::online::PrintingGraphs = true;
}

void EndPrinting_OnlineGraphs() {
  for (int32_t g = Graphs_OnlineTree - 1; g >= 0; --g) {
    GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    // The viewports in the descriptor are those of the page; they are deleted before the saved
    // ones are written over them, when their pointers would be lost.
    Delete_Graph(d.Graph);
    RemoveWindow_Graphics(d.Cell);
    // The value store went on growing with the drawing: only the window side comes back.
    const GraphDescriptor& kept = StoreDescr_5[g];
    d.Graph = kept.Graph;
    d.Cell = kept.Cell;
    d.XMin = kept.XMin;
    d.XMax = kept.XMax;
    d.YMin = kept.YMin;
    d.YMax = kept.YMax;
    d.Active = kept.Active;
    d.Cleared = kept.Cleared;
    d.FullRedraw = kept.FullRedraw;
    d.Folded = kept.Folded;
    d.Rescale = kept.Rescale;
    d.AxesChanged = kept.AxesChanged;
    d.DrawEnabled = kept.DrawEnabled;
    d.DrawAll = kept.DrawAll;
    d.WrapIndex = kept.WrapIndex;
    d.MethodNumber = kept.MethodNumber;
  }
  qm::online::PrintingGraphs = false;
}

// Puts the module's state at its start, before any window exists. Viewports are only forgotten
// here, so calling it with graphs set up would lose them.
void InitModule_OnlineGraphs() {
  for (GraphDescriptor* set : {GraphDescr_OnlineGraphs, StoreDescr_5})
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
      GraphDescriptor& d = set[g];
      ForgetViewports(d);
      d.Active = false;
      d.MethodNumber = 0;
    }
  ClearRecord_ModDialogUt(&GraphDialog1_OnlineDialog);
  ClearRecord_ModDialogUt(&GraphDialog2_OnlineDialog);
  for (DialogItem*& item : GraphVector1_3) item = nullptr;
  for (DialogItem*& item : GraphVector2_4) item = nullptr;
  NextMeasureTime_2 = 0;
  for (bool& flag : qm::online::GraphWindowChanged) flag = true;
  qm::online::PrintingGraphs = false;
  qm::online::GraphClock = GetTime_RealTime;
}

// Creates both windows, or does nothing when both are open. Each failing step shows its own alert
// and ends the set-up with false.
bool Initialize_OnlineGraphs() {
  if (GraphDialog1_OnlineDialog.Open && GraphDialog2_OnlineDialog.Open) return true;
  // Both records are filled in before the first window is created, since the procedures of either
  // window may look up the other one.
  if (!SetUpRecord(1)) {
    OK_Alert("Cannot setup Analysis Graph1");
    return false;
  }
  if (!SetUpRecord(2)) {
    OK_Alert("Cannot setup Analysis Graph2");
    return false;
  }
  if (!CreateWindow(2)) {
    OK_Alert("Cannot initialize Analysis Graph2");
    return false;
  }
  if (!CreateWindow(1)) {
    OK_Alert("Cannot initialize Analysis Graph1");
    return false;
  }
  // The procedures are connected once both windows and their items exist, and before the values
  // are checked and the windows are drawn.
  FillProcs1_56();
  FillProcs2_57();
  for (int32_t n = 1; n <= 2; ++n) {
    bool open = false;
    DialogRecord* d = GetDialog_19(n, open);
    CheckAllValues_ModDialogUt(d);
  }
  Update_ModDialog(&GraphDialog1_OnlineDialog);
  Update_ModDialog(&GraphDialog2_OnlineDialog);
  StoreAndAlert_ModDialog(&GraphDialog1_OnlineDialog, "Analysis1");
  StoreAndAlert_ModDialog(&GraphDialog2_OnlineDialog, "Analysis2");
  return true;
}

// The graphs go before the windows: ShutdownGraph_22 deletes viewports only while it finds them in
// an open window, and would merely forget them afterwards.
void Shutdown_OnlineGraphs() {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) ShutdownGraph_22(g);
  Shutdown_ModDialog(&GraphDialog2_OnlineDialog);
  Shutdown_ModDialog(&GraphDialog1_OnlineDialog);
}
