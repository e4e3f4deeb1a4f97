// The protocol editor's popup lists on the built window: the insert catalogue by program kind
// and Thales link, its enabling by configuration, the pane labels, the choice lists by program
// kind, amplifier and counts, and the refreshes from the PGF pool, the protocol pool and the
// user parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DialogTestRig.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEditorRig.h"
#include "ProtFill.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "Tree.h"

namespace K = qm::ProtKind;
using qm::test::ProtEditorRig;

namespace {

constexpr int32_t kInsertAfter = 35, kInsertBefore = 36, kAmplPPos = 78, kAmplPPosSet = 79,
                  kAmplBoard = 80, kAmplDoAmpl = 81, kAmplMode = 90, kSetDacOperation = 112,
                  kValIndex = 162, kValOperation = 166, kChainList = 175, kAnalysisMode = 204,
                  kPgfIndex1 = 211, kFilterSelect = 216, kIfLChannel = 281, kIfLSource = 282,
                  kIfRChannel = 284, kIfRSource = 285, kIfCOp = 296, kTBufSource = 302,
                  kBackPane = 446, kPgfList = 53;

bool UsingThales() { return true; }
bool AssignedPool() { return true; }

class ProtFillListsTest : public ::testing::Test {
 protected:
  qm::test::DialogTestRig rig_;
  ProtEditorRig editor_;
};

TEST_F(ProtFillListsTest, InsertCatalogueFollowsProgramKindAndThalesLink) {
  struct Case {
    ProgramKind kind;
    bool thales;
    size_t entries;
    const char* last;
  };
  const Case cases[] = {
      {BoardOnlyKind_StimBase, true, 49, "   Pemvar"},
      {PatchClampKind_StimBase, false, 54, "   Square Wave Voltammetry"},
      {PotentiostatKind_StimBase, true, 56, "   Thales Remote Control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    ProgramKind_StimBase = c.kind;
    qm::ResetEditorExtensions();
    if (c.thales) qm::EditorExtensions.usingThales = UsingThales;
    ASSERT_TRUE(editor_.Open());
    for (int32_t list : {kInsertAfter, kInsertBefore}) {
      const std::vector<std::string> e = editor_.Entries(list);
      ASSERT_EQ(e.size(), c.entries);
      EXPECT_EQ(e.back(), c.last);
      EXPECT_EQ(e[1], "Protocol Sequence");
      EXPECT_EQ(e[27], "   Set Solution Changer");
      EXPECT_EQ(e[41], "   Annotation");
    }
    EXPECT_EQ(editor_.Entry(kInsertAfter, 0), "Insert After");
    EXPECT_EQ(editor_.Entry(kInsertBefore, 0), "Insert Before");
  }
}

TEST_F(ProtFillListsTest, SelectionMapsEntriesToKindsWhateverEntriesExist) {
  const std::pair<int, int> cases[] = {
      {0, 50},  {1, 50},  {2, K::Break}, {15, 50}, {16, K::Sweep},      {21, 50},
      {27, K::SolChanger}, {28, 50},  {41, K::Annotation}, {44, 50}, {47, K::Photometry},
      {49, 50}, {53, 43}, {54, 47},  {55, 48},  {56, 50},  {255, 50},
  };
  for (const auto& [index, kind] : cases)
    EXPECT_EQ(SelectionToEvent_ProtFill(uint8_t(index)), kind) << index;
  // Every kind from 1 to 49 but the two block ends and the Empty kind can be inserted, once.
  std::vector<int> seen(51, 0);
  for (int index = 0; index < 256; ++index) ++seen[SelectionToEvent_ProtFill(uint8_t(index))];
  for (int kind = 1; kind <= 49; ++kind)
    EXPECT_EQ(seen[kind], kind == K::EndIf || kind == K::EndRepeat ? 0 : 1) << kind;
}

TEST_F(ProtFillListsTest, EnablingFollowsProgramKindAndConfiguration) {
  struct Case {
    ProgramKind kind;
    bool lockIn, secm, pemvar;
    int8_t imaging, photo;
    bool amplifier, testVavar;
    const char* photoEntry;
    bool photoEnabled;
  };
  const Case cases[] = {
      {PatchClampKind_StimBase, true, false, true, 1, 1, true, true, "   Imaging", true},
      {PotentiostatKind_StimBase, false, true, false, 0, 2, true, false, "   Photometry", true},
      {BoardOnlyKind_StimBase, false, false, false, 0, 0, false, false,
       "   Photometry/Imaging", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    ProgramKind_StimBase = c.kind;
    ASSERT_TRUE(editor_.Open());
    Settings_Setup.LockInOn = c.lockIn;
    Settings_Setup.SECM = c.secm;
    Settings_Setup.Pemvar = c.pemvar;
    Settings_Setup.ImagingKind = c.imaging;
    Settings_Setup.PhotoKind = c.photo;
    UpdateEventLists_ProtFill();
    for (int32_t list : {kInsertAfter, kInsertBefore}) {
      EXPECT_EQ(editor_.Enabled(list, 22), c.amplifier);
      EXPECT_EQ(editor_.Enabled(list, 20), c.testVavar);
      EXPECT_EQ(editor_.Enabled(list, 45), c.lockIn);
      EXPECT_EQ(editor_.Enabled(list, 46), c.secm);
      EXPECT_EQ(editor_.Entry(list, 47), c.photoEntry);
      EXPECT_EQ(editor_.Enabled(list, 47), c.photoEnabled);
      EXPECT_EQ(editor_.Enabled(list, 48), c.pemvar);
      EXPECT_TRUE(editor_.Enabled(list, 24));  // untouched entries stay enabled
    }
  }
}

TEST_F(ProtFillListsTest, PaneLabelNamesTheCurrentEventsKind) {
  ASSERT_TRUE(editor_.Open());
  ProtocolEventRecord event{};
  Event_ProtBase = &event;
  const char* const label = editor_.Item(kBackPane).Text;
  struct Case {
    ProtocolEventKind kind;
    int8_t imaging, photo;
    const char* label;
  };
  const Case cases[] = {
      {K::Photometry, 1, 1, "Imaging"},
      {K::Photometry, 0, 1, "Photometry"},
      {K::Photometry, 0, 0, "Photometry (disabled)"},
      {K::EndIf, 0, 0, "IF_END"},
      {K::EndRepeat, 0, 0, "REPEAT_END"},
      {K::Annotation, 0, 0, "Annotation"},
      {K::SolChanger, 0, 0, "Solution Changer"},
      {K::Empty, 0, 0, "Solution Changer"},  // left as it was
      {50, 0, 0, "Solution Changer"},
  };
  for (const Case& c : cases) {
    event.Kind = c.kind;
    Settings_Setup.ImagingKind = c.imaging;
    Settings_Setup.PhotoKind = c.photo;
    PaneLabel_ProtFill();
    EXPECT_STREQ(label, c.label) << int(c.kind);
  }
  Event_ProtBase = nullptr;
}

TEST_F(ProtFillListsTest, AmplifierListsFollowProgramKindAmplifierAndProbes) {
  State_StimBase.MultiAmplifiers = true;  // the pane shows the amplifier choice
  Settings_Setup.AmplBoards = 2;
  Settings_Setup.ActiveAmpl = 0;
  Settings_Setup.Probes = 0;
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(editor_.Entries(kAmplMode), (std::vector<std::string>{"C-Clamp", "V-Clamp"}));
  EXPECT_EQ(editor_.Entries(kAmplDoAmpl),
            (std::vector<std::string>{"Keep Amplifier", "Set Amplifier"}));
  EXPECT_EQ(editor_.Entries(kAmplBoard),
            (std::vector<std::string>{"Amplifier 1", "Amplifier 2"}));

  Settings_Setup.ActiveAmpl = 4;
  Settings_Setup.Probes = 1;
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(editor_.Entry(kAmplMode, 4), "C-Clamp");
  EXPECT_EQ(editor_.Entries(kAmplDoAmpl).size(), 3u);
  EXPECT_EQ(editor_.Entry(kAmplDoAmpl, 2), "For all Active");
  EXPECT_TRUE(editor_.Entries(kAmplPPos).empty());

  Settings_Setup.Probes = 3;
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(editor_.Entries(kAmplPPos), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(editor_.Entries(kAmplPPosSet).size(), 4u);

  ProgramKind_StimBase = PotentiostatKind_StimBase;
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(editor_.Entries(kAmplMode),
            (std::vector<std::string>{"Standby", "OCP", "Potentiostatic", "Galvanostatic"}));
  EXPECT_EQ(editor_.Entries(kAmplBoard),
            (std::vector<std::string>{"Amplifier-1", "Amplifier-2"}));
}

TEST_F(ProtFillListsTest, IfListsOfferSourcesAndAtLeastTheParameterChannels) {
  for (int16_t values : {32, 8}) {
    Settings_Setup.ShownListValues = values;
    ASSERT_TRUE(editor_.Open());
    const size_t channels = values == 32 ? 32 : 13;
    for (int32_t list : {kIfLChannel, kIfRChannel}) {
      const std::vector<std::string> e = editor_.Entries(list);
      ASSERT_EQ(e.size(), channels);
      EXPECT_EQ(e.back(), "Channel " + std::to_string(channels) + "    ");
    }
  }
  const std::vector<std::string> left = editor_.Entries(kIfLSource);
  const std::vector<std::string> right = editor_.Entries(kIfRSource);
  ASSERT_EQ(left.size(), 19u);
  EXPECT_EQ(left[5], "Key");
  EXPECT_EQ(left[17], "TRUE");
  ASSERT_EQ(right.size(), 8u);
  EXPECT_EQ(right[5], "Number");
  EXPECT_EQ(right[6], "TRUE");
  EXPECT_EQ(editor_.Entries(kIfCOp), (std::vector<std::string>{"contains", "contains not"}));
  // Unbound, the source lists show no entry.
  EXPECT_EQ(editor_.Item(kIfLSource).OwnStore.Byte, 0xFF);
  EXPECT_EQ(editor_.Item(kIfRSource).OwnStore.Byte, 0xFF);
}

TEST_F(ProtFillListsTest, TraceListsFollowTheShownTraces) {
  Settings_Setup.ShownTraces = 16;
  ASSERT_TRUE(editor_.Open());
  EXPECT_TRUE(editor_.Entries(kFilterSelect).empty());
  EXPECT_EQ(editor_.Entries(kTBufSource).size(), 16u + 1 + 4);
  Settings_Setup.ShownTraces = 17;
  ASSERT_TRUE(editor_.Open());
  const std::vector<std::string> select = editor_.Entries(kFilterSelect);
  ASSERT_EQ(select.size(), 17u + 5);
  EXPECT_EQ(select[17], "-");
  const std::vector<std::string> source = editor_.Entries(kTBufSource);
  ASSERT_EQ(source.size(), 17u + 1 + 4);
  EXPECT_EQ(source[16], "Source Trace-17");
  EXPECT_EQ(source[18], "Source Buffer-1");
}

TEST_F(ProtFillListsTest, OperationIndexesAreTheStoredCodes) {
  qm::EditorExtensions.assignedPool = AssignedPool;
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(editor_.Entries(kSetDacOperation).size(), 28u);
  EXPECT_EQ(editor_.Entry(kSetDacOperation, 25), "= equation");
  EXPECT_EQ(editor_.Entry(kSetDacOperation, 27), "= batch comm. value");
  EXPECT_EQ(editor_.Entries(kValOperation).size(), 30u);
  EXPECT_EQ(editor_.Entry(kValOperation, 27), "= equation");
  EXPECT_EQ(editor_.Entry(kValOperation, 29), "= batch comm. value");
  EXPECT_EQ(editor_.Entry(kAnalysisMode, 5), "Analysis: No Analysis");
  qm::ResetEditorExtensions();
  ASSERT_TRUE(editor_.Open());
  EXPECT_EQ(editor_.Entry(kAnalysisMode, 4), "Analysis: No Analysis");
  EXPECT_EQ(editor_.Entries(kAnalysisMode).size(), 5u);
}

TEST_F(ProtFillListsTest, ChainAndPgfListsFollowThePools) {
  ASSERT_TRUE(editor_.Open());
  // No protocol pool: every protocol entry is a numbered placeholder that cannot be chosen.
  UpdateProtocolList_ProtFill();
  const std::vector<std::string> chain = editor_.Entries(kChainList);
  ASSERT_EQ(chain.size(), 35u);
  for (int32_t n = 1; n <= 32; ++n) {
    EXPECT_EQ(chain[n], "Protocol-" + std::to_string(n));
    EXPECT_FALSE(editor_.Enabled(kChainList, n));
  }
  EXPECT_EQ(chain[0], "Select Protocol:");
  EXPECT_EQ(chain[34], "Select by index");
  EXPECT_TRUE(editor_.Enabled(kChainList, 34));

  // A PGF pool of three sequences, the third hidden by its name.
  InitModule_StimFile();
  PgfPoolTree_PgfBase = Define_Tree("ProtFillListsTest.OR", Levels_Stim, RamSizes_Stim,
                                    FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                    RecordInit_StimFile);
  ASSERT_NE(PgfPoolTree_PgfBase, nullptr);
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(Create_Tree(PgfPoolTree_PgfBase, nullptr));
  FillDefaultRoot_PgfPool(PgfPoolRoot_PgfBase);
  for (const char* name : {"IV", "Ramp", "_scratch"}) {
    auto* s =
        static_cast<StimulationRecord*>(Create_Tree(PgfPoolTree_PgfBase, PgfPoolRoot_PgfBase));
    ASSERT_NE(s, nullptr);
    std::strncpy(s->EntryName, name, sizeof s->EntryName - 1);
  }
  std::strncpy(PgfPoolRoot_PgfBase->ParamNames[1], "Gain", 31);

  State_StimBase.ExecutingProtocol = true;
  UpdatePgfList_ProtFill();
  EXPECT_EQ(editor_.Entry(kPgfList, 1), "pgf-1");  // kept while a protocol runs
  State_StimBase.ExecutingProtocol = false;
  UpdatePgfList_ProtFill();
  EXPECT_EQ(editor_.Entry(kPgfList, 1), "IV");
  EXPECT_TRUE(editor_.Enabled(kPgfList, 1));
  EXPECT_EQ(editor_.Entry(kPgfList, 2), "Ramp");
  EXPECT_EQ(editor_.Entry(kPgfList, 3), "pgf-3");
  EXPECT_FALSE(editor_.Enabled(kPgfList, 3));
  EXPECT_EQ(editor_.Entry(kPgfList, 32), "pgf-32");
  EXPECT_EQ(editor_.Entries(kPgfList).size(), 35u);

  EXPECT_EQ(editor_.Entry(kPgfIndex1, 1), "PgfParameter-2");
  UpdatePgfParamList_ProtFill();
  EXPECT_EQ(editor_.Entry(kPgfIndex1, 1), "Gain");
  EXPECT_EQ(editor_.Entries(kPgfIndex1).size(), 10u);

  Shutdown_Tree(PgfPoolTree_PgfBase);
  InitModule_PgfBase();
}

TEST_F(ProtFillListsTest, ValueListTakesTheUserParameterNames) {
  Settings_Setup.ShownListValues = 4;
  ASSERT_TRUE(editor_.Open());
  ASSERT_EQ(editor_.Entries(kValIndex).size(), 10u + 1 + 4);
  std::strncpy(Settings_Setup.UserParamAt(3)->Name, "Pressure", 31);
  UpdateValueList_ProtFill();
  EXPECT_EQ(editor_.Entry(kValIndex, 2), "Pressure");
  EXPECT_EQ(editor_.Entry(kValIndex, 10), "-");
  EXPECT_EQ(editor_.Entry(kValIndex, 11), std::string(Settings_Setup.ValueName[0]));
}

}  // namespace
