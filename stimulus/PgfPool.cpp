#include "PgfPool.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "BufferText.h"
#include "Bytes.h"
#include "CheckStim.h"
#include "Convert8to9.h"
#include "Decode.h"
#include "LoginLink.h"
#include "RemoteLink.h"
#include "ScrapUtil.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "OpenSet.h"
#include "PgfBase.h"
#include "PgfFill.h"
#include "ProbeSelector.h"
#include "SetupProcs.h"
#include "SettingsRecord.h"
#include "StimFile.h"
#include "TermIO.h"
#include "TreeFiles.h"
#include "StimRecords.h"
#include "StimBase.h"
#include "Strings.h"

void FillDefaultRoot_PgfPool(void* record) {
  if (!record) return;
  auto& root = *static_cast<StimRootRecord*>(record);
  root = StimRootRecord{};
  root.Version = 1000;
  root.ExtendedParams = 1;
  root.MaxSamples = State_StimBase.MaxSamplePoints;
  Assign_Strings(root.VersionText, TextVersion_StimBase);
  // Named here rather than left empty: a data file's stimulus tree is made from this root too,
  // and its listings should show the same names as the pool's.
  for (int i = 0; i < ParamNameCount_Stim; ++i)
    std::snprintf(root.ParamNames[i], sizeof root.ParamNames[i], "p%d", i + 1);
}

void FillDefaultStimulation_PgfPool(StimulationRecord* stimulation, const char* name) {
  if (!stimulation) return;
  StimulationRecord& s = *stimulation;
  s = StimulationRecord{};
  std::snprintf(s.EntryName, sizeof s.EntryName, "%s", name ? name : "");
  s.SampleInterval = 5e-5;
  s.LeakDelay = 0.01;
  s.NumberSweeps = 1;
  s.NumberLeaks = 4;
  s.NoStartWait = true;
  s.Valid = true;
}

void FillDefaultChannel_PgfPool(StimChannelRecord* channel) {
  if (!channel) return;
  StimChannelRecord& c = *channel;
  c = StimChannelRecord{};
  if (ProgramKind_StimBase <= PotentiostatKind_StimBase) {
    c.DacChannel = Settings_Setup.HoldOut;
    c.AdcChannel = Settings_Setup.CurrentIn;
    c.StimToDacID = StimScaleBit_Stim;
  }
  c.DacMode = 1;
  c.AmplMode = 1;
  Assign_Strings(c.DacUnit, "V");
  c.LeakHold = -0.12;
  c.LeakSize = 0.25;
  c.SineAmplitude = 0.01;
  c.SquarePosAmpl = 0.01;
  c.ChirpAmplitude = 0.01;
  c.LockInSkip = 1;
  c.LockInAverage = 1;
  c.LinkChannel = 1;
  c.AdcMode = 1;
  c.Write = true;
  Assign_Strings(c.AdcUnit, "A");
  c.RelXSegment = 1;
  c.RelYSegment = 1;
  c.CompressionFactor = 1;
  c.ChannelIsFixed = true;
}

void FillDefaultStimSegment_PgfPool(const StimulationRecord* stimulation,
                                    StimSegmentRecord* segment) {
  if (!segment) return;
  StimSegmentRecord& g = *segment;
  g = StimSegmentRecord{};
  g.Storage = SegmentStorage::Stored;
  g.TIncMode = IncrementMode::LogIncrease;
  g.DeltaVFactor = 1;
  g.DeltaTFactor = 1;
  g.Duration = 0.01;
  if (stimulation && 2 * stimulation->SampleInterval > 0.01)
    g.Duration = 2 * stimulation->SampleInterval;
}

StimulationRecord* GenDefStimulus_PgfPool(TreePtr tree, void* root, const char* name) {
  auto* s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
  if (!s) return nullptr;
  FillDefaultStimulation_PgfPool(s, name);
  auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  if (!c) return nullptr;
  FillDefaultChannel_PgfPool(c);
  for (int i = 0; i < 3; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
    if (!g) return nullptr;
    FillDefaultStimSegment_PgfPool(s, g);
  }
  return s;
}

// ---- The pool file --------------------------------------------------------------------------

char MergeName_3[256];

