/*
 * Draws a stimulation as a schematic line picture, computed from its records without building any
 * samples. For each channel GetRange_5 first works out the time and level span and sets the
 * window's scaling, and the later drawing calls then use seconds and channel units directly.
 * DoDrawChannel_6 paints from back to front: range bands, frame, dimmed sweeps, highlighted sweep.
 * DrawSweep_4 walks the segments with a running position and level, so a segment starts where the
 * one before it ended. As the scaling belongs to the window, a channel's drawing must be finished
 * before the next channel's range is set.
 */
#include "PgfPicture.h"

#include <algorithm>
#include <cmath>

#include "ChannelExtensions.h"
#include "Display.h"
#include "Digitizer.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "Tree.h"
#include "Zorvn.h"

namespace {

const RGBColor kRed{65535, 0, 0};
const RGBColor kGreen{0, 40000, 0};
const RGBColor kYellow{65535, 65535, 0};
const RGBColor kMagenta{65535, 0, 65535};
const RGBColor kWhite{65535, 65535, 65535};

struct Range {
  int32_t first = 1, end = 2;  // sweeps f and e
  double x0 = 0;               // start of the stored data
  double length = 0;           // X, the cartoon's length
  double holding = 0;          // H, the holding of sweep e
  // The level span before margins; left, bottom, right and top below are the window edges with the
  // margins added.
  double lo = 0, hi = 0;
  double left = 0, bottom = 0, right = 1, top = 1;
};

StimSegmentRecord* SegmentOf(StimChannelRecord* c, int32_t k) {
  return static_cast<StimSegmentRecord*>(Get_Tree(c, k));
}

// Gives the level a sweep starts from. Channels in a mode other than 1 rest at 0, and a wavelength
// channel rests at the photometry position instead of a holding potential.
double GetHolding_3(int32_t sweep, StimulationRecord* s, StimChannelRecord* c) {
  if (c->DacMode != 1) return 0;
  if ((c->StimToDacID & WavelengthBit_Stim) != 0) return qm::ChannelExtensions.photoResting();
  return ChannelHolding_StimDecode(sweep, s, c, c->Holding);
}

// Fills r and, as a side effect, sets the window's scaling. A channel without segments returns
// false before the scaling is touched, and the caller must then draw nothing.
bool GetRange_5(StimulationRecord* s, StimChannelRecord* c, bool oneSweep, bool lastSweep,
                bool potentialTicks, GraphWindow window, Range& r) {
  const int32_t segments = Entries_Tree(c);
  if (segments == 0) return false;
  StimSegmentRecord* last = SegmentOf(c, segments);
  // The last sweep takes precedence when both flags are set. The value end is one past the last
  // sweep covered, and the holding is taken there, so it is the level that follows the sweeps.
  if (lastSweep) {
    r.first = s->NumberSweeps;
    r.end = s->NumberSweeps + 1;
  } else if (oneSweep) {
    r.first = 1;
    r.end = 2;
  } else {
    r.first = 1;
    r.end = s->NumberSweeps + 1;
  }
  const bool continuous = last->Class == SegmentClass::Continuous;
  double dc = continuous ? SegmentDuration_StimDecode(r.first, s, c, last) : 0;
  double skipped = 0;
  // Segments that are not stored take no width in the cartoon, so their share is taken off the
  // delay.
  r.x0 = DataDelay_StimDecode(r.first, s, skipped) - skipped;
  if (s->DataStartSegment > 0 && s->DataStartSegment <= segments) {
    StimSegmentRecord* start = SegmentOf(c, s->DataStartSegment);
    // A start segment that is itself not stored has no width either: its duration comes off and
    // the start time is added, but not below 0. With x0 at 0.01, a duration of 0.02 and a start
    // time of 0.005 the result is 0.
    if (start->Storage == SegmentStorage::NotStored)
      r.x0 = std::max(0.0, r.x0 - SegmentDuration_StimDecode(r.first, s, c, start) +
                               s->DataStartTime);
  }
  r.length = PGF_CartoonLength_StimDecode(s);
  r.holding = GetHolding_3(r.end, s, c);
  GetVoltRange_StimDecode(s, c, r.holding, r.lo, r.hi);
  switch (c->DacMode) {
    case 1:
      // The holding is drawn as well, so the span is widened to include it.
      if (r.holding < r.lo)
        r.lo = r.holding;
      else if (r.holding > r.hi)
        r.hi = r.holding;
      // Keeps the tick marks at -0.05 and 0.05 inside the window.
      if (potentialTicks) {
        r.lo = std::min(r.lo, -0.05);
        r.hi = std::max(r.hi, 0.05);
      }
      break;
    case 2:
      r.hi = std::max(r.hi, 1.0);
      r.lo = 0;
      break;
    case 3:
      r.hi = 1;
      r.lo = -1;
      break;
    default:
      break;
  }
  // A cartoon without length would give the window no width and DrawSweep_4 no scale to compare
  // with.
  if (r.length == 0) r.length = s->SampleInterval;
  if (continuous) {
    // A closing continuous segment may run very long, so it adds at most a tenth: a 1 s cartoon
    // with 5 s of continuous recording becomes 1.1 s long.
    dc = std::min(dc, 0.1 * r.length);
    r.length += dc;
  }
  // A flat stimulation still needs some height, or the scaling would collapse.
  if (r.hi - r.lo < 0.001) r.hi = r.lo + 0.001;
  // Leaves 3 percent free on all sides: levels from -0.08 to 0.02 give a bottom of -0.083 and a
  // top of 0.023.
  const double m = 0.03 * (r.hi - r.lo);
  r.top = r.hi + m;
  r.bottom = r.lo - m;
  r.right = 1.03 * r.length;
  r.left = -0.03 * r.length;
  SetScaling_Graphics(window, r.left, r.bottom, r.right, r.top);
  return true;
}

RGBColor ChannelColour(int32_t index, bool highlight) {
  const SettingsRecord& set = Settings_Setup;
  const RGBColor* table = highlight ? set.TraceRGB : set.DimmedTraceRGB;
  // Entry 2 of the tables belongs to the relevant segment; other channels start at entry 3.
  int32_t entry = index > 1 && index < 32 ? index + 1 : index;
  // Keeps the subscript inside the table for a channel index of 0 or one beyond the slots.
  entry = std::clamp<int32_t>(entry, 1, kTraceSlots_Setup);
  return table[entry - 1];
}

// One sweep of a channel. x is the cartoon position, p the level the last segment left.
void DrawSweep_4(StimulationRecord* s, int32_t sweep, StimChannelRecord* c, GraphWindow w,
                 double length, double bottom, double top, double holding, int32_t relSegment,
                 int32_t colourIndex, bool highlight) {
  const double si = s->SampleInterval;
  double x = 0;
  double p = GetHolding_3(sweep, s, c);
  const RGBColor channelColour = ChannelColour(colourIndex, highlight);
  const RGBColor relevantColour =
      (highlight ? Settings_Setup.TraceRGB : Settings_Setup.DimmedTraceRGB)[1];
  const int32_t segments = Entries_Tree(c);
  for (int32_t i = 1; i <= segments; ++i) {
    StimSegmentRecord* g = SegmentOf(c, i);
    RGBColor colour = channelColour;
    // Segments count from 1, so a relSegment of 0 highlights none.
    if (i == relSegment)
      colour = relevantColour;
    else if (g->Storage == SegmentStorage::FirstSweep || g->Storage == SegmentStorage::LastSweep)
      colour = kGreen;
    SetRGBForeColor_Graphics(w, colour);
    const double d = SegmentDuration_StimDecode(sweep, s, c, g);
    const double v = SegmentVoltage_StimDecode(sweep, s, c, g, c->Holding);
    // The level changes but x stays, so the next segment starts at the new level in the same
    // place. The red line marks the cut, in sweep 1 alone and not at the borders of the cartoon.
    if (g->Storage == SegmentStorage::NotStored) {
      p = v;
      if (sweep == 1 && x > 0 && x < 0.999 * length) {
        SetRGBForeColor_Graphics(w, kRed);
        Line_Graphics(w, x, bottom, x, top);
      }
      continue;
    }
    // A segment shorter than half a sample is dropped with its level, unless it is the last one or
    // a ramp or continuous segment follows. Those start from p, so a zero-length step placed
    // before a ramp has to set the ramp's starting level.
    if (d < 0.5 * si && i < segments) {
      const SegmentClass next = SegmentOf(c, i + 1)->Class;
      if (next != SegmentClass::Ramp && next != SegmentClass::Continuous) continue;
    }
    // A segment hidden here still moves p and x, so those after it keep their places.
    const bool visible = SegmentInTemplate_StimDecode(sweep, s, g);
    const double e = x + d;
    switch (g->Class) {
      case SegmentClass::Constant:
        if (visible) {
          Line_Graphics(w, x, p, x, v);
          Line_Graphics(w, x, v, e, v);
        }
        p = v;
        x = e;
        break;
      case SegmentClass::Ramp:
        if (visible) Line_Graphics(w, x, p, e, v);
        p = v;
        x = e;
        break;
      case SegmentClass::Continuous:
        if (visible) {
          SetRGBForeColor_Graphics(w, kMagenta);
          Line_Graphics(w, x, p, x, v);
          // Runs to the end of the cartoon rather than to e, since the length holds just a
          // shortened share of this segment.
          Line_Graphics(w, x, v, length, v);
        }
        p = v;
        x = length;
        break;
      case SegmentClass::Sine: {
        if (visible) Line_Graphics(w, x, p, x, v);
        const double cycle = qm::ChannelExtensions.sineCycleDuration(c, d);
        const double a = qm::ChannelExtensions.sineAmplitude(c);
        // The wave stops one sample before the segment's end; x is set to the full end again
        // afterwards.
        const double end = e - si;
        double level = v;
        if (cycle > 0) {
          // One cycle as straight pieces: a triangle when the cycles are dense, else eight.
          static const double kTri[][2] = {{0.25, 1}, {0.5, -1}, {0.25, 0}};
          // Each row is a share of the cycle and the level reached, as a multiple of the
          // amplitude. The shares add up to 1. The fourth piece is twice as wide, because it runs
          // from 0.707 straight through zero to -0.707.
          static const double kSine[][2] = {{0.125, 0.707}, {0.125, 1},   {0.125, 0.707},
                                            {0.25, -0.707}, {0.125, -1},  {0.125, -0.707},
                                            {0.125, 0}};
          // With 1 s of cartoon and a cycle of 0.04 s there are 25 cycles, so triangles are drawn.
          const bool dense = length / cycle > 20;
          const double (*pieces)[2] = dense ? kTri : kSine;
          const int count = dense ? 3 : 7;
          double t = x;
          bool done = false;
          while (!done) {
            for (int k = 0; k < count; ++k) {
              if (t >= end) {
                done = true;
                break;
              }
              double t2 = t + pieces[k][0] * cycle;
              double target = v + pieces[k][1] * a;
              if (t2 > end) {
                // The last piece is cut at the end by interpolation: going from 0 to 0.01 in 10 ms
                // with 4 ms left, it stops at 0.004. As t is below end here, the divisor is
                // positive.
                target = level + (target - level) * (end - t) / (t2 - t);
                t2 = end;
              }
              if (visible) Line_Graphics(w, t, level, t2, target);
              level = target;
              t = t2;
            }
          }
        }
        p = level;
        x = end + si;
        break;
      }
      case SegmentClass::Square: {
        const double cycle = qm::ChannelExtensions.squareCycleDuration(c, d);
        const double end = e - si;
        // Without a positive cycle the loop below could not advance, so just the level and
        // position are carried on.
        if (cycle <= 0) {
          p = v;
          x = end + si;
          break;
        }
        const double positive = cycle * qm::ChannelExtensions.durationFactor(c);
        const double sign = SegmentBaseSign_StimDecode(sweep, s, g);
        double high = v + sign * qm::ChannelExtensions.squarePosAmplitude(c);
        double low = v + sign * qm::ChannelExtensions.squareNegAmplitude(c);
        double base = v;
        // After each cycle both levels and the base shift by this step: with a high level of 10 mV
        // and a step of 5 mV the pulses reach 10, 15 and 20 mV, and the base ends 15 mV above v.
        const double step = sign * c->SquareIncrement;
        double t = x;
        double level = p;
        while (t < end) {
          const double cycleStart = t;
          if (visible) Line_Graphics(w, t, level, t, high);
          const double t1 = std::min(t + positive, end);
          if (visible) Line_Graphics(w, t, high, t1, high);
          level = high;
          t = t1;
          // A low phase shorter than one sample is left out.
          if (t < end && cycle - positive >= si) {
            const double t2 = std::min(t + cycle - positive, end);
            if (visible) {
              Line_Graphics(w, t, level, t, low);
              Line_Graphics(w, t, low, t2, low);
            }
            level = low;
            t = t2;
          }
          high += step;
          low += step;
          base += step;
          // Moves on to the start of the next cycle where the low phase was left out; otherwise
          // the cycles would creep together.
          t = std::max(t, std::min(cycleStart + cycle, end));
        }
        if (visible) Line_Graphics(w, end, level, end, base);
        p = base;
        x = end + si;
        break;
      }
      case SegmentClass::Chirp: {
        if (visible) {
          Line_Graphics(w, x, p, x, v);
          Line_Graphics(w, x, v, e, v);
        }
        // The chirp is a symbol over its baseline, not its true frequency course: five straight
        // pieces swing around v, narrowing for a rising frequency and widening for a falling one.
        const double a = qm::ChannelExtensions.chirpAmplitude(c);
        if (a != 0 && visible) {
          static const double kUp[5] = {2.53125, 3.375, 2.25, 1.5, 0.5};
          static const double kDown[5] = {0.5, 1.5, 2.25, 3.375, 2.53125};
          const double* widths = c->ChirpStartFreq <= c->ChirpEndFreq ? kUp : kDown;
          // The five widths add up to 10.15625, so the pieces fill the duration exactly.
          const double part = d / 10.15625;
          const double levels[6] = {v, v + a, v - a, v + a, v - a, v};
          double t = x;
          for (int k = 0; k < 5; ++k) {
            const double t2 = t + widths[k] * part;
            Line_Graphics(w, t, levels[k], t2, levels[k + 1]);
            t = t2;
          }
        }
        p = v;
        x = e;
        break;
      }
      default:
        break;
    }
  }
  // After the last sweep the output returns to the holding and stays there up to the end of the
  // cartoon.
  if (sweep == s->NumberSweeps) {
    SetRGBForeColor_Graphics(w, kYellow);
    Line_Graphics(w, x, p, x, holding);
    Line_Graphics(w, x, holding, length, holding);
  }
}

// Scales the window to this channel alone, so heights of different channels in one picture cannot
// be compared. With sweeps off it paints the background and frame without the traces.
void DoDrawChannel_6(StimulationRecord* s, StimChannelRecord* c, int32_t relSegment,
                     int32_t colourIndex, bool oneSweep, bool lastSweep, bool sweeps, bool frame,
                     GraphWindow w, bool potentialTicks) {
  Range r;
  if (!GetRange_5(s, c, oneSweep, lastSweep, potentialTicks, w, r)) return;
  const uint16_t set = c->StimToDacID;
  // The DA range, as red bands where the level exceeds it; the stored stimulation of a
  // replayed series is only shown, so it gets none.
  if (!State_StimBase.ShowReplaySeq && c->DacMode != 2 && c->DacMode != 3 &&
      (set & (WavelengthBit_Stim | ScalingBit_Stim)) == 0 && c->DacChannel >= 0 &&
      c->DacChannel < 8) {
    // The limit is the largest output divided by the channel's gain, in channel units: 10 V at a
    // factor of 20 gives 0.5. The sign does not matter, and a factor of 0 counts as 1.
    const double factor = std::fabs(IO_Digitizer.Dac[c->DacChannel].Factor);
    double limit = State_StimBase.MaxOutVolts / (factor > 0 ? factor : 1.0);
    if ((set & StimScaleBit_Stim) != 0 && c->AmplMode == 2 && c->DacMode == 1) {
      const double multiplier = GetCCMultiplier_Zorvn(c->DacChannel);
      if (multiplier != 0) limit /= multiplier;
    }
    SetRGBForeColor_Graphics(w, kRed);
    if (limit > 0 && r.hi > limit) FilledRectangle_Graphics(w, r.left, limit, r.right, r.top);
    if (limit > 0 && r.lo < -limit) FilledRectangle_Graphics(w, r.left, r.bottom, r.right, -limit);
  }
  const SettingsRecord& st = Settings_Setup;
  if (frame) {
    // Yellow covers the time before the stored data begin.
    if (r.x0 > 0) {
      SetRGBForeColor_Graphics(w, kYellow);
      FilledRectangle_Graphics(w, 0, r.bottom, r.x0, r.top);
    }
    if (st.PgfGridMode == 3) {
      SetRGBForeColor_Graphics(w, st.GridRGB);
      SetLineType_Graphics(w, 1);
      Line_Graphics(w, r.left, 0, r.right, 0);
      SetLineType_Graphics(w, 0);
      // The ticks lie in the left margin, which reaches to -0.03 of the length.
      if (potentialTicks) {
        Line_Graphics(w, -0.02 * r.length, 0.05, -0.01 * r.length, 0.05);
        Line_Graphics(w, -0.02 * r.length, -0.05, -0.01 * r.length, -0.05);
      }
    } else {
      // A current-clamp channel's labels show amperes scaled from the display's picoamperes.
      const bool nano = (set & StimScaleBit_Stim) != 0 && c->AmplMode == 2 &&
                        ProgramKind_StimBase <= 1;
      // The labels are written with scaled limits, so a top of 200 reads as 2e-7. The scaling must
      // be put back before the sweeps are drawn, since their levels are unscaled.
      if (nano) SetScaling_Graphics(w, r.left, r.bottom * 1e-9, r.right, r.top * 1e-9);
      char unit[9] = {};
      // Copies at most 8 characters into 9 zeroed ones, so the unit is terminated even when it
      // fills its field.
      for (int i = 0; i < 8 && c->DacUnit[i] != 0; ++i) unit[i] = c->DacUnit[i];
      DrawLabels_Display(nullptr, w, "s", unit, 0, true, st.PgfGridMode, st.GridRGB, st.GridRGB,
                         st.GridRGB, false, false);
      if (nano) SetScaling_Graphics(w, r.left, r.bottom, r.right, r.top);
      double dx = 0, dy = 0;
      GetResolution_Graphics(w, dx, dy);
      SetRGBForeColor_Graphics(w, kWhite);
      // Wipes the side margins, where the grid runs beyond the cartoon. This has to come before
      // the sweeps, which would be painted over.
      FilledRectangle_Graphics(w, r.left, r.bottom, -dx, r.top);
      FilledRectangle_Graphics(w, r.length + dx, r.bottom, r.right, r.top);
    }
  }
  if (sweeps && s->NumberSweeps > 0) {
    // The dimmed sweeps come first so that the highlighted one lies on top. A fixed channel needs
    // no more than that one.
    if (!oneSweep && !c->ChannelIsFixed)
      for (int32_t n = 2; n <= s->NumberSweeps; ++n)
        DrawSweep_4(s, n, c, w, r.length, r.bottom, r.top, r.holding, relSegment, colourIndex,
                    false);
    DrawSweep_4(s, lastSweep ? s->NumberSweeps : 1, c, w, r.length, r.bottom, r.top, r.holding,
                relSegment, colourIndex, true);
    // A short mark beyond the end shows a final holding that differs from the channel's own.
    if (r.holding != c->Holding) {
      SetRGBForeColor_Graphics(w, ChannelColour(colourIndex, true));
      Line_Graphics(w, r.length, r.holding, 1.01 * r.length, r.holding);
    }
  }
}

bool PotentialTicks(const StimChannelRecord* c) {
  return ProgramKind_StimBase <= 1 && Settings_Setup.PgfGridMode == 3 &&
         (c->StimToDacID & StimScaleBit_Stim) != 0;
}

void NoDaOutput(GraphWindow w) {
  SetScaling_Graphics(w, 0, 0, 1, 1);
  SetRGBForeColor_Graphics(w, Black_Graphics);
  Text_Graphics(w, 0.1, 0.5, "No D/A-output");
}

}  // namespace

