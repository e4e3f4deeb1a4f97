// data/FileIO.h
// The one file chooser of the program with its extension and name rules, automatic file
// names from a name descriptor, and the small path helpers shared by the file layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TermWindow.h"

#include "Tree.h"
#include "TreeTools.h"

namespace qm::platform {
struct PathInfo;
}

// Decides whether the configuration is locked: exactly when the user has read-only rights.
void SetupReadOnly_FileIO();

// 0 new file, 1 existing file, 2 new data file (automatic name allowed), 3 existing file for
// merging, 4 existing data file for modification, 5 and above existing file read-only.
using FileSelectMode = uint8_t;

namespace qm {
struct FileWriter;
}
// writer: a new file (mode 0) of a writer of the user's files (qm::FileWriter, OpenSet.h). The
// chosen name is refused as qm::WriterPlaceAllowed refuses (reported there) before anything
// is asked about an existing file of that name, so that nobody agrees to replace a file that
// is not to be replaced.
bool SelectFile_FileIO(char* path, int high, const char* prompt, const char* extension,
                       FileSelectMode mode, bool keepFolder, const qm::FileWriter* writer = nullptr);
bool DoSelectFile_64(char* path, int high, const char* prompt, const char* extension,
                     FileSelectMode mode, bool glp, bool keepFolder,
                     const qm::FileWriter* writer = nullptr);
void GetFullPath_FileIO(char* path, int high);
bool IsHidden_FileIO(const char* path, bool adminsSeeThrough);
void WriteFileName_FileIO(const char* path);
void AlertOK_FileIO(const char* text, bool modalForm);
bool GetAutoName_FileIO(char* name, int high, const char* userName, const char* descriptor,
                        int descriptorHigh, int32_t counter, bool allowName, bool& indexUsed,
                        bool& tooLong);
bool MakeAutoName_FileIO(char* path, int high, const char* folder, const char* extension,
                         const char* descriptor, int descriptorHigh, bool acceptExisting,
                         bool allowName);
// An automatic path for a new data file from the settings' name descriptor.
bool DoAutoName_55(char* path, int high);

template <std::size_t N>
bool SelectFile_FileIO(char (&path)[N], const char* prompt, const char* extension,
                       FileSelectMode mode, bool keepFolder,
                       const qm::FileWriter* writer = nullptr) {
  return SelectFile_FileIO(path, int(N) - 1, prompt, extension, mode, keepFolder, writer);
}

namespace qm {
// The clock of automatic names (ProgramTime); tests fix it.
using AutoNameClock = double (*)();
extern AutoNameClock AutoNameClock_FileIO;
}  // namespace qm

// ---- the data-file controller: opening, loading, storing, removing, closing ----------------

struct DataFileHeader;

// Opens the set of the settings' data file, or of the name asked for: TRUE when it is open. A
// file that is refused, or fails to open, leaves the program as it was: the set open before
// stays open (or is opened again as it was, when the failure came after its close), without one
// there is no set, and a fresh start's program has no trees again.
bool OpenFiles_FileIO(bool noAccessTest, bool askName, FileSelectMode mode, bool analysisAllowed);
void DoNew_FileIO();
void DoOpenModify_FileIO();
void DoOpenReadOnly_FileIO();
// TRUE when files may be opened, closed or merged now: no series executing and no operation
// running, or the program is ending (run request terminate).
bool FileAccessAllowed_FileIO();
bool CheckTreeVersions_FileIO(const char* path, bool& oldFormat, bool writable);
int32_t ReadVersion_FileIO(const char* path, bool fallback16);
void LoadNotebook_FileIO();

