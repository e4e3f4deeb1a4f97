// data/FileIO.cpp
#include "FileIO.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "FileCalls.h"
#include "FileSelect.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "LoginLink.h"
#include "OpenSet.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace qm {
// The date and time terms of a name descriptor read the clock through this pointer, so replacing
// it sets the time that automatic names are made from.
AutoNameClock AutoNameClock_FileIO = GetTime_RealTime;
}

namespace {

// Limits the last path element in CheckFilename_48, and in GetAutoName_FileIO the expanded
// descriptor before folder and extension are added.
constexpr int kMaxName = 127;

bool AlertsAllowed() { return State_StimBase.ShowAlerts; }

void ModalAlert(const std::string& text) { OK_Alert(text.c_str(), int(text.size())); }

std::string LastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  int32_t length = 0;
  return Lookup_IOFiles(path.c_str(), int(path.size()), length);
}

// Something stands under the name: a file, a folder (the pictures' folder of an export), a link
// (followed or not) or anything else; a new name is chosen only where nothing does.
bool NameTaken(const std::string& path) {
  qm::platform::PathInfo info;
  return qm::platform::StatPath(qm::ToOSPath(qm::ResolvePath(path.c_str(), int(path.size()))),
                                info, false);
}

// The name rules for new files.
bool CheckFilename_48(const std::string& path) {
  // Only the last path element is judged; the folder part passes unchecked. The shortened name in
  // the message is a suggestion and is not put into the path.
  std::string name = LastElement(path);
  if (name.size() > size_t(kMaxName)) {
    ModalAlert("Filename too long (max. 127 characters):\n   \"" + name + "\"\n-> \"" +
               name.substr(0, kMaxName) + "\"");
    return false;
  }
  char message[256] = {};
  if (!CheckName_IOBase(name.c_str(), int(name.size()), message, 255)) {
    OK_Alert(message, 255);
    return false;
  }
  return true;
}

// Each ':', '/' and '\' of an expansion becomes '-': no expansion can add a folder level.
void Filter(std::string& s) {
  for (char& c : s)
    if (c == ':' || c == '/' || c == '\\') c = '-';
}

// An empty string also gives true, so a caller that needs at least one digit must test for that
// itself.
bool AllDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "yyyy/mm/dd" of now into its three parts.
void Today(std::string& year, std::string& month, std::string& day) {
  char date[32] = {};
  ToDate_RealTime(qm::AutoNameClock_FileIO(), date, false, false);
  std::string d = date;
  // The parts are cut by position: characters 0 to 3, 5 to 6 and 8 to 9. The length tests keep
  // substr from starting beyond the end of a short text, and a missing month or day becomes "01".
  year = d.substr(0, 4);
  month = d.size() >= 7 ? d.substr(5, 2) : "01";
  day = d.size() >= 10 ? d.substr(8, 2) : "01";
}

std::string TimeText() {
  char time[32] = {};
  ToTime_RealTime(qm::AutoNameClock_FileIO(), time, false);
  // Any colons are still in the text. For TIME and TIME1 Filter later turns them into '-', while
  // TIME2 drops them.
  return std::string(time).substr(0, 8);
}

// Expands the text after "DATE=". At each position the run of equal letters is measured, the
// longest known format is taken from it, and the rest is looked at again: "MMM-YY" in month 03
// gives "Mar-" and two year digits, while "MMMM" takes three letters and then fails on the single
// M left over. Other characters are copied. On false, out may hold a partial text that must not be
// used.
bool FormatDate(const std::string& format, std::string& out) {
  static const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string year, month, day;
  Today(year, month, day);
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    size_t run = 0;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (c == 'Y') {
      if (run >= 4) out += year, i += 4;
      else if (run == 2) out += year.substr(2), i += 2;
      else return false;  // a single Y, and YYY, are not formats
    } else if (c == 'M') {
      if (run >= 3) {
        int m = std::atoi(month.c_str());
        // A month outside 1 to 12 falls back to "Jan", which keeps the index inside the table.
        out += kMonths[(m >= 1 && m <= 12) ? m - 1 : 0];
        i += 3;
      } else if (run == 2) {
        out += month, i += 2;
      } else {
        return false;
      }
    } else if (c == 'D') {
      if (run >= 2) out += day, i += 2;
      else return false;
    } else {
      out += c;
      ++i;
    }
  }
  return true;
}

}  // namespace

