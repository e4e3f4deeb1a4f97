// data/marker/MarkerProcs.cpp
#include "MarkerProcs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DialogUt.h"
#include "ProtRunProcs.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

// Keeps the open data file's markers in order of time, finds them by time and lists them as text.
// The current tree handle is looked up afresh on use, and a marker is addressed by its 0-based
// index. Changes come in two layers: the plain calls change the tree in memory, while the stored
// ones also pass the record to StoreMarker_StoreEdits and take the change back, or do not make it,
// when that fails. Inserting and searching by time both rely on the ascending order, so whatever
// sets a time has to keep it.
TreeHandle* Handle() { return State_StimBase.CurrTree; }

void* Root() {
  TreeHandle* h = Handle();
  return h && h->MarkerTree ? h->MarkerRoot : nullptr;
}

int32_t Count() { return Entries_Tree(Root()); }

// The tree counts children from 1, hence the shift.
MarkerRecord* Marker(int32_t index) {
  return static_cast<MarkerRecord*>(Get_Tree(Root(), index + 1));
}

// Reads the record without testing it, so the index must lie between 0 and Count() - 1.
double TimeOf(int32_t index) { return Marker(index)->Time; }

std::string DateText(double time) {
  char text[40] = {};
  ToDate_RealTime(time, text, true, true);
  return std::string(text, strnlen(text, sizeof text));
}

// Stops at the capacity, so a text that fills its field without a closing zero is not read past
// its end.
std::string Fixed(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

void SetError(char (&error)[128], const char* text) {
  Assign_Strings(error, 127, text, int(std::strlen(text)));
}

// Moves the index back to the first marker of the window.
void FirstInWindow(int32_t& index, double from) {
  while (index > 0 && TimeOf(index - 1) >= from) --index;
}

std::string SeriesLine(void* series) {
  auto* s = static_cast<SeriesRecord*>(series);
  char id[64] = {};
  AppendTargetID_DialogUt(id, 63, GetParent_Tree(series), series, nullptr, nullptr);
  std::string line = DateText(s->Time) + " series[" + Fixed(id, sizeof id) + "] " +
                     Fixed(s->Label, sizeof s->Label);
  std::string comment = Fixed(s->Comment, sizeof s->Comment);
  if (!comment.empty()) line += ", \"" + comment + "\"";
  return line;
}

// A new marker record at the place of `time` in time order (`behind`: its 0-based index), behind
// the markers of the same time; nil, the error set, when none could be made.
MarkerRecord* InsertAt(double time, int32_t& behind, char (&error)[128]) {
  // Searches from the end, where a marker newer than the others finds its place at once. With
  // times 10, 20, 20, 30 a new 20 passes only the 30 and gets index 3, child position 4.
  behind = Count();
  while (behind > 0 && TimeOf(behind - 1) > time) --behind;
  auto* m = static_cast<MarkerRecord*>(Insert_Tree(Handle()->MarkerTree, Root(), behind + 1));
  if (!m) SetError(error, "Markers: error adding marker");
  return m;
}

}  // namespace

void FillDefaultRoot_MarkerProcs(void* root) {
  // Version 1 is the one FileToRam_MarkerFile loads without asking the user.
  if (root) static_cast<MarkerRootRecord*>(root)->Version = 1;
}

int32_t GetEntries_MarkerProcs() { return Count(); }

double GetMarkerTime_MarkerProcs(int32_t index) {
  MarkerRecord* m = Marker(index);
  return m ? m->Time : 0.0;
}

bool MayAddMarker_MarkerProcs(char (&error)[128]) {
  TreeHandle* h = Handle();
  if (!h || !h->DataFile.IsOpen) {
    SetError(error, "Markers: adding failed, no file open");
    return false;
  }
  if (!h->Writable) {
    SetError(error, "Markers: adding failed, file is read-only");
    return false;
  }
  if (!h->MarkerTree || !h->MarkerRoot) {
    SetError(error, "Markers: tree is NIL");
    return false;
  }
  return true;
}

