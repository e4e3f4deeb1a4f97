// frame/MacEnv.cpp
#include "MacEnv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ANSIBase.h"
#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Alert.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "DialogUtils.h"
#include "DrawPort.h"
#include "EditState.h"
#include "EncodeUt.h"
#include "FileSelect.h"
#include "Graphics.h"
#include "IOBase.h"
#include "LogUtil.h"
#include "LongMath.h"
#include "MacRoman.h"
#include "Menus.h"
#include "ModMenus.h"
#include "ModSound.h"
#include "Mouse.h"
#include "Printer.h"
#include "ProgramEntry.h"
#include "RealTime.h"
#include "ScriptedResponder.h"
#include "ScrollBars.h"
#include "Shell.h"
#include "Strings.h"
#include "TermIO.h"
#include "UserQueue.h"
#include "Windows.h"

namespace pf = qm::platform;

// The arguments in one text, each in double quotes with commas between. BuildCommandLine writes it
// anew, opened documents are added at its end, and GetFromCommandLine_MacEnv searches it.
char CommandLine_MacEnv[1024] = "";
// Only a flag: Terminate_MacEnv raises it and waiting loops, such as the about box's, look at it.
bool Terminated_MacEnv = false;
// What a quit request from the desktop calls. Initialize_MacEnv puts Terminate_MacEnv back, so
// another procedure must be set after it.
Proc_MacEnv QuitProc_MacEnv = Terminate_MacEnv;
StartupProc_MacEnvType StartupProc_MacEnv = nullptr;
// The program definition sets the names again at start-up; modules used without the start-up
// (tests, tools) see the same names.
char ShortName_MacEnv[40] = "Quellmar";
char LongName_MacEnv[40] = "Quellmar";
CharCode4 Creator_MacEnv = 0;
char Version_MacEnv[80] = "";
// Scaled multiplies the start-up window's coordinates by this; FontFactor_MacEnv does the same for
// its text sizes in FontSize.
double ScreenFactor_MacEnv = 1.0;
double FontFactor_MacEnv = 1.0;
double WinToMacScaling_MacEnv = 1.0;
intptr_t AdrNegOne_MacEnv = -1;
bool CombinedNames_MacEnv = false;
bool gInBackground_MacEnv = false;
pf::Event theEvent_MacEnv;
int16_t theMenuBar_MacEnv = 0;
pf::Window* theWindowPtr_MacEnv = nullptr;
pf::Window* LogoWindowPtr_MacEnv = nullptr;
// TRUE while the start-up window is up. MarkLogo_MacEnv and UpdateLogo_MacEnv draw nothing without
// it, even when the window still exists hidden.
bool LogoShown_MacEnv = false;
bool LogoSuppressed_MacEnv = false;
// Counts the calls of the about box, also those for which no window could be opened.
int StubAboutShown_MacEnv = 0;

