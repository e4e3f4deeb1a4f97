// windows/SolutionDialogExport.cpp
// The solution editor's exports: a label of the shown solution (ASCII file, printer, Igor text
// file, notebook) and a listing of all solutions of the edited tree (ASCII file, printer,
// notebook).
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "BufferText.h"
#include "Decode.h"
#include "FileSelect.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ModWindow.h"
#include "OpenSet.h"
#include "Printer.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SolutionDialog.h"
#include "StateRecord.h"
#include "Store.h"
#include "Strings.h"
#include "TermIO.h"

namespace qm::solution_dialog {

namespace {

constexpr size_t kLabelCapacity = 159;    // the texts of a label line
constexpr size_t kListingCapacity = 255;  // and of a listing line

template <std::size_t N> std::string Text(const char (&s)[N]) {
  return std::string(s, strnlen(s, N));
}

std::string Int(int32_t v, int width) {
  char t[40] = "";
  Integer_Decode(v, t, width);
  return t;
}
std::string Fixed(double x, int width, int decimals) {
  char t[64] = "";
  Fixed_Decode(x, t, width, decimals);
  return t;
}
std::string Eng(double x, int width) {
  char t[64] = "";
  Engineering_Decode(x, t, width);
  return t;
}

std::string Cut(std::string s, size_t capacity) {
  if (s.size() > capacity) s.resize(capacity);
  return s;
}

// A user's text inside a quoted Igor string: quotes and backslashes escaped, line ends dropped,
// so that no name can end the string and add a command of its own.
std::string IgorQuoted(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r' || c == '\n') continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Now() {
  char t[64] = "";
  ToDate_RealTime(GetTime_RealTime(), t, true, true);
  return t;
}

std::vector<ChemicalRecord*> Chemicals(SolutionRecord* s) {
  std::vector<ChemicalRecord*> v;
  const int32_t n = Entries_Tree(s);
  for (int32_t i = 1; i <= n; ++i)
    if (auto* c = static_cast<ChemicalRecord*>(Get_Tree(s, i))) v.push_back(c);
  return v;
}

// ---- files -------------------------------------------------------------------------------------

// The label and listing files are never one of the open data set's files or a file the
// program holds (the solution base among them), under any spelling or through a link.
constexpr qm::FileWriter kLabelWriter{"label file", "a solution label", {}};
constexpr qm::FileWriter kListingWriter{"listing file", "a solution listing", {}};

// The export file: the last one chosen (at first the solution base's path) with the extension
// of this export, confirmed in the save dialog. A name the writer may not write is refused
// before anything is asked about an existing file: the label asks then whether to append to it,
// the listing whether to replace it. FALSE when cancelled or refused; the name chosen stays the
// one proposed next.
bool ChooseFile(std::string_view extension, std::string_view pattern, std::string_view prompt,
                const qm::FileWriter& writer, bool asksToAppend) {
  char* name = ExportFileName();
  if (name[0] == 0) Assign_Strings(name, 256, Settings_Setup.SolBaseFile, 255);
  StripExtension_IOBase(name, 256);
  Concat_Strings(name, 256, qm::ViewText(extension), qm::ViewHigh(extension));
  char path[257] = {};
  Assign_Strings(path, name, 256);
  if (!Select_FileSelect(path, 256, qm::ViewText(pattern), qm::ViewHigh(pattern),
                         SaveFlag_FileSelect | OwnReplaceQuestionFlag_FileSelect,
                         qm::ViewText(prompt), qm::ViewHigh(prompt)))
    return false;
  Assign_Strings(name, 256, path, 256);
  const std::string_view chosen(path, strnlen(path, 256));
  if (!qm::WriterPlaceAllowed(chosen, writer)) return false;
  int32_t length = 0;
  if (!asksToAppend && State_StimBase.ShowAlerts && Lookup_IOFiles(chosen, length) &&
      Choice_Alert("Replace existing \"" + std::string(chosen) + "\" ?", "Cancel", "Replace", "",
                   1) != 2)
    return false;
  return true;
}

bool WriteLines(FileHandle& file, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    int32_t count = int32_t(line.size());
    if (!WriteLine_IOBytes(file, count, line.c_str())) return false;
  }
  return true;
}

// Writes a label file: appended to an existing file when the user says so, else a new file
// (which replaces an existing one only once it is complete). igor: a failed close is an OK
// alert instead of a console line.
void WriteLabelFile(const std::vector<std::string>& lines, bool igor) {
  const char* path = ExportFileName();
  const std::string_view where(path);
  // Appended to or replaced, the file is checked as it stands when it is written.
  if (!qm::WriterPlaceAllowed(where, kLabelWriter)) return;
  int32_t length = 0;
  bool append = false;
  if (Lookup_IOFiles(where, length)) {
    const int answer = YesNoCancel_Alert("File exists - Append", 1);
    if (answer == 3) return;
    append = answer == 1;
  }
  auto closeFailed = [igor] {
    if (igor)
      OK_Alert("Problems while closing label file ");
    else
      WriteAlertLine_TermIO("Problems while closing label file ");
  };
  if (append) {
    FileHandle file;
    if (!Open_IOBytes(where, nullptr, ReadMode_IOBase | WriteMode_IOBase | AppendMode_IOBase,
                      file)) {
      OK_Alert("Problems opening label file ");
      return;
    }
    (void)WriteLines(file, lines);
    if (!Close_IOBytes(file)) closeFailed();
    return;
  }
  bool opened = false;
  const bool ok = qm::ReplaceFile(qm::ViewText(where), qm::ViewHigh(where), nullptr, ReadMode_IOBase,
                                  [&](FileHandle& file) {
                                    opened = true;
                                    return WriteLines(file, lines);
                                  });
  if (ok) return;
  if (!opened)
    OK_Alert("Problems opening label file ");
  else
    closeFailed();
}

// ---- the printed label -------------------------------------------------------------------------

void Draw(GraphWindow w, double x, double y, const std::string& text) {
  Text_Graphics(w, x, y, qm::ViewText(text), qm::ViewHigh(text));
}

// One copy of the label at x: line height h, width w, the title's and the body's font size.
void DrawLabelCopy(GraphWindow g, SolutionRecord* s, double x, double h, double width,
                   int32_t titleSize, int32_t bodySize, bool headings, const std::string& date) {
  const int32_t font = PrintFont();
  double y = 0.98;
  SetFont_Graphics(g, font, titleSize, 0);
  Draw(g, x, y, Cut(Int(s->Index, 9) + "  " + Text(s->Name), kLabelCapacity));
  y -= 1.3 * h;
  SetFont_Graphics(g, font, bodySize, 0);
  std::string line = "pH " + Fixed(s->PH, 5, 2) + " (" + Text(s->PHCompensation);
  // A NaN osmolarity is not zero: it is shown.
  if (!(s->Osmolarity == 0))
    line += "), " + Eng(s->Osmolarity, 7) + " Osmol";
  else
    line += ")";
  Draw(g, x, y, Cut(line, kLabelCapacity));
  y -= h;
  Draw(g, x, y, Cut(Text(s->NumericName) + ":" + Eng(s->NumericValue, 7), kLabelCapacity));
  y -= 0.5 * h;
  Line_Graphics(g, x, y, x + width, y);
  y -= 1.4 * h;
  if (headings) {
    Draw(g, x, y, "Ingredient");
    Draw(g, x + 0.78 * width, y, "Conc");
    y -= 0.5 * h;
    Line_Graphics(g, x, y, x + width, y);
    y -= 1.4 * h;
  }
  for (ChemicalRecord* c : Chemicals(s)) {
    Draw(g, x, y, Cut(Text(c->Name), kLabelCapacity));
    // The prefix letter stands apart from the number and joins the unit: "140.00 mM".
    std::string conc = Eng(c->Concentration, 7);
    if (!conc.empty()) conc.insert(conc.size() - 1, " ");
    Draw(g, x + 0.78 * width, y, conc + "M");
    y -= h;
  }
  y += 0.5 * h;
  Line_Graphics(g, x, y, x + width, y);
  y -= 1.4 * h;
  Draw(g, x, y, date);
}

void PrintLabel(SolutionRecord* s) {
  if (!NewJob_Printer()) return;
  if (!StartPage_Printer(MainRootWindow_ModWindow())) {
    CloseJob_Printer();
    return;
  }
  GraphWindow g = CreateWindow_Graphics(PageWindow_Printer(), 0.1, 0.1, 0.9, 0.95);
  if (g == nullptr) {
    OK_Alert("Creation of window failed.");
  } else {
    SetScaling_Graphics(g, 0, 0, 1, 1);
    const int32_t size = PrintSize();
    const std::string date = Now();
    DrawLabelCopy(g, s, 0.0, 0.013, 0.38, size, size * 8 / 11, true, date);
    DrawLabelCopy(g, s, 0.5, 0.01, 0.3, size * 8 / 11, size * 6 / 11, false, date);
    RemoveWindow_Graphics(g);
  }
  ClosePage_Printer();
  CloseJob_Printer();
}

// ---- the listing -------------------------------------------------------------------------------

TextBuffer ListingBuffer() {
  TextBuffer b = Create_Buffer("SolutionTextBuffer", 3);
  if (b == nullptr) return nullptr;
  for (const std::string& line : ListingLines())
    (void)Append_BufferText(b, qm::ViewText(line), qm::ViewHigh(line));
  return b;
}

}  // namespace

