// The protocol editor's parameter area on the real window: which items of the current event's
// pane show and are enabled by the event's values, what they are bound to, the running panel
// and the procedures of the amplifier mode and the trace-buffer source.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CV_Method.h"
#include "DialogTestRig.h"
#include "EIS_Method.h"
#include "HoldWindow.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEditorPool.h"
#include "ProtEditorRig.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace K = qm::ProtKind;

namespace {

// Fixture for the editor's pane. Show appends an event, makes it current and updates the window;
// the tests then look up items by their ID name and check their visibility, state and the variable
// they edit. The window, the protocol, the current event and the settings are globals, so several
// calls of Show in one test work on the same window and lengthen the same protocol. What one event
// leaves in the window is therefore part of what the next is tested against.
class ProtDialogPanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Editing is started before the protocol is allocated. The selection mode is set to finished
    // because item procedures such as the one for the amplifier mode do nothing while the user is
    // still choosing.
    qm::test::StartProtocolEditing();
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
  }
  void TearDown() override { qm::test::StopProtocolEditing(); }
  // Opens the editor over a protocol holding one event of the kind, made current; `edit`
  // changes the event before the pane is shown.
  ProtocolEventRecord& Show(ProtocolEventKind kind,
                            const std::function<void(ProtocolEventRecord&)>& edit = {}) {
    // The window is opened by the first Show and kept for later ones. Settings that shape it when
    // it opens must be set before that, or it has to be shut down and opened again.
    if (!Dialog_ProtDialog.Open) {
      EXPECT_TRUE(Initialize_ProtDialog());
    }
    int32_t count = 0;
    // The number of entries before the new event is its index from 0, which CurrentEvent_ProtBase
    // takes. Tree children count from 1, hence the index + 1 below: in a protocol of two events
    // the new one has index 2 and is child 3.
    const int32_t index = Entries_Tree(Protocol_ProtBase);
    EXPECT_TRUE(AllocateSingleEvent_ProtProcs(kind, index, count));
    auto* e = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, index + 1));
    // The event is changed before the update, since the update decides from its values what shows,
    // and may itself correct some of them.
    if (edit) edit(*e);
    CurrentEvent_ProtBase = index;
    UpdateEvents_ProtDialog(true);
    // The update must have made the new event the current one. Otherwise the checks that follow
    // would look at the pane of another event.
    EXPECT_EQ(Event_ProtBase, e);
    return *e;
  }
  DialogItem& Item(const char* name) {
    // Item numbers start at 1, so 0 means that no item has this name. The name goes into the
    // failure text because the same helper serves whole lists of names.
    const int32_t n = editor_.Find(name);
    EXPECT_NE(n, 0) << name;
    return editor_.Item(n);
  }
  bool Shown(const char* name) { return Item(name).Visible; }
  // The items of the parameter area that show, by ID name.
  std::set<std::string> ShownItems() {
    std::set<std::string> names;
    // Numbers 44 to 446 cover the parameter area. They have gaps, so Exists is asked before an
    // item is touched. Item 45 is left out of the result, and the expected sets don't mention it.
    for (int32_t n = 44; n <= 446; ++n)
      if (editor_.Exists(n) && editor_.Item(n).Visible && n != 45)
        names.insert(editor_.Item(n).IDName);
    return names;
  }

  qm::test::DialogTestRig rig_;
  qm::test::ProtEditorRig editor_;
};

using Set = std::set<std::string>;

TEST_F(ProtDialogPanesTest, KindsWithoutItemsShowOnlyTheirCaptionAndTheDelayWhenThereIsOne) {
  // An empty event has no delay of its own, so the delay items stay away while it is 0. The next
  // call gives it 0.5 s, and then they show, so that a stored delay doesn't go unnoticed.
  Show(K::Empty);
  EXPECT_EQ(ShownItems(), Set{"BackPane"});
  Show(K::Empty, [](ProtocolEventRecord& e) { e.Delay = 0.5; });
  EXPECT_EQ(ShownItems(), (Set{"BackPane", "Delay", "DelayH"}));
  Show(K::EndIf);
  EXPECT_EQ(ShownItems(), Set{"BackPane"}) << "an END_IF can be neither skipped nor delayed";
  Show(K::Beep);
  EXPECT_EQ(ShownItems(), (Set{"BackPane", "Delay", "DelayH", "Skip"}));

  // A loop with an owner is edited through that owner. Its count of 3 must not bring up any item;
  // the caption just names the event it belongs to.
  Show(K::Repeat, [](ProtocolEventRecord& e) {
    std::strcpy(e.Params.Repeat.Owner, "EIS");
    e.Params.Repeat.RepeatCount = 3;
  });
  EXPECT_EQ(ShownItems(), Set{"BackPane"});
  EXPECT_STREQ(Item("BackPane").Text, "REPEAT of event EIS");

  // With the lock-in switched off in the settings the event can still be delayed or skipped, but
  // its own items are hidden.
  Settings_Setup.LockInOn = false;
  Show(K::LockIn);
  EXPECT_EQ(ShownItems(), (Set{"BackPane", "Delay", "DelayH", "Skip"}));
  EXPECT_EQ(Dialog_ProtDialog.ActivePane, editor_.Item(130).OwnedPane)
      << "the lock-in pane is selected although none of its items shows";
}

