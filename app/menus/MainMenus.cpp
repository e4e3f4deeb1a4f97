/*
 * Builds the program's menus and keeps their check marks, texts and enabled states in step with
 * the settings and the current data tree. InitModule_MainMenus clears the shared ids and sets the
 * hooks, InstallMenus_MainMenus builds the menus, and InitializeHelp_MainMenus adds the Help menu
 * and runs a full update. Building stores handles and item numbers in items; the update functions
 * read them back together with Settings_Setup and State_StimBase. A handle of 0 stands for a menu
 * not built. The File menu has an update of its own, which Update_MainMenus does not call.
 */
#include "MainMenus.h"

#include <bit>
#include <string>

#include "Alert.h"
#include "BatchComm.h"
#include "ControlDialog.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "EditMenus.h"
#include "ExpBase.h"
#include "Export.h"
#include "FileIO.h"
#include "HelpDialog.h"
#include "Login.h"
#include "Lumeran.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "MainMenusLocal.h"
#include "MenuProcs.h"
#include "MethodDialog.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModWindow.h"
#include "ProtBase.h"
#include "ProtRun.h"
#include "Setup.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TSComm.h"
#include "TermWindow.h"
#include "TraceBuffer.h"
#include "TraceProperty.h"
#include "TreeProcs.h"
#include "TreeTools.h"

// The handles stay 0 for menus that are left out, as Replay and Display are when AmplOnly_StimBase
// is set, and Update_MainMenus passes over those.
MenuHandle MainMenu_MainMenus = 0;
MenuHandle ReplayMenu_MainMenus = 0;
MenuHandle DisplayMenu_MainMenus = 0;
MenuHandle HelpMenu_MainMenus = 0;

namespace qm::main_menus {

// An item number is the item's position in its menu, taken while building. Some updates use
// literal positions instead, so inserting or moving an item means checking UpdateReplay,
// UpdateFileMenu_MainMenus and Update_MainMenus for numbers that shift.
Items items;

}  // namespace qm::main_menus

using qm::main_menus::items;