std::vector<std::string> LabelLines(SolutionRecord* s) {
  std::vector<std::string> lines;
  if (s == nullptr) return lines;
  lines.push_back("   " + Int(s->Index, 0) + ": " + Text(s->Name));
  lines.push_back(Text(s->NumericName) + ":" + Eng(s->NumericValue, 7));
  lines.push_back("pH " + Fixed(s->PH, 5, 2) + "   " + Text(s->PHCompensation) + "    " +
                  Eng(s->Osmolarity, 7) + " Osmol");
  for (ChemicalRecord* c : Chemicals(s))
    lines.push_back(Eng(c->Concentration, 7) + "M  " + Text(c->Name));
  for (std::string& line : lines) line = Cut(line, kLabelCapacity);
  return lines;
}

std::vector<std::string> IgorLabelLines(SolutionRecord* s) {
  std::vector<std::string> lines;
  if (s == nullptr) return lines;
  const std::string tag = "X Tag/A=LC/F=0/L=0/X=0/Y=";
  lines = {"IGOR",
           "WAVES xline", "BEGIN", "0", "1", "END",
           "WAVES yline", "BEGIN", "0", "0", "END",
           "X Display yline vs xline",
           "X Modify rgb=(0,0,0),lsize=0.4,noLabel=2,axThick=0"};
  lines.push_back(Cut(tag + "10 yline,0,\"\\Z08\\f01" + Int(s->Index, 0) + "\\t " +
                          IgorQuoted(Text(s->Name)) + "\"",
                      kLabelCapacity));
  lines.push_back(Cut(tag + "5 yline,0,\"\\Z06\\f00 pH " + Fixed(s->PH, 5, 2) + " (" +
                          IgorQuoted(Text(s->PHCompensation)) + "), " + Eng(s->Osmolarity, 7) +
                          " Osmol, " + IgorQuoted(Text(s->NumericName)) + ":" +
                          Eng(s->NumericValue, 7) + "\"",
                      kLabelCapacity));
  int32_t n = 0;
  for (ChemicalRecord* c : Chemicals(s)) {
    ++n;
    lines.push_back(Cut(tag + Int(-5 * n, 0) + " yline,0,\"\\Z06\\f00" +
                            Eng(c->Concentration, 7) + "M\\t" + IgorQuoted(Text(c->Name)) + "\"",
                        kLabelCapacity));
  }
  lines.push_back("X Layout Graph0");
  lines.push_back("X Modify trans=1, frame=0");
  return lines;
}

