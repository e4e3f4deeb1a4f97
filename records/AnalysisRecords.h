// records/AnalysisRecords.h
// The records of an analysis pool in memory: a three-level tree of root, methods and their
// functions. Two pools share this layout: the analysis pool of the ".onl" file and the pool
// assigned to the open data file. Their file layout lives in OnlineFile. Pure data, so that
// the data file and the cursors read an analysis tree without pulling in the analysis'
// procedures (analysis/OnlineTree defines RamSizes_OnlineTree).
#pragma once
#include <cstdint>

#include "RGBColor.h"

constexpr int32_t Levels_OnlineTree = 3;
constexpr int32_t Graphs_OnlineTree = 16;      // graphs of a method; 1 .. 12 are stored
constexpr int32_t StoredGraphs_OnlineTree = 12;
constexpr int32_t Entries_OnlineTree = 4;      // curves of a graph

// One axis of a graph. ScaleMode: 0 fixed, 1 auto after a series, 2 auto after each sweep,
// 4 fixed with the last min/max.
struct GraphScalingRecord {
  double Min;
  double Max;
  double FixedMin;     // the limits kept for the scale mode "Fixed"
  double FixedMax;
  double GridFactor;
  int16_t AxisSetting;
  int16_t TicCount;
  uint8_t AxisState;
  uint8_t Position;    // 0 at the other axis' minimum, 1 at its zero, 2 at its maximum
  uint8_t ScaleType;   // 0 linear, 1 log, 2 inverse, 3 sqrt, 4 square
  uint8_t ScaleMode;
  bool ZeroLine;
  bool Grid;
  bool NoUnit;
  bool NiceValues;
  bool Labels;
  bool Centered;
  bool IncludeZero;
  int32_t NiceTics;    // run-time only
};

// One curve of a graph.
struct GraphEntryRecord {
  int16_t XFunction;   // function numbers from 1
  int16_t YFunction;
  int16_t MarkerSize;  // 1 .. 20
  RGBColor Color;
  uint8_t MarkerType;  // 0 point, 1 plus, 2 star, 3 diamond, 4 cross, 5 square
  bool EntryOn;
  bool Connect;
  bool TraceColor;     // drawn in the colour of the trace
};

struct AnalysisGraphRecord {
  char Header[32];
  bool Active;
  bool Overlay;
  bool OverlaySweeps;
  bool Sort;
  char Wrap;           // 0 no wrap, 1 wrap and wipe, 2 wrap without wipe
  uint8_t Normalize;   // 0 none, 1 y / max, 2 (y - min) / (max - min)
  GraphScalingRecord XScaling;
  GraphScalingRecord YScaling;
  GraphEntryRecord Entries[Entries_OnlineTree];
};

struct AnalysisRootRecord {
  int32_t Mark;
  int32_t Version;     // 11 for the current format
  char VersionText[32];
  uint8_t GraphWindow[Graphs_OnlineTree];  // 0 not shown, 1 or 2 the graph window
  bool WindowsAssigned;                    // the GraphWindow bytes are valid
};

struct AnalysisMethodRecord {
  int32_t Mark;
  char Name[32];       // unique in the pool, compared ignoring the case of a .. z
  AnalysisGraphRecord Graphs[Graphs_OnlineTree];
  bool SharedXWindow1;
  bool SharedXWindow2;
  uint8_t Expanded;    // expanded for the multi-channel display; never stored
};

// AnalysisFunctionKind: what a function computes, 0 .. 115.
using AnalysisFunctionKind = uint8_t;

struct AnalysisFunctionRecord {
  int32_t Mark;
  char UserName[32];   // empty: the kind's default name is used
  char ResultUnit[8];
  int16_t LeftOperand;  // operand function, or averaged points, or histogram bins
  int16_t RightOperand; // operand function, or the trace count of a second trace
  double LeftBound;    // cursor bounds as fractions of the segment or trace
  double RightBound;
  double Constant;
  int32_t XSegmentOffset;
  int32_t YSegmentOffset;
  int16_t TraceCount;  // 1 .. 32 a trace of the sweep, 33 .. 36 a trace buffer
  int16_t TargetValue; // 0 not stored, n stored into value n
  int16_t SourceValue; // 0 the given value, n value n
  AnalysisFunctionKind Kind;
  bool ToNotebook;
  bool DoFit;
  uint8_t CursorMode;  // 0 relative to the segment, 1 relative to the trace
  uint8_t CursorSource;  // the function whose cursors this one follows, 0 none
  int16_t CursorAnchor;  // the function whose position the cursors follow, 0 none
  uint8_t Baseline;
  uint8_t SearchDirection;
  char Equation[64];
  char Name[32];       // the effective name; derived, never stored
  // Evaluation state, never stored.
  double AnchorPosition;  // x position of the feature the last evaluation found
  double LastResult;
  int32_t SegmentStart;   // first sample of the cursor-bounded range of the last evaluation
  int32_t SegmentPoints;  // its number of samples
};

// The record sizes in memory per level.
extern int32_t RamSizes_OnlineTree[Levels_OnlineTree];
