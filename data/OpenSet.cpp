#include "OpenSet.h"

#include <vector>

#include "FileCalls.h"
#include "FileExtension.h"
#include "FileIO.h"
#include "FilePlaceLink.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "StateRecord.h"
#include "TreeTools.h"

namespace pf = qm::platform;

namespace qm {

namespace {

// The files of the open data set: its ".dat" (as it is open, and as its name stands now) and
// every file beside it that belongs to it, each as the volume and file number that identify
// it whatever the spelling of its name.
struct SetFile {
  std::string path;
  uint64_t device, inode;
};
std::vector<SetFile> OpenSetFiles() {
  std::vector<SetFile> files;
  const TreeHandle* t = State_StimBase.CurrTree;
  if (!t || t->DataFilePath[0] == 0) return files;
  const std::string base = SetBasePath_FileIO();
  pf::PathInfo info;
  const std::string dat = base + DataExt_FileExtension;
  if (t->DataFile.IsOpen && pf::StatFile(t->DataFile.FileRef, info))
    files.push_back({dat, info.device, info.inode});
  for (const char* extension :
       {DataExt_FileExtension, PulsedExt_FileExtension, StimExt_FileExtension,
        AmplExt_FileExtension, SolExt_FileExtension, OnlineExt_FileExtension,
        MarkerExt_FileExtension, MethodExt_FileExtension, NotebookExt_FileExtension}) {
    const std::string path = base + extension;
    if (pf::StatPath(ToOSPath(ResolvePath(path.c_str(), int(path.size()) - 1)), info))
      files.push_back({path, info.device, info.inode});
  }
  return files;
}

std::string OsPath(std::string_view path) {
  return ToOSPath(ResolvePath(path.data(), int(path.size()) - 1));
}

std::string Quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

// The refusal of an installed FilePlace hook.
std::string Refusal(std::string_view path, std::string_view noun, std::string_view writer) {
  return PlaceRefusal(path, false, noun, writer);
}

}  // namespace

bool IsOpenSetFile(std::string_view path) {
  const int16_t result = Result_IOBase;
  pf::PathInfo info;
  const bool stands = pf::StatPath(OsPath(path), info);
  Result_IOBase = result;
  if (!stands) return false;
  for (const SetFile& f : OpenSetFiles())
    if (f.device == info.device && f.inode == info.inode) return true;
  return false;
}

std::string PlaceCause(const std::string& osPath, bool folder, bool openSet) {
  const int16_t result = Result_IOBase;
  pf::PathInfo info;
  const bool stands = pf::StatPath(osPath, info, false);
  Result_IOBase = result;
  if (!stands) return std::string();
  if (const std::string unfit = folder ? pf::NotOwnFolderReason(info) : pf::NotOwnFileReason(info);
      !unfit.empty()) {
    // A link, a FIFO, a device: what it is says little of why it cannot be written.
    if (info.isLink || (!info.isRegular && !info.isFolder))
      return unfit + (folder ? ", not a folder of its own" : ", not a plain file of its own");
    return unfit;
  }
  if (folder || !openSet) return std::string();
  for (const SetFile& f : OpenSetFiles()) {
    if (f.device != info.device || f.inode != info.inode) continue;
    return OsPath(f.path) == osPath ? std::string("is the open data set's own file")
                                    : "is the open data set's \"" + f.path + "\" under another name";
  }
  return std::string();
}

std::string PlaceRefusal(std::string_view path, bool folder, std::string_view noun,
                         std::string_view writer, bool openSet) {
  std::string name(path);
  while (folder && name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty()) return std::string();
  const std::string cause = PlaceCause(OsPath(name), folder, openSet);
  if (cause.empty()) return std::string();
  const std::string what = "The " + std::string(noun) + " " + Quoted(path) + " " + cause + "; ";
  if (cause.starts_with("is the open"))
    return what + std::string(writer) + " never replaces the open data set's files: choose " +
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
    if (const std::string cause = PlaceCause(OsPath(path), false); !cause.empty())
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

void InitModule_OpenSet() { FilePlace.refusal = Refusal; }

}  // namespace qm