// Which items a pane shows follows the event's deciding values.
TEST_F(ProtDialogPanesTest, EachKindShowsTheItemsItsValuesAskFor) {
  struct Case {
    const char* what;
    ProtocolEventKind kind;
    std::function<void(ProtocolEventRecord&)> edit;
    std::vector<const char*> shown, hidden;
  };
  // The lists name the items that tell the cases apart and are not complete; an item in neither
  // list isn't checked. For IF events source 5 on the right is a number and needs a value field,
  // while the other sources there need a channel. The wait, repeat and trace-buffer rows go
  // through their modes in the same way.
  const std::vector<Case> cases = {
      {"timed wait", K::Wait, [](auto& e) { e.Params.Wait.WaitMode = 0; },
       {"WaitType", "WaitDur", "WaitDurH", "Skip"}, {"Delay", "WaitKey", "WaitText", "WaitAny"}},
      {"timed wait with a delay", K::Wait, [](auto& e) { e.Delay = 0.5; }, {"Delay", "DelayH"}, {}},
      {"wait for a key", K::Wait, [](auto& e) { e.Params.Wait.WaitMode = 3; },
       {"WaitKey", "WaitAny", "WaitType"}, {"WaitDur", "WaitText"}},
      {"wait for any key", K::Wait,
       [](auto& e) {
         // AnyKey makes the choice of one key pointless, so the key item goes while the switch
         // itself stays to undo it.
         e.Params.Wait.WaitMode = 3;
         e.Params.Wait.AnyKey = 1;
       },
       {"WaitAny"}, {"WaitKey", "WaitDur"}},
      {"wait with a new text", K::Wait, [](auto& e) { e.Params.Wait.WaitMode = 4; },
       {"WaitText", "WaitTextH", "WaitType"}, {"WaitDur", "WaitAny"}},
      {"IF on a key", K::If, [](auto& e) { e.Params.If.IfLeftSource = 5; },
       {"IfKey", "IfKeyH", "Delay"}, {"IfOp", "IfLChannel", "IfRSource", "IfTolerance"}},
      // The key source was examined by the case before: this operator stays as stored.
      {"IF on a key with equality", K::If,
       [](auto& e) {
         // Operator 4 is equality. With right source 0 it brings up the tolerance, although
         // neither the operator nor the right source can be seen for a key.
         e.Params.If.IfLeftSource = 5;
         e.Params.If.IfOperator = 4;
         e.Params.If.IfRightSource = 0;
       },
       {"IfKey", "IfKeyH", "IfTolerance", "IfToleranceH", "IfLSource"},
       {"IfOp", "IfLChannel", "IfRSource", "IfRChannel"}},
      {"IF on an AD input, operator invalid", K::If,
       [](auto& e) {
         // Operator 7 asks whether the input is invalid and compares it with nothing, so the whole
         // right side is hidden.
         e.Params.If.IfLeftSource = 0;
         e.Params.If.IfOperator = 7;
       },
       {"IfOp", "IfLChannel"}, {"IfRSource", "IfRSourceH", "IfRChannel", "IfValue", "IfKey"}},
      {"IF against a number", K::Elsif,
       [](auto& e) {
         // A number on the right takes the value field in place of a channel. The event is an
         // ELSIF, and for it the delay is hidden too, unlike for an IF.
         e.Params.If.IfLeftSource = 4;
         e.Params.If.IfOperator = 0;
         e.Params.If.IfRightSource = 5;
       },
       {"IfRSource", "IfRSourceH", "IfValue"}, {"IfRChannel", "IfTolerance", "Delay"}},
      {"IF on a digital input, equality", K::If,
       [](auto& e) {
         // Equality alone doesn't bring up the tolerance: with a digital input on the right,
         // source 1, the channel is asked for and no tolerance.
         e.Params.If.IfOperator = 4;
         e.Params.If.IfRightSource = 1;
       },
       {"IfRChannel"}, {"IfTolerance", "IfToleranceH"}},
      {"IF asking the user", K::If, [](auto& e) { e.Params.If.IfLeftSource = 12; },
       {"IfBreak", "IfBreakH", "IfBtnBreak", "IfBtnContinue"}, {"IfOp", "IfRSource"}},
      {"IF on the series name", K::If, [](auto& e) { e.Params.If.IfLeftSource = 15; },
       {"IfCOp", "IfCText"}, {"IfOp", "IfBreak", "IfRSource"}},
      {"SetDAC from an input", K::SetDac, [](auto& e) { e.Params.SetDac.DacOp = 26; },
       {"DACItemID", "DacEdit", "DACChannel"}, {"DACVolt", "DacParam", "DacValue"}},
      {"SetDAC to a voltage", K::SetDac, [](auto& e) { e.Params.SetDac.DacOp = 0; },
       {"DACVolt"}, {"DACItemID", "DacEdit", "DacAnalysis"}},
      {"SetDAC from a parameter", K::SetDac, [](auto& e) { e.Params.SetDac.DacOp = 11; },
       {"DacParam"}, {"DACVolt", "DacValue", "DacAnalysis", "DACItemID"}},
      {"Value without copy", K::Value, [](auto& e) { e.Params.Value.ValueOp = 27; },
       {"ValItemID1", "ValEdit"}, {"ValItemID2", "Value"}},
      {"Value with copy", K::Value,
       [](auto& e) {
         // The copy mode adds a second target item. The case before has no copy, and there the
         // same item must be hidden.
         e.Params.Value.ValueOp = 23;
         e.Params.Value.CopyMode = 1;
       },
       {"ValAnalysis", "ValItemID2"}, {"ValItemID1", "ValEdit", "Value"}},
      {"Analysis by name", K::Analysis, [](auto& e) { e.Params.Analysis.MethodMode = 1; },
       {"AnalysisName", "AnalysisEdit", "AnalysisMode"}, {}},
      {"Analysis kept", K::Analysis, [](auto& e) { e.Params.Analysis.MethodMode = 0; },
       {"AnalysisMode", "AnalysisWipe"}, {"AnalysisName", "AnalysisEdit"}},
      {"trace buffer scaled", K::TraceBuffer,
       [](auto& e) { e.Params.TraceBuffer.BufScaling = 1; },
       {"TBufFactor", "TBufOffset", "TBufSclTarget", "TBufSource"}, {"TBufEquation", "TBufEdit"}},
      {"trace buffer by equation", K::TraceBuffer,
       [](auto& e) { e.Params.TraceBuffer.BufScaling = 2; },
       {"TBufEquation", "TBufEdit"}, {"TBufFactor", "TBufSclTarget"}},
      {"SWV without peak bounds", K::SqrVoltamm,
       [](auto& e) { e.Params.SqrVoltamm.PeakMode = 1; },
       {"SqAnalysisKind", "SqStartPot"}, {"SqCursorLeft1", "SqCursorLeft2"}},
      {"SWV with one peak window", K::SqrVoltamm,
       [](auto& e) { e.Params.SqrVoltamm.PeakMode = 2; },
       {"SqCursorLeft1", "SqCursorRight1"}, {"SqCursorLeft2", "SqCursorRight2"}},
      {"SWV with two peak windows", K::SqrVoltamm,
       [](auto& e) { e.Params.SqrVoltamm.PeakMode = 3; },
       {"SqCursorLeft1", "SqCursorLeft2", "SqCursorRight2"}, {}},
      {"Thales EIS measuring", K::ThalesEis, [](auto& e) { e.Params.ThalesEis.ThSet = 1; },
       {"ThEis_EventMode"}, {"ThEis_FMin", "ThEis_Dir"}},
      {"Thales EIS setting", K::ThalesEis, [](auto& e) { e.Params.ThalesEis.ThSet = 0; },
       {"ThEis_EventMode", "ThEis_FMin", "ThEis_Dir"}, {}},
      {"repeat counting", K::Repeat, [](auto& e) { e.Params.Repeat.RepeatMode = 0; },
       {"RepeatN", "RepeatMode", "RepeatDur"}, {}},
      {"repeat indefinitely", K::Repeat, [](auto& e) { e.Params.Repeat.RepeatMode = 1; },
       {"RepeatMode", "RepeatDur"}, {"RepeatN", "RepeatNH"}},
      {"repeat each sweep", K::Repeat, [](auto& e) { e.Params.Repeat.RepeatMode = 2; },
       {"RepeatDur", "RepeatDel"}, {"RepeatMode", "RepeatN"}},
      {"solution changer", K::SolChanger, {}, {"ChangerSolution", "ChangerMarkText"},
       {"SolInt", "SolAmpl"}},
      {"scanning probe at rest", K::Korrim, [](auto& e) { e.Params.Korrim.KorrimMode = 0; },
       {"Xpos", "Scan"}, {"GoBack"}},
      {"PGF parameter from a value", K::SetPgf, [](auto& e) { e.Params.Value.ValueOp = 6; },
       {"PgfIndex2", "PgfOperation"}, {"PgfValue"}},
  };
  // All cases share one window, so each also checks that the items of the case before are taken
  // away again. The order of the rows matters where one event's values affect how the next is
  // treated.
  for (const Case& c : cases) {
    Show(c.kind, c.edit);
    for (const char* name : c.shown) {
      // An item that shows must also be enabled here; the cases of shown but disabled items have
      // tests of their own.
      EXPECT_TRUE(Shown(name)) << c.what << ": " << name;
      EXPECT_TRUE(Item(name).Enabled) << c.what << ": " << name;
    }
    for (const char* name : c.hidden) EXPECT_FALSE(Shown(name)) << c.what << ": " << name;
  }
}

