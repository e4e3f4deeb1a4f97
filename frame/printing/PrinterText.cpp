// frame/printing/PrinterText.cpp
// Page settings of text printing, their dialog, and text buffers printed page by page.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ConsoleLink.h"
#include "Decode.h"
#include "DrawPort.h"
#include "Dialogs.h"
#include "Encode.h"
#include "FilePlaceLink.h"
#include "Fonts.h"
#include "IOFiles.h"
#include "Menus.h"
#include "Mouse.h"
#include "Printer.h"
#include "Strings.h"

namespace qp = qm::platform;

// Edits the margins, font, size and wrapping of text printing in a dialog and lays a text buffer
// out on pages. SetMargins_Printer hands the fields of Defaults_Printer to the dialog by
// reference. Printing goes through PrintRange_Printer, which takes a job already set up by
// NewJob_Printer, opens the document and calls DoPrintPage_21 once for each page. The line and
// column passed by reference carry the place reached from one page to the next. The job is closed
// at the end, and a PDF failure is told only after that.
PrinterSettings Defaults_Printer = {0.05, 0.05, 0.125, 0.05, 12, 22, true};
bool MarginsSet_Printer = false;

namespace qm::printing {
void CheckSettings_14();
}

// Only a lower limit is kept here. It runs when a job is initialized and on both sides of the
// margins dialog, since the dialog itself takes any whole number above 0.
void qm::printing::CheckSettings_14() {
  if (Defaults_Printer.size < 4) Defaults_Printer.size = 4;
}

namespace {

using qm::printing::CheckSettings_14;

constexpr int16_t kFontMenu = 2626;   // the pop-up menu of fonts, made for one choice

// The families the font menu offers; the platform maps each to an installed face.
const char* const kFontNames[] = {"Courier", "Geneva", "Helvetica", "Monaco", "New York", "Times"};

// The parameter high is the highest index that may be read, so a negative one means empty text.
// The template in Printer.h counts the terminating null in it, and strnlen stops there.
std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  return std::string(s, strnlen(s, std::size_t(high) + 1));
}

std::string RealText(double x) {
  char s[32] = "";
  Fixed_Decode(x, s, 6, 3);
  return s;
}

std::string WholeText(int32_t x) {
  char s[32] = "";
  Integer_Decode(x, s, 0);
  return s;
}

// Everything the dialog edits, copied at entry so that Cancel can put it back.
struct SettingsValues {
  bool check1, check2;
  int32_t rows, columns, font, size;
  double left, right, top, bottom, analysisHeight;
};

// The item number of the analysis height depends on the layout: 20 normally, but 24 when rows and
// columns are shown, because those take 20 and 22.
struct SettingsDialog {
  qp::Dialog* d;
  bool rowsColumns;
  bool analysis;
  int16_t analysisItem;
};

void ShowFontName(qp::Dialog& d, int32_t font) {
  char name[80] = "";
  GetFontName_Graphics(font, name);
  d.setItemText(10, name);
}

// Pops up the installed fonts under item 10; a choice sets the font.
void SelectFont_26(qp::Dialog& d, int32_t& font) {
  // Without a menu the font stays as it was.
  if (!qp::CreateMenu(kFontMenu, "Fonts")) return;
  int16_t marked = 0;
  const int16_t count = int16_t(sizeof kFontNames / sizeof kFontNames[0]);
  for (int16_t i = 0; i < count; ++i) qp::AppendMenuItem(kFontMenu, kFontNames[i]);
  // The search runs from the end and stops at the first match, so if several names map to the same
  // font number the last of them is marked. A font not in the list marks the first entry.
  for (int16_t i = count; i >= 1 && marked == 0; --i)
    if (qp::FontNumberOf(kFontNames[i - 1]) == font) marked = i;
  if (marked == 0) marked = 1;
  qp::CheckMenuItem(kFontMenu, marked, true);
  const qp::Rect r = d.itemRect(10);
  const int32_t chosen = qp::TrackPopUpMenu(kFontMenu, qp::Point{r.left, r.top}, marked);
  const int16_t item = qp::MenuResultItem(chosen);
  // Menu items count from 1 and the array from 0. A result of 0 means nothing was chosen and
  // leaves the font alone.
  if (chosen != 0 && item >= 1 && item <= count) font = qp::FontNumberOf(kFontNames[item - 1]);
  qp::DisposeMenu(kFontMenu);
}

