// The files under the open set's names: those the set knows as its own, by what they are on the
// disk; the strays beside them, which are not; and the small record beside the set that keeps
// what a stop of the program would otherwise make the program forget.
#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "AmplifierLink.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "FileExtension.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "LogUtil.h"
#include "OpenSet.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "SysPlatform.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace {

namespace pf = qm::platform;

TreeHandle* T() { return State_StimBase.CurrTree; }

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
void AlertLine(const std::string& s) { WriteAlertLine_TermIO(s); }

// Every name of a set's file beside its data file, by its extension: the tree files, the
// analysis program's file, the method list, the notebook and the set's record.
std::vector<const char*> SetFileExtensions() {
  std::vector<const char*> names;
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles) names.push_back(row.extension);
  for (const char* ext : {AnalysisExt_FileExtension, MethodExt_FileExtension,
                          NotebookExt_FileExtension, OwnFilesExt_FileExtension})
    names.push_back(ext);
  return names;
}
bool SetFileExtension(const std::string& ext) {
  for (const char* e : SetFileExtensions())
    if (ext == e) return true;
  return false;
}

// The data tree and the stimulus tree are looked for by name before any record is read (a set
// of separate files is one with a data tree file): no stray stands under them beside such a
// set. Every other part is read only where the set does not know the file as a stray.
bool SideName(const std::string& ext) {
  return ext != PulsedExt_FileExtension && ext != StimExt_FileExtension;
}

// Whether the set may write its file of this extension while its trees are files of their own:
// every tree (a solution tree or analysis plots may come during the session), the method list
// (at any sweep) and the record; the notebook only with the automatic store, the
// amplifier-state tree only where the amplifier layer keeps one, never the analysis program's
// file.
bool WrittenBySet(const std::string& extension) {
  if (extension == AnalysisExt_FileExtension) return false;
  if (extension == NotebookExt_FileExtension) return Settings_Setup.NotebookAutoStore;
  if (extension == AmplExt_FileExtension) return qm::AmplifierData.useStateTree();
  return true;
}

bool Same(const pf::PathInfo& a, uint64_t device, uint64_t inode) {
  return a.device == device && a.inode == inode;
}

// What stands under the name, links not followed.
bool At(const std::string& path, pf::PathInfo& info) {
  return pf::StatPath(qm::OsPathOf(path), info, false);
}
bool PlainAt(const std::string& path, pf::PathInfo& info) {
  return At(path, info) && info.isRegular && !info.isLink;
}

// ---- the set's own files ------------------------------------------------------------------

// A file the set wrote under one of its names, or read there as a part of its own. The set
// keeps a descriptor of it open, so that its volume and file number stay its own while the set
// knows it: a file the user puts under the name later is another file, even where the volume
// gives it the number of one the set deleted. Where the file could not be looked at right after
// the set wrote it (a failing disk), the set claims what stands under the name at the next look.
struct Own {
  std::string path;
  int fd = -1;
  uint64_t device = 0, inode = 0;
  bool identified = false;
  int64_t size = -1, modified = 0;  // its bytes when the set wrote or read it (size -1: unknown)
};
std::vector<Own> Own_;

void Forget(const std::string& path) {
  std::erase_if(Own_, [&](const Own& o) {
    if (o.path != path) return false;
    pf::CloseFile(o.fd);
    return true;
  });
}

// The set knows the file it wrote or read under `path`, in place of what it knew there before;
// or, written at `writtenAt` where it is still to take that name, beside it (until the rename
// the file under the name is still the set's own too).
// `expected`: only that file (by volume and number) is known, whatever else stands there.
void Know(const std::string& path, const std::string& writtenAt,
          const pf::PathInfo* expected = nullptr) {
  const int saved = errno;
  Own o{path};
  const int fd = pf::OpenFile(qm::OsPathOf(writtenAt),
                              pf::kOpenRead | pf::kOpenNoFollow | pf::kOpenNonBlock);
  pf::PathInfo info;
  if (expected) {
    // Looked at on the descriptor where it opened, else by the name (a failing disk).
    pf::PathInfo now;
    const bool same = fd >= 0 ? pf::StatFile(fd, now) && Same(now, expected->device, expected->inode)
                              : PlainAt(writtenAt, now) &&
                                    Same(now, expected->device, expected->inode);
    if (!same) {
      if (fd >= 0) pf::CloseFile(fd);
      errno = saved;
      return;
    }
  }
  if (writtenAt == path) Forget(path);
  if (fd >= 0 && pf::StatFile(fd, info) && info.isRegular) {
    o.fd = fd;
    o.identified = true;
  } else {
    if (fd >= 0) pf::CloseFile(fd);
    o.identified = PlainAt(writtenAt, info);
    // Nothing there, or no plain file: nothing to know. Only a name that cannot be looked at
    // now is claimed.
    pf::PathInfo any;
    if (!o.identified && (At(writtenAt, any) || errno == ENOENT)) {
      errno = saved;
      return;
    }
  }
  o.device = info.device;
  o.inode = info.inode;
  if (o.identified) {
    o.size = info.size;
    o.modified = info.modified;
  }
  Own_.push_back(o);
  errno = saved;
}
void Know(const std::string& path) { Know(path, path); }

// The files this program put under the set's names since the opening, by what they are: a file
// the set wrote is claimed as its own only where it is the one put there.
struct Placed {
  std::string path;
  uint64_t device = 0, inode = 0;
  int64_t size = 0, modified = 0;  // as it was put there
};
std::vector<Placed> Placed_;
bool ExchangeRefusalLogged_ = false;
// The set's own files a placement displaced under a work name and could not remove then (a
// failing disk): removed again when the set is let go, while each is still that file.
struct Leftover {
  std::string osPath;
  uint64_t device = 0, inode = 0;
};
std::vector<Leftover> Leftovers_;
void RemoveOwnLeftover(const std::string& osPath, const pf::PathInfo& d) {
  if (!pf::RemovePath(osPath)) Leftovers_.push_back({osPath, d.device, d.inode});
}
bool RecordingPlacement_ = false;  // the record itself is being put in place

// Knows the file this program put under `path` as the set's own, and no other that stands there
// by now. Where nothing was put there, `asItStands` knows what stands there (a file written
// where it stands, in a folder that takes no new names), else nothing.
void KnowPlaced(const std::string& path, bool asItStands) {
  for (const Placed& p : Placed_) {
    if (p.path != path) continue;
    pf::PathInfo expected;
    expected.device = p.device;
    expected.inode = p.inode;
    Know(path, path, &expected);
    return;
  }
  if (asItStands) Know(path);
}

// Whether the plain file `info` describes, under `path`, is the set's own.
bool IsOwn(const std::string& path, const pf::PathInfo& info) {
  if (!info.isRegular || info.isLink) return false;
  for (Own& o : Own_) {
    if (o.path != path) continue;
    if (!o.identified) {
      o.device = info.device;
      o.inode = info.inode;
      o.identified = true;
    }
    if (Same(info, o.device, o.inode)) return true;
  }
  return false;
}

// Whether the plain file `info` describes is one the set knows as its own under any name: a
// file it wrote under a name of its work, from where it is still to take one of the set's.
bool OwnUnderAnyName(const pf::PathInfo& info) {
  if (!info.isRegular || info.isLink) return false;
  return std::any_of(Own_.begin(), Own_.end(), [&](const Own& o) {
    return o.identified && Same(info, o.device, o.inode);
  });
}

