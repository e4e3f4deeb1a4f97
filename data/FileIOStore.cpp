// Storing the trees of the open set: appending each new sweep to the tree files, removing
// nodes, writing all trees (separately or into the bundle), and closing the set.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTree.h"
#include "AmplifierLink.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "FileCalls.h"
#include "FileExtension.h"
#include "FileIO.h"
#include "FileSetLink.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LogUtil.h"
#include "OpenSet.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

TreeHandle* T() { return State_StimBase.CurrTree; }
bool IsOpen() { return T() && T()->DataFile.IsOpen; }

// The sweep is in the data tree's open file as the last record written at its level (a long
// sweep stored while it records): its records can be written again in place.
bool WrittenLast(TreePtr data, void* sweep) {
  return IsStored_TreeFiles(sweep) && data->StoredLength > 0 && data->File.IsOpen &&
         data->LastWritten[GetLevel_Tree(sweep)] == sweep;
}
void AlertLine(const std::string& s) { WriteAlertLine_TermIO(s.c_str(), int(s.size())); }
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string ErrorText() { return std::string(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree)); }
// The file layer's words for a result code ("I/O error (bummers)", "disk full").
std::string ResultWords(int16_t code) {
  char text[81] = {};
  Message_IOFiles(code, text, 80);
  return std::string(text, strnlen(text, sizeof text));
}

// A failed sync of the open data file, with the error it had (the file layer's code is not set
// by the call itself).
void SyncFailedAlert(const char* message) {
  Result_IOBase = qm::ResultFromErrno(errno != 0 ? errno : EIO);
  IOError_Alert(message);
}

// What was appended did not reach the disk as it is told: the notebook names it with its
// error, and the listeners (a batch partner) read it in place of the news that it was stored.
void TellNotStored(const std::string& what) {
  AlertLine(" ## " + what + " ## ");
  qm::AnnounceDataFile({qm::DataFileNews::NotStored, false, false, nullptr, what});
}

}  // namespace
static bool StoreNotebook_66(const std::string& base, bool quick = false, bool byHand = false);
namespace {

// The files of a set beside its tree files: analysis tree, method list, notebook.
const char* const kOtherExtensions[] = {AnalysisExt_FileExtension, MethodExt_FileExtension,
                                        NotebookExt_FileExtension};

// Opening builds an amplifier-state tree from the data tree also where the amplifier layer
// keeps none; stored, it would make the set look like one of another amplifier layer, and the
// set could not be opened for modification again. Such a tree holds nothing of its own.
bool Kept(const qm::SetTreeFile& row) {
  return &row != &qm::kSetTreeFiles[qm::kAmplRow] || qm::AmplifierData.useStateTree();
}

// Whether the set stores this tree now.
TreePtr Stored(TreeHandle& t, const qm::SetTreeFile& row) {
  if (!Kept(row)) return nullptr;
  if (row.onlyWithEntries && !(t.*row.root && Entries_Tree(t.*row.root) > 0)) return nullptr;
  return t.*row.tree;
}

// A file of the set that holds something.
bool OnDisk(const std::string& path) {
  int32_t length = 0;
  return Lookup_IOFiles(path.c_str(), int(path.size()) - 1, length) && length > 0;
}

// The whole of a file that holds something; FALSE when there is none or it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes) {
  namespace pf = qm::platform;
  bytes.clear();
  const int fd = pf::OpenFile(path, pf::kOpenRead);
  if (fd < 0) return false;
  char piece[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = pf::ReadFileAt(fd, piece, sizeof piece, int64_t(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(piece, size_t(n));
  }
  pf::CloseFile(fd);
  return ok && !bytes.empty();
}

// Puts `bytes` in place of a file's contents without a new name, and on the disk.
bool WriteOver(const std::string& path, const std::string& bytes) {
  namespace pf = qm::platform;
  const int fd = pf::OpenFile(path, pf::kOpenWrite);
  if (fd < 0) return false;
  const bool ok = pf::WriteWholeAt(fd, bytes.data(), bytes.size(), 0) &&
                  pf::TruncateFile(fd, int64_t(bytes.size())) && pf::SyncFile(fd);
  return pf::CloseFile(fd) && ok;
}

// Deletes a leftover of the program's own work under the set's name (a rebuild's copy, an
// unfinished store's tree); when the deletion fails, the file is cut to nothing instead.
void DeleteLeftover(const std::string& p) {
  int32_t length = 0;
  if (!Lookup_IOFiles(p.c_str(), int(p.size()) - 1, length)) return;
  if (!Delete_IOFiles(p.c_str(), int(p.size()) - 1))
    SetZeroLength_DataFile(p.c_str(), int(p.size()) - 1);
}

// Deletes the set's own file of that extension; whatever else stands under the name stays. The
// notebook file, which the set writes whole, is its own only as the set wrote it: notes
// written into it since are the user's.
void DeleteFile_67(const std::string& base, const char* ext) {
  const std::string p = base + ext;
  const bool whole = std::strcmp(ext, NotebookExt_FileExtension) == 0;
  if (!(whole ? qm::OwnSetFileAsWritten_FileIO(p) : qm::OwnSetFile_FileIO(p))) return;
  if (qm::RemoveSetFile_FileIO(p, whole)) return;
  // Still the set's own where it could not be moved aside (a failing disk): cut to nothing,
  // which the next store takes for none.
  if (whole ? qm::OwnSetFileAsWritten_FileIO(p) : qm::OwnSetFile_FileIO(p)) {
    DeleteLeftover(p);
    qm::SetFileRemoved_FileIO(p);
  }
}

// `keepNotebook`: the bundle that takes the files' place holds no notebook (an empty one is
// stored nowhere), so the notebook file beside it keeps what it holds.
void DeleteAllTreeFiles_68(const std::string& base, bool keepNotebook = false) {
  if (base.empty()) return;
  WriteToLog_LogUtil("FileIO.DeleteAllTreeFiles");
  if (TreeHandle* t = T()) {
    for (const qm::SetTreeFile& row : qm::kSetTreeFiles) Reset_TreeFiles(t->*row.tree);
    Reset_TreeFiles(t->AnalysisTree);
    // The method list keeps its file open between appends.
    qm::FileSet.closeMethodsFile(t->MethodList);
  }
  // Trees waiting for a store's switch are superseded, the data tree's first.
  qm::DropReadyTrees(base);
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles) DeleteFile_67(base, row.extension);
  for (const char* ext : kOtherExtensions)
    if (!keepNotebook || std::strcmp(ext, NotebookExt_FileExtension) != 0) DeleteFile_67(base, ext);
  // The file the set's notebook went on in under a free name: the bundle holds its notes.
  const std::string moved = qm::SetNotebookPath_FileIO(base);
  if (!keepNotebook && moved != base + NotebookExt_FileExtension &&
      qm::OwnSetFileAsWritten_FileIO(moved))
    (void)qm::RemoveSetFile_FileIO(moved, true);
}

// The tree files the set has open under their own names beside `base` are its own; so are
// those still under their ready names (a store whose switch is finished later), once they take
// their own.
void TreeFilesWritten(TreeHandle& t, const std::string& base) {
  namespace pf = qm::platform;
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles) {
    TreePtr tree = t.*row.tree;
    if (!tree || !tree->File.IsOpen) continue;
    pf::PathInfo open, named;
    const std::string path = base + row.extension, ready = qm::ReadyTreePath(base, row.extension);
    // Where the files cannot be looked at now (a failing disk), the file the store just put
    // under the name is taken as the one there.
    if (!pf::StatFile(tree->File.FileRef, open)) {
      qm::SetFileWritten_FileIO(row.extension);
      continue;
    }
    const auto same = [&] { return open.device == named.device && open.inode == named.inode; };
    if (!pf::StatPath(qm::OsPathOf(path), named, false)) {
      if (errno != ENOENT) qm::SetFileWritten_FileIO(row.extension);
    } else if (same()) {
      qm::SetFileWritten_FileIO(row.extension);
      continue;
    }
    if (pf::StatPath(qm::OsPathOf(ready), named, false) && same())
      qm::SetFileReady_FileIO(row.extension, ready);
  }
}

// The samples the trees will point at are on the disk first. When they could not be put there,
// the trees are not written now, and the data, stimulus and amplifier-state trees count as not
// written, so that the next store writes them whole (an append would leave a gap). `appended`:
// a sweep's syncs, which the listeners hear of; a store's failure is told by the store.
void SamplesNotOnDisk(bool appended) {
  const std::string what = "The samples could not be written to the disk: " +
                           ResultWords(GetError_IOFiles()) + "; the trees are not updated.";
  if (appended) TellNotStored(what);
  else AlertLine(" ## " + what + " ## ");
  if (TreeHandle* t = T()) {
    Reset_TreeFiles(t->DataTree);
    Reset_TreeFiles(t->StimTree);
    Reset_TreeFiles(t->AmplTree);
  }
}

bool SamplesOnDisk(bool appended) {
  // What a held sweep's syncs leave is known first: they may still be forcing samples.
  qm::FinishAppendSyncs_FileIO();
  if (SyncSamples_DataFile()) return true;
  SamplesNotOnDisk(appended);
  return false;
}

// The set's tree files written since `lengths` were taken (all open ones with `all`) reach the
// disk; only these files are synced, not every volume.
using TreeLengths = std::array<int32_t, qm::kSetTreeFileCount>;
TreeLengths StoredLengths(TreeHandle& t) {
  TreeLengths lengths{};
  for (size_t i = 0; i < lengths.size(); ++i) {
    TreePtr tree = t.*qm::kSetTreeFiles[i].tree;
    lengths[i] = tree ? tree->StoredLength : 0;
  }
  return lengths;
}
// The tree files that SyncTreeFiles syncs, by their rows in qm::kSetTreeFiles.
std::vector<size_t> TreeFilesToSync(TreeHandle& t, const TreeLengths& lengths, bool all) {
  std::vector<size_t> rows;
  for (size_t i = 0; i < lengths.size(); ++i) {
    TreePtr tree = t.*qm::kSetTreeFiles[i].tree;
    if (tree && tree->File.IsOpen && (all || tree->StoredLength != lengths[i])) rows.push_back(i);
  }
  return rows;
}
// A tree file whose sync failed (`error`: errno) is stored whole by the next store; what is
// said of it, with its error.
std::string TreeNotSynced(TreeHandle& t, size_t row, int error) {
  Reset_TreeFiles(t.*qm::kSetTreeFiles[row].tree);
  return std::string("Syncing the ") + qm::kSetTreeFiles[row].name + " tree file failed: " +
         ResultWords(qm::ResultFromErrno(error != 0 ? error : EIO)) +
         "; its last records are on the disk only once the next store has written the trees "
         "whole.";
}
// What the failed syncs of the tree files were, empty when every one reached the disk.
std::string SyncTreeFiles(TreeHandle& t, const TreeLengths& lengths, bool all) {
  std::string failed;
  for (size_t row : TreeFilesToSync(t, lengths, all))
    if (!qm::platform::SyncFile((t.*qm::kSetTreeFiles[row].tree)->File.FileRef, true))
      failed += (failed.empty() ? "" : " ") + TreeNotSynced(t, row, errno);
  return failed;
}

void FlushDataFile_46() {
  if (IsOpen()) FlushFile_IOFiles(T()->DataFilePath, 255);
}

// ---- the data file's name -------------------------------------------------------------------

// Whether the open data file is still the file at its path (the path may lead to it through a
// link). FALSE when another file took the name (renamed over it) or the name is gone (the
// file removed or moved away); nameFree tells the latter. A path that cannot be looked at for
// another reason counts as the file's.
bool AtItsPath(TreeHandle& t, bool& nameFree) {
  namespace pf = qm::platform;
  nameFree = false;
  pf::PathInfo open, named;
  if (!t.DataFile.IsOpen || !pf::StatFile(t.DataFile.FileRef, open)) return true;
  const std::string os = qm::ToOSPath(qm::ResolvePath(t.DataFilePath, 255));
  if (!pf::StatPath(os, named)) {
    nameFree = errno == ENOENT;
    return !nameFree;
  }
  return open.device == named.device && open.inode == named.inode;
}

