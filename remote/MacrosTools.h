#pragma once
// Recording and playback of macros: the dialog framework asks here whether an item action may
// be carried out now, and switches recording off at shutdown.
#include <cstddef>
#include <cstdint>

#include "MacroItem.h"

void InitModule_MacrosTools();
// TRUE when the item of that dialog may execute now: always while no macro is recorded.
bool DoExecute_MacrosTools(const char* dialogName, int high, int32_t item);
template <std::size_t N> bool DoExecute_MacrosTools(const char (&dialogName)[N], int32_t item) {
  return DoExecute_MacrosTools(dialogName, int(N) - 1, item);
}
void SetRecordMode_MacrosTools(bool on, bool notify);