// Expands a name descriptor in one pass: plain characters are copied, and a term in [] or <> is
// collected and replaced at its closing bracket. On success name holds the result without folder
// or extension; on failure it holds the error text, so a caller must test the return value before
// using it. indexUsed tells whether counter had any influence on the name.
bool GetAutoName_FileIO(char* name, int high, const char* userName, const char* descriptor,
                        int descriptorHigh, int32_t counter, bool allowName, bool& indexUsed,
                        bool& tooLong) {
  std::string result, term, error;
  char open = 0;
  bool digitsOnly = false;
  indexUsed = false;
  tooLong = false;
  // The second argument becomes tooLong, which separates length errors from errors of syntax or
  // index.
  auto fail = [&](const std::string& message, bool length) {
    tooLong = length;
    Assign_Strings(name, high, message.c_str(), int(message.size()));
    return false;
  };
  for (int i = 0;; ++i) {
    if (result.size() > size_t(kMaxName)) return fail("Filename is too long (max=127).", true);
    // Tested before the character is read, so a descriptor without a terminator is not read past
    // descriptorHigh. With 79, at most 79 characters and their terminator fit.
    if (i > descriptorHigh)
      return fail("Name descriptor is too long (max=" + std::to_string(descriptorHigh) + ").",
                  true);
    const char c = descriptor[i];
    if (c == 0) break;
    if (c == '[' || c == '<') {
      if (open) return fail("Nesting of \"[\" or \"<\" not allowed in Name Descriptor.", false);
      open = c;
      term.clear();
      // Starts true and is cleared by the first character that is not a digit. An empty term
      // therefore counts as digits and expands to nothing.
      digitsOnly = true;
      continue;
    }
    // Either closing bracket ends either opening one; only the message for a missing bracket looks
    // at which one was opened.
    if (c == ']' || c == '>') {
      if (!open)
        return fail(c == ']' ? "\"]\" without preceding \"[\" in Name Descriptor."
                             : "\">\" without preceding \"<\" in Name Descriptor.",
                    false);
      std::string expansion;
      if (term.rfind("DATE=", 0) == 0) {
        if (!FormatDate(term.substr(5), expansion))
          return fail("Error of DATE string in Name Descriptor.", false);
      } else if (term == "DATE" || term == "DATE1") {
        char date[32] = {};
        ToAltDate_RealTime(qm::AutoNameClock_FileIO(), date, false, false);
        expansion = date;
      } else if (term == "DATE2" || term == "DATE3" || term == "DATE4") {
        std::string y, m, d;
        Today(y, m, d);
        expansion = term == "DATE2" ? y + "-" + m + "-" + d
                  : term == "DATE3" ? y + m + d
                                    : y.substr(2) + m + d;
      } else if (term == "NAME" && allowName) {
        TreeHandle* t = State_StimBase.CurrTree;
        // The folder is cut off before Filter runs, or its slashes would end up in the name as
        // '-'. Without a current tree the term expands to nothing; with allowName false it is
        // reported as unknown.
        if (t) expansion = LastElement(std::string(t->DataFileName, strnlen(t->DataFileName, 256)));
      } else if (term == "TIME" || term == "TIME1") {
        expansion = TimeText();
      } else if (term == "TIME2") {
        std::string t = TimeText();
        for (char ch : t)
          if (ch != ':') expansion += ch;
      } else if (term.rfind("USER", 0) == 0) {
        std::string rest = term.substr(4);
        // The number after USER limits the length: [USER3] keeps three characters and [USER0]
        // none. Anything that is not a number from 0 to 127 means 127. The limit also applies to
        // the substitute "Username".
        int n = 127;
        if (!rest.empty() && rest.size() <= 3 && AllDigits(rest)) n = std::atoi(rest.c_str());
        if (n < 0 || n > 127) n = 127;
        std::string user = userName ? std::string(userName, strnlen(userName, 127)) : "";
        if (user.empty()) user = "Username";
        expansion = user.substr(0, size_t(n));
      } else if (!digitsOnly) {
        return fail("unknown \"[" + term + "]\" in Name Descriptor.", false);
      } else if (!term.empty()) {
        if (indexUsed) break;  // a second index: refused as an unclosed term below
        indexUsed = true;
        // The digits give both the start value and the width. [007] with counter 5 gives 12, below
        // the limit of 1000, and is padded to "012". [98] with counter 2 gives 100, which no
        // longer fits two digits and fails. Nine digits at most keep this arithmetic far inside 64
        // bits.
        const size_t d = term.size();
        if (d > 9) return fail("index overflow.", false);
        int64_t limit = 1;
        for (size_t k = 0; k < d; ++k) limit *= 10;
        int64_t value = std::atoll(term.c_str()) + int64_t(counter);
        if (value >= limit || value < 0) return fail("index overflow.", false);
        expansion = std::to_string(value);
        expansion.insert(0, d - expansion.size(), '0');
      }
      // Only expansions are filtered. The same characters written directly in the descriptor are
      // refused further down.
      Filter(expansion);
      result += expansion;
      open = 0;
      continue;
    }
    if (open) {
      term += c;
      if (c < '0' || c > '9') digitsOnly = false;
    } else if (c == '/' || c == ':' || c == '\\') {
      return fail("Illegal character in Name Descriptor: '/', '\\', ':'", false);
    } else {
      result += c;
    }
  }
  if (open)
    return fail(open == '<' ? "Closing \">\" is missing in Name Descriptor."
                            : "Closing \"]\" is missing in Name Descriptor.",
                false);
  if (result.size() > size_t(kMaxName)) return fail("Filename is too long (max=127).", true);
  if (result.empty()) return fail("Name is empty.", false);
  Assign_Strings(name, high, result.c_str(), int(result.size()));
  return true;
}

