// The protocol text file: reading, writing and pasting protocols.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Alert.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "Clipboard.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "RemoteLink.h"
#include "ScrapUtil.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"

namespace K = qm::ProtKind;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

using KindLevel = std::pair<int, int>;

// Each test writes protocol text to a temporary folder or puts it on the clipboard, has it read
// into a tree, and compares the records, the alerts and the console lines with what is expected.
// The modules under test keep their state in globals such as the protocol version and the current
// protocol and event, so the fixture sets that state before a test and clears it afterwards.
class ProtASCIITest : public ::testing::Test {
protected:
  // The module reset runs first, so the two values set after it are the ones a test starts with.
  // Alerts have to be on because most tests read their result from the last alert shown.
  void SetUp() override {
    qm::test::ResetProtocolModules();
    VersionNumber_ProtTree = 9;
    State_StimBase.ShowAlerts = true;
  }
  // Closes the trees made by NewTree and then the program's own pool, which the paste tests fill
  // through AllocateProtocol_ProtProcs. The scripted alerts are cleared as well, so that LastAlert
  // cannot return a text from an earlier test.
  void TearDown() override {
    for (TreePtr& t : trees_)
      Shutdown_Tree(t);
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    qm::ResetAlertScript();
    InitModule_Buffer();
  }

  // The count of trees made so far goes into the name, so names within one test differ:
  // ProtTest0.OR, then ProtTest1.OR. Lengths are passed as the index of the last character, which
  // is 11 for the 12 characters of ProtTest0.OR.
  TreePtr NewTree() {
    const std::string name = "ProtTest" + std::to_string(trees_.size()) + ".OR";
    TreePtr tree = Define_Tree(name.c_str(), int(name.size()) - 1, 3, RamSizes_ProtTree, 3,
                               FileSizes_ProtFile, 3, FileToRam_ProtFile, RamToFile_ProtFile,
                               RecordInit_ProtFile);
    // Trees stay open until TearDown, so a root from an earlier load can still be compared after
    // another file has been read.
    trees_.push_back(tree);
    return tree;
  }
  // Reads the text as a file into a new tree; the root is left in root_.
  bool Load(const std::string& text, const std::string& name = "p.pro") {
    // With the default name the path is the same for each load, which lets tests build expected
    // alerts from dir_.file("p.pro"). Only the tree is new each time.
    const std::string path = dir_.file(name);
    WriteFileBytes(path, text);
    return LoadPath(path);
  }
  // Reads a file that is already there. root_ is set to null first, so what a test finds in it
  // afterwards comes from this read and not from the one before.
  bool LoadPath(const std::string& path) {
    TreePtr tree = NewTree();
    root_ = nullptr;
    return Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root_, &incomplete_);
  }
  bool Save(const std::string& path, ProtocolRootRecord* root) {
    return Save_ProtASCII(path.c_str(), int(path.size()) - 1, root);
  }
  // Children are counted from 1. The cast is unchecked, so the caller must pass a root here and a
  // protocol to EventAt.
  static ProtocolRecord* ProtocolAt(void* root, int32_t i) {
    return static_cast<ProtocolRecord*>(Get_Tree(root, i));
  }
  static ProtocolEventRecord* EventAt(void* protocol, int32_t i) {
    return static_cast<ProtocolEventRecord*>(Get_Tree(protocol, i));
  }
  // Reduces a protocol to kind and nesting level per event, in order, so that a whole block
  // structure can be compared in one expectation.
  static std::vector<KindLevel> Events(void* protocol) {
    std::vector<KindLevel> v;
    for (int32_t i = 1; i <= Entries_Tree(protocol); ++i)
      v.emplace_back(EventAt(protocol, i)->Kind, EventAt(protocol, i)->Level);
    return v;
  }
  static std::vector<std::string> Names(void* root) {
    std::vector<std::string> v;
    for (int32_t i = 1; i <= Entries_Tree(root); ++i)
      v.emplace_back(ProtocolAt(root, i)->Name);
    return v;
  }
  // An empty string stands for no alert at all, which is what the successful cases expect.
  static std::string LastAlert() {
    return qm::AlertsShown().empty() ? "" : qm::AlertsShown().back();
  }
  static std::vector<std::string> Console() { return qm::console_record::Lines(); }
  // Clears the clipboard before putting the text, so nothing from an earlier paste is left beside
  // it. The pasted texts in these tests separate their lines with a carriage return.
  static void SetClipboard(const std::string& text) {
    qm::platform::EnsureRuntime();
    qm::platform::ClearClipboard();
    qm::platform::PutClipboardFlavor(qm::platform::kFlavorText,
                                     reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  qm::test::TempDir dir_;
  std::vector<TreePtr> trees_;
  ProtocolRootRecord* root_ = nullptr;
  bool incomplete_ = false;  // the last file read stopped before its end
};

TEST_F(ProtASCIITest, FirstLineNamesTheFileAndItsVersion) {
  const std::string body = "\nPROTOCOL \"A\"\nBeep (0s)\n";
  struct Case {
    std::string text;
    int32_t version;  // this program's protocol version
    bool ok;
    std::string alert;
  };
  // A file written with either naming of items is read in both: 9 without combined names, 10
  // with them; any other number is refused with the file and the versions read.
  const auto wrong = [this](const std::string& said) {
    return "Protocol: wrong version number in \"" + dir_.file("p.pro") + "\": " + said +
           "; this program reads version 9 (10 with combined names) and 1000 or above.";
  };
  // Blanks before the keyword are accepted but lower case is not. The 1100 letters exceed the 1023
  // characters a line may hold, and an empty file gives the same alert as an overlong first line.
  const std::vector<Case> cases = {
      {"PROTOCOL-FILE 9" + body, 9, true, ""},
      {"  PROTOCOL-FILE 10" + body, 10, true, ""},
      {"PROTOCOL-FILE 9" + body, 10, true, ""},
      {"PROTOCOL-FILE 10" + body, 9, true, ""},
      {"PROTOCOL-FILE 1013" + body, 9, true, ""},
      {"PROTOCOL-FILE" + body, 9, false, wrong("none")},
      {"PROTOCOL-FILE 8" + body, 10, false, wrong("8")},
      {"PROTOCOL-FILE 11" + body, 9, false, wrong("11")},
      {"protocol-file 9" + body, 9, false,
       "Protocol: file does not begin with \"PROTOCOL-FILE\"."},
      {std::string(1100, 'P') + body, 9, false, "Protocol - format error: first line too long."},
      {"", 9, false, "Protocol - format error: first line too long."},
      {"PROTOCOL-FILE 9\n\n", 9, false, "Protocol: no protocol found in file."},
      {"PROTOCOL-FILE 9\nBeep (0s)\n", 9, false,
       "Protocol: protocol name missing before event string."},
      {"PROTOCOL-FILE 9\nPROTOCOL \"\"\n", 9, false, "Protocol: illegal protocol name."},
  };
  for (const Case& c : cases) {
    // Without this reset, a case that succeeds would still see the alert of a refused case before
    // it.
    qm::ResetAlertScript();
    VersionNumber_ProtTree = c.version;
    EXPECT_EQ(Load(c.text), c.ok) << c.text.substr(0, 20);
    EXPECT_EQ(LastAlert(), c.alert) << c.text.substr(0, 20);
    // Once the file is open the root stays, with this program's version.
    ASSERT_NE(root_, nullptr);
    // The root carries the version of the program and not that of the file: a file marked 10 read
    // by a program at 9 gives 9. This holds for the refused files too.
    EXPECT_EQ(root_->Version, c.version);
    EXPECT_FALSE(root_->Modified);
  }
}

// A file written with the other naming of items has its item references and macro texts
// named as items are named now (the macro player's conversion); a serial text, which goes to a
// device as it is, and a file of the program's own naming are left as written.
TEST_F(ProtASCIITest, AFileOfTheOtherNamingHasItsItemsNamedAsNow) {
  // The list is static so that the lambda below can use it without a capture. It therefore keeps
  // its content between runs and is cleared before each use.
  static std::vector<std::pair<std::string, bool>> asked;
  asked.clear();
  qm::Remote.toOwnNaming = [](char* line, int high, bool combined) {
    // The index of the last character is passed, so the buffer holds high + 1 characters. The
    // length is bounded by that in case the text fills it without a terminator.
    asked.emplace_back(std::string(line, strnlen(line, size_t(high) + 1)), combined);
    Assign_Strings(line, high, "named now", 8);
  };
  const std::string body = "\nPROTOCOL \"A\"\n"
                           "Command (0s): \"Test_Go\"\n"
                           "Serial (0s): \"Test_Go\"\n"
                           "Value (0s): Value-1 = \"Test_Volt\", copy to \"Test_Words\"\n";
  for (const int32_t version : {9, 10}) {
    SCOPED_TRACE(version);
    asked.clear();
    VersionNumber_ProtTree = 9;
    ASSERT_TRUE(Load("PROTOCOL-FILE " + std::to_string(version) + body));
    void* a = ProtocolAt(root_, 1);
    if (version == 9) {
      EXPECT_TRUE(asked.empty());
      EXPECT_STREQ(EventAt(a, 1)->Params.Text.Text, "Test_Go");
      continue;
    }
    // The calls come in the order of the lines: the command text, then the value's source and its
    // copy target. The serial text is absent. The flag is true because the file read here has
    // combined names.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{
                         {"Test_Go", true}, {"Test_Volt", true}, {"Test_Words", true}}));
    EXPECT_STREQ(EventAt(a, 1)->Params.Text.Text, "named now");
    EXPECT_STREQ(EventAt(a, 2)->Params.Text.Text, "Test_Go");
    EXPECT_STREQ(EventAt(a, 3)->Params.Value.ValueText, "named now");
    EXPECT_STREQ(EventAt(a, 3)->Params.Value.CopyTarget, "named now");
  }
  // Read with combined names, a file without them is named the other way.
  asked.clear();
  VersionNumber_ProtTree = 10;
  ASSERT_TRUE(Load("PROTOCOL-FILE 9" + body));
  ASSERT_FALSE(asked.empty());
  // The flag follows the naming in the file, so it is false for a file marked 9 read by a program
  // at 10.
  EXPECT_FALSE(asked.front().second);
  // The hook sits in a global and would otherwise still be called in later tests.
  qm::ResetRemote();
}

