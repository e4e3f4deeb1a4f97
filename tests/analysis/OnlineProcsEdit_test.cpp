// Editing the analysis methods in the Analysis window: functions moved and deleted with their
// references renumbered, entries chosen by index, axis modes and wrap, the per-channel copies,
// and the analysis file loaded, saved and merged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AnalysisWindowFixture.h"
#include "MacroItem.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "FileCalls.h"
#include "IOFiles.h"

namespace {

namespace pf = qm::platform;
using namespace qm::online;
using qm::test::Function;

class OnlineEditTest : public qm::test::ScriptedAnalysisWindowFixture {
 protected:
  // Opens the window on functions of the given kinds, function 1 active.
  void OpenWith(std::initializer_list<uint8_t> kinds) {
    Open();
    for (uint8_t k : kinds) Add(Function(k));
    SetOnline_OnlineProcs();
  }
  AnalysisFunctionRecord* F(int32_t n) {
    return static_cast<AnalysisFunctionRecord*>(Get_Tree(method, n));
  }
  // Sets the item's value as a click or a choice would and runs its procedure.
  void Change(DialogRecord* d, int32_t item, uint8_t byte, int16_t word = 0) {
    DialogPtr_ModDialog = d;
    StoreItemValue_ModDialog(d, item, d->LastAction, false);
    MacroItem action{};
    action.ItemNumber = int16_t(item);
    if (word != 0)
      action.Value.Int16 = word;
    else
      action.Value.Bytes[0] = byte;
    PlaybackItem_ModDialog(d, action, true);
  }
  void Change(int32_t item, uint8_t byte = 0) { Change(&Dialog_OnlineDialog, item, byte); }
  static void Answer(const std::string& typed) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{4, typed}};
    pf::QueueAnswer(a);
  }
  static bool ConsoleShows(const std::string& line) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l == line) return true;
    return false;
  }
  std::string LastEntryText(int32_t item) {
    return Item(item)->KindPart.List.Entries[17].Text;
  }
};

// ---- functions ---------------------------------------------------------------------------------

TEST_F(OnlineEditTest, MovingAFunctionRenumbersEveryReference) {
  OpenWith({29, 8, 8, 8, 8});
  F(1)->LeftOperand = 2;
  F(1)->RightOperand = 5;
  F(2)->Constant = 42;  // tells the moved function
  F(3)->CursorSource = 2;
  F(4)->CursorAnchor = 3;
  GraphEntryRecord* e = method->Graphs[0].Entries;
  e[0].YFunction = 3;
  e[1].YFunction = 4;
  e[2].YFunction = 2;
  e[3].XFunction = 1;
  e[3].YFunction = 5;
  method->Graphs[7].Entries[0].XFunction = 2;

  Change(kAna1 + 2);  // the second function button
  ASSERT_EQ(ActiveFunctionIndex_OnlineBase, 2);
  Answer("4");
  Change(kMoveFunction);
  ASSERT_EQ(Entries_Tree(method), 5);
  EXPECT_EQ(F(4)->Constant, 42);
  EXPECT_EQ(OnlineFunction_OnlineBase, F(4));
  EXPECT_EQ(ActiveFunctionIndex_OnlineBase, 4);
  EXPECT_EQ(e[0].YFunction, 2);
  EXPECT_EQ(e[1].YFunction, 3);
  EXPECT_EQ(e[2].YFunction, 4);
  EXPECT_EQ(e[3].XFunction, 1);
  EXPECT_EQ(e[3].YFunction, 5);
  EXPECT_EQ(method->Graphs[7].Entries[0].XFunction, 4);
  EXPECT_EQ(F(1)->LeftOperand, 4);
  EXPECT_EQ(F(1)->RightOperand, 5);
  EXPECT_EQ(F(2)->CursorSource, 4);  // the former function 3
  EXPECT_EQ(F(3)->CursorAnchor, 2);  // the former function 4

  // Back to where it was: every reference returns.
  Answer("2");
  Change(kMoveFunction);
  EXPECT_EQ(F(2)->Constant, 42);
  EXPECT_EQ(e[0].YFunction, 3);
  EXPECT_EQ(e[2].YFunction, 2);
  EXPECT_EQ(F(1)->LeftOperand, 2);
}

