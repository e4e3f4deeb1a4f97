#include "TraceProperty.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Alert.h"
#include "DialogTestRig.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "WindowSwitch.h"

namespace qp = qm::platform;
using namespace qm::trace_property;

namespace {

class TracePropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings_Setup;
    InitSettings_SetupProcs(false);
    Settings_Setup.ShownTraces = 5;
    State_StimBase = {};
    InitModule_ModMenus();
    InitModule_WindowSwitch();
    InitModule_TraceProperty();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Shutdown_TraceProperty();
    InitModule_TraceProperty();
    InitModule_WindowSwitch();
    State_StimBase = {};
    Settings_Setup = saved;
  }

  // Builds the window and shows it as the Display menu does.
  void Open() {
    ASSERT_TRUE(Initialize_TraceProperty());
    ASSERT_TRUE(Record()->Open);
    Show_TraceProperty();
  }
  static uint16_t& Kind(int32_t slot) { return Settings_Setup.DrawKind[slot]; }
  static std::string Name(int32_t item) { return Item(item)->IDName; }
  static std::string Entry(int32_t item, int32_t entry) {
    char text[80] = {};
    GetListText_ModDialogUt(Record(), item, entry, text);
    return text;
  }
  // A user's choice on an item as macros replay it: a list entry (from 0), a check box's
  // state, or a press of a button.
  static void Play(int32_t item, int16_t value = 0) {
    MacroItem action{};
    action.ItemNumber = int16_t(item);
    if (Item(item)->Kind == kCheckBoxItem)
      action.Value.Bytes[0] = uint8_t(value);
    else
      action.Value.Int16 = value;
    PlaybackItem_ModDialog(Record(), action, true);
  }
  // Dark pixels inside an item's rectangle of the window's image.
  static int32_t DarkPixels(int32_t item) {
    const Rect r = Item(item)->ItemRect;
    int32_t n = 0;
    for (int32_t v = r.top; v < r.bottom; ++v)
      for (int32_t h = r.left; h < r.right; ++h) {
        const qp::Color16 c = Record()->GraphWin->window->pixel(h, v);
        n += c.red < 20000 && c.green < 20000 && c.blue < 20000 ? 1 : 0;
      }
    return n;
  }

  qm::test::DialogTestRig rig;
  SettingsRecord saved;
};

// ---- the window --------------------------------------------------------------------------------

TEST_F(TracePropertyTest, TheWindowHasItsNamedItemsOneRowPerTraceAndBuffer) {
  Open();
  EXPECT_EQ(Record()->ItemCount, 254);
  const std::vector<std::pair<int32_t, std::string>> names = {
      {1, "Done"},          {2, "Repaint"},      {3, "ExtendShow"},    {4, "ExtendVector"},
      {5, "ExtendMarker"},  {6, "ExtendCenter"}, {7, "ExtendRefCorr"}, {8, "ExtendTBuffer"},
      {9, "Show1"},         {44, "Show36"},      {45, "Vector1"},      {83, "Marker3"},
      {121, "RefCorr5"},    {149, "Center1"},    {182, "TBuffer2"},    {213, "TBufScale1"},
      {216, "TBufScale4"},  {217, "Trace1"},     {249, "Buffer1"},     {253, "CopyToAll"},
      {254, "WindowSwitch"}};
  for (const auto& [item, name] : names) EXPECT_EQ(Name(item), name) << item;
  EXPECT_STREQ(Item(249)->Text, "Buffer 1");
  EXPECT_STREQ(Item(253)->Text, "Copy 1. to all");
  // Five trace rows 18 apart, then the buffer rows; rows 6 .. 32 do not exist.
  EXPECT_EQ(Item(10)->ItemRect.top - Item(9)->ItemRect.top, 18);
  EXPECT_EQ(Item(41)->ItemRect.top - Item(13)->ItemRect.top, 18);
  EXPECT_FALSE(Item(14)->Visible);
  EXPECT_FALSE(Item(154)->Visible);
  EXPECT_TRUE(Item(44)->Visible);
  EXPECT_EQ(Entry(83, 6), "Marker Cross");
  EXPECT_EQ(Entry(182, 3), "TBuffer2 Corr.");
  EXPECT_EQ(Item(213)->KindPart.List.EntryCount, 6);
  EXPECT_EQ(Entry(214, 4), "Use Trace3 Scaling");
}

