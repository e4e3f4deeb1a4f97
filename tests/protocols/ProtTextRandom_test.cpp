// Random events of every kind, written as protocol text and read back: the text must come back
// the same after one reading (what the text carries is read back), and a second reading must
// change nothing. Strings get blanks, commas, colons, brackets and quotes where the text can
// carry them, numbers odd sizes and signs. Random pools of such protocols are stored and read
// back whole, and read again after their file was damaged in one place. A failing case prints
// its seed; the environment variables QM_SEED and QM_CASES run other and more cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "OnlineBase.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDecode.h"
#include "ProtEncode.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "WindowSwitch.h"

namespace K = qm::ProtKind;

namespace {

class Randomizer {
 public:
  explicit Randomizer(uint32_t seed) : rng_(seed) {}
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }
  uint8_t Flag() { return uint8_t(Uniform(0, 1)); }

  // A text for a field of capacity N. quotes: quotes may stand inside (followed by a letter,
  // which a strict reading keeps).
  template <std::size_t N> void Text(char (&field)[N], bool quotes, bool canBeEmpty = true) {
    std::memset(field, 0, N);
    const int length = Chance(15) ? int(N) - 1 : Uniform(canBeEmpty ? 0 : 1, int(N) - 1);
    static const char kPlain[] = "abcXYZ019 ,:()-_.+=/\xb5\xbd";
    std::string s;
    while (int(s.size()) < length) {
      if (quotes && Chance(8) && int(s.size()) + 2 <= length) {
        s += '"';
        s += char('a' + Uniform(0, 25));
      } else {
        s += kPlain[Uniform(0, int(sizeof kPlain) - 2)];
      }
    }
    // Quotes come in pairs: a quoted text ends at an odd-numbered inner quote that a
    // separator follows, so a single inner quote cannot be carried.
    if (std::count(s.begin(), s.end(), '"') % 2 != 0) s[s.rfind('"')] = 'q';
    // A text never starts or ends with blanks the reader would pass over.
    while (!s.empty() && s.back() == ' ') s.back() = 'e';
    while (!s.empty() && s.front() == ' ') s.front() = 'b';
    if (!canBeEmpty && s.empty()) s = "x";
    std::memcpy(field, s.data(), s.size());
  }
  // Numbers of every size up to 10^17 (a number written with the exa letter does not read
  // back), zero and small integers.
  double Real() {
    switch (Uniform(0, 5)) {
    case 0: return 0.0;
    case 1: return double(Uniform(-20, 20));
    case 2: return double(Uniform(-999, 999)) * std::pow(10.0, Uniform(-15, 11));
    case 3: return std::ldexp(double(Uniform(1, 1 << 20)), Uniform(-60, 30)) * (Chance(50) ? 1 : -1);
    case 4: return double(Uniform(1, 9999)) / 1000.0;
    default: return std::pow(10.0, Uniform(-18, 14));
    }
  }
  double Positive() { return std::fabs(Real()); }

 private:
  std::mt19937 rng_;
};

class ProtTextRandomTest : public qm::test::ProtocolEventTest {
protected:
  ProtTextRandomTest() : ProtocolEventTest({2, 2, 2, true}) {}

  ProtocolEventRecord* NewNode() {
    auto* e = static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
    EXPECT_NE(e, nullptr);
    return e;
  }
  static std::string Write(ProtocolEventRecord* e) {
    char line[kProtocolLineChars + 2] = "";
    DecodeEvent_ProtDecode(e, 1, e->Level, line, kProtocolLineChars + 1, true);
    return line;
  }
  ProtocolEventRecord* Read(const std::string& text) {
    ProtocolEventRecord* e = NewNode();
    char line[kProtocolLineChars + 2] = "";
    Assign_Strings(line, text.c_str(), int(text.size()));
    int16_t level = 0;
    int32_t start = 0;
    while (line[start] == ' ') ++start;
    EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, e, start, 1, 0, false,
                           level, line, kProtocolLineChars + 1);
    return e;
  }

};

