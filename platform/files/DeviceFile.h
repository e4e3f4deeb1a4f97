// platform/files/DeviceFile.h
// Files that are a device's command channel: opened without creating, locked exclusively,
// uncached, read and written at byte offsets, each write forced to the device.
//
// A simulated device serves such a file from inside the program: it attaches a server for
// the file, and every read and write of a descriptor opened on that file is handed to the
// server (which answers on its own thread) instead of the file system. The file itself still
// exists and is still locked, so a second open is refused exactly as for a real device.
#pragma once
#include <cstdint>
#include <string>

namespace qm::platform {

// Stands behind a served file. Read and Write return the bytes moved, or -1 for a failed
// transfer; Open may refuse (a device that does not answer).
class DeviceFileServer {
 public:
  virtual ~DeviceFileServer() = default;
  virtual bool Open() { return true; }
  virtual int64_t Read(int64_t offset, void* data, int64_t size) = 0;
  virtual int64_t Write(int64_t offset, const void* data, int64_t size) = 0;
};

// Serves the existing file at path from server until detached; false when the file does not
// exist. A descriptor open on the file while it is detached fails every transfer.
bool AttachDeviceFileServer(const std::string& path, DeviceFileServer* server);
void DetachDeviceFileServer(DeviceFileServer* server);

// A descriptor above 0, or -1 when the file cannot be opened or its server refuses.
int DeviceFileOpen(const char* path);
// Exclusive lock without waiting: 0 taken, 1 another holder has it, -1 failed.
int DeviceFileLock(int fd);
// Keeps the file's data out of the system's cache and switches read-ahead off. Works on file
// systems without direct I/O.
bool DeviceFileUncache(int fd);
// Positional transfers with a 64-bit offset: bytes moved or -1.
int64_t DeviceFileRead(int fd, int64_t offset, void* data, int64_t size);
int64_t DeviceFileWrite(int fd, int64_t offset, const void* data, int64_t size);
// Forces written data to the device.
bool DeviceFileSync(int fd);
void DeviceFileClose(int fd);

}  // namespace qm::platform
