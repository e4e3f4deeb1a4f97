// The oscilloscope's Y and X fields: the three Y modes (fixed, automatic, plain) with their
// arrows, the spreading of one scaling over stacked channels, the conversions that keep the
// picture still when a mode changes, and the X range in its two modes.
#include <algorithm>
#include <cfloat>

#include "DialogUt.h"
#include "Display.h"
#include "ModDialogUt.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "OsciLocal.h"
#include "OsciProcs.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "Tree.h"

using namespace qm::osci;

namespace {

constexpr double kHuge = 3.402823466385288e38;  // the largest REAL: the fields' open limits

DialogRecord* D() { return &Dialog_OsciDialog; }
SettingsRecord& S() { return Settings_Setup; }

enum class YMode { Fixed, Automatic, Plain };
// FixedYScale wins when both switches are set; automatic scaling then has no effect here.
YMode Mode() {
  if (S().FixedYScale) return YMode::Fixed;
  if (S().AutoYScaling) return YMode::Automatic;
  return YMode::Plain;
}

void SetText(int32_t n, const char* text) {
  if (DialogItem* item = Item(n)) Assign_Strings(item->Text, 79, text, 79);
}

// The offset field's drag step: in the plain mode without "Freeze Zero Line" the offset is
// divided by the zoom, so its step is as well.
void SetYOffsetDrag_36() {
  double step = 0.01;
  if (Mode() == YMode::Fixed) {
    step = 0;
  } else if (Mode() == YMode::Plain && !S().FreezeZeroLine) {
    // The zoom comes from the field, not from the settings, so the Y-scale field must be filled
    // before this runs. At zoom 4 the step is 0.0025, which times the zoom moves the picture by
    // 0.01 again.
    const double scale = FieldValue(kYScale);
    if (scale > 0) step = 0.01 / scale;
  }
  if (DialogItem* item = Item(kYOffset)) item->KindPart.Drag.Step = step;
}

void UpdateYScale_42() {
  const int32_t s = SelectedIndex_OsciDialog();
  const double v = Mode() == YMode::Fixed       ? S().FixedYmax[s]
                   : Mode() == YMode::Automatic ? S().AutoGain[s]
                                                : S().DispGain[s];
  SetFieldValue(kYScale, v);
}

void UpdateYOffset_39() {
  const int32_t s = SelectedIndex_OsciDialog();
  const double v = Mode() == YMode::Fixed       ? S().FixedYmin[s]
                   : Mode() == YMode::Automatic ? S().AutoOffset[s]
                                                : S().DispOffset[s];
  SetFieldValue(kYOffset, v);
}

// Stores into the array of the mode in force; the values of the other two modes stay as they were.
// With stacked channels the value lands in slot 0, and the call at the end carries it to the
// channels.
void SetYScale_43() {
  const int32_t s = SelectedIndex_OsciDialog();
  const double v = FieldValue(kYScale);
  switch (Mode()) {
    case YMode::Fixed: S().FixedYmax[s] = v; break;
    case YMode::Automatic: S().AutoGain[s] = v; break;
    case YMode::Plain: S().DispGain[s] = v; break;
  }
  HandleMultiChannels_OsciDialog();
}

void SetYOffset_40() {
  const int32_t s = SelectedIndex_OsciDialog();
  const double v = FieldValue(kYOffset);
  switch (Mode()) {
    case YMode::Fixed: S().FixedYmin[s] = v; break;
    case YMode::Automatic: S().AutoOffset[s] = v; break;
    case YMode::Plain: S().DispOffset[s] = v; break;
  }
  HandleMultiChannels_OsciDialog();
}

void DoYScale_44() {
  // A zoom of zero or below is raised to the field's lower limit, which flattens every trace to
  // a line: it is refused and the zoom in force stays.
  if (Mode() != YMode::Fixed && !(FieldValue(kYScale) > 1e-32)) {
    WriteAlertLine_TermIO("Y-scale must be above zero!");
    // The settings still hold the old zoom at this point, so reloading the field from them undoes
    // the entry.
    UpdateYScale_42();
    Redraw(kYScale);
    return;
  }
  SetYScale_43();
  SetYOffsetDrag_36();
  DrawLast_OsciProcs();
}

void DoYOffset_41() {
  SetYOffset_40();
  DrawLast_OsciProcs();
}

// The four arrows: each works on the values the fields show, stores both and redraws.
void Arrow(int32_t field, void (*change)(double& scale, double& offset)) {
  const DialogItem* item = Item(field);
  if (!item || !item->Enabled) return;
  Dialog_OsciDialog.DefaultEditItem = int16_t(field);
  UpdateYScale_42();
  UpdateYOffset_39();
  double scale = FieldValue(kYScale), offset = FieldValue(kYOffset);
  change(scale, offset);
  // The results go back through the fields because SetYScale_43 and SetYOffset_40 read them there.
  // Both are stored, as in the fixed mode a zoom or a shift changes both limits.
  SetFieldValue(kYScale, scale);
  SetFieldValue(kYOffset, offset);
  SetYScale_43();
  SetYOffset_40();
  SetYOffsetDrag_36();
  Redraw(kYScale);
  Redraw(kYOffset);
  DrawLast_OsciProcs();
}

void YScaleInc_32() {
  Arrow(kYScale, [](double& s, double& o) {
    if (Mode() == YMode::Fixed) {
      // Halves the window about its centre, the counterpart of doubling the gain: limits 1 and -1
      // give c = 0 and h = 0.5, hence 0.5 and -0.5.
      const double c = (s + o) / 2, h = (s - o) / 4;
      s = c + h;
      o = c - h;
    } else {
      s = 2 * s;
    }
  });
}

void YScaleDec_33() {
  Arrow(kYScale, [](double& s, double& o) {
    if (Mode() == YMode::Fixed) {
      const double c = (s + o) / 2, w = s - o;
      s = c + w;
      o = c - w;
    } else {
      s = s / 2;
    }
  });
}

void MoveOffset(double& s, double& o, double sign) {
  if (Mode() == YMode::Fixed) {
    // Lowering both limits raises the trace: with -1 and 1, b is 0.2 and sign 1 gives -1.2 to 0.8.
    const double b = 0.1 * (s - o);
    s -= sign * b;
    o -= sign * b;
  } else if (Mode() == YMode::Automatic || S().FreezeZeroLine) {
    o += sign * 0.1;
  } else if (s != 0) {
    // This offset is multiplied by the zoom, hence the division: at zoom 5 the step is 0.02. A
    // zoom of zero leaves the offset alone.
    o += sign * 0.1 / s;
  }
}

void YOffsetInc_34() {
  Arrow(kYOffset, [](double& s, double& o) { MoveOffset(s, o, 1); });
}

void YOffsetDec_35() {
  Arrow(kYOffset, [](double& s, double& o) { MoveOffset(s, o, -1); });
}

// ---- X fields -------------------------------------------------------------------------------

void GetStartEndTime_54() {
  const int32_t active = GetActiveItem_ModDialog(D());
  // While either field is being edited neither is refreshed, or the entry would be overwritten.
  if (active == kXmin || active == kXmax) return;
  const bool fixed = S().FixedXWidth;
  SetFieldValue(kXmin, fixed ? S().FixedXmin : S().StartTime);
  SetFieldValue(kXmax, fixed ? S().FixedXmax : S().EndTime);
}

void SetStartEndTime_52() {
  SettingsRecord& s = S();
  if (s.FixedXWidth) {
    s.FixedXmax = FieldValue(kXmax);
    s.FixedXmin = FieldValue(kXmin);
  } else {
    const double previousStart = s.StartTime, previousEnd = s.EndTime;
    s.EndTime = FieldValue(kXmax);
    s.StartTime = FieldValue(kXmin);
    if (!(s.StartTime < s.EndTime)) {
      // The alert and the return to the old pair wait until the selection has ended. Until then
      // the time being changed is held 0.01 from the other: with a start of 0.3, an end of 0.2
      // becomes 0.31.
      if (GetSelectionMode_ModDialog() != kStillSelecting) {
        WriteAlertLine_TermIO("StartTime cannot be after EndTime!");
        // The field and the settings both return, so that what is shown is what is used.
        RestoreLastValue_ModDialog(D());
        s.StartTime = previousStart;
        s.EndTime = previousEnd;
        SetFieldValue(kXmin, s.StartTime);
        SetFieldValue(kXmax, s.EndTime);
      } else if (GetActiveItem_ModDialog(D()) == kXmax) {
        s.EndTime = s.StartTime + 0.01;
      } else {
        s.StartTime = s.EndTime - 0.01;
      }
      // With an end of 0.005 the held start would be -0.005 and is raised to 0. If the end is not
      // above 0 either, the next line moves it to 0.01.
      if (s.StartTime < 0) s.StartTime = 0;
      if (!(s.StartTime < s.EndTime)) s.EndTime = s.StartTime + 0.01;
    }
    State_StimBase.DisplayStartTime = s.StartTime;
    State_StimBase.DisplayEndTime = s.EndTime;
  }
  DrawLast_OsciProcs();
}

}  // namespace