// Fills the event with random values of its kind.
void Randomize(Randomizer& r, ProtocolEventRecord& e) {
  ProtocolEventParams& p = e.Params;
  switch (e.Kind) {
  case K::Replay:
    p.Value.ValueTarget = uint8_t(r.Uniform(1, 5));
    p.Value.ValueSource = uint8_t(r.Uniform(0, 5));
    p.Value.ValueOp = r.Flag();
    p.Value.CopyMode = r.Flag();
    p.Value.Marked = r.Flag();
    break;
  case K::Series:
  case K::Sweep:
    r.Text(p.Series.SeqName, true);
    r.Text(p.Series.SeriesLabel, true);
    r.Text(p.Series.Comment, true);
    p.Series.AvgGiven = r.Flag();
    p.Series.AvgCount = r.Uniform(1, 100);  // the editor's field takes 1 and more
    p.Series.Adjust = r.Flag();
    break;
  case K::Annotation:
  case K::Goto:
  case K::GotoMark:
  case K::Command:
  case K::Serial:
  case K::SweepLabel:
  case K::Chain:
  case K::Launch:
  case K::Export:
    r.Text(p.Text.Text, true);
    r.Text(p.Text.Text2, true);
    p.Text.Flag1 = r.Flag();
    p.Text.Flag2 = r.Flag();
    break;
  case K::Break: p.Break.BreakTarget = uint8_t(r.Uniform(0, 2)); break;
  case K::If:
  case K::Elsif:
    p.If.IfValue = r.Real();
    p.If.IfTolerance = r.Chance(50) ? 0.0 : r.Positive();
    r.Text(p.If.IfText, true);
    p.If.IfOperator = uint8_t(r.Uniform(0, 7));
    p.If.IfLeftSource = uint8_t(r.Uniform(0, 18));
    p.If.IfRightSource = uint8_t(r.Chance(50) ? 5 : r.Uniform(0, 4));
    p.If.IfLeftChannel = uint8_t(r.Uniform(0, 12));
    p.If.IfRightChannel = uint8_t(r.Uniform(0, 12));
    r.Text(p.If.BreakButton, false, false);
    r.Text(p.If.ContinueButton, false, false);
    // The magnitude operators belong to comparisons; a source without one reads them back
    // as the plain ones.
    if ((p.If.IfLeftSource == 5 || p.If.IfLeftSource >= 9) && p.If.IfOperator > 1) p.If.IfOperator = 0;
    break;
  case K::Repeat:
    p.Repeat.RepeatPeriod = r.Positive();
    p.Repeat.RepeatPeriodInc = r.Chance(50) ? 0.0 : r.Real();
    p.Repeat.RepeatCount = r.Uniform(0, 100000);
    p.Repeat.RepeatMode = uint8_t(r.Uniform(0, 2));
    if (r.Chance(20)) std::strcpy(p.Repeat.Owner, r.Chance(50) ? "EIS" : "CV");
    break;
  case K::Wait:
    p.Wait.WaitTime = r.Positive();
    r.Text(p.Wait.AlertText, true);
    p.Wait.WaitMode = uint8_t(r.Uniform(0, 4));
    p.Wait.AnyKey = r.Flag();
    break;
  case K::Value:
    p.Value.Value = r.Real();
    r.Text(p.Value.ValueText, true);
    r.Text(p.Value.CopyTarget, true);
    p.Value.ValueTarget = uint8_t(r.Chance(30) ? r.Uniform(0, 9) : r.Uniform(11, 42));
    p.Value.ValueOp = uint8_t(r.Uniform(0, 29));
    p.Value.ValueSource = uint8_t(r.Uniform(0, 12));
    p.Value.CopyMode = uint8_t(r.Uniform(0, 3));
    break;
  case K::SetDac:
    p.SetDac.DacValue = r.Real();
    r.Text(p.SetDac.DacText, true);
    p.SetDac.DacChannel = uint8_t(r.Uniform(0, 7));
    p.SetDac.DacOp = uint8_t(r.Uniform(0, 27));
    p.SetDac.DacSource = uint8_t(r.Uniform(0, 12));
    p.SetDac.Scaled = r.Flag();
    break;
  case K::WriteValue:
    r.Text(p.WriteValue.WriteItem, true);
    r.Text(p.WriteValue.WriteLabel, true);
    p.WriteValue.AsText = r.Flag();
    p.WriteValue.LineFeed = r.Flag();
    p.WriteValue.ToNotebook = r.Flag();
    p.WriteValue.ToBatch = r.Flag();
    p.WriteValue.ToAudit = r.Flag();
    p.WriteValue.ToAlert = r.Flag();
    break;
  case K::Solutions:
    p.Solutions.IntSolution = r.Uniform(-5, 100000);
    p.Solutions.ExtSolution = r.Uniform(-5, 100000);
    p.Solutions.IntGiven = r.Flag();
    p.Solutions.ExtGiven = r.Flag();
    p.Solutions.SolAmplifier = uint8_t(r.Uniform(0, 7));
    p.Solutions.SolSetGiven = r.Flag();
    r.Text(p.Solutions.SolSetText, true);
    break;
  case K::SolChanger:
    p.SolChanger.SolNumber = uint8_t(r.Uniform(0, 255));
    p.SolChanger.SetMarker = r.Flag();
    r.Text(p.SolChanger.MarkerText, true);
    break;
  case K::File:
    r.Text(p.File.FileLabel, true);
    p.File.NewGroup = r.Flag();
    p.File.NewFile = r.Flag();
    p.File.CloseFile = r.Flag();
    p.File.Store = uint8_t(r.Uniform(0, 2));
    p.File.BreakStore = uint8_t(r.Uniform(0, 2));
    break;
  case K::Analysis:
    r.Text(p.Analysis.MethodName, true);
    p.Analysis.MethodMode = uint8_t(r.Uniform(0, 5));
    p.Analysis.AnalysisWipe = uint8_t(r.Uniform(0, 17));
    p.Analysis.GraphsShow = r.Flag();
    p.Analysis.GraphSet1 = int16_t(r.Uniform(-32768, 32767));
    p.Analysis.GraphSet2 = int16_t(r.Uniform(-32768, 32767));
    break;
  case K::Pemvar:
    p.Pemvar.Exposure = r.Positive();
    p.Pemvar.Fps = r.Positive();
    p.Pemvar.CamAction = uint8_t(r.Uniform(0, 7));
    p.Pemvar.Binning = uint8_t(r.Uniform(0, 255));
    p.Pemvar.SnapFormat = uint8_t(r.Uniform(0, 255));
    p.Pemvar.BinningGiven = r.Flag();
    p.Pemvar.ExposureGiven = r.Flag();
    p.Pemvar.FpsGiven = r.Flag();
    p.Pemvar.FormatGiven = r.Flag();
    r.Text(p.Pemvar.CamFile, true);
    break;
  case K::Photometry:
    p.Photometry.Rest = r.Real();
    p.Photometry.Wavelength = r.Real();
    p.Photometry.Speed = r.Uniform(-1000, 1000000);
    p.Photometry.RestGiven = r.Flag();
    p.Photometry.WavelengthGiven = r.Flag();
    p.Photometry.SetRest = r.Flag();
    p.Photometry.SpeedGiven = r.Flag();
    p.Photometry.ShutterOpen = r.Flag();
    p.Photometry.ShutterClose = r.Flag();
    break;
  case K::TraceBuffer:
    p.TraceBuffer.BufScale = r.Real();
    p.TraceBuffer.BufOffset = r.Real();
    r.Text(p.TraceBuffer.BufEquation, true);
    p.TraceBuffer.BufSource = uint8_t(r.Uniform(0, 35));
    p.TraceBuffer.BufIndex = uint8_t(r.Uniform(0, 3));
    p.TraceBuffer.BufOperation = uint8_t(r.Uniform(0, 4));
    p.TraceBuffer.BufReplace = uint8_t(r.Uniform(0, 32));
    p.TraceBuffer.BufScaling = uint8_t(r.Uniform(0, 2));
    p.TraceBuffer.BufScaleBottom = r.Flag();
    p.TraceBuffer.BufClear = r.Flag();
    p.TraceBuffer.BufOsci = r.Flag();
    p.TraceBuffer.BufAnalysis = r.Flag();
    break;
  case K::SetOneDig:
  case K::SetAllDig:
    p.Digital.DigWord = int16_t(r.Uniform(-32768, 32767));
    p.Digital.DigBit = uint8_t(r.Uniform(0, 255));
    p.Digital.DigHigh = r.Flag();
    break;
  case K::SetPgf:
    p.Value.Value = r.Real();
    p.Value.ValueTarget = uint8_t(r.Uniform(0, 9));
    p.Value.ValueOp = uint8_t(r.Uniform(0, 9));
    p.Value.ValueSource = uint8_t(r.Uniform(0, 31));
    break;
  case K::Acquire:
    p.Acquire.MinWait = r.Positive();
    p.Acquire.MinWaitGiven = r.Flag();
    p.Acquire.RmembGiven = r.Flag();
    p.Acquire.Rmemb = r.Flag();
    p.Acquire.WriteGiven = r.Flag();
    p.Acquire.Write = r.Flag();
    p.Acquire.WipeGiven = r.Flag();
    p.Acquire.Wipe = r.Flag();
    break;
  case K::Amplifier:
    p.Amplifier.Holding = r.Real();
    p.Amplifier.CFast = r.Flag();
    p.Amplifier.CSlow = r.Flag();
    p.Amplifier.Leak = p.Amplifier.CSlow != 0 ? r.Flag() : 0;
    p.Amplifier.HoldingGiven = r.Flag();
    p.Amplifier.ModeGiven = r.Flag();
    // The mode decides the holding's unit, so it is written whenever the holding is.
    p.Amplifier.Mode = p.Amplifier.ModeGiven != 0 ? uint8_t(r.Uniform(0, 4)) : 0;
    p.Amplifier.AmplSelect = uint8_t(r.Uniform(0, 2));
    p.Amplifier.AmplNumber = p.Amplifier.AmplSelect == 1 ? uint8_t(r.Uniform(0, 1)) : 0;
    p.Amplifier.ProbeSelect = uint8_t(r.Uniform(0, 3));
    p.Amplifier.ProbeNumber = p.Amplifier.ProbeSelect == 1 || p.Amplifier.ProbeSelect == 2 ? uint8_t(r.Uniform(0, 1)) : 0;
    p.Amplifier.AutoFilter = uint8_t(r.Uniform(0, 2));
    p.Amplifier.Tune = r.Flag();
    break;
  case K::DigFilter:
    for (int k = 0; k < 36; ++k) {
      p.DigFilter.FilterGiven[k] = uint8_t(r.Chance(20));
      p.DigFilter.FilterValue[k] = float(r.Positive());
    }
    break;
  case K::SetOsci:
    p.SetOsci.TraceSetLow = int16_t(r.Uniform(-32768, 32767));
    p.SetOsci.TraceSetHigh = int16_t(r.Uniform(-32768, 32767));
    p.SetOsci.TraceSetShow = r.Flag();
    p.SetOsci.WipeOsci = r.Flag();
    p.SetOsci.WipeAnalysis = r.Flag();
    p.SetOsci.Timer = r.Flag();
    p.SetOsci.Sweeps = uint8_t(r.Uniform(0, 2));
    p.SetOsci.Series = uint8_t(r.Uniform(0, 2));
    p.SetOsci.Zero = uint8_t(r.Uniform(0, 2));
    p.SetOsci.LeakSub = uint8_t(r.Uniform(0, 2));
    p.SetOsci.LeakShow = uint8_t(r.Uniform(0, 2));
    p.SetOsci.Info = uint8_t(r.Uniform(0, 2));
    break;
  case K::LockIn:
    p.LockIn.CmRange = r.Real();
    p.LockIn.GmRange = r.Real();
    p.LockIn.GsRange = r.Real();
    p.LockIn.CmGiven = r.Flag();
    p.LockIn.GmGiven = r.Flag();
    p.LockIn.GsGiven = r.Flag();
    p.LockIn.LockInWrite = uint8_t(r.Uniform(0, 2));
    break;
  case K::Switch: p.Switch.TargetWindow = uint8_t(r.Uniform(0, 3)); break;
  case K::Korrim:
    for (int k = 0; k < 5; ++k) {
      // Metres are written without a prefix letter, so values of 1 m and more would read
      // back as millimetres: positions are below a metre.
      p.Korrim.KorrimValue[k] = r.Real();
      if (std::fabs(p.Korrim.KorrimValue[k]) >= 1.0) p.Korrim.KorrimValue[k] = 0.0;
      p.Korrim.KorrimGiven[k] = r.Flag();
    }
    p.Korrim.KorrimRel = r.Flag();
    p.Korrim.KorrimMode = uint8_t(r.Uniform(0, 15));
    p.Korrim.KorrimBack = p.Korrim.KorrimMode >= 10 && p.Korrim.KorrimMode <= 13 ? 1 : r.Flag();
    break;
  case K::SqrVoltamm: {
    SqrVoltammParams& v = p.SqrVoltamm;
    for (double* d : {&v.SwvFrom, &v.SwvTo, &v.SwvRate, &v.SwvAmpl, &v.SwvTau, &v.Peak1Low,
                      &v.Peak1High, &v.Peak2Low, &v.Peak2High})
      *d = r.Real();
    v.SwvLeft = r.Uniform(0, 100) / 100.0;
    v.SwvRight = r.Uniform(0, 100) / 100.0;
    v.SwvCycles = r.Uniform(1, 20);
    for (uint8_t* f : {&v.SwvKeep, &v.IMon, &v.EMon, &v.ISub, &v.IForw, &v.IRev, &v.IDiff,
                       &v.EMean, &v.SwvRel, &v.SwvAlt})
      *f = r.Flag();
    v.PeakMode = uint8_t(r.Uniform(0, 3));
    break;
  }
  case K::Cv: {
    CvParams& v = p.Cv;
    for (double* d : {&v.CvStart, &v.CvRate, &v.CvRev1, &v.CvRev2, &v.CvRateInc, &v.CvRevInc1,
                      &v.CvRevInc2, &v.AMin, &v.AMax, &v.CMin, &v.CMax, &v.CvDur})
      *d = r.Real();
    v.CvCycles = r.Uniform(1, 20);
    for (uint8_t* f : {&v.UseEInit, &v.CvKeep, &v.CvRange, &v.EndCycle, &v.BCursors}) *f = r.Flag();
    break;
  }
  case K::Eis: {
    EisParams& v = p.Eis;
    v.StartFreq = r.Positive();
    v.EndFreq = r.Positive();
    v.SineAmpl = r.Positive();
    v.FreqPerDec = r.Uniform(1, 100);
    v.EisCycles = r.Uniform(1, 100);
    v.EisSkip = r.Uniform(0, 10);
    for (uint8_t* f : {&v.TheoStim, &v.EisRange, &v.Calib, &v.Table}) *f = r.Flag();
    break;
  }
  case K::ThalesEis: {
    ThalesEisParams& v = p.ThalesEis;
    v.ThSet = r.Flag();
    v.FMin = r.Positive();
    v.FMax = r.Positive();
    v.FStart = r.Positive();
    v.ThAmpl = r.Positive();
    v.Steps = r.Uniform(1, 100);
    v.Nwl = r.Uniform(1, 100);
    v.Nws = r.Uniform(1, 100);
    v.DirDown = r.Flag();
    break;
  }
  case K::Thales:
    p.Thales.Connect = r.Flag();
    p.Thales.Disconnect = r.Flag();
    r.Text(p.Thales.ThCommand, true);
    break;
  case K::Ocp:
    p.Value.Value = r.Positive();
    p.Value.ValueOp = r.Flag();
    break;
  default:
    break;
  }
}

