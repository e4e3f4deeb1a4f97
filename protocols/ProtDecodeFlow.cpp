// protocols/ProtDecodeFlow.cpp
// Parameter text of the flow-control kinds (annotation, BREAK, GOTO, GOTO_MARK, REPEAT, Wait,
// Chain) and of the IF and ELSIF conditions.
#include <cmath>
#include <cstring>
#include <string>

#include "Amplifier.h"
#include "ProtDecode.h"
#include "Strings.h"

namespace {

// Condition operand sources.
enum : uint8_t {
  // These numbers select the cases of DecodeIfSource_7, and the values are compared directly with
  // the source bytes of the event, so they must not be renumbered. kConstant repeats the 5 of
  // kKey: on the left side 5 means a key, on the right side a constant.
  kAdc = 0, kDigital = 1, kAmplParam = 2, kAnalysis = 3, kUserValue = 4, kKey = 5, kIcon = 6,
  kRepeatCount = 7, kSweepCount = 8, kLastSweep = 9, kAborted = 10, kSelectionFailed = 11,
  kBreakDialog = 12, kBatchComm = 13, kSerialComm = 14, kSeriesName = 15, kOverflow = 16,
  kTrue = 17, kFalse = 18, kConstant = 5
};

// Operators: 0 >, 1 <, 2 and 3 the same on the magnitude, 4 =, 5 <>, 6 MOD, 7 invalid.
const char* const kOperators[8] = {" > ",     " < ",  " ) > ", " ) < ",
                                   " = ",     " <> ", " MOD ", " invalid"};

// Dialog texts are written in double quotes, so their own quotes become apostrophes.
void AppendDialogText_1(char* line, int high, const char* field, std::size_t capacity) {
  // The length search stops at the capacity, so a field filled to its last byte without a
  // terminating null is still read within bounds. The replacement works on this copy and leaves
  // the event unchanged.
  std::string text(field, strnlen(field, capacity));
  for (char& c : text)
    if (c == '"') c = '\'';
  qm::AppendText(line, high, ("\"" + text + "\"").c_str());
}

// One operand; continues becomes FALSE for the sources after which no comparison follows.
void DecodeIfSource_7(uint8_t source, uint8_t op, uint8_t index, ProtocolKey key,
                      const IfParams& p, char* line, int high, bool& continues, bool fileForm) {
  // Set afresh for each operand, so the caller's earlier value does not matter. Cases that are
  // complete conditions by themselves clear it, and WriteIfParams then stops after the left side.
  continues = true;
  switch (source) {
  case kAdc:
    qm::AppendText(line, high, "AD-");
    // Input channels are written as stored, whereas analysis numbers below are stored from 0 and
    // written from 1.
    qm::AppendInteger(line, high, index);
    break;
  case kDigital:
    qm::AppendText(line, high, "Dig-");
    qm::AppendInteger(line, high, index);
    break;
  case kAmplParam:
    AppendParamName_Amplifier(index, line, high);
    break;
  case kAnalysis:
    qm::AppendText(line, high, "Analysis-");
    qm::AppendInteger(line, high, index + 1);
    break;
  case kUserValue:
    AppendValueName_3(index, line, high, fileForm);
    break;
  case kKey:
    qm::AppendText(line, high, "Key = ");
    qm::AppendKeyName(line, high, key);
    continues = false;
    break;
  case kIcon:
    qm::AppendText(line, high, "Icon ");
    qm::AppendQuoted(line, high, p.IfText);
    break;
  case kRepeatCount: qm::AppendText(line, high, "RepeatCount"); break;
  case kSweepCount: qm::AppendText(line, high, "SweepCount"); break;
  case kLastSweep: qm::AppendText(line, high, "LastSweep"); continues = false; break;
  case kAborted: qm::AppendText(line, high, "Aborted"); continues = false; break;
  case kSelectionFailed: qm::AppendText(line, high, "SelectionFailed"); continues = false; break;
  case kBreakDialog:
    qm::AppendText(line, high, "Break ");
    AppendDialogText_1(line, high, p.IfText, sizeof p.IfText);
    qm::AppendText(line, high, " ");
    AppendDialogText_1(line, high, p.BreakButton, sizeof p.BreakButton);
    qm::AppendText(line, high, " ");
    AppendDialogText_1(line, high, p.ContinueButton, sizeof p.ContinueButton);
    continues = false;
    break;
  case kBatchComm:
  case kSerialComm:
  case kSeriesName:
    qm::AppendText(line, high,
                   source == kBatchComm    ? "BatchComm contains"
                   : source == kSerialComm ? "SerialComm contains"
                                           : "SeriesName contains");
    // For the text sources the operator is no comparison: value 1 negates the test, and any other
    // value reads as plain contains. The text to look for is IfText, so no right operand is
    // needed.
    if (op == 1) qm::AppendText(line, high, " not");
    qm::AppendText(line, high, " ");
    qm::AppendQuoted(line, high, p.IfText);
    continues = false;
    break;
  case kOverflow: qm::AppendText(line, high, "Overflow"); continues = false; break;
  case kTrue: qm::AppendText(line, high, "TRUE"); continues = false; break;
  case kFalse: qm::AppendText(line, high, "FALSE"); continues = false; break;
  default: break;  // an unknown source writes nothing
  }
}

}  // namespace

