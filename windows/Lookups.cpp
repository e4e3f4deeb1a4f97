/*
 * Fills step tables that turn voltages into values, from entries compiled in or from text files,
 * and answers range and neighbour questions about them. Both sources go through Clear and Append,
 * so a table's factor, and the inversion for gains, is worked in while filling and readers use the
 * stored values as they are. LoadAllTables_Lookups handles a whole configuration: default names
 * may go into Settings_Setup, parameter names are copied to their AD channels, and then the named
 * files are read into IO_Digitizer. Last is the index of the last entry but one, so code walking
 * Entries goes up to Last + 1.
 */
#include "Lookups.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "EncodeNext.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOControlsLink.h"
#include "IOFiles.h"
#include "Mouse.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

constexpr int32_t kMaxEntries = 60;
constexpr int kLineHigh = 126;  // lines are read in pieces of at most 127 characters
// Gain tables use this factor unless the file sets its own: a given gain of 0.5 is stored as 1 /
// (1e9 × 0.5) = 2e-9.
constexpr double kGainFactor = 1.0e9;

// ---- filling --------------------------------------------------------------------------------

void Clear(LookupTable& t, double factor) {
  t.Factor = factor;
  // A Last of -1 stands for fewer than two entries; CheckBounds_Lookups and NextEntry_Lookups then
  // hand x back.
  t.Last = -1;
  for (LookupEntry& e : t.Entries) e = LookupEntry{};
}

// Appends one entry; FALSE when the table is full.
bool Append(LookupTable& t, int32_t& count, double voltage, double given, bool isGain) {
  if (count >= kMaxEntries) return false;
  double value = t.Factor * given;
  // The factor is applied before the inversion, and a product of 0 is stored as 0 so that nothing
  // is divided by it.
  if (isGain) value = value != 0 ? 1.0 / value : 0.0;
  t.Entries[count] = {voltage, value};
  ++count;
  return true;
}

// Takes the entries as they would stand in a table file. The result of Append can be dropped
// because the lists passed in this file have at most 13 entries, far below kMaxEntries; 13 entries
// give a Last of 11.
void FillBuiltIn(LookupTable& t, double factor, bool isGain,
                 std::initializer_list<LookupEntry> entries) {
  Clear(t, factor);
  int32_t count = 0;
  for (const LookupEntry& e : entries) (void)Append(t, count, e.Voltage, e.Value, isGain);
  t.Last = count - 2;
}

// ---- reading a table file -------------------------------------------------------------------

bool NotFound(int16_t result) { return result == -43 || result == -120 || result == -35; }

// The file's bytes, one at a time, through a small buffer.
class ByteSource {
 public:
  explicit ByteSource(FileHandle& handle) : handle_(handle) {}
  // -1 at the end of the file or after a read error (ReadError tells which).
  int Next() {
    if (at_ >= count_) {
      if (ended_) return -1;
      int32_t n = int32_t(sizeof buffer_);
      // A failed read can still deliver bytes: whatever count comes back in n is handed out first,
      // and ended_ makes the following refill return -1 without reading again.
      if (!Read_IOBytes(handle_, n, buffer_)) {
        ended_ = true;  // -39: the end of the file came within this piece
        if (Result_IOBase != -39) error_ = Result_IOBase;
      }
      if (n <= 0) return -1;
      count_ = n;
      at_ = 0;
    }
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  int16_t ReadError() const { return error_; }

 private:
  FileHandle& handle_;
  char buffer_[4096] = {};
  int32_t count_ = 0;
  int32_t at_ = 0;
  bool ended_ = false;
  int16_t error_ = 0;
};

// Reads the next line piece; FALSE at the end of the file. A line ends at CR or LF; a LF right
// after a CR that ended the previous line is the first character of the next line, read as a
// blank; a line longer than 127 characters continues as the next line.
bool ReadLine(ByteSource& in, bool& afterCR, std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    const int c = in.Next();
    // A last line without a line end still counts: `any` is true once a character was read, so its
    // text is returned and the next call gives FALSE.
    if (c < 0) return any;
    any = true;
    // With CR LF line ends an empty line after the first therefore arrives as " ", not as an empty
    // string. ReadTable skips it as blank, whereas an empty line in a file with plain LF ends the
    // table.
    if (c == '\n' && line.empty() && afterCR) {
      afterCR = false;
      line += ' ';
      continue;
    }
    afterCR = false;
    if (c == '\r') {
      afterCR = true;
      return true;
    }
    if (c == '\n') return true;
    line += char(c);
    // The size is compared after the character was added, so the piece is cut when it holds 127
    // characters and the rest is parsed as a line of its own.
    if (int(line.size()) > kLineHigh) return true;
  }
}

