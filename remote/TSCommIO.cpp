#include "TSCommIO.h"

// stub: until TSCommIO is built
void FileOpened_TSCommIO(const char*, int, const char*, int) {}

// stub: until TSCommIO is built
void DataFileOpened_TSCommIO(bool, bool) {}
// stub: until TSCommIO is built
void DataFileUpdated_TSCommIO() {}
// stub: until TSCommIO is built
void DataFileClosed_TSCommIO() {}
