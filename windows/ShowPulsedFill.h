// windows/ShowPulsedFill.h
// The layout of the parameters window "Parameters": the control block, the tabs, one pane per
// record level made of field rows (title check box = write flag, value, "LF" check box), the
// compact "Marked Items" view, the solution edit buttons and the window's colours. Which rows
// and tabs exist is fixed when the layout is built, from the program kind and "SECM".
#pragma once
#include <cstdint>

// Item numbers the window's other modules address.
enum : int32_t {
  kEditIntSol_ShowPulsedFill = 1,
  kCollapsedPane_ShowPulsedFill = 2,   // the "Marked Items" tab, owner of pane 0
  kFlag1_ShowPulsedFill = 3,           // 3 .. 6 the flag group switches
  kInfoBlock_ShowPulsedFill = 7,
  kEditExtSol_ShowPulsedFill = 9,
  kCopyFlag1_ShowPulsedFill = 10,      // 10 .. 13
  kTargetToBook_ShowPulsedFill = 15,
  kMarkedToBook_ShowPulsedFill = 16,
  kTargetToFile_ShowPulsedFill = 17,
  kMarkedToFile_ShowPulsedFill = 18,
  kDefaultFlags_ShowPulsedFill = 19,
  kClearAllFlags_ShowPulsedFill = 20,
  kFirstRow_ShowPulsedFill = 21,       // value items 21, 24, ... 924
  kRootText_ShowPulsedFill = 60,
  kGroupText_ShowPulsedFill = 138,
  kSeriesComment_ShowPulsedFill = 183,
  kIntSolution_ShowPulsedFill = 489,
  kExtSolution_ShowPulsedFill = 495,
  kWithSeries_ShowPulsedFill = 754,
  kLastRow_ShowPulsedFill = 924,
  kAmplTitle_ShowPulsedFill = 927,     // level title triples 927, 930, ... 945
  kScanTitle_ShowPulsedFill = 930,
  kTraceTitle_ShowPulsedFill = 933,
  kSweepTitle_ShowPulsedFill = 936,
  kSeriesTitle_ShowPulsedFill = 939,
  kGroupTitle_ShowPulsedFill = 942,
  kRootTitle_ShowPulsedFill = 945,
  kRootPane_ShowPulsedFill = 948,      // pane tabs 948 .. 954 of panes 1 .. 7
  kScanPane_ShowPulsedFill = 954,
  kWindowSwitch_ShowPulsedFill = 955
};

// The rows and the level title of one pane (1 root .. 7 scan).
struct PaneRows {
  int32_t first, last, title;
};
PaneRows PaneRange_ShowPulsedFill(int32_t pane);

// The window size in layout units, set by GetDialogSize_ShowPulsedFill.
extern int32_t DialogWidth_ShowPulsedFill;
extern int32_t DialogHeight_ShowPulsedFill;

void InitModule_ShowPulsedFill();
// 752 wide; 14 units for each row of the longest first column plus 50 high.
void GetDialogSize_ShowPulsedFill();
// The fill and list procedures handed to the framework when the window is created.
void FillDialog_ShowPulsedFill();
void CreateLists_ShowPulsedFill();
// The number formats and units of the numeric rows (after the window exists).
void FillFormats_ShowPulsedFill();
void FillDragLInt_ShowPulsedFill(int32_t item);
void FillDragLReal_ShowPulsedFill(int32_t item, const char* unit, int unitHigh);
// Shows the pane owned by paneItem (2 for the "Marked Items" view, 948 .. 954 for panes 1 .. 7);
// first only right after creation; resize moves and sizes the window.
void ShowPaneItems_ShowPulsedFill(int32_t paneItem, bool first, bool resize);
// Shows the solution edit buttons while the open data file has a solution tree.
void ShowHideEditSolItems_ShowPulsedFill();
// The editable texts take the configured text background.
void CustomColors_ShowPulsedFill();
