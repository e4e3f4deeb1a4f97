// base/fileselect/FileSelect.cpp
#include "FileSelect.h"

#include <cstring>
#include <string>

#include "Alert.h"
#include "Decode.h"
#include "FileDialogs.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "MacRoman.h"
#include "Mouse.h"
#include "Strings.h"

namespace qp = qm::platform;

SelectCallbackData gOpenCallbackData_9;
SelectCallbackData gSaveCallbackData_10;
SelectCallbackData gChooCallbackData_11;
bool DisplayAllSearch_18 = true;

namespace {

std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  return std::string(s, strnlen(s, std::size_t(high) + 1));
}

unsigned char Cap(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Name s of n characters against pattern p of m characters, letters compared upper-cased.
// "*" stands for any run of characters (dots included), "?" for one character; a name that
// ends while only stars and question marks are left in the pattern matches.
bool FindMatch_21(const char* s, int n, const char* p, int m) {
  if (n <= 0 || m <= 0) return false;
  int i = 0, j = 0;
  int starJ = -1, starI = 0;
  while (i < n) {
    if (j < m && p[j] == '*') {
      starJ = j++;
      starI = i;
    } else if (j < m && (p[j] == '?' || Cap(static_cast<unsigned char>(p[j])) ==
                                            Cap(static_cast<unsigned char>(s[i])))) {
      ++i;
      ++j;
    } else if (starJ >= 0) {
      j = starJ + 1;
      i = ++starI;
    } else {
      return false;
    }
  }
  while (j < m && (p[j] == '*' || p[j] == '?')) ++j;
  return j == m;
}

// Asked for every entry the open dialog would list; folders are always listed.
bool FileObjectFilter_7(const std::string& fullPath, bool isFolder, void* context) {
  if (DisplayAllSearch_18 || isFolder) return true;
  const auto* data = static_cast<const SelectCallbackData*>(context);
  if (data == nullptr) return true;
  std::string folder, name;
  qp::SplitFilePath(fullPath, folder, name);
  if (name.empty()) return true;
  const std::string macName = qm::Utf8ToMacRoman(name);
  return FindMatch_21(macName.data(), int(macName.size()), data->pattern,
                      Length_Strings(data->pattern, 255));
}

// For a byte count: "999 B free", " 1.50 GB free".
void DecodeFreeSpace_20(double x, char* text, int high) {
  Clear_Strings(text, high);
  if (x >= 1000.0) {
    char s[32] = "";
    Engineering_Decode(x, s, 6);
    int len = Length_Strings(s);
    if (len == 6 && s[5] != ' ') {
      s[6] = s[5];
      s[5] = ' ';
      s[7] = 0;
    } else if (len != 6) {
      Concat_Strings(s, " ");
    }
    Concat_Strings(s, "B");
    Assign_Strings(text, high, s);
  } else {
    char s[32] = "";
    Integer_Decode(int32_t(x < 0 ? 0 : x), s, 0);
    Concat_Strings(s, " B");
    Assign_Strings(text, high, s);
  }
  Concat_Strings(text, high, " free");
}

// The folder the dialog starts in: the record's folder, else the folder part of its name.
std::string GetDefaultLocation_12(const SelectCallbackData& d) {
  std::string folder = Text(d.folder, 255);
  if (folder.empty()) {
    const std::string name = Text(d.name, 255);
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) folder = name.substr(0, slash + 1);
  }
  if (folder.empty()) return {};
  return qm::ToOSPath(folder);
}

// The free-space line for the save and folder dialogs; empty when the figure is unknown.
std::string FreeSpaceLine(const SelectCallbackData& d) {
  double bytes = 0;
  const std::string folder = Text(d.folder, 255);
  if (folder.empty() || !FreeSpace_IOFiles(bytes, d.folder, 255)) return {};
  char text[32];
  DecodeFreeSpace_20(bytes, text, 31);
  return Text(text, 31);
}

// Takes the dialog's answer into the record.
void ExtractStrings_9(const qp::FileDialogResult& r, SelectCallbackData& d) {
  // A file dialog is a question: one left with Cancel leaves the work that asked undone.
  const std::string question = Text(d.prompt, 255).empty() ? "the file dialog" : Text(d.prompt, 255);
  if (!r.chosen) {
    if (r.error != 0 && d.error == 0) d.error = r.error;
    if (r.error == 0) qm::RecordQuestion(question, "Cancel", true);
    return;
  }
  qm::RecordQuestion(question, "OK", false);
  const std::string folder = qm::Utf8ToMacRoman(r.folder);
  const std::string name = qm::Utf8ToMacRoman(r.name);
  if (folder.size() > 255 || name.size() > 255) {
    d.error = qp::kFileDialogPathTooLong;
    return;
  }
  // A letter outside the program's 8-bit text would come back as "?": the file chosen could
  // not be opened, and a new one would be made under another name. The alert shows the name
  // as typed, and the letter.
  if (qm::MacRomanToUtf8(folder) != r.folder || qm::MacRomanToUtf8(name) != r.name) {
    const std::string typed = r.folder + r.name;
    const qp::Utf8Reading reading = qp::ReadUtf8(typed);
    std::string letter;
    if (reading.uncarried != 0)
      letter = " \"" + qp::Utf8Of(reading.uncarried) + "\" (" +
               qp::CodePointText(reading.uncarried) + "),";
    qm::AlertAsTyped("\"" + typed + "\": the name holds" + letter +
                     " a letter that the program's file names cannot hold (letters of Western "
                     "European languages are fine).");
    return;
  }
  // The program reads ":" and "\\" in a path as folder separators: such a name would open or
  // make another file than the one chosen.
  if ((folder + name).find_first_of(":\\") != std::string::npos) {
    OK_Alert("\"" + folder + name +
             "\": the program reads \":\" and \"\\\" in a path as folder separators; choose a "
             "name and folder without them.");
    return;
  }
  Clear_Strings(d.name);
  Clear_Strings(d.folder);
  if (!name.empty()) Assign_Strings(d.name, name.c_str(), int(name.size()) - 1);
  if (!folder.empty()) Assign_Strings(d.folder, folder.c_str(), int(folder.size()) - 1);
  if (Length_Strings(d.folder) == 0 || d.folder[Length_Strings(d.folder) - 1] != '/')
    Concat_Strings(d.folder, "/");
  d.done = true;
}

