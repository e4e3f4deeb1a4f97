#include "FileSetLink.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "AnalysisRecords.h"
#include "DataFile.h"
#include "IOBytes.h"
#include "Strings.h"

namespace qm {

namespace {

// The plain list keeps one line of text per entry; files hold the lines ended by LF. Its first
// word tells it from a list of the module that takes over the method list (whose first word is
// a tag of its own), so that each kind is only ever freed as what it is.
constexpr uint32_t kPlainTag = 0x4C6E6C50u;  // "PlnL"
struct MethodLines {
  uint32_t tag = kPlainTag;
  std::vector<std::string> entries;
  int32_t written = 0;  // entries already in the ".mth" file
};
MethodLines* L(void* list) {
  return plain_methods::Holds(list) ? static_cast<MethodLines*>(list) : nullptr;
}

std::string MthPath(const char* path) {
  std::string p(path);
  size_t dot = p.rfind('.');
  size_t slash = p.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p + ".mth";
}

void Parse(MethodLines* l, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    l->entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string Joined(const MethodLines* l, size_t from) {
  std::string s;
  for (size_t i = from; i < l->entries.size(); ++i) s += l->entries[i] + "\n";
  return s;
}

void Say(char (&message)[256], const char* text) {
  Assign_Strings(message, text, int(std::strlen(text)) - 1);
}

void PlainAnalysisRoot(void* root) {
  if (!root) return;
  auto& r = *static_cast<AnalysisRootRecord*>(root);
  r.Version = 11;
  std::memset(r.GraphWindow, 0, sizeof r.GraphWindow);
  r.WindowsAssigned = false;
}

bool NoAnalysisTree(TreeHandle&) { return false; }
bool NoAnalysisGroup(GroupRecord*) { return false; }
bool NoAnalysisSeries(GroupRecord*, SeriesRecord*) { return false; }
void NothingToStore() {}

}  // namespace

namespace plain_methods {

bool Create(MethodListHandle& list, const char*, int, char* message, int messageHigh) {
  Shutdown(list);
  list = new (std::nothrow) MethodLines;
  if (message && messageHigh >= 0) message[0] = 0;
  if (!list && message) {
    static const char text[] = "Method list: out of memory";
    Assign_Strings(message, messageHigh, text, int(sizeof text) - 2);
  }
  return list != nullptr;
}

void Shutdown(MethodListHandle& list) {
  if (!Holds(list)) return;  // another kind of list: its own module frees it
  delete L(list);
  list = nullptr;
}

bool Holds(const void* list) {
  uint32_t tag = 0;
  if (list != nullptr) std::memcpy(&tag, list, sizeof tag);
  return tag == kPlainTag;
}

bool Load(void* list, const char* dataPath, FileHandle& bundle,
                              const DataFileHeader& header, bool fromBundle,
                              char (&message)[256]) {
  MethodLines* l = L(list);
  if (!l) return false;
  if (fromBundle) {
    if (header.Items <= 8) return true;
    const BundleItem& item = header.BundleItems[8];
    if (item.Length <= 0) return true;
    int32_t length = 0;
    if (item.Start < 0 || !GetLength_IOBytes(bundle, length) ||
        int64_t(item.Start) + item.Length > length) {
      Say(message, "Method list: item beyond the file's end");
      return false;
    }
    std::string text(size_t(item.Length), '\0');
    int32_t n = item.Length;
    if (!SetPosition_IOBytes(bundle, 0, item.Start) || !Read_IOBytes(bundle, n, text.data()) ||
        n != item.Length) {
      Say(message, "Method list: reading failed");
      return false;
    }
    Parse(l, text);
  } else {
    std::string path = MthPath(dataPath);
    int32_t length = 0;
    if (!Lookup_IOBase(path.c_str(), int(path.size()), length) || length <= 0) return true;
    FileHandle f;
    if (!Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, f)) {
      Say(message, "Method list: opening failed");
      return false;
    }
    std::string text(size_t(length), '\0');
    int32_t n = length;
    bool ok = Read_IOBytes(f, n, text.data()) && n == length;
    Close_IOBytes(f);
    if (!ok) {
      Say(message, "Method list: reading failed");
      return false;
    }
    Parse(l, text);
  }
  l->written = int32_t(l->entries.size());
  return true;
}

bool StoreToBundle(void* list, FileHandle& file, int32_t position, int32_t& length,
                               char (&message)[256]) {
  length = 0;
  MethodLines* l = L(list);
  if (!l) return true;
  std::string text = Joined(l, 0);
  if (text.empty()) return true;
  int32_t n = int32_t(text.size());
  if (!SetPosition_IOBytes(file, 0, position) || !Write_IOBytes(file, n, text.data()) ||
      n != int32_t(text.size())) {
    Say(message, "Method list: writing to the bundle failed");
    return false;
  }
  length = n;
  return true;
}

bool StoreToFile(void* list, const char* path, bool, char (&message)[256]) {
  BlowFishKey* key = nullptr;
  MethodLines* l = L(list);
  if (!l) return true;
  std::string p = MthPath(path);
  // An empty list writes nothing: whatever stands under the name is not its to delete.
  if (l->entries.empty()) return true;
  std::string text = Joined(l, 0);
  int32_t n = int32_t(text.size());
  if (!SaveFile_IOBytes(p.c_str(), int(p.size()), key, n, text.data())) {
    Say(message, "Method list: writing the file failed");
    return false;
  }
  l->written = int32_t(l->entries.size());
  return true;
}

bool AppendToFile(void* list, const char* path, char (&message)[256]) {
  MethodLines* l = L(list);
  if (!l || l->written >= int32_t(l->entries.size())) return true;
  // The plain list is small: it is written whole, so that its file takes the name only where
  // it is free or over the list's own file, never written into another's.
  return StoreToFile(list, path, false, message);
}

// The plain list keeps no file open.
void CloseFile(void*) {}

void Delete(void* list, int32_t index) {
  MethodLines* l = L(list);
  if (!l || index < 1 || index > int32_t(l->entries.size())) return;
  l->entries.erase(l->entries.begin() + (index - 1));
  l->written = 0;
}

int32_t Entries(void* list) { return L(list) ? int32_t(L(list)->entries.size()) : 0; }

bool Add(void* list, const char* text) {
  if (!L(list)) return false;
  L(list)->entries.emplace_back(text ? text : "");
  return true;
}

}  // namespace plain_methods

namespace {

constexpr FileSetHooks kDefaults{
    .fillAnalysisRoot = PlainAnalysisRoot,
    .createMethods = plain_methods::Create,
    .shutdownMethods = plain_methods::Shutdown,
    .loadMethods = plain_methods::Load,
    .storeMethodsToBundle = plain_methods::StoreToBundle,
    .storeMethodsToFile = plain_methods::StoreToFile,
    .appendMethodsToFile = plain_methods::AppendToFile,
    .closeMethodsFile = plain_methods::CloseFile,
    .deleteMethod = plain_methods::Delete,
    .methodEntries = plain_methods::Entries,
    .createAnalysisTree = NoAnalysisTree,
    .addAnalysisGroup = NoAnalysisGroup,
    .addAnalysisSeries = NoAnalysisSeries,
    .storeAnalysis = NothingToStore,
};

}  // namespace

FileSetHooks FileSet = kDefaults;

void ResetFileSet() { FileSet = kDefaults; }

}  // namespace qm
