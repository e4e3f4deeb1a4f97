// protocols/ProtRunIf.cpp
// The condition of IF and ELSIF events: left operand, operator, right operand. While it
// evaluates, the interpreter writes an account of the evaluation into the editor's result
// line, which is shown and written to the protocol log.
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Decode.h"
#include "LongMath.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "ProtRunProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TermIO.h"

using qm::RunServices;

namespace {

constexpr int kResultHigh = 79;  // the result line holds 80 characters

std::string Engineering_1(double value) {
  char text[64] = "";
  Engineering_Decode(value, text, 8);
  return text;
}

// A field filled to its last byte carries no terminating NUL, so the length is capped at the
// capacity instead of being left to a plain C string read.
std::string Field_2(const char* field, std::size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

// The result line as the key test left it.
std::string ResultLine_3() { return qm::ResultLine(); }

// The second argument is the index of the last character, not the length: an empty text passes -1.
void SetResult_4(const std::string& text) {
  qm::SetResultLine(text.c_str(), int(text.size()) - 1);
}

// Equality within the tolerance or, with tolerance 0, within a relative band of 1e-5. Two
// negative operands are compared by their magnitudes, so the band is as wide for them.
bool Equal_5(double left, double right, double tolerance) {
  // The sign of the tolerance is ignored and the limit itself counts as equal: with -0.5, 1.0 and
  // 1.5 are equal. A NaN tolerance also lands here, where the comparison fails, so nothing is
  // equal to anything.
  if (tolerance != 0.0 || std::isnan(tolerance)) return std::fabs(tolerance) >= std::fabs(right - left);
  if (left == right) return true;
  if (left < 0.0 && right < 0.0) {
    left = -left;
    right = -right;
  }
  // Both sides are widened, so values about 2e-5 apart still match: for 100000 and 100002, 100001
  // >= 100000.99998 holds, while 100003 gives 100001.99997 and fails. Zero matches only zero, and
  // operands of opposite sign never match.
  return 1.00001 * right >= 0.99999 * left && 1.00001 * left >= 0.99999 * right;
}

// A user value by channel byte; a channel past the 32 values has none.
bool UserValue_6(uint8_t n, double& value, std::string& line) {
  // On failure neither value nor line is touched; the caller turns the false into a condition that
  // is FALSE.
  if (n > 31) return false;
  value = Settings_Setup.Value[n];
  line += Field_2(Settings_Setup.ValueName[n], sizeof Settings_Setup.ValueName[n]) + " = " +
          Engineering_1(value);
  return true;
}

}  // namespace

// The left source either decides result directly or supplies a number in left and sets numeric;
// only then are operator and right operand looked at. A FALSE condition returns whatever the
// branch skip returns, so the return value is not the outcome of the condition; IfSpare holds
// that.
bool ExecuteIf_45(ProtocolEventRecord* event, int32_t level) {
  IfParams& p = event->Params.If;
  // Cleared first, so that the early returns below leave an empty line and not the account of an
  // earlier IF.
  SetResult_4("");
  bool result = false;
  bool numeric = false;
  double left = 0.0;
  // A local copy, because a digital right operand resets it and the event's own setting must
  // survive.
  double tolerance = p.IfTolerance;
  std::string line;
  const uint8_t n = p.IfLeftChannel;
  const std::string text = Field_2(p.IfText, sizeof p.IfText);

  switch (p.IfLeftSource) {
  case 0:
    if (n <= 15) {
      // A refusal leaves at once: no outcome is stored or logged, and no branch is skipped.
      if (!NotWhileGapFree_43()) return false;
      RunServices.updateIOControls(true, false, false, true);
      left = State_StimBase.AdcValues[n];
      numeric = true;
      line += "AD-" + std::to_string(n) + " = " + Engineering_1(left) + "V";
    }
    break;
  case 1:
    if (n <= 15) {
      if (!NotWhileGapFree_43()) return false;
      RunServices.updateIOControls(true, false, false, true);
      line += "Dig-" + std::to_string(n) + " = ";
      numeric = true;
      // The cast to 16 unsigned bits keeps a set top bit from being extended by the shift. An
      // input word of 5 gives 1.0 for channel 2 and 0.0 for channel 1.
      left = (uint16_t(State_StimBase.DigitalIn[0]) >> n) & 1u ? 1.0 : 0.0;
    }
    break;
  case 2: {
    char param[128] = "";
    numeric = RunServices.amplifierParam(n, left, param, 127);
    line += param;
    break;
  }
  case 3:
    // The channel byte counts from 0, the argument of this call from 1.
    left = RunServices.lastAnalysisResult(n + 1);
    numeric = true;
    line += "Analysis = " + Engineering_1(left);
    break;
  case 4:
    numeric = UserValue_6(n, left, line);
    break;
  case 5:
    result = IsLast_ProtProcs(p.IfKey, false, true);
    // Replaces the line instead of adding to it: the key test has written its own account there.
    line = ResultLine_3();
    break;
  case 6:
    if (!text.empty()) {
      char message[256] = "";
      bool isNumber = false;
      double value = 0.0;
      if (RunServices.itemValue(text.c_str(), value, isNumber, message, 255)) {
        if (isNumber) {
          left = value;
          numeric = true;
        } else {
          // An item that is found but is not a number leaves numeric false, so the condition ends
          // FALSE and only this event text tells why.
          const std::string log = "Conversion error: \"" + text + "\"";
          WriteEvent_ProtRunProcs(log.c_str(), int(log.size()));
        }
      } else {
        const std::string log = std::string(message) + ": \"" + text + "\"";
        WriteEvent_ProtRunProcs(log.c_str(), int(log.size()));
      }
    }
    break;
  case 7:
    left = Run_5.LoopPass;
    numeric = true;
    line += "Repeat = " + std::to_string(Run_5.LoopPass);
    break;
  case 8:
    if (Run_5.SeriesStim != nullptr) {
      left = Run_5.SweepNumber;
      numeric = true;
      line += "Sweep = " + std::to_string(Run_5.SweepNumber);
    }
    break;
  case 9:
    result = RunServices.selectedSweepIsLast();
    break;
  case 10:
    result = RunServices.continuousAborted();
    line += "Aborted";
    break;
  case 11:
    result = !ReplayNewSelection_ProtBase;
    line += "SelectionFailed";
    break;
  case 12: {
    const std::string breakButton = Field_2(p.BreakButton, sizeof p.BreakButton);
    const std::string continueButton = Field_2(p.ContinueButton, sizeof p.ContinueButton);
    const std::string noButton;
    // Only the answer 1 makes the condition TRUE. The middle button has no text and is passed with
    // the high index -1.
    result = Choice_Alert(text.c_str(), int(text.size()) - 1, breakButton.c_str(),
                          int(breakButton.size()) - 1, noButton.c_str(), -1, continueButton.c_str(),
                          int(continueButton.size()) - 1, 3) == 1;
    break;
  }
  case 13:
    // The operator goes along with the text, so the comparison happens in the called function and
    // numeric stays false. The two cases below work alike.
    result = IfBatchEvent_ProtRunProcs(p.IfText, int(sizeof p.IfText) - 1, p.IfOperator);
    line = "BatchComm. ";
    break;
  case 14:
    result = IfSerialEvent_ProtRunProcs(p.IfText, int(sizeof p.IfText) - 1, p.IfOperator);
    line = "SerialComm. ";
    break;
  case 15:
    result = IfSeriesNameEvent_ProtRunProcs(p.IfText, int(sizeof p.IfText) - 1, p.IfOperator);
    line = "SeriesName ";
    break;
  case 16:
    result = RunServices.readTimedOut();
    break;
  case 17:
    result = true;
    break;
  default:
    break;  // 18 and unknown sources: FALSE
  }

  if (numeric) {
    static const char* const kOperators[8] = {" > ", " < ", " abs > ", " abs < ",
                                              " = ", " <> ", " REM ", " invalid "};
    // The table has eight entries; a larger operator adds no text and ends FALSE in the switch
    // below.
    if (p.IfOperator <= 7) line += kOperators[p.IfOperator];
    double right = 0.0;
    const uint8_t m = p.IfRightChannel;
    bool rightKnown = true;
    // Operator 7 tests the left operand alone, so the right one is neither read nor shown.
    if (p.IfOperator != 7) {
      switch (p.IfRightSource) {
      case 0:
        if (m <= 15) {
          if (!NotWhileGapFree_43()) return false;
          // A left operand from the same source has already made this call.
          if (p.IfLeftSource != 0) RunServices.updateIOControls(true, false, false, true);
          right = State_StimBase.AdcValues[m];
          line += "AD-" + std::to_string(m) + " = " + Engineering_1(right) + "V";
        }
        break;
      case 1:
        // Digital values are 0 or 1, so a tolerance of 1 or more would make them all equal.
        tolerance = 0.0;
        if (m <= 15) {
          if (!NotWhileGapFree_43()) return false;
          if (p.IfLeftSource != 1) RunServices.updateIOControls(true, false, false, true);
          line += "Dig-" + std::to_string(m) + " = ";
          right = (uint16_t(State_StimBase.DigitalIn[0]) >> m) & 1u ? 1.0 : 0.0;
        }
        break;
      case 2: {
        char param[128] = "";
        RunServices.amplifierParam(m, right, param, 127);
        line += param;
        break;
      }
      case 3:
        right = RunServices.lastAnalysisResult(m + 1);
        line += "Analysis = " + Engineering_1(right);
        break;
      case 4:
        // A user value that does not exist leaves nothing to compare with.
        rightKnown = UserValue_6(m, right, line);
        break;
      case 5:
        right = p.IfValue;
        line += Engineering_1(right);
        break;
      case 17:
        right = 1.0;
        line += "true";
        break;
      case 18:
        right = 0.0;
        line += "false";
        break;
      default:
        break;
      }
    }
    if (rightKnown) {
      switch (p.IfOperator) {
      case 0: result = left > right; break;
      case 1: result = left < right; break;
      // Only the left operand loses its sign: -5 against 3 is TRUE.
      case 2: result = std::fabs(left) > right; break;
      case 3: result = std::fabs(left) < right; break;
      case 4: result = Equal_5(left, right, tolerance); break;
      case 5: result = !Equal_5(left, right, tolerance); break;
      case 6:
        // The limits keep the rounded values in range and the divisor at least 1, so the division
        // below cannot be by zero. A NaN operand fails these comparisons and takes the invalid
        // path.
        if (left <= 2147483647.0 && left >= -2147483647.0 && right <= 2147483647.0 &&
            right > 0.999) {
          // Both operands are rounded before dividing: 7.4 and 2.6 become 7 and 3, rest 1, FALSE;
          // 6 and 3 leave 0, TRUE.
          const int64_t l = std::llround(left);
          const int64_t r = std::llround(right);
          const int64_t rest = l % r;  // takes the sign of the left operand
          result = rest == 0;
          line += " MOD " + std::to_string(r) + " = " + std::to_string(rest);
        } else {
          result = false;
          line += ": invalid ";
        }
        break;
      case 7: result = !IsValidNumber_LongMath(left); break;
      default: result = false; break;
      }
    } else {
      result = false;
    }
  }

  line += result ? " => TRUE" : " => FALSE";
  SetResult_4(line);
  // Reads the line back, so the log shows what the editor's line really holds.
  qm::run::Log("       IF result: " + std::string(qm::ResultLine()));
  RunServices.redrawResultLine();
  p.IfSpare = result ? 1 : 0;
  if (result) return true;
  return SkipToEndOfBranch_41(event, level);
}