// A tree file the set has open for appends whose name no longer leads to it: removed or
// renamed (`freed`: nothing stands under the name), or another file put in its place.
struct AwayFile {
  std::string name;
  bool freed;
};
std::vector<AwayFile> TreeFilesAway(TreeHandle& t) {
  namespace pf = qm::platform;
  std::vector<AwayFile> away;
  const std::string base = qm::SetBasePath_FileIO();
  if (base.empty()) return away;
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles) {
    TreePtr tree = t.*row.tree;
    pf::PathInfo open, named;
    if (!tree || !tree->File.IsOpen || !pf::StatFile(tree->File.FileRef, open)) continue;
    const std::string path = base + row.extension;
    // As for the data file, the name may lead to the file through a link; a name that cannot
    // be looked at for another reason counts as the file's.
    if (!pf::StatPath(qm::OsPathOf(path), named)) {
      if (errno == ENOENT) away.push_back({FileName(path), true});
    } else if (open.device != named.device || open.inode != named.inode) {
      away.push_back({FileName(path), false});
    }
  }
  return away;
}

// Whether every file of the set that its names must lead to still does: the data file and the
// tree files it has open.
bool SetInPlace(TreeHandle& t) {
  bool nameFree = false;
  return AtItsPath(t, nameFree) && TreeFilesAway(t).empty();
}

}  // namespace

namespace {

// Copies the open data file whole into a new file at `path` (a name of the program's work,
// freed first), synced to the disk; the copy stays open in `copy`, locked as the set's data file
// is. FALSE when it could not be made: nothing of it is left under the name then.
bool CopyOpenDataFile(TreeHandle& t, const std::string& path, FileHandle& copy) {
  namespace pf = qm::platform;
  int32_t length = 0;
  if (!GetLength_IOBytes(t.DataFile, length) || !qm::DropWorkFile_FileIO(path)) return false;
  const FileOpenMode flush = FileOpenMode(Settings_Setup.FileFlush != 0 ? 0x8000 : 0);
  const FileOpenMode make = FileOpenMode(ReadMode_IOBase | WriteMode_IOBase | SharedMode_IOBase |
                                         CreateMode_IOBase | NewFileMode_IOBase |
                                         OwnFileMode_IOBase | flush);
  if (!Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, make, copy)) return false;
  (void)pf::LockFile(copy.FileRef);
  std::vector<char> piece(size_t(1) << 20);
  bool ok = true;
  for (int64_t done = 0; ok && done < length;) {
    const size_t want = size_t(std::min<int64_t>(int64_t(piece.size()), length - done));
    const ssize_t n = pf::ReadFileAt(t.DataFile.FileRef, piece.data(), want, done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    for (ssize_t put = 0; ok && put < n;) {
      const ssize_t w = pf::WriteFileAt(copy.FileRef, piece.data() + put, size_t(n - put),
                                        done + put);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) put += w;
    }
    done += n;
  }
  ok = ok && pf::SyncFile(copy.FileRef);
  if (!ok) {
    Close_IOBytes(copy);
    (void)pf::RemovePath(qm::OsPathOf(path));
    return false;
  }
  // Opened as the set's data file is opened for modification.
  copy.Mode = FileOpenMode(0x27 | flush);
  return true;
}

// The set goes on in `file` under the name `dat`.
void GoOnAt(TreeHandle& t, FileHandle& file, const std::string& dat) {
  Close_IOBytes(t.DataFile);
  t.DataFile = file;
  Assign_Strings(t.DataFilePath, dat.c_str(), int(dat.size()) - 1);
  const std::string name = FileName(dat.substr(0, dat.size() - 4));
  Assign_Strings(t.DataFileName, name.c_str(), int(name.size()) - 1);
  if (!IsHidden_FileIO(dat.c_str(), false))
    Assign_Strings(Settings_Setup.DataFile, dat.c_str(), int(dat.size()) - 1);
  qm::DataFileChanged();
}

}  // namespace

bool qm::KeepSetUnderOwnName_FileIO() {
  namespace pf = qm::platform;
  TreeHandle* tp = T();
  if (!IsOpen() || !tp->Writable) return true;
  TreeHandle& t = *tp;
  bool nameFree = false;
  if (AtItsPath(t, nameFree)) return true;
  // Everything recorded lies in the open file, which its name no longer leads to. It is copied
  // to a name of its own (its old one when that is free), and the set goes on there, its trees
  // written whole. A file that took the old name is left as it is, and so are files beside it
  // that are not the set's own.
  const std::string oldBase = qm::SetBasePath_FileIO();
  const std::string oldName = FileName(oldBase) + ".dat";
  std::string what = nameFree ? " was removed or renamed while it was open"
                              : " was replaced by another file while it was open";
  // While a series records, the user reads it in the notebook: a modal alert would hold the
  // sweeps up.
  const auto tell = [](const std::string& m) {
    if (State_StimBase.AcquiringSeries) AlertLine(m);
    else AlertOK_FileIO(m.c_str(), false);
  };
  const auto fail = [&] {
    tell("The data file \"" + oldName + "\"" + what +
         "; its recorded sweeps could not be kept under a name of their own and are not "
         "stored by its name.");
    return false;
  };
  // The set goes on at `dat`: the user and the listeners are told where.
  const auto keptIn = [&](const std::string& dat) {
    const std::string m = "The data file \"" + oldName + "\"" + what +
                          ": its recorded sweeps are kept in \"" + FileName(dat) +
                          "\", where the file goes on.";
    tell(m);
    qm::AnnounceDataFile({qm::DataFileNews::Moved, false, false, nullptr, m});
    qm::AnnounceDataFile({qm::DataFileNews::MenusChanged});
    return true;
  };
  // Once the set goes on under its name, its trees are written whole there; the files they
  // had open stay known as the set's own (FileIOOwn) until they are given up below. A set that
  // could not be kept keeps them as they are.
  const auto letGoOfTreeFiles = [&] {
    for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
      if (TreePtr tree = t.*row.tree) Reset_TreeFiles(tree);
    qm::FileSet.closeMethodsFile(t.MethodList);
  };
  FileHandle copy;
  if (nameFree) {
    // The copy takes the free name only while it is still free; there the set's own tree
    // files pair with it (it holds the same bytes) until the next store writes them whole.
    const std::string work = oldBase + RebuildExt_FileExtension;
    const std::string dat = oldBase + DataExt_FileExtension;
    if (!CopyOpenDataFile(t, work, copy)) return fail();
    if (pf::RenamePath(qm::OsPathOf(work), qm::OsPathOf(dat), false)) {
      (void)qm::SyncFolderOf(dat);
      letGoOfTreeFiles();
      GoOnAt(t, copy, dat);
      return keptIn(dat);
    }
    const int error = errno;
    Close_IOBytes(copy);
    (void)pf::RemovePath(qm::OsPathOf(work));
    if (error != EEXIST) return fail();
    // Another file took the name meanwhile: the set goes on under a name of its own.
    nameFree = false;
    what = " was replaced by another file while it was open";
  }
  const std::string base = qm::FreeSetBase_FileIO(oldBase);
  if (base.empty()) return fail();
  const std::string work = base + RebuildExt_FileExtension;
  const std::string dat = base + DataExt_FileExtension;
  if (!CopyOpenDataFile(t, work, copy)) return fail();
  // The kept set is made whole on the disk before anything at the old name goes: its trees
  // under their ready names beside the copy (the data tree last), then the copy under its
  // name, then the trees under theirs. A stop in between leaves a switch that the opening of
  // the kept set finishes, and the set's own files at the old name as they were.
  const std::string oldPath(t.DataFilePath, strnlen(t.DataFilePath, sizeof t.DataFilePath));
  const std::string oldFileName(t.DataFileName, strnlen(t.DataFileName, sizeof t.DataFileName));
  Assign_Strings(t.DataFilePath, dat.c_str(), int(dat.size()) - 1);
  const std::string name = FileName(base);
  Assign_Strings(t.DataFileName, name.c_str(), int(name.size()) - 1);
  const auto undo = [&] {
    qm::DropReadyTrees(base);
    Close_IOBytes(copy);
    (void)pf::RemovePath(qm::OsPathOf(work));
    Assign_Strings(t.DataFilePath, oldPath.c_str(), int(oldPath.size()) - 1);
    Assign_Strings(t.DataFileName, oldFileName.c_str(), int(oldFileName.size()) - 1);
    return fail();
  };
  letGoOfTreeFiles();
  if (!qm::StoreTreesReady_FileIO()) return undo();
  if (!pf::RenamePath(qm::OsPathOf(work), qm::OsPathOf(dat), false)) return undo();
  (void)qm::SyncFolderOf(dat);
  if (!qm::FinishReadyTrees(base, true))
    AlertLine("The tree files of \"" + FileName(dat) + "\" could not all take their names: "
              "they take them when the file is opened next.");
  GoOnAt(t, copy, dat);
  // Only now do the set's own tree files at the old name go, so that they never pair with the
  // file that took it. The strays there are not the kept set's concern.
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
    (void)qm::RemoveSetFile_FileIO(oldBase + row.extension, false);
  (void)qm::SyncFolderOf(oldBase + DataExt_FileExtension);
  qm::ForgetStraysInPlace_FileIO();
  return keptIn(dat);
}

namespace {

bool StoreTreeFiles_74() {
  if (!DoStoreTreeFiles_73(false)) return false;
  qm::AnnounceDataFile({qm::DataFileNews::Updated});
  return true;
}

void TreeError_72(std::string& message, const char* ext, int32_t code) {
  message = std::string("Error storing \"") + ext + "\"-file: " + ErrorText();
  AlertLine(message);
  char text[81] = {};
  Message_IOFiles(code, text, 80);
  message += "\r" + std::string(text, strnlen(text, 80));
}

}  // namespace

void DeleteAllFilesOfSet_FileIO(const std::string& base, bool withData) {
  if (base.empty()) return;
  qm::FinishAppendSyncs_FileIO();
  CloseAndDelete_DataTempFile();
  // What a rebuild of an earlier set of this name left unfinished must not be completed over
  // the new set at its next opening: its tree goes before its copy of the samples.
  (void)qm::DropWorkFile_FileIO(qm::ReadyTreePath(base, PulsedExt_FileExtension));
  (void)qm::DropWorkFile_FileIO(base + RebuildExt_FileExtension);
  if (withData) {
    // The data file goes only while its name still leads to the file the set has open.
    bool nameFree = false;
    TreeHandle* t = T();
    const bool own = t && t->DataFile.IsOpen && AtItsPath(*t, nameFree) && !nameFree;
    Close_DataFile();
    if (own) DeleteLeftover(base + DataExt_FileExtension);
  }
  DeleteAllTreeFiles_68(base);
}

bool Storing_FileIO() { return State_StimBase.StoreData && IsOpen() && T()->Writable; }

bool PulsedTreeIsEmpty_FileIO() {
  TreeHandle* t = T();
  void* root = t ? t->DataRoot : nullptr;
  int32_t groups = Entries_Tree(root);
  if (groups == 0) return true;
  if (groups > 1) return false;
  void* group = Get_Tree(root, 1);
  int32_t series = Entries_Tree(group);
  return series == 0 || (series == 1 && !GetStore_Tree(Get_Tree(group, 1)));
}

namespace {
bool KeptWithoutSweeps_ = false;
}  // namespace

bool qm::KeptWithoutSweeps_FileIO() { return KeptWithoutSweeps_; }
void qm::SetKeptWithoutSweeps_FileIO(bool kept) { KeptWithoutSweeps_ = kept; }

bool SetHoldsNothing_FileIO() {
  if (!PulsedTreeIsEmpty_FileIO() || KeptWithoutSweeps_) return false;
  TreeHandle* t = T();
  return t == nullptr || !t->MarkerTree || Entries_Tree(t->MarkerRoot) <= 0;
}

