// protocols/ProtRunProcs.cpp
#include "ProtRunProcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ControlLink.h"
#include "Display.h"
#include "DialogUt.h"
#include "EncodeNext.h"
#include "ExportLink.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOControlsLink.h"
#include "LoginLink.h"
#include "LongMath.h"
#include "Decode.h"
#include "ModDialog.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "ProtBase.h"
#include "ProtMacros.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "RemoteLink.h"
#include "SerialDialog.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

std::string Field(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

TreeHandle* Set() { return State_StimBase.CurrTree; }
bool FileOpen() { return Set() != nullptr && Set()->DataFile.IsOpen; }
bool FileWritable() { return FileOpen() && Set()->Writable; }

bool Contains(const std::string& line, const std::string& text) {
  return line.find(text) != std::string::npos;
}

// Files may be opened now: not while a series is acquired, nor from within one.
bool AllowFileAccess_18(bool inSeries) {
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot access files while acquiring... ");
    return false;
  }
  if (inSeries) {
    WriteAlertLine_TermIO("Cannot create a new file within a Series... ");
    return false;
  }
  return true;
}

// The label of a data-tree node by its level (group, series, sweep, trace); nil otherwise.
char* LabelOf(void* node) {
  if (node == nullptr) return nullptr;
  switch (GetLevel_Tree(node)) {
  case 1: return static_cast<GroupRecord*>(node)->Label;
  case 2: return static_cast<SeriesRecord*>(node)->Label;
  case 3: return static_cast<SweepRecord*>(node)->Label;
  case 4: return static_cast<TraceRecord*>(node)->Label;
  default: return nullptr;
  }
}

// Reads the export target text level by level (group, series, sweep, trace) from the replay
// selection's positions; nil when a number cannot be read or names no node.
void* ExportTarget(const std::string& text) {
  TreeHandle* t = Set();
  if (t == nullptr || t->CurrRoot == nullptr) return nullptr;
  void* const selected[4] = {t->CurrGroup, t->CurrSeries, t->CurrSweep, t->CurrTrace};
  void* parent = t->CurrRoot;
  void* target = nullptr;
  size_t i = 0;
  for (int level = 0; level < 4; ++level) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) return target;
    int32_t position = selected[level] != nullptr ? GetEntry_Tree(selected[level]) : 0;
    const char sign = text[i];
    int32_t number = 0;
    char buffer[128] = "";
    Assign_Strings(buffer, 127, text.c_str(), int(text.size()));
    int32_t index = int32_t(i);
    if (!Integer_EncodeNext(buffer, index, number)) return nullptr;
    i = size_t(index);
    if (sign == '+' || sign == '-')
      position += number;
    else if (number != 0)
      position = number;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == ',') ++i;
    void* node = position >= 1 ? Get_Tree(parent, position) : nullptr;
    if (node == nullptr) return nullptr;
    target = node;
    parent = node;
  }
  return target;
}

}  // namespace

void WriteEvent_ProtRunProcs(const char* text, int high) {
  if (text == nullptr || high < 0) return;
  const std::string line(text, strnlen(text, size_t(high) + 1));
  static const char kItem[] = "WriteEvents";
  if (qm::Login.writeItemToAudit(kItem, int(sizeof kItem) - 2, line.c_str(), int(line.size()) - 1))
    return;
  WriteLine_TermIO(line);
}