namespace {

constexpr const char* kPoolHeaps[2] = {"PoolBuf.OR", "PoolBuf2.OR"};
int PoolHeap = 0;  // the heap the pool lives in; a load goes to the other one

using Text = std::string;

void AlertLine(const Text& t) { WriteAlertLine_TermIO(t); }

// The root's version from the file: below 0 (with an alert line) when it cannot be read.
// An old file's root holds its version in 16 bits only.
int32_t PgfVersion(const char* path) { return ReadVersion_FileIO(path, true); }

// Names each sequence that needs more points than this start allocated. Such a sequence stays
// in the pool where it stands, as the file holds it: refusing the whole file (as a question at
// the screen once did, and silently without one) took every other sequence with it, while a
// sequence kept in the pool is saved back with it, keeps its place and name in every later
// edit of the pool, and is refused only at its own run, with the same words.
void NameSequencesBeyondLimits_16(const char* fileName, void* root) {
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(root, i));
    const Text cause = PointLimitCause_CheckStim(s);
    if (cause.empty()) continue;
    // Two lines: a notebook line holds 255 characters.
    AlertLine(Text("## PGF file \"") + fileName + "\": sequence \"" +
              Text(s->EntryName, strnlen(s->EntryName, sizeof s->EntryName)) +
              "\" stays in the pool and in the file, and does not run at this start: ##");
    AlertLine("## it " + cause + ". ##");
  }
}

void NameParams(StimRootRecord* root) {
  for (int i = 0; i < ParamNameCount_Stim; ++i)
    std::snprintf(root->ParamNames[i], sizeof root->ParamNames[i], "p%d", i + 1);
}

void StampRoot(StimRootRecord* root) {
  root->Version = 1000;
  root->ExtendedParams = 1;
  root->MaxSamples = State_StimBase.MaxSamplePoints;
  Assign_Strings(root->VersionText, TextVersion_StimBase);
}

// What the pool's file holds, as a stamp of the bytes a store would write (sequences kept out
// of the file, as the methods' own, left out), and the pool tree it was taken of. Only a pool
// that differs from it has changes to save: an edit escaped or typed back to its old value
// leaves none.
struct FileStamp {
  TreePtr tree = nullptr;
  uint64_t stamp = 0;
};
FileStamp Stored_;

void StampRecord(void* node, int32_t level, uint64_t& h) {
  const auto add = [&h](const void* bytes, size_t n) { h = Digest_Bytes(bytes, int64_t(n), h); };
  // Building the file layout writes the current version into the root; what it held before
  // stays.
  auto* root = level == RootLevel_Stim ? static_cast<StimRootRecord*>(node) : nullptr;
  const int32_t version = root != nullptr ? root->Version : 0;
  void* bytes = nullptr;
  if (RamToFile_StimFile(node, level, bytes) && bytes != nullptr)
    add(bytes, size_t(FileSizes_StimFile[level]));
  if (root != nullptr) root->Version = version;
  int32_t stored = 0;
  for (int32_t i = 1; i <= Entries_Tree(node); ++i)
    if (GetStore_Tree(Get_Tree(node, i))) ++stored;
  add(&stored, sizeof stored);
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) {
    void* child = Get_Tree(node, i);
    if (GetStore_Tree(child)) StampRecord(child, level + 1, h);
  }
}

uint64_t PoolStamp() {
  uint64_t h = DigestStart_Bytes;
  if (PgfPoolRoot_PgfBase != nullptr) StampRecord(PgfPoolRoot_PgfBase, RootLevel_Stim, h);
  return h;
}

// The pool now holds what its file holds.
void MatchesFile() { Stored_ = FileStamp{PgfPoolTree_PgfBase, PoolStamp()}; }

void ReplacePool(TreePtr tree, void* root, int heap) {
  Stored_ = FileStamp{};
  Shutdown_Tree(PgfPoolTree_PgfBase);
  PgfPoolTree_PgfBase = tree;
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
  PoolHeap = heap;
}

}  // namespace

void CheckIntervals_17(TreePtr tree, void* root, bool autoChange) {
  bool checking = true, warn = true, change = autoChange;
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(root, i));
    // A sequence beyond this start's point limits was named as it was read; the checks would
    // refuse it for the same cause and repair it, while it is kept as its file holds it.
    if (!PointLimitCause_CheckStim(s).empty()) continue;
    bool ok = true;
    if (checking) {
      ok = Check_CheckStim(tree, s, warn, true, true);
      if (!ok && qm::YesNoEitherWay("Stop checking PGF-file ?", false)) checking = false;
    }
    bool changed = false;
    if (!CheckSampleInterval_CheckStim(s, checking && !autoChange, change, changed)) ok = false;
    // A sequence refused by either check stays invalid even when the user went on checking.
    s->Valid = checking && ok;
  }
}

