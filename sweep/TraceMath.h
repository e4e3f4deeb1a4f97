// sweep/TraceMath.h
// Computed ("virtual") traces: the build instruction of an AD channel is evaluated over the
// traces of the sweep just acquired (or of a chunk of a continuous run) and written into the
// computed trace's samples. The instruction is either an equation in double quotes, or an
// arithmetic expression of traces (Tn), trace buffers (Bn), numbers, configuration values (Vn),
// zero offsets (Zn), shifted traces S(n,k), means M(n,offset,length), integrals (In, An, Cn)
// and derivatives (Dn) with + - * / and brackets; products bind tighter than sums.
// After the expression's ";" the same text carries keyword options (NAME, YRANGE, TCOUNT,
// TCKIND, XTRACE, XSTART, NOCONT, FLUSH, NOLOCKIN, SLAVE, VC-SWITCH / CC-SWITCH) that sweep
// set-up, the sweep fields and the series set-up read.
// Main thread only: the stacks below make an evaluation non-reentrant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TraceRecord;
struct StimulationRecord;

// Finds the trace of a trace count in the context (a sweep, or a continuous run) and gives its
// record and sample address. points enters as 0 or as a count already known and leaves as the
// smaller of that count (when non-zero) and the trace's own count. On failure: FALSE, data nil
// and "Trace-" n " not found" in the message.
using TraceDataProc = bool (*)(int32_t traceCount, void* context, TraceRecord*& trace,
                               float*& data, int32_t& points, char* message, int high);

constexpr int32_t NoOperand_TraceMath = -111111;  // the level holds a scalar in Value

// One bracket level of an evaluation.
struct ParserLevel {
  double Value;      // scalar accumulated while the level's operand is a value
  float* Data;       // the level's result area
  int32_t Size;      // its length in points (the target's point count)
  int32_t Operand1;  // NoOperand; n > 0 trace count n (not read yet); n <= 0 temp of level -n
  int32_t Operand2;
  int32_t Shift1;    // point shifts still to apply to the operands
  int32_t Shift2;
  uint8_t Status;    // 0 nothing read, 1 operand present, 2 operator pending
  char Operation;    // pending "+", "-", "*", "/"
  bool Empty;        // nothing read in the level yet
};

// A result area: entry 0 the target's samples, entry 1 the shared scratch vector, the others
// heap buffers kept between evaluations.
struct TempArea {
  float* Address;
  int32_t Capacity;  // points
  int32_t Used;      // points
};

extern TraceDataProc OperandToTraceAdr_6;
extern ParserLevel ParserStack_7[100];
extern int32_t ParserIndex_8;
extern TempArea TempStack_9[100];
extern int32_t TempIndex_10;

void Body_TraceMath();
void InitModule_TraceMath();

// Evaluates the build instruction into trace count target of the context. A nil context only
// checks the syntax and index ranges; nothing is looked up or written. first: TRUE for a whole
// sweep and for the first chunk of a continuous sweep.
bool Compute_TraceMath(const char* expression, int expressionHigh, TraceDataProc proc,
                       int32_t target, void* context, bool first, char* message, int high);
// The same for a piece of a sweep computed while it runs: the target's points from firstPoint
// on are computed, the resolver giving every trace from its first point on (so that an
// equation's x and point index, and the points of the traces it reads, run on over the whole
// sweep). Compute_TraceMath is this with firstPoint 0.
// A trace operand whose points lie at other times than the target's (one of them compressed)
// is read at the target's point times: the operand point whose time span holds each target
// point's time.
bool ComputePiece_TraceMath(const char* expression, int expressionHigh, TraceDataProc proc,
                            int32_t target, void* context, bool first, int32_t firstPoint,
                            char* message, int high);
template <std::size_t N, std::size_t M>
bool Compute_TraceMath(const char (&expression)[N], TraceDataProc proc, int32_t target,
                       void* context, bool first, char (&message)[M]) {
  return Compute_TraceMath(expression, int(N) - 1, proc, target, context, first, message,
                           int(M) - 1);
}

