// A data file set whose stimulus, amplifier-state, solution, analysis-plot or marker tree, method
// list or notebook is damaged, in a file of its own or as an item of the bundle: it opens
// read-only with every sweep and its samples, the message names the damaged file and what is
// missing, nothing on the disk changes, and opening it for modification is refused with the
// reason and the advice to open it read-only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AmplTree.h"
#include "AmplifierLink.h"
#include "DataSetRig.h"
#include "FileSetLink.h"
#include "SolFile.h"
#include "SolutionTreeLink.h"
#include "TermWindow.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

enum class Harm { CutByOneByte, Emptied, RandomBytes, HugeChildCount };

const char* Name(Harm h) {
  switch (h) {
    case Harm::CutByOneByte: return "cut by one byte";
    case Harm::Emptied: return "emptied";
    case Harm::RandomBytes: return "random bytes";
    case Harm::HugeChildCount: return "child count 0x7FFFFFFF";
  }
  return "";
}

// A tree image with its root's child count set to 0x7FFFFFFF.
std::string WithHugeRootCount(std::string tree) {
  int32_t levels = 0, rootSize = 0;
  std::memcpy(&levels, tree.data() + 4, 4);
  std::memcpy(&rootSize, tree.data() + 8, 4);
  const size_t at = size_t(8 + 4 * levels + rootSize);
  const int32_t huge = 0x7FFFFFFF;
  if (at + 4 <= tree.size()) std::memcpy(tree.data() + at, &huge, 4);
  return tree;
}

std::string Harmed(const std::string& bytes, Harm h) {
  switch (h) {
    case Harm::CutByOneByte: return bytes.substr(0, bytes.size() - 1);
    case Harm::Emptied: return "";
    case Harm::RandomBytes: {
      std::mt19937 random(7);
      std::string out(bytes.size(), '\0');
      for (char& c : out) c = char(random());
      return out;
    }
    case Harm::HugeChildCount: return WithHugeRootCount(bytes);
  }
  return bytes;
}

class DamagedSideTreesTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    InitModule_TermWindow();
    Settings_Setup.NotebookAutoStore = true;
    Settings_Setup.SolBaseOn = true;
    InitAllModules_SolFile();
    qm::AmplifierData.useStateTree = [] { return true; };
  }
  void TearDown() override {
    DataSetRig::TearDown();
    Shutdown_SolFile();
    qm::ResetSolutionTreeLink();
    qm::ResetAmplifierData();
  }

  // Two series of three sweeps; each series has its stimulation, amplifier state and method
  // text. Three markers, one solution, one analysis plot and a notebook line go with them.
  void MakeSet(bool bundle) {
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    TreeHandle& t = Set();
    for (int s = 1; s <= 2; ++s) {
      void* stim = Create_Tree(t.StimTree, t.StimRoot);
      void* channel = Create_Tree(t.StimTree, stim);
      ASSERT_NE(Create_Tree(t.StimTree, channel), nullptr);
      ASSERT_TRUE(qm::plain_methods::Add(t.MethodList, s == 1 ? "method one" : "method two"));
      for (int w = 1; w <= 3; ++w) {
        SweepRecord* sweep = AcquireSweep(w == 1, 100, s * 10 + w);
        ASSERT_NE(sweep, nullptr);
        sweep->StimCount = s;
        if (w > 1) continue;
        auto* series = static_cast<SeriesRecord*>(GetParent_Tree(sweep));
        series->MethodIndex = s;
        auto* amp = static_cast<AmplSeriesRecord*>(Create_Tree(t.AmplTree, t.AmplRoot));
        amp->Key = series->SeriesCount;
        series->AmplStateRef = amp->Key;
        static_cast<AmplStateRecord*>(Create_Tree(t.AmplTree, amp))->Key = 1;
      }
    }
    for (double time : {1.0, 2.0, 3.0})
      static_cast<MarkerRecord*>(Create_Tree(t.MarkerTree, t.MarkerRoot))->Time = time;
    ASSERT_NE(Create_Tree(t.SolTree, t.SolRoot), nullptr);
    ASSERT_NE(Create_Tree(t.OnlinePlotTree, t.OnlinePlotRoot), nullptr);
    WriteLine_TermIO("bath: 140 mM NaCl");
    samples = AllSamples();
    ASSERT_EQ(samples.size(), 6u * 2 * 100);
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = true;
  }

  // The alert lines of the last opening that name `file` (and, in a bundle, the part).
  bool Named(const std::string& file, const std::string& part, const std::string& what) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(file) != std::string::npos &&
          (part.empty() || l.find(part) != std::string::npos) && l.find(what) != std::string::npos)
        return true;
    return false;
  }

  // Opens read-only and for modification; checks what the table promises.
  void Check(const std::string& what, const std::string& file, const std::string& part,
             const std::string& missing) {
    SCOPED_TRACE(what);
    const auto before = Folder();
    qm::ConsoleAlertLines().clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
    EXPECT_FALSE(Set().Writable);
    EXPECT_EQ(SweepCount(), 6);
    EXPECT_EQ(AllSamples(), samples);
    EXPECT_TRUE(Named(file, part, missing)) << qm::console_record::Text();
    EXPECT_TRUE(AnyLineHas("The file is opened read-only; nothing of it is changed."));
    CloseFiles_FileIO(true);
    EXPECT_EQ(Folder(), before);

    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
    EXPECT_TRUE(Named(file, part, missing)) << qm::console_record::Text();
    EXPECT_TRUE(AnyLineHas("The file cannot be opened for modification: storing it would "
                           "replace the parts that could not be read. It can be opened read-only"));
    CloseFiles_FileIO(true);
    EXPECT_EQ(Folder(), before);
  }

  std::vector<float> samples;
};

