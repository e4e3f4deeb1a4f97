// data/ParamsWindowLink.h
// The parameters window (windows/ShowPulsed) as the replay and the vavar-generator editor
// reach it: the target it shows, and its parameter lines for a shown target of each level. It
// installs its procedures when it initialises (InitModule_ShowPulsed), so that the modules
// below the windows name none of its headers. Until then nothing is shown.
#pragma once
#include <cstdint>

struct TreeHandle;

namespace qm {

// A level's parameter lines: the target's root, group, series, sweep and trace (nil below
// the target's level).
using ParamsInfoProc = void (*)(void* root, void* group, void* series, void* sweep, void* trace);

struct ParamsWindowHooks {
  void (*target)(TreeHandle* tree, void* group, void* series, void* sweep, void* trace,
                 int32_t level);
  ParamsInfoProc rootInfo;
  ParamsInfoProc groupInfo;
  ParamsInfoProc seriesInfo;
  ParamsInfoProc sweepInfo;
  ParamsInfoProc traceInfo;
};

extern ParamsWindowHooks ParamsWindow;
// Puts every entry back to its default (tests).
void ResetParamsWindow();

}  // namespace qm