bool IsOwn(const std::string& path) {
  const int saved = errno;
  pf::PathInfo info;
  const bool own = PlainAt(path, info) && IsOwn(path, info);
  errno = saved;
  return own;
}

// ---- strays ----------------------------------------------------------------------------------

// A file under one of the set's names that the set neither wrote nor read as a part of its
// own: another set's tree, a sequence pool, notes named like the set, present at the opening
// or come later. The set never writes over it or deletes it.
struct Stray {
  std::string extension;
  std::string path;    // the name it stands under
  std::string keptAs;  // the name it was given aside; empty while it stands under its own
  bool held = false;   // a file the program holds (a pool, the log, ...): it is never moved
  uint64_t device = 0, inode = 0;
  bool remembered = false;  // kept aside by the set once, or known from the set's record
};
std::vector<Stray> Strays_;

// The file the set's notebook went on in under a free name, where someone wrote into the set's
// notebook file while the set was open; empty: "<name>.txt".
std::string MovedNotebook_;
constexpr char kMovedNotebook[] = "-notebook-";
// The set is a bundle that holds no notebook, and its notebook file from before stands beside
// it under this name.
std::string NotebookBeside_;
// The set's notebook file as the set's record names it ("<name>.txt" or a free name beside it)
// with what the set wrote into it: the states the file holds as the set left it (the state
// before a write and the one after it, while it is written). Empty: the record names none.
std::string NotesFile_;
std::vector<qm::notebook::FileState> NotesStates_;
// The set's record named a notebook file (of either kind), whether it was found or not.
bool NotesNamed_ = false;
// The sweep the tree files hold while it records, as the record names it (its group, series
// and sweep number and its first trace's data offset); empty while none does. And what the
// record named so when the set was opened.
std::string Recording_, RecordedRecording_;
bool RecordFailureTold_ = false;

Stray* InPlace(const std::string& path) {
  for (Stray& s : Strays_)
    if (s.keptAs.empty() && s.path == path) return &s;
  return nullptr;
}

std::string RecordPath(const std::string& base) { return base + OwnFilesExt_FileExtension; }

// ---- the record ----------------------------------------------------------------------------
//
// A few lines beside the set ("<name>.own") that tell its next opening what a stop of the
// program left undone: strays kept aside ("kept"), strays that stand beside a set of separate
// files, which reads every other file under its names as its own ("stray"), the set's own
// separate tree files while a bundle's header names the trees as well ("own": the bundle holds
// them, and they go), and the sweep the tree files hold while it records ("recording": cut
// where its samples end, should the program stop before it does). It is written, synced,
// before the renames, the header and the records it speaks of.

constexpr char kRecordMagic[] = "Quellmar set files 1";
std::string Written_;  // the record as last written, to write it only when it changes

std::string RecordText(const std::string& base, const std::vector<std::string>& bundled,
                       bool withInPlace) {
  std::ostringstream out;
  size_t entries = 0;
  {
    for (const Own& o : Own_) {
      if (o.path.size() <= base.size() || o.path.compare(0, base.size(), base) != 0) continue;
      const std::string ext = o.path.substr(base.size());
      if (!o.identified || std::find(bundled.begin(), bundled.end(), ext) == bundled.end())
        continue;
      if (ext == OwnFilesExt_FileExtension || !SetFileExtension(ext)) continue;
      pf::PathInfo info;
      if (!PlainAt(o.path, info) || !Same(info, o.device, o.inode)) continue;
      // The notebook file is the set's only as the set wrote it (see OwnSetFileAsWritten_FileIO).
      if (ext == NotebookExt_FileExtension && o.size >= 0 &&
          (info.size != o.size || info.modified != o.modified))
        continue;
      out << "own " << ext << ' ' << info.device << ' ' << info.inode << ' ' << info.size << ' '
          << info.modified << '\n';
      ++entries;
    }
  }
  // The set's notebook file where the set does not hold its notebook itself: "<name>.txt"
  // ("notes -") or the free name beside it its notebook went on in ("notes <n>"), known by the
  // length and digest of what the set wrote into it, which a copy of the folder keeps.
  if (!NotesFile_.empty() &&
      std::find(bundled.begin(), bundled.end(), NotebookExt_FileExtension) == bundled.end()) {
    const std::string moved = base + kMovedNotebook, ext = NotebookExt_FileExtension;
    std::string which;
    if (NotesFile_ == base + ext) {
      which = "-";
    } else if (NotesFile_.size() > moved.size() + ext.size() &&
               NotesFile_.compare(0, moved.size(), moved) == 0 &&
               NotesFile_.compare(NotesFile_.size() - ext.size(), ext.size(), ext) == 0) {
      which = NotesFile_.substr(moved.size(), NotesFile_.size() - moved.size() - ext.size());
    }
    if (!which.empty() && which.find_first_of(" /\n") == std::string::npos) {
      out << "notes " << which;
      for (const qm::notebook::FileState& st : NotesStates_) {
        char digest[24];
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(st.digest));
        out << ' ' << st.length << ' ' << digest;
      }
      out << '\n';
      ++entries;
    }
  }
  if (!Recording_.empty()) {
    out << "recording " << Recording_ << '\n';
    ++entries;
  }
  for (const Stray& s : Strays_) {
    if (s.held || s.extension == AnalysisExt_FileExtension || s.extension.empty()) continue;
    if (s.path != base + s.extension) continue;
    // A stray the user has since deleted or moved on is nothing the next opening could act on.
    pf::PathInfo now;
    if (!At(s.keptAs.empty() ? s.path : s.keptAs, now) || !Same(now, s.device, s.inode)) continue;
    if (!s.keptAs.empty()) {
      const std::string middle = s.keptAs.substr(0, s.keptAs.size() - s.extension.size());
      const std::string prefix = base + "-kept-";
      if (middle.compare(0, prefix.size(), prefix) != 0) continue;
      out << "kept " << s.extension << ' ' << middle.substr(prefix.size()) << ' ' << s.device
          << ' ' << s.inode << '\n';
      ++entries;
    } else if (withInPlace && s.remembered) {
      out << "stray " << s.extension << ' ' << s.device << ' ' << s.inode << '\n';
      ++entries;
    }
  }
  return entries == 0 ? std::string() : std::string(kRecordMagic) + "\n" + out.str();
}

bool RemoveRecord(const std::string& base) {
  const std::string path = RecordPath(base);
  Written_.clear();
  if (!IsOwn(path)) return true;
  // Another's file put under the name meanwhile is given its name back, not removed.
  return qm::RemoveSetFile_FileIO(path, false) || !IsOwn(path);
}

