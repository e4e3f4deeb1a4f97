// Editing the event list: the insertion rules of IF blocks and Sweep loops, method events in
// loops of their own, moving, duplicating, deleting and switching blocks off.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Alert.h"
#include "AppRuntime.h"
#include "Clipboard.h"
#include "ProtASCII.h"
#include "Buffer.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace pf = qm::platform;
namespace K = qm::ProtKind;

namespace {

using KindLevel = std::pair<int, int>;

class ProtEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    qm::test::ResetProtocolModules();
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Edit");
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    ActiveSelectionMode_ModDialogTools = 0;
    pf::ResetResponder();
    qm::ResetAlertScript();
  }

  static ProtocolEventRecord* Event(int32_t index) {
    return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, index + 1));
  }
  static std::vector<KindLevel> Events() {
    std::vector<KindLevel> v;
    for (int32_t i = 0; Event(i) != nullptr; ++i) v.emplace_back(Event(i)->Kind, Event(i)->Level);
    return v;
  }
  // Appends events after the current one, each becoming current.
  static void Build(std::initializer_list<ProtocolEventKind> kinds) {
    for (ProtocolEventKind k : kinds) {
      int32_t index = 0;
      bool wasEmpty = false;
      ASSERT_TRUE(InsertItem_ProtProcs(k, true, index, wasEmpty)) << int(k);
    }
  }
  static std::string LastLine() {
    return qm::ConsoleAlertLines().empty() ? std::string() : qm::ConsoleAlertLines().back();
  }
  static void AnswerNumber(int32_t n) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{4, std::to_string(n)}};
    pf::QueueAnswer(a);
  }
};

}  // namespace

TEST_F(ProtEditTest, ElseAndElsifFollowTheIfBlockRules) {
  Build({K::Beep});
  DoScroll_ProtProcs(0);
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Elsif, true));
  EXPECT_EQ(LastLine(), "No \"IF\" found before \"ELSIF\".");

  Build({K::If});  // IF, END_IF after the beep; the IF is current
  EXPECT_TRUE(InsertionAllowed_ProtProcs(K::Else, true));
  Build({K::Else});
  ASSERT_EQ(Event(CurrentEvent_ProtBase)->Kind, K::Else);
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Else, true));
  EXPECT_EQ(LastLine(), "No \"ELSE\" allowed before \"ELSE\".");
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Elsif, true));
  EXPECT_EQ(LastLine(), "No \"ELSE\" allowed before \"ELSIF\".");
  // Branches go in before the ELSE is written: nothing is inserted in front of it.
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Elsif, false));
  EXPECT_EQ(LastLine(), "No \"ELSE\" allowed after \"ELSIF\".");
  DoScroll_ProtProcs(1);
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Elsif, true));
  EXPECT_EQ(LastLine(), "No \"ELSE\" allowed after \"ELSIF\".");
  EXPECT_EQ(Events(), (std::vector<KindLevel>{
                          {K::Beep, 0}, {K::If, 0}, {K::Else, 1}, {K::EndIf, 1}}));

  // While the user still holds the mouse in the list nothing is allowed and nothing reported.
  qm::ConsoleAlertLines().clear();
  ActiveSelectionMode_ModDialogTools = kStillSelecting;
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Beep, true));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
}

// A branch is tested at the level it would stand at: right after a REPEAT it would open the
// loop's body, and an empty protocol has no IF at all; right after an inner IF block it
// belongs to the IF around it.
TEST_F(ProtEditTest, BranchesGoWhereTheyWouldStand) {
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Else, true));
  EXPECT_EQ(LastLine(), "No \"IF\" found before \"ELSE\".");

  Build({K::If, K::Repeat});  // IF, REPEAT, END_REPEAT, END_IF; the REPEAT is current
  ASSERT_EQ(Event(CurrentEvent_ProtBase)->Kind, K::Repeat);
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Else, true));
  EXPECT_EQ(LastLine(), "No \"IF\" found before \"ELSE\".");
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Elsif, true));
  EXPECT_TRUE(InsertionAllowed_ProtProcs(K::Elsif, false));  // before the REPEAT: in the IF

  DoScroll_ProtProcs(2);  // the END_REPEAT: after it stands the IF's body
  EXPECT_TRUE(InsertionAllowed_ProtProcs(K::Else, true));
  Build({K::Else});
  EXPECT_EQ(Events(), (std::vector<KindLevel>{
                          {K::If, 0}, {K::Repeat, 1}, {K::EndRepeat, 2}, {K::Else, 1}, {K::EndIf, 1}}));
}