bool ExportEvent_ProtRunProcs(const TextParams& params) {
  // Every format that writes files gets the event's name: the pictures a folder of that name,
  // the version-8 set its ".dat" with the ".pul" and ".pgf" beside it. Without one the export
  // would write under no name at all, in whatever folder the program was started from.
  const char* extension = nullptr;
  switch (Settings_Setup.ExportTarget) {
  case 0: extension = ".asc"; break;
  case 1: extension = ".itx"; break;
  case 2: extension = ".mat"; break;
  case 3: extension = ""; break;
  case 5: extension = ".dat"; break;
  default: break;
  }
  const std::string targetText = Field(params.Text2, sizeof params.Text2);
  if (!targetText.empty()) {
    void* target = ExportTarget(targetText);
    if (target == nullptr) {
      WriteAlertLine_TermIO("Export event: error defining target.");
      return false;
    }
    // The target keeps its level, also one the Replay window's level limits do not show (a
    // group while it shows series to traces): the export takes the whole target.
    qm::SelectAtItsLevel(target);
  }
  const std::string descriptor = Field(params.Text, sizeof params.Text);
  TreeHandle* t = Set();
  const char* dataPath = t != nullptr ? t->DataFilePath : "";
  if (extension != nullptr && !descriptor.empty()) {
    char folder[256] = "";
    if (FileName_ExpBase[0] != '\0')
      ExtractPath_IOBase(FileName_ExpBase, 255, folder, 255);
    else
      ExtractPath_IOBase(dataPath, 255, folder, 255);
    char path[256] = "";
    // The descriptor is read up to its end within the field: the field's bound, not the
    // text's last character, else every descriptor would read as too long.
    if (!MakeAutoName_FileIO(path, 255, folder, extension, params.Text,
                             int(sizeof params.Text) - 1, params.Flag2 == 1, true))
      return false;
    Assign_Strings(FileName_ExpBase, path);
  } else if (extension != nullptr) {
    if (FileName_ExpBase[0] == '\0') {
      Assign_Strings(FileName_ExpBase, 255, dataPath, 255);
    } else {
      char folder[256] = "";
      char name[256] = "";
      ExtractPath_IOBase(FileName_ExpBase, 255, folder, 255);
      ExtractNameFromPath_IOBase(dataPath, 255, name, 255);
      Assign_Strings(FileName_ExpBase, folder);
      Concat_Strings(FileName_ExpBase, name);
    }
    StripExtension_IOBase(FileName_ExpBase);
    Concat_Strings(FileName_ExpBase, "_");
    if (t != nullptr) {
      const int32_t level = t->CurrLevel;
      void* series = level >= 2 ? t->CurrSeries : nullptr;
      void* sweep = level >= 3 ? t->CurrSweep : nullptr;
      void* trace = level >= 4 ? t->CurrTrace : nullptr;
      AppendTargetID_DialogUt(FileName_ExpBase, 255, t->CurrGroup, series, sweep, trace);
    }
  }
  const bool interactive = State_StimBase.ShowAlerts;
  const bool overwrite = AutoOverwrite_ExpBase;
  State_StimBase.ShowAlerts = false;
  IsProtExport_ExpBase = true;
  AutoOverwrite_ExpBase = params.Flag2 == 1;
  State_StimBase.ExportFullSweeps = params.Flag1 == 1;
  Error_ExpBase[0] = '\0';
  qm::Exporters.doExport();
  State_StimBase.ShowAlerts = interactive;
  AutoOverwrite_ExpBase = overwrite;
  State_StimBase.ExportFullSweeps = false;
  // An export that did not write what it was asked for (its file is there and may not be
  // replaced, a write failed) fails the event with the error it told: the run stops there, and
  // a partner that started it hears why instead of a run that ends as if the file were written.
  return Error_ExpBase[0] == '\0';
}

bool LaunchEvent_ProtRunProcs(const TextParams& params) {
  const std::string path = Field(params.Text, sizeof params.Text);
  if (path.empty()) return true;
  char full[257] = "";
  ExtendFileName_IOBase(path.c_str(), int(path.size()) - 1, full, 256);
  if (ApplicationStart(full, "", false)) return true;
  WriteAlertLine_TermIO("Lauch failed: \"" + std::string(full) + "\"");
  return false;
}

bool ExecuteFilter_ProtRunProcs(const DigFilterParams& params) {
  const int32_t shown = std::min<int32_t>(Settings_Setup.ShownTraces, 32);
  for (int32_t i = 0; i < 36; ++i) {
    if (i >= shown && i < 32) continue;
    if (params.FilterGiven[i] == 0) continue;
    // Entry i serves trace (or buffer) slot i + 1, and the bandwidths are indexed by slot.
    Settings_Setup.DigBandwidth[i + 1] = params.FilterValue[i];
    FlushTrace_Display(i + 1);
    UpdateItem_ModDialog(&Dialog_OsciDialog, 19);
  }
  return true;
}