TEST_F(TracePropertyTest, RowsShowTheFlagsAndTheirBoxesAreDrawnChecked) {
  Kind(1) = 0x0001 | 0x0100 | (3u << 11);  // shown, cross marker, buffer 3 correction
  Kind(2) = 0x0004 | 0x0400;               // lines, reference correction
  Settings_Setup.TBufScale[1] = 4;
  Open();
  EXPECT_TRUE(qm::dialog::BoundBoolean(Item(9)));
  EXPECT_FALSE(qm::dialog::BoundBoolean(Item(10)));
  EXPECT_TRUE(qm::dialog::BoundBoolean(Item(46)));
  EXPECT_EQ(*static_cast<uint8_t*>(Item(81)->Variable), 5);
  EXPECT_EQ(*static_cast<uint8_t*>(Item(181)->Variable), 3);
  EXPECT_TRUE(qm::dialog::BoundBoolean(Item(118)));
  EXPECT_EQ(*static_cast<uint8_t*>(Item(214)->Variable), 4);
  // The check mark of row 1's Show box is drawn; row 2's box is empty.
  EXPECT_GT(DarkPixels(9), DarkPixels(10));
}

// ---- changes of rows ---------------------------------------------------------------------------

TEST_F(TracePropertyTest, EachColumnWritesOnlyItsOwnBits) {
  Kind(3) = 0x0010 | 0x0002 | 0xC000;  // point marker, and bits other modules own
  Kind(5) = 0;
  Open();
  Play(83, 5);  // "Marker Cross" on row 3
  EXPECT_EQ(Kind(3), 0x0100 | 0x0002 | 0xC000);
  EXPECT_TRUE(ParamsModified());
  Play(83, 0);  // "No Marker"
  EXPECT_EQ(Kind(3), 0x0002 | 0xC000);
  Play(185, 2);  // "TBuffer2 Corr." on row 5
  EXPECT_EQ(TBufferCorrIndex_TraceProperty(5), 2);
  Play(153, 1);  // Center on row 5
  Play(121, 1);  // Ref. Series Corr. on row 5
  Play(49, 1);   // Vectors on row 5
  EXPECT_EQ(Kind(5), (2u << 11) | 0x0400 | 0x0008 | 0x0004);
  Play(153, 0);
  EXPECT_EQ(Kind(5), (2u << 11) | 0x0400 | 0x0004);
  Play(41, 1);  // Show of buffer 1
  EXPECT_EQ(Kind(33) & 1, 1);
}

TEST_F(TracePropertyTest, ExtendCopiesRowOneToTheSlotsOfItsColumn) {
  for (uint16_t& k : Settings_Setup.DrawKind) k = 0;
  Kind(1) = 0x0001 | 0x0008 | 0x0040 | (1u << 11);
  Open();
  Play(kExtendShow);
  for (int32_t s = 2; s <= 36; ++s) EXPECT_EQ(Kind(s) & 1, 1) << s;
  Play(kExtendMarker);
  EXPECT_EQ(Kind(20) & 0x03F0, 0x0040);
  EXPECT_EQ(Kind(36) & 0x03F0, 0x0040);
  // Centring and the corrections reach the trace rows only.
  Play(kExtendCenter);
  Play(kExtendTBuffer);
  EXPECT_EQ(Kind(5) & 0x0008, 0x0008);
  EXPECT_EQ(TBufferCorrIndex_TraceProperty(5), 1);
  EXPECT_EQ(Kind(6) & 0x0008, 0);
  EXPECT_EQ(TBufferCorrIndex_TraceProperty(6), 0);
  // The rows show the copied flags at once.
  EXPECT_TRUE(qm::dialog::BoundBoolean(Item(10)));
  EXPECT_EQ(*static_cast<uint8_t*>(Item(44 + 33)->Variable), 0);
  EXPECT_EQ(*static_cast<uint8_t*>(Item(80 + 33)->Variable), 3);
}

TEST_F(TracePropertyTest, AHiddenRowItemIsNotExecutedNorMarksAChange) {
  Open();
  Kind(7) = 0;
  Item(kShowBase + 7)->Executable = true;  // even when asked to, row 7 does not exist
  Play(kShowBase + 7, 1);
  EXPECT_EQ(Kind(7), 0);
  EXPECT_FALSE(ParamsModified());
  Item(10)->Enabled = false;
  Play(10, 1);
  EXPECT_FALSE(ParamsModified());
}

// ---- Repaint and Done --------------------------------------------------------------------------

