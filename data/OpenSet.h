// data/OpenSet.h
// The open data set's files and the other files the program holds, and where a file of the
// user's (an export, a trace or trace-buffer file, a printout, the notebook, a label, a pool or
// the configuration saved under a chosen name) may be written.
//
// The open set's files and the held files are told apart by the volume and file number that
// identify each, whatever the spelling of its name ("./g.dat", "Data//g.dat", a link in its
// folder path, a link to it). A file of the user's is written only as a plain file (or folder)
// of its own name: never through a symbolic link, never into a FIFO or device, never over a
// file of several names (hard links), never over one of the open set's files and never over a
// file the program holds (a pool, the solution base, the equations, the configuration, the log,
// the batch channel's files) other than the writer's own. Every such writer asks here before
// it writes (a writer that offers a file dialog before it asks whether an existing file is to
// be replaced), and an export then replaces its file through qm::ReplaceFile with
// OwnFileMode_IOBase, which follows nothing and refuses anything but a plain file of its own
// under the name. The writers below the data file controller (the printer, the notebook,
// picture files) ask through qm::FilePlace (frame/FilePlaceLink.h), which InitModule_OpenSet
// installs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FilePlaceLink.h"
#include "IOBase.h"

namespace qm {

// TRUE when path names one of the open data set's files, however it is spelled (links
// followed).
bool IsOpenSetFile(std::string_view path);

// ---- the files the program holds --------------------------------------------------------------
// Besides the open data set the program holds files that it reads and writes again by itself.
// Each is told by its role, which also names it in a refusal ("is the protocol pool file"):
// the settings name the pools, the solution base, the equations and the configuration; the
// log names its own; a module above adds what it holds with AddHeldFileSource (the batch
// channel its files).
inline constexpr std::string_view kSequencePoolRole = "sequence pool";
inline constexpr std::string_view kProtocolPoolRole = "protocol pool";
inline constexpr std::string_view kAnalysisMethodsRole = "analysis methods";
inline constexpr std::string_view kSolutionBaseRole = "solution base";
inline constexpr std::string_view kEquationsRole = "equations";
inline constexpr std::string_view kConfigurationRole = "configuration";
inline constexpr std::string_view kLogRole = "log";
// (The open data set's notebook file is the notebook's own: kNotebookRole, FilePlaceLink.h.)

struct HeldFile {
  std::string role;
  std::string path;  // as the program names it; a relative name is the default folder's
};
// Adds the files a module holds now to `held`; called at every check, so that a file the
// module takes up or lets go counts at once.
using HeldFileSource = void (*)(std::vector<HeldFile>& held);
// A source is added once, however often its module initialises.
void AddHeldFileSource(HeldFileSource source);
// Only the settings' files and the log are held then (tests).
void RemoveHeldFileSources();
// Every file held now, in the order of the list above; a role whose name is empty holds none.
std::vector<HeldFile> HeldFiles();
// The role of the held file that path names, however it is spelled (links followed); empty
// when it names none or nothing stands there.
std::string HeldFileRole(std::string_view path);

// ---- where a file of the user's may be written ---------------------------------------------------

// Why nothing of the user's may be written at osPath (the system's form of the name), in words
// after the name: "is a symbolic link, not a plain file of its own", "is the open data set's own
// file", "is the open data set's \"…/g.pul\" under another name", "is the protocol pool file",
// "is the protocol pool file \"…/DefProtQuellmar.pro\" under another name"; empty when it may.
// folder: a folder is to take new files there. openSet: the open data set's files are looked
// for as well (the held files always). own: the role of the held file that is the writer's own,
// which it may write under any of its names (a pool saved into its own file); empty for none.
// Nothing is followed or opened to find out, except to learn which file a link leads to.
std::string PlaceCause(const std::string& osPath, bool folder, bool openSet = true,
                       std::string_view own = {});

// The refusal as the sentence the user reads, or empty when the place may be written:
//   The export file "…/evil.asc" is a symbolic link, not a plain file of its own; an export
//   writes only a plain file of its own name: remove it or choose another name.
//   The notebook file "…/g.pul" is the open data set's own file; a notebook save never
//   replaces the open data set's files: choose another name.
//   The notebook file "…/DefProtQuellmar.pro" is the protocol pool file; a notebook save never
//   replaces a file the program holds: choose another name.
// ExportPlaceRefusal names the file an export's; PlaceRefusal names it as `noun` ("PDF file")
// and the writer as `writer` ("a printout").
std::string ExportPlaceRefusal(std::string_view path, bool folder, bool openSet = true);
std::string PlaceRefusal(std::string_view path, bool folder, std::string_view noun,
                         std::string_view writer, bool openSet = true, std::string_view own = {});

// A writer of files at names that the user or a partner chooses: FileWriter (FilePlaceLink.h).
// A file an export writes (what ExportPlaceRefusal refuses).
inline constexpr FileWriter kExportWriter{"export file", "an export", {}};
// The writers that save a held file, each into its own file or, saved as, into another.
inline constexpr FileWriter kSequencePoolWriter{"sequence pool file", "saving the sequence pool",
                                                kSequencePoolRole};
inline constexpr FileWriter kProtocolPoolWriter{"protocol pool file", "saving the protocol pool",
                                                kProtocolPoolRole};
inline constexpr FileWriter kAnalysisMethodsWriter{
    "analysis methods file", "saving the analysis methods", kAnalysisMethodsRole};
inline constexpr FileWriter kSolutionBaseWriter{"solution base file", "saving the solution base",
                                                kSolutionBaseRole};
inline constexpr FileWriter kEquationsWriter{"equations file", "saving the equations",
                                             kEquationsRole};
inline constexpr FileWriter kConfigurationWriter{"configuration file", "saving the configuration",
                                                 kConfigurationRole};

// The refusal of a plain file at path for the writer (PlaceRefusal), empty when it may write.
std::string WriterRefusal(std::string_view path, const FileWriter& writer);
// Reports the refusal as an alert line, and in an alert while alerts are shown; FALSE when
// refused. A writer asks before it asks anything else (whether to replace or append to an
// existing file) and before it writes.
bool WriterPlaceAllowed(std::string_view path, const FileWriter& writer);

// A file that could not be written, and why, for the report after the writer's message: a name
// refused as no file of its own says what stands there ("\"…/t.asc\" is a symbolic link, not a
// plain file of its own"), any other failure the file error ("\"/data/t.asc\": disk full").
std::string FileFailureText(std::string_view path, int16_t code);

// Writes a file of the user's at path as an export writes its file: refused as
// ExportPlaceRefusal refuses, else replaced whole through qm::ReplaceFile as a plain file of
// its own, so that a failed write leaves an earlier file of that name as it was and leaves no
// file where none stood. FALSE with the sentence for the user in report: the refusal, or
// failure + " " + FileFailureText.
bool ReplaceExportFile(std::string_view path, std::string_view failure,
                       const std::function<bool(FileHandle&)>& write, std::string& report);

// Installs the refusal for the writers below the data file controller (qm::FilePlace).
void InitModule_OpenSet();

}  // namespace qm
