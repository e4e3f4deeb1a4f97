// windows/ShowPulsedBase.h
// The state the parameters window shares with its layout and its parameter lines: the item
// vector, the write-flag block of four flag groups, the group in use, the list of the value
// items the layout created, and the output switches of the parameter lines.
#pragma once
#include <cstdint>

#include "Buffer.h"
#include "ModDialog.h"

// The window's item count: items 1 .. 955; item 0 is the template.
inline constexpr int16_t kItemCount_ShowPulsedBase = 955;
// Four flag groups of 1024 bytes; in a group, byte n belongs to the field with value item n.
inline constexpr int32_t kFlagGroupSize_ShowPulsedBase = 1024;
inline constexpr int32_t kFlagBlockSize_ShowPulsedBase = 4 * kFlagGroupSize_ShowPulsedBase;

extern DialogItem* ItemVector_ShowPulsedBase[kItemCount_ShowPulsedBase + 1];
extern uint8_t WriteFlags_ShowPulsedBase[kFlagBlockSize_ShowPulsedBase];
// The flag group being edited and read by the parameter lines: one of the four groups.
extern uint8_t* FlagsPtr_ShowPulsedBase;
// The value items of all rows the layout created, in creation order, ended by 0.
extern int32_t TitleItemsList_ShowPulsedBase[kItemCount_ShowPulsedBase + 1];
extern int32_t MinStringLength_ShowPulsedBase;
extern bool QuoteString_ShowPulsedBase;
extern bool WriteToFile_ShowPulsedBase;
extern bool WriteToClip_ShowPulsedBase;
extern BufferHandle PasteBuffer_ShowPulsedBase;

// Group 0's own positions (window choices, not fields).
inline constexpr int32_t kDefaultsSet_ShowPulsedBase = 0;   // 1 once the defaults were set
inline constexpr int32_t kCollapsed_ShowPulsedBase = 2;     // the "Marked Items" view is shown
inline constexpr int32_t kFirstGroupSwitch_ShowPulsedBase = 3;  // 3 .. 6: the group edited
inline constexpr int32_t kInfoBlock_ShowPulsedBase = 7;     // "Info to Notebook": 0 .. 3

// The start values: first group in use, notebook output, width 16, quoting on, nothing listed.
void InitModule_ShowPulsedBase();
// The flag group g (0 .. 3).
uint8_t* FlagGroup_ShowPulsedBase(int32_t group);
