// The picture export: every sweep of the target (or the trace of a trace target) is drawn by
// the oscilloscope as on screen and recorded into a picture file of its own, and after each
// series the two analysis graph windows too; each picture carries a small plus sign at the top
// right corner of its window so that pictures can be laid on each other later. The files go
// into a folder beside the data file, named after it; an existing folder is written into only
// with the user's consent or the export's permission to overwrite, and then only the pictures an
// earlier export of the same name wrote there are replaced or removed (ExpBase.h): the user's
// files in the folder, of any name, stay.
#include "ExpPict.h"

#include <string>

#include "FileCalls.h"
#include "DialogUt.h"
#include "Display.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "ForAll.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "ModDialog.h"
#include "Mouse.h"
#include "OnlineDialog.h"
#include "OnlineExport.h"
#include "OnlineRun.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;

constexpr uint8_t kScreen = 0, kPictureFile = 2;
constexpr char kProblems[] = "Problems generating PICT files.";

SettingsRecord& S() { return Settings_Setup; }

// The folder the pictures go into, for the report of a picture that could not be written.
std::string Folder_10;

std::string Number(int32_t n) { return std::to_string(n); }

int32_t GroupNumber(void* group) { return static_cast<GroupRecord*>(group)->GroupCount; }
int32_t SeriesNumber(void* series) { return static_cast<SeriesRecord*>(series)->SeriesCount; }
int32_t SweepNumber(void* sweep) { return static_cast<SweepRecord*>(sweep)->SweepCount; }

// The plus sign in the grid colour at the window's top right corner (right, top in its world
// coordinates), in the window's marker size.
void DrawPositioningMarker_2(GraphWindow window) {
  if (!window) return;
  SetRGBForeColor_Graphics(window, S().GridRGB);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GetScaling_Graphics(window, x0, y0, x1, y1);
  SetMarker_Graphics(window, 1);
  Marker_Graphics(window, x1, y1);
}

// The display forgets the target it shows, so that drawing it again into a picture lays its
// grids and labels anew, from its first trace, as a display of it on a wiped screen does:
// otherwise the target is drawn over the grid already on the screen, and the picture has
// neither grid nor scales.
void ForgetShownTarget() {
  State_Display.LastTraceValid = false;
  State_Display.LastSweepComplete = false;
}

// The dialog shown and in front, redrawn where it had to be brought there.
bool ForceToFront_3(DialogRecord* dialog) {
  if (dialog->Shown && dialog->InFront) return true;
  if (!BringToFront_ModDialog(dialog)) return false;
  Update_ModDialog(dialog);
  return true;
}

// Records the window into a picture file of the name: draw() draws into it; the marker is added
// when it succeeded. A frozen display has no on-screen window, and nothing can be recorded.
template <typename Draw> bool Record(GraphWindow window, const std::string& name, Draw draw) {
  if (!window) return false;
  // A file of that name that is not an earlier export's own picture is the user's: it stays.
  if (!qm::MayWriteExportFolderFile(Folder_10 + name)) return false;
  char path[257] = {};
  Assign_Strings(path, 256, name);
  SetOutputDevice_Graphics(window, kPictureFile, path, 256);
  // A file that cannot be created leaves the window on the screen.
  if (GetOutputDevice_Graphics(window) != kPictureFile) {
    qm::NoteExportFileFailure(Folder_10 + name, qm::PictureFileResult());
    return false;
  }
  // The picture starts in black, not in the colour the screen's last drawing left, so that a
  // target gives the same picture whatever was drawn before it.
  SetRGBForeColor_Graphics(window, Black_Graphics);
  const bool ok = draw();
  if (ok) DrawPositioningMarker_2(window);
  SetOutputDevice_Graphics(window, kScreen, nullptr, -1);
  if (qm::PictureFileResult() != 0) {
    qm::NoteExportFileFailure(Folder_10 + name, qm::PictureFileResult());
    return false;
  }
  qm::NoteExportFileWritten(Folder_10 + name);
  return ok;
}

bool WriteTrace_4(void* group, void* series, void* sweep, TraceRecord* trace) {
  if (!S().ExportSweep) return true;
  if (State_StimBase.MarkedOnly && !GetMark_Tree(trace)) return true;
  if (!IsVisible_Display(trace)) return true;
  if (!Trace_Display(group, series, sweep, trace, true)) return false;
  char id[64] = {};
  AppendTargetID_DialogUt(id, 63, group, series, sweep, trace);
  const std::string name =
      std::string(FileBody_ExpBase, size_t(Length_Strings(FileBody_ExpBase))) + "_" +
      std::string(id, size_t(Length_Strings(id))) + ".Pict";
  if (!ForceToFront_3(&Dialog_OsciDialog)) return false;
  return Record(GetOnScreenWindow_Display(), name, [&] {
    ForgetShownTarget();
    return Trace_Display(group, series, sweep, trace, true);
  });
}

bool WriteSweep_5(void* group, void* series, void* sweep, bool) {
  SetWaitOrWatchCursor_Mouse();
  if (State_StimBase.MarkedOnly && !HasMarkedChildren_ExpBase(sweep)) return true;
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
  if (!S().ExportSweep) return true;
  const std::string name =
      std::string(FileBody_ExpBase, size_t(Length_Strings(FileBody_ExpBase))) + "_" +
      Number(GroupNumber(group)) + "_" + Number(SeriesNumber(series)) + "_" +
      Number(SweepNumber(sweep)) + ".Pict";
  if (!ForceToFront_3(&Dialog_OsciDialog)) return false;
  return Record(GetOnScreenWindow_Display(), name, [&] {
    ForgetShownTarget();
    return Sweep_Display(group, series, sweep, true, false, true);
  });
}