// Lines of this generation have no delay in parentheses. "Wait: rel 2s" becomes an event with
// delay 0 and a wait time of 2 seconds, and the level comes from the enclosing REPEAT. The line
// that cannot be read still takes a place, as an Empty event at level 0.
TEST_F(ProtASCIITest, NewerGenerationFileIsConvertedLineByLine) {
  ASSERT_TRUE(Load("PROTOCOL-FILE 1013\n"
                   "PROTOCOL \"A\"\n"
                   "REPEAT: 3 x 1s\n"
                   "   Wait: rel 2s\n"
                   "END_REPEAT\n"
                   "\"Bogus: x\n"));
  void* a = ProtocolAt(root_, 1);
  EXPECT_EQ(Events(a), (std::vector<KindLevel>{
                           {K::Repeat, 0}, {K::Wait, 1}, {K::EndRepeat, 1}, {K::Empty, 0}}));
  EXPECT_EQ(EventAt(a, 1)->Params.Repeat.RepeatCount, 3);
  EXPECT_DOUBLE_EQ(EventAt(a, 2)->Params.Wait.WaitTime, 2.0);
  EXPECT_EQ(EventAt(a, 2)->Delay, 0.0);
  // A refused line is reported as it was rewritten.
  EXPECT_EQ(Console().back(), "   error in line[6] \"\"Bogus            (0.000s): x\". ");
}

