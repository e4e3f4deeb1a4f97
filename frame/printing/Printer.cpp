// frame/printing/Printer.cpp
// The print job and its pages; the page settings and text printing are in PrinterText.cpp.
#include "Printer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Alert.h"
#include "Decode.h"
#include "DrawPort.h"
#include "FilePlaceLink.h"
#include "GraphBase.h"
#include "IOBytes.h"
#include "ModWindow.h"
#include "Mouse.h"
#include "Regions.h"
#include "Strings.h"

namespace qp = qm::platform;

PrintJobRecord* MainJob_6 = nullptr;

namespace qm::printing {
void CheckSettings_14();  // the range rule of the page settings
}

namespace {

int32_t gLastError = 0;        // the printing system's last result code
std::string gLastOutput;       // the PDF of the last document ended

// A PDF document is written beside the file it goes to and takes its name only when whole, so
// that a printout that fails (a full disk) never replaces a good file with a damaged one.
qm::StagedReplace gPdf;
bool gPdfStaged = false;
std::string gPdfFailed;        // the PDF of the last document that could not be written
int16_t gPdfResult = 0;        // and why
std::string gOffered;          // the PDF the next print dialog offers; empty: the default's

constexpr int32_t kResolutionLimit = 288;

// The job's record lives in the buffer pool, which can be reset under it; the heap objects the
// record points at are owned here instead, so that Initialize_Printer can release them without
// touching the record. The record's fields only ever point at what these owners hold. The
// session is a plain pointer: releasing it works on the GUI toolkit's objects, which must not
// happen in a static destructor at exit.
qp::PrintSession* gSession = nullptr;
std::unique_ptr<qp::PageFormat> gPageFormat;
std::unique_ptr<qp::PrintSettings> gPrintSettings;

// Releases the held session; an open document is ended first.
void DropSession() {
  qp::PrintSession* s = gSession;
  gSession = nullptr;
  qp::ReleasePrintSession(s);
}

// "Error (<code>) <step>" after a beep.
void ErrorMessage_17(const char* step) {
  char message[129] = "Error (";
  Integer_Decode(gLastError, message, 0);
  Concat_Strings(message, ") ");
  Concat_Strings(message, 128, step, int(std::strlen(step)));
  Beep_Alert();
  OK_Alert(message);
}

void ReleaseSession(PrintJobRecord& job) {
  if (job.session != nullptr) {
    if (job.documentOpen) {
      qp::EndPrintDocument(job.session);
      job.documentOpen = false;
      job.pageOpen = false;
    }
  }
  DropSession();
  job.session = nullptr;
}

void ReleasePageFormat(PrintJobRecord& job) {
  gPageFormat.reset();
  job.pageFormat = nullptr;
}

void ReleasePrintSettings(PrintJobRecord& job) {
  gPrintSettings.reset();
  job.printSettings = nullptr;
}

// A job in a block buffer named "PrintJob<n>" for the first free n of 0..98.
PrintJobRecord* CreateJob_34() {
  char name[32];
  for (int i = 0; i <= 98; ++i) {
    Assign_Strings(name, "PrintJob");
    Integer_Decode(i, name, 0);
    if (Lookup_Buffer(name) != nullptr) continue;
    BufferHandle b = Create_Buffer(name, 0);
    if (b == nullptr) return nullptr;
    void* block = nullptr;
    AllocateBlock_Buffer(b, int64_t(sizeof(PrintJobRecord)), block);
    if (block == nullptr) {
      Delete_Buffer(b);
      return nullptr;
    }
    auto* job = static_cast<PrintJobRecord*>(block);
    std::memset(static_cast<void*>(job), 0, sizeof *job);
    Assign_Strings(job->name, name);
    job->buffer = b;
    return job;
  }
  return nullptr;
}


bool InitializePrinter_18() {
  if (MainJob_6 == nullptr) MainJob_6 = CreateJob_34();
  if (MainJob_6 == nullptr) return false;
  PrintJobRecord& job = *MainJob_6;
  qm::printing::CheckSettings_14();
  if (job.session == nullptr) {
    DropSession();
    gSession = qp::CreatePrintSession(gLastError);
    job.session = gSession;
    if (job.session == nullptr || gLastError != 0) {
      if (gLastError == 0) gLastError = qp::kPrintFailed;
      ReleaseSession(job);
      ErrorMessage_17("creating print session.");
      return false;
    }
  }
  if (job.pageFormat == nullptr) {
    gPageFormat.reset(new (std::nothrow) qp::PageFormat());
    job.pageFormat = gPageFormat.get();
    if (job.pageFormat == nullptr) {
      gLastError = qp::kPrintFailed;
      ErrorMessage_17("creating page format.");
      return false;
    }
    gLastError = qp::DefaultPageFormat(job.session, *job.pageFormat);
    if (gLastError != 0) {
      ReleasePageFormat(job);
      ErrorMessage_17("setting default page format.");
      return false;
    }
  }
  bool changed = false;
  gLastError = qp::ValidatePageFormat(job.session, *job.pageFormat, changed);
  if (gLastError != 0) {
    ReleasePageFormat(job);
    ErrorMessage_17("page format validation failed.");
    return false;
  }
  if (changed) {
    job.pageSetupDone = false;
    job.printAccepted = false;
  }
  return true;
}

bool CallPageSetupDialog_19() {
  PrintJobRecord& job = *MainJob_6;
  const CursorShape saved = GetCursorShape_Mouse();
  SetArrowCursor_Mouse();
  bool accepted = false;
  gLastError = qp::RunPageSetupDialog(job.session, *job.pageFormat, accepted);
  SetCursorShape_Mouse(saved);
  job.pageSetupDone = accepted && gLastError == 0;
  if (!job.pageSetupDone) {
    CloseJob_Printer();
    return false;
  }
  return true;
}

bool JobDialog_20() {
  PrintJobRecord& job = *MainJob_6;
  const CursorShape saved = GetCursorShape_Mouse();
  SetArrowCursor_Mouse();
  if (!job.pageSetupDone) {
    job.printAccepted = false;
    if (!CallPageSetupDialog_19()) {
      SetCursorShape_Mouse(saved);
      return false;
    }
  }
  if (job.printSettings == nullptr) {
    gPrintSettings.reset(new (std::nothrow) qp::PrintSettings());
    job.printSettings = gPrintSettings.get();
    if (job.printSettings == nullptr) {
      gLastError = qp::kPrintFailed;
      ErrorMessage_17("creating print settings.");
      ReleaseSession(job);
      SetCursorShape_Mouse(saved);
      return false;
    }
  }
  qp::DefaultPrintSettings(job.session, *job.printSettings);
  // A PDF is offered where the program keeps its files, as every file dialog of it does: the
  // caller's choice, or "print.pdf" in the default directory.
  const std::string offered =
      !gOffered.empty() ? gOffered
                        : qm::JoinPath(std::string_view(DefaultDir_IOBase,
                                                        strnlen(DefaultDir_IOBase,
                                                                sizeof DefaultDir_IOBase)),
                                       "print.pdf");
  gOffered.clear();
  job.printSettings->offeredFile = qm::ToOSPath(offered);
  bool accepted = false;
  gLastError = qp::RunPrintDialog(job.session, *job.printSettings, *job.pageFormat, accepted);
  job.printAccepted = accepted && gLastError == 0;
  SetCursorShape_Mouse(saved);
  if (!job.printAccepted) CloseJob_Printer();
  return job.printAccepted;
}

// The page format's drawing resolution: the printer's best, at most 288 dpi. Gives the factor
// by which font and marker sizes grow so that they keep their size in points.
bool ResolutionSet_41(int32_t& factor) {
  PrintJobRecord& job = *MainJob_6;
  factor = 1;
  std::vector<int32_t> dpi;
  gLastError = qp::PrinterResolutions(job.session, dpi);
  if (gLastError == qp::kPrintUnsupported) return true;
  if (gLastError != 0 || dpi.empty()) return false;
  int32_t h = dpi.back(), v = dpi.back();
  if (h > kResolutionLimit) h = kResolutionLimit;
  if (v > kResolutionLimit) v = kResolutionLimit;
  qp::SetPageResolution(*job.pageFormat, h, v);
  bool changed = false;
  gLastError = qp::ValidatePageFormat(job.session, *job.pageFormat, changed);
  if (gLastError != 0) return false;
  factor = qm::RoundPixel(double(job.pageFormat->horizontalResolution) / 72.0);
  if (factor < 1) factor = 1;
  return true;
}

bool PageOpened_39() {
  PrintJobRecord& job = *MainJob_6;
  gLastError = qp::PrintSessionError(job.session);
  if (gLastError != 0) return false;
  if (!job.pageOpen) {
    gLastError = qp::BeginPrintPage(job.session);
    job.pageOpen = gLastError == 0;
  }
  return job.pageOpen;
}

RGBColor FromColor16(const qp::Color16& c) { return RGBColor{c.red, c.green, c.blue}; }

// Makes the page's port current and ties it to the page viewport.
bool ContextActive_38() {
  PrintJobRecord& job = *MainJob_6;
  job.port = qp::PrintPagePort(job.session);
  if (job.port == nullptr) {
    gLastError = qp::kPrintBadState;
    return false;
  }
  if (job.page != nullptr) job.page->window = job.port;
  qp::SetCurrentPort(job.port);
  return true;
}

void InitContext_16() {
  GraphWindow page = MainJob_6->page;
  SetDefaultState_Graphics(page);
  ResetWindow_Graphics(page);
  SetOutputDevice_Graphics(page, 1, nullptr, -1);
}

void RemovePageViewport() {
  PrintJobRecord& job = *MainJob_6;
  if (job.page != nullptr) {
    job.page->window = nullptr;
    qm::DisposeRootViewport(job.page);  // clip, polyline stores, children and the record
  }
  if (job.window != nullptr) {
    WindowRecord* w = job.window;
    w->signature[0] = 0;
    Deallocate_Buffer(job.heap, int64_t(sizeof(WindowRecord)), w);
    job.window = nullptr;
  }
  job.page = nullptr;
  job.port = nullptr;
}

// The window record and the root viewport of the page, over the page's port.
bool NewGraphicsContext_36(GraphWindow source, int32_t factor) {
  PrintJobRecord& job = *MainJob_6;
  job.heap = WorkspaceHandle_GraphBase();
  if (job.heap == nullptr) return false;
  WindowRecord* w = nullptr;
  Allocate_Buffer(job.heap, int64_t(sizeof(WindowRecord)), w);
  if (w == nullptr) return false;
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  qm::PutBytes(w->signature, "WIND\0\0\0\0");
  w->window = nullptr;
  w->graphicsHeap = job.heap;
  w->windowDefinition = 0;
  w->scaleFactor = factor;
  w->pixelDepth = source != nullptr && source->owner != nullptr ? source->owner->pixelDepth : 32;
  job.window = w;
  if (!ContextActive_38()) return false;
  const qp::Rect b = job.port->bounds();
  w->defaultForeground = FromColor16(job.port->state().fore);
  w->defaultBackground = FromColor16(job.port->state().back);
  const qp::Point tl = job.port->localToGlobal(qp::Point{b.left, b.top});
  const qp::Point br = job.port->localToGlobal(qp::Point{b.right, b.bottom});
  const int16_t r[4] = {int16_t(tl.v), int16_t(tl.h), int16_t(br.v), int16_t(br.h)};
  std::memcpy(w->savedRect, r, sizeof r);
  std::memcpy(w->customZoomRect, r, sizeof r);
  job.page = qm::CreateRootViewport(w, job.port, b.right - b.left, b.bottom - b.top);
  if (job.page == nullptr) return false;
  w->rootViewport = job.page;
  return true;
}

// Opens the PDF file the document goes to under a temporary name beside it; nothing for a
// printer. FALSE, with the cause kept, when it cannot be made. The PDF is a file of its own
// name: a link, FIFO, device or file of several names there, or one of the open data set's
// files under any spelling, is refused before anything is written.
bool StagePdf(PrintJobRecord& job) {
  const std::string file = qm::Utf8ToMacRoman(qp::PrintFileOf(job.session, *job.printSettings));
  if (file.empty()) return true;
  if (!qm::FilePlace.refusal(file, {qm::kPdfNoun, qm::kPdfWriter, {}}).empty()) {
    gPdfStaged = false;
    gPdfFailed = file;
    gPdfResult = NotOwnFile_IOBase;
    gLastError = qp::kPrintFailed;
    return false;
  }
  const auto nothing = [](FileHandle&) { return true; };
  gPdfStaged = qm::StageReplace(file.c_str(), int(file.size()) - 1, nullptr, OwnFileMode_IOBase,
                                nothing, gPdf);
  if (!gPdfStaged) {
    gPdfFailed = file;
    gPdfResult = Result_IOBase;
    gLastError = qp::kPrintFailed;
  }
  return gPdfStaged;
}

// A whole document takes the PDF's name; a failed or empty one leaves an earlier file as it was.
void PlacePdf() {
  gPdfStaged = false;
  const std::string file = qm::Utf8ToMacRoman(gPdf.OsTarget);
  if (gLastError != 0 || gLastOutput.empty()) {
    if (const int error = qp::PrintFileError(MainJob_6->session)) {
      gPdfFailed = file;
      gPdfResult = qm::ResultFromErrno(error);
    }
    qm::DropReplace(gPdf);
    gLastOutput.clear();
    return;
  }
  if (!qm::FinishReplace(gPdf)) {
    gPdfFailed = file;
    gPdfResult = Result_IOBase;
    gLastError = qp::kPrintFailed;
    gLastOutput.clear();
  }
}

void EndPageAndDocument() {
  PrintJobRecord& job = *MainJob_6;
  if (job.pageOpen) {
    if (job.page != nullptr) job.page->window = nullptr;
    gLastError = qp::EndPrintPage(job.session);
    job.pageOpen = false;
    job.port = nullptr;
  }
  if (job.documentOpen) {
    gLastError = qp::EndPrintDocument(job.session);
    gLastOutput = qp::PrintOutputPath(job.session);
    job.documentOpen = false;
    if (gPdfStaged) PlacePdf();
  }
}

}  // namespace