TEST_F(ProtDialogPanesTest, ItemsEditTheCurrentEventAndLetGoOfItWhenAnotherShows) {
  ProtocolEventRecord& wait = Show(K::Wait);
  // The items point straight at the fields of the event, so an entry made in the pane is in the
  // event at once and no step copies it over. Writing 2.5 through the item's variable shows this.
  EXPECT_EQ(Item("WaitDur").Variable, &wait.Params.Wait.WaitTime);
  EXPECT_EQ(Item("Delay").Variable, &wait.Delay);
  EXPECT_EQ(Item("Skip").Variable, &wait.SwitchedOff);
  *static_cast<double*>(Item("WaitDur").Variable) = 2.5;
  EXPECT_EQ(wait.Params.Wait.WaitTime, 2.5);

  // One field behind two items: the comparison text and the alert title.
  ProtocolEventRecord& test = Show(K::If, [](auto& e) { e.Params.If.IfLeftSource = 13; });
  EXPECT_EQ(Item("IfCText").Variable, static_cast<void*>(test.Params.If.IfText));
  // The comparison text and the alert title are one field of the event, and the two operator items
  // are one as well. The left source decides which item of a pair shows, so switching it never has
  // to carry a text across.
  EXPECT_EQ(Item("IfBreak").Variable, Item("IfCText").Variable);
  EXPECT_EQ(Item("IfCOp").Variable, Item("IfOp").Variable);
  // The width is one less than the size of the field, which leaves room for the terminator.
  EXPECT_EQ(Item("IfCText").Width, 79);
  EXPECT_EQ(Item("IfBtnBreak").Width, 31) << "the button texts hold 32 characters";
  qm::test::HoldWindowForEyes();

  ProtocolEventRecord& dac = Show(K::SetDac);
  // Three items edit the same source number, and the operator decides which of them shows.
  // Operator 11, for one, shows DacParam and hides the other two.
  for (const char* source : {"DacParam", "DacValue", "DacAnalysis"})
    EXPECT_EQ(Item(source).Variable, &dac.Params.SetDac.DacSource) << source;

  ProtocolEventRecord& filters = Show(K::DigFilter);
  // Items count from 1 and the array from 0, so the third trace is element 2. Buffer 2 comes after
  // the 32 trace slots: 32 + 2 - 1 = 33.
  EXPECT_EQ(Item("Filter3").Variable, &filters.Params.DigFilter.FilterValue[2]);
  EXPECT_EQ(Item("FilterSetB2").Variable, &filters.Params.DigFilter.FilterGiven[33])
      << "the trace buffers follow the 32 trace slots";

  Show(K::Repeat, [](auto& e) { e.Params.Repeat.RepeatMode = 2; });
  EXPECT_STREQ(Item("BackPane").Text, "REPEAT Each Sweep");

  // Moving to an event without items must unbind the ones used before. Each goes back to storage
  // inside the item, its own text or its own value, so it can no longer change an event that isn't
  // shown or has been removed.
  Show(K::Empty);
  for (const char* name : {"WaitDur", "IfCText", "DacParam", "Filter3"}) {
    DialogItem& item = Item(name);
    EXPECT_FALSE(item.Visible) << name;
    EXPECT_FALSE(item.Enabled) << name;
    const bool text = item.Kind == kEditTextItem || item.Kind == kFramedTextItem;
    EXPECT_EQ(item.Variable, text ? static_cast<void*>(item.Text) : &item.OwnStore) << name;
  }

  // With more traces than rows the one filter row shows the trace chosen in its list.
  Shutdown_ProtDialog();
  // The number of filter rows is settled when the window is built. The window and the pool are
  // therefore shut down first, a new protocol is allocated, and the count of 17 traces is set
  // before Show opens the window again.
  ShutdownPool_ProtProcs();
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Settings_Setup.ShownTraces = 17;
  ProtocolEventRecord& many = Show(K::DigFilter);
  // The first trace of the list is chosen at the start, so the one row edits element 0.
  EXPECT_EQ(Item("Filter").Variable, &many.Params.DigFilter.FilterValue[0]);
  EXPECT_EQ(Item("FilterSet").Variable, &many.Params.DigFilter.FilterGiven[0]);
  EXPECT_TRUE(Shown("FilterSelect"));
}

