/*
 * Exercises the protocol pool at event level: inserting events with their companion events, giving
 * them nesting levels, removing whole blocks, counting, and switching between protocols. The calls
 * work on globals (the pool root, the current protocol, the current, first and last event
 * indexes), so the fixture resets them around each test. Most tests make a protocol first, insert
 * through Add and then compare the kind and level pairs from Events with the expected list.
 * Prompts are answered from queued or scripted replies, which must be set before the call that
 * asks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "MacEnv.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace pf = qm::platform;
namespace K = qm::ProtKind;

namespace {

using KindLevel = std::pair<int, int>;

class ProtPoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    pf::ResetResponder();
    qm::ResetAlertScript();
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    // The open flag is a global that a test may set, and it would otherwise carry over into the
    // next test.
    Dialog_ProtDialog.Open = false;
    pf::ResetResponder();
    qm::ResetAlertScript();
    InitModule_Buffer();
  }

  // Event indexes count from 0 while the children in the tree count from 1, hence the added 1. An
  // index past the last event gives nullptr, which Events uses as its stop.
  static ProtocolEventRecord* Event(int32_t index) {
    return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, index + 1));
  }
  static std::vector<KindLevel> Events() {
    std::vector<KindLevel> v;
    for (int32_t i = 0; Event(i) != nullptr; ++i)
      v.emplace_back(Event(i)->Kind, Event(i)->Level);
    return v;
  }
  // Inserts with companions into an existing protocol; returns the events made.
  static int32_t Add(ProtocolEventKind kind, int32_t index) {
    // Starting from -1 makes a call that never sets the count show up as a wrong result.
    int32_t count = -1;
    EXPECT_TRUE(AllocateEvent_ProtProcs(kind, index, count)) << int(kind) << " at " << index;
    return count;
  }
};

// With no pool at all, one insertion has to build the root, a protocol and the loop that a Sweep
// needs. The count of 3 covers REPEAT, the Sweep and END_REPEAT, not the protocol.
TEST_F(ProtPoolTest, SweepIntoNoProtocolMakesNamedProtocolWithRepeatAround) {
  pf::ScriptedAnswer ok = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  ok.texts = {{4, "IV curve"}};
  pf::QueueAnswer(ok);
  int32_t count = -1;
  ASSERT_TRUE(AllocateEvent_ProtProcs(K::Sweep, 0, count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Repeat, 0}, {K::Sweep, 1}, {K::EndRepeat, 1}}));
  EXPECT_EQ(Event(0)->Params.Repeat.RepeatMode, 2);
  EXPECT_STREQ(Event(0)->KindName, "REPEAT");
  EXPECT_STREQ(Event(2)->KindName, "END_REPEAT");
  EXPECT_STREQ(Protocol_ProtBase->Name, "IV curve");
  // The prompt offered the default name.
  ASSERT_FALSE(pf::Transcript().empty());
  // Taking the last transcript entry also shows that no other prompt followed the one for the
  // name.
  const pf::TranscriptEntry& prompt = pf::Transcript().back();
  EXPECT_EQ(prompt.texts.at(0), "Name of new Protocol:");
  EXPECT_EQ(prompt.texts.at(1), "Prot-1");
  // The pool is new and unsaved.
  ASSERT_NE(ProtocolRoot_ProtBase, nullptr);
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);
  EXPECT_EQ(ProtocolRoot_ProtBase->Version, VersionNumber_ProtTree);
  // The last event is a zero-based index, so three events give 2.
  EXPECT_EQ(LastEvent_ProtBase, 2);
}

TEST_F(ProtPoolTest, CancelledNameKeepsTheNewProtocolEmptyUnderItsDefaultName) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs()); // a first protocol exists already
  // Leaves the pool with one protocol but none current, so the insertion has to make a second one,
  // and its default name becomes Prot-2.
  SwitchProtocol_ProtProcs(nullptr);
  qm::ScriptChoiceAnswer(2);
  int32_t count = -1;
  // A false result does not mean that nothing changed: the event is missing, but the new protocol
  // stays in the pool and is current.
  EXPECT_FALSE(AllocateEvent_ProtProcs(K::Wait, 0, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Entries_Tree(ProtocolRoot_ProtBase), 2);
  ASSERT_NE(Protocol_ProtBase, nullptr);
  EXPECT_STREQ(Protocol_ProtBase->Name, "Prot-2");
  EXPECT_EQ(Entries_Tree(Protocol_ProtBase), 0);
}

TEST_F(ProtPoolTest, NewEventTakesItsLevelFromThePredecessor) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  // An END event carries the level of the block's body, one more than its opener. What follows an
  // END therefore goes one level back, and what follows an opener goes one deeper.
  EXPECT_EQ(Add(K::Repeat, 0), 2);     // REPEAT 0, END_REPEAT 1
  EXPECT_EQ(Add(K::Repeat, 1), 2);     // nested: REPEAT 1, END_REPEAT 2
  EXPECT_EQ(Add(K::Beep, 3), 1);       // after the inner END_REPEAT (2): 1
  EXPECT_EQ(Add(K::Beep, 5), 1);       // after the outer END_REPEAT (1): 0
  EXPECT_EQ(Add(K::If, 6), 2);         // IF 0, END_IF 1
  EXPECT_EQ(Add(K::Annotation, 7), 1); // after the IF: 1
  EXPECT_EQ(Add(K::Elsif, 8), 1);      // after the annotation: its level
  EXPECT_EQ(Add(K::Beep, 9), 1);       // after an ELSIF: the same
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Repeat, 0},
                                              {K::Repeat, 1},
                                              {K::EndRepeat, 2},
                                              {K::Beep, 1},
                                              {K::EndRepeat, 1},
                                              {K::Beep, 0},
                                              {K::If, 0},
                                              {K::Annotation, 1},
                                              {K::Elsif, 1},
                                              {K::Beep, 1},
                                              {K::EndIf, 1}}));
  // A Sweep inside a block: its REPEAT at the block's level, the Sweep one deeper.
  EXPECT_EQ(Add(K::Sweep, 10), 3);
  // The Sweep went in at index 10, before the END_IF, so its three events fill 10 to 12 and the
  // END_IF moves to 13, outside this slice.
  const std::vector<KindLevel> all = Events();
  EXPECT_EQ(std::vector<KindLevel>(all.begin() + 10, all.begin() + 13),
            (std::vector<KindLevel>{{K::Repeat, 1}, {K::Sweep, 2}, {K::EndRepeat, 2}}));
}

TEST_F(ProtPoolTest, RemovingABlockTakesBodyNestedBlocksAndItsEndOnly) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Add(K::Repeat, 0); // REPEAT, END_REPEAT
  Add(K::Series, 1); // the loop's body
  Add(K::If, 2);     // a nested IF block
  Add(K::Else, 3);
  Add(K::Beep, 4);
  // An annotation answers false to the level tests, so a removal that looked for the block's end
  // with those tests alone would run past it and take it too.
  Add(K::Annotation, 7); // right after END_REPEAT
  Add(K::Wait, 8);
  ASSERT_EQ(Events(), (std::vector<KindLevel>{{K::Repeat, 0},
                                              {K::Series, 1},
                                              {K::If, 1},
                                              {K::Else, 2},
                                              {K::Beep, 2},
                                              {K::EndIf, 2},
                                              {K::EndRepeat, 1},
                                              {K::Annotation, 0},
                                              {K::Wait, 0}}));
  // Index 8 is the WAIT, last of nine events. Once indexes 0 to 6 are gone the WAIT stands at 1,
  // and the current index must follow or it would point past the end.
  CurrentEvent_ProtBase = 8;
  int32_t count = -1;
  DeallocateEvent_118(0, count);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Annotation, 0}, {K::Wait, 0}}));
  EXPECT_EQ(LastEvent_ProtBase, 1);
  EXPECT_EQ(CurrentEvent_ProtBase, 1);

  DeallocateEvent_118(5, count); // no such event
  EXPECT_EQ(count, 0);
  DeallocateEvent_118(1, count); // a plain event goes alone
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Annotation, 0}}));
}

TEST_F(ProtPoolTest, EventCountsGiveLastEventAndCapacity) {
  // An empty protocol reports last event 0, the same as a protocol with one event, so this value
  // cannot tell the two apart.
  GetMaxEvents_ProtProcs(); // no protocol at all
  EXPECT_EQ(LastEvent_ProtBase, 0);
  EXPECT_EQ(MaxEvents_ProtBase, 20);
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  EXPECT_EQ(LastEvent_ProtBase, 0);
  EXPECT_EQ(MaxEvents_ProtBase, 20);
  int32_t count = 0;
  for (int32_t i = 0; i < 20; ++i)
    ASSERT_TRUE(AllocateSingleEvent_ProtProcs(K::Beep, i, count));
  // The single insertion adds to the count it is given, so twenty calls from 0 give 20.
  // AllocateEvent_ProtProcs starts afresh: the Sweep test passes -1 and gets 3.
  EXPECT_EQ(count, 20);
  GetMaxEvents_ProtProcs();
  EXPECT_EQ(LastEvent_ProtBase, 19);
  EXPECT_EQ(MaxEvents_ProtBase, 20); // 20 events still fit the 20 slots
  ASSERT_TRUE(AllocateEvent_ProtProcs(K::Beep, 20, count));
  EXPECT_EQ(LastEvent_ProtBase, 20);
  // Capacity is the larger of 20 and the number of events; the 21st event raises it to 21 without
  // a separate call to GetMaxEvents_ProtProcs.
  EXPECT_EQ(MaxEvents_ProtBase, 21);
}

TEST_F(ProtPoolTest, InvalidKindOrIndexInsertsNothing) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  int32_t count = -1;
  EXPECT_FALSE(AllocateEvent_ProtProcs(K::Invalid, 0, count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(AllocateEvent_ProtProcs(K::Beep, -1, count));
  // An index equal to the number of events appends, so 0 is the one valid index in this empty
  // protocol.
  EXPECT_FALSE(AllocateEvent_ProtProcs(K::Beep, 1, count)); // beyond the end
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Entries_Tree(Protocol_ProtBase), 0);
}

TEST_F(ProtPoolTest, SwitchingProtocolsKeepsThePositionWithinRange) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  ProtocolRecord* small = Protocol_ProtBase;
  std::strcpy(small->Name, "Small");
  Add(K::Beep, 0);
  Add(K::Beep, 1);
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  ProtocolRecord* big = Protocol_ProtBase;
  for (int32_t i = 0; i < 6; ++i)
    Add(K::Beep, i);

  // Index 4 is valid among the six events of the big protocol but lies beyond the two of the small
  // one.
  CurrentEvent_ProtBase = 4;
  FirstEvent_ProtBase = 3;
  Event_ProtBase = Event(4);
  Dialog_ProtDialog.Open = true;
  SwitchProtocol_ProtProcs(small);
  EXPECT_EQ(CurrentEvent_ProtBase, 1); // lowered to the last event
  EXPECT_EQ(FirstEvent_ProtBase, 3);
  // The pointer referred to an event of the protocol just left, so it must not survive the switch.
  EXPECT_EQ(Event_ProtBase, nullptr);
  EXPECT_STREQ(qm::ShownProtocolName(), "Small");

  // Index 1 fits in both protocols, so switching to the larger one leaves it alone.
  CurrentEvent_ProtBase = 1;
  SwitchProtocol_ProtProcs(big);
  EXPECT_EQ(CurrentEvent_ProtBase, 1);
  SwitchProtocol_ProtProcs(nullptr);
  EXPECT_EQ(CurrentEvent_ProtBase, 0);
  EXPECT_STREQ(qm::ShownProtocolName(), "");
}

TEST_F(ProtPoolTest, LevelTestsPassOverAnnotations) {
  ProtocolEventRecord e{};
  e.Kind = K::Beep;
  e.Level = 2;
  EXPECT_TRUE(IsLowerLevel_ProtProcs(&e, 3));
  EXPECT_FALSE(IsLowerLevel_ProtProcs(&e, 2));
  EXPECT_TRUE(IsLowerOrEqualLevel_ProtProcs(&e, 2));
  EXPECT_TRUE(IsEqualLevel_ProtProcs(&e, 2));
  EXPECT_TRUE(IsNotEqualLevel_ProtProcs(&e, 1));
  // Both the equal and the not-equal test are false for an annotation, so a caller cannot replace
  // one by negating the other.
  e.Kind = K::Annotation;
  EXPECT_FALSE(IsLowerLevel_ProtProcs(&e, 3));
  EXPECT_FALSE(IsLowerOrEqualLevel_ProtProcs(&e, 2));
  EXPECT_FALSE(IsEqualLevel_ProtProcs(&e, 2));
  EXPECT_FALSE(IsNotEqualLevel_ProtProcs(&e, 1));
  EXPECT_FALSE(IsEqualLevel_ProtProcs(nullptr, 0));
}

TEST_F(ProtPoolTest, PoolIsNeverStoredAsTreeFile) {
  EXPECT_EQ(FileSizes_ProtFile[0], 10);
  EXPECT_EQ(FileSizes_ProtFile[1], 48);
  EXPECT_EQ(FileSizes_ProtFile[2], 304);
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Add(K::Beep, 0);
  qm::test::TempDir dir;
  const std::string path = dir.file("pool.tree");
  char p[256] = "";
  // The buffer starts zeroed and the copy stops one byte short, so the path stays terminated even
  // if it is cut.
  std::strncpy(p, path.c_str(), sizeof p - 1);
  EXPECT_NE(Store_TreeFiles(p, nullptr, ProtocolTree_ProtBase, true), 0);
  // Counting the alerts, instead of looking for one, catches a refusal repeated for several nodes
  // of the tree.
  int refusals = 0;
  for (const std::string& m : qm::AlertsShown())
    if (m == "Protocols cannot not be stored as TREE files ....") ++refusals;
  EXPECT_EQ(refusals, 1);
  EXPECT_TRUE(qm::test::ReadFileBytes(path).empty());
  // The refused store must leave the pool in memory as it was.
  EXPECT_EQ(Entries_Tree(Protocol_ProtBase), 1);
}

} // namespace