namespace {

// Protocols after the 28th get no menu item.
constexpr int16_t kProtocolItems = 28;

// ---- building ----------------------------------------------------------------------------------

// Appends the item and answers its number.
int16_t AppendAndGetIndex_24(MenuHandle menu, const char* text, MenuProc_ModMenus proc) {
  // The menu call takes the index of the last character, not the length: "Show" is passed with 3.
  AppendItem_ModMenus(menu, text, int(std::char_traits<char>::length(text)) - 1);
  const int16_t item = int16_t(CountItems_ModMenus(menu));
  // A null procedure marks a parent item, which gets its submenu from Attach later in the same
  // install function.
  if (proc != nullptr) SetItemProc_ModMenus(menu, item, proc);
  return item;
}

void Separator(MenuHandle menu) { AppendItem_ModMenus(menu, "-"); }

MenuHandle NewMenu(const char* title) {
  // Preset to 0, the value the install functions test for when no menu was made.
  MenuHandle m = 0;
  CreateMenu_ModMenus(m, title, int(std::char_traits<char>::length(title)) - 1);
  return m;
}

// A submenu hangs from its parent item (attaching empties the parent item's own procedure).
void Attach(MenuHandle sub, MenuHandle parent, int16_t item) { AttachMenu_ModMenus(sub, parent, item); }

// Stands behind the heading line of the marked-target block in the Replay menu, an item that is
// there to be read and has no action.
void Nothing() {}

bool InstallFileMenu_25() {
  // In this mode no File menu is built and the quit command alone is added;
  // UpdateFileMenu_MainMenus returns early on the same flag.
  if (AmplOnly_StimBase) {
    AddQuitMenu_ModMenus(VerifyShutdown_MainMenus, qm::main_menus::SystemShutdown);
    return true;
  }
  MenuHandle file = NewMenu("File");
  FileMenu_ModMenus = file;
  // The answer is true even without a menu, because a false would make InstallMenus_MainMenus stop
  // and leave out the menus that follow.
  if (file == 0) return true;
  // Has to stay the first item: UpdateFileMenu_MainMenus enables it by the literal number 1.
  AppendAndGetIndex_24(file,
                       ProgramKind_StimBase == AnalysisKind_StimBase ? "Modify Analysis..."
                                                                     : "New...",
                       DoNew_FileIO);
  AppendAndGetIndex_24(file, "Open Read Only...", DoOpenReadOnly_FileIO);
  items.openModify = AppendAndGetIndex_24(file, "Open Modify...", DoOpenModify_FileIO);
  items.merge = AppendAndGetIndex_24(file, "Merge...", qm::main_menus::DoMerge);
  items.updateFile = AppendAndGetIndex_24(file, "Update File", qm::main_menus::FileUpdate_20);
  items.close = AppendAndGetIndex_24(file, "Close", DoClose_FileIO);
  AppendAndGetIndex_24(file, "File Status", qm::main_menus::DoInfo);
  Separator(file);
  AppendAndGetIndex_24(file, "New Group", qm::main_menus::NewGroup_18);
  AppendAndGetIndex_24(file, "New Experiment", qm::main_menus::NewExperiment_19);
  Separator(file);
  const int16_t writeTrees = AppendAndGetIndex_24(file, "Write Tree Files", nullptr);
  items.toPPC = AppendAndGetIndex_24(file, "Convert To PPC Format", qm::main_menus::DoConvertToPPC);
  items.toIntel =
      AppendAndGetIndex_24(file, "Convert To Intel Format", qm::main_menus::DoConvertToIntel);
  Separator(file);
  items.pageSetup = AppendAndGetIndex_24(file, "Page Setup...", PageSetup_MenuProcs);
  AppendAndGetIndex_24(file, "Page Properties Notebook...", PageMargins_MenuProcs);
  AppendAndGetIndex_24(file, "Page Properties Traces...", PagePropertiesTraces_MenuProcs);
  AppendMenu_ModMenus(file);

  // The order of the three texts is the numbering of Settings_Setup.FileFlush: "After Series" is
  // item 2 and is checked when the setting is 1.
  items.flush = NewMenu("WriteTrees");
  for (const char* text : {"After Update File", "After Series", "After Sweeps"})
    AppendAndGetIndex_24(items.flush, text, qm::main_menus::SetFlushMode_16);
  Attach(items.flush, file, writeTrees);

  AddMenu_Login();
  AddQuitMenu_ModMenus(VerifyShutdown_MainMenus, qm::main_menus::SystemShutdown);
  // The first state is set here, since the general update leaves the File menu alone.
  UpdateFileMenu_MainMenus();
  return true;
}

bool InstallEditMenu_26() {
  CreateMenu_TermWindow();
  return true;
}

bool InstallWindowsMenu_64() {
  // Icon configuration starts switched off; Update_MainMenus checks its item when the mode is 1.
  ConfigMode_ModDialogTools = 0;
  MenuHandle windows = NewMenu("Windows");
  MainMenu_MainMenus = windows;
  if (windows == 0) return true;
  qm::main_menus::AppendSwitchMenu(windows);
  // Without an appended target the menu is still empty, and a separator would become its first
  // item.
  if (CountItems_ModMenus(windows) > 0) Separator(windows);
  items.closeFront = AppendAndGetIndex_24(windows, "Close Front Window", CloseFront_DialogUt);
  AppendAndGetIndex_24(windows, "Save Front Dialog", StoreFront_DialogUt);
  AppendAndGetIndex_24(windows, "Bring All to Front", AllToFront_ModWindow);
  items.iconConfig = AppendAndGetIndex_24(windows, "Enable Icon Configuration",
                                          qm::main_menus::EnableIconConfiguration_21);
  AppendMenu_ModMenus(windows);
  return true;
}

bool InstallReplayMenu_60() {
  using namespace qm::main_menus;
  // The marker file is looked for once, while the menu is built, so creating or removing it later
  // changes nothing until the menus are built again. Without it both texts stay empty and
  // items.briselTraces stays 0, which UpdateReplay tests.
  const bool brisel = Exists_TellTaleFile("BriselExport.On");
  if (brisel) {
    Assign_Strings(items.briselName,
                   ProgramKind_StimBase == PotentiostatKind_StimBase ? "PotBrisel v8.6"
                                                                     : "Brisel v8.6");
    Assign_Strings(items.briselTraceText, "Set ");
    Concat_Strings(items.briselTraceText, items.briselName);
    Concat_Strings(items.briselTraceText, " Traces");
  }
  MenuHandle r = NewMenu("Replay");
  ReplayMenu_MainMenus = r;
  if (r == 0) return true;
  ReplayItems& ri = items.replay;
  ri.show = AppendAndGetIndex_24(r, "Show", ShowTarget_MenuProcs);
  ri.showPgf = AppendAndGetIndex_24(r, "Show PGF-Template", ToReplayPGF);
  ri.copyPgf = AppendAndGetIndex_24(r, "Copy PGF to PGF-Pool", CopyToPool_MenuProcs);
  if (ProgramKind_StimBase != BoardOnlyKind_StimBase)
    ri.showMethod = AppendAndGetIndex_24(r, "Show Protocol Method", Show_MethodDialog);
  ri.refSeries = AppendAndGetIndex_24(r, "Reference Series", nullptr);
  Separator(r);
  ri.deleteIt = AppendAndGetIndex_24(r, "Delete", DeleteIt_TreeProcs);
  Separator(r);
  ri.print = AppendAndGetIndex_24(r, "Print", DoPrint_Export);
  ri.exportIt = AppendAndGetIndex_24(r, "Export", DoExport_Export);
  ri.exportFull = AppendAndGetIndex_24(r, "Export Full Sweep", ExportFullSweep_55);
  ri.exportFormat = AppendAndGetIndex_24(r, "Export Format", nullptr);
  ri.exportMode = AppendAndGetIndex_24(r, "Export Mode", nullptr);
  ri.asciiForm = AppendAndGetIndex_24(r, "ASCII Text Format", nullptr);
  Separator(r);
  ri.importTrace = AppendAndGetIndex_24(r, "Import Trace", nullptr);
  ri.exportTrace = AppendAndGetIndex_24(r, "Export Trace", nullptr);
  Separator(r);
  ri.heading = AppendAndGetIndex_24(r, "With Marked Target and Children", Nothing);
  ri.showMarked = AppendAndGetIndex_24(r, "  Show Target", ShowMarked_MenuProcs);
  ri.printMarked = AppendAndGetIndex_24(r, "  Print Target", PrintMarked_52);
  ri.exportMarked = AppendAndGetIndex_24(r, "  Export Target", ExportMarked_53);
  ri.exportFullMarked = AppendAndGetIndex_24(r, "  Export Full Target", ExportFullMarked_54);
  ri.zeroOffset = AppendAndGetIndex_24(r, "  Recompute Zero Offset", ZeroOffset_TreeProcs);
  ri.averageSweep = AppendAndGetIndex_24(r, "  Average Sweep", AverageSweep_TreeProcs);
  ri.averageSeries = AppendAndGetIndex_24(r, "  Average Series", AverageSeries_TreeProcs);
  ri.duplicate = AppendAndGetIndex_24(r, "  Duplicate Target", Duplicate_TreeProcs);
  ri.compress = AppendAndGetIndex_24(r, "  Compress Target", Compress_TreeProcs);
  ri.collapse = AppendAndGetIndex_24(r, "  Collapse Target", Collapse_TreeProcs);
  ri.deleteMarked = AppendAndGetIndex_24(r, "  Delete Target", DeleteMarked_51);
  AppendMenu_ModMenus(r);

  items.refSeries = NewMenu("RefSeries");
  AppendAndGetIndex_24(items.refSeries, "Set", SetRefSeries_MenuProcs);
  AppendAndGetIndex_24(items.refSeries, "Off", RefSeriesOff_MenuProcs);
  Attach(items.refSeries, r, ri.refSeries);

  MenuHandle t = NewMenu("ExportTarget");
  items.exportTarget = t;
  // The order is the numbering of Settings_Setup.ExportTarget: ASCII is 0, Printer 4, and the
  // extra format, when offered, 5. UpdateReplay repeats the list for the text of the parent item,
  // so the two have to be changed together.
  for (const char* text : {"ASCII", "Igor Pro", "MatLab", "PICT", "Printer"})
    AppendAndGetIndex_24(t, text, SetExportTarget_44);
  if (brisel) AppendAndGetIndex_24(t, items.briselName, SetExportTarget_44);
  Separator(t);
  // First of four items for ExportTime 0 to 3. The update finds them by adding 0 to 3 to this
  // number, so they must stay next to each other.
  items.firstTimeItem = AppendAndGetIndex_24(t, "Trace Time relative to Sweep", SetTimeMode_45);
  for (const char* text : {"Trace Time relative to Series", "Trace Time relative to Timer",
                           "Relative Trace Time"})
    AppendAndGetIndex_24(t, text, SetTimeMode_45);
  Separator(t);
  // First of six neighbouring items. The first three are the alternatives IgorMode 0 to 2; the
  // last three each have a switch of their own.
  items.firstIgorItem = AppendAndGetIndex_24(t, "Igor - Allow Raw Data Access", SetIgorModes_46);
  for (const char* text : {"Igor - Create Binary Wave", "Igor - Create Text Wave",
                           "Igor - Make Graphs", "Igor - Make Layouts",
                           "Igor - One Graph per Full Sweep"})
    AppendAndGetIndex_24(t, text, SetIgorModes_46);
  if (brisel) {
    Separator(t);
    items.briselTraces = AppendAndGetIndex_24(t, items.briselTraceText, SetBriselTraces_MenuProcs);
  }
  Attach(t, r, ri.exportFormat);

  MenuHandle m = NewMenu("ExportMode");
  // UpdateReplay addresses these four items by the literal numbers 1 to 4, so their order is
  // fixed.
  items.exportMode = m;
  AppendAndGetIndex_24(m, "Traces", SetExportSweep_47);
  AppendAndGetIndex_24(m, "Stimulus", SetExportStimulus_50);
  AppendAndGetIndex_24(m, "Analysis - Graphs", SetExportOnlineGraphs_48);
  AppendAndGetIndex_24(m, "Analysis - Notebook", SetExportOnlineNotebook_49);
  Attach(m, r, ri.exportMode);

  MenuHandle a = NewMenu("ASCIIForm");
  items.asciiForm = a;
  for (const char* text : {"Space separator", "Comma separator", "TAB separator"})
    AppendAndGetIndex_24(a, text, SetASCIIFormat_MenuProcs);
  // The separator counts as item 4, which makes "Include headers" item 5 in UpdateReplay.
  Separator(a);
  AppendAndGetIndex_24(a, "Include headers", SetASCIIFormat_MenuProcs);
  Attach(a, r, ri.asciiForm);

  items.import = NewMenu("Import");
  for (const char* text : {"from ASCII file", "from Binary file", "from Igor Wave"})
    AppendAndGetIndex_24(items.import, text, ImportTrace_56);
  Attach(items.import, r, ri.importTrace);

  items.exportTraceMenu = NewMenu("Export");
  // Four entries here against three in the import menu; the loops at the end of UpdateReplay use
  // these counts as their limits.
  for (const char* text :
       {"as ASCII file", "as Binary file", "as Igor Wave", "as Stimulus Template file"})
    AppendAndGetIndex_24(items.exportTraceMenu, text, ExportTrace_57);
  Attach(items.exportTraceMenu, r, ri.exportTrace);
  return true;
}

bool InstallDisplayMenu_61() {
  using namespace qm::main_menus;
  MenuHandle d = NewMenu("Display");
  DisplayMenu_MainMenus = d;
  if (d == 0) return true;
  SettingsRecord& s = Settings_Setup;
  // The comparison relies on the order of the program-kind constants: the leak items are offered
  // for AnalysisKind_StimBase and the kinds numbered below it.
  const bool leak = ProgramKind_StimBase <= AnalysisKind_StimBase;
  int n = 0;
  // Appends a switch and pairs its number with the address of its settings flag, so that
  // Update_MainMenus can check these items in one loop. The pointers lead into Settings_Setup
  // itself, so the update reads the current values. Once kDisplayToggles pairs are stored, a
  // further item is still appended but its check mark is no longer kept up to date.
  auto toggle = [&](const char* text, MenuProc_ModMenus proc, bool* flag) {
    const int16_t item = AppendAndGetIndex_24(d, text, proc);
    if (flag != nullptr && n < kDisplayToggles) items.displayToggles[n++] = {item, flag};
    return item;
  };
  toggle("Auto Show", ToggleAutoShow_39, &s.AutoShow);
  AppendAndGetIndex_24(d, "Trace Properties", Show_TraceProperty);
  if (leak) toggle("Show Leak Traces", ToggleShowLeak_30, &s.ShowLeak);
  toggle("Show Zero Line", ToggleZeroLine_27, &s.ZeroLine);
  Separator(d);
  if (leak) toggle("Subtract Leak Traces", ToggleSubtractLeak_31, &s.SubtractLeak);
  toggle("Subtract Zero Offset", ToggleSubtractZero_32, &s.SubtractZero);
  toggle("Subtract Ref. Series", ToggleSubRefSeries_33, &s.SubRefSeries);
  toggle("Subtract Trace Buffers", ToggleSubTBuffers_34, &s.SubTBuffers);
  Separator(d);
  toggle("Dimmed Overlay", ToggleDimming_35, &s.GrayBackTrace);
  toggle("Overlay Pages", ToggleOverlayPages_28, &s.OverlayPages);
  toggle("Overlay Traces", ToggleOverlayTraces_29, &s.OverlayTraces);
  toggle("Overlay Sweeps", ToggleOverlaySweeps_MainMenus, &s.OverlaySweeps);
  toggle("Overlay Series", ToggleOverlayAll_MainMenus, &s.OverlayAll);
  Separator(d);
  toggle("Auto Y-scale", ToggleAutoYScale_37, &s.AutoYScaling);
  toggle("Fixed Y-scale", ToggleFixedYScale_MainMenus, &s.FixedYScale);
  toggle("Fixed X-width", ToggleFixedXWidth_MainMenus, &s.FixedXWidth);
  toggle("Freeze Zero Line", ToggleFreezeZero_38, &s.FreezeZeroLine);
  Separator(d);
  const int16_t labeling = AppendAndGetIndex_24(d, "Labeling", nullptr);
  const int16_t graf = AppendAndGetIndex_24(d, "3D Mode", nullptr);
  Separator(d);
  toggle("Show Tree Info", ToggleShowTree_40, &s.ShowTreeInfo);
  // With room in the table this is 17 when the two leak items are present and 15 when they are
  // not.
  items.displayToggleCount = n;
  AppendMenu_ModMenus(d);

  MenuHandle l = NewMenu("Labeling");
  items.labeling = l;
  // The heading is item 1 and its choices are items 2 to 5; the separator is 6, the second heading
  // 7 and its choices 8 to 11. Update_MainMenus relies on these positions.
  for (const char* text : {"Oscilloscope:", "   Labels Only", "   Grid + Labels", "   Grid + Values",
                           "   No Labels"})
    AppendAndGetIndex_24(l, text, SetGridMode_41);
  Separator(l);
  for (const char* text : {"PGF-Editor Cartoon:", "   Labels Only [Pgf]", "   Grid + Labels [Pgf]",
                           "   Grid + Values [Pgf]", "   No Labels [Pgf]"})
    AppendAndGetIndex_24(l, text, SetGridMode_41);
  Attach(l, d, labeling);

  MenuHandle g = NewMenu("GrafMode");
  items.grafMode = g;
  AppendAndGetIndex_24(g, "3D Graph - On", SetGrafMode_17);
  AppendAndGetIndex_24(g, "3D Graph - Color", SetGrafMode_17);
  Attach(g, d, graf);
  return true;
}

bool InstallNotebookMenu_62() {
  // The notebook module makes this menu, so the handle is read only after the call and further
  // items are added below those already there.
  InstallMenu_TermWindow(true, true);
  qm::main_menus::DeactivateNotebook();
  const MenuHandle nb = Menu_TermWindow;
  if (nb == 0) return true;
  Separator(nb);
  items.scientific = AppendAndGetIndex_24(nb, "Scientific Notation", qm::main_menus::ToggleUnits_42);
  if (!AmplOnly_StimBase)
    items.autoStore =
        AppendAndGetIndex_24(nb, "Auto Store", qm::main_menus::ToggleAutoStore_43);
  // The zoom items come with the notebook's own menu, so their numbers are not known here and they
  // are found by their texts. If a text changed there, the item would keep the procedure it was
  // made with.
  const int32_t count = CountItems_ModMenus(nb);
  for (int16_t i = 1; i <= count; ++i) {
    char text[80];
    GetItemText_ModMenus(nb, i, text);
    if (Equal_Strings(text, "Zoom In")) SetItemProc_ModMenus(nb, i, ZoomIn_MenuProcs);
    if (Equal_Strings(text, "Zoom Out")) SetItemProc_ModMenus(nb, i, ZoomOut_MenuProcs);
  }
  return true;
}

bool InstallProtocolMenu_63() {
  MenuHandle p = NewMenu("Protocols");
  items.protocols = p;
  if (p == 0) return true;
  AppendAndGetIndex_24(p, "Append Macros File", qm::main_menus::AppendMacros);
  items.recordExecute =
      AppendAndGetIndex_24(p, "Execute while Recording", qm::main_menus::ToggleRecordExecute_58);
  Separator(p);
  // The numbered texts hold the places only until InsertProtocolNames_MainMenus, called at the
  // end, puts in the protocol names.
  for (int n = 1; n <= kProtocolItems; ++n) {
    const std::string text = "Execute Protocol " + std::to_string(n);
    const int16_t item =
        AppendAndGetIndex_24(p, text.c_str(), qm::main_menus::ExecuteMenuProtocol_59);
    // The other numbers follow from this one: protocol n is item firstExecute + n - 1. Two items
    // and a separator come before, so firstExecute is 4 and protocol 28 is item 31. It must be set
    // before the names are inserted, as that function returns at once while it is 0.
    if (n == 1) items.firstExecute = item;
  }
  AppendMenu_ModMenus(p);
  InsertProtocolNames_MainMenus();
  return true;
}

// ---- state ---------------------------------------------------------------------------------------

struct FileState {
  // The defaults describe the case without a current tree: nothing open and nothing writable, so
  // the items that need a file are switched off.
  bool open = false, modify = false, temp = false, native = false, deleted = false,
       analysisStore = false, glp = false, refSeries = false;
};

FileState CurrentFileState() {
  FileState f;
  // Comes from the program state and not from the tree, so it is valid even when there is no
  // current tree.
  f.glp = State_StimBase.GLPMode;
  if (const TreeHandle* t = State_StimBase.CurrTree) {
    f.open = t->DataFile.IsOpen;
    f.modify = t->Writable;
    f.temp = t->TempFile.IsOpen;
    f.native = t->NativeOrder;
    f.deleted = t->Deleted;
    f.analysisStore = t->StoreAnalysisTree;
    f.refSeries = t->ReferenceSeries != nullptr;
  }
  return f;
}

void Enable(MenuHandle m, int16_t item, bool on) { EnableItem_ModMenus(m, item, on); }
void Check(MenuHandle m, int16_t item, bool on) { CheckItem_ModMenus(m, item, on); }

void UpdateReplay(const FileState& f) {
  const MenuHandle r = ReplayMenu_MainMenus;
  if (r == 0) return;
  const SettingsRecord& s = Settings_Setup;
  const qm::main_menus::ReplayItems& ri = items.replay;
  // Run state 1 turns off the menu as a whole; the single items are still brought up to date
  // below, so they are right when it is turned on again.
  EnableMenu_ModMenus(r, State_StimBase.RunState != 1);
  for (int16_t i : {ri.show, ri.showMarked, ri.showPgf, ri.copyPgf, ri.showMethod, ri.zeroOffset,
                    ri.averageSweep, ri.averageSeries, ri.duplicate, ri.compress, ri.collapse,
                    ri.refSeries, ri.print, ri.printMarked, ri.exportIt, ri.exportMarked})
    Enable(r, i, f.open);
  // An open temporary file is enough by itself to allow deleting; otherwise the data file has to
  // be open and writable.
  const bool targetModifiable = (f.open && f.modify) || f.temp;
  Enable(r, ri.deleteIt, targetModifiable);
  Enable(r, ri.deleteMarked, targetModifiable);
  // Target 3 is PICT, for which exporting full sweeps is switched off.
  Enable(r, ri.exportFull, f.open && s.ExportTarget != 3);
  Enable(r, ri.exportFullMarked, f.open && s.ExportTarget != 3);
  // The parent item shows the current choice: target 1 gives "Export Format: Igor Pro". A value
  // outside 0 to 5 leaves nothing after the colon.
  std::string format = "Export Format: ";
  static const char* const kTargets[] = {"ASCII", "Igor Pro", "MatLab", "PICT", "Printer"};
  if (s.ExportTarget >= 0 && s.ExportTarget <= 4) format += kTargets[s.ExportTarget];
  if (s.ExportTarget == 5) format += items.briselName;
  SetItemText_ModMenus(r, ri.exportFormat, format.c_str(), int(format.size()) - 1);

  Check(items.refSeries, 1, f.refSeries);

  const MenuHandle t = items.exportTarget;
  // A separator stands between the last format and the first time item, hence minus 2. With five
  // formats firstTimeItem is 7 and targets is 5; with the extra format they are 8 and 6.
  const int targets = items.firstTimeItem - 2;
  for (int16_t i = 1; i <= targets; ++i) Check(t, i, i == s.ExportTarget + 1);
  const int target = s.ExportTarget;
  // The time choice applies to ASCII, Igor Pro and MatLab, targets 0 to 2.
  const bool timeOn = target >= 0 && target <= 2;
  for (int16_t k = 0; k < 4; ++k) {
    Check(t, int16_t(items.firstTimeItem + k), k == s.ExportTime);
    Enable(t, int16_t(items.firstTimeItem + k), timeOn);
  }
  const int16_t igor = items.firstIgorItem;
  for (int16_t k = 0; k < 3; ++k) Check(t, int16_t(igor + k), s.IgorMode == k);
  Check(t, int16_t(igor + 3), s.IgorGraph);
  Check(t, int16_t(igor + 4), s.IgorLayout);
  Check(t, int16_t(igor + 5), s.IgorOneGraph);
  for (int16_t k = 0; k < 6; ++k) Enable(t, int16_t(igor + k), target == 1);
  if (items.briselTraces != 0) {
    // Starts again from the stored base text, so the trace numbers of an earlier update do not
    // pile up. Traces 1 and 2 add " (1,2)", and the result is cut at 80 characters.
    std::string text = items.briselTraceText;
    text += " (" + std::to_string(s.ExpTrace1) + "," + std::to_string(s.ExpTrace2) + ")";
    if (text.size() > 80) text.resize(80);
    SetItemText_ModMenus(t, items.briselTraces, text.c_str(), int(text.size()) - 1);
    Enable(t, items.briselTraces, target == 5);
  }

  const MenuHandle m = items.exportMode;
  // The stimulus goes with targets 0 to 2, analysis graphs with 0 to 4, and analysis as notebook
  // text with ASCII alone.
  Enable(m, 2, target >= 0 && target <= 2);
  Enable(m, 3, target >= 0 && target <= 4);
  Enable(m, 4, target == 0);
  Check(m, 1, s.ExportSweep);
  Check(m, 2, s.ExportStimulus);
  // Graphs and notebook are two values of one setting, so at most one of these items is checked;
  // another value checks neither.
  Check(m, 3, s.ExportOnline == 1);
  Check(m, 4, s.ExportOnline == 2);

  const MenuHandle a = items.asciiForm;
  // Only the first character of the separator counts; one that is not a blank, comma or tab leaves
  // the three items unchecked.
  const unsigned char first = static_cast<unsigned char>(s.ASCIISeparator[0]);
  Check(a, 1, first == ' ');
  Check(a, 2, first == ',');
  Check(a, 3, first == '\t');
  Check(a, 5, s.ASCIIHeaders);

  // Importing adds to the data, so it needs an open, writable file outside GLP mode, while
  // exporting needs only an open one.
  const bool writable = f.open && f.modify && !f.glp;
  for (int16_t i = 1; i <= 3; ++i) Enable(items.import, i, writable);
  for (int16_t i = 1; i <= 4; ++i) Enable(items.exportTraceMenu, i, f.open);
}

}  // namespace

