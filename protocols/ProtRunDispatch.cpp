// protocols/ProtRunDispatch.cpp
// The two dispatchers of the runner: the kinds that complete at once, and the kinds that
// change the flow of the run, acquire or wait; with the handlers that live here (acquisition
// properties, display settings, solutions, sweep labels, BREAK, Wait) and the kinds refused
// while gap-free recording runs.
#include <cstring>
#include <string>

#include "Alert.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "ProtRunProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"

using namespace qm::ProtKind;
using qm::RunServices;

namespace {

// Each Given flag decides whether its value takes part. A property whose flag is 0 keeps its
// present setting, so one event can change MinWaitTime and leave the other three alone.
void Acquire_1(const AcquireParams& a) {
  if (a.MinWaitGiven != 0) Settings_Setup.MinWaitTime = a.MinWait;
  if (a.RmembGiven != 0) {
    DoUpdateRmemb_11 = a.Rmemb != 0;
    // Switching the refresh on also brings the I/O controls up to date at once; switching it off
    // only clears the flag.
    if (DoUpdateRmemb_11) RunServices.updateIOControls(true, true, true, true);
  }
  if (a.WriteGiven != 0) Settings_Setup.WriteEvents = a.Write != 0;
  if (a.WipeGiven != 0) Settings_Setup.WipeAtStart = a.Wipe != 0;
}

// For the on/off choices 0 leaves the setting alone, 1 switches it on and another value switches
// it off. The menu update is collected in menus and done once at the end, after every field has
// been applied.
void SetOsci_2(const SetOsciParams& o) {
  bool menus = false;
  if (o.TraceSetShow != 0) {
    // Bits 0 to 15 of the low word go to entries 1 to 16, those of the high word to entries 17 to
    // 32. A low word of 5 shows entries 1 and 3 and hides 2 and 4 to 16.
    for (int k = 0; k < 16; ++k) {
      // Only bit 0 is changed; the other bits of the entry are kept.
      auto set = [](uint16_t& kind, bool on) { kind = on ? (kind | 1u) : (kind & ~1u); };
      set(Settings_Setup.DrawKind[k + 1], (uint16_t(o.TraceSetLow) >> k) & 1u);
      set(Settings_Setup.DrawKind[k + 17], (uint16_t(o.TraceSetHigh) >> k) & 1u);
    }
    // Stays 0 when no trace is shown. The scan runs to 36 although the event sets only 1 to 32, so
    // a trace from 33 to 36 that was already shown can become the first one.
    State_StimBase.FirstShownTrace = 0;
    for (int32_t n = 1; n <= 36; ++n) {
      if ((Settings_Setup.DrawKind[n] & 1u) != 0) {
        State_StimBase.FirstShownTrace = n;
        break;
      }
    }
    menus = true;
  }
  if (o.Sweeps != 0) {
    Settings_Setup.OverlaySweeps = o.Sweeps == 1;
    // Switching the sweep overlay off takes OverlayAll with it. The Series field is applied
    // afterwards and can switch OverlayAll on again within the same event.
    if (!Settings_Setup.OverlaySweeps) Settings_Setup.OverlayAll = false;
    menus = false;
    RunServices.updateOverlays();
  }
  if (o.Series != 0) {
    Settings_Setup.OverlayAll = o.Series == 1;
    menus = false;
    RunServices.updateOverlays();
  }
  if (o.Zero != 0) {
    Settings_Setup.SubtractZero = o.Zero == 1;
    menus = true;
    RunServices.flushTraces();
  }
  if (o.LeakSub != 0) {
    Settings_Setup.SubtractLeak = o.LeakSub == 1;
    menus = true;
    RunServices.flushTraces();
  }
  if (o.LeakShow != 0) {
    Settings_Setup.ShowLeak = o.LeakShow == 1;
    menus = true;
  }
  if (o.Info != 0) {
    Settings_Setup.ShowTreeInfo = o.Info == 1;
    menus = true;
  }
  if (o.WipeOsci != 0) RunServices.eraseDisplay();
  if (o.WipeAnalysis != 0) RunServices.clearGraphs();
  if (o.Timer != 0) RunServices.resetTimer();
  if (menus) RunServices.updateMenus();
}

// Both solutions are checked before either is set, so a refusal of the external one leaves the
// internal one untouched too. A marker that fails makes the event fail, but the solution numbers
// stay set and are still passed on by updateSolutions.
bool Solutions_3(const SolutionsParams& s, char* reply, int high) {
  // A solution the base does not hold would be set, and the next series refused for it: the
  // event fails at once, setting nothing.
  for (const bool internal : {true, false}) {
    if ((internal ? s.IntGiven : s.ExtGiven) == 0) continue;
    const std::string missing =
        RunServices.solutionMissing(internal ? s.IntSolution : s.ExtSolution, internal);
    if (missing.empty()) continue;
    qm::run::AlertLine(" ## " + missing + " ## ");
    return false;
  }
  // One pair of solutions per amplifier only when the configuration asks for it.
  const int32_t entry = Settings_Setup.ShowSol == 2 && s.SolAmplifier < 8 ? s.SolAmplifier : 0;
  // With ShowSol at 2, amplifier 3 uses entry 3. An amplifier number of 8 or more, or another
  // ShowSol value, falls back to entry 0.
  if (s.IntGiven != 0) Settings_Setup.IntSols[entry] = s.IntSolution;
  if (s.ExtGiven != 0) Settings_Setup.ExtSols[entry] = s.ExtSolution;
  const bool given = s.IntGiven != 0 || s.ExtGiven != 0;
  bool result = true;
  if (s.SolSetGiven != 0) {
    // The text may fill its field with no terminating zero, so its length is bounded by the field
    // size.
    const std::string text(s.SolSetText, strnlen(s.SolSetText, sizeof s.SolSetText));
    result = RunServices.addMarker(given ? 1 : 0, RunServices.now(), text.c_str(), reply, high);
  }
  if (given) RunServices.updateSolutions(s.IntGiven != 0, s.ExtGiven != 0);
  return result;
}

// With Flag1 set the label goes to the sweep selected in the replay window; otherwise it is kept
// in NextSweepLabel. Lengths are passed as the index of the last character, so an empty text has
// -1.
void SweepLabel_4(const TextParams& t) {
  if (t.Flag1 != 0) {
    RunServices.labelSelectedSweep(t.Text, int(sizeof t.Text) - 1);
  } else {
    Assign_Strings(State_StimBase.NextSweepLabel, int(sizeof State_StimBase.NextSweepLabel) - 1,
                   t.Text, int(strnlen(t.Text, sizeof t.Text)) - 1);
  }
}

// Targets 1 and 2 only move the run's position, and fail when the enclosing block is not found. A
// target that is none of the three has no effect and lets the run go on.
bool Break_5(const ProtocolEventRecord& event) {
  switch (event.Params.Break.BreakTarget) {
  case 2:
    return HandleBreakIf_39(event.Level);
  case 1:
    return HandleBreakRepeat_38(event.Level);
  case 0:
    // The series is ended before the protocol it belongs to is left. FALSE is returned although
    // nothing failed: it is what keeps the run from going on.
    StopSeq_ProtRun();
    ReturnToStartProtocol_47();
    ClearRepeatCounter_34();
    return false;
  default:
    return true;
  }
}

// Nothing waits in here: the handler changes the delay, the resume time or the wait state and
// returns, and later passes look at these. A failure is reported only for an unknown mode.
bool Wait_6(const WaitParams& w, double& delay) {
  switch (w.WaitMode) {
  case 0:
    // Moves the time grid to now, so the wait counts from this moment. With a resume time of 10.0,
    // a pass at 10.3 and a wait of 2 s, this mode resumes at 12.3 and mode 1 at 12.0.
    Run_5.ResumeTime = RunServices.now();
    delay += w.WaitTime;
    return true;
  case 1:
    delay += w.WaitTime;
    return true;
  case 2:
    RunServices.setWait(true);
    return true;
  case 3:
    // A key that does not validate, without AnyKey, starts no wait; the event then passes as done.
    if (w.AnyKey != 0 || ValidateKey_ProtProcs(w.WaitKey)) {
      Run_5.AwaitedKey = w.WaitKey;
      Run_5.AwaitAnyKey = w.AnyKey != 0;
      // Done before the wait begins, with the same call as the ClearKey event, so that an earlier
      // key stroke does not end it.
      InvalidateLast_ProtProcs();
      RunServices.setWait(true);
    }
    return true;
  case 4: {
    Beep_Alert();
    char text[256] = "";
    // The event's own text is offered for editing; without one, the present comment is.
    if (w.AlertText[0] != '\0')
      Assign_Strings(text, 255, w.AlertText, int(strnlen(w.AlertText, sizeof w.AlertText)) - 1);
    else
      Assign_Strings(text, 255, State_StimBase.NextSeriesComment,
                     int(strnlen(State_StimBase.NextSeriesComment,
                                 sizeof State_StimBase.NextSeriesComment)) - 1);
    const std::string prompt = "New Comment:";
    if (EditBigString_Alert(prompt.c_str(), int(prompt.size()) - 1, text, 255, true)) {
      // The dialog edits up to index 255, but the comment is limited to index 79. When the dialog
      // is not confirmed the old comment stays, and the event still succeeds.
      Assign_Strings(State_StimBase.NextSeriesComment, 79, text, Length_Strings(text, 255) - 1);
      RunServices.updateComment();
    }
    return true;
  }
  default:
    qm::run::AlertLine(" ## wait type unknown ## ");
    return false;
  }
}

}  // namespace

