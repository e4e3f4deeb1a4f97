// The sequence and protocol commands of the batch channel, as a controlling program sends them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BatchComm.h"
#include "BatchPeer.h"
#include "DataFileSetup.h"
#include "DialogTestRig.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "SimItcDevices.h"
#include "SolFile.h"
#include "SolutionTreeLink.h"
#include "LoginLink.h"
#include "MarkerProcs.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TempBuffer.h"
#include "TSComm.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

// Fixture for the batch commands that work on the sequence pool. The modules under test keep their
// state in globals, so the fixture copies what it changes, builds a pool holding sequences "A" and
// "B", and starts a peer that sends command lines and collects the replies. Tests change the
// globals directly and then look at both the reply and the records, since a reply alone does not
// prove that anything happened.
class TSCommProcsTest : public ::testing::Test {
 protected:
  // The copies have to be taken before InitModule_StimBase and the assignments below overwrite the
  // state. The peer starts last, when the pool and the state it will ask about are complete. A
  // failed ASSERT here only leaves this function, so a derived SetUp must test HasFatalFailure
  // before it goes on.
  void SetUp() override {
    saved_ = Settings_Setup;
    savedState_ = State_StimBase;
    InitModule_StimBase();  // the state's limits, which the sequence checks read
    State_StimBase.RemoteFlag = false;
    State_StimBase.RunState = 0;
    State_StimBase.AcquiringSeries = false;
    State_StimBase.ExecutingProtocol = false;
    State_StimBase.CurrTree = nullptr;
    // An interface of four DA and eight AD channels, for the sequence checks.
    savedDacs_ = NumberDacChannels_ITCBase;
    savedAdcs_ = NumberAdcChannels_ITCBase;
    savedMinSampling_ = MinSamplingTime_ITCBase;
    savedKind_ = ProgramKind_StimBase;
    // The sequence checks depend on these limits. With four DA channels, the DacChannel of 7 that
    // a later test sets lies outside the interface and makes CheckSequence refuse the sequence.
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    MinSamplingTime_ITCBase = 5e-6;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    InitModules_TSComm();
    qm::ResetLogin();
    InitModule_StimFile();
    InitModule_PgfBase();
    // The commands look sequences up through the two pool globals, so both the tree handle and its
    // root record are set. The root gets its default values before sequences are hung below it.
    // The order of creation fixes the pool positions used in paths: "A" is sequence 1 and "B" is
    // sequence 2.
    PgfPoolTree_PgfBase = Define_Tree("TSCommProcsTest.OR", Levels_Stim, RamSizes_Stim,
                                      FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                      RecordInit_StimFile);
    ASSERT_NE(PgfPoolTree_PgfBase, nullptr);
    void* root = Create_Tree(PgfPoolTree_PgfBase, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    a_ = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, root, "A");
    b_ = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, root, "B");
    ASSERT_TRUE(peer_.Start(dir_.path()));
  }
  // The peer is stopped first, so no command can arrive while the pool is taken down.
  // Shutdown_Tree reads the pool's handle from the global and therefore comes before
  // InitModule_PgfBase. Settings and state are copied back after the module inits, so that nothing
  // those inits write to them outlasts the test.
  void TearDown() override {
    peer_.Stop();
    Shutdown_Tree(PgfPoolTree_PgfBase);
    InitModule_PgfBase();
    InitModules_TSComm();
    qm::ResetLogin();
    Settings_Setup = saved_;
    State_StimBase = savedState_;
    NumberDacChannels_ITCBase = savedDacs_;
    NumberAdcChannels_ITCBase = savedAdcs_;
    MinSamplingTime_ITCBase = savedMinSampling_;
    ProgramKind_StimBase = savedKind_;
  }

  qm::test::DialogTestRig rig_;
  // Members are destroyed in reverse order of declaration, so the directory the peer works in must
  // stay declared before peer_ to outlive it.
  qm::test::TempDir dir_;
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
  StateRecord savedState_;
  // Both pointers refer to records inside the pool tree, which owns them. Once a sequence has been
  // deleted by command, its pointer must not be used any more; the delete test reads a_ only
  // before it removes "A".
  StimulationRecord* a_ = nullptr;
  StimulationRecord* b_ = nullptr;
  int32_t savedDacs_ = 0, savedAdcs_ = 0;
  double savedMinSampling_ = 0;
  ProgramKind savedKind_ = 0;
};

// B is selected before A, so each of the two selections has to change the current sequence or the
// comparison of pointers fails. One name is sent bare and one in quotes, as both forms name the
// same kind of entry.
TEST_F(TSCommProcsTest, ListsSelectsAndDeletesPoolSequencesByName) {
  EXPECT_EQ(peer_.One("ListSequences"), "Reply_ListSequences  \"A\",\"B\"");
  EXPECT_EQ(peer_.One("ListProtocols"), "Reply_ListProtocols  ");
  EXPECT_EQ(peer_.One("SelectSequence B"), "Reply_SelectSequence  Done");
  EXPECT_EQ(GetCurrentSequence_PgfDialog(), b_);
  EXPECT_EQ(peer_.One("SelectSequence \"A\""), "Reply_SelectSequence  Done");
  EXPECT_EQ(GetCurrentSequence_PgfDialog(), a_);

  struct Case {
    std::string line, reply;
  };
  // Two kinds of refusal are told apart. A well-formed name that is not in the pool gets the plain
  // word not_found, while a name that cannot be one gets error_syntax with the cause and the
  // command word. "A" followed by 40 x makes the 41 characters reported. The 300-character
  // protocol name is reported as 259, so the number told is not always the number sent.
  const Case cases[] = {
      {"SelectSequence C", "Reply_SelectSequence  not_found"},
      {"DeleteSequence C", "Reply_DeleteSequence  not_found"},
      {"ExecuteSequence C", "Reply_ExecuteSequence  not_found"},
      {"ExecuteProtocol P", "Reply_ExecuteProtocol  not_found"},
      // Empty, missing and over-long names are refused, not cut to a name that may exist.
      {"SelectSequence \"\"",
       "error_syntax: Reply_SelectSequence  the sequence's name is empty: \"SelectSequence \""},
      {"DeleteSequence ",
       "error_syntax: Reply_DeleteSequence  the sequence's name is missing: \"DeleteSequence \""},
      {"ExecuteSequence A" + std::string(40, 'x'),
       "error_syntax: Reply_ExecuteSequence  the sequence's name has 41 characters, more than "
       "the 31 it may hold: \"ExecuteSequence \""},
      {"ExecuteProtocol " + std::string(300, 'p'),
       "error_syntax: Reply_ExecuteProtocol  the protocol's name has 259 characters, more than "
       "the 39 it may hold: \"ExecuteProtocol \""},
  };
  for (const Case& c : cases) EXPECT_EQ(peer_.One(c.line), c.reply) << c.line;
  // Still two entries: none of the refused deletes above fell back on another sequence.
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);

  EXPECT_EQ(peer_.One("DeleteSequence A"), "Reply_DeleteSequence  Done");
  EXPECT_EQ(peer_.One("ListSequences"), "Reply_ListSequences  \"B\"");
  EXPECT_TRUE(State_StimBase.PgfModified);
  // The pool has to keep at least one sequence. With "A" gone, deleting "B" is refused with
  // last_entry and the count stays at 1.
  EXPECT_EQ(peer_.One("DeleteSequence B"), "Reply_DeleteSequence  last_entry");
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
}

