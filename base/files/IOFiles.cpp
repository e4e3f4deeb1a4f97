#include "IOFiles.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace {
std::string defaultFolder_IOFiles; // empty: the process's working folder

std::string Text(const char* s, int high) {
  std::string t;
  for (int i = 0; i <= high && s[i] != 0; ++i)
    t += s[i];
  return t;
}

void Put(const std::string& t, char* out, int high) {
  int i = 0;
  for (; i < high && i < int(t.size()); ++i)
    out[i] = t[std::size_t(i)];
  out[i] = 0;
}

std::filesystem::path Resolve(const std::string& p) {
  std::filesystem::path base = defaultFolder_IOFiles.empty()
                                   ? std::filesystem::current_path()
                                   : std::filesystem::path(defaultFolder_IOFiles);
  std::filesystem::path full = (!p.empty() && p[0] == '/') ? std::filesystem::path(p) : base / p;
  return full.lexically_normal();
}
} // namespace

// stub: until IOFiles is built
int ReplaceSeparator_IOFiles(char* path, int high) {
  std::string t = Text(path, high);
  if (t.rfind("::", 0) == 0) t = "../" + t.substr(2);
  for (char& c : t)
    if (c == ':' || c == '\\') c = '/';
  Put(t, path, high);
  return int(t.size());
}

// stub: until IOFiles is built
bool GetDirectory_IOFiles(char* path, int high) {
  std::string t = Resolve("").string();
  if (t.empty() || t.back() != '/') t += '/';
  Put(t, path, high);
  return true;
}

// stub: until IOFiles is built
bool SetDirectory_IOFiles(const char* path, int high) {
  const std::string t = Text(path, high);
  if (t.empty()) {
    defaultFolder_IOFiles.clear();
    return true;
  }
  std::error_code ec;
  const std::filesystem::path full = Resolve(t);
  if (!std::filesystem::is_directory(full, ec)) return false;
  defaultFolder_IOFiles = full.string();
  return true;
}

// stub: until IOFiles is built
bool Lookup_IOFiles(const char* path, int high, int32_t& length) {
  std::error_code ec;
  const std::filesystem::path full = Resolve(Text(path, high));
  if (!std::filesystem::is_regular_file(full, ec)) return false;
  length = int32_t(std::filesystem::file_size(full, ec));
  return true;
}
