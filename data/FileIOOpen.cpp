// Opening a data file set: getting the name, opening the ".dat" file, loading every tree (from
// the bundle or from the separate files), and the repairs that bring older records up to date.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplifierLink.h"
#include "AmplTree.h"
#include "Bytes.h"
#include "Convert8to9.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "DialogUt.h"
#include "FileCalls.h"
#include "FileExtension.h"
#include "FileIO.h"
#include "FileSetLink.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LogUtil.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "MarkerProcs.h"
#include "MacEnv.h"
#include "OpenSet.h"
#include "OnlineFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SettingsRecord.h"
#include "SolutionTreeLink.h"
#include "StateRecord.h"
#include "SetAgreement.h"
#include "StimAgreement.h"
#include "StimDecode.h"
#include "StimFile.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace qm {
bool Converted_FileIO = false;

std::string SetBasePath_FileIO() {
  TreeHandle* t = State_StimBase.CurrTree;
  std::string p = t ? std::string(t->DataFilePath, strnlen(t->DataFilePath, 256)) : "";
  size_t dot = p.rfind('.');
  size_t slash = p.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p;
}
}  // namespace qm

namespace {

TreeHandle Set_FileIO;  // the tree set of the open data file

TreeHandle& H() {
  if (!State_StimBase.CurrTree) {
    ClearTreeHandle_TreeTools(Set_FileIO);
    State_StimBase.CurrTree = &Set_FileIO;
  }
  return *State_StimBase.CurrTree;
}

// A trial reading: the files of a set to be opened for modification are read into trees of a
// handle of their own before the set open now is closed for it, so that an opening that would
// be refused is refused while that set stays open, its files as they are. The trial's trees
// live in heaps of their own names (a heap defined anew under a name in use gives up what it
// holds: the open set's trees), its findings are held back until it refuses, and it loads
// nothing into what the program shows (the notebook, the solutions).
bool Trial_ = false;
std::vector<std::string> Said_;  // the lines a trial held back

void Say(std::string_view line) {
  if (Trial_)
    Said_.emplace_back(line);
  else
    WriteAlertLine_TermIO(line);
}

std::string HeapName(const char* name) { return Trial_ ? "Trial" + std::string(name) : name; }

template <std::size_t A, std::size_t B>
TreePtr DefineSetTree(const char* heap, int32_t levels, const int32_t (&ramSizes)[A],
                      const int32_t (&fileSizes)[B], FileToRamProc toRam, RamToFileProc toFile,
                      RecordInitProc init) {
  const std::string name = HeapName(heap);
  return Define_Tree(name.c_str(), int(name.size()) - 1, levels, ramSizes, int32_t(A), fileSizes,
                     int32_t(B), toRam, toFile, init);
}

std::string Base(const std::string& path) {
  std::string p = path;
  size_t dot = p.rfind('.');
  size_t slash = p.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p;
}

// The trees a set only read takes from an unfinished store's ready names (see
// ReadWaitingStore): by their extensions. Empty while nothing waits, and outside an opening.
std::vector<std::string> ReadyRead_;

// The file the opening reads the set's tree of `extension` from.
std::string PartPath(const std::string& base, const char* extension) {
  if (std::find(ReadyRead_.begin(), ReadyRead_.end(), extension) != ReadyRead_.end())
    return qm::ReadyTreePath(base, extension);
  return base + extension;
}

bool Exists(const std::string& path, int32_t* length = nullptr) {
  int32_t n = 0;
  bool ok = Lookup_IOFiles(path.c_str(), int(path.size()) - 1, n);
  if (length) *length = n;
  return ok;
}

void Alert(const std::string& text, bool modal) { AlertOK_FileIO(text.c_str(), modal); }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

void ResetTreeWindow_70() {
  qm::DataFileNote note{qm::DataFileNews::TreesReset};
  note.root = H().DataRoot;
  qm::AnnounceDataFile(note);
}

// ---- salvaging a tree file that a crash cut short -------------------------------------------
//
// Appending to a tree file raises the parent's child count before the new records are written,
// so a process killed in between leaves a file that ends inside the last node's subtree, with
// at most one child missing on each level of the path to it. Exactly that is repaired: the
// complete part is kept, and a sweep (or a stimulation, a marker, ...) that is not complete is
// dropped whole. Every other contradiction is damage: the tree is shown up to it, and the set
// is not changed unless the user agrees.

struct Salvage {
  const uint8_t* bytes;
  int64_t size;
  bool allowCut;  // a separate tree file may end inside an append; a bundle item may not
  bool swap = false;
  int32_t levels = 0;
  int32_t wholeLevel = 1;  // nodes from this level on are kept only when complete
  int64_t sizes[MaxLevels_Tree] = {};
  std::vector<uint8_t> out;
  int64_t dropped = 0;
  std::string damage;
  std::vector<int64_t> path;

  enum Result { Complete, Cut, Damaged };

  int32_t Get32(int64_t at) const {
    int32_t v;
    std::memcpy(&v, bytes + at, 4);
    return swap ? SwappedInt32_Bytes(v) : v;
  }
  void Put32(size_t at, int64_t value) {
    int32_t v = int32_t(value);
    if (swap) v = SwappedInt32_Bytes(v);
    std::memcpy(out.data() + at, &v, 4);
  }
  void Damage(const std::string& what) {
    if (!damage.empty()) return;
    std::string where = "root";
    for (size_t i = 0; i < path.size(); ++i)
      where += (i == 0 ? " " : "/") + std::to_string(path[i]);
    damage = "record " + where + ": " + what;
  }

  // Copies the subtree at `at` into `out`; kept tells whether the node itself stayed there.
  Result Copy(int64_t& at, int32_t level, bool& kept) {
    kept = false;
    const int64_t record = sizes[level];
    if (at + record + 4 > size) {
      if (allowCut) return Cut;
      Damage("the data end inside the record");
      return Damaged;
    }
    const size_t start = out.size();
    out.insert(out.end(), bytes + at, bytes + at + record + 4);
    at += record + 4;
    kept = true;
    const int64_t count = Get32(at - 4);
    const bool wholeOnly = level > 0 && level >= wholeLevel;
    auto end = [&](Result r, int64_t children) {
      Put32(start + size_t(record), children);
      if (wholeOnly || (r == Cut && level > 0 && children == 0)) {
        out.resize(start);
        kept = false;
      }
      return r;
    };
    if (count < 0) {
      Damage("negative number of children (" + std::to_string(count) + ")");
      return end(Damaged, 0);
    }
    if (count > 0 && level + 1 >= levels) {
      Damage("children on the deepest level");
      return end(Damaged, 0);
    }
    // Even with its last child cut short, the rest of the file must hold all others.
    if (count > 1 && (count - 1) * (sizes[level + 1] + 4) > size - at) {
      Damage("more children (" + std::to_string(count) + ") than the file can hold");
      return end(Damaged, 0);
    }
    int64_t complete = 0;
    for (int64_t i = 0; i < count; ++i) {
      path.push_back(i + 1);
      bool childKept = false;
      const Result r = Copy(at, level + 1, childKept);
      path.pop_back();
      if (r == Complete) {
        ++complete;
        continue;
      }
      if (childKept) ++complete;
      if (r == Damaged) return end(Damaged, complete);
      if (!childKept) ++dropped;
      if (count - i > 1) {
        Damage(std::to_string(count) + " children stored, the file ends inside child " +
               std::to_string(i + 1));
        return end(Damaged, complete);
      }
      return end(Cut, complete);
    }
    return Complete;
  }
};

struct SalvageResult {
  std::vector<uint8_t> image;
  int64_t dropped = 0;
  std::string damage;  // empty: a cut at an append, repaired
};

// Builds in memory what can be kept of a tree file image; FALSE when not even its root can.
bool SalvageImage(const uint8_t* bytes, int64_t size, bool allowCut, SalvageResult& result) {
  if (!bytes || size < 12) return false;
  Salvage s{bytes, size, allowCut, false, 0, 1, {}, {}, 0, {}, {}};
  int32_t magic;
  std::memcpy(&magic, bytes, 4);
  if (magic == SwappedInt32_Bytes(Magic_TreeFiles))
    s.swap = true;
  else if (magic != Magic_TreeFiles)
    return false;
  s.levels = s.Get32(4);
  if (s.levels <= 0 || s.levels > MaxLevels_Tree || 8 + 4 * int64_t(s.levels) > size) return false;
  for (int32_t l = 0; l < s.levels; ++l) {
    s.sizes[l] = s.Get32(8 + 4 * l);
    if (s.sizes[l] < 0 || s.sizes[l] > size) return false;
  }
  s.wholeLevel = s.levels >= 5 ? s.levels - 2 : 1;
  int64_t at = 8 + 4 * int64_t(s.levels);
  s.out.assign(bytes, bytes + at);
  bool kept = false;
  const Salvage::Result r = s.Copy(at, 0, kept);
  if (!kept) return false;
  if (r == Salvage::Complete && at != size)
    s.Damage(std::to_string(size - at) + " bytes after the last record");
  result.image = std::move(s.out);
  result.dropped = s.dropped;
  result.damage = s.damage;
  return true;
}

// What opening found damaged: each is reported, and the set stays read-only. A damaged data
// tree may still be changed when the user agrees (the damaged bytes are then kept in "<tree
// file>.damaged"); a set whose other trees, method list or notebook lost records is never
// changed, since storing it would replace the parts that could not be read.
struct Damaged {
  std::string message;
  std::string copyTo;    // the ".damaged" file
  std::string fromPath;  // a separate tree file, or empty for a bundle item
  int64_t start = 0, length = 0;
  bool barsModification = false;
  std::string extension;  // of the part it concerns (".pgf", ".mth", ...), if any
};
std::vector<Damaged> Damages_FileIO;
bool Salvaged_FileIO = false;

// Told at once on the console; the opening sums every damage up when it decides.
void Report(Damaged damage) {
  Say(damage.message);
  Damages_FileIO.push_back(std::move(damage));
}

// The set's data tree and data file are not each other's: none of the sweeps is shown, and the
// set is not opened for modification.
void ReportDataTreeNotShown(const std::string& message) {
  Damaged d;
  d.extension = qm::kSetTreeFiles[qm::kPulsedRow].extension;
  d.barsModification = true;
  d.message = message;
  Report(d);
}

bool IsSideTree(const qm::SetTreeFile& row) { return &row != &qm::kSetTreeFiles[qm::kPulsedRow]; }

// The end of a side tree's damage message: what a reader of the set goes without.
std::string Lost(const char* holds, bool fromThereOn) {
  return std::string("; its ") + holds +
         (fromThereOn ? " from there on are missing." : " are missing.");
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  int32_t length = 0;
  if (!Exists(path, &length) || length <= 0) return false;
  bytes.assign(size_t(length), 0);
  int32_t n = length;
  return LoadFile_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, n, bytes.data()) &&
         n == length;
}

// Loads a salvaged image; on success reports what was repaired or found damaged. A data tree
// cut at an append is repaired; a side tree that lost records is damage, cut or not.
int32_t LoadSalvaged(const std::vector<uint8_t>& bytes, bool allowCut, const std::string& shown,
                     const qm::SetTreeFile& row, Damaged where, TreePtr tree, void*& root,
                     int32_t failure) {
  std::string saved(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree));
  SalvageResult s;
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  root = nullptr;
  if (!SalvageImage(bytes.data(), int64_t(bytes.size()), allowCut, s) ||
      LoadFromBytes_TreeFiles(s.image.data(), int64_t(s.image.size()), tree, levels, sizes,
                              MaxLevels_Tree, root) != 0) {
    Reset_TreeFiles(tree);
    root = nullptr;
    Assign_Strings(Error_Tree, std::string_view(saved));
    return failure;
  }
  Reset_TreeFiles(tree);
  const bool side = IsSideTree(row);
  if (s.damage.empty() && !side) {
    Salvaged_FileIO = true;
    Say(" \"" + shown + "\" was cut short; " + std::to_string(s.dropped) +
        " incomplete record(s) left out. ");
    return 0;
  }
  where.message = "\"" + shown + "\" " +
                  (s.damage.empty() ? std::string("was cut short") : "is damaged: " + s.damage) +
                  (side ? Lost(row.holds, true) : ".");
  where.barsModification = side;
  where.extension = row.extension;
  Report(where);
  return 0;
}

// Loads a tree from its separate file; a file cut short by a crash is salvaged up to its last
// complete record, a damaged one shown up to the damage. Nothing is written.
int32_t LoadSeparate(const std::string& path, const qm::SetTreeFile& row, TreePtr tree,
                     void*& root) {
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  int32_t code = Load_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, levels, sizes,
                                MaxLevels_Tree, root);
  if (code == 0 || code == -43) return code;
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, bytes)) return code;
  Damaged where;
  where.fromPath = path;
  where.copyTo = path + ".damaged";
  return LoadSalvaged(bytes, true, FileName(path), row, where, tree, root, code);
}

// ---- loaders --------------------------------------------------------------------------------

bool ItemUsable(const DataFileHeader& h, int32_t item, int32_t fileLength) {
  if (h.Items <= item) return false;
  const BundleItem& b = h.BundleItems[item];
  return b.Start >= HeaderSize_DataFile && b.Length > 0 &&
         int64_t(b.Start) + b.Length <= fileLength;
}

// What is wrong with a bundle item's place in a file of `length` bytes; empty when it lies
// within the file behind the header.
std::string ItemDamage(const BundleItem& b, int32_t length) {
  if (b.Length <= 0) return "its length is " + std::to_string(b.Length);
  if (b.Start < HeaderSize_DataFile)
    return "it starts at byte " + std::to_string(b.Start) + ", inside the header";
  if (int64_t(b.Start) + b.Length > length) return "it reaches past the file's end";
  return {};
}

// The message of a bundle item that does not lie within the file.
std::string ItemDamageMessage(const qm::SetTreeFile& row, const std::string& dat, int item,
                              const std::string& what) {
  return std::string("The ") + row.name + " tree of \"" + dat + "\" (bundle item " +
         std::to_string(item) + ", " + row.extension + ") is damaged: " + what +
         (IsSideTree(row) ? Lost(row.holds, false) : ".");
}