// A comment read from a file stands at level 0 wherever it is; an event inserted after it
// takes its level from the event before the comment, so it stays inside the block.
TEST_F(ProtEditTest, EventsInsertedAfterACommentStayInItsBlock) {
  Build({K::Repeat, K::Annotation});  // REPEAT, comment, END_REPEAT; the comment is current
  ASSERT_EQ(Event(CurrentEvent_ProtBase)->Kind, K::Annotation);
  Event(CurrentEvent_ProtBase)->Level = 0;
  Build({K::Beep});
  EXPECT_EQ(Events(), (std::vector<KindLevel>{
                          {K::Repeat, 0}, {K::Annotation, 0}, {K::Beep, 1}, {K::EndRepeat, 1}}));
}

TEST_F(ProtEditTest, SeriesAndSweepsStayOutOfSweepLoops) {
  Build({K::Sweep});  // REPEAT, Sweep, END_REPEAT; the REPEAT is current
  DoScroll_ProtProcs(1);
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Series, true));
  EXPECT_EQ(LastLine(), "\"Acquire Series\" cannot be inside an \"Acquire Each Sweep\" loop.");
  EXPECT_FALSE(InsertionAllowed_ProtProcs(K::Sweep, true));
  EXPECT_EQ(LastLine(), "\"Acquire Each Sweep\" cannot be nested.");
  DoScroll_ProtProcs(2);
  EXPECT_TRUE(InsertionAllowed_ProtProcs(K::Series, true));
  DoScroll_ProtProcs(0);
  EXPECT_TRUE(InsertionAllowed_ProtProcs(K::Series, false));
}

TEST_F(ProtEditTest, MethodEventsGetALoopOfTheirOwn) {
  Build({K::Beep, K::Beep, K::Beep, K::Beep, K::Beep});
  DoScroll_ProtProcs(2);
  int32_t index = 0;
  bool wasEmpty = true;
  ASSERT_TRUE(InsertItem_ProtProcs(K::Cv, true, index, wasEmpty));
  EXPECT_FALSE(wasEmpty);
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Beep, 0}, {K::Beep, 0}, {K::Beep, 0},
                                              {K::Repeat, 0}, {K::Cv, 1}, {K::EndRepeat, 1},
                                              {K::Beep, 0}, {K::Beep, 0}}));
  EXPECT_EQ(CurrentEvent_ProtBase, 4);
  const RepeatParams& r = Event(3)->Params.Repeat;
  EXPECT_STREQ(r.Owner, "CV");
  EXPECT_EQ(r.RepeatCount, 1);
  EXPECT_EQ(r.RepeatMode, 0);

  // A duplicated CV comes with a loop of its own behind the original's.
  Event(4)->Delay = 2.5;
  DoDuplEvent_ProtProcs();
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Beep, 0}, {K::Beep, 0}, {K::Beep, 0},
                                              {K::Repeat, 0}, {K::Cv, 1}, {K::EndRepeat, 1},
                                              {K::Repeat, 0}, {K::Cv, 1}, {K::EndRepeat, 1},
                                              {K::Beep, 0}, {K::Beep, 0}}));
  EXPECT_EQ(CurrentEvent_ProtBase, 7);
  EXPECT_EQ(Event(7)->Delay, 2.5);
}

TEST_F(ProtEditTest, DeletingRefusesBlockEndsAndSweeps) {
  Build({K::Beep, K::Sweep});  // Beep, REPEAT, Sweep, END_REPEAT
  const std::vector<KindLevel> before = Events();
  for (int32_t i : {2, 3}) {
    DoScroll_ProtProcs(i);
    DoDeleteEvent_ProtProcs();
  }
  EXPECT_EQ(qm::ConsoleAlertLines().at(0), "\"Acquire Each Sweep\" events cannot be deleted.");
  EXPECT_EQ(qm::ConsoleAlertLines().at(1), "\"END\" events cannot be deleted.");
  EXPECT_EQ(Events(), before);
  DoScroll_ProtProcs(1);
  DoDeleteEvent_ProtProcs();  // the REPEAT goes with its loop
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Beep, 0}}));
}

