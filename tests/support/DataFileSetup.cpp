/*
 * Puts the program's global state where a data file can be written without a full program start,
 * then reads back what reached the disk. The setters write into the globals State_StimBase,
 * Settings_Setup and IO_Digitizer, so their effect lasts until something overwrites it. Reading
 * back goes two ways: Reopened walks the current set's tree through the file controller, while
 * LoadDataTreeFile and BundleItemBytes work from one tree file or from bytes handed in. Tree
 * children count from 1, and the walk runs root, group, series, sweep, trace.
 */
#include "DataFileSetup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "AmplTreeFile.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileIO.h"
#include "IOControls.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace qm::test {

void InitDataFileModules() {
  InitModule_DataFile();
  InitModule_Pulsed();
  InitModule_PulsedFile();
  InitModule_AmplTreeFile();
  InitModule_MarkerBase();
  InitModule_MarkerFile();
  InitModule_TempBuffer();
}

void SetSampleRoom(std::vector<uint8_t>& scratch, int32_t points) {
  State_StimBase.MaxSamplePoints = points;
  // Sixteen bytes a point, so 100000 points take 1,600,000 bytes. The state keeps a bare pointer
  // into this vector: assign may move the storage, so the pointer is taken afterwards, and the
  // caller must keep the vector alive and unresized while the state is in use.
  scratch.assign(size_t(16) * size_t(points), 0);
  State_StimBase.ScratchVector = scratch.data();
  State_StimBase.ScratchSize = int32_t(scratch.size());
}

void ResetSweepRoadState(std::vector<uint8_t>& scratch, const char* heap) {
  // Clearing has to come first, as it would otherwise wipe the scratch pointer and sizes set
  // below. The buffer module must already be running for the heap.
  State_StimBase = {};
  SetSampleRoom(scratch, 100000);
  State_StimBase.MaxStimPoints = 100000;
  State_StimBase.StimBufferCount = 4;
  State_StimBase.ScratchHeap = Create_Buffer(heap, BufferOrganization(2));
  State_StimBase.StoreData = true;
}

void DataFileSettings(bool bundle, int16_t shownTraces) {
  Settings_Setup.UseBundle = bundle;
  Settings_Setup.FileFlush = 2;
  Settings_Setup.NotebookAutoStore = false;
  Settings_Setup.SolBaseOn = false;
  Settings_Setup.AutoName = false;
  Clear_Strings(Settings_Setup.PgfFile);
  Settings_Setup.ShownTraces = shownTraces;
  for (int i = 0; i < kTraceSlots_Setup; ++i) {
    Settings_Setup.TcKind[i] = 0;
    // Enumerators count from 0 and slot 0 gets -1: slot 1 holds 0, slot 2 holds 1. All slots are
    // filled, whatever shownTraces says.
    Settings_Setup.TcEnumerator[i] = int16_t(i - 1);
  }
}

void UnitAnalogScaling() {
  for (int i = 0; i < 16; ++i) {
    IO_Digitizer.Adc[i].Factor = 1.0;
    IO_Digitizer.Adc[i].Offset = 0.0;
  }
  for (auto& d : IO_Digitizer.Dac) {
    d.Factor = 1.0;
    d.Offset = 0.0;
    d.PresentValue = 0.0;
  }
}

std::string CopySetFiles(const std::string& dataFile, const std::string& into) {
  namespace fs = std::filesystem;
  const fs::path original(dataFile);
  const std::string stem = original.stem().string();
  fs::create_directories(into);
  for (const auto& e : fs::directory_iterator(original.parent_path())) {
    const std::string n = e.path().filename().string();
    // The dot or dash after the stem is part of the match, so for "cell" the files "cell.pul" and
    // "cell-1.dat" are taken but "cell2.dat" is not. Searching back from position 0 makes rfind a
    // plain prefix test.
    if (!e.is_regular_file() || (n.rfind(stem + ".", 0) != 0 && n.rfind(stem + "-", 0) != 0))
      continue;
    fs::copy_file(e.path(), fs::path(into) / n, fs::copy_options::overwrite_existing);
  }
  return (fs::path(into) / stem).string();
}