TEST_F(ProtDialogPanesTest, WhileAProtocolRunsWithoutWritingEventsOnlyRunningShows) {
  // The runner's services come with the module's initialisation, before the window exists.
  Shutdown_Tree(ProtocolTree_ProtBase);
  // The tree was shut down just before, so a new protocol has to be allocated after the modules
  // are initialised and before Show adds an event to it.
  InitModules_ProtDialog();
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  ProtocolEventRecord& wait = Show(K::Wait);
  // Checked before the protocol starts, since the panel would prove nothing later if it were
  // already there.
  ASSERT_FALSE(Shown("RunBack"));

  // The protocol starts: the runner's service shows the panel.
  State_StimBase.ExecutingProtocol = true;
  Settings_Setup.WriteEvents = false;
  // The flag and the setting come first because the service is called here the way a running
  // protocol would call it, with both already in place.
  qm::RunServices.showRunning(true);
  EXPECT_TRUE(Shown("RunBack"));
  EXPECT_STREQ(Item("RunBack").Text, "Running ...");
  UpdateEvents_ProtDialog(true);
  EXPECT_TRUE(Shown("RunBack")) << "every update while it runs";

  // Writing the events, the pane follows the current event.
  Settings_Setup.WriteEvents = true;
  // Changing the setting shows nothing by itself; the pane follows at the next update. It must
  // then be bound to the same Wait event again, not just be visible.
  UpdateEvents_ProtDialog(true);
  EXPECT_FALSE(Shown("RunBack"));
  EXPECT_TRUE(Shown("WaitDur"));
  EXPECT_EQ(Item("WaitDur").Variable, &wait.Params.Wait.WaitTime);
  // The running flag and the services are global and outlast the window, so they are put back for
  // the tests that follow.
  State_StimBase.ExecutingProtocol = false;
  qm::ResetRunnerServices();
}

