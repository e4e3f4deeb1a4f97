// The trees an unfinished store leaves beside a set under their ready names (".pu1" ...) are put
// in place at the next opening only when they are that set's: another set's data tree under the
// ready name, as a crash of an earlier set of the same name leaves it, never takes the place of
// the set's own and is never deleted; it keeps its bytes under a name of its own, and the user
// is told where.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "DataSetRig.h"
#include "FileIO.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class ReadyTreeAgreementTest : public qm::test::DataSetRig {
 protected:
  // A closed set `name` of sweeps with the samples of `seeds`, each seed below 10 in the first
  // series; bundled or in separate files.
  void MakeSet(const std::string& name, std::initializer_list<int> seeds, bool bundle) {
    Use(name);
    Settings_Setup.UseBundle = false;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    bool first = true;
    for (int seed : seeds) {
      AcquireSweep(first || seed == 13, 200, seed);
      first = false;
    }
    Settings_Setup.UseBundle = bundle;
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = false;
  }
  // The open set shows exactly the sweeps of `seeds`, each with its own samples.
  void ExpectSweeps(std::initializer_list<int> seeds) {
    std::vector<float> expected;
    for (int seed : seeds)
      for (int k = 0; k < 2; ++k)
        for (int32_t i = 0; i < 200; ++i) expected.push_back(Sample(seed, k, i));
    EXPECT_TRUE(AllSamples() == expected) << SweepCount() << " sweeps shown";
  }
};

TEST_F(ReadyTreeAgreementTest, AnotherSetsReadyDataTreeIsKeptAsideAndNeverPutInPlace) {
  int n = 0;
  for (bool bundle : {false, true})
    for (int8_t mode : {5, 4}) {
      SCOPED_TRACE(testing::Message() << (bundle ? "bundle" : "separate") << " mode " << int(mode));
      const std::string e = "e" + std::to_string(++n), d = "d" + std::to_string(n);
      MakeSet(e, {11, 12, 13}, false);
      MakeSet(d, {1, 2, 3}, bundle);
      const std::string other = ReadFileBytes(dir.file(e + ".pul"));
      WriteFileBytes(dir.file(d + ".pu1"), other);
      const auto before = Folder();
      Use(d);
      qm::console_record::Clear();
      qm::ConsoleAlertLines().clear();
      ASSERT_TRUE(OpenFiles_FileIO(true, false, mode, true)) << qm::console_record::Text();
      ExpectSweeps({1, 2, 3});
      if (mode == 5) {
        // A set only read is read as it stands: the other tree keeps its name, nothing changes.
        EXPECT_TRUE(Folder() == before);
        CloseFiles_FileIO(true);
        EXPECT_TRUE(Folder() == before);
        continue;
      }
      EXPECT_TRUE(AnyLineHas("\"" + d + ".pu1\", left by an unfinished store, is not put in "
                             "place: it is the data tree of another set (begun at another "
                             "time). It is kept as \"" + d + "-kept-1.pu1\"; the set's own "
                             "files are left as they are."))
          << qm::console_record::Text();
      EXPECT_FALSE(AnyLineHas("was completed")) << qm::console_record::Text();
      EXPECT_FALSE(Exists(dir.file(d + ".pu1")));
      EXPECT_TRUE(ReadFileBytes(dir.file(d + "-kept-1.pu1")) == other);
      // The set takes a sweep and stores its trees whole: the kept tree stays as it is.
      AcquireSweep(false, 200, 4);
      CloseFiles_FileIO(true);
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
      ExpectSweeps({1, 2, 3, 4});
      EXPECT_TRUE(ReadFileBytes(dir.file(d + "-kept-1.pu1")) == other);
      CloseFiles_FileIO(false);
    }
}

// A store of the set's own stopped after it wrote its trees under their ready names (the data
// tree last) and before they took their names: a set only read shows what that store stored,
// and changes no file; the next opening for modification puts the trees in place.
TEST_F(ReadyTreeAgreementTest, AnUnfinishedStoreIsReadAsItLeftTheSetAndFinishedOnlyForModification) {
  MakeSet("d", {1, 2, 3}, false);
  const auto stored = Folder();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  AcquireSweep(false, 200, 4);
  CloseFiles_FileIO(true);
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles) {
    const std::string name = "d" + std::string(row.extension);
    if (!Exists(dir.file(name))) continue;
    ASSERT_EQ(std::rename(dir.file(name).c_str(), qm::ReadyTreePath(base, row.extension).c_str()), 0);
    if (stored.count(name)) WriteFileBytes(dir.file(name), stored.at(name));
  }
  const auto before = Folder();
  qm::console_record::Clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  ExpectSweeps({1, 2, 3, 4});
  EXPECT_TRUE(AnyLineHas("are read as an unfinished store left them")) << qm::console_record::Text();
  CloseFiles_FileIO(true);
  EXPECT_TRUE(Folder() == before);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  ExpectSweeps({1, 2, 3, 4});
  EXPECT_FALSE(Exists(qm::ReadyTreePath(base, ".pul")));
  CloseFiles_FileIO(true);
}

}  // namespace