// TRUE also for an empty string, which is what a line holding nothing but a comment becomes. A tab
// does not count as a blank.
bool OnlyBlanks(const std::string& s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

void Fail(std::string_view message) {
  Beep_Alert();
  OK_Alert(message);
}

// Reads the table's lines; TRUE when the table may be used.
bool ReadTable(FileHandle& handle, LookupTable& t, bool isGain) {
  // Clearing comes before parsing, so once a file could be opened the table's former entries are
  // gone even if the load then fails.
  Clear(t, isGain ? kGainFactor : 1.0);
  ByteSource in(handle);
  bool afterCR = false;
  bool ok = true;
  int32_t count = 0;
  int32_t lineNumber = 0;
  std::string line;
  while (ReadLine(in, afterCR, line)) {
    ++lineNumber;
    // This test must stay ahead of the comment cut: a line starting with ';' would otherwise look
    // empty and end the table instead of being skipped.
    if (line.empty()) break;  // a line with no character at all ends the table
    if (const size_t semicolon = line.find(';'); semicolon != std::string::npos)
      line.resize(semicolon);
    // The factor is accepted on the first line alone, before any entry exists, because Append
    // applies it to each entry as it is stored. Upper and lower case are both taken.
    if (lineNumber == 1 && line.size() >= 6) {
      std::string head = line.substr(0, 6);
      for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (head == "FACTOR") {
        size_t p = 6;
        while (p < line.size() && line[p] == ' ') ++p;
        double factor = 0;
        // The number is looked for behind the '='. In "FACTOR = 2" the '=' is at index 7, so
        // conversion starts at 8.
        int32_t position = int32_t(p) + 1;
        if (p < line.size() && line[p] == '=' &&
            Real_EncodeNext(line.c_str(), int(line.size()) - 1, position, factor)) {
          t.Factor = factor;
        } else {
          Fail("Loading table: error while converting \"FACTOR\"!");
          // A bad factor refuses the table, but reading goes on, so errors in later lines are
          // reported too.
          ok = false;
        }
        continue;
      }
    }
    // Both conversions share `position`: the second continues where the first left it, which is
    // how the voltage and the value are told apart.
    int32_t position = 0;
    double voltage = 0, given = 0;
    const int high = int(line.size()) - 1;
    if (high >= 0 && Real_EncodeNext(line.c_str(), high, position, voltage) &&
        Real_EncodeNext(line.c_str(), high, position, given)) {
      (void)Append(t, count, voltage, given, isGain);
      // Checked right after storing, so reading stops with the 60th entry. This does not clear
      // `ok`: the entries read so far remain usable.
      if (count >= kMaxEntries) {
        Fail(std::string("Loading stopped: there are too many ") +
             "entries for the lookup table (max. is " + std::to_string(kMaxEntries - 1) +
             ") !");
        break;
      }
      continue;
    }
    // Reached when two numbers could not be read; blank and comment lines pass, anything else ends
    // the load with the line's number.
    if (OnlyBlanks(line)) continue;
    Fail("Loading table: conversion error in line " + std::to_string(lineNumber));
    ok = false;
    break;
  }
  if (in.ReadError() != 0) {
    // The code kept by the reader is put back into Result_IOBase before the alert, which is given
    // no code of its own.
    Result_IOBase = in.ReadError();
    IOError_Alert("Error reading Lookup Table");
  }
  // Lookup needs pairs of neighbouring entries. On this exit Last is still -1 from Clear.
  if (count < 2) {
    Fail("At least 2 ranges needed!");
    return false;
  }
  t.Last = count - 2;
  return ok;
}

// The file name part of a path: after its last '/' (or ':'), else all of it.
std::string FileNamePart(const char* path) {
  const std::string p(path, strnlen(path, 256));
  // Both separators count, so "a/b:gain.txt" gives "gain.txt".
  const size_t at = p.find_last_of("/:");
  return at == std::string::npos ? p : p.substr(at + 1);
}

// Loads one named table for LoadAllTables: not loaded until read; one console line.
void LoadNamed(char* name, LookupTable& table, bool isGain) {
  // Cleared before the name is looked at, so a table whose name was removed does not stay marked
  // as loaded.
  table.Loaded = false;
  if (name[0] == 0) return;
  const bool ok = LoadTable_Lookups(name, table, isGain);
  WriteString_TermIO(ok ? std::string_view("table loaded: \"")
                        : std::string_view("table NOT loaded: \""));
  // Printed after loading, because LoadTable_Lookups may have shortened the name to its bare file
  // part.
  WriteFileName_FileIO(name);
  WriteString_TermIO(std::string_view("\".  "));
  WriteLn_TermIO();
}

void SetParam(ParamDescriptor& p, std::string_view table, uint8_t source) {
  Assign_Strings(p.LookupTable, qm::ViewText(table), qm::ViewHigh(table));
  p.Source = source;
}

// Step 1 of LoadAllTables: the current gain (and the Axon 200B's bandwidth) by program kind and
// amplifier.
void ChooseDefaults() {
  SettingsRecord& s = Settings_Setup;
  const uint8_t kind = ProgramKind_StimBase;
  const uint8_t ampl = s.ActiveAmpl;
  IODigitizer& io = IO_Digitizer;
  // Both numbers lie above 15, the highest source LoadAllTables_Lookups treats as an AD channel,
  // so a parameter with one of them passes no table name to a channel.
  constexpr uint8_t kByHand = 16, kNone = 17;
  if (kind == 0 || kind == 1) {
    if (ampl == 8) {
      SetParam(s.IGain, "IGainTable_Axon200B", 3);
      SetParam(s.Bandwidth, "BandwidthTable_Axon200B", 4);
      FillAxon200GainTable_Lookups(io.CurrentGainTable);
      // The index must match the source 4 given to Bandwidth above, since that channel's voltage
      // is looked up in AdcTables[4].
      FillAxon200BandwTable_Lookups(io.AdcTables[4]);
    } else if (ampl == 7) {
      SetParam(s.IGain, "IGainTable_Arvel", kByHand);
      FillArvelGainTable_Lookups(io.CurrentGainTable);
    } else if (ampl >= 9) {
      SetParam(s.IGain, "", kByHand);
    } else {
      SetParam(s.IGain, "", kNone);
    }
  } else if (kind == 2) {
    if (ampl == 1 || ampl == 3 || ampl == 4 || ampl == 5 || ampl == 6) {
      SetParam(s.IGain, "", kNone);
    } else if (ampl == 7 || ampl == 8) {
      SetParam(s.IGain, "", kByHand);
      FillIlvoGainTable_Lookups(io.CurrentGainTable);
    } else {
      SetParam(s.IGain, "IGainTable", 3);
      FillIlvoGainTable_Lookups(io.CurrentGainTable);
    }
  }
}

}  // namespace