TEST_F(ProtDialogPanesTest, AChangeBetweenCurrentAndVoltageClampZeroesTheHoldingAndRelabels) {
  Settings_Setup.ActiveAmpl = 0;  // the Galdo amplifier: mode 0 is current clamp
  // Both automatic compensations are switched on in current clamp on purpose. Showing the event
  // has to clear them in the record, not merely disable their items.
  ProtocolEventRecord& e = Show(K::Amplifier, [](auto& a) {
    a.Params.Amplifier.Mode = 0;
    a.Params.Amplifier.Holding = 1e-10;
    a.Params.Amplifier.CFast = a.Params.Amplifier.CSlow = 1;
  });
  AmplifierParams& p = e.Params.Amplifier;
  EXPECT_EQ(p.CFast, 0) << "no automatic compensation in current clamp";
  EXPECT_FALSE(Item("AmplCFast").Enabled);
  EXPECT_EQ(Item("AmplDoVHold").Text[0], 'I');
  EXPECT_EQ(std::string(Item("AmplVHold").Unit), " A");

  // The user chooses mode 1: the framework keeps the previous value, then the list's byte
  // takes the new one.
  const int32_t mode = editor_.Find("AmplMode");
  // The list edits the mode in the event directly. Once the new mode is written the old one is
  // gone from there, so it must be stored before p.Mode changes; the procedure needs both to see
  // what kind of change it was.
  ASSERT_EQ(Item("AmplMode").Variable, &p.Mode);
  StoreItemValue_ModDialog(&Dialog_ProtDialog, mode, Dialog_ProtDialog.LastAction, false);
  p.Mode = 1;
  ASSERT_EQ(Item("AmplMode").ExecuteProc, &DoAmplMode_ProtDialog);
  DoAmplMode_ProtDialog();
  EXPECT_EQ(p.Mode, 1);
  // The holding of 1e-10 was a current. Kept as it was, it would now count as a voltage, so a
  // change of kind sets it to 0 and the label and unit change with it.
  EXPECT_EQ(p.Holding, 0.0);
  EXPECT_EQ(Item("AmplDoVHold").Text[0], 'V');
  EXPECT_EQ(std::string(Item("AmplVHold").Unit), " V");
  EXPECT_TRUE(Item("AmplCFast").Enabled);
  qm::test::HoldWindowForEyes();

  // Between two voltage-clamp modes the holding stays.
  p.Holding = -0.06;
  StoreItemValue_ModDialog(&Dialog_ProtDialog, mode, Dialog_ProtDialog.LastAction, false);
  p.Mode = 3;
  DoAmplMode_ProtDialog();
  EXPECT_EQ(p.Mode, 3);
  EXPECT_EQ(p.Holding, -0.06);

  // While the user is still choosing nothing happens.
  StoreItemValue_ModDialog(&Dialog_ProtDialog, mode, Dialog_ProtDialog.LastAction, false);
  // Going from mode 3 to 0 would clear the holding if the choice were final. During the selection
  // the user may still move on to another entry, so the value has to stay at -0.06.
  p.Mode = 0;
  ActiveSelectionMode_ModDialogTools = kStillSelecting;
  DoAmplMode_ProtDialog();
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  EXPECT_EQ(p.Holding, -0.06);
}

