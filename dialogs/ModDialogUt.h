#pragma once
#include <cstdint>
#include "ModDialog.h"

// The open dialog's window place in layout units; unchanged variables when it is not open.
void GetDialogPosition_ModDialogUt(DialogRecord* dialog, int16_t& left, int16_t& top,
                                   int16_t& width, int16_t& height);