TEST_F(ProtASCIITest, ProtocolNamesAreUniqueWithCase) {
  EXPECT_TRUE(Load("PROTOCOL-FILE 9\nPROTOCOL \"IV\"\nBeep (0s)\nprotocol iv\nBeep (0s)\n"));
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"IV", "iv"}));
  // The second "IV" ends the read with a failure, but the protocol read before it stays in the
  // tree. "IV" and "iv" above count as two names, although the keyword PROTOCOL itself may be
  // written in either case.
  EXPECT_FALSE(Load("PROTOCOL-FILE 9\nPROTOCOL \"IV\"\nBeep (0s)\nPROTOCOL \"IV\"\n"));
  EXPECT_EQ(LastAlert(), "Protocol - name is not unique: \"IV\"");
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"IV"}));
}

TEST_F(ProtASCIITest, OpenBlocksAreClosedBeforeTheNextHeader) {
  ASSERT_TRUE(Load("PROTOCOL-FILE 9\n"
                   "\n"
                   "PROTOCOL \"A\"\n"
                   "REPEAT (0s): 2 x 0s\n"
                   "   IF (0s): TRUE\n"
                   "      Beep (0s)\n"
                   "\n"
                   "PROTOCOL \"B\", Position=3\n"
                   "Beep (0s)\n"));
  // Ends are added from the innermost block outwards. An end event stands one level deeper than
  // the event that opens its block: IF at 1 gets END_IF at 2, and REPEAT at 0 gets END_REPEAT at
  // 1.
  EXPECT_EQ(Events(ProtocolAt(root_, 1)),
            (std::vector<KindLevel>{
                {K::Repeat, 0}, {K::If, 1}, {K::Beep, 2}, {K::EndIf, 2}, {K::EndRepeat, 1}}));
  // The added events carry their keyword as well as their kind, just as events read from text do.
  EXPECT_STREQ(EventAt(ProtocolAt(root_, 1), 4)->KindName, "END_IF");
  EXPECT_EQ(Console(), (std::vector<std::string>{"Protocol - 2 missing EndRep/EndIf, line[8]. "}));
  EXPECT_EQ(ProtocolAt(root_, 2)->Position, 3);
  EXPECT_EQ(Events(ProtocolAt(root_, 2)), (std::vector<KindLevel>{{K::Beep, 0}}));
}