// The event is logged before it is carried out, so a failing one appears in the log too. The
// protocol serves only to name the place of a macro error and may be null.
bool Process_NonBlocking_Event_ProtRun(ProtocolRecord* protocol, ProtocolEventRecord* event,
                                       const char* prefix, int prefixHigh, bool log,
                                       char* reply, int replyHigh) {
  if (reply != nullptr && replyHigh >= 0) reply[0] = '\0';
  if (event == nullptr) return false;
  if (log) WriteEvent_40(event);
  ProtocolEventParams& p = event->Params;
  switch (event->Kind) {
  case Empty:
  case Annotation:
  case GotoMark:
    return true;
  case Acquire:
    Acquire_1(p.Acquire);
    return true;
  case Amplifier:
    RunServices.amplifierEvent(p.Amplifier);
    return true;
  case Beep:
    Beep_Alert();
    return true;
  case ClearKey:
    InvalidateLast_ProtProcs();
    return true;
  case DigFilter:
    return ExecuteFilter_ProtRunProcs(p.DigFilter);
  case SetOsci:
    SetOsci_2(p.SetOsci);
    return true;
  case LockIn:
    RunServices.lockInEvent(p.LockIn);
    return true;
  case Command: {
    if (RunServices.macroText(p.Text.Text, int(strnlen(p.Text.Text, sizeof p.Text.Text)) - 1))
      return true;
    if (reply != nullptr && replyHigh >= 0) {
      // The prefix is read up to prefixHigh + 1 characters, so it needs no terminating zero. With
      // prefix "X: ", protocol "A" and macro "M" the reply is: X: Error in protocol "A" - macro:
      // "M".
      std::string text(prefix != nullptr && prefixHigh >= 0
                           ? std::string(prefix, strnlen(prefix, size_t(prefixHigh) + 1))
                           : std::string());
      const std::string name(protocol != nullptr ? protocol->Name : "",
                             protocol != nullptr ? strnlen(protocol->Name, sizeof protocol->Name) : 0);
      text += "Error in protocol \"" + name + "\" - macro: \"" +
              std::string(p.Text.Text, strnlen(p.Text.Text, sizeof p.Text.Text)) + "\".";
      Assign_Strings(reply, replyHigh, text.c_str(), int(text.size()) - 1);
    }
    return false;
  }
  case Analysis:
    return RunServices.analysisEvent(p.Analysis);
  case SetPgf:
    PgfParamEvent_ProtRunProcs(p.Value);
    return true;
  case Photometry:
    RunServices.photometryEvent(p.Photometry);
    return true;
  case Pemvar:
    RunServices.documentationEvent(p.Pemvar);
    return true;
  case Serial:
    SerialEvent_ProtRunProcs(p.Text);
    return true;
  case SetDac:
    return RunServices.setDacEvent(p.SetDac);
  case SetOneDig:
    return SetDig_ProtRunProcs(p.Digital);
  case SetAllDig:
    RunServices.setDigitalWord(p.Digital.DigWord);
    return true;
  case Solutions:
    return Solutions_3(p.Solutions, reply, replyHigh);
  case SweepLabel:
    SweepLabel_4(p.Text);
    return true;
  case Value:
    return RunServices.valueEvent(p.Value);
  case Switch:
    return WindowSwitchEvent_ProtRunProcs(p.Switch);
  case WriteValue:
    return WriteValueEvent_ProtRunProcs(p.WriteValue);
  case TraceBuffer:
    return TraceBufferEvent_ProtRunProcs(p.TraceBuffer);
  case SolChanger:
    return RunServices.solChanger(p.SolChanger, reply, replyHigh);
  default:
    return false;  // blocking and invalid kinds
  }
}

