#pragma once
// The software lock-in's configuration and calibration: the "LockIn_" section of the settings
// with its defaults and start-up, the calibration state of the running program, the check of a
// series against the calibration in force, the measured-calibration and PL-phase runs, and the
// phase and attenuation of the usual anti-alias filters.
//
// Modes. LockIn_LMode: 0 off, 1 Sine + DC, 2 Piecewise Linear, 3 On Cell, 4 Basic
// Spectroscopy. LockIn_Calibration: 0 measured (through a known resistor, or the series' own
// record on recomputation), 1 calculated (by the amplifier), 2 manual (the manual phase shift
// and attenuation alone).
#include <cstdint>

// The lock-in block of the settings record, its fields named by their configuration keys.
// Y ranges are in F, S, ohm or degrees, as the result they belong to.
struct LockInSettings {
  char LockIn_ID[9];             // 8 characters and the end mark: "LockIn2" or "LOCK9.15"
  char LockIn_CalibSequence[32]; // the sequence of the measured calibration
  double LockIn_IntAttenuation;  // of the last measured calibration
  double LockIn_IntPhase;        // degrees, of the last measured calibration
  double LockIn_ManualPhaseShift;  // degrees
  double LockIn_Cycle;           // s, the lock-in cycle of the last measured calibration
  double LockIn_Interval;        // s, its sample interval
  double LockIn_SamplingOffset;
  int32_t LockIn_ReadChannel;    // AD channel of the calibration
  bool LockIn_WriteFlag;         // results are written to the console
  uint8_t LockIn_Calibration;
  uint8_t LockIn_LMode;
  uint8_t LockIn_AmplType;       // the amplifier kind the settings belong to
  double LockIn_VantorF2Bandw;
  double LockIn_VantorF2Freq;
  bool LockIn_VantorStimFiltOn;
  char LockIn_VantorAmpl;
  char LockIn_VantorF2Resp;
  char LockIn_VantorF1;
  char LockIn_VantorMux;
  char LockIn_VantorGain;
  double LockIn_YRange_CM;
  double LockIn_YRange_GM;
  double LockIn_YRange_GS;
  double LockIn_YRange_RealY;
  double LockIn_YRange_ImagY;
  double LockIn_YRange_DC;
  double LockIn_YRange_RealZ;
  double LockIn_YRange_ImagZ;
  double LockIn_YRange_ImpZ;
  double LockIn_YRange_Phase;
  bool LockIn_CreateCM;
  bool LockIn_CreateGM;
  bool LockIn_CreateGS;
  bool LockIn_CreateRealY;
  bool LockIn_CreateImagY;
  bool LockIn_CreateDC;
  bool LockIn_CreateAvg;
  bool LockIn_CreateCV;
  bool LockIn_CreateGP;
  bool LockIn_CreateRealZ;
  bool LockIn_CreateImagZ;
  bool LockIn_CreateImpZ;
  bool LockIn_CreatePhase;
  uint16_t LockIn_AmplifierSet;  // bit n - 1: the traces of amplifier n are computed
  double LockIn_Vrev;            // V, imposed on the stimulus when LockIn_SetVrev
  int16_t LockIn_Skip;           // cycles, imposed when LockIn_SetSkip
  bool LockIn_SetVrev;
  bool LockIn_SetSkip;
  bool LockIn_CreateAdmitY;
  bool LockIn_PhaseRange180;     // phases -90 .. 90 instead of 0 .. 360
  char AmplVersion;              // no key: the amplifier's version letter
  char LockIn_ParentTrace;       // 0 the linked trace, else the parent's trace count
  double LockIn_ManualAttenuation;
  double LockIn_TotPhaseShift;   // of the last computation
  double LockIn_TotAttenuation;  // of the last computation
  double LockIn_YRange_CV;
  double LockIn_YRange_GP;
  double LockIn_YRange_AdmitY;
  char AmplName[32];             // no key: the amplifier kind's name
  int16_t LockIn_PointsToAverage;  // cycles per point imposed on recomputation; 0 own
};