TEST_F(TracePropertyTest, RepaintGivesShownTracesLinesAndFindsTheFirstShownTrace) {
  for (uint16_t& k : Settings_Setup.DrawKind) k = 0;
  Kind(2) = 0x0001;
  Kind(3) = 0x0011;
  Kind(4) = 0x4001;  // a bit of another module does not count
  Kind(35) = 0x0009;
  Open();
  Play(kRepaint);
  EXPECT_EQ(Kind(2), 0x0005);
  EXPECT_EQ(Kind(3), 0x0011);
  EXPECT_EQ(Kind(4), 0x4005);
  EXPECT_EQ(Kind(35), 0x0009);
  EXPECT_EQ(State_StimBase.FirstShownTrace, 2);
  EXPECT_TRUE(qm::dialog::BoundBoolean(Item(44 + 2)));  // the rows show it
  for (uint16_t& k : Settings_Setup.DrawKind) k = 0;
  Play(kRepaint);
  EXPECT_EQ(State_StimBase.FirstShownTrace, 0);
}

TEST_F(TracePropertyTest, ABufferTakesTheScalingOfTheTraceItNames) {
  SettingsRecord& s = Settings_Setup;
  s.FixedYmin[3] = -2;
  s.FixedYmax[3] = 7;
  s.DispGain[3] = 5;
  s.DispOffset[3] = 0.25;
  s.AutoGain[3] = 3;
  s.AutoOffset[3] = -1;
  s.DigBandwidth[3] = 1000;
  s.DigBandwidth[34] = 20;
  s.DispGain[35] = 9;
  Open();
  Play(214, 3);  // buffer 2: "Use Trace3 Scaling"
  EXPECT_EQ(s.TBufScale[1], 3);
  Play(kRepaint);
  EXPECT_EQ(s.FixedYmin[34], -2);
  EXPECT_EQ(s.FixedYmax[34], 7);
  EXPECT_EQ(s.DispGain[34], 5);
  EXPECT_EQ(s.DispOffset[34], 0.25);
  EXPECT_EQ(s.AutoGain[34], 3);
  EXPECT_EQ(s.AutoOffset[34], -1);
  EXPECT_EQ(s.DigBandwidth[34], 20);
  EXPECT_EQ(s.DispGain[35], 9);  // buffer 3 keeps its own
}

TEST_F(TracePropertyTest, DoneRepaintsPendingChangesAndHides) {
  for (uint16_t& k : Settings_Setup.DrawKind) k = 0;
  Open();
  ASSERT_TRUE(Record()->Shown);
  Play(kShowBase + 4, 1);  // Show on row 4, no way of drawing yet
  ASSERT_TRUE(ParamsModified());
  Play(kDone);
  EXPECT_EQ(Kind(4), 0x0005);
  EXPECT_EQ(State_StimBase.FirstShownTrace, 4);
  EXPECT_FALSE(ParamsModified());
  EXPECT_FALSE(Record()->Shown);
  EXPECT_TRUE(Record()->Open);
  // Showing again fills the rows and clears the mark; Escape that no item took is Done.
  Show_TraceProperty();
  EXPECT_TRUE(Record()->Shown);
  Play(kShowBase + 1, 1);
  KeyCode key = 2;
  uint8_t character = 27;
  ModifierSet modifiers = 0;
  Record()->Procs.NotProcessed(key, character, modifiers);
  EXPECT_EQ(key, 1);
  EXPECT_FALSE(Record()->Shown);
  EXPECT_EQ(State_StimBase.FirstShownTrace, 1);
}

TEST_F(TracePropertyTest, SwitchingWindowsRepaintsFirstAndTheListHidesWhileConfiguring) {
  static int switched = 0;
  switched = 0;
  SetSwitchProc_WindowSwitch(0, "Control Window", nullptr, [] { ++switched; });
  SetSwitchProc_WindowSwitch(1, "Oscilloscope", nullptr, [] { switched += 10; });
  for (uint16_t& k : Settings_Setup.DrawKind) k = 0;
  Open();
  EXPECT_EQ(Entry(kWindowSwitch, 2), "Switch to Oscilloscope");
  Play(kShowBase + 2, 1);
  Play(kWindowSwitch, 1);
  EXPECT_EQ(switched, 10);
  EXPECT_EQ(Kind(2), 0x0005);  // the pending Repaint ran first
  EXPECT_FALSE(ParamsModified());

  const int16_t left = Item(kWindowSwitch)->ItemRect.left;
  ASSERT_GT(left, 0);
  EXPECT_TRUE(Record()->Procs.Broadcast(5));
  EXPECT_LT(Item(kWindowSwitch)->ItemRect.left, 0);
  EXPECT_TRUE(Record()->Procs.Broadcast(6));
  EXPECT_EQ(Item(kWindowSwitch)->ItemRect.left, left);
}

