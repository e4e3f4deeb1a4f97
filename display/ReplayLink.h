// display/ReplayLink.h
// What the replay asks of the modules above the display: the acquisition-method window follows
// the replay selection (methods/MethodDialog), and the samples of a trace on the oscilloscope's
// current page for the trace export (export/ExpASCII). The owners install their procedures
// when they initialise, so that the display names none of their headers. Until then no method
// window follows, and a trace's page samples are its display samples between the page's
// bounds, counted from the trace's first loaded point.
#pragma once
#include <cstdint>

struct TraceRecord;

namespace qm {

struct ReplayHooks {
  void (*methodWindowFollows)();
  // The trace's display samples with the first index and the count of the points on the
  // current page; FALSE when there are none.
  bool (*pageSamples)(void* series, void* sweep, TraceRecord* trace, float*& data, int32_t& first,
                      int32_t& count);
};

extern ReplayHooks ReplayLinks;
// Puts every entry back to its default (tests).
void ResetReplayLinks();

}  // namespace qm