namespace {

bool LoadNewPgfFile_15(const char* fileName, const char* heapName, TreePtr& tree, void*& root) {
  TreePtr t = Define_Tree(heapName, int(std::strlen(heapName)) - 1, Levels_Stim, RamSizes_Stim,
                          Levels_Stim, FileSizes_StimFile, Levels_Stim, FileToRam_StimFile,
                          RamToFile_StimFile, RecordInit_StimFile);
  if (!t) {
    AlertLine("Error defining PGF Tree. ");
    if (State_StimBase.ShowAlerts) OK_Alert("Error defining PGF Tree. ");
    return false;
  }
  int32_t levels = 0, sizes[Levels_Stim] = {};
  void* r = nullptr;
  const int32_t code = Load_TreeFiles(fileName, int(std::strlen(fileName)) - 1,
                                      static_cast<BlowFishKey*>(EncryptionKey_StimBase), t,
                                      levels, sizes, Levels_Stim, r);
  if (code != 0 || !r) {
    AlertLine(Text("## ") + Error_Tree + ": \"" + fileName + "\". ## ");
    if (State_StimBase.ShowAlerts) OK_Alert(Text("Error reading PGF Tree: ") + Error_Tree);
    Shutdown_Tree(t);
    return false;
  }
  if (LoadResult_StimFile == 2) WriteLine_TermIO(" \".pgf\"-file swapped. ");
  UpdateParams_ProbeSelector();
  tree = t;
  root = r;
  return true;
}

// The editor takes at most this many sweeps a sequence. A larger count in a file is damage (the
// pool file has no checksum outside GLP mode), and every timing check walks all the sweeps: a
// count in the billions would hang the program before anything is shown.
constexpr int32_t kMostSweeps = 32767;

// The first sequence whose number of sweeps no editor could have entered, or nil.
StimulationRecord* SequenceWithTooManySweeps(void* r) {
  for (int32_t i = 1; i <= Entries_Tree(r); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(r, i));
    if (s->NumberSweeps > kMostSweeps) return s;
  }
  return nullptr;
}

bool CheckLoadedPgf_14(const char* fileName, TreePtr t, void* r, bool autoChange,
                       bool checkIntervals, bool checkLogin, TreePtr& tree, void*& root) {
  bool loaded = !checkLogin || qm::Login.checkPgf();
  if (loaded && Entries_Tree(r) == 0) {
    loaded = false;
    AlertLine(Text("## PGF file \"") + fileName + "\" holds no sequence. ## ");
  }
  if (loaded) {
    if (const StimulationRecord* s = SequenceWithTooManySweeps(r)) {
      loaded = false;
      const Text what = Text("sequence \"") +
                        Text(s->EntryName, strnlen(s->EntryName, sizeof s->EntryName)) +
                        "\" has " + std::to_string(s->NumberSweeps) + " sweeps (at most " +
                        std::to_string(kMostSweeps) + ")";
      AlertLine(Text("## PGF file \"") + fileName + "\" is damaged: " + what + ". ## ");
      if (State_StimBase.ShowAlerts)
        OK_Alert(Text("Error reading PGF Tree: the file is damaged, ") + what + ".");
    }
  }
  if (loaded) NameSequencesBeyondLimits_16(fileName, r);
  if (!loaded) {
    Shutdown_Tree(t);
    return false;
  }
  auto* rootRecord = static_cast<StimRootRecord*>(r);
  if (rootRecord->ParamNames[0][0] == 0) NameParams(rootRecord);
  if (ProgramKind_StimBase > PotentiostatKind_StimBase)
    for (int32_t i = 1; i <= Entries_Tree(r); ++i)
      for (int32_t k = 1; k <= Entries_Tree(Get_Tree(r, i)); ++k)
        static_cast<StimChannelRecord*>(Get_Tree(Get_Tree(r, i), k))->StimToDacID &=
            uint16_t(~StimScaleBit_Stim);
  if (checkIntervals) CheckIntervals_17(t, r, autoChange);
  ComputeFixed_CheckStim(r);
  UpdateParamLists_PgfFill();
  tree = t;
  root = r;
  return true;
}

}  // namespace

bool LoadPgfTree_19(const char* fileName, const char* heapName, TreePtr& tree, void*& root,
                    bool autoChange, bool checkIntervals, bool checkLogin, bool* converted) {
  const int32_t version = PgfVersion(fileName);
  if (version < 0) return false;
  const bool older = version != 1000 && version != 9;
  if (older && !IsOldPgfVersion_Convert8to9(version, "PGF", false)) return false;
  TreePtr t = nullptr;
  void* r = nullptr;
  if (older) {
    // The old file is never rewritten: it belongs to the user's old file pair, whose merge
    // reads it as it is. The converted tree goes to the caller's heap, so that a pool and a
    // file merged into it never share one.
    if (!Pgf_Convert8to9(fileName, t, r, false, heapName, true) || !r) {
      if (t) Shutdown_Tree(t);
      return false;
    }
  } else if (!LoadNewPgfFile_15(fileName, heapName, t, r)) {
    return false;
  }
  if (!CheckLoadedPgf_14(fileName, t, r, autoChange, checkIntervals, checkLogin, tree, root))
    return false;
  if (converted != nullptr) *converted = older;
  return true;
}