namespace {

// Records appended to the tree files whose way to the disk is still to come
// (qm::StartAppendSyncs_FileIO): the tree files' lengths before the first of them.
std::optional<TreeLengths> Unsynced_;

// The syncs handed to the set's sync worker, in the order they were handed over: a held
// sweep's samples (handed over as soon as they are written), and then, with the sweep's
// records in the tree files, the tree files that took them (`rows`, their rows in
// qm::kSetTreeFiles), synced only once the samples are on the disk.
struct HandedSyncs {
  std::unique_ptr<qm::platform::QueuedSyncs> syncs;
  // Samples on their own: whether their sync failed, once taken in. Tree files: that of the
  // samples they follow.
  std::shared_ptr<bool> samplesFailed;
  bool trees = false;  // stage 0: samples written since; stage 1: the tree files
  std::vector<size_t> rows;
};
std::deque<HandedSyncs> Handed_;
// The samples handed over last on their own, until tree files' syncs follow them.
std::shared_ptr<bool> LastSamples_;
// The thread that makes them, from the first held sweep of a series to the series' end.
std::unique_ptr<qm::platform::SyncWorker> Worker_;
// The name of the data file or of a tree file was found to lead elsewhere (the file removed,
// renamed or replaced) while sweeps were appended; the set is kept whole at the next append or
// at the series' end, once no sync runs on the files.
bool NameLost_ = false;
// The sweep that is in the tree files while it records (qm::StoreRecordingSweep_FileIO).
void* RecordingSweep_ = nullptr;

// Whether what was appended is stored by the set's names: its path still leads to the open
// data file, and the tree files' names to the files that took the records. Noted otherwise, so
// that nothing more is told stored by those names.
bool HeldByItsName() {
  if (!NameLost_ && T() && !SetInPlace(*T())) NameLost_ = true;
  return !NameLost_;
}

qm::platform::SyncWorker& Worker() {
  if (!Worker_) Worker_ = std::make_unique<qm::platform::SyncWorker>();
  return *Worker_;
}

// Hands the syncs of the samples written since the last sync to the worker, behind the syncs
// handed over before.
void HandOverSampleSyncs() {
  std::vector<qm::platform::SyncRequest> samples = TakeSampleSyncs_DataFile();
  if (samples.empty()) return;
  HandedSyncs h;
  h.syncs = std::make_unique<qm::platform::QueuedSyncs>(
      Worker(), std::vector<std::vector<qm::platform::SyncRequest>>{std::move(samples)});
  h.samplesFailed = LastSamples_ = std::make_shared<bool>(false);
  Handed_.push_back(std::move(h));
}

// Waits for the oldest syncs handed over and takes in how they went, in this thread: samples
// that did not reach the disk are told and hold the trees back (the next store writes them
// whole), and the tree files behind them are not synced; a tree file whose sync failed is told
// and stored whole by the next store; tree files synced tell the listeners that the set was
// updated.
void TakeInOldestSyncs() {
  const HandedSyncs h = std::move(Handed_.front());
  Handed_.pop_front();
  std::vector<std::vector<qm::platform::SyncRequest>>& done = h.syncs->Wait();
  if (h.trees && h.samplesFailed && *h.samplesFailed) return;  // not synced, and told
  if (!SamplesSynced_DataFile(done[0])) {
    SamplesNotOnDisk(true);
    if (!h.trees) *h.samplesFailed = true;
    return;
  }
  if (!h.trees) return;
  TreeHandle* t = T();
  std::string failed;
  for (size_t i = 0; t && i < h.rows.size(); ++i)
    if (!done[1][i].ok)
      failed += (failed.empty() ? "" : " ") + TreeNotSynced(*t, h.rows[i], done[1][i].error);
  // Stored only when both syncs went, and only by a name that holds it.
  if (!failed.empty()) TellNotStored(failed);
  else if (HeldByItsName()) qm::AnnounceDataFile({qm::DataFileNews::Updated});
}

// Waits for every tree file sync handed over, and the samples' syncs before them (the last
// first: the worker takes them in turn, so one wait covers them all).
void FinishTreeSyncs() {
  const auto last = std::find_if(Handed_.rbegin(), Handed_.rend(),
                                 [](const HandedSyncs& h) { return h.trees; });
  if (last == Handed_.rend()) return;
  (void)last->syncs->Wait();
  while (std::any_of(Handed_.begin(), Handed_.end(), [](const HandedSyncs& h) { return h.trees; }))
    TakeInOldestSyncs();
}

// The records of the sweep (or series) being recorded are left out of a store while it runs:
// its samples are not all written yet. Its own append at its end writes them.
class LeftOutWhileRecorded {
 public:
  explicit LeftOutWhileRecorded(void* node) {
    for (void* n = node; n != nullptr && GetLevel_Tree(n) >= 2; n = GetParent_Tree(n)) {
      // A series that would be left with no sweep goes with it.
      if (n != node && Entries_Tree(n) > 1) break;
      if (!GetStore_Tree(n)) break;
      SetStore_Tree(n, false);
      left_.push_back(n);
    }
  }
  ~LeftOutWhileRecorded() {
    for (void* n : left_) SetStore_Tree(n, true);
  }
  // The store without them went through: they have no place in the files it wrote (a sweep
  // stored while it records had one in the files before), so the next store of them appends.
  void Stored() {
    for (void* n : left_) ForgetPlaces(n);
  }

 private:
  static void ForgetPlaces(void* node) {
    qm::NodeHeader(node)->FilePosition = 0;
    for (int32_t i = 1; i <= Entries_Tree(node); ++i) ForgetPlaces(Get_Tree(node, i));
  }
  std::vector<void*> left_;
};

// A tree file's name leads elsewhere: the user reads which, and that the trees are written
// whole again under their names (another file that took a name is kept aside by that store).
void TellTreeFilesAway(TreeHandle& t, const std::vector<AwayFile>& away) {
  std::string names;
  bool replaced = false;
  for (const AwayFile& a : away) {
    names += (names.empty() ? "\"" : ", \"") + a.name + "\"";
    replaced = replaced || !a.freed;
  }
  const std::string dat(t.DataFileName, strnlen(t.DataFileName, sizeof t.DataFileName));
  const std::string m =
      std::string(away.size() == 1 ? "The tree file " : "The tree files ") + names +
      " of the data file \"" + dat + ".dat\"" +
      (replaced ? " was removed, renamed or replaced by another file while it was open"
                : " was removed or renamed while it was open") +
      ": the set's trees are stored whole again under their names.";
  if (State_StimBase.AcquiringSeries) AlertLine(m);
  else AlertOK_FileIO(m.c_str(), false);
}

// A name of the set no longer leads to its file (the data file or a tree file): once no sync
// runs on the files, the set is kept under a name of its own (the data file) and its trees are
// stored whole there at once, so that every sweep and edit it tells stored is under the name
// the user is told. `recording`: a sweep or series being recorded, left out of that store.
// FALSE (told) when it could not be kept.
bool KeepLostSet(void* recording = nullptr) {
  qm::FinishAppendSyncs_FileIO();
  NameLost_ = false;
  TreeHandle* t = T();
  if (t == nullptr) return false;
  bool nameFree = false;
  const bool dataInPlace = AtItsPath(*t, nameFree);
  const std::vector<AwayFile> away = dataInPlace ? TreeFilesAway(*t) : std::vector<AwayFile>{};
  LeftOutWhileRecorded leftOut(recording);
  if (!qm::KeepSetUnderOwnName_FileIO()) return false;
  if (!away.empty()) {
    TellTreeFilesAway(*t, away);
    // Nothing more goes into the files that lost their names.
    for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
      if (TreePtr tree = t->*row.tree) Reset_TreeFiles(tree);
  }
  // While a sweep records, the store brings nothing new to tell: the sweep is told stored by
  // its own store at its end.
  if (!(recording != nullptr ? DoStoreTreeFiles_73(false) : StoreTreeFiles_74())) return false;
  leftOut.Stored();
  Unsynced_.reset();  // every record is on the disk with the store
  return true;
}

// Appends a sweep's records; with `syncNow` the samples they point at are synced before them
// and the tree files after them, otherwise both wait for qm::StartAppendSyncs_FileIO.
bool AppendSweep_(void* group, void* series, void* sweep, bool overwriteSeries, bool syncNow) {
  // The samples of a sweep whose records wait for their syncs go to the disk from now on,
  // behind the syncs of the sweep before.
  if (!syncNow && Storing_FileIO()) HandOverSampleSyncs();
  // The tree files take no record while the syncs of the last ones run: a sync of a tree file
  // under way could take the new records to the disk ahead of their samples.
  if (syncNow) qm::FinishAppendSyncs_FileIO();
  else FinishTreeSyncs();
  if (!Storing_FileIO() || !group || !series || !sweep) return true;
  TreeHandle& t = *T();
  // A name found lost when the last sweep was to be told stored: the set is kept first. (Each
  // sweep looks at the name once, before it is told stored; records appended meanwhile go into
  // the set's own tree files, which the keep replaces or removes.)
  if (NameLost_) return KeepLostSet();
  // Samples not known to be on the disk hold the trees back; the next store writes them whole.
  if (syncNow && !SamplesOnDisk(true)) return true;
  // Tree files written by records still waiting for their sync are synced with these.
  const TreeLengths before = Unsynced_ ? *Unsynced_ : StoredLengths(t);
  if (syncNow) Unsynced_.reset();
  const bool stored = IsStored_TreeFiles(series);
  if (Get_Tree(t.DataRoot, 1) == group && Entries_Tree(group) == 1 && !stored)
    return StoreTreeFiles_74();
  bool error = false;
  bool allowed = false;
  // A sweep that is in the data tree's file already, as the last one written (a long sweep
  // stored while it recorded), is written again in place with its final records.
  TreePtr data = t.DataTree;
  const bool inPlace = stored && WrittenLast(data, sweep);
  if (inPlace) {
    error = Overwrite_TreeFiles(data, overwriteSeries ? series : sweep) != 0;
  } else if (stored) {
    if (!CheckAppend_TreeFiles(t.DataTree, sweep, allowed)) {
      error = true;
    } else if (!allowed) {
      return StoreTreeFiles_74();
    } else {
      int32_t code = overwriteSeries ? Overwrite_TreeFiles(t.DataTree, series)
                                     : Append_TreeFiles(t.DataTree, sweep);
      error = code != 0;
    }
  } else {
    if (!CheckAppend_TreeFiles(t.DataTree, series, allowed)) {
      error = true;
    } else if (!allowed) {
      return StoreTreeFiles_74();
    } else {
      // The series' stimulation and amplifier state go first: a program stopped in between
      // leaves records nothing names yet, never a series that names records not written.
      void* stim = Get_Tree(t.StimRoot, static_cast<SweepRecord*>(sweep)->StimCount);
      void* amp = t.AmplTree ? GetSeries_AmplTree(static_cast<SeriesRecord*>(series)->AmplStateRef)
                             : nullptr;
      // A tree that a failed write put out of step with its file holds none of its records
      // for sure, whatever places they kept from the write: all trees are stored whole.
      const auto outOfStep = [](TreePtr tree, void* node) {
        return node && IsStored_TreeFiles(node) && !(tree && tree->StoredLength > 0);
      };
      // A record appended behind one its file lacks (a stimulus of an edit not stored yet)
      // would take that one's place in the file: all trees are stored whole.
      const auto behindUnstored = [](TreePtr tree, void* node) {
        bool fits = false;
        return node && !IsStored_TreeFiles(node) &&
               !(CheckAppend_TreeFiles(tree, node, fits) && fits);
      };
      if (outOfStep(t.StimTree, stim) || outOfStep(t.AmplTree, amp) ||
          behindUnstored(t.StimTree, stim) || behindUnstored(t.AmplTree, amp))
        return StoreTreeFiles_74();
      if (stim && !IsStored_TreeFiles(stim)) error = Append_TreeFiles(t.StimTree, stim) != 0;
      if (!error && amp && !IsStored_TreeFiles(amp)) error = Append_TreeFiles(t.AmplTree, amp) != 0;
      if (!error) error = Append_TreeFiles(t.DataTree, series) != 0;
    }
  }
  if (!error) {
    for (TreePtr tree : {t.SolTree, t.MarkerTree}) {
      void* last = GetLastStored_TreeFiles(tree, 1);
      void* next = last ? NextSister_Tree(last) : nullptr;
      if (next && Append_TreeFiles(tree, next) != 0) {
        error = true;
        break;
      }
    }
  }
  if (!error) {
    char message[256] = {};
    if (!qm::FileSet.appendMethodsToFile(t.MethodList, t.DataFilePath, message))
      AlertLine(std::string(message, strnlen(message, sizeof message)));
    else if (qm::FileSet.methodEntries(t.MethodList) > 0)
      qm::SetFileWritten_FileIO(MethodExt_FileExtension);
  }
  if (error) {
    AlertLine(ErrorText());
    return false;
  }
  // The notebook's lines reach the disk with the sweep's records, so that a crash costs at most
  // the lines since.
  if (t.FileKind != 3) (void)StoreNotebook_66(qm::SetBasePath_FileIO(), true);
  if (!syncNow) {
    if (!Unsynced_) Unsynced_ = before;
    return true;
  }
  // A tree whose sync failed is stored whole by the next store; until then the sweep is not
  // told stored.
  if (Settings_Setup.FileFlush == 2) {
    const std::string failed = SyncTreeFiles(t, before, overwriteSeries || inPlace);
    if (!failed.empty()) {
      TellNotStored(failed);
      return true;
    }
  }
  if (!HeldByItsName()) return KeepLostSet();
  qm::AnnounceDataFile({qm::DataFileNews::Updated});
  return true;
}

}  // namespace