// The holding value is a current in current clamp: which mode that is depends on the program
// and the amplifier.
TEST_F(ProtDialogPanesTest, TheHoldingItemsNameACurrentOnlyInCurrentClamp) {
  struct Case {
    ProgramKind program;
    uint8_t activeAmpl, mode;
    char letter;
    // Amplifier 0 has its current clamp at mode 0 and amplifier 1 at mode 4 in the patch-clamp
    // program; in the potentiostat program it is mode 1. There a potential is labelled E, not V.
    const char* unit;
  } cases[] = {
      {PatchClampKind_StimBase, 0, 0, 'I', " A"}, {PatchClampKind_StimBase, 0, 1, 'V', " V"},
      {PatchClampKind_StimBase, 1, 4, 'I', " A"}, {PatchClampKind_StimBase, 1, 3, 'V', " V"},
      {PotentiostatKind_StimBase, 0, 1, 'I', " A"}, {PotentiostatKind_StimBase, 0, 2, 'E', " V"},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh window, because the program kind decides which items it is built
    // with. The kind and the amplifier are set between the shutdown and the Show that opens it.
    Shutdown_ProtDialog();
    ShutdownPool_ProtProcs();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    ProgramKind_StimBase = c.program;
    Settings_Setup.ActiveAmpl = c.activeAmpl;
    ProtocolEventRecord& e = Show(K::Amplifier, [&c](auto& a) {
      a.Params.Amplifier.Mode = c.mode;
      a.Params.Amplifier.CSlow = 1;
    });
    const std::string what = std::to_string(c.program) + "/" + std::to_string(c.activeAmpl) +
                             "/" + std::to_string(c.mode);
    EXPECT_EQ(Item("AmplDoVHold").Text[0], c.letter) << what;
    EXPECT_EQ(std::string(Item("AmplVHold").Unit), c.unit) << what;
    // Item 83 is "AmplCFast", in the potentiostat program "AmplARange"; with the Galdo
    // amplifier the potentiostat keeps its automatic actions.
    const bool clamp = c.letter == 'I';
    // The automatic action is cleared in current clamp of the patch-clamp program alone. Item 83
    // is disabled in current clamp of both programs; it is looked up by number because its name
    // differs between them.
    const bool cleared = clamp && c.program == PatchClampKind_StimBase;
    EXPECT_EQ(e.Params.Amplifier.CSlow, cleared ? 0 : 1) << what;
    EXPECT_EQ(editor_.Item(83).Enabled, !clamp) << what;
  }
}

