#pragma once
// Hooks of the parameters window and the tree-info listings: the external amplifier has no
// amplifier state to show, so there are no amplifier items and nothing is listed.
#include <cstdint>

bool Active_ShowAmplifier();
int32_t GetItems_ShowAmplifier();
// TRUE and writes nothing.
bool OutputAmplState_ShowAmplifier(void* listing, void* trace, bool a, bool b);
void EnableItems_ShowAmplifier(bool flag);
bool AmplTarget_ShowAmplifier(void* target, void* trace, void* record);
// text := empty.
void DecodeAmplIndex_ShowAmplifier(void* trace, void* record, char* text, int high);
void FillAmplItems_ShowAmplifier(void* a, void* b, int32_t c, int32_t d);
void ListState_ShowAmplifier();
void ToClipboard_ShowAmplifier();
void FillAmplDragItems_ShowAmplifier();
void SetDefaultFlags_ShowAmplifier();