// The trees reach the tree files at once and are flushed to the disk when the flush setting
// asks for every sweep, so that a crash loses no stored sweep.
bool AppendSweep_FileIO(void* group, void* series, void* sweep, bool overwriteSeries) {
  return AppendSweep_(group, series, sweep, overwriteSeries, true);
}

bool qm::AppendSweepUnsynced_FileIO(void* group, void* series, void* sweep) {
  return AppendSweep_(group, series, sweep, false, false);
}

void qm::StartAppendSyncs_FileIO() {
  FinishTreeSyncs();
  if (!Unsynced_) return;
  const TreeLengths before = *Unsynced_;
  Unsynced_.reset();
  TreeHandle* t = T();
  if (!Storing_FileIO() || !t) return;
  // Behind the syncs of the samples the records point at, handed over as they were written,
  // and any written since: should they not reach the disk, the tree files are not synced, and
  // the trees are stored whole by the next store, once they are there.
  HandedSyncs h;
  h.trees = true;
  h.samplesFailed = std::move(LastSamples_);
  if (h.samplesFailed && *h.samplesFailed) return;  // told, the trees held back
  std::vector<std::vector<qm::platform::SyncRequest>> stages(2);
  stages[0] = TakeSampleSyncs_DataFile();
  if (Settings_Setup.FileFlush == 2) h.rows = TreeFilesToSync(*t, before, false);
  for (size_t row : h.rows)
    stages[1].push_back({(t->*kSetTreeFiles[row].tree)->File.FileRef, true});
  // The samples' syncs still under way are the last ones handed over.
  const qm::platform::QueuedSyncs* samples = Handed_.empty() ? nullptr : Handed_.back().syncs.get();
  h.syncs = std::make_unique<qm::platform::QueuedSyncs>(Worker(), std::move(stages), samples);
  Handed_.push_back(std::move(h));
  // Syncs whose outcome is known at once (nothing to sync, or a sync that failed as it was
  // asked for) are taken in at once.
  (void)AppendSyncsDone_FileIO();
}

void qm::FinishAppendSyncs_FileIO() {
  if (!Handed_.empty()) (void)Handed_.back().syncs->Wait();
  while (!Handed_.empty()) TakeInOldestSyncs();
}

namespace {
void EndSyncs() {
  qm::StartAppendSyncs_FileIO();
  qm::FinishAppendSyncs_FileIO();
  LastSamples_.reset();
  Worker_.reset();
}
}  // namespace

void qm::EndAppendSyncs_FileIO() {
  EndSyncs();
  // A name found lost as the last syncs came in: the set is kept now, not only at its close.
  if (NameLost_ && Storing_FileIO()) (void)KeepLostSet();
  NameLost_ = false;
}

bool qm::AppendSyncsDone_FileIO() {
  while (!Handed_.empty() && Handed_.front().syncs->Done()) TakeInOldestSyncs();
  return Handed_.empty();
}

bool qm::KeepSetWhole_FileIO(bool& kept, std::string* cause, void* recording) {
  kept = false;
  TreeHandle* t = T();
  if (!IsOpen() || !t->Writable) return true;
  if (!NameLost_ && SetInPlace(*t)) return true;
  // While a series records, its sweeps keep the set at the next one's store; what asks
  // meanwhile is not done on a set its names do not lead to.
  if (State_StimBase.AcquiringSeries && recording == nullptr) {
    NameLost_ = true;
    if (cause)
      *cause = "a file of the data file \"" +
               std::string(t->DataFileName, strnlen(t->DataFileName, sizeof t->DataFileName)) +
               ".dat\" was removed, renamed or replaced while it was open; the set is kept "
               "whole with the series' next sweep";
    return false;
  }
  const Said_StoreEdits said;
  if (!KeepLostSet(recording)) {
    if (cause) {
      *cause = said.Text();
      if (cause->empty()) cause->assign("the data file's set could not be kept whole");
    }
    return false;
  }
  kept = true;
  return true;
}

namespace {
// What the set's record names the recording sweep by: its group, series and sweep number and
// its first trace's data offset, which no other sweep of the set shares.
std::string RecordingLine(void* sweep) {
  void* series = GetParent_Tree(sweep);
  void* group = GetParent_Tree(series);
  const auto* first = static_cast<const TraceRecord*>(Get_Tree(sweep, 1));
  return std::to_string(GetEntry_Tree(group)) + " " + std::to_string(GetEntry_Tree(series)) +
         " " + std::to_string(GetEntry_Tree(sweep)) + " " +
         std::to_string(first != nullptr ? first->Data : -1);
}
}  // namespace

bool qm::StoreRecordingSweep_FileIO(void* group, void* series, void* sweep) {
  qm::FinishAppendSyncs_FileIO();
  if (!Storing_FileIO() || !group || !series || !sweep || Entries_Tree(sweep) < 1) return false;
  TreeHandle& t = *T();
  TreePtr data = t.DataTree;
  if (RecordingSweep_ != sweep) RecordingSweep_ = nullptr;
  // The records name only samples that are on the disk.
  if (!SyncSamples_DataFile()) return false;
  const bool inPlace = RecordingSweep_ == sweep && WrittenLast(data, sweep);
  if (inPlace) {
    if (Overwrite_TreeFiles(data, sweep) != 0) {
      // The file is no longer known to hold the records where the tree has them: the next
      // store writes it whole.
      AlertLine(ErrorText());
      Reset_TreeFiles(data);
      RecordingSweep_ = nullptr;
      return false;
    }
    (void)qm::platform::SyncFile(data->File.FileRef, true);
    return true;
  }
  // Named before its records go in, so that a stop from now on is told at the next opening.
  (void)qm::NameRecordingSweep_FileIO(RecordingLine(sweep));
  if (!AppendSweep_FileIO(group, series, sweep, false)) return false;
  if (!IsStored_TreeFiles(sweep) || data->LastWritten[GetLevel_Tree(sweep)] != sweep) return false;
  RecordingSweep_ = sweep;
  return true;
}

bool qm::RecordingSweepEnded_FileIO(void* group, void* series, void* sweep, bool kept) {
  qm::FinishAppendSyncs_FileIO();
  const bool named = RecordingSweep_ != nullptr;
  RecordingSweep_ = nullptr;
  if (!named) {
    (void)qm::NameRecordingSweep_FileIO({});
    return true;
  }
  if (!Storing_FileIO()) return false;
  bool ok = true;
  if (kept) {
    ok = AppendSweep_FileIO(group, series, sweep, false) && IsStored_TreeFiles(sweep);
  } else {
    // Stored without it (and without a series it leaves empty); where the set then holds
    // nothing, its tree files go, as no store writes them for such a set (its close deletes
    // them).
    LeftOutWhileRecorded leftOut(sweep);
    if (SetHoldsNothing_FileIO()) {
      DeleteAllTreeFiles_68(qm::SetBasePath_FileIO(), true);
    } else {
      ok = DoStoreTreeFiles_73(false);
      if (ok) leftOut.Stored();
    }
  }
  // Until the sweep's final records are written, the record names it: a stop meanwhile leaves
  // it as far as it was stored while it recorded.
  if (ok) (void)qm::NameRecordingSweep_FileIO({});
  return ok;
}

void* qm::RecordingSweep_FileIO() { return RecordingSweep_; }

bool CheckAppend_FileIO(void* group, void* series, char (&message)[128]) {
  if (!group || !series) {
    Assign_Strings(message, "CheckAppend: target = nil");
    return false;
  }
  TreeHandle& t = *T();
  if (Get_Tree(t.DataRoot, 1) == group && Entries_Tree(group) <= 1) return true;
  bool allowed = false;
  if (CheckAppend_TreeFiles(t.DataTree, series, allowed)) {
    if (allowed) return true;
    bool store = GetStore_Tree(series);
    SetStore_Tree(series, false);
    bool ok = DoStoreTreeFiles_73(false);
    SetStore_Tree(series, store);
    return ok;
  }
  std::string e = ErrorText();
  Assign_Strings(message, e.c_str(), int(e.size()) - 1);
  return false;
}

void ReplaceTrace_FileIO(void* node) {
  qm::FinishAppendSyncs_FileIO();
  if (!Storing_FileIO() || PulsedTreeIsEmpty_FileIO()) return;
  // Written in place only into the set's own tree file under its name; a set whose names lost
  // their files is kept whole, the trace with it.
  bool kept = false;
  if (!qm::KeepSetWhole_FileIO(kept)) return;
  if (kept) return;
  std::string pul = qm::SetBasePath_FileIO() + ".pul";
  if (Replace_TreeFiles(pul.c_str(), int(pul.size()) - 1, nullptr, T()->DataTree, node) != 0)
    AlertLine(ErrorText());
  else
    qm::AnnounceDataFile({qm::DataFileNews::Updated});
}

// ---- removing -------------------------------------------------------------------------------

namespace {

void CheckRefSeries_56(void* series) {
  if (State_StimBase.AcquiredSeries == series) State_StimBase.AcquiredSeries = nullptr;
  if (T()->ReferenceSeries == series) T()->ReferenceSeries = nullptr;
}

void DeleteSweepIfEmpty_59(void*& sweep) {
  if (sweep && Entries_Tree(sweep) == 0) Delete_Tree(T()->DataTree, sweep);
}

void DeleteSeriesIfEmpty_58(void* root, void*& series, void*& stimulation) {
  if (!series || Entries_Tree(series) > 0) return;
  TreeHandle& t = *T();
  auto* s = static_cast<SeriesRecord*>(series);
  if (stimulation || s->MethodIndex > 0) {
    bool passed = false;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
      void* group = Get_Tree(root, g);
      for (int32_t i = 1; i <= Entries_Tree(group); ++i) {
        void* later = Get_Tree(group, i);
        if (later == series) {
          passed = true;
          continue;
        }
        if (!passed) continue;
        auto* l = static_cast<SeriesRecord*>(later);
        if (s->MethodIndex > 0 && l->MethodIndex > 1) --l->MethodIndex;
        if (stimulation)
          for (int32_t w = 1; w <= Entries_Tree(later); ++w)
            --static_cast<SweepRecord*>(Get_Tree(later, w))->StimCount;
      }
    }
    if (s->MethodIndex > 0) qm::FileSet.deleteMethod(t.MethodList, s->MethodIndex);
    if (stimulation) Delete_Tree(t.StimTree, stimulation);
  }
  CheckRefSeries_56(series);
  if (t.AmplTree) DeleteSeries_AmplTree(series);  // takes the data series, finds its own
  Delete_Tree(t.DataTree, series);
  if (PulsedTreeIsEmpty_FileIO() && t.DataFile.IsOpen)
    t.WritePosition = StartOfSamples_DataFile(t);
}

bool RemoveSeries_61(void* root, void*& group, void*& series, bool keepGroup);

void DeleteGroupIfEmpty_57(void* root, void*& group) {
  Clear_TempBuffer();
  if (!group || Entries_Tree(root) <= 1) return;
  int32_t n = Entries_Tree(group);
  if (n == 1 && !GetStore_Tree(Get_Tree(group, 1))) {
    void* s = Get_Tree(group, 1);
    RemoveSeries_61(root, group, s, true);
    n = Entries_Tree(group);
  }
  if (n == 0) Delete_Tree(T()->DataTree, group);
}