// ---- exported ---------------------------------------------------------------------------------

int32_t SelectedIndex_OsciDialog() {
  // Slot 0 holds the common scaling of stacked channels; a value put into a channel's own slot
  // would be lost at the next HandleMultiChannels_OsciDialog.
  return S().MultiChannels < 2 ? SelectedTrace_OsciDialog : 0;
}

// Derives slots 1 to n from slot 0 so that the channels share the window in equal bands, slot 1 at
// the top. It has to run again after a change of slot 0, the channel count or FreezeZeroLine.
void HandleMultiChannels_OsciDialog() {
  SettingsRecord& s = S();
  const int32_t n = std::min<int32_t>(s.MultiChannels, 32);
  if (n < 2) return;
  const double w = s.FixedYmax[0] - s.FixedYmin[0];
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t k = n - i + 1;
    // The centre of the band as a fraction of the window, measured from its middle: with n = 2,
    // slot 1 has k = 2 and d = 0.25, slot 2 has k = 1 and d = -0.25.
    const double d = double(2 * k - 1) / (2 * n) - 0.5;
    s.DispGain[i] = s.DispGain[0] / n;
    // Without a frozen zero line the offset is multiplied by the gain, so the shift is divided by
    // it first; a gain of 0 takes the shift undivided.
    if (s.FreezeZeroLine || s.DispGain[i] == 0)
      s.DispOffset[i] = s.DispOffset[0] + d;
    else
      s.DispOffset[i] = s.DispOffset[0] + d / s.DispGain[i];
    s.AutoGain[i] = s.AutoGain[0] / n;
    s.AutoOffset[i] = s.AutoOffset[0] + d;
    // The window is n times as high as the common range and placed so that this range falls on the
    // band. With n = 2 and a range of -1 to 1, slot 1 gets -3 to 1 and slot 2 gets -1 to 3.
    s.FixedYmin[i] = s.FixedYmin[0] - w * (k - 1);
    s.FixedYmax[i] = s.FixedYmin[i] + w * n;
    s.DigBandwidth[i] = s.DigBandwidth[0];
  }
}