bool Storing_FileIO();
bool PulsedTreeIsEmpty_FileIO();
// The open set holds nothing of its own: no sweep, no marker, and it was not kept for an edit
// before its first sweep. Only such a set is left unstored, and removed at its close.
bool SetHoldsNothing_FileIO();
namespace qm {
// The open set is kept although its data tree lists no sweep: an edit or a marker stored before
// its first sweep, or an opening that found the set stored so. Its close stores it; it stays.
bool KeptWithoutSweeps_FileIO();
void SetKeptWithoutSweeps_FileIO(bool kept);
}  // namespace qm
// FALSE when the sweep's records could not be written to the tree files (a sync that failed,
// of the samples or of a tree file, holds them back and the next store writes them whole).
bool AppendSweep_FileIO(void* group, void* series, void* sweep, bool overwriteSeries);
namespace qm {
// AppendSweep_FileIO in steps, so that a finished sweep is in the tree files before the next
// one starts while the waits for the disk come after that start and overlap the program's work
// on the next sweep. The syncs are made by a sync worker (a thread that lives from the first
// such sweep of a series to EndAppendSyncs_FileIO at the series' end, or the set's close), one
// after the other in the order they are handed over. AppendSweepUnsynced_FileIO hands the sync of the sweep's samples over, waits for the
// tree files' syncs of the sweep before (see below) and writes the records (FALSE when they
// could not be); StartAppendSyncs_FileIO hands over the syncs of the tree files that took them,
// made only once the samples are on the disk, and returns at once. FinishAppendSyncs_FileIO
// waits for every sync handed over and takes in how they went, in the calling thread: a failed
// sync is told, and the trees are stored whole by the next store, as after AppendSweep_FileIO;
// once tree files are on the disk the listeners hear DataFileNews::Updated, and only then: a
// failed sync of the samples or of a tree file is heard as DataFileNews::NotStored, with its
// error. A sweep is told stored only by a name that holds it: when the data file's path no
// longer leads to the open file (it was removed, renamed or replaced), nothing more is told
// stored by it, and at the next append (or EndAppendSyncs_FileIO) the set is kept under a name
// of its own (KeepSetUnderOwnName_FileIO) and its trees are stored whole there.
// AppendSyncsDone_FileIO takes in those that are done already (FALSE while any runs). Every
// append, store, edit or removal of the set's trees, and its close, waits for the tree files'
// syncs first, so no tree file is written while its sync is under way (which could take new
// records to the disk ahead of their samples); a later AppendSweep_FileIO or a close syncs
// records still waiting. EndAppendSyncs_FileIO hands over, waits for and takes in what is
// still to come, and ends the worker.
bool AppendSweepUnsynced_FileIO(void* group, void* series, void* sweep);
void StartAppendSyncs_FileIO();
void FinishAppendSyncs_FileIO();
bool AppendSyncsDone_FileIO();
void EndAppendSyncs_FileIO();
}  // namespace qm
namespace qm {
// A sweep whose samples reach the data file while it records (a long or continuous sweep) is in
// the tree files while it records, so that a stop of the program (a crash, a kill) keeps it as
// far as its samples had reached the disk, not only the sweeps before it.
// StoreRecordingSweep_FileIO writes its records as they stand, with each trace's points those
// written so far (the caller sets them for the call): the samples are synced first; the first
// time the sweep is appended as AppendSweep_FileIO appends a finished one (with its series,
// stimulation and amplifier state where they are new; a set's first series stores every tree),
// named first in the set's record as recording, so that the next opening tells that it was cut;
// later its records are written again in place, and the data tree's file synced. FALSE when they
// could not be written now: the next call, or the sweep's own store at its end, writes them.
bool StoreRecordingSweep_FileIO(void* group, void* series, void* sweep);
// The sweep StoreRecordingSweep_FileIO put into the tree files has ended. kept: its final
// records are written in place (AppendSweep_FileIO; FALSE when that failed, and the record
// still names it until a store of the trees writes them); otherwise the tree files no longer
// list it (nor a series that would be left without a sweep), or are removed where the set then
// holds nothing. The set's record no longer names it.
bool RecordingSweepEnded_FileIO(void* group, void* series, void* sweep, bool kept);
// The sweep that is in the tree files while it records, or nil.
void* RecordingSweep_FileIO();
// The set's record names the sweep that the tree files hold while it records (`line`: its
// group, series and sweep number and its first trace's data offset), or none (empty): written
// and synced at once. FALSE when the record could not be written.
bool NameRecordingSweep_FileIO(const std::string& line);
// What the set's record named as recording when the set was opened (empty: nothing).
std::string RecordedRecordingSweep_FileIO();
}  // namespace qm
bool CheckAppend_FileIO(void* group, void* series, char (&message)[128]);
void ReplaceTrace_FileIO(void* node);
bool Remove_FileIO(void* node, bool keepGroup, bool resetWritePosition);
bool RemoveSweep_FileIO(void* root, void*& group, void*& series, void*& sweep, void*& stimulation,
                        bool keepGroup);