namespace {
// The amplifier's default pool beside the program's common files.
void DefaultPoolFile(char* name, int high) {
  const StateRecord& st = State_StimBase;
  const char* amp = st.AmplifierKind == 3 ? "Galdo" : st.MultiAmplifiers ? "Multi" : "Single";
  const std::string path = qm::JoinPath(
      Settings_Setup.CommonPath, std::string("Setup_Protocols") + Separator_IOBase + "DefPgf_" + amp + ".pgf");
  Assign_Strings(name, high, path.c_str(), int(path.size()));
}

// Where the pool may not be written by the program on its own: a locked configuration, the
// amplifier-only program, a read-only login.
bool StoringBarred() {
  return qm::ConfigurationLocked() || AmplOnly_StimBase || qm::Login.isReadOnly();
}

// "<old>_converted.pgf" beside the old file, or "<old>_converted-<n>.pgf" with the first n
// that no file has: the converted pool takes no file that is there.
std::string ConvertedPoolName(const std::string& old) {
  const size_t slash = old.find_last_of(Separator_IOBase);
  const size_t dot = old.find_last_of('.');
  const std::string base =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? old.substr(0, dot)
                                                                            : old;
  int32_t length = 0;
  std::string name = base + "_converted.pgf";
  for (int n = 2; Lookup_IOFiles(name, length); ++n)
    name = base + "_converted-" + std::to_string(n) + ".pgf";
  return name;
}

// The pool converted from a file of the older generation is a pool of its own: the old file
// stays as it is, and the converted pool is stored under a name of its own beside it, which
// the pool is saved to from now on. Where it cannot be stored now, it waits for a save, told.
void KeepConvertedPool(char* name, int high) {
  const std::string old(name);
  const std::string converted = ConvertedPoolName(old);
  const std::string told =
      "Version-8 PGF file \"" + old + "\" is left as it is; the converted pool";
  if (converted.size() >= sizeof Settings_Setup.PgfFile || int(converted.size()) > high) {
    // A name cut short could be another file's: the pool has none until it is saved as one.
    Settings_Setup.PgfFile[0] = 0;
    State_StimBase.PgfModified = true;
    qm::WriteNoticeLine(told + " is not stored: \"" + converted +
                        "\" is too long a name; save the pool under a name of its own.");
    return;
  }
  Assign_Strings(Settings_Setup.PgfFile, converted.c_str(), int(converted.size()) - 1);
  Assign_Strings(name, high, converted.c_str(), int(converted.size()) - 1);
  if (!StoringBarred() && Save_PgfPool()) {
    qm::WriteNoticeLine(told + " is stored as \"" + converted + "\".");
    return;
  }
  State_StimBase.PgfModified = true;
  qm::WriteNoticeLine(told + " is not stored yet: saving the pool stores it as \"" + converted +
                      "\".");
}

// A pool loaded from the default file becomes the user's own pool file once, unless storing
// is barred or a file of that name is already there.
void AdoptDefaultPool() {
  if (StoringBarred() || !PgfPoolRoot_PgfBase || Entries_Tree(PgfPoolRoot_PgfBase) == 0)
    return;
  char name[32];
  DefPgfName_SetupProcs(name);
  int32_t length = 0;
  if (Lookup_IOFiles(Settings_Setup.PgfFile, length)) return;
  StampRoot(PgfPoolRoot_PgfBase);
  const char* file = Settings_Setup.PgfFile;
  if (Store_TreeFiles(file, int(std::strlen(file)) - 1,
                      static_cast<BlowFishKey*>(EncryptionKey_StimBase), PgfPoolTree_PgfBase,
                      true) == 0) {
    State_StimBase.PgfModified = false;
    MatchesFile();
  }
}
}  // namespace

bool DoLoad_20(bool autoChange, bool checkIntervals) {
  // A freshly configured program starts once from the amplifier's default pool.
  const bool defaultMode = Settings_Setup.DefaultsAtStart && LoadStartupPgf_PgfBase;
  LoadStartupPgf_PgfBase = defaultMode;
  const bool useDefault = defaultMode && ProgramKind_StimBase == PatchClampKind_StimBase &&
                          !State_StimBase.PgfModified;
  char name[256];
  if (useDefault) {
    DefaultPoolFile(name, int(sizeof name) - 1);
    LoadStartupPgf_PgfBase = false;
  } else {
    Assign_Strings(name, Settings_Setup.PgfFile);
  }
  if (name[0] == 0) return false;
  TreePtr tree = nullptr;
  void* root = nullptr;
  const int heap = PgfPoolTree_PgfBase ? 1 - PoolHeap : PoolHeap;
  bool converted = false;
  const bool loaded = LoadPgfTree_19(name, kPoolHeaps[heap], tree, root, autoChange,
                                     checkIntervals, true, &converted);
  if (loaded) ReplacePool(tree, root, heap);
  // A failed load keeps the pool in use; only a new pool starts at its first sequence.
  if (loaded || !PgfPoolTree_PgfBase) {
    State_StimBase.PgfModified = useDefault;
    ActiveSeqIndex_PgfBase = 1;
    SeqScrollOffset_PgfBase = 0;
  }
  if (loaded && converted) KeepConvertedPool(name, int(sizeof name) - 1);
  else if (loaded && !useDefault) MatchesFile();
  // A pool kept after a failed load keeps the standing of its own file, and no file was opened.
  if (loaded || !PgfPoolTree_PgfBase) PgfReadOnly_FileIO();
  if (loaded) qm::FileOpened(name, "read");
  if (loaded && useDefault) AdoptDefaultPool();
  return loaded;
}

