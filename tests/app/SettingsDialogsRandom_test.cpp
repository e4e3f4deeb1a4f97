// Randomized use of the settings dialogs that keep their own copy of what they edit until the
// user applies it: each step picks a random item (a new value for an edited place, apply, undo,
// done, the close box, a new activation) and a model of the dialog says what the settings must
// hold afterwards. Nothing outside the fields a dialog owns may change. A fixed seed keeps the
// cases the same from run to run; a failing case names the round and the steps that led to it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "DialogTestRig.h"
#include "FontsDialog.h"
#include "LineColors.h"
#include "ModColorPicker.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "Setup.h"

namespace {

constexpr uint32_t kSeed = 20261214;

class Rng {
 public:
  explicit Rng(uint32_t seed) : e_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(e_); }

 private:
  std::mt19937 e_;
};

class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    Settings_Setup.DialogFont = 22;
    Settings_Setup.DialogFontSize = 10;
  }
  void TearDown() override { Settings_Setup = saved_; }

  qm::test::DialogTestRig rig;
  SettingsRecord saved_{};
};

// ---- fonts --------------------------------------------------------------------------------

struct FontPair {
  int16_t font, size;
};

void ReadFonts(const SettingsRecord& s, FontPair out[4]) {
  out[0] = {s.DialogFont, s.DialogFontSize};
  out[1] = {s.TreeFont, s.TreeFontSize};
  out[2] = {s.OnlineFont, s.OnlineFontSize};
  out[3] = {s.ProtListFont, s.ProtListFontSize};
}

void WriteFonts(SettingsRecord& s, const FontPair in[4]) {
  s.DialogFont = in[0].font;
  s.DialogFontSize = in[0].size;
  s.TreeFont = in[1].font;
  s.TreeFontSize = in[1].size;
  s.OnlineFont = in[2].font;
  s.OnlineFontSize = in[2].size;
  s.ProtListFont = in[3].font;
  s.ProtListFontSize = in[3].size;
}

// The four font buttons show the fonts that Done or Try It apply; Undo goes back to the fonts
// the dialog found when it was filled or last activated, on the buttons too.
TEST_F(SettingsDialogTest, FontsDialogAppliesWhatItsButtonsShowAndUndoGoesBack) {
  Rng r(kSeed);
  for (int round = 0; round < 40; ++round) {
    InitModule_FontsDialog();
    FontPair start[4];
    for (FontPair& f : start) f = {int16_t(r.Int(0, 30)), int16_t(r.Int(6, 48))};
    start[0] = {22, int16_t(r.Int(9, 14))};  // the dialog is built in this one
    WriteFonts(Settings_Setup, start);
    const SettingsRecord before = Settings_Setup;
    ASSERT_TRUE(InitDialog_FontsDialog());
    DialogRecord* d = qm::fonts_dialog::Record();
    FontPair shown[4], settings[4], undo[4];
    for (int i = 0; i < 4; ++i) shown[i] = settings[i] = undo[i] = start[i];
    std::string steps;
    for (int step = 0; step < 30; ++step) {
      const int what = r.Int(0, 9);
      if (what <= 4) {  // a font chosen with the picker for one button
        const int i = r.Int(0, 3);
        const FontPair f{int16_t(r.Int(0, 30)), int16_t(r.Int(6, 48))};
        DialogItem* b = qm::dialog::ItemOf(d, 4 + i);
        ASSERT_NE(b, nullptr);
        b->Font = f.font;
        b->Size = f.size;
        shown[i] = f;
        steps += " pick" + std::to_string(i);
      } else if (what == 5) {
        Execute_ModDialog(d, 3);  // Try It
        for (int i = 0; i < 4; ++i) settings[i] = shown[i];
        steps += " try";
      } else if (what == 6) {
        Execute_ModDialog(d, 2);  // Undo
        for (int i = 0; i < 4; ++i) settings[i] = shown[i] = undo[i];
        steps += " undo";
      } else if (what == 7) {
        Execute_ModDialog(d, 1);  // Done
        for (int i = 0; i < 4; ++i) settings[i] = shown[i];
        steps += " done";
      } else if (what == 8) {
        d->Procs.Activate();  // brought to the front again
        for (int i = 0; i < 4; ++i) undo[i] = shown[i] = settings[i];
        steps += " activate";
      } else {
        ASSERT_NE(d->Procs.Close, nullptr);
        EXPECT_TRUE(d->Procs.Close(0));  // the close box applies
        for (int i = 0; i < 4; ++i) settings[i] = shown[i];
        steps += " close";
      }
      SettingsRecord want = before;
      WriteFonts(want, settings);
      FontPair got[4];
      ReadFonts(Settings_Setup, got);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].font, settings[i].font) << "round " << round << ":" << steps << " font " << i;
        EXPECT_EQ(got[i].size, settings[i].size) << "round " << round << ":" << steps << " size " << i;
        const DialogItem* b = qm::dialog::ItemOf(d, 4 + i);
        EXPECT_EQ(b->Font, shown[i].font) << "round " << round << ":" << steps << " button " << i;
        EXPECT_EQ(b->Size, shown[i].size) << "round " << round << ":" << steps << " button " << i;
      }
      EXPECT_EQ(std::memcmp(&want, &Settings_Setup, sizeof want), 0)
          << "round " << round << ":" << steps << ": a setting the dialog does not own changed";
      if (HasFailure()) return;
    }
    Shutdown_FontsDialog();
  }
}