// ---- the module's interface ---------------------------------------------------------------------

void InitModule_MainMenus() {
  MainMenu_MainMenus = 0;
  ReplayMenu_MainMenus = 0;
  DisplayMenu_MainMenus = 0;
  HelpMenu_MainMenus = 0;
  // Cleared before the update hooks below are set: from then on an update may be asked for, and
  // zero handles make it pass over menus that do not exist yet.
  items = qm::main_menus::Items{};
  // The control window brings the menus up to date when its run state enters or leaves wait.
  qm::control::Services.updateMenus = Update_MainMenus;
  // A protocol's SetOsci event changes switches that the Display menu checks.
  qm::RunServices.updateMenus = Update_MainMenus;
  // An export brings the menus up to date when it ends.
  qm::ExportHooks.updateMenus = Update_MainMenus;
  // A Shutdown from the controlling program ends the program without a question.
  qm::SetProgramEnd(Terminate_MainMenus);
  qm::SetShutdownStore(qm::main_menus::StoreForShutdown);
  qm::SetWorkOnTheSet(qm::main_menus::WorkOnTheSetForShutdown);
}

// Stops at the first step that answers false and leaves the menus built so far in place. With
// AmplOnly_StimBase set, the Replay, Display, trace-buffer and Protocols menus are left out.
bool InstallMenus_MainMenus() {
  if (!Initialize_TraceProperty()) return false;
  if (!InstallFileMenu_25()) return false;
  if (!InstallEditMenu_26()) return false;
  if (!InstallWindowsMenu_64()) return false;
  if (!AmplOnly_StimBase) {
    if (!InstallReplayMenu_60()) return false;
    if (!InstallDisplayMenu_61()) return false;
    if (!InstallMenu_TraceBuffer()) return false;
  }
  if (!InstallMenu_Lumeran()) return false;
  if (!InstallNotebookMenu_62()) return false;
  if (!AmplOnly_StimBase && !InstallProtocolMenu_63()) return false;
  DisableEditMenu_CopyToClipboard();
  return true;
}