TEST_F(ProtEditTest, MovingKeepsSweepsInTheirLoops) {
  Build({K::Beep, K::Sweep});
  DoScroll_ProtProcs(3);
  Build({K::Wait});
  ASSERT_EQ(Events(), (std::vector<KindLevel>{{K::Beep, 0}, {K::Repeat, 0}, {K::Sweep, 1},
                                              {K::EndRepeat, 1}, {K::Wait, 0}}));
  DoScroll_ProtProcs(2);
  AnswerNumber(5);
  DoMoveEvent_ProtProcs();
  EXPECT_EQ(qm::AlertsShown().back(), "\"Sweep\"-Event cannot be moved out of its REPEAT loop.");
  AnswerNumber(1);
  DoMoveEvent_ProtProcs();
  EXPECT_EQ(qm::AlertsShown().back(), "\"Sweep\"-events cannot be moved out of its REPEAT loop.");

  // The Wait moves to the top and takes the level of its new place.
  DoScroll_ProtProcs(4);
  AnswerNumber(1);
  DoMoveEvent_ProtProcs();
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Wait, 0}, {K::Beep, 0}, {K::Repeat, 0},
                                              {K::Sweep, 1}, {K::EndRepeat, 1}}));
  EXPECT_EQ(CurrentEvent_ProtBase, 0);
  // ... and down again, past the loop.
  AnswerNumber(5);
  DoMoveEvent_ProtProcs();
  EXPECT_EQ(Events(), (std::vector<KindLevel>{{K::Beep, 0}, {K::Repeat, 0}, {K::Sweep, 1},
                                              {K::EndRepeat, 1}, {K::Wait, 0}}));
  EXPECT_EQ(CurrentEvent_ProtBase, 4);
}

TEST_F(ProtEditTest, SwitchingOffABlockReachesItsBodyButNoAnnotation) {
  Build({K::Repeat});  // REPEAT, END_REPEAT
  Build({K::Beep, K::Annotation, K::Wait});
  Build({});
  DoScroll_ProtProcs(5);
  Build({K::Beep});  // after the loop
  ASSERT_EQ(Events(), (std::vector<KindLevel>{{K::Repeat, 0}, {K::Beep, 1}, {K::Annotation, 1},
                                              {K::Wait, 1}, {K::EndRepeat, 1}, {K::Beep, 0}}));
  DoScroll_ProtProcs(0);
  Event(0)->SwitchedOff = true;
  DoSkip_ProtProcs();
  std::vector<bool> off;
  for (int32_t i = 0; Event(i) != nullptr; ++i) off.push_back(Event(i)->SwitchedOff);
  EXPECT_EQ(off, (std::vector<bool>{true, true, false, true, true, false}));

  // A Sweep cannot be switched off alone.
  Build({});
  DoScroll_ProtProcs(5);
  Build({K::Sweep});
  DoScroll_ProtProcs(7);
  ASSERT_EQ(Event(7)->Kind, K::Sweep);
  Event(7)->SwitchedOff = true;
  DoSkip_ProtProcs();
  EXPECT_FALSE(Event(7)->SwitchedOff);
}

TEST_F(ProtEditTest, DuplicatesCopyTheRecordAndRefuseBlockEvents) {
  Build({K::Wait, K::If});
  DoScroll_ProtProcs(1);
  DoDuplEvent_ProtProcs();
  EXPECT_EQ(qm::AlertsShown().back(), "These events cannot be duplicated: IF, ELSE, REPEAT, END.");
  DoScroll_ProtProcs(0);
  Event(0)->Params.Wait.WaitTime = 1.25;
  DoDuplEvent_ProtProcs();
  EXPECT_EQ(Events(), (std::vector<KindLevel>{
                          {K::Wait, 0}, {K::Wait, 0}, {K::If, 0}, {K::EndIf, 1}}));
  EXPECT_EQ(Event(1)->Params.Wait.WaitTime, 1.25);
  EXPECT_EQ(CurrentEvent_ProtBase, 1);
}

TEST_F(ProtEditTest, ListingWritesTheProtocolAsTheFileHoldsIt) {
  DoListEvents_ProtProcs();
  EXPECT_EQ(qm::console_record::Lines().back(), "Protocol is empty.");
  Build({K::Beep});
  DoListEvents_ProtProcs();
  const std::vector<std::string>& lines = qm::console_record::Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "PROTOCOL \"Edit\"");
  char text[256] = "";
  EventToString_ProtProcs(0, true, text, 255);
  EXPECT_EQ(lines[lines.size() - 2], text);
  EventToString_ProtProcs(9, true, text, 255);
  EXPECT_STREQ(text, "Undefined");
}

