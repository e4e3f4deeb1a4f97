/*
 * Holds the item vector, the flag block and the output switches that the parameters window works
 * on, puts them at their start values, and turns a flag group number into the address of its 1024
 * bytes.
 */
#include "ShowPulsedBase.h"

#include <cstring>

DialogItem* ItemVector_ShowPulsedBase[kItemCount_ShowPulsedBase + 1] = {};
uint8_t WriteFlags_ShowPulsedBase[kFlagBlockSize_ShowPulsedBase] = {};
uint8_t* FlagsPtr_ShowPulsedBase = WriteFlags_ShowPulsedBase;
int32_t TitleItemsList_ShowPulsedBase[kItemCount_ShowPulsedBase + 1] = {};
int32_t MinStringLength_ShowPulsedBase = 16;
bool QuoteString_ShowPulsedBase = true;
bool WriteToFile_ShowPulsedBase = false;
bool WriteToClip_ShowPulsedBase = false;
BufferHandle PasteBuffer_ShowPulsedBase = nullptr;

void InitModule_ShowPulsedBase() {
  std::memset(ItemVector_ShowPulsedBase, 0, sizeof ItemVector_ShowPulsedBase);
  std::memset(WriteFlags_ShowPulsedBase, 0, sizeof WriteFlags_ShowPulsedBase);
  std::memset(TitleItemsList_ShowPulsedBase, 0, sizeof TitleItemsList_ShowPulsedBase);
  FlagsPtr_ShowPulsedBase = WriteFlags_ShowPulsedBase;
  MinStringLength_ShowPulsedBase = 16;
  QuoteString_ShowPulsedBase = true;
  WriteToFile_ShowPulsedBase = false;
  WriteToClip_ShowPulsedBase = false;
  PasteBuffer_ShowPulsedBase = nullptr;
}

uint8_t* FlagGroup_ShowPulsedBase(int32_t group) {
  // A number outside 0 to 3 falls back to group 0, so the result always points into the block;
  // group 2, for example, starts at byte 2048.
  if (group < 0 || group > 3) group = 0;
  return WriteFlags_ShowPulsedBase + group * kFlagGroupSize_ShowPulsedBase;
}