// `sync`: on the disk before it answers (without: as the lines of a sweep reach the disk).
bool WriteRecordText(const std::string& base, const std::string& text, bool sync = true) {
  const std::string path = RecordPath(base);
  if (text.empty()) return RemoveRecord(base);
  if (text == Written_ && IsOwn(path)) return true;
  // With the lines of a sweep, the set's own record is written over where it stands, through a
  // descriptor of the very file: a stop cannot tear a write this small, and a record torn by a
  // power cut does not read as the set's and so keeps every file it might name.
  if (!sync && !Written_.empty()) {
    const int fd = pf::OpenFile(qm::OsPathOf(path), pf::kOpenWrite | pf::kOpenNoFollow |
                                                        pf::kOpenNonBlock);
    pf::PathInfo now;
    bool written = false;
    if (fd >= 0 && pf::StatFile(fd, now) && IsOwn(path, now))
      written = pf::WriteWholeAt(fd, text.data(), text.size(), 0) &&
                pf::TruncateFile(fd, int64_t(text.size()));
    if (fd >= 0) written = pf::CloseFile(fd) && written;
    if (written) {
      Written_ = text;
      return true;
    }
  }
  pf::PathInfo info;
  // Another file under the record's name is a stray of its own: kept aside first, or the set
  // goes without its record.
  if (At(path, info) && !IsOwn(path)) return false;
  RecordingPlacement_ = true;
  const auto write = [&](FileHandle& f) {
    int32_t n = int32_t(text.size());
    return Write_IOBytes(f, n, text.data()) && n == int32_t(text.size());
  };
  bool written;
  if (sync) {
    written = qm::ReplaceFile(path.c_str(), int(path.size()) - 1, nullptr, OwnFileMode_IOBase, write);
  } else {
    qm::StagedReplace staged;
    written = qm::StageReplace(path.c_str(), int(path.size()) - 1, nullptr, OwnFileMode_IOBase,
                               write, staged) &&
              qm::CommitReplace(staged);
  }
  RecordingPlacement_ = false;
  if (!written) return false;
  KnowPlaced(path, true);
  Written_ = text;
  return true;
}

// Renames every stray kept aside back to its name where that name is free: all of them beside a
// bundle or where the set is gone, the side names beside a set of separate files (where they
// stay strays the set knows, and does not read). Told in the notebook.
void GiveNamesBack(bool all) {
  std::string any;  // the name of one given back
  for (Stray& s : Strays_) {
    if (s.keptAs.empty()) continue;
    pf::PathInfo info;
    // A link kept aside is the link itself, never what it points to.
    if (!At(s.keptAs, info) || !Same(info, s.device, s.inode)) {
      s.extension.clear();  // the user moved it on: nothing left to give back
      continue;
    }
    if (!all && !SideName(s.extension)) continue;
    if (At(s.path, info)) continue;  // the name is taken: it stays aside
    if (!pf::RenamePath(qm::OsPathOf(s.keptAs), qm::OsPathOf(s.path), false)) continue;
    qm::WriteNoticeLine("\"" + FileName(s.keptAs) + "\" has its name \"" + FileName(s.path) +
                        "\" back. ");
    s.keptAs.clear();
    s.remembered = true;
    any = s.path;
  }
  std::erase_if(Strays_, [](const Stray& s) { return s.extension.empty(); });
  if (!any.empty()) (void)qm::SyncFolderOf(any);
}

// ---- putting files in place under the set's names -------------------------------------------


std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// Whether the file `d`, displaced from the set's name `to`, is the set's own there (or a file
// of the set's own work under any name); a notebook file only as the set wrote it, as notes
// written into it since are the user's. A file the set could not look at when it wrote it is
// not taken for its own here: keeping it aside loses nothing.
// Whether the file at `osAt` begins as a tree file does (either byte order).
bool TreeFileAt(const std::string& osAt) {
  const int fd = pf::OpenFile(osAt, pf::kOpenRead | pf::kOpenNoFollow | pf::kOpenNonBlock);
  if (fd < 0) return false;
  char magic[4] = {};
  const bool read = pf::ReadFileAt(fd, magic, 4, 0) == 4;
  pf::CloseFile(fd);
  const std::string_view seen(magic, sizeof magic);
  return read && (seen == "Tree" || seen == "eerT");
}

// The set's record at `path`, read whole: None where no record of the set's stands there (no
// plain file, or a file that does not begin as the record does), Unreadable where one stands
// that could not be read whole.
enum class RecordRead { None, Read, Unreadable };
RecordRead ReadRecordText(const std::string& path, std::string& text) {
  text.clear();
  pf::PathInfo info;
  if (!PlainAt(path, info) || info.size <= 0 || info.size > (int64_t(1) << 20))
    return RecordRead::None;
  const int fd = pf::OpenFile(qm::OsPathOf(path), pf::kOpenRead | pf::kOpenNoFollow);
  if (fd < 0) return RecordRead::Unreadable;
  text.resize(size_t(info.size));
  const ssize_t done = pf::ReadWholeAt(fd, text.data(), text.size(), 0);
  pf::CloseFile(fd);
  text.resize(done > 0 ? size_t(done) : 0);
  if (done < 0) return RecordRead::Unreadable;
  return text.compare(0, std::strlen(kRecordMagic), kRecordMagic) == 0 ? RecordRead::Read
                                                                       : RecordRead::None;
}

// Whether the set's record beside `to` names the file `d` under that name as a stray. A record
// that cannot be read might: the file is kept.
bool RecordedStray(const std::string& to, const pf::PathInfo& d) {
  const std::string ext = ExtensionOf(to);
  std::string text;
  switch (ReadRecordText(to.substr(0, to.size() - ext.size()) + OwnFilesExt_FileExtension, text)) {
    case RecordRead::None: return false;
    case RecordRead::Unreadable: return true;
    case RecordRead::Read: break;
  }
  return text.find("\nstray " + ext + " " + std::to_string(d.device) + " " +
                   std::to_string(d.inode) + "\n") != std::string::npos;
}

// `osAt`: where the displaced file stands now.
bool DisplacedOwn(const std::string& to, const pf::PathInfo& d, const std::string& osAt) {
  if (!d.isRegular || d.isLink) return false;
  // An opening that finishes an unfinished store of the set (its ready data tree agrees with
  // the set) knows none of the set's files yet: a tree file under a tree's name is the set's
  // own there, as a set of separate files reads every file under its names, unless the set's
  // record names it a stray; any other file is kept.
  TreeHandle* t = T();
  if (Own_.empty() && (t == nullptr || !t->DataFile.IsOpen))
    return TreeFileAt(osAt) && !RecordedStray(to, d);
  const bool whole = ExtensionOf(to) == NotebookExt_FileExtension;
  for (const Own& o : Own_) {
    if (!o.identified || !Same(d, o.device, o.inode)) continue;
    if (o.path != to) return !whole;
    return !whole || o.size < 0 || (d.size == o.size && d.modified == o.modified);
  }
  // A file this program put there itself (a notebook saved by hand) goes as well, a notebook
  // file only as it was put there.
  for (const Placed& p : Placed_)
    if (p.path == to && Same(d, p.device, p.inode))
      return !whole || (d.size == p.size && d.modified == p.modified);
  return false;
}

// What an exchange or a move aside put under `osKept` (the program's name `kept`), displaced
// from the set's name `to`: the set's own goes; anything else stays whole there, known as a
// stray kept aside and told.
void TakeDisplaced(const std::string& to, const std::string& kept, const std::string& osKept) {
  pf::PathInfo d;
  const int saved = errno;
  if (!pf::StatPath(osKept, d, false)) {
    errno = saved;
    return;
  }
  if (DisplacedOwn(to, d, osKept)) {
    RemoveOwnLeftover(osKept, d);
    errno = saved;
    return;
  }
  const std::string ext = ExtensionOf(to);
  const std::string base = qm::SetBasePath_FileIO();
  const std::string toBase = to.substr(0, to.size() - ext.size());
  const std::string told =
      ext == DataExt_FileExtension
          ? "The file that took the data file's name \"" + FileName(to) +
                "\" is not the data set's own: it is kept as \"" + FileName(kept) + "\"."
          : "The file \"" + FileName(to) + "\" beside the data file \"" + FileName(toBase) +
                DataExt_FileExtension + "\" is not the data set's own: it is kept as \"" +
                FileName(kept) + "\".";
  qm::WriteNoticeLine(told);
  if (State_StimBase.ShowAlerts && !State_StimBase.AcquiringSeries) qm::NoticeAlert(told);
  // A stray under one of the set's own names gets it back where the set leaves the name, as
  // one the set kept aside before it wrote there.
  if (!base.empty() && to == base + ext && SetFileExtension(ext)) {
    std::erase_if(Strays_, [&](const Stray& s) { return s.keptAs.empty() && s.path == to; });
    Strays_.push_back({ext, to, kept, false, d.device, d.inode, true});
    if (!RecordingPlacement_) (void)WriteRecordText(base, RecordText(base, {}, T() && T()->FileKind != 3));
  }
  errno = saved;
}