// Loads a tree of the set from its bundle item or its own file. A damaged data tree is shown up
// to the damage, or the set does not open; a side tree that cannot be read, or is missing when
// the set needs it, is damage and the set opens without it (the caller gives it an empty root).
bool LoadTree(const std::string& base, const DataFileHeader& header, bool fromBundle,
              const qm::SetTreeFile& row, TreePtr& tree, void*& root, bool& absent) {
  const int32_t item = row.item;
  const bool side = IsSideTree(row);
  absent = false;
  root = nullptr;
  TreeHandle& t = H();
  int32_t code = 0;
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  Damaged where;
  where.barsModification = side;
  where.extension = row.extension;
  std::string shown;
  if (fromBundle) {
    int32_t length = 0;
    GetLength_IOBytes(t.DataFile, length);
    const BundleItem& b = header.BundleItems[item];
    shown = FileName(base) + ".dat";
    where.copyTo = base + row.extension + ".damaged";
    if (header.Items <= item || (b.Start == 0 && b.Length == 0)) {
      absent = true;
    } else {
      where.start = b.Start;
      where.length = std::max<int64_t>(0, std::min<int64_t>(b.Length, int64_t(length) - b.Start));
      const std::string what = ItemDamage(b, length);
      if (!what.empty()) {
        where.message = ItemDamageMessage(row, shown, item, what);
        if (where.start < HeaderSize_DataFile) where.length = 0;
        Report(where);
        absent = true;
        return true;
      }
      shown += " (" + std::string(row.extension) + ")";
      // A side tree is read from its item's bytes alone: one that runs on into the next item
      // is damaged, however well the bytes there happen to read.
      std::vector<uint8_t> bytes;
      if (!side)
        code = LoadFromBundle_TreeFiles(t.DataFile, b.Start, tree, levels, sizes, MaxLevels_Tree,
                                        root);
      if (side || code != 0) {
        bytes.assign(size_t(b.Length), 0);
        int32_t n = b.Length;
        if (!SetPosition_IOBytes(t.DataFile, 0, b.Start) ||
            !Read_IOBytes(t.DataFile, n, bytes.data()) || n != b.Length) {
          Assign_Strings(Error_Tree, "Tree.Load - reading the bundle item failed");
          if (code == 0) code = -39;
        } else {
          if (side) {
            code = LoadFromBytes_TreeFiles(bytes.data(), int64_t(bytes.size()), tree, levels,
                                           sizes, MaxLevels_Tree, root);
            Reset_TreeFiles(tree);
          }
          if (code != 0) code = LoadSalvaged(bytes, false, shown, row, where, tree, root, code);
        }
      }
    }
  } else {
    const std::string path = PartPath(base, row.extension);
    shown = FileName(path);
    where.fromPath = path;
    where.copyTo = path + ".damaged";
    // A stray the set knows under the name is not a part of it. A name that could not be
    // looked at is no missing file: the part may well be there, and is unread, not absent (a
    // set opened without it would store an empty tree in its place).
    const bool there = Exists(path);
    const int16_t lookError = there ? int16_t(0) : GetError_IOFiles();
    if (lookError != 0 && lookError != -43) {
      char words[81] = {};
      Message_IOFiles(lookError, words);
      const std::string text = "the file could not be looked up: " + std::string(words);
      Assign_Strings(Error_Tree, text.c_str(), int(text.size()) - 1);
      code = lookError;
    } else if (!there || qm::StrayAt_FileIO(path)) {
      absent = true;
    } else {
      qm::TakeSetFile_FileIO(row.extension);
      code = LoadSeparate(path, row, tree, root);
    }
  }
  if (code != 0 && side) {
    where.message = "\"" + shown + "\" cannot be read (" +
                    std::string(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree)) + ")" +
                    Lost(row.holds, false);
    Report(where);
    root = nullptr;
    return true;
  }
  if (code != 0) {
    std::string text = std::string("Error reading ") + row.name + " Tree: " +
                       std::string(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree));
    Alert(text, false);
    root = nullptr;
    return false;
  }
  if (absent && side && row.mustExist) {
    where.message = "\"" + shown + "\" " +
                    (fromBundle ? std::string("holds no ") + row.name + " tree" : "is missing") +
                    Lost(row.holds, false);
    Report(where);
  }
  return true;
}

// The data tree, without which the set does not open, is there.
bool Present(const qm::SetTreeFile& row, bool absent, void* root) {
  if (!absent && root) return true;
  Alert(std::string("Error reading ") + row.name + " Tree: file or item missing", false);
  return false;
}

void ReportLoad(uint8_t result, const char* ext) {
  if (!Trial_ && (result == 4 || result == 2)) {
    std::string line = std::string(" \"") + ext + "\"" +
                       (result == 4 ? "-file converted. " : "-file swapped. ");
    WriteLine_TermIO(line.c_str(), int(line.size()));
  }
}

bool OpenPulsedFile_76(const std::string& base, const DataFileHeader& header, bool bundle) {
  TreeHandle& t = H();
  if (t.DataTree) Shutdown_Tree(t.DataTree);
  t.DataRoot = nullptr;
  t.DataTree = DefineSetTree("PulsedBuf.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                           FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
  if (!t.DataTree) {
    Alert("Error defining Pulsed Tree. ", false);
    return false;
  }
  bool absent = false;
  const qm::SetTreeFile& row = qm::kSetTreeFiles[qm::kPulsedRow];
  bool fromBundle = bundle && header.Items > row.item;
  if (!LoadTree(base, header, fromBundle, row, t.DataTree, t.DataRoot, absent)) return false;
  if (!Present(row, absent, t.DataRoot)) return false;
  ReportLoad(LoadResult_PulsedFile, row.extension);
  return true;
}

bool OpenStimFile_77(const std::string& base, const DataFileHeader& header, bool bundle) {
  TreeHandle& t = H();
  if (t.StimTree) Shutdown_Tree(t.StimTree);
  t.StimRoot = nullptr;
  t.StimTree = DefineSetTree("StimBuf.OR", 4, RamSizes_Stim, FileSizes_StimFile, FileToRam_StimFile,
                           RamToFile_StimFile, RecordInit_StimFile);
  if (!t.StimTree) {
    Alert("Error defining Stim Tree. ", false);
    return false;
  }
  bool absent = false;
  const qm::SetTreeFile& row = qm::kSetTreeFiles[qm::kStimRow];
  bool fromBundle = bundle && header.Items > row.item;
  if (!LoadTree(base, header, fromBundle, row, t.StimTree, t.StimRoot, absent)) return false;
  if (t.StimRoot) {
    ReportLoad(LoadResult_StimFile, row.extension);
    return true;
  }
  // Lost to damage: the sweeps are shown without their stimulation.
  t.StimRoot = Create_Tree(t.StimTree, nullptr);
  if (!t.StimRoot) {
    Alert("Error creating Stim Root", false);
    return false;
  }
  return true;
}

bool ConvertAmpStates_80();

bool OpenAmplFile_81(const std::string& base, const DataFileHeader& header, bool bundle) {
  TreeHandle& t = H();
  if (t.AmplTree) Shutdown_Tree(t.AmplTree);
  t.AmplRoot = nullptr;
  if (!DefineTree_AmplTree(t.AmplTree, HeapName("AmplBuf.OR").c_str())) {
    Alert("Error defining Amplifier Tree. ", false);
    return false;
  }
  bool absent = false;
  bool ok = LoadTree(base, header, bundle, qm::kSetTreeFiles[qm::kAmplRow], t.AmplTree, t.AmplRoot,
                     absent);
  if (!ok || absent || !t.AmplRoot) {
    if (!ConvertAmpStates_80()) {
      Alert("Error creating Amplifier Root", false);
      return false;
    }
  }
  if (!Trial_) TreeLoadResult_AmplTree();
  return true;
}

bool OpenSolFile_82(const std::string& base, const DataFileHeader& header, bool bundle,
                    bool writable) {
  TreeHandle& t = H();
  if (t.SolTree) Shutdown_Tree(t.SolTree);
  t.SolRoot = nullptr;
  // A listed item that cannot be used is damage, which the loading reports.
  const BundleItem& item = header.BundleItems[4];
  bool has = bundle && header.Items > 4 ? item.Start != 0 || item.Length != 0
                                        : Exists(PartPath(base, ".sol")) &&
                                              !qm::StrayAt_FileIO(PartPath(base, ".sol"));
  if (!has) {
    if (writable && Settings_Setup.SolBaseOn) {
      Alert("Error - This file has no solution file, yet one is require, when \"Solution Base\" "
            "is active.",
            false);
      return false;
    }
    return true;
  }
  const std::string heap = HeapName("SolBuf.OR");
  if (!qm::SolutionTrees.define(t.SolTree, heap.c_str(), int(heap.size()) - 1)) {
    Alert("Error defining Solution Tree. ", false);
    return false;
  }
  bool absent = false;
  if (!LoadTree(base, header, bundle && header.Items > 4, qm::kSetTreeFiles[qm::kSolRow],
                t.SolTree, t.SolRoot, absent))
    return false;
  if (!t.SolRoot) {
    t.SolRoot = Create_Tree(t.SolTree, nullptr);
    if (!t.SolRoot) {
      Alert("Error creating Solution Root", false);
      return false;
    }
    qm::SolutionTrees.fillRoot(t.SolRoot);
  }
  if (!Trial_) qm::SolutionTrees.loaded();
  return true;
}

bool OpenOnlinePlotFile_78(const std::string& base, const DataFileHeader& header, bool bundle) {
  TreeHandle& t = H();
  WriteToLog_LogUtil("FileIO.OpenOnlinePlotFile: -> define OnlinePlotTree");
  if (t.OnlinePlotTree) Shutdown_Tree(t.OnlinePlotTree);
  t.OnlinePlotRoot = nullptr;
  t.OnlinePlotTree = DefineSetTree("OnlinePlotBuf.OR", 3, RamSizes_OnlineTree, FileSizes_OnlineFile,
                                 FileToRam_OnlineFile, RamToFile_OnlineFile,
                                 RecordInit_OnlineFile);
  if (!t.OnlinePlotTree) {
    Alert("Error defining Analysis-Plot Tree. ", false);
    return false;
  }
  // A separate set keeps its analysis plots in ".onl" beside the ".dat" file; reading it keeps
  // them from being lost at the next bundling.
  bool absent = false;
  bool fromBundle = bundle && header.Items >= 10;
  if (!(bundle && !fromBundle) &&
      !LoadTree(base, header, fromBundle, qm::kSetTreeFiles[qm::kOnlinePlotRow],
                t.OnlinePlotTree, t.OnlinePlotRoot, absent))
    return false;
  if (!t.OnlinePlotRoot) {
    t.OnlinePlotRoot = Create_Tree(t.OnlinePlotTree, nullptr);
    if (!t.OnlinePlotRoot) {
      Alert("Error creating Analysis-Plot Root", false);
      return false;
    }
    qm::FileSet.fillAnalysisRoot(t.OnlinePlotRoot);
  }
  return true;
}

bool OpenMarkerFile_83(const std::string& base, const DataFileHeader& header, bool bundle) {
  TreeHandle& t = H();
  if (t.MarkerTree) Shutdown_Tree(t.MarkerTree);
  t.MarkerRoot = nullptr;
  t.MarkerTree = DefineSetTree("MarkerBuf.OR", 2, RamSizes_MarkerBase, FileSizes_MarkerFile,
                             FileToRam_MarkerFile, RamToFile_MarkerFile, RecordInit_MarkerFile);
  if (!t.MarkerTree) {
    Alert("Error defining Marker Tree. ", false);
    return false;
  }
  bool absent = false;
  bool fromBundle = bundle && header.Items >= 8;
  if (!(bundle && !fromBundle) &&
      !LoadTree(base, header, fromBundle, qm::kSetTreeFiles[qm::kMarkerRow], t.MarkerTree,
                t.MarkerRoot, absent))
    return false;
  if (!t.MarkerRoot) {
    t.MarkerRoot = Create_Tree(t.MarkerTree, nullptr);
    if (!t.MarkerRoot) {
      Alert("Error creating Marker Root", false);
      return false;
    }
    FillDefaultRoot_MarkerProcs(t.MarkerRoot);
  }
  return true;
}

// ---- repairs --------------------------------------------------------------------------------

// Older files lack the traces' holdings: each position of the first sweep takes the holding its
// stimulation gives, and the later sweeps of the series take the same value.
void FixTraceHolding_51(void* series, void* firstSweep, void* stimulation) {
  auto* sw = static_cast<SweepRecord*>(firstSweep);
  for (int32_t p = 1; p <= Entries_Tree(firstSweep); ++p) {
    auto* first = static_cast<TraceRecord*>(Get_Tree(firstSweep, p));
    first->Holding = OldTraceHolding_StimDecode(first, sw->SweepCount, stimulation);
    for (int32_t w = 2; w <= Entries_Tree(series); ++w) {
      void* sweep = Get_Tree(series, w);
      if (Entries_Tree(sweep) < p) break;
      static_cast<TraceRecord*>(Get_Tree(sweep, p))->Holding = first->Holding;
    }
  }
}

void FixPulsedHolding_52() {
  TreeHandle& t = H();
  auto* root = static_cast<RootRecord*>(t.DataRoot);
  if (!root || (root->RepairFlags & 4)) return;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      void* first = Get_Tree(series, 1);
      if (!first) break;
      auto* s1 = static_cast<SweepRecord*>(first);
      void* stim = Get_Tree(t.StimRoot, s1->StimCount);
      if (!stim) break;
      if (!(root->RepairFlags & 2)) FixTraceHolding_51(series, first, stim);
      for (int32_t w = 2; w <= Entries_Tree(series); ++w)
        std::memcpy(static_cast<SweepRecord*>(Get_Tree(series, w))->SwHolding, s1->SwHolding,
                    sizeof s1->SwHolding);
    }
  }
  root->RepairFlags |= 6;
}