bool MakeAutoName_FileIO(char* path, int high, const char* folder, const char* extension,
                         const char* descriptor, int descriptorHigh, bool acceptExisting,
                         bool allowName) {
  char user[81] = {};
  qm::Login.username(user, 80);
  // Tries counter 0, 1, 2 and so on until the name is free. With "Cell[01]" and an existing Cell01
  // file, the second round gives Cell02. The search ends with a free name, with a descriptor that
  // has no index, or with the index overflow reported by GetAutoName_FileIO.
  for (int32_t counter = 0;; ++counter) {
    char name[256] = {};
    bool indexUsed = false, tooLong = false;
    if (!GetAutoName_FileIO(name, 255, user, descriptor, descriptorHigh, counter, allowName,
                            indexUsed, tooLong)) {
      ModalAlert(std::string("Auto-naming failed: \n\n") + name);
      return false;
    }
    std::string full = std::string(folder ? folder : "") + name + (extension ? extension : "");
    if (acceptExisting || !NameTaken(full)) {
      // A path that does not fit is refused rather than shortened, and the caller's path stays as
      // it was.
      if (int(full.size()) > high) {
        ModalAlert("Auto-naming failed: \n\nFilename is too long (max=127).");
        return false;
      }
      Assign_Strings(path, high, full.c_str(), int(full.size()));
      return true;
    }
    // Without an index term the counter changes nothing in the name, so further rounds could meet
    // the same file without end.
    if (!indexUsed) {
      ModalAlert("Auto-naming failed: file already exists.");
      return false;
    }
  }
}

// In GLP mode the folder comes from the login, and the call fails if that gives none; otherwise it
// is the folder of the configured data file.
bool DoAutoName_55(char* path, int high) {
  char folder[256] = {};
  if (State_StimBase.GLPMode) {
    if (!qm::Login.dataPath(folder, 255)) return false;
  } else {
    ExtractPath_IOBase(Settings_Setup.DataFile, 255, folder, 255);
  }
  return MakeAutoName_FileIO(path, high, folder, ".dat", Settings_Setup.NameDescr, 79, false,
                             false);
}

