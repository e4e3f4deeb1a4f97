// The sequence editor's fields as a partner sets them through the batch channel: a value that is
// no number of the field (a word, NaN or infinity, nothing, a number with more behind it) is
// refused with the text and the field, and the sequence keeps what it held; what Get answers,
// written back in quotes, is the number the field shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchPeer.h"
#include "MacrosTools.h"
#include "PgfEditorRig.h"
#include "TSComm.h"
#include "TempDir.h"

namespace {

class SequenceFieldsBySetTest : public qm::test::PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    Start({"Test"});
    // Three segments: the fields of the second one are set.
    StimChannelRecord* channel = Chan(Seq(1), 1);
    for (int32_t i = 0; i < 2; ++i) {
      auto* segment = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, channel));
      ASSERT_NE(segment, nullptr);
      FillDefaultStimSegment_PgfPool(Seq(1), segment);
    }
    Segment(2)->Voltage = -0.02;
    Segment(2)->Duration = 0.01;
    UpdateEverything_PgfBase(false);
    InitModule_MacrosTools();
    InitModules_TSComm();
    ASSERT_TRUE(peer_.Start(batch_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    InitModules_TSComm();
    PgfEditorTest::TearDown();
  }
  static StimSegmentRecord* Segment(int32_t i) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Chan(Seq(1), 1), i));
  }
  // What Get answers of the item, without its head.
  std::string Shown(const std::string& item) {
    const std::string reply = peer_.One("Get P " + item);
    const std::string head = "Reply_Get " + item + " ";
    EXPECT_EQ(reply.rfind(head, 0), 0u) << reply;
    return reply.substr(std::min(head.size(), reply.size()));
  }

  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
};

TEST_F(SequenceFieldsBySetTest, AValueThatIsNoNumberIsRefusedAndTheSequenceKeepsItsValue) {
  StimulationRecord* s = Seq(1);
  StimChannelRecord* c = Chan(s, 1);
  struct Field {
    const char* item;
    double* value;
  };
  const Field fields[] = {{"Vmemb", &c->Holding},
                          {"Dur2", &Segment(2)->Duration},
                          {"Ampl2", &Segment(2)->Voltage},
                          {"SweepInt", &s->SweepInterval}};
  for (const Field& f : fields) {
    const double before = *f.value;
    const std::string item = "Reply_Set failed: the item \"" + std::string(f.item) +
                             "\" of the window \"P\" takes a number, ";
    for (const char* word : {"abc", "nan", "inf", "\"\"", "1.2.3", "0.1abc", "--1", "1e-400"}) {
      const std::string w(word);
      EXPECT_EQ(peer_.One("Set P " + std::string(f.item) + " " + w),
                item + "not " + (w[0] == '"' ? w : "\"" + w + "\"") + ": nothing set")
          << f.item << " " << word;
      EXPECT_EQ(*f.value, before) << f.item << " " << word;
    }
    EXPECT_EQ(peer_.One("Set P " + std::string(f.item)),
              item + "and the line gives none: nothing set");
    EXPECT_EQ(*f.value, before) << f.item;
    // What Get answers, written back in quotes, leaves the value as the field shows it.
    const std::string shown = Shown(f.item);
    EXPECT_EQ(peer_.One("Set P " + std::string(f.item) + " \"" + shown + "\""), "")
        << f.item << " " << shown;
    EXPECT_EQ(Shown(f.item), shown) << f.item;
  }
  // A number with an SI prefix in quotes is that number.
  EXPECT_EQ(peer_.One("Set P Dur2 \"5.0m\""), "");
  EXPECT_DOUBLE_EQ(Segment(2)->Duration, 0.005);
  EXPECT_EQ(peer_.One("Set P SweepInt '250m'"), "");
  EXPECT_DOUBLE_EQ(s->SweepInterval, 0.25);

  // A list of the segment takes an entry; nothing is no entry.
  const uint8_t segmentClass = uint8_t(Segment(2)->Class);
  EXPECT_EQ(peer_.One("Set P Class2"),
            "Reply_Set failed: the list \"Class2\" of the window \"P\" takes an entry (its text or "
            "its number), and the line gives none: nothing chosen");
  const std::string nan = peer_.One("Set P Class2 nan");
  EXPECT_EQ(nan.rfind("Reply_Set failed: the list \"Class2\" of the window \"P\" has no entry "
                      "\"nan\"",
                      0),
            0u)
      << nan;
  EXPECT_EQ(uint8_t(Segment(2)->Class), segmentClass);
}

}  // namespace