TEST_F(ProtTextRandomTest, RandomEventsReadBackTheirText) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 20261214;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 3000;
  Randomizer r(kSeed);
  int failures = 0;
  for (int i = 0; i < kCases && failures < 10; ++i) {
    ProtocolEventRecord* e = NewNode();
    const auto kind = ProtocolEventKind(r.Uniform(0, 49));
    ASSERT_TRUE(FillDefaultEvent_ProtProcs(e, kind, 0));
    Randomize(r, *e);
    e->Delay = r.Chance(50) ? 0.0 : r.Positive();
    // A wait takes the delay into its time; a wait that has no time drops it.
    if (kind == K::Wait) e->Delay = 0.0;
    e->SwitchedOff = r.Chance(10);
    const std::string t1 = Write(e);
    EXPECT_LE(t1.size(), size_t(kProtocolLineChars)) << t1;
    ProtocolEventRecord* e2 = Read(t1);
    const std::string t2 = Write(e2);
    ProtocolEventRecord* e3 = Read(t2);
    const std::string t3 = Write(e3);
    if (t2 != t1 || t3 != t2 || std::memcmp(&e2->Params, &e3->Params, EventBufSize) != 0) {
      ++failures;
      ADD_FAILURE() << "seed " << kSeed << ", case " << i << " kind " << int(kind) << "\n t1 " << t1 << "\n t2 " << t2
                    << "\n t3 " << t3;
    }
  }
}

}  // namespace

