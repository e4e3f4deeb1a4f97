// data/marker/MarkerProcs.h
// The markers of the open data file: time stamps with a text, kept in ascending order of time
// (equal times in the order they were added) as the children of the marker tree's root, and
// addressed by their 0-based index in that order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BufferText.h"
#include "MarkerBase.h"

void FillDefaultRoot_MarkerProcs(void* root);
int32_t GetEntries_MarkerProcs();
double GetMarkerTime_MarkerProcs(int32_t index);
// error receives why the marker could not be added (128 characters).
bool AddMarker_MarkerProcs(MarkerKind kind, int32_t number, double time, const char* text,
                           int high, int32_t& index, char (&error)[128]);
void DeleteMarker_MarkerProcs(int32_t index);
bool GetMarkerInfo_MarkerProcs(int32_t index, double& time, int32_t& number, MarkerKind& kind,
                               char (&text)[80]);
bool SetMarkerInfo_MarkerProcs(int32_t index, double time, int32_t number, MarkerKind kind,
                               const char* text, int high);
// The same three as the user, a partner or a protocol make them: each change is on the disk
// before it answers TRUE (or waits with the running series' records for that series' next
// store); FALSE, with the change taken back and the cause in error, when the data file cannot
// take it.
bool AddStoredMarker_MarkerProcs(MarkerKind kind, int32_t number, double time, const char* text,
                                 int high, int32_t& index, char (&error)[128]);
bool DeleteStoredMarker_MarkerProcs(int32_t index, char (&error)[128]);
bool SetStoredMarkerInfo_MarkerProcs(int32_t index, int32_t number, const char* text, int high,
                                     char (&error)[128]);
bool GetMarkerByTime_MarkerProcs(double from, double to, bool next, bool resultWhenNoneAhead,
                                 int32_t& index);
bool GetMarkerText_MarkerProcs(int32_t index, char* text, int high);
void ListToNotebook_MarkerProcs(TextBuffer buffer, bool markersOnly);
void TestTimeConversion_MarkerProcs(double time);

template <std::size_t N>
bool GetMarkerText_MarkerProcs(int32_t index, char (&text)[N]) {
  return GetMarkerText_MarkerProcs(index, text, int(N) - 1);
}