// Handlers that jump do so by changing Run_5.EventIndex, not through a result. The delay is added
// to by Wait alone, and next is set only for IF, ELSIF, ELSE and REPEAT; other kinds leave it as
// the caller passed it.
bool Process_Blocking_Event_57(ProtocolEventRecord* event, bool log, double now, double& delay,
                               bool& next) {
  if (log) WriteEvent_40(event);
  ProtocolEventParams& p = event->Params;
  switch (event->Kind) {
  case Series:
  case Sweep:
    return Process_Pgf_Event_50(event, now);
  case Break:
    return Break_5(*event);
  case File:
    return FileOpEvent_ProtRunProcs(p.File, State_StimBase.AcquiredSeries != nullptr);
  case Goto:
    return SkipToLabel_37(event, p.Text.Text, int(sizeof p.Text.Text) - 1);
  case If:
    next = true;
    // An IF stands one level above its body while ELSIF stands at the level of the body, so both
    // calls pass the body's level: an IF at level 0 and its ELSIF at level 1 both pass 1.
    return ExecuteIf_45(event, event->Level + 1);
  case Elsif:
    next = true;
    // A run also arrives here by finishing the branch before. An ELSIF after a taken branch must
    // not test its condition, or two branches of one IF could run.
    if (PrecedingIfBranchTaken_42(event)) return SkipToEndOfBranch_41(event, event->Level);
    return ExecuteIf_45(event, event->Level);
  case Else:
    next = true;
    if (PrecedingIfBranchTaken_42(event)) return SkipToEndOfBranch_41(event, event->Level);
    return true;
  case Repeat:
    next = true;
    StartRepeat(event, now);
    return true;
  case TestVavar:
    ExecuteTestVavar_ProtRunProcs();
    return true;
  case Wait:
    return Wait_6(p.Wait, delay);
  case EndRepeat:
    HandleRepeatEndEvent_35(event, now);
    return true;
  case Chain:
    // Only a Flag1 of exactly 1 makes this a call that returns; otherwise the run moves over to
    // the other protocol for good.
    return ExecuteChain_ProtRun(p.Text.Text, int(sizeof p.Text.Text) - 1, p.Text.Flag1 == 1,
                                nullptr);
  case Replay:
    ReplayEvent_ProtRunProcs(p.Value);
    return true;
  case Korrim:
    return RunServices.secmEvent(p.Korrim);
  case Launch:
    return LaunchEvent_ProtRunProcs(p.Text);
  case Export:
    return ExportEvent_ProtRunProcs(p.Text);
  case SqrVoltamm:
  case Ocp:
  case Cv:
  case Eis:
  case ThalesEis:
  case Thales:
    return Process_Method_Event(event, now);
  default:
    // An event whose keyword was not known when its file was read is not run as nothing: the
    // run stops there, as at any event it cannot run.
    if (event->Kind >= Invalid) {
      qm::run::AlertLine(" ## " + qm::InvalidEventCause() + " ## ");
      return false;
    }
    return true;  // END_IF
  }
}

// A kind that is not listed passes, even while gap-free recording runs. The user is told before
// FALSE is returned, so a caller need not report the refusal again.
bool AllowedWhileGapFree_44(const ProtocolEventRecord* event) {
  if (!RunServices.gapFreeRunning()) return true;
  switch (event->Kind) {
  case Acquire: case Amplifier: case Photometry: case SetDac: case SetOneDig: case SetAllDig:
  case TestVavar: case Korrim: case SqrVoltamm: case Ocp: case Cv: case Eis: case ThalesEis:
  case Thales:
    Beep_Alert();
    OK_Alert("Protocol aborted: This event is not allowed during gap-free acquisition!");
    return false;
  default:
    return true;
  }
}

// The same refusal for a function that has no event kind to test.
bool NotWhileGapFree_43() {
  if (!RunServices.gapFreeRunning()) return true;
  Beep_Alert();
  OK_Alert("Protocol aborted: This function is not allowed during gap-free acquisition!");
  return false;
}