TEST_F(OnlineEditTest, DeletingRenumbersAndTheLastFunctionStays) {
  OpenWith({8});
  Change(kDelFunction);
  EXPECT_EQ(Entries_Tree(method), 1);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Cannot delete all functions.");

  for (uint8_t k : {29, 8, 8, 8}) Add(Function(k));
  F(2)->LeftOperand = 3;
  F(2)->RightOperand = 5;
  GraphEntryRecord* e = method->Graphs[0].Entries;
  e[0] = {1, 3, 3, {}, 3, true, true, true};
  e[1] = {1, 4, 3, {}, 3, true, true, true};
  e[2] = {1, 5, 3, {}, 3, true, true, true};
  F(4)->Constant = 4;
  Change(kAna1 + 4);  // function 3
  ASSERT_EQ(ActiveFunctionIndex_OnlineBase, 3);
  Change(kDelFunction);
  ASSERT_EQ(Entries_Tree(method), 4);
  EXPECT_EQ(ActiveFunctionIndex_OnlineBase, 2);
  EXPECT_FALSE(e[0].EntryOn);  // plotted the deleted function
  EXPECT_EQ(e[1].YFunction, 3);
  EXPECT_TRUE(e[1].EntryOn);
  EXPECT_EQ(e[2].YFunction, 4);
  EXPECT_EQ(F(3)->Constant, 4);
  EXPECT_EQ(F(2)->LeftOperand, 0);   // named the deleted function
  EXPECT_EQ(F(2)->RightOperand, 4);
}

// ---- entries, axes, wrap -----------------------------------------------------------------------

TEST_F(OnlineEditTest, EntriesBeyondTheListAreChosenByIndex) {
  Open();
  for (int i = 0; i < 13; ++i) Add(Function(8));
  SetOnline_OnlineProcs();
  Answer("13");
  Change(kEnX0, 17);  // "Select by index..."
  EXPECT_EQ(method->Graphs[0].Entries[0].XFunction, 13);
  const std::string last = LastEntryText(kEnX0);
  ASSERT_GE(last.size(), 6u);
  EXPECT_EQ(last.substr(last.size() - 6), " (#13)");

  Answer("14");
  Change(kEnX0, 17);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "There is no function with index 14.");
  EXPECT_EQ(method->Graphs[0].Entries[0].XFunction, 13);

  Change(kEnY0 + 2, 4);  // function 5 from the list
  EXPECT_EQ(method->Graphs[0].Entries[2].YFunction, 5);
  EXPECT_EQ(LastEntryText(kEnY0 + 2), "Select by index...");
}

// A function that a switched-on entry cannot show with its other one is refused with the cause,
// and the entry keeps both functions and stays on; an entry switched off takes any function,
// and is checked when it is switched on again.
TEST_F(OnlineEditTest, AFunctionTheEntryCannotShowIsRefusedAndChangesNothing) {
  OpenWith({49, 51, 48});  // 1 Dens, 2 HistoBins, 3 Freq
  GraphEntryRecord& entry = method->Graphs[0].Entries[0];
  Change(kEnX0, 2);  // Freq against Dens: both spectra
  Change(kEnY0, 0);
  if (!entry.EntryOn) Change(kENr1, 1);
  ASSERT_TRUE(entry.EntryOn);
  ASSERT_EQ(entry.XFunction, 3);
  ASSERT_EQ(entry.YFunction, 1);
  qm::ResetAlertScript();
  Change(kEnX0, 1);  // HistoBins against Dens
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(),
            "Entry contains invalid combination of function types. The choice is not taken; "
            "switch the entry off to change both of its functions.");
  EXPECT_TRUE(entry.EntryOn);
  EXPECT_EQ(entry.XFunction, 3);
  EXPECT_EQ(entry.YFunction, 1);
  EXPECT_EQ(*static_cast<const uint8_t*>(Item(kEnX0)->Variable), 2);
  // Off, both functions change; on again, the pair is checked.
  Change(kENr1, 0);
  ASSERT_FALSE(entry.EntryOn);
  qm::ResetAlertScript();
  Change(kEnX0, 1);
  EXPECT_EQ(entry.XFunction, 2);
  EXPECT_TRUE(qm::AlertsShown().empty());
  Change(kENr1, 1);
  EXPECT_FALSE(entry.EntryOn);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Entry contains invalid combination of function types.");
}