// The flags are raised one after the other because each has its own answer, status_acquiring or
// status_executing. The busy state is tested before the name is looked up: protocol "P" does not
// exist and gets not_found when idle, yet here the answer is status_executing.
TEST_F(TSCommProcsTest, BusyRunsAnswerTheirStateAndChangeNothing) {
  State_StimBase.AcquiringSeries = true;
  EXPECT_EQ(peer_.One("ExecuteSequence A"), "Reply_ExecuteSequence  status_acquiring");
  EXPECT_EQ(peer_.One("DeleteSequence A"), "Reply_DeleteSequence  status_acquiring");
  EXPECT_EQ(peer_.One("HardwareAccess CLOSE"), "Reply_HardwareAccess  status_acquiring");
  State_StimBase.AcquiringSeries = false;
  State_StimBase.ExecutingProtocol = true;
  EXPECT_EQ(peer_.One("SelectSequence B"), "Reply_SelectSequence  status_executing");
  EXPECT_EQ(peer_.One("ExecuteProtocol P"), "Reply_ExecuteProtocol  status_executing");
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);
  State_StimBase.ExecutingProtocol = false;
}

TEST_F(TSCommProcsTest, HardwareAccessSwitchesThePermissionAndVersionAnswersWhole) {
  // The permission starts as granted, so that the close has something to change. The unknown word
  // SHUT is sent while access is closed, to show that it neither opens access nor counts as a
  // close; keywords are taken in lower case as well.
  State_StimBase.HardwareAccess = true;
  EXPECT_EQ(peer_.One("HardwareAccess close"), "Reply_HardwareAccess  Done");
  EXPECT_FALSE(State_StimBase.HardwareAccess);
  EXPECT_EQ(peer_.One("HardwareAccess SHUT"), "Reply_HardwareAccess  not_found");
  EXPECT_FALSE(State_StimBase.HardwareAccess);
  EXPECT_EQ(peer_.One("HardwareAccess OPEN"), "Reply_HardwareAccess  Done");
  EXPECT_TRUE(State_StimBase.HardwareAccess);
  const std::string version = peer_.One("GetVersion");
  // rfind with position 0 can match only at the start, so this is a prefix test. The answer to
  // GetVersion begins with "Version " and not with the "Reply_" head that other commands use.
  EXPECT_EQ(version.rfind("Version ", 0), 0u) << version;
}

// The lock is a flag and not a counter: after two disables a single enable releases it. A
// controlling program must not wait for an answer to these commands, as the peer gets an empty
// list of lines for them.
TEST_F(TSCommProcsTest, UserActionsLockTwiceAndUnlockOnceWithoutReplies) {
  EXPECT_EQ(peer_.Ask({"DisableUserActions", "DisableUserActions"}), std::vector<std::string>{});
  EXPECT_TRUE(State_StimBase.UserActionsDisabled);
  EXPECT_TRUE(State_StimBase.SetupReadOnly);
  EXPECT_EQ(peer_.Ask({"EnableUserActions"}), std::vector<std::string>{});
  EXPECT_FALSE(State_StimBase.UserActionsDisabled);
}

// ---- sequence blocks ------------------------------------------------------------------------------

StimChannelRecord* ChannelOf(StimulationRecord* s, int32_t c) {
  // Get_Tree counts children from 1, and the cast is unchecked, so the caller must pass a sequence
  // record and an existing channel. In the stimulus tree the root is level 0, a sequence 1, a
  // channel 2 and a segment 3. The result points at the live record, so writing through it edits
  // the pool.
  return static_cast<StimChannelRecord*>(Get_Tree(s, c));
}
StimSegmentRecord* SegmentOf(StimulationRecord* s, int32_t c, int32_t i) {
  return static_cast<StimSegmentRecord*>(Get_Tree(ChannelOf(s, c), i));
}
// The segment's file form, to compare records.
std::string FileForm(void* record, int32_t level) {
  // The string is built with an explicit length because a record's bytes include zeros, which
  // would end a C string early. It is a copy, so a form taken before a command can still be
  // compared after later conversions. A segment at level 3 takes 80 bytes.
  void* image = nullptr;
  EXPECT_TRUE(RamToFile_StimFile(record, level, image));
  return std::string(static_cast<const char*>(image), size_t(FileBlockSize_StimFile(level)));
}