bool NewJob_Printer() {
  if (!InitializePrinter_18()) return false;
  return JobDialog_20();
}

void PageSetupDialog_Printer() {
  if (!InitializePrinter_18()) return;
  if (CallPageSetupDialog_19()) CloseJob_Printer();
}

void CloseJob_Printer() {
  if (MainJob_6 == nullptr) return;
  PrintJobRecord& job = *MainJob_6;
  job.printAccepted = false;
  ReleasePrintSettings(job);
  ReleaseSession(job);
}

bool StartPage_Printer(GraphWindow window) {
  if (MainJob_6 == nullptr || MainJob_6->session == nullptr || MainJob_6->pageFormat == nullptr ||
      MainJob_6->printSettings == nullptr)
    return false;
  PrintJobRecord& job = *MainJob_6;
  if (job.documentOpen) return false;  // a document is already being printed
  gPdfFailed.clear();
  gPdfResult = 0;
  int32_t factor = 1;
  bool ok = ResolutionSet_41(factor);
  if (ok && StagePdf(job)) {
    gLastError = qp::BeginPrintDocument(job.session, *job.printSettings, *job.pageFormat,
                                        gPdfStaged ? gPdf.Handle.FileRef : -1);
    job.documentOpen = gLastError == 0;
    ok = job.documentOpen;
    if (!ok && gPdfStaged) {
      gPdfStaged = false;
      qm::DropReplace(gPdf);
    }
  } else {
    ok = false;
  }
  ok = ok && PageOpened_39();
  ok = ok && NewGraphicsContext_36(window, factor);
  if (ok) InitContext_16();
  if (!ok) {
    RemovePageViewport();
    EndPageAndDocument();
  }
  return ok;
}