void FixTraceKind_50() {
  TreeHandle& t = H();
  auto* root = static_cast<RootRecord*>(t.DataRoot);
  if (!root) return;
  bool seen[37] = {};
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
        // The loader clears every trace count, so a sweep whose stimulation is missing is
        // classified without it rather than skipped: its traces would stay unaddressable.
        void* stimulation = t.StimRoot ? Get_Tree(t.StimRoot, sweep->StimCount) : nullptr;
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          Trace_to_TcKind_DialogUt(series, sweep, trace, stimulation, true, false);
          if (trace->TraceCount > 0 && trace->TraceCount <= 36) seen[trace->TraceCount] = true;
        }
        AssignDefaultTraceCounts_DialogUt(sweep);
        sweep->OldIntSol = sweep->OldExtSol = 0;
      }
    }
  }
  // The root keeps the assignment of trace counts 1 .. 31 in its 31 slots (slot p holds trace
  // count p + 1, as the data tree writer stores them); later trace counts have no slot there.
  const int32_t shown = std::min<int32_t>(Settings_Setup.ShownTraces, 31);
  bool reported = false;
  for (int32_t count = 1; count <= shown; ++count) {
    if (!seen[count]) continue;
    const int32_t p = count - 1;
    if (root->TcKinds[p] == Settings_Setup.TcKind[count] ||
        root->TcEnumerators[p] == Settings_Setup.TcEnumerator[count])
      continue;
    if (!reported) {
      WriteLine_TermIO("Conflicting Trace Assignments:");
      WriteLine_TermIO("          in data file         -> in application");
      reported = true;
    }
    char a[64] = {}, b[64] = {};
    TcKind_to_String_DialogUt(root->TcKinds[p], root->TcEnumerators[p], a, 63);
    TcKind_to_String_DialogUt(Settings_Setup.TcKind[count], Settings_Setup.TcEnumerator[count],
                              b, 63);
    auto pad = [](const char* s) {
      std::string r(s);
      r.resize(20, ' ');
      return r;
    };
    char num[8];
    std::snprintf(num, sizeof num, "%2d", int(count));
    std::string line = std::string("trace ") + num + ": " + pad(a) + " -> " + pad(b);
    WriteLine_TermIO(line.c_str(), int(line.size()));
  }
  if (reported) {
    std::string text = "Trace Assignments in data file differ\rfrom the ones in " +
                       std::string(ShortName_MacEnv, strnlen(ShortName_MacEnv, 40)) +
                       ".\rAnalysis Assignments may conflict as well.";
    if (State_StimBase.ShowAlerts)
      Choice_Alert(text, "", "", "OK", 3);
  }
}

bool ConvertAmpStates_80() {
  TreeHandle& t = H();
  if (!t.DataRoot || !t.AmplTree) return false;
  if (!t.AmplRoot) {
    t.AmplRoot = Create_Tree(t.AmplTree, nullptr);
    if (!t.AmplRoot) return false;
    FillDefaultRoot_AmplTree(t.AmplRoot);
  }
  for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
    void* group = Get_Tree(t.DataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
      if (!series) return false;
      void* node = Create_Tree(t.AmplTree, t.AmplRoot);
      if (!node) return false;
      auto* a = static_cast<AmplSeriesRecord*>(node);
      a->Flags = 0;
      a->Key = series->SeriesCount;
      if (qm::AmplifierData.moveStates(series, node)) {
        series->AmplStateFlag = 0;
        series->AmplStateRef = series->SeriesCount;
      }
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r)
          qm::AmplifierData.mapTrace(Get_Tree(sweep, r));
      }
    }
  }
  return true;
}

// The loaders of the table take one form.
bool LoadPulsed(const std::string& b, const DataFileHeader& h, bool bundle, bool) {
  return OpenPulsedFile_76(b, h, bundle);
}
bool LoadStim(const std::string& b, const DataFileHeader& h, bool bundle, bool) {
  return OpenStimFile_77(b, h, bundle);
}
bool LoadAmpl(const std::string& b, const DataFileHeader& h, bool bundle, bool) {
  return OpenAmplFile_81(b, h, bundle);
}
bool LoadOnlinePlot(const std::string& b, const DataFileHeader& h, bool bundle, bool) {
  return OpenOnlinePlotFile_78(b, h, bundle);
}
bool LoadMarker(const std::string& b, const DataFileHeader& h, bool bundle, bool) {
  return OpenMarkerFile_83(b, h, bundle);
}

}  // namespace

const qm::SetTreeFile qm::kSetTreeFiles[qm::kSetTreeFileCount] = {
    {1, ".pul", "Pulsed", "sweeps", &TreeHandle::DataTree, &TreeHandle::DataRoot, true, false,
     LoadPulsed},
    {2, ".pgf", "Stim", "stimulus records", &TreeHandle::StimTree, &TreeHandle::StimRoot, true,
     false, LoadStim},
    {3, ".amp", "Amplifier", "amplifier states", &TreeHandle::AmplTree, &TreeHandle::AmplRoot,
     false, false, LoadAmpl},
    {4, ".sol", "Solution", "solutions", &TreeHandle::SolTree, &TreeHandle::SolRoot, false, false,
     OpenSolFile_82},
    {9, ".onl", "Analysis-Plot", "analysis plots", &TreeHandle::OnlinePlotTree,
     &TreeHandle::OnlinePlotRoot, false, true, LoadOnlinePlot},
    {7, ".mrk", "Marker", "markers", &TreeHandle::MarkerTree, &TreeHandle::MarkerRoot, false,
     false, LoadMarker},
};

namespace {

bool DoLoadNotebook_65(const std::string& base, const DataFileHeader& header, bool show = true);
bool NotebookReads(const std::string& base, const DataFileHeader& header);
bool CheckVersions(const char* path, bool& oldFormat, bool writable, bool sideTreesLoadLater);

// How the set's own name for a part reads in messages: its separate file, or the bundle with
// the part's extension.
std::string Shown(const std::string& base, bool bundle, const char* extension) {
  return bundle ? FileName(base) + ".dat (" + extension + ")" : FileName(base) + extension;
}

// Where the samples of the open data file lie: behind its header, up to the end of a bundle's
// samples item (or of the file).
void SamplesRegion(const DataFileHeader& header, bool bundle, int64_t& start, int64_t& end) {
  TreeHandle& t = H();
  int32_t length = 0;
  GetLength_IOBytes(t.DataFile, length);
  start = StartOfSamples_DataFile(t);
  end = length;
  const BundleItem& samples = header.BundleItems[0];
  if (bundle && header.Items > 0 && samples.Start == HeaderSize_DataFile)
    end = std::min<int64_t>(int64_t(samples.Start) + samples.Length, length);
}

// The data tree read is not the set's: none of it is shown, and a fresh, empty one stands in
// its place (the set is read-only; the samples stay where they are). FALSE when that one cannot
// be made.
bool ShowNoDataTree(const DataFileHeader& header) {
  TreeHandle& t = H();
  if (t.DataTree) Shutdown_Tree(t.DataTree);
  t.DataRoot = nullptr;
  t.DataTree = DefineSetTree("PulsedBuf.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                           FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
  t.DataRoot = t.DataTree ? Create_Tree(t.DataTree, nullptr) : nullptr;
  GroupRecord* group = nullptr;
  if (!t.DataRoot || !AddGroup_TreeTools(t.DataTree, t.DataRoot, group, 0, 0)) {
    Alert("Error creating Pulsed Root", false);
    return false;
  }
  auto* root = static_cast<RootRecord*>(t.DataRoot);
  root->Version = 1000;
  root->RepairFlags = 7;
  root->MaxSamples = State_StimBase.MaxSamplePoints;
  root->StartTime = header.Time;
  Assign_Strings(root->VersionName, 31, TextVersion_StimBase, 38);
  t.SelectionAnchor = t.SelectionTarget = group;
  t.CurrRoot = t.DataRoot;
  t.CurrGroup = group;
  t.CurrSeries = t.CurrSweep = t.CurrTrace = t.CurrStim = nullptr;
  t.ReferenceSeries = nullptr;
  return true;
}

// Records that name a stimulation or a method text the set does not hold. They are shown
// without it; and the set must not take new stimulations or methods, which would take the
// missing ones' numbers. Told with the damage of the file that lost them, or as one.
//
// A data tree and a stimulus tree that contradict each other (see StimAgreement) are not one
// set's parts. Which one is not: the samples tell. A data tree whose sweeps' samples are not the
// ones it lists is another set's, and none of it is shown; otherwise the stimulus tree is
// another store's (the data tree of a set copied without the trees of an unfinished store, or
// beside a stray tree file): sweeps name stimulations by their place, so any of its
// stimulations may be another series', and none is shown or exported as a series' own. A
// stimulus tree that lost its last records to damage keeps those before as the set's own only
// when they agree with the series that name them. Every series so left without its stimulus,
// or not shown, is named.
bool ReportMissingReferences(const std::string& base, const DataFileHeader& header, bool bundle) {
  TreeHandle& t = H();
  const int32_t methods = t.MethodList ? qm::FileSet.methodEntries(t.MethodList) : 0;
  int32_t series = 0;
  for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
    void* group = Get_Tree(t.DataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s)
      if (static_cast<SeriesRecord*>(Get_Tree(group, s))->MethodIndex > methods) ++series;
  }
  const auto report = [&](const char* extension, const std::string& told,
                          const std::string& holdsNo) {
    for (Damaged& d : Damages_FileIO)
      if (d.extension == extension) {
        d.message += " " + told;
        Say(told);
        return;
      }
    Damaged d;
    d.extension = extension;
    d.barsModification = true;
    d.message = "\"" + Shown(base, bundle, extension) + "\" " + holdsNo + told;
    Report(d);
  };
  const auto source = [&](const qm::SetTreeFile& row) {
    return Shown(base, bundle && header.Items > row.item, row.extension);
  };
  const char* stim = qm::kSetTreeFiles[qm::kStimRow].extension;
  const int32_t named = qm::StimulationsNamed(t.DataRoot);
  const int32_t held = t.StimRoot ? Entries_Tree(t.StimRoot) : 0;
  const bool damaged = std::any_of(Damages_FileIO.begin(), Damages_FileIO.end(),
                                   [&](const Damaged& d) { return d.extension == stim; });
  const std::string data = source(qm::kSetTreeFiles[qm::kPulsedRow]);
  std::string against;  // what says that the stimulus tree is not the data tree's
  if (named > held && !damaged && held > 0)
    against = "its sweeps name " + std::to_string(named) + " stimulus records, it holds " +
              std::to_string(held);
  else if (held > 0)
    against = qm::StimulusDisagreement(t.DataRoot, t.StimRoot);
  if (!against.empty()) {
    int64_t start = 0, end = 0;
    SamplesRegion(header, bundle, start, end);
    const std::string samples = qm::SamplesDisagreement(t.DataFile, start, end, t.DataRoot);
    if (!samples.empty()) {
      int32_t sweeps = 0;
      const std::string list = qm::SeriesListed(t.DataRoot, sweeps);
      ReportDataTreeNotShown("\"" + data + "\" is not the data tree \"" + FileName(base) +
                             ".dat\" was stored with: " + samples + "; and \"" +
                             source(qm::kSetTreeFiles[qm::kStimRow]) + "\" contradicts it: " +
                             against + ". None of its " + std::to_string(sweeps) +
                             " sweep(s) is shown: " + list + ".");
      if (!ShowNoDataTree(header)) return false;
    } else {
      qm::SetStimulationsAside(t.StimTree, t.StimRoot);
      int32_t sweeps = 0;
      const std::string list = qm::SweepsWithoutStimulus(t.DataRoot, t.StimRoot, sweeps);
      const std::string told = std::to_string(sweeps) +
                               " sweep(s) are shown without their stimulus: " + list + ".";
      if (!damaged) {
        // Named as the file it was read from: a stray tree file beside a bundle is its own.
        Damaged d;
        d.extension = stim;
        d.barsModification = true;
        d.message = "\"" + source(qm::kSetTreeFiles[qm::kStimRow]) +
                    "\" is not the stimulus tree \"" + data + "\" was stored with: " + against +
                    ". " + told;
        Report(d);
      } else {
        report(stim, "The records before the damage are not those \"" + data +
                         "\" was stored with: " + against + ". " + told,
               "");
      }
    }
  } else if (named > held) {
    int32_t sweeps = 0;
    const std::string list = qm::SweepsWithoutStimulus(t.DataRoot, t.StimRoot, sweeps);
    report(stim,
           std::to_string(sweeps) + " sweep(s) are shown without their stimulus: " + list + ".",
           "holds no stimulus record for them; ");
  }
  if (series > 0)
    report(".mth", std::to_string(series) + " series are shown without their method text.",
           "holds no method text for them; ");
  return true;
}

bool OpenTreeFiles_84(const std::string& base, const DataFileHeader& header, bool writable,
                      bool bundle) {
  TreeHandle& t = H();
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
    if (!row.load(base, header, bundle, writable)) return false;
  char message[256] = {};
  std::string dat = base + ".dat";
  const std::string methods = HeapName("Methods.OR");
  if (!qm::FileSet.createMethods(t.MethodList, methods.c_str(), int(methods.size()) - 1, message,
                                 int(sizeof message) - 1)) {
    AlertOK_FileIO(message, false);
    return false;
  }
  // A set of separate files reads its method list from its own file (not from a stray it knows
  // under the name), a bundle from its item.
  const bool methodsStray = !bundle && qm::StrayAt_FileIO(base + MethodExt_FileExtension);
  if (!bundle && !methodsStray) qm::TakeSetFile_FileIO(MethodExt_FileExtension);
  // The entries before a damage in the method list are kept, the set opens read-only.
  if (!methodsStray &&
      !qm::FileSet.loadMethods(t.MethodList, dat.c_str(), t.DataFile, header, bundle, message)) {
    std::string said(message, strnlen(message, sizeof message));
    while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.pop_back();
    Damaged d;
    d.extension = ".mth";
    d.barsModification = true;
    d.message = "\"" + Shown(base, bundle, ".mth") + "\": " + said + Lost("method texts", true);
    Report(d);
  }
  if (!ReportMissingReferences(base, header, bundle)) return false;
  // A trial loads no notebook (the window shows the open set's notes): it reads its bytes.
  if (!(Trial_ ? NotebookReads(base, header) : DoLoadNotebook_65(base, header))) {
    Damaged d;
    d.barsModification = true;
    d.message = "\"" + Shown(base, t.FileKind == 3 && header.Items > 5, ".txt") +
                "\" cannot be read" + Lost("notebook lines", false);
    Report(d);
  }
  if (Trial_) return true;  // what a trial read is repaired by the opening itself
  FixTraceSolutions_FileIO();
  FixPulsedHolding_52();
  FixTraceKind_50();
  return true;
}

// ---- opening --------------------------------------------------------------------------------

// A new data file is asked for where every writer of a chosen name asks: never over the open
// set's files, a file the program holds or through a link.
constexpr qm::FileWriter kNewDataFileWriter{"data file", "a new data file", {}};

bool GetFilename_88(bool askName, FileSelectMode mode, std::string& path, bool& isNew,
                    bool& writable) {
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("File cannot be opened while acquiring! ");
    return false;
  }
  path = std::string(Settings_Setup.DataFile, strnlen(Settings_Setup.DataFile, 256));
  isNew = false;
  writable = false;
  if (mode == 3 || mode == 4) {
    if (State_StimBase.GLPMode) {
      OK_Alert("GLP mode: Files cannot be opened in modify mode.");
      return false;
    }
    writable = true;
  } else if (mode == 2) {
    isNew = writable = true;
  }
  if (askName) {
    char buffer[256] = {};
    Assign_Strings(buffer, path.c_str(), int(path.size()) - 1);
    bool ok;
    if (mode == 2 && Settings_Setup.AutoName && Settings_Setup.NameDescr[0] != 0)
      ok = DoAutoName_55(buffer, 255);
    else
      ok = DoSelectFile_64(buffer, 255, "data file", ".dat", mode, State_StimBase.GLPMode, false,
                           mode == 2 ? &kNewDataFileWriter : nullptr);
    if (!ok) return false;
    path = std::string(buffer, strnlen(buffer, 256));
  }
  if (isNew) {
    // A folder under the name is no file to make: it is refused before the open set is
    // closed for it (an existing file of another kind is refused below as a file that exists).
    const std::string dat = Base(path) + ".dat";
    qm::platform::PathInfo info;
    if (qm::platform::StatPath(qm::OsPathOf(dat), info) && info.isFolder) {
      Alert("File could not be created: " + qm::FileErrorText(dat, IsFolder_IOBase), false);
      return false;
    }
  }
  if (isNew && Exists(Base(path) + ".dat")) {
    // A new data file never truncates an existing one, with its recorded sweeps, without the
    // user's consent; without alerts (a batch run) nobody can give it. The file dialog has
    // asked already when the user chose the name.
    if (!State_StimBase.ShowAlerts) {
      WriteAlertLine_TermIO("Data file exists already; a new file was not created.");
      return false;
    }
    if (!askName) {
      std::string q = "The data file \"" + Base(path) + ".dat\" exists already. Replace it?";
      if (Choice_Alert(q, "Cancel", "", "Replace", 1) != 3)
        return false;
    }
  }
  if (isNew && writable) {
    std::string pgf = Base(path) + ".pgf";
    if (SameText(pgf, std::string(Settings_Setup.PgfFile, strnlen(Settings_Setup.PgfFile, 256)))) {
      Beep_Alert();
      Alert("This name is used by the current PGF file!", true);
      return false;
    }
    if (Exists(pgf)) {
      Beep_Alert();
      Alert("There is already a PGF file with that name!", true);
      return false;
    }
    if (const std::string held = qm::NewSetNameRefusal_FileIO(Base(path)); !held.empty()) {
      Beep_Alert();
      Alert(held, true);
      return false;
    }
  }
  path = Base(path) + ".dat";
  return true;
}

