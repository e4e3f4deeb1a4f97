// Build/Common/Tarvix/Driver/TarvixFile.cpp
#include "TarvixFile.h"

#include <cassert>
#include <cstring>

#include "DeviceFile.h"

namespace pf = qm::platform;

// Wraps one device file and turns its results into Tarvix status codes. Open takes the lock and
// switches caching off before it stores the descriptor, so Read and Write, which refuse to work
// without one, do not reach a half-prepared file. Opening again closes the earlier file first.
TarvixStatus TarvixFile::Open(const char* path) {
  assert(path != nullptr && path[0] != 0 && "name");
  if (descriptor != 0) Close();
  std::strncpy(name, path, sizeof name - 1);
  name[sizeof name - 1] = 0;
  const int fd = pf::DeviceFileOpen(path);
  if (fd <= 0) {
    // Descriptor 0 means not open in this class, so a real descriptor 0 is given back and the open
    // fails.
    if (fd == 0) pf::DeviceFileClose(fd);
    return qm::tarvix::kCannotOpen;
  }
  const int lock = pf::DeviceFileLock(fd);
  if (lock != 0) {
    pf::DeviceFileClose(fd);
    return lock == 1 ? qm::tarvix::kInUse : qm::tarvix::kCannotOpen;
  }
  if (!pf::DeviceFileUncache(fd)) {
    pf::DeviceFileClose(fd);
    return qm::tarvix::kCannotOpen;
  }
  descriptor = fd;
  return 0;
}

// May be called repeatedly: descriptor 0 skips the close, which the destructor relies on after a
// failed open.
TarvixStatus TarvixFile::Close() {
  if (descriptor != 0) pf::DeviceFileClose(descriptor);
  descriptor = 0;
  return 0;
}

bool TarvixFile::IsFileName(const char* path) const {
  assert(path != nullptr && path[0] != 0 && "path");
  return std::strcmp(path, name) == 0;
}

TarvixStatus TarvixFile::Read(int64_t address, int32_t read_size, void* data) {
  assert(address >= 0 && "address");
  assert(read_size > 0 && "read_size");
  assert(data != nullptr && "data");
  if (descriptor <= 0) return qm::tarvix::kFileIO;
  const int64_t n = pf::DeviceFileRead(descriptor, address, data, read_size);
  if (n < 0) return qm::tarvix::kFileIO;
  return n < read_size ? qm::tarvix::kReadIncomplete : 0;
}

TarvixStatus TarvixFile::Write(int64_t address, int32_t write_size, const void* data) {
  assert(address >= 0 && "address");
  assert(write_size > 0 && "write_size");
  assert(data != nullptr && "data");
  if (descriptor <= 0) return qm::tarvix::kFileIO;
  const int64_t n = pf::DeviceFileWrite(descriptor, address, data, write_size);
  if (n < 0) return qm::tarvix::kFileIO;
  if (n < write_size) return qm::tarvix::kWriteIncomplete;
  // A full-length write still fails when the sync does, so 0 means that both succeeded.
  return pf::DeviceFileSync(descriptor) ? 0 : qm::tarvix::kFileIO;
}
