// windows/Solution.cpp
#include "Solution.h"

#include <algorithm>

#include "SolutionFile.h"

namespace {
// A node holds a whole file record while the converter turns it into the memory record in
// place, so no level's record is smaller than its file record.
constexpr int32_t kRamSizes[Levels_Solution] = {
    std::max<int32_t>(sizeof(SolutionRoot), RootFileSize_SolutionFile),
    std::max<int32_t>(sizeof(SolutionRecord), SolutionFileSize_SolutionFile),
    std::max<int32_t>(sizeof(ChemicalRecord), ChemicalFileSize_SolutionFile)};
}  // namespace

// Constant from the start, so that a data file's solution tree can be defined before the
// module's initialisation has run.
int32_t RamSizes_Solution[Levels_Solution] = {kRamSizes[0], kRamSizes[1], kRamSizes[2]};

void Body_Solution() {}

void InitModule_Solution() {
  for (int32_t l = 0; l < Levels_Solution; ++l) RamSizes_Solution[l] = kRamSizes[l];
}
