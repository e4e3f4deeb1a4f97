// Feeds arbitrary bytes to stimulus generation as the ".tpl" template files of an analog channel
// with leak pulses and of a digital word channel: any length, any float (NaN and infinities
// included) must give a sweep of the requested length or a reported failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimGen.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

// Adds one channel with its own segment timing and two segments, 0.01 s not stored and 0.05 s
// stored. The expected point count at the end of the fuzz target depends on these durations.
StimChannelRecord* AddChannel(TreePtr tree, StimulationRecord* s, uint8_t mode) {
  auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  c->DacMode = mode;
  c->OwnSegTime = true;
  c->StimToDacID = FileTemplateBit_Stim | RelativeBit_Stim;
  c->LeakOn = true;
  c->LeakSize = 0.25;
  c->LeakAlternate = true;
  auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
  g->Storage = SegmentStorage::NotStored;
  g->Duration = 0.01;
  g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
  g->Storage = SegmentStorage::Stored;
  g->Duration = 0.05;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = "/tmp/qm-tplfuzz-" + std::to_string(getpid());
  // The stimulus is built once and its tree is never shut down, because this pointer into it is
  // used for the whole run. Between inputs only the template files change.
  static StimulationRecord* s = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    InitModule_PgfBase();
    qm::platform::SetScriptedResponses(true);
    StateRecord& st = State_StimBase;
    st.ScratchHeap = Create_Buffer("ScratchHeap.OR", BufferOrganization(2));
    st.MaxStimPoints = 1000;
    st.StimBufferCount = 4;
    // The 4 and the 1000 repeat StimBufferCount and MaxStimPoints above, so the three values have
    // to be changed together.
    st.ScratchSize = 4 * 1000 + 16;
    Allocate_Buffer(st.ScratchHeap, st.ScratchSize, st.ScratchVector);
    for (double& u : DacUnitsPerVolt_ITCBase) u = 3200;
    InitModule_StimGen();
    std::filesystem::create_directories(dir);
    // No pool.pgf is written here; the setting only names a path in the folder that also receives
    // the template files.
    std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s/pool.pgf",
                  dir.c_str());
    TreePtr tree = Define_Tree("TplFuzz.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                               FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    void* root = Create_Tree(tree, nullptr);
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    std::strcpy(stim->EntryName, "F");
    stim->NumberSweeps = 1;
    stim->NumberLeaks = 1;
    stim->SampleInterval = 1e-4;  // 100 conditioning and 500 stored points
    AddChannel(tree, stim, 1);
    AddChannel(tree, stim, 2);
    return stim;
  }();
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  const std::string folder = dir + "/";
  // The names join the entry name "F" with 1 and 2, one file for each of the two channels, and
  // both get the same bytes.
  for (const char* name : {"F_1.tpl", "F_2.tpl"}) {
    FILE* f = std::fopen((folder + name).c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  int32_t points = 0, leaks = 0;
  // A false return counts as a reported failure and passes. On success the sweep must have 608
  // points: 0.01 s and 0.05 s at 1e-4 s give 100 + 500, plus the fixed 8. Any other count aborts,
  // which the fuzzer records as a crash whatever the template held.
  if (Stimulus_StimGen(s, 1, points, leaks, 0, 0, false) && points != 600 + 8) std::abort();
  return 0;
}
