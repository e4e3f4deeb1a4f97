/*
 * Checks what FillDefaultEvent_ProtProcs writes into an event record for the different kinds: the
 * common fields, the default parameters, and how far into the parameter buffer it reaches. Tests
 * of the extent fill the record with a byte pattern first, so untouched bytes can be told apart;
 * tests of the values start from a zeroed record made by Fresh. Some defaults follow global
 * settings, which the last test changes and puts back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ProtProcs.h"
#include "ProtTree.h"
#include "Setup.h"
#include "StimBase.h"

namespace K = qm::ProtKind;

namespace {

// A new event as the tree store hands it out: all zero.
ProtocolEventRecord Fresh(ProtocolEventKind kind) {
  // Returned by value, so callers can copy one layout out of the temporary record. A default of 0
  // cannot be told from an untouched field here; the pattern tests cover that.
  ProtocolEventRecord e;
  std::memset(&e, 0, sizeof e);
  EXPECT_TRUE(FillDefaultEvent_ProtProcs(&e, kind, 0)) << int(kind);
  return e;
}

bool IsInvalid(ProtocolKey k) {
  return k.KeyCode == 0 && k.Char == 0;
}

TEST(ProtEventDefaults, EveryKindRewritesItsLayoutAndOnlyThat) {
  // Exactly these kinds must report a parameter size of 0; a kind that gains or loses parameters
  // has to be moved in or out of this list.
  const ProtocolEventKind none[] = {K::Empty,     K::Beep,  K::ClearKey, K::Else,
                                    K::TestVavar, K::EndIf, K::EndRepeat};
  for (ProtocolEventKind kind = 0; kind < K::Invalid; ++kind) {
    const int32_t size = qm::ProtParamsSize(kind);
    const bool withoutParams = std::find(std::begin(none), std::end(none), kind) != std::end(none);
    EXPECT_EQ(size == 0, withoutParams) << int(kind);
    ProtocolEventRecord e;
    // With no byte zero beforehand, the checks of Delay and SwitchedOff below prove that the
    // function clears them itself.
    std::memset(&e, 0xA5, sizeof e);
    ASSERT_TRUE(FillDefaultEvent_ProtProcs(&e, kind, 3)) << int(kind);
    EXPECT_EQ(e.Kind, kind);
    EXPECT_EQ(e.Level, 3);
    EXPECT_EQ(e.Delay, 0.0);
    EXPECT_FALSE(e.SwitchedOff);
    EXPECT_STREQ(e.KindName, qm::ProtKindKeyword(kind));
    // From the layout's size to the end of the buffer the pattern must survive. For a kind of size
    // 0 this covers the whole buffer.
    for (int32_t i = size; i < EventBufSize; ++i)
      ASSERT_EQ(e.Params.Bytes[i], 0xA5) << "kind " << int(kind) << " byte " << i;
  }
  // Repeats the fill for one kind to see that its name, flag and break keys are cleared by the
  // function rather than found zero.
  ProtocolEventRecord series;
  std::memset(&series, 0xA5, sizeof series);
  FillDefaultEvent_ProtProcs(&series, K::Series, 0);
  EXPECT_EQ(series.Params.Series.SeqName[0], 0);
  EXPECT_EQ(series.Params.Series.AvgGiven, 0);
  for (const ProtocolKey& k : series.Params.Series.BreakKeyList)
    EXPECT_TRUE(IsInvalid(k));
}

TEST(ProtEventDefaults, KeywordsOfKinds) {
  // Both 50 and 255 give "Invalid", so a number beyond the named kinds still yields a usable word.
  const struct {
    int kind;
    const char* word;
  } cases[] = {{0, "Empty"},       {5, ";"},           {13, "GOTO_MARK"},  {14, "IF"},
               {23, "REPEAT"},     {25, "SetDAC"},     {36, "END_REPEAT"}, {44, "OCP"},
               {47, "Thales_EIS"}, {49, "SolChanger"}, {50, "Invalid"},    {255, "Invalid"}};
  for (const auto& c : cases)
    EXPECT_STREQ(qm::ProtKindKeyword(ProtocolEventKind(c.kind)), c.word);
}

TEST(ProtEventDefaults, InvalidKindLeavesTheParametersAlone) {
  ProtocolEventRecord e;
  std::memset(&e, 0x5A, sizeof e);
  // The call reports failure but still sets KindName; only the parameter bytes have to stay as
  // they were.
  EXPECT_FALSE(FillDefaultEvent_ProtProcs(&e, K::Invalid, 1));
  EXPECT_STREQ(e.KindName, "Invalid");
  for (uint8_t b : e.Params.Bytes)
    ASSERT_EQ(b, 0x5A);
  EXPECT_FALSE(FillDefaultEvent_ProtProcs(nullptr, K::Beep, 0));
}

TEST(ProtEventDefaults, ValuesOfNewEvents) {
  // A Sweep event uses the same parameter layout as a Series, hence the access through
  // Params.Series.
  const ProtocolEventRecord series = Fresh(K::Sweep);
  EXPECT_EQ(series.Params.Series.AvgCount, 1);
  EXPECT_EQ(series.Params.Series.AvgGiven, 0);

  for (ProtocolEventKind kind : {K::If, K::Elsif}) {
    const IfParams p = Fresh(kind).Params.If;
    EXPECT_EQ(p.IfRightSource, 5);
    EXPECT_EQ(p.IfLeftSource, 0);
    EXPECT_STREQ(p.BreakButton, "Break");
    EXPECT_STREQ(p.ContinueButton, "Continue");
    EXPECT_TRUE(IsInvalid(p.IfKey));
  }

  // The second peak has its low value above its high one, as CMin and CMax do for CV below; code
  // using these pairs cannot assume ascending order.
  const SqrVoltammParams swv = Fresh(K::SqrVoltamm).Params.SqrVoltamm;
  EXPECT_DOUBLE_EQ(swv.Peak1Low, -0.1);
  EXPECT_DOUBLE_EQ(swv.Peak1High, 0.1);
  EXPECT_DOUBLE_EQ(swv.Peak2Low, 0.1);
  EXPECT_DOUBLE_EQ(swv.Peak2High, -0.1);
  EXPECT_EQ(swv.PeakMode, 2);
  EXPECT_DOUBLE_EQ(swv.SwvLeft, 0.8);
  EXPECT_EQ(swv.SwvCycles, 1);
  // For flags of 0 or 1, a sum of 4 means all four are on, and the sum of 0 below means none is.
  EXPECT_EQ(swv.IForw + swv.IRev + swv.IDiff + swv.EMean, 4);
  EXPECT_EQ(swv.SwvKeep + swv.IMon + swv.EMon + swv.ISub, 0);

  const CvParams cv = Fresh(K::Cv).Params.Cv;
  EXPECT_DOUBLE_EQ(cv.AMin, -0.1);
  EXPECT_DOUBLE_EQ(cv.AMax, 0.9);
  EXPECT_DOUBLE_EQ(cv.CMin, 0.9);
  EXPECT_DOUBLE_EQ(cv.CMax, -0.1);
  EXPECT_DOUBLE_EQ(cv.CvRate, 0.05);

  // Value, Replay and OCP start on target 11: a new Replay event selects nothing.
  EXPECT_EQ(Fresh(K::Replay).Params.Value.ValueTarget, 11);
  EXPECT_EQ(Fresh(K::Value).Params.Value.ValueTarget, 11);
  EXPECT_EQ(Fresh(K::Ocp).Params.Value.ValueTarget, 11);
  // SetPgf shares the ValueParams layout yet starts at 0, so the target depends on the kind and
  // not on the layout.
  EXPECT_EQ(Fresh(K::SetPgf).Params.Value.ValueTarget, 0);

  // Fresh starts from zeros, so -1 shows that the function sets both limits explicitly.
  const SetOsciParams osci = Fresh(K::SetOsci).Params.SetOsci;
  EXPECT_EQ(osci.TraceSetLow, -1);
  EXPECT_EQ(osci.TraceSetHigh, -1);

  const WriteValueParams wv = Fresh(K::WriteValue).Params.WriteValue;
  EXPECT_EQ(wv.AsText + wv.LineFeed + wv.ToNotebook, 3);
  EXPECT_EQ(wv.ToBatch + wv.ToAudit + wv.ToAlert, 0);

  EXPECT_EQ(Fresh(K::Repeat).Params.Repeat.RepeatCount, 1);
  EXPECT_EQ(Fresh(K::Repeat).Params.Repeat.RepeatMode, 0);
  EXPECT_DOUBLE_EQ(Fresh(K::TraceBuffer).Params.TraceBuffer.BufScale, 1.0);
  EXPECT_DOUBLE_EQ(Fresh(K::LockIn).Params.LockIn.CmRange, 4e-11);
  EXPECT_DOUBLE_EQ(Fresh(K::Pemvar).Params.Pemvar.Fps, 5.0);
  EXPECT_DOUBLE_EQ(Fresh(K::ThalesEis).Params.ThalesEis.FMin, 0.001);
  EXPECT_EQ(Fresh(K::ThalesEis).Params.ThalesEis.Nws, 1);
  EXPECT_TRUE(IsInvalid(Fresh(K::Wait).Params.Wait.WaitKey));
}

TEST(ProtEventDefaults, DefaultsThatFollowTheConfiguration) {
  // Both globals outlive this test, so their values are kept here and restored at the end. The
  // checks in between are EXPECTs, which do not return early and skip the restoring.
  const bool writeEvents = Settings_Setup.WriteEvents;
  const int32_t programKind = ProgramKind_StimBase;
  for (bool on : {true, false}) {
    Settings_Setup.WriteEvents = on;
    const AcquireParams a = Fresh(K::Acquire).Params.Acquire;
    EXPECT_EQ(a.Write, on ? 1 : 0);
    EXPECT_EQ(a.WriteGiven, 0);
    EXPECT_DOUBLE_EQ(a.MinWait, 0.1);
    EXPECT_EQ(a.RmembGiven + a.Rmemb + a.Wipe, 3);
  }
  for (int32_t kind : {0, 1, 2, 3}) {
    ProgramKind_StimBase = kind;
    const EisParams eis = Fresh(K::Eis).Params.Eis;
    // Only program kind 2 turns TheoStim off; the frequency and skip defaults are the same for all
    // four kinds.
    EXPECT_EQ(eis.TheoStim, kind == 2 ? 0 : 1) << kind;
    EXPECT_DOUBLE_EQ(eis.StartFreq, 25000.0);
    EXPECT_EQ(eis.EisSkip, 2);
  }
  Settings_Setup.WriteEvents = writeEvents;
  ProgramKind_StimBase = programKind;
}

} // namespace