void InitializeHelp_MainMenus() {
  const MenuHandle help = CreateHelpMenu_ModMenus();
  HelpMenu_MainMenus = help;
  if (help != 0) {
    items.showTooltips = AppendAndGetIndex_24(help, "Show Tooltips", qm::main_menus::ToggleShowHelp_23);
    AppendAndGetIndex_24(help, "Show Keys", ShowKeys_DialogUt);
    AppendAndGetIndex_24(help, "Hide Keys", HideKeys_DialogUt);
    AppendAndGetIndex_24(help, "List Keys", ListKeys_DialogUt);
    AppendAndGetIndex_24(help, "Save Keys", SaveKeys_DialogUt);
    AppendAndGetIndex_24(help, "List All Items", ListItems_MacrosTools);
    AppendAndGetIndex_24(help, "List All Macro Items", ListMacroItems_MacrosTools);
    AppendMenu_ModMenus(help);
    // Whether the item can be used is decided once here, by the help file being loaded;
    // Update_MainMenus changes only its check mark.
    EnableItem_ModMenus(help, items.showTooltips, FileLoaded_HelpDialog());
  }
  // Outside the test for the menu, so the other menus are brought up to date even when no Help
  // menu was made.
  Update_MainMenus();
}

void InsertProtocolNames_MainMenus() {
  // Before the Protocols menu is built there is nothing to name. Afterwards the function can be
  // called again after a change of the protocols, because it rewrites the text and state of all 28
  // items.
  if (items.protocols == 0 || items.firstExecute == 0) return;
  const int32_t count =
      ProtocolRoot_ProtBase != nullptr ? Entries_Tree(ProtocolRoot_ProtBase) : 0;
  for (int32_t n = 1; n <= kProtocolItems; ++n) {
    const int16_t item = int16_t(items.firstExecute + n - 1);
    std::string text = "Execute ";
    const auto* protocol =
        n <= count ? static_cast<const ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, n))
                   : nullptr;
    if (protocol != nullptr) {
      // The name may fill its field without a terminating zero, so the reading is limited to the
      // size of the field.
      text += std::string(protocol->Name, strnlen(protocol->Name, sizeof protocol->Name));
      // "Execute " takes 8 of the 32 characters, which leaves 24 for the name.
      if (text.size() > 32) text.resize(32);
    } else {
      // A place without a protocol shows its number, as in "Execute 5", and is disabled, so the
      // name of a removed protocol does not stay in the menu.
      text += std::to_string(n);
    }
    SetItemText_ModMenus(items.protocols, item, text.c_str(), int(text.size()) - 1);
    EnableItem_ModMenus(items.protocols, item, protocol != nullptr);
  }
}