// Whether the plain file `path` holds the `length` bytes of the open file `fd`, no more.
bool HoldsTheBytesOf(const std::string& path, int fd, int64_t length) {
  namespace pf = qm::platform;
  pf::PathInfo info;
  if (!pf::StatPath(qm::OsPathOf(path), info, false) || !info.isRegular || info.size != length)
    return false;
  const int other = pf::OpenFile(qm::OsPathOf(path), pf::kOpenRead | pf::kOpenNoFollow);
  if (other < 0) return false;
  std::vector<char> a(size_t(1) << 20), b(a.size());
  bool same = true;
  for (int64_t done = 0; same && done < length;) {
    const size_t want = size_t(std::min<int64_t>(int64_t(a.size()), length - done));
    same = pf::ReadFileAt(fd, a.data(), want, done) == ssize_t(want) &&
           pf::ReadFileAt(other, b.data(), want, done) == ssize_t(want) &&
           std::memcmp(a.data(), b.data(), want) == 0;
    done += int64_t(want);
  }
  pf::CloseFile(other);
  return same;
}

// Copies the ".dat" file before its conversion to a file of its own: "<name>.bak", or, where a
// file stands there that is not an earlier backup of it (the same bytes), the first free name
// "<name>-backup-<n>.bak". An earlier backup is kept as it is; no other file is written over:
// the copy is written under a temporary name, synced, and given its name only while that is
// free. `kept`: the file that holds the original; FALSE, with the cause, when there is none.
bool BackupFile_79(const std::string& dat, std::string& kept, std::string& cause) {
  namespace pf = qm::platform;
  kept.clear();
  const int fd = pf::OpenFile(qm::OsPathOf(dat), pf::kOpenRead);
  pf::PathInfo info;
  if (fd < 0 || !pf::StatFile(fd, info)) {
    cause = qm::FileErrorText(dat, qm::ResultFromErrno(errno));
    if (fd >= 0) pf::CloseFile(fd);
    return false;
  }
  const int64_t length = info.size;
  std::vector<std::string> names{Base(dat) + ".bak"};
  for (int n = 1; n < 1000; ++n) names.push_back(Base(dat) + "-backup-" + std::to_string(n) + ".bak");
  std::vector<std::string> free;
  for (const std::string& name : names) {
    pf::PathInfo there;
    if (!pf::StatPath(qm::OsPathOf(name), there, false)) {
      free.push_back(name);
    } else if (HoldsTheBytesOf(name, fd, length)) {
      kept = name;
      pf::CloseFile(fd);
      return true;
    }
  }
  bool ok = !free.empty();
  qm::StagedReplace staged;
  if (ok) {
    const std::string& first = free.front();
    ok = qm::StageReplace(first.c_str(), int(first.size()) - 1, nullptr, OwnFileMode_IOBase,
                          [&](FileHandle& f) {
                            std::vector<char> piece(size_t(1) << 20);
                            for (int64_t done = 0; done < length;) {
                              const size_t want =
                                  size_t(std::min<int64_t>(int64_t(piece.size()), length - done));
                              const ssize_t n = pf::ReadFileAt(fd, piece.data(), want, done);
                              if (n <= 0) {
                                Result_IOBase = qm::ResultFromErrno(n < 0 ? errno : EIO);
                                return false;
                              }
                              int32_t put = int32_t(n);
                              if (!Write_IOBytes(f, put, piece.data()) || put != n) return false;
                              done += n;
                            }
                            return true;
                          },
                          staged);
    if (!ok) cause = qm::FileErrorText(first, Result_IOBase);
  } else {
    cause = "no free name for it beside the data file";
  }
  pf::CloseFile(fd);
  if (ok && !pf::SyncFile(staged.Handle.FileRef)) {
    cause = qm::FileErrorText(free.front(), qm::ResultFromErrno(errno));
    qm::DropReplace(staged);
    return false;
  }
  if (!ok) return false;
  Close_IOBytes(staged.Handle);
  if (staged.OsTemp.empty()) {
    kept = free.front();  // written in place: the name was free
  } else {
    for (const std::string& name : free) {
      if (pf::RenamePath(staged.OsTemp, qm::OsPathOf(name), false)) {
        kept = name;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (kept.empty()) {
      cause = qm::FileErrorText(free.front(), qm::ResultFromErrno(errno));
      (void)pf::RemovePath(staged.OsTemp);
      return false;
    }
  }
  (void)qm::SyncFolderOf(dat);
  return true;
}

// Another program, or another copy of this one, that writes the data file holds its lock:
// two writers would put their sweeps over each other's.
bool WrittenElsewhere(const std::string& path) {
  FileHandle probe;
  if (!Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, ReadMode_IOBase, probe))
    return false;
  const bool held = qm::platform::LockFile(probe.FileRef) == 1;
  Close_IOBytes(probe);
  return held;
}

// A sweep that the set's record names as recording was in the tree files, as far as its samples
// had reached the data file, when the program stopped before the sweep's end (a crash, a kill):
// it is kept so, cut where its samples end, and the user is told. Not where another program
// holds the set: it may be recording the sweep right now.
void TellRecordingCut(const std::string& base, bool writable) {
  const std::string named = qm::RecordedRecordingSweep_FileIO();
  if (named.empty() || (!writable && WrittenElsewhere(base + DataExt_FileExtension))) return;
  int32_t g = 0, s = 0, w = 0;
  int64_t data = -1;
  std::istringstream(named) >> g >> s >> w >> data;
  void* group = g >= 1 && g <= Entries_Tree(H().DataRoot) ? Get_Tree(H().DataRoot, g) : nullptr;
  void* series = group && s >= 1 && s <= Entries_Tree(group) ? Get_Tree(group, s) : nullptr;
  void* sweep = series && w >= 1 && w <= Entries_Tree(series) ? Get_Tree(series, w) : nullptr;
  if (sweep == nullptr || Entries_Tree(sweep) < 1 ||
      static_cast<const TraceRecord*>(Get_Tree(sweep, 1))->Data != data)
    return;
  double seconds = 0;
  for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
    const auto* t = static_cast<const TraceRecord*>(Get_Tree(sweep, r));
    if (std::isfinite(t->XInterval)) seconds = std::max(seconds, t->DataPoints * t->XInterval);
  }
  char length[32];
  std::snprintf(length, sizeof length, "%.3f", seconds);
  // Done, without the rest of the sweep: whoever asked for the set (a partner's OpenFile too)
  // is told, as the notebook is.
  qm::WriteLeftOutLine("Sweep_" + std::to_string(g) + "_" + std::to_string(s) + "_" +
                      std::to_string(w) + " of \"" + FileName(base) + DataExt_FileExtension +
                      "\" was recording when the program stopped: it is kept as far as its "
                      "samples had reached the data file, " + length + " s. ");
}

// Opens the existing ".dat" file at `dat` as the set is to be opened (name: its name without
// the extension, for the messages). FALSE, told, when it cannot be.
bool OpenExisting_93(const std::string& dat, const std::string& name, bool writable,
                     FileHandle& file) {
  const FileOpenMode flush = Settings_Setup.FileFlush != 0 ? 0x8000 : 0;
  const int high = int(dat.size()) - 1;
  if (writable) {
    if (!Open_IOBytes(dat.c_str(), high, nullptr, FileOpenMode(0x27 | flush), file)) {
      IOError_Alert("Error opening file (read-write)");
      return false;
    }
  } else if (!Open_IOBytes(dat.c_str(), high, nullptr, ReadMode_IOBase, file)) {
    // (Read access alone: a set opened to be read is never written through its descriptor.)
    std::string m = "File could not be opened: \"" + name + "\".";
    IOError_Alert(m.c_str(), int(m.size()));
    return false;
  }
  // Positions in a data file are 32-bit: a larger file is refused here, before anything is
  // read or copied of it (a backup of it would be written whole for nothing).
  qm::platform::PathInfo info;
  if (qm::platform::StatFile(file.FileRef, info) && info.size > INT32_MAX) {
    Close_IOBytes(file);
    AlertOK_FileIO(("The data file \"" + name + ".dat\" cannot be opened: it holds " +
                    std::to_string(info.size) + " bytes, more than the " +
                    std::to_string(INT32_MAX) + " a data file can hold.")
                       .c_str(),
                   false);
    return false;
  }
  return true;
}

// Reads the header of an opened existing ".dat" file (base: its path without the extension)
// and refuses what is no data file of a set: a file whose first bytes are no signature the
// program knows, with no data tree file of an older set (whose data file holds samples from
// its first byte) beside it, and a file with a data file's signature whose header cannot be
// read and whose data tree is not beside it either. FALSE, told, when it must not be opened.
bool ReadSetHeader_94(FileHandle& file, const std::string& base, bool writable, bool check,
                      DataFileHeader& header) {
  uint8_t image[HeaderSize_DataFile] = {};
  int32_t count = HeaderSize_DataFile;
  if (!SetPosition_IOBytes(file, 0, 0) || !Read_IOBytes(file, count, image)) count = 0;
  if (!ReadHeader_DataFile(header, file, writable, check)) return false;
  const std::string dat = FileName(base) + ".dat";
  const uint8_t kind = GetFileKind_DataFile(header.Signature);
  if (Exists(PartPath(base, ".pul"))) return true;
  int32_t length = 0;
  if (kind == 0 && GetLength_IOBytes(file, length) && length > 0) {
    AlertOK_FileIO(("File \"" + dat + "\" is not a correct data file!").c_str(), false);
    return false;
  }
  if ((kind == 2 || kind == 3) && !qm::ReadableHeader(image, count)) {
    AlertOK_FileIO(("File \"" + dat + "\" cannot be opened: its header is damaged or of a "
                    "version this program does not read, and no data tree file \"" +
                    FileName(base) + ".pul\" stands beside it.")
                       .c_str(),
                   false);
    return false;
  }
  return true;
}

// The console's line after an opening: two blanks and the path in double quotes.
void WriteOpenedPath(const std::string& path) {
  WriteString_TermIO("  \"");
  WriteFileName_FileIO(path.c_str());
  WriteLine_TermIO("\". ");
}