// ---- built-in tables ------------------------------------------------------------------------

void FillArvelGainTable_Lookups(LookupTable& table) {
  FillBuiltIn(table, kGainFactor, true,
              {{9.5, 0.5}, {7, 1}, {5, 2}, {3, 5}, {1, 10}, {-1, 20}, {-3, 50}, {-5.1, 100},
               {-7, 200}, {-9.5, 500}, {-12, 1000}});
}

void FillAxon200GainTable_Lookups(LookupTable& table) {
  FillBuiltIn(table, kGainFactor, true,
              {{6.3, 500}, {5.8, 200}, {5.3, 100}, {4.8, 50}, {4.3, 20}, {3.8, 10}, {3.3, 5},
               {2.8, 2}, {2.3, 1}, {1.8, 0.5}, {1.3, 0.2}, {0.8, 0.1}, {-10, 0.05}});
  // Neither Clear nor Append touches Loaded, so the flag is set here.
  table.Loaded = true;
}

// Not a gain table: with a factor of 1 the values are stored as given, so 9 V goes with 50000.
void FillAxon200BandwTable_Lookups(LookupTable& table) {
  FillBuiltIn(table, 1.0, false, {{9, 50000}, {7, 10000}, {5, 5000}, {3, 2000}, {-10, 1000}});
  table.Loaded = true;
}