namespace {

// Kinds a random protocol holds besides its blocks.
const ProtocolEventKind kPlainKinds[] = {
    K::Empty,      K::Acquire,   K::Series,     K::Amplifier,  K::Annotation, K::Beep,
    K::ClearKey,   K::DigFilter, K::SetOsci,    K::File,       K::Goto,       K::GotoMark,
    K::LockIn,     K::Command,   K::Analysis,   K::SetPgf,     K::Photometry, K::Pemvar,
    K::Serial,     K::SetDac,    K::SetOneDig,  K::SetAllDig,  K::Solutions,  K::SweepLabel,
    K::Value,      K::Switch,    K::TestVavar,  K::Wait,       K::WriteValue, K::TraceBuffer,
    K::Chain,      K::Replay,    K::Korrim,     K::Launch,     K::Export,     K::SqrVoltamm,
    K::Ocp,        K::Cv,        K::Eis,        K::ThalesEis,  K::Thales,     K::SolChanger};

class ProtPoolTextRandomTest : public ProtTextRandomTest {
 protected:
  void TearDown() override {
    for (TreePtr& t : trees_) Shutdown_Tree(t);
    ProtTextRandomTest::TearDown();
  }
  TreePtr NewTree() {
    const std::string name = "ProtRandom" + std::to_string(trees_.size()) + ".OR";
    TreePtr tree = Define_Tree(name.c_str(), int(name.size()) - 1, 3, RamSizes_ProtTree, 3,
                               FileSizes_ProtFile, 3, FileToRam_ProtFile, RamToFile_ProtFile,
                               RecordInit_ProtFile);
    trees_.push_back(tree);
    return tree;
  }
  ProtocolRootRecord* Load(const std::string& path, bool& ok) {
    TreePtr tree = NewTree();
    ProtocolRootRecord* root = nullptr;
    ok = Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root);
    return root;
  }
  bool Save(const std::string& path, ProtocolRootRecord* root) {
    return Save_ProtASCII(path.c_str(), int(path.size()) - 1, root);
  }

