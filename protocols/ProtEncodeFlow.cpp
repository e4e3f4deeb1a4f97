// protocols/ProtEncodeFlow.cpp
// Reading the parameter text of the flow-control kinds (Empty, BREAK, GOTO, GOTO_MARK, REPEAT,
// END_REPEAT, IF, ELSIF, ELSE, END_IF, Wait, Chain). The block kinds keep the caller's
// running nesting level: REPEAT and IF raise it for the events after them, END_REPEAT and
// END_IF lower it when they close the block that is open.
#include <algorithm>
#include <cstring>
#include <string>

#include "Amplifier.h"
#include "ProtEncode.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

using namespace qm::ProtKind;

// Source words in the order they are tried; the amplifier parameter names come after them.
struct SourceWord {
  const char* word;
  uint8_t source;
};
const SourceWord kSourceWords[] = {
    {"AD-", 0},         {"DIG-", 1},       {"ANALYSIS-", 3},        {"ONLINE-", 3},
    {"VALUE-", 4},      {"KEY", 5},        {"ICON", 6},             {"REPEATCOUNT", 7},
    {"SWEEPCOUNT", 8},  {"LASTSWEEP", 9},  {"ABORTED", 10},         {"SELECTIONFAILED", 11},
    {"BREAK", 12},      {"BATCHCOMM", 13}, {"SERIALCOMM", 14},      {"SERIESNAME", 15},
    {"OVERFLOW", 16},   {"TRUE", 17},      {"FALSE", 18}};

constexpr uint8_t kConstant = 5;  // the right operand is IfValue

void RaiseLevel_1(qm::EventLine& in) {
  if (in.level < INT16_MAX) ++in.level;
}

// The dialog text of a Break condition: title "first button" "second button". Without
// exactly four quotes the whole text is the title and the buttons keep their defaults.
void SplitString_9(const std::string& text, IfParams& p) {
  if (std::count(text.begin(), text.end(), '"') != 4) {
    Assign_Strings(p.IfText, text.c_str(), int(text.size()));
    WriteAlertLine_TermIO("Protocol Event Warning: Title text must not contain double quotes.");
    return;
  }
  const size_t q1 = text.find('"');
  const size_t q2 = text.find('"', q1 + 1);
  const size_t q3 = text.find('"', q2 + 1);
  const size_t q4 = text.find('"', q3 + 1);
  const std::string title = text.substr(0, q1);
  const std::string first = text.substr(q2 + 1, q3 - q2 - 1);
  const std::string second = text.substr(q4 + 1);
  Assign_Strings(p.IfText, title.c_str(), int(title.size()));
  Assign_Strings(p.BreakButton, first.c_str(), int(first.size()));
  Assign_Strings(p.ContinueButton, second.c_str(), int(second.size()));
}

uint8_t ToByte(int32_t n) {
  return uint8_t(std::clamp<int32_t>(n, 0, 255));
}

// One operand and what follows it: run for the left operand and, when the condition is not
// complete after it, once more for the right one.
void EncodeIfEvent_10(qm::EventLine& in, uint8_t& source, uint8_t& index, bool& complete) {
  IfParams& p = in.event->Params.If;
  const bool abs = qm::Match(in, "ABS(");

  bool found = false;
  for (const SourceWord& s : kSourceWords) {
    if (qm::Match(in, s.word)) {
      source = s.source;
      found = true;
      break;
    }
  }
  if (!found) {
    int32_t param = 0;
    if (IsParamName_Amplifier(in.upper, in.high, param, in.pos)) {
      source = 2;
      index = ToByte(param);
    } else {
      source = 0;  // a bare channel number
    }
  }

  switch (source) {
  case 5:
    qm::ReadKey(in, p.IfKey);
    complete = true;
    break;
  case 6:
    qm::ReadString(in, p.IfText, false);
    index = 0;
    break;
  case 12: {
    char text[256] = "";
    qm::ReadString(in, text, true);
    Assign_Strings(p.BreakButton, "Break");
    Assign_Strings(p.ContinueButton, "Continue");
    SplitString_9(text, p);
    complete = true;
    break;
  }
  case 13:
  case 14:
  case 15:
    p.IfOperator = 0;
    if (qm::Match(in, "CONTAINS") && qm::Match(in, "NOT")) p.IfOperator = 1;
    qm::ReadString(in, p.IfText, true);
    complete = true;
    break;
  case 9:
  case 10:
  case 11:
  case 16:
  case 17:
  case 18: complete = true; break;
  default: break;
  }
  if (complete) return;

  if (source == 0 || source == 1 || source == 3 || source == 4) {
    int32_t n = 0;
    if (!qm::ReadInt32(in, n)) {
      complete = true;
      return;
    }
    index = ToByte(n);
    // Analysis results and user values are counted from 1 in the text.
    if ((source == 3 || source == 4) && index > 0) --index;
  }

  qm::SkipBlanks(in);
  if (abs && in.line[in.pos] == ')') ++in.pos;

  if (qm::Match(in, "="))
    p.IfOperator = 4;
  else if (qm::Match(in, "<>"))
    p.IfOperator = 5;
  else if (qm::Match(in, ">"))
    p.IfOperator = abs ? 2 : 0;
  else if (qm::Match(in, "<"))
    p.IfOperator = abs ? 3 : 1;
  else if (qm::Match(in, "MOD")) {
    p.IfOperator = 6;
    if (in.line[in.pos] != '\0') ++in.pos;
  } else if (qm::Match(in, "INVALID")) {
    p.IfOperator = 7;
    complete = true;
    return;
  }

  if (source == 1) {
    const bool low = qm::Match(in, "LOW");
    if (low || qm::Match(in, "HIGH")) {
      p.IfRightSource = kConstant;
      p.IfValue = low ? 0.0 : 1.0;
      p.IfOperator = 4;
      complete = true;
      return;
    }
  }

  qm::SkipBlanks(in);
  const int32_t numberAt = in.pos;
  double value = 0.0;
  if (qm::ReadReal(in, value)) {
    p.IfValue = value;
    complete = true;
  } else {
    in.pos = numberAt;  // the right operand is a source: the next run reads it
  }

  if ((p.IfOperator == 4 || p.IfOperator == 5) && qm::Match(in, "+/-")) {
    double tolerance = 0.0;
    if (qm::ReadReal(in, tolerance)) p.IfTolerance = tolerance;
  }
}