void RemoveSetFiles(const std::string& base) {
  for (const char* ext : {".dat", ".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk", ".mth", ".txt",
                          ".ana", ".own", ".tmp", ".da0", ".old", ".pu1", ".pg1", ".am1", ".so1",
                          ".on1", ".mr1"})
    std::remove((base + ext).c_str());
}

void SetDataFile(const std::string& path) {
  // The length argument is the index of the last character, not the count: "cell" passes 3.
  Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
}

std::vector<std::vector<float>> Reopened() {
  CloseFiles_FileIO(true);
  std::vector<std::vector<float>> out;
  if (!OpenFiles_FileIO(true, false, 5, true)) {
    ADD_FAILURE() << "reopening failed\n" << qm::console_record::Text();
    return out;
  }
  BufferHandle heap = Create_Buffer("Reopened", 2);
  void* root = State_StimBase.CurrTree->DataRoot;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g)
    for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
      void* series = Get_Tree(Get_Tree(root, g), se);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          // The entry is made before the trace is looked at, so a trace without samples or one
          // that fails to load still holds its place and later indexes match the file order.
          out.emplace_back();
          if (t->DataPoints == 0) continue;  // a trace kept without samples reads as empty
          t->DataBuffer = nullptr;
          EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false))
              << "trace " << out.size() - 1 << " of " << t->DataPoints << " points at "
              << t->Data;
          const auto* f = static_cast<const float*>(t->DataBuffer);
          // The samples are copied out before the trace's buffer is given back; a null buffer
          // after a failed load leaves the entry empty.
          if (f) out.back().assign(f, f + t->LoadedPoints);
          DeallocateTrace_DataFile(t);
        }
      }
    }
  Delete_Buffer(heap);
  return out;
}

void* LoadDataTreeFile(const std::string& pul, TreePtr& tree) {
  // The tree is handed out before loading starts, so the caller has one to shut down even when the
  // result is null.
  tree = Define_Tree("LoadedData.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                     FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
  int32_t levels = 0, sizes[Levels_Pulsed] = {};
  void* root = nullptr;
  const int32_t result = Load_TreeFiles(pul.c_str(), int(pul.size()) - 1, nullptr, tree, levels,
                                        sizes, Levels_Pulsed, root);
  EXPECT_EQ(result, 0) << pul;
  return result == 0 ? root : nullptr;
}

std::optional<std::string> BundleItemBytes(const std::string& dat, int item) {
  if (dat.compare(0, 4, "DAT2") != 0) return std::nullopt;
  // Item 1 has its entry at 64 + 16 = byte 80: the start in bytes 80 to 83, the length in 84 to
  // 87. Only these eight bytes need to lie within the data.
  const size_t entry = 64 + size_t(item) * 16;
  if (entry + 8 > dat.size()) return std::string();
  int32_t start = 0, length = 0;
  std::memcpy(&start, dat.data() + entry, 4);
  std::memcpy(&length, dat.data() + entry + 4, 4);
  // The sum is formed in size_t so that two large int32 values cannot overflow. An item may end
  // exactly at the end of the file: start 256 and length 100 pass with 356 bytes but not with 355.
  if (start <= 0 || length <= 0 || size_t(start) + size_t(length) > dat.size())
    return std::string();
  return dat.substr(size_t(start), size_t(length));
}

std::vector<void*> AllSeries(void* root) {
  std::vector<void*> series;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g)
    for (int32_t s = 1; s <= Entries_Tree(Get_Tree(root, g)); ++s)
      series.push_back(Get_Tree(Get_Tree(root, g), s));
  return series;
}

}  // namespace qm::test