namespace {

// The highest index of CommandLine_MacEnv, and so also the greatest length of its text: the last
// place is for the closing zero.
constexpr int kCommandLineHigh = 1023;
constexpr const char* kVersionText = "v0.1.0";
constexpr const char* kReleaseDate = "12-Dec-2026";
// The menu-bar template: menu 1 is the application menu, whose items open the about box.
constexpr int16_t kMenuBarTemplate = 129;
constexpr int16_t kApplicationMenu = 1;

bool bodyDone = false;
// Told the name of each reported step; null when nobody listens.
qm::StartupObserver observer = nullptr;
char logoMessage[80] = "";  // the last message shown in the start-up window

// ---------------------------------------------------------------- command line

// The arguments left out of the command line, and why.
std::vector<qm::CommandLineRefusal> refusals;

// Appends the text between double quotes, a double quote or backslash of it escaped with a
// backslash; nothing is appended when the whole does not fit. The text comes from the system
// as UTF-8, as names on the disk are, and goes in as the program's 8-bit text (bytes that are
// not UTF-8 as they stand, as batch lines of the older habit); a text holding a character that
// the 8-bit text has no form for is left out, TRUE, with the cause noted for the start to tell.
bool AppendQuoted(const char* separator, const char* text) {
  std::string taken = text;
  const auto beyondAscii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  // Plain ASCII reads the same as UTF-8 and in the program's text, so only texts with higher bytes
  // are converted.
  if (std::any_of(taken.begin(), taken.end(), beyondAscii)) {
    const pf::Utf8Reading r = pf::ReadUtf8(taken);
    if (r.wellFormed && r.uncarried != 0) {
      refusals.push_back({taken, "character " + std::to_string(r.position) + " of it (" +
                                     pf::CodePointText(r.uncarried) +
                                     ") has no form in the program's 8-bit text (Mac Roman)"});
      // TRUE although nothing was appended: the callers stop at FALSE, and one refused argument
      // must not cost the ones after it.
      return true;
    }
    if (r.wellFormed) taken = r.macRoman;
  }
  // Built whole before the line is touched. With the separator ", " the text a"b becomes , "a\"b".
  std::string piece = separator;
  piece += '"';
  for (const char* p = taken.c_str(); *p != 0; ++p) {
    if (*p == '"' || *p == '\\') piece += '\\';
    piece += *p;
  }
  piece += '"';
  const size_t used = std::strlen(CommandLine_MacEnv);
  // Up to 1023 characters fit: with 1000 used, a piece of 23 goes in and one of 24 does not. The
  // copy takes the closing zero along.
  if (used + piece.size() > size_t(kCommandLineHigh)) return false;
  std::memcpy(CommandLine_MacEnv + used, piece.c_str(), piece.size() + 1);
  return true;
}

// The arguments of the command line, read as GetFromCommandLine_MacEnv reads them.
std::vector<std::string> Arguments() {
  std::vector<std::string> out;
  std::string token;
  // any tells whether an argument has begun since the last one was stored. In "a", "b" the closing
  // quote stores a and clears it, so the comma and blank that follow add no empty arguments.
  bool quoted = false, any = false;
  for (int i = 0; i <= kCommandLineHigh && CommandLine_MacEnv[i] != 0; ++i) {
    const char c = CommandLine_MacEnv[i];
    // A backslash escapes only between quotes; elsewhere it is an ordinary character. Taking the
    // next character here keeps an escaped quote from ending the argument.
    if (quoted && c == '\\' && i < kCommandLineHigh && CommandLine_MacEnv[i + 1] != 0) {
      token += CommandLine_MacEnv[++i];
    } else if (c == '"') {
      if (quoted) {
        out.push_back(token);
        any = false;
      } else {
        any = true;
      }
      quoted = !quoted;
      token.clear();
    } else if (!quoted && (c == ' ' || c == ',')) {
      if (any) out.push_back(token);
      token.clear();
      any = false;
    } else {
      token += c;
      any = true;
    }
  }
  // An unquoted argument may end with the line; one whose closing quote is missing is dropped.
  if (any && !quoted) out.push_back(token);
  return out;
}

bool HoldsNoLogo() {
  for (const std::string& a : Arguments()) {
    char arg[256];
    Assign_Strings(arg, 255, a.c_str(), int(a.size()));
    // The length test asks for the whole argument: "-NOLOGO2" contains the word but has 8
    // characters, so it does not count.
    if (Length_Strings(arg, 255) == 7 && SearchCap_Strings(arg, 255, "-NOLOGO", 0) == 0)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------- desktop requests

void QuitRequest(const pf::Event&) {
  // The procedure is looked up when the request comes, so the one set last is called; null ignores
  // the request.
  if (QuitProc_MacEnv != nullptr) QuitProc_MacEnv();
}

// Paths longer than 255 bytes cannot be passed on; the first failing document ends the list.
void OpenDocumentsRequest(const pf::Event&) {
  for (const std::string& path : pf::TakeOpenDocuments()) {
    if (path.empty() || path.size() > 255) break;
    if (!qm::AppendDocumentToCommandLine(path.c_str())) break;
  }
}

// ---------------------------------------------------------------- start-up window

int32_t Scaled(int32_t v) { return int32_t(std::lround(v * ScreenFactor_MacEnv)); }
int16_t FontSize(int32_t points) {
  // Rounded, and never below 1: 12 points at a factor of 1.5 give 18, while at 0.04 they would
  // round to 0.
  const long s = std::lround(points * FontFactor_MacEnv);
  return int16_t(s < 1 ? 1 : s);
}

// Each edge is scaled by itself, not the width and height, so edges with the same coordinate meet
// at any screen factor.
pf::Rect LocalRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  pf::Rect r;
  r.left = Scaled(left);
  r.top = Scaled(top);
  r.right = Scaled(right);
  r.bottom = Scaled(bottom);
  return r;
}

const pf::Color16 kBlue{0, 0, 0xFFFF};
const pf::Color16 kRed{0xDDDD, 0, 0};
const pf::Color16 kBlack{0, 0, 0};
const pf::Color16 kWhite{0xFFFF, 0xFFFF, 0xFFFF};
const pf::Color16 kGrey{0x8000, 0x8000, 0x9000};

void DrawTextAt(pf::DrawPort& port, int32_t h, int32_t v, const char* text) {
  port.moveTo(Scaled(h), Scaled(v));
  port.drawText(text);
}

// Creates the window, or shows the existing one in front. FALSE when there is none.
bool OpenLogoWindow() {
  if (LogoWindowPtr_MacEnv != nullptr) {
    LogoWindowPtr_MacEnv->show();
    LogoWindowPtr_MacEnv->bringToFront();
  } else if (!LogoSuppressed_MacEnv) {
    // Suppression only prevents the making of a window; one that exists is shown above regardless.
    // The bounds are 328 by 242 units before scaling.
    pf::WindowSpec spec;
    spec.bounds = LocalRect(140, 102, 468, 344);
    spec.title = "About";
    spec.style = pf::WindowStyle::Plain;
    spec.closeBox = spec.growBox = spec.zoomBox = false;
    spec.visible = true;
    spec.inFront = true;
    LogoWindowPtr_MacEnv = pf::Window::create(spec);
  }
  // Also covers a window that could not be made: the callers then draw nothing.
  LogoShown_MacEnv = LogoWindowPtr_MacEnv != nullptr;
  return LogoShown_MacEnv;
}

// The start-up picture: the long name, the version and a recorded trace as artwork.
void DrawPicture(pf::DrawPort& port) {
  port.normalizePen();
  port.setBackColor(kWhite);
  // Erases the whole window, so the message, the progress mark or the button must be drawn after
  // the picture.
  port.rect(pf::ShapeVerb::Erase, port.bounds());
  port.setTextFont(int16_t(Geneva_Graphics));
  port.setTextFace(0);
  port.setTextSize(FontSize(18));
  port.setForeColor(kBlue);
  DrawTextAt(port, 10, 24, LongName_MacEnv);
  port.setTextSize(FontSize(12));
  port.setForeColor(kRed);
  DrawTextAt(port, 10, 62, Version_MacEnv);
  // A current trace: baseline, a step response and its decay.
  port.setForeColor(kGrey);
  port.setPenSize(2, 2);
  const int32_t base = 150;
  port.moveTo(Scaled(10), Scaled(base));
  port.lineTo(Scaled(80), Scaled(base));
  // The height is 60·e^-t·(1 - e^-8t) with t = (x - 80) / 40. At x = 80 it is 0, so the curve
  // starts where the baseline ends; at x = 120, t is 1 and the height rounds to 22, which puts the
  // point at 128.
  for (int32_t x = 80; x <= 310; x += 2) {
    const double t = (x - 80) / 40.0;
    port.lineTo(Scaled(x), Scaled(base - int32_t(std::lround(60.0 * std::exp(-t) *
                                                               (1.0 - std::exp(-8.0 * t))))));
  }
  port.normalizePen();
  port.setForeColor(kBlack);
  port.rect(pf::ShapeVerb::Frame, LocalRect(4, 80, 324, 190));
}

void DrawMessage(pf::DrawPort& port) {
  port.setBackColor(kWhite);
  // The strip spans the full width of the picture, so a new message also removes the progress mark
  // at its right.
  port.rect(pf::ShapeVerb::Erase, LocalRect(0, 201, 324, 230));
  port.setTextFont(int16_t(Geneva_Graphics));
  port.setTextSize(FontSize(12));
  port.setTextFace(0);
  port.setForeColor(kBlue);
  DrawTextAt(port, 10, 224, logoMessage);
  port.setForeColor(kBlack);
}

// The about box's OK button: a rounded rectangle with a 3-pixel ring 4 units further out.
void DrawButton(pf::DrawPort& port) {
  const pf::Rect button = LocalRect(124, 211, 204, 230);
  port.setBackColor(kWhite);
  // Larger than the ring on every side, so the message strip's text does not show around the
  // button.
  port.rect(pf::ShapeVerb::Erase, LocalRect(112, 199, 216, 242));
  port.setForeColor(kBlack);
  port.normalizePen();
  port.roundRect(pf::ShapeVerb::Frame, button, Scaled(10), Scaled(10));
  port.setPenSize(3, 3);
  port.roundRect(pf::ShapeVerb::Frame, LocalRect(120, 207, 208, 234), Scaled(16), Scaled(16));
  port.normalizePen();
  port.setTextFont(int16_t(Geneva_Graphics));
  port.setTextSize(FontSize(12));
  const int32_t w = port.textWidth("OK");
  const pf::FontMetrics fm = port.fontMetrics();
  // Centres the text by its width, and its baseline by ascent and descent: between 211 and 230
  // with an ascent of 12 and a descent of 3 the baseline is (441 + 9) / 2 = 225.
  port.moveTo((button.left + button.right - w) / 2,
              (button.top + button.bottom + fm.ascent - fm.descent) / 2);
  port.drawText("OK");
}

// Drawing into the window leaves it valid: the image is its own backing store.
void Finish(pf::Window* w) {
  w->validate(w->port().bounds());
  w->flush();
}

// Notes the current drawing port and puts it back at the end of the block, whichever return leaves
// it. Copying is barred, as a copy would put the port back a second time.
class KeepPort {
 public:
  KeepPort() : port_(pf::CurrentPort()) {}
  ~KeepPort() { pf::SetCurrentPort(port_); }
  KeepPort(const KeepPort&) = delete;
  KeepPort& operator=(const KeepPort&) = delete;

 private:
  pf::DrawPort* port_;
};

// ---------------------------------------------------------------- start-up steps

void Step(const char* name) { qm::ReportStartupStep(name); }

void LoadMenuBar() {
  bool ok = pf::MenuExists(kApplicationMenu) ||
            pf::CreateMenu(kApplicationMenu, std::string(ShortName_MacEnv));
  // The item is added only to an empty menu, so a repeated start does not list it twice.
  if (ok && pf::CountMenuItems(kApplicationMenu) == 0) {
    std::string about = "About ";
    about += LongName_MacEnv;
    about += "...";
    pf::AppendMenuItem(kApplicationMenu, about);
  }
  if (!ok) {
    theMenuBar_MacEnv = 0;
    // This call comes back, as it only shows the message and raises the flag; the return keeps the
    // menu bar from being drawn.
    AlertAndExit_MacEnv("Menu resource could not be loaded!");
    return;
  }
  theMenuBar_MacEnv = kMenuBarTemplate;
  // The bar is emptied first, so that it starts with the application menu alone.
  pf::ClearMenuBar();
  pf::InsertMenuInBar(kApplicationMenu);
  pf::DrawMenuBar();
}

void DrainHighLevelEvents() {
  pf::Event ev;
  // Takes the requests that were already waiting at the start. A quit request that no handler took
  // still quits; documents to open reach the command line through their handler.
  while (pf::FetchEvent(pf::EventMaskOf(pf::kEventHighLevel), 1, ev))
    if (!pf::DispatchHighLevelEvent(ev) && ev.message == pf::kQuitRequest) QuitRequest(ev);
}

void BuildVersion() {
  std::string v = LongName_MacEnv;
  v += " ";
  v += kVersionText;
  v += ", ";
  v += kReleaseDate;
  Assign_Strings(Version_MacEnv, 79, v.c_str(), int(v.size()));
}

// Division by zero and overflow must give infinities here, never a trap.
void FloatingPointSelfCheck() {
  // volatile makes the program carry out these operations at run time instead of having them
  // worked out by the compiler. The results are not compared: getting through them without a trap
  // is the test.
  volatile double zero = 0.0, one = 1.0, big = 1.7976931348623157e308;
  volatile double inf = one / zero;
  volatile double square = big * big;
  volatile double product = inf * square;
  (void)product;
}

}  // namespace

// ---------------------------------------------------------------- module body

void Body_MacEnv() {
  if (bodyDone) return;
  // Set before the calls, so that a module body that leads back here returns at once instead of
  // running them again.
  bodyDone = true;
  Body_OrluTypes();
  Body_Alert();
  Body_Buffer();
  Body_EncodeUt();
  Body_LongMath();
  Body_ModSound();
  Body_Program();
  Body_Strings();
  Body_UserQueue();
  Body_ANSIBase();
  Body_Shell();
  Step("Body_MacEnv");
}

// ---------------------------------------------------------------- start-up and shutdown

void Initialize_MacEnv() {
  // All state of this module is set anew, so a second start in the same process does not see what
  // the first one left.
  CombinedNames_MacEnv = false;
  WinToMacScaling_MacEnv = 1.0;
  theWindowPtr_MacEnv = nullptr;
  // Only forgets the window; it is DisposeLogo_MacEnv, called by the shutdown, that destroys it.
  LogoWindowPtr_MacEnv = nullptr;
  QuitProc_MacEnv = Terminate_MacEnv;
  Terminated_MacEnv = false;
  gInBackground_MacEnv = false;
  LogoSuppressed_MacEnv = false;
  LogoShown_MacEnv = false;
  ScreenFactor_MacEnv = WinToMacScaling_MacEnv;
  FontFactor_MacEnv = 1.0;
  AdrNegOne_MacEnv = -1;
  theMenuBar_MacEnv = 0;
  theEvent_MacEnv = pf::Event{};
  Clear_Strings(logoMessage, 79);
  Clear_Strings(Version_MacEnv, 79);
  StartupProc_MacEnv = nullptr;

  InitModule_OrluTypes();
  // A step is reported after its call has come back, so the last name an observer heard is the
  // last step completed.
  Step("InitModule_OrluTypes");
  InitModule_UserQueue();
  Step("InitModule_UserQueue");
  InitModule_Buffer();
  Step("InitModule_Buffer");
  InitModule_Graphics();
  Step("InitModule_Graphics");
  Initialize_IOBase();
  Step("Initialize_IOBase");
  InitModule_EncodeUt();
  Step("InitModule_EncodeUt");
  InitModule_RealTime();
  Step("InitModule_RealTime");
  InitModule_ModMenus();
  Step("InitModule_ModMenus");
  InitModule_TermIO();
  Step("InitModule_TermIO");
  InitModule_LogUtil();
  Step("InitModule_LogUtil");

  // Runs before the menu, the version text and the start-up window, since these show the names
  // that it sets.
  Define_Program();
  Step("Define_Program");

  SetWaitCursor_Mouse();

  // Old handlers go first, so a repeated start does not install the same ones twice.
  pf::RemoveHighLevelHandlers();
  if (!pf::InstallHighLevelHandler(pf::kQuitRequest, QuitRequest) ||
      !pf::InstallHighLevelHandler(pf::kOpenDocuments, OpenDocumentsRequest))
    AlertAndExit_MacEnv("Cannot install high level events!");

  LoadMenuBar();
  // This platform has no toolbox library whose version could be too old.
  DrainHighLevelEvents();
  // Read only after the waiting requests have been taken, as they may add to the command line, and
  // before ShowLogo_MacEnv, which would make the window.
  LogoSuppressed_MacEnv = HoldsNoLogo();
  BuildVersion();

  std::string initializing = "Initializing ";
  initializing += LongName_MacEnv;
  initializing += "...";
  ShowLogo_MacEnv(initializing.c_str(), int(initializing.size()));
  // The digits 1 to 6 replace one another in the window as the start-up goes on; the one on view
  // tells how far it has come.
  MarkLogo_MacEnv('1');

  InitModule_LongMath();
  Step("InitModule_LongMath");
  InitModule_ModSound();
  Step("InitModule_ModSound");
  InitModule_DialogUtils();
  Step("InitModule_DialogUtils");
  InitModule_ScrollBars();
  Step("InitModule_ScrollBars");
  Initialize_Printer();
  Step("Initialize_Printer");
  MarkLogo_MacEnv('2');
  Initialize_FileSelect();
  Step("Initialize_FileSelect");
  MarkLogo_MacEnv('3');
  Initialize_Shell();
  Step("Initialize_Shell");
  MarkLogo_MacEnv('4');
  MarkLogo_MacEnv('5');
  // The standard floating-point environment never traps; the no-value marker relies on it.
  MarkLogo_MacEnv('6');
  FloatingPointSelfCheck();
}

void Shutdown_MacEnv() {
  // The queued work runs first, while the buffers and the other modules it may use are still
  // there.
  ExecuteAfterStack_UserQueue();
  Step("ExecuteAfterStack_UserQueue");
  Off_ModSound();
  Step("Off_ModSound");
  // The console's records live in the buffer pool: its window goes before the pool.
  qm::CloseConsole();
  Shutdown_Buffer();
  Step("Shutdown_Buffer");
  DisposeLogo_MacEnv();
  Step("DisposeLogo_MacEnv");
  Shutdown_FileSelect();
  Step("Shutdown_FileSelect");
}

void Terminate_MacEnv() { Terminated_MacEnv = true; }

void AlertAndExit_MacEnv(const char* message, int high) {
  // Without a message the program ends quietly. With one, the start-up window is hidden first so
  // that it does not cover the alert. Either way control returns to the caller, which must stop
  // its own work.
  if (message != nullptr && high >= 0 && Length_Strings(message, high) > 0) {
    HideLogo_MacEnv();
    Beep_Alert();
    OK_Alert(message, high);
  }
  Terminate_MacEnv();
}

// ---------------------------------------------------------------- command line

bool GetFromCommandLine_MacEnv(char* result, int resultHigh, const char* key, int keyHigh) {
  if (key == nullptr || keyHigh < 0 || Length_Strings(key, keyHigh) == 0) return false;
  // Finds the first place of the key in the raw line; the loop then walks from the start to learn
  // which argument holds that place.
  const int found = SearchCap_Strings(CommandLine_MacEnv, kCommandLineHigh, key, keyHigh, 0);
  if (found < 0) return false;
  // The index just after the key. In "a.txt" with its quotes, the key .txt is found at 2 and ends
  // at 6, which is the closing quote, so a.txt is given.
  const int end = found + Length_Strings(key, keyHigh);
  char token[256];
  int i = 0, j = 0;
  bool quoted = false;
  // Closes the token and copies it out. A null result is allowed: the call then only tells whether
  // the argument is there.
  auto give = [&]() {
    token[j] = 0;
    if (result != nullptr && resultHigh >= 0) Assign_Strings(result, resultHigh, token, 255);
    return true;
  };
  for (;;) {
    const char c = CommandLine_MacEnv[i];
    token[j] = c;
    if (quoted && c == '\\' && i + 1 < kCommandLineHigh && CommandLine_MacEnv[i + 1] != 0) {
      // An escaped character belongs to the argument, whatever it is.
      ++i;
      token[j] = CommandLine_MacEnv[i];
    } else if (c == '"') {
      // A quoted argument counts only when the key is its end; otherwise the quote just switches
      // the state and the walk goes on.
      if (quoted && i == end) return give();
      quoted = !quoted;
      // The common ++j below makes this 0, so the next character starts a new token.
      j = -1;
    } else if (!quoted && (c == ' ' || c == ',')) {
      // Unquoted, the key may also stand earlier in the argument: for run.txt,x the key run ends
      // at 3 and the comma at 7 gives run.txt.
      if (i >= end) return give();
      j = -1;
    } else if (c == 0) {
      if (!quoted && i == end) return give();
      // The line ended inside quotes or without the key at its end, so there is no argument to
      // give.
      return false;
    }
    ++i;
    ++j;
    // Stops before j can leave token or i the command line.
    if (i >= kCommandLineHigh || j >= 255) return false;
  }
}

namespace qm {

void BuildCommandLine(int argc, char** argv) {
  Clear_Strings(CommandLine_MacEnv, kCommandLineHigh);
  refusals.clear();
  // Starts at 1 to pass over the program's own name. The first argument that does not fit ends the
  // list, so no later one is taken in its place. If argument 1 is refused the line begins with ",
  // ", which the readers skip.
  for (int k = 1; k < argc && argv != nullptr && argv[k] != nullptr; ++k)
    if (!AppendQuoted(k == 1 ? "" : ", ", argv[k])) break;
}

bool AppendDocumentToCommandLine(const char* path) {
  if (path == nullptr) return false;
  // No separator goes before the first entry. TRUE also covers a path that was noted as refused
  // for its characters, as AppendQuoted returns it.
  return AppendQuoted(CommandLine_MacEnv[0] != 0 ? "," : "", path);
}

std::vector<CommandLineRefusal> TakeCommandLineRefusals() {
  std::vector<CommandLineRefusal> taken;
  // The swap leaves the list empty, so each refusal is handed out once.
  taken.swap(refusals);
  return taken;
}

void SetStartupObserver(StartupObserver o) { observer = o; }

void ReportStartupStep(const char* step) {
  if (observer != nullptr) observer(step);
}

}  // namespace qm

// ---------------------------------------------------------------- start-up window

void ShowLogo_MacEnv(const char* message, int high) {
  // Taken before the window is opened, so the caller's port returns even when there is no window
  // to draw in.
  KeepPort keep;
  if (!OpenLogoWindow()) return;
  pf::DrawPort& port = LogoWindowPtr_MacEnv->port();
  // Cleared first, so that a null message leaves an empty strip instead of the previous text. The
  // text is kept for UpdateLogo_MacEnv to draw again.
  Clear_Strings(logoMessage, 79);
  if (message != nullptr && high >= 0) Assign_Strings(logoMessage, 79, message, high);
  DrawPicture(port);
  DrawMessage(port);
  Finish(LogoWindowPtr_MacEnv);
}

void MarkLogo_MacEnv(char c) {
  // Never opens the window: with the logo suppressed or hidden, the start-up's marks have no
  // effect.
  if (!LogoShown_MacEnv || LogoWindowPtr_MacEnv == nullptr) return;
  KeepPort keep;
  LogoWindowPtr_MacEnv->bringToFront();
  pf::DrawPort& port = LogoWindowPtr_MacEnv->port();
  port.setTextFont(int16_t(Geneva_Graphics));
  port.setTextSize(FontSize(12));
  port.setTextFace(0);
  port.setForeColor(kBlue);
  port.setBackColor(kWhite);
  port.setTextMode(0);
  // The two blanks at 270 that clear the previous mark.
  port.rect(pf::ShapeVerb::Erase, LocalRect(270, 206, 290, 230));
  const char mark[2] = {c, 0};
  DrawTextAt(port, 274, 224, mark);
  Finish(LogoWindowPtr_MacEnv);
}

// Redraws from the kept names and message. The progress mark is not kept, so it is gone until the
// next MarkLogo_MacEnv.
void UpdateLogo_MacEnv() {
  if (!LogoShown_MacEnv || LogoWindowPtr_MacEnv == nullptr) return;
  KeepPort keep;
  pf::DrawPort& port = LogoWindowPtr_MacEnv->port();
  DrawPicture(port);
  DrawMessage(port);
  Finish(LogoWindowPtr_MacEnv);
}

void HideLogo_MacEnv() {
  // The window itself stays, so that OpenLogoWindow can show it again; DisposeLogo_MacEnv destroys
  // it.
  if (LogoWindowPtr_MacEnv != nullptr) LogoWindowPtr_MacEnv->hide();
  LogoShown_MacEnv = false;
}

void DisposeLogo_MacEnv() {
  if (LogoWindowPtr_MacEnv != nullptr) pf::Window::destroy(LogoWindowPtr_MacEnv);
  LogoWindowPtr_MacEnv = nullptr;
  LogoShown_MacEnv = false;
}

void AboutLogo_MacEnv() {
  ++StubAboutShown_MacEnv;
  // The about box uses the start-up window, so that one is taken down before it is opened with the
  // button in place of the message.
  HideLogo_MacEnv();
  if (!OpenLogoWindow()) return;
  pf::Window* about = LogoWindowPtr_MacEnv;
  const CursorShape savedCursor = GetCursorShape_Mouse();
  {
    // The block ends before the wait, so the caller's port is current again while input is read.
    KeepPort keep;
    DrawPicture(about->port());
    DrawButton(about->port());
    Finish(about);
  }
  Off_ModSound();
  SetArrowCursor_Mouse();
  // Waits out the click that chose the about box, so that it is not taken as the one that closes
  // it.
  WaitButtonUp_Mouse();
  if (pf::ScriptedResponsesActive()) {
    // Nobody is at the screen: the box is recorded and closed as a click on OK would.
    pf::TranscriptEntry e;
    e.kind = pf::PromptKind::Dialog;
    e.title = "About";
    e.texts = {LongName_MacEnv, Version_MacEnv};
    e.buttons = {"OK"};
    e.answer = "OK";
    pf::RecordPrompt(e);
  } else {
    bool done = Console_EditState == nullptr;  // no terminal to read input from
    // A quit asked for while the box is open ends the wait as well.
    while (!done && !Terminated_MacEnv) {
      KeyCode key = 0;
      uint8_t ch = 0;
      Input_ANSITerm(Console_EditState, key, ch);
      // Key codes 2 to 48, 61 and 62 close the box. Code 54 draws it again if it is the active
      // window, 55 closes it only when another window is active, and the rest are ignored.
      if ((key >= 2 && key <= 48) || key == 61 || key == 62) {
        done = true;
      } else if (key == 54) {
        if (ActiveWindow_ANSITerm() == about) {
          KeepPort keep;
          DrawPicture(about->port());
          DrawButton(about->port());
          Finish(about);
        }
      } else if (key == 55) {
        done = ActiveWindow_ANSITerm() != about;
      }
    }
  }
  // Puts back the cursor that was in use before the arrow was set for the box.
  SetCursorShape_Mouse(savedCursor);
  Flush_ANSITerm();
  HideLogo_MacEnv();
}