namespace qm {

// An annotation is written as it is, with no colon in front and no quotes around it.
void WriteAnnotationParams(ProtocolEventRecord& event, char* line, int high, bool) {
  AppendField(line, high, event.Params.Text.Text);
}

void WriteBreakParams(ProtocolEventRecord& event, char* line, int high, bool) {
  switch (event.Params.Break.BreakTarget) {
  case 0: AppendText(line, high, ": protocol"); break;
  case 1: AppendText(line, high, ": repeat"); break;
  case 2: AppendText(line, high, ": if"); break;
  default: AppendText(line, high, ": illegal"); break;
  }
}

// Writes one quoted name or UNDEFINED; WriteChainParams builds on it, so a change here alters the
// chain text too.
void WriteMarkParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const TextParams& t = event.Params.Text;
  if (t.Text[0] == '\0') {
    AppendText(line, high, ": UNDEFINED");
    return;
  }
  AppendText(line, high, ": ");
  AppendQuoted(line, high, t.Text);
}

void WriteIfParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  const IfParams& p = event.Params.If;
  const uint8_t op = p.IfOperator;
  // Operators 2 and 3 compare the magnitude. The bracket opened here is closed by the operator
  // word itself: input 3 with operator 2 gives ": ABS( AD-3 ) > " before the right operand.
  AppendText(line, high, op == 2 || op == 3 ? ": ABS( " : ": ");
  bool continues = true;
  DecodeIfSource_7(p.IfLeftSource, op, p.IfLeftChannel, p.IfKey, p, line, high, continues,
                   fileForm);
  if (!continues) return;
  // The bound protects the eight-entry word table; a higher operator writes no word.
  if (op < 8) AppendText(line, high, kOperators[op]);
  if (op == 7) return;
  // The constant must be sorted out before DecodeIfSource_7 is called, because that method would
  // take source 5 for a key.
  if (p.IfRightSource == kConstant) {
    DecodeToEngineering_4(p.IfValue, line, high, 8, "");
  } else {
    // The flag is required by the call but not used afterwards, since nothing but a tolerance can
    // follow the right operand.
    bool more = true;
    DecodeIfSource_7(p.IfRightSource, op, p.IfRightChannel, p.IfKey, p, line, high, more,
                     fileForm);
  }
  // A digital input is 0 or 1: a tolerance means nothing there.
  if ((op == 4 || op == 5) && p.IfRightSource != kDigital && p.IfTolerance != 0.0) {
    // Reached for = and <> with a non-zero tolerance; the ordering operators and MOD write none,
    // even if one is stored.
    AppendText(line, high, " +/-");
    DecodeToEngineering_4(p.IfTolerance, line, high, 8, "");
  }
}

void WriteRepeatParams(ProtocolEventRecord& event, char* line, int high, bool) {
  RepeatParams& r = event.Params.Repeat;
  // A repeat with an owner shows the owner alone. The early return also skips the cleaning of the
  // period and increment below.
  if (r.Owner[0] != '\0') {
    AppendText(line, high, ": Owner=");
    AppendField(line, high, r.Owner);
    return;
  }
  switch (r.RepeatMode) {
  case 1: AppendText(line, high, ": inf"); break;
  case 2: AppendText(line, high, ": sweeps"); break;
  // Any mode other than 1 and 2 counts: a RepeatCount of 5 gives ": 5 x".
  default:
    AppendText(line, high, ": ");
    AppendInteger(line, high, r.RepeatCount);
    AppendText(line, high, " x");
    break;
  }
  // Stores the cleaned period back into the event. Periods under 1 ms become 0, and so do negative
  // ones and NaN: 0.0004 s is written as 0.
  if (!(r.RepeatPeriod >= 0.001)) r.RepeatPeriod = 0.0;
  DecodeToEngineering_4(r.RepeatPeriod, line, high, 7, "s");
  // The increment may be negative, so its magnitude is tested: -0.002 s stays, -0.0005 s becomes 0
  // and is then left out of the text.
  if (!(std::fabs(r.RepeatPeriodInc) >= 0.001)) r.RepeatPeriodInc = 0.0;
  if (r.RepeatPeriodInc != 0.0) {
    AppendText(line, high, ", inc.");
    DecodeToEngineering_4(r.RepeatPeriodInc, line, high, 7, "s");
  }
}

void WriteWaitParams(ProtocolEventRecord& event, char* line, int high, bool) {
  WaitParams& w = event.Params.Wait;
  // Runs before the mode is looked at, so a WaitTime under 1 ms is set to 0 in the event even for
  // an icon, key or alert wait that does not write it.
  if (!(w.WaitTime >= 0.001)) w.WaitTime = 0.0;
  switch (w.WaitMode) {
  case 1:
    AppendText(line, high, ": rel ");
    DecodeToEngineering_4(w.WaitTime, line, high, 7, "s");
    break;
  case 2: AppendText(line, high, ": Icon"); break;
  case 3:
    // AnyKey takes precedence; a stored WaitKey is then not shown.
    if (w.AnyKey != 0) {
      AppendText(line, high, ": AnyKey");
    } else {
      AppendText(line, high, ": Key = ");
      AppendKeyName(line, high, w.WaitKey);
    }
    break;
  case 4:
    AppendText(line, high, ": Alert= ");
    AppendQuoted(line, high, w.AlertText);
    break;
  // Mode 0 and unknown modes are written as an absolute time.
  default:
    AppendText(line, high, ": abs ");
    DecodeToEngineering_4(w.WaitTime, line, high, 7, "s");
    break;
  }
}

// The chained protocol is named as a mark is.
void WriteChainParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  WriteMarkParams(event, line, high, fileForm);
  const TextParams& t = event.Params.Text;
  // The name is tested again so that an undefined chain ends at UNDEFINED, with no return after
  // it.
  if (t.Text[0] != '\0' && t.Flag1 != 0) AppendText(line, high, ", return");
}

}  // namespace qm