TEST_F(ProtDialogPanesTest, TheTraceBufferSourceListSkipsItsSeparatorForTheBuffers) {
  Settings_Setup.ShownTraces = 16;
  // Codes 0 to 15 are the traces and codes from 32 on the buffers, so 33 is buffer 2.
  ProtocolEventRecord& e = Show(K::TraceBuffer, [](auto& t) { t.Params.TraceBuffer.BufSource = 33; });
  DialogItem& list = Item("TBufSource");
  // Entries 0 to 15 are the traces and 16 is the separator, so the buffers start at 17 and buffer
  // 2 is entry 18. The list can't edit the code directly and keeps its choice in its own storage.
  EXPECT_EQ(list.OwnStore.Byte, 18) << "buffer 2 after 16 traces and the separator";
  EXPECT_EQ(editor_.Entry(editor_.Find("TBufSource"), 18), "Source Buffer-2");
  struct Case {
    // Traces map to themselves. For a buffer the code is the entry - 17 + 32, so entry 17 gives 32
    // and entry 20 gives 35.
    uint8_t chosen, code;
  } cases[] = {{3, 3}, {15, 15}, {17, 32}, {20, 35}};
  for (const Case& c : cases) {
    list.OwnStore.Byte = c.chosen;
    DoTBufSource_ProtDialog();
    EXPECT_EQ(e.Params.TraceBuffer.BufSource, c.code) << int(c.chosen);
    // The choice is wiped so that the update has to work it out from the event's code again.
    // Without this the old byte would pass the check by itself.
    list.OwnStore.Byte = 0;
    UpdateTBufSource_ProtDialog();
    EXPECT_EQ(list.OwnStore.Byte, c.chosen) << int(c.code);
  }
}

TEST_F(ProtDialogPanesTest, PhotometryFollowsTheLightSourcesAnswers) {
  Settings_Setup.PhotoKind = 0;
  Settings_Setup.ImagingKind = 0;
  Show(K::Photometry);
  EXPECT_FALSE(Shown("PhotoNewWVal")) << "no photometry configured: no pane";

  Settings_Setup.PhotoKind = 1;
  // The pane asks these functions what the light source can do. A missing resting wavelength hides
  // its item, while a missing shutter leaves the item in place and disables it.
  qm::PhotometryPane.hasResting = [] { return false; };
  qm::PhotometryPane.hasShutter = [] { return false; };
  qm::PhotometryPane.hasSpeed = [] { return true; };
  // The 2 is the highest index of the three characters " nm", and high is the limit of the
  // receiving unit text.
  qm::PhotometryPane.unit = [](char* unit, int high) { Assign_Strings(unit, high, " nm", 2); };
  Show(K::Photometry);
  EXPECT_FALSE(Shown("PhotoNewRVal")) << "no resting wavelength";
  EXPECT_TRUE(Shown("PhotoNewWVal"));
  EXPECT_EQ(std::string(Item("PhotoNewWVal").Unit), " nm");
  EXPECT_TRUE(Shown("PhotoOpen"));
  EXPECT_FALSE(Item("PhotoOpen").Enabled) << "no shutter";
  EXPECT_TRUE(Item("PhotoNewSpeed").Enabled);
}

TEST_F(ProtDialogPanesTest, ValuesThatExcludeEachOtherDisableTheirItems) {
  // The scans that return by themselves always go back.
  ProtocolEventRecord& scan = Show(K::Korrim, [](auto& e) { e.Params.Korrim.KorrimMode = 11; });
  EXPECT_TRUE(Shown("GoBack"));
  EXPECT_FALSE(Item("GoBack").Enabled);
  EXPECT_EQ(scan.Params.Korrim.KorrimBack, 1);
  Show(K::Korrim, [](auto& e) { e.Params.Korrim.KorrimMode = 2; });
  EXPECT_TRUE(Item("GoBack").Enabled);

  // A group label only for a new group or experiment.
  Show(K::File);
  EXPECT_TRUE(Shown("GroupLabel"));
  // The label is disabled and not hidden while no new group is asked for, so the pane keeps its
  // layout.
  EXPECT_FALSE(Item("GroupLabel").Enabled);
  Show(K::File, [](auto& e) { e.Params.File.NewGroup = 1; });
  EXPECT_TRUE(Item("GroupLabel").Enabled);

  // The camera's file and format rows follow its action.
  Settings_Setup.Pemvar = true;
  // Action 6 needs a file path and a frame rate but no format. Action 2 needs no path, and the
  // action list itself stays visible to choose another.
  Show(K::Pemvar, [](auto& e) { e.Params.Pemvar.CamAction = 6; });
  EXPECT_TRUE(Shown("PemvarFilePath"));
  EXPECT_TRUE(Shown("PemvarFpsVal"));
  EXPECT_FALSE(Shown("PemvarFormatList"));
  Show(K::Pemvar, [](auto& e) { e.Params.Pemvar.CamAction = 2; });
  EXPECT_FALSE(Shown("PemvarFilePath"));
  EXPECT_TRUE(Shown("PemvarActionList"));

  // The current event is still the camera's, which the protocol doesn't wait for. The Wait of 1 s
  // that follows is a blocking one, and the text has to change with the event.
  EXPECT_STREQ(Item("BlockingEvent").Text, "\"Non-blocking\" Event");
  Show(K::Wait, [](auto& e) { e.Params.Wait.WaitTime = 1; });
  EXPECT_STREQ(Item("BlockingEvent").Text, "\"Blocking\" Event");
}

}  // namespace