void FillIlvoGainTable_Lookups(LookupTable& table) {
  // The factor here is 1e6, not kGainFactor: the entry 0.2 is stored as 1 / (1e6 × 0.2) = 5e-6.
  FillBuiltIn(table, 1.0e6, true,
              {{5.75, 1}, {5.25, 0.2}, {4.75, 0.1}, {4.25, 0.02}, {3.75, 0.01}, {3.25, 0.002},
               {2.75, 0.001}, {2.25, 0.0002}, {1.75, 0.0001}, {1.25, 0.00002}, {0.75, 0.00001},
               {0.25, 0.000002}, {-12, 0.000001}});
}

// ---- files ----------------------------------------------------------------------------------

void DefaultPath_Lookups(const char* path, char* out) {
  std::string p(Settings_Setup.CommonPath, strnlen(Settings_Setup.CommonPath, 255));
  // Nothing is put between the common path and the folder name, so CommonPath has to end with its
  // own separator.
  p += "LookupTables:";
  p += FileNamePart(path);
  Assign_Strings(out, 255, qm::ViewText(p), qm::ViewHigh(p));
  (void)ReplaceSeparator_IOFiles(out, 255);
}

// Tries the path as given, and the default folder only if the file was not found there; other open
// errors end the attempt. The path is rewritten after the second open succeeded, so a failed
// search leaves it as it was. If no file opens, the table's old entries stay but Loaded is FALSE.
bool LoadTable_Lookups(char* path, LookupTable& table, bool isGain) {
  table.Loaded = false;
  FileHandle handle{};
  // Text lengths are passed as the index of the last character, so an empty path gives -1.
  const int high = int(strnlen(path, 256)) - 1;
  bool opened = Open_IOBytes(path, high, nullptr, ReadMode_IOBase, handle);
  if (!opened && NotFound(Result_IOBase)) {
    char other[256] = {};
    DefaultPath_Lookups(path, other);
    opened = Open_IOBytes(other, int(strnlen(other, 256)) - 1, nullptr, ReadMode_IOBase, handle);
    if (opened) {
      const std::string name = FileNamePart(path);
      Assign_Strings(path, 255, qm::ViewText(name), qm::ViewHigh(name));
    } else if (NotFound(Result_IOBase)) {
      IOError_Alert("Error loading Lookup Table");
    }
  }
  if (!opened) return false;
  // The user's cursor is saved and put back around the read; ReadTable has several ways out, but
  // all of them come back here.
  const CursorShape cursor = GetCursorShape_Mouse();
  SetWatchCursor_Mouse();
  const bool ok = ReadTable(handle, table, isGain);
  SetCursorShape_Mouse(cursor);
  (void)Close_IOBytes(handle);
  table.Loaded = ok;
  return ok;
}

bool SelectAndLoadTable_Lookups(const char* prompt, char* path, LookupTable& table,
                                bool isGain) {
  char chosen[256] = {};
  const std::string given = FileNamePart(path);
  // A path with a folder part is longer than its file name and is offered as it stands; a bare
  // name or an empty path starts in the default folder.
  if (path[0] != 0 && given.size() != strnlen(path, 256))
    Assign_Strings(chosen, 255, path, int(strnlen(path, 256)) - 1);
  else
    DefaultPath_Lookups(path, chosen);
  const std::string title = std::string("Select existing ") + prompt + ":";
  for (;;) {
    if (!SelectFile_FileIO(chosen, 255, title.c_str(), "*.*", 1, false)) return false;
    // Works on `chosen`, so the caller's path keeps its text through failed loads and a cancel.
    // After a failed load the selection is offered again.
    if (LoadTable_Lookups(chosen, table, isGain)) break;
  }
  Assign_Strings(path, 255, chosen, int(strnlen(chosen, 256)) - 1);
  return true;
}