bool RemoveTrace_60(void* root, void*& group, void*& series, void*& sweep, void*& trace,
                    void*& stimulation, bool keepGroup) {
  if (!root || !group || !series || !sweep || !trace) return false;
  if (State_StimBase.MarkedOnly && !GetMark_Tree(trace)) return true;
  // A lent array remembers its trace by address; a new record at the same place must not
  // pass for the deleted one.
  Clear_TempBuffer();
  DeallocateTrace_DataFile(static_cast<TraceRecord*>(trace));
  Delete_Tree(T()->DataTree, trace);
  trace = nullptr;
  DeleteSweepIfEmpty_59(sweep);
  if (!sweep) DeleteSeriesIfEmpty_58(root, series, stimulation);
  if (!series && !keepGroup) DeleteGroupIfEmpty_57(root, group);
  return true;
}

bool RemoveSeries_61(void* root, void*& group, void*& series, bool keepGroup) {
  void* first = Get_Tree(series, 1);
  void* stim = first ? Get_Tree(T()->StimRoot, static_cast<SweepRecord*>(first)->StimCount)
                     : nullptr;
  for (int32_t w = Entries_Tree(series); w >= 1 && series; --w) {
    void* sweep = Get_Tree(series, w);
    void* s = series;
    if (!RemoveSweep_FileIO(root, group, s, sweep, stim, true)) return false;
    series = s;
  }
  if (series) DeleteSeriesIfEmpty_58(root, series, stim);
  if (!keepGroup && group) DeleteGroupIfEmpty_57(root, group);
  return true;
}

bool RemoveGroup_62(void* root, void*& group) {
  for (int32_t s = Entries_Tree(group); s >= 1 && group; --s) {
    void* series = Get_Tree(group, s);
    if (!RemoveSeries_61(root, group, series, true)) return false;
  }
  if (group) DeleteGroupIfEmpty_57(root, group);
  return true;
}

bool RemoveRoot_63(void* root) {
  for (int32_t g = Entries_Tree(root); g >= 1; --g) {
    void* group = Get_Tree(root, g);
    if (!RemoveGroup_62(root, group)) return false;
  }
  T()->SelectionAnchor = T()->SelectionTarget = Get_Tree(root, 1);
  return true;
}

}  // namespace

bool RemoveSweep_FileIO(void* root, void*& group, void*& series, void*& sweep, void*& stimulation,
                        bool keepGroup) {
  if (!root || !group || !series || !sweep) return false;
  // A sweep removed that the tree files took while it recorded (the series stopped while it
  // ran): they no longer list it once it is gone.
  const bool inFiles = sweep == RecordingSweep_;
  for (int32_t r = Entries_Tree(sweep); r >= 1 && sweep; --r) {
    void* trace = Get_Tree(sweep, r);
    if (!RemoveTrace_60(root, group, series, sweep, trace, stimulation, true)) return false;
  }
  DeleteSweepIfEmpty_59(sweep);
  if (!sweep && series) DeleteSeriesIfEmpty_58(root, series, stimulation);
  if (!series && !keepGroup && group) DeleteGroupIfEmpty_57(root, group);
  if (inFiles) (void)qm::RecordingSweepEnded_FileIO(nullptr, nullptr, nullptr, false);
  return true;
}

void RemoveNonStored_FileIO(void* group, bool& selectionChanged, bool keepGroup) {
  if (!group) return;
  TreeHandle& t = *T();
  auto touches = [&](void* n) { return n && (n == t.SelectionAnchor || n == t.SelectionTarget); };
  void* s = Get_Tree(group, Entries_Tree(group));
  if (s && GetStore_Tree(s)) {
    for (;;) {
      void* trace = SearchLast_Tree(group, TraceLevel_Pulsed);
      if (!trace || GetStore_Tree(trace)) break;
      void* sweep = GetParent_Tree(trace);
      void* series = GetParent_Tree(sweep);
      if (touches(trace) || touches(sweep) || touches(series)) selectionChanged = true;
      void* stim = Get_Tree(t.StimRoot, static_cast<SweepRecord*>(sweep)->StimCount);
      if (!RemoveTrace_60(t.DataRoot, group, series, sweep, trace, stim, true)) break;
    }
  } else if (s) {
    if (touches(s)) selectionChanged = true;
    RemoveSeries_61(t.DataRoot, group, s, keepGroup);
  } else if (!keepGroup) {
    selectionChanged = true;
    RemoveGroup_62(t.DataRoot, group);
  }
}

bool Remove_FileIO(void* node, bool keepGroup, bool resetWritePosition) {
  qm::FinishAppendSyncs_FileIO();
  if (!node || GetLevel_Tree(node) >= 5 || !T()) return false;
  TreeHandle& t = *T();
  const int32_t writeBefore = t.WritePosition;
  t.DisplayFlags[0] = t.DisplayFlags[1] = false;
  qm::AnnounceDataFile({qm::DataFileNews::Removing});
  void* root = t.DataRoot;
  bool result = false;
  int32_t level = GetLevel_Tree(node);
  // The node's relatives at the group, series and sweep levels (the ancestor count is the
  // number of levels to climb).
  void* group = level >= 1 ? GetAncestor_Tree(node, level - 1) : nullptr;
  void* series = level >= 2 ? GetAncestor_Tree(node, level - 2) : nullptr;
  void* sweep = level >= 3 ? GetAncestor_Tree(node, level - 3) : nullptr;
  void* stim = sweep ? Get_Tree(t.StimRoot, static_cast<SweepRecord*>(sweep)->StimCount) : nullptr;
  switch (level) {
    case 0: result = RemoveRoot_63(root); break;
    case 1: result = RemoveGroup_62(root, group); break;
    case 2: result = RemoveSeries_61(root, group, series, keepGroup); break;
    case 3: result = RemoveSweep_FileIO(root, group, series, sweep, stim, keepGroup); break;
    case 4: result = RemoveTrace_60(root, group, series, sweep, node, stim, keepGroup); break;
  }
  t.Deleted = true;
  bool changed = false;
  RemoveNonStored_FileIO(Get_Tree(root, Entries_Tree(root)), changed, true);
  if (Entries_Tree(Get_Tree(root, 1)) == 0) t.SelectionAnchor = t.SelectionTarget = Get_Tree(root, 1);
  bool treesStored = false;
  if (Settings_Setup.FileFlush != 0) {
    // A set left holding nothing is not written at all, so its file still lists what was
    // removed.
    const bool empty = SetHoldsNothing_FileIO();
    const bool stored = DoStoreTreeFiles_73(false);
    if (stored) qm::AnnounceDataFile({qm::DataFileNews::Updated});
    treesStored = stored && !empty;
  } else {
    Reset_TreeFiles(t.DataTree);
    Reset_TreeFiles(t.StimTree);
    Reset_TreeFiles(t.AmplTree);
  }
  if (resetWritePosition) {
    FlushDataFile_46();
    // New sweeps go right behind the samples still listed only when the removed samples behind
    // them are cut off, because an append never writes over what the file holds. That is safe
    // once the tree files on the disk no longer list them; until then they stay, and the write
    // position stays behind them.
    if (treesStored && t.Writable && t.FileKind == 2 && t.DataFile.IsOpen) {
      Truncate_DataFile();
    } else if (ResetCurrWritePos_DataFile() < writeBefore) {
      t.WritePosition = writeBefore;
    }
  }
  return result;
}

// ---- storing and closing --------------------------------------------------------------------

namespace {

// The file beside path (its extension replaced) that holds a tree.
std::string TreePath(const char* path, const char* extension) {
  std::string p(path);
  size_t dot = p.rfind('.');
  if (dot != std::string::npos && dot > p.rfind('/') + 0 && p.rfind('/') != std::string::npos &&
      dot > p.rfind('/'))
    p.resize(dot);
  else if (dot != std::string::npos && p.rfind('/') == std::string::npos)
    p.resize(dot);
  return p + extension;
}

}  // namespace

namespace {

// Stores a tree whole at `p`; when that fails (or has failed: `message` says how), asks the
// user to abort or to name another file for it, until it is stored or the user aborts.
bool StoreTreeAsking(std::string p, TreePtr& tree, const char* extension, std::string message) {
  for (;;) {
    if (message.empty()) {
      int32_t code = Store_TreeFiles(p.c_str(), int(p.size()) - 1, nullptr, tree, false);
      if (code == -34) code = Store_TreeFiles(p.c_str(), int(p.size()) - 1, nullptr, tree, false);
      if (code == 0) return true;
      TreeError_72(message, extension, code);
    }
    // The question names the file it could not store.
    message += "\r   \"" + p + "\"";
    if (!State_StimBase.ShowAlerts) return false;
    if (Choice_Alert(message, "Abort", "New Path", "", 1) != 2)
      return false;
    char chosen[256] = {};
    std::string prompt = std::string(extension) + " file";
    // The new path is refused where every writer of a chosen name is refused (the open set's
    // files, the files the program holds, links), before anything is asked about a file there.
    static constexpr qm::FileWriter kTreeWriter{"tree file", "storing the data file's trees", {}};
    while (!DoSelectFile_64(chosen, 255, prompt.c_str(), extension, 0, State_StimBase.GLPMode,
                            false, &kTreeWriter)) {
      if (Choice_Alert(message, "Abort", "New Path", "", 1) != 2)
        return false;
    }
    p = std::string(chosen, strnlen(chosen, 256));
    message.clear();
  }
}

}  // namespace

bool StoreTree_FileIO(const char* path, TreePtr& tree, const char* extension) {
  if (!tree) return true;
  return StoreTreeAsking(TreePath(path, extension), tree, extension, {});
}

