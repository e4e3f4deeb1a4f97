#include "TSCommIO.h"

#include <limits>

// stub: until TSCommIO is built
void FileOpened_TSCommIO(const char*, int, const char*, int) {}

// stub: until TSCommIO is built
void DataFileOpened_TSCommIO(bool, bool) {}
// stub: until TSCommIO is built
void DataFileUpdated_TSCommIO() {}
// stub: until TSCommIO is built
void DataFileClosed_TSCommIO() {}

// stub: until TSCommIO is built
double LastValue_TSCommIO = std::numeric_limits<double>::quiet_NaN();
// stub: until TSCommIO is built
char LastInput_TSCommIO[1024] = {};
// stub: until TSCommIO is built; nothing is sent.
bool WriteToOutFile_TSCommIO(int32_t, const char*, int) { return true; }

// stub: until TSCommIO is built
void InitModule_TSCommIO() {}
// stub: until TSCommIO is built; no batch command leaves data-file work yet.
bool UpdateFilePending_TSCommIO = false;
// stub: until TSCommIO is built
bool CloseFilePending_TSCommIO = false;
// stub: until TSCommIO is built
void UpdateDataFile_TSCommIO() {}
// stub: until TSCommIO is built
void CloseDataFile_TSCommIO() {}
