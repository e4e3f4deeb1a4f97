#include "PgfPool.h"

#include <cstdio>

#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"

// stub: until PgfPool is built; the defaults of a new root only.
void FillDefaultRoot_PgfPool(void* record) {
  if (!record) return;
  auto& root = *static_cast<StimRootRecord*>(record);
  root = StimRootRecord{};
  root.Version = 1000;
  root.ExtendedParams = 1;
  root.MaxSamples = State_StimBase.MaxSamplePoints;
  Assign_Strings(root.VersionText, TextVersion_StimBase);
  for (int i = 0; i < ParamNameCount_Stim; ++i)
    std::snprintf(root.ParamNames[i], sizeof root.ParamNames[i], "p%d", i + 1);
}