// The set's notebook beside the set (".txt"), stored without clearing the window: what its
// file does not hold yet of the set's notebook is added to it (`quick`: with a sweep, not
// synced on its own). The file is never written anew: the set's notebook only grows. An empty
// notebook has nothing to keep: no file is made for it (as a bundle takes no item for it).
// Where the file is no longer as the set wrote it (an editor, a line added by hand, another
// program), it is theirs now and stays as it is: the set's notebook goes on in a file under a
// free name beside it, whole, and the user is told which. So it does where the file cannot be
// written (made read-only, its folder's rights): the notes go to the next place that can be
// written. A full disk takes the notes once there is space again: they go on into the same
// file with the next store. Before each write the set's record names the file with what it
// holds before and after, so that a copy of the folder or a stop at any moment leaves it known
// by its bytes. FALSE when the notebook could not be stored. A failure is told once while the
// stores with the sweeps go on failing (in the notebook, and to the partner with the next
// reply), and each time a Save by hand (`byHand`) fails, as the Save's failure.
static bool NotebookFailureTold_ = false;  // a failed store of the set's notebook was told
// Why the set's notebook file lacks notes after the last store ("\"k.txt\" (disk full)"):
// the close tells it with where they went instead; empty after a store that took every note.
static std::string NotebookFailure_;
// The set's notebook went on under a free name during this opening: the file it did not go on
// in, and why ("\"k.txt\", which could not be written (...)"), which the close tells again.
static std::string NotebookMoved_;
static constexpr int16_t kDiskFull = -34;  // the file layer's result for a full disk
// The set is being closed: a failed store is told by the close, with where the notes went.
static bool ClosingSet_ = false;
static bool StoreNotebook_66(const std::string& base, bool quick, bool byHand) {
  Settings_Setup.TermIOClear = ClearingEnabled_TermWindow;
  namespace nb = qm::notebook;
  if (!Settings_Setup.NotebookAutoStore || !nb::Recording()) return true;
  const std::string path = qm::SetNotebookPath_FileIO(base);
  const std::string dat = FileName(base) + DataExt_FileExtension;
  const auto failed = [&](const std::string& cause, const std::string& told, bool announce) {
    NotebookFailure_ = cause;
    if (ClosingSet_ || (NotebookFailureTold_ && !byHand)) return false;
    NotebookFailureTold_ = true;
    if (announce && !byHand)
      TellNotStored(told);
    else
      AlertLine(told);
    return false;
  };
  nb::StorePlan plan = nb::PlanStore(path);
  if (plan.kind == nb::StoreKind::Nothing) return true;
  std::string why;  // why the set's notebook goes on under a free name
  if (plan.kind != nb::StoreKind::NotOwn) {
    (void)qm::NotebookWriting_FileIO(path, plan.states, !quick);
    if (nb::Store(path, plan, !quick)) {
      if (NotebookFailureTold_)
        qm::WriteNoticeLine("The notebook's lines are stored in \"" + FileName(path) + "\" again.");
      NotebookFailureTold_ = false;
      NotebookFailure_.clear();
      qm::NotebookStored_FileIO(path);
      return true;
    }
    // A store that fails (a full disk) leaves the file as it was and is made again with the
    // next sweep, and never held behind an alert.
    const int16_t result = Result_IOBase;
    const std::string cause = ResultWords(result);
    if (result == kDiskFull)
      return failed("\"" + FileName(path) + "\" (" + cause + ")",
                    "The notebook's lines could not be stored in \"" + FileName(path) +
                        "\" beside the data file \"" + dat + "\": " + cause +
                        "; they are kept and stored there with the next sweep or the close.",
                    true);
    why = "could not be written (" + cause + ")";
  } else {
    why = "is not as the data set stored its notebook there";
  }
  for (int n = 1; n < 1000; ++n) {
    const std::string moved = base + "-notebook-" + std::to_string(n) + NotebookExt_FileExtension;
    plan = nb::PlanStore(moved);
    if (plan.kind != nb::StoreKind::Create) continue;  // taken
    (void)qm::NotebookWriting_FileIO(moved, plan.states, true);
    if (!nb::Store(moved, plan, true)) {
      if (errno == EEXIST) continue;
      const std::string cause = ResultWords(Result_IOBase);
      return failed("\"" + FileName(path) + "\" (" + why + "), nor under another name (" +
                        cause + ")",
                    "The notebook file \"" + FileName(path) + "\" beside the data file \"" +
                        dat + "\" " + why + ", and the notebook could not be stored under "
                        "another name (" + cause + "): its lines are kept and go on into the "
                        "data set's next notebook store.",
                    false);
    }
    qm::NotebookMoved_FileIO(moved);
    NotebookMoved_ = "\"" + FileName(path) + "\", which " + why;
    NotebookFailureTold_ = false;
    NotebookFailure_.clear();
    const std::string told = "The notebook file \"" + FileName(path) +
                             "\" beside the data file \"" + dat + "\" " + why +
                             ": it is left as it is, and the data set's notebook goes on in \"" +
                             FileName(moved) + "\".";
    // A Save by hand did its work, elsewhere than it was asked to: its answer says where.
    if (byHand)
      qm::WriteLeftOutLine(told);
    else
      qm::WriteNoticeLine(told);
    if (State_StimBase.ShowAlerts && !State_StimBase.AcquiringSeries) qm::NoticeAlert(told);
    return true;
  }
  return failed("\"" + FileName(path) + "\" (" + why + "), nor under a free name",
                "The notebook file \"" + FileName(path) + "\" beside the data file \"" + dat +
                    "\" " + why + ", and no free name like \"" + FileName(base) +
                    "-notebook-1.txt\" is left: the notebook is in the notebook window only; "
                    "save it with Save As.",
                false);
}

// The open set's notes that its notebook file does not hold go into a file of their own now,
// told with the file and why.
static qm::notebook::NotesKept KeepNotesNotStored(const std::string& base) {
  const std::string file = NotebookFailure_.empty()
                               ? "\"" + FileName(qm::SetNotebookPath_FileIO(base)) + "\""
                               : NotebookFailure_;
  return qm::notebook::KeepRecordRest("beside the data file \"" + FileName(base) +
                                      DataExt_FileExtension + "\" in " + file);
}

bool qm::StoreSetNotebook_FileIO() {
  TreeHandle* t = T();
  if (!IsOpen() || t == nullptr || !t->Writable) return false;
  return StoreNotebook_66(qm::SetBasePath_FileIO(), false, true);
}

std::string qm::KeepSetNotesForTheEnd_FileIO() {
  TreeHandle* t = T();
  namespace nb = qm::notebook;
  // (A bundle opened as it is takes its notebook at the close.)
  if (!IsOpen() || t == nullptr || !t->Writable || t->FileKind == 3 || !nb::Recording())
    return {};
  const std::string base = qm::SetBasePath_FileIO();
  if (StoreNotebook_66(base, false) && nb::RecordStored()) return {};
  const nb::NotesKept kept = KeepNotesNotStored(base);
  return kept.Lost() ? kept.failure : std::string();
}

std::string qm::UnchangeableSetFolder_FileIO() {
  TreeHandle* t = T();
  if (!IsOpen() || t == nullptr || !t->Writable || SetHoldsNothing_FileIO()) return {};
  const std::string base = qm::SetBasePath_FileIO();
  const size_t slash = base.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : base.substr(0, slash + 1);
  return qm::platform::FolderChangeable(qm::ToOSPath(folder)) ? std::string() : folder;
}

namespace {

// An earlier store's trees that could not all take their names hold every store by name back,
// and so does a ready name that could not be looked at (`unseen`, its cause).
void TellEarlierStoreUnfinished(const std::string& base, const std::string& unseen) {
  if (!unseen.empty()) {
    AlertLine("Error storing the tree files of \"" + FileName(base) + ".dat\": " + unseen +
              "; an unfinished store there may hold the set's trees, so none is stored by "
              "name until it can be.");
    return;
  }
  AlertLine("Error storing the tree files of \"" + FileName(base) +
            ".dat\": an earlier store could not be finished; it is finished when the file "
            "is opened next.");
}

// A tree of the set written beside its file, for a store of all trees.
struct Staged {
  const qm::SetTreeFile* row;
  StagedTree_TreeFiles tree;
  bool written = false, synced = false;
};

// The trees a store of all trees writes as files of their own, the stimulus tree first and the
// data tree second (a set whose data tree is on the disk does not open without its stimulus
// tree).
std::vector<const qm::SetTreeFile*> StoredRows(TreeHandle& t) {
  const qm::SetTreeFile& data = qm::kSetTreeFiles[qm::kPulsedRow];
  const qm::SetTreeFile& stim = qm::kSetTreeFiles[qm::kStimRow];
  std::vector<const qm::SetTreeFile*> rows{&stim, &data};
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
    if (&row != &data && &row != &stim) rows.push_back(&row);
  std::vector<const qm::SetTreeFile*> stored;
  for (const qm::SetTreeFile* row : rows)
    if (t.*row->tree && Kept(*row) && (Stored(t, *row) || !row->onlyWithEntries))
      stored.push_back(row);
  return stored;
}

// Writes every tree the set stores beside its file (not yet synced); the requests that sync
// those written are added to `syncs`.
void StageTrees(TreeHandle& t, const std::string& dat, std::vector<Staged>& staged,
                std::vector<qm::platform::SyncRequest>& syncs) {
  for (const qm::SetTreeFile* row : StoredRows(t)) {
    Staged& s = staged.emplace_back(Staged{row, {}});
    const std::string path = TreePath(dat.c_str(), row->extension);
    s.written = Stage_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, t.*row->tree,
                                s.tree) == 0;
    if (s.written) syncs.push_back({s.tree.Replace.Handle.FileRef, false});
  }
}

void DropStaged(TreeHandle& t, std::vector<Staged>& staged) {
  for (Staged& s : staged) {
    if (s.written) Drop_TreeFiles(t.*s.row->tree, s.tree);
    s.written = s.synced = false;
  }
}

// Writes and syncs a tree beside its file once more after its first try failed; TRUE when it
// stands ready to take its name. What failed is told, and kept in `message`.
bool StageAgain(TreeHandle& t, const std::string& dat, Staged& s, std::string& message) {
  TreePtr tree = t.*s.row->tree;
  if (s.written) Drop_TreeFiles(tree, s.tree);
  s.written = s.synced = false;
  const std::string path = TreePath(dat.c_str(), s.row->extension);
  const int32_t code = Stage_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, s.tree);
  if (code != 0) {
    TreeError_72(message, s.row->extension, code);
    return false;
  }
  s.written = true;
  if (!qm::platform::SyncFile(s.tree.Replace.Handle.FileRef)) {
    message = "Error storing \"" + std::string(s.row->extension) + "\"-file: syncing it failed: " +
              ResultWords(qm::ResultFromErrno(errno != 0 ? errno : EIO));
    AlertLine(message);
    return false;
  }
  s.synced = true;
  return true;
}

// The data tree names its stimulations by their place in the stimulus tree, so the two go in
// place only as a pair: both written and synced beside their files, each tried once more when
// its first try failed. FALSE (told) when the pair cannot go: neither is put in place, both are
// dropped, and the trees on the disk stay the pair they were; the next store writes them whole.
// The tree that failed may still be kept in another file the user names (New Path), as a single
// store offers. TRUE also when the store holds only one of them.
bool PairReady(TreeHandle& t, const std::string& dat, std::vector<Staged>& staged) {
  Staged *data = nullptr, *stim = nullptr;
  for (Staged& s : staged) {
    if (s.row == &qm::kSetTreeFiles[qm::kPulsedRow]) data = &s;
    if (s.row == &qm::kSetTreeFiles[qm::kStimRow]) stim = &s;
  }
  if (!data || !stim) return true;
  Staged* failed = nullptr;
  std::string message;
  for (Staged* s : {stim, data})
    if (!s->synced && !StageAgain(t, dat, *s, message)) {
      failed = s;
      break;
    }
  if (!failed) return true;
  for (Staged* s : {stim, data}) {
    if (s->written) Drop_TreeFiles(t.*s->row->tree, s->tree);
    s->written = s->synced = false;
  }
  AlertLine("Error storing the tree files of \"" + FileName(dat) +
            "\": the data tree and the stimulus tree go in place only together, so both stay "
            "on the disk as they were; the next store writes them whole.");
  const char* extension = failed->row->extension;
  (void)StoreTreeAsking(TreePath(dat.c_str(), extension), t.*failed->row->tree, extension,
                        message);
  return false;
}

bool InPair(const Staged& s) {
  return s.row == &qm::kSetTreeFiles[qm::kPulsedRow] || s.row == &qm::kSetTreeFiles[qm::kStimRow];
}

// Whether the staged trees (with `pairOnly`, the data tree and the stimulus tree among them) can
// go in place together: every one written and synced under a name of its own beside its file
// (not written in place, not through a link to elsewhere), the data tree among them (with
// `pairOnly`, both trees of the pair).
bool Together(const std::vector<Staged>& staged, const std::string& base, bool pairOnly = false) {
  bool data = false;
  int inPair = 0;
  for (const Staged& s : staged) {
    if (pairOnly && !InPair(s)) continue;
    const std::string path = base + s.row->extension;
    const std::string own = qm::ToOSPath(qm::ResolvePath(path.c_str(), int(path.size()) - 1));
    if (!s.synced || s.tree.Replace.OsTemp.empty() || s.tree.Replace.OsTarget != own) return false;
    data = data || s.row == &qm::kSetTreeFiles[qm::kPulsedRow];
    inPair += InPair(s) ? 1 : 0;
  }
  return data && (!pairOnly || inPair == 2);
}

// The staged trees, all written and synced, take their ready names, the data tree last as
// ".pu1"; then the folder is synced. From then on the store is complete on the disk: should
// the program stop before every tree has its own name, the next opening finishes it. FALSE,
// every staged tree dropped and no ready file left, when a step failed before.
bool MakeReady(TreeHandle& t, const std::string& base, std::vector<Staged>& staged) {
  const qm::SetTreeFile& data = qm::kSetTreeFiles[qm::kPulsedRow];
  std::vector<Staged*> order;
  for (Staged& s : staged)
    if (s.row != &data) order.push_back(&s);
  for (Staged& s : staged)
    if (s.row == &data) order.push_back(&s);
  for (Staged* s : order) {
    const std::string ready = qm::ReadyTreePath(base, s->row->extension);
    const std::string os =
        qm::ToOSPath(qm::ResolvePath(ready.c_str(), int(ready.size()) - 1));
    if (!qm::PlaceSetFile_FileIO(s->tree.Replace.OsTemp, ready)) {
      DropStaged(t, staged);  // each is dropped under the name it has
      return false;
    }
    s->tree.Replace.OsTemp = os;
  }
  (void)qm::SyncFolderOf(base + ".dat");
  return true;
}

}  // namespace