// The last protocol of a file gets its missing block ends too, after a checksum line is
// dropped, so its loop runs every pass wherever the protocol stands in the file.
TEST_F(ProtASCIITest, OpenBlocksAreClosedAtTheEndOfTheFile) {
  ASSERT_TRUE(Load("PROTOCOL-FILE 9\n"
                   "\n"
                   "PROTOCOL \"A\"\n"
                   "REPEAT (0s): 3 x 0s\n"
                   "   IF (0s): TRUE\n"
                   "      Beep (0s)\n"
                   "; CRC: 1234\n"));
  // There is no annotation between the Beep and the added ends. Had the ends gone in first, the
  // checksum line would no longer be the last event of the protocol.
  EXPECT_EQ(Events(ProtocolAt(root_, 1)),
            (std::vector<KindLevel>{
                {K::Repeat, 0}, {K::If, 1}, {K::Beep, 2}, {K::EndIf, 2}, {K::EndRepeat, 1}}));
  EXPECT_STREQ(EventAt(ProtocolAt(root_, 1), 5)->KindName, "END_REPEAT");
  EXPECT_EQ(Console(), (std::vector<std::string>{"Protocol - 2 missing EndRep/EndIf, line[7]. "}));
}

// Only the checksum line at the end of the file goes. The one in protocol A has a Beep after it
// and is kept as an ordinary annotation.
TEST_F(ProtASCIITest, TrailingChecksumAnnotationIsDropped) {
  ASSERT_TRUE(Load("PROTOCOL-FILE 9\n"
                   "PROTOCOL \"A\"\n"
                   "; CRC: in the middle\n"
                   "Beep (0s)\n"
                   "PROTOCOL \"B\"\n"
                   "Beep (0s)\n"
                   "; CRC: 12345\n"));
  EXPECT_EQ(Events(ProtocolAt(root_, 1)),
            (std::vector<KindLevel>{{K::Annotation, 0}, {K::Beep, 0}}));
  EXPECT_EQ(Events(ProtocolAt(root_, 2)), (std::vector<KindLevel>{{K::Beep, 0}}));
}

TEST_F(ProtASCIITest, RefusedLinesAreReportedAndReadingGoesOn) {
  const std::string path = dir_.file("r.pro");
  WriteFileBytes(path, "PROTOCOL-FILE 9\n"
                       "\n"
                       "PROTOCOL \"A\"\n"
                       "Beep\n"
                       "Frob (0s)\n"
                       "Series(1s)\n"
                       "Beep (0s)\n");
  ASSERT_TRUE(LoadPath(path));
  EXPECT_EQ(Console(), (std::vector<std::string>{
                           "Protocol: " + path,
                           "   error in line[4] \"Beep\". ",
                           "Protocol \"A->Invalid\", line[2]:  invalid event.",
                           "   error in line[6] \"Series(1s)\". ",
                       }));
  // All four lines leave an event. A line with a known keyword keeps its kind even when the rest
  // is refused, as Beep without a delay does; an unknown keyword gives Invalid.
  EXPECT_EQ(Events(ProtocolAt(root_, 1)),
            (std::vector<KindLevel>{{K::Beep, 0}, {K::Invalid, 0}, {K::Series, 0}, {K::Beep, 0}}));
}

TEST_F(ProtASCIITest, OverlongLineEndsTheText) {
  // The read still returns true, because what came before the long line is usable. Callers that
  // need to know whether the file was read to its end must look at the incomplete flag.
  EXPECT_TRUE(Load("PROTOCOL-FILE 9\nPROTOCOL \"A\"\nBeep (0s)\n; " + std::string(1100, 'x') +
                   "\nBeep (0s)\n\nPROTOCOL \"B\"\nBeep (0s)\n"));
  // The alert says where reading stopped and that the rest was not loaded.
  EXPECT_EQ(LastAlert(), "Reading Protocol: text overflow in line 4 (over 1023 characters): that "
                         "line and everything after it, later protocols included, were not "
                         "loaded from \"" + dir_.file("p.pro") + "\".");
  EXPECT_TRUE(incomplete_);
  EXPECT_EQ(Entries_Tree(root_), 1);
  EXPECT_EQ(Events(ProtocolAt(root_, 1)), (std::vector<KindLevel>{{K::Beep, 0}}));
  // A line of 1023 characters is still a line.
  EXPECT_TRUE(
      Load("PROTOCOL-FILE 9\nPROTOCOL \"A\"\n;" + std::string(1022, 'x') + "\nBeep (0s)\n"));
  EXPECT_EQ(Entries_Tree(ProtocolAt(root_, 1)), 2);
  EXPECT_FALSE(incomplete_);
}