TEST_F(OnlineEditTest, FixedWithLastLimitsAndWrapNeedsFixedAxes) {
  OpenWith({8, 8});
  AnalysisGraphRecord& g = method->Graphs[0];
  g.XScaling.FixedMin = -5;
  g.XScaling.FixedMax = 7;
  g.XScaling.NiceValues = true;
  Change(kXScale, 4);  // "Fixed with last Min/Max"
  EXPECT_EQ(g.XScaling.ScaleMode, 0);
  EXPECT_EQ(g.XScaling.Min, -5);
  EXPECT_EQ(g.XScaling.Max, 7);
  EXPECT_FALSE(g.XScaling.NiceValues);

  qm::ConsoleAlertLines().clear();
  Change(kWrap, 1);  // Y still automatic
  EXPECT_EQ(g.Wrap, 0);
  EXPECT_TRUE(ConsoleShows(
      "  ## Wrap deactivated: requires fixed X- and Y-scaling, and linear X-axis ! ## "));
  Change(kYScale, 0);
  qm::ConsoleAlertLines().clear();
  Change(kWrap, 1);
  EXPECT_EQ(g.Wrap, 1);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  Change(kOvrlSwp, 0);
  EXPECT_FALSE(g.Overlay);
  Change(kOverlay, 1);
  EXPECT_TRUE(g.OverlaySweeps);
}

// ---- the per-channel copies --------------------------------------------------------------------

TEST_F(OnlineEditTest, ThreeChannelsGiveEveryFunctionAndGraphItsCopies) {
  Open();
  Settings_Setup.MultiChannels = 3;
  Add(Function(8));
  Add(Function(29, 1, 2));
  AnalysisFunctionRecord eq = Function(78);
  Assign_Strings(eq.Equation, "F[2]*TR[1]+V[1]");
  Add(eq);
  Add(Function(10));
  for (int32_t e = 0; e < 4; ++e)
    method->Graphs[0].Entries[e].XFunction = method->Graphs[0].Entries[e].YFunction = int16_t(e + 1);
  method->Graphs[0].Active = method->Graphs[1].Active = true;
  method->Graphs[9].Active = true;
  method->Expanded = 0;
  Expand_OnlineProcs();

  ASSERT_EQ(Entries_Tree(method), 12);
  EXPECT_EQ(F(6)->Kind, 29);
  EXPECT_EQ(F(6)->TraceCount, 2);
  EXPECT_FALSE(GetStore_Tree(F(6)));
  EXPECT_TRUE(GetStore_Tree(F(2)));
  EXPECT_EQ(F(10)->LeftOperand, 9);
  EXPECT_EQ(F(10)->RightOperand, 10);
  EXPECT_STREQ(F(10)->Name, "a9+b10");
  EXPECT_STREQ(F(3)->Equation, "F[2]*TR[1]+V[1]");
  EXPECT_STREQ(F(7)->Equation, "F[6]*TR[2]+V[2]");
  EXPECT_TRUE(method->Graphs[4].Active);
  for (int32_t e = 0; e < 4; ++e) EXPECT_EQ(method->Graphs[4].Entries[e].XFunction, 9 + e);
  EXPECT_FALSE(method->Graphs[9].Active);
  for (int32_t g = 0; g < 16; ++g) EXPECT_EQ(root->GraphWindow[g], g < 6 ? 1 : 0) << g;

  // The file holds the user's functions; the graph copies are back after the save.
  qm::test::TempDir dir;
  const std::string path = dir.file("Channels.onl");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  ASSERT_TRUE(Save_OnlineProcs());
  EXPECT_TRUE(method->Graphs[4].Active);
  TreePtr back = Define_Tree("OnlineEditBack.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                             FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                             RecordInit_OnlineFile);
  int32_t levels = 0, sizes[Levels_OnlineTree + 1] = {};
  void* loaded = nullptr;
  ASSERT_EQ(Load_TreeFiles(path.c_str(), int(path.size()), nullptr, back, levels, sizes,
                           Levels_OnlineTree + 1, loaded),
            0);
  EXPECT_EQ(Entries_Tree(Get_Tree(loaded, 1)), 4);
  Shutdown_Tree(back);

  // A second expansion without a change leaves everything; a method copy drops the copies.
  F(7)->Constant = 3;
  Expand_OnlineProcs();
  EXPECT_EQ(F(7)->Constant, 3);
  qm::ScriptChoiceAnswer(1);
  Change(kCopy);
  ASSERT_EQ(Entries_Tree(root), 2);
  EXPECT_EQ(OnlineMethod_OnlineBase, Get_Tree(root, 2));
}

// ---- files and methods -------------------------------------------------------------------------

TEST_F(OnlineEditTest, FilesRefuseWhenLockedAndMergeAsksOnAClash) {
  OpenWith({8});
  AnalysisRootRecord* before = OnlineRoot_OnlineBase;
  State_StimBase.SetupReadOnly = true;
  EXPECT_FALSE(Load_OnlineProcs(true));
  EXPECT_TRUE(ConsoleShows("Cannot load new analysis: Configuration is locked."));
  EXPECT_EQ(OnlineRoot_OnlineBase, before);
  State_StimBase.SetupReadOnly = false;

  OnlineMethod_OnlineBase = nullptr;
  EXPECT_FALSE(Save_OnlineProcs());
  EXPECT_EQ(qm::AlertsShown().back(), "Empty analysis methods cannot be saved.");
  SetOnline_OnlineProcs();

  // A file of "Def-1" (the name in use) and "Other".
  qm::test::TempDir dir;
  const std::string path = dir.file("Merge.onl");
  {
    TreePtr t = Define_Tree("OnlineEditMerge.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                            FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                            RecordInit_OnlineFile);
    void* r = Create_Tree(t, nullptr);
    FillDefaultRoot_OnlineProcs(r);
    for (const char* name : {"def-1", "Other"}) {
      auto* m = static_cast<AnalysisMethodRecord*>(Create_Tree(t, r));
      FillDefaultMethod_OnlineProcs(r, m);
      std::memset(m->Name, 0, sizeof m->Name);
      Assign_Strings(m->Name, std::string_view(name));
      FillDefaultFunction_OnlineProcs(Create_Tree(t, m), 9);
    }
    ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, t, true), 0);
    Shutdown_Tree(t);
  }
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, path));
  qm::ScriptChoiceAnswer(2);  // "Cancel" for the clash
  State_StimBase.OnlineModified = false;
  DoMerge_OnlineProcs();
  ASSERT_EQ(Entries_Tree(root), 2);
  EXPECT_STREQ(static_cast<AnalysisMethodRecord*>(Get_Tree(root, 2))->Name, "Other");
  EXPECT_TRUE(State_StimBase.OnlineModified);
  EXPECT_EQ(qm::AlertsShown().back(), "Method name \"def-1\" already exists:");

  // Deleting methods: the last one makes way for a default method.
  qm::ScriptChoiceAnswer(1);  // "Yes"
  DoDeleteOnline_OnlineProcs();
  ASSERT_EQ(Entries_Tree(root), 1);
  qm::ScriptChoiceAnswer(1);
  DoDeleteOnline_OnlineProcs();
  ASSERT_EQ(Entries_Tree(root), 1);
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "Def-2");
}

