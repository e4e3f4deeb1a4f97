// Feeds arbitrary bytes to the protocol file reader, and each of their lines to the event line
// reader; whatever was read is written back and read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ProtASCII.h"
#include "ProtDecode.h"
#include "ProtEncode.h"
#include "ProtFile.h"
#include "ProtTree.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

// Trees that live at the same time need heaps of their own names.
TreePtr NewTree(const std::string& name) {
  return Define_Tree(name.c_str(), int(name.size()) - 1, 3, RamSizes_ProtTree, 3,
                     FileSizes_ProtFile, 3, FileToRam_ProtFile, RamToFile_ProtFile,
                     RecordInit_ProtFile);
}

// The file reader on the bytes; a pool that was read is saved and read once more.
void ReadFile(const std::string& path, const std::string& out) {
  TreePtr tree = NewTree("ProtFuzzRead.OR");
  ProtocolRootRecord* root = nullptr;
  if (Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root) &&
      Save_ProtASCII(out.c_str(), int(out.size()) - 1, root)) {
    TreePtr again = NewTree("ProtFuzzAgain.OR");
    ProtocolRootRecord* second = nullptr;
    Read_ProtASCII(out.c_str(), int(out.size()) - 1, again, second);
    Shutdown_Tree(again);
  }
  Shutdown_Tree(tree);
}

// Every line of the bytes as an event line of one protocol, in both generations; each event
// is written in both forms and its file form read back.
void ReadLines(const uint8_t* data, size_t size) {
  TreePtr tree = NewTree("ProtFuzzLines.OR");
  void* root = Create_Tree(tree, nullptr);
  auto* protocol = static_cast<ProtocolRecord*>(Create_Tree(tree, root));
  if (protocol == nullptr) {
    Shutdown_Tree(tree);
    return;
  }
  const bool newer = size > 0 && (data[0] & 1) != 0;
  int16_t level = 0;
  size_t from = 0;
  for (int32_t n = 1; from < size && n <= 200; ++n) {
    size_t end = from;
    while (end < size && data[end] != '\n' && data[end] != '\r' && data[end] != 0 &&
           end - from < 255)
      ++end;
    char line[256] = "";
    std::copy(data + from, data + end, line);
    from = end + 1;
    int32_t start = 0;
    while (line[start] == ' ')
      ++start;
    auto* event = static_cast<ProtocolEventRecord*>(Create_Tree(tree, protocol));
    if (event == nullptr) break;
    EncodeEvent_ProtEncode(tree, protocol, event, start, n, 1, newer, level, line, 255);
    char text[256];
    DecodeEvent_ProtDecode(event, n, event->Level, text, 255, false);
    DecodeEvent_ProtDecode(event, n, event->Level, text, 255, true);
    auto* copy = static_cast<ProtocolEventRecord*>(Create_Tree(tree, protocol));
    if (copy == nullptr) break;
    int16_t copyLevel = event->Level;
    start = 0;
    while (text[start] == ' ')
      ++start;
    EncodeEvent_ProtEncode(tree, protocol, copy, start, n, 1, false, copyLevel, text, 255);
  }
  Shutdown_Tree(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A memory file system keeps the synced saves fast.
  static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  static const std::string path = folder + "qm-protfuzz-" + std::to_string(getpid()) + ".pro";
  static const std::string out = path + ".out";
  static bool once = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitModule_Buffer();
    InitModule_EncodeUt();
    InitModule_ProtTree();
    InitModule_ProtFile();
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  State_StimBase.ShowAlerts = true;

  int32_t count = int32_t(size);
  if (SaveFile_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, count, data))
    ReadFile(path, out);
  ReadLines(data, size);

  qm::console_record::Clear();
  Delete_IOFiles(path.c_str(), int(path.size()) - 1);
  Delete_IOFiles(out.c_str(), int(out.size()) - 1);
  return 0;
}
