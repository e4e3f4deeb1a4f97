// Feeds arbitrary bytes as the in-file of a receiver and runs its passes: the header test, the
// line reader, the dispatch of every command word (the program's command set first, then the
// transport words) and the reply block. The first byte picks the
// channel (one connection polling or bidirectional, or region 0 or 1 of two connections) and
// whether a valid header comes first, and whether imaging is on (so that the imaging
// application's messages reach the program's handling of their values). A small data tree is
// open, made afresh for every input, so that ROI values and histograms find their series and
// are written into it. With two connections nothing may be written outside the receiver's own
// region of the out-file, and the files keep their length.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BatchComm.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DataTreeRecords.h"
#include "EncodeUt.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "MacrosTools.h"
#include "ModMenus.h"
#include "Photometry.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TSComm.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

// Commands that measure or lay out text load the system's font libraries, which keep caches for
// the whole process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libfreetype\nleak:libglib\n";
}

namespace {

constexpr size_t kRegion = 1u << 20;

void Nothing() {}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  f.close();
  ::chmod(path.c_str(), 0600);
}

// Group 1 holding series 1 of two sweeps of one stored AD trace, in a data file of its own. The
// sweeps' stimulation has the camera channel: exposures of W1 and W2 (segments 3 and 6 of a
// cycle of 9), 4 cycles a sweep, 2 ROIs. The tree becomes the open data tree.
class SmallDataTree {
 public:
  void Open(const std::string& path) {
    ClearTreeHandle_TreeTools(tree_);
    CreateTrees_TreeTools(tree_);
    State_StimBase.CurrTree = &tree_;
    Open_IOBytes(std::string_view(path), nullptr,
                 ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, tree_.DataFile);
    DataFileHeader header{};
    WriteHeader_DataFile(header, tree_.DataFile, true, false);
    tree_.WritePosition = 256;
    tree_.Writable = true;
    tree_.NativeOrder = true;
    Assign_Strings(tree_.DataFilePath, std::string_view(path));

    auto* stim = static_cast<StimulationRecord*>(Create_Tree(tree_.StimTree, tree_.StimRoot));
    stim->NumberSweeps = 2;
    stim->SampleInterval = 0.001;
    auto* camera = static_cast<StimChannelRecord*>(Create_Tree(tree_.StimTree, stim));
    camera->DacMode = camera->AdcMode = 1;
    camera->StimToDacID |= ImagingBit_Stim;
    camera->RoiCount = 2;
    camera->CyclesPerSweep = 4;
    camera->SegmentsPerCycle = 9;
    for (int32_t i = 1; i <= 9; ++i) {
      auto* seg = static_cast<StimSegmentRecord*>(Create_Tree(tree_.StimTree, camera));
      seg->Storage = SegmentStorage::Stored;
      seg->DeltaTFactor = seg->DeltaVFactor = 1;
      seg->Duration = i == 9 ? 0 : 0.01;
    }

    auto* group = static_cast<GroupRecord*>(Get_Tree(tree_.DataRoot, 1));
    group->GroupCount = 1;
    SeriesRecord* series = nullptr;
    AddSeries_TreeTools(tree_.DataTree, group, series, 0);
    series->SeriesCount = 1;
    series->PageWidth = 0.1;
    std::vector<float> samples(100, 0.5f);
    for (int32_t k = 1; k <= 2; ++k) {
      SweepRecord* sweep = nullptr;
      AddSweep_TreeTools(tree_.DataTree, series, sweep, 0);
      sweep->StimCount = 1;
      TraceRecord* t = nullptr;
      AddTrace_TreeTools(tree_.DataTree, sweep, t, 1);
      t->TraceCount = 1;
      t->AdcChannel = t->DAChannel = 1;
      t->XInterval = 0.001;
      t->YRange = 1;
      t->DataFormat = 2;
      t->DataBuffer = samples.data();
      t->DataPoints = t->LoadedPoints = int32_t(samples.size());
      StoreTrace_DataFile(t, false, false, true);
      t->DataBuffer = nullptr;
      t->LoadedPoints = 0;
    }
    series->NumberSweeps = 2;
  }
  void Close() {
    State_StimBase.CurrTree = nullptr;
    Close_IOBytes(tree_.DataFile);
    DeleteTrees_TreeTools(tree_);
  }

 private:
  TreeHandle tree_{};
};

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::string bytes(size_t(std::max<std::streamoff>(0, f.tellg())), '\0');
  f.seekg(0);
  f.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(f.gcount()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::string f = (std::filesystem::temp_directory_path() /
                           ("qm-batchfuzz-" + std::to_string(std::random_device{}())))
                              .string();
    std::filesystem::create_directory(f);
    ::chmod(f.c_str(), 0700);
    return f;
  }();
  static bool once = [] {
    InitModule_Buffer();
    InitModule_EncodeUt();
    Initialize_IOBase();
    InitModule_TermIO();
    InitModule_ModMenus();
    InitModule_MacrosTools();
    InitModule_Photometry();
    Body_TreeDefs();
    // Debug logs asked for by the bytes go to the fuzzer's own folder.
    const std::string dir = folder + "/";
    Assign_Strings(DefaultDir_IOBase, dir.c_str(), int(dir.size()) - 1);
    return true;
  }();
  (void)once;
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 4;
  const bool header = (data[0] & 4) != 0;
  Settings_Setup.ImagingKind = (data[0] & 16) != 0 ? 1 : 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (header) bytes = "+00000002\n" + bytes;

  const std::string in = folder + "/ZorvBatch.In", out = folder + "/ZorvBatch.Out";
  InitModule_BatchComm();
  WriteToTermIO_BatchComm = (data[0] & 8) != 0;
  Assign_Strings(InFile_BatchComm, in.c_str(), int(in.size()) - 1);
  Assign_Strings(OutFile_BatchComm, out.c_str(), int(out.size()) - 1);
  const bool several = mode >= 2;
  const int32_t region = mode == 3 ? 1 : 0;
  if (several) {
    // The sender starts its files zero-filled; the block goes into the receiver's region.
    std::string file(2 * kRegion, '\0');
    file.replace(region * kRegion, std::min(bytes.size(), kRegion), bytes, 0, kRegion);
    Write(in, file);
    Write(out, std::string(2 * kRegion, '\0'));
  } else {
    Write(in, "");
  }
  if (!Startup_BatchComm(false, mode != 1, several ? 2 : 1, region)) return 0;
  if (!several) Write(in, bytes);  // the other side writes after the start
  static SmallDataTree tree;
  tree.Open(folder + "/cell.dat");
  for (int pass = 0; pass < 2 && Running_BatchComm(); ++pass) {
    Channel_BatchComm.NextReadTime = 0;
    (void)Process_BatchComm(Process_TSCommands, Nothing, Nothing);
  }
  tree.Close();
  if (several) {
    const std::string written = Read(out);
    if (written.size() != 2 * kRegion) std::abort();
    const size_t other = (1 - region) * kRegion;
    if (written.find_first_not_of('\0', other) < other + kRegion) std::abort();
    if (Read(in).size() != 2 * kRegion) std::abort();
  }
  Shutdown_BatchComm();
  return 0;
}