TEST_F(OnlineEditTest, LoadingAFileMakesItsFirstMethodActive) {
  qm::test::TempDir dir;
  const std::string path = dir.file("Load.onl");
  for (const char* name : {"IV", "Ramp"}) {
    auto* m = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, m);
    Assign_Strings(m->Name, std::string_view(name));
    FillDefaultFunction_OnlineProcs(Create_Tree(pool, m), 8);
  }
  FillDefaultFunction_OnlineProcs(Create_Tree(pool, method), 8);
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, pool, true), 0);
  Open();
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, path));
  ASSERT_TRUE(Load_OnlineProcs(true));
  pool = nullptr;  // freed by the load
  ASSERT_NE(OnlineRoot_OnlineBase, nullptr);
  EXPECT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 3);
  EXPECT_EQ(OnlineMethod_OnlineBase, Get_Tree(OnlineRoot_OnlineBase, 1));
  EXPECT_EQ(std::string(Settings_Setup.OnlineFile), path);
  EXPECT_STREQ(qm::dialog::ItemOf(&Dialog_OnlineDialog, 0, true)->Text, "Analysis:  Load");
  EXPECT_FALSE(State_StimBase.OnlineModified);

  // A file that cannot be read (not there, damaged, a folder) leaves the methods in use with
  // their edits, the active one, the analysis file and the title as they were, and says why.
  AnalysisRootRecord* const loaded = OnlineRoot_OnlineBase;
  ActiveMethodIndex_OnlineBase = 2;
  SetOnline_OnlineProcs();
  AnalysisMethodRecord* const active = OnlineMethod_OnlineBase;
  ASSERT_EQ(active, Get_Tree(loaded, 2));
  Assign_Strings(active->Name, "Edited");
  State_StimBase.OnlineModified = true;
  qm::test::WriteFileBytes(dir.file("Damaged.onl"), "damaged");
  ASSERT_TRUE(pf::MakeFolder(dir.file("Folder.onl")));
  struct Case {
    std::string file, cause;
  };
  for (const Case& c : {Case{"None.onl", "file not found"}, Case{"Damaged.onl", "Tree.Load"},
                        Case{"Folder.onl", "a folder, not a file"}}) {
    SCOPED_TRACE(c.file);
    qm::AlertsShown().clear();
    qm::ConsoleAlertLines().clear();
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dir.file(c.file)));
    EXPECT_FALSE(Load_OnlineProcs(true));
    EXPECT_EQ(OnlineRoot_OnlineBase, loaded);
    EXPECT_EQ(MasterRoot_OnlineBase, loaded);
    ASSERT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 3);
    EXPECT_EQ(OnlineMethod_OnlineBase, active);
    EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "Edited");
    EXPECT_TRUE(State_StimBase.OnlineModified);
    EXPECT_EQ(std::string(Settings_Setup.OnlineFile), path);
    EXPECT_STREQ(qm::dialog::ItemOf(&Dialog_OnlineDialog, 0, true)->Text, "Analysis:  Load");
    ASSERT_EQ(qm::AlertsShown().size(), 1u);
    EXPECT_EQ(qm::AlertsShown()[0].rfind("Error reading Analysis Tree: ", 0), 0u);
    EXPECT_NE(qm::AlertsShown()[0].find(c.cause), std::string::npos) << qm::AlertsShown()[0];
    EXPECT_TRUE(qm::ConsoleAlertLines().size() == 1 &&
                qm::ConsoleAlertLines()[0].find(dir.file(c.file)) != std::string::npos);
  }
}