// Works by writing `time` back in the text's own form and comparing the two field by field. If
// "24:00:00" was read as midnight of the next day, the hour written back is 0 and not 24, so the
// text is refused.
std::string TimeTextRefusal_MarkerProcs(std::string_view text, bool date, double time) {
  // The whole-number fields of the text and of the moment written back in the same form:
  // a text naming that moment gives the same numbers (a fraction of a second after them).
  const auto numbers = [](std::string_view t) {
    std::vector<int64_t> n;
    for (size_t i = 0; i < t.size();) {
      if (t[i] < '0' || t[i] > '9') {
        ++i;
        continue;
      }
      // The cap keeps a long run of digits from overflowing.
      int64_t v = 0;
      for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (t[i] - '0'), 1000000000);
      n.push_back(v);
    }
    return n;
  };
  const bool named = text.size() > 2 && text[2] == '-';  // "dd-Mon-yyyy ..."
  char back[40] = {};
  const double whole = std::floor(time);
  if (!date) ToTime_RealTime(whole, back, false);
  else if (named) ToAltDate_RealTime(whole, back, true, false);
  else ToDate_RealTime(whole, back, true, false);
  const std::string_view written(back, strnlen(back, sizeof back));
  const std::vector<int64_t> given = numbers(text), wanted = numbers(written);
  // A text without a single digit names no moment and is refused, as is a time that is not finite.
  bool same = std::isfinite(time) && !given.empty();
  // Only fields present on both sides count, so a text that leaves out the seconds is judged by
  // the fields it does give.
  for (size_t i = 0; same && i < std::min(given.size(), wanted.size()); ++i)
    same = given[i] == wanted[i];
  // The number comparison does not see a month given by name, so its three letters at positions 3
  // to 5 are compared here, in either case.
  for (size_t i = 3; same && named && i < 6; ++i)
    same = i < text.size() && std::toupper(static_cast<unsigned char>(text[i])) ==
                                  std::toupper(static_cast<unsigned char>(written[i]));
  if (same) return {};
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (!date)
    return "Markers: the time " + quoted +
           " is no time of day: hours go from 0 to 23, minutes and seconds from 0 to 59";
  return "Markers: the date " + quoted +
         " is no date with a time of day: months go from 1 to 12, days to the month's last, "
         "hours from 0 to 23, minutes and seconds from 0 to 59";
}

bool AddMarker_MarkerProcs(MarkerKind kind, int32_t number, double time, const char* text,
                           int high, int32_t& index, char (&error)[128]) {
  if (!MayAddMarker_MarkerProcs(error)) return false;
  int32_t behind = 0;
  MarkerRecord* m = InsertAt(time, behind, error);
  if (!m) return false;
  index = behind;
  m->Kind = kind;
  m->Number = number;
  // InsertAt only chose the place by this time. Until it is set here, the new record does not fit
  // the order that TimeOf searches rely on.
  m->Time = time;
  Assign_Strings(m->Text, 79, text, high);
  if (Settings_Setup.WriteEvents) {
    // Kinds are written counting from 1: a general marker, kind 0, appears as "mark-1".
    std::string line = "         mark-" + std::to_string(int(kind) + 1) + " " +
                       std::to_string(number) + " (" + DateText(time) + "): " +
                       Fixed(m->Text, sizeof m->Text);
    WriteEvent_ProtRunProcs(line.c_str(), int(line.size()));
  }
  return true;
}

void DeleteMarker_MarkerProcs(int32_t index) {
  void* m = Marker(index);
  if (m) Delete_Tree(Handle()->MarkerTree, m);
}

bool GetMarkerInfo_MarkerProcs(int32_t index, double& time, int32_t& number, MarkerKind& kind,
                               char (&text)[80]) {
  MarkerRecord* m = Marker(index);
  if (!m) return false;
  time = m->Time;
  number = m->Number;
  kind = m->Kind;
  Assign_Strings(text, 79, m->Text, 79);
  return true;
}

// The marker keeps its index whatever the time, so the caller must pass one that still fits
// between its neighbours. SetStoredMarkerTime_MarkerProcs is the call that moves a marker.
bool SetMarkerInfo_MarkerProcs(int32_t index, double time, int32_t number, MarkerKind kind,
                               const char* text, int high) {
  MarkerRecord* m = Marker(index);
  if (!m) return false;
  m->Time = time;
  m->Number = number;
  m->Kind = kind;
  Assign_Strings(m->Text, 79, text, high);
  return true;
}