void RemoveNonStored_FileIO(void* group, bool& selectionChanged, bool keepGroup);

void CloseFiles_FileIO(bool store);
void DoClose_FileIO();
void Shutdown_FileIO();
void DoUpdate_FileIO();
bool DoStoreTreeFiles_73(bool bundle);
namespace qm {
// Stores of the open set's trees that failed since the program started (each failed
// DoStoreTreeFiles_73 counts once): what was done before such a store is in memory only.
int64_t FailedTreeStores_FileIO();
// Writes every tree of the open set, synced, under its ready name (ReadyTreePath), the data
// tree last as ".pu1", for a switch to a rebuilt data file; the trees count as not stored.
// FALSE (told, nothing left behind) when a tree could not be written.
bool StoreTreesReady_FileIO();
// When the file at the data file's path is no longer the open one (another file was renamed
// over it, or it was removed), the open file, which holds everything recorded, is copied to a
// name of its own beside it ("<name>-kept-<n>.dat", or its old name when that is free), the
// set goes on there, and the user is told where (the listeners hear DataFileNews::Moved; while
// a series records, the notebook alone tells the user). Its trees count as not stored, for the
// next store to write whole; its tree files under the old name go, unless the name is its own
// again, where they pair with the copy until that store replaces them. Called before anything
// is written or renamed by the set's name. FALSE (told) when it could not be kept: nothing
// may then be stored by the name, and the store that asked fails with that cause.
bool KeepSetUnderOwnName_FileIO();
// Whether the names of the open writable set still lead to its files: the data file and every
// tree file it has open. Where one was removed, renamed or replaced, the set is kept whole at
// once: under a name of its own where the data file went (KeepSetUnderOwnName_FileIO), and its
// trees are stored whole under their names, with every record in memory (`kept`), so that
// nothing is told stored or done by a name that does not hold it. A file that took a tree
// file's name is kept aside by that store (told). `recording`: the sweep (or series) being
// recorded, which a long sweep names while it runs; its records are left out of that store and
// go with its own at its end. Without it, while a series records, nothing is kept now: the
// series' next sweep keeps the set, and the call answers FALSE with the cause. FALSE (told,
// `cause`) also when the set could not be kept.
bool KeepSetWhole_FileIO(bool& kept, std::string* cause = nullptr, void* recording = nullptr);
// The files under the set's names beside its data file (".pul" .. ".txt", ".ana", ".own") are
// the set's own only where the set knows them as such: files it wrote there or read there as
// parts of its own, known by what they are on the disk (volume and file number, held open
// while the set knows them), not by their names. Before the set writes over, renames or
// deletes a file under one of its names, it checks that the file is still its own. Any other
// file under its names is a stray (another set's tree, a sequence pool, notes named like the
// set, present at the opening or written later): the set never writes over it or deletes it.
// Before its trees are written as files of their own, each stray under a name the set writes
// there is renamed aside to "<name>-kept-<n><extension>" and the user told where (a notebook
// notice); a file the program holds (a pool, the log, ...) is never moved, and a set that would
// have to write under its name is not opened for writing. A stray takes its name back once the
// set's own files left it: at the close, every one beside a bundle or a deleted set, those
// under names the set did not write beside a set of separate files (which then knows it as a
// stray and does not read it as a part). What a stop of the program would make it forget is
// kept in the set's record "<name>.own", written and synced before the renames and headers it
// speaks of, and acted on at the set's next opening (qm::OpenSetRecord_FileIO).
// An opening starts: nothing known, no stray.
void ForgetSetFiles_FileIO();
// The set reads its file of this extension as a part of its own (also later, the notebook).
void TakeSetFile_FileIO(const char* extension);
// The set wrote its file of this extension: the file it put under the name is its own (nothing
// there: none; a file that came there since, or that the set wrote nothing over, is not).
void SetFileWritten_FileIO(const char* extension);
// The set wrote its file of this extension under another name (`writtenAt`, a ready tree), from
// where it takes the set's name: there it is the set's own.
void SetFileReady_FileIO(const char* extension, const std::string& writtenAt);
// Whether the file under the set's name `path` is one the set knows as its own.
bool OwnSetFile_FileIO(const std::string& path);
// ... and still holds the bytes the set wrote or read there (a file the set writes whole, such
// as the notebook, that someone wrote into since is no longer the set's to delete).
bool OwnSetFileAsWritten_FileIO(const std::string& path);
// The set removed its own file under `path`.
void SetFileRemoved_FileIO(const std::string& path);
// Whether a stray the set knows stands under `path`: not to be read as a part of the set.
bool StrayAt_FileIO(const std::string& path);
// The set went on under another name: the strays beside the old one are not its concern.
void ForgetStraysInPlace_FileIO();
// Frees the name of a file of the program's own work beside a set (an unfinished store's ready
// tree, a rebuild's copy, a data file set aside for a switch) for the work to come: the set's
// own file there (one it wrote, known by what it is) or an empty plain file goes; any other is
// not a leftover of this set, and is kept under a name of its own, the user told. FALSE (told)
// when a file other than one of the set's own still stands under the name; a file of the set's
// own that could not be deleted is cut to nothing, which the work takes for none.
bool DropWorkFile_FileIO(const std::string& path);
// Puts the file at `osFrom` (the operating system's path of a file of the program's own work
// beside the set: a replace's temporary file, a ready tree) under `to`, a name of a set (one of
// its files or a ready tree's name), and over nothing but the set's own file there. Every file
// put under a set's name goes through here. Where the name is free, a no-replace rename takes
// it; else the file is exchanged with what stands there in one step, and what that displaced
// is looked at: the set's own file goes, any other is kept whole under a free
// "<name>-kept-<n>" name (told, and given its name back where the set leaves it). On a file
// system that cannot exchange names, what stands there is moved aside first (the reason
// written to the log). FALSE (errno) when the file could not be put in place; it then stands
// where it was. The file put there is the one the set's later claims (SetFileWritten_FileIO)
// know as its own.
bool PlaceSetFile_FileIO(const std::string& osFrom, const std::string& to);
// Puts a rebuilt copy of the set's data file (at `osFrom`) under the data file's name `dat`,
// over nothing but the file the set had open there (`setsOwn`, as the descriptor saw it): a
// file that took the name meanwhile is kept whole under a "<name>-kept-<n>.dat" name, told.
// FALSE (errno) when the copy could not be put in place; it then stands where it was.
bool PlaceSetDataFile_FileIO(const std::string& osFrom, const std::string& dat,
                             const platform::PathInfo& setsOwn);
// Removes the set's own file under `path` (a name of the set's), as the set wrote it where
// `asWritten`: the name is moved aside in one step and what the move took is looked at there,
// so a file put under the name since the set's last look (an editor's save by rename, a
// partner's file) is never removed: it gets its name back, or stays whole under a free
// "<name>-kept-<n>" name, told, where the name was taken again meanwhile. TRUE when the set's
// own file is gone.
bool RemoveSetFile_FileIO(const std::string& path, bool asWritten);
// The placement of every replace (qm::ReplacePlacement): the names of the open writable set
// through PlaceSetFile_FileIO, other names not guarded (-1).
int PlaceReplacedSetFile_FileIO(const std::string& osFrom, const std::string& osTarget);
// A base path beside `base` under which no file of a set or of its work stands:
// "<base>-kept-<n>".
std::string FreeSetBase_FileIO(const std::string& base);
// Once the set's parts were read: every file under the set's names beside `base` that the set
// does not know as its own is a stray, unless it is an empty plain file or a folder. known: the
// set is sure of it (beside a bundle or a new set), so that it is never read as a part later
// (a file beside a set of separate files that the set did not read, its notebook while the
// notebook is not stored with it, is read when the set comes to read it).
void FindStrayFiles_FileIO(const std::string& base, bool known = false);
// A new set at `base`: plain files under its names that hold nothing (what a store that could
// not delete a file left) go.
void DropEmptyLeftovers_FileIO(const std::string& base);
// Why the set cannot be opened for writing: a stray the program holds stands where the set
// writes a file of its own; empty when none does.
std::string HeldStrayRefusal_FileIO();
// The same for a new set at `base` (every file under its names is a stray then).
std::string NewSetNameRefusal_FileIO(const std::string& base);
// Renames aside every stray under a name the set writes as a file of its own (told); FALSE
// (told) when one could not be.
bool KeepStrayFilesAside_FileIO();
// A bundle that could not be taken apart: the separate files of the set's own that the attempt
// wrote (under their names or their ready names) of the extensions `bundled`, copies of what
// the bundle holds, go (ready files first, the data tree's first of them).
void DropBundledCopies_FileIO(const std::vector<std::string>& bundled);
// Gives the strays kept aside their names back where the names are free: all (the set is a
// bundle or gone), else those not under the data or stimulus tree's names. Told in the notebook.
void PutStrayFilesBack_FileIO(bool all);
// The extensions of the parts a bundle's header names as items of its own (".pul", ".txt", ...).
std::vector<std::string> BundledExtensions_FileIO(const DataFileHeader& header);
// Writes the set's record as things stand (removes it when there is nothing to record), with
// the set's own separate files of the extensions `bundled`, which a bundle whose header names
// them as items replaces. mayCreate: a record may be made where none stands (else only one
// there is kept up to date). FALSE when it could not be written.
bool WriteSetRecord_FileIO(const std::vector<std::string>& bundled = {}, bool mayCreate = true);
// At the opening of the set at `base`, before its parts are read: reads its record, when it
// has one, and knows the strays it names. act (an opening for modification): the set's own
// separate files that the bundle replaced (`bundled`: the extensions its header names; empty
// for a set of separate files) go, strays kept aside take their names back where they can, and
// the record is kept as the set's own. Without act nothing on the disk changes.
void OpenSetRecord_FileIO(const std::string& base, bool bundle,
                          const std::vector<std::string>& bundled, bool act);
// While the files of another set are read on trial (to know whether its opening would be
// refused, before the set open now is closed for it), what the open set knows of its own files
// and of its strays is set aside; it comes back whole at the end of the scope, and what the
// trial learnt is forgotten.
class SetFilesAside_FileIO {
 public:
  SetFilesAside_FileIO();
  ~SetFilesAside_FileIO();
  SetFilesAside_FileIO(const SetFilesAside_FileIO&) = delete;
  SetFilesAside_FileIO& operator=(const SetFilesAside_FileIO&) = delete;
};
// The set's notebook file beside its data file: "<name>.txt", or the file the set's notebook
// went on in under a free name ("<name>-notebook-<n>.txt") where someone wrote into the set's
// notebook file while the set was open (also as the set's record tells a later opening).
std::string SetNotebookPath_FileIO(const std::string& base);
// The notebook stored the set's notebook into its file at `path`: the set's own as it is now.
void NotebookStored_FileIO(const std::string& path);
// The set's notebook went on in the file at `path` (written there by the notebook): the set's
// own notebook file from now on.
void NotebookMoved_FileIO(const std::string& path);
// The file the set's record names as the set's notebook file, with what the set wrote into it
// (qm::notebook::ReadSetFile tells whether it still holds that): `recorded` FALSE where the
// record names none (no record, or one of a set that never stored its notebook beside it):
// then "<name>.txt" where it stands and is no stray the record names, which the set cannot show
// to be its own. `any`: a file the set knows as its own otherwise (the record of an earlier
// version names it by volume and file number, in place). `file` empty: no file to look at.
struct SetNotebookFile {
  std::string file;
  std::vector<qm::notebook::FileState> states;
  bool recorded = false, any = false;
};
SetNotebookFile RecordedNotebook_FileIO(const std::string& base);
// The file the record names holds the set's notebook as the set wrote it (`state`): the set's
// notebook file, in which it goes on.
void NotebookFound_FileIO(const std::string& file, const qm::notebook::FileState& state);
// The set is to write its notebook into `file` (written or made by the notebook), which then
// holds one of `states` (as it is and as the write leaves it): the set's record says so on the
// disk first (synced with `sync`), so that a stop at any moment leaves the file known by what
// it holds. FALSE when the record could not be written (told).
bool NotebookWriting_FileIO(const std::string& file,
                            const std::vector<qm::notebook::FileState>& states, bool sync);
// Stores the open set's notebook into its file (Notebook Save while the set is open): what the
// file does not hold yet is added. FALSE when it was not stored (told).
bool StoreSetNotebook_FileIO();
// Before the program's end is decided (the quit question): the open set's notes are stored
// into its notebook file, and those it cannot take into a file of their own now (told). What
// no place took ("in \"<folder>\" (<cause>)" ...), for the question; empty when every note has
// a place (or no set records its notebook).
std::string KeepSetNotesForTheEnd_FileIO();
// Why the last close could not store the set it closed (what the user was told: the disk full,
// the file); empty when it stored it or had nothing to store.
const std::string& CloseFailure_FileIO();
}  // namespace qm
void StoreAnalysisTree_FileIO();
bool StoreTree_FileIO(const char* path, TreePtr& tree, const char* extension);

