#include "TSCommIO.h"

// stub: until TSCommIO is built
void FileOpened_TSCommIO(const char*, int, const char*, int) {}