// A name beside `to` for what stands there: "<name>-kept-<n><extension>", free now.
std::string KeptName(const std::string& to) {
  const std::string ext = ExtensionOf(to);
  const std::string free = qm::FreeSetBase_FileIO(to.substr(0, to.size() - ext.size()));
  return free.empty() ? free : free + ext;
}

// A free name in the folder of `osPath` of the kind a replace gives its temporary file
// (".qmsave-<process>-<n>"): what a stopped program leaves there is cleared by the next replace
// in the folder.
std::string WorkNameBeside(const std::string& osPath) {
  static unsigned serial = 0;
  const size_t slash = osPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : osPath.substr(0, slash + 1);
  for (;;) {
    const std::string name = folder + ".qmsave-" + std::to_string(pf::ProcessId()) + "-" +
                             std::to_string(1000000000u + serial++);
    pf::PathInfo info;
    if (!pf::StatPath(name, info, false)) return name;
  }
}

void LogExchangeRefused(const std::string& osTo, int error) {
  if (ExchangeRefusalLogged_) return;
  ExchangeRefusalLogged_ = true;
  const std::string line = "the file system of \"" + osTo + "\" cannot exchange two names in "
                           "one step (" + pf::ErrorText(error) + "): what stands under a set's "
                           "name is moved aside before a file takes the name";
  WriteToLogString_LogUtil("FileIO.PlaceSetFile", std::string_view(line));
}

// Whether the file under `path` is the set's own and holds the bytes the set wrote or read.
bool AsWritten(const std::string& path) {
  const int saved = errno;
  pf::PathInfo info;
  bool same = PlainAt(path, info) && IsOwn(path, info);
  for (const Own& o : Own_)
    if (same && o.path == path && Same(info, o.device, o.inode) && o.size >= 0)
      same = info.size == o.size && info.modified == o.modified;
  errno = saved;
  return same;
}

std::string NotebookPath(const std::string& base) {
  return MovedNotebook_.empty() ? base + NotebookExt_FileExtension : MovedNotebook_;
}

// A file the notebook itself saved as the set's notebook (Notebook > Save while the set is
// open) is the set's notebook, as the set's own stores of it are.
void ClaimNotebookSave() {
  const std::string base = qm::SetBasePath_FileIO();
  if (base.empty() || T() == nullptr || !T()->Writable || !WrittenBySet(NotebookExt_FileExtension))
    return;
  const std::string path = NotebookPath(base);
  if (AsWritten(path) || !qm::notebook::LeftAsSaved(path)) return;
  std::erase_if(Strays_, [&](const Stray& s) { return s.keptAs.empty() && s.path == path; });
  Know(path);
}

// What stands under the notebook's name and is not the set's own notebook file (notes of the
// user's, written there before the opening or while the set is open) is never moved, as an
// editor may hold it: the set's notebook goes on under a free name beside it.
bool KeptInPlace(const std::string& ext) { return ext == NotebookExt_FileExtension; }

}  // namespace