// The calibration state of the running program.
struct LockInCriticalParams {
  double Attenuation;    // of the current calibration (measured or calculated)
  double Phase;          // degrees
  double CalibCycle;     // s, the cycle the calculated calibration was made for
  double CalibInterval;  // s, its sample interval
  double PLValue1, PLValue2;
  bool CalibValid;       // the measured calibration fits the series
  bool CalculatedValid;  // the calculated calibration is up to date
  bool PLValid;          // the piecewise-linear values are up to date
};

extern LockInSettings* LockInPtr_LockInCalc;  // inside the settings record
extern LockInCriticalParams CriticalParams_LockInCalc;
extern bool CalibrationFlag_LockInCalc;       // a measured-calibration run is active
extern uint8_t ExecutionMode_LockInCalc;      // 0 none, 1 measured calibration, 2 PL phase
extern uint8_t PLPhaseComp_LockInCalc;        // 0 nothing, 1 measure, 2 recalculate the PL phase
extern bool ExtendedFields_LockInCalc;        // the full feature set (program kinds 0 and 1)

// ---- settings and start-up ------------------------------------------------------------------

// Reads or writes every "LockIn_" key in the keyed text file's direction; TRUE without error.
bool LoadAndStoreParams_LockInCalc();
// The defaults of the fields that every reset gives back ("Set Defaults").
void InitSettings_LockInCalc();
void InitModule_LockInCalc();
// At start-up (FALSE) or when the lock-in is switched on (TRUE): settings of another ID or
// amplifier are replaced by the defaults, and the feature set follows the program kind.
void Initialize_LockInCalc(bool activated);

// ---- calibration ------------------------------------------------------------------------------

// Whether a series can be computed with the calibration in force (StimulationRecord and
// StimChannelRecords; amplifierState may be nil). A lock-in frequency other than the
// calibrated one invalidates the measured calibration and, unless quiet, tells the user and
// switches to the calculated one.
bool ValidSeries_LockInCalc(void* stimulation, void* stimChannel, void* parentChannel,
                            void* amplifierState, bool paramsValid, bool quiet,
                            int32_t amplIndex);
// Asks for a new calibration of the present mode at the next computation.
void InternalCalibration_LockInCalc();
// The sequence can serve a calibration: a stored sine (or square) segment in its first channel.
bool ValidCalibrationSequence_LockInCalc(void* stimulation, bool report);
// Starts a measured-calibration run, or a PL-phase run, of the sequence.
void ExternalCalibration_LockInCalc(void* stimulation);
void SetPLPhase_LockInCalc(void* stimulation);
// Ends a calibration or PL-phase run (at the end of every series).
void CheckCalibration_LockInCalc();

// ---- shared with the computation ---------------------------------------------------------

// The stimulus channel takes the reversal potential and the cycles to skip that the settings
// impose.
void UpdateVrevAndSkip_LockInCalc(void* stimChannel);
// From index on, the first stored segment of the channel with data points in this sweep, at
// the sample interval times the source channel's compression factor: its record, points, first
// point and class; index then names the next segment. FALSE when there is none.
bool GetNextSegment_LockInCalc(void* stimulation, void* channel, void* sourceChannel,
                               void*& segment, int32_t sweepNumber, int32_t& index,
                               int32_t& points, int32_t& start, uint8_t& segmentClass);
// Whether the lock-in demodulates the trace of a sweep of the stimulation.
struct TraceRecord;
bool IsParentTrace_LockInCalc(void* stimulation, const TraceRecord& trace);
// All lock-in results of one parent trace (SeriesRecord, SweepRecord): the lock-in stimulus
// channel and the parent's AD channel of the stimulation. The parent trace's sample buffer
// holds its samples from the first on. During acquisition (recompute FALSE) the results go into
// the sweep's lock-in traces linked to the parent channel; on recomputation the result traces
// are found, or created as the settings ask, and stored in the data file. The parent trace
// keeps the means of CM, GM, GS and the phase. FALSE when the set-up fails (also for a cycle
// of more than 100000 samples) or a result trace cannot be created or stored.
bool Compute_LockInCalc(void* stimulation, void* stimChannel, void* parentChannel, void* series,
                        void* sweep, TraceRecord* parentTrace, bool recompute);