  // Appends a random block of events at the level to the current protocol.
  void AddBlock(Randomizer& r, int16_t level, int depth) {
    const int length = r.Uniform(0, depth == 0 ? 8 : 4);
    for (int i = 0; i < length; ++i) {
      const int pick = r.Uniform(0, 9);
      if (pick == 0 && depth < 3) {
        AddEvent(r, K::Repeat, level);
        AddBlock(r, int16_t(level + 1), depth + 1);
        AddEvent(r, K::EndRepeat, int16_t(level + 1));
      } else if (pick == 1 && depth < 3) {
        AddEvent(r, K::If, level);
        AddBlock(r, int16_t(level + 1), depth + 1);
        for (int k = r.Uniform(0, 2); k > 0; --k) {
          AddEvent(r, K::Elsif, int16_t(level + 1));
          AddBlock(r, int16_t(level + 1), depth + 1);
        }
        if (r.Chance(50)) {
          AddEvent(r, K::Else, int16_t(level + 1));
          AddBlock(r, int16_t(level + 1), depth + 1);
        }
        AddEvent(r, K::EndIf, int16_t(level + 1));
      } else {
        AddEvent(r, kPlainKinds[r.Uniform(0, int(std::size(kPlainKinds)) - 1)], level);
      }
    }
  }
  void AddEvent(Randomizer& r, ProtocolEventKind kind, int16_t level) {
    auto* e = static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
    ASSERT_TRUE(FillDefaultEvent_ProtProcs(e, kind, level));
    Randomize(r, *e);
    // A comment stands outside the blocks and never runs.
    if (kind == K::Annotation) {
      e->Level = 0;
      e->SwitchedOff = true;
      return;
    }
    if (kind != K::Wait && kind != K::EndIf && kind != K::EndRepeat && r.Chance(30))
      e->Delay = r.Positive();
    e->SwitchedOff = r.Chance(10);
  }

