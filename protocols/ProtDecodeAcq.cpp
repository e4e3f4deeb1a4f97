// protocols/ProtDecodeAcq.cpp
// Parameter text of the acquisition kinds (Acquire, Series, Sweep, SweepLabel, SetPgf) and of
// the data and display kinds (Analysis, SetOsci, TraceBuffer, Replay, File, Export).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Decode.h"
#include "OnlineBase.h"
#include "ProtDecode.h"
#include "SettingsRecord.h"
#include "StateRecord.h"

namespace {

// The five operations of a vavar-generator parameter; codes 5..9 take a user value instead
// of a number.
const char* const kPgfOperations[5] = {" = ", " INC ", " DEC ", " MUL ", " DIV "};

// "ON" or "OFF" after the switch's word, then the list separator.
void AppendSwitch_1(char* line, int high, const char* word, uint8_t on) {
  // The separator follows the item here, unlike in AddCommaAndConcat_6, so no count of items has
  // to be passed along.
  qm::AppendText(line, high, word);
  qm::AppendText(line, high, on != 0 ? "ON, " : "OFF, ");
}

// A tri-state byte: the word for 1 (on) or 2 (off), nothing for 0.
void AppendTriState_2(char* line, int high, uint8_t value, const char* on, const char* off) {
  // The words passed in bring their own separator, so an item that is left out leaves no stray
  // comma.
  if (value == 1) qm::AppendText(line, high, on);
  if (value == 2) qm::AppendText(line, high, off);
}

// The cast keeps the bit pattern when the highest bit makes the set negative: -32768 is passed on
// as 0x8000.
void AppendSet16_3(char* line, int high, int16_t set) {
  Set16_Decode(uint16_t(set), line, high, 16, 16);
}

// The oscilloscope shows the configured number of traces: the trace set has one character
// per configured trace.
int32_t ConfiguredTraces_4() {
  // The limits match the 32 bits of the trace set: a setting of 0 counts as 1 trace, and 40 counts
  // as 32.
  return std::clamp<int32_t>(Settings_Setup.ShownTraces, 1, 32);
}

}  // namespace

namespace qm {

// ---- acquisition -------------------------------------------------------------------------

void WriteAcquireParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const AcquireParams& a = event.Params.Acquire;
  AppendText(line, high, ": ");
  // Each Given flag separates "not mentioned" from "off": with RmembGiven set and Rmemb 0 the line
  // says OFF, with RmembGiven 0 it says nothing. The program kind changes only the word; the field
  // is the same.
  if (a.RmembGiven != 0)
    AppendSwitch_1(line, high, ProgramKind_StimBase <= 1 ? "Rmemb=" : "IOUpdate=", a.Rmemb);
  if (a.WriteGiven != 0) AppendSwitch_1(line, high, "Write=", a.Write);
  if (a.WipeGiven != 0) AppendSwitch_1(line, high, "Wipe=", a.Wipe);
  if (a.MinWaitGiven != 0) {
    AppendText(line, high, "MinWait=");
    DecodeToEngineering_4(a.MinWait, line, high, 7, "s");
    AppendText(line, high, ", ");
  }
}