// ---- gap-free recording ----------------------------------------------------------------------
// Continuous acquisition hands over each trace's samples chunk by chunk. One context per parent
// channel demodulates the parent's chunks as they come and writes each block's results straight
// into the sweep's linked lock-in traces; an incomplete block is carried into the next chunk,
// and the means and trace fields are formed once per sweep.

// At the series set-up (StimulationRecord): a context per parent channel of the lock-in
// channels. nonStored: the acquisition's counters of samples in segments that are not stored,
// per trace count (1 .. 32), to which the lock-in adds the whole blocks of such segments; count
// is not used. FALSE (and no context) when the lock-in is off, a lock-in channel's link names no
// channel or no context could be made.
bool SetupContinuous_LockInCalc(void* stimulation, int32_t* nonStored, int32_t count);
// At each sweep's set-up (SweepRecord, SeriesRecord): each context finds its parent trace and
// links the sweep's result traces. FALSE when a calibration or parameter check fails; then
// every context is gone.
bool InitContinuousSweep_LockInCalc(void* stimulation, void* sweep, void* series);
// A new chunk of a trace, scaled into its buffer: chunkCount samples from the buffer's sample
// chunkStart on, all of the stimulus segment `segment` (StimSegmentRecord). Only the parent
// trace, and its recorded stimulus trace, of a context are taken.
void ComputeChunk_LockInCalc(void* stimulation, void* segment, int32_t chunkStart,
                             int32_t chunkCount, TraceRecord* trace);
// A new display page: the linked result traces are filled with NaN.
void ClearChunks_LockInCalc();
// The means and trace fields of every context whose sweep has not had them yet.
void ComputeResults_LockInCalc();
// The sweep is stored: ComputeResults_LockInCalc.
void ContinuousSweepDone_LockInCalc();
// At the series' end: the contexts are freed.
void FinishContinuous_LockInCalc();
// The result points made so far (NaN ones among them) for a linked result trace of the sweep,
// and the parent trace they are made from; FALSE when no context links the trace.
bool ChunkResults_LockInCalc(const TraceRecord* trace, int32_t& results, TraceRecord*& parent);

// ---- result traces ------------------------------------------------------------------------

// The default y range of the trace's result kind (the Avg trace keeps its own).
void SetYrange_LockInCalc(TraceRecord& trace);
// The cached minimum and maximum of the trace's samples computed anew; TRUE when valid.
bool ComputeYrange_LockInCalc(TraceRecord& trace);

// ---- filter corrections ------------------------------------------------------------------------
// Phases in degrees (the plain arctangent of the quotient), attenuations as gain (1 at low
// frequency). x is the frequency over the corner frequency, f a frequency in Hz.

double BesselPhase4P_LockInCalc(double x);
double BesselAtt4P_LockInCalc(double x);
double ButterworthPhase_LockInCalc(double x);
double ButterworthAtt_LockInCalc(double x);
double GeneralPhase_LockInCalc(double a, double b, double c, double d, double f);
double GeneralAtt_LockInCalc(double a, double b, double c, double d, double f);
// The five-pole Bessel filter of types 1 to 3 (any other type: the fourth set of parts).
void BesselPhaseAndAtt5P_LockInCalc(double f, int32_t filterType, double& phase,
                                    double& attenuation);

namespace qm {
// What the calibration runs ask of the windows above the methods; the control window
// installs it. The default does nothing. InitModule_LockInCalc does not reset it.
struct LockInCalcServices {
  void (*controlToFront)();
};
LockInCalcServices& LockInCalcHooks();

// The lock-in's part of the settings record given every default a new installation has (its
// ID and amplifier among them). The settings' full reset clears the whole record, this part
// with it, after the lock-in's module initialisation: a configuration stored from a cleared
// part would carry an ID that the next start refuses, and with it every lock-in value of the
// file, a mode set there included.
void DefaultLockInSettings();
}  // namespace qm