qp::FileDialogOptions Options(const SelectCallbackData& d) {
  qp::FileDialogOptions o;
  o.title = qm::MacRomanToUtf8(Text(d.prompt, 255));
  o.clientName = qm::MacRomanToUtf8(Text(LongName_MacEnv, 39));
  o.startFolder = GetDefaultLocation_12(d);
  return o;
}

// Open dialog: every entry goes through the filter; the folder comes back with the file.
bool ChooseFile_18(SelectCallbackData& d) {
  d.done = false;
  qp::FileDialogOptions o = Options(d);
  o.filter = FileObjectFilter_7;
  o.filterContext = &d;
  ExtractStrings_9(qp::ChooseFileToOpen(o), d);
  return d.done;
}

bool PutFile_14(SelectCallbackData& d, bool ownReplaceQuestion) {
  d.done = false;
  qp::FileDialogOptions o = Options(d);
  o.asksBeforeReplacing = !ownReplaceQuestion;
  o.defaultName = qm::MacRomanToUtf8(Text(d.name, 255));
  o.message = FreeSpaceLine(d);
  ExtractStrings_9(qp::ChooseFileToSave(o), d);
  return d.done;
}

// The chosen folder's own path, ending in "/", with an empty name.
bool ChooseFolder_15(SelectCallbackData& d) {
  d.done = false;
  qp::FileDialogOptions o = Options(d);
  o.message = FreeSpaceLine(d);
  ExtractStrings_9(qp::ChooseFolder(o), d);
  if (d.done) Clear_Strings(d.name);
  return d.done;
}

}  // namespace

bool Select_FileSelect(char* path, int high, const char* pattern, int patternHigh, uint16_t flags,
                       const char* prompt, int promptHigh) {
  if (path == nullptr || high < 0) return false;
  const CursorShape savedCursor = GetCursorShape_Mouse();
  SetArrowCursor_Mouse();
  char savedDir[256];
  Assign_Strings(savedDir, DefaultDir_IOBase);

  DisplayAllSearch_18 = Equal_Strings(pattern, patternHigh, "*") ||
                        Equal_Strings(pattern, patternHigh, "*.*");

  SelectCallbackData* d = (flags & OpenFlag_FileSelect) != 0   ? &gOpenCallbackData_9
                          : (flags & SaveFlag_FileSelect) != 0 ? &gSaveCallbackData_10
                                                               : &gChooCallbackData_11;
  std::memset(d, 0, sizeof *d);
  ExtractPathAndName_IOBase(path, high, d->folder, 255, d->name, 255);
  Assign_Strings(d->pattern, 255, pattern, patternHigh);
  Assign_Strings(d->prompt, 255, prompt, promptHigh);
  d->error = 0;
  d->done = false;

  bool ok;
  if ((flags & OpenFlag_FileSelect) != 0) ok = ChooseFile_18(*d);
  else if ((flags & SaveFlag_FileSelect) != 0)
    ok = PutFile_14(*d, (flags & OwnReplaceQuestionFlag_FileSelect) != 0);
  else ok = ChooseFolder_15(*d);

  if (ok) {
    Assign_Strings(path, high, d->folder);
    Concat_Strings(path, high, d->name);
  }
  if (ok && (flags & SetDirFlag_FileSelect) != 0) Result_IOBase = SetDirectory_IOBase(d->folder);
  else Result_IOBase = SetDirectory_IOBase(savedDir);

  if (!ok && d->error != 0) {
    char message[129] = "FileSelector error: ";
    Integer_Decode(d->error, message, 0);
    OK_Alert(message);
  }
  SetCursorShape_Mouse(savedCursor);
  return ok;
}

void Initialize_FileSelect() {
  std::memset(&gOpenCallbackData_9, 0, sizeof gOpenCallbackData_9);
  std::memset(&gSaveCallbackData_10, 0, sizeof gSaveCallbackData_10);
  std::memset(&gChooCallbackData_11, 0, sizeof gChooCallbackData_11);
  DisplayAllSearch_18 = true;
}

// The platform's dialogs need no unloading.
void Shutdown_FileSelect() {}

bool qm::MatchFileName(const char* name, int nameHigh, const char* pattern, int patternHigh) {
  return FindMatch_21(name, Length_Strings(name, nameHigh), pattern,
                      Length_Strings(pattern, patternHigh));
}

void qm::FreeSpaceText(double bytes, char* text, int high) { DecodeFreeSpace_20(bytes, text, high); }