// A fresh configuration starts from the amplifier's template and keeps it as its default file.
TEST_F(OnlineEditTest, AFreshConfigurationStartsFromTheTemplate) {
  qm::test::TempDir dir;
  ASSERT_TRUE(pf::MakeFolder(dir.path() + "/Setup_Protocols"));
  const std::string templ = dir.path() + "/Setup_Protocols/DefAnal_Single.onl";
  Assign_Strings(method->Name, "Tmpl");
  FillDefaultFunction_OnlineProcs(Create_Tree(pool, method), 8);
  ASSERT_EQ(Store_TreeFiles(templ.c_str(), int(templ.size()), nullptr, pool, true), 0);
  Open();
  std::memset(Settings_Setup.CommonPath, 0, sizeof Settings_Setup.CommonPath);
  Assign_Strings(Settings_Setup.CommonPath, dir.path().c_str(), int(dir.path().size()));
  Settings_Setup.DefaultsAtStart = true;
  State_StimBase.OnlineModified = false;
  ASSERT_TRUE(Load_OnlineProcs(false));
  pool = nullptr;  // freed by the load
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "Tmpl");
  const std::string stored = dir.path() + "/DefAnal.onl";
  EXPECT_EQ(std::string(Settings_Setup.OnlineFile), stored);
  int32_t length = 0;
  EXPECT_TRUE(Lookup_IOFiles(stored, length));
  EXPECT_FALSE(State_StimBase.OnlineModified);

  // With the default file there already, the template is loaded but counts as modified.
  ASSERT_TRUE(Load_OnlineProcs(false));
  EXPECT_TRUE(State_StimBase.OnlineModified);
  // Once modified, the analysis path is loaded again.
  ASSERT_TRUE(Load_OnlineProcs(false));
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "Tmpl");
}