bool SetDig_ProtRunProcs(const DigitalParams& params) {
  // An output the interface does not have sets nothing: the event fails naming it.
  const int32_t highest = std::clamp<int32_t>(State_StimBase.MaxDigitalBit, 0, 15);
  if (params.DigBit > highest) {
    WriteAlertLine_TermIO(" ## SetOneDig: Dig-" + std::to_string(params.DigBit) +
                          " not found: the interface has Dig-0 to Dig-" +
                          std::to_string(highest) + " ## ");
    return false;
  }
  qm::IOWindow.setDigital(params.DigBit, params.DigHigh != 0);
  return true;
}

bool WindowSwitchEvent_ProtRunProcs(const SwitchParams& params) {
  // A name that is no window of the switcher (read so, or a target the switcher no longer
  // has) brings nothing forward: the event fails naming it.
  char name[40] = "";
  if (params.TargetWindow != NoSwitchTarget)
    qm::Switcher.appendTarget(params.TargetWindow, name, int(sizeof name) - 1);
  if (name[0] == '\0') {
    const std::string wanted =
        params.TargetWindow == NoSwitchTarget
            ? Field(params.TargetName, sizeof params.TargetName)
            : "window " + std::to_string(params.TargetWindow + 1) + " of the switcher";
    WriteAlertLine_TermIO(" ## Window not found: \"" + wanted + "\" ## ");
    return false;
  }
  qm::Switcher.listSwitch(params.TargetWindow);
  return true;
}

void ExecuteTestVavar_ProtRunProcs() {
  // The next monitoring pass refreshes the parameters at once.
  State_StimBase.LastMonitorTime() = 0;
}

void ReplayEvent_ProtRunProcs(ValueParams& params) {
  ReplayNewSelection_ProtBase = false;
  TreeHandle* t = Set();
  if (t == nullptr) return;
  void* node = nullptr;
  switch (params.ValueTarget) {
  case 1: node = t->CurrRoot; break;
  case 2: node = t->CurrGroup; break;
  case 3: node = t->CurrSeries; break;
  case 4: node = t->CurrSweep; break;
  case 5: node = t->CurrTrace; break;
  default: return;
  }
  if (node == nullptr) return;
  const uint8_t direction = params.ValueSource;
  const bool backward = direction == 0 || direction == 3;
  const bool forward = direction == 2 || direction == 5;
  bool found = false;
  for (;;) {
    if (backward)
      node = LastSister_Tree(node);
    else if (forward)
      node = NextSister_Tree(node);
    if (node == nullptr) break;
    if (params.Marked != 1) {
      found = true;
      break;
    }
    found = GetMark_Tree(node);
    if (found || !(backward || forward)) break;
  }
  ReplayNewSelection_ProtBase = found;
  if (!found) return;
  if (params.ValueOp == 1) Erase_Display(true, true);
  if (params.CopyMode == 1) qm::RunServices.clearGraphs();
  // At its own level, as the Export event's target: the file stays the file while the window
  // shows groups, and is shown and exported whole.
  qm::SelectAtItsLevel(node);
  if (direction >= 3 && direction <= 5) (void)ShowSelection_TreeProcs(true);
}

bool TraceBufferEvent_ProtRunProcs(TraceBufferParams& p) {
  return ExecuteEvent_TraceBuffer(p.BufScale, p.BufOffset, p.BufEquation, int(sizeof p.BufEquation) - 1,
                           p.BufSource, p.BufIndex, p.BufOperation, p.BufReplace,
                           p.BufScaleBottom, p.BufScaling, p.BufClear, p.BufOsci, p.BufAnalysis);
}