namespace {

// The electrochemical methods' own procedures on their panes: the CV pane enables what its
// switches and cycle count leave open and shows the total length; the impedance pane's popup
// reads and shows the frequencies per decade.
TEST_F(ProtDialogPanesTest, MethodPanesEnableAndShowWhatTheirEventsHold) {
  InitModule_CV_Method();
  // The first set of values closes everything that can be closed: the initial potential replaces
  // the start potential, keeping at the end rules out auto ranging, and a single cycle has no next
  // one for an increment to act on.
  ProtocolEventRecord& cv = Show(K::Cv, [](ProtocolEventRecord& e) {
    e.Params.Cv.UseEInit = 1;
    e.Params.Cv.CvKeep = 1;
    e.Params.Cv.CvRange = 0;
    e.Params.Cv.CvCycles = 1;
    e.Params.Cv.CvDur = 12.5;
  });
  EnableItems_CV_Method();
  EXPECT_FALSE(Item("CVStartPot").Enabled) << "the initial potential is used";
  EXPECT_TRUE(Item("CVKeep").Enabled);
  EXPECT_FALSE(Item("CVAutoRanging").Enabled) << "kept at the end";
  for (const char* increment : {"CVScanIncrItem", "CVRevPotIncr1", "CVRevPotIncr2"})
    EXPECT_FALSE(Item(increment).Enabled) << increment << " with one cycle";
  // The fields are changed in the record behind the pane's back, so the enabling procedure has to
  // be called again below. Keep and auto ranging exclude each other in both directions, and this
  // half shows the other one.
  cv.Params.Cv.UseEInit = 0;
  cv.Params.Cv.CvKeep = 0;
  cv.Params.Cv.CvRange = 1;
  cv.Params.Cv.CvCycles = 3;
  EnableItems_CV_Method();
  EXPECT_TRUE(Item("CVStartPot").Enabled);
  EXPECT_FALSE(Item("CVKeep").Enabled) << "auto ranging";
  EXPECT_TRUE(Item("CVAutoRanging").Enabled);
  for (const char* increment : {"CVScanIncrItem", "CVRevPotIncr1", "CVRevPotIncr2"})
    EXPECT_TRUE(Item(increment).Enabled) << increment;
  // The stored 12.5 s are shown as hours, minutes and seconds with milliseconds. A duration of 0
  // has no length to show and gives dashes.
  UpdateTotLength_CV_Method();
  EXPECT_STREQ(Item("CVTotLength").Text, "00:00:12.500");
  cv.Params.Cv.CvDur = 0;
  UpdateTotLength_CV_Method();
  EXPECT_STREQ(Item("CVTotLength").Text, "--:--:--");

  ProtocolEventRecord& eis = Show(K::Eis, [](ProtocolEventRecord& e) {
    e.Params.Eis.FreqPerDec = 20;
  });
  DialogItem& perDecade = Item("EIS_FreqPerDec");
  // Returns a reference to the byte that holds the popup's choice, whether the item is bound to a
  // variable or uses its own storage, so the test can both read and set it.
  auto choice = [&perDecade]() -> uint8_t& {
    return *static_cast<uint8_t*>(perDecade.Variable != nullptr ? perDecade.Variable
                                                                 : &perDecade.OwnStore);
  };
  // The popup holds an entry number and the event a count, so two procedures translate between
  // them. Here 20 per decade selects entry 4; further down entry 2 puts 5 into the event.
  UpdateFreqPerDecade_EIS_Method();
  EXPECT_EQ(choice(), 4) << "\"Max. 20\"";
  choice() = 2;  // "Max. 5"
  SetFreqPerDecade_EIS_Method();
  EXPECT_EQ(eis.Params.Eis.FreqPerDec, 5);
  UpdateTotLength_EIS_Method();
  char expected[81] = "";
  // The expected text comes from the method's own function for the changed event. The check is
  // therefore that the pane shows this text, not that the length itself is right.
  GetTotLength_EIS_Method(&eis, expected, 80);
  EXPECT_STREQ(Item("EIS_TotLength").Text, expected);
}

}  // namespace