bool Load_PgfPool() { return DoLoad_20(false, true); }

bool GenDefPool_PgfPool() {
  Shutdown_PgfPool();
  PoolHeap = 0;
  TreePtr tree = Define_Tree(kPoolHeaps[0], int(std::strlen(kPoolHeaps[0])) - 1, Levels_Stim,
                             RamSizes_Stim, Levels_Stim, FileSizes_StimFile, Levels_Stim,
                             FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
  if (!tree) return false;
  void* root = Create_Tree(tree, nullptr);
  if (!root) {
    Shutdown_Tree(tree);
    return false;
  }
  FillDefaultRoot_PgfPool(root);
  ReplacePool(tree, root, 0);
  if (!GenDefStimulus_PgfPool(tree, root, "Test")) return false;
  for (int i = 0; i < ParamNameCount_Stim; ++i) PgfPoolRoot_PgfBase->Params[i] = 0;
  NameParams(PgfPoolRoot_PgfBase);
  ComputeFixed_CheckStim(root);
  return true;
}

namespace {
// The configured pool file is not there yet (a first start, or a new folder): nothing to
// report, the program starts from its default pool. The patch-clamp program's first start
// reads the amplifier's default file instead, which may well exist.
bool ConfiguredPoolMissing() {
  const char* name = Settings_Setup.PgfFile;
  if (name[0] == 0) return false;
  if (Settings_Setup.DefaultsAtStart && LoadStartupPgf_PgfBase &&
      ProgramKind_StimBase == PatchClampKind_StimBase && !State_StimBase.PgfModified)
    return false;
  int32_t length = 0;
  return !Lookup_IOFiles(name, length);
}

// Keeps a freshly made default pool in the configured file, so that the next start and the
// data files refer to a pool that exists. Nothing is written where storing is barred.
void KeepDefaultPool() {
  if (qm::ConfigurationLocked() || AmplOnly_StimBase || qm::Login.isReadOnly()) return;
  // Checked first, as a loaded pool is: the check completes what a sequence derives from its
  // channels (their counts, the scaling of each output), so the file keeps the pool as every
  // later check leaves it, and the pool is not taken for changed once the editor checks it.
  CheckIntervals_17(PgfPoolTree_PgfBase, PgfPoolRoot_PgfBase, true);
  if (!Save_PgfPool()) return;
  GetFullPath_FileIO(Settings_Setup.PgfFile, int(sizeof Settings_Setup.PgfFile) - 1);
  const std::string line = std::string("Default PGF-pool stored: \"") + Settings_Setup.PgfFile + "\"";
  WriteLine_TermIO(line);
}
}  // namespace

bool LoadDefPool_PgfPool(bool autoChange) {
  MergeName_3[0] = 0;
  const bool missing = ConfiguredPoolMissing();
  if (!missing && Settings_Setup.PgfFile[0] != 0 && DoLoad_20(autoChange, true)) {
    GetFullPath_FileIO(Settings_Setup.PgfFile, int(sizeof Settings_Setup.PgfFile) - 1);
  } else if (!GenDefPool_PgfPool()) {
    OK_Alert("Default PGF-pool could not be created!");
    return false;
  } else if (missing) {
    KeepDefaultPool();
    PgfReadOnly_FileIO();
  }
  UpdateEverything_PgfBase();
  return true;
}

bool Save_PgfPool() {
  if (!PgfPoolRoot_PgfBase) return false;
  StampRoot(PgfPoolRoot_PgfBase);
  if (Entries_Tree(PgfPoolRoot_PgfBase) == 0) {
    AlertLine("PGF Tree not stored: it is empty. ");
    return false;
  }
  const char* name = Settings_Setup.PgfFile;
  if (!qm::WriterPlaceAllowed(name, qm::kSequencePoolWriter)) return false;
  const int32_t code = Store_TreeFiles(name, int(std::strlen(name)) - 1,
                                       static_cast<BlowFishKey*>(EncryptionKey_StimBase),
                                       PgfPoolTree_PgfBase, true);
  if (code != 0) {
    char text[256];
    Message_IOFiles(code, text);
    // The file that could not be written is named on a line of its own.
    OK_Alert(Text("Error: ") + text + "\r   \"" + name + "\"");
    return false;
  }
  State_StimBase.PgfModified = false;
  MatchesFile();
  return true;
}

bool Modified_PgfPool() {
  StateRecord& st = State_StimBase;
  if (st.PgfModified && Stored_.tree != nullptr && Stored_.tree == PgfPoolTree_PgfBase &&
      PoolStamp() == Stored_.stamp)
    st.PgfModified = false;
  return st.PgfModified;
}

namespace {
StimulationRecord* FindSequenceByName(const char* name) {
  for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (std::strcmp(s->EntryName, name) == 0) return s;
  }
  return nullptr;
}
// Makes the merged sequence's name unique; FALSE when it is to be skipped.
bool DoCopySequence_28(StimulationRecord* s) {
  while (FindSequenceByName(s->EntryName)) {
    const int choice = Choice_Alert(Text("Stimulus name \"") + s->EntryName + "\" is not unique!",
                                    "Skip", "Mark invalid", "New Name", 3);
    if (choice == 1) return false;
    if (choice == 2) {
      s->Valid = false;
      return true;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s", s->EntryName);
    if (!EditString_Alert("Name of new stimulus:", name)) return false;
    std::string n(name);
    n.erase(0, n.find_first_not_of(' '));
    n.erase(n.find_last_not_of(' ') + 1);
    std::snprintf(s->EntryName, sizeof s->EntryName, "%s", n.c_str());
  }
  return true;
}
}  // namespace

bool Merge_PgfPool() {
  if (!PgfPoolTree_PgfBase) return false;
  if (MergeName_3[0] == 0) Assign_Strings(MergeName_3, Settings_Setup.PgfFile);
  if (qm::ConfigurationLocked()) {
    AlertLine("Cannot merge to PGF-pool: Configuration is locked.");
    return false;
  }
  if (!SelectFile_FileIO(MergeName_3, "PGF file", ".pgf", 3, false)) return false;
  TreePtr tree = nullptr;
  void* root = nullptr;
  if (!LoadPgfTree_19(MergeName_3, "StimMergeBuf.OR", tree, root, true, true, true))
    return false;
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(root, i));
    if (!DoCopySequence_28(s)) continue;
    if (!Copy_Tree(PgfPoolTree_PgfBase, s, PgfPoolRoot_PgfBase,
                   Entries_Tree(PgfPoolRoot_PgfBase) + 1)) {
      OK_Alert(Text("Error Merging File \"") + MergeName_3 + "\": " + Error_Tree);
      break;
    }
  }
  Shutdown_Tree(tree);
  State_StimBase.PgfModified = true;
  return true;
}