// The text mixes upper and lower case, indentation, units, a disabled event, an unknown keyword
// and both kinds of line end. After one save all this has a single form, and reading and saving
// that form again must change nothing.
TEST_F(ProtASCIITest, PoolReadSavedAndReadAgainIsTheSame) {
  ASSERT_TRUE(Load("PROTOCOL-FILE 9\n"
                   "protocol \"IV curve\", position=2\n"
                   "; set up\n"
                   "repeat (1ms): 5 x 1s, inc. 0.5s\n"
                   "  if (0s): abs( ad-1 ) > 0.5\n"
                   "    wait (1s): rel 2s\n"
                   "    #beep (0.0004s)\n"
                   "  elsif (0s): Key = F3\n"
                   "    BREAK (0s): repeat\n"
                   "  else (0s)\n"
                   "    GOTO (0s): \"next\"\n"
                   "  end_if\n"
                   "end_repeat\n"
                   "GOTO_MARK (0s): \"next\"\n"
                   "Wait (0s): Alert= \"Change \"the\" bath\"\n"
                   "Chain (0.5s): \"Ramp\", return\n"
                   "PROTOCOL Ramp\r\n"
                   "IF (0s): SeriesName contains \"IV\"\r\n"
                   "END_IF\r\n"
                   "Frob (2s)\r\n"));
  const std::string first = dir_.file("first.pro");
  ASSERT_TRUE(Save(first, root_));
  EXPECT_FALSE(root_->Modified);
  // The first root is kept while LoadPath replaces root_; its tree stays open in trees_, so both
  // pools can be compared.
  ProtocolRootRecord* saved = root_;
  ASSERT_TRUE(LoadPath(first));
  ASSERT_EQ(Names(root_), Names(saved));
  for (int32_t p = 1; p <= Entries_Tree(saved); ++p) {
    const ProtocolRecord* a = ProtocolAt(saved, p);
    const ProtocolRecord* b = ProtocolAt(root_, p);
    // The whole record is compared byte by byte, so bytes behind the end of a text and fields a
    // kind does not use have to agree too. Any new field must be set the same way on each read, or
    // this fails.
    EXPECT_EQ(std::memcmp(a, b, sizeof *a), 0) << a->Name;
    ASSERT_EQ(Entries_Tree(ProtocolAt(saved, p)), Entries_Tree(ProtocolAt(root_, p)));
    for (int32_t i = 1; i <= Entries_Tree(ProtocolAt(saved, p)); ++i) {
      const ProtocolEventRecord* x = EventAt(ProtocolAt(saved, p), i);
      const ProtocolEventRecord* y = EventAt(ProtocolAt(root_, p), i);
      EXPECT_EQ(std::memcmp(x, y, sizeof *x), 0) << a->Name << " event " << i << " " << x->KindName;
    }
  }
  const std::string second = dir_.file("second.pro");
  ASSERT_TRUE(Save(second, root_));
  const std::string text = ReadFileBytes(first);
  EXPECT_EQ(ReadFileBytes(second), text);
  const std::string head = "PROTOCOL-FILE 9\n\nPROTOCOL \"IV curve\", Position=2\n; set up\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Indentation is three blanks per level whatever the source had: this event is at level 2 and
  // gets six, where the text read had four. The mark of a disabled event comes after the
  // indentation.
  EXPECT_NE(text.find("\n      #Beep"), std::string::npos) << text;
  // An end is written one step further out than its level, in line with the event that opened the
  // block. END_IF at level 2 gets three blanks, and END_REPEAT at level 1 gets none.
  EXPECT_NE(text.find("\n   END_IF\nEND_REPEAT\nGOTO_MARK"), std::string::npos) << text;
}

