// base/buffer/Load.h
// Reading text into text buffers.
#pragma once
#include "BufferText.h"

#include <cstdint>

// Splits size bytes at data into lines appended to text. CR, LF and CR LF end a line; zero
// bytes are dropped. A line reaching L = (cutAtBlank ? maxLength div 2 : maxLength) - 1
// characters is appended on its own; with cutAtBlank it is cut after its last blank or
// backslash at position 3 or later instead. FALSE only for a nil block, nil buffer or a buffer
// that is not a text buffer.
bool BlockToText_Load(const void* data, int64_t size, TextBuffer text, int32_t maxLength,
                      bool cutAtBlank);
