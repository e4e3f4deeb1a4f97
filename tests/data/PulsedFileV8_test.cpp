/*
 * Checks that "pul" file records of the older generation convert to their memory form and back,
 * first on hand-built byte images and then through a whole tree stored to disk and loaded again.
 * The version in the last root converted decides the layout in which later group, series and sweep
 * records are read, so the single-record tests convert a root before anything else. Conversion
 * works in place: the caller hands over a buffer already large enough for the memory record and
 * then looks at it through the record struct. Refusals and version questions are observed through
 * the scripted alerts and the console lines, which outlive a single call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "PulsedFile.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TreeFiles.h"

namespace {

// A file record image written by a processor of either byte order.
class Image {
 public:
  Image(int32_t size, bool bigEndian) : bytes_(size_t(size), 0), big_(bigEndian) {}
  // Copies the value's bytes in host order, or reversed for a big-endian image, which presumes a
  // little-endian host: 0x0018 becomes 18 00, or 00 18 when big. Writing byte by byte lets a field
  // start at an unaligned offset such as 130. The caller keeps the whole value inside the image.
  template <class T> void Put(int32_t at, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
      bytes_[size_t(at) + i] = big_ ? b[sizeof(T) - 1 - i] : b[i];
  }
  // Copies no terminator; the string ends because the image starts out filled with zeros.
  void Text(int32_t at, const char* s) { std::memcpy(&bytes_[size_t(at)], s, std::strlen(s)); }
  // The record as the tree store hands it to the converter: the file bytes, room for the rest.
  std::vector<uint8_t> Record(int32_t ramSize) const {
    // The converter widens the record where it lies, so the buffer takes the larger of the two
    // sizes: a 216-byte sweep gets 220 bytes, the last four zero.
    std::vector<uint8_t> r(std::max<size_t>(size_t(ramSize), bytes_.size()), 0);
    std::memcpy(r.data(), bytes_.data(), bytes_.size());
    return r;
  }

 private:
  std::vector<uint8_t> bytes_;
  bool big_;
};

class PulsedFileV8Test : public ::testing::Test {
 protected:
  // The alert script and the console lines are shared by the whole process, so they are emptied
  // here to keep one test's questions out of the next one's checks.
  void SetUp() override {
    InitModule_Buffer();
    InitModule_PulsedFile();
    InitModule_PulsedV8();
    InitModule_PulsedFileV8();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
  }
  // Reads a root of the version so that later records are read in its layout.
  bool ReadRoot(int16_t version, bool big = false) {
    // Only the version is set; the other fields stay zero. The result is the converter's verdict,
    // false when the version is refused.
    Image root(438, big);
    root.Put<int16_t>(0, version);
    std::vector<uint8_t> r = root.Record(440);
    return FileToRam_PulsedFileV8(r.data(), 0, 438, big);
  }
  // The writing and the reading tree are both defined here, so they agree on record sizes and
  // converters at each of the four levels.
  static TreePtr Define() {
    return Define_Tree("OldPulsedBuf.OR", 4, RamSizes_PulsedV8, FileSizes_PulsedFileV8,
                       FileToRam_PulsedFileV8, RamToFile_PulsedFileV8, RecordInit_PulsedFile);
  }
  qm::test::TempDir dir;
};

TEST_F(PulsedFileV8Test, RecordSizes) {
  // Indexed by level: root, group, series, sweep. The series grows most in memory, by 304 bytes;
  // the others grow by 2, 2 and 4.
  const int32_t file[] = {438, 106, 440, 216}, ram[] = {440, 108, 744, 220};
  for (int l = 0; l < Levels_PulsedV8; ++l) {
    EXPECT_EQ(FileSizes_PulsedFileV8[l], file[l]);
    EXPECT_EQ(RamSizes_PulsedV8[l], ram[l]);
  }
}

// A sweep written on a processor of the other byte order reads to the same values.
TEST_F(PulsedFileV8Test, SweepOfEitherByteOrder) {
  for (bool big : {false, true}) {
    ASSERT_TRUE(ReadRoot(8, big));
    Image w(216, big);
    w.Put<int32_t>(8, 3);
    w.Put<int32_t>(12, 7);
    w.Put<uint8_t>(20, 1);
    w.Text(22, "leaky");
    w.Put<int32_t>(36, 1000);
    w.Put<int32_t>(40, 4000);
    w.Put<double>(48, 2.5e-3);
    w.Put<int32_t>(120, 1000);
    w.Put<uint16_t>(128, 0x0018);
    w.Put<int32_t>(130, 50);
    w.Put<uint8_t>(174, 2);
    w.Put<double>(208, -7.25);
    std::vector<uint8_t> r = w.Record(220);
    ASSERT_TRUE(FileToRam_PulsedFileV8(r.data(), 3, 216, big));
    const auto& s = *reinterpret_cast<const V8SweepRecord*>(r.data());
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    EXPECT_EQ(s.StimIndex, 3);
    EXPECT_EQ(s.SweepNumber, 7);
    EXPECT_TRUE(s.LeakStored);
    // Only byte 20 was set; byte 21, the flag for the second trace, must not pick up its
    // neighbour's value.
    EXPECT_FALSE(s.SecondStored);
    EXPECT_STREQ(s.Label, "leaky");
    EXPECT_EQ(s.DataPoints, 1000);
    EXPECT_EQ(s.DataOffset, 4000);
    EXPECT_EQ(s.DataFactor, 2.5e-3);
    EXPECT_EQ(s.PointsPerTrace, 1000);
    EXPECT_EQ(s.Flags, 0x0018);
    EXPECT_EQ(s.PhotometryCount, 50);
    EXPECT_EQ(s.DataFormat, 2);
    // The cast hands the macro a temporary double, so no reference is bound to the field itself.
    EXPECT_EQ(double(s.UserParam2), -7.25);
  }
}

TEST_F(PulsedFileV8Test, RootVersionQuestions) {
  struct Case {
    int16_t version;
    bool loads;  // unanswered: the question's default button
    // Null means that the version must load without any question.
    const char* question;
  } cases[] = {
      {8, true, nullptr},
      {7, true, nullptr},
      {6, true, "This is an older \"pul\"-file version (v6).\nLoad anyway?"},
      {9, false, "This is an unknown \"pul\"-file version (v9).\nLoad anyway?"},
      {0, false, "This is an unknown \"pul\"-file version (v0).\nLoad anyway?"},
      {3, false, "This is a too old \"pul\"-file version (v3).\nLoad anyway?"},
  };
  for (const Case& c : cases) {
    // All cases run within one test, so the record is emptied each time for the count of one alert
    // to hold.
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    EXPECT_EQ(ReadRoot(c.version), c.loads) << c.version;
    if (c.question) {
      ASSERT_EQ(qm::AlertsShown().size(), 1u) << c.version;
      EXPECT_EQ(qm::AlertsShown()[0], c.question);
    } else {
      EXPECT_TRUE(qm::AlertsShown().empty()) << c.version;
    }
    if (!c.loads) {
      ASSERT_FALSE(qm::ConsoleAlertLines().empty());
      EXPECT_EQ(qm::ConsoleAlertLines().back(), "User cancelled loading wrong version !");
    }
  }
  // Answering Yes loads even an unknown version.
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(ReadRoot(9));
}

TEST_F(PulsedFileV8Test, VersionsFiveAndSixKeepTheirOwnLayout) {
  // Version 6 raises a question, but its default button loads the file, so no answer needs
  // scripting.
  ASSERT_TRUE(ReadRoot(6));
  Image s(440, false);
  s.Put<double>(0, 100.0);
  s.Put<double>(32, -0.07);  // holding
  s.Put<uint8_t>(80, 3);
  s.Text(98, "old comment");
  s.Put<int16_t>(282, -2);
  s.Put<int16_t>(284, 5);
  s.Put<double>(64, 1.0e9);  // seal resistance in the old layout, pipette pressure in the new
  std::vector<uint8_t> r = s.Record(744);
  ASSERT_TRUE(FileToRam_PulsedFileV8(r.data(), 2, 440, false));
  const auto& series = *reinterpret_cast<const V8SeriesRecord*>(r.data());
  EXPECT_EQ(series.SeriesTime, 100.0);
  EXPECT_EQ(series.Holding, -0.07);
  EXPECT_EQ(series.SealResistance, 1.0e9);
  EXPECT_EQ(series.RecordingMode, 3);
  EXPECT_STREQ(series.Comment, "old comment");
  EXPECT_EQ(series.InternalSolution, -2);
  EXPECT_EQ(series.ExternalSolution, 5);
  // The image holds no unit texts, so "A" and "V" can only come from the converter.
  EXPECT_STREQ(series.YUnit, "A");
  EXPECT_STREQ(series.YUnit2, "V");
  EXPECT_EQ(series.UserValue1, 0.0);
  EXPECT_EQ(series.UserName1[0], 0);

  // A group of version 6: experiment 1, no group value.
  Image g(106, false);
  // Nonzero values are planted here so that the expected 1 and 0.0 show the converter setting its
  // own values instead of passing on file bytes.
  g.Put<int32_t>(94, 12);
  g.Put<double>(98, 4.0);
  std::vector<uint8_t> gr = g.Record(108);
  ASSERT_TRUE(FileToRam_PulsedFileV8(gr.data(), 1, 106, false));
  EXPECT_EQ(reinterpret_cast<const V8GroupRecord*>(gr.data())->ExperimentNumber, 1);
  EXPECT_EQ(double(reinterpret_cast<const V8GroupRecord*>(gr.data())->GroupValue), 0.0);

  // A sweep of version 5 never has a second trace; its trace length is its point count.
  qm::ScriptChoiceAnswer(1);
  // From here on records are read in the layout of version 5 instead of 6. The answer is scripted
  // beforehand, so loading does not hang on a default button.
  ASSERT_TRUE(ReadRoot(5));
  Image w(216, false);
  // In version 8 this byte marks a second trace; here it must be ignored.
  w.Put<uint8_t>(21, 1);
  w.Put<int32_t>(36, 500);
  w.Put<double>(48, 3.0);
  w.Put<int32_t>(120, 77);  // not read in this layout
  std::vector<uint8_t> wr = w.Record(220);
  ASSERT_TRUE(FileToRam_PulsedFileV8(wr.data(), 3, 216, false));
  const auto& sweep = *reinterpret_cast<const V8SweepRecord*>(wr.data());
  EXPECT_FALSE(sweep.SecondStored);
  EXPECT_EQ(sweep.PointsPerTrace, 500);
  // The 3.0 stored at offset 48, which version 8 reads as DataFactor, ends up in this field.
  EXPECT_EQ(sweep.LReal158, 3.0);
}

// A tree written by this program is a version-8 file with the flag bits the old generation
// expects, and reads back to the same records.
TEST_F(PulsedFileV8Test, WrittenTreeReadsBack) {
  TreePtr tree = Define();
  ASSERT_NE(tree, nullptr);
  // A null parent makes the root; each further record is hung below the one before, giving one
  // record per level.
  auto* root = static_cast<V8RootRecord*>(Create_Tree(tree, nullptr));
  std::strcpy(root->RootText, "exported");
  auto* group = static_cast<V8GroupRecord*>(Create_Tree(tree, root));
  group->ExperimentNumber = 4;
  auto* series = static_cast<V8SeriesRecord*>(Create_Tree(tree, group));
  series->Holding = -0.06;
  std::strcpy(series->YUnit, "A");
  std::strcpy(series->UserUnit1, "m");
  // The records' reals lie on 4-byte boundaries: an element of a real array is copied, never
  // reached through a double pointer.
  const double lockIn = 9.5;
  std::memcpy(series->LockInValues + 4, &lockIn, sizeof lockIn);
  auto* sweep = static_cast<V8SweepRecord*>(Create_Tree(tree, series));
  sweep->DataOffset = 6000;
  sweep->Timer = 12.5;
  const std::string path = dir.file("exp.pul");
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true), 0);
  EXPECT_EQ(PresentVersion_PulsedFileV8(), 8);
  // The record pointers above belong to this tree and are not used after this point.
  Shutdown_Tree(tree);

  TreePtr other = Define();
  int32_t levels = 0, sizes[4];
  void* loaded = nullptr;
  ASSERT_EQ(Load_TreeFiles(path.c_str(), int(path.size()), nullptr, other, levels, sizes, 4,
                           loaded),
            0);
  EXPECT_EQ(levels, 4);
  // The size reported is that of the series in the file, not its 744 bytes in memory.
  EXPECT_EQ(sizes[2], 440);
  const auto* r = static_cast<V8RootRecord*>(loaded);
  // The test never sets the version, so the 8 comes from creating or storing the tree.
  EXPECT_EQ(r->Version, 8);
  EXPECT_STREQ(r->RootText, "exported");
  // Children are counted from 1, so this is the group created above.
  const auto* g = static_cast<V8GroupRecord*>(Get_Tree(loaded, 1));
  EXPECT_EQ(g->ExperimentNumber, 4);
  const auto* s = static_cast<V8SeriesRecord*>(Get_Tree(const_cast<V8GroupRecord*>(g), 1));
  EXPECT_EQ(s->Holding, -0.06);
  EXPECT_STREQ(s->YUnit, "A");
  EXPECT_STREQ(s->UserUnit1, "m");
  double lockInRead = 0;
  std::memcpy(&lockInRead, s->LockInValues + 4, sizeof lockInRead);
  EXPECT_EQ(lockInRead, 9.5);
  for (uint8_t b : s->AmplState) ASSERT_EQ(b, 0);
  const auto* w = static_cast<V8SweepRecord*>(Get_Tree(const_cast<V8SeriesRecord*>(s), 1));
  // Bits 0 and 3 must be set although the test never touched Flags; the mask leaves the other bits
  // open.
  EXPECT_EQ(w->Flags & 0x0009, 0x0009);
  EXPECT_EQ(w->DataOffset, 6000);
  EXPECT_EQ(double(w->Timer), 12.5);
  Shutdown_Tree(other);
}

TEST_F(PulsedFileV8Test, IllegalLevelIsRefused) {
  // As large as the biggest memory record. The levels tried, 4 and -1, lie just outside the valid
  // 0 to 3.
  std::vector<uint8_t> r(744, 0);
  EXPECT_FALSE(FileToRam_PulsedFileV8(r.data(), 4, 0, false));
  void* address = nullptr;
  EXPECT_FALSE(RamToFile_PulsedFileV8(r.data(), -1, address));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Fatal error: Illegal PulsedV8.Tree level!");
}

}  // namespace
