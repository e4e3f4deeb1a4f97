// display/Display.h
// The trace display engine behind the oscilloscope: it finds the traces of a sweep by trace
// count or trace ID, loads the samples of the page shown into the 37 display slots
// (State_StimBase.DisplayTraces: slot n serves trace count n, slots 33 .. 36 the trace
// buffers) and keeps them there as a cache keyed by (trace record, first index), scales each
// slot (fixed, plain zoom and offset, or automatic over the series; stacked channel bands; 3D
// offsets and colour strips) and draws the traces with their grids, labels, zero line and event
// markers. Targets are always handed over as group, series, sweep, trace records; a nil window
// draws nothing (the oscilloscope hands out nil while it is frozen).
#pragma once
#include <cstdint>
#include <memory>

#include "Graphics.h"
#include "StateRecord.h"

struct TraceRecord;
namespace qm::platform {
class DrawPort;
}

// The engine's share of the program state.
struct DisplayEngineState {
  // The last drawn target; LastTraceValid tells that it may be drawn again, LastSweepComplete
  // that the whole sweep was drawn and may be redrawn as a sweep.
  void* LastGroup;
  void* LastSeries;
  void* LastSweep;
  TraceRecord* LastTrace;
  bool LastTraceValid;
  bool LastSweepComplete;
  double PageNumber;      // at least 1
  bool Erased;            // set by a full erase, cleared by the next grid set-up
  bool BlockUpdates;      // nothing marks the window for update
  bool BlockScreenClear;  // as BlockUpdates, and the on-screen window is not cleared either
  bool ShowMarkedOnly;    // replay filter: only marked targets are drawn
  bool DrawUnmarked;      // ... but an unmarked sweep is drawn anyway
  double Shift3DX;        // 3D shift totals of the current grid set-up
  double Shift3DY;
  double XCoordCorrection;  // X start of the trace whose labels were drawn last, or 0
  uint8_t TestVavarMode;    // 0: no test vavar runs
  double TestScaleFactor;   // the current scaling factor of the test vavar
  bool DrawingToClipboard;  // the oscilloscope draws into the clipboard or a picture file
  // A caller drawing several traces in a row copies the off-screen picture to the screen once
  // at the end instead of after every trace.
  bool DeferScreenCopy;
  // The printer draws a trace into a panel of a page: the panel gets its own grid and labels
  // (all of them when the panel is new), the oscilloscope is neither erased nor marked as
  // drawn, and no earlier sweep is greyed out on paper.
  bool Printing;
  // The sweep whose grids and labels the printer has laid into its panel (PanelGrids_Display):
  // its traces drawn into the panel add no labels of their own.
  void* PanelSweep;
  // Counts the traces drawn and the full erasures, so that whoever keeps a scene aside can
  // tell whether anything was drawn meanwhile.
  uint64_t Drawings;
};
extern DisplayEngineState State_Display;

// Bits of the "DrawKind" display flag word of a slot.
constexpr uint16_t DrawShow_Display = 1u << 0;
constexpr uint16_t DrawVector_Display = 1u << 2;
constexpr uint16_t DrawCenter_Display = 1u << 3;
constexpr uint16_t DrawMarkerPoint_Display = 1u << 4;  // then Plus, Star, Diamond, Cross, Square
constexpr uint16_t DrawRefCorr_Display = 1u << 10;
// Bits of "Graph3D".
constexpr uint16_t Graph3DOn_Display = 1u << 0;
constexpr uint16_t Graph3DColor_Display = 1u << 1;