// Opens the ".dat" file. convert: an existing file opened for modification whose header is of
// an older version; it is copied to ".bak" once its trees were read (ReadAsDataFile_95), and
// then said to be converted.
bool OpenDataFile_86(std::string path, DataFileHeader& header, bool isNew, bool writable,
                     bool& convert) {
  TreeHandle& t = H();
  qm::Converted_FileIO = false;
  convert = false;
  path = Base(path);
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  path += ".dat";
  FileOpenMode flush = Settings_Setup.FileFlush != 0 ? 0x8000 : 0;
  const int high = int(path.size()) - 1;
  if ((isNew || writable) && WrittenElsewhere(path)) {
    AlertOK_FileIO(("File is in use by another program: \"" + name +
                    "\".\rIt can be opened read-only.").c_str(),
                   false);
    return false;
  }
  if (isNew) {
    if (!Open_IOBytes(path.c_str(), high, nullptr, FileOpenMode(0x3B | flush), t.DataFile)) {
      std::string m = "File could not be opened: \"" + name + "\".";
      IOError_Alert(m.c_str(), int(m.size()));
      return false;
    }
  } else if (!OpenExisting_93(path, name, writable, t.DataFile)) {
    return false;
  }
  if (isNew || writable) (void)qm::platform::LockFile(t.DataFile.FileRef);
  qm::DataFileChanged();
  Assign_Strings(t.DataFilePath, path.c_str(), high);
  Assign_Strings(t.DataFileName, name.c_str(), int(name.size()) - 1);
  if (isNew) {
    // What stood under the new set's names is not its own: the program's leftovers (empty
    // files, an unfinished store's ready names) go, any other file is kept aside and the user
    // told, so that the set never reads another's file as a part of its own.
    qm::FindStrayFiles_FileIO(Base(path), true);
    DeleteAllFilesOfSet_FileIO(Base(path), false);
    qm::DropEmptyLeftovers_FileIO(Base(path));
    if (!qm::KeepStrayFilesAside_FileIO()) {
      Close_IOBytes(t.DataFile);
      (void)Delete_IOFiles(path.c_str(), high);
      return false;
    }
    if (!WriteHeader_DataFile(header, t.DataFile, true, false)) {
      IOError_Alert("Cannot write to data file");
      Close_IOBytes(t.DataFile);
      // Without its header the new file can be neither opened nor made again under its name:
      // it holds nothing yet, so it goes.
      (void)Delete_IOFiles(path.c_str(), high);
      return false;
    }
  } else if (!ReadSetHeader_94(t.DataFile, Base(path), writable, true, header)) {
    // The file that was opened decides, not only the look at it before: what is no data file
    // of a set is never taken for one (nor a copy of it made for a conversion), whatever let
    // it this far.
    Close_IOBytes(t.DataFile);
    t.DataFilePath[0] = 0;
    t.DataFileName[0] = 0;
    return false;
  }
  t.FileKind = GetFileKind_DataFile(header.Signature);
  t.Writable = writable;
  t.WritePosition = 0;
  if (IsHidden_FileIO(path.c_str(), false)) {
    std::string folder = path.substr(0, path.rfind('/') + 1);
    Assign_Strings(Settings_Setup.DataFile, folder.c_str(), int(folder.size()) - 1);
  } else {
    Assign_Strings(Settings_Setup.DataFile, path.c_str(), high);
  }
  if (isNew) {
    WriteLine_TermIO("New file opened read-write: ");
  } else if (!writable) {
    WriteLine_TermIO("Existing File opened read-only: ");
  } else if (header.HeaderVersion > 999) {
    WriteLine_TermIO("Existing file opened read-write: ");
  } else {
    convert = true;
    return true;
  }
  WriteOpenedPath(path);
  return true;
}

// A set read as a data file and opened for modification: the leftovers of programs killed
// while they replaced a file go from its folder, and a file of an older version is copied to
// ".bak" before anything of it changes. FALSE, told, when that copy cannot be made.
bool ReadAsDataFile_95(const std::string& dat, bool convert) {
  const std::string folder = dat.substr(0, dat.rfind('/') + 1);
  if (!folder.empty()) (void)qm::RemoveLeftReplaceFiles(folder.c_str(), int(folder.size()) - 1);
  if (!convert) return true;
  std::string kept, cause;
  if (!BackupFile_79(dat, kept, cause)) {
    WriteLine_TermIO("No backup file for conversion could be created !");
    Alert("The data file \"" + FileName(dat) + "\" is not converted: its original could not be "
          "copied (" + cause + ").", false);
    return false;
  }
  qm::WriteNoticeLine("The original of \"" + FileName(dat) + "\" is kept in \"" +
                      FileName(kept) + "\". ");
  qm::Converted_FileIO = true;
  WriteLine_TermIO("Existing file converted and opened read-write: ");
  WriteOpenedPath(dat);
  return true;
}

// What becomes of a damaged set.
enum class DamagedSet { Modify, ReadOnly, Refused };

// A damaged set opens read-only. Asked for modification it is refused, unless only its data
// tree is damaged and the user agrees to change it; the damaged bytes are then kept first.
// Without alerts (batch, protocols) nobody can agree, and the request is refused rather than
// answered with a read-only set that the requester would take for a writable one.
DamagedSet AgreeToChange_90(bool writable) {
  std::string text;
  bool barred = false;
  for (const Damaged& d : Damages_FileIO) {
    text += "\r" + d.message;
    barred = barred || d.barsModification;
  }
  // Each damage went to the notebook as it was found; the decision follows it there. The alert
  // gives the decision first, then each damage whole on a line of its own (a message line
  // holds 255 characters, too few for the decision and a damage together); beyond three
  // damages its last line sends the user to the notebook.
  const auto tell = [&](const std::string& decision) {
    WriteAlertLine_TermIO(std::string_view(decision));
    if (!State_StimBase.ShowAlerts) return;
    std::string lines[4] = {decision};
    const size_t n = Damages_FileIO.size();
    for (size_t i = 0; i < std::min<size_t>(n, 3); ++i) lines[i + 1] = Damages_FileIO[i].message;
    if (n > 3) lines[3] = std::to_string(n - 2) + " more damages: the notebook lists them all.";
    Big_Alert(lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), lines[3].c_str());
  };
  if (!writable) {
    tell("The file is opened read-only; nothing of it is changed.");
    // Opened, but without what could not be read: whoever asked for the set is told what it
    // goes without, as a reader would count on every series the file lists.
    std::string without = "Opened without what could not be read:";
    for (const Damaged& d : Damages_FileIO) without += " " + d.message;
    qm::RecordAlert(qm::AlertKind::LeftOut, without);
    return DamagedSet::ReadOnly;
  }
  if (barred || !State_StimBase.ShowAlerts) {
    tell(std::string("The file cannot be opened for modification: ") +
         (barred ? "storing it would replace the parts that could not be read"
                 : "changing a damaged file needs the consent that cannot be asked here") +
         ". It can be opened read-only; nothing of it is changed.");
    return DamagedSet::Refused;
  }
  const std::string question =
      "Modify it anyway? The damaged parts are kept in \".damaged\" files; without "
      "modification the file is opened read-only." + text;
  if (Choice_Alert(question, "Read-only", "", "Modify", 1) != 3) {
    WriteLine_TermIO("Opened read-only because it is damaged. ");
    return DamagedSet::ReadOnly;
  }
  TreeHandle& t = H();
  for (const Damaged& d : Damages_FileIO) {
    bool kept;
    if (!d.fromPath.empty()) {
      kept = Copy_IOFiles(d.fromPath.c_str(), int(d.fromPath.size()) - 1, d.copyTo.c_str(),
                          int(d.copyTo.size()) - 1);
    } else {
      std::vector<uint8_t> bytes(size_t(std::max<int64_t>(d.length, 0)), 0);
      int32_t n = int32_t(bytes.size());
      kept = (n == 0 || (SetPosition_IOBytes(t.DataFile, 0, int32_t(d.start)) &&
                         Read_IOBytes(t.DataFile, n, bytes.data()) && n == int32_t(bytes.size())));
      n = int32_t(bytes.size());
      kept = kept && SaveFile_IOBytes(d.copyTo.c_str(), int(d.copyTo.size()) - 1, nullptr, n,
                                      bytes.data());
    }
    if (!kept) {
      IOError_Alert("Damaged part not kept as \"" + FileName(d.copyTo) + "\"; the file stays read-only");
      return DamagedSet::ReadOnly;
    }
  }
  return DamagedSet::Modify;
}

// Where the set's samples end: with the bundle's samples item (where it comes right after the
// header), or with the data file of separate trees.
int64_t SamplesEnd_92(const DataFileHeader& header, bool bundle, int32_t datLength) {
  const BundleItem& samples = header.BundleItems[0];
  const bool itemed = bundle && header.Items > 0 && samples.Start == HeaderSize_DataFile;
  return itemed ? std::min<int64_t>(int64_t(samples.Start) + samples.Length, datLength)
                : int64_t(datLength);
}

// A data file may end before samples its data tree lists: a power cut took the last writes
// of the samples, or a rebuilt copy took the file's place before the trees were rewritten. Or
// it reaches past them while they were never written there: a power cut after the file's
// length reached the disk but before the blocks of the last sweeps did (a tree file's records
// may reach the disk ahead of the samples they name; their sync waits for the samples', the
// kernel's writing does not). Such sweeps are left out whole, so that none shows bytes that
// were never its samples, and the listing that names them is damage: kept aside when the user
// agrees to change the set.
void LeaveOutUnheldSweeps_92(const std::string& base, const DataFileHeader& header, bool bundle,
                             int32_t datLength) {
  const int64_t samplesEnd = SamplesEnd_92(header, bundle, datLength);
  TreeHandle& t = H();
  int64_t dropped = 0, unwritten = 0;
  for (int32_t g = Entries_Tree(t.DataRoot); g >= 1; --g) {
    void* group = Get_Tree(t.DataRoot, g);
    for (int32_t s = Entries_Tree(group); s >= 1; --s) {
      void* series = Get_Tree(group, s);
      const int32_t sweeps = Entries_Tree(series);
      for (int32_t w = sweeps; w >= 1; --w) {
        void* sweep = Get_Tree(series, w);
        bool held = true;
        for (int32_t r = 1; r <= Entries_Tree(sweep) && held; ++r) {
          const auto* trace = static_cast<const TraceRecord*>(Get_Tree(sweep, r));
          held = trace->DataPoints <= 0 || trace->InTempFile ||
                 qm::TraceSamplesEnd(*trace) <= samplesEnd;
        }
        if (held) continue;
        Delete_Tree(t.DataTree, sweep);
        ++dropped;
      }
      if (sweeps > 0 && Entries_Tree(series) == 0) Delete_Tree(t.DataTree, series);
    }
  }
  // The sweeps written last, from the end back to the first one whose samples are there.
  std::vector<void*> written;
  for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
    void* group = Get_Tree(t.DataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) written.push_back(Get_Tree(series, w));
    }
  }
  const int64_t samplesStart = StartOfSamples_DataFile(t);
  for (auto last = written.rbegin(); last != written.rend(); ++last) {
    void* sweep = *last;
    if (!qm::SamplesUnwritten(t.DataFile, samplesStart, samplesEnd, sweep)) break;
    void* series = GetParent_Tree(sweep);
    Delete_Tree(t.DataTree, sweep);
    ++unwritten;
    if (Entries_Tree(series) == 0) Delete_Tree(t.DataTree, series);
  }
  if (dropped == 0 && unwritten == 0) return;
  Damaged where;
  where.copyTo = base + qm::kSetTreeFiles[qm::kPulsedRow].extension + ".damaged";
  if (bundle) {
    const BundleItem& b = header.BundleItems[qm::kSetTreeFiles[qm::kPulsedRow].item];
    where.start = b.Start;
    where.length = b.Length;
  } else {
    where.fromPath = base + qm::kSetTreeFiles[qm::kPulsedRow].extension;
  }
  if (dropped > 0)
    where.message = "\"" + FileName(base) + ".dat\" ends before the samples of " +
                    std::to_string(dropped) + " sweep(s): they are left out.";
  if (unwritten > 0)
    where.message += std::string(dropped > 0 ? " " : "") + "\"" + FileName(base) +
                     ".dat\" does not hold the samples of its last " + std::to_string(unwritten) +
                     " sweep(s), which never reached the disk: they are left out.";
  Report(where);
}

// A data file that is not the one the set's trees were written with (another file took its
// name while the set was open, or after it) holds none of the set's samples: it has no header
// where the trees' set had one (the sweeps' samples all begin behind one), or it ends before
// the samples of most sweeps and those it does hold are plainly not the ones listed. It is
// said so, none of the data tree is shown (a fresh, empty one stands in its place) and the set
// is not changed. FALSE when that tree cannot be made.
bool DataFileOfTheTrees_98(const std::string& base, const DataFileHeader& header,
                           int64_t samplesEnd) {
  TreeHandle& t = H();
  int32_t sweeps = 0, missing = 0;
  int64_t first = -1;  // where the earliest listed samples begin
  for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
    void* group = Get_Tree(t.DataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        bool held = true;
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          const auto* trace = static_cast<const TraceRecord*>(Get_Tree(sweep, r));
          if (trace->DataPoints <= 0 || trace->InTempFile) continue;
          if (first < 0 || trace->Data < first) first = trace->Data;
          held = held && qm::TraceSamplesEnd(*trace) <= samplesEnd;
        }
        ++sweeps;
        missing += held ? 0 : 1;
      }
    }
  }
  if (sweeps == 0 || first < 0) return true;
  const std::string dat = FileName(base) + ".dat";
  std::string why;
  if (t.FileKind == 0 && first >= HeaderSize_DataFile) {
    why = "it has no header, where the set's had one";
  } else if (2 * missing > sweeps) {
    int64_t start = 0, end = 0;
    SamplesRegion(header, false, start, end);
    end = std::min(end, samplesEnd);
    const std::string samples = qm::SamplesDisagreement(t.DataFile, start, end, t.DataRoot);
    if (samples.empty()) return true;  // a data file cut short: its sweeps are left out
    why = "it ends before the samples of " + std::to_string(missing) + " of the " +
          std::to_string(sweeps) + " sweep(s) they list, and those it holds differ: " + samples;
  } else {
    return true;
  }
  int32_t listed = 0;
  const std::string list = qm::SeriesListed(t.DataRoot, listed);
  ReportDataTreeNotShown("\"" + dat + "\" is not the data file \"" + FileName(base) +
                         qm::kSetTreeFiles[qm::kPulsedRow].extension + "\" was written with: " +
                         why + ". None of its bytes is shown as samples; none of the " +
                         std::to_string(listed) + " sweep(s) listed is shown: " + list + ".");
  return ShowNoDataTree(header);
}

// The trees of a new, empty set replace those in memory; FALSE (no trees) when they cannot be
// made.
bool NewTrees_91(TreeHandle& t) {
  DeleteTrees_TreeTools(t);
  if (!CreateTrees_TreeTools(t)) {
    AlertOK_FileIO("Fatal error: \"Trees\" could not be created!", false);
    DeleteTrees_TreeTools(t);
    return false;
  }
  ResetTreeWindow_70();
  return true;
}