TEST_F(TSCommProcsTest, NewSequenceCopiesFitsTheSegmentsAndSetsTheFirstChannel) {
  // A source of three segments on each of two channels.
  ASSERT_TRUE(Copy_Tree(PgfPoolTree_PgfBase, ChannelOf(a_, 1), a_, 2));
  // The copied channel brings the first channel's DacChannel and AdcChannel with it, so both are
  // set here instead of being left as they came.
  ChannelOf(a_, 2)->OwnSegTime = true;
  ChannelOf(a_, 2)->DacChannel = 1;
  ChannelOf(a_, 2)->AdcChannel = 1;
  for (int32_t c = 1; c <= 2; ++c) {
    // The two loops bring a channel to exactly three segments, whatever number the default
    // sequence has; at most one of them does any work. Copies are appended behind the last segment
    // and surplus ones removed from the end, so positions 1 to 3 stay filled without a gap.
    while (Entries_Tree(ChannelOf(a_, c)) < 3)
      ASSERT_TRUE(Copy_Tree(PgfPoolTree_PgfBase, SegmentOf(a_, c, 1), ChannelOf(a_, c),
                            Entries_Tree(ChannelOf(a_, c)) + 1));
    while (Entries_Tree(ChannelOf(a_, c)) > 3) {
      void* last = Get_Tree(ChannelOf(a_, c), Entries_Tree(ChannelOf(a_, c)));
      Delete_Tree(PgfPoolTree_PgfBase, last);
    }
    for (int32_t i = 1; i <= 3; ++i) {
      // The values differ from segment to segment (0.01, 0.02, 0.03), so a copy of the third
      // segment cannot be mistaken for a copy of the first or second.
      SegmentOf(a_, c, i)->Voltage = 0.01 * i;
      SegmentOf(a_, c, i)->Duration = 0.01 * i;
    }
  }
  // The form is taken before the command runs, and from channel 2, because the values in the
  // command line are written to the first channel only.
  const std::string third = FileForm(SegmentOf(a_, 2, 3), 3);
  // The arguments are source, new name, sweep interval, trigger mode, number of sweeps and number
  // of segments, followed by a duration and a voltage for each segment. Tincr: and Vincr: are
  // optional and belong to the pair before them, here the third, 0.03 s at 0.01 V. Five segments
  // are asked of a source with three, so both channels of the copy have to grow by two.
  EXPECT_EQ(peer_.One("NewSequence A \"A5\" 0.5 1 7 5 0.01,-0.08, 0.02,0, 0.03,0.01,Tincr: 0.001,"
                      "Vincr: 0.005, 0.04,0, 0.05,-0.07"),
            "Reply_NewSequence  Done");
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 3);
  auto* copy = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 3));
  EXPECT_STREQ(copy->EntryName, "A5");
  EXPECT_DOUBLE_EQ(copy->SweepInterval, 0.5);
  EXPECT_EQ(copy->NumberSweeps, 7);
  EXPECT_EQ(copy->TriggerMode, 1);
  ASSERT_EQ(Entries_Tree(copy), 2);
  EXPECT_EQ(Entries_Tree(ChannelOf(copy, 1)), 5);
  EXPECT_EQ(Entries_Tree(ChannelOf(copy, 2)), 5);
  // The second channel's new segments are copies of the source's third.
  for (int32_t i = 3; i <= 5; ++i) EXPECT_EQ(FileForm(SegmentOf(copy, 2, i), 3), third) << i;
  EXPECT_DOUBLE_EQ(SegmentOf(copy, 1, 1)->Voltage, -0.08);
  EXPECT_DOUBLE_EQ(SegmentOf(copy, 1, 3)->Duration, 0.03);
  EXPECT_DOUBLE_EQ(SegmentOf(copy, 1, 3)->DeltaTIncrement, 0.001);
  EXPECT_DOUBLE_EQ(SegmentOf(copy, 1, 3)->DeltaVIncrement, 0.005);
  EXPECT_DOUBLE_EQ(SegmentOf(copy, 1, 5)->Voltage, -0.07);
  EXPECT_EQ(Entries_Tree(ChannelOf(a_, 1)), 3);  // the source is untouched

  // The opposite case: one segment is asked of a source with three, so the copy's channels shrink
  // to one each, the second channel included, although the line gives values for the first alone.
  EXPECT_EQ(peer_.One("NewSequence A A1 0.5 0 1 1 0.02,0"), "Reply_NewSequence  Done");
  auto* one = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 4));
  EXPECT_EQ(Entries_Tree(ChannelOf(one, 1)), 1);
  EXPECT_EQ(Entries_Tree(ChannelOf(one, 2)), 1);

  struct Case {
    std::string line, reply;
  };
  // Checks on form come apart from checks on range. "1e9" is refused as text because a count must
  // be written as a whole number, whereas 1e308 is a proper finite number and fails only on the
  // 10.24 V limit. Three segments with two pairs given fails at the duration of segment 3, the
  // first value that is not there.
  const Case cases[] = {
      {"NewSequence A \" A6\" 0.5 0 1 1 0.02,0", "Reply_NewSequence  illegal_name"},
      {"NewSequence A \"A6 \" 0.5 0 1 1 0.02,0", "Reply_NewSequence  illegal_name"},
      {"NewSequence Z A6 0.5 0 1 1 0.02,0", "Reply_NewSequence  source_not_found"},
      {"NewSequence A B 0.5 0 1 1 0.02,0", "Reply_NewSequence  target_exists"},
      // Each refusal names the argument and what it takes; NaN and infinity are no value of a
      // sequence or a segment.
      {"NewSequence A A6 -1 0 1 1 0.02,0",
       "error_range: Reply_NewSequence  the sweep interval takes 0 s or more, not -1 s"},
      {"NewSequence A A6 nan 0 3 1 0.01,0",
       "error_syntax: Reply_NewSequence  the sweep interval takes a number, not \"nan\""},
      {"NewSequence A A6 inf 0 3 1 0.01,0",
       "error_syntax: Reply_NewSequence  the sweep interval takes a number, not \"inf\""},
      {"NewSequence A A6 0.5 4 1 1 0.02,0",
       "error_range: Reply_NewSequence  the trigger mode takes 0 to 3, not 4"},
      {"NewSequence A A6 0.5 7 1 1 0.02,0",
       "error_range: Reply_NewSequence  the trigger mode takes 0 to 3, not 7"},
      {"NewSequence A A6 0.5 0 1e9 1 0.02,0",
       "error_syntax: Reply_NewSequence  the number of sweeps takes a whole number, not \"1e9\""},
      {"NewSequence A A6 0.5 0 1 3 0.02,0, 0.01,0",
       "error_syntax: Reply_NewSequence  the duration of segment 3 is missing"},
      {"NewSequence A A6 0.5 0 1 1 -0.02,0",
       "error_range: Reply_NewSequence  the duration of segment 1 takes 0 s or more, not -0.02 s"},
      {"NewSequence A A6 0.5 0 1 1 nan,0",
       "error_syntax: Reply_NewSequence  the duration of segment 1 takes a number, not \"nan\""},
      {"NewSequence A A6 0.5 0 1 2 0.01,0, 0.02,nan",
       "error_syntax: Reply_NewSequence  the voltage of segment 2 takes a number, not \"nan\""},
      {"NewSequence A A6 0.5 0 1 1 0.02,-inf",
       "error_syntax: Reply_NewSequence  the voltage of segment 1 takes a number, not \"-inf\""},
      // A level the DA cannot play, as the segment's field holds it at the DA's limit.
      {"NewSequence A A6 0.5 0 1 1 0.02,1e308",
       "error_range: Reply_NewSequence  the voltage of segment 1 takes -10.24 to 10.24 V, not "
       "1e+308 V"},
      {"NewSequence A A6 0.5 0 1", "error_syntax: Reply_NewSequence  the number of segments is "
                                   "missing"},
      {"NewSequence A " + std::string(40, 'n') + " 0.5 0 1 1 0.02,0",
       "error_syntax: Reply_NewSequence  the new sequence's name has 40 characters, more than "
       "the 31 it may hold"},
      {"NewSequence A \"\" 0.5 0 1 1 0.02,0",
       "error_syntax: Reply_NewSequence  the new sequence's name is empty"},
  };
  for (const Case& c : cases) {
    // Plain status words such as target_exists stand alone, while replies starting with "error_"
    // end with the command word in quotes. The ending is added here so the table need not repeat
    // it.
    const bool error = c.reply.rfind("error_", 0) == 0;
    EXPECT_EQ(peer_.One(c.line), c.reply + (error ? ": \"NewSequence \"" : "")) << c.line;
  }
  // A failure after the copy took it back: a retry does not meet its own name.
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 4);
  EXPECT_EQ(peer_.One("NewSequence A A6 0.5 0 1 1 0.02,0"), "Reply_NewSequence  Done");
}