// Checks that an end line closes the block that is open.
bool ClosesBlock_2(qm::EventLine& in, ProtocolEventKind opener) {
  return BlockStartEvent_ProtEncode(in.tree, in.event, in.level) == opener;
}

}  // namespace

namespace qm {

void ReadEmptyParams(EventLine& in) {
  ReportError(in, "empty event.");
}

void ReadBreakParams(EventLine& in) {
  uint8_t target = 0;
  if (Match(in, "PROTOCOL"))
    target = 0;
  else if (Match(in, "REPEAT"))
    target = 1;
  else if (Match(in, "IF"))
    target = 2;
  in.event->Params.Break.BreakTarget = target;
}

void ReadMarkParams(EventLine& in) {
  TextParams& t = in.event->Params.Text;
  if (Match(in, "UNDEFINED")) {
    std::memset(t.Text, 0, sizeof t.Text);
    return;
  }
  ReadString(in, t.Text, true);
}

void ReadIfParams(EventLine& in) {
  IfParams& p = in.event->Params.If;
  if (in.event->Kind == If) RaiseLevel_1(in);
  p.IfRightSource = kConstant;
  bool complete = false;
  EncodeIfEvent_10(in, p.IfLeftSource, p.IfLeftChannel, complete);
  if (!complete) EncodeIfEvent_10(in, p.IfRightSource, p.IfRightChannel, complete);
}

void ReadElseParams(EventLine& in) {
  if (!ClosesBlock_2(in, If)) ReportError(in, "Else without If.");
}

void ReadRepeatParams(EventLine& in) {
  RepeatParams& r = in.event->Params.Repeat;
  RaiseLevel_1(in);
  if (Match(in, "OWNER=")) {
    ReadString(in, r.Owner, false);
    r.RepeatMode = 0;
    r.RepeatCount = 1;
    r.RepeatPeriod = 0.0;
    r.RepeatPeriodInc = 0.0;
    r.RepeatNextStart = 0.0;
    r.PassCount = 0;
    return;
  }
  std::memset(r.Owner, 0, sizeof r.Owner);
  if (Match(in, "INF")) {
    r.RepeatMode = 1;
  } else if (Match(in, "SWEEPS")) {
    r.RepeatMode = 2;
  } else {
    r.RepeatMode = 0;
    int32_t count = 0;
    ReadInt32(in, count);
    r.RepeatCount = count;
    Skip(in);
    Match(in, "X");
  }
  Skip(in);
  double period = 0.0;
  if (ReadReal(in, period)) {
    r.RepeatPeriod = period;
    Skip(in);
    double increment = 0.0;
    if (Match(in, "INC.") && ReadReal(in, increment)) r.RepeatPeriodInc = increment;
  }
}

void ReadEndRepeatParams(EventLine& in) {
  if (ClosesBlock_2(in, Repeat))
    --in.level;
  else
    ReportError(in, "EndRepeat without Repeat.");
}

void ReadEndIfParams(EventLine& in) {
  if (ClosesBlock_2(in, If))
    --in.level;
  else
    ReportError(in, "EndIf without If.");
}

void ReadWaitParams(EventLine& in) {
  WaitParams& w = in.event->Params.Wait;
  if (Match(in, "ICON")) {
    w.WaitMode = 2;
  } else if (Match(in, "ANYKEY")) {
    w.WaitMode = 3;
    w.AnyKey = 1;
    w.WaitKey = {0, 0};
  } else if (Match(in, "KEY")) {
    w.WaitMode = 3;
    w.AnyKey = 0;
    ReadKey(in, w.WaitKey);
  } else if (Match(in, "ALERT=")) {
    w.WaitMode = 4;
    ReadString(in, w.AlertText, true);
  } else {
    w.WaitMode = Match(in, "REL") ? 1 : 0;
    Skip(in);  // the rest of the word, "abs" included
    double time = 0.0;
    ReadReal(in, time);
    // A wait has no delay of its own: the delay of its line joins the waiting time.
    if (in.event->Delay > 0.0) time += in.event->Delay;
    w.WaitTime = time;
  }
  in.event->Delay = 0.0;
}

void ReadChainParams(EventLine& in) {
  TextParams& t = in.event->Params.Text;
  if (Match(in, "UNDEFINED")) {
    std::memset(t.Text, 0, sizeof t.Text);
    t.Flag1 = 0;
    return;
  }
  if (ReadString(in, t.Text, false) && Match(in, "RETURN")) t.Flag1 = 1;
}

}  // namespace qm