bool NewPage_Printer() {
  if (MainJob_6 == nullptr || MainJob_6->session == nullptr || !MainJob_6->documentOpen)
    return false;
  PrintJobRecord& job = *MainJob_6;
  if (job.pageOpen) {
    if (job.page != nullptr) job.page->window = nullptr;
    gLastError = qp::EndPrintPage(job.session);
    job.pageOpen = false;
    job.port = nullptr;
  }
  if (!PageOpened_39()) return false;
  if (!ContextActive_38()) return false;
  if (job.page != nullptr) InitContext_16();
  return true;
}

void ClosePage_Printer() {
  if (MainJob_6 == nullptr) return;
  EndPageAndDocument();
  RemovePageViewport();
}

GraphWindow PageWindow_Printer() {
  return MainJob_6 != nullptr && MainJob_6->pageOpen ? MainJob_6->page : nullptr;
}

void Initialize_Printer() {
  // The job's record lives in the buffer pool, which may have been reset before: it is
  // forgotten, not touched. The session (ending an open document), page format and print
  // settings it pointed at are held by the module's owners and released here.
  MainJob_6 = nullptr;
  gPrintSettings.reset();
  DropSession();
  gPageFormat.reset();
  gLastError = 0;
  gLastOutput.clear();
  if (gPdfStaged) qm::DropReplace(gPdf);
  gPdfStaged = false;
  gPdfFailed.clear();
  gPdfResult = 0;
  gOffered.clear();
  Defaults_Printer = PrinterSettings{0.05, 0.05, 0.125, 0.05, 12, Courier_Graphics, true};
  MarginsSet_Printer = false;
}

const char* qm::LastPrintOutput() { return gLastOutput.c_str(); }
int32_t qm::LastPrintError() { return gLastError; }
int16_t qm::LastPrintFileFailure(std::string& path) {
  path = gPdfFailed;
  return gPdfResult;
}
void qm::OfferPrintFile(std::string_view path) { gOffered = std::string(path); }
