// methods/MethodFrame.h
// The frame that the electrochemical methods (open circuit potential, square-wave voltammetry,
// cyclic voltammetry, impedance spectroscopy) share. Each method is a protocol event kind that
// builds its own stimulus sequence and analysis method at every start; its start procedure
// gives the protocol runner the sequence and the method tag (the index of the event's line in
// the data file's method list), and its hooks run after every sweep, after every series and
// after a stop, for every method in the order CV, EIS, OCP, SWV, each acting only for itself.
//
// The pieces below are the steps every start and every build has in common.
#pragma once
#include <cstdint>
#include <string>

#include "AnalysisRecords.h"

struct ProtocolEventRecord;
struct StimulationRecord;
struct StimChannelRecord;
struct StimSegmentRecord;

namespace qm::method_frame {

// The runner's entry: builds the sequence of a method event (kinds 43 to 46) and gives its
// method tag; nil, after the method's alert, when it cannot.
StimulationRecord* StartSequence(ProtocolEventRecord* event, int32_t& method);
// The alert with which this program refuses every run of the event, naming its method; empty
// when the program runs events of its kind (a controlling program asks before a protocol
// starts).
std::string Refusal(const ProtocolEventRecord& event);
// The hooks of every method, in the order CV, EIS, OCP, SWV.
void AfterSweepAcquisition();
void AfterSeriesAcquisition();
void AfterBreak();
// Puts the entries above into the sweep road and the protocol runner.
void Install();

// ---- the start frame ----
// Step 1 and 2: the acquired data will be stored (the control window opens a new data file
// when automatic naming is on) and the amplifier sets its filter automatically.
void PrepareStart();
// Step 4: the protocol editor shows the corrected parameters, unless a protocol runs.
void ShowCorrectedParameters();
// Steps 7 and 8: the event's line (file syntax) goes into the method list of the open data
// file with its terminating zero; tag = its index. FALSE after an alert (decodeError, or the
// list's message).
bool AddToMethodList(ProtocolEventRecord* event, const char* decodeError, int32_t& tag);

// ---- the stimulus pool ----
// The stimulation of the pool with that name, or a new one appended to the pool (not written
// to the pool file unless amplifier debug output is on); nil when none can be made.
StimulationRecord* FindOrAppendStimulation(const char* name);
// Child n (from 1) of a stimulation or channel, appended when missing; nil when it cannot.
void* ChildOrAppend(void* parent, int32_t n);
// Deletes the children after child n.
void DeleteChildrenAfter(void* parent, int32_t n);
// The stimulation redrawn in the vavar-generator editor when it shows it and nothing runs.
void RedrawEditor(StimulationRecord* stimulation);
// The sample interval rounded to the interface's clock.
double RoundedInterval(StimulationRecord* stimulation, double interval);
// Validates the stimulation with its own messages; TRUE when it can be used.
bool Validate(StimulationRecord* stimulation);

// ---- the analysis method ----
// What a method's analysis build reports when it fails.
struct AnalysisMessages {
  const char* noPool;          // "...: Analysis pool has not been created."
  const char* noMethod;        // "...: Error creating analysis method. "
  const char* noFunction[16];  // per function from 1 (empty: the same as entry 0)
};
// The method of the master pool with that name (case ignored), appended when missing, refilled
// with the method defaults and named; graph 1 goes to window 1 unless it is in window 1 or 2.
// isNew tells whether it was appended. Nil after the alert.
AnalysisMethodRecord* PrepareMethod(const char* name, const AnalysisMessages& messages,
                                    bool& isNew);
// Functions 1 .. count of the method, appended where missing; FALSE after the alert.
bool PrepareFunctions(AnalysisMethodRecord* method, int32_t count,
                      const AnalysisMessages& messages);
AnalysisFunctionRecord* Function(AnalysisMethodRecord* method, int32_t n);
// Deletes the functions after count, derives every function's default name and unit and
// refreshes the Analysis window.
void FinishMethod(AnalysisMethodRecord* method, int32_t count, bool isNew);
// The trace count of the amplifier's current (or voltage) trace; without one in the trace
// properties, the trace at that position of the sweep (from 1) as the method records it.
int16_t AmplifierTrace(bool current, int32_t position);

// ---- the running protocol ----
// The event the running protocol is at, when a protocol is executing; nil otherwise.
ProtocolEventRecord* RunningEvent();
// The protocol pool's current event when it is of the kind (the one the editor shows); nil
// otherwise.
ProtocolEventRecord* CurrentEventOf(uint8_t kind);

}  // namespace qm::method_frame