// Expects FreezeZeroLine to hold its new value already and converts in place, so it must run once
// per change of the switch. At gain 4 an offset of 0.1 becomes 0.4 on freezing and 0.1 again on
// release.
void ConfigureFreezeZero_OsciDialog() {
  SettingsRecord& s = S();
  for (int32_t i = 0; i < kTraceSlots_Setup; ++i) {
    if (s.FreezeZeroLine)
      s.DispOffset[i] *= s.DispGain[i];
    else if (s.DispGain[i] != 0)
      s.DispOffset[i] /= s.DispGain[i];
  }
  HandleMultiChannels_OsciDialog();
  SetYOffsetDrag_36();
  Redraw(kYOffset);
}

// Carries the limits of the last drawing, kept in DisplayTraces, over to the mode just chosen.
// Without a valid last sweep this conversion is skipped and the stored scaling is used.
void ConfigureFixedYScale_OsciDialog() {
  const DisplayEngineState& e = State_Display;
  if (e.LastTraceValid && e.LastSeries && e.LastSweep) {
    SettingsRecord& s = S();
    const int32_t n = s.MultiChannels;
    for (int32_t j = 1; j <= Entries_Tree(e.LastSweep); ++j) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(e.LastSweep, j));
      const int32_t i = t ? GetScaleIndex_Display(t) : -1;
      if (i < 0 || i >= kTraceSlots_Setup) continue;
      const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[i];
      const double bottom = slot.YBottom, top = slot.YTop, h = top - bottom;
      if (s.FixedYScale) {
        s.FixedYmin[i] = bottom;
        s.FixedYmax[i] = top;
        if (n >= 2) {
          // The inverse of the spread for slot 1: with n = 2 a window of -3 to 1 has h = 4 and
          // gives back the range -1 to 1. One trace is enough, since the channels are derived from
          // slot 0 afterwards.
          s.FixedYmin[0] = top - h / n;
          s.FixedYmax[0] = top;
          break;
        }
        continue;
      }
      const double R = t->YRange;
      if (!(h > 0) || !(R > 0)) continue;
      // The plain mode shows the window [bottom, top] with the zoom g and the offset that puts
      // its centre in the middle; the trace's own Y offset is included, so the picture stays.
      const double g = 2 * R / h;
      // For R = 10, a window of 0 to 10 and no trace offset, g is 2 and c is -0.5; unless the zero
      // line is frozen, c / g = -0.25 is stored.
      const double c = -((top + bottom) / 2) / h - t->YOffset / (2 * R);
      s.DispGain[i] = g;
      s.DispOffset[i] = s.FreezeZeroLine ? c : c / g;
      if (n >= 2) {
        // The shift that the spread adds for slot 1, 0.25 with n = 2. It is taken off here and the
        // gain multiplied by n, so that the spread below gives slot 1 its values back.
        const double d1 = double(2 * n - 1) / (2 * n) - 0.5;
        s.DispGain[0] = g * n;
        s.DispOffset[0] = s.FreezeZeroLine ? s.DispOffset[i] - d1 : s.DispOffset[i] - d1 / g;
        break;
      }
    }
  }
  HandleMultiChannels_OsciDialog();
  ConfigureTrace_OsciDialog();
}

