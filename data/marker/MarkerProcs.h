// data/marker/MarkerProcs.h
// The markers of the open data file: time stamps with a text, kept in ascending order of time
// (equal times in the order they were added) as the children of the marker tree's root, and
// addressed by their 0-based index in that order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "BufferText.h"
#include "MarkerBase.h"

void FillDefaultRoot_MarkerProcs(void* root);
int32_t GetEntries_MarkerProcs();
double GetMarkerTime_MarkerProcs(int32_t index);
// error receives why the marker could not be added (128 characters).
bool AddMarker_MarkerProcs(MarkerKind kind, int32_t number, double time, const char* text,
                           int high, int32_t& index, char (&error)[128]);
// Whether a marker could be added now (a writable data file with its marker tree is open); the
// refusal AddMarker_MarkerProcs would give in error when not. What a marker records is done
// only once the marker may be added.
bool MayAddMarker_MarkerProcs(char (&error)[128]);
// Why `time`, read from the marker time `text` (`date`: a date with its time of day, else a
// time of day today), is not the moment the text names: a field beyond its range (an hour of
// 24, a minute or second of 60, a month of 13, a day its month does not have) would carry into
// the next. Empty when the text names it.
std::string TimeTextRefusal_MarkerProcs(std::string_view text, bool date, double time);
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
// Gives the marker a new time, which moves it to its place in time order (`index` receives the
// new one), stored as the three above.
bool SetStoredMarkerTime_MarkerProcs(int32_t& index, double time, char (&error)[128]);
bool GetMarkerByTime_MarkerProcs(double from, double to, bool next, bool resultWhenNoneAhead,
                                 int32_t& index);
bool GetMarkerText_MarkerProcs(int32_t index, char* text, int high);
void ListToNotebook_MarkerProcs(TextBuffer buffer, bool markersOnly);
void TestTimeConversion_MarkerProcs(double time);

template <std::size_t N>
bool GetMarkerText_MarkerProcs(int32_t index, char (&text)[N]) {
  return GetMarkerText_MarkerProcs(index, text, int(N) - 1);
}