// ---- values ---------------------------------------------------------------------------------

double CheckBounds_Lookups(double x, const LookupTable& table) {
  // Limits Last so that the entry at last + 1 stays inside the 60 entries.
  const int32_t last = std::min(table.Last, kMaxEntries - 2);
  if (last < 0) return x;
  double smallest = DBL_MAX, largest = 0;
  for (int32_t i = 0; i <= last + 1; ++i) {
    smallest = std::min(smallest, table.Entries[i].Value);
    largest = std::max(largest, table.Entries[i].Value);
  }
  // With the built-in bandwidth table, 60000 gives 50000 and 500 gives 1000.
  if (x < smallest) return smallest;
  if (x > largest) return largest;
  return x;
}

double NextEntry_Lookups(double x, const LookupTable& table, bool up) {
  const int32_t last = std::min(table.Last, kMaxEntries - 2);
  if (last < 0) return x;
  // Aiming 10% away from x gets off a value x already sits on. With the built-in bandwidth table,
  // 10000 up aims at 11000, which lies between 10000 and 50000, and gives 50000; down it aims at
  // 9000 and gives 5000.
  const double target = up ? 1.1 * x : 0.9 * x;
  double highest = 0, lowest = DBL_MAX;
  for (int32_t i = 0; i <= last; ++i) {
    double low = table.Entries[i].Value, high = table.Entries[i + 1].Value;
    // Values may rise or fall along the table, so each pair is put in order before the target is
    // compared.
    if (low > high) std::swap(low, high);
    if (low <= target && target <= high) return up ? high : low;
    highest = std::max(highest, high);
    lowest = std::min(lowest, low);
  }
  // No pair holds the target: going up from the largest value or down from the smallest one stays
  // there.
  return up ? highest : lowest;
}

double TableValue_Lookups(double x, const LookupTable& table, double fallback) {
  return qm::TableValue(x, table, fallback);
}

// ---- all tables -----------------------------------------------------------------------------

void LoadAllTables_Lookups(bool setDefaults) {
  SettingsRecord& s = Settings_Setup;
  IODigitizer& io = IO_Digitizer;
  // Must run before the copying below, which reads the Bandwidth name and source that this step
  // may set.
  if (setDefaults && !AmplOnly_StimBase) ChooseDefaults();
  ParamDescriptor* inputs[] = {
      &s.PipettePressure, &s.SealResistance, &s.PipetteResistance, &s.RMSNoise, &s.Temperature,
      &s.RsValue,         &s.GLeak,          &s.RSeries,           &s.CSlow,    &s.LockInExtPhase,
      &s.UserParam1,      &s.UserParam2,     &s.UserParam3,        &s.UserParam4,
      &s.UserParam5,      &s.UserParam6,     &s.UserParam7,        &s.UserParam8,
      &s.UserParam9,      &s.UserParam10,    &s.CellPotential,     &s.Bandwidth};
  // Hands each parameter's table name to the AD channel it is read from. If two parameters share a
  // channel, the later one in the list wins, and an empty name overwrites too.
  for (const ParamDescriptor* p : inputs)
    if (p->Source <= 15) Assign_Strings(s.AdcTheo[p->Source].LookupTable, p->LookupTable);
  // The channel carrying the current input gets no table, whatever a parameter put there, so this
  // follows the copying.
  if (s.CurrentIn >= 0 && s.CurrentIn <= 15) Clear_Strings(s.AdcTheo[s.CurrentIn].LookupTable);
  for (int32_t i = 0; i < 16; ++i) LoadNamed(s.AdcTheo[i].LookupTable, io.AdcTables[i], false);
  for (int32_t i = 0; i < 8; ++i) {
    // ScaleText is taken as a table name in scale mode 1 alone; in other modes a table loaded
    // earlier is marked as not loaded.
    if (s.DacTheo[i].ScaleMode == 1)
      LoadNamed(s.DacTheo[i].ScaleText, io.DacTables[i], false);
    else
      io.DacTables[i].Loaded = false;
  }
  LoadNamed(s.IGain.LookupTable, io.CurrentGainTable, true);
}
