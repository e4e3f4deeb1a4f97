// platform/files/DeviceFile.cpp
#include "DeviceFile.h"

#include "FileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace qm::platform {
namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Registry {
  std::mutex lock;
  std::map<FileId, DeviceFileServer*> servers;  // by the served file's identity
  std::map<int, FileId> served;                 // open descriptors on served files
};

Registry& Servers() {
  static Registry r;  // built on first use
  return r;
}

// The server behind fd, null for an ordinary file; *isServed tells a served file whose
// server has gone.
DeviceFileServer* ServerOf(int fd, bool* isServed) {
  Registry& r = Servers();
  std::lock_guard<std::mutex> g(r.lock);
  auto d = r.served.find(fd);
  *isServed = d != r.served.end();
  if (!*isServed) return nullptr;
  auto s = r.servers.find(d->second);
  return s == r.servers.end() ? nullptr : s->second;
}

}  // namespace

bool AttachDeviceFileServer(const std::string& path, DeviceFileServer* server) {
  struct stat st {};
  if (server == nullptr || ::stat(path.c_str(), &st) != 0) return false;
  Registry& r = Servers();
  std::lock_guard<std::mutex> g(r.lock);
  r.servers[FileId(st.st_dev, st.st_ino)] = server;
  return true;
}

void DetachDeviceFileServer(DeviceFileServer* server) {
  Registry& r = Servers();
  std::lock_guard<std::mutex> g(r.lock);
  for (auto it = r.servers.begin(); it != r.servers.end();) {
    if (it->second == server) it = r.servers.erase(it);
    else ++it;
  }
}

int DeviceFileOpen(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  DeviceFileServer* server = nullptr;
  {
    Registry& r = Servers();
    std::lock_guard<std::mutex> g(r.lock);
    auto s = r.servers.find(FileId(st.st_dev, st.st_ino));
    if (s != r.servers.end()) {
      server = s->second;
      r.served[fd] = s->first;
    }
  }
  if (server != nullptr && !server->Open()) {
    DeviceFileClose(fd);
    return -1;
  }
  return fd;
}

int DeviceFileLock(int fd) { return LockFile(fd); }

bool DeviceFileUncache(int fd) {
  // Direct I/O would need aligned buffers and is missing on some file systems; dropping the
  // cached pages and declaring random access keeps reads off the cache and read-ahead off.
  bool served = false;
  if (ServerOf(fd, &served) != nullptr || served) return true;
  if (::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM) != 0) return false;
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return true;
}

int64_t DeviceFileRead(int fd, int64_t offset, void* data, int64_t size) {
  bool served = false;
  if (DeviceFileServer* s = ServerOf(fd, &served)) return s->Read(offset, data, size);
  if (served) return -1;
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(data) + done, size_t(size - done),
                              off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  // Each read goes to the device, never to a cached page of the last one.
  (void)::posix_fadvise(fd, offset, size, POSIX_FADV_DONTNEED);
  return done;
}

int64_t DeviceFileWrite(int fd, int64_t offset, const void* data, int64_t size) {
  bool served = false;
  if (DeviceFileServer* s = ServerOf(fd, &served)) return s->Write(offset, data, size);
  if (served) return -1;
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, static_cast<const char*>(data) + done, size_t(size - done),
                               off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : -1;
    done += n;
  }
  return done;
}

bool DeviceFileSync(int fd) {
  bool served = false;
  if (ServerOf(fd, &served) != nullptr || served) return true;  // the server answers at once
  return ::fsync(fd) == 0;
}

void DeviceFileClose(int fd) {
  {
    Registry& r = Servers();
    std::lock_guard<std::mutex> g(r.lock);
    r.served.erase(fd);
  }
  ::close(fd);
}

}  // namespace qm::platform
