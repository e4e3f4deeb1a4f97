// display/TreeProcs.h
// The replay operations on the data tree of the open data file: the module state, the replay
// selection kept in the tree set (TreeHandle: CurrRoot .. CurrStim, CurrLevel, the shown level
// LastDisplayKind, the anchor SelectionAnchor and the current node SelectionTarget), and the
// replay display: showing a selected root, group, series, sweep or trace in the oscilloscope
// while the analysis evaluates each sweep, and showing each sweep as soon as it was acquired.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "IOBase.h"
#include "ModDialog.h"

struct TreeHandle;
struct TraceRecord;

// A display walk of this module is running; a second one is refused.
extern bool Replaying_TreeProcs;
// Pattern typed into "NameString" for marking by name.
extern char LabelToMark_TreeProcs[32];

// ---- lifecycle and window forwarding ------------------------------------------------------------
bool Initialize_TreeProcs();
// Sets the module state to its initial values, then initialises the Replay window's module.
void InitModules_TreeProcs();
// Frees the trees and files of the open data file's tree set, then shuts the window.
void Shutdown_TreeProcs();
void BringToFront_TreeProcs();
void ShowWindow_TreeProcs();
void FileOpenedOrMerged_TreeProcs();
void FileClosed_TreeProcs();
// Reads (read TRUE) or scales the Replay window's place in the settings.
void ScaleDialogPos_TreeProcs(bool read);
// Redraws the tree view from the data tree, then the target views.
void UpdateTreeWindow_TreeProcs();
// The parameters window, the oscilloscope title and the vavar-generator replay view follow the
// selection; nothing while a test mode runs.
void UpdateParameters_TreeProcs();

// ---- selection ------------------------------------------------------------------------------------
// Fills the replay selection from the node and makes it the tree view's selection (clearing
// the view first when clear is TRUE).
void NewSelection_TreeProcs(void* node, bool clear);
namespace qm {
// The node becomes the replay selection at its own level whatever levels the Replay window
// shows (the whole file while it shows groups to traces), until a step in the window or a new
// selection moves it; a partner's target is selected so.
void SelectAtItsLevel(void* node);
}  // namespace qm
// Moves the selection down to the "Tracing" level.
void MoveTreeLevel_TreeProcs();
// Moves the selection up once per level from level to the "Tracing" level; undoes
// MoveTreeLevel_TreeProcs called at that level.
void MoveLeft_TreeProcs(int32_t level);
// Lets the tree view follow a walk that reached node (child of parent) at level.
void MoveSelection_TreeProcs(void* parent, void* node, int32_t level);
// Redraws the tree view from its anchor showing the current node; TRUE.
bool ResetSelection_TreeProcs();

// ---- display ------------------------------------------------------------------------------------
// Shows the selected target at its level; FALSE when refused, stopped or failed. advance FALSE
// keeps the analysis from counting the sweep as a new point.
bool ShowAndAnalyze_TreeProcs(bool analyse, bool advance);
bool ShowSelection_TreeProcs(bool analyse);
// Shows and analyses the selection; a menu and button procedure.
void ShowTarget_TreeProcs();
bool DisplaySweep_TreeProcs(void* group, void* series, void* sweep);
// Every sweep of the series in turn (flag has no effect); FALSE when stopped or failed.
bool DisplaySeries_TreeProcs(void* group, void* series, bool flag);
// The sweep just acquired: erases or overlays, draws and hands it to the online analysis.
bool DisplayOnlineSweep_TreeProcs(void* group, void* series, void* sweep, bool advance);

// ---- texts, labels, marking by name, tree listing -------------------------------------------------
// Edits (or, when the texts may not change, shows) the text of the selected root, group or series.
void TreeText_TreeProcs();
// TRUE when an edit was confirmed; the root text changes only in a writable data file.
bool SetRootText_TreeProcs(void* root);
bool SetGroupText_TreeProcs(void* group);
bool SetSeriesComment_TreeProcs(void* series);
// Edits or shows the label of the selected group, series, sweep or trace (flag unused).
void TreeLabel_TreeProcs(int32_t flag);
// The sweep of the replay selection takes the label (32 characters) and the views follow;
// nothing without a selected sweep, refused with a console line when the file is read only.
void LabelSelectedSweep_TreeProcs(const char* text, int high);
// TRUE when the replay selection's sweep is the last sweep of its series.
bool SelectedSweepIsLast_TreeProcs();
// Marks the nodes under the selection whose label matches LabelToMark_TreeProcs.
void MarkByName_TreeProcs();
// The whole tree listed to the clipboard (Option held: the copy options instead).
void ToClipboard_TreeProcs();

namespace qm {
// A label against a marking pattern: without '*' equal ignoring the case of a..z; "*rest" ends
// with rest, "rest*" begins with it, "*rest*" contains it (case-sensitive); '*' alone: nothing.
bool LabelMatches(std::string_view label, std::string_view pattern);
// The lines of the tree listing: the data file's path, one line per group, series, sweep and
// trace, and a closing empty line.
std::vector<std::string> TreeListing(TreeHandle& t);
}  // namespace qm

// A node of the data tree by its numbers, found again after the tree changed.
struct ReplayAnchor {
  int32_t Level;        // 0 root .. 4 trace; -1 no node
  int32_t GroupNumber;
  int32_t SeriesNumber;
  int32_t SweepNumber;
  int32_t TraceID;
  int32_t NextTraceID;  // ID of the trace after the anchored one in its sweep; 0 for the last
};

// ---- operations on the selected target --------------------------------------------------------
// Deletes the selected target (or, marked-only, the marked traces under it) after asking.
void DeleteIt_TreeProcs();
// Deletes the current node without asking and puts the selection on the nearest survivor.
void DeleteTarget_TreeProcs();
void ZeroOffset_TreeProcs();
void AverageSweep_TreeProcs();
void AverageSeries_TreeProcs();
void Duplicate_TreeProcs();
// Compresses the marked traces in place by averaging groups of points.
void Compress_TreeProcs();
// Gathers the sweeps of consecutive one-sweep series into the first of them.
void Collapse_TreeProcs();
// Writes a deconvolved copy of the selected series (scanning extension).
void DeconvoluteSeries_TreeProcs();
// TRUE when the target or a node below it is marked; else writes why to the console.
bool TargetHasMarks_TreeProcs();
// Imports into or exports the selected trace: 1 ASCII, 2 binary, 3 Igor wave, 4 stimulus template.
void ImportTrace_TreeProcs(int32_t kind);
void ExportTrace_TreeProcs(int32_t kind);
// Read the named file into the trace's stored samples; messages are modal alerts when
// interactive, else console alert lines. Nothing is stored unless all the trace's points were read.
bool ImportTraceFromASCIIFile_TreeProcs(const char* name, TraceRecord* trace, bool interactive);
bool ImportTraceFromBinaryFile_TreeProcs(const char* name, TraceRecord* trace, bool interactive);
bool ImportTraceFromWave_TreeProcs(const char* name, TraceRecord* trace, bool interactive);

namespace qm {
enum class TraceFileRead : uint8_t { Ok, TooFew, Conversion, ReadError };
// One number (with an SI prefix letter) per line of at most 225 characters, lines ended by CR,
// LF, CR LF or NUL; count values into out, further lines unread. line: the line that failed.
TraceFileRead ReadAsciiTrace(FileHandle& file, float* out, int32_t count, int32_t& line);
// count 4-byte reals in this machine's byte order.
TraceFileRead ReadBinaryTrace(FileHandle& file, float* out, int32_t count);
}  // namespace qm