// A path gives sequence, channel, segment and level; the level decides which record is meant, and
// the deeper numbers must still be sent. Reading and writing are tested against each other, and
// the record is spoiled in between so that its old values cannot pass for transmitted ones.
TEST_F(TSCommProcsTest, SequenceRecordsTravelAsBlocksInEitherByteOrder) {
  StimSegmentRecord* segment = SegmentOf(a_, 1, 1);
  segment->Voltage = -0.045;
  segment->Duration = 0.0125;
  const std::string reply = peer_.One("GetSeqBlock 1,1,1,3");
  // The head gives the byte order, 1 for little-endian, and the number of characters that follow.
  // It is 27 characters long as long as the length has three digits, which holds for the three
  // levels (496, 800 and 160); the fixed offsets below rely on that. Two characters carry one
  // byte, so 160 characters are the 80 bytes of a segment.
  const std::string head = "Reply_GetSeqBlock   1, 160,";
  ASSERT_EQ(reply.substr(0, head.size()), head);
  const std::string block = reply.substr(head.size());
  ASSERT_EQ(block.size(), 160u);
  const std::string channel = peer_.One("GetSeqBlock 1,1,1,2");
  EXPECT_EQ(channel.substr(0, 27), "Reply_GetSeqBlock   1, 800,");
  EXPECT_EQ(channel.size(), 27u + 800u);
  EXPECT_EQ(peer_.One("GetSeqBlock 1,1,1,1").size(), 27u + 496u);
  // A path the pool does not hold names the step that is not there.
  EXPECT_EQ(peer_.One("GetSeqBlock 1,2,1,2"),
            "error_range: Reply_GetSeqBlock  sequence 1 has no channel 2 (it has 1): "
            "\"GetSeqBlock \"");
  EXPECT_EQ(peer_.One("GetSeqBlock 999,1,1,1"),
            "error_range: Reply_GetSeqBlock  the sequence pool holds no sequence 999 (it holds 2): "
            "\"GetSeqBlock \"");
  EXPECT_EQ(peer_.One("GetSeqBlock 1,1,1,0"),
            "error_range: Reply_GetSeqBlock  level 0 addresses no record; the levels are 1 "
            "(sequence) to 3 (segment): \"GetSeqBlock \"");

  // The same record in big-endian form: the file form of the record read with its bytes
  // swapped is the swapped file form.
  const std::string little = FileForm(segment, 3);
  // The conversion from file form to memory form works in place, so the buffer is made much larger
  // than the 80 bytes copied into it. Converting the result back then gives the byte-swapped form
  // that a big-endian partner would send.
  std::vector<char> scratch(1024);
  std::memcpy(scratch.data(), little.data(), little.size());
  ASSERT_TRUE(FileToRam_StimFile(scratch.data(), 3, 80, true));
  const std::string big = FileForm(scratch.data(), 3);
  // If swapping changed nothing, the big-endian case below would pass even with the byte order
  // ignored, so the test stops here in that case.
  ASSERT_NE(big, little);
  std::string text;
  // Each byte becomes two characters, low half first, each raised by 0x20. The byte 0x3F, for
  // example, gives 0x2F "/" and then 0x23 "#". The characters run from blank to "/", which
  // includes the comma and the double quote, so a block cannot be split like ordinary arguments
  // and has to be taken by its position and length.
  for (unsigned char b : big) {
    text += char((b & 15) + 0x20);
    text += char((b >> 4) + 0x20);
  }
  // Both fields are overwritten first, so the values found afterwards can only have come from the
  // block.
  segment->Voltage = 1;
  segment->Duration = 1;
  EXPECT_EQ(peer_.One("SetSeqBlock 1,1,1,3 0 160," + text), "Reply_SetSeqBlock  3, Done");
  EXPECT_DOUBLE_EQ(segment->Voltage, -0.045);
  EXPECT_DOUBLE_EQ(segment->Duration, 0.0125);
  segment->Voltage = 1;
  EXPECT_EQ(peer_.One("SetSeqBlock 1,1,1,3 1 160," + block), "Reply_SetSeqBlock  3, Done");
  EXPECT_DOUBLE_EQ(segment->Voltage, -0.045);

  // A sequence record replaced keeps its channels and must be validated again.
  const int32_t channels = Entries_Tree(a_);
  // Cutting off the 27-character head leaves the bare block of "B". Written over sequence 1, it
  // gives that record the name "B" while its place in the pool stays the same, so a_ remains
  // usable for the checks.
  const std::string sequence = peer_.One("GetSeqBlock 2,1,1,1").substr(27);
  EXPECT_EQ(peer_.One("SetSeqBlock 1,1,1,1 1 496," + sequence), "Reply_SetSeqBlock  1, Done");
  EXPECT_STREQ(a_->EntryName, "B");
  EXPECT_FALSE(a_->Valid);
  EXPECT_EQ(Entries_Tree(a_), channels);

  // Only a whole record of the level, in its stated length, is taken.
  segment->Voltage = 2;
  // Stated length and actual length must both match the level. The first line is consistent but
  // one byte short, 158 characters for 79 bytes; the second states 160 and delivers 158; the third
  // sends a complete segment where a channel of 800 characters is due.
  const struct {
    std::string line, cause;
  } blocks[] = {
      {"SetSeqBlock 1,1,1,3 1 158," + block.substr(0, 158),
       "the block holds 158 characters (its length says 158); a record of level 3 takes 160"},
      {"SetSeqBlock 1,1,1,3 1 160," + block.substr(0, 158),
       "the block holds 158 characters (its length says 160); a record of level 3 takes 160"},
      {"SetSeqBlock 1,1,1,2 1 160," + block,
       "the block holds 160 characters (its length says 160); a record of level 2 takes 800"},
      {"SetSeqBlock 1,1,1,3 2 160," + block, "the byte order takes 0 to 1, not 2"},
  };
  for (const auto& b : blocks)
    EXPECT_EQ(peer_.One(b.line),
              "error_range: Reply_SetSeqBlock  " + b.cause + ": \"SetSeqBlock \"")
        << b.line.substr(0, 30);
  // The refused blocks carry -0.045, so finding 2 here shows that none of them was written, not
  // even in part.
  EXPECT_DOUBLE_EQ(segment->Voltage, 2);
}

