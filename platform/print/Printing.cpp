/*
 * Prints documents page by page through Qt, to an installed printer or into a PDF file, and runs
 * the page setup and print dialogs that supply the format and settings. A session is created, a
 * document begun on it, and each page begun, drawn through its port and ended before the document
 * ends. The painter and the PDF file start only with the first page, and PDF bytes pass through a
 * buffering device to the program's file calls. An error stored in the session sticks until the
 * next document: further pages are refused, and ending the document removes a PDF the session
 * opened itself.
 */
#include "Printing.h"

#include <QDir>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include <unistd.h>

#include "AppRuntime.h"
#include "DrawPort.h"
#include "FileCalls.h"
#include "ModalWork.h"
#include "PortQt.h"
#include "ScriptedResponder.h"

namespace qm::platform {

namespace {
std::string gPrintFolder;
int32_t gFileCounter = 0;

// The bytes of a PDF, handed to a file through the program's file calls in pieces of a few
// hundred kilobytes. The first failed write ends the output; its error stays for the report.
class PdfFileDevice : public QIODevice {
 public:
  explicit PdfFileDevice(int fd) : fd_(fd) { open(QIODevice::WriteOnly); }
  bool isSequential() const override { return true; }
  // Writes what is still held; FALSE when any write failed.
  bool finish() {
    // Call this after the painter has ended, because ending it writes the closing part of the PDF.
    // Destroying the device does not flush, so bytes still held without this call would be lost.
    flushHeld();
    return error_ == 0;
  }
  int error() const { return error_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Accepts a block whole or returns -1. A disk error can surface several calls after the bytes
  // that met it, since data is held until 262144 bytes are there: with 200000 held, another 100000
  // makes 300000 and all of it is written.
  qint64 writeData(const char* data, qint64 size) override {
    if (error_ != 0) return -1;
    held_.append(data, size);
    if (held_.size() >= kPiece) flushHeld();
    return error_ == 0 ? size : -1;
  }

 private:
  static constexpr qsizetype kPiece = qsizetype(1) << 18;
  void flushHeld() {
    qsizetype done = 0;
    // One call may take only part of the bytes: if 100000 of 300000 are taken, the next round
    // continues at offset 100000. An interrupted call is simply repeated.
    while (error_ == 0 && done < held_.size()) {
      const ssize_t n = WriteFile(fd_, held_.constData() + done, size_t(held_.size() - done));
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so it is recorded as a full disk; without an error
      // code the loop would not end.
      if (n <= 0) error_ = n < 0 ? errno : ENOSPC;
      else done += qsizetype(n);
    }
    held_.clear();
  }
  int fd_;
  int error_ = 0;
  QByteArray held_;
};

}  // namespace

// State of one session, reused from document to document. The order of the smart pointers matters,
// as members are destroyed last to first: the port goes before its painter, the painter before the
// printer or PDF writer it draws on, and the writer before the file device beneath it.
class PrintSession {
 public:
  std::unique_ptr<QPrinter> printer;      // a document for a printer
  std::unique_ptr<PdfFileDevice> file;    // or for a PDF file
  std::unique_ptr<QPdfWriter> pdf;
  QPagedPaintDevice* device = nullptr;    // the one of the two that is drawn on
  PageFormat pdfFormat;
  int32_t resolution = 72;
  int fd = -1;                            // the PDF file's, while the document is open
  bool ownsFile = false;                  // opened here (and closed and, when dropped, removed)
  int fileError = 0;
  std::unique_ptr<QPainter> painter;
  std::unique_ptr<DrawPort> port;
  bool documentOpen = false;
  bool pageOpen = false;
  bool anyPage = false;
  int32_t error = kPrintNoError;
  std::string outputPath;
};

namespace {

// PDF output when headless, when no printer is installed, or when asked for a file.
bool ToFile(const PrintSettings& s) {
  return !s.outputFile.empty() || IsHeadless() || QPrinterInfo::availablePrinters().isEmpty();
}

QPageSize DefaultPaper() {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (!info.isNull()) return info.defaultPageSize();
  return QPageSize(QPageSize::A4);
}

// Zero margins make the whole sheet drawable, so page coordinates start at the paper's corner.
// Width and height are those of the upright sheet; landscape is passed on separately and must not
// be applied by swapping them.
void ApplyLayout(QPagedPaintDevice& p, const PageFormat& f) {
  p.setPageSize(QPageSize(QSizeF(f.paperWidth, f.paperHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
  p.setPageOrientation(f.orientation == PaperOrientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  p.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

void ApplyFormat(QPrinter& p, const PageFormat& f) {
  // Full page mode comes first: in the standard mode Qt refuses margins below the printer's
  // minimum, and the zero margins set next would not take hold.
  p.setFullPage(true);
  ApplyLayout(p, f);
  p.setResolution(std::max(1, f.horizontalResolution));
}

// Takes back paper size and orientation only; the resolutions in the format stay as they were.
void ReadFormat(const QPrinter& p, PageFormat& f) {
  const QSizeF s = p.pageLayout().pageSize().size(QPageSize::Point);
  f.paperWidth = s.width();
  f.paperHeight = s.height();
  f.orientation = p.pageLayout().orientation() == QPageLayout::Landscape ? PaperOrientation::Landscape
                                                                           : PaperOrientation::Portrait;
}

// An upright A4 sheet gives "595 x 842 pt", and a landscape one "595 x 842 pt landscape", with the
// numbers not swapped.
std::string PaperText(const PageFormat& f) {
  return std::to_string(int(std::lround(f.paperWidth))) + " x " + std::to_string(int(std::lround(f.paperHeight))) +
         " pt" + (f.orientation == PaperOrientation::Landscape ? " landscape" : "");
}

// The answer of a scripted printing dialog; FALSE (cancel) when none is queued.
bool ScriptedDialog(PromptKind kind, const std::string& title, std::vector<std::string> texts, std::string* path) {
  TranscriptEntry e;
  e.kind = kind;
  e.title = title;
  e.texts = std::move(texts);
  e.buttons = {"OK", "Cancel"};
  ScriptedAnswer a;
  bool ok = false;
  if (TakeAnswer(kind, a)) {
    e.scripted = true;
    ok = a.accept;
    // The caller's path survives a cancel and an accepted answer that names no path.
    if (ok && path != nullptr && !a.path.empty()) *path = a.path;
  }
  e.answer = ok ? "OK" : "Cancel";
  RecordPrompt(e);
  return ok;
}

// Each call uses up a number, so names do not repeat within the process, and the process id keeps
// concurrent programs apart. Process 4711 gets Print-4711-1.pdf, then Print-4711-2.pdf.
std::string NextPrintFile() {
  std::string folder = gPrintFolder.empty() ? QDir::tempPath().toStdString() : gPrintFolder;
  return folder + "/Print-" + std::to_string(long(::getpid())) + "-" + std::to_string(++gFileCounter) + ".pdf";
}

}  // namespace

PrintSession* CreatePrintSession(int32_t& error) {
  error = kPrintNoError;
  if (!EnsureRuntime()) {
    error = kPrintFailed;
    return nullptr;
  }
  return new PrintSession;
}

// An open document is ended as usual, not cancelled, so a PDF without errors is kept.
void ReleasePrintSession(PrintSession* s) {
  if (s == nullptr) return;
  if (s->documentOpen) EndPrintDocument(s);
  delete s;
}

int32_t DefaultPageFormat(PrintSession* s, PageFormat& f) {
  if (s == nullptr) return kPrintBadState;
  const QSizeF size = DefaultPaper().size(QPageSize::Point);
  f = PageFormat{};
  f.paperWidth = size.width();
  f.paperHeight = size.height();
  return kPrintNoError;
}

int32_t ValidatePageFormat(PrintSession* s, PageFormat& f, bool& changed) {
  changed = false;
  if (s == nullptr) return kPrintBadState;
  PageFormat v = f;
  // The negated comparisons also catch NaN, which a plain "less than 72" would let through. One
  // bad side replaces both: 50 x 700 becomes the default paper, not 72 x 700.
  if (!(v.paperWidth >= 72) || !(v.paperHeight >= 72) || v.paperWidth > 14400 || v.paperHeight > 14400) {
    const QSizeF size = DefaultPaper().size(QPageSize::Point);
    v.paperWidth = size.width();
    v.paperHeight = size.height();
  }
  std::vector<int32_t> dpi;
  // The list is sorted, so its last entry is the finest resolution. With PDF output that is 1200,
  // and a request for 2400 comes back as 1200 with changed set.
  const int32_t best = PrinterResolutions(s, dpi) == kPrintNoError && !dpi.empty() ? dpi.back() : 1200;
  v.horizontalResolution = std::clamp(v.horizontalResolution, 1, best);
  // A format of 300 by 600 becomes 300 by 300, and this alone counts as a change.
  v.verticalResolution = v.horizontalResolution;  // pages are drawn with square pixels
  changed = v.paperWidth != f.paperWidth || v.paperHeight != f.paperHeight ||
            v.horizontalResolution != f.horizontalResolution || v.verticalResolution != f.verticalResolution;
  f = v;
  return kPrintNoError;
}

int32_t DefaultPrintSettings(PrintSession* s, PrintSettings& settings) {
  if (s == nullptr) return kPrintBadState;
  settings = PrintSettings{};
  return kPrintNoError;
}

int32_t RunPageSetupDialog(PrintSession* s, PageFormat& f, bool& accepted) {
  accepted = false;
  if (s == nullptr) return kPrintBadState;
  const PromptAtScreen prompt("Page Setup");
  if (ScriptedResponsesActive()) {
    // A scripted answer can accept or cancel, but it leaves the format untouched.
    accepted = ScriptedDialog(PromptKind::PageSetup, "Page Setup", {PaperText(f)}, nullptr);
    return kPrintNoError;
  }
  QPrinter printer;
  ApplyFormat(printer, f);
  QPageSetupDialog dlg(&printer);
  {
    const ServingWhileModal serving;
    accepted = dlg.exec() == QDialog::Accepted;
  }
  if (accepted) ReadFormat(printer, f);
  return kPrintNoError;
}

int32_t RunPrintDialog(PrintSession* s, PrintSettings& settings, PageFormat& f, bool& accepted) {
  accepted = false;
  if (s == nullptr) return kPrintBadState;
  const PromptAtScreen prompt("Print");
  if (ScriptedResponsesActive()) {
    // Starts from the file already set, so accepting without a path in the answer keeps it.
    std::string path = settings.outputFile;
    std::vector<std::string> texts = {PaperText(f)};
    if (!settings.offeredFile.empty()) texts.push_back(settings.offeredFile);
    accepted = ScriptedDialog(PromptKind::Print, "Print", std::move(texts), &path);
    if (accepted) settings.outputFile = path;
    return kPrintNoError;
  }
  QPrinter printer;
  ApplyFormat(printer, f);
  if (!settings.outputFile.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(settings.outputFile));
  } else if (!settings.offeredFile.empty() && QPrinterInfo::availablePrinters().isEmpty()) {
    // Without a printer the dialog can only write a file: it offers the program's own place
    // for it rather than the toolkit's (the home folder). Where printers are installed the
    // dialog starts on one of them.
    printer.setOutputFileName(QString::fromStdString(settings.offeredFile));
  }
  QPrintDialog dlg(&printer);
  {
    const ServingWhileModal serving;
    accepted = dlg.exec() == QDialog::Accepted;
  }
  if (!accepted) return kPrintNoError;
  ReadFormat(printer, f);
  settings.copies = printer.copyCount();
  // Qt reports 0 for both ends when no range was chosen. The first page then becomes 1, while a
  // last page of 0 stays and tells BeginPrintDocument to set no range.
  settings.firstPage = printer.fromPage() > 0 ? printer.fromPage() : 1;
  settings.lastPage = printer.toPage();
  if (printer.outputFormat() == QPrinter::PdfFormat) settings.outputFile = printer.outputFileName().toStdString();
  else settings.printerName = printer.printerName().toStdString();
  return kPrintNoError;
}

int32_t PrinterResolutions(PrintSession* s, std::vector<int32_t>& dpi) {
  dpi.clear();
  if (s == nullptr) return kPrintBadState;
  if (IsHeadless() || QPrinterInfo::availablePrinters().isEmpty()) {
    // PDF output draws at any resolution.
    dpi = {72, 150, 300, 600, 1200};
    return kPrintNoError;
  }
  QPrinter printer(QPrinterInfo::defaultPrinter());
  for (int r : printer.supportedResolutions()) dpi.push_back(r);
  std::sort(dpi.begin(), dpi.end());
  return dpi.empty() ? kPrintUnsupported : kPrintNoError;
}

void SetPageResolution(PageFormat& f, int32_t horizontal, int32_t vertical) {
  f.horizontalResolution = horizontal;
  f.verticalResolution = vertical;
}

// Stores the generated name in the settings, so that beginning the document with the same settings
// uses this very file instead of drawing a new number. Empty when the output goes to a printer.
std::string PrintFileOf(PrintSession* s, PrintSettings& settings) {
  if (s == nullptr || !ToFile(settings)) return std::string();
  if (settings.outputFile.empty()) settings.outputFile = NextPrintFile();
  return settings.outputFile;
}

int32_t BeginPrintDocument(PrintSession* s, const PrintSettings& settings, const PageFormat& f, int outputFd) {
  if (s == nullptr || s->documentOpen) return kPrintBadState;
  s->error = kPrintNoError;
  s->fileError = 0;
  s->printer.reset();
  // The writer goes before the device it writes to.
  s->pdf.reset();
  s->file.reset();
  s->resolution = std::max(1, f.horizontalResolution);
  if (ToFile(settings)) {
    s->outputPath = settings.outputFile.empty() ? NextPrintFile() : settings.outputFile;
    // The file is made when the first page begins: a document without pages leaves none.
    s->fd = outputFd;
    // A descriptor passed in stays the caller's: it is written to, but neither closed nor its file
    // removed here.
    s->ownsFile = outputFd < 0;
    s->pdfFormat = f;
    // A null device tells BeginPrintPage that the PDF still has to be opened.
    s->device = nullptr;
  } else {
    s->outputPath.clear();
    s->printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    if (!settings.printerName.empty()) s->printer->setPrinterName(QString::fromStdString(settings.printerName));
    s->printer->setCopyCount(std::max(1, settings.copies));
    if (settings.lastPage > 0) s->printer->setFromTo(std::max(1, settings.firstPage), settings.lastPage);
    ApplyFormat(*s->printer, f);
    s->device = s->printer.get();
  }
  s->painter = std::make_unique<QPainter>();
  s->documentOpen = true;
  s->anyPage = false;
  return kPrintNoError;
}

namespace {
// The PDF writer over the document's file, opened here when the caller gave none.
bool OpenPdf(PrintSession* s) {
  if (s->ownsFile) {
    s->fd = OpenFile(s->outputPath, kOpenWrite | kOpenCreate | kOpenTruncate);
    if (s->fd < 0) {
      s->fileError = errno;
      return false;
    }
  }
  s->file = std::make_unique<PdfFileDevice>(s->fd);
  s->pdf = std::make_unique<QPdfWriter>(s->file.get());
  ApplyLayout(*s->pdf, s->pdfFormat);
  s->pdf->setResolution(s->resolution);
  s->device = s->pdf.get();
  return true;
}

// Ends the PDF's output: FALSE when a write of it failed. A file opened here is closed, and
// removed when the document is dropped.
bool ClosePdf(PrintSession* s, bool drop) {
  bool ok = true;
  if (s->file) {
    ok = s->file->finish();
    // Kept before the device is destroyed, since the error code lives in it.
    if (!ok) s->fileError = s->file->error();
  }
  s->pdf.reset();
  s->file.reset();
  if (s->ownsFile && s->fd >= 0) {
    // A failing close can be the first news of lost data, so it counts as a failed write, but it
    // does not replace an earlier error.
    if (!CloseFile(s->fd) && ok) {
      s->fileError = errno;
      ok = false;
    }
    if (drop || !ok) RemovePath(s->outputPath);
  }
  s->fd = -1;
  s->device = nullptr;
  return ok;
}
}  // namespace

int32_t BeginPrintPage(PrintSession* s) {
  if (s == nullptr || !s->documentOpen || s->pageOpen) return kPrintBadState;
  if (s->error != kPrintNoError) return s->error;
  if (!s->painter->isActive()) {
    // The painter begins the document's first page.
    if ((s->device == nullptr && !OpenPdf(s)) || !s->painter->begin(s->device)) {
      s->error = kPrintFailed;
      return s->error;
    }
  } else if (!s->device->newPage()) {
    s->error = kPrintFailed;
    return s->error;
  }
  s->painter->setRenderHint(QPainter::Antialiasing, false);
  // The port covers the full sheet in device pixels: 612 x 792 points at 300 dpi give 2550 x 3300.
  const QRect px = s->device->pageLayout().fullRectPixels(s->resolution);
  s->port = MakePortOnPainter(s->painter.get(), MakeRect(0, 0, px.width(), px.height()));
  s->pageOpen = true;
  s->anyPage = true;
  return kPrintNoError;
}

DrawPort* PrintPagePort(PrintSession* s) { return (s != nullptr && s->pageOpen) ? s->port.get() : nullptr; }

int32_t EndPrintPage(PrintSession* s) {
  if (s == nullptr || !s->pageOpen) return kPrintBadState;
  // The port is about to be destroyed, so it must not remain the current one.
  if (CurrentPort() == s->port.get()) SetCurrentPort(nullptr);
  s->port.reset();
  s->pageOpen = false;
  return s->error;
}

int32_t EndPrintDocument(PrintSession* s) {
  if (s == nullptr || !s->documentOpen) return kPrintBadState;
  if (s->pageOpen) EndPrintPage(s);
  int32_t r = s->error;
  // The painter is inactive when no page was begun. It has to end before ClosePdf, which destroys
  // the writer under it. The earliest error is the one returned.
  if (s->painter->isActive() && !s->painter->end() && r == kPrintNoError) r = kPrintFailed;
  // ClosePdf stands first in the condition so that it runs even after an error, when it is told to
  // drop the file.
  if (!ClosePdf(s, r != kPrintNoError) && r == kPrintNoError) r = kPrintFailed;
  s->painter.reset();
  s->printer.reset();
  s->documentOpen = false;
  // Without a page no PDF was opened here, so there is no path to report.
  if (r == kPrintNoError && !s->anyPage) s->outputPath.clear();
  return r;
}

int PrintFileError(PrintSession* s) { return s == nullptr ? 0 : s->fileError; }

int32_t PrintSessionError(PrintSession* s) { return s == nullptr ? kPrintBadState : s->error; }

// Only marks the session and aborts a printer job; an open page must still be ended. The
// document's end then returns the cancellation and removes a PDF opened here.
void CancelPrinting(PrintSession* s) {
  if (s == nullptr) return;
  s->error = kPrintCancelled;
  if (s->printer) s->printer->abort();
}

std::string PrintOutputPath(PrintSession* s) { return s == nullptr ? std::string() : s->outputPath; }

void SetPrintFolder(const std::string& folder) { gPrintFolder = folder; }

}  // namespace qm::platform