// Series and Sweep.
void WriteSeriesParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  // The items are joined by a bare comma. With an average of 3, adjust set, the sequence "IV", and
  // no break keys, label or comment, the file form is : avg=3,adjust,"IV","",""
  const SeriesParams& s = event.Params.Series;
  AppendText(line, high, ": ");
  if (s.AvgGiven != 0) {
    AppendText(line, high, "avg=");
    AppendInteger(line, high, s.AvgCount);
    AppendText(line, high, ",");
  }
  if (s.Adjust != 0) AppendText(line, high, "adjust,");
  AppendQuoted(line, high, s.SeqName);
  if (fileForm) {
    // The break keys may be left out even in the file form, because their own word marks them;
    // label and comment have no such word and are known only by position.
    if (s.BreakKeys[0] != '\0') {
      AppendText(line, high, ",BreakKeys=");
      AppendQuoted(line, high, s.BreakKeys);
    }
    // Label and comment always, so that the comment's place is known.
    AppendText(line, high, ",");
    AppendQuoted(line, high, s.SeriesLabel);
    AppendText(line, high, ",");
    AppendQuoted(line, high, s.Comment);
  } else {
    // The list form is for display: it uses a shorter word for the break keys, skips an empty
    // label and leaves out the comment.
    if (s.BreakKeys[0] != '\0') {
      AppendText(line, high, ",Break=");
      AppendQuoted(line, high, s.BreakKeys);
    }
    if (s.SeriesLabel[0] != '\0') {
      AppendText(line, high, ",");
      AppendQuoted(line, high, s.SeriesLabel);
    }
  }
}

void WriteSweepLabelParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const TextParams& t = event.Params.Text;
  // UNDEFINED stands without quotes, so it differs from a label whose text is that very word. The
  // selected mark is not written in this case.
  if (t.Text[0] == '\0') {
    AppendText(line, high, ": UNDEFINED");
    return;
  }
  AppendText(line, high, ":");
  if (t.Flag1 != 0) AppendText(line, high, " selected");
  AppendText(line, high, " ");
  AppendQuoted(line, high, t.Text);
}

void WriteSetPgfParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  const ValueParams& v = event.Params.Value;
  AppendText(line, high, ": PgfParam-");
  AppendInteger(line, high, v.ValueTarget + 1);
  // The remainder gives the operator and the range gives the operand: code 2 is DEC with a number,
  // code 7 (7 % 5 = 2) is DEC with a user value. The test up to 9 keeps higher codes from passing
  // as one of the five operators.
  AppendText(line, high, v.ValueOp <= 9 ? kPgfOperations[v.ValueOp % 5] : " ??? ");
  if (v.ValueOp <= 4)
    DecodeToEngineering_4(v.Value, line, high, 8, "");
  else
    AppendValueName_3(v.ValueSource, line, high, fileForm);
}

// ---- data and display --------------------------------------------------------------------

void WriteAnalysisParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  const AnalysisEventParams& a = event.Params.Analysis;
  // Modes 4 and 5 are worded by this global setting, not by the record alone: mode 4 is "Assigned"
  // or "Off", mode 5 "Off" or "Keep". The same event can therefore give different lines when the
  // setting changes.
  const bool pool = UseAssignedPool_OnlineBase;
  AppendText(line, high, ": ");
  switch (a.MethodMode) {
  case 1:
    if (a.MethodName[0] == '\0')
      AppendText(line, high, "UNDEFINED");
    else
      AppendQuoted(line, high, a.MethodName);
    break;
  case 2: AppendText(line, high, "Specified"); break;
  case 3: AppendText(line, high, "Auto"); break;
  case 4: AppendText(line, high, pool ? "Assigned" : "Off"); break;
  case 5: AppendText(line, high, pool ? "Off" : "Keep"); break;
  default: AppendText(line, high, "Keep"); break;
  }
  // 1 wipes all graphs, and higher values name a single one, counted from 1: 2 gives "Wipe-1" and
  // 3 gives "Wipe-2".
  if (a.AnalysisWipe == 1) {
    AppendText(line, high, ", Wipe All");
  } else if (a.AnalysisWipe > 1) {
    AppendText(line, high, ", Wipe-");
    AppendInteger(line, high, a.AnalysisWipe - 1);
  }
  // The file form writes both sets even when they are not shown, marked (N), so that the stored
  // line still carries them.
  if (a.GraphsShow != 0 || fileForm) {
    AppendText(line, high, a.GraphsShow != 0 ? ", Graph(Y)=" : ", Graph(N)=");
    AppendSet16_3(line, high, a.GraphSet1);
    AppendText(line, high, ",");
    AppendSet16_3(line, high, a.GraphSet2);
  }
}

void WriteSetOsciParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  const SetOsciParams& o = event.Params.SetOsci;
  AppendText(line, high, ": ");
  // Both flags together become the single word "Wipe"; this case has to be tested first, or the
  // WipeOsci branch would take it and drop the analysis flag.
  if (o.WipeOsci != 0 && o.WipeAnalysis != 0)
    AppendText(line, high, "Wipe, ");
  else if (o.WipeOsci != 0)
    AppendText(line, high, "WipeOsci, ");
  else if (o.WipeAnalysis != 0)
    AppendText(line, high, "WipeAnalysis, ");
  if (o.Timer != 0) AppendText(line, high, "Timer, ");
  AppendTriState_2(line, high, o.Series, "SeriesON, ", "SeriesOFF, ");
  AppendTriState_2(line, high, o.Sweeps, "SweepsON, ", "SweepsOFF, ");
  AppendTriState_2(line, high, o.Zero, "ZeroON, ", "ZeroOFF, ");
  AppendTriState_2(line, high, o.LeakSub, "LeakSub, ", "LeakNoSub, ");
  AppendTriState_2(line, high, o.LeakShow, "LeakON, ", "LeakOFF, ");
  AppendTriState_2(line, high, o.Info, "InfoON, ", "InfoOFF, ");
  if (o.TraceSetShow != 0 || fileForm) {
    AppendText(line, high, o.TraceSetShow != 0 ? "Tr(Y)=" : "Tr(N)=");
    // Each half is cast to uint16_t before widening, because a negative low half would otherwise
    // be sign-extended and set all the upper bits. With low -1 and high 1 the set is 0x0001FFFF.
    const uint32_t set = uint32_t(uint16_t(o.TraceSetLow)) | uint32_t(uint16_t(o.TraceSetHigh)) << 16;
    const int32_t traces = ConfiguredTraces_4();
    Set32_Decode(set, line, high, traces, traces);
  }
}

void WriteTraceBufferParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const TraceBufferParams& b = event.Params.TraceBuffer;
  AppendText(line, high, ": ");
  // With operation 0 no source is written and the line begins with the target buffer; otherwise it
  // reads like "Trace-1 add to Buffer-2".
  if (b.BufOperation >= 1) {
    // One field numbers two kinds of source: 0..31 are traces and 32 on are buffers, both shown
    // from 1. So 0 gives "Trace-1", 32 gives "SBuffer-1" and 33 gives "SBuffer-2".
    if (b.BufSource < 32) {
      AppendText(line, high, "Trace-");
      AppendInteger(line, high, b.BufSource + 1);
    } else {
      AppendText(line, high, "SBuffer-");
      AppendInteger(line, high, b.BufSource - 31);
    }
    static const char* const kOperations[5] = {"", " add to ", " subtract from ",
                                               " accumulate in ", " deaccumulate from "};
    if (b.BufOperation <= 4) AppendText(line, high, kOperations[b.BufOperation]);
  }
  AppendText(line, high, "Buffer-");
  AppendInteger(line, high, b.BufIndex + 1);
  if (b.BufClear != 0) AppendText(line, high, ", clear");
  if (b.BufScaling == 1) {
    AppendText(line, high, b.BufScaleBottom == 1 ? ", scale(B)=" : ", scale(T)=");
    DecodeToEngineering_4(b.BufScale, line, high, 8, "");
    AppendText(line, high, ",");
    DecodeToEngineering_4(b.BufOffset, line, high, 8, "");
  }
  // Unlike BufIndex, this number is written as it is, because 0 already stands for no replacement.
  if (b.BufReplace >= 1) {
    AppendText(line, high, ", Replace-");
    AppendInteger(line, high, b.BufReplace);
  }
  if (b.BufOsci != 0) AppendText(line, high, ", Osci");
  if (b.BufAnalysis != 0) AppendText(line, high, ", Analysis");
  // BufScaling selects either the two numbers above (1) or an equation (2), never both; the
  // equation comes last on the line, after the other options.
  if (b.BufScaling == 2) {
    AppendText(line, high, ", equation=");
    if (b.BufEquation[0] == '\0')
      AppendText(line, high, "UNDEFINED");
    else
      AppendQuoted(line, high, b.BufEquation);
  }
}