// ---- keyword options; a nil trace only checks the text ----------------------------------------
bool GetName_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                       int high);
bool GetYRange_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                         int high);
bool CopyYRange_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                          int high);
int32_t GetTraceID_TraceMath(const char* text, int textHigh, char* message, int high);
bool GetTraceKind_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                            int high);
bool IsParametric_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                            int high);
void GetNoCont_TraceMath(TraceRecord* trace, const char* text, int textHigh);
// What an arithmetic expression (up to its ";") reads outside the window it is computed for:
// 0 nothing; 1 neighbouring points (a shift S(n,k)); 2 a stretch from the trace's start or a
// whole trace of its own (a mean M(n,offset,length), a trace buffer Bn). An equation reads
// nothing outside.
int32_t ReachOutsideChunk_TraceMath(const char* text, int textHigh);
// The trace counts (1..32) an instruction reads, as bit n for trace count n: Tn, S(n,..),
// M(n,..), In, An, Cn, Dn, Zn of an expression, TR[n] of an equation.
uint64_t TracesRead_TraceMath(const char* text, int textHigh);
// The order in which traces given as (trace count, build instruction; nil or empty: not
// computed) are computed: by trace count, except that a trace reading another computed trace
// comes after it (traces that read each other keep their trace-count order).
std::vector<size_t> ComputeOrder_TraceMath(
    const std::vector<std::pair<int32_t, const char*>>& traces, int textHigh);
// How many of the target's points, from its point 0 on, have their time covered by the first
// operandPoints points of the operand (all of them when both lie at the same times).
// Computed traces that read each other in a ring (trace 2 reads trace 5, which reads trace 2):
// one of them would read the other before it is computed. The ring as words ("trace 2 reads
// trace 5, which reads trace 2"), or empty when there is none.
std::string ReadingRing_TraceMath(const std::vector<std::pair<int32_t, const char*>>& traces,
                                  int textHigh);
int32_t PointsAtTimes_TraceMath(const TraceRecord& target, const TraceRecord& operand,
                                int32_t operandPoints);
bool GetFlush_TraceMath(const char* text, int textHigh);
bool AllowLockIn_TraceMath(TraceRecord* trace, const char* text, int textHigh);
bool AllowContinuous_TraceMath(StimulationRecord* stimulation);
// switchSegment is negative for a current-clamp switch.
bool SwitchMode_TraceMath(StimulationRecord* stimulation, int32_t& switchChannel,
                          int32_t& switchSegment, char* message, int high);

#define QM_TRACEMATH_TEXT_MSG(Name, Result)                                                     \
  template <std::size_t N, std::size_t M>                                                     \
  Result Name(TraceRecord* trace, const char (&text)[N], char (&message)[M]) {               \
    return Name(trace, text, int(N) - 1, message, int(M) - 1);                                \
  }
QM_TRACEMATH_TEXT_MSG(GetName_TraceMath, bool)
QM_TRACEMATH_TEXT_MSG(GetYRange_TraceMath, bool)
QM_TRACEMATH_TEXT_MSG(CopyYRange_TraceMath, bool)
QM_TRACEMATH_TEXT_MSG(GetTraceKind_TraceMath, bool)
QM_TRACEMATH_TEXT_MSG(IsParametric_TraceMath, bool)
#undef QM_TRACEMATH_TEXT_MSG
template <std::size_t N, std::size_t M>
int32_t GetTraceID_TraceMath(const char (&text)[N], char (&message)[M]) {
  return GetTraceID_TraceMath(text, int(N) - 1, message, int(M) - 1);
}
template <std::size_t M>
bool SwitchMode_TraceMath(StimulationRecord* stimulation, int32_t& switchChannel,
                          int32_t& switchSegment, char (&message)[M]) {
  return SwitchMode_TraceMath(stimulation, switchChannel, switchSegment, message, int(M) - 1);
}