bool ExportOnline_6(void* group, void* series, int32_t window) {
  DialogRecord* dialog = nullptr;
  std::string name;
  if (window == 1) {
    if (!HasGraph_OnlineRun(0)) return true;
    dialog = &GraphDialog1_OnlineDialog;
    name = "Analysis1_";
  } else if (window == 2) {
    if (!HasGraph_OnlineRun(1)) return true;
    dialog = &GraphDialog2_OnlineDialog;
    name = "Analysis2_";
  } else {
    return false;
  }
  name += Number(GroupNumber(group)) + "_" + Number(SeriesNumber(series)) + ".Pict";
  if (!ForceToFront_3(dialog)) return false;
  return Record(dialog->GraphWin, name, [&] {
    DrawLast_OnlineRun(window);
    return true;
  });
}

bool WriteSeries_7(void* group, void* series, bool flag) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  if (!InSeries_ForAll(group, series, WriteSweep_5, flag)) return false;
  if (!ExportOnline_OnlineExport(series, 1)) return true;
  return ExportOnline_6(group, series, 1) && ExportOnline_6(group, series, 2);
}

bool WriteGroup_8(void* group, bool flag) {
  MoveSelection_TreeProcs(GetParent_Tree(group), group, GroupLevel_Pulsed);
  return InGroup_ForAll(group, WriteSeries_7, flag);
}

bool WriteRoot_9(void* root) { return InRoot_ForAll(root, WriteGroup_8, false); }

}  // namespace

void DoExport_ExpPict() {
  const CursorShape cursor = GetCursorShape_Mouse();
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return;
  void* root = t->CurrRoot;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
  if (!SelectFile_ExpASCII("PICT folder", "")) {
    SetCursorShape_Mouse(cursor);
    return;
  }
  SettingsRecord& s = S();
  const bool gray = s.GrayBackTrace, traces = s.OverlayTraces, sweeps = s.OverlaySweeps,
             all = s.OverlayAll;
  auto restore = [&] {
    s.GrayBackTrace = gray;
    s.OverlayTraces = traces;
    s.OverlaySweeps = sweeps;
    s.OverlayAll = all;
  };
  s.GrayBackTrace = s.OverlayTraces = s.OverlaySweeps = s.OverlayAll = false;

  // Without a common path the default directory goes back to where it was.
  char previous[256] = {};
  GetDirectory_IOFiles(previous, 255);
  char folder[258] = {};
  Assign_Strings(folder, 256, FileName_ExpBase, 255);
  StripExtension_IOBase(folder, 256);
  Concat_Strings(folder, 257, "/");
  Folder_10 = std::string(folder, size_t(Length_Strings(folder, 257)));
  // A folder of that name that stands already takes the new pictures where the export may
  // replace what it holds (the user's consent, or OVERWRITE); a link or anything else under the
  // name is refused with its cause (MayReuseExportFolder), and nothing is written.
  pf::PathInfo info;
  const bool stands = pf::StatPath(qm::ToOSPath(qm::ResolvePath(folder, 257)), info, false);
  bool ready = qm::MayReuseExportFolder(folder, "pictures");
  if (ready && !stands && !CreateDirectory_IOFiles(folder, 257)) {
    ErrorMessage_ExpBase("Creating folder", true, true);
    ready = false;
  }
  if (ready && !SetDirectory_IOFiles(folder, 257)) {
    ErrorMessage_ExpBase("Creating folder", true, true);
    ready = false;
  }
  if (!ready) {
    restore();
    SetCursorShape_Mouse(cursor);
    return;
  }
  // The folder may hold pictures and other files of the user's: the export replaces or removes
  // there only the pictures an earlier export of this name wrote.
  const std::string body(FileBody_ExpBase, size_t(Length_Strings(FileBody_ExpBase)));
  std::string owner = Folder_10.substr(0, Folder_10.size() - 1);
  owner.erase(0, owner.rfind('/') + 1);
  qm::BeginExportFolder(Folder_10, owner, ".Pict", {body + "_", "Analysis1_", "Analysis2_"});
  qm::ExportHooks.startRunning("exporting");
  MoveTreeLevel_TreeProcs();
  BlockAsyncUpdates_DialogUt(OldAsyncUpdates_ExpBase);
  UpdateAll_DialogUt();
  bool ok = false;
  switch (TargetLevel_ExpBase) {
    case RootLevel_Pulsed: ok = WriteRoot_9(root); break;
    case GroupLevel_Pulsed: ok = WriteGroup_8(group, false); break;
    case SeriesLevel_Pulsed: ok = WriteSeries_7(group, series, false); break;
    case SweepLevel_Pulsed: ok = WriteSweep_5(group, series, sweep, false); break;
    case TraceLevel_Pulsed: ok = WriteTrace_4(group, series, sweep, trace); break;
    default: WriteAlertLine_TermIO("Illegal Tree level."); break;
  }
  if (ok)
    MoveLeft_TreeProcs(TargetLevel_ExpBase);
  else
    qm::ReportExportFailure(kProblems);
  qm::EndExportFolder(ok);
  const char* home = Length_Strings(s.CommonPath) > 0 ? s.CommonPath : previous;
  if (!SetDirectory_IOFiles(home, 255)) ErrorMessage_ExpBase("Setting path", true, true);
  restore();
  // The windows were drawn with the four switches off: drawn again, they show the settings
  // the user goes on with (a switch left drawn off would turn its setting off at a click).
  UpdateAll_DialogUt();
  qm::ExportHooks.stopRunning();
  SetCursorShape_Mouse(cursor);
}