// Replay keeps its level in ValueTarget, its action in ValueSource and the wipe flags in
// ValueOp and CopyMode.
void WriteReplayParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const ValueParams& r = event.Params.Value;
  AppendText(line, high, ": ");
  if (r.ValueTarget == 0) {
    AppendText(line, high, "Nothing");
  } else {
    // Actions 0..2 select and 3..5 replay, each in the order last, present, next: action 5 gives
    // "Replay Next " (5 % 3 = 2). Anything above 5 is written as "Replay Present ".
    const uint8_t action = r.ValueSource;
    AppendText(line, high, action >= 3 ? "Replay " : "Select ");
    static const char* const kSteps[3] = {"Last ", "Present ", "Next "};
    AppendText(line, high, action > 5 ? "Present " : kSteps[action % 3]);
    static const char* const kLevels[6] = {"", "Root", "Group", "Series", "Sweep", "Trace"};
    if (r.ValueTarget <= 5) AppendText(line, high, kLevels[r.ValueTarget]);
  }
  // These marks are written for level 0 too, so a line can read ": Nothing, WipeOsci".
  if (r.Marked == 1) AppendText(line, high, ", Marked");
  if (r.ValueOp == 1) AppendText(line, high, ", WipeOsci");
  if (r.CopyMode == 1) AppendText(line, high, ", WipeAnalysis");
}

void WriteFileParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const FileParams& f = event.Params.File;
  // The count makes the first item bring ": " and the later ones ", "; the lambda holds it by
  // reference, so it carries on from call to call. An event with no option set adds nothing, not
  // even the colon.
  int32_t count = 0;
  auto item = [&](const char* text) {
    AddCommaAndConcat_6(line, high, text, int(std::strlen(text)) - 1, count, false);
  };
  if (f.Store == 1) item("Store");
  if (f.Store == 2) item("No_Store");
  // Any nonzero value other than 1 counts as No_BreakStore, whereas Store above is written only
  // for exactly 1 or 2.
  if (f.BreakStore == 1) item("BreakStore");
  else if (f.BreakStore != 0) item("No_BreakStore");
  if (f.CloseFile != 0) item("Close");
  if (f.NewFile != 0) item("NewFile");
  if (f.FileStatus != 0) item("Status");
  if (f.UpdateFile != 0) item("Update");
  if (f.NewExperiment != 0) item("NewExperiment");
  if (f.NewGroup != 0) item("NewGroup");
  // The label is written only together with a new experiment or group, and the copy bounds a field
  // that may have no NUL. It is the one quoted item, so a blank follows it.
  if ((f.NewExperiment != 0 || f.NewGroup != 0) && f.FileLabel[0] != '\0') {
    const std::string name(f.FileLabel, strnlen(f.FileLabel, sizeof f.FileLabel));
    AddCommaAndConcat_6(line, high, name.c_str(), int(name.size()) - 1, count, true);
  }
}

void WriteExportParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const TextParams& t = event.Params.Text;
  // Both texts are written even when empty, which keeps the second one in its place; the two flags
  // have words of their own and appear only when set.
  AppendText(line, high, ": ");
  AppendQuoted(line, high, t.Text);
  AppendText(line, high, ", ");
  AppendQuoted(line, high, t.Text2);
  if (t.Flag1 != 0) AppendText(line, high, ", full");
  if (t.Flag2 != 0) AppendText(line, high, ", overwrite");
}

}  // namespace qm
