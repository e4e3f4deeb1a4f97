// frame/printing/Printer.h
// The program's one print job, its pages and the page viewport the graphics layer draws into,
// the page settings of text printing (margins, font, size, wrapping) with their dialog, and
// the printing of text buffers page by page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Buffer.h"
#include "BufferText.h"
#include "Graphics.h"
#include "Printing.h"

struct WindowRecord;

// The job of the program; lives in its own block buffer "PrintJob<n>".
struct PrintJobRecord {
  bool pageSetupDone;                          // the page set-up was confirmed for this format
  bool printAccepted;                          // the print dialog was confirmed for this job
  GraphWindow page;                            // the page viewport; nullptr without a page
  bool documentOpen;
  bool pageOpen;
  qm::platform::PrintSession* session;
  qm::platform::PageFormat* pageFormat;        // kept when the job is closed
  qm::platform::PrintSettings* printSettings;
  qm::platform::DrawPort* port;                // the current page's port
  BufferHandle heap;                           // "Graphics.Heap": page viewport and window record
  WindowRecord* window;                        // the page's window record, "WIND"
  char name[32];
  BufferHandle buffer;                         // the job's own buffer, holding this record
};

// Page settings of text printing; margins are fractions of the page.
struct PrinterSettings {
  double top;
  double bottom;
  double left;
  double right;
  int32_t size;   // points
  int32_t font;   // font number
  bool wrap;
};

extern PrintJobRecord* MainJob_6;
extern PrinterSettings Defaults_Printer;
extern bool MarginsSet_Printer;

void Initialize_Printer();

// Jobs and pages.
bool NewJob_Printer();
void PageSetupDialog_Printer();
void CloseJob_Printer();
bool StartPage_Printer(GraphWindow window);
bool NewPage_Printer();
void ClosePage_Printer();
GraphWindow PageWindow_Printer();

// Settings and text printing.
bool SetMargins_Printer();
bool GetSettings_Printer(bool showRowsAndColumns, bool showAnalysisHeight, const char* title1,
                         int high1, const char* title2, int high2, bool& check1, bool& check2,
                         int32_t& rows, int32_t& columns, int32_t& font, int32_t& size,
                         double& left, double& right, double& top, double& bottom,
                         double& analysisHeight);
void PrintBuffer_Printer(TextBuffer buffer, int32_t font, int32_t size);
void PrintRange_Printer(TextBuffer buffer, int32_t firstLine, int32_t firstColumn,
                        int32_t lastLine, int32_t lastColumn, int32_t font, int32_t size);
bool PrintPage_Printer(GraphWindow viewport, TextBuffer buffer, int32_t& line, int32_t& column,
                       int32_t lastLine, int32_t lastColumn, int32_t font, int32_t size);

template <std::size_t A, std::size_t B>
bool GetSettings_Printer(bool showRowsAndColumns, bool showAnalysisHeight, const char (&title1)[A],
                         const char (&title2)[B], bool& check1, bool& check2, int32_t& rows,
                         int32_t& columns, int32_t& font, int32_t& size, double& left,
                         double& right, double& top, double& bottom, double& analysisHeight) {
  return GetSettings_Printer(showRowsAndColumns, showAnalysisHeight, title1, int(A) - 1, title2,
                             int(B) - 1, check1, check2, rows, columns, font, size, left, right,
                             top, bottom, analysisHeight);
}

namespace qm {
// The PDF file the last printed document went to (empty when it went to a printer).
const char* LastPrintOutput();
// The last result code of the printing system (0: none).
int32_t LastPrintError();
// The PDF file of the last document that could not be made or written, and the result code
// that says why; 0 (and no path) when none failed. The file is made under a temporary name
// and renamed over the PDF's name only when whole, so a failed printout leaves an earlier
// file of that name as it was.
// A PDF refused as no file of its own (NotOwnFile_IOBase) is told with qm::FilePlace's
// refusal, which names it as kPdfNoun and its writer as kPdfWriter.
int16_t LastPrintFileFailure(std::string& path);
inline constexpr char kPdfNoun[] = "PDF file";
inline constexpr char kPdfWriter[] = "a printout";
// The PDF file (a program path) that the next print dialog offers, for printouts of a file of
// the user's (the data file's name with ".pdf"); used once. Without it the dialog offers
// "print.pdf" in the default directory.
void OfferPrintFile(std::string_view path);
}  // namespace qm