void Shutdown_PgfPool() {
  Stored_ = FileStamp{};
  Shutdown_Tree(PgfPoolTree_PgfBase);
  PgfPoolRoot_PgfBase = nullptr;
}

// ---- Listing ---------------------------------------------------------------------------------

TextBuffer PasteBuffer_2 = nullptr;

namespace {

Text Int(int32_t v, int width = 0) {
  char t[24];
  std::snprintf(t, sizeof t, "%*d", width, int(v));
  return t;
}
Text Eng7(double x) {
  char t[40] = "";
  Engineering_Decode(x, t, int(sizeof t) - 1, 7);
  return t;
}
Text Fix(double x, int width) {
  char t[40] = "";
  Fixed_Decode(x, t, int(sizeof t) - 1, width, 2);
  return t;
}
Text Bool_22(bool b) { return b ? " TRUE" : "FALSE"; }

void WriteToOutput_25(const Text& line) {
  const Text l = line.substr(0, 255);  // the line capacity of the listing
  if (PasteBuffer_2) Append_BufferText(PasteBuffer_2, l.c_str(), int(l.size()) - 1);
  else WriteLine_TermIO(l);
}

Text AppendAdcDac_23(uint8_t mode, int32_t number, int32_t bit, bool ad) {
  switch (mode) {
    case 1: return (ad ? "AD-" : "DA-") + Int(number);
    case 2: return "digital";
    case 3: return bit >= 0 && bit <= 15 ? "dig-" + Int(bit) : "illegal";
    case 4: return "Virtual";  // the extensions' trace names come with them
    default: return "off";
  }
}

Text AppendIncrementMode_24(IncrementMode m) {
  static const char* const kWords[] = {"increment, ", "decrement, ", "inc.interl,",
                                       "dec.interl,", "alternate, "};
  const int v = int(m);
  if (v >= 5 && v <= 9) return Text("log-") + kWords[v - 5];
  if (v <= 4) return Text(kWords[v]) + "    ";
  if (v <= 11) return "toggle,        ";
  return "???,           ";
}

Text Source(int32_t source) {
  return "parameter[" + Int(source, 2) + "],             ";
}

void ListChannel(StimulationRecord* s, int32_t number, StimChannelRecord* c) {
  const uint16_t bits = c->StimToDacID;
  WriteToOutput_25("CHANNEL: " + Int(number) +
                   (c->OwnSegTime ? ",  own segment time." : ",  channel 1 time."));
  char set[24] = "";
  Set16_Decode(c->CompressionMode, set, int(sizeof set) - 1, 8, 8);
  Text ad = "AD-Channel [" + Text(c->AdcUnit) + "]: " +
            AppendAdcDac_23(c->AdcMode, c->AdcChannel, 0, true) +
            ",  Comp.Factor: " + Int(c->CompressionFactor) + ",  Comp.Mode: " + set;
  if (c->CompressionSkip > 0) ad += ",  Comp.Skip: " + Int(c->CompressionSkip);
  if (c->CompressionOffset != 0) ad += ",  offset: " + Int(c->CompressionOffset);
  if (c->CompressionMode & 4) ad += ",  Comp.Filter ON";
  WriteToOutput_25(ad);
  WriteToOutput_25("Link Channel: " + Int(c->LinkChannel) + ",  Rel.Segments - X: " +
                   Int(c->RelXSegment) + ",  Y: " + Int(c->RelYSegment) + ",  Write: " +
                   Bool_22(c->Write) + ",  Holding: " + Eng7(c->Holding) + "V");
  if (Settings_Setup.ShowPgfLeaks) {
    WriteToOutput_25("LEAK SUBTRACTION:");
    if (c->LeakOn) {
      Text hold = c->LeakHoldMode == 0   ? Text("V-hold,  ")
                  : c->LeakHoldMode == 1 ? "V-hold + " + Eng7(c->LeakHold) + "V,  "
                                         : Eng7(c->LeakHold) + "V,  ";
      WriteToOutput_25("No of Leaks: " + Int(s->NumberLeaks, 3) + ",  Size: " +
                       Fix(c->LeakSize, 7) + ",  Holding: " + hold + "Delay: " +
                       Eng7(s->LeakDelay) + "s");
    }
    Text l = c->LeakOn ? "LeakAlternate: " + Bool_22(c->LeakAlternate) +
                             ",  AltLeakAverage: " + Bool_22(c->AltLeakAverage)
                       : Text("no leak pulses");
    static const char* const kStore[] = {"", ", store average", ", store all", ", not stored"};
    l += c->LeakStoreMode <= 3 ? kStore[c->LeakStoreMode] : ", store illegal";
    WriteToOutput_25(l);
  }
  Text da = "DA-Channel [" + Text(c->DacUnit) + "]: " +
            AppendAdcDac_23(c->DacMode, c->DacChannel, c->DigitalBit, false);
  if (bits & UseReservedBit_Stim) {
    da += ", use reserved";
  } else {
    static const char* const kWords[] = {", use StimScale", ", relative to Vmemb",
                                         ", file template", ", LockIn", ", Wavelength",
                                         ", scaling", ", Spectroscopy", ", Imaging"};
    for (int b = 0; b < 8; ++b)
      if (bits & (1u << b)) da += kWords[b];
  }
  WriteToOutput_25(da);
  Text mode;
  if (ProgramKind_StimBase == PotentiostatKind_StimBase) {
    static const char* const k[] = {"any", "Potentiostatic", "Galvanostatic"};
    mode = c->AmplMode <= 2 ? k[c->AmplMode] : "unknown";
  } else if (ProgramKind_StimBase <= AnalysisKind_StimBase) {
    static const char* const k[] = {"any", "VoltageClamp", "CurrentClamp"};
    mode = c->AmplMode <= 2 ? k[c->AmplMode] : "unknown";
  }
  WriteToOutput_25("Amplifier mode: " + mode + ", Set last Seg. Ampl.: " +
                   Bool_22(c->SetLastSegAmpl));
  auto amplitude = [&](double a) {
    if (c->AmplMode == 2)
      return Eng7(ProgramKind_StimBase <= AnalysisKind_StimBase ? a * 1e-9 : a) + "A";
    return Eng7(a) + "V";
  };
  if (bits & LockInBit_Stim) {
    // Until the lock-in extension is built, its cycle and nominal amplitude are the channel's.
    const bool sine = c->SineMode == 2;
    Text t = "LockIn: " + Eng7(sine ? c->SineCycle : c->SquareCycle) + "s, Ampl.: " +
             amplitude(sine ? c->SineAmplitude : c->SquarePosAmpl) + ", V-rev.: " +
             Eng7(c->LockInVRev) + "V, skip: " + Int(c->LockInSkip) + ", average: " +
             Int(c->LockInAverage);
    if (c->LockInVChannel > 0) t += ", V-channel: " + Int(c->LockInVChannel);
    WriteToOutput_25(t);
  }
  if (bits & SpectroscopyBit_Stim)
    WriteToOutput_25("Spectroscopy: Ampl.: " + amplitude(c->ChirpAmplitude) + ", Start.Freq: " +
                     Eng7(c->ChirpStartFreq) + "Hz, End.Freq: " + Eng7(c->ChirpEndFreq) +
                     "Hz, Min.Points: " + Eng7(c->ChirpMinPoints));
  if (c->BuildInstruction[0])
    WriteToOutput_25("Build instruction: \"" + Text(c->BuildInstruction) + "\".");
  WriteToOutput_25("   SEGMENTS:   Voltage  VFact VIncr        Duration TFact TIncr       "
                   "V-inc.mode     t-inc.mode");
  static const char* const kClass[] = {"Constant,   ", "Ramp,       ", "Continuous, ",
                                       "Sinewave,   ", "Squarewave, ", "Chirpwave,  "};
  for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
    Text t = Int(k) + ": " + (uint8_t(g->Class) <= 5 ? kClass[uint8_t(g->Class)] : "???,        ");
    if (c->DacMode == 0) t += "off,                       ";
    else if (c->DacMode > 3) t += "???,                       ";
    else if (g->VoltageSource == 0)
      t += Eng7(g->Voltage) + c->DacUnit + ", " + Fix(g->DeltaVFactor, 5) + ", " +
           Eng7(g->DeltaVIncrement) + c->DacUnit + ", ";
    else if (g->VoltageSource == 1) t += "holding,                   ";
    else t += Source(g->VoltageSource);
    if (g->DurationSource == 0)
      t += Eng7(g->Duration) + "s, " + Fix(g->DeltaTFactor, 5) + ",  " +
           Eng7(g->DeltaTIncrement) + "s, ";
    else if (g->DurationSource == 1) t += "???,                       ";
    else t += Source(g->DurationSource);
    t += AppendIncrementMode_24(g->VIncMode) + AppendIncrementMode_24(g->TIncMode);
    if (g->Storage != SegmentStorage::Stored) t += ", not stored";
    WriteToOutput_25(t);
  }
}

}  // namespace