// path is both input and output: its content is the proposal for the file dialog, and it is
// replaced only after every test has passed. Modes 0 and 2 choose a new file, the others an
// existing one, with a read-only prompt from 5 upwards. A false result may mean that the user
// cancelled or that a test refused the choice.
bool DoSelectFile_64(char* path, int high, const char* prompt, const char* extension,
                     FileSelectMode mode, bool glp, bool keepFolder, const qm::FileWriter* writer) {
  const bool newFile = mode == 0 || mode == 2;
  int kind = newFile ? 2 : 1;
  if (keepFolder) kind |= 8;
  // A new file that exists is asked about below, once: not by the file dialog as well.
  if (newFile) kind |= OwnReplaceQuestionFlag_FileSelect;
  std::string text = newFile ? "Select new " : mode >= 5 ? "Select 'read-only' " : "Select existing ";
  text += prompt ? prompt : "";
  text += ":";
  if (text.size() > 128) text.resize(128);
  const std::string ext = extension ? extension : "";
  std::string pattern = ext.empty() ? "*.*" : ("*" + ext).substr(0, 16);
  std::string proposal(path, size_t(Length_Strings(path, high)));
  if (!ext.empty() && !proposal.empty()) {
    char cut[512] = {};
    Assign_Strings(cut, 511, proposal.c_str(), int(proposal.size()));
    StripExtension_IOBase(cut);
    proposal = cut;
    // A proposal ending in '/' names only a folder, and an extension there would make a false file
    // name.
    if (proposal.back() != '/') proposal += ext;
  }
  char chosen[512] = {};
  if (!proposal.empty())
    ExtendFileName_IOBase(proposal.c_str(), int(proposal.size()), chosen, 511);
  if (!Select_FileSelect(chosen, 511, pattern.c_str(), int(pattern.size()), uint16_t(kind),
                         text.c_str(), int(text.size())))
    return false;
  std::string result = chosen;
  if (!ext.empty()) {
    std::string name = LastElement(result);
    // The dot is looked for in the last element only, so a dot in a folder name does not count.
    // With ".dat", "trace" becomes "trace.dat", "trace.DAT" is accepted because case is ignored,
    // and "trace.v2" is refused because ".v2" is taken as its extension.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
      result += ext;
    } else {
      std::string have = name.substr(dot);
      if (!EqualCap_Strings(have.c_str(), int(have.size()), ext.c_str(), int(ext.size()))) {
        ModalAlert("The file \"" + name + "\" has the wrong extension.\nEnter no extension or \"" +
                   ext + "\" !");
        return false;
      }
    }
  }
  if (newFile) {
    // The name and the place are tested before the question about replacing, so nobody is asked to
    // replace a file that would be refused anyway.
    if (!CheckFilename_48(result)) return false;
    if (writer != nullptr && !qm::WriterPlaceAllowed(result, *writer)) return false;
    if (Exists(result)) {
      // With glp set an existing file is refused even when alerts are off; only the message
      // depends on them.
      if (glp) {
        std::string message = "Existing file cannot be deleted:\n\"" + result + "\"";
        if (AlertsAllowed())
          Choice_Alert(message, "", "", "OK", 3);
        return false;
      }
      // Without alerts (a batch run) nobody can be asked: the file named is the one the
      // caller wants written, and it is replaced. A new data file is kept from replacing one
      // with recorded sweeps by the data file's own opening.
      if (AlertsAllowed() &&
          Choice_Alert("Replace existing \"" + result + "\" ?", "Cancel", "Replace", "", 1) != 2)
        return false;
    }
  }
  if (int(result.size()) > high) return false;
  Assign_Strings(path, high, result.c_str(), int(result.size()));
  return true;
}

bool SelectFile_FileIO(char* path, int high, const char* prompt, const char* extension,
                       FileSelectMode mode, bool keepFolder, const qm::FileWriter* writer) {
  // Works on a larger copy, so a cancelled choice or a result longer than high leaves the caller's
  // path untouched.
  char copy[512] = {};
  Assign_Strings(copy, 511, path, high);
  if (!DoSelectFile_64(copy, 511, prompt, extension, mode, false, keepFolder, writer))
    return false;
  if (Length_Strings(copy) > high + 0) return false;
  Assign_Strings(path, high, copy, 511);
  return true;
}

