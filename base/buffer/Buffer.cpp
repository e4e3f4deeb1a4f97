#include "Buffer.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

struct BufferDescriptor {
  std::string Name;
  BufferOrganization Organization = 0;
  std::vector<void*> Blocks;
};

namespace {
std::map<std::string, BufferDescriptor*>& Entries() {
  static std::map<std::string, BufferDescriptor*> entries;
  return entries;
}
std::string Name(const char* p, int high) {
  int n = 0;
  while (n <= high && p[n]) ++n;
  return std::string(p, size_t(n));
}
void Release(BufferDescriptor* d) {
  for (void* b : d->Blocks) std::free(b);
  d->Blocks.clear();
}
}  // namespace

BufferHandle Create_Buffer(const char* path, int high, BufferOrganization organization) {
  // stub: until Buffer is built
  std::string name = Name(path, high);
  if (name.empty()) return nullptr;
  auto& e = Entries();
  auto it = e.find(name);
  if (it != e.end()) {
    Release(it->second);
    it->second->Organization = organization;
    return it->second;
  }
  auto* d = new BufferDescriptor{name, organization, {}};
  e[name] = d;
  return d;
}

BufferHandle Enter_Buffer(const char* path, int high, BufferOrganization organization) {
  // stub: until Buffer is built
  BufferHandle h = Lookup_Buffer(path, high);
  if (h) return h->Organization == organization ? h : nullptr;
  return Create_Buffer(path, high, organization);
}

BufferHandle Lookup_Buffer(const char* path, int high) {
  // stub: until Buffer is built
  auto it = Entries().find(Name(path, high));
  return it == Entries().end() ? nullptr : it->second;
}

void Delete_Buffer(BufferHandle& handle) {
  // stub: until Buffer is built
  if (!handle) return;
  Release(handle);
  Entries().erase(handle->Name);
  delete handle;
  handle = nullptr;
}

void Allocate_Buffer(BufferHandle handle, int32_t size, void*& block) {
  // stub: until Buffer is built
  block = nullptr;
  if (!handle || size <= 0) return;
  block = std::calloc(1, size_t((size + 15) / 16 * 16));
  if (block) handle->Blocks.push_back(block);
}

void Deallocate_Buffer(BufferHandle handle, int32_t size, void*& block) {
  // stub: until Buffer is built
  if (handle && block && size > 0) {
    for (auto it = handle->Blocks.begin(); it != handle->Blocks.end(); ++it)
      if (*it == block) {
        std::free(block);
        handle->Blocks.erase(it);
        break;
      }
  }
  block = nullptr;
}

void AllocateBlock_Buffer(BufferHandle handle, int32_t size, void*& block) {
  // stub: until Buffer is built
  block = nullptr;
  if (!handle || handle->Organization != 0 || !handle->Blocks.empty() || size <= 0) return;
  Allocate_Buffer(handle, (size + 2047) / 2048 * 2048, block);
}
