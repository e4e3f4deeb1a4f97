#pragma once
// Continuous acquisition: sweeps that are too long to read in one piece at their end (a
// continuous segment, or sweeps of a second or more) are read chunk by chunk while they run.
// Each chunk is converted into its traces, written to the data file at once (traces above
// 500,000 points interleaved in blocks), shown page by page and handed to trace arithmetic.
// The ADC buffers are rings, so that a sweep of any length fits. Where the series stores each
// sweep as it ends, the sweep is in the tree files while it records, a second behind at most,
// so that a crash keeps it cut where its samples end.
//
// The sweep road calls SetupSequence_Continuous at series set-up, SetupSweep_Continuous at
// every sweep start, ReadNow_Continuous on every poll, Stored_Continuous and
// Displayed_Continuous when the sweep ends, and FinishedSequence_Continuous at the series end.
#include <cstdint>
#include <string>

#include "Filter.h"

struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
struct StimulationRecord;
struct StimChannelRecord;

constexpr int32_t TableSize_Continuous = 33;    // per trace count 1 .. 32, per position 0 .. 31
constexpr int32_t FilterHistory_Continuous = 249;
constexpr int32_t InterleaveLimit_Continuous = 500000;  // points above which traces interleave

// The display filter of one trace count while a page fills.
struct TraceFilter {
  FilterParameters Param;    // DelayFactor holds the normalised corner in force (0 none)
  int32_t PreviousHalfWidth;
  int32_t Position;          // points of the current page already filtered
  int32_t SavedCount;        // loaded points before the filter shortened them for drawing
  float History[FilterHistory_Continuous];  // the points before the first unfiltered one
};

// The run record all steps of continuous acquisition work on. Tables "per trace count" are
// indexed 1 .. 32 by a trace's TraceCount; tables "per position" 0 .. 31 by acquisition order.
struct ContinuousRun {
  SweepRecord* Sweep;
  SeriesRecord* Series;
  GroupRecord* Group;
  int32_t AdcSampleBytes;       // 4 in slow acquisition (REAL values), else 2
  StimulationRecord* Stimulation;
  TraceRecord* LeadTrace;       // paces pages, blocks and analysis
  int32_t* SweepNumberRef;
  int16_t* AdcListRef;
  int16_t** DacBuffersRef;
  double PageWidth;             // s
  double DisplayRate;           // display updates per second
  int32_t PagePoints;           // samples (before compression) of one page
  int32_t UpdatePoints;         // lead-trace points per display update
  int32_t RingSamples;          // samples per ADC buffer used as a ring
  int32_t MaxPagePoints, MinPagePoints;
  int32_t TotalSamples;         // series set-up: the series; per sweep: after the delay
  int32_t TracePoints;          // points of each trace buffer
  int32_t BlockPoints;          // lead points after which a block is complete
  int32_t CompressionStep;      // a common multiple of all compression factors
  int32_t DelaySamples;
  int32_t ZeroSamples;          // largest sample index reached by the end of a zero segment
  int32_t RemainingSamples;     // -1 after a stop at the file-size limit
  int32_t SweepSamples;         // the sweep's own samples after the delay (TotalSamples may
                                // round them up to whole compression steps)
  int32_t* SamplesReadRef;      // samples per channel read in the sweep
  int32_t Page;
  int32_t UpdatesDrawn;
  int32_t MathOffset, MathPoints;
  bool MathFirst;
  int32_t PointsDone[TableSize_Continuous];
  int32_t SamplesSkipped[TableSize_Continuous];
  int32_t DisplayPoints[TableSize_Continuous];
  float* ChunkStart[TableSize_Continuous];
  int32_t ChunkPoints[TableSize_Continuous];
  int32_t ZeroPending[TableSize_Continuous];
  TraceRecord* TraceOrder[TableSize_Continuous];
  StimChannelRecord* AdChannels[TableSize_Continuous];
  StimChannelRecord* DaChannels[TableSize_Continuous];
  TraceFilter Filters[TableSize_Continuous];
  int32_t SelfCenterPoints[TableSize_Continuous];
  double NextSizeWarning;
  int32_t PlotsDone, UpdatesDone;
  bool Ring, LastChunk, ImagingDone, LockInActive, ChirpActive, Demo, PageFull,
      AnalysisPending, RingWrapped, ChunkLimited, FirstPass, WrapDue, Store, Parametric,
      FirstPlot, FirstChunk, Aborted, DataBreak, ZeroSegments, LongSweeps, Slow, Interleaved;
};

extern ContinuousRun Run_Continuous;

// A continuous series is set up and its buffers exist.
bool Running_Continuous();
// A break ended the sweep early and its data stay stored.
bool Stopped_Continuous();

// Whether the stimulation runs continuously: with a continuous segment, or with sweeps of at
// least 1 s (long sweeps) when nothing needs the whole sweep at once. May switch off the
// reference-series or trace-buffer subtraction (with an alert line).
void WillBeContinuous_Continuous(StimulationRecord* stimulation, double& sweepLength,
                                 bool& longSweeps, bool& continuousSegment);