void ClearSelections(const SettingsDialog& s) {
  // The array holds exactly the largest case: five fixed fields, the analysis height, and rows and
  // columns. Another field needs a longer array.
  int16_t items[8] = {7, 12, 14, 16, 18, 0, 0, 0};
  int n = 5;
  if (s.analysis) items[n++] = s.analysisItem;
  if (s.rowsColumns) {
    items[n++] = 20;
    items[n++] = 22;
  }
  // Collapses the selection of the field that has the focus, so that the rejected field selected
  // next is the only one highlighted.
  for (int i = 0; i < n; ++i)
    if (s.d->focusItem() == items[i]) s.d->selectText(items[i], 0, 0);
}

// An empty field keeps its variable; a whole number must be above 0.
bool ReadWhole(const SettingsDialog& s, int16_t item, int32_t& value) {
  const std::string t = s.d->itemText(item);
  if (t.empty()) return true;
  int32_t v = 0;
  // Integer_Encode gives -1 for a text it took as a whole; its length argument is the index of the
  // last character, hence the size less 1.
  if (Integer_Encode(t.c_str(), int(t.size()) - 1, v) == -1 && v > 0) {
    value = v;
    return true;
  }
  ClearSelections(s);
  s.d->selectText(item, 0, -1);
  return false;
}

// An empty field keeps its variable; a real must be 0 or more.
bool ReadReal(const SettingsDialog& s, int16_t item, double& value) {
  const std::string t = s.d->itemText(item);
  if (t.empty()) return true;
  double v = 0;
  // A value that is not a number also fails the comparison with 0. There is no upper limit here;
  // too large margins are caught by the page checks after OK.
  if (Real_Encode(t.c_str(), int(t.size()) - 1, v) == -1 && v >= 0) {
    value = v;
    return true;
  }
  ClearSelections(s);
  s.d->selectText(item, 0, -1);
  return false;
}

}  // namespace