struct Part {
  const char* extension;
  int item;
  const char* missing;  // the words of the message that say what is missing
};
const Part kTrees[] = {{".pgf", 2, "stimulus"},      {".amp", 3, "amplifier states"},
                       {".sol", 4, "solutions"},     {".onl", 9, "analysis plots"},
                       {".mrk", 7, "markers"}};
const Harm kHarms[] = {Harm::CutByOneByte, Harm::Emptied, Harm::RandomBytes,
                       Harm::HugeChildCount};

TEST_F(DamagedSideTreesTest, ASeparateTreeFileDamagedOpensReadOnlyWithEverySweep) {
  int n = 0;
  for (const Part& p : kTrees)
    for (Harm h : kHarms) {
      Use("separate" + std::to_string(++n));
      MakeSet(false);
      const std::string path = base + p.extension;
      ASSERT_TRUE(Exists(path)) << p.extension;
      WriteFileBytes(path, Harmed(ReadFileBytes(path), h));
      Check(std::string(p.extension) + " " + Name(h),
            "\"separate" + std::to_string(n) + p.extension + "\"", "", p.missing);
    }
}

TEST_F(DamagedSideTreesTest, ADamagedBundleItemOpensReadOnlyWithEverySweep) {
  int n = 0;
  for (const Part& p : kTrees)
    for (Harm h : kHarms) {
      Use("bundle" + std::to_string(++n));
      MakeSet(true);
      const std::string dat = base + ".dat";
      std::string b = ReadFileBytes(dat);
      ASSERT_EQ(b.substr(0, 4), "DAT2");
      const size_t entry = size_t(64 + 16 * p.item);
      int32_t start = 0, length = 0;
      std::memcpy(&start, b.data() + entry, 4);
      std::memcpy(&length, b.data() + entry + 4, 4);
      ASSERT_GT(length, 0) << p.extension;
      // Within the bundle a cut or emptied tree is an item that claims fewer bytes.
      const std::string harmed = Harmed(b.substr(size_t(start), size_t(length)), h);
      if (h == Harm::RandomBytes || h == Harm::HugeChildCount)
        b.replace(size_t(start), harmed.size(), harmed);
      const int32_t claimed = int32_t(harmed.size());
      std::memcpy(b.data() + entry + 4, &claimed, 4);
      WriteFileBytes(dat, b);
      Check(std::string(p.extension) + " " + Name(h) + " in the bundle",
            "bundle" + std::to_string(n) + ".dat", p.extension, p.missing);
    }
}

// The method list and the notebook hold text: an emptied method list leaves the series without
// their method texts, and a bundle cut short ends inside its last item, the notebook.
TEST_F(DamagedSideTreesTest, AMethodListOrNotebookLostOpensReadOnlyWithEverySweep) {
  Use("methods");
  MakeSet(false);
  WriteFileBytes(base + ".mth", "");
  Check(".mth emptied", "\"methods.mth\"", "", "2 series are shown without their method text");

  Use("notebook");
  MakeSet(true);
  const std::string dat = ReadFileBytes(base + ".dat");
  int32_t start = 0, length = 0;
  std::memcpy(&start, dat.data() + 64 + 16 * 5, 4);
  std::memcpy(&length, dat.data() + 64 + 16 * 5 + 4, 4);
  ASSERT_GT(length, 0);
  ASSERT_EQ(size_t(start + length), dat.size()) << "the notebook is the bundle's last item";
  WriteFileBytes(base + ".dat", dat.substr(0, dat.size() - 1));
  Check(".dat cut by one byte", "\"notebook.dat (.txt)\"", "", "notebook lines");
}

// A user asked to modify a damaged set is told why not, and is asked nothing. The alert holds
// the reason and each damage whole, also where the two together pass a message line's 255
// characters (a long file name in a bundle).
TEST_F(DamagedSideTreesTest, AModifyOpenWithAlertsIsRefusedWithoutAQuestion) {
  for (bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundle" : "separate files");
    Use(bundle ? "Username_2026-12-15_001" : "cell");
    MakeSet(bundle);
    if (bundle) {
      const std::string dat = ReadFileBytes(base + ".dat");
      WriteFileBytes(base + ".dat", dat.substr(0, dat.size() - 1));
    } else {
      WriteFileBytes(base + ".mrk", "");
    }
    State_StimBase.ShowAlerts = true;
    qm::AlertsShown().clear();
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
    State_StimBase.ShowAlerts = false;
    ASSERT_EQ(qm::AlertsShown().size(), 1u) << qm::console_record::Text();
    const std::string& said = qm::AlertsShown()[0];
    EXPECT_NE(said.find(bundle ? "\"Username_2026-12-15_001.dat (" : "\"cell.mrk\" cannot be read"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("It can be opened read-only"), std::string::npos) << said;
    ASSERT_FALSE(qm::ConsoleAlertLines().empty());
    for (const std::string& line : qm::ConsoleAlertLines())
      EXPECT_NE(said.find(line), std::string::npos) << "not whole in the alert: " << line;
    CloseFiles_FileIO(true);
  }
}

}  // namespace