TEST_F(ProtASCIITest, LongLinesOfEarlierFilesSaveAsTheyWere) {
  // Lines as earlier versions wrote them, each close to the 254 characters a line holds:
  // they read as before and are written back in the same form, byte for byte.
  std::string filters = "DigFilter" + std::string(23, ' ') + " ( 0.000s): ";
  // The keyword field is 32 characters wide and the delay part adds 12, so the slots start after
  // 44. Nine slots of 10 characters, seven of 11 and 15 commas make 182 more, which gives the 226
  // checked below.
  for (int32_t slot = 1; slot <= 16; ++slot)
    filters += (slot > 1 ? "," : "") + std::to_string(slot) + ": " + std::to_string(slot) +
               (slot < 10 ? ".0000k" : ".000k");
  const std::string text =
      "PROTOCOL-FILE 9\n\nPROTOCOL \"Long\", Position=1\n" + filters +
      "\nREPEAT" + std::string(26, ' ') + " ( 0.000s): 3 x 1.000s\n"
      "   #Export" + std::string(26, ' ') + " ( 2.000s): \"" + std::string(79, 'e') +
      "\", \"" + std::string(79, 't') + "\", full, overwrite\n"
      "END_REPEAT\n";
  ASSERT_EQ(filters.size(), 226u);
  ASSERT_TRUE(Load(text));
  const ProtocolEventRecord* f = EventAt(ProtocolAt(root_, 1), 1);
  ASSERT_EQ(f->Kind, K::DigFilter);
  // Slot 16 is at index 15, and its 16.000k is read as 16000. The next slot was not in the line
  // and must stay marked as not given.
  EXPECT_EQ(f->Params.DigFilter.FilterGiven[15], 1);
  EXPECT_EQ(f->Params.DigFilter.FilterValue[15], 16000.0f);
  EXPECT_EQ(f->Params.DigFilter.FilterGiven[16], 0);
  EXPECT_EQ(Events(ProtocolAt(root_, 1)),
            (std::vector<KindLevel>{{K::DigFilter, 0}, {K::Repeat, 0}, {K::Export, 1},
                                    {K::EndRepeat, 1}}));
  const std::string path = dir_.file("again.pro");
  ASSERT_TRUE(Save(path, root_));
  EXPECT_EQ(ReadFileBytes(path), text);
}

TEST_F(ProtASCIITest, FailedSaveLeavesTheOldFile) {
  ASSERT_TRUE(Load("PROTOCOL-FILE 9\nPROTOCOL \"A\"\nGOTO (0s): \"x\"\n"));
  const std::string path = dir_.file("keep.pro");
  ASSERT_TRUE(Save(path, root_));
  const std::string before = ReadFileBytes(path);

  // Nesting so deep that the indentation alone passes the longest line a file holds.
  EventAt(ProtocolAt(root_, 1), 1)->Level = 400;
  // Set by hand so that the check after the failed save means something: only a save that succeeds
  // may clear the mark, or the changes would look as if they were stored.
  root_->Modified = true;
  EXPECT_FALSE(Save(path, root_));
  EXPECT_EQ(LastAlert(), "Saving Protocol: text overflow. The line of event 1 (GOTO) of protocol "
                         "\"A\" is longer than the 1023 characters a line holds; the file was not "
                         "changed.");
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_TRUE(root_->Modified);

  // A disk that fills up while the lines are written.
  EventAt(ProtocolAt(root_, 1), 1)->Level = 0;
  // With the level back at 0 the event would be written just as in the kept file. The new text
  // makes the two differ, so the comparison below would notice if the old file had been replaced.
  Assign_Strings(EventAt(ProtocolAt(root_, 1), 1)->Params.Text.Text, "changed");
  qm::platform::FailFileCall(qm::platform::FileCall::Write, 2, ENOSPC, true);
  EXPECT_FALSE(Save(path, root_));
  // The failure has to be disarmed before the file is read back and before the next saves, which
  // are to fail for their own reasons.
  qm::platform::ResetFileCalls();
  EXPECT_EQ(LastAlert().rfind("Saving Protocol: ", 0), 0u) << LastAlert();
  EXPECT_EQ(ReadFileBytes(path), before);

  EXPECT_FALSE(Save(dir_.file("missing/folder.pro"), root_));
  EXPECT_EQ(LastAlert().rfind("Opening Protocol File", 0), 0u) << LastAlert();
  EXPECT_FALSE(Save(path, nullptr));
  EXPECT_EQ(LastAlert(), "Save Protocol: root = NIL.");
}