// The samples one start of the interface can take for a continuous sweep of `stimulation`:
// its buffers hold the whole sweep of every AD channel.
int64_t StartRoomSamples_Continuous(StimulationRecord* stimulation);
// The start's refusal of a continuous sweep of `stimulation` longer than one start of the
// interface takes (the alert line's text), or empty when every sweep fits or the ITC-1600 holds
// its output beyond.
std::string RoomRefusal_Continuous(StimulationRecord* stimulation);
// What the start of a series of `stimulation` would refuse about its continuous sweeps on the
// interface and with the settings as they are now, or empty: so that a check of the sequence
// refuses what its start would. Nothing is changed.
std::string StartRefusal_Continuous(StimulationRecord* stimulation);
// Series set-up: TRUE when the series runs continuously (then Running_Continuous tells
// whether its buffers exist); FALSE: a normal series.
bool SetupSequence_Continuous();
// Per-sweep set-up; FALSE when the sweep's traces cannot be ordered.
bool SetupSweep_Continuous(SeriesRecord* series, SweepRecord* sweep);
void FinishedSequence_Continuous();
bool Aborted_Continuous();
bool DataBreak_Continuous();
void InitModule_Continuous();

// Reads and processes what the interface has; TRUE when the sweep is done.
bool ReadNow_Continuous(int32_t available);
// The interface delivers no more samples although the sweep's are not all in (its read
// time-out): the sweep ends with what was read, kept as a break keeps it.
void TimedOut_Continuous();
// Finishes the sweep's file side; FALSE when no continuous series runs.
bool Stored_Continuous();
// Samples of the sweep just stored that never reached the data file (a disk that stayed full
// until its reading ended): the traces end before them.
bool SamplesLost_Continuous();
// The trees of the sweep just stored could not be written to the tree files.
bool TreesUnwritten_Continuous();
// Leaves the last page in the oscilloscope; FALSE when a trace still needs the normal display
// (or no continuous series runs).
bool Displayed_Continuous();

// Centres the selected trace (all: every trace) of the running display on the mean of its
// available points; FALSE when continuous acquisition does not run.
bool AutoCenter_Continuous(bool all);
// Fits the selected trace's range to its available points; FALSE when not running.
bool AutoYScaleSweep_Continuous();

// Trace iteration in acquisition order (position 0 .. 31) and in tree order (index from 1).
bool NextTraceByTraceCount_34(int32_t position, TraceRecord*& trace);
bool NextTraceByTraceIndex_36(int32_t index, TraceRecord*& trace);

// ---- services of higher modules --------------------------------------------------------------
// The oscilloscope and the online analysis sit above the sweep road; they install these when
// they initialise. The defaults draw nothing and analyse nothing.
namespace qm {
struct ContinuousDisplayServices {
  // Erases the oscilloscope.
  void (*Erase)();
  // Draws the trace's loaded points (the current page) into its slot, whose X window runs
  // from xLeft to xRight; the first loaded point lies at x = xFirst.
  void (*DrawTrace)(void* series, void* sweep, TraceRecord* trace, double xFirst, double xLeft,
                    double xRight);
  // After the traces of an update: the sweep's event markers, then the picture to the screen.
  void (*FinishUpdate)(void* sweep);
  // The page number shown.
  void (*ShowPage)(int32_t page);
  // Redraws the last page's traces in the background colour.
  void (*DrawGreyPage)();
  // TRUE while the user still drags or chooses in the oscilloscope.
  bool (*Selecting)();
  // The trace count the oscilloscope has selected (0 none).
  int32_t (*SelectedTraceCount)();
  void (*CenterTrace)(TraceRecord* trace, double center);
  void (*SetTraceRange)(TraceRecord* trace, double minimum, double maximum);
  // The bandwidth item shows the (raised) bandwidth of the trace count.
  void (*BandwidthChanged)(int32_t traceCount);
  // Enables the automatic Y scaling over the series item.
  void (*EnableSeriesScaling)(bool enable);
  // The Y range over the series of the trace's slot: looked up from the series' sweeps, and
  // applied to the slot (TRUE when the slot's window changed).
  void (*FindSeriesRange)(void* series, TraceRecord* trace);
  bool (*ApplySeriesRange)(TraceRecord* trace);
  // Copies the trace's loaded points into its oscilloscope slot when the sweep ends, so that
  // the page stays shown after the acquisition buffers are gone; FALSE when it has no slot.
  bool (*KeepPage)(TraceRecord* trace);
  // The online analysis of a completed block or sweep, with the traces lent to the display.
  void (*Analyse)(void* series, void* sweep, bool first, bool last);
  // An intermediate plot of the analyses that plot whole-trace values, while a block fills.
  void (*Plot)(void* series, void* sweep, bool first);
  // TRUE when an analysis graph plots whole traces, so that long sweeps are plotted while they
  // fill (asked at the series set-up).
  bool (*HasParametric)();
};
ContinuousDisplayServices& ContinuousDisplay();
void ResetContinuousDisplay();
}  // namespace qm

// Steps reached by the tests of the file layout and the display filter.
namespace qm::continuous {
// Stores a chunk; on a plain data file it may wait, gathered, until WriteGathered (which the
// end of the sweep calls) or until enough is gathered.
void StoreTraceChunk(TraceRecord* trace, const float* data, int32_t points);
void WriteGathered();
// The bytes gathered per trace before one write (0: every chunk is written at once); returns
// the amount in force before.
int32_t SetGatherBytes(int32_t bytes);
bool SetupFilters(TraceRecord* trace);
void CalculateInterleaveParameter();
// Whether chunks whose trace stores their ADC words unchanged are stored as those words (and
// take their Y range from them) instead of being converted back; returns the setting before.
bool SetStoreWords(bool on);
// How many chunks were stored that way.
int64_t ChunksStoredAsWords();
// How often a sweep that is stored as it ends is stored while it records (seconds; 0: at every
// read); returns the interval in force before.
double SetRecordingStoreSeconds(double seconds);
}  // namespace qm::continuous
