/*
 * Tests a trace's kind bit and number range, and holds one resettable factor.
 */
#include "SECMBase.h"

#include "Pulsed.h"

bool IsSecmTrace_SECMBase(const TraceRecord& trace) {
  return (trace.DataKind & 4u) != 0 && trace.SourceNumber >= 81 && trace.SourceNumber <= 90;
}

float DeconvFactor_SECMBase = 0.9f;

void InitModule_SECMBase() { DeconvFactor_SECMBase = 0.9f; }