TEST_F(ProtASCIITest, UnreadableFileLeavesNoRoot) {
  const std::string path = dir_.file("absent.pro");
  TreePtr tree = NewTree();
  ProtocolRootRecord* root = nullptr;
  EXPECT_FALSE(Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root));
  EXPECT_EQ(root, nullptr);
  // A file that cannot be opened leaves the tree without any root, unlike a file that opens but is
  // refused for its content, where the root stays.
  EXPECT_EQ(GetRoot_Tree(tree), nullptr);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0].rfind("## ", 0), 0u);
  EXPECT_NE(qm::ConsoleAlertLines()[0].find(": \"" + path + "\". ## "), std::string::npos);
  EXPECT_EQ(LastAlert().rfind("Opening Protocol", 0), 0u) << LastAlert();

  // Under remote control the console line is the only report.
  qm::ResetAlertScript();
  State_StimBase.ShowAlerts = false;
  EXPECT_FALSE(Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root));
  EXPECT_TRUE(qm::AlertsShown().empty());

  TreePtr none = nullptr;
  // Alerts are still switched off at this point, yet this message is shown. The setting silences
  // the report about the file, not the one about a wrong call.
  EXPECT_FALSE(Read_ProtASCII(path.c_str(), int(path.size()) - 1, none, root));
  EXPECT_EQ(LastAlert(), "Read Protocol: tree = NIL.");
  ASSERT_TRUE(Load("PROTOCOL-FILE 9\nPROTOCOL \"A\"\n"));
  // The tree used here is the one Load has just filled. A tree that already has a root is refused,
  // so each read needs a new one.
  EXPECT_FALSE(Read_ProtASCII(path.c_str(), int(path.size()) - 1, trees_.back(), root));
  EXPECT_EQ(LastAlert(), "Read Protocol: root = NIL.");
}

TEST_F(ProtASCIITest, PastedTextGoesAfterTheCurrentEvent) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "A");
  int32_t count = 0;
  ASSERT_TRUE(AllocateEvent_ProtProcs(K::If, 0, count));  // IF and its END_IF
  ProtocolRootRecord* pool = ProtocolRoot_ProtBase;
  // Building the protocol may have marked the pool as changed. Clearing the mark lets the check
  // after the paste show that the paste itself sets it.
  pool->Modified = false;
  Event_ProtBase = EventAt(Protocol_ProtBase, 1);

  SetClipboard("Wait (0s): rel 1s\rFrob\r  Beep (0s)");
  FromClipboard_ProtASCII();
  // The current event opens the IF block, so the pasted lines go inside it and are raised to level
  // 1. The refused line becomes an Invalid event at level 0, and the Beep after it is at level 1
  // again.
  EXPECT_EQ(Events(Protocol_ProtBase), (std::vector<KindLevel>{{K::If, 0},
                                                               {K::Wait, 1},
                                                               {K::Invalid, 0},
                                                               {K::Beep, 1},
                                                               {K::EndIf, 1}}));
  EXPECT_EQ(Console(),
            (std::vector<std::string>{"Pasted text:", "   error in line[2] \"Frob\". "}));
  EXPECT_TRUE(pool->Modified);
  EXPECT_EQ(CurrentEvent_ProtBase, 1);

  // Headers in pasted text start protocols of their own; the current one stays current.
  SetClipboard("PROTOCOL \"B\"\rBeep (0s)");
  FromClipboard_ProtASCII();
  EXPECT_EQ(Names(pool), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Events(ProtocolAt(pool, 2)), (std::vector<KindLevel>{{K::Beep, 0}}));
  EXPECT_STREQ(Protocol_ProtBase->Name, "A");

  SetClipboard("PROTOCOL \"B\"");
  FromClipboard_ProtASCII();
  // A header whose name is taken adds no protocol, so the pool still has two.
  EXPECT_EQ(LastAlert(), "Protocol - name is not unique: \"B\"");
  EXPECT_EQ(Names(pool).size(), 2u);

  // An overlong pasted line stops the paste after what came before it.
  SetClipboard("Beep (1s)\r" + std::string(300, 'x'));
  FromClipboard_ProtASCII();
  EXPECT_EQ(LastAlert(), "Reading Protocol: text overflow in line 2 (over 254 characters): that "
                         "line and everything after it, later protocols included, were not "
                         "pasted.");
}