TEST_F(TracePropertyTest, ShowingAWindowNeverBuiltIsReported) {
  Show_TraceProperty();
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Trace properties dialog not initialized!");
}

// Random choices in every column, Extend, Repaint and Done, against a model of the flag words:
// every step leaves exactly the words the window shows in the settings, and nothing but the
// flag words, the buffers' scaling choices and what a buffer copies of the trace it names.
TEST_F(TracePropertyTest, RandomChoicesLeaveExactlyWhatTheWindowShows) {
  std::mt19937 rng(20261214);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Open();
  const int32_t rows = 5;
  uint16_t model[37];
  for (int32_t s = 0; s <= 36; ++s) model[s] = Kind(s);
  int8_t scale[4];
  std::memcpy(scale, Settings_Setup.TBufScale, sizeof scale);
  auto set = [&model](int32_t s, uint16_t bits, uint16_t value) {
    model[s] = uint16_t((model[s] & ~bits) | value);
  };
  auto marker = [](uint8_t entry) { return entry == 0 ? uint16_t(0) : uint16_t(1u << (3 + entry)); };
  auto repaint = [&model] {
    for (int32_t s = 1; s <= 36; ++s)
      if ((model[s] & 0x03FF) == 1) model[s] |= 4;
  };
  auto slot = [&pick, rows](bool buffers) {
    return buffers && pick(0, 3) == 0 ? pick(33, 36) : pick(1, rows);
  };
  std::string steps;
  for (int step = 0; step < 400; ++step) {
    switch (pick(0, 11)) {
      case 0: { const int32_t s = slot(true); const bool on = pick(0, 1); Play(kShowBase + s, on); set(s, 1, on); steps += " show"; break; }
      case 1: { const int32_t s = slot(true); const bool on = pick(0, 1); Play(kVectorBase + s, on); set(s, 4, on ? 4 : 0); steps += " vector"; break; }
      case 2: { const int32_t s = slot(true); const uint8_t e = uint8_t(pick(0, 6)); Play(kMarkerBase + s, e); set(s, 0x03F0, marker(e)); steps += " marker"; break; }
      case 3: { const int32_t s = slot(false); const bool on = pick(0, 1); Play(kRefCorrBase + s, on); set(s, 1u << 10, on ? 1u << 10 : 0); steps += " refcorr"; break; }
      case 4: { const int32_t s = slot(false); const bool on = pick(0, 1); Play(kCenterBase + s, on); set(s, 8, on ? 8 : 0); steps += " center"; break; }
      case 5: { const int32_t s = slot(false); const uint8_t e = uint8_t(pick(0, 4)); Play(kTBufferBase + s, e); set(s, 0x3800, uint16_t(e << 11)); steps += " tbuffer"; break; }
      case 6: { const int k = pick(1, 4); const int e = pick(0, rows); Play(kTBufScaleBase + k, int16_t(e)); scale[k - 1] = int8_t(e); steps += " scale"; break; }
      case 7: {
        const int32_t column = pick(0, 5);
        static const int32_t buttons[] = {kExtendShow, kExtendVector, kExtendMarker, kExtendCenter, kExtendRefCorr, kExtendTBuffer};
        static const uint16_t bits[] = {1, 4, 0x03F0, 8, 1u << 10, 0x3800};
        const int32_t last = column <= 2 ? 36 : rows;
        Play(buttons[column]);
        for (int32_t s = 2; s <= last; ++s) set(s, bits[column], uint16_t(model[1] & bits[column]));
        steps += " extend" + std::to_string(column);
        break;
      }
      case 8: Play(kRepaint); repaint(); steps += " repaint"; break;
      case 9:
        if (ParamsModified()) repaint();
        Play(kDone);
        Show_TraceProperty();
        steps += " done";
        break;
      default: break;
    }
    const std::string where = steps.substr(steps.size() > 200 ? steps.size() - 200 : 0);
    for (int32_t s = 1; s <= 36; ++s) {
      ASSERT_EQ(Kind(s), model[s]) << "slot " << s << " after" << where;
      if (s > rows && s < 33) continue;
      // The row shows the word.
      EXPECT_EQ(*static_cast<const bool*>(Item(kShowBase + s)->Variable), (model[s] & 1) != 0) << s << where;
      EXPECT_EQ(*static_cast<const bool*>(Item(kVectorBase + s)->Variable), (model[s] & 4) != 0) << s << where;
    }
    for (int k = 0; k < 4; ++k) ASSERT_EQ(Settings_Setup.TBufScale[k], scale[k]) << where;
  }
}

}  // namespace
