/*
 * Keeps a replaceable table of replay hooks; the defaults do nothing for the method window and
 * turn the page's edges into a range of a trace's held samples.
 */
#include "ReplayLink.h"

#include <algorithm>
#include <cmath>

#include "DataTreeRecords.h"
#include "Display.h"
#include "LongMath.h"

namespace qm {

namespace {

void NoMethodWindow() {}

// A page's edge over the sample interval as the index of the nearest sample.
int64_t PageSample(double samples) {
  const double p = SamplePosition(samples, SampleRounding::Nearest);
  // NaN fails p == p and gives 0; the clamp keeps the cast within int64_t.
  return p == p ? int64_t(std::clamp(p, -4e15, 4e15)) : 0;
}

bool SamplesOnPage(void* series, void* sweep, TraceRecord* trace, float*& data, int32_t& first,
                   int32_t& count) {
  count = 0;
  first = 0;
  data = GetTraceData_Display(series, sweep, trace, true);
  if (!data || !(trace->XInterval > 0)) return false;
  double left = 0, right = 0;
  PageBounds_Display(series, left, right);
  const double xi = trace->XInterval;
  // Page samples count from the trace's start, data from the first held one: page sample 1000 with
  // held 800 gives f = 200.
  const int64_t held = trace->FirstLoadedPoint;
  int64_t f = PageSample(left / xi) - held;
  int64_t last = PageSample(right / xi) - held;
  if (f < 0) f = 0;
  if (f >= trace->LoadedPoints) return false;
  last = std::min<int64_t>(last, trace->LoadedPoints);
  int64_t n = last - f;
  n = std::min<int64_t>(n, int64_t(trace->DataPoints) - held);
  n = std::min<int64_t>(n, trace->LoadedPoints);
  first = int32_t(f);
  // A page ending before the held samples makes n negative: the count is 0, yet the result is
  // true.
  count = int32_t(std::max<int64_t>(n, 0));
  return true;
}

constexpr ReplayHooks kDefaults{
    .methodWindowFollows = NoMethodWindow,
    .pageSamples = SamplesOnPage,
};

}  // namespace

ReplayHooks ReplayLinks = kDefaults;

void ResetReplayLinks() { ReplayLinks = kDefaults; }

}  // namespace qm