void PgfParamEvent_ProtRunProcs(ValueParams& params) {
  if (params.ValueTarget > 9 || PgfPoolRoot_PgfBase == nullptr) return;
  double& p = PgfPoolRoot_PgfBase->Params[params.ValueTarget];
  const bool user = params.ValueSource <= 31;
  const double v = user ? Settings_Setup.Value[params.ValueSource] : 0.0;
  switch (params.ValueOp) {
  case 0: p = params.Value; break;
  case 1: p += params.Value; break;
  case 2: p -= params.Value; break;
  case 3: p *= params.Value; break;
  case 4: p /= params.Value; break;
  case 5: if (user) p = v; break;
  case 6: if (user) p += v; break;
  case 7: if (user) p -= v; break;
  case 8: if (user) p *= v; break;
  case 9: if (user) p /= v; break;
  default: break;
  }
  if (!IsValidNumber_LongMath(p)) p = 0;
  UpdateItem_ModDialog(&Dialog_PgfDialog, 2 * params.ValueTarget + 193);
}

void SerialEvent_ProtRunProcs(const TextParams& params) {
  SendString_SerialDialog(params.Text, int(sizeof params.Text) - 1);
}

bool FileOpEvent_ProtRunProcs(FileParams& params, bool inSeries) {
  if (params.CloseFile != 0) {
    if (State_StimBase.AcquiringSeries) {
      WriteAlertLine_TermIO("Cannot close files while acquiring... ");
      return false;
    }
    if (inSeries) {
      WriteAlertLine_TermIO("Cannot close the file within a Series... ");
      return false;
    }
    DoClose_FileIO();
  }
  if (params.BreakStore != 0) Settings_Setup.BreakStore = params.BreakStore == 1;
  FileSelectMode mode = 2;  // a new data file
  bool open = false;
  if (params.NewFile != 0) {
    if (!AllowFileAccess_18(inSeries)) return false;
    open = true;
  }
  if (params.Store == 1 && !FileWritable()) {
    if (!AllowFileAccess_18(inSeries)) return false;
    if (!Settings_Setup.AutoName) {
      switch (Choice_Alert("Open Data File:", "New", "Modify", "Abort", 1)) {
      case 1: break;
      case 2: mode = 4; break;
      default: return false;
      }
    }
    open = true;
  }
  if (open) {
    if (!AllowFileAccess_18(inSeries)) return false;
    if (!OpenFiles_FileIO(false, true, mode, true)) return false;
  }
  if (params.Store != 0) {
    State_StimBase.StoreData = params.Store == 1;
    WriteString_TermIO(params.Store == 1 ? "START storing - " : "END storing - ");
    qm::ControlWindow.updateStore();
  }
  bool made = false;
  bool experiment = false;
  if (params.NewExperiment != 0) {
    if (!NewExperiment_FileIO()) return false;
    made = experiment = true;
  } else if (params.NewGroup != 0) {
    if (!NewGroup_FileIO()) return false;
    made = true;
  } else if (params.UpdateFile != 0) {
    DoUpdate_FileIO();
  }
  // The label names the group just made (the last one of the file). The replay tree's
  // selection may still stand on data recorded before, whose label must not change.
  if (made && params.FileLabel[0] != '\0' && FileWritable() && Set()->DataRoot != nullptr) {
    void* group = Get_Tree(Set()->DataRoot, Entries_Tree(Set()->DataRoot));
    if (char* label = LabelOf(group); label != nullptr) {
      std::string text = Field(params.FileLabel, sizeof params.FileLabel);
      if (experiment) text += "-" + std::to_string(Settings_Setup.NextExpNumber);
      Assign_Strings(label, 31, text.c_str(), int(text.size()));
      UpdateTreeWindow_TreeProcs();
    }
  }
  if (params.FileStatus != 0 || params.Store != 0) DoInfo_FileIO();
  return true;
}

bool IfSeriesNameEvent_ProtRunProcs(const char* text, int high, uint8_t op) {
  const std::string wanted = text != nullptr && high >= 0 ? Field(text, size_t(high) + 1) : "";
  bool test = false;
  TreeHandle* t = Set();
  if (!wanted.empty() && t != nullptr && t->CurrSeries != nullptr) {
    const auto* series = static_cast<const SeriesRecord*>(t->CurrSeries);
    test = Contains(Field(series->Label, sizeof series->Label), wanted);
  }
  return test != (op == 1);
}