// Makes the path absolute by entering its folder and reading back the current directory. A path
// without a folder or a name part, or with a folder that cannot be entered, stays as it is.
void GetFullPath_FileIO(char* path, int high) {
  char folder[512] = {}, name[256] = {};
  ExtractPathAndName_IOBase(path, high, folder, 511, name, 255);
  if (Length_Strings(name) == 0 || Length_Strings(folder) == 0) return;
  char current[512] = {}, absolute[512] = {};
  if (!GetDirectory_IOFiles(current, 511)) return;
  if (SetDirectory_IOFiles(folder, 511) && GetDirectory_IOFiles(absolute, 511)) {
    std::string full = absolute;
    // The root folder already ends in '/' and must not get a second one.
    if (full.empty() || full.back() != '/') full += '/';
    full += name;
    Assign_Strings(path, high, full.c_str(), int(full.size()));
  }
  // Runs whether or not the folder could be entered, because later relative paths depend on the
  // directory that was current before.
  SetDirectory_IOFiles(current, 511);
}

// A file is hidden when any folder above it has a name ending in '$'. For "/data/lab$/x/cell.dat"
// the walk looks at "x", then at "lab$", and returns true. A '$' in the file name itself does not
// count, and a path without '/' is never hidden.
bool IsHidden_FileIO(const char* path, bool adminsSeeThrough) {
  if (adminsSeeThrough && (qm::Login.isQMAdmin() || qm::Login.isAdmin())) return false;
  std::string p = path ? path : "";
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return false;
  std::string folder = p.substr(0, slash + 1);
  while (folder.size() > 1) {
    if (folder[folder.size() - 2] == '$') return true;
    // Drops the closing '/', so that the next search finds the slash before this folder and the
    // cut leaves its parent.
    folder.pop_back();
    slash = folder.rfind('/');
    if (slash == std::string::npos) return false;
    folder = folder.substr(0, slash + 1);
  }
  return false;
}

void WriteFileName_FileIO(const char* path) {
  if (!path) return;
  if (IsHidden_FileIO(path, true)) {
    std::string name = LastElement(path);
    // A path that ends in '/' has no last element; the fixed word is written so that the folder is
    // not revealed.
    if (name.empty()) name = "HIDDEN";
    WriteString_TermIO(name.c_str(), int(name.size()));
    return;
  }
  WriteString_TermIO(path, int(std::strlen(path)));
}

void AlertOK_FileIO(const char* text, bool modalForm) {
  int n = int(std::strlen(text));
  // The line is written in every case, so a run without alerts still leaves a trace of the
  // message. text must not be null, as its length is taken first.
  WriteAlertLine_TermIO(text, n);
  if (!AlertsAllowed()) return;
  if (modalForm)
    Choice_Alert(text, "", "", "OK", 3);
  else
    OK_Alert(text, n);
}

// ---- listeners of the data file controller ---------------------------------------------------

namespace {
std::vector<qm::DataFileListener> listeners;
}  // namespace

namespace qm {

void AddDataFileListener(DataFileListener listener) {
  // A null listener is ignored, and one already in the list is not added again, so it is called
  // once per announcement.
  if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
    listeners.push_back(listener);
}

void RemoveDataFileListeners() { listeners.clear(); }

void AnnounceDataFile(const DataFileNote& note) {
  // Told once per appended sweep, so no copy: a listener registered during the walk waits for
  // the next announcement.
  const size_t now = listeners.size();
  // The first bound leaves out listeners added during the walk, the second stops it if a listener
  // empties the list. Going by index matters: an added listener may move the vector's storage,
  // which would invalidate iterators.
  for (size_t i = 0; i < now && i < listeners.size(); ++i) listeners[i](note);
}

}  // namespace qm

// The state keeps a copy of the login's answer, so this must be called again after the login's
// rights change.
void SetupReadOnly_FileIO() { State_StimBase.SetupReadOnly = qm::Login.isReadOnly(); }