TEST_F(TSCommProcsTest, CheckSequenceTellsPassedModifiedOrWhy) {
  // The first check fills in the counts a fresh sequence lacks; checked again it passes.
  const std::string first = peer_.One("CheckSequence A");
  EXPECT_TRUE(first == "Reply_CheckSequence  Modified" || first == "Reply_CheckSequence  Passed")
      << first;
  EXPECT_TRUE(a_->Valid);
  EXPECT_EQ(peer_.One("CheckSequence A"), "Reply_CheckSequence  Passed");
  // A duration off the sample grid is corrected.
  SegmentOf(a_, 1, 1)->Duration += a_->SampleInterval * 0.4;
  // An offset of 0.4 of a sample cannot lie on the grid: a segment of 100 samples would become
  // 100.4. The check has to bring the duration back to a whole number of samples and say Modified.
  SegmentOf(a_, 1, 2)->Duration += a_->SampleInterval * 0.4;
  EXPECT_EQ(peer_.One("CheckSequence A"), "Reply_CheckSequence  Modified");
  EXPECT_NEAR(SegmentOf(a_, 1, 2)->Duration / a_->SampleInterval,
              std::round(SegmentOf(a_, 1, 2)->Duration / a_->SampleInterval), 1e-6);
  // A sequence the check refuses tells why.
  ChannelOf(a_, 1)->DacChannel = 7;
  // Only the start of the message is compared: the sequence has to be named, while the wording of
  // the cause is left open.
  const std::string refused = peer_.One("CheckSequence A");
  EXPECT_EQ(refused.rfind("Reply_CheckSequence  error: \"Error in sequence \"A\"", 0), 0u)
      << refused;
  EXPECT_EQ(peer_.One("CheckSequence Z"),
            "error_range: Reply_CheckSequence  the sequence pool holds no sequence \"Z\": "
            "\"CheckSequence \"");
  EXPECT_EQ(peer_.One("CheckSequence \"\""),
            "error_syntax: Reply_CheckSequence  the sequence's name is empty: \"CheckSequence \"");
}

// A continuous sweep longer than the stimulus buffers take at one start is refused at its
// series' start: its check refuses it too, with the start's words, where the series would
// run on the interface. Without an open interface the series runs as a demo, of any length.
TEST_F(TSCommProcsTest, CheckSequenceRefusesAContinuousSweepItsStartRefuses) {
  // The 16 points above 100,000 in each buffer do not count as room, so two buffers hold 2 x
  // 100,000 samples. At a sample interval of 1e-4 s that is 20.0 s, the figure in the refusal. The
  // 30 s segment needs 300,000 samples and is too long.
  State_StimBase.MaxStimPoints = 100016;
  State_StimBase.StimBufferCount = 2;  // room for 200,000 samples of one AD channel
  a_->SampleInterval = 1e-4;
  SegmentOf(a_, 1, 3)->Class = SegmentClass::Continuous;
  SegmentOf(a_, 1, 3)->Duration = 30.0;
  // The first check may still correct the edited sequence and say Modified, so only the 21
  // characters of the reply's head are compared. The second check then shows that the sequence
  // itself is accepted.
  EXPECT_EQ(peer_.One("CheckSequence A").substr(0, 21), "Reply_CheckSequence  ");
  EXPECT_EQ(peer_.One("CheckSequence A"), "Reply_CheckSequence  Passed");  // a demo run

  // Nothing in the sequence changes between the passed check above and the refused one below;
  // opening the simulated interface is the whole difference.
  qm::platform::ResetSimItcDevices();
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  EXPECT_EQ(peer_.One("CheckSequence A"),
            "Reply_CheckSequence  error: \"## Sweep too long for continuous acquisition: the "
            "stimulus buffers hold 20.0 s of these AD channels! ##\"");
  // 19 s is 190,000 samples and leaves 1 s of the 20 s for the sweep's other segments.
  SegmentOf(a_, 1, 3)->Duration = 19.0;
  EXPECT_EQ(peer_.One("CheckSequence A"), "Reply_CheckSequence  Passed");
  // The fixture's TearDown does not close the interface, and an open one would change what
  // CheckSequence answers in later tests.
  Shutdown_ITC();
}

TEST_F(TSCommProcsTest, WithoutAFileEveryPathCommandSaysSo) {
  for (const std::string word :
       {"GetTarget", "SetTarget 1,1,1,1,0 TRUE TRUE", "GetChildren 1,1,1,1,0", "GetLabel 1,1,1,1,0",
        "SetLabel 1,1,1,1,1 x", "GetComment 1,1,1,1,0", "SetComment 1,1,1,1,0 x"}) {
    // For a command without arguments find returns npos, and substr then yields the whole word, so
    // GetTarget needs no case of its own.
    const std::string head = word.substr(0, word.find(' '));
    EXPECT_EQ(peer_.One(word), "Reply_" + head + "  invalid (no file)") << word;
  }
}

TEST_F(TSCommProcsTest, MarkerQueriesWithoutAFileAnswerNoneAndListsSendNoReply) {
  // Number 0 asks for the count of markers and 1 upwards for a marker. Without a file the count is
  // therefore 0 and marker 1 is "not found", neither of which is an error; a negative number is.
  EXPECT_EQ(peer_.One("GetMarker 0"), "Reply_GetMarker  0");
  EXPECT_EQ(peer_.One("GetMarker 1"), "Reply_GetMarker  not found");
  EXPECT_EQ(peer_.One("GetMarker -1"),
            "error_syntax: Reply_GetMarker  the marker's number takes 0 to 2147483647, not -1: "
            "\"GetMarker \"");
  EXPECT_EQ(peer_.Ask({"ListMarkers", "ListEvents"}), std::vector<std::string>{});
}