// A start whose set-up never stored analysis methods finds no file of its own: that is no
// error worth a line at every start. A missing file that was chosen, or a damaged default
// file, is still said.
TEST_F(OnlineEditTest, AStartWithoutItsOwnMethodsFileSaysNothingOfIt) {
  qm::test::TempDir dir;
  Open();
  std::memset(Settings_Setup.CommonPath, 0, sizeof Settings_Setup.CommonPath);
  Assign_Strings(Settings_Setup.CommonPath, dir.path().c_str(), int(dir.path().size()));
  Settings_Setup.DefaultsAtStart = false;
  const std::string own = dir.path() + "/DefAnalQuellmar.onl";
  const int16_t kind = ProgramKind_StimBase;
  ProgramKind_StimBase = 3;
  struct Case {
    std::string file;
    std::string bytes;  // written when not empty
    bool said;
  };
  for (const Case& c : {Case{own, "", false}, Case{dir.path() + "/Other.onl", "", true},
                        Case{own, "damaged", true}}) {
    SCOPED_TRACE(c.file + " " + c.bytes);
    if (!c.bytes.empty()) qm::test::WriteFileBytes(c.file, c.bytes);
    std::memset(Settings_Setup.OnlineFile, 0, sizeof Settings_Setup.OnlineFile);
    Assign_Strings(Settings_Setup.OnlineFile, c.file.c_str(), int(c.file.size()));
    qm::ConsoleAlertLines().clear();
    (void)Load_OnlineProcs(false);
    pool = nullptr;  // freed by the load
    bool said = false;
    for (const std::string& l : qm::ConsoleAlertLines()) said = said || l.find(c.file) != std::string::npos;
    EXPECT_EQ(said, c.said);
    ASSERT_NE(OnlineRoot_OnlineBase, nullptr);
    EXPECT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 1);  // the default method
  }
  ProgramKind_StimBase = kind;
}

TEST_F(OnlineEditTest, MethodsMoveAndTheGraphRowReachesTwelveGraphs) {
  OpenWith({8});
  for (const char* name : {"B", "C"}) {
    auto* m = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, m);
    std::memset(m->Name, 0, sizeof m->Name);
    Assign_Strings(m->Name, std::string_view(name));
    FillDefaultFunction_OnlineProcs(Create_Tree(pool, m), 8);
  }
  Assign_Strings(method->Name, "A");
  Answer("3");
  Change(kMove);
  ASSERT_EQ(Entries_Tree(root), 3);
  auto name = [this](int32_t i) {
    return std::string(static_cast<AnalysisMethodRecord*>(Get_Tree(root, i))->Name);
  };
  EXPECT_EQ(name(1) + name(2) + name(3), "BCA");
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "A");
  EXPECT_EQ(ActiveMethodIndex_OnlineBase + MethodScrollOffset_OnlineBase, 3);
  EXPECT_STREQ(Item(kOA1 + 4)->Text, "A");

  DoSetOnlineGraph_OnlineProcs(10);
  EXPECT_EQ(ActiveGraphIndex_OnlineBase, 10);
  EXPECT_EQ(GraphScrollOffset_OnlineBase, 9);
  EXPECT_STREQ(Item(kGr1 + 1)->Text, "Graph 11");
  DoSetOnlineGraph_OnlineProcs(12);  // graphs 13 to 16 are the channels' copies
  EXPECT_EQ(ActiveGraphIndex_OnlineBase, 10);
  Change(kGraphBegin);
  EXPECT_EQ(ActiveGraphIndex_OnlineBase, 0);

  // A graph switched on in a window takes the X axis of the first graph there.
  root->GraphWindow[0] = root->GraphWindow[2] = 1;
  OnlineMethod_OnlineBase->Graphs[0].Active = true;
  OnlineMethod_OnlineBase->Graphs[0].XScaling.Max = 33;
  UpdateFunction_OnlineProcs(true);
  Change(kGr3Active, 1);
  EXPECT_TRUE(OnlineMethod_OnlineBase->Graphs[2].Active);
  EXPECT_EQ(ActiveGraphIndex_OnlineBase, 2);
  EXPECT_EQ(OnlineMethod_OnlineBase->Graphs[2].XScaling.Max, 33);
}

TEST_F(OnlineEditTest, AnEquationIsTrimmedAndCheckedByTheParser) {
  OpenWith({27});
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  ASSERT_NE(f, nullptr);
  Assign_Strings(f->Equation, " \t2*3  ");
  qm::console_record::Clear();
  EXPECT_TRUE(CheckParserText_OnlineProcs(true));
  EXPECT_STREQ(f->Equation, "2*3");
  EXPECT_NE(qm::console_record::Text().find("Equation result = "), std::string::npos);
  std::memset(f->Equation, 0, sizeof f->Equation);
  Assign_Strings(f->Equation, "(2+");
  EXPECT_FALSE(CheckParserText_OnlineProcs(true));
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_NE(qm::AlertsShown().back().find(" at position "), std::string::npos);
  EXPECT_FALSE(CheckParserText_OnlineProcs(false));
}

}  // namespace
