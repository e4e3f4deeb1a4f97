// methods/SqVoltammetry.h
// Square-wave voltammetry (protocol event kind 43): a staircase from the start to the end
// potential with a square wave of fixed amplitude on top, recorded gap-free. Every square-wave
// cycle is exactly 100 samples and a scan is a whole number of cycles; trace arithmetic averages
// the current in a window of the forward and of the reverse half of every cycle, and the
// difference current is plotted against the mean potential by the analysis method "SWV", with
// optional peak functions.
#pragma once
#include <cstddef>
#include <cstdint>

struct ProtocolEventRecord;
struct SqrVoltammParams;
struct StimulationRecord;
struct TraceRecord;
struct AnalysisMethodRecord;
struct AnalysisFunctionRecord;

// Appends the name of result trace n (from 0): "I-forward", "I-reverse", "I-diff", "V-mean"
// ("E-mean" on the potentiostat), "I-sub"; "-" for any other n.
void AppendName_SqVoltammetry(int32_t n, char* text, int high);

// The protocol runner's start of a square-wave voltammetry event: the sequence "SWV" and the
// method tag; nil, after the alert, when the event cannot run.
StimulationRecord* StartSequence_SqVoltammetry(ProtocolEventRecord* event, int32_t& method);
// Corrects the parameters in place (whole cycles of 100 samples, the sampling window, the peak
// cursors); with build, builds and returns the sequence "SWV". A zero scan rate is asked for;
// Cancel gives nil.
StimulationRecord* CheckParameters_SqVoltammetry(SqrVoltammParams& params, bool build);
// Builds the analysis method "SWV" for the event; FALSE after the alert.
bool CreateAnalysis_SqVoltammetry(ProtocolEventRecord* event);

// A computed trace of the difference current or the mean potential (kinds 91 and 92).
bool IsSWVTrace_SqVoltammetry(const TraceRecord& trace);
// A new result trace makes one point per square-wave cycle: its bandwidth is 1 / cycle.
void FillTraceFields_SqVoltammetry(TraceRecord* trace, void* stimulation);

// The derived values of the editor fields (nil event: 0): the time of all scans, the square
// wave's frequency and the staircase's step.
double GetTotLength_SqVoltammetry(const ProtocolEventRecord* event);
double GetWaveFrequence_SqVoltammetry(const ProtocolEventRecord* event);
double GetPotIncrement_SqVoltammetry(const ProtocolEventRecord* event);

// The trace counts chosen for the method's traces by the last sequence build: 0 I-mon, 1 E-mon,
// 2 I-forward, 3 I-reverse, 4 I-diff, 5 E-mean (entry 6 stays 0).
extern int32_t TraceIds_SqVoltammetry[7];
// The values of the editor's derived fields (frequency in Hz, potential increment in V): the
// fields are bound here, the check procedures read them, the update procedures set them.
extern double WaveFrequence_SqVoltammetry;
extern double PotIncrement_SqVoltammetry;
extern double TotLength_SqVoltammetry;

// Item procedures of the protocol editor's square-wave pane; they work on its current event.
void CheckInput_SqVoltammetry();
void CheckWaveFrequence_SqVoltammetry();
void UpdateWaveFrequence_SqVoltammetry();
void CheckPotIncrement_SqVoltammetry();
void UpdatePotIncrement_SqVoltammetry();
void CheckSampleLeft_SqVoltammetry();
void CheckSampleRight_SqVoltammetry();
void SetCycles_SqVoltammetry();
void UpdateTotLength_SqVoltammetry();
void CheckCursorLeft_SqVoltammetry();
void CheckCursorRight_SqVoltammetry();

// The hooks of the method frame (methods/MethodFrame): the method keeps no state between
// sweeps, so they do nothing.
void AfterSweepAcquisition_SqVoltammetry();
void AfterSeriesAcquisition_SqVoltammetry();
void AfterBreak_SqVoltammetry();

// Module initialisation, in the fixed start-up order.
void InitModule_SqVoltammetry();
