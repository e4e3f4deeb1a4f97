// data/OpenSet.h
// The open data set's files, and where a file of the user's (an export, a trace or trace-buffer
// file, a printout) may be written.
//
// The open set's files are told apart by the volume and file number that identify each,
// whatever the spelling of its name ("./g.dat", "Data//g.dat", a link in its folder path). A
// file of the user's is written only as a plain file (or folder) of its own name: never through
// a symbolic link, never into a FIFO or device, never over a file of several names (hard links)
// and never over one of the open set's files. Every such writer asks here before it writes, and
// then replaces its file through qm::ReplaceFile with OwnFileMode_IOBase, which follows nothing
// and refuses anything but a plain file of its own under the name. The printer, below the data
// file controller, asks through qm::FilePlace (frame/FilePlaceLink.h), which InitModule_OpenSet
// installs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "IOBase.h"

namespace qm {

// TRUE when path names one of the open data set's files, however it is spelled (links
// followed).
bool IsOpenSetFile(std::string_view path);

// Why nothing of the user's may be written at osPath (the system's form of the name), in words
// after the name: "is a symbolic link, not a plain file of its own", "is the open data set's own
// file", "is the open data set's \"…/g.pul\" under another name"; empty when it may. folder: a
// folder is to take new files there. openSet: the open data set's files are looked for as well.
// Nothing is followed or opened to find out.
std::string PlaceCause(const std::string& osPath, bool folder, bool openSet = true);

// The refusal as the sentence the user reads, or empty when the place may be written:
//   The export file "…/evil.asc" is a symbolic link, not a plain file of its own; an export
//   writes only a plain file of its own name: remove it or choose another name.
// ExportPlaceRefusal names the file an export's; PlaceRefusal names it as `noun` ("PDF file")
// and the writer as `writer` ("a printout").
std::string ExportPlaceRefusal(std::string_view path, bool folder, bool openSet = true);
std::string PlaceRefusal(std::string_view path, bool folder, std::string_view noun,
                         std::string_view writer, bool openSet = true);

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

// Installs the refusal of the open set's files for the printer.
void InitModule_OpenSet();

}  // namespace qm
