// base/buffer/Store.h
// Writing text buffers and block buffers to files.
#pragma once
#include "BufferText.h"

#include <cstddef>
#include <cstdint>

struct BlowFishKey;

// Builds the block buffer "Store.tmp" (default directory) holding the lines from startLine to
// the last, each followed by the current line end. FALSE when there are no such lines or no
// memory; otherwise the caller owns "Store.tmp" and deletes it.
bool TextToBlock_Store(TextBuffer text, int32_t startLine, BufferHandle& block, void*& data,
                       int32_t& size);
// Writes the whole text as a new file: 0, -1 (not a text buffer, no lines, no memory: no file
// is touched) or the file result code. Success clears the modified flag.
int16_t Text_Store(TextBuffer text, const char* path, int high, BlowFishKey* key);
// Writes a block buffer's block (its header size) as a new file.
int16_t Block_Store(BufferHandle block, const char* path, int high, BlowFishKey* key);

template <std::size_t N>
int16_t Text_Store(TextBuffer text, const char (&path)[N], BlowFishKey* key) {
  return Text_Store(text, path, int(N) - 1, key);
}
template <std::size_t N>
int16_t Block_Store(BufferHandle block, const char (&path)[N], BlowFishKey* key) {
  return Block_Store(block, path, int(N) - 1, key);
}