// ---- line colours -------------------------------------------------------------------------

// A picked colour stays in the dialog (with the dimmed colour that goes with it) until Done or
// the close box stores all of them; Undo and a new activation take the stored ones back.
TEST_F(SettingsDialogTest, LineColoursStoreWhatWasPickedOnlyOnDone) {
  Rng r(kSeed + 1);
  auto colour = [&r] {
    return RGBColor{uint16_t(r.Int(0, 65535)), uint16_t(r.Int(0, 65535)),
                    uint16_t(r.Int(0, 65535))};
  };
  constexpr int kPlaces = 77;
  for (int round = 0; round < 20; ++round) {
    InitModule_LineColors();
    Settings_Setup.GridRGB = colour();
    Settings_Setup.FitRGB = colour();
    for (int n = 1; n <= 36; ++n) {
      Settings_Setup.TraceRGB[n] = colour();
      Settings_Setup.DimmedTraceRGB[n] = colour();
    }
    const SettingsRecord before = Settings_Setup;
    ASSERT_TRUE(InitDialog_LineColors());
    DialogRecord* d = qm::line_colors::Record();
    RGBColor held[kPlaces + 1]{};
    auto take = [&held] {
      const SettingsRecord& s = Settings_Setup;
      held[3] = s.GridRGB;
      held[4] = s.FitRGB;
      for (int n = 1; n <= 36; ++n) {
        held[2 * n + 4] = s.TraceRGB[n];
        held[2 * n + 5] = s.DimmedTraceRGB[n];
      }
    };
    take();
    SettingsRecord stored = before;
    auto store = [&held, &stored] {
      stored.GridRGB = held[3];
      stored.FitRGB = held[4];
      for (int n = 1; n <= 36; ++n) {
        stored.TraceRGB[n] = held[2 * n + 4];
        stored.DimmedTraceRGB[n] = held[2 * n + 5];
      }
    };
    std::string steps;
    for (int step = 0; step < 40; ++step) {
      const int what = r.Int(0, 9);
      if (what <= 5) {
        int place = 0;
        do place = r.Int(3, kPlaces);
        while (qm::dialog::ItemOf(d, place) == nullptr);
        const RGBColor c = colour();
        qm::line_colors::Picked(place, c);
        held[place] = c;
        if ((place - 4) % 2 == 0 && place + 1 <= kPlaces)
          MakeDimmedRGB_ModColorPicker(c, held[place + 1]);
        steps += " pick" + std::to_string(place);
      } else if (what == 6) {
        Execute_ModDialog(d, 2);  // Undo
        take();
        steps += " undo";
      } else if (what == 7) {
        Execute_ModDialog(d, 1);  // Done
        store();
        steps += " done";
      } else if (what == 8) {
        d->Procs.Activate();
        take();
        steps += " activate";
      } else {
        EXPECT_TRUE(d->Procs.Close(0));
        store();
        steps += " close";
      }
      for (int place = 3; place <= kPlaces; ++place)
        EXPECT_EQ(qm::line_colors::Colour(place), held[place])
            << "round " << round << ":" << steps << " place " << place;
      EXPECT_EQ(std::memcmp(&stored, &Settings_Setup, sizeof stored), 0)
          << "round " << round << ":" << steps;
      if (HasFailure()) return;
    }
    Shutdown_LineColors();
  }
}

}  // namespace
