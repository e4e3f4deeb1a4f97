// numerics/tracebuffers/TraceBuffer.h
// The four trace buffers: single traces held in memory beside the data file, addressed by
// buffer index 0 .. 3 or by trace count 33 .. 36 (shown as "Buffer 1" .. "Buffer 4"), each
// drawn from its own display slot 33 + index. Also the running mean of repeated sweeps that
// the sweep acquisition keeps while it averages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ModMenus.h"
#include "Pulsed.h"

struct DialogRecord;

constexpr int32_t Buffers_TraceBuffer = 4;
constexpr int32_t FirstCount_TraceBuffer = 33; // trace count of buffer index 0

struct TraceBufferDescriptor {
  float** Samples;         // the storage cell (BufferInstance) holding the sample block
  int32_t AllocBytes;      // 4 bytes per maximum sample point of the run
  int32_t Points;          // valid samples from the first; 0 = empty
  int32_t AccumulateCount; // traces averaged in by Accumulate
  bool InEvent;            // a protocol event is processing a source trace
  bool ScaleSource;        // that event scales the source before the operation
  TraceRecord Trace;       // the buffer's own record; set up once its trace count is above 32
  int8_t Operation;        // 0 none, 1 add, 2 subtract, 3 accumulate, 4 deaccumulate, 5 imported
  bool Failed;             // the last operation on the buffer failed
  int32_t SourceTrace;     // 1-based position in a sweep of the trace the operations use
  char ExportName[256];
  char ImportName[256]; // last imported file, without folder and extension
};

// One trace of the sweep being averaged (entry k serves trace ID k + 1). The accumulator is
// the entry's own block in the main record heap, never a trace buffer's storage, so averaging
// leaves the user's buffers alone.
struct AverageEntry {
  float* Storage; // the running mean, Size bytes
  int32_t Size;
  int32_t Points;        // point count of the last trace averaged in
  int32_t LargestPoints; // largest point count of a complete trace of this average
  double Zero;           // running mean of the traces' zero offsets
};

struct AverageRecord {
  int32_t TargetCount; // sweeps to average; 0 when no average is prepared
  int32_t Count;       // sweeps averaged so far
  int32_t Traces;      // traces averaged, 1 .. 4
  AverageEntry Entries[Buffers_TraceBuffer];
  bool Active;
};

extern TraceBufferDescriptor Current_TraceBuffer[Buffers_TraceBuffer];
extern float* BufferInstance_TraceBuffer[Buffers_TraceBuffer];
extern AverageRecord Average_TraceBuffer;

// Trace counts, buffer indexes and trace-menu positions. A menu of n = ShownTraces traces
// lists traces 1 .. n at positions 0 .. n-1 and, with the buffers, a separator at n and the
// buffers at n+1 .. n+4.
int32_t Index_TraceBuffer(int32_t index);       // 33 + index, 0 outside 0 .. 3
int32_t Target_TraceBuffer(int32_t traceCount); // traceCount - 33, -1 outside 33 .. 36
int32_t TraceSelectionToTraceCount_TraceBuffer(uint8_t position);
uint8_t TraceCountToTraceSelection_TraceBuffer(int32_t traceCount);
void AppendTraceMenuList_TraceBuffer(DialogRecord* dialog, int32_t item, bool withBuffers,
                                     const char* prefix, int high);
template <std::size_t N>
void AppendTraceMenuList_TraceBuffer(DialogRecord* dialog, int32_t item, bool withBuffers,
                                     const char (&prefix)[N]) {
  AppendTraceMenuList_TraceBuffer(dialog, item, withBuffers, prefix, int(N) - 1);
}

// Access. A buffer holds data when its storage exists and Points is above 0; everything else
// gives the neutral result (nil, NaN_LongMath, FALSE).
TraceRecord* Trace_TraceBuffer(int32_t index);
// The display copy's sample k positions right of the left edge of slot 33 + index's visible
// window; time is its time. Nil outside 0 .. Points-1.
float* Data_TraceBuffer(int32_t index, int32_t k, double& time);
double Value_TraceBuffer(int32_t index, int32_t k, double& time);
bool Visible_TraceBuffer(int32_t traceCount); // holds data and bit 0 of its DrawKind slot
int32_t VisibleTBuffers_TraceBuffer();
// The display range of slot 33 + index, FALSE when the buffer is not visible.
bool InDisplay_TraceBuffer(int32_t index, int32_t& start, int32_t& count);