void InstallNotebookWindow_MainMenus() {
  SettingsRecord& s = Settings_Setup;
  WindowDescriptor& d = s.NotebookWDescr;
  WindowParameters params{d.Top, d.Left, d.Bottom, d.Right, d.Font, d.Size};
  // A stored position is used as it stands. With settings that were never stored, the position is
  // first fitted to the main screen and then written back through the reference d, so
  // Settings_Setup holds the place really used.
  if (s.NeverStored) {
    ClipToMainScreen_ModWindow(params);
    d = WindowDescriptor{params.top, params.left, params.bottom, params.right, params.font,
                         params.size};
  }
  Install_TermWindow(params, s.TermWasVisible);
}

void UpdateFileMenu_MainMenus() {
  if (AmplOnly_StimBase) return;
  const MenuHandle file = FileMenu_ModMenus;
  const FileState f = CurrentFileState();
  const bool writable = f.open && f.modify && !f.glp;
  const bool littleHost = std::endian::native == std::endian::little;
  // Converting to the byte order of the host makes sense only when the file has the other order or
  // contains deleted entries. On a little-endian host the PPC item is therefore on for a writable
  // file as such, and the Intel item only if compact is true as well.
  const bool compact = !f.native || f.deleted;
  Enable(file, 1, true);
  Enable(file, items.openModify, !f.glp);
  Enable(file, items.merge, writable);
  // A file not opened for modifying can still be updated when its analysis tree is to be stored.
  Enable(file, items.updateFile, f.open && (f.modify || f.analysisStore));
  Enable(file, items.close, f.open);
  Enable(file, items.toPPC, writable && (littleHost || compact));
  Enable(file, items.toIntel, writable && (!littleHost || compact));
  if (items.flush != 0)
    for (int16_t n = 1; n <= 3; ++n) Check(items.flush, n, Settings_Setup.FileFlush == n - 1);
}

