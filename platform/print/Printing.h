#pragma once
// Printing: a session, its page format (paper, orientation, drawing resolution) and print
// settings, the page set-up and print dialogs, and a printed document made of pages, each
// page a drawing port. Output goes to the system's printing service, or to a PDF file: always
// headless, and whenever the settings name an output file. Results are 0 or a negative code.
#include <cstdint>
#include <string>
#include <vector>

namespace qm::platform {

class DrawPort;

inline constexpr int32_t kPrintNoError = 0;
inline constexpr int32_t kPrintCancelled = -128;        // the user stopped the job
inline constexpr int32_t kPrintUnsupported = -30873;    // the printer cannot answer the question
inline constexpr int32_t kPrintBadState = -30871;       // called out of order (no document, no page)
inline constexpr int32_t kPrintFailed = -30870;         // the output could not be opened or written
inline constexpr int32_t kPrintBadFormat = -30872;
inline constexpr int32_t kMaxPrintResolution = 288;     // dots per inch the program draws pages at

enum class PaperOrientation : uint8_t { Portrait, Landscape };

struct PageFormat {
  double paperWidth = 0;      // points (1/72 inch), as the paper is fed (portrait)
  double paperHeight = 0;
  PaperOrientation orientation = PaperOrientation::Portrait;
  int32_t horizontalResolution = 72;   // drawing resolution, dots per inch
  int32_t verticalResolution = 72;
};

struct PrintSettings {
  int32_t copies = 1;
  int32_t firstPage = 1;
  int32_t lastPage = 0;       // 0: to the end
  std::string outputFile;     // a PDF file instead of a printer (UTF-8 path); empty: the printer
  std::string printerName;    // empty: the system's default printer
  std::string offeredFile;    // the PDF file the print dialog offers (UTF-8 path); empty: its own
};

class PrintSession;  // opaque

PrintSession* CreatePrintSession(int32_t& error);
void ReleasePrintSession(PrintSession* session);   // ends an open document first

// The defaults: the current printer's default paper, portrait, 72 dpi.
int32_t DefaultPageFormat(PrintSession* session, PageFormat& format);
// Brings a format into what the printer can do (paper of at least one inch, resolutions
// equal, positive and at most the printer's best); `changed` tells whether it had to.
int32_t ValidatePageFormat(PrintSession* session, PageFormat& format, bool& changed);
int32_t DefaultPrintSettings(PrintSession* session, PrintSettings& settings);

// The modal dialogs; `accepted` FALSE when the user cancelled (answered by the scripted
// responder in tests and batch runs).
int32_t RunPageSetupDialog(PrintSession* session, PageFormat& format, bool& accepted);
int32_t RunPrintDialog(PrintSession* session, PrintSettings& settings, PageFormat& format, bool& accepted);

// The resolutions (dpi, ascending) the current printer offers; kPrintUnsupported when it
// cannot tell.
int32_t PrinterResolutions(PrintSession* session, std::vector<int32_t>& dpi);
void SetPageResolution(PageFormat& format, int32_t horizontal, int32_t vertical);

// The PDF file a document of these settings goes to, or empty when it goes to a printer. A
// headless document without an output file gets a new "<print folder>/Print-<process>-<n>.pdf",
// which is then kept in the settings.
std::string PrintFileOf(PrintSession* session, PrintSettings& settings);

// The document and its pages. The page's port covers the whole paper at the format's
// resolution; each page starts with a fresh drawing state.
// A PDF's bytes go through the program's file calls: into outputFd when one is given (a file
// the caller opened, typically beside the file it will replace, and places itself once the
// document ended well), else into the output file itself, made at the first page and removed
// again when the document fails or is cancelled.
int32_t BeginPrintDocument(PrintSession* session, const PrintSettings& settings, const PageFormat& format,
                           int outputFd = -1);
int32_t BeginPrintPage(PrintSession* session);
DrawPort* PrintPagePort(PrintSession* session);   // nullptr outside a page
int32_t EndPrintPage(PrintSession* session);
int32_t EndPrintDocument(PrintSession* session);
// The pending error of the session (kPrintCancelled once the job was stopped).
int32_t PrintSessionError(PrintSession* session);
// Why the PDF of the last document could not be written (errno; 0 when nothing failed).
int PrintFileError(PrintSession* session);
// Stops the job as the progress window's cancel would: the output is dropped.
void CancelPrinting(PrintSession* session);
// The PDF file of the last document of the session; empty when it went to a printer.
std::string PrintOutputPath(PrintSession* session);

// Where headless documents without an output file go: "<folder>/Print-<n>.pdf"; the
// system's temporary folder until set.
void SetPrintFolder(const std::string& folder);

}  // namespace qm::platform