void DoConfigureTrace_51() {
  const int32_t t = SelectedTrace_OsciDialog;
  // Selections 33 to 36 look up TBufScale at 0 to 3. A scale above 0 there disables the Y
  // controls, and the arrows with them, since Arrow tests the field.
  const bool enabled = !(t > 32 && t <= 36 && S().TBufScale[t - 33] > 0);
  for (int32_t i : {kYScale, kYOffset, kResetY, kYCenter})
    if (DialogItem* item = Item(i)) item->Enabled = enabled;
  switch (Mode()) {
    case YMode::Fixed:
      SetText(kYScaleT, "Y-max");
      SetText(kYOffsetT, "Y-min");
      FillDragField_ModDialogUt(D(), kYScale, "", 3, kLongRealValue, 7, 6, 0, -kHuge, kHuge, 1,
                                true, 0);
      FillDragField_ModDialogUt(D(), kYOffset, "", 3, kLongRealValue, 7, 6, 0, -kHuge, kHuge, 1,
                                true, 0);
      break;
    case YMode::Automatic:
    case YMode::Plain:
      SetText(kYScaleT, "Y-scale");
      SetText(kYOffsetT, "Y-offs.");
      FillDragField_ModDialogUt(D(), kYScale, "", 3, kLongRealValue, 7, 6, 0.01, 1e-32, kHuge, 1,
                                false, 0);
      FillDragField_ModDialogUt(D(), kYOffset, "", 3, kLongRealValue, 7, 6, 0.01, -kHuge, kHuge,
                                2, false, 0);
      break;
  }
  // The order matters: the values follow the set-up of the fields, and the drag step comes last
  // because it reads the zoom from the field and replaces the step given above.
  UpdateYScale_42();
  UpdateYOffset_39();
  SetYOffsetDrag_36();
}

void ConfigureTrace_OsciDialog() {
  if (!Dialog_OsciDialog.Open) return;
  DoConfigureTrace_51();
  Update_ModDialog(D());
}

void ConfigureXWidth_OsciDialog() {
  if (!Dialog_OsciDialog.Open) return;
  const bool fixed = S().FixedXWidth;
  SetText(kXminT, fixed ? "X-min" : "Start Time");
  SetText(kXmaxT, fixed ? "X-max" : "End");
  for (int32_t i : {kXmin, kXmax}) {
    if (fixed)
      FillDragField_ModDialogUt(D(), i, "", 3, kLongRealValue, 7, 6, 1e-6, -kHuge, kHuge, 1, true,
                                0);
    else
      FillDragField_ModDialogUt(D(), i, " %", 1, kLongRealValue, 10, 1, 0.001, -kHuge, kHuge, 100,
                                false, 0);
  }
  Redraw(kXmaxT);
  Redraw(kXminT);
  Redraw(kResetX);
  UpdatePageNumber_Display();
}

void ResetPage_53() {
  AbsolutePageNumber_Display();
  State_Display.PageNumber = 1;
  UpdatePageNumber_Display();
  ReloadLast_OsciProcs();
}

void qm::osci::BindScaleItems() {
  auto bind = [](int32_t item, DialogProc execute, DialogProc update) {
    if (Item(item)) FillProcField_ModDialogUt(D(), item, nullptr, execute, update);
  };
  bind(kYScale, DoYScale_44, UpdateYScale_42);
  bind(kYOffset, DoYOffset_41, UpdateYOffset_39);
  // Both X fields share their procedures, as start and end are checked and stored as a pair.
  bind(kXmin, SetStartEndTime_52, GetStartEndTime_54);
  bind(kXmax, SetStartEndTime_52, GetStartEndTime_54);
  bind(kYScaleInc, YScaleInc_32, nullptr);
  bind(kYScaleDec, YScaleDec_33, nullptr);
  bind(kYOffsetInc, YOffsetInc_34, nullptr);
  bind(kYOffsetDec, YOffsetDec_35, nullptr);
  for (int32_t i : {kYScaleInc, kYOffsetInc})
    if (DialogItem* item = Item(i)) item->DrawProc = UpArrow_DialogUt;
  for (int32_t i : {kYScaleDec, kYOffsetDec})
    if (DialogItem* item = Item(i)) item->DrawProc = DownArrow_DialogUt;
}