void ShowStimulation_PgfPool(StimulationRecord* s, bool toClipboard) {
  if (!s) return;
  PasteBuffer_2 = nullptr;
  if (toClipboard) {
    PasteBuffer_2 = Enter_Buffer("Edit.Paste", 3);
    if (!PasteBuffer_2) {
      AlertLine("Could not create paste buffer.");
      return;
    }
    Remove_BufferText(PasteBuffer_2, 1, RecordCount_BufferText(PasteBuffer_2));
  }
  Text head = "PGF-stimulus: " + Text(s->EntryName) + ",  Sequence: " + Int(GetEntry_Tree(s));
  if (s->EntryText[0]) head += " - " + Text(s->EntryText);
  WriteToOutput_25(head);
  WriteToOutput_25("TIMING:");
  WriteToOutput_25("NumberSweeps: " + Int(s->NumberSweeps) + ",  Averages: " + Int(s->Averages) +
                   ",  SweepInterval: " + Eng7(s->SweepInterval) + "s,  SampleInterval: " +
                   Eng7(s->SampleInterval) + "s");
  Text wait = "Wait before 1. sweep: " + Bool_22(!s->NoStartWait);
  if (s->DataStartSegment > 0)
    wait += ",  Data Start Segment: " + Int(s->DataStartSegment, 3) + ",  Delay: " +
            Eng7(s->DataStartTime) + "s,  ";
  if (s->UseScanRates) wait += ", use scan rates";
  WriteToOutput_25(wait);
  static const char* const kTrigger[] = {"", "TrigSeries", "TrigSweeps, Main + Leaks",
                                         "TrigSweep, first only"};
  if (s->TriggerMode != 0)
    WriteToOutput_25(Text("EXTERNAL TRIGGER MODE: ") +
                     (s->TriggerMode <= 3 ? kTrigger[s->TriggerMode] : "Trigger unknown"));
  if (s->TemplateMode != 0) {
    if (ProgramKind_StimBase == PotentiostatKind_StimBase) {
      WriteToOutput_25("Auto Current Range");
    } else if (ProgramKind_StimBase <= AnalysisKind_StimBase) {
      WriteToOutput_25(s->TemplateMode == 1   ? "HT-Template for Sequential Sweeps"
                       : s->TemplateMode == 2 ? "HT-Template for Sequential Series"
                                              : "HT-Template unknown");
    }
  }
  for (int32_t i = 1; i <= Entries_Tree(s); ++i)
    ListChannel(s, i, static_cast<StimChannelRecord*>(Get_Tree(s, i)));
  if (PasteBuffer_2) {
    Append_BufferText(PasteBuffer_2, "");
    PutPasteBuffer_ScrapUtil();
  }
}