// An open, writable data set, new and without a sweep or a marker.
class TSCommMarkerTest : public TSCommProcsTest {
 protected:
  // The base class sets CurrTree to null, so the data set can be opened only after it has run. Its
  // files go into the temporary directory of the fixture. The tree is remembered in tree_ because
  // some tests clear CurrTree to act as if no file were open.
  void SetUp() override {
    TSCommProcsTest::SetUp();
    if (HasFatalFailure()) return;
    InitModule_RealTime();  // the program's time scale, read from the wall clock
    qm::test::InitDataFileModules();
    State_StimBase.ShowAlerts = false;
    qm::test::DataFileSettings(true, 16);
    qm::test::SetDataFile(dir_.file("m"));
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    tree_ = State_StimBase.CurrTree;
  }
  // A test may end with CurrTree cleared, so it is put back before the files are closed. The base
  // class comes last, as it restores the saved state and with it the old CurrTree. tree_ is still
  // null when SetUp stopped early, hence the test before the trees are deleted.
  void TearDown() override {
    State_StimBase.CurrTree = tree_;
    CloseFiles_FileIO(false);
    Shutdown_TempBuffer();
    if (tree_ != nullptr) DeleteTrees_TreeTools(*tree_);
    TSCommProcsTest::TearDown();
  }
  // The index counts from 0 while Get_Tree counts from 1, and GetMarker on the channel counts from
  // 1 too: Marker(1) is the marker that "GetMarker 2" answers. CurrTree must not be null here.
  static MarkerRecord* Marker(int32_t i) {
    return static_cast<MarkerRecord*>(Get_Tree(State_StimBase.CurrTree->MarkerRoot, i + 1));
  }
  TreeHandle* tree_ = nullptr;
};

