// frame/FilePlaceLink.h
// Where the printer's PDF may go, as the data file controller tells it (data/OpenSet.h): never
// over one of the open data set's files, under any spelling of its name, and never through a
// link, FIFO, device or file of several names. InitModule_OpenSet installs the refusal; until
// then nothing is refused here, and the own-file replace through which the PDF is written
// (OwnFileMode_IOBase) still refuses whatever is no plain file of its own.
#pragma once
#include <string>
#include <string_view>

namespace qm {

struct FilePlaceHooks {
  // The sentence that refuses a file of the user's at path, naming it as `noun` ("PDF file")
  // and its writer as `writer` ("a printout"); empty when it may be written.
  std::string (*refusal)(std::string_view path, std::string_view noun, std::string_view writer);
};

extern FilePlaceHooks FilePlace;
// Puts the default back (tests).
void ResetFilePlace();

}  // namespace qm