// ---- trace identity ---------------------------------------------------------------------------
// Counts above 32 address the trace buffers. Otherwise the child at that position is tried
// first (traces are usually stored in count order), then the children are scanned.
bool TraceCountToTrace_Display(void* sweep, int32_t count, TraceRecord*& trace);
bool TraceIDToTrace_Display(void* sweep, int32_t id, TraceRecord*& trace);
// Advances count to the next count a child of the sweep has; FALSE at the sweep's highest.
bool NextTraceByTraceCount_Display(void* sweep, int32_t& count, TraceRecord*& trace);
bool GetLeakTrace_Display(void* sweep, TraceRecord* main, TraceRecord*& leak);
// The main trace that a leak trace belongs to, within the leak trace's sweep.
bool GetLeakToMainTrace_Display(TraceRecord* leak, TraceRecord*& main);
// A leak trace is scaled with its main trace: the main trace's count; else the own count.
int32_t GetScaleIndex_Display(TraceRecord* trace);
bool IsParametricTrace_Display(TraceRecord* trace);
bool IsParametricXTrace_Display(TraceRecord* trace);
bool IsParametricYTrace_Display(TraceRecord* trace);
TraceRecord* GetParametricXTrace_Display(void* sweep, TraceRecord* yTrace);
TraceRecord* GetParametricYTrace_Display(void* sweep, TraceRecord* xTrace);
bool CanBeVisible_Display(TraceRecord* trace);
// CanBeVisible and not the X half of a parametric pair (drawn only as its partner's abscissa).
bool IsVisible_Display(TraceRecord* trace);

// ---- pages and loading ------------------------------------------------------------------------
void PageBounds_Display(void* series, double& xStart, double& xEnd);
// The range of the trace's held samples that lies on the last drawn series' page.
int32_t GetDataRange_Display(TraceRecord* trace, int32_t& first, int32_t& count);
double GetLastPage_Display(void* series, void* sweep);
void AbsolutePageNumber_Display();
bool LoadTrace_Display(void* series, void* sweep, TraceRecord* trace, bool fromFile);
float* GetTraceData_Display(void* series, void* sweep, TraceRecord* trace, bool loadIfNeeded);
float* GetParametricXTraceData_Display(void* series, void* sweep, TraceRecord* yTrace,
                                       int32_t& count);
// Makes sure slot 0 .. 36 has its sample memory (8 bytes per maximum sweep point, kept for the
// run); bytes is its size. FALSE for a slot out of range or when memory is short.
bool AllocateTempBuffer_Display(int32_t slot, int32_t& bytes);
void FlushTrace_Display(int32_t slot);
void FlushTraces_Display();
bool ReloadTrace_Display(void* series, void* sweep, TraceRecord* trace);
double CenterOffset_Display(TraceRecord* trace, double fraction);

// ---- windows and updating ---------------------------------------------------------------------
GraphWindow GetOnScreenWindow_Display();
GraphWindow GetOffScreenWindow_Display();
void MarkForUpdate_Display();
void Erase_Display(bool onScreen, bool full);
// Empties the statistics line and erases the display with its slots; Wipe_Display also clears
// the analysis graphs.
void WipeOscilloscope_Display();
void Wipe_Display();
void UpdatePageNumber_Display();

// ---- what the oscilloscope shows, kept aside ------------------------------------------------
// An export shows every sweep it writes in the oscilloscope, and the dialog loop it polls serves
// the program meanwhile, which shows a sweep recorded in the same oscilloscope. Each keeps a
// scene of its own: the target and the page drawn last, the statistics line and the title, the
// slots' windows and the picture drawn so far. TakeScene_Display copies the oscilloscope's into
// `scene`; PutScene_Display makes `scene` the oscilloscope's again: with `show` its picture,
// page, statistics line and title go to the screen at once, else the picture waits in the
// drawing for the next drawing to bring it there (an off-screen drawing; one on the screen is
// the screen's).
struct OsciScene {
  void* group = nullptr;
  void* series = nullptr;
  void* sweep = nullptr;
  TraceRecord* trace = nullptr;
  bool valid = false;     // LastTraceValid
  bool complete = false;  // LastSweepComplete
  bool erased = false;
  double page = 1;
  char statistics[80] = {};
  char title[80] = {};
  struct SlotWindow {
    double xMin, xMax, yBottom, yTop;
    bool drawn;
  };
  SlotWindow slots[DisplaySlots_StimBase] = {};
  // The drawing's pixels; none where the oscilloscope is frozen or closed.
  std::shared_ptr<qm::platform::DrawPort> picture;
};
void TakeScene_Display(OsciScene& scene);
void PutScene_Display(const OsciScene& scene, bool show);
// The traces last drawn are forgotten (not greyed out under the next sweep, nor drawn over in
// the background colour to take them away): they belong to another scene than the one shown.
void ForgetDrawnTraces_Display();