  // What a protocol holds, event by event, in words.
  static std::string Show(void* protocol) {
    std::ostringstream out;
    const auto* p = static_cast<const ProtocolRecord*>(protocol);
    out << "PROTOCOL \"" << p->Name << "\" at " << p->Position << "\n";
    for (int32_t i = 1; i <= Entries_Tree(protocol); ++i) {
      auto* e = static_cast<ProtocolEventRecord*>(Get_Tree(protocol, i));
      out << Write(e) << "  [level " << e->Level << "]\n";
    }
    return out.str();
  }

  qm::test::TempDir dir_;
  std::vector<TreePtr> trees_;
};

// A pool of random protocols is stored and read back: the names, positions, events, their
// levels and what they hold come back, and storing what was read gives the same file.
TEST_F(ProtPoolTextRandomTest, RandomPoolsReadBackWhatWasStored) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 1412;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 60;
  Randomizer r(kSeed);
  for (int c = 0; c < kCases; ++c) {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    const int protocols = r.Uniform(1, 5);
    for (int i = 0; i < protocols; ++i) {
      ASSERT_TRUE(AllocateProtocol_ProtProcs());
      char text[31] = "";
      r.Text(text, true, false);
      const std::string name = char('A' + i) + std::string(text);  // unique
      Assign_Strings(Protocol_ProtBase->Name, name.c_str(), int(name.size()));
      Protocol_ProtBase->Position = r.Chance(50) ? r.Uniform(1, 30) : 0;
      AddBlock(r, 0, 0);
    }
    const std::string first = dir_.file("first.pro");
    if (!Save(first, ProtocolRoot_ProtBase)) continue;  // a line too long: nothing stored
    bool ok = false;
    ProtocolRootRecord* read = Load(first, ok);
    ASSERT_TRUE(ok) << "case " << c << " " << (qm::AlertsShown().empty() ? "" : qm::AlertsShown().back()) << "\n" << qm::test::ReadFileBytes(first);
    ASSERT_EQ(Entries_Tree(read), Entries_Tree(ProtocolRoot_ProtBase)) << "case " << c;
    for (int32_t i = 1; i <= Entries_Tree(read); ++i) {
      void* a = Get_Tree(ProtocolRoot_ProtBase, i);
      void* b = Get_Tree(read, i);
      ASSERT_EQ(Show(b), Show(a)) << "case " << c << " protocol " << i;
    }
    const std::string second = dir_.file("second.pro");
    ASSERT_TRUE(Save(second, read));
    ASSERT_EQ(qm::test::ReadFileBytes(second), qm::test::ReadFileBytes(first)) << "case " << c;
  }
}