namespace qm {
// What the data file controller tells the rest of the program. The windows, the remote channel
// and the analysis register a listener when they initialise; the controller tells every
// listener, in the order registered, and names none of them.
enum class DataFileNews : uint8_t {
  TreesReset,    // new, empty trees: the data tree's root selected afresh
  Opened,        // a set is open (isNew, writable)
  OpenEnded,     // an attempt to open ended, opened or not
  MemoryChanged, // after an attempt to open and after the user's close
  Updated,       // what was appended or stored reached the data file set
  Bundling,      // the set is about to be bundled into one file
  Removing,      // nodes are about to be removed from the data tree
  Closed,        // the set was closed (every close, also a failed open's)
  Cleared,       // after a close: shown traces and selections of the old set are gone
  CloseEnded,    // the user's close ended
  Selected,      // the tree view selects `root` (a node of the data tree)
  MenusChanged,  // what the File menu offers changed (format of the open set)
  NotStored,     // appended records or their samples did not reach the disk (text: what, why)
  Moved,         // the set goes on under a name of its own (text: why, and where)
};

struct DataFileNote {
  DataFileNews news;
  bool isNew = false;     // Opened
  bool writable = false;  // Opened
  void* root = nullptr;   // TreesReset: the data tree's root
  std::string text = {};  // NotStored, Moved: what the user is told
};

using DataFileListener = void (*)(const DataFileNote& note);

// Registering a listener twice keeps one entry.
void AddDataFileListener(DataFileListener listener);
void RemoveDataFileListeners();
void AnnounceDataFile(const DataFileNote& note);
}  // namespace qm