bool qm::StoreTreesReady_FileIO() {
  TreeHandle* tp = T();
  if (!IsOpen() || !tp->Writable) return false;
  TreeHandle& t = *tp;
  const std::string base = qm::SetBasePath_FileIO();
  void* last = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  const bool lastStore = GetStore_Tree(last);
  // An earlier store's trees waiting for their names take them first (see DoStoreTreeFiles_73).
  std::string unseen;
  if (!qm::FinishReadyTrees(base, false, &unseen)) {
    TellEarlierStoreUnfinished(base, unseen);
    return false;
  }
  if (!qm::KeepStrayFilesAside_FileIO()) return false;
  if (last && Entries_Tree(last) == 1 && !GetStore_Tree(Get_Tree(last, 1)))
    SetStore_Tree(last, false);
  std::vector<Staged> staged;
  std::vector<qm::platform::SyncRequest> syncs;
  StageTrees(t, base + ".dat", staged, syncs);
  if (!syncs.empty()) qm::platform::SyncFiles(syncs);
  for (size_t i = 0, k = 0; i < staged.size(); ++i)
    if (staged[i].written) staged[i].synced = syncs[k++].ok;
  SetStore_Tree(last, lastStore);
  bool ok = Together(staged, base) && MakeReady(t, base, staged);
  if (!ok) {
    AlertLine("Error storing \"" + std::string(qm::kSetTreeFiles[qm::kPulsedRow].extension) +
              "\"-file: " + ErrorText());
    DropStaged(t, staged);
    return false;
  }
  // Stored whole again by the next store: the files take their names only with the switch,
  // and are the set's own under them.
  for (Staged& s : staged) {
    qm::SetFileReady_FileIO(s.row->extension, qm::ReadyTreePath(base, s.row->extension));
    s.tree.Replace.OsTemp.clear();
    Drop_TreeFiles(t.*s.row->tree, s.tree);
  }
  return true;
}

namespace {
int64_t FailedTreeStores_ = 0;
bool StoreTrees(bool bundle);
}  // namespace

int64_t qm::FailedTreeStores_FileIO() { return FailedTreeStores_; }

bool DoStoreTreeFiles_73(bool bundle) {
  const bool stored = StoreTrees(bundle);
  if (!stored) ++FailedTreeStores_;
  return stored;
}

namespace {
bool StoreTrees(bool bundle) {
  WriteToLog_LogUtil("FileIO.DoStoreTreeFiles");
  // A store of the trees comes after the syncs of records appended before it.
  qm::FinishAppendSyncs_FileIO();
  TreeHandle* tp = T();
  if (!IsOpen() || !tp->Writable || SetHoldsNothing_FileIO()) return true;
  TreeHandle& t = *tp;
  // The trees are written by the data file's name: never beside a file that took it.
  if (!qm::KeepSetUnderOwnName_FileIO()) return false;
  // A bundle is made only where the separate tree files can be deleted afterwards: in a
  // write-protected folder they would be left cut to nothing beside it. The trees are then
  // stored as separate files, whose failure is told and asked about.
  const bool mayBundle = bundle && Settings_Setup.UseBundle &&
                         (t.FileKind == 2 || t.FileKind == 3) &&
                         qm::UnchangeableSetFolder_FileIO().empty();
  // Trees in files of their own are synced together with the samples, further down.
  if (mayBundle && !SamplesOnDisk(false)) return false;
  if (bundle) qm::AnnounceDataFile({qm::DataFileNews::Bundling});
  void* last = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  const bool lastStore = GetStore_Tree(last);
  if (last && Entries_Tree(last) == 1 && !GetStore_Tree(Get_Tree(last, 1)))
    SetStore_Tree(last, false);
  const std::string base = qm::SetBasePath_FileIO();
  DataFileHeader header{};
  const bool allowed = mayBundle && ReadHeader_DataFile(header, t.DataFile, false, false);
  bool bundled = false;
  bool result = true;
  if (allowed) {
    bundled = true;
    Assign_Strings(header.Signature, "DAT2");
    header.Items = BundleItems_DataFile;
    for (BundleItem& b : header.BundleItems) b = BundleItem{};
    int32_t position = t.WritePosition;
    header.BundleItems[0] = {HeaderSize_DataFile, position - HeaderSize_DataFile, ".dat"};
    if (qm::Converted_FileIO) {
      // The older writer's text may be longer: none of it stays behind the new one.
      std::memset(header.Version, 0, sizeof header.Version);
      Assign_Strings(header.Version, TextVersion_StimBase, 31);
      header.HeaderVersion = 1000;
    }
    for (const qm::SetTreeFile& row : qm::kSetTreeFiles) {
      TreePtr tree = Stored(t, row);
      if (!tree) continue;
      int32_t length = 0;
      int32_t code = StoreToBundle_TreeFiles(t.DataFile, position, tree, length);
      if (code != 0) {
        std::string m;
        TreeError_72(m, row.extension, code);
        bundled = false;
        break;
      }
      header.BundleItems[row.item] = {position, length, {}};
      Assign_Strings(header.BundleItems[row.item].Extension, std::string_view(row.extension));
      position += length;
    }
    if (bundled && t.MethodList) {
      char message[256] = {};
      int32_t length = 0;
      if (!qm::FileSet.storeMethodsToBundle(t.MethodList, t.DataFile, position, length, message)) {
        AlertLine(std::string(message, strnlen(message, sizeof message)));
        bundled = false;
      } else if (length > 0) {
        header.BundleItems[8] = {position, length, ".mth"};
        position += length;
      }
    }
    if (bundled && Settings_Setup.NotebookAutoStore) {
      int32_t length = 0;
      if (!AppendNotebook_TermWindow(t.DataFile, position, length)) {
        bundled = false;
      } else if (length > 0) {
        header.BundleItems[5] = {position, length, ".txt"};
        position += length;
      }
    }
    // The items reach the disk before the header that names them: a power cut in between
    // must not leave a header pointing at items that are not there.
    if (bundled && !qm::platform::SyncFile(t.DataFile.FileRef, true)) {
      SyncFailedAlert("Syncing the bundled data file failed; the separate tree files are kept");
      bundled = false;
    }
    // Items that went behind the samples of a plain file before one failed belong to no
    // bundle: the file is cut back to its samples, so that it opens again as it was and takes
    // new sweeps right behind them (an append never writes over what follows the write
    // position). A bundle keeps what its header names.
    if (!bundled && t.FileKind == 2 && !SetLength_IOBytes(t.DataFile, t.WritePosition))
      IOError_Alert("Error truncating file");
    // From the header on, the bundle holds the trees and the set's separate files are left
    // over: the record names them first, so that a stop before they are deleted leaves them
    // known (the next opening deletes them).
    if (bundled) (void)qm::WriteSetRecord_FileIO(qm::BundledExtensions_FileIO(header));
    if (bundled && !WriteHeader_DataFile(header, t.DataFile, false, true)) {
      IOError_Alert("Writing signature failed");
      bundled = false;
    }
    if (bundled) {
      t.FileKind = 3;
      // The separate files go only once the bundle that now holds their content, and its
      // folder, are on the disk: a power cut in between must leave one whole copy.
      if (!qm::platform::SyncFile(t.DataFile.FileRef) || !qm::SyncFolderOf(base + ".dat")) {
        SyncFailedAlert("Syncing the bundled data file failed; the separate tree files are kept");
        bundled = false;
      } else {
        DeleteAllTreeFiles_68(base, header.BundleItems[5].Length == 0);
      }
    }
  }
  if (!bundled) {
    const std::string dat = base + ".dat";
    // The trees take the set's names: a file there that is not the set's own goes aside first.
    if (!qm::KeepStrayFilesAside_FileIO()) {
      SetStore_Tree(last, lastStore);
      return false;
    }
    // A set whose data tree is on the disk does not open without its stimulus tree: the
    // stimulus tree is put in place first, and a data tree is not when no stimulus tree
    // stands on the disk after all (the first store of a set failed on it), so that a failed
    // store never leaves a set that does not open.
    const qm::SetTreeFile& data = qm::kSetTreeFiles[qm::kPulsedRow];
    const qm::SetTreeFile& stim = qm::kSetTreeFiles[qm::kStimRow];
    // The samples go to the disk while every tree is written beside its file; once they are
    // there, the trees are synced side by side and then put in place together. A tree whose
    // step failed is stored again on its own, with the messages and the choice of another path
    // that a single store gives.
    std::vector<Staged> staged;
    std::vector<qm::platform::SyncRequest> syncs;
    StartSyncSamples_DataFile();
    StageTrees(t, dat, staged, syncs);
    if (!FinishSyncSamples_DataFile(syncs)) {
      for (Staged& s : staged)
        if (s.written) Drop_TreeFiles(t.*s.row->tree, s.tree);
      SamplesNotOnDisk(false);
      SetStore_Tree(last, lastStore);
      return false;
    }
    for (size_t i = 0, k = 0; i < staged.size(); ++i)
      if (staged[i].written) staged[i].synced = syncs[k++].ok;
    // The trees name each other by place (a sweep its stimulation, a series its method): one
    // put in place without the others would pair records wrongly after a crash in between. So
    // they go together: all under their ready names first, then each under its own. A switch
    // left by an earlier store goes first; a copy of a rebuild left beside the set must not
    // ride along with the new ".pu1".
    // (An earlier store that stands but whose trees could not all take their names is never
    // given up: the tree files on the disk may be half of it. Until it is finished, nothing is
    // stored by name; the next opening finishes it.)
    const std::string copy = base + ".da0";
    std::string unseen;
    if (!qm::FinishReadyTrees(base, false, &unseen)) {
      TellEarlierStoreUnfinished(base, unseen);
      DropStaged(t, staged);
      SetStore_Tree(last, lastStore);
      return false;
    }
    int32_t copyLength = 0;
    (void)qm::DropWorkFile_FileIO(copy);
    const bool noCopy = !Lookup_IOFiles(copy.c_str(), int(copy.size()) - 1, copyLength);
    // The store stands once the trees have their ready names. Each tree keeps its file open for
    // appends; a name not taken now is taken at the next opening.
    const auto stand = [&](std::vector<Staged>& ready) {
      if (!qm::FinishReadyTrees(base, true)) {
        AlertLine("Error storing the tree files of \"" + FileName(base) +
                  ".dat\": they take their names when the file is opened next.");
        result = false;
      }
      for (Staged& s : ready) {
        s.tree.Replace.OsTemp.clear();
        if (Commit_TreeFiles(t.*s.row->tree, s.tree) != 0) result = false;
      }
      ready.clear();
    };
    if (noCopy && Together(staged, base) && MakeReady(t, base, staged)) stand(staged);
    bool stimStood = true;
    // The stimulus tree before this store, kept until the data tree stands beside the new one:
    // the data tree on the disk names its stimulations by their place, so a new stimulus tree
    // beside the old data tree (a series deleted, whose stimulation went with it) would give
    // the sweeps their neighbours' stimulations at the next opening.
    const std::string stimPath = TreePath(dat.c_str(), stim.extension);
    std::string oldStim;
    bool oldStimKept = false, stimReplaced = false;  // the new stimulus tree stands
    const bool pair = staged.empty() || PairReady(t, dat, staged);
    if (!pair) result = false;
    // The trees go one by one from here, but the pair goes as one, as a store of all trees
    // does: under the ready names first, so that a stop between its renames leaves a store
    // the next opening finishes, never a new stimulus tree beside the old data tree.
    if (pair && noCopy && Together(staged, base, true)) {
      std::vector<Staged> both;
      for (Staged& s : staged)
        if (InPair(s)) both.push_back(std::move(s));
      std::erase_if(staged, InPair);
      if (MakeReady(t, base, both)) {
        stand(both);
      } else {
        AlertLine("Error storing the tree files of \"" + FileName(dat) +
                  "\": the data tree and the stimulus tree could not take their names "
                  "together, so both stay on the disk as they were; the next store writes "
                  "them whole.");
        result = false;
      }
    }
    for (Staged& s : staged) {
      const qm::SetTreeFile& row = *s.row;
      TreePtr& tree = t.*row.tree;
      if (!pair && (&row == &data || &row == &stim)) continue;
      if (s.written && !s.synced) Drop_TreeFiles(tree, s.tree);
      // Nor does a new data tree go beside a stimulus tree that is not the new one.
      if (&row == &data && !stimStood) {
        if (s.synced) Drop_TreeFiles(tree, s.tree);
        if (OnDisk(base + stim.extension))
          AlertLine("Error storing \"" + std::string(data.extension) +
                    "\"-file: the stimulus tree could not be stored with it; the data tree on "
                    "the disk stays as it was.");
        result = false;
        continue;
      }
      if (&row == &stim && s.synced &&
          std::any_of(staged.begin(), staged.end(),
                      [&](const Staged& d) { return d.row == &data && d.synced; }))
        oldStimKept = ReadWhole(stimPath, oldStim);
      bool stood = s.synced && Commit_TreeFiles(tree, s.tree) == 0;
      if (!stood) stood = StoreTree_FileIO(dat.c_str(), tree, row.extension);
      if (&row == &stim) stimStood = stimReplaced = stood;
      if (&row == &data && !stood && stimReplaced && oldStimKept) {
        // The old pair goes back together: written over in place, as the way the new tree
        // took (a rename) is what failed. The next store writes the stimulus tree whole.
        TreePtr& stimTree = t.*stim.tree;
        Reset_TreeFiles(stimTree);
        if (!WriteOver(stimPath, oldStim))
          AlertLine("Error storing \"" + std::string(stim.extension) +
                    "\"-file: the stimulus tree no longer matches the data tree on the disk");
      }
      result &= stood;
    }
    char message[256] = {};
    if (t.MethodList &&
        !qm::FileSet.storeMethodsToFile(t.MethodList, dat.c_str(), false, message)) {
      AlertLine(std::string(message, strnlen(message, sizeof message)));
      result = false;
    } else if (t.MethodList) {
      qm::SetFileWritten_FileIO(MethodExt_FileExtension);
    }
    (void)StoreNotebook_66(base);
    TreeFilesWritten(t, base);
    // A bundle's header gives up its trees only once every tree stands in its own file;
    // otherwise the bundle stays the one complete copy of them. Until then the separate files
    // are recorded as the set's own that the bundle replaces.
    if (t.FileKind == 3 && result) {
      DataFileHeader h{};
      if (!ReadHeader_DataFile(h, t.DataFile, false, false)) {
        IOError_Alert("Error reading header");
      } else {
        (void)qm::WriteSetRecord_FileIO(qm::BundledExtensions_FileIO(h));
        if (!WriteHeader_DataFile(h, t.DataFile, true, true)) {
          IOError_Alert("Writing signature failed");
          result = false;
        } else {
          t.FileKind = 2;
          (void)qm::WriteSetRecord_FileIO();
        }
      }
    }
  }
  SetStore_Tree(last, lastStore);
  Flush_IOFiles();
  if (result && allowed && !bundled && State_StimBase.ShowAlerts)
    OK_Alert("Data stored, but combining to bundle file failed !");
  return result;
}
}  // namespace