void DrawChannel_PgfPicture(StimulationRecord* s, StimChannelRecord* c, GraphWindow w,
                            bool oneSweep, bool lastSweep) {
  if (w == nullptr) return;
  // Cleared before the records are checked, so a missing record leaves an empty window instead of
  // an old picture.
  ClearWindow_Graphics(w);
  if (s == nullptr || c == nullptr) return;
  if (c->DacMode == 0) {
    NoDaOutput(w);
    return;
  }
  DoDrawChannel_6(s, c, c->RelYSegment, 1, oneSweep, lastSweep, true, true, w, PotentialTicks(c));
}

void DrawStimulation_PgfPicture(StimulationRecord* s, StimChannelRecord* c, GraphWindow w,
                                bool oneSweep, bool lastSweep) {
  if (w == nullptr) return;
  ClearWindow_Graphics(w);
  if (s == nullptr || c == nullptr) return;
  const bool selectedHasDa = c->DacMode != 0;
  const bool ticks = selectedHasDa && PotentialTicks(c);
  bool framed = false;
  if (selectedHasDa) {
    // Draws just the frame of the selected channel; its sweeps follow last, to lie over the
    // others.
    DoDrawChannel_6(s, c, 0, 1, true, false, false, true, w, ticks);
    framed = true;
  }
  bool any = selectedHasDa;
  const int32_t channels = Entries_Tree(s);
  for (int32_t k = 1; k <= channels; ++k) {
    auto* other = static_cast<StimChannelRecord*>(Get_Tree(s, k));
    if (other == c || other->DacMode == 0) continue;
    // Colour index 1 is kept for the selected channel, so the others use k + 1. If the selected
    // channel has no output, the first other channel that has one supplies the frame.
    DoDrawChannel_6(s, other, 0, k + 1, oneSweep, lastSweep, true, !framed, w, ticks);
    framed = true;
    any = true;
  }
  // The frame stays off here, because its filled areas would cover the traces already drawn.
  if (selectedHasDa)
    DoDrawChannel_6(s, c, c->RelYSegment, 1, oneSweep, lastSweep, true, false, w, ticks);
  if (!any) NoDaOutput(w);
}
