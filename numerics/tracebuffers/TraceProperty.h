#pragma once
// The display flags of the 37 trace slots (traces 1 .. 32, slot 0 and the trace buffers
// 33 .. 36) and the "Trace Properties" window that edits them row by row.
//
// A slot's "DrawKind" word: bit 0 show, 2 lines, 3 centre (traces only), 4 .. 9 the marker kind
// (at most one bit: point, plus, star, diamond, cross, square), 10 reference-series correction
// (traces only), 11 .. 13 the trace buffer that corrects the trace (0 none, k buffer k - 1);
// bits 1, 14 and 15 belong to others and are left as they are.
#include <cstdint>

struct DialogRecord;
struct DialogItem;

// The trace-buffer correction chosen for a trace count (bits 11 to 13 of its "DrawKind" flags):
// 0 none, k > 0 subtracts trace buffer k - 1. 0 for a count outside 0 .. 36.
int32_t TBufferCorrIndex_TraceProperty(int32_t traceCount);

// Each trace buffer whose "TBufScale" entry names a trace count (above 0) takes that trace's
// six display scaling values into its own entries 33 .. 36.
void SyncTBufScale_TraceProperty();

// Module initialisation, in the fixed start-up order: the window's record cleared.
void InitModule_TraceProperty();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_TraceProperty();

// Builds the hidden window once, with one row per trace of the "ShownTraces" of the moment and
// one per trace buffer. Answers TRUE: a window that cannot be built is reported with a beep and
// an alert and stays unusable while the program runs on.
bool Initialize_TraceProperty();
// The Display menu's "Trace Properties": fills the rows from the settings and brings the window
// to the front.
void Show_TraceProperty();

namespace qm::trace_property {
// Item numbers of the window: fixed items, and the first item of each column minus one (the
// item of slot s is base + s; trace rows 1 .. n, buffer rows 33 .. 36 where a column has them).
inline constexpr int32_t kItems = 254;
inline constexpr int32_t kDone = 1, kRepaint = 2, kExtendShow = 3, kExtendVector = 4,
                         kExtendMarker = 5, kExtendCenter = 6, kExtendRefCorr = 7,
                         kExtendTBuffer = 8, kCopyToAll = 253, kWindowSwitch = 254;
inline constexpr int32_t kShowBase = 8, kVectorBase = 44, kMarkerBase = 80, kRefCorrBase = 116,
                         kCenterBase = 148, kTBufferBase = 180, kTBufScaleBase = 212,
                         kLabelBase = 216;

DialogRecord* Record();
DialogItem* Item(int32_t item);
// Set by any change of a row or an Extend; Repaint, Done and closing clear it.
bool ParamsModified();
// Repaint as its button does it: buffer scaling taken over, a shown trace without any way of
// drawing gets lines, the first shown trace found again, the rows refilled and the oscilloscope
// redrawn from memory.
void Repaint();
}  // namespace qm::trace_property