bool IfBatchEvent_ProtRunProcs(const char* text, int high, uint8_t op) {
  const std::string wanted = text != nullptr && high >= 0 ? Field(text, size_t(high) + 1) : "";
  const std::string line = Field(LastInput_TSCommIO, sizeof LastInput_TSCommIO);
  const bool test = wanted.empty() ? !line.empty() : Contains(line, wanted);
  return test != (op == 1);
}

bool IfSerialEvent_ProtRunProcs(const char* text, int high, uint8_t op) {
  const std::string wanted = text != nullptr && high >= 0 ? Field(text, size_t(high) + 1) : "";
  const std::string line = Field(LastInput_SerialDialog, sizeof LastInput_SerialDialog);
  const bool test = wanted.empty() ? !line.empty() : Contains(line, wanted);
  if (Settings_Setup.SerialWrite) {
    std::string report = "Serial-Event: ";
    if (!wanted.empty())
      report += "\"" + line + "\" contains " + (test ? "" : "not ") + "\"" + wanted + "\".";
    else if (test)
      report += "not empty \"" + line + "\".";
    else
      report += "empty.";
    WriteLine_TermIO(report);
  }
  return test != (op == 1);
}

bool WriteValueEvent_ProtRunProcs(WriteValueParams& params) {
  std::string line = Field(params.WriteLabel, sizeof params.WriteLabel);
  int32_t connection = 0;
  if (!line.empty() && line[0] == '&') {
    if (Settings_Setup.BatchCommKind != 0 && qm::Remote.isSender() && qm::Remote.isPolling()) {
      connection = line.size() > 1 ? line[1] - '1' : 0;
      if (connection < 0 || connection > 3) connection = 0;
    }
    line.replace(0, std::min<size_t>(2, line.size()), std::min<size_t>(2, line.size()), ' ');
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                      : line.find_first_not_of(' '));
  }
  const std::string item = Field(params.WriteItem, sizeof params.WriteItem);
  if (!item.empty()) {
    double value = 0;
    bool isNumber = false;
    char text[256] = "";
    char message[256] = "";
    if (!GetItemValue_ProtMacros(item.c_str(), int(item.size()) - 1, params.AsText != 0, false,
                                 value, isNumber, text, 255, message, 255)) {
      // The partner or the notebook would get an error text in place of the value, and the run
      // would go on as if it had been written: the event fails naming the item, writing nothing.
      // The cause a partner's Get of the same item is refused with, where there is one.
      std::string why = qm::Remote.missingInLine(item.c_str(), int(item.size()) - 1);
      if (why.empty()) {
        why = Field(message, sizeof message);
        why.erase(0, std::min(why.find_first_not_of(" #"), why.size()));
        why.erase(std::min(why.find_last_not_of(" #") + 1, why.size()));
        if (why.rfind("Error: ", 0) == 0) why.erase(0, 7);
        why += ": \"" + item + "\"";
      }
      WriteAlertLine_TermIO(" ## WriteValue: " + why + " ## ");
      return false;
    }
    if (params.AsText != 0 || !isNumber) {
      line += Field(text, 79);
    } else {
      char number[128] = "";
      const int width = std::clamp<int>(Settings_Setup.NotebookDigits, 0, 100);
      if (Settings_Setup.ScientUnits)
        Scientific_Decode(value, number, width);
      else
        Engineering_Decode(value, number, width);
      line += number;
    }
  }
  if (line.size() > 255) line.resize(255);
  if (params.ToBatch != 0 && Settings_Setup.BatchCommKind != 0)
    (void)qm::Remote.writeToOutFile(connection, line.c_str(), int(line.size()) - 1, false);
  if (params.ToNotebook != 0) {
    if (params.LineFeed != 0)
      WriteLine_TermIO(line);
    else
      WriteString_TermIO(line + ", ");
  }
  if (params.ToAudit != 0) (void)qm::Login.writeToAudit(line.c_str(), int(line.size()) - 1);
  if (params.ToAlert != 0) OK_Alert(line);
  return true;
}
