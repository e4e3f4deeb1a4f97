#include "Printing.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>
#include <memory>

#include <unistd.h>

#include "AppRuntime.h"
#include "DrawPort.h"
#include "PortQt.h"
#include "ScriptedResponder.h"

namespace qm::platform {

namespace {
std::string gPrintFolder;
int32_t gFileCounter = 0;
}  // namespace

class PrintSession {
 public:
  std::unique_ptr<QPrinter> printer;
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

void ApplyFormat(QPrinter& p, const PageFormat& f) {
  p.setFullPage(true);
  p.setPageSize(QPageSize(QSizeF(f.paperWidth, f.paperHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
  p.setPageOrientation(f.orientation == PaperOrientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  p.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  p.setResolution(std::max(1, f.horizontalResolution));
}

void ReadFormat(const QPrinter& p, PageFormat& f) {
  const QSizeF s = p.pageLayout().pageSize().size(QPageSize::Point);
  f.paperWidth = s.width();
  f.paperHeight = s.height();
  f.orientation = p.pageLayout().orientation() == QPageLayout::Landscape ? PaperOrientation::Landscape
                                                                           : PaperOrientation::Portrait;
}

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
    if (ok && path != nullptr && !a.path.empty()) *path = a.path;
  }
  e.answer = ok ? "OK" : "Cancel";
  RecordPrompt(e);
  return ok;
}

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
  if (!(v.paperWidth >= 72) || !(v.paperHeight >= 72) || v.paperWidth > 14400 || v.paperHeight > 14400) {
    const QSizeF size = DefaultPaper().size(QPageSize::Point);
    v.paperWidth = size.width();
    v.paperHeight = size.height();
  }
  std::vector<int32_t> dpi;
  const int32_t best = PrinterResolutions(s, dpi) == kPrintNoError && !dpi.empty() ? dpi.back() : 1200;
  v.horizontalResolution = std::clamp(v.horizontalResolution, 1, best);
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
  if (ScriptedResponsesActive()) {
    accepted = ScriptedDialog(PromptKind::PageSetup, "Page Setup", {PaperText(f)}, nullptr);
    return kPrintNoError;
  }
  QPrinter printer;
  ApplyFormat(printer, f);
  QPageSetupDialog dlg(&printer);
  accepted = dlg.exec() == QDialog::Accepted;
  if (accepted) ReadFormat(printer, f);
  return kPrintNoError;
}

int32_t RunPrintDialog(PrintSession* s, PrintSettings& settings, PageFormat& f, bool& accepted) {
  accepted = false;
  if (s == nullptr) return kPrintBadState;
  if (ScriptedResponsesActive()) {
    std::string path = settings.outputFile;
    accepted = ScriptedDialog(PromptKind::Print, "Print", {PaperText(f)}, &path);
    if (accepted) settings.outputFile = path;
    return kPrintNoError;
  }
  QPrinter printer;
  ApplyFormat(printer, f);
  if (!settings.outputFile.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(settings.outputFile));
  }
  QPrintDialog dlg(&printer);
  accepted = dlg.exec() == QDialog::Accepted;
  if (!accepted) return kPrintNoError;
  ReadFormat(printer, f);
  settings.copies = printer.copyCount();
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

int32_t BeginPrintDocument(PrintSession* s, const PrintSettings& settings, const PageFormat& f) {
  if (s == nullptr || s->documentOpen) return kPrintBadState;
  s->error = kPrintNoError;
  s->printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
  if (ToFile(settings)) {
    s->outputPath = settings.outputFile.empty() ? NextPrintFile() : settings.outputFile;
    s->printer->setOutputFormat(QPrinter::PdfFormat);
    s->printer->setOutputFileName(QString::fromStdString(s->outputPath));
  } else {
    s->outputPath.clear();
    if (!settings.printerName.empty()) s->printer->setPrinterName(QString::fromStdString(settings.printerName));
  }
  s->printer->setCopyCount(std::max(1, settings.copies));
  if (settings.lastPage > 0) s->printer->setFromTo(std::max(1, settings.firstPage), settings.lastPage);
  ApplyFormat(*s->printer, f);
  s->painter = std::make_unique<QPainter>();
  s->documentOpen = true;
  s->anyPage = false;
  return kPrintNoError;
}

int32_t BeginPrintPage(PrintSession* s) {
  if (s == nullptr || !s->documentOpen || s->pageOpen) return kPrintBadState;
  if (s->error != kPrintNoError) return s->error;
  if (!s->painter->isActive()) {
    // The painter begins the document's first page.
    if (!s->painter->begin(s->printer.get())) {
      s->error = kPrintFailed;
      return s->error;
    }
  } else if (!s->printer->newPage()) {
    s->error = kPrintFailed;
    return s->error;
  }
  s->painter->setRenderHint(QPainter::Antialiasing, false);
  const QRect px = s->printer->pageLayout().fullRectPixels(s->printer->resolution());
  s->port = MakePortOnPainter(s->painter.get(), MakeRect(0, 0, px.width(), px.height()));
  s->pageOpen = true;
  s->anyPage = true;
  return kPrintNoError;
}

DrawPort* PrintPagePort(PrintSession* s) { return (s != nullptr && s->pageOpen) ? s->port.get() : nullptr; }

int32_t EndPrintPage(PrintSession* s) {
  if (s == nullptr || !s->pageOpen) return kPrintBadState;
  if (CurrentPort() == s->port.get()) SetCurrentPort(nullptr);
  s->port.reset();
  s->pageOpen = false;
  return s->error;
}

int32_t EndPrintDocument(PrintSession* s) {
  if (s == nullptr || !s->documentOpen) return kPrintBadState;
  if (s->pageOpen) EndPrintPage(s);
  int32_t r = s->error;
  if (s->painter->isActive() && !s->painter->end() && r == kPrintNoError) r = kPrintFailed;
  s->painter.reset();
  s->printer.reset();
  s->documentOpen = false;
  if (r == kPrintNoError && !s->anyPage) s->outputPath.clear();
  return r;
}

int32_t PrintSessionError(PrintSession* s) { return s == nullptr ? kPrintBadState : s->error; }

void CancelPrinting(PrintSession* s) {
  if (s == nullptr) return;
  s->error = kPrintCancelled;
  if (s->printer) s->printer->abort();
}

std::string PrintOutputPath(PrintSession* s) { return s == nullptr ? std::string() : s->outputPath; }

void SetPrintFolder(const std::string& folder) { gPrintFolder = folder; }

}  // namespace qm::platform