// A comment read from a file stands at level 0 wherever it is; events pasted after it take
// the level of the events around it, so a loop around the comment keeps its body.
TEST_F(ProtASCIITest, PastedTextAfterACommentStaysInsideTheBlock) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "A");
  SetClipboard("REPEAT (0s): 2 x\r   IF (0s): Value-1 > 0\r      ;inner note\r      Beep (0s)\r"
               "   END_IF\r   ;outer note\rEND_REPEAT");
  FromClipboard_ProtASCII();
  ASSERT_EQ(Events(Protocol_ProtBase),
            (std::vector<KindLevel>{{K::Repeat, 0}, {K::If, 1}, {K::Annotation, 0},
                                    {K::Beep, 2}, {K::EndIf, 2}, {K::Annotation, 0},
                                    {K::EndRepeat, 1}}));

  // Event 3 is the inner note at level 0, inside the IF. Taking the level from the note would put
  // the Wait at 0 and break the block; it must get 2, like the Beep that follows.
  Event_ProtBase = EventAt(Protocol_ProtBase, 3);
  SetClipboard("Wait (0s): rel 1s");
  FromClipboard_ProtASCII();
  // The outer note was event 6 and is now 7, because the Wait went in before it. What follows the
  // END_IF belongs to the REPEAT body, so ClearKey gets level 1 although the END_IF itself is at
  // 2.
  Event_ProtBase = EventAt(Protocol_ProtBase, 7);
  SetClipboard("ClearKey (0s)");
  FromClipboard_ProtASCII();
  EXPECT_EQ(Events(Protocol_ProtBase),
            (std::vector<KindLevel>{{K::Repeat, 0}, {K::If, 1}, {K::Annotation, 0},
                                    {K::Wait, 2}, {K::Beep, 2}, {K::EndIf, 2},
                                    {K::Annotation, 0}, {K::ClearKey, 1}, {K::EndRepeat, 1}}));
}

TEST_F(ProtASCIITest, PastedOlderSetPgfPairsKeepTheirOrder) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "A");
  int32_t count = 0;
  // The second argument is the place after which the event goes: 0 puts the Beep first, and 1 puts
  // ClearKey behind it. The paste then has an event on either side.
  ASSERT_TRUE(AllocateEvent_ProtProcs(K::Beep, 0, count));
  ASSERT_TRUE(AllocateEvent_ProtProcs(K::ClearKey, 1, count));
  Event_ProtBase = EventAt(Protocol_ProtBase, 1);
  SetClipboard("SetPgf (0s): 1 2, 3 4\rWait (0s): rel 1s");
  FromClipboard_ProtASCII();
  // One SetPgf line with two pairs becomes two events. The insertion point has to move past both,
  // or the Wait would land between them or the pairs would be swapped.
  EXPECT_EQ(Events(Protocol_ProtBase), (std::vector<KindLevel>{{K::Beep, 0},
                                                               {K::SetPgf, 0},
                                                               {K::SetPgf, 0},
                                                               {K::Wait, 0},
                                                               {K::ClearKey, 0}}));
  EXPECT_EQ(EventAt(Protocol_ProtBase, 3)->Params.Value.ValueTarget, 2);
}

TEST_F(ProtASCIITest, PasteNeedsAPool) {
  SetClipboard("Beep (0s)");
  FromClipboard_ProtASCII();
  EXPECT_EQ(LastAlert(), "Paste Protocol: tree = NIL.");
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  // The pool exists now but no protocol is current. Pasted events without a header then have
  // nowhere to go, and the alert is the one a file gives when an event comes before its first
  // header.
  SwitchProtocol_ProtProcs(nullptr);
  FromClipboard_ProtASCII();
  EXPECT_EQ(LastAlert(), "Protocol: protocol name missing before event string.");
}

TEST_F(ProtASCIITest, KeywordTable) {
  ProtocolEventRecord e{};
  for (ProtocolEventKind kind = 0; kind <= K::Invalid; ++kind) {
    e.Kind = kind;
    EventToString_ProtASCII(&e);
    // The kind is overwritten once its keyword is in KindName, so the value compared next is found
    // from the word alone.
    e.Kind = 99;
    EXPECT_EQ(StringToEvent_ProtASCII(&e)->Kind, kind) << e.KindName;
  }
  // SWEEPMARK is a second word for SweepLabel, and case does not matter. The whole word has to
  // match: one letter too many gives Invalid.
  const std::pair<const char*, ProtocolEventKind> words[] = {
      {"SWEEPMARK", K::SweepLabel}, {"end_repeat", K::EndRepeat}, {"SweepLabels", K::Invalid}};
  for (const auto& [word, kind] : words) {
    Assign_Strings(e.KindName, word, int(std::strlen(word)) - 1);
    EXPECT_EQ(StringToEvent_ProtASCII(&e)->Kind, kind) << word;
  }
  // A kind outside the table still gets a keyword, namely "Invalid".
  e.Kind = 200;
  EventToString_ProtASCII(&e);
  EXPECT_STREQ(e.KindName, "Invalid");
}

}  // namespace