void Update_MainMenus() {
  const SettingsRecord& s = Settings_Setup;
  if (MainMenu_MainMenus != 0)
    Check(MainMenu_MainMenus, items.iconConfig, ConfigMode_ModDialogTools == 1);
  if (HelpMenu_MainMenus != 0) Check(HelpMenu_MainMenus, items.showTooltips, DoShow_HelpDialog());
  UpdateReplay(CurrentFileState());
  if (DisplayMenu_MainMenus != 0)
    for (int i = 0; i < items.displayToggleCount; ++i)
      Check(DisplayMenu_MainMenus, items.displayToggles[i].item, *items.displayToggles[i].flag);
  UpdateMenu_TraceBuffer();
  if (items.labeling != 0) {
    // GridMode 1 checks item 3, "Grid + Labels", and PgfGridMode 1 checks item 9. The headings,
    // items 1 and 7, are left out of both loops.
    for (int16_t n = 2; n <= 5; ++n) Check(items.labeling, n, n == s.GridMode + 2);
    for (int16_t n = 8; n <= 11; ++n) Check(items.labeling, n, n == s.PgfGridMode + 8);
  }
  if (items.grafMode != 0)
    for (int16_t n = 1; n <= 2; ++n) Check(items.grafMode, n, (s.Graph3D >> (n - 1)) & 1u);
  if (Menu_TermWindow != 0) {
    Check(Menu_TermWindow, items.scientific, s.ScientUnits);
    Check(Menu_TermWindow, items.autoStore, s.NotebookAutoStore);
  }
  if (items.protocols != 0)
    Check(items.protocols, items.recordExecute, ExecuteWhileRecord_MacrosTools);
  UpdateMenu_Lumeran();
  AdjustMenus_ModMenus(true);
}

