#include "ParamsWindowLink.h"

namespace qm {

namespace {

void NoTarget(TreeHandle*, void*, void*, void*, void*, int32_t) {}
void NoLines(void*, void*, void*, void*, void*) {}

constexpr ParamsWindowHooks kDefaults{
    .target = NoTarget,
    .rootInfo = NoLines,
    .groupInfo = NoLines,
    .seriesInfo = NoLines,
    .sweepInfo = NoLines,
    .traceInfo = NoLines,
};

}  // namespace

ParamsWindowHooks ParamsWindow = kDefaults;

void ResetParamsWindow() { ParamsWindow = kDefaults; }

}  // namespace qm
