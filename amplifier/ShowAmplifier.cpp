/*
 * Answers the amplifier display hooks with constants: no items, no target and nothing active,
 * while the output hook reports success without writing.
 */
#include "ShowAmplifier.h"

bool Active_ShowAmplifier() { return false; }
int32_t GetItems_ShowAmplifier() { return 0; }
bool OutputAmplState_ShowAmplifier(void*, void*, bool, bool) { return true; }
void EnableItems_ShowAmplifier(bool) {}
bool AmplTarget_ShowAmplifier(void*, void*, void*) { return false; }
void DecodeAmplIndex_ShowAmplifier(void*, void*, char* text, int high) {
  // A negative high leaves no room even for the terminator.
  if (text != nullptr && high >= 0) text[0] = 0;
}
void FillAmplItems_ShowAmplifier(void*, void*, int32_t, int32_t) {}
void ListState_ShowAmplifier() {}
void ToClipboard_ShowAmplifier() {}
void FillAmplDragItems_ShowAmplifier() {}
void SetDefaultFlags_ShowAmplifier() {}