TEST_F(TSCommMarkerTest, GeneralMarkersTakeTheTimeTextNumberAndText) {
  const double before = GetTime_RealTime();
  EXPECT_EQ(peer_.One("SetMarkerGeneral 0 3 start"), "Reply_SetMarkerGeneral  Done");
  ASSERT_EQ(GetEntries_MarkerProcs(), 1);
  EXPECT_EQ(int(Marker(0)->Kind), 0);
  EXPECT_EQ(Marker(0)->Number, 3);
  EXPECT_STREQ(Marker(0)->Text, "start");
  EXPECT_GE(Marker(0)->Time, before - 1);
  EXPECT_LE(Marker(0)->Time, GetTime_RealTime() + 1);
  // The notebook lists a marker as soon as it is set, also from the same block; the list
  // itself sends no reply.
  qm::console_record::Clear();
  // Both commands travel in one block, so the marker must be stored before the next command of the
  // block is run. Just one line comes back although two commands were sent.
  EXPECT_EQ(peer_.Ask({"SetMarkerGeneral 0 5 fresh", "ListMarkers"}),
            std::vector<std::string>{"Reply_SetMarkerGeneral  Done"});
  const std::string listed = qm::console_record::Text();
  EXPECT_NE(listed.find("Number of markers = 2"), std::string::npos) << listed;
  EXPECT_NE(listed.find("marker[5] fresh"), std::string::npos) << listed;
  char error[128] = {};
  ASSERT_TRUE(DeleteStoredMarker_MarkerProcs(1, error)) << error;

  // A time of day alone is today; a date with its time that moment; an empty text now.
  char date[80] = {};
  // This is 01:00 yesterday: midnight less a day of 86400 s plus 3600 s. A past day shows that the
  // date is used and not just its time of day.
  const double yesterday = Midnight_RealTime() - 86400 + 3600;
  ToAltDate_RealTime(yesterday, date, true, false);
  EXPECT_EQ(peer_.One(std::string("SetMarkerGeneral \"") + date + "\" 1 \"drug on\""),
            "Reply_SetMarkerGeneral  Done");
  EXPECT_EQ(peer_.One("SetMarkerGeneral 00:00:05 2 wash"), "Reply_SetMarkerGeneral  Done");
  EXPECT_EQ(peer_.One("SetMarkerGeneral \"\" 0 \"\""), "Reply_SetMarkerGeneral  Done");
  // One marker is left from above and three are new. They are kept in order of time and not of
  // entry: yesterday's "drug on" comes first and the one at 00:00:05 today second, although
  // "start" was set before both.
  ASSERT_EQ(GetEntries_MarkerProcs(), 4);
  EXPECT_NEAR(Marker(0)->Time, yesterday, 1);
  EXPECT_STREQ(Marker(0)->Text, "drug on");
  EXPECT_NEAR(Marker(1)->Time, Midnight_RealTime() + 5, 1e-6);
  EXPECT_EQ(peer_.One("GetMarker 0"), "Reply_GetMarker  4");
  char text[256] = {};
  ASSERT_TRUE(GetMarkerText_MarkerProcs(1, text));
  EXPECT_EQ(peer_.One("GetMarker 2"), std::string("Reply_GetMarker  \"") + text + "\"");
  EXPECT_EQ(peer_.One("GetMarker 5"), "Reply_GetMarker  not found");

  const struct {
    std::string line, cause;
  } refused[] = {
      {"SetMarkerGeneral 12 1 x", "the marker's time \"12\" is no time of day (\"14:02:30\"), no "
                                  "date with its time, and not 0 for now"},
      {"SetMarkerGeneral 0 129 x", "the marker's number takes 0 to 128, not 129"},
      {"SetMarkerGeneral 12:00:00 200 \"m\"", "the marker's number takes 0 to 128, not 200"},
      {"SetMarkerGeneral 0 -1 x", "the marker's number takes 0 to 128, not -1"},
      {"SetMarkerGeneral 0 1", "the marker's text is missing"},
      {"SetMarkerGeneral 0 one x", "the marker's number takes a whole number, not \"one\""},
      {"SetMarkerGeneral xxxxxxxx 1 x", "the marker's time \"xxxxxxxx\" is no time of day "
                                        "(\"14:02:30\"), no date with its time, and not 0 for now"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(peer_.One(r.line),
              "error_syntax: Reply_SetMarkerGeneral  " + r.cause + ": \"SetMarkerGeneral \"")
        << r.line;
  EXPECT_EQ(GetEntries_MarkerProcs(), 4);

  // These lines are well formed, so the refusal comes from storing the marker: the reply says
  // "failed:" with the cause, not error_syntax. The missing file is tested last because the marker
  // count cannot be read once CurrTree is null.
  tree_->Writable = false;
  EXPECT_EQ(peer_.One("SetMarkerGeneral 0 1 x"),
            "Reply_SetMarkerGeneral  failed: Markers: adding failed, file is read-only");
  State_StimBase.CurrTree = nullptr;
  EXPECT_EQ(peer_.One("SetMarkerGeneral 0 1 x"),
            "Reply_SetMarkerGeneral  failed: Markers: adding failed, no file open");
}

TEST_F(TSCommMarkerTest, SolutionMarkersSetTheSolutionIndicesTheyName) {
  Settings_Setup.Probes = 0;
  // The same start value in both lists makes it visible which side and which entries a command has
  // touched.
  for (int32_t i = 0; i < 8; ++i) Settings_Setup.IntSols[i] = Settings_Setup.ExtSols[i] = 1;
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 0 5 INTERNAL x"),
            "Reply_SetMarkerSolutionIndex  Done");
  // Marker number 0 stands for all eight entries of the named side. A number from 1 to 8 sets one
  // entry, so number 3 below changes index 2 and leaves index 1 as it was.
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Settings_Setup.IntSols[i], 5) << i;
    EXPECT_EQ(Settings_Setup.ExtSols[i], 1) << i;
  }
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 3 -7 external \"bath 3\""),
            "Reply_SetMarkerSolutionIndex  Done");
  EXPECT_EQ(Settings_Setup.ExtSols[2], -7);
  EXPECT_EQ(Settings_Setup.ExtSols[1], 1);
  ASSERT_EQ(GetEntries_MarkerProcs(), 2);
  EXPECT_EQ(int(Marker(1)->Kind), 1);
  EXPECT_EQ(Marker(1)->Number, 3);
  EXPECT_STREQ(Marker(1)->Text, "bath 3");

  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 9 5 INTERNAL x"),
            "error_range: Reply_SetMarkerSolutionIndex  the marker's number takes 0 to 8 where no "
            "probes are set up, not 9: \"SetMarkerSolutionIndex \"");
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 1 5 PIPETTE x"),
            "error_syntax: Reply_SetMarkerSolutionIndex  the solution's side takes INTERNAL or "
            "EXTERNAL, not \"PIPETTE\": \"SetMarkerSolutionIndex \"");
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 99999"),
            "error_syntax: Reply_SetMarkerSolutionIndex  the marker's time \"99999\" is no time of "
            "day (\"14:02:30\"), no date with its time, and not 0 for now: "
            "\"SetMarkerSolutionIndex \"");
  EXPECT_EQ(GetEntries_MarkerProcs(), 2);
  EXPECT_EQ(Settings_Setup.IntSols[0], 5);

  // With probes the probe selector takes the index; numbers above 8 are its business.
  Settings_Setup.Probes = 2;
  // Number 9 was refused above without probes and is accepted now. IntSols keeps its 5, since with
  // probes set up the command no longer writes the index there.
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 9 6 INTERNAL y"),
            "Reply_SetMarkerSolutionIndex  Done");
  EXPECT_EQ(Settings_Setup.IntSols[0], 5);
  EXPECT_EQ(peer_.One("SetMarkerSolutionValue 0 1 KCl 0.14 Internal z"),
            "Reply_SetMarkerSolutionValue  Done");
  // The kinds seen in these tests are 0 for a general marker, 1 for a solution index and 2 for a
  // solution value.
  EXPECT_EQ(int(Marker(3)->Kind), 2);
  EXPECT_STREQ(Marker(3)->Text, "z");
  EXPECT_EQ(peer_.One("SetMarkerSolutionValue 0 1 KCl much Internal z"),
            "error_syntax: Reply_SetMarkerSolutionValue  the solution's value takes a number, not "
            "\"much\": \"SetMarkerSolutionValue \"");
  EXPECT_EQ(peer_.One("SetMarkerSolutionValue 0 1 KCl nan Internal z"),
            "error_syntax: Reply_SetMarkerSolutionValue  the solution's value takes a number, not "
            "\"nan\": \"SetMarkerSolutionValue \"");
  EXPECT_EQ(GetEntries_MarkerProcs(), 4);
}

// A solution marker the data file refuses changes no solution: the next series is stored with
// the solutions as they were, and no marker records a change that did not happen.
TEST_F(TSCommMarkerTest, ARefusedSolutionMarkerChangesNoSolution) {
  Settings_Setup.Probes = 0;
  for (int32_t i = 0; i < 8; ++i) Settings_Setup.IntSols[i] = Settings_Setup.ExtSols[i] = 1;
  // Both the single entry and the set-all form are tried, since either could change settings
  // before the marker is refused. The values asked for, 7 and 6, differ from the 1 stored, so any
  // such change would show.
  tree_->Writable = false;
  for (const std::string line : {"SetMarkerSolutionIndex 0 1 7 EXTERNAL \"bath 7\"",
                                 "SetMarkerSolutionIndex 0 0 6 INTERNAL all"})
    EXPECT_EQ(peer_.One(line),
              "Reply_SetMarkerSolutionIndex  failed: Markers: adding failed, file is read-only")
        << line;
  State_StimBase.CurrTree = nullptr;
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 2 5 EXTERNAL x"),
            "Reply_SetMarkerSolutionIndex  failed: Markers: adding failed, no file open");
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Settings_Setup.IntSols[i], 1) << i;
    EXPECT_EQ(Settings_Setup.ExtSols[i], 1) << i;
  }
  // The tree has to be back before the markers can be counted. The first command is then repeated
  // on the writable file, which shows that the file's state was the reason for the refusal and not
  // the line itself.
  State_StimBase.CurrTree = tree_;
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  tree_->Writable = true;
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 1 7 EXTERNAL \"bath 7\""),
            "Reply_SetMarkerSolutionIndex  Done");
  EXPECT_EQ(Settings_Setup.ExtSols[0], 7);
  EXPECT_EQ(GetEntries_MarkerProcs(), 1);
}