void StoreAnalysisTree_FileIO() {
  TreeHandle* t = T();
  if (t == nullptr || !t->DataFile.IsOpen || !t->StoreAnalysisTree) return;
  if (t->AnalysisTree == nullptr || t->AnalysisRoot == nullptr) return;
  if (t->DataRoot == nullptr || Entries_Tree(t->DataRoot) == 0) return;
  qm::FileSet.storeAnalysis();
}

namespace {

std::string CloseFailure_;

// The file that holds the set's notebook as the close stored it: the bundle where its header
// names a notebook, else the set's notebook file as the set wrote it; empty: none.
std::string StoredNotebookFile(TreeHandle& t, const std::string& base) {
  if (t.FileKind == 3) {
    DataFileHeader h{};
    return ReadHeader_DataFile(h, t.DataFile, false, false) && h.Items > 5 &&
                   h.BundleItems[5].Length > 0
               ? base + DataExt_FileExtension
               : std::string();
  }
  const std::string path = qm::SetNotebookPath_FileIO(base);
  return qm::OwnSetFileAsWritten_FileIO(path) ? path : std::string();
}

void DoCloseFiles_75(bool store) {
  TreeHandle* tp = T();
  CloseFailure_.clear();
  // The notebook lets go of the set's notebook file at every close of a set (see below).
  const bool wasOpen = IsOpen();
  const std::string closedBase = wasOpen ? qm::SetBasePath_FileIO() : std::string();
  bool letGo = false;
  // What the layers below say while the set is stored is the cause a failed close names.
  const Said_StoreEdits said;
  // Records still waiting for their syncs get them now. A lost name is the store's to keep
  // (below), and nothing of a close that does not store.
  EndSyncs();
  NameLost_ = false;
  RecordingSweep_ = nullptr;
  bool storedWhole = false;  // every tree written, final: no sweep is left recording in them
  // (Set back however the store below ends.)
  struct Closing {
    Closing() { ClosingSet_ = true; }
    ~Closing() { ClosingSet_ = false; }
  } closing;
  if (store && IsOpen()) {
    StoreAnalysisTree_FileIO();
    TreeHandle& t = *tp;
    if (t.Writable) {
      bool changed = false;
      RemoveNonStored_FileIO(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)), changed, false);
      Truncate_DataFile();
      // A set that lists no sweep but holds samples (sweeps left out of a damaged tree), a
      // marker or an edit is never deleted, nor a file that took the data file's name.
      bool nameFree = false;
      if (SetHoldsNothing_FileIO() && t.UnlistedDataEnd == 0) {
        if (AtItsPath(t, nameFree)) DeleteAllFilesOfSet_FileIO(qm::SetBasePath_FileIO(), true);
      } else {
        bool stored;
        if (State_StimBase.GLPMode || t.UnlistedDataEnd > 0 || NoCompactionNeeded_DataFile()) {
          stored = DoStoreTreeFiles_73(true);
        } else {
          stored = DoStoreTreeFiles_73(false);
          if (stored && Compact_DataFile() && IsOpen()) (void)DoStoreTreeFiles_73(true);
        }
        // The notebook's text now belongs to the closed file, and the notebook no longer names
        // the set's notebook file: a save after the close must not write the emptied notebook
        // over the notes stored there.
        if (stored && Settings_Setup.NotebookAutoStore) {
          const std::string base = qm::SetBasePath_FileIO();
          const std::string where = StoredNotebookFile(t, base);
          const std::string dat = FileName(base) + DataExt_FileExtension;
          const bool bundled = FileName(where) == dat;
          // Every note the set's notebook took is in the bundle or in its notebook file; where
          // its file did not take them all, those it lacks go into a file of their own now
          // (told, with where), and the window keeps showing them.
          const bool whole =
              bundled || !qm::notebook::Recording() || qm::notebook::RecordStored();
          if (!whole) (void)KeepNotesNotStored(base);
          // The set's record ends before the window is cleared: what the window shows is stored
          // (lines that no file took go on into the next set's notebook).
          qm::notebook::EndRecord(!whole);
          letGo = true;
          if (whole) ClearNotebook_TermWindow();
          qm::notebook::LetGoOfFile(base.substr(0, base.rfind('/') + 1));
          // The cleared notebook starts with where its notes went; where they went on under a
          // free name in this opening, the close tells again which file they are not in.
          if (whole && bundled) {
            WriteLine_TermIO("The notebook's notes are stored in the data file \"" + dat + "\".");
          } else if (whole && !where.empty()) {
            const std::string told = "The notebook's notes are stored beside the data file \"" +
                                     dat + "\" in \"" + FileName(where) + "\"";
            if (NotebookMoved_.empty())
              WriteLine_TermIO(told + ".");
            else
              qm::WriteLeftOutLine(told + ", not in " + NotebookMoved_ + ".");
          }
        }
        if (!stored) {
          CloseFailure_ = said.Text();
          if (CloseFailure_.empty()) CloseFailure_ = "the data file's trees could not be stored";
        }
        storedWhole = stored;
      }
    }
  }
  // Any other close (a set only read, a store that failed, a close without a store): the set's
  // record ends, the lines not stored going into the next set's notebook, and the notebook
  // names no file of the set. A set only read took no line: the lines it showed go nowhere.
  if (wasOpen && !letGo && (Settings_Setup.NotebookAutoStore || qm::notebook::Recording())) {
    // A close that could not store the set: the notes its file does not hold go to the next
    // place that can be written now. (A set that holds nothing, or a close without a store,
    // leaves them for the next set's notebook.)
    if (!CloseFailure_.empty() && tp != nullptr && tp->Writable && qm::notebook::Recording() &&
        !qm::notebook::RecordStored())
      (void)KeepNotesNotStored(closedBase);
    qm::notebook::EndRecord(tp != nullptr && tp->Writable);
    qm::notebook::LetGoOfFile(closedBase.substr(0, closedBase.rfind('/') + 1));
  }
  // The parts a bundle names as its own items, read while its file is open: own separate files
  // of theirs that are left stay in the set's record.
  std::vector<std::string> bundled;
  if (IsOpen() && tp->FileKind == 3) {
    DataFileHeader h{};
    if (ReadHeader_DataFile(h, tp->DataFile, false, false)) bundled = qm::BundledExtensions_FileIO(h);
  }
  CloseAndDelete_DataTempFile();
  Close_DataFile();
  if (tp) {
    for (const qm::SetTreeFile& row : qm::kSetTreeFiles) Reset_TreeFiles(tp->*row.tree);
    const bool writable = tp->Writable;
    tp->Writable = false;
    // A set that is a bundle (again, or never taken apart) or was deleted leaves its names as
    // it found them: the files kept aside get them back. A set left as separate files keeps
    // its own under them, and gives back the names it did not write. What is left to know
    // goes into the set's record: the strays still aside and those beside separate files, and
    // own separate files a bundle replaced that could not be deleted.
    // A set only read moved nothing aside and keeps no record: its close leaves every file
    // under its names as it stands (another program may be writing them).
    int32_t length = 0;
    const std::string dat(tp->DataFilePath, strnlen(tp->DataFilePath, sizeof tp->DataFilePath));
    const bool gone = !dat.empty() && !Lookup_IOFiles(dat.c_str(), int(dat.size()) - 1, length);
    if (writable) {
      qm::PutStrayFilesBack_FileIO(tp->FileKind == 3 || gone);
      if (storedWhole || gone) (void)qm::NameRecordingSweep_FileIO({});
      (void)qm::WriteSetRecord_FileIO(bundled, writable);
    }
  }
  qm::ForgetSetFiles_FileIO();
  KeptWithoutSweeps_ = false;
  NotebookFailureTold_ = false;
  NotebookFailure_.clear();
  NotebookMoved_.clear();
  State_StimBase.StoreData = false;
  qm::AnnounceDataFile({qm::DataFileNews::Closed});
}

}  // namespace

const std::string& qm::CloseFailure_FileIO() { return CloseFailure_; }

void CloseFiles_FileIO(bool store) {
  DoCloseFiles_75(store);
  // The lent sample arrays must forget the closed set's traces whether a display listens or not.
  Clear_TempBuffer();
  qm::AnnounceDataFile({qm::DataFileNews::Cleared});
}

void DoClose_FileIO() {
  if (!IsOpen() || !FileAccessAllowed_FileIO()) return;
  std::string path(T()->DataFilePath, strnlen(T()->DataFilePath, 256));
  CloseFiles_FileIO(true);
  qm::AnnounceDataFile({qm::DataFileNews::CloseEnded});
  qm::AnnounceDataFile({qm::DataFileNews::MemoryChanged});
  WriteToLogString_LogUtil("Close File:", path);
}

void Shutdown_FileIO() {
  DoCloseFiles_75(true);
  Shutdown_DataFile();
}

void DoUpdate_FileIO() {
  if (!IsOpen()) return;
  StoreAnalysisTree_FileIO();
  if (!T()->Writable) return;
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("File cannot be updated while acquiring! ");
    return;
  }
  StoreTreeFiles_74();
  T()->NativeOrder = IsNative_DataFile();
}
