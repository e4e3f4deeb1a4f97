/*
 * Points the formula link and the file set link at the online analysis' own procedures.
 */
#include "AnalysisHooks.h"

#include "FileSetLink.h"
#include "FormulaLink.h"
#include "OnlineFit.h"
#include "OnlineProcs.h"

namespace qm {

void InstallAnalysisHooks() {
  Formulas.traceEquation = ComputeTraceEquation_OnlineFit;
  FileSet.fillAnalysisRoot = FillDefaultRoot_OnlineProcs;
}

}  // namespace qm
