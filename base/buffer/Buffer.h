#pragma once
// Named buffers of the program's memory pool (only what the file layer calls so far).

#include <cstddef>
#include <cstdint>

using BufferOrganization = uint8_t;  // 0 block, 1 directory, 2 heap, 3 text
struct BufferDescriptor;
using BufferHandle = BufferDescriptor*;

BufferHandle Create_Buffer(const char* path, int high, BufferOrganization organization);
BufferHandle Enter_Buffer(const char* path, int high, BufferOrganization organization);
BufferHandle Lookup_Buffer(const char* path, int high);
void Delete_Buffer(BufferHandle& handle);
void Allocate_Buffer(BufferHandle handle, int32_t size, void*& block);
void Deallocate_Buffer(BufferHandle handle, int32_t size, void*& block);
void AllocateBlock_Buffer(BufferHandle handle, int32_t size, void*& block);

template <std::size_t N> BufferHandle Create_Buffer(const char (&p)[N], BufferOrganization o) {
  return Create_Buffer(p, int(N) - 1, o);
}
template <std::size_t N> BufferHandle Enter_Buffer(const char (&p)[N], BufferOrganization o) {
  return Enter_Buffer(p, int(N) - 1, o);
}
template <std::size_t N> BufferHandle Lookup_Buffer(const char (&p)[N]) {
  return Lookup_Buffer(p, int(N) - 1);
}
