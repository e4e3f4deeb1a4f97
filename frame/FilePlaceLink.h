// frame/FilePlaceLink.h
// Where a file of the user's that a module below the data file controller writes may go (the
// printer's PDF, the notebook's file, a picture file), as the data file controller tells it
// (data/OpenSet.h): never over one of the open data set's files or a file the program holds
// (a pool, the configuration, ...), under any spelling of its name, and never through a link,
// FIFO, device or file of several names. InitModule_OpenSet installs the refusal; until then
// nothing is refused here, and the own-file replace through which the PDF and pictures are
// written (OwnFileMode_IOBase) still refuses whatever is no plain file of its own.
#pragma once
#include <string>
#include <string_view>

namespace qm {

// A writer of files at names that the user or a partner chooses: how its refusal names the
// file and the writer, and the role of the held file that is its own (data/OpenSet.h lists the
// files the program holds by role), which it may write under any of that file's names.
struct FileWriter {
  std::string_view noun;    // "notebook file"
  std::string_view writer;  // "a notebook save"
  std::string_view own;     // kNotebookRole; empty: the writer has no held file of its own
};
// The open data set's notebook file (".txt" beside a set of separate files): the notebook's own.
inline constexpr std::string_view kNotebookRole = "notebook";

struct FilePlaceHooks {
  // The sentence that refuses a file of the user's at path, naming the file and its writer as
  // the writer says ("The PDF file \"…\" … a printout …"); empty when it may be written.
  std::string (*refusal)(std::string_view path, const FileWriter& writer);
};

extern FilePlaceHooks FilePlace;
// Puts the default back (tests).
void ResetFilePlace();

}  // namespace qm
