#include "FileIO.h"
#include "TermIO.h"

// stub: until FileIO is built
void WriteFileName_FileIO(const char* path) {
  WriteString_TermIO(path);
}