namespace qm {
// The tree files of a data file set, described once: opening, storing, bundling, resetting and
// deleting walk this table in its order.
enum SetTreeRow { kPulsedRow, kStimRow, kAmplRow, kSolRow, kOnlinePlotRow, kMarkerRow,
                  kSetTreeFileCount };

struct SetTreeFile {
  int item;              // its item in the bundle header
  const char* extension; // of its own file beside the ".dat" file
  const char* name;      // in messages: "Error reading <name> Tree"
  const char* holds;     // what a reader misses when the tree is lost ("markers")
  TreePtr TreeHandle::*tree;
  void* TreeHandle::*root;
  bool mustExist;        // a set without it does not open (the data tree) or is damaged
  bool onlyWithEntries;  // stored only when its root has entries
  // Defines the tree and loads it from the bundle or its own file.
  bool (*load)(const std::string& base, const DataFileHeader& header, bool bundle, bool writable);
};

extern const SetTreeFile kSetTreeFiles[kSetTreeFileCount];
}  // namespace qm

void FixTraceSolutions_FileIO();
void ComputeYrange_FileIO();

// ---- the File menu's smaller commands ------------------------------------------------------

// A new group labelled "E-" and the experiment number: NextExpNumber for a group, one more for
// an experiment (which then becomes NextExpNumber).
bool NewGroup_FileIO();
bool NewExperiment_FileIO();
// Gives the last, still empty group of a writable set the current experiment number.
void SetNewExpNumber_FileIO();
// An edit made on a set open read-only stays in memory: the user reads, and a partner whose
// line made it is answered, "not stored: the data file "k.dat" is open read-only". Nothing
// when the set is writable or none is open.
void TellEditNotStored_FileIO();
void DoMerge_FileIO();
void DoConvertToPPC_FileIO();
void DoConvertToIntel_FileIO();
void DoInfo_FileIO();
void WriteFileStatus_FileIO();
void WriteFreeSpace_FileIO();
// Set the read-only flags of the pool files before they are loaded or stored.
void OnlineReadOnly_FileIO();
void PgfReadOnly_FileIO();
void ProtReadOnly_FileIO();
void SolFileReadOnly_FileIO();