namespace {

bool NotStored(const std::string& cause, char (&error)[128]) {
  const std::string text = "Markers: not stored, " + cause;
  SetError(error, text.c_str());
  return false;
}

}  // namespace

bool AddStoredMarker_MarkerProcs(MarkerKind kind, int32_t number, double time, const char* text,
                                 int high, int32_t& index, char (&error)[128]) {
  if (!AddMarker_MarkerProcs(kind, number, time, text, high, index, error)) return false;
  // The record is already in the tree when it is stored. On failure it is deleted again, and
  // `index` then no longer stands for the new marker.
  void* m = Marker(index);
  std::string cause;
  if (StoreMarker_StoreEdits(m, MarkerChange::Added, cause)) return true;
  Delete_Tree(Handle()->MarkerTree, m);
  return NotStored(cause, error);
}

bool DeleteStoredMarker_MarkerProcs(int32_t index, char (&error)[128]) {
  void* m = Marker(index);
  if (!m) {
    SetError(error, "Markers: no such marker");
    return false;
  }
  std::string cause;
  // Stored first, deleted second: when the store fails, the tree in memory still has the marker at
  // its old index.
  if (!StoreMarker_StoreEdits(m, MarkerChange::Removing, cause)) return NotStored(cause, error);
  Delete_Tree(Handle()->MarkerTree, m);
  return true;
}

bool SetStoredMarkerInfo_MarkerProcs(int32_t index, int32_t number, const char* text, int high,
                                     char (&error)[128]) {
  MarkerRecord* m = Marker(index);
  if (!m) {
    SetError(error, "Markers: no such marker");
    return false;
  }
  // The whole record is kept, so a failed store can put back number and text together.
  const MarkerRecord before = *m;
  m->Number = number;
  Assign_Strings(m->Text, 79, text, high);
  std::string cause;
  if (StoreMarker_StoreEdits(m, MarkerChange::Changed, cause)) return true;
  *m = before;
  return NotStored(cause, error);
}

// Inserts a copy at the new place and then removes the old record. With times 10, 20, 30, moving
// index 0 to 25 gives 10, 20, 25, 30 with the copy at 2; once the 10 is gone, the marker has index
// 1. On failure `index` is left unchanged.
bool SetStoredMarkerTime_MarkerProcs(int32_t& index, double time, char (&error)[128]) {
  MarkerRecord* m = Marker(index);
  if (!m) {
    SetError(error, "Markers: no such marker");
    return false;
  }
  if (!MayAddMarker_MarkerProcs(error)) return false;
  // The marker at its new place, then the old one left out of the stored tree and deleted:
  // the tree file holds the one or the other, never both.
  const MarkerRecord moved = *m;
  int32_t behind = 0;
  MarkerRecord* copy = InsertAt(time, behind, error);
  if (!copy) return false;
  *copy = moved;
  copy->Time = time;
  // A copy inserted at or before the old marker has pushed that one up by one place.
  void* old = Marker(behind <= index ? index + 1 : index);
  std::string cause;
  if (!StoreMarker_StoreEdits(old, MarkerChange::Removing, cause)) {
    void* gone = copy;
    Delete_Tree(Handle()->MarkerTree, gone);
    return NotStored(cause, error);
  }
  Delete_Tree(Handle()->MarkerTree, old);
  // A copy behind the old marker moves down by one when the old one is deleted; a copy in front of
  // it stays where it is.
  index = behind <= index ? behind : behind - 1;
  return true;
}