bool GetSettings_Printer(bool showRowsAndColumns, bool showAnalysisHeight, const char* title1,
                         int high1, const char* title2, int high2, bool& check1, bool& check2,
                         int32_t& rows, int32_t& columns, int32_t& font, int32_t& size,
                         double& left, double& right, double& top, double& bottom,
                         double& analysisHeight) {
  // The caller's variables are changed while the dialog is still open: check boxes and font at
  // each click, numbers as OK reads them. If the size is good but the left margin is not, the new
  // size is already stored, so Cancel needs this copy.
  const SettingsValues entry{check1, check2, rows,  columns, font,          size,
                             left,   right,  top,   bottom,  analysisHeight};
  SettingsDialog s{nullptr, showRowsAndColumns, showAnalysisHeight,
                   int16_t(showRowsAndColumns ? 24 : 20)};
  const CursorShape savedCursor = GetCursorShape_Mouse();
  // The four layouts are 2003 plain, 2004 with analysis height, 2005 with rows and columns, and
  // 2006 with both.
  const int16_t id = int16_t(2003 + (showRowsAndColumns ? 2 : 0) + (showAnalysisHeight ? 1 : 0));
  s.d = qp::Dialog::create(id);
  if (s.d == nullptr) return false;
  qp::Dialog& d = *s.d;
  d.setDefaultItem(1);
  d.setCancelItem(2);
  const std::string t1 = Text(title1, high1), t2 = Text(title2, high2);
  d.setItemText(4, t1);
  d.setItemValue(4, check1 ? 1 : 0);
  // An empty title hides its check box; SetMargins_Printer drops the second one this way.
  d.showItem(4, !t1.empty());
  d.setItemText(5, t2);
  d.setItemValue(5, check2 ? 1 : 0);
  d.showItem(5, !t2.empty());
  d.setItemText(7, WholeText(size));
  d.setItemText(12, RealText(left));
  d.setItemText(14, RealText(right));
  d.setItemText(16, RealText(top));
  d.setItemText(18, RealText(bottom));
  if (showAnalysisHeight) d.setItemText(s.analysisItem, RealText(analysisHeight));
  if (showRowsAndColumns) {
    d.setItemText(20, WholeText(rows));
    d.setItemText(22, WholeText(columns));
  }
  ShowFontName(d, font);
  d.selectText(18, 0, -1);
  SetArrowCursor_Mouse();
  d.show();

  bool result = false;
  for (;;) {
    const int16_t hit = d.modalStep();
    if (hit == 1) {
      // Reading stops at the first bad field, so just that one is selected and the dialog goes on.
      bool valid = ReadWhole(s, 7, size) && ReadReal(s, 12, left) && ReadReal(s, 14, right) &&
                   ReadReal(s, 16, top) && ReadReal(s, 18, bottom);
      if (valid && showAnalysisHeight) valid = ReadReal(s, s.analysisItem, analysisHeight);
      if (valid && showRowsAndColumns) valid = ReadWhole(s, 20, rows) && ReadWhole(s, 22, columns);
      if (!valid) {
        Beep_Alert();
        continue;
      }
      bool pageOk = true;
      // The two margins may take up about 99% of the width at most. With 0.5 and 0.5 the test is
      // 0.505 > 0.495 and fails the page; 0.125 and 0.05 give 0.12625 against 0.9495 and pass.
      // Both directions are tested, so two alerts can follow one OK.
      if (1.01 * left > 1.0 - 1.01 * right) {
        Beep_Alert();
        OK_Alert("Horizontal page dimension is too small !");
        pageOk = false;
      }
      if (1.01 * top > 1.0 - 1.01 * bottom) {
        Beep_Alert();
        OK_Alert("Vertical page dimension is too small !");
        pageOk = false;
      }
      if (pageOk) {
        result = true;
        break;
      }
    } else if (hit == 2 || hit <= 0) {
      // Also an unanswerable dialog (no item at all) ends as Cancel.
      check1 = entry.check1, check2 = entry.check2;
      rows = entry.rows, columns = entry.columns, font = entry.font, size = entry.size;
      left = entry.left, right = entry.right, top = entry.top, bottom = entry.bottom;
      analysisHeight = entry.analysisHeight;
      result = false;
      break;
    } else if (hit == 4) {
      check1 = !check1;
      d.setItemValue(4, check1 ? 1 : 0);
    } else if (hit == 5) {
      check2 = !check2;
      d.setItemValue(5, check2 ? 1 : 0);
    } else if (hit == 9) {
      SelectFont_26(d, font);
      ShowFontName(d, font);
    }
  }
  d.hide();
  qp::Dialog::destroy(s.d);
  SetCursorShape_Mouse(savedCursor);
  return result;
}

bool SetMargins_Printer() {
  CheckSettings_14();
  PrinterSettings& p = Defaults_Printer;
  bool second = false;
  int32_t rows = 0, columns = 0;
  double analysis = 0;
  // The dialog writes straight into the defaults; rows, columns, analysis and second only fill
  // parameters that this layout does not show.
  const bool ok = GetSettings_Printer(false, false, "Text Wrapping", "", p.wrap, second, rows,
                                      columns, p.font, p.size, p.left, p.right, p.top, p.bottom,
                                      analysis);
  // A size of 2 is accepted by the dialog and becomes 4 here.
  CheckSettings_14();
  if (ok) MarginsSet_Printer = true;
  return ok;
}

// ---- text ----------------------------------------------------------------------------------

