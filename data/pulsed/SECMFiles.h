// data/pulsed/SECMFiles.h
// The scan record of a series (scanning electrochemical microscope): its 96-byte file form,
// in which several positions are shared by fields of different scan modes, and its memory form.
#pragma once
#include <cstdint>

#include "ScanParams.h"

constexpr int32_t FileSize_SECMFiles = 96;

// Both set the record codec to the given 96 bytes; a caller in the middle of a field walk sets
// it back afterwards.
void FileToScan_SECMFiles(const uint8_t* fileBytes, ScanParams& scan, bool swap);
void ScanToFile_SECMFiles(ScanParams& scan, uint8_t* fileBytes);
// The name of a scan mode ("unknown" for values without one).
const char* ModeName_SECMFiles(int32_t mode);