// Finds a marker with from <= time <= to, both ends included. `index` is also input: a fresh
// search starts from it as a guess and ends on the first marker of the window, and `next` goes on
// from the one found before.
bool GetMarkerByTime_MarkerProcs(double from, double to, bool next, bool resultWhenNoneAhead,
                                 int32_t& index) {
  const int32_t n = Count();
  if (n <= 0) return false;
  // Steps one marker on; when that one lies outside the window or past the end, `index` goes back
  // to where it was.
  if (next) {
    ++index;
    if (index > 0 && index < n && from <= TimeOf(index) && TimeOf(index) <= to) return true;
    --index;
    return false;
  }
  if (index < 0 || index >= n) index = n / 2;
  if (from <= TimeOf(index)) {
    if (TimeOf(index) <= to) {
      FirstInWindow(index, from);
      return true;
    }
    // The guess lies behind the window, so jump back in strides until a marker is inside it or
    // before it. The stride is at least 2.
    const int32_t step = std::max(2, (n - index) / 4);
    for (;;) {
      index = std::max(0, index - step);
      if (from <= TimeOf(index)) {
        if (TimeOf(index) <= to) {
          FirstInWindow(index, from);
          return true;
        }
        // Even the first marker is later than the window; this answers FALSE whatever
        // resultWhenNoneAhead says.
        if (index == 0) return false;
      } else {
        break;
      }
    }
  }
  // From here on the marker at `index` is earlier than `from`. Strides go forward, and one that
  // overshoots is undone and repeated in steps of 1. With times 10, 20 to 100, a window of 42 to
  // 48 and index 0, the stride is 2: index 4 (50) is too late, so it returns to 2, steps to 3
  // (40), finds 4 too late again and ends on 3 with resultWhenNoneAhead.
  int32_t step = n - index >= 8 ? (n - index) / 4 : 2;
  for (;;) {
    index += step;
    if (index >= n) {
      // Single steps have passed the last marker, so all markers are earlier than the window;
      // `index` rests on the last one.
      if (step == 1) {
        index = n - 1;
        return resultWhenNoneAhead;
      }
      index -= step;
      step = 1;
      continue;
    }
    if (TimeOf(index) < from) continue;
    if (TimeOf(index) <= to) {
      FirstInWindow(index, from);
      return true;
    }
    index -= step;
    // Two neighbours enclose the window with nothing inside it; `index` stays on the earlier one.
    if (step == 1) return resultWhenNoneAhead;
    step = 1;
  }
}

bool GetMarkerText_MarkerProcs(int32_t index, char* text, int high) {
  // Cleared before the lookup, so a missing marker leaves an empty text.
  Clear_Strings(text, high);
  MarkerRecord* m = Marker(index);
  if (!m) return false;
  std::string line = DateText(m->Time) + " marker[" + std::to_string(m->Number) + "] " +
                     Fixed(m->Text, sizeof m->Text);
  Assign_Strings(text, high, line.c_str(), int(line.size()));
  return true;
}

// Merges two lists that each run in order of time, the markers and, unless markersOnly is set, the
// series of the data tree. Lines go to the buffer when one is given, else to the notebook.
void ListToNotebook_MarkerProcs(TextBuffer buffer, bool markersOnly) {
  if (!Root()) return;
  const int32_t n = Count();
  auto emit = [&](const std::string& line) {
    if (buffer)
      Append_BufferText(buffer, line.c_str(), int(line.size()));
    else
      WriteLine_TermIO(line.c_str());
  };
  if (buffer) {
    if (n == 0 && markersOnly) return;
    WriteLn_TermIO();
  } else {
    WriteLn_TermIO();
    if (n == 0) {
      WriteLine_TermIO("There are no markers.");
      if (markersOnly) return;
    } else if (markersOnly) {
      WriteLine_TermIO(("Number of markers = " + std::to_string(n)).c_str());
    }
  }
  TreeHandle* h = Handle();
  void* series = nullptr;
  if (!markersOnly && h->DataRoot) series = SearchFirst_Tree(h->DataRoot, SeriesLevel_Pulsed);
  // The search result is used only if it really is a series, since its fields are read as a
  // SeriesRecord below.
  if (series && GetLevel_Tree(series) != SeriesLevel_Pulsed) series = nullptr;
  char text[256];
  for (int32_t i = 0; i < n; ++i) {
    // Series earlier than the marker come first; at equal times the marker is listed before the
    // series.
    while (series && static_cast<SeriesRecord*>(series)->Time < TimeOf(i)) {
      emit(SeriesLine(series));
      series = NextSister_Tree(series);
    }
    GetMarkerText_MarkerProcs(i, text);
    emit(Fixed(text, sizeof text));
  }
  // Series no marker follows are still due, and with no markers at all this loop lists every one
  // of them.
  while (series) {
    emit(SeriesLine(series));
    series = NextSister_Tree(series);
  }
}

void TestTimeConversion_MarkerProcs(double) {}