// A stored pool whose file is then damaged in one place (a line cut, a character lost or
// put in, a line far too long, the end gone) reads without harm: a refusal says why, and
// every protocol that lies wholly before the damage comes back as it was stored.
TEST_F(ProtPoolTextRandomTest, DamagedFilesKeepWhatLiesBeforeTheDamage) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 2026;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 150;
  Randomizer r(kSeed);
  const std::string path = dir_.file("damaged.pro");
  for (int c = 0; c < kCases; ++c) {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    const int protocols = r.Uniform(1, 4);
    for (int i = 0; i < protocols; ++i) {
      ASSERT_TRUE(AllocateProtocol_ProtProcs());
      const std::string name = "P" + std::to_string(i);
      Assign_Strings(Protocol_ProtBase->Name, name.c_str(), int(name.size()));
      AddBlock(r, 0, 0);
    }
    if (!Save(path, ProtocolRoot_ProtBase)) continue;
    std::string text = qm::test::ReadFileBytes(path);
    // The lines, each with its end.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at + 1));
      at = end + 1;
    }
    const int damaged = r.Uniform(0, int(lines.size()) - 1);
    std::string& line = lines[size_t(damaged)];
    static const char kInserted[] = {'"', '(', ')', ':', ',', '\0', '\r', '#', ';', ' '};
    const size_t at = size_t(r.Uniform(0, int(line.size()) - 1));
    switch (r.Uniform(0, 4)) {
    case 0: line = line.substr(0, at) + "\n"; break;
    case 1: if (line.size() > 1) line.erase(at < line.size() - 1 ? at : 0, 1); break;
    case 2: line.insert(at, 1, kInserted[r.Uniform(0, int(sizeof kInserted) - 1)]); break;
    case 3: line.insert(at, std::string(size_t(r.Uniform(250, 400)), 'x')); break;
    default: line = line.substr(0, at); break;  // the file ends inside this line
    }
    std::string damagedText;
    for (int i = 0; i < int(lines.size()) && (i <= damaged || (!line.empty() && line.back() == '\n')); ++i)
      damagedText += lines[size_t(i)];
    qm::test::WriteFileBytes(path, damagedText);
    qm::ResetAlertScript();
    bool ok = false;
    ProtocolRootRecord* read = Load(path, ok);
    if (!ok) {
      EXPECT_FALSE(qm::AlertsShown().empty()) << "case " << c << ": refused without a word";
    }
    if (read == nullptr) {
      EXPECT_EQ(damaged, 0) << "case " << c;
      continue;
    }
    // The line number of each protocol's header and the number of lines it spans.
    int line0 = 1;  // the first line of the file
    for (int32_t i = 1; i <= Entries_Tree(ProtocolRoot_ProtBase); ++i) {
      void* stored = Get_Tree(ProtocolRoot_ProtBase, i);
      const int first = line0 + 1;  // the empty line before the header
      const int last = first + 1 + Entries_Tree(stored);
      line0 = last;
      // The damage must also spare the empty line and the header after the protocol: a
      // header that is no longer one makes its lines events of the protocol before it.
      if (last + 3 > damaged + 1) break;  // lines are counted from 1, damaged from 0
      ASSERT_GE(Entries_Tree(read), i) << "case " << c << ": protocol " << i << " lost";
      EXPECT_EQ(Show(Get_Tree(read, i)), Show(stored)) << "case " << c << ", damage in line " << damaged + 1;
    }
  }
}

}  // namespace
