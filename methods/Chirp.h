#pragma once
// Chirp spectroscopy: the admittance and impedance of a cell over a band of frequencies from
// one sweep. A DA channel plays chirp segments; the response of an AD channel is averaged over
// them, Fourier-transformed and turned into result traces (average, admittance, phase, the real
// and imaginary parts of Y and Z, |Z|).
//
// A spectroscopy chirp is chirp mode 2 of a DA channel with the "Spectroscopy" bit of its
// StimToDacID: one segment is one period of the transform of the analysis. A chirp channel is
// a virtual AD channel (AD mode 4) whose AD channel number 21 .. 28 is the kind of the result
// it receives; its link names the channel whose response is analysed. A chirp trace is a
// computed trace (DataKind bit 2) of kind 21 .. 28; its link (DAChannel) and its AdcChannel
// hold the 1-based position of the parent's AD channel, by which results find their parent.
//
// Channels are StimChannelRecords, stimulations StimulationRecords, segments
// StimSegmentRecords, series and sweeps SeriesRecord and SweepRecord, passed as void* as the
// stimulus and sweep layers hand them on. Main thread only: the template and analysis buffers
// are module state.
#include "ChirpDialog.h"  // Dialog_Chirp, the Spectroscopy window

#include <cstdint>

struct TraceRecord;

// ---- settings and trace kinds -------------------------------------------------------------

struct ChirpSettings {
  char ID[16];                  // "Chirp_v1" whenever written
  double RefElementResistor;    // ohm
  double YRangeAdmitY;          // default y ranges of the result kinds
  double YRangePhase;           // degrees
  double YRangeRealY;
  double YRangeImagY;
  double YRangeRealZ;
  double YRangeImagZ;
  double YRangeImpZ;
  double LogCompFactor;
  int32_t CorrectionMode;       // correction trace: 0 none, 1 .. 32 sweep traces, 33 .. 36 buffers
  int32_t ParentTrace;          // offline: 0-based position of the parent; -1 every trace
  uint8_t InputSource;          // 0 the raw response, 1 an existing chirp average (kind 21)
  bool CreateAvg;               // offline: create a missing result trace of the kind
  bool CreateAdmitY;
  bool CreatePhase;
  bool CreateRealY;
  bool CreateImagY;
  bool CreateRealZ;
  bool CreateImagZ;
  bool CreateImpZ;
  bool RefElementCorrection;
  bool RefElementUseRes;        // TRUE: RefElementResistor, FALSE: the measured conductance
  bool LogCompression;
};
extern ChirpSettings ChirpSettings_Chirp;

// The result kinds, as AD channel numbers of chirp channels and kinds of chirp traces.
enum ChirpTraceKind : int16_t {
  AvgKind_Chirp = 21,
  PhaseKind_Chirp = 22,
  AdmitYKind_Chirp = 23,
  RealYKind_Chirp = 24,
  ImagYKind_Chirp = 25,
  RealZKind_Chirp = 26,
  ImagZKind_Chirp = 27,
  ImpZKind_Chirp = 28,
};

// The trace name of kind n ("Chirp_Avg" .. "Chirp_Imp|Z|"; "-" for any other value).
void GetName_Chirp(int32_t n, char* text, int high);
// The chirp section of the configuration file, in the keyed text file's direction; TRUE when
// the keyed text file reports no error.
bool ProcessSettings_Chirp(bool toDisk);

// A computed trace of kind 21 .. 28; the average is kind 21.
bool IsChirpTrace_Chirp(const TraceRecord& trace);
bool IsChirpAverage_Chirp(const TraceRecord& trace);
// A virtual AD channel of kind 21 .. 28.
bool IsChirpChannel_Chirp(void* channel);

// ---- chirp stimulus parameters --------------------------------------------------------------

// TRUE unless chirp mode 1 (exponential); spectroscopy chirps count as linear here.
bool IsLinear_Chirp(void* channel);
// Chirp mode 2, the spectroscopy chirp.
bool IsQuadratic_Chirp(void* channel);
// A chirp mode above 2 becomes 0.
void CheckChirpMode_Chirp(void* channel);
// The smallest start x 2^k (k >= 0) not below value.
int32_t GetMultipleOf2_Chirp(int32_t value, int32_t start);
// The channel's chirp amplitude with its parameter source substituted (also into the field).
double GetAmplitude_Chirp(void* channel);

// ---- sequence checks ------------------------------------------------------------------------

// A chirp AD channel's LINK channel; the reason in `message` when refused. The repair flag of
// the sequence check changes nothing here.
bool ValidChirpChannel_Chirp(void* stimulation, void* channel, bool repair, char* message,
                             int high);
// Compression, compression factor and unit of a chirp AD channel; nothing for other channels.
void GetStimDefaults_Chirp(void* stimulation, void* channel);
// The chirp parameters of a DA channel with chirp segments. Without adapt the first violation
// beeps and alerts and gives FALSE; with adapt the channel and its segments are corrected.
bool CheckChannel_Chirp(void* stimulation, void* channel, bool adapt);

// ---- templates ----------------------------------------------------------------------------

// Fills count samples at destination with the unit chirp of the channel for segment of sweep n
// lasting duration seconds; preChirp tells how many samples it placed immediately before
// destination (the end of a preceding constant segment).
void MakeChirpTemplate_Chirp(void* stimulation, void* channel, void* segment, int32_t n,
                             double duration, int32_t count, float* destination,
                             int32_t& preChirp);

// ---- computation and result traces ------------------------------------------------------------

// The chirp spectra of every parent trace of the sweep. Online (offline FALSE) the results go
// into the sweep's chirp traces; offline they update, or create as the settings ask, result
// traces stored in the data file. FALSE when a computation failed.
bool ComputeSweep_Chirp(void* series, void* sweep, void* stimulation, bool offline);
// One trace, when it is a parent trace; TRUE when it is not.
bool ComputeTrace_Chirp(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                        bool offline);
// Label, units, delay and x axis of a new trace of chirp AD channel `channel`.
void FillTraceFields_Chirp(TraceRecord* trace, void* stimulation, void* channel);

// What the module's buffers hold: template capacity and length, analysis capacity (points).
struct ChirpBufferState {
  int32_t TemplateCapacity;
  int32_t TemplateSamples;
  int32_t AnalysisCapacity;
};
ChirpBufferState BufferState_Chirp();

// ---- start-up, configuration and shutdown ---------------------------------------------------

// Module initialisation, in the fixed start-up order: settings at their defaults, no buffers.
void InitModules_Chirp();
// TRUE when the Spectroscopy window exists or could be built.
bool Initialize_Chirp();
// Opens the Spectroscopy window when windows may be switched, else beeps.
void Configure_Chirp();
void Hide_Chirp();
// Releases the template and analysis buffers and the windows; harmless when nothing was built.
void Shutdown_Chirp();
