#pragma once
// Files read and written through a Blowfish key. An enciphered file is a sequence of whole
// 8-byte blocks, each stored enciphered, followed by a final part of fewer than 8 bytes stored
// as is; positions and lengths are those of the plain data. Every transfer is aligned to the
// file's blocks through one work buffer, so only one transfer runs at a time.
//
// Keys live in the heap buffer "BlowFishBuffer"; no key is built into the program.

#include "BlowFish.h"
#include "IOBase.h"

#include <cstdint>

constexpr int32_t WorkSize_IOBlowFish = 20480;
constexpr int32_t ChunkSize_IOBlowFish = WorkSize_IOBlowFish - 16;

bool CreateKey_IOBlowFish(const void* keyBytes, int high, int32_t length, int form,
                          BlowFishKey*& key);
// Wipes the key record, returns it to "BlowFishBuffer" and sets key to nil.
void DeleteKey_IOBlowFish(BlowFishKey*& key);
// Result codes: 0, the file system's code, -39 at the end of the file, -1 without a key.
int16_t Read_IOBlowFish(FileHandle& handle, int32_t& count, void* buffer);
int16_t Write_IOBlowFish(FileHandle& handle, int32_t& count, const void* buffer);