std::vector<std::string> ListingLines() {
  std::vector<std::string> lines;
  lines.push_back(Cut(Text(Settings_Setup.SolBaseFile), kListingCapacity));
  lines.push_back(Now());
  TreePtr tree = EditedTree();
  void* root = tree != nullptr ? GetRoot_Tree(tree) : nullptr;
  const int32_t n = Entries_Tree(root);
  for (int32_t i = 1; i <= n; ++i)
    if (auto* s = static_cast<SolutionRecord*>(Get_Tree(root, i)))
      lines.push_back(Cut(Int(s->Index, 9) + "  " + Text(s->Name), kListingCapacity));
  return lines;
}

void ExportLabel(int32_t choice) {
  SolutionRecord* s = Shown();
  if (s == nullptr) return;
  switch (choice) {
    case 1:
      if (ChooseFile(".asc", "*.asc", "Select ASCII Label File:", kLabelWriter, true))
        WriteLabelFile(LabelLines(s), false);
      break;
    case 2:
      PrintLabel(s);
      break;
    case 3:
      if (ChooseFile(".itx", "*.itx", "Select Igor Label File:", kLabelWriter, true))
        WriteLabelFile(IgorLabelLines(s), true);
      break;
    case 4:
      for (const std::string& line : LabelLines(s)) WriteLine_TermIO(line);
      break;
    default:
      break;
  }
}

void ExportListing(int32_t choice) {
  switch (choice) {
    case 1: {
      TextBuffer b = ListingBuffer();
      if (b == nullptr) return;
      if (ChooseFile(".list", "*.list", "Select ASCII Listing File:", kListingWriter, false)) {
        const char* path = ExportFileName();
        if (qm::WriterPlaceAllowed(path, kListingWriter) &&
            Text_Store(b, path, 256, nullptr) != 0)
          IOError_Alert("Error storing Listing file");
      }
      Delete_Buffer(b);
      break;
    }
    case 2: {
      TextBuffer b = ListingBuffer();
      if (b == nullptr) return;
      if (NewJob_Printer()) {
        PrintBuffer_Printer(b, PrintFont(), PrintSize());
        CloseJob_Printer();
      }
      Delete_Buffer(b);
      break;
    }
    case 3:
      WriteLn_TermIO();
      for (const std::string& line : ListingLines()) WriteLine_TermIO(line);
      break;
    default:
      break;
  }
}

}  // namespace qm::solution_dialog
