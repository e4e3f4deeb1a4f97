// platform/files/AppFolder.cpp
#include "AppFolder.h"

#include "FileCalls.h"
#include "MacRoman.h"

#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {
namespace {

std::optional<AppFolderCheck> prepared;

// The program keeps a path in 255 characters; the folder leaves 64 of them to the names of the
// files in it (data files named after the user and the date, temporary names while saving).
constexpr size_t kLongestFolderPath = 255 - 64;

std::string WithSlash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

// mkdir -p with owner-only folders; existing parents are left as they are.
bool MakeFolders(const std::string& path, std::string& reason) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) continue;
    if (errno != ENOENT || (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)) {
      reason = std::string("cannot be created: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

} // namespace

std::string AppFolderPath() {
  const char* env = std::getenv("QUELLMAR_HOME");
  if (env != nullptr && env[0] != '\0') {
    std::string p = env;
    if (p[0] != '/') {
      // A relative setting means the folder as seen from where the program was started.
      std::string cwd(4096, '\0');
      if (::getcwd(cwd.data(), cwd.size()) != nullptr) p = WithSlash(cwd.c_str()) + p;
    }
    return WithSlash(p);
  }
  return WithSlash(HomeFolder()) + "Quellmar/Program/";
}

AppFolderCheck PrepareAppFolder() {
  if (prepared) return *prepared;
  AppFolderCheck c;
  c.path = AppFolderPath();
  const std::string bare = c.path.size() > 1 ? c.path.substr(0, c.path.size() - 1) : c.path;
  struct stat st {};
  // The program's file names are 8-bit text: a letter outside its character set would be lost
  // from every path made inside the folder, and no file there could be found again.
  const std::string held = Utf8ToMacRoman(c.path);
  if (MacRomanToUtf8(Utf8ToMacRoman(bare)) != bare) {
    c.reason = "has a letter in its path that the program's file names cannot hold (letters of "
               "Western European languages are fine)";
  } else if (bare.find_first_of(":\\") != std::string::npos) {
    c.reason = "has \":\" or \"\\\" in its path, which the program reads as folder separators";
  } else if (held.size() > kLongestFolderPath) {
    // Paths are kept to 255 characters: a longer one would be cut and name another file.
    c.reason = "has too long a path (" + std::to_string(held.size()) + " characters; at most " +
               std::to_string(kLongestFolderPath) + " leave room for the names of its files)";
  } else if (::stat(bare.c_str(), &st) != 0) {
    if (errno == ENOTDIR) {
      c.reason = "cannot be created: a part of its path is a file, not a folder";
    } else if (errno != ENOENT) {
      c.reason = std::string("cannot be read: ") + std::strerror(errno);
    } else if (MakeFolders(bare, c.reason) && ::stat(bare.c_str(), &st) != 0) {
      c.reason = std::string("cannot be created: ") + std::strerror(errno);
    }
  }
  if (c.reason.empty()) {
    if (!S_ISDIR(st.st_mode))
      c.reason = "is not a folder";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      c.reason = "is writable by other users (allow writing by its owner only, e.g. chmod 700)";
    else if (::access(bare.c_str(), R_OK | W_OK | X_OK) != 0)
      c.reason = "cannot be written by this user";
  }
  c.ok = c.reason.empty();
  // The default set-up keeps its data files in a folder of their own beside the program folder
  // ("../Data/" seen from it), made owner-only on first use; a set-up named by QUELLMAR_HOME
  // decides that for itself. Without it, data files stay in the program folder.
  const char* env = std::getenv("QUELLMAR_HOME");
  if (c.ok && (env == nullptr || env[0] == '\0')) {
    const std::string data = WithSlash(HomeFolder()) + "Quellmar/Data";
    (void)::mkdir(data.c_str(), 0700);
  }
  prepared = c;
  return c;
}

std::string AppFolderMessage(const AppFolderCheck& check) {
  if (check.ok) return std::string();
  return "Quellmar cannot use its folder \"" + check.path + "\": it " + check.reason +
         ". Set QUELLMAR_HOME to another folder to start with a separate set-up.";
}

void ForgetAppFolder() { prepared.reset(); }

namespace {

constexpr char kLockName[] = "Quellmar.lock";
int lockFd = -1;

// Who this program is, for the message another start shows.
std::string Holder() {
  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  char started[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  if (::localtime_r(&now, &local) != nullptr)
    (void)std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
  std::string text = "process " + std::to_string(long(::getpid()));
  if (host[0] != 0) text += " on " + std::string(host);
  if (started[0] != 0) text += ", started " + std::string(started);
  return text;
}

// Why the file under the lock's name is not a lock file of the program's own ("is a FIFO,
// ..."); empty when it is one: a plain file of this user with no other name. The holder's line
// is written into it, so a hard link would carry that line into whatever file it shares.
std::string NotOwnLockFile(const PathInfo& info) {
  constexpr char kOwn[] = ", not a plain file of the program's own; remove it and start again";
  constexpr char kAgain[] = "; remove it and start again";
  const std::string unfit = NotOwnFileReason(info);
  if (info.isLink || info.isFolder || !info.isRegular) return unfit + kOwn;
  if (!info.ownedByUser) return "belongs to another user; remove it and start again";
  if (!unfit.empty()) return unfit + kAgain;
  return std::string();
}

// The first line the holder wrote, at most a few hundred characters.
std::string ReadHolder(int fd) {
  char text[512] = "";
  const ssize_t n = ReadFileAt(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::string();
  std::string line(text, size_t(n));
  const size_t end = line.find('\n');
  if (end != std::string::npos) line.resize(end);
  return line;
}

} // namespace

AppFolderLock LockAppFolder() {
  AppFolderLock lock;
  if (lockFd >= 0) {
    lock.held = true;
    return lock;
  }
  const AppFolderCheck folder = PrepareAppFolder();
  if (!folder.ok) {
    lock.reason = folder.reason;
    return lock;
  }
  const std::string path = folder.path + kLockName;
  // Whatever stands under the name must be the program's own lock file before it is opened
  // (opening a device or a FIFO can have effects of its own), and the opened file is looked
  // at again, since the name may have changed in between.
  PathInfo info;
  if (StatPath(path, info, false)) {
    if (const std::string unfit = NotOwnLockFile(info); !unfit.empty()) {
      lock.reason = "cannot be locked: \"" + path + "\" " + unfit;
      return lock;
    }
  }
  // Opened without cutting it: a second start reads who holds the lock and changes nothing.
  const int fd = OpenFile(path, kOpenRead | kOpenWrite | kOpenCreate | kOpenNoFollow |
                                    kOpenNonBlock, 0600);
  if (fd < 0) {
    const int error = errno;
    std::string unfit;
    if (StatPath(path, info, false)) unfit = NotOwnLockFile(info);
    lock.reason = "cannot be locked: \"" + path + "\"" +
                  (unfit.empty() ? ": " + ErrorText(error) : " " + unfit);
    return lock;
  }
  if (!StatFile(fd, info)) {
    lock.reason = "cannot be locked: \"" + path + "\": " + std::strerror(errno);
    (void)CloseFile(fd);
    return lock;
  }
  if (const std::string unfit = NotOwnLockFile(info); !unfit.empty()) {
    lock.reason = "cannot be locked: \"" + path + "\" " + unfit;
    (void)CloseFile(fd);
    return lock;
  }
  const int taken = LockFile(fd);
  if (taken != 0) {
    if (taken == 1)
      lock.holder = ReadHolder(fd);
    else
      lock.reason = "cannot be locked: \"" + path + "\": " + std::strerror(errno);
    (void)CloseFile(fd);
    return lock;
  }
  const std::string holder = Holder() + "\n";
  if (TruncateFile(fd, 0)) (void)WriteFileAt(fd, holder.data(), holder.size(), 0);
  lockFd = fd;
  lock.held = true;
  return lock;
}

void UnlockAppFolder() {
  if (lockFd >= 0) (void)CloseFile(lockFd);
  lockFd = -1;
}

std::string AppFolderLockMessage(const AppFolderLock& lock) {
  if (lock.held) return std::string();
  const std::string folder = (prepared ? prepared->path : AppFolderPath());
  if (!lock.reason.empty())
    return "Quellmar cannot use its folder \"" + folder + "\": it " + lock.reason + ".";
  return "Quellmar is already running on its folder \"" + folder + "\" (" +
         (lock.holder.empty() ? std::string("another Quellmar") : "Quellmar, " + lock.holder) +
         "). Quit that one first, or set QUELLMAR_HOME to another folder to start with a "
         "separate set-up.";
}

std::string ResourceFolder() {
  PathInfo info;
  const std::string exe = ProgramFilePath();
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) {
    const std::string installed = exe.substr(0, slash) + "/../share/quellmar/";
    if (StatPath(installed, info) && info.isFolder) return installed;
  }
#ifdef QM_RESOURCE_DIR
  if (StatPath(QM_RESOURCE_DIR, info) && info.isFolder) return WithSlash(QM_RESOURCE_DIR);
#endif
  return std::string();
}

} // namespace qm::platform
