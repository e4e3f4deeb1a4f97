// protocols/ProtProcsParams.cpp
// The defaults that a new event of each kind receives.
#include <cstring>

#include "ProtProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"

// Turns a caller-owned event record into a fresh one of the given kind: the common header is set
// first, then the kind's parameter layout is zeroed and the few fields whose default isn't zero
// are filled in. A null event gives false with nothing written. A kind at or beyond Invalid also
// gives false, but by then the header, KindName included, has been overwritten while Params keeps
// its old contents.
bool FillDefaultEvent_ProtProcs(ProtocolEventRecord* event, ProtocolEventKind kind, int16_t level) {
  if (event == nullptr) return false;
  event->Kind = kind;
  event->Delay = 0.0;
  event->SwitchedOff = false;
  event->Level = level;
  Assign_Strings(event->KindName, qm::ProtKindKeyword(kind), 31);
  if (kind >= qm::ProtKind::Invalid) return false;

  ProtocolEventParams& p = event->Params;
  // Every field of the layout not named below defaults to 0, an empty text or an invalid key.
  std::memset(p.Bytes, 0, size_t(qm::ProtParamsSize(kind)));
  using namespace qm::ProtKind;
  switch (kind) {
  case Acquire:
    p.Acquire.MinWait = 0.1;
    p.Acquire.RmembGiven = 1;
    p.Acquire.Rmemb = 1;
    // Copied from the setup when the event is filled, so a later change of that setting doesn't
    // reach this event.
    p.Acquire.Write = Settings_Setup.WriteEvents ? 1 : 0;
    p.Acquire.Wipe = 1;
    break;
  case Series:
  case Sweep:
    p.Series.AvgCount = 1;
    break;
  case SetOsci:
    p.SetOsci.TraceSetLow = -1; // all traces
    p.SetOsci.TraceSetHigh = -1;
    break;
  case If:
  case Elsif:
    p.If.IfRightSource = 5; // a constant
    Assign_Strings(p.If.BreakButton, "Break");
    Assign_Strings(p.If.ContinueButton, "Continue");
    break;
  case LockIn:
    p.LockIn.CmRange = 4e-11;
    p.LockIn.GmRange = 1e-9;
    p.LockIn.GsRange = 1e-5;
    break;
  case Value:
  case Replay:
  case Ocp:
    // For a Replay event no level is chosen yet, so it selects nothing.
    p.Value.ValueTarget = 11;
    break;
  case Pemvar:
    p.Pemvar.Exposure = 0.01;
    p.Pemvar.Fps = 5.0;
    break;
  case Repeat:
    p.Repeat.RepeatCount = 1;
    break;
  case WriteValue:
    p.WriteValue.AsText = 1;
    p.WriteValue.LineFeed = 1;
    p.WriteValue.ToNotebook = 1;
    break;
  case TraceBuffer:
    p.TraceBuffer.BufScale = 1.0;
    break;
  case SqrVoltamm: {
    SqrVoltammParams& s = p.SqrVoltamm;
    s.SwvFrom = -0.1;
    s.SwvTo = 0.1;
    s.SwvRate = 1.0;
    s.SwvAmpl = 0.01;
    s.SwvTau = 0.01;
    s.SwvLeft = 0.8;
    s.SwvRight = 1.0;
    // The peak limits copy the sweep limits, so those must be assigned first. The second pair is
    // swapped: Peak2Low becomes 0.1 and Peak2High -0.1, so Low isn't necessarily the smaller
    // number.
    s.Peak1Low = s.SwvFrom;
    s.Peak1High = s.SwvTo;
    s.Peak2Low = s.SwvTo;
    s.Peak2High = s.SwvFrom;
    s.SwvCycles = 1;
    s.IForw = s.IRev = s.IDiff = s.EMean = 1;
    s.PeakMode = 2;
    break;
  }
  case Cv: {
    CvParams& c = p.Cv;
    c.CvRate = 0.05;
    c.CvRev1 = -0.1;
    c.CvRev2 = 0.9;
    c.AMin = c.CvRev1;
    c.AMax = c.CvRev2;
    // Swapped against the A pair: CMin is 0.9 and CMax is -0.1.
    c.CMin = c.CvRev2;
    c.CMax = c.CvRev1;
    c.CvCycles = 1;
    break;
  }
  case Eis: {
    EisParams& e = p.Eis;
    e.StartFreq = 25000.0;
    e.EndFreq = 10.0;
    e.SineAmpl = 0.01;
    e.FreqPerDec = 10;
    e.EisCycles = 10;
    e.EisSkip = 2;
    e.TheoStim = ProgramKind_StimBase == 2 ? 0 : 1;
    e.EisRange = 1;
    e.Table = 1;
    break;
  }
  case ThalesEis: {
    ThalesEisParams& t = p.ThalesEis;
    // FStart must stay between FMin and FMax; 0.1 is two decades from either.
    t.FMin = 0.001;
    t.FMax = 10.0;
    t.FStart = 0.1;
    t.ThAmpl = 0.05;
    t.Steps = 1;
    t.Nwl = 1;
    t.Nws = 1;
    break;
  }
  // Kinds without a case are still valid: they keep the zeroed parameters and return true.
  default:
    break;
  }
  return true;
}