namespace {

// Here y is the baseline of the last line printed and starts at the top of the area; printed
// counts lines, blank ones included, against the page's limit.
struct PageText {
  qp::DrawPort* port;
  int32_t x, y, width, lineHeight, printed;
};

int32_t Width(const PageText& p, const std::string& s, size_t n) {
  return p.port->textWidth(std::string_view(s.data(), n));
}

// One line: its baseline one line height below the previous one.
void PrintLine_22(PageText& p, const std::string& s, size_t n) {
  p.y += p.lineHeight;
  ++p.printed;
  if (n > 0) {
    p.port->moveTo(p.x, p.y);
    p.port->drawText(std::string_view(s.data(), n));
  }
}

// The characters of the next piece of a wrapped text: up to the last blank that fits, else as
// many as fit, at least 2.
size_t PieceLength(const PageText& p, const std::string& rest) {
  const size_t n = rest.size();
  // One or two characters are returned even if too wide. With the minimum of 2 below, each piece
  // takes something from the text, so the caller's loop ends however narrow the area is.
  if (Width(p, rest, n) <= p.width || n < 3) return n;
  // The blank stays with the piece before it. If five characters fit, "aaa bbb" gives 4 and leaves
  // "bbb", while "abcdefg" has no blank and gives 5 in the second loop.
  for (size_t i = n; i >= 3; --i)
    if (rest[i - 1] == ' ' && Width(p, rest, i) <= p.width) return i;
  for (size_t i = n; i >= 3; --i)
    if (Width(p, rest, i) <= p.width) return i;
  return 2;
}

// Lines and columns count from 1. On TRUE, line and column hold the place where the next page
// resumes, and a line beyond lastLine means the range is done. FALSE means nothing was printed,
// and the caller must stop.
bool DoPrintPage_21(GraphWindow page, TextBuffer buffer, const qp::Rect& area, int32_t& line,
                    int32_t& column, int32_t lastLine, int32_t lastColumn, int32_t font,
                    int32_t size) {
  if (page == nullptr || page->window == nullptr || buffer == nullptr) return false;
  SetFont_Graphics(page, font, size, 0);
  PageText p{page->window, area.left, area.top, area.right - area.left, 0, 0};
  p.port->setTextFont(int16_t(page->font & 0xFFFF));
  // The size in points is multiplied by the page's scale factor, so at a factor of 4 a 12 point
  // font is set as 48 and keeps its printed size at the higher resolution.
  p.port->setTextSize(int16_t(page->size * GetScaleFactor_Graphics(page)));
  p.port->setTextFace(0);
  const qp::FontMetrics m = p.port->fontMetrics();
  p.lineHeight = m.ascent + m.descent;
  if (p.lineHeight < 1) return false;
  // One line is held back so that the descenders of the last line stay inside the area: a height
  // of 600 with lines of 15 gives 39 lines, the last baseline at 585.
  const int32_t linesPerPage = (area.bottom - area.top) / p.lineHeight - 1;
  const int32_t count = RecordCount_BufferText(buffer);
  lastLine = std::min(lastLine, count);
  if (linesPerPage < 1 || count == 0 || line > count || line > lastLine || lastLine < 1)
    return false;
  // The last column is exclusive: 5 prints four characters of the last line. The limit of 256 is
  // the most that the line buffer below holds.
  const int32_t endColumn = std::clamp(lastColumn - 1, 0, 256);
  column = std::max(column, 1);
  line = std::max(line, 1);
  while (line <= lastLine && p.printed < linesPerPage) {
    char raw[257];
    Get_BufferText(buffer, line, raw);
    std::string text(raw, strnlen(raw, 256));
    // The end is cut before the start because both columns count from the start of the full line.
    // With column 3 and lastColumn 8, "abcdefghij" becomes "abcdefg" and then "cdefg".
    if (line == lastLine && text.size() > size_t(endColumn)) text.resize(size_t(endColumn));
    if (column > 1) text.erase(0, std::min(text.size(), size_t(column - 1)));
    if (!text.empty() && text[0] == '\f') {
      // A form feed ends the page; what follows it on the line begins the next page.
      if (text.size() == 1) {
        ++line;
        column = 1;
      } else {
        // The column already points at the form feed, so one step passes it and the next page does
        // not meet it again.
        ++column;
      }
      return true;
    }
    if (text.empty()) {
      PrintLine_22(p, text, 0);
    } else if (Defaults_Printer.wrap && Width(p, text, text.size()) > p.width) {
      int32_t consumed = 0;
      while (!text.empty()) {
        const size_t n = PieceLength(p, text);
        PrintLine_22(p, text, n);
        text.erase(0, n);
        consumed += int32_t(n);
        // The page is full inside a line, so the column moves past what was printed: from column
        // 1, pieces of 60 and 55 characters give 116. If the line ended just here, the loop ends
        // instead and the next page starts with the next line.
        if (p.printed >= linesPerPage && !text.empty()) {
          column += consumed;
          return true;
        }
      }
    } else {
      PrintLine_22(p, text, text.size());
    }
    ++line;
    column = 1;
  }
  return true;
}

// A PDF that could not be made or written is said, with its file and the cause.
void ReportPdfFailure() {
  std::string file;
  // A code of 0 means that no PDF failed, and nothing is said.
  if (const int16_t code = qm::LastPrintFileFailure(file)) {
    std::string cause;
    if (code == NotOwnFile_IOBase)
      cause = qm::FilePlace.refusal(file, {qm::kPdfNoun, qm::kPdfWriter, {}});
    if (cause.empty()) cause = qm::FileErrorText(file, code);
    const std::string message = "Error while printing. " + cause;
    qm::WriteConsoleAlertLine(message);
    OK_Alert(message);
  }
}

}  // namespace