// Reads the data tree of the set at `base` as its opening will, from its bundle item in `file`
// or from its own file (a file cut short salvaged), into a tree of its own that is given up at
// once. FALSE, told as the opening tells it, when the opening would be refused for it: an item
// that does not lie within the file, bytes that nothing can be read of.
bool DataTreeReads(const std::string& base, const DataFileHeader& header, FileHandle& file,
                   bool fromBundle) {
  const qm::SetTreeFile& row = qm::kSetTreeFiles[qm::kPulsedRow];
  TreePtr tree = Define_Tree("ProbedData.OR", Levels_Pulsed, RamSizes_Pulsed,
                             FileSizes_PulsedFile, FileToRam_PulsedFile, RamToFile_PulsedFile,
                             RecordInit_PulsedFile);
  if (!tree) return true;  // the opening says what it lacks
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  void* root = nullptr;
  int32_t code = 0;
  std::vector<uint8_t> bytes;
  bool allowCut = false;
  if (fromBundle) {
    int32_t length = 0;
    GetLength_IOBytes(file, length);
    const BundleItem& b = header.BundleItems[row.item];
    if (const std::string what = ItemDamage(b, length); !what.empty()) {
      Shutdown_Tree(tree);
      WriteAlertLine_TermIO(std::string_view(
          ItemDamageMessage(row, FileName(base) + ".dat", row.item, what)));
      Alert(std::string("Error reading ") + row.name + " Tree: file or item missing", false);
      return false;
    }
    code = LoadFromBundle_TreeFiles(file, b.Start, tree, levels, sizes, MaxLevels_Tree, root);
    if (code != 0) {
      bytes.assign(size_t(b.Length), 0);
      int32_t n = b.Length;
      if (!SetPosition_IOBytes(file, 0, b.Start) || !Read_IOBytes(file, n, bytes.data()) ||
          n != b.Length)
        bytes.clear();
    }
  } else {
    const std::string path = PartPath(base, row.extension);
    code = Load_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, levels, sizes,
                          MaxLevels_Tree, root);
    if (code != 0 && code != -43 && !ReadWhole(path, bytes)) bytes.clear();
    allowCut = true;
  }
  if (code != 0 && !bytes.empty()) {
    const std::string saved(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree));
    Reset_TreeFiles(tree);
    SalvageResult salvaged;
    if (SalvageImage(bytes.data(), int64_t(bytes.size()), allowCut, salvaged) &&
        LoadFromBytes_TreeFiles(salvaged.image.data(), int64_t(salvaged.image.size()), tree,
                                levels, sizes, MaxLevels_Tree, root) == 0)
      code = 0;
    else
      Assign_Strings(Error_Tree, std::string_view(saved));
  }
  const bool missing = code == -43;
  const std::string error(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree));
  Shutdown_Tree(tree);
  if (code == 0) return true;
  Alert(std::string("Error reading ") + row.name + " Tree: " +
            (missing ? std::string("file or item missing") : error),
        false);
  return false;
}

// The refusals of an opening for modification that what the set holds decides, as told.
enum class WriteRefusal { SolutionBaseOff, NotebookStoreOff, NoAmplifierRecords, OtherAmplifier };
bool Refuse(WriteRefusal why) {
  switch (why) {
    case WriteRefusal::SolutionBaseOff:
      Alert("Cannot open with write permission: \r   file contains a solution file and "
            "\"Solution Base\" is off !",
            true);
      break;
    case WriteRefusal::NotebookStoreOff:
      Alert("Cannot open with write permission: \r   file contains a notebook file and "
            "\"NotebookAutoStore\" is off !",
            true);
      break;
    case WriteRefusal::NoAmplifierRecords:
      Alert("Cannot append to this file: \r   it does NOT contain the required amplifier "
            "records !",
            false);
      break;
    case WriteRefusal::OtherAmplifier:
      Alert("Cannot append to this file: \r   it originates from an Vantor/N !", false);
      break;
  }
  return true;
}

// Refusals of an opening for modification that the set's header (or, for a set of separate
// files, a missing amplifier-state file) decides. They are told before the set open now is
// closed, so that it is not stored and bundled for an opening that cannot come; the opening
// asks them again once the trees are read.
bool RefusedForWriting(const DataFileHeader& header, bool bundle, const std::string& base) {
  const auto holds = [&](int item) {
    return bundle && header.Items > item && header.BundleItems[item].Length > 0;
  };
  if (holds(4) && !Settings_Setup.SolBaseOn) return Refuse(WriteRefusal::SolutionBaseOff);
  if (holds(5) && !Settings_Setup.NotebookAutoStore)
    return Refuse(WriteRefusal::NotebookStoreOff);
  // A bundle whose item of amplifier states is listed but empty may have lost them: that is
  // damage, which the reading of its trees names.
  const bool none = bundle ? header.Items <= 3 : !Exists(base + ".amp");
  if (qm::AmplifierData.useStateTree() && none) return Refuse(WriteRefusal::NoAmplifierRecords);
  if (!qm::AmplifierData.useStateTree() && holds(3))
    return Refuse(WriteRefusal::OtherAmplifier);
  return false;
}

// A set only read is read as it stands on the disk, an unfinished store's trees with it: where a
// store wrote its trees under their ready names (the data tree last, so that a ready data tree
// means the store was whole) and stopped before they took their names, they are read from
// there, and nothing is renamed: the next opening for modification puts them in place. Not
// while a rebuilt copy of the data file waits (until it takes the data file's name, the data
// file and the trees under their names are still each other's), nor where the ready trees are
// not this set's. tell: the notebook says which trees it reads.
void ReadWaitingStore(const std::string& base, bool tell) {
  namespace pf = qm::platform;
  ReadyRead_.clear();
  const auto waiting = [](const std::string& path) {
    pf::PathInfo info;
    return pf::StatPath(qm::OsPathOf(path), info, false) && info.isRegular && info.size > 0;
  };
  if (!waiting(qm::ReadyTreePath(base, PulsedExt_FileExtension)) ||
      waiting(base + RebuildExt_FileExtension))
    return;
  const std::string dat = FileName(base) + DataExt_FileExtension;
  std::string why;
  if (qm::ReadyTreesAgree(base, false, why) != qm::ReadyTrees::Agree) {
    if (tell)
      WriteLine_TermIO("The trees an unfinished store left beside \"" + dat + "\" are not read: " +
                       (why.empty() ? std::string("they could not be read") : why) + ". ");
    return;
  }
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
    if (waiting(qm::ReadyTreePath(base, row.extension))) ReadyRead_.push_back(row.extension);
  if (tell)
    WriteLine_TermIO("The trees of \"" + dat + "\" are read as an unfinished store left them "
                     "beside it; its next opening for modification puts them in place. ");
}

// Reads a waiting store's trees for as long as it lives (a set only read).
struct WaitingStoreRead {
  WaitingStoreRead(const std::string& base, bool readOnly, bool tell) {
    if (readOnly) ReadWaitingStore(base, tell);
  }
  ~WaitingStoreRead() { ReadyRead_.clear(); }
  WaitingStoreRead(const WaitingStoreRead&) = delete;
  WaitingStoreRead& operator=(const WaitingStoreRead&) = delete;
};

// What a look at the files tells, told before the set that is open is closed: a file refused
// here leaves that set open and changes nothing of the file. For modification, a rebuild of the
// set stopped half-way is put in order first (not while another program writes the set: its
// rebuild may be under way); then the ".dat" file is opened as it is to be opened, its header read, and the
// data tree and, for a set of separate files, the versions of its trees looked at.
bool RefusedBeforeClose_96(const std::string& path, bool writable) {
  const std::string base = Base(path), dat = base + ".dat", name = FileName(base);
  // A set only read is read as it stands: it neither finishes another's work on it nor takes
  // the writers' lock, even for a look (a writer opening the set at that moment would be
  // refused, or write without the lock).
  if (writable) {
    if (WrittenElsewhere(dat)) {
      AlertOK_FileIO(("File is in use by another program: \"" + name +
                      "\".\rIt can be opened read-only.").c_str(),
                     false);
      return true;
    }
    if (!qm::FinishCopySwitch(base)) return true;
  }
  const WaitingStoreRead waiting(base, !writable, false);
  FileHandle probe;
  if (!OpenExisting_93(dat, name, writable, probe)) return true;
  DataFileHeader header{};
  const bool read = ReadSetHeader_94(probe, base, writable, false, header);
  // The data tree is looked at as the opening reads it: an opening refused for it once the set
  // open now was closed would have closed and stored that set for nothing.
  const auto refused = [&](bool fromBundle) {
    const bool reads = DataTreeReads(base, header, probe, fromBundle);
    Close_IOBytes(probe);
    return !reads;
  };
  if (!read) {
    Close_IOBytes(probe);
    return true;
  }
  const uint8_t kind = GetFileKind_DataFile(header.Signature);
  const bool separate = Exists(PartPath(base, ".pul"));
  if (writable && RefusedForWriting(header, kind == 3, base)) {
    Close_IOBytes(probe);
    return true;
  }
  const qm::SetTreeFile& data = qm::kSetTreeFiles[qm::kPulsedRow];
  if (kind == 3) {
    const BundleItem& item = header.BundleItems[data.item];
    const bool itemed = header.Items > data.item;
    const bool missing = itemed ? item.Start == 0 && item.Length == 0 : !separate;
    if (missing) {
      Close_IOBytes(probe);
      Alert(std::string("Error reading ") + data.name + " Tree: file or item missing", false);
      return true;
    }
    return refused(itemed);
  }
  if (!separate) {
    Close_IOBytes(probe);
    return false;  // an empty set, or samples of an older one
  }
  bool oldFormat = false;
  if (!CheckVersions(dat.c_str(), oldFormat, writable, true)) {
    Close_IOBytes(probe);
    return true;
  }
  if (oldFormat) {
    Close_IOBytes(probe);
    Alert("The old Brisel data file format is no longer supported \r\rPlease try to open this "
          "file either with Brisel or with an older Tessaro version !",
          true);
    return true;
  }
  return refused(false);
}

// What was open when an opening began, so that a failed one leaves the program as it was.
struct Before_97 {
  bool open = false;      // a set was open
  bool trees = false;     // the program had trees at all (a fresh start has none)
  bool writable = false, store = false, analysis = false;
  std::string path;       // the open set's ".dat" file, as it stands after its close
  std::string setting;    // the settings' data file
};

bool OpenClosed_98(const std::string& path, bool isNew, bool writable, bool analysisAllowed,
                   bool looked);

// After an opening failed: the set open before is opened again as it was (a new one without
// sweeps, which its close deleted, is made again), or without one the program has no set, as
// after a close, or no trees at all, as after a fresh start.
void Restore_99(const Before_97& before) {
  if (before.open) {
    const std::string name = FileName(before.path);
    const bool made = before.writable && !Exists(before.path);
    if (OpenClosed_98(before.path, made, before.writable, before.analysis, false)) {
      if (before.writable) State_StimBase.StoreData = before.store;
      WriteLine_TermIO("\"" + name + "\", open before, is open again. ");
      return;
    }
    Alert("\"" + name + "\", open before, could not be opened again.", false);
  }
  Assign_Strings(Settings_Setup.DataFile, std::string_view(before.setting));
  TreeHandle* t = State_StimBase.CurrTree;
  if (t == nullptr) return;
  if (before.trees || before.open) {
    (void)NewTrees_91(*t);
    return;
  }
  DeleteTrees_TreeTools(*t);
  State_StimBase.CurrTree = nullptr;
  qm::AnnounceDataFile({qm::DataFileNews::TreesReset});
}

// The lines a refusing trial held back, told now.
void TellSaid() {
  for (const std::string& line : Said_) WriteAlertLine_TermIO(std::string_view(line));
  Said_.clear();
}

// An opening for modification of the set at `base`, whose data file `t` holds open, read on
// trial as far as it may be refused: the set's record is read (not acted on), its trees and
// method list are loaded, what is damaged is found, and the refusals asked; nothing is written,
// renamed, deleted or asked. A damaged set that the user may still agree to change is asked
// about by the opening itself. FALSE (told) when the opening would be refused.
bool TrialOpens(TreeHandle& t, const std::string& base, const DataFileHeader& header) {
  const bool bundle = t.FileKind == 3;
  const auto heldInTheWay = [] {
    const std::string held = qm::HeldStrayRefusal_FileIO();
    if (!held.empty()) Alert(held, false);
    return !held.empty();
  };
  qm::OpenSetRecord_FileIO(base, bundle,
                           bundle ? qm::BundledExtensions_FileIO(header) : std::vector<std::string>{},
                           false);
  if (!bundle && !Exists(base + ".pul")) {
    qm::FindStrayFiles_FileIO(base);
    return !heldInTheWay();
  }
  if (!OpenTreeFiles_84(base, header, true, bundle)) return false;
  qm::FindStrayFiles_FileIO(base, bundle);
  int32_t datLength = 0;
  GetLength_IOBytes(t.DataFile, datLength);
  if (!bundle && !DataFileOfTheTrees_98(base, header, datLength)) return false;
  LeaveOutUnheldSweeps_92(base, header, bundle, datLength);
  const bool barred = std::any_of(Damages_FileIO.begin(), Damages_FileIO.end(),
                                  [](const Damaged& d) { return d.barsModification; });
  if (!Damages_FileIO.empty() && (barred || !State_StimBase.ShowAlerts)) {
    TellSaid();
    (void)AgreeToChange_90(true);
    return false;
  }
  if (heldInTheWay()) return false;
  const bool records = bundle && header.Items > 3 ? header.BundleItems[3].Length > 0
                                                  : Exists(base + ".amp") &&
                                                        !qm::StrayAt_FileIO(base + ".amp");
  if (qm::AmplifierData.useStateTree() && !records)
    return !Refuse(WriteRefusal::NoAmplifierRecords);
  if (!qm::AmplifierData.useStateTree() && records) return !Refuse(WriteRefusal::OtherAmplifier);
  return true;
}