namespace qm::main_menus {

MenuIds Ids() {
  // The caller gets a copy as of this moment: ids fetched before the menus are built hold zeros
  // and do not follow later changes.
  MenuIds ids{};
  ids.flush = items.flush;
  ids.refSeries = items.refSeries;
  ids.labeling = items.labeling;
  ids.grafMode = items.grafMode;
  ids.exportTarget = items.exportTarget;
  ids.exportMode = items.exportMode;
  ids.asciiForm = items.asciiForm;
  ids.import = items.import;
  ids.exportTrace = items.exportTraceMenu;
  ids.protocols = items.protocols;
  ids.firstExecute = items.firstExecute;
  ids.autoStore = items.autoStore;
  ids.scientific = items.scientific;
  ids.showTooltips = items.showTooltips;
  ids.iconConfig = items.iconConfig;
  ids.exportFormat = items.replay.exportFormat;
  ids.firstTimeItem = items.firstTimeItem;
  ids.firstIgorItem = items.firstIgorItem;
  ids.briselTraces = items.briselTraces;
  return ids;
}

// An empty text when the extra export format is not offered. The pointer leads into items, which
// InitModule_MainMenus resets.
const char* BriselFormatName() { return items.briselName; }
const char* BriselTraceText() { return items.briselTraceText; }

}  // namespace qm::main_menus