// Display. Loaded copies the samples into slot 33 + index's memory and filters the copy there
// (the buffer's own samples stay unfiltered). SetupDrawing copies them again unless drawing is
// blocked, and tells whether it is not.
bool Loaded_TraceBuffer(int32_t traceCount);
bool SetupDrawing_TraceBuffer(int32_t index);

// Subtracts the buffer sample by sample from the trace's loaded samples, over the shorter of
// the two; no alignment in time. addBack adds them instead, taking the correction off again.
void TraceSubtraction_TraceBuffer(TraceRecord* trace, int32_t index, bool addBack = false);

// The running average of repeated sweeps, called by the sweep acquisition: after the set-up of
// a sweep (FALSE fails the set-up), for each trace before it is stored (TRUE: replace the
// samples stored for the previous repetition), after each main vavar (TRUE: repeat the sweep)
// and after each vavar (decides after a break whether the sweep stays in the file).
bool InitAverage_TraceBuffer(int32_t averageCount, bool continuousRunning);
bool StoreAveraged_TraceBuffer(TraceRecord* trace);
bool StillAveraging_TraceBuffer();
int32_t AverageCount_TraceBuffer();
void FinishedAverage_TraceBuffer();

void InitModule_TraceBuffer();

struct FileHandle;

namespace qm {
// Igor waves of 4-byte reals, as the trace buffers and the replay import and export traces.
// Reads up to maxPoints samples of the open wave file (count: points read) with the wave
// reader's result: 0 success, -1 unknown version, -2 unknown element kind, -3 another element
// kind, -4 bad parameters, else the file's result code.
int32_t ReadRealWave(FileHandle& file, float* buffer, int32_t maxPoints, int32_t& count);
// Writes a version 2 wave of points samples, the first at X xStart, as an export writes its
// file: a name that is no plain file of the export's own or one of the open data set's files
// (qm::ExportPlaceRefusal) is refused, and a failed write leaves an earlier file as it was.
// waveName (capacity waveHigh + 1) is first made a legal wave name in place. FALSE with the
// sentence for the user in report (empty when the wave writer alerted itself).
bool WriteRealWave(const float* samples, int32_t points, double xStep, double xStart,
                   const char* xUnits, const char* dataUnits, char* waveName, int waveHigh,
                   const char* fileName, std::string& report);

// The buffer index the Buffer menu and the buffer operations act on (-1 none), drawing
// blocked while a buffer is hidden for a change, and the one-time set-ups.
extern int32_t TraceBufferTarget;
extern bool TraceBufferDrawingBlocked;
extern bool TraceBuffersInitialized;
extern bool AverageInitialized;

// How many traces each point of a buffer's mean holds, as runs from its first point: the run's
// end (one past its last point) and the count of its points, the ends rising; points past the
// last run hold none. Every operation acts on a leading stretch of points, so a few runs keep
// the counts of traces of different lengths. Emptied with the buffer.
struct PointCountRun {
  int32_t End;
  int32_t Count;
};
extern std::vector<PointCountRun> TraceBufferPointCounts[Buffers_TraceBuffer];
// Takes the first count samples, each standing for weight traces, into a mean kept point by
// point over the traces that hold the point, whose counts are runs: a point holding k traces
// becomes (mean * k + sample * weight) / (k + weight), a point holding none gets the sample
// added to what it held. The mean of traces of different lengths is then the same in any
// order. Accumulate and the Replay's averages keep their means this way.
void TakeIntoPointMean(std::vector<PointCountRun>& runs, float* mean, const float* samples,
                       int32_t count, int32_t weight);

// The target, reset to -1 when it is out of range.
int32_t CheckedTraceBufferTarget();
// TRUE when the buffer holds data.
bool TraceBufferHoldsData(int32_t index);
// First set-up of the buffers: cells bound, every buffer initialised with its names, target 0
// and buffer 0's storage allocated. Runs once.
void SetupTraceBuffers();
// Resets a buffer (with full also its names and source trace); zeroes its storage.
void InitializeTraceBuffer(int32_t index, bool full);
// Allocates the buffer's storage in the main record heap when it has none and zeroes it.
bool AllocateTraceBuffer(int32_t index);
// Slot 33 + index holds nothing any more.
void UnlinkTraceBuffer(int32_t index);
// The buffer's record becomes a copy of the source's, made a virtual trace of the buffer.
void AdoptTraceRecord(int32_t index, const TraceRecord* source);
// After any change of a buffer's samples: its record, Y limits and display copy.
void RefreshTraceBuffer(int32_t index);
// The start index into slot s's samples and the count of the samples shown in its visible
// window (the whole loaded trace with "Use Full Trace"); never past the loaded samples.
void SlotDisplayRange(int32_t slot, int32_t& start, int32_t& count);
// The main record heap, made at its first use; nil when memory is short.
BufferDescriptor* MainRecordHeap();

// Operations on the buffers. Hide erases the buffer's curve and blocks its drawing until Show.
void HideTraceBuffer(int32_t index);
void ShowTraceBuffer(int32_t index);
// Applies the buffer's Operation (1 add, 2 subtract, 3 accumulate, 4 deaccumulate) with the
// samples of trace in its display slot, from the first buffer sample; sets Failed.
void ApplyTraceBufferOperation(int32_t index, void* group, void* series, void* sweep,
                               TraceRecord* trace);
// The Buffer menu's commands on the target buffer: an operation with the replay's selected
// trace (or the sweep's SourceTrace), the same with every marked trace below the selection,
// clear, clear all, the scale dialog, the equation choice and the replace of the selected trace.
void TraceOperationTraceBuffer(int8_t operation);
void MarkedOperationTraceBuffer(int8_t operation);
void ClearTraceBuffer();
void ClearAllTraceBuffers();
void ScaleTraceBuffer();
void EquationTraceBuffer();
void ReplaceSelectedTraceWithBuffer();
// Makes index the target; with allocate also gives it storage and clears it when it is empty.
void SelectTraceBufferTarget(int32_t index, bool allocate);
// Evaluates the buffer's equation over its samples; messages as modal alerts or alert lines.
void ApplyEquationTraceBuffer(int32_t index, bool modal);
// Writes the target buffer's samples over a stored trace and into the data file; FALSE, told,
// when the trace was not replaced (an empty buffer, another sample interval, a read-only file,
// a store that failed).
bool ReplaceTraceWithBuffer(TraceRecord* trace);

// Import and export of the target buffer: kind 1 text, 2 raw 32-bit reals, 3 Igor wave, and for
// export 4 stimulus template. The file functions take a path and give FALSE on failure.
void ImportTraceBuffer(int32_t kind);
void ExportTraceBuffer(int32_t kind);
bool ImportTextFile(int32_t index, const char* path);
bool ImportRawFile(int32_t index, const char* path);
bool ExportTextFile(int32_t index, const char* path);
bool ExportRawFile(int32_t index, const char* path, double factor);

// Draws the oscilloscope's picture again, as its Repaint button does; the oscilloscope installs
// it when it initialises. Until then the last sweep shown is drawn again.
extern void (*RepaintOscilloscope)();

// The Buffer menu's handles (0 before installation).
extern MenuHandle TraceBufferMenu;
extern MenuHandle TraceBufferImportMenu;
extern MenuHandle TraceBufferExportMenu;
extern MenuHandle TraceBufferSourceMenu;
} // namespace qm

// The Buffer menu: appended to the menu bar by the menu set-up; brought up to date by the main
// menus' update.
bool InstallMenu_TraceBuffer();
void UpdateMenu_TraceBuffer();

// A trace buffer event of a protocol: the operation on the source trace (or buffer) into
// buffer index, with its scaling, the replaced trace and what is redrawn.
bool ExecuteEvent_TraceBuffer(double scale, double offset, const char* equation, int high,
                              uint8_t source, uint8_t index, uint8_t operation, uint8_t replace,
                              uint8_t scaleBottom, uint8_t scaling, uint8_t clear, uint8_t osci,
                              uint8_t analysis);
// scaling is the event's kind (0 none, 1 scale, 2 equation); scaleBottom 0 scales the source
// before the operation, 1 the buffer after it. A target above 3 is refused with an alert line.