// Whether the opening for modification of the set at `path` would be refused, found by reading
// it on trial (TrialOpens) while the set open now stays open and untouched: a refused opening
// then leaves every file of that set as it was. TRUE (told) when it would be refused.
bool TrialRefuses(const std::string& path) {
  const std::string base = Base(path), dat = base + ".dat", name = FileName(base);
  TreeHandle trial;
  ClearTreeHandle_TreeTools(trial);
  if (!OpenExisting_93(dat, name, false, trial.DataFile)) return true;
  DataFileHeader header{};
  if (!ReadSetHeader_94(trial.DataFile, base, false, false, header)) {
    Close_IOBytes(trial.DataFile);
    return true;
  }
  Assign_Strings(trial.DataFilePath, std::string_view(dat));
  Assign_Strings(trial.DataFileName, std::string_view(name));
  trial.FileKind = GetFileKind_DataFile(header.Signature);
  trial.Writable = true;
  TreeHandle* open = State_StimBase.CurrTree;
  std::vector<Damaged> damages;
  damages.swap(Damages_FileIO);
  const bool salvaged = Salvaged_FileIO;
  Salvaged_FileIO = false;
  bool opens;
  {
    const qm::SetFilesAside_FileIO aside;
    State_StimBase.CurrTree = &trial;
    Trial_ = true;
    Said_.clear();
    opens = TrialOpens(trial, base, header);
    Trial_ = false;
    if (!opens) TellSaid();
    Said_.clear();
    DeleteTrees_TreeTools(trial);
    State_StimBase.CurrTree = open;
  }
  damages.swap(Damages_FileIO);
  Salvaged_FileIO = salvaged;
  return !opens;
}

bool DoOpenFiles_89(const std::string& path, bool isNew, bool writable, bool analysisAllowed) {
  Before_97 before;
  before.setting = std::string(Settings_Setup.DataFile, strnlen(Settings_Setup.DataFile, 256));
  const TreeHandle* open = State_StimBase.CurrTree;
  before.open = open != nullptr && open->DataFile.IsOpen;
  before.trees = open != nullptr && open->DataTree != nullptr;
  // Opened again, the open set is looked at once it is closed and stored.
  const bool again = before.open && qm::IsOpenSetFile(Base(path) + ".dat");
  if (!isNew && !again && RefusedBeforeClose_96(path, writable)) return false;
  // An opening for modification that the set's parts refuse is refused while the set open now
  // stays open: closing it first would store (and bundle) it for an opening that cannot come.
  if (!isNew && !again && writable && before.open && TrialRefuses(path)) return false;
  if (before.open) {
    before.writable = open->Writable;
    before.store = State_StimBase.StoreData;
    before.analysis = open->StoreAnalysisTree;
  }
  CloseFiles_FileIO(true);
  if (before.open)
    before.path = std::string(open->DataFilePath, strnlen(open->DataFilePath, 256));
  if (OpenClosed_98(path, isNew, writable, analysisAllowed, !isNew && !again)) return true;
  Restore_99(before);
  return false;
}

// Where the last listed sample of the open set's stored traces ends (at least where its samples
// begin).
int64_t ListedSamplesEnd(TreeHandle& t) {
  int64_t end = StartOfSamples_DataFile(t);
  for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
    void* group = Get_Tree(t.DataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          const auto* trace = static_cast<const TraceRecord*>(Get_Tree(sweep, r));
          if (trace->DataPoints > 0 && !trace->InTempFile && GetStore_Tree(Get_Tree(sweep, r)))
            end = std::max(end, qm::TraceSamplesEnd(*trace));
        }
      }
    }
  }
  return end;
}

// Opens the set at `path` after the one open before was closed. looked: the files were looked
// at before (RefusedBeforeClose_96). FALSE, told, when the set was not opened; nothing is open
// then.
bool OpenClosed_98(const std::string& path, bool isNew, bool writable, bool analysisAllowed,
                   bool looked) {
  TreeHandle& t = H();
  auto fail = []() {
    CloseFiles_FileIO(false);
    return false;
  };
  if (isNew && !NewTrees_91(t)) return fail();
  qm::ForgetSetFiles_FileIO();
  qm::SetKeptWithoutSweeps_FileIO(false);
  // A set opened for writing never has to store a file of its own where a stray beside it is
  // a file the program holds.
  const auto heldInTheWay = []() {
    const std::string held = qm::HeldStrayRefusal_FileIO();
    if (!held.empty()) Alert(held, false);
    return !held.empty();
  };
  DataFileHeader header{};
  Damages_FileIO.clear();
  Salvaged_FileIO = false;
  t.UnlistedDataEnd = 0;
  // A rebuild stopped half-way is put in order before any file of the set is read (not while
  // another program writes the set: its rebuild may be under way). Only an opening for
  // modification does it: a set only read is read as it stands.
  if (!isNew && writable && !looked && !WrittenElsewhere(Base(path) + ".dat") &&
      !qm::FinishCopySwitch(Base(path)))
    return fail();
  const WaitingStoreRead waiting(Base(path), !isNew && !writable, true);
  bool convert = false;
  if (!OpenDataFile_86(path, header, isNew, writable, convert)) return fail();
  // What the set's record tells of the files under its names is done before any is read.
  if (!isNew)
    qm::OpenSetRecord_FileIO(Base(path), t.FileKind == 3,
                             t.FileKind == 3 ? qm::BundledExtensions_FileIO(header)
                                             : std::vector<std::string>{},
                             writable);
  if (isNew) {
    // A program killed while it replaced a tree file left the new content beside the set.
    const std::string dat = Base(path) + ".dat";
    const std::string folder = dat.substr(0, dat.rfind('/') + 1);
    if (!folder.empty()) (void)qm::RemoveLeftReplaceFiles(folder.c_str(), int(folder.size()) - 1);
  }
  const bool bundle = t.FileKind == 3;
  const std::string base = Base(path);
  int32_t datLength = 0;
  GetLength_IOBytes(t.DataFile, datLength);
  // A program that ended before the trees of its first sweep were written leaves no tree
  // file: an empty file, which keeps whatever samples that sweep left (new sweeps go behind
  // them). So does a first store of the trees that failed before the data tree was written:
  // without it no sweep is listed, whatever other tree files the store left.
  const bool empty = !isNew && !bundle && !Exists(PartPath(base, ".pul"));
  if (empty) {
    const TreeHandle opened = t;
    t.DataFile.IsOpen = false;  // the trees go, the open data file stays
    DeleteTrees_TreeTools(t);
    t.DataFile = opened.DataFile;
    std::memcpy(t.DataFileName, opened.DataFileName, sizeof t.DataFileName);
    std::memcpy(t.DataFilePath, opened.DataFilePath, sizeof t.DataFilePath);
    t.FileKind = opened.FileKind;
    t.Writable = opened.Writable;
    char message[256] = {};
    if (!CreateTrees_TreeTools(t) || !qm::CreateMethodList(t.MethodList, "Methods.OR", message)) {
      AlertOK_FileIO("Fatal error: \"Trees\" could not be created!", false);
      return fail();
    }
    // The new root stands for the set made back then: it keeps the data file's creation time
    // (a file without a header has none and keeps the present one).
    if (header.Time != 0 && std::isfinite(header.Time)) {
      static_cast<RootRecord*>(t.DataRoot)->StartTime = header.Time;
      qm::MarkStimulusTree(t.DataRoot, t.StimRoot);
    }
    qm::FindStrayFiles_FileIO(base);
    if (writable && heldInTheWay()) return fail();
    if (writable && !ReadAsDataFile_95(base + ".dat", convert)) return fail();
    // The set opens without what its missing data tree listed: whoever asked for it is told.
    std::string without = "The data file holds no sweeps: it is opened as an empty file.";
    if (datLength > HeaderSize_DataFile) {
      t.UnlistedDataEnd = datLength;
      without += " " + std::to_string(datLength - HeaderSize_DataFile) +
                 " bytes of samples that no tree lists are kept.";
    }
    qm::WriteLeftOutLine(without);
    ResetTreeWindow_70();
  }
  if (!isNew && !empty) {
    if (!looked && !bundle) {
      bool oldFormat = false;
      if (!CheckVersions((base + ".dat").c_str(), oldFormat, writable, true)) return fail();
      if (oldFormat) {
        Alert("The old Brisel data file format is no longer supported \r\rPlease try to open this "
              "file either with Brisel or with an older Tessaro version !",
              true);
        return fail();
      }
    }
    if (!OpenTreeFiles_84(base, header, writable, bundle)) return fail();
    // Trees stored without a sweep were stored for a marker or an edit: the set stays with them.
    // (A data tree that shows none for damage is another matter: see below.)
    qm::SetKeptWithoutSweeps_FileIO(PulsedTreeIsEmpty_FileIO() && Damages_FileIO.empty() &&
                                    !Salvaged_FileIO);
    // Beside a bundle nothing under the set's names is its part: every such file is a stray
    // the set knows as one.
    qm::FindStrayFiles_FileIO(base, bundle);
    if (!bundle && !DataFileOfTheTrees_98(base, header, datLength)) return fail();
    LeaveOutUnheldSweeps_92(base, header, bundle, datLength);
    if (!Damages_FileIO.empty() || Salvaged_FileIO) {
      // Samples of sweeps left out or hidden stay where they are.
      t.UnlistedDataEnd = std::clamp<int64_t>(SamplesEnd_92(header, bundle, datLength),
                                              HeaderSize_DataFile, datLength);
    }
    if (!Damages_FileIO.empty()) {
      const DamagedSet decided = AgreeToChange_90(writable);
      if (decided == DamagedSet::Refused) return fail();
      if (decided == DamagedSet::ReadOnly) {
        writable = false;
        t.Writable = false;
        // Read only after all: the set's notebook is shown, and no file of it is named; the
        // notes it took from before go on into the next set's notebook.
        if (qm::notebook::Recording()) {
          qm::notebook::EndRecord(true);
          qm::notebook::LetGoOfFile(base.substr(0, base.rfind('/') + 1));
        }
      }
    }
    if (bundle && writable) {
      if (header.Items > 4 && header.BundleItems[4].Length > 0 && t.SolRoot &&
          !Settings_Setup.SolBaseOn) {
        (void)Refuse(WriteRefusal::SolutionBaseOff);
        return fail();
      }
      if (header.Items > 5 && header.BundleItems[5].Length > 0 &&
          !Settings_Setup.NotebookAutoStore) {
        (void)Refuse(WriteRefusal::NotebookStoreOff);
        return fail();
      }
    }
    if (writable) {
      if (heldInTheWay()) return fail();
      bool records = bundle && header.Items > 3 ? header.BundleItems[3].Length > 0
                                                 : Exists(base + ".amp") &&
                                                       !qm::StrayAt_FileIO(base + ".amp");
      if (qm::AmplifierData.useStateTree() && !records) {
        (void)Refuse(WriteRefusal::NoAmplifierRecords);
        return fail();
      }
      if (!qm::AmplifierData.useStateTree() && records) {
        (void)Refuse(WriteRefusal::OtherAmplifier);
        return fail();
      }
      // Read as a data file and to be kept: from here on the set's files may change.
      if (!ReadAsDataFile_95(base + ".dat", convert)) return fail();
    }
    if (bundle && writable) {
      int32_t length = 0;
      GetLength_IOBytes(t.DataFile, length);
      // A bundle whose amplifier states do not suit the amplifier layer stays whole.
      const bool unbundle = qm::AmplifierData.useStateTree() == ItemUsable(header, 3, length);
      if (unbundle) {
        ResetCurrWritePos_DataFile();
        // Taken apart only when the header no longer names the trees; a data tree that shows
        // no sweep for damage is not written in place of the bundle's: the bundle stays whole.
        const bool lostToDamage = PulsedTreeIsEmpty_FileIO() && !Damages_FileIO.empty();
        if (lostToDamage || !DoStoreTreeFiles_73(false) || t.FileKind == 3) {
          // What the attempt wrote beside the bundle copies what the bundle, still named by its
          // header, holds.
          if (t.FileKind == 3) qm::DropBundledCopies_FileIO(qm::BundledExtensions_FileIO(header));
          Alert("Cannot open with write permission: \r   could not un-bundle the bundle file!",
                true);
          return fail();
        }
        // The trees now live in their own files: the bundle's items behind the samples go, so
        // new sweeps are appended right behind the stored ones.
        Truncate_DataFile();
      }
    }
  }
  if (!isNew && !empty) TellRecordingCut(base, writable);
  // The trees were read, taken apart, salvaged or left out in part: the end is walked afresh.
  qm::DataFileChanged();
  ResetCurrWritePos_DataFile();
  int32_t length = 0;
  if (!GetLength_IOBytes(t.DataFile, length)) {
    IOError_Alert("Error getting filelength");
    return fail();
  }
  // The samples listed must lie in the file; the room the layout gives the last blocks of
  // interleaved traces behind their samples need not (a sweep cut short by a crash wrote only
  // the beginning of its last blocks): new samples go behind that room, which their writes
  // give the file.
  if (length < ListedSamplesEnd(t)) {
    Alert("Open data file failed: write pointer points beyond file end!", true);
    return fail();
  }
  // Bytes behind the listed samples (a sweep whose tree record a crash kept from the disk,
  // samples removed before it) are not written over, as an append never does: new sweeps go
  // behind them, and closing cuts them off.
  if (writable && length > t.WritePosition) t.WritePosition = length;
  ComputeYrange_FileIO();
  if (writable) {
    FlushFile_IOFiles(t.DataFilePath, 255);
    State_StimBase.StoreData = true;
    t.NativeOrder = IsNative_DataFile();
  } else {
    t.NativeOrder = true;
  }
  t.StoreAnalysisTree = State_StimBase.AnalysisExtension && analysisAllowed;
  // A new set's notebook starts with the lines the notebook took since the last set let go of
  // it, and goes on with every line from now on.
  if (isNew && writable && Settings_Setup.NotebookAutoStore)
    qm::notebook::BeginRecord({}, "", qm::SetNotebookPath_FileIO(base), true);
  ResetTreeWindow_70();
  qm::DataFileNote opened{qm::DataFileNews::Opened};
  opened.isNew = isNew;
  opened.writable = writable;
  qm::AnnounceDataFile(opened);
  return true;
}

}  // namespace

