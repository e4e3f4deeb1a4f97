// frame/MacEnv.h
// The program's environment, read everywhere: names and version, the command line, the scale
// factors, the terminated flag, the quit and start procedures, the start-up window ("logo")
// and the about box. Initialize_MacEnv brings the base modules up in their fixed order;
// Shutdown_MacEnv runs the after-procedures and releases what the frame holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Events.h"
#include "OrluTypes.h"

namespace qm::platform {
class Window;
}

// Procedures without arguments (quit procedure, menu item procedures).
using Proc_MacEnv = void (*)();
// The application's start procedure; it runs the whole application and returns at its end.
using StartupProc_MacEnvType = bool (*)();

// The start arguments, each between double quotes with ", " between them, followed by the
// paths of documents opened through the desktop (`,"path"`). Inside the quotes a double quote
// or a backslash of the text is written with a backslash before it.
extern char CommandLine_MacEnv[1024];
// TRUE once the program is to end; it never goes back to FALSE during a run.
extern bool Terminated_MacEnv;
// Run by the desktop's quit request; Terminate_MacEnv until the File menu installs its own.
extern Proc_MacEnv QuitProc_MacEnv;
extern StartupProc_MacEnvType StartupProc_MacEnv;
extern char ShortName_MacEnv[40];
extern char LongName_MacEnv[40];
extern CharCode4 Creator_MacEnv;
// Long name, version and release date ("Quellmar v0.1.0, 12-Dec-2026").
extern char Version_MacEnv[80];
// Multiplies window places and sizes given in layout units; 1.0 unless window scaling is on.
extern double ScreenFactor_MacEnv;
// Multiplies font sizes.
extern double FontFactor_MacEnv;
// The layout scale of the configuration; 1.0 at start-up.
extern double WinToMacScaling_MacEnv;
// The placement "in front of all windows" that window makers pass along.
extern intptr_t AdrNegOne_MacEnv;
// Every menu item name begins with its menu's name ("CombinedNames.On").
extern bool CombinedNames_MacEnv;
// TRUE while the program is not the front process (the event fetch keeps it).
extern bool gInBackground_MacEnv;
// The event being handled by the program's loop (mouse readers look at its position).
extern qm::platform::Event theEvent_MacEnv;
// The number of the menu-bar template in use (129); 0 while no menu bar is set.
extern int16_t theMenuBar_MacEnv;
// The console window; nullptr until the console exists.
extern qm::platform::Window* theWindowPtr_MacEnv;
// The start-up window; nullptr when there is none.
extern qm::platform::Window* LogoWindowPtr_MacEnv;
extern bool LogoShown_MacEnv;
// The command line holds the argument "-NOLOGO": neither start-up window nor about box.
extern bool LogoSuppressed_MacEnv;
// How often the about box was asked for (menu tests read it).
extern int StubAboutShown_MacEnv;

void Body_MacEnv();
// The start-up sequence: base modules in their fixed order, the program definition, the
// desktop's quit and open-documents handlers, the menu bar, the start-up window, the console.
void Initialize_MacEnv();
// After-procedures (last installed first), tone off, buffer pool released, start-up window
// closed, file dialogs released.
void Shutdown_MacEnv();
void Terminate_MacEnv();
// Shows the message (when not empty) with a beep and sets the terminated flag; returns to its
// caller, and the start-up goes on to its end so that shutdown runs as usual.
void AlertAndExit_MacEnv(const char* message, int high);
template <std::size_t N> void AlertAndExit_MacEnv(const char (&message)[N]) {
  AlertAndExit_MacEnv(message, int(N) - 1);
}

// The argument of the command line that the key ends (a quoted argument, or an unquoted one
// followed by a blank, a comma or the end); the key is found ignoring the case of a-z.
// FALSE (result unchanged) when the key is not in the command line or ends no argument.
bool GetFromCommandLine_MacEnv(char* result, int resultHigh, const char* key, int keyHigh);
template <std::size_t N, std::size_t M>
bool GetFromCommandLine_MacEnv(char (&result)[N], const char (&key)[M]) {
  return GetFromCommandLine_MacEnv(result, int(N) - 1, key, int(M) - 1);
}

// The start-up window.
void ShowLogo_MacEnv(const char* message, int high);
template <std::size_t N> void ShowLogo_MacEnv(const char (&message)[N]) {
  ShowLogo_MacEnv(message, int(N) - 1);
}
void MarkLogo_MacEnv(char c);
void UpdateLogo_MacEnv();
void HideLogo_MacEnv();
void DisposeLogo_MacEnv();
// The about box: the start-up picture with an OK button, closed by a key or a click.
void AboutLogo_MacEnv();

namespace qm {

// Builds CommandLine_MacEnv from the process arguments 1 .. argc-1. Arguments that no longer
// fit into the 1023 characters are left out whole, never cut.
void BuildCommandLine(int argc, char** argv);
// Appends a document path as the desktop's open-documents request does; FALSE (nothing
// appended) when it does not fit.
bool AppendDocumentToCommandLine(const char* path);
// Arguments and documents are UTF-8 text, as names on the disk are, and are read into the
// program's 8-bit text; one holding a character that text has no form for is left out of the
// command line, and kept (as given, UTF-8) with the cause until the start takes it to tell.
struct CommandLineRefusal {
  std::string argument;
  std::string cause;
};
std::vector<CommandLineRefusal> TakeCommandLineRefusals();

// Start-up observation for tests: every base-module initialisation, module body, shutdown step
// and the console loop's start report their name here when an observer is set.
using StartupObserver = void (*)(const char* step);
void SetStartupObserver(StartupObserver observer);
void ReportStartupStep(const char* step);

}  // namespace qm