namespace {

// What is wrong with the blocks of the current protocol: every event stands at the level of
// the blocks around it (annotations aside), ELSIF and ELSE stand in an IF before its ELSE, and
// every block is closed by its own end. Empty when the blocks are whole.
std::string BrokenBlocks() {
  std::vector<ProtocolEventKind> open;
  std::vector<bool> elseSeen;
  for (int32_t i = 0; Get_Tree(Protocol_ProtBase, i + 1) != nullptr; ++i) {
    const auto* e = static_cast<const ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, i + 1));
    if (e->Kind == K::Annotation) continue;
    const std::string at = "event " + std::to_string(i) + " (kind " + std::to_string(e->Kind) + ")";
    if (e->Level != int(open.size()))
      return at + " at level " + std::to_string(e->Level) + " in " + std::to_string(open.size()) + " blocks";
    if (e->Kind == K::Elsif || e->Kind == K::Else) {
      if (open.empty() || open.back() != K::If) return at + " outside an IF";
      if (elseSeen.back()) return at + " after the ELSE";
      if (e->Kind == K::Else) elseSeen.back() = true;
    } else if (e->Kind == K::EndIf || e->Kind == K::EndRepeat) {
      if (open.empty() || open.back() != (e->Kind == K::EndIf ? K::If : K::Repeat))
        return at + " ends no block of its kind";
      open.pop_back();
      elseSeen.pop_back();
    }
    if (e->Kind == K::If || e->Kind == K::Repeat) {
      // The body is one deeper; the level test above has seen the opener itself.
      open.push_back(e->Kind);
      elseSeen.push_back(false);
    }
  }
  return open.empty() ? "" : "a block is left open";
}

// Random editing, as the editor's lists and buttons do it: inserting every kind of block
// event before or after a random event where the rules allow it, deleting, moving,
// duplicating, and pasting the protocol's own text after a random event. The blocks stay
// whole after every step, also around comments read from a file (which stand at level 0
// wherever they are).
TEST_F(ProtEditTest, RandomEditsKeepTheBlocksWhole) {
  const ProtocolEventKind kinds[] = {K::Beep,       K::Repeat,   K::If,   K::Elsif, K::Else,
                                     K::Sweep,      K::Series,   K::Wait, K::Cv,    K::Eis,
                                     K::Annotation, K::GotoMark};
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 1;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 200;
  for (uint32_t seed = kSeed; seed < kSeed + uint32_t(kCases); ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Edit");
    std::string steps;
    for (int step = 0; step < 60; ++step) {
      GetMaxEvents_ProtProcs();
      DoScroll_ProtProcs(uniform(0, LastEvent_ProtBase));
      const std::string current = std::to_string(CurrentEvent_ProtBase);
      const int pick = uniform(0, 9);
      if (pick < 5) {
        const ProtocolEventKind kind = kinds[uniform(0, int(std::size(kinds)) - 1)];
        const bool after = uniform(0, 1) == 1;
        steps += "insert kind " + std::to_string(kind) + (after ? " after " : " before ") + current;
        if (InsertionAllowed_ProtProcs(kind, after)) {
          int32_t index = 0;
          bool wasEmpty = false;
          InsertItem_ProtProcs(kind, after, index, wasEmpty);
          // A comment as a file gives it.
          if (kind == K::Annotation && uniform(0, 1) == 1) Event(CurrentEvent_ProtBase)->Level = 0;
        } else {
          steps += " (refused)";
        }
      } else if (pick < 7) {
        steps += "delete " + current;
        DoDeleteEvent_ProtProcs();
      } else if (pick < 9) {
        const int32_t target = uniform(0, LastEvent_ProtBase + 3);
        steps += "move " + current + " to " + std::to_string(target);
        AnswerNumber(target);
        DoMoveEvent_ProtProcs();
        pf::ResetResponder();  // an answer the move did not ask for
        pf::SetScriptedResponses(true);
      } else if (uniform(0, 1) == 0 || LastEvent_ProtBase > 30) {  // (pasting doubles the list)
        steps += "duplicate " + current;
        DoDuplEvent_ProtProcs();
      } else {
        steps += "paste after " + current;
        std::string text;
        for (int32_t i = 0; Event(i) != nullptr; ++i) {
          char line[256] = "";
          EventToString_ProtProcs(i, true, line, 255);
          text += std::string(line) + "\r";
        }
        qm::platform::EnsureRuntime();
        qm::platform::ClearClipboard();
        qm::platform::PutClipboardFlavor(qm::platform::kFlavorText, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        Event_ProtBase = Event(CurrentEvent_ProtBase);
        FromClipboard_ProtASCII();
      }
      steps += "\n";
      const std::string broken = BrokenBlocks();
      if (!broken.empty()) {
        std::string list;
        for (auto [k, l] : Events()) list += std::to_string(k) + "@" + std::to_string(l) + " ";
        FAIL() << "seed " << seed << ": " << broken << "\n" << steps << list;
      }
    }
  }
}

}  // namespace