// ---- drawing ----------------------------------------------------------------------------------
bool DoTrace_Display(GraphWindow window, void* group, void* series, void* sweep,
                     TraceRecord* trace, bool forceLabels, bool fromFile, bool dimmed);
bool Trace_Display(void* group, void* series, void* sweep, TraceRecord* trace, bool fromFile);
void DrawTrace_Display(void* group, void* series, void* sweep, TraceRecord* trace,
                       GraphWindow window, bool updateNow, bool dimmed);
void LastTrace_Display();
bool DoSweep_Display(void* group, void* series, void* sweep, bool fromFile, bool checkAbort,
                     bool dimmed, bool checkPage);
bool Sweep_Display(void* group, void* series, void* sweep, bool fromFile, bool checkAbort,
                   bool checkPage);
void LastSweep_Display();
bool LastSeries_Display();
bool LoadTracesAndDrawGrids_Display(void* series, void* sweep, bool fromFile, bool unused,
                                    bool checkPage);
// While the printing flag is set: lays into the printer's panel the grids and labels of the
// sweep's visible traces that `printed` accepts (every one for nil), as the screen lays those of
// a sweep it shows: in the order of the traces, the first with its X and Y scales and the grid,
// the others with their Y scales beside it. The panel then has the X scale of the sweep's first
// trace whichever trace is drawn into it first, as the screen has. FALSE when a trace's samples
// cannot be loaded.
bool PanelGrids_Display(GraphWindow window, void* series, void* sweep,
                        bool (*printed)(TraceRecord* trace));
void TestVavarWarning_Display();

// ---- Y scaling and trace data -----------------------------------------------------------------
void SetYScaling_Display(void* series, TraceRecord* trace, bool newSeries, bool keepSeriesRange);
void FindSeriesYrange_Display(void* series, TraceRecord* trace);
bool NewSeriesYrange_Display(TraceRecord* trace);
void MinMax_Display(double value, double& min, double& max);
void DrawProperties_Display(int32_t slot, bool& vector, bool& markers, uint8_t& markerKind);
void DrawTBuffer_Display(void* series, void* sweep, int32_t index, bool remove);
double GetXcoordCorrection_Display(TraceRecord* trace);
// Moves the window's scaling so that later sweeps of a 3D overlay lie right of and above the
// earlier ones.
void Set3DCoords_Display(GraphWindow window, void* series, void* sweep, TraceRecord* trace);

// ---- labels, grids and event markers ----------------------------------------------------------
void DrawLabels_Display(void* sweep, GraphWindow window, const char* xUnit, const char* yUnit,
                        int32_t traceCount, bool labelAll, int32_t gridMode, RGBColor xColor,
                        RGBColor yColor, RGBColor gridColor, bool zeroLine, bool channels);
void DrawEventMarkers_Display(void* sweep, GraphWindow window, RGBColor color);

void InitModule_Display();

namespace qm {
// The colour of a value within a slot's Y window on the 3D colour scale: black at the bottom
// through blue, cyan, green and yellow to red at the top.
RGBColor DisplayColorOfValue(double value, double bottom, double top);
// The band of slot k in a display of n stacked channels, within the Y window (bottom, top).
void DisplayChannelBand(int32_t k, int32_t n, double bottom, double top, double& bandBottom,
                        double& bandTop);
// A grid value's text: "   0.0 " within a tenth of a step of zero, else a blank and the
// engineering number; then the unit.
void DisplayGridValueText(double value, double step, const char* unit, int32_t digits,
                          char* text, int high);
// The engineering number with the unit joined so that 10.0 with the prefix m and the unit V
// reads "10.0 mV".
void DisplayNumberWithUnit(double value, const char* unit, int32_t digits, char* text, int high);
}  // namespace qm
