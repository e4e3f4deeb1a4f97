// The default window places fitted to the screen the program starts on (part of module
// SetupProcs). The defaults of the settings lay the windows out for a small screen, all in its
// top-left corner; on the screen at hand the same arrangement is spread out: the Replay
// tree, the oscilloscope and the first analysis graph side by side along the top, the notebook
// and the second graph below them with the I/O Control window between, the control window along
// the bottom with the markers window just above it, and the large windows opened from the
// Windows menu (the vavar generator, the Analysis window, the protocol editor)
// where they leave the control window free: in a column of their own on a wide screen, else
// above the control window.
#include <algorithm>

#include "ControlDialog.h"
#include "IOControls.h"
#include "MarkerDialog.h"
#include "ModWindow.h"
#include "OnlineFill.h"
#include "PgfFill.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Windows.h"

namespace {

// Room left for a window's title bar above a window placed below another.
constexpr int kTitleGap = 23;
constexpr int kSideGap = 1;
// Room kept at the bottom of the screen.
constexpr int kBottomGap = 4;
// The screen's edge a window keeps clear of: a window placed on it is pushed inwards, over its
// neighbour.
constexpr int kEdgeGap = 2;
// A screen at least this wide gives the large windows a column of their own.
constexpr int kWideScreen = 1200;

int16_t I16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

void FitPlacesToScreen_SetupProcs() {
  // The arrangement is that of this program kind's defaults; other kinds keep theirs.
  if (ProgramKind_StimBase != BoardOnlyKind_StimBase || AmplOnly_StimBase) return;
  const qm::platform::Rect screen = qm::platform::MainScreenRect();
  if (screen.right - screen.left < 320 || screen.bottom - screen.top < 240) return;
  SettingsRecord& s = Settings_Setup;
  const int T = TopBorder_SetupProcs();
  const int left = screen.left + kEdgeGap, right = screen.right - kEdgeGap;
  const int bottom = screen.bottom;
  const int width = right - left;

  const int editorWidth = DialogWidth_PgfFill();
  const int analysisWidth = qm::online::kWindowWidth;
  const int analysisHeight = DialogHeight_OnlineFill();
  const int column = width >= kWideScreen ? std::max(editorWidth, analysisWidth) + 2 : 0;
  const int main = width - column;

  // The control window along the bottom of the screen.
  const int controlHeight = DefaultHeight_ControlDialog();
  const int controlTop = bottom - kBottomGap - controlHeight;
  s.CtrlLeft = I16(left);
  s.CtrlTop = I16(controlTop);
  s.CtrlHeight = 0;  // the window's own height
  // The markers window opens beside the control window, by default just below it; with the
  // control window along the screen's bottom that place lies off the screen, so it opens just
  // above it.
  s.MarkerLeft = I16(left);
  s.MarkerTop = I16(controlTop - kTitleGap - qm::markers::kHeight);

  // The top row: a little over half of the screen's height (the oscilloscope is what a user
  // watches; the notebook below needs fewer lines), and at least the defaults'.
  const int notebookLeast = 100;
  const int rowRoom = controlTop - kTitleGap - notebookLeast - kTitleGap - T;
  const int row = std::clamp((bottom - T) * 55 / 100, 307, std::max(307, rowRoom));
  // The tree wide enough for its group, series and sweep columns side by side.
  const int tree = std::clamp(main * 31 / 100, 200, 340);
  const int graph = std::clamp(main * 20 / 100, 180, 320);
  const int osci = std::max(main - tree - graph - 2 * kSideGap, 300);
  s.TreeLeft = I16(left);
  s.TreeTop = I16(T);
  s.TreeWidth = I16(tree);
  s.TreeHeight = I16(row);
  s.OsciLeft = I16(left + tree + kSideGap);
  s.OsciTop = I16(T);
  s.OsciWidth = I16(osci);
  s.OsciHeight = I16(row);
  const int graphLeft = s.OsciLeft + osci + kSideGap;
  s.Graph1Left = I16(graphLeft);
  s.Graph1Top = I16(T);
  s.Graph1Width = I16(std::max(120, left + main - graphLeft));
  s.Graph1Height = I16(row);

  // The notebook under the tree and the oscilloscope, as wide as both: its lines name whole
  // paths. The second graph beside it, under the first.
  const int below = T + row + kTitleGap;
  const int belowBottom = std::max(below + 60, controlTop - kTitleGap);
  s.NotebookWDescr.Left = I16(left);
  s.NotebookWDescr.Top = I16(below);
  // The I/O Control window at the notebook's right end, between it and the second graph.
  const int ioWidth = qm::io_controls::DialogWidth();
  s.NotebookWDescr.Right = I16(s.OsciLeft + osci - ioWidth - kSideGap);
  s.NotebookWDescr.Bottom = I16(belowBottom);
  s.IOParamLeft = I16(s.NotebookWDescr.Right + kSideGap);
  s.IOParamTop = I16(below);
  s.Graph2Left = s.Graph1Left;
  s.Graph2Top = I16(below);
  s.Graph2Width = s.Graph1Width;
  s.Graph2Height = I16(belowBottom - below);

  // The large windows opened from the Windows menu: in their column on a wide screen; else at
  // the right edge, above the control window (they then cover the graphs and the oscilloscope,
  // never Stop and Break).
  const int columnLeft = right - column + kSideGap;
  s.PgfLeft = I16(column > 0 ? columnLeft : std::max(left, right - editorWidth - kSideGap));
  s.PgfTop = I16(T);
  s.OnlineLeft = I16(column > 0 ? columnLeft : std::max(left, right - analysisWidth - kSideGap));
  s.OnlineTop =
      I16(column > 0 ? std::max(T, bottom - kBottomGap - analysisHeight) : T);
  const int protocolWidth = column > 0 ? std::min<int>(s.ProtWidth, column - 2) : s.ProtWidth;
  s.ProtWidth = I16(protocolWidth);
  s.ProtLeft = I16(column > 0 ? columnLeft : std::max(left, right - protocolWidth - kSideGap));
  s.ProtTop = I16(T);
  s.ProtHeight = I16(std::min<int>(s.ProtHeight, controlTop - kTitleGap - T));
}