// With the Solution Base on, a solution marker naming a solution the base lacks would make the
// next series fail: it is refused at once with the cause, and sets neither marker nor solution.
TEST_F(TSCommMarkerTest, ASolutionMarkerNamingASolutionTheBaseLacksIsRefused) {
  InitAllModules_SolFile();
  Settings_Setup.Probes = 0;
  Settings_Setup.SolBaseOn = true;
  Assign_Strings(Settings_Setup.SolBaseFile, "/lab/base.sol");
  static const char kHeap[] = "SolBaseBuf.OR";
  // The base is built in memory with solutions 1 and 2; the path set above is what the refusal
  // quotes. The length passed leaves out the closing zero of the array: 13 characters of 14 bytes.
  ASSERT_TRUE(qm::SolutionTrees.define(SolBaseTree_SolutionDialog, kHeap, int(sizeof kHeap) - 1));
  SolBaseRoot_SolutionDialog =
      static_cast<SolutionRoot*>(Create_Tree(SolBaseTree_SolutionDialog, nullptr));
  for (int32_t index : {1, 2})
    static_cast<SolutionRecord*>(Create_Tree(SolBaseTree_SolutionDialog, SolBaseRoot_SolutionDialog))
        ->Index = index;
  // Solution 1 is in the base, so the starting values are valid and only the 9 asked for can cause
  // the refusal.
  for (int32_t i = 0; i < 8; ++i) Settings_Setup.IntSols[i] = Settings_Setup.ExtSols[i] = 1;
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 1 9 EXTERNAL \"bath 9\""),
            "Reply_SetMarkerSolutionIndex  failed: Solution 9 (external) is not in the Solution "
            "Base \"/lab/base.sol\": a series is refused until a solution of the base is chosen.");
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 0 9 INTERNAL all"),
            "Reply_SetMarkerSolutionIndex  failed: Solution 9 (internal) is not in the Solution "
            "Base \"/lab/base.sol\": a series is refused until a solution of the base is chosen.");
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Settings_Setup.IntSols[i], 1) << i;
    EXPECT_EQ(Settings_Setup.ExtSols[i], 1) << i;
  }
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 1 2 EXTERNAL \"bath 2\""),
            "Reply_SetMarkerSolutionIndex  Done");
  EXPECT_EQ(Settings_Setup.ExtSols[0], 2);
  EXPECT_EQ(GetEntries_MarkerProcs(), 1);
  // The fixture does not undo the solution tree, so the test does. The option is switched off here
  // as well, because the settings are restored only after TearDown has closed the data file.
  ShutdownSolBase_SolutionDialog();
  InitAllModules_SolFile();
  qm::ResetSolutionTreeLink();
  Settings_Setup.SolBaseOn = false;
}

// GetMarker answers the stored text whole, up to its 79 characters; a longer text is refused
// with that cause by every marker command, quoted or not, and sets no marker.
TEST_F(TSCommMarkerTest, GetMarkerAnswersTheWholeText) {
  const std::string text(79, 'w');
  Settings_Setup.Probes = 0;
  Settings_Setup.IntSols[0] = 1;
  for (const std::string& line :
       {"SetMarkerGeneral 0 4 \"" + text + "x\"", "SetMarkerGeneral 0 4 " + text + "x",
        "SetMarkerSolutionIndex 0 1 3 INTERNAL \"" + text + "x\"",
        "SetMarkerSolutionValue 0 1 KCl 0.14 EXTERNAL \"" + text + "x\""}) {
    // The word keeps its trailing blank. It supplies the first of the two blanks after the
    // command's name in the reply and the blank inside the quoted word at the end.
    const std::string word = line.substr(0, line.find(' ') + 1);
    EXPECT_EQ(peer_.One(line), "error_syntax: Reply_" + word +
                                   " the marker text has 80 characters; a marker keeps at most "
                                   "79: \"" + word + "\"")
        << line;
  }
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  // The third line asked for solution 3 on the internal side; finding 1 shows that the text's
  // length is checked before the solution is set.
  EXPECT_EQ(Settings_Setup.IntSols[0], 1);
  EXPECT_EQ(peer_.One("SetMarkerGeneral 10:11:12.345 4 \"" + text + "\""),
            "Reply_SetMarkerGeneral  Done");
  ASSERT_EQ(GetEntries_MarkerProcs(), 1);
  EXPECT_EQ(std::string(Marker(0)->Text), text);
  char date[40] = {};
  ToDate_RealTime(Marker(0)->Time, date, true, true);
  // The expected answer is put together from the stored time, the number in brackets and the text,
  // so a reply shortened anywhere on its way would differ.
  EXPECT_EQ(peer_.One("GetMarker 1"),
            "Reply_GetMarker  \"" + std::string(date) + " marker[4] " + text + "\"");
}

// A time of day or a date outside its range is refused with the cause, as no time (a text of
// 8 to 19 characters is a time of day, so "2024/01/01 10:00:00" is none); the highest time of
// a day is taken.
TEST_F(TSCommMarkerTest, MarkerTimesOutsideADayAreRefusedWithTheCause) {
  // The limits are tested one step beyond: hour 24, minute 60 and second 60 are refused and not
  // carried over into the next unit. The 30th and 31st of February and month 13 are likewise
  // refused and not moved to a later date.
  for (const std::string time : {"25:61:00", "24:00:00", "23:60:00", "23:59:60",
                                 "2024/02/30 10:00:00.0", "2024/13/01 10:00:00.0",
                                 "31-Feb-2024 10:00:00", "2024/01/01 10:00:00"}) {
    const std::string reply = peer_.One("SetMarkerGeneral \"" + time + "\" 1 x");
    EXPECT_EQ(reply.rfind("error_syntax: Reply_SetMarkerGeneral  ", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"" + time + "\""), std::string::npos) << reply;
    EXPECT_EQ(GetEntries_MarkerProcs(), 0) << time;
  }
  EXPECT_EQ(peer_.One("SetMarkerGeneral 23:59:59.999 1 x"), "Reply_SetMarkerGeneral  Done");
  EXPECT_EQ(peer_.One("SetMarkerGeneral \"29-Feb-2024 00:00:00\" 1 y"),
            "Reply_SetMarkerGeneral  Done");
  ASSERT_EQ(GetEntries_MarkerProcs(), 2);
  // This marker was set first but stands second, because the one dated 29 February 2024 is
  // earlier. 23:59:59.999 is 82800 + 3540 + 59.999 = 86399.999 s after midnight, and the tight
  // tolerance shows that the milliseconds are kept.
  EXPECT_NEAR(Marker(1)->Time, Midnight_RealTime() + 86399.999, 1e-6);
}

}  // namespace