namespace qm {
// The repairs the controller runs after opening; a merge runs them on the merged records.
void RepairAfterMerge_FileIO();
}  // namespace qm

namespace qm {
// The base path of the open set (the ".dat" path without its extension).
std::string SetBasePath_FileIO();
// Whether the open ".dat" file was converted from an older version when it was opened.
extern bool Converted_FileIO;
// The folder of the open writable set when the set's files can no longer be made, replaced or
// deleted there (it became write-protected); empty when there is nothing to store or the
// folder takes the store.
std::string UnchangeableSetFolder_FileIO();
}  // namespace qm

// Deletes the temporary file and every separate tree file of the set that the set knows as its
// own (with data: also the ".dat" file, when it is still the open one); strays under its names
// stay. An empty base path does nothing.
void DeleteAllFilesOfSet_FileIO(const std::string& base, bool withData);

namespace qm {
// A file of a set other than the open one as it stood when it was read as that set's part: its
// name, and its volume and file number then.
struct OtherSetFile {
  std::string path;
  uint64_t device = 0, inode = 0;
};
enum class OtherSetRemoval { Removed, NotItsOwn, NotRemoved };
// Removes the set at `base`, which is not the open one (a set merged into it), through the
// set's own removal, as a set that is deleted goes: its data file (`data`) and the files read as
// its parts (`read`) go, each only while it is still the file that was read; so do the tree
// files of its own that its record names beside its bundle (`bundled`: the extensions its
// header names), and its record. Any other file under its names stays (a file its record names
// a stray, one put under a name since it was read, its notebook, which no merge reads); strays
// it kept aside take their names back. The parts go only once the data file went. NotItsOwn:
// another file stands under the data file's name, and nothing goes; NotRemoved: the data file
// could not be removed (it is cut to nothing). `left`: the names of parts read that stay.
OtherSetRemoval RemoveOtherSet_FileIO(const std::string& base, bool bundle,
                                      const std::vector<std::string>& bundled,
                                      const OtherSetFile& data,
                                      const std::vector<OtherSetFile>& read,
                                      std::vector<std::string>& left);
}  // namespace qm
