#pragma once
// The notebook: the program's running log. It is the window of the console's line store
// (List_Shell) shown through the editor, so every console line lands in it, up to its maximum
// line count with the oldest lines dropped first. This module owns the window's state, its
// "Notebook" menu, saving, merging and clearing, storing the notebook into another file (a data
// file bundle) and loading it back, and the handling of its events in the main loop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ANSIBase.h"
#include "Bytes.h"
#include "IOBase.h"
#include "ModMenus.h"
#include "ModWindow.h"

namespace qm::platform {
class Window;
}
struct TerminalRecord;

extern qm::platform::Window* Window_TermWindow;  // nullptr until installed
extern TerminalRecord* Terminal_TermWindow;
extern MenuHandle Menu_TermWindow;                 // 0 until built
extern bool Visible_TermWindow;
// The notebook is the active window: its cursor shows and the Edit menu serves it.
extern bool InPollLoop_TermWindow;
// Clear the notebook after each successful save.
extern bool ClearingEnabled_TermWindow;
// The file Save writes; empty until the first save or until a data file's notebook was loaded.
extern char FileName_TermWindow[256];

void InitModule_TermWindow();
void Shutdown_TermWindow();

// Builds the notebook window once: hides the console's own window and shows the line store
// in an editor window placed by params.
void Install_TermWindow(const WindowParameters& params, bool visible);
// The "Notebook" menu; the show item and the format item are optional.
void InstallMenu_TermWindow(bool showItem, bool formatItem);
// The Edit menu.
void CreateMenu_TermWindow();
// One event of the notebook's window, as the main loop hands it over.
void ProcessEvent_TermWindow(KeyCode key, uint8_t character, ModifierSet modifiers);
// The line editor's filter while the notebook is set up: events the line editor reads in its
// own loop go through the framework's global event filter.
void FilterGlueProc_TermWindow(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
void DoOpen_TermWindow();
void Close_TermWindow();
void ToFront_TermWindow();
bool IsInFront_TermWindow();
// The line count at deactivation (activation scrolls to the end when lines came meanwhile).
int32_t Deactivate_TermWindow();
void MoveToEnd_TermWindow();
void Update_TermWindow();
// Rewrites the last line in place (progress lines).
void ReplaceLastLine_TermWindow(const char* text, int high);
void EnableEditMenus_TermWindow(bool enable);
void GetWindowParameters_TermWindow(WindowParameters& params);
void SetTitle_TermWindow(const char* title, int high);
void SetDefaultTitle_TermWindow();
int32_t GetLength_TermWindow();
int32_t GetMaxLength_TermWindow();
void SetMaxLength_TermWindow(int32_t lines);
void SetClearEnable_TermWindow(bool enable);
void UpdateMenu_TermWindow();
// Leaves the date-and-time line and an empty line.
void ClearNotebook_TermWindow();
// Save and Save As write the notebook as it is: an empty notebook is an empty file.
bool SaveNotebook_TermWindow();
bool SaveNotebookAs_TermWindow();
// The notebook holds no line (nothing to store with a data set).
bool NotebookEmpty_TermWindow();
// Writes lines first..last, each followed by the line end; FALSE at the first write error.
bool StoreRange_TermWindow(FileHandle& file, int32_t first, int32_t last);
// Writes the whole notebook as one block at position; byteCount gives its length (none for an
// empty notebook).
bool AppendNotebook_TermWindow(FileHandle& file, int32_t position, int32_t& byteCount);
// Replaces the notebook by byteCount bytes read at position; a count of 0 or less empties it
// and gives FALSE without a message, and so does a block that reaches past the file's end (a
// damaged file, which the caller reports).
bool LoadNotebook_TermWindow(FileHandle& file, int32_t position, int32_t byteCount);
// Loads a text file: merging appends it below a "Merged file: " line, otherwise it replaces
// the notebook.
bool Revert_TermWindow(const char* fileName, int high, bool merge);
void Print_TermWindow();
// In layout units (scaled by the screen factor); 0 or less keeps a value.
void SetWindowPos_TermWindow(int32_t top, int32_t left, int32_t height, int32_t width);
void ResetFrontWindowPosition_TermWindow();
void ClipWindow_TermWindow(Rect& rect, int32_t left, int32_t top, int32_t minWidth, int32_t width,
                           int32_t minHeight, int32_t height);

template <std::size_t N> void SetTitle_TermWindow(const char (&title)[N]) {
  SetTitle_TermWindow(title, int(N) - 1);
}
template <std::size_t N> bool Revert_TermWindow(const char (&fileName)[N], bool merge) {
  return Revert_TermWindow(fileName, int(N) - 1, merge);
}
template <std::size_t N> void ReplaceLastLine_TermWindow(const char (&text)[N]) {
  ReplaceLastLine_TermWindow(text, int(N) - 1);
}

namespace qm::notebook {
// Runs the Notebook menu's item procedure of that text (tests and macros).
bool RunMenuItem(const char* text);

// ---- The open data set's notebook ----
// With "Auto Store" the set's notebook is the record of the set's time: every line the
// notebook took while the set was open for modification, behind what the set's notebook held
// before, in the order taken. It only grows: the window's line limit, Clear, "Clear when Saved"
// and the close change only what the window shows, and a line that leaves the window before it
// reached the set's file joins the record as it leaves. The data file controller starts and
// ends the record and stores it into the set's file (each store adds what the file does not
// hold yet) or into a bundle (the whole record).

// A length of a file and the digest (Digest_Bytes) of its bytes up to that length: what the
// set's record of its files keeps of what the set wrote into its notebook file.
struct FileState {
  int64_t length = 0;
  uint64_t digest = DigestStart_Bytes;
  bool operator==(const FileState&) const = default;
};

// What a file holds of the set's notebook, told by the states the set's record names for it:
// Whole where it holds one of them exactly (with `any`: whatever it holds; a file known as the
// set's own otherwise), Begins where it begins with one and holds more or other bytes behind
// it, Other where neither, Missing where no plain file stands there. `bytes`: Whole and Other
// all of the file, Begins the bytes of the state it begins with.
enum class SetFileRead { Whole, Begins, Other, Missing, Unreadable };
SetFileRead ReadSetFile(const std::string& path, const std::vector<FileState>& states, bool any,
                        std::vector<uint8_t>& bytes);

// Replaces the window's lines by the text (bytes as a file holds them; where they hold more
// lines than the window, its newest), recording none of them. FALSE when memory ran out.
bool ShowText(const std::vector<uint8_t>& bytes);

// Starts the set's record with `stored`, what the set's notebook holds already, and the lines
// the window takes from now on; with `carry`, also the lines it took since the last set let go
// of it (a new set's notebook starts with them). `file`: the file that holds `stored` as
// ReadSetFile just read it whole (the record goes on in it); empty where no file does.
// `target`: the file the set's notebook goes on in, which the notebook names from now on.
void BeginRecord(std::vector<uint8_t> stored, const std::string& file, const std::string& target,
                 bool carry);
bool Recording();
// The set's record ends (the set's close, the automatic store switched off). `carryRest`: the
// window's lines not stored yet go into the next set's notebook (a close that could not store
// them; without a record, the lines that would go there still do); otherwise no line the
// window holds now does (a set only read: the lines it showed are no other set's).
void EndRecord(bool carryRest);
// Every line the record took is in its file.
bool RecordStored();
// The whole record, the window's lines it did not take yet taken first (a bundle's item).
const std::vector<uint8_t>& RecordText();

// A store of the record into a file: Nothing where the file holds the whole record (or the
// record is empty: no file is made for it), Append where it holds the record's beginning as
// the notebook wrote it, Create where nothing stands under the name, NotOwn where a file
// stands there that the notebook did not leave as it is (someone else's now: it stays as it
// is). `states`: the file as it is and as the store leaves it (Create: as it leaves it).
enum class StoreKind { Nothing, Append, Create, NotOwn };
struct StorePlan {
  StoreKind kind = StoreKind::Nothing;
  std::vector<FileState> states;
};
StorePlan PlanStore(const std::string& path);
// Stores as planned; the notebook names `path` from then on where it named the record's file.
// FALSE (Result_IOBase says why; errno EEXIST: a file came under the name of a Create) when a
// file call failed.
bool Store(const std::string& path, const StorePlan& plan, bool sync);

// Save (and Save As naming it) of the set's notebook file while the record goes on: stored by
// the data file controller, with its record of the set's files. The default stores the record
// into the file alone, never over a file the notebook did not write.
struct SetNotebookHooks {
  bool (*store)();
};
extern SetNotebookHooks SetNotebook;
void ResetSetNotebook();

// A partner's note: written as a notebook line (going on on further lines where it is longer
// than a line holds), and kept as a note until a set's notebook or a file takes it.
void WriteNote(std::string_view text);
// A readout (Readout(true) .. Readout(false)) rewrites its one line in place while it runs: the
// first ReadoutLine writes it as a console line of its own, each later one rewrites that line;
// where lines were written meanwhile (a recording's results), the line moves behind them, so
// that it stays in view. The line goes into the set's notebook once, as it stands when the
// readout ends.
void Readout(bool running);
void ReadoutLine(std::string_view text);
// Notes that no set's notebook holds, put into a file of their own: `file`, where they went;
// `failure`, the places that could not take them and why ("in \"<folder>\" (<cause>)", joined
// by " nor "). Both empty where there was nothing to store.
struct NotesKept {
  std::string file;
  std::string failure;
  bool Lost() const { return file.empty() && !failure.empty(); }
};
// What the notebook told of such notes since the program started, in order: each sentence as
// the notebook wrote it, and whether it tells notes that no place took (they stay in the
// notebook and go to the next place that can be written).
struct NotesNews {
  std::string text;
  bool lost = false;
};
const std::vector<NotesNews>& KeepingNews();

// The notes that no set's notebook took (written while no set recorded its notebook: before
// an opening, while "Auto Store" is off, while a set is only read, after a close, and the notes
// a close could not store with its set) go into a new "Notebook_<date>" file beside the last
// data file, or where that cannot be written into the program's own folder, and the notebook
// says where (notes stored so before in this run go on in that file while it is as the
// notebook left it). Where no place takes them, the notebook says so and keeps them for the
// next try. Lines of the program's own alone make no file. Called from every road to the
// program's end (the quit question at the screen, a partner's Shutdown before it is answered,
// and the end itself), each time for what came since.
NotesKept StoreLooseNotes();
// The open set's notes that its notebook file does not hold (its store failed: the file or its
// folder cannot be written, the disk is full) go into a file of their own now, placed as
// StoreLooseNotes places them, and the notebook says where, or that no place took them, as a
// line of what the work left out (`where`: the set's file and why it did not take them, as in
// "beside the data file \"k.dat\" in \"k.txt\" (disk full)"). The set's notebook goes on.
NotesKept KeepRecordRest(const std::string& where);

// Whether the file under path is one the notebook wrote or read, as it left it.
bool LeftAsSaved(const std::string& path);
// The notebook names no file of a data set any more (the set's close; a set opened read-only):
// a save goes under a free "Notebook_<date>" name in `folder` (ending in '/'), told.
void LetGoOfFile(const std::string& folder);
}  // namespace qm::notebook
