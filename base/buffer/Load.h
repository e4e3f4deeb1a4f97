// base/buffer/Load.h
// Reading files into block buffers and text buffers.
#pragma once
#include "BufferText.h"

#include <cstddef>
#include <cstdint>

struct BlowFishKey;

// Reads a whole file into a block buffer that holds no block yet: 0, -1 (wrong buffer, no
// memory) or the file result code. An empty file leaves the buffer without a block.
int16_t Block_Load(const char* path, int high, BlowFishKey* key, BufferHandle block);
// Reads a text file into an empty text buffer through the block buffer "Load.tmp" of the
// default directory; the lines are split as BlockToText_Load does.
int16_t Text_Load(const char* path, int high, BlowFishKey* key, TextBuffer text,
                  int32_t maxLength, bool cutAtBlank);

// Splits size bytes at data into lines appended to text. CR, LF and CR LF end a line; zero
// bytes are dropped. A line reaching L = (cutAtBlank ? maxLength div 2 : maxLength) - 1
// characters is appended on its own; with cutAtBlank it is cut after its last blank or
// backslash at position 3 or later instead. FALSE only for a nil block, nil buffer or a buffer
// that is not a text buffer.
bool BlockToText_Load(const void* data, int64_t size, TextBuffer text, int32_t maxLength,
                      bool cutAtBlank);

template <std::size_t N>
int16_t Text_Load(const char (&path)[N], BlowFishKey* key, TextBuffer text, int32_t maxLength,
                  bool cutAtBlank) {
  return Text_Load(path, int(N) - 1, key, text, maxLength, cutAtBlank);
}