void PrintRange_Printer(TextBuffer buffer, int32_t firstLine, int32_t firstColumn,
                        int32_t lastLine, int32_t lastColumn, int32_t font, int32_t size) {
  if (MainJob_6 == nullptr || buffer == nullptr) return;
  // Taken before StartPage_Printer, which makes the page's port the current one; the exits after
  // that call put it back.
  qp::DrawPort* savedPort = qp::CurrentPort();
  if (GetOrganization_Buffer(buffer) != 3) {
    OK_Alert("Only text buffers can be printed.");
    return;
  }
  lastLine = std::min(lastLine, RecordCount_BufferText(buffer));
  if (RecordCount_BufferText(buffer) == 0 || firstLine > lastLine || lastLine < 1) return;
  if (!StartPage_Printer(nullptr)) {
    qp::SetCurrentPort(savedPort);
    ReportPdfFailure();
    return;
  }
  GraphWindow page = PageWindow_Printer();
  // The area is worked out once from the first page and used for all of them. Margins are
  // fractions of the page: 0.125 of a width of 2000 moves the left edge by 250.
  const qp::Rect b = page->window->bounds();
  const int32_t h = std::abs(b.bottom - b.top), w = std::abs(b.right - b.left);
  qp::Rect area = b;
  area.top = int16_t(b.top + int32_t(Defaults_Printer.top * h));
  area.bottom = int16_t(b.bottom - int32_t(Defaults_Printer.bottom * h));
  area.left = int16_t(b.left + int32_t(Defaults_Printer.left * w));
  area.right = int16_t(b.right - int32_t(Defaults_Printer.right * w));
  int32_t line = firstLine, column = firstColumn;
  bool first = true;
  while (line <= lastLine) {
    // StartPage_Printer has already opened the first page, so a new one is begun only from the
    // second round on.
    if (!first && !NewPage_Printer()) break;
    first = false;
    page = PageWindow_Printer();
    if (!DoPrintPage_21(page, buffer, area, line, column, lastLine, lastColumn, font, size)) break;
  }
  // The order matters: ending the document moves the PDF to its name and needs the session, which
  // CloseJob_Printer then releases. A write failure may be known only after this, so the report
  // comes last.
  ClosePage_Printer();
  CloseJob_Printer();
  qp::SetCurrentPort(savedPort);
  ReportPdfFailure();
}

void PrintBuffer_Printer(TextBuffer buffer, int32_t font, int32_t size) {
  // The open ends are cut later, the line to the buffer's record count and the column to 256.
  PrintRange_Printer(buffer, 1, 1, INT32_MAX, INT32_MAX, font, size);
}

// Prints one page's worth into a viewport the caller provides, over its full rectangle, without
// margins and without starting or ending a page. TRUE needs the position to have moved, so a
// caller that loops on the result cannot stall.
bool PrintPage_Printer(GraphWindow viewport, TextBuffer buffer, int32_t& line, int32_t& column,
                       int32_t lastLine, int32_t lastColumn, int32_t font, int32_t size) {
  if (viewport == nullptr || buffer == nullptr) return false;
  const qp::Rect area = qp::MakeRect(viewport->left, viewport->top, viewport->right, viewport->bottom);
  const int32_t before = line, beforeColumn = column;
  const bool ok = DoPrintPage_21(viewport, buffer, area, line, column, lastLine, lastColumn, font, size);
  return ok && (line != before || column != beforeColumn);
}
