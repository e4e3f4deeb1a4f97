#pragma once

// Writes a file path to the current console line.
void WriteFileName_FileIO(const char* path);
