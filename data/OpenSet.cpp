#include "OpenSet.h"

#include <vector>

#include "FileCalls.h"
#include "FileExtension.h"
#include "FileIO.h"
#include "FilePlaceLink.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LogUtil.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TreeTools.h"

namespace pf = qm::platform;

namespace qm {

namespace {

// A file as the volume and file number that identify it whatever the spelling of its name; a
// name where nothing stands yet as its folder's numbers and the last part of the name.
struct Identity {
  bool stands = false, known = false;
  uint64_t device = 0, inode = 0;
  std::string name;  // only where nothing stands
  bool operator==(const Identity& o) const {
    return known && o.known && stands == o.stands && device == o.device && inode == o.inode &&
           name == o.name;
  }
};

// Links are followed: a link to a file is that file.
Identity IdentityOf(const std::string& osPath) {
  const int16_t result = Result_IOBase;
  Identity id;
  pf::PathInfo info;
  if (pf::StatPath(osPath, info)) {
    id.stands = id.known = true;
    id.device = info.device;
    id.inode = info.inode;
  } else if (const size_t slash = osPath.find_last_of('/');
             slash != std::string::npos && slash + 1 < osPath.size() &&
             pf::StatPath(slash == 0 ? std::string("/") : osPath.substr(0, slash), info) &&
             info.isFolder) {
    id.known = true;
    id.device = info.device;
    id.inode = info.inode;
    id.name = osPath.substr(slash + 1);
  }
  Result_IOBase = result;
  return id;
}

// A file of the open data set or one the program holds, with its identity now.
struct Known {
  std::string path, role;
  bool held = false;  // else the open set's
  Identity id;
};

// The files of the open data set: its ".dat" (as it is open, and as its name stands now) and
// every file beside it that belongs to it. Only files that stand count: a set's file is made
// by the set's own store.
void AddOpenSetFiles(std::vector<Known>& files) {
  const TreeHandle* t = State_StimBase.CurrTree;
  if (!t || t->DataFilePath[0] == 0) return;
  const int16_t result = Result_IOBase;
  const std::string base = SetBasePath_FileIO();
  pf::PathInfo info;
  const std::string dat = base + DataExt_FileExtension;
  if (t->DataFile.IsOpen && pf::StatFile(t->DataFile.FileRef, info))
    files.push_back({dat, "", false, {true, true, info.device, info.inode, ""}});
  for (const char* extension :
       {DataExt_FileExtension, PulsedExt_FileExtension, StimExt_FileExtension,
        AmplExt_FileExtension, SolExt_FileExtension, OnlineExt_FileExtension,
        MarkerExt_FileExtension, MethodExt_FileExtension, NotebookExt_FileExtension}) {
    const std::string path = base + extension;
    // The notebook's own file is the set's notebook file, while the set is open for writing:
    // a file of the user's under the notebook's name, or that of a set only read, is not.
    const std::string role(extension == NotebookExt_FileExtension && t->Writable &&
                                   path == SetNotebookPath_FileIO(base)
                               ? kNotebookRole
                               : "");
    if (pf::StatPath(OsPathOf(path), info))
      files.push_back({path, role, false, {true, true, info.device, info.inode, ""}});
  }
  // The file the set's notebook went on in under a free name beside it.
  const std::string notebook = SetNotebookPath_FileIO(base);
  if (notebook != base + NotebookExt_FileExtension && pf::StatPath(OsPathOf(notebook), info))
    files.push_back({notebook, t->Writable ? std::string(kNotebookRole) : std::string(), false,
                     {true, true, info.device, info.inode, ""}});
  Result_IOBase = result;
}

std::vector<HeldFileSource>& Sources() {
  static std::vector<HeldFileSource> sources;
  return sources;
}

void AddHeldFiles(std::vector<Known>& files) {
  for (HeldFile& h : HeldFiles())
    files.push_back({h.path, h.role, true, IdentityOf(OsPathOf(h.path))});
}

std::string Quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

// What the file under osPath is of the known ones, in words after the name.
std::string Is(const Known& k, const std::string& osPath) {
  const bool same = OsPathOf(k.path) == osPath;
  if (!k.held)
    return same ? std::string("is the open data set's own file")
                : "is the open data set's " + Quoted(k.path) + " under another name";
  const std::string what = "is the " + k.role + " file";
  return same ? what : what + " " + Quoted(k.path) + " under another name";
}

// The refusal of an installed FilePlace hook.
std::string Refusal(std::string_view path, const FileWriter& writer) {
  return WriterRefusal(path, writer);
}

}  // namespace

void AddHeldFileSource(HeldFileSource source) {
  for (HeldFileSource s : Sources())
    if (s == source) return;
  Sources().push_back(source);
}

void RemoveHeldFileSources() { Sources().clear(); }

std::vector<HeldFile> HeldFiles() {
  std::vector<HeldFile> held;
  const SettingsRecord& s = Settings_Setup;
  const auto add = [&held](std::string_view role, const char* path, size_t capacity) {
    const size_t n = strnlen(path, capacity);
    if (n > 0) held.push_back({std::string(role), std::string(path, n)});
  };
  add(kSequencePoolRole, s.PgfFile, sizeof s.PgfFile);
  add(kProtocolPoolRole, s.ProtocolFile, sizeof s.ProtocolFile);
  add(kAnalysisMethodsRole, s.OnlineFile, sizeof s.OnlineFile);
  add(kSolutionBaseRole, s.SolBaseFile, sizeof s.SolBaseFile);
  add(kEquationsRole, s.EquationsFile, sizeof s.EquationsFile);
  add(kConfigurationRole, SettingsFile_StimBase, sizeof SettingsFile_StimBase);
  const std::string log = LogPath();
  add(kLogRole, log.c_str(), log.size());
  for (HeldFileSource source : Sources()) source(held);
  return held;
}

std::string HeldFileRole(std::string_view path) {
  const Identity id = IdentityOf(OsPathOf(path));
  if (!id.stands) return std::string();
  std::vector<Known> held;
  AddHeldFiles(held);
  for (const Known& k : held)
    if (k.id == id) return k.role;
  return std::string();
}

bool IsOpenSetFile(std::string_view path) {
  const Identity id = IdentityOf(OsPathOf(path));
  if (!id.stands) return false;
  std::vector<Known> set;
  AddOpenSetFiles(set);
  for (const Known& f : set)
    if (f.id == id) return true;
  return false;
}

std::string PlaceCause(const std::string& osPath, bool folder, bool openSet,
                       std::string_view own) {
  const int16_t result = Result_IOBase;
  pf::PathInfo info;
  const bool stands = pf::StatPath(osPath, info, false);
  Result_IOBase = result;
  if (folder) {
    if (!stands) return std::string();
    const std::string unfit = pf::NotOwnFolderReason(info);
    if (unfit.empty()) return std::string();
    if (info.isLink || (!info.isRegular && !info.isFolder)) return unfit + ", not a folder of its own";
    return unfit;
  }
  std::vector<Known> known;
  if (openSet) AddOpenSetFiles(known);
  AddHeldFiles(known);
  const auto mine = [own](const Known& k) { return !own.empty() && k.role == own; };
  if (!stands) {
    // A new name is refused only where a held file is to be made: the program writes it later.
    const Identity id = IdentityOf(osPath);
    for (const Known& k : known)
      if (k.held && !mine(k) && !k.id.stands && k.id == id) return Is(k, osPath);
    return std::string();
  }
  // The writer's own file is its own under any name (a link or a second name included),
  // unless it is another's as well. A link that leads nowhere is no file of anyone's.
  const Identity id = IdentityOf(osPath);
  if (!own.empty() && id.stands) {
    bool isMine = false, isOthers = false;
    for (const Known& k : known) {
      if (!(k.id == id)) continue;
      (mine(k) ? isMine : isOthers) = true;
    }
    if (isMine && !isOthers) return std::string();
  }
  if (const std::string unfit = pf::NotOwnFileReason(info); !unfit.empty()) {
    // A link, a FIFO, a device: what it is says little of why it cannot be written.
    if (info.isLink || (!info.isRegular && !info.isFolder))
      return unfit + ", not a plain file of its own";
    return unfit;
  }
  // The open set's files first: their loss is the recording's.
  for (const Known& k : known)
    if (!k.held && !mine(k) && k.id == id) return Is(k, osPath);
  for (const Known& k : known)
    if (k.held && !mine(k) && k.id == id) return Is(k, osPath);
  return std::string();
}

std::string PlaceRefusal(std::string_view path, bool folder, std::string_view noun,
                         std::string_view writer, bool openSet, std::string_view own) {
  std::string name(path);
  while (folder && name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty()) return std::string();
  const std::string cause = PlaceCause(OsPathOf(name), folder, openSet, own);
  if (cause.empty()) return std::string();
  const std::string what = "The " + std::string(noun) + " " + Quoted(path) + " " + cause + "; ";
  if (cause.starts_with("is the open"))
    return what + std::string(writer) + " never replaces the open data set's files: choose " +
           "another name.";
  if (cause.starts_with("is the "))
    return what + std::string(writer) + " never replaces a file the program holds: choose " +
           "another name.";
  return what + std::string(writer) + " writes only " +
         (folder ? "into a folder of its own name" : "a plain file of its own name") +
         ": remove it or choose another name.";
}

std::string ExportPlaceRefusal(std::string_view path, bool folder, bool openSet) {
  return PlaceRefusal(path, folder, folder ? "export folder" : "export file", "an export",
                      openSet);
}

std::string FileFailureText(std::string_view path, int16_t code) {
  if (code == NotOwnFile_IOBase)
    if (const std::string cause = PlaceCause(OsPathOf(path), false); !cause.empty())
      return Quoted(path) + " " + cause;
  return FileErrorText(path, code);
}

bool ReplaceExportFile(std::string_view path, std::string_view failure,
                       const std::function<bool(FileHandle&)>& write, std::string& report) {
  report.clear();
  if (std::string refusal = ExportPlaceRefusal(path, false); !refusal.empty()) {
    report = std::move(refusal);
    return false;
  }
  const std::string name(path);
  if (ReplaceFile(name.c_str(), int(name.size()) - 1, nullptr, OwnFileMode_IOBase, write))
    return true;
  report = std::string(failure) + " " + FileFailureText(path, Result_IOBase);
  return false;
}

std::string WriterRefusal(std::string_view path, const FileWriter& writer) {
  return PlaceRefusal(path, false, writer.noun, writer.writer, true, writer.own);
}

bool WriterPlaceAllowed(std::string_view path, const FileWriter& writer) {
  const std::string refusal = WriterRefusal(path, writer);
  if (refusal.empty()) return true;
  AlertOK_FileIO(refusal.c_str(), false);
  return false;
}

void InitModule_OpenSet() { FilePlace.refusal = Refusal; }

}  // namespace qm