bool qm::PlaceSetFile_FileIO(const std::string& osFrom, const std::string& to) {
  const std::string osTo = qm::OsPathOf(to);
  pf::PathInfo mine;
  if (!pf::StatPath(osFrom, mine, false)) return false;
  const auto placed = [&] {
    std::erase_if(Placed_, [&](const Placed& p) { return p.path == to; });
    Placed_.push_back({to, mine.device, mine.inode, mine.size, mine.modified});
    return true;
  };
  // The free kept name for another's file under the set's name, looked for (a look at many
  // names) only where another's file is there to keep.
  std::string kept, osKept;
  const auto keptName = [&] {
    if (kept.empty()) {
      kept = KeptName(to);
      osKept = kept.empty() ? std::string() : qm::OsPathOf(kept);
    }
    return !kept.empty();
  };
  // What was displaced to `osAside`: the set's own file goes; any other is kept whole under the
  // kept name (where it is not there already) and told. Where it cannot be looked at now, the
  // set's own file it was a moment before (`own`) goes when the set is let go, while it is
  // still that file.
  const auto settle = [&](const std::string& osAside, const pf::PathInfo* own) {
    pf::PathInfo d;
    if (!pf::StatPath(osAside, d, false)) {
      if (own != nullptr) Leftovers_.push_back({osAside, own->device, own->inode});
      return;
    }
    if (DisplacedOwn(to, d, osAside)) {
      RemoveOwnLeftover(osAside, d);
      return;
    }
    if (!keptName()) errno = EEXIST;
    if (kept.empty() || (osAside != osKept && !pf::RenamePath(osAside, osKept, false))) {
      const int error = errno;
      AlertLine("\"" + FileName(to) + "\", which stood under the data set's name, could not be "
                "kept under a name of its own: it is left as \"" +
                FileName(qm::Utf8ToMacRoman(osAside)) + "\" (" + pf::ErrorText(error) + ").");
      return;
    }
    TakeDisplaced(to, kept, osKept);
  };
  bool exchangeRefused = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Where the name is free, the file takes it in the one step that finds it free.
    if (pf::RenamePath(osFrom, osTo, false)) return placed();
    if (errno != EEXIST) return false;
    pf::PathInfo there;
    if (pf::StatPath(osTo, there, false) && Same(there, mine.device, mine.inode)) {
      // A stop between two steps below left the file under both names.
      RemoveOwnLeftover(osFrom, mine);
      return placed();
    }
    kept.clear();
    osKept.clear();
    const bool ownThere = DisplacedOwn(to, there, osTo);
    if (!ownThere && !keptName()) {
      errno = EEXIST;
      return false;
    }
    if (!exchangeRefused) {
      // The file gets a second name, and that name is exchanged with the set's: whatever stood
      // there is under the second name at once, in the same step that puts the file in place,
      // and a stop between any two steps leaves each file whole under a name the next opening
      // does not take for work of its own (never the displaced file under a ready tree's name,
      // which an unfinished store would put in place). The second name is the free kept name,
      // where the file under the set's name is another's; for the set's own file, which goes,
      // a replace's work name, which a later replace in the folder clears once this program
      // has ended.
      const std::string osSecond = ownThere ? WorkNameBeside(osTo) : osKept;
      if (pf::LinkPath(osFrom, osSecond)) {
        if (pf::ExchangePaths(osSecond, osTo)) {
          RemoveOwnLeftover(osFrom, mine);  // the file's first name: it has the set's now
          settle(osSecond, ownThere ? &there : nullptr);
          return placed();
        }
        const int error = errno;
        (void)pf::RemovePath(osSecond);
        if (error == ENOENT) continue;  // the name came free: the next round takes it
        if (!pf::ExchangeRefused(error)) {
          errno = error;
          return false;
        }
        exchangeRefused = true;
        LogExchangeRefused(osTo, error);
      } else if (errno == EEXIST) {
        continue;  // the kept name was taken meanwhile: another one
      } else if (pf::ExchangePaths(osFrom, osTo)) {
        // A file system that gives a file one name only: the exchange itself, and what it
        // displaced settled at once.
        settle(osFrom, ownThere ? &there : nullptr);
        return placed();
      } else if (errno == ENOENT) {
        continue;
      } else if (pf::ExchangeRefused(errno)) {
        exchangeRefused = true;
        LogExchangeRefused(osTo, errno);
      } else {
        return false;
      }
    }
    // No exchange on this file system: what stands there goes aside first, in a step that
    // takes it whole wherever it came from, and the name is taken in the next; another file
    // that comes there in between goes aside in the next round.
    const std::string osAside = ownThere ? WorkNameBeside(osTo) : osKept;
    if (pf::RenamePath(osTo, osAside, false)) settle(osAside, ownThere ? &there : nullptr);
    else if (errno != ENOENT && errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

namespace {
// Removes what stands under `path` where `goes` holds for it. The name is moved aside in one
// step, and what the move took is looked at where it went: a look at the name followed by a
// removal of the name would remove a file that an editor or a partner put there in between.
// Aside, the set's own file stands under a replace's work name, which a later replace in the
// folder clears once this program has ended, as a placement leaves the set's own file it
// displaced. Another's file gets its name back, or stays whole under a free kept name, told,
// where the name was taken again meanwhile. Keeps errno.
bool RemoveIfItGoes(const std::string& path, const std::function<bool(const pf::PathInfo&)>& goes) {
  const int saved = errno;
  const std::string os = qm::OsPathOf(path);
  const std::string osAside = WorkNameBeside(os);
  if (!pf::RenamePath(os, osAside, false)) {
    errno = saved;
    return false;
  }
  pf::PathInfo d;
  if (pf::StatPath(osAside, d, false) && d.isRegular && !d.isLink && goes(d)) {
    RemoveOwnLeftover(osAside, d);
    Forget(path);
    (void)qm::SyncFolderOf(path);
    errno = saved;
    return true;
  }
  if (!pf::RenamePath(osAside, os, false)) {
    const std::string kept = KeptName(path);
    if (!kept.empty() && pf::RenamePath(osAside, qm::OsPathOf(kept), false))
      TakeDisplaced(path, kept, qm::OsPathOf(kept));
    else
      AlertLine("\"" + FileName(path) + "\", which stood under the data set's name, could not be "
                "given its name back: it is left as \"" + FileName(qm::Utf8ToMacRoman(osAside)) +
                "\".");
  }
  (void)qm::SyncFolderOf(path);
  errno = saved;
  return false;
}
}  // namespace

bool qm::PlaceSetDataFile_FileIO(const std::string& osFrom, const std::string& dat,
                                 const pf::PathInfo& setsOwn) {
  // Only the file the set had open goes: known by what it is, for this placement only.
  Know(dat, dat, &setsOwn);
  const bool placed = qm::PlaceSetFile_FileIO(osFrom, dat);
  const int saved = errno;
  Forget(dat);
  errno = saved;
  return placed;
}

bool qm::RemoveSetFile_FileIO(const std::string& path, bool asWritten) {
  const int saved = errno;
  pf::PathInfo before;
  const bool there = PlainAt(path, before) && IsOwn(path, before);
  errno = saved;
  if (!there) return false;
  return RemoveIfItGoes(path, [&](const pf::PathInfo& d) {
    if (!IsOwn(path, d)) return false;
    if (asWritten)
      for (const Own& o : Own_)
        if (o.path == path && Same(d, o.device, o.inode) && o.size >= 0)
          return d.size == o.size && d.modified == o.modified;
    return true;
  });
}

int qm::PlaceReplacedSetFile_FileIO(const std::string& osFrom, const std::string& osTarget) {
  TreeHandle* t = T();
  if (t == nullptr || !t->DataFile.IsOpen || !t->Writable) return -1;
  const std::string base = qm::SetBasePath_FileIO();
  if (base.empty()) return -1;
  std::vector<std::string> names;
  for (const char* ext : SetFileExtensions()) names.push_back(base + ext);
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
    names.push_back(qm::ReadyTreePath(base, row.extension));
  for (const std::string& name : names)
    if (qm::OsPathOf(name) == osTarget) return qm::PlaceSetFile_FileIO(osFrom, name) ? 1 : 0;
  return -1;
}

namespace {
// What the open set knows of its files, set aside while another set is read on trial.
struct Aside {
  std::vector<Own> own;
  std::vector<Stray> strays;
  std::string written;
  std::vector<Placed> placed;
  std::vector<Leftover> leftovers;
  std::string movedNotebook, notebookBeside, notesFile;
  std::vector<qm::notebook::FileState> notesStates;
  bool notesNamed = false, recordFailureTold = false;
  std::string recording, recordedRecording;
  void Swap() {
    recording.swap(Recording_);
    recordedRecording.swap(RecordedRecording_);
    own.swap(Own_);
    strays.swap(Strays_);
    written.swap(Written_);
    placed.swap(Placed_);
    leftovers.swap(Leftovers_);
    movedNotebook.swap(MovedNotebook_);
    notebookBeside.swap(NotebookBeside_);
    notesFile.swap(NotesFile_);
    notesStates.swap(NotesStates_);
    std::swap(notesNamed, NotesNamed_);
    std::swap(recordFailureTold, RecordFailureTold_);
  }
};
Aside Aside_;
}  // namespace

qm::SetFilesAside_FileIO::SetFilesAside_FileIO() { Aside_.Swap(); }

qm::SetFilesAside_FileIO::~SetFilesAside_FileIO() {
  qm::ForgetSetFiles_FileIO();
  Aside_.Swap();
}

void qm::ForgetSetFiles_FileIO() {
  for (const Leftover& l : Leftovers_) {
    pf::PathInfo now;
    if (pf::StatPath(l.osPath, now, false) && Same(now, l.device, l.inode))
      (void)pf::RemovePath(l.osPath);
  }
  Leftovers_.clear();
  for (const Own& o : Own_) pf::CloseFile(o.fd);
  Own_.clear();
  Placed_.clear();
  Strays_.clear();
  Written_.clear();
  MovedNotebook_.clear();
  NotebookBeside_.clear();
  NotesFile_.clear();
  NotesStates_.clear();
  NotesNamed_ = false;
  RecordFailureTold_ = false;
  Recording_.clear();
  RecordedRecording_.clear();
}

bool qm::NameRecordingSweep_FileIO(const std::string& line) {
  if (line == Recording_) return true;
  Recording_ = line;
  TreeHandle* t = T();
  const std::string base = qm::SetBasePath_FileIO();
  if (t == nullptr || base.empty() || !t->Writable) return true;
  return WriteRecordText(base, RecordText(base, {}, t->FileKind != 3));
}

std::string qm::RecordedRecordingSweep_FileIO() { return RecordedRecording_; }

qm::SetNotebookFile qm::RecordedNotebook_FileIO(const std::string& base) {
  SetNotebookFile named;
  if (!NotesFile_.empty()) {
    named.file = NotesFile_;
    named.states = NotesStates_;
    named.recorded = true;
  } else if (!MovedNotebook_.empty() && IsOwn(MovedNotebook_)) {
    named = {MovedNotebook_, {}, true, true};
  } else if (!NotebookBeside_.empty() && IsOwn(NotebookBeside_)) {
    named = {NotebookBeside_, {}, true, true};
  } else if (NotesNamed_) {
    named.recorded = true;  // named, and no longer there as it was
  } else if (T() != nullptr && T()->FileKind != 3) {
    // (Beside a bundle nothing the record does not name is the set's part.)
    const std::string txt = base + NotebookExt_FileExtension;
    pf::PathInfo info;
    if (PlainAt(txt, info) && !qm::StrayAt_FileIO(txt)) named.file = txt;
  }
  return named;
}

void qm::NotebookFound_FileIO(const std::string& file, const qm::notebook::FileState& state) {
  const std::string base = qm::SetBasePath_FileIO();
  // The record stays as it is where it names the file so already.
  if (NotesFile_ != file ||
      std::find(NotesStates_.begin(), NotesStates_.end(), state) == NotesStates_.end()) {
    NotesFile_ = file;
    NotesStates_ = {state};
  }
  if (file == base + NotebookExt_FileExtension) {
    qm::TakeSetFile_FileIO(NotebookExt_FileExtension);
    if (T() != nullptr && T()->FileKind == 3) NotebookBeside_ = file;
  } else {
    qm::NotebookMoved_FileIO(file);
  }
}

bool qm::NotebookWriting_FileIO(const std::string& file,
                                const std::vector<qm::notebook::FileState>& states, bool sync) {
  NotesFile_ = file;
  NotesStates_ = states;
  TreeHandle* t = T();
  const std::string base = qm::SetBasePath_FileIO();
  if (t == nullptr || base.empty()) return true;
  if (WriteRecordText(base, RecordText(base, {}, t->FileKind != 3), sync)) return true;
  if (!RecordFailureTold_) {
    RecordFailureTold_ = true;
    AlertLine("The record \"" + FileName(RecordPath(base)) + "\" beside the data file \"" +
              FileName(base) + DataExt_FileExtension + "\" could not be written: a copy of the "
              "folder or a stop of the program may leave the data set's notebook file known as "
              "another's, which is then left as it is.");
  }
  return false;
}

std::string qm::SetNotebookPath_FileIO(const std::string& base) { return NotebookPath(base); }

void qm::NotebookStored_FileIO(const std::string& path) {
  // The notebook file is the set's only with the bytes the set wrote: known afresh each time,
  // as the notebook left it.
  if (qm::notebook::LeftAsSaved(path)) Know(path);
}

void qm::NotebookMoved_FileIO(const std::string& path) {
  MovedNotebook_ = path;
  Know(path);
}

void qm::TakeSetFile_FileIO(const char* extension) {
  const std::string path = qm::SetBasePath_FileIO() + extension;
  std::erase_if(Strays_, [&](const Stray& s) { return s.keptAs.empty() && s.path == path; });
  Know(path);
}

void qm::SetFileWritten_FileIO(const char* extension) {
  const std::string path = qm::SetBasePath_FileIO() + extension;
  pf::PathInfo info;
  const int saved = errno;
  const bool seen = At(path, info);
  const bool gone = !seen && errno == ENOENT;
  errno = saved;
  if (gone) {
    Forget(path);  // written nothing there (a method list without entries)
  } else if (!seen) {
    Know(path);  // cannot be looked at now: claimed, to be identified at the next look
  } else if (!IsOwn(path, info)) {
    // Only the file the set put there: another that came under the name since (a partner's,
    // or one the set wrote nothing over) stays a stray.
    KnowPlaced(path, false);
  }
}

void qm::SetFileReady_FileIO(const char* extension, const std::string& writtenAt) {
  Know(qm::SetBasePath_FileIO() + extension, writtenAt);
}

bool qm::OwnSetFile_FileIO(const std::string& path) { return IsOwn(path); }

bool qm::OwnSetFileAsWritten_FileIO(const std::string& path) {
  const std::string base = qm::SetBasePath_FileIO();
  if (!base.empty() && path == NotebookPath(base)) ClaimNotebookSave();
  return AsWritten(path);
}

void qm::SetFileRemoved_FileIO(const std::string& path) { Forget(path); }

bool qm::StrayAt_FileIO(const std::string& path) {
  const Stray* s = InPlace(path);
  if (s == nullptr || !s->remembered) return false;
  pf::PathInfo info;
  return At(path, info) && Same(info, s->device, s->inode);
}

void qm::ForgetStraysInPlace_FileIO() {
  std::erase_if(Strays_, [](const Stray& s) { return s.keptAs.empty(); });
}

std::string qm::FreeSetBase_FileIO(const std::string& base) {
  for (int n = 1; n < 1000; ++n) {
    const std::string b = base + "-kept-" + std::to_string(n);
    pf::PathInfo info;
    // Every name a set and its work use: whatever is kept under the base takes one of them.
    bool used = At(b + DataExt_FileExtension, info) || At(b + RebuildExt_FileExtension, info) ||
                At(b + OldExt_FileExtension, info);
    for (const char* ext : SetFileExtensions())
      used = used || At(b + ext, info) || At(qm::ReadyTreePath(b, ext), info);
    if (!used) return b;
  }
  return {};
}

bool qm::DropWorkFile_FileIO(const std::string& path) {
  const int saved = errno;
  pf::PathInfo info;
  if (!At(path, info)) {
    const bool none = errno == ENOENT;
    errno = saved;
    return none;
  }
  const std::string name = FileName(path);
  const auto ours = [](const pf::PathInfo& d) {
    return d.isRegular && !d.isLink && (d.size == 0 || OwnUnderAnyName(d));
  };
  if (ours(info)) {
    if (RemoveIfItGoes(path, ours)) return true;
    // Not moved aside (a folder that takes no new names): cut to nothing, where it is still
    // this set's; another's file that came there meanwhile is kept below.
    if (!At(path, info)) {
      errno = saved;
      return true;
    }
    if (ours(info)) {
      (void)SetZeroLength_DataFile(path.c_str(), int(path.size()) - 1);
      errno = saved;
      return true;
    }
  }
  // Another's file (the user's, another set's of the same name): its bytes are kept whole.
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string base = path.substr(0, path.size() - ext.size());
  const std::string free = qm::FreeSetBase_FileIO(base);
  const std::string kept = free.empty() ? free : free + ext;
  if (kept.empty() || !pf::RenamePath(qm::OsPathOf(path), qm::OsPathOf(kept), false)) {
    AlertLine("The file \"" + name + "\" is no file this data set wrote, and could not be "
              "kept under another name: it is left as it is.");
    errno = saved;
    return false;
  }
  (void)qm::SyncFolderOf(path);
  qm::WriteNoticeLine("The file \"" + name + "\" stands under a name the program gives its own "
                      "work beside the data file, but this data set did not write it: it is "
                      "kept as \"" + FileName(kept) + "\".");
  errno = saved;
  return true;
}

void qm::FindStrayFiles_FileIO(const std::string& base, bool known) {
  if (base.empty()) return;
  for (const char* ext : SetFileExtensions()) {
    const std::string path = base + ext;
    pf::PathInfo info;
    if (!At(path, info) || IsOwn(path, info) || InPlace(path)) continue;
    const bool held = !qm::HeldFileRole(path).empty();
    // A plain file that holds nothing loses nothing: a store writes over it (a store that could
    // not delete a file of its own cut it to nothing). A folder is no file to keep: a store
    // that meets one fails and says so.
    if (!held && !info.isLink && !(info.isRegular && info.size > 0)) continue;
    Strays_.push_back({ext, path, {}, held, info.device, info.inode, known});
  }
}

void qm::DropEmptyLeftovers_FileIO(const std::string& base) {
  for (const char* ext : SetFileExtensions()) {
    const std::string path = base + ext;
    pf::PathInfo info;
    if (!PlainAt(path, info) || info.size != 0 || !qm::HeldFileRole(path).empty()) continue;
    (void)RemoveIfItGoes(path, [](const pf::PathInfo& d) { return d.size == 0; });
  }
}

namespace {

// Why a set at `base` cannot have its own file under `path`, held by the program as `role`.
std::string HeldInTheWay(const std::string& base, const std::string& path,
                         const std::string& role, bool isNew) {
  const std::string dat = FileName(base) + DataExt_FileExtension;
  if (isNew)
    return "\"" + FileName(path) + "\" is the " + role + " file: a new data file \"" + dat +
           "\" would store a file of its own under that name. Choose another name.";
  return "\"" + FileName(path) + "\" beside \"" + dat + "\" is the " + role +
         " file, not a file of this data set: the set cannot be opened for modification, as it "
         "would store a file of its own under that name. It can be opened read-only.";
}

}  // namespace

std::string qm::HeldStrayRefusal_FileIO() {
  for (const Stray& s : Strays_) {
    if (!s.keptAs.empty() || !s.held || !WrittenBySet(s.extension)) continue;
    const std::string role = qm::HeldFileRole(s.path);
    if (role.empty()) continue;
    return HeldInTheWay(s.path.substr(0, s.path.size() - s.extension.size()), s.path, role,
                        false);
  }
  return {};
}

std::string qm::NewSetNameRefusal_FileIO(const std::string& base) {
  for (const char* ext : SetFileExtensions()) {
    if (!WrittenBySet(ext)) continue;
    const std::string role = qm::HeldFileRole(base + ext);
    if (!role.empty()) return HeldInTheWay(base, base + ext, role, true);
  }
  return {};
}

bool qm::KeepStrayFilesAside_FileIO() {
  const std::string base = qm::SetBasePath_FileIO();
  if (base.empty()) return true;
  ClaimNotebookSave();
  const std::string dat = FileName(base) + DataExt_FileExtension;
  // What came under a name the set writes since the opening, and is not the set's own, is a
  // stray as well.
  for (const char* ext : SetFileExtensions()) {
    if (!WrittenBySet(ext)) continue;
    const std::string path = base + ext;
    pf::PathInfo info;
    if (!At(path, info) || IsOwn(path, info)) continue;
    if (KeptInPlace(ext)) continue;
    const bool held = !qm::HeldFileRole(path).empty();
    if (!held && !info.isLink && !(info.isRegular && info.size > 0)) continue;
    if (Stray* s = InPlace(path)) {
      s->device = info.device;
      s->inode = info.inode;
      s->held = held;
    } else {
      Strays_.push_back({ext, path, {}, held, info.device, info.inode, false});
    }
  }
  // The names aside are chosen and recorded first, so that a stop during the renames leaves a
  // record of them.
  for (Stray& s : Strays_) {
    pf::PathInfo info;
    if (s.keptAs.empty() && (!At(s.path, info) || !Same(info, s.device, s.inode)))
      s.extension.clear();  // gone meanwhile: nothing to keep
  }
  std::erase_if(Strays_, [](const Stray& s) { return s.extension.empty(); });
  std::string keptBase;
  std::vector<Stray*> moving;  // points into Strays_, which keeps its size from here on
  for (Stray& s : Strays_) {
    if (!s.keptAs.empty() || !WrittenBySet(s.extension) || s.path != base + s.extension) continue;
    if (KeptInPlace(s.extension)) continue;
    if (s.held) {
      const std::string role = qm::HeldFileRole(s.path);
      AlertLine("Error storing the tree files of \"" + dat + "\": " +
                HeldInTheWay(base, s.path, role.empty() ? "held" : role, false));
      for (Stray* m : moving) m->keptAs.clear();
      return false;
    }
    if (keptBase.empty()) keptBase = qm::FreeSetBase_FileIO(base);
    if (keptBase.empty()) {
      AlertLine("Error storing the tree files of \"" + dat + "\": the file \"" +
                FileName(s.path) + "\" beside it, not the data set's own, could not be kept "
                "under another name, and it is not written over.");
      for (Stray* m : moving) m->keptAs.clear();
      return false;
    }
    s.keptAs = keptBase + s.extension;
    s.remembered = true;
    moving.push_back(&s);
  }
  if (moving.empty()) return true;
  // A stray under the record's own name goes aside first: the record takes its name.
  std::stable_partition(moving.begin(), moving.end(), [](const Stray* s) {
    return s->extension == OwnFilesExt_FileExtension;
  });
  bool ok = true;
  bool recorded = false;
  std::vector<std::string> told;  // the first: what an alert says
  for (Stray* s : moving) {
    if (!ok) {
      s->keptAs.clear();
      continue;
    }
    if (!recorded && s->extension != OwnFilesExt_FileExtension) {
      (void)WriteRecordText(base, RecordText(base, {}, T() && T()->FileKind != 3));
      recorded = true;
    }
    if (!pf::RenamePath(qm::OsPathOf(s->path), qm::OsPathOf(s->keptAs), false)) {
      AlertLine("Error storing the tree files of \"" + dat + "\": the file \"" +
                FileName(s->path) + "\" beside it, not the data set's own, could not be kept "
                "under another name, and it is not written over.");
      s->keptAs.clear();
      ok = false;
      continue;
    }
    told.push_back("The file \"" + FileName(s->path) + "\" beside the data file \"" + dat +
                   "\" is not the data set's own: it is kept as \"" + FileName(s->keptAs) +
                   "\".");
    qm::WriteNoticeLine(told.back());
    if (told.size() == 2)
      told[0] = "Files beside the data file \"" + dat + "\" that are not the data set's own are "
                "kept under names of their own (\"" + FileName(keptBase) + ".*\"): the "
                "notebook lists them.";
  }
  if (!told.empty()) {
    (void)qm::SyncFolderOf(base + DataExt_FileExtension);
    if (State_StimBase.ShowAlerts) qm::NoticeAlert(told.front());
  }
  return ok;
}

void qm::PutStrayFilesBack_FileIO(bool all) { GiveNamesBack(all); }

void qm::DropBundledCopies_FileIO(const std::vector<std::string>& bundled) {
  const std::string base = qm::SetBasePath_FileIO();
  if (base.empty()) return;
  std::vector<std::string> order(bundled);
  std::stable_partition(order.begin(), order.end(),
                        [](const std::string& e) { return e == PulsedExt_FileExtension; });
  for (const std::string& ext : order) {
    const std::string ready = qm::ReadyTreePath(base, ext.c_str());
    pf::PathInfo info;
    if (PlainAt(ready, info) && IsOwn(base + ext, info))
      (void)RemoveIfItGoes(ready, [&](const pf::PathInfo& d) { return IsOwn(base + ext, d); });
  }
  for (const std::string& ext : order) (void)qm::RemoveSetFile_FileIO(base + ext, false);
}

std::vector<std::string> qm::BundledExtensions_FileIO(const DataFileHeader& header) {
  std::vector<std::string> out;
  for (int32_t i = 1; i < std::min<int32_t>(header.Items, BundleItems_DataFile); ++i) {
    const BundleItem& b = header.BundleItems[i];
    if (b.Length <= 0) continue;
    const std::string ext(b.Extension, strnlen(b.Extension, sizeof b.Extension));
    if (SetFileExtension(ext)) out.push_back(ext);
  }
  return out;
}

bool qm::WriteSetRecord_FileIO(const std::vector<std::string>& bundled, bool mayCreate) {
  TreeHandle* t = T();
  const std::string base = qm::SetBasePath_FileIO();
  if (t == nullptr || base.empty()) return true;
  ClaimNotebookSave();
  pf::PathInfo info;
  // A set deleted at its close leaves nothing to record.
  if (!At(base + DataExt_FileExtension, info)) return RemoveRecord(base);
  const std::string text = RecordText(base, bundled, t->FileKind != 3);
  if (!mayCreate && !IsOwn(RecordPath(base))) return true;
  return WriteRecordText(base, text);
}

void qm::OpenSetRecord_FileIO(const std::string& base, bool bundle,
                              const std::vector<std::string>& bundled, bool act) {
  const std::string path = RecordPath(base);
  std::string text;
  // Only the set's own record is acted on; any other file under its name is a stray.
  if (ReadRecordText(path, text) != RecordRead::Read) return;
  if (act) {
    Know(path);
    Written_ = text;
  }
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> removed;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind, ext;
    fields >> kind >> ext;
    if (kind == "notes") {
      // The set's notebook file, by what the set wrote into it: looked at when the notebook is
      // read (RecordedNotebook_FileIO).
      NotesNamed_ = true;
      const bool moved = ext != "-";
      if (ext.empty() || ext.size() > 6 ||
          (moved && ext.find_first_not_of("0123456789") != std::string::npos))
        continue;
      std::vector<qm::notebook::FileState> states;
      int64_t length = 0;
      std::string digest;
      while (states.size() < 4 && (fields >> length >> digest)) {
        if (length < 0 || digest.size() != 16 ||
            digest.find_first_not_of("0123456789abcdef") != std::string::npos)
          break;
        states.push_back({length, std::stoull(digest, nullptr, 16)});
      }
      if (states.empty()) continue;
      NotesFile_ = moved ? base + kMovedNotebook + ext + NotebookExt_FileExtension
                         : base + NotebookExt_FileExtension;
      NotesStates_ = states;
      continue;
    }
    if (kind == "recording") {
      // The sweep that recorded: the opening tells it was cut (see TellRecordingCut).
      const size_t from = std::strlen("recording ");
      RecordedRecording_ = line.size() > from ? line.substr(from) : std::string();
      continue;
    }
    if (kind == "notebook") {
      NotesNamed_ = true;
      // The set's notebook file as the set left it: under a free name beside a set of separate
      // files, or under its own beside a bundle that holds no notebook.
      uint64_t device = 0, inode = 0;
      if (ext.empty() || ext.find_first_not_of("0123456789") != std::string::npos ||
          ext.size() > 6 || !(fields >> device >> inode) || bundle != (ext == "0"))
        continue;
      const std::string file = ext == "0" ? base + NotebookExt_FileExtension
                                          : base + kMovedNotebook + ext + NotebookExt_FileExtension;
      pf::PathInfo now;
      if (!PlainAt(file, now) || !Same(now, device, inode)) continue;
      if (ext == "0") {
        Know(file);
        NotebookBeside_ = file;
      } else {
        qm::NotebookMoved_FileIO(file);
      }
      continue;
    }
    if (!SetFileExtension(ext) || ext == OwnFilesExt_FileExtension) continue;
    const std::string named = base + ext;
    if (kind == "own") {
      uint64_t device = 0, inode = 0;
      int64_t size = -1, modified = -1;
      if (!(fields >> device >> inode >> size >> modified)) continue;
      // The set's own tree file that a close or a taking apart left beside the bundle, which
      // holds its tree: unchanged since it was recorded, it goes.
      // It is looked at once moved aside, as a partner may put a file under the name meanwhile.
      const auto unchanged = [&](const pf::PathInfo& d) {
        return Same(d, device, inode) && d.size == size && d.modified == modified;
      };
      pf::PathInfo now;
      if (act && bundle && std::find(bundled.begin(), bundled.end(), ext) != bundled.end() &&
          PlainAt(named, now) && unchanged(now) && RemoveIfItGoes(named, unchanged))
        removed.push_back(FileName(named));
    } else if (kind == "kept" || kind == "stray") {
      std::string n;
      uint64_t device = 0, inode = 0;
      if (kind == "kept" && !(fields >> n)) continue;
      if (!(fields >> device >> inode)) continue;
      Stray s{ext, named, {}, false, device, inode, true};
      pf::PathInfo now;
      if (kind == "kept" && n.find('/') == std::string::npos &&
          At(base + "-kept-" + n + ext, now) && Same(now, device, inode))
        s.keptAs = base + "-kept-" + n + ext;
      else if (!(At(named, now) && Same(now, device, inode)))
        continue;  // no longer there: nothing to know of it
      if (s.keptAs.empty() && InPlace(named)) continue;
      Strays_.push_back(s);
    }
  }
  // A set only read learns which files beside it are strays, and leaves every file as it
  // stands: what the record tells a stopped program left undone is finished by the next
  // opening for modification, which holds the set against other programs. Another program may
  // be writing the set right now, its record and files in the middle of a change.
  if (!act) return;
  if (!removed.empty()) {
    (void)qm::SyncFolderOf(base + DataExt_FileExtension);
    std::string names;
    for (const std::string& r : removed) names += (names.empty() ? "\"" : ", \"") + r + "\"";
    qm::WriteNoticeLine("The tree files " + names + " beside \"" + FileName(base) +
                        DataExt_FileExtension + "\" were left by a close that was stopped: the "
                        "data file holds their trees, and they are removed. ");
  }
  GiveNamesBack(bundle);
  (void)WriteRecordText(base, RecordText(base, {}, !bundle));
}

qm::OtherSetRemoval qm::RemoveOtherSet_FileIO(const std::string& base, bool bundle,
                                              const std::vector<std::string>& bundled,
                                              const OtherSetFile& data,
                                              const std::vector<OtherSetFile>& read,
                                              std::vector<std::string>& left) {
  // What the open set knows of its files stays as it is; this set knows only its own.
  const qm::SetFilesAside_FileIO aside;
  // What its record tells, as an opening for modification finishes it: its strays, the strays
  // it kept aside, its own tree files left beside its bundle (which go).
  qm::OpenSetRecord_FileIO(base, bundle, bundled, true);
  // Known as read, and only that file: a file its record names a stray is none of its own,
  // whoever read it.
  const auto known = [&](const OtherSetFile& f) {
    if (qm::StrayAt_FileIO(f.path)) return false;
    pf::PathInfo was;
    was.device = f.device;
    was.inode = f.inode;
    Know(f.path, f.path, &was);
    return IsOwn(f.path);
  };
  if (!known(data)) return OtherSetRemoval::NotItsOwn;
  if (!qm::RemoveSetFile_FileIO(data.path, false)) {
    if (IsOwn(data.path)) (void)SetZeroLength_DataFile(data.path.c_str(), int(data.path.size()) - 1);
    return OtherSetRemoval::NotRemoved;
  }
  for (const OtherSetFile& f : read) {
    if (known(f) && qm::RemoveSetFile_FileIO(f.path, false)) continue;
    pf::PathInfo info;
    if (At(f.path, info)) left.push_back(FileName(f.path));
  }
  GiveNamesBack(true);
  // A set that is gone leaves no record: the next set under its name would keep it aside as a
  // stray. Its notebook file stays, another's to that set.
  (void)RemoveRecord(base);
  return OtherSetRemoval::Removed;
}