void qm::RepairAfterMerge_FileIO() {
  FixTraceSolutions_FileIO();
  FixPulsedHolding_52();
  FixTraceKind_50();
}

bool OpenFiles_FileIO(bool noAccessTest, bool askName, FileSelectMode mode, bool analysisAllowed) {
  WriteToLog_LogUtil("FileIO.OpenFiles");
  bool result = false;
  if (noAccessTest || FileAccessAllowed_FileIO()) {
    std::string path;
    bool isNew = false, writable = false;
    if (GetFilename_88(askName, mode, path, isNew, writable)) {
      WriteToLogString_LogUtil("  DoOpenFiles", path);
      result = DoOpenFiles_89(path, isNew, writable, analysisAllowed);
    }
    qm::AnnounceDataFile({qm::DataFileNews::OpenEnded});
  }
  qm::AnnounceDataFile({qm::DataFileNews::MemoryChanged});
  return result;
}

void DoNew_FileIO() { OpenFiles_FileIO(false, true, ProgramKind_StimBase == 1 ? 5 : 2, true); }
void DoOpenModify_FileIO() { OpenFiles_FileIO(false, true, 4, true); }
void DoOpenReadOnly_FileIO() { OpenFiles_FileIO(false, true, 5, false); }

namespace {

// The version of a tree file, without a word when it cannot be read (FALSE).
bool TreeFileVersion(const char* path, bool fallback16, int32_t& version) {
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  bool swap = false;
  uint8_t block[4] = {};
  int32_t blockSize = 4;
  int32_t code = LoadInfo_TreeFiles(path, int(std::strlen(path)) - 1, nullptr, levels, sizes,
                                    MaxLevels_Tree, swap, block, blockSize);
  if (code != 0 || blockSize < 4) return false;
  int32_t raw;
  std::memcpy(&raw, block, 4);
  version = swap ? SwappedInt32_Bytes(raw) : raw;
  if (fallback16 && (version < 0 || version > 32766)) {
    int16_t s;
    std::memcpy(&s, block, 2);
    if (swap) s = int16_t(uint16_t((uint16_t(s) >> 8) | (uint16_t(s) << 8)));
    version = s >= 0 && s <= 32766 ? s : raw;
  }
  return true;
}

// The version test; with sideTreesLoadLater a stimulus or amplifier-state file that cannot be
// read is left to the loading, which opens the set without it.
bool CheckVersions(const char* path, bool& oldFormat, bool writable, bool sideTreesLoadLater) {
  oldFormat = false;
  std::string base = Base(path);
  const std::string amp = PartPath(base, ".amp"), pgfPath = PartPath(base, ".pgf");
  int32_t version = 0;
  if (writable && qm::AmplifierData.useStateTree() && Exists(amp) && !qm::StrayAt_FileIO(amp) &&
      (!sideTreesLoadLater || TreeFileVersion(amp.c_str(), false, version)) &&
      ReadVersion_FileIO(amp.c_str(), false) != 1000)
    return false;
  int32_t pgf = -1;
  if (!sideTreesLoadLater || TreeFileVersion(pgfPath.c_str(), true, version)) {
    pgf = ReadVersion_FileIO(pgfPath.c_str(), true);
    if (pgf < 0) return false;
    if (pgf != 1000 && pgf != 9) {
      oldFormat = IsOldPgfVersion_Convert8to9(pgf, "Stim", !writable);
      if (!oldFormat) return false;
    }
  }
  int32_t pul = ReadVersion_FileIO(PartPath(base, ".pul").c_str(), true);
  if (pul < 0) return false;
  if (pul == 1000) {
    if (pgf == 1000 || pgf < 0 || oldFormat) return true;
    Alert("\"pul\"-file and \"pgf\"-file have different versions!", true);
    return false;
  }
  if (pul == 9) return true;
  if (!IsOldPulVersion_Convert8to9(pul, "Pulsed", !writable)) return false;
  oldFormat = true;
  return true;
}

}  // namespace

int32_t ReadVersion_FileIO(const char* path, bool fallback16) {
  int32_t version = 0;
  if (!TreeFileVersion(path, fallback16, version)) {
    std::string e(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree));
    std::string line = "## " + e + ": \"" + path + "\". ## ";
    WriteAlertLine_TermIO(line.c_str(), int(line.size()));
    if (State_StimBase.ShowAlerts) {
      std::string p(path);
      std::string m = "Error opening \"" + p.substr(p.rfind('/') + 1) + "\": " + e;
      OK_Alert(m.c_str(), int(m.size()));
    }
    return -1;
  }
  return version;
}

bool CheckTreeVersions_FileIO(const char* path, bool& oldFormat, bool writable) {
  return CheckVersions(path, oldFormat, writable, false);
}

namespace {

// The bundle's notebook item, read whole; FALSE for an item that reaches past the file's end
// or cannot be read (a damaged file, which the caller names).
bool ReadNotebookItem(TreeHandle& t, const BundleItem& b, std::vector<uint8_t>& bytes) {
  bytes.clear();
  int32_t length = 0;
  if (b.Length < 0 || b.Start < 0 || !GetLength_IOBytes(t.DataFile, length) ||
      int64_t(b.Start) + b.Length > length)
    return false;
  bytes.assign(size_t(b.Length), 0);
  int32_t n = b.Length;
  return b.Length == 0 || (SetPosition_IOBytes(t.DataFile, 0, b.Start) &&
                           Read_IOBytes(t.DataFile, n, bytes.data()) && n == b.Length);
}

// Where the set's notebook is and what it holds: the bundle's item 5, else the file the set's
// record names as its notebook file, where it still holds what the set wrote (`whole`: the set's
// notebook goes on in it) or begins with it; a file the set cannot show to be its own is never
// its notebook file, and stays as it is. `stored`: the set holds a notebook; FALSE where it
// holds one that could not be read.
struct SetNotes {
  std::vector<uint8_t> bytes;
  std::string whole, shown;  // the file the notes came from ("<name>.txt" for a bundle's item)
  bool stored = false, read = false;
  std::string told;  // what the user is told of a file that is not the set's (opening to write)
};
SetNotes FindSetNotes(const std::string& base, const DataFileHeader& header) {
  TreeHandle& t = H();
  SetNotes notes;
  const std::string txt = base + NotebookExt_FileExtension;
  const std::string dat = FileName(base) + ".dat";
  if (t.FileKind == 3 && header.Items > 5 && header.BundleItems[5].Length != 0) {
    notes.stored = true;
    notes.read = ReadNotebookItem(t, header.BundleItems[5], notes.bytes);
    notes.shown = txt;
    return notes;
  }
  namespace nb = qm::notebook;
  const qm::SetNotebookFile named = qm::RecordedNotebook_FileIO(base);
  if (named.file.empty()) return notes;
  const auto Beside = [&](const std::string& what) {
    return "The notebook file \"" + FileName(named.file) + "\" beside the data file \"" + dat +
           "\" " + what;
  };
  std::vector<uint8_t> bytes;
  // The notes read are shown from the file, which is not the set's to go on in: the user is told.
  const auto shownAside = [&](const std::string& told) {
    notes.stored = notes.read = true;
    notes.shown = named.file;
    notes.bytes = std::move(bytes);
    notes.told = told;
  };
  nb::SetFileRead read = nb::ReadSetFile(named.file, named.states, named.any, bytes);
  for (int again = 0; read == nb::SetFileRead::Unreadable && again < 2; ++again)
    read = nb::ReadSetFile(named.file, named.states, named.any, bytes);  // changed as it was read
  switch (read) {
    case nb::SetFileRead::Whole:
      notes.whole = notes.shown = named.file;
      notes.stored = notes.read = true;
      notes.bytes = std::move(bytes);
      break;
    case nb::SetFileRead::Begins:
      shownAside(Beside("holds more than the data set stored there: it is left as it is, and the "
                        "data set's notebook, with the notes it stored there, goes on under a "
                        "name of its own beside it."));
      break;
    case nb::SetFileRead::Other:
      if (named.recorded) {
        notes.told = Beside("is not as the data set stored its notebook there: it is left as it "
                            "is, and the data set's notebook goes on under a name of its own "
                            "beside it.");
      } else {
        // A set that keeps no record of its notebook file (one of an earlier version): the file
        // named like it cannot be shown to be its own. Its notes are shown and go on in the
        // set's notebook; the file itself stays as it is.
        shownAside(Beside("is named in no record of the data set: it is left as it is, and "
                          "the data set's notebook, which starts with its notes, goes on under "
                          "a name of its own beside it."));
      }
      break;
    case nb::SetFileRead::Missing:
      break;
    case nb::SetFileRead::Unreadable:
      notes.stored = true;
      break;
  }
  return notes;
}

// The set's notebook, shown in the notebook window (`show`; not where the automatic store is
// switched on during the set: the window keeps what it shows): an opening for modification
// goes on with it as the set's record, which the notebook names from now on, and the notes the
// notebook took while no set recorded them go on in it; a set only read names no file (a save
// goes under a free name, told). FALSE when the set holds notes that could not be read.
bool DoLoadNotebook_65(const std::string& base, const DataFileHeader& header, bool show) {
  if (!Settings_Setup.NotebookAutoStore) return true;
  namespace nb = qm::notebook;
  Flush_TermIO();
  TreeHandle& t = H();
  SetNotes notes = FindSetNotes(base, header);
  bool loaded = notes.read && (!show || nb::ShowText(notes.bytes));
  if (notes.read && !loaded) OK_Alert("Loading notebook from file failed");
  if (t.Writable) {
    if (!notes.whole.empty() && loaded)
      qm::NotebookFound_FileIO(notes.whole, {int64_t(notes.bytes.size()),
                                             Digest_Bytes(notes.bytes.data(), int64_t(notes.bytes.size()))});
    nb::BeginRecord(loaded ? std::move(notes.bytes) : std::vector<uint8_t>{},
                    loaded ? notes.whole : std::string(), qm::SetNotebookPath_FileIO(base), true);
    if (!loaded && show) ClearNotebook_TermWindow();
    // Told in the set's notebook, where its notes go on.
    if (notes.whole.empty() && !notes.told.empty()) qm::WriteNoticeLine(notes.told);
  } else {
    Update_TermWindow();
    nb::LetGoOfFile(base.substr(0, base.rfind('/') + 1));
  }
  if (loaded) {
    const std::string name = FileName(notes.shown);
    SetTitle_TermWindow(name.c_str(), int(name.size()) - 1);
  } else {
    SetDefaultTitle_TermWindow();
  }
  return loaded || !notes.stored;
}

// Whether the notebook stored with the set can be read as DoLoadNotebook_65 reads it, without
// loading it into the window.
bool NotebookReads(const std::string& base, const DataFileHeader& header) {
  if (!Settings_Setup.NotebookAutoStore) return true;
  const SetNotes notes = FindSetNotes(base, header);
  return notes.read || !notes.stored;
}

}  // namespace

void LoadNotebook_FileIO() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (t == nullptr || !t->DataFile.IsOpen) return;
  DataFileHeader header{};
  if (t->FileKind >= 2 && !ReadHeader_DataFile(header, t->DataFile, false, false)) return;
  const std::string base = qm::SetBasePath_FileIO();
  // Switching the automatic store on during an experiment: when nothing was stored with the
  // data file yet, the notes already typed belong to it and are kept, not replaced by an
  // empty notebook.
  const bool bundled = t->FileKind == 3 && header.Items > 5;
  const qm::SetNotebookFile named = qm::RecordedNotebook_FileIO(base);
  const bool stored = bundled ? header.BundleItems[5].Length > 0
                              : !named.file.empty() && Exists(named.file);
  if (!stored && t->Writable && Settings_Setup.NotebookAutoStore) {
    const std::string txt = qm::SetNotebookPath_FileIO(base);
    qm::notebook::BeginRecord({}, "", txt, true);
    const std::string name = FileName(txt);
    SetTitle_TermWindow(name.c_str(), int(name.size()) - 1);
    return;
  }
  if (!DoLoadNotebook_65(base, header, false))
    AlertOK_FileIO("The notebook stored with the data file cannot be read.", true);
}

void FixTraceSolutions_FileIO() {
  TreeHandle& t = H();
  auto* root = static_cast<RootRecord*>(t.DataRoot);
  if (!root || (root->RepairFlags & 1)) return;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          trace->InternalSolution = sweep->OldIntSol;
          trace->ExternalSolution = sweep->OldExtSol;
        }
        sweep->OldIntSol = sweep->OldExtSol = 0;
      }
      void* amp = t.AmplTree ? GetSeries_AmplTree(series->AmplStateRef) : nullptr;
      for (int32_t i = 1; amp && i <= Entries_Tree(amp); ++i) {
        auto* state = static_cast<AmplStateRecord*>(Get_Tree(amp, i));
        if (state->AmplChar != 2) continue;
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          void* sweep = Get_Tree(series, w);
          for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
            auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
            if (trace->AmplIndex != i) continue;
            trace->InternalSolution = state->Value1;
            trace->ExternalSolution = state->Value2;
          }
        }
        state->AmplChar = 1;
        state->Value1 = state->Value2 = 0;
      }
    }
  }
  root->RepairFlags |= 1;
}

void ComputeYrange_FileIO() {
  TreeHandle& t = H();
  BufferHandle heap = Create_Buffer("YrangeBuf.OR", 2);
  if (!heap) {
    WriteAlertLine_TermIO("ComputeYrange - temp. storage failed.");
    return;
  }
  void* root = t.DataRoot;
  bool stop = false;
  for (int32_t g = 1; g <= Entries_Tree(root) && !stop; ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group) && !stop; ++s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = 1; w <= Entries_Tree(series) && !stop; ++w) {
        void* sweep = Get_Tree(series, w);
        void* stim = Get_Tree(t.StimRoot, static_cast<SweepRecord*>(sweep)->StimCount);
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          if (trace->AdcChannel == 0 && stim)
            trace->AdcChannel = GetSourceChannel_TreeTools(stim, trace);
          if (trace->ValidYrange || trace->DataPoints <= 0) continue;
          if (!LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false)) {
            stop = true;
            break;
          }
          DeallocateTrace_DataFile(trace);
        }
      }
    }
  }
  Delete_Buffer(heap);
}
