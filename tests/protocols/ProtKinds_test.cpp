// The parameter texts of the acquisition, data and display, device, value, digital, command,
// solution and electrochemical method kinds: every kind written and read back, and the places
// where writing and reading differ on purpose.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "OnlineBase.h"
#include "ProtBase.h"
#include "ProtDecode.h"
#include "ProtEncode.h"
#include "ProtProcs.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "WindowSwitch.h"

namespace K = qm::ProtKind;

namespace {

// The array reference keeps the field's declared size in its type, where a plain char pointer
// would lose it. The length passed on is that of the text, so an empty string empties the field.
template <std::size_t N> void Set(char (&field)[N], const std::string& text) {
  Assign_Strings(field, text.c_str(), int(text.size()));
}

// The helpers come in pairs. Read and ReadParams turn text into an event, Write, Params and
// ListParams turn an event into text. Events made here are added to the one protocol of the
// fixture and stay in it, so positions in the tree count the reads made before.
class ProtKindsTest : public qm::test::ProtocolEventTest {
protected:
  ProtKindsTest() : ProtocolEventTest({1, 0, 1, false}) {}

  // Reads the line into a new event at the end of the protocol.
  ProtocolEventRecord* Read(const std::string& text, bool* ok = nullptr, bool newer = false) {
    // The event is created before its line is read, so it exists and is returned even when the
    // reader refuses the text. Callers that care about a refusal must pass ok.
    auto* event =
        static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
    EXPECT_NE(event, nullptr);
    // The line is copied into the fixture's own buffer, which the next Read overwrites.
    Assign_Strings(line_, text.c_str(), int(text.size()));
    int16_t level = 0;
    const bool result = EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, event, 0,
                                               1, 0, newer, level, line_, 255);
    if (ok != nullptr) *ok = result;
    return event;
  }
  // A new event of the kind with the editor's defaults.
  ProtocolEventRecord* New(ProtocolEventKind kind) {
    // The event first goes through the reader as an Empty line with no delay and then gets the
    // defaults of the wanted kind. The zero delay matters, because Params looks for it in the
    // written line.
    ProtocolEventRecord* e = Read("Empty (0s)");
    EXPECT_TRUE(FillDefaultEvent_ProtProcs(e, kind, 0));
    return e;
  }
  static std::string Write(ProtocolEventRecord* event, bool fileForm = true) {
    // The limit of 255 leaves room for the terminator. With fileForm false the event gives the
    // shorter line of the editor's list.
    char line[256] = "";
    EXPECT_TRUE(DecodeEvent_ProtDecode(event, 1, 0, line, 255, fileForm));
    return line;
  }
  // The parameter text of a file line (the delay is zero).
  static std::string Params(ProtocolEventRecord* event) {
    const std::string line = Write(event);
    // The frame is the written zero delay, nine characters long, hence the + 9. An event with
    // another delay has no such frame: the expectation fails and the whole line is returned, so
    // that the message shows it.
    const size_t frame = line.find("( 0.000s)");
    EXPECT_NE(frame, std::string::npos) << line;
    return frame == std::string::npos ? line : line.substr(frame + 9);
  }
  // The parameter text of the editor's list line.
  static std::string ListParams(ProtocolEventRecord* event) {
    const std::string line = Write(event, false);
    // The list line is cut behind the keyword because that form is not searched for a frame. The
    // text after it need not start with a colon: a window switch gives " to Notebook".
    const std::string keyword = event->KindName;
    const size_t at = line.find(keyword);
    return at == std::string::npos ? line : line.substr(at + keyword.size());
  }
  // Reads the kind's parameter text (as Params gives it) into a new event.
  ProtocolEventRecord* ReadParams(ProtocolEventKind kind, const std::string& params,
                                  bool* ok = nullptr, bool newer = false) {
    // Puts the keyword and a zero delay in front, so ReadParams(K::SetOneDig, ": Dig-3 low") reads
    // a complete line. The text must bring its own colon.
    return Read(std::string(qm::ProtKindKeyword(kind)) + " (0s)" + params, ok, newer);
  }
  static std::vector<std::string> Console() { return qm::console_record::Lines(); }

  char line_[256] = "";
};

// Every kind's default and edited records: the file text, and the record read back from it.
// A case's "unwritten" step clears in a copy of the record what the text does not carry (a
// CV's start and its Keep when the cycles start at the initial potential); everything else
// reads back.
struct RoundTrip {
  std::string name;
  ProtocolEventKind kind;
  // Applied to a record that already holds the kind's defaults, so a case names just what differs
  // from them.
  std::function<void(ProtocolEventParams&)> edit;
  std::string written;  // the parameter text of the file form
  std::function<void(ProtocolEventParams&)> unwritten;
};

// Each case goes record, text, record. The text must match exactly, and the record read back must
// match byte for byte, which also catches fields that are written but not read or the other way
// round.
TEST_F(ProtKindsTest, EveryKindReadsBackWhatItWrites) {
  // The second amplifier, the second probe position and the amplifier of a solution are written or
  // accepted just when the setup has them. With one probe, for example, the probe item is not
  // taken back.
  Settings_Setup.AmplBoards = 2;
  Settings_Setup.Probes = 2;
  Settings_Setup.ShowSol = 2;
  State_StimBase.HasZorv = true;
  ChangeItemText_WindowSwitch(0, "Oscilloscope");
  // A switch event stores the number of its target but writes the name, so the targets need names
  // before the cases run. Target 3 is used by the Switch case below.
  ChangeItemText_WindowSwitch(3, "Protocol Editor");
  const auto none = [](ProtocolEventParams&) {};
  const std::vector<RoundTrip> cases = {
      // acquisition
      {"Series default", K::Series, none, ": \"\",\"\",\"\"", none},
      {"Series", K::Series,
       [](ProtocolEventParams& p) {
         // The count is written because AvgGiven is set; with the flag off the 5 would be left out
         // and the default would come back.
         p.Series.AvgGiven = 1;
         p.Series.AvgCount = 5;
         p.Series.Adjust = 1;
         Set(p.Series.SeqName, "IV");
       },
       ": avg=5,adjust,\"IV\",\"\",\"\"", none},
      {"Sweep with keys, label and comment", K::Sweep,
       [](ProtocolEventParams& p) {
         Set(p.Series.SeqName, "Ramp 2");
         Set(p.Series.BreakKeys, "F1,x");
         // The comparison covers the whole record, not just its texts, so the part derived from
         // the key names has to be brought in line with them here.
         BreakKeyNameToKeys_ProtProcs(p.Series);
         Set(p.Series.SeriesLabel, "cell");
         // Quotes and commas inside a text are written as they are, without an escape. The reader
         // must therefore not end the comment at the first quote or comma it meets.
         Set(p.Series.Comment, "bath \"B\", 22 C");
       },
       ": \"Ramp 2\",BreakKeys=\"F1,x\",\"cell\",\"bath \"B\", 22 C\"", none},
      {"Acquire default", K::Acquire, none, ": Rmemb=ON, ", none},
      {"Acquire", K::Acquire,
       [](ProtocolEventParams& p) {
         p.Acquire.Rmemb = 0;
         p.Acquire.WriteGiven = p.Acquire.Write = 1;
         p.Acquire.WipeGiven = 1;
         // The flag and the value are separate: WipeGiven puts the item into the line, and the
         // value 0 makes it OFF and not absent.
         p.Acquire.Wipe = 0;
         p.Acquire.MinWaitGiven = 1;
         p.Acquire.MinWait = 0.2;
       },
       ": Rmemb=OFF, Write=ON, Wipe=OFF, MinWait= 200.0ms, ", none},
      {"SweepLabel default", K::SweepLabel, none, ": UNDEFINED", none},
      {"SweepLabel", K::SweepLabel,
       [](ProtocolEventParams& p) {
         Set(p.Text.Text, "cell \"1\"");
         p.Text.Flag1 = 1;
       },
       ": selected \"cell \"1\"\"", none},
      {"TestVavar", K::TestVavar, none, "", none},
      {"SetPgf default", K::SetPgf, none, ": PgfParam-1 =  0.0000", none},
      {"SetPgf number", K::SetPgf,
       [](ProtocolEventParams& p) {
         // Targets count from 0 in the record and from 1 in the text, so 2 becomes PgfParam-3.
         // Operation 3 is a multiplication by the constant in Value.
         p.Value.ValueTarget = 2;
         p.Value.ValueOp = 3;
         p.Value.Value = 2.0;
       },
       ": PgfParam-3 MUL  2.0000", none},
      {"SetPgf user value", K::SetPgf,
       [](ProtocolEventParams& p) {
         p.Value.ValueTarget = 9;
         // MUL again, but with code 8 the factor is a user value and not a constant. Its index
         // also counts from 0: 3 is written Value-4.
         p.Value.ValueOp = 8;
         p.Value.ValueSource = 3;
       },
       ": PgfParam-10 MUL Value-4", none},
      // data and display
      {"Analysis default", K::Analysis, none,
       ": Keep, Graph(N)=0000000000000000,0000000000000000", none},
      {"Analysis", K::Analysis,
       [](ProtocolEventParams& p) {
         p.Analysis.MethodMode = 1;
         Set(p.Analysis.MethodName, "IV fit");
         // 1 means all graphs, and above that the number is one higher than the graph: 3 is
         // written Wipe-2.
         p.Analysis.AnalysisWipe = 3;
         p.Analysis.GraphsShow = 1;
         // The sets are written as 16 binary digits with the highest bit first. 5 ends in 101, and
         // 0x8001 has a 1 at either end; the cast is needed because the field is signed.
         p.Analysis.GraphSet1 = 5;
         p.Analysis.GraphSet2 = int16_t(0x8001);
       },
       ": \"IV fit\", Wipe-2, Graph(Y)=0000000000000101,1000000000000001", none},
      {"Analysis wiping all graphs", K::Analysis,
       [](ProtocolEventParams& p) {
         p.Analysis.MethodMode = 3;
         p.Analysis.AnalysisWipe = 1;
         p.Analysis.GraphsShow = 1;
         p.Analysis.GraphSet1 = 6;
         p.Analysis.GraphSet2 = 1;
       },
       ": Auto, Wipe All, Graph(Y)=0000000000000110,0000000000000001", none},
      {"SetOsci default", K::SetOsci, none, ": Tr(N)=" + std::string(32, '1'), none},
      {"SetOsci", K::SetOsci,
       [](ProtocolEventParams& p) {
         SetOsciParams& o = p.SetOsci;
         o.WipeOsci = o.WipeAnalysis = o.Timer = 1;
         // These switches have three states: 1 is written as ON, 2 as OFF, and the default is left
         // out of the line.
         o.Series = 1;
         o.Sweeps = 2;
         o.Zero = 1;
         o.LeakSub = 2;
         o.LeakShow = 1;
         o.Info = 2;
         o.TraceSetShow = 1;
         // The two halves form one set of 32 digits, high half first. 0x8000 gives the leading 1
         // and 6 the final 110, with 28 zeros between them.
         o.TraceSetLow = 6;
         o.TraceSetHigh = int16_t(0x8000);
       },
       ": Wipe, Timer, SeriesON, SweepsOFF, ZeroON, LeakNoSub, LeakON, InfoOFF, Tr(Y)=1" +
           std::string(28, '0') + "110",
       none},
      {"TraceBuffer default", K::TraceBuffer, none, ": Buffer-1", none},
      {"TraceBuffer scaled", K::TraceBuffer,
       [](ProtocolEventParams& p) {
         TraceBufferParams& b = p.TraceBuffer;
         // Source numbers run through several groups: 33 is written SBuffer-2, while the next
         // case's 4 is Trace-5. The target index 1 is Buffer-2.
         b.BufSource = 33;
         b.BufOperation = 2;
         b.BufIndex = 1;
         b.BufClear = 1;
         b.BufScaling = 1;
         b.BufScaleBottom = 1;
         b.BufScale = 2.0;
         b.BufOffset = -0.5;
         b.BufReplace = 3;
         b.BufOsci = b.BufAnalysis = 1;
       },
       ": SBuffer-2 subtract from Buffer-2, clear, scale(B)= 2.0000,-500.00m, Replace-3, Osci, "
       "Analysis",
       none},
      {"TraceBuffer equation", K::TraceBuffer,
       [](ProtocolEventParams& p) {
         // With scaling 2 the equation takes the place of scale and offset in the line. Its text
         // has a comma and quotes, which must not end it early.
         p.TraceBuffer.BufSource = 4;
         p.TraceBuffer.BufOperation = 3;
         p.TraceBuffer.BufScaling = 2;
         Set(p.TraceBuffer.BufEquation, "y*2, then \"x\"");
       },
       ": Trace-5 accumulate in Buffer-1, equation=\"y*2, then \"x\"\"", none},
      {"Replay default", K::Replay, none, ": Select Last ", none},
      {"Replay", K::Replay,
       [](ProtocolEventParams& p) {
         // Replay uses the value record with other meanings: ValueTarget and ValueSource pick what
         // is replayed, and ValueOp and CopyMode carry the two wipe switches.
         p.Value.ValueTarget = 3;
         p.Value.ValueSource = 5;
         p.Value.Marked = p.Value.ValueOp = p.Value.CopyMode = 1;
       },
       ": Replay Next Series, Marked, WipeOsci, WipeAnalysis", none},
      {"File default", K::File, none, "", none},
      {"File", K::File,
       [](ProtocolEventParams& p) {
         FileParams& f = p.File;
         f.Store = 1;
         // As with the other three-state switches, 2 writes the item with its negation, here
         // No_BreakStore.
         f.BreakStore = 2;
         f.CloseFile = f.NewFile = f.FileStatus = f.UpdateFile = 1;
         f.NewExperiment = f.NewGroup = 1;
         Set(f.FileLabel, "Cell A");
       },
       ": Store, No_BreakStore, Close, NewFile, Status, Update, NewExperiment, NewGroup, "
       "\"Cell A\" ",
       none},
      {"Export default", K::Export, none, ": \"\", \"\"", none},
      {"Export", K::Export,
       [](ProtocolEventParams& p) {
         Set(p.Text.Text, "run 1.asc");
         Set(p.Text.Text2, "Series");
         p.Text.Flag1 = p.Text.Flag2 = 1;
       },
       ": \"run 1.asc\", \"Series\", full, overwrite", none},
      // amplifier, filter, lock-in
      {"Amplifier default", K::Amplifier, none, ": ", none},
      {"Amplifier", K::Amplifier,
       [](ProtocolEventParams& p) {
         AmplifierParams& a = p.Amplifier;
         a.Tune = 1;
         a.AmplSelect = 1;
         a.AmplNumber = 1;
         // Leak has no item of its own here; together with CSlow it turns C-slow into C-slow/leak.
         a.CFast = a.CSlow = a.Leak = 1;
         a.HoldingGiven = 1;
         a.Holding = -0.07;
         a.ModeGiven = 1;
         a.Mode = 3;
         // The same position number is written Position with 2 and Probe with 1 in this field.
         a.ProbeSelect = 2;
         a.ProbeNumber = 1;
         a.AutoFilter = 2;
       },
       ": Tune, Ampl-2, C-fast, C-slow/leak, Vh= -70.000mV, WholeCell, Position-2, "
       "AutoFilter=Off",
       none},
      {"DigFilter default", K::DigFilter, none, ": ", none},
      {"DigFilter", K::DigFilter,
       [](ProtocolEventParams& p) {
         p.DigFilter.FilterGiven[0] = p.DigFilter.FilterGiven[1] = 1;
         // The slots behind the first 32 have names of their own: index 32 is written B1, while
         // indexes 0 and 1 are the plain numbers 1 and 2.
         p.DigFilter.FilterGiven[32] = 1;
         p.DigFilter.FilterValue[0] = 1000.0f;
         p.DigFilter.FilterValue[1] = 2500.0f;
         p.DigFilter.FilterValue[32] = 300.0f;
       },
       ": 1: 1.0000k,2: 2.5000k,B1: 300.00", none},
      {"LockIn default", K::LockIn, none, ": ", none},
      {"LockIn", K::LockIn,
       [](ProtocolEventParams& p) {
         p.LockIn.CmGiven = p.LockIn.GsGiven = 1;
         p.LockIn.CmRange = 2.0;
         p.LockIn.GsRange = 3.0;
         p.LockIn.LockInWrite = 2;
       },
       ": CM-range= 2.0000, GS-range= 3.0000, WriteOFF", none},
      // values
      {"Value default", K::Value, none, ": Value-1 =  0.0000", none},
      {"Value analysis copied", K::Value,
       [](ProtocolEventParams& p) {
         // User parameters come first in the target numbering, from 0 for User-1 to 9 for User-10.
         p.Value.ValueTarget = 9;
         p.Value.ValueOp = 23;
         p.Value.ValueSource = 1;
         p.Value.CopyMode = 1;
         Set(p.Value.CopyTarget, "Ctrl.Comment");
       },
       ": User-10 INC  Analysis-2, copy to \"Ctrl.Comment\"", none},
      {"Value equation", K::Value,
       [](ProtocolEventParams& p) {
         // 13 is Value-3, as 12 is Value-2: the values follow the user parameters in the same
         // numbering.
         p.Value.ValueTarget = 13;
         p.Value.ValueOp = 27;
         Set(p.Value.ValueText, "Value-1*2");
         // A copy mode without a target is written with UNDEFINED, which reads back as an empty
         // target and keeps the mode.
         p.Value.CopyMode = 2;
       },
       ": Value-3 = equation: \"Value-1*2\", add to UNDEFINED", none},
      {"Value keep", K::Value, [](ProtocolEventParams& p) { p.Value.ValueOp = 6; },
       ": Value-1 keep", none},
      {"Value remainder", K::Value,
       [](ProtocolEventParams& p) {
         p.Value.ValueOp = 5;
         p.Value.Value = 3.0;
       },
       ": Value-1 MOD  3.0000", none},
      {"Value item", K::Value,
       [](ProtocolEventParams& p) {
         p.Value.ValueTarget = 0;
         // The operation code says what the operand is as well as what is done with it. MUL is 10
         // with a named item, as here, but 20 with a value and 25 with an analysis result.
         p.Value.ValueOp = 10;
         Set(p.Value.ValueText, "Osc.Gain");
       },
       ": User-1 MUL \"Osc.Gain\"", none},
      {"Value parameter", K::Value,
       [](ProtocolEventParams& p) {
         p.Value.ValueOp = 16;
         p.Value.ValueSource = 11;
       },
       ": Value-1 DIV  Timer", none},
      {"Value input", K::Value,
       [](ProtocolEventParams& p) {
         p.Value.ValueOp = 28;
         Set(p.Value.ValueText, "Gain?");
       },
       ": Value-1 = Input, title=\"Gain?\"", none},
      {"Value batch", K::Value, [](ProtocolEventParams& p) { p.Value.ValueOp = 29; },
       ": Value-1 = BatchCommValue", none},
      {"SetDAC default", K::SetDac, none, ": DA-0 =  0.0000V", none},
      {"SetDAC", K::SetDac,
       [](ProtocolEventParams& p) {
         p.SetDac.DacChannel = 2;
         // The DAC has its own code table: MUL by a constant is 2 here and 3 in the value events.
         // Codes must not be carried from one kind to the other.
         p.SetDac.DacOp = 2;
         p.SetDac.DacValue = 2.0;
         p.SetDac.Scaled = 1;
       },
       ": DA-2 MUL  2.0000V, scaled", none},
      {"SetDAC no operation", K::SetDac,
       [](ProtocolEventParams& p) {
         p.SetDac.DacChannel = 1;
         // Code 4 is no operation, so the line has neither sign nor voltage, yet the scaled switch
         // is still written.
         p.SetDac.DacOp = 4;
         p.SetDac.Scaled = 1;
       },
       ": DA-1, scaled", none},
      {"SetDAC user value", K::SetDac,
       [](ProtocolEventParams& p) {
         p.SetDac.DacOp = 16;
         p.SetDac.DacSource = 31;
       },
       ": DA-0 INC  Value-32", none},
      {"WriteValue default", K::WriteValue, none, ": Text, LF, \"\", \"\"", none},
      {"WriteValue", K::WriteValue,
       [](ProtocolEventParams& p) {
         WriteValueParams& w = p.WriteValue;
         // Text disappears from the line when AsText is 0, while a notebook switched off is
         // written out as NoNote. The line feed stays in the file form even then.
         w.AsText = 0;
         w.ToNotebook = 0;
         w.ToBatch = w.ToAudit = w.ToAlert = 1;
         Set(w.WriteLabel, "Rs =");
         Set(w.WriteItem, "Ampl.Rs \"now\"");
       },
       ": Batch, Alert, NoNote, Audit, LF, \"Rs =\", \"Ampl.Rs \"now\"\"", none},
      // digital output, window switch, command, launch
      {"SetOneDig", K::SetOneDig,
       [](ProtocolEventParams& p) {
         p.Digital.DigBit = 3;
         p.Digital.DigHigh = 1;
       },
       ": Dig-3 high", none},
      {"SetAllDig", K::SetAllDig, [](ProtocolEventParams& p) { p.Digital.DigWord = 5; },
       ": 0000000000000101", none},
      {"Switch", K::Switch, [](ProtocolEventParams& p) { p.Switch.TargetWindow = 3; },
       ": \"Protocol Editor\"", none},
      {"Beep", K::Beep, none, "", none},
      {"ClearKey", K::ClearKey, none, "", none},
      {"Command default", K::Command, none, ": UNDEFINED", none},
      {"Command", K::Command, [](ProtocolEventParams& p) { Set(p.Text.Text, "O \"Wipe\""); },
       ": \"O \"Wipe\"\"", none},
      {"Serial", K::Serial, [](ProtocolEventParams& p) { Set(p.Text.Text, "GO 1,2"); },
       ": \"GO 1,2\"", none},
      {"Launch default", K::Launch, none, ": UNDEFINED", none},
      {"Launch", K::Launch,
       [](ProtocolEventParams& p) {
         Set(p.Text.Text, "/usr/bin/viewer");
         Set(p.Text.Text2, "run 1.dat");
       },
       ": \"/usr/bin/viewer\", \"run 1.dat\"", none},
      // solutions, photometry, camera
      {"Solutions default", K::Solutions, none, ": Ampl=1", none},
      {"Solutions", K::Solutions,
       [](ProtocolEventParams& p) {
         SolutionsParams& s = p.Solutions;
         s.IntGiven = s.ExtGiven = s.SolSetGiven = 1;
         s.IntSolution = 2;
         s.ExtSolution = 7;
         Set(s.SolSetText, "wash, then KCl");
         // The amplifier counts from 0, so 1 is written Ampl=2. The comma in the set name tests
         // that the quoted text is read as a whole.
         s.SolAmplifier = 1;
       },
       ": Int=2, Ext=7, Set=\"wash, then KCl\", Ampl=2", none},
      {"SolChanger default", K::SolChanger, none, ": Solution=off", none},
      {"SolChanger", K::SolChanger,
       [](ProtocolEventParams& p) {
         p.SolChanger.SolNumber = 4;
         p.SolChanger.SetMarker = 1;
         Set(p.SolChanger.MarkerText, "KCl 20");
       },
       ": Solution=4, Marker=\"KCl 20\"", none},
      {"Photometry default", K::Photometry, none, ":", none},
      {"Photometry", K::Photometry,
       [](ProtocolEventParams& p) {
         PhotometryParams& f = p.Photometry;
         f.SetRest = f.RestGiven = f.WavelengthGiven = f.SpeedGiven = f.ShutterOpen = 1;
         f.Rest = 360.0;
         f.Wavelength = 380.0;
         f.Speed = 3;
       },
       ": SetRest,  Rest=  360.00, Wavel=  380.00, Speed= 3, Open", none},
      {"Pemvar default", K::Pemvar, none, ":", none},
      {"Pemvar snapshot", K::Pemvar,
       [](ProtocolEventParams& p) {
         PemvarParams& c = p.Pemvar;
         c.ExposureGiven = c.BinningGiven = c.FormatGiven = 1;
         c.Binning = 2;
         // The camera action decides which items follow: action 1 brings the format and the file
         // name, action 6 below brings the frame rate and a file name, even an empty one.
         c.CamAction = 1;
         c.SnapFormat = 3;
         Set(c.CamFile, "cell 1.tif");
       },
       ": Exposure=  10.000m,  Bin= 2,  Action= 1,  Format= 3, File=\"cell 1.tif\"", none},
      {"Pemvar video", K::Pemvar,
       [](ProtocolEventParams& p) {
         p.Pemvar.CamAction = 6;
         p.Pemvar.FpsGiven = 1;
         p.Pemvar.Fps = 25.0;
       },
       ": Action= 6,  FPS=  25.000, File=\"\"", none},
      // electrochemical methods
      {"Korrim default", K::Korrim, none, "", none},
      {"Korrim fast scan returns", K::Korrim,
       [](ProtocolEventParams& p) {
         KorrimParams& k = p.Korrim;
         k.KorrimRel = 1;
         k.KorrimGiven[0] = k.KorrimGiven[2] = k.KorrimGiven[4] = 1;
         k.KorrimValue[0] = 0.5;
         k.KorrimValue[2] = -0.25;
         // The micro sign is the single byte B5, not its UTF-8 form, and the reader has to accept
         // it as a prefix for the value to return as 20e-6.
         k.KorrimValue[4] = 20e-6;
         // KorrimBack is not set, yet the line ends in back: a fast scan returns by itself, and
         // writing sets the flag in the record.
         k.KorrimMode = 11;
       },
       ": rel, xx= 500.00mm, zz=-250.00mm, z= 20.000\xB5m, Fast3D-Scan, back", none},
      {"Korrim back", K::Korrim,
       [](ProtocolEventParams& p) {
         p.Korrim.KorrimMode = 15;
         // This mode does not return by itself, so the flag has to be set for back to appear.
         p.Korrim.KorrimBack = 1;
         p.Korrim.KorrimGiven[3] = 1;
         p.Korrim.KorrimValue[3] = 0.3;
       },
       ": ff= 300.00mm, ZTracking-3D, back", none},
      {"SqrVoltamm default", K::SqrVoltamm, none,
       ": Rate= 1.0000V/s, From=-100.00mV, To= 100.00mV, Ampl= 10.000mV, Tau= 10.000ms, "
       "Left=80%, Right=100%, I-forw, I-rev, I-diff, E-mean, Peak1=-100.00mV to 100.00mV", none},
      {"SqrVoltamm two peaks", K::SqrVoltamm,
       [](ProtocolEventParams& p) {
         SqrVoltammParams& s = p.SqrVoltamm;
         s.SwvKeep = s.IMon = s.EMon = s.ISub = s.SwvRel = s.SwvAlt = 1;
         s.IForw = s.IRev = s.IDiff = s.EMean = 0;
         // The number of cycles is written because it is above 1; the default line has no such
         // item and reads back as 1.
         s.SwvCycles = 3;
         s.SwvLeft = 0.25;
         s.PeakMode = 3;
         s.Peak1Low = 0.2;
         s.Peak1High = 0.5;
         // The range runs downwards on purpose: both ends are written and read in the order they
         // are stored, without sorting.
         s.Peak2Low = 2.0;
         s.Peak2High = 1.0;
       },
       ": Rate= 1.0000V/s, From=-100.00mV, To= 100.00mV, Keep, Ampl= 10.000mV, Tau= 10.000ms, "
       "Left=25%, Right=100%, I-mon, E-mon, I-sub, Rel, Alt, Cycles=3, "
       "Peak1= 200.00mV to 500.00mV, Peak2= 2.0000V to 1.0000V",
       none},
      {"SqrVoltamm automatic peak", K::SqrVoltamm,
       [](ProtocolEventParams& p) { p.SqrVoltamm.PeakMode = 1; },
       ": Rate= 1.0000V/s, From=-100.00mV, To= 100.00mV, Ampl= 10.000mV, Tau= 10.000ms, "
       "Left=80%, Right=100%, I-forw, I-rev, I-diff, E-mean, AutoPeak", none},
      {"OCP default", K::Ocp, none, ": Duration= 0.0000s", none},
      {"OCP", K::Ocp,
       [](ProtocolEventParams& p) {
         // OCP borrows the value record: Value is the duration in seconds and ValueOp the SetOCP
         // switch.
         p.Value.Value = 30.0;
         p.Value.ValueOp = 1;
       },
       ": Duration= 30.000s, SetOCP", none},
      {"CV default", K::Cv, none,
       ": Start= 0.000V, Rev1=-100.0mV, Rev2= 900.0mV, Rate= 50.00mV, Amin=-100.0mV, "
       "Amax= 900.0mV, Cmin= 900.0mV, Cmax=-100.0mV, Dur= 0.000s",
       none},
      {"CV cycles from the initial potential", K::Cv,
       [](ProtocolEventParams& p) {
         CvParams& c = p.Cv;
         // UseEinit takes the place of the start potential and its Keep, so 0.2 and the 1 below do
         // not reach the text.
         c.UseEInit = 1;
         c.CvStart = 0.2;
         c.CvKeep = 1;
         // More than one cycle is what brings the three increments into the line.
         c.CvCycles = 4;
         c.CvRevInc1 = -0.015;
         c.CvRevInc2 = 0.005;
         c.CvRateInc = 2.0;
         c.CvRange = 1;
         c.CvDur = 12.0;
       },
       ": UseEinit, Rev1=-100.0mV, Rev2= 900.0mV, Rate= 50.00mV, Cycles=4, RevInc1=-15.00mV, "
       "RevInc2= 5.000mV, RateInc= 2.000V, Amin=-100.0mV, Amax= 900.0mV, Cmin= 900.0mV, "
       "Cmax=-100.0mV, Range, Dur= 12.00s",
       [](ProtocolEventParams& p) {
         // These two were lost in the text, so the expected record has them cleared; the other
         // fields are still compared.
         p.Cv.CvStart = 0;
         p.Cv.CvKeep = 0;
       }},
      {"CV kept start", K::Cv,
       [](ProtocolEventParams& p) {
         p.Cv.CvStart = 0.2;
         p.Cv.CvKeep = p.Cv.EndCycle = p.Cv.BCursors = 1;
       },
       ": Start= 200.0mV, Keep, Rev1=-100.0mV, Rev2= 900.0mV, Rate= 50.00mV, Amin=-100.0mV, "
       "Amax= 900.0mV, Cmin= 900.0mV, Cmax=-100.0mV, BCursors, EndCycle, Dur= 0.000s",
       none},
      {"EIS default", K::Eis, none,
       ": StartFreq= 25.000kHz, EndFreq= 10.000Hz, Sine= 10.000mV, FreqPerDec=10, Cycles=10, "
       "Skip=2, TheoStim, Range, Table",
       none},
      {"EIS calibration", K::Eis,
       [](ProtocolEventParams& p) {
         // The three switches are on by default and appear as bare words. Switched off they are
         // simply left out, and the reader has to take their absence as off.
         p.Eis.TheoStim = p.Eis.EisRange = p.Eis.Table = 0;
         p.Eis.Calib = 1;
         p.Eis.EndFreq = 0.5;
         p.Eis.EisCycles = 3;
       },
       ": StartFreq= 25.000kHz, EndFreq= 500.00mHz, Sine= 10.000mV, FreqPerDec=10, Cycles=3, "
       "Skip=2, Calib",
       none},
      {"Thales_EIS default", K::ThalesEis, none,
       ": Set, FMin= 1.0000mHz, FMax= 10.000Hz, FStart= 100.00mHz, Ampl= 50.000mV, Steps=1, "
       "Nwl=1, Nws=1",
       none},
      {"Thales_EIS measure", K::ThalesEis,
       [](ProtocolEventParams& p) {
         // The default's 0 is written as the word Set; 1 is shown by leaving that word out.
         p.ThalesEis.ThSet = 1;
         p.ThalesEis.Steps = 5;
         p.ThalesEis.Nws = 20;
         p.ThalesEis.DirDown = 1;
       },
       ": FMin= 1.0000mHz, FMax= 10.000Hz, FStart= 100.00mHz, Ampl= 50.000mV, Steps=5, Nwl=1, "
       "Nws=20, Dir=Down",
       none},
      {"Thales default", K::Thales, none, ": NO_COMMAND", none},
      {"Thales connect only", K::Thales, [](ProtocolEventParams& p) { p.Thales.Connect = 1; },
       ": Connect: NO_COMMAND", none},
      {"Thales command", K::Thales,
       [](ProtocolEventParams& p) {
         // The connection words stand before the colon that introduces the command, so the reader
         // has to tell them from the command's own text.
         p.Thales.Connect = p.Thales.Disconnect = 1;
         Set(p.Thales.ThCommand, "EIS \"fast\", 3");
       },
       ": Connect, DisConn: \"EIS \"fast\", 3\"", none},
  };
  for (const RoundTrip& c : cases) {
    ProtocolEventRecord* e = New(c.kind);
    c.edit(e->Params);
    const std::string written = Params(e);
    EXPECT_EQ(written, c.written) << c.name;
    // Emptied after writing, so that a line found below comes from the reading.
    qm::console_record::Clear();
    bool ok = false;
    ProtocolEventRecord* back = ReadParams(c.kind, written, &ok);
    EXPECT_TRUE(ok) << c.name;
    // The message text is evaluated just when the expectation fails, that is when there is a first
    // line to show.
    EXPECT_TRUE(Console().empty()) << c.name << ": " << Console().front();
    EXPECT_EQ(back->Kind, c.kind) << c.name;
    // Copied after the event was written, not before, because writing may correct the record: a
    // fast Korrim scan gets its KorrimBack set there.
    ProtocolEventParams expected = e->Params;
    c.unwritten(expected);
    // The kinds share one parameter area of different lengths. Just the bytes that belong to this
    // kind are compared.
    const size_t size = size_t(qm::ProtParamsSize(c.kind));
    EXPECT_EQ(std::memcmp(&back->Params, &expected, size), 0) << c.name << ": " << written;
  }
}

// A new event of every kind, saved and read again, shows what it showed: a value that is
// offered but not ticked (Averages 1, Wipe Display at Start, Min. Wait 100 ms) is not written,
// and reading gives it its offered value back, so that ticking its box gives the value shown.
TEST_F(ProtKindsTest, OfferedValuesComeBackFromAFile) {
  Settings_Setup.WriteEvents = true;
  // Runs over the kind numbers and not over a list of names, so a kind added before Invalid is
  // tested without a change here.
  for (ProtocolEventKind kind = 1; kind < K::Invalid; ++kind) {
    // Comments and the block ends carry no parameters and no frame.
    if (kind == K::Annotation || kind == K::EndIf || kind == K::EndRepeat) continue;
    ProtocolEventRecord* e = New(kind);
    const std::string written = Params(e);
    qm::console_record::Clear();
    ProtocolEventRecord* back = ReadParams(kind, written);
    EXPECT_EQ(back->Kind, kind) << written;
    EXPECT_EQ(std::memcmp(&back->Params, &e->Params, size_t(qm::ProtParamsSize(kind))), 0)
        << qm::ProtKindKeyword(kind) << ":" << written;
  }
  // The reference stays good after the statement, because the event belongs to the protocol and
  // not to the temporary pointer.
  const SeriesParams& series = ReadParams(K::Series, ": \"IV\",\"\",\"\"")->Params.Series;
  EXPECT_EQ(series.AvgGiven, 0);
  EXPECT_EQ(series.AvgCount, 1);
  const AcquireParams& acquire = ReadParams(K::Acquire, ": ")->Params.Acquire;
  // A sum of 0 says in one line that none of the three flags is set, while the values behind them
  // are checked next.
  EXPECT_EQ(acquire.WipeGiven + acquire.MinWaitGiven + acquire.WriteGiven, 0);
  EXPECT_EQ(acquire.Wipe, 1);
  EXPECT_EQ(acquire.Write, 1);
  EXPECT_DOUBLE_EQ(acquire.MinWait, 0.1);
  // An average of 0 averages nothing, and a run passes it over: it reads as what it does.
  const SeriesParams& none = ReadParams(K::Series, ": avg=0,\"IV\",\"\",\"\"")->Params.Series;
  EXPECT_EQ(none.AvgGiven, 0);
  EXPECT_EQ(none.AvgCount, 1);
  EXPECT_STREQ(none.SeqName, "IV");
}

// ---- acquisition -----------------------------------------------------------------------------

TEST_F(ProtKindsTest, SeriesListFormShowsNoEmptyLabelAndNoComment) {
  ProtocolEventRecord* e = New(K::Series);
  Set(e->Params.Series.SeqName, "IV");
  Set(e->Params.Series.Comment, "kept in files only");
  EXPECT_EQ(ListParams(e), ": \"IV\"");
  Set(e->Params.Series.SeriesLabel, "c1");
  Set(e->Params.Series.BreakKeys, "F2");
  // The list shortens BreakKeys to Break and leaves the comment out, but shows the label once it
  // has text.
  EXPECT_EQ(ListParams(e), ": \"IV\",Break=\"F2\",\"c1\"");
  // A sequence name that cannot be read leaves the rest unread.
  e = ReadParams(K::Series, ": \"" + std::string(40, 'x') + "\",\"label\",\"comment\"");
  // The 40 characters do not fit the name field, and the reader stops there instead of taking the
  // label as the next item.
  EXPECT_STREQ(e->Params.Series.SeriesLabel, "");
}

// Kinds 0 and 1 call the first switch Rmemb, 2 and 3 call it IOUpdate. Both names stand for the
// same field, so a line written under one kind loses the switch when read under the other.
TEST_F(ProtKindsTest, AcquireSwitchNameFollowsTheProgramKind) {
  ProtocolEventRecord* e = New(K::Acquire);
  for (int32_t kind : {0, 1}) {
    ProgramKind_StimBase = kind;
    EXPECT_EQ(Params(e), ": Rmemb=ON, ");
  }
  for (int32_t kind : {2, 3}) {
    ProgramKind_StimBase = kind;
    EXPECT_EQ(Params(e), ": IOUpdate=ON, ");
    EXPECT_EQ(ReadParams(K::Acquire, ": IOUpdate=OFF, ")->Params.Acquire.RmembGiven, 1);
    const AcquireParams& other = ReadParams(K::Acquire, ": Rmemb=ON, Write=ON")->Params.Acquire;
    EXPECT_EQ(other.RmembGiven, 0);
    EXPECT_EQ(other.WriteGiven, 0);  // items out of place are not recognised
  }
  ProgramKind_StimBase = 0;
  EXPECT_EQ(ReadParams(K::Acquire, ": IOUpdate=ON, ")->Params.Acquire.RmembGiven, 0);
  const AcquireParams& bare = ReadParams(K::Acquire, ": ")->Params.Acquire;
  EXPECT_EQ(bare.RmembGiven + bare.WriteGiven + bare.WipeGiven + bare.MinWaitGiven, 0);
  // With RmembGiven cleared the line holds no item at all, and the colon with its blank remains.
  e = New(K::Acquire);
  e->Params.Acquire.RmembGiven = 0;
  EXPECT_EQ(Params(e), ": ");
}

// Parameters run from 1 to 10 and values up to 32, so PgfParam-11, PgfParam-0 and Value-33 are
// refused, as are an unknown operation, an unreadable number and an empty text.
TEST_F(ProtKindsTest, SetPgfRefusesWhatItCannotRun) {
  const std::vector<std::string> bad = {
      ": PgfParam-11 = 1", ": PgfParam-0 = 1", ": PgfParam-3 MUL Value-33",
      ": PgfParam-3 times 2", ": PgfParam-3 = many", ": nothing", ""};
  for (const std::string& params : bad) {
    // Starts as true, so the check cannot pass on a result that was not set.
    bool ok = true;
    ReadParams(K::SetPgf, params, &ok);
    EXPECT_FALSE(ok) << params;
  }
  bool ok = false;
  // Names and operations are read in any case. The m is a prefix: 1m is 0.001.
  const ValueParams& v = ReadParams(K::SetPgf, ": pgfparam-2 dec 1m", &ok)->Params.Value;
  EXPECT_TRUE(ok);
  EXPECT_EQ(v.ValueTarget, 1);
  EXPECT_EQ(v.ValueOp, 2);
  EXPECT_DOUBLE_EQ(v.Value, 0.001);
}

// One line with several pairs makes several events, placed directly behind the first. The Beep
// events on both sides show that the new ones go in at the right place and nothing is lost.
TEST_F(ProtKindsTest, OlderSetPgfPairsBecomeOneEventEach) {
  ProtocolEventRecord* before = Read("Beep (0s)");
  bool ok = false;
  ProtocolEventRecord* first = Read("#SetPgf (1s): 2 -80m, 5 10m 7 1k, 12 3", &ok);
  EXPECT_TRUE(ok);
  ProtocolEventRecord* after = Read("Beep (0s)");
  // Two Beeps and three pairs make five. The fourth pair, 12 3, names a parameter above 10 and
  // gives no event.
  ASSERT_EQ(Entries_Tree(Protocol_ProtBase), 5);
  EXPECT_EQ(Get_Tree(Protocol_ProtBase, 1), before);
  EXPECT_EQ(Get_Tree(Protocol_ProtBase, 2), first);
  EXPECT_EQ(Get_Tree(Protocol_ProtBase, 5), after);
  struct Pair {
    uint8_t parameter;
    double value;
  };
  // The numbers are one lower than in the text, since the record counts from 0: 2 -80m becomes
  // parameter 1 with -0.08.
  const Pair pairs[3] = {{1, -0.08}, {4, 0.01}, {6, 1000.0}};
  for (int32_t i = 0; i < 3; ++i) {
    const auto* e = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 2 + i));
    EXPECT_EQ(e->Kind, K::SetPgf) << i;
    EXPECT_STREQ(e->KindName, "SetPgf") << i;
    // The # before the keyword switches the event off, and the events split from the line must be
    // off too.
    EXPECT_TRUE(e->SwitchedOff) << i;
    EXPECT_EQ(e->Params.Value.ValueTarget, pairs[i].parameter) << i;
    EXPECT_EQ(e->Params.Value.ValueOp, 0) << i;
    EXPECT_DOUBLE_EQ(e->Params.Value.Value, pairs[i].value) << i;
  }
  // The delay of 1 s is checked on the event that was read from the line itself.
  EXPECT_DOUBLE_EQ(first->Delay, 1.0);
}

// ---- data and display --------------------------------------------------------------------------

TEST_F(ProtKindsTest, AnalysisModesFollowTheAssignedPool) {
  // The same word stands for different numbers. Off is 4 without the assigned pool and 5 with it,
  // where 4 means Assigned. The flag must therefore be the same when a text is written and when it
  // is read.
  ProtocolEventRecord* e = New(K::Analysis);
  e->Params.Analysis.MethodMode = 4;
  EXPECT_EQ(ListParams(e), ": Off");
  EXPECT_EQ(ReadParams(K::Analysis, ": off")->Params.Analysis.MethodMode, 4);
  e->Params.Analysis.MethodMode = 5;
  EXPECT_EQ(ListParams(e), ": Keep");
  UseAssignedPool_OnlineBase = true;
  EXPECT_EQ(ListParams(e), ": Off");
  EXPECT_EQ(ReadParams(K::Analysis, ": Off")->Params.Analysis.MethodMode, 5);
  e->Params.Analysis.MethodMode = 4;
  EXPECT_EQ(ListParams(e), ": Assigned");
  EXPECT_EQ(ReadParams(K::Analysis, ": Assigned")->Params.Analysis.MethodMode, 4);

  // A method mode without a name is written UNDEFINED and stays a method mode.
  e->Params.Analysis.MethodMode = 1;
  e->Params.Analysis.AnalysisWipe = 1;
  EXPECT_EQ(ListParams(e), ": UNDEFINED, Wipe All");
  // Written in the file form and read back: the word UNDEFINED must turn into an empty name and
  // not become a method of that name.
  const AnalysisEventParams& a = ReadParams(K::Analysis, Params(e))->Params.Analysis;
  EXPECT_EQ(a.MethodMode, 1);
  EXPECT_EQ(a.AnalysisWipe, 1);
  EXPECT_STREQ(a.MethodName, "");
}

TEST_F(ProtKindsTest, SetOsciTraceSetInTheConfiguredWidth) {
  // With 16 traces configured the set has 16 digits in place of 32.
  Settings_Setup.ShownTraces = 16;
  ProtocolEventRecord* e = New(K::SetOsci);
  e->Params.SetOsci.WipeAnalysis = 1;
  EXPECT_EQ(Params(e), ": WipeAnalysis, Tr(N)=" + std::string(16, '1'));
  // The list form shows the wipe but leaves the trace set out.
  EXPECT_EQ(ListParams(e), ": WipeAnalysis, ");
  const SetOsciParams& back = ReadParams(K::SetOsci, Params(e))->Params.SetOsci;
  EXPECT_EQ(back.WipeAnalysis, 1);
  EXPECT_EQ(back.WipeOsci, 0);
  // Sixteen ones in a signed 16-bit field are -1.
  EXPECT_EQ(back.TraceSetLow, -1);
  EXPECT_EQ(back.TraceSetHigh, 0);  // traces beyond the configured ones are not written
  // A digit other than 0 and 1, no digits at all and a trailing letter each spoil the set. The
  // defaults then stay: both halves full and the show switch off, even though the text says Y.
  for (const char* set : {"Tr(Y)=12", "Tr(Y)=", "TR(Y)=101x"}) {
    const SetOsciParams& o = ReadParams(K::SetOsci, std::string(": ") + set)->Params.SetOsci;
    EXPECT_EQ(o.TraceSetLow, -1) << set;
    EXPECT_EQ(o.TraceSetHigh, -1) << set;
    EXPECT_EQ(o.TraceSetShow, 0) << set;
  }
}

TEST_F(ProtKindsTest, TraceBufferAndReplayItemsThatAreMissingOrOutOfRange) {
  const TraceBufferParams& b =
      ReadParams(K::TraceBuffer, ": Trace-40 add to Buffer-9, scale(T)= 3, x")->Params.TraceBuffer;
  // Source 40 and buffer 9 are out of range and fall back to 0, but the reader goes on: the
  // operation add and the scale behind them are still taken. The x is no number, so the offset is
  // 0.
  EXPECT_EQ(b.BufSource, 0);
  EXPECT_EQ(b.BufOperation, 1);
  EXPECT_EQ(b.BufIndex, 0);
  EXPECT_EQ(b.BufScaling, 1);
  EXPECT_DOUBLE_EQ(b.BufScale, 3.0);
  EXPECT_DOUBLE_EQ(b.BufOffset, 0.0);
  EXPECT_DOUBLE_EQ(ReadParams(K::TraceBuffer, ": Buffer-2")->Params.TraceBuffer.BufScale, 1.0);

  ProtocolEventRecord* e = New(K::Replay);
  e->Params.Value.ValueTarget = 0;
  // The source is not written when nothing is replayed, so 2 is lost and the default 4, Select
  // Last, comes back.
  e->Params.Value.ValueSource = 2;
  EXPECT_EQ(Params(e), ": Nothing");
  const ValueParams& r = ReadParams(K::Replay, ": Nothing")->Params.Value;
  EXPECT_EQ(r.ValueTarget, 0);
  EXPECT_EQ(r.ValueSource, 4);
  EXPECT_EQ(ReadParams(K::Replay, ": Select Present Sweep")->Params.Value.ValueSource, 1);
  // A word that is no complete choice leaves the default as well.
  EXPECT_EQ(ReadParams(K::Replay, ": Sweep")->Params.Value.ValueSource, 4);
}

TEST_F(ProtKindsTest, FileReadsEveryItemItWrites) {
  // Update directly followed by NewGroup, and further down both new items in one line, test that a
  // group name is found behind either combination.
  const FileParams& update = ReadParams(K::File, ": Update, NewGroup, \"g 2\" ")->Params.File;
  EXPECT_EQ(update.UpdateFile, 1);
  EXPECT_EQ(update.NewGroup, 1);
  EXPECT_STREQ(update.FileLabel, "g 2");
  const FileParams& both = ReadParams(K::File, ": NewExperiment, NewGroup, \"e\"")->Params.File;
  EXPECT_EQ(both.NewExperiment, 1);
  EXPECT_EQ(both.NewGroup, 1);
  EXPECT_STREQ(both.FileLabel, "e");
  // The older one-word form.
  EXPECT_EQ(ReadParams(K::File, ": FALSE, Close")->Params.File.Store, 2);
  // After the one-word form the rest of the line is not read, so Close has no effect.
  EXPECT_EQ(ReadParams(K::File, ": FALSE, Close")->Params.File.CloseFile, 0);
  // A name without a new group or experiment is not written.
  ProtocolEventRecord* e = New(K::File);
  e->Params.File.CloseFile = 1;
  Set(e->Params.File.FileLabel, "unused");
  EXPECT_EQ(Params(e), ": Close");
}

// ---- amplifier, filter, lock-in ----------------------------------------------------------------

TEST_F(ProtKindsTest, AmplifierModeWordsAndHoldingUnits) {
  struct Case {
    int32_t program;
    uint8_t amplifier;  // configured amplifier kind
    uint8_t mode;
    double holding;
    std::string written;
    // Several mode numbers share a word, so reading cannot return them all: 2 is written V-Clamp
    // and comes back as 1, and 7 is written WholeCell and comes back as 3.
    uint8_t modeBack;
  };
  // The mode decides whether the holding is a current or a voltage: 1e-10 in current clamp is Ih=
  // 100.00pA, 0.02 in voltage clamp is Vh= 20.000mV. For the potentiostat, kind 2, the names are
  // I-init and E-init and follow the mode.
  const std::vector<Case> cases = {
      {0, 0, 0, 1e-10, ": Ih=  100.00pA, C-Clamp", 0},
      {0, 0, 2, 0.02, ": Vh=  20.000mV, V-Clamp", 1},
      {0, 10, 4, -2e-11, ": Ih= -20.000pA, CClamp", 4},
      {0, 10, 7, 0.00005, ": Vh=  0.0000V, WholeCell", 3},
      {1, 10, 1, 0.0, ": Vh=  0.0000V, OnCell", 1},
      {2, 10, 1, 1e-6, ": OCP, I-init=  1.0000\xB5" "A", 1},
      {2, 10, 3, 0.5, ": Galvanostatic, E-init=  500.00mV", 3},
      {3, 10, 3, 0.5, ": ", 0},
  };
  for (const Case& c : cases) {
    ProgramKind_StimBase = c.program;
    Settings_Setup.ActiveAmpl = c.amplifier;
    ProtocolEventRecord* e = New(K::Amplifier);
    AmplifierParams& a = e->Params.Amplifier;
    a.ModeGiven = a.HoldingGiven = 1;
    a.Mode = c.mode;
    a.Holding = c.holding;
    const std::string written = Params(e);
    EXPECT_EQ(written, c.written) << c.written;
    // Program kind 3 writes neither mode nor holding, so there is nothing to read back.
    if (c.program == 3) continue;
    const AmplifierParams& back = ReadParams(K::Amplifier, written)->Params.Amplifier;
    EXPECT_EQ(back.Mode, c.modeBack) << c.written;
    EXPECT_EQ(back.HoldingGiven, 1) << c.written;
    // Compared with the record and not with the case: writing turns a holding of 0.00005 V into 0
    // in the record, and 0 is what the text carries.
    EXPECT_DOUBLE_EQ(back.Holding, a.Holding) << c.written;
  }
  // The small voltage was set to 0 in the record when it was written.
  ProgramKind_StimBase = 0;
  ProtocolEventRecord* e = New(K::Amplifier);
  e->Params.Amplifier.HoldingGiven = 1;
  e->Params.Amplifier.Holding = -0.00002;
  Params(e);
  EXPECT_EQ(e->Params.Amplifier.Holding, 0.0);
}

// The items are expected in the order they are written. One that comes too late is not found, and
// reading stops making progress there.
TEST_F(ProtKindsTest, AmplifierItemsOutOfOrderOrOutOfRange) {
  Settings_Setup.AmplBoards = 2;
  Settings_Setup.Probes = 1;
  State_StimBase.HasZorv = true;
  // C-slow before C-fast: C-slow is taken and nothing after C-fast.
  const AmplifierParams& disorder =
      ReadParams(K::Amplifier, ": C-slow, C-fast, Vh= 10mV, WholeCell")->Params.Amplifier;
  EXPECT_EQ(disorder.CSlow, 1);
  EXPECT_EQ(disorder.CFast, 0);
  EXPECT_EQ(disorder.HoldingGiven, 0);
  EXPECT_EQ(disorder.ModeGiven, 0);

  const AmplifierParams& third = ReadParams(K::Amplifier, ": Ampl-3, C-fast")->Params.Amplifier;
  // Ampl-3 is beyond the two boards, so no amplifier is selected, but the item is still passed
  // over and C-fast behind it is read.
  EXPECT_EQ(third.AmplSelect, 0);
  EXPECT_EQ(third.CFast, 1);
  State_StimBase.HasZorv = false;
  // The number is within the two boards, yet without HasZorv no amplifier selection is taken.
  EXPECT_EQ(ReadParams(K::Amplifier, ": Ampl-2, C-fast")->Params.Amplifier.AmplSelect, 0);

  // One selector position: the probe item is written but not taken back.
  ProtocolEventRecord* e = New(K::Amplifier);
  e->Params.Amplifier.ProbeSelect = 1;
  EXPECT_EQ(Params(e), ": Probe-1");
  EXPECT_EQ(ReadParams(K::Amplifier, ": Probe-1")->Params.Amplifier.ProbeSelect, 0);

  // Potentiostat words, and the disk and ring names of the two amplifiers.
  ProgramKind_StimBase = 2;
  State_StimBase.HasZorv = true;
  const AmplifierParams& ring =
      ReadParams(K::Amplifier, ": Tune, Ring, Standby, SetOCP, AutoRange, AutoFilter=On")
          ->Params.Amplifier;
  EXPECT_EQ(ring.Tune, 1);
  EXPECT_EQ(ring.AmplSelect, 1);
  // Ring stands for the second amplifier, number 1 in the record.
  EXPECT_EQ(ring.AmplNumber, 1);
  EXPECT_EQ(ring.ModeGiven, 1);
  EXPECT_EQ(ring.Mode, 0);
  EXPECT_EQ(ring.SetOcp, 1);
  // The potentiostat's AutoRange is kept in the field that holds C-fast for the other program
  // kinds.
  EXPECT_EQ(ring.CFast, 1);
  EXPECT_EQ(ring.AutoFilter, 1);
}

// There are 32 numbered slots and four B slots. B2 is slot 34, B5 does not exist, a small b is not
// accepted, and 0 and 37 are out of range. In ": 3: 1k,B5: 2k,4: 3k" slot 3 is kept and slot 4 is
// not reached.
TEST_F(ProtKindsTest, DigFilterListStopsAtTheFirstBadSlot) {
  struct Case {
    std::string params;
    std::vector<int> slots;  // 1-based slots set, in order
  };
  const std::vector<Case> cases = {
      {": 1: 1k, B2: 2k", {1, 34}},
      {": 3: 1k,B5: 2k,4: 3k", {3}},
      {": 3: 1k,b2: 2k,4: 3k", {3}},
      {": 0: 1k, 2: 1k", {}},
      {": 37: 1k", {}},
      {": 5: fast, 6: 1k", {}},
  };
  for (const Case& c : cases) {
    const DigFilterParams& d = ReadParams(K::DigFilter, c.params)->Params.DigFilter;
    std::vector<int> slots;
    for (int s = 1; s <= 36; ++s)
      if (d.FilterGiven[s - 1] != 0) slots.push_back(s);
    EXPECT_EQ(slots, c.slots) << c.params;
  }
  // B2 is slot 34 counted from 1 and so index 33.
  EXPECT_FLOAT_EQ(ReadParams(K::DigFilter, ": B2: 2k")->Params.DigFilter.FilterValue[33], 2000.0f);
}

TEST_F(ProtKindsTest, LockInHasNoTrailingCommaWithoutAWriteWord) {
  ProtocolEventRecord* e = New(K::LockIn);
  EXPECT_EQ(Params(e), ": ");
  e->Params.LockIn.CmGiven = 1;
  EXPECT_EQ(Params(e), ": CM-range= 40.000p");
  // An item without its number counts as not given, but the write word behind it is still read.
  const LockInEventParams& l = ReadParams(K::LockIn, ": CM-range=, WriteON")->Params.LockIn;
  EXPECT_EQ(l.CmGiven, 0);
  EXPECT_EQ(l.LockInWrite, 1);
}

// ---- values ------------------------------------------------------------------------------------

TEST_F(ProtKindsTest, ValueTargetsAndOperationCodes) {
  // Each case fixes the target, the operation code, the operand's index and the copy mode that a
  // text has to give.
  struct Case {
    std::string params;
    uint8_t target, op, source;
    uint8_t copy;
  };
  // An operand that cannot be read, such as Analysis-0, or a pair the table lacks, such as MOD
  // with a value, becomes code 6, keep. Online is taken as another name for Analysis. A copy part
  // with an unknown wording gives mode 0 and leaves the operation as read.
  const std::vector<Case> cases = {
      {": User-10 = 1", 9, 0, 0, 0},
      {": user-1 = 1", 0, 0, 0, 0},
      {": Value-2 MUL Analysis-2", 12, 25, 1, 0},
      {": Value-2 MUL Online-2", 12, 25, 1, 0},
      {": Value-2 MUL Value-2", 12, 20, 1, 0},
      {": Value-2 DIV Analysis-0", 12, 6, 0, 0},
      {": Value-2 MOD Value-3", 12, 6, 0, 0},
      {": Value-2 = formula: \"x+1\"", 12, 27, 0, 0},
      {": Value-2 DEC UNDEFINED, add to UNDEFINED", 12, 9, 0, 2},
      {": Value-2 = 1, copy into \"x\"", 12, 0, 0, 0},
      {": Value-2 multiply to \"Osc.Gain\"", 12, 6, 0, 3},
      {": Value-2 keep, copy to \"x\"", 12, 6, 0, 0},
  };
  for (const Case& c : cases) {
    const ValueParams& v = ReadParams(K::Value, c.params)->Params.Value;
    EXPECT_EQ(v.ValueTarget, c.target) << c.params;
    EXPECT_EQ(v.ValueOp, c.op) << c.params;
    EXPECT_EQ(v.ValueSource, c.source) << c.params;
    EXPECT_EQ(v.CopyMode, c.copy) << c.params;
  }
  // Without a target nothing of the line is taken.
  ProtocolEventRecord* e = New(K::Value);
  // Value-33 does not exist, so the copy part is dropped too and the record equals the one read
  // from an empty text.
  const ProtocolEventParams before = ReadParams(K::Value, ": Value-33 = 4, copy to \"x\"")->Params;
  EXPECT_EQ(std::memcmp(&before, &ReadParams(K::Value, "")->Params, sizeof before), 0);
  // Keep with a copy mode: the copy word alone, without "keep" and without a comma.
  e->Params.Value.ValueOp = 6;
  e->Params.Value.CopyMode = 3;
  Set(e->Params.Value.CopyTarget, "Osc.Gain");
  // This form reads back as keep, code 6, with the copy mode, as the multiply case in the table
  // above shows.
  EXPECT_EQ(Params(e), ": Value-1 multiply to \"Osc.Gain\"");
}

TEST_F(ProtKindsTest, ValueNamesInTheListAndInputTitles) {
  // Target 2 is the third user parameter, and ValueName[1] belongs to Value-2.
  Set(Settings_Setup.UserParam3.Name, "Temperature");
  Set(Settings_Setup.ValueName[1], "Gain");
  ProtocolEventRecord* e = New(K::Value);
  e->Params.Value.ValueTarget = 2;
  e->Params.Value.ValueOp = 17;
  e->Params.Value.ValueSource = 1;
  // The list shows the names from the setup. The file keeps User-3 and Value-2, so its text does
  // not change when someone renames a parameter.
  EXPECT_EQ(ListParams(e), ": Temperature =  Gain");
  EXPECT_EQ(Params(e), ": User-3 =  Value-2");
  e->Params.Value.ValueOp = 27;
  Set(e->Params.Value.ValueText, "Value-1*2");
  EXPECT_EQ(ListParams(e), ": Temperature = Value-1*2");
  e->Params.Value.ValueOp = 28;
  // The placeholder title counts as no title and is not written, just like the empty one below.
  Set(e->Params.Value.ValueText, "-- Title --");
  EXPECT_EQ(Params(e), ": User-3 = Input");
  e->Params.Value.ValueText[0] = '\0';
  EXPECT_EQ(Params(e), ": User-3 = Input");
}

TEST_F(ProtKindsTest, SetDacCodesAndSmallVoltages) {
  ProtocolEventRecord* e = New(K::SetDac);
  // A voltage this small is shown as 0, and the record is set to 0 along with it, so that record
  // and text agree.
  e->Params.SetDac.DacValue = 0.00005;
  EXPECT_EQ(Params(e), ": DA-0 =  0.0000V");
  EXPECT_EQ(e->Params.SetDac.DacValue, 0.0);
  struct Case {
    std::string params;
    uint8_t op;
  };
  // The DAC table has no constant decrement or division.
  const std::vector<Case> cases = {
      {": DA-1 MOD 3", 3},       {": DA-1 DEC 1", 4},       {": DA-1 DIV 2", 4},
      {": DA-1 DEC Value-2", 17}, {": DA-1 = Input", 26},   {": DA-1 MUL Temp", 13},
      {": DA-1 INC \"open", 4},   {": DA-1 = equation: \"x\"", 25},
  };
  // A constant DEC or DIV gives 4, no operation, although DEC with a user value has a code, 17. A
  // text whose closing quote is missing gives 4 as well. Input and equation are 26 and 25 here,
  // against 28 and 27 for values.
  for (const Case& c : cases)
    EXPECT_EQ(ReadParams(K::SetDac, c.params)->Params.SetDac.DacOp, c.op) << c.params;
}

TEST_F(ProtKindsTest, WriteValueLineFeedAndNotebook) {
  ProtocolEventRecord* e = New(K::WriteValue);
  e->Params.WriteValue.ToNotebook = 0;
  // Without the notebook the list form leaves LF out. The file form still carries it, which is why
  // the line feed survives the reading below.
  EXPECT_EQ(ListParams(e), ": Text, NoNote, \"\", \"\"");
  const WriteValueParams& w = ReadParams(K::WriteValue, Params(e))->Params.WriteValue;
  EXPECT_EQ(w.LineFeed, 1);
  EXPECT_EQ(w.ToNotebook, 0);
  const WriteValueParams& both =
      ReadParams(K::WriteValue, ": ToBoth, \"x\", \"\"")->Params.WriteValue;
  // The single words ToBoth and ToBatch set the targets together: the first switches batch and
  // notebook on, the second batch alone.
  EXPECT_EQ(both.ToBatch, 1);
  EXPECT_EQ(both.ToNotebook, 1);
  EXPECT_EQ(ReadParams(K::WriteValue, ": ToBatch, \"\", \"\"")->Params.WriteValue.ToNotebook, 0);
}

// ---- digital output, window switch, command, launch --------------------------------------------

TEST_F(ProtKindsTest, DigitalOutputs) {
  EXPECT_EQ(ReadParams(K::SetOneDig, ": Dig-3 low")->Params.Digital.DigHigh, 0);
  // An unknown word counts as low, and without a readable channel even high is not taken.
  EXPECT_EQ(ReadParams(K::SetOneDig, ": Dig-3 up")->Params.Digital.DigHigh, 0);
  EXPECT_EQ(ReadParams(K::SetOneDig, ": Dig-x high")->Params.Digital.DigHigh, 0);
  // Bits 0 to 7 give eight digits. 0x105 also has bit 8 set, which lies beyond them and is not
  // written.
  State_StimBase.MaxDigitalBit = 7;
  ProtocolEventRecord* e = New(K::SetAllDig);
  e->Params.Digital.DigWord = 0x105;
  EXPECT_EQ(Params(e), ": 00000101");
}

TEST_F(ProtKindsTest, SwitchFindsItsTargetInAnyCase) {
  // The reader compares with the names installed here, with or without quotes, and returns the
  // number of the matching target.
  ChangeItemText_WindowSwitch(0, "Oscilloscope");
  ChangeItemText_WindowSwitch(5, "Notebook");
  EXPECT_EQ(ReadParams(K::Switch, ": \"noteBOOK\"")->Params.Switch.TargetWindow, 5);
  EXPECT_EQ(ReadParams(K::Switch, ": notebook")->Params.Switch.TargetWindow, 5);
  // A name that no target has is kept as written, naming no target, and written back so.
  ProtocolEventRecord* none = ReadParams(K::Switch, ": \"Calculator\"");
  // The number NoSwitchTarget together with the kept name lets the line pass unchanged through a
  // setup that lacks the window.
  EXPECT_EQ(none->Params.Switch.TargetWindow, NoSwitchTarget);
  EXPECT_STREQ(none->Params.Switch.TargetName, "Calculator");
  EXPECT_EQ(Params(none), ": \"Calculator\"");
  EXPECT_EQ(ListParams(none), " to Calculator");
  ProtocolEventRecord* e = New(K::Switch);
  e->Params.Switch.TargetWindow = 5;
  EXPECT_EQ(ListParams(e), " to Notebook");
}

TEST_F(ProtKindsTest, CommandTextsOfTheOlderGenerationGetTheShortForm) {
  // The older generation wrote the micro and ohm signs in UTF-8.
  const std::string text = "O Gain 5 \xC2\xB5" "A, R 1 \xCE\xA9";
  bool ok = false;
  // With the last argument true the micro sign becomes u and the ohm sign Ohm. The line has no
  // delay frame, which the reader accepts too.
  ProtocolEventRecord* e = Read("Command: \"" + text + "\"", &ok, true);
  EXPECT_TRUE(ok);
  EXPECT_STREQ(e->Params.Text.Text, "O Gain 5 uA, R 1 Ohm");
  // With that argument left at false the same bytes stay as they are. The Serial text below keeps
  // them even with true, since it is not rewritten for that kind.
  EXPECT_STREQ(ReadParams(K::Command, ": \"" + text + "\"")->Params.Text.Text, text.c_str());
  EXPECT_STREQ(Read("Serial: \"" + text + "\"", &ok, true)->Params.Text.Text, text.c_str());
  // Value items of the older generation are rewritten as well.
  const ValueParams& v = Read("Value: Value-1 = \"\xC2\xB5V\", copy to \"\xCE\xA9\"", &ok, true)->Params.Value;
  EXPECT_STREQ(v.ValueText, "uV");
  EXPECT_STREQ(v.CopyTarget, "Ohm");
}

TEST_F(ProtKindsTest, LaunchWithOneTextAndUndefined) {
  // The second text is optional. The word undefined, in any case, stands for an empty first text,
  // and what follows it is not read.
  const TextParams& one = ReadParams(K::Launch, ": \"/opt/viewer\"")->Params.Text;
  EXPECT_STREQ(one.Text, "/opt/viewer");
  EXPECT_STREQ(one.Text2, "");
  const TextParams& none = ReadParams(K::Launch, ": undefined, \"x\"")->Params.Text;
  EXPECT_STREQ(none.Text, "");
  EXPECT_STREQ(none.Text2, "");
}

// ---- solutions, photometry, camera -------------------------------------------------------------

TEST_F(ProtKindsTest, SolutionsAmplifierAndMarkers) {
  ProtocolEventRecord* e = New(K::Solutions);
  // The amplifier item appears once the setup shows solutions for two and a second amplifier is
  // there. Until then the line is just Ext=3.
  e->Params.Solutions.ExtGiven = 1;
  e->Params.Solutions.ExtSolution = 3;
  EXPECT_EQ(Params(e), ": Ext=3");
  const SolutionsParams& s = ReadParams(K::Solutions, ": Ext=3")->Params.Solutions;
  EXPECT_EQ(s.IntGiven, 0);
  EXPECT_EQ(s.ExtGiven, 1);
  Settings_Setup.ShowSol = 2;
  State_StimBase.HasZorv = true;
  e->Params.Solutions.SolAmplifier = 1;
  EXPECT_EQ(Params(e), ": Ext=3, Ampl=2");
  // An amplifier number out of range falls back to the first one, 0.
  EXPECT_EQ(ReadParams(K::Solutions, ": Ext=3, Ampl=9")->Params.Solutions.SolAmplifier, 0);

  EXPECT_EQ(ReadParams(K::SolChanger, ": SOLUTION=OFF")->Params.SolChanger.SolNumber, 0);
  EXPECT_EQ(ReadParams(K::SolChanger, ": Solution=6")->Params.SolChanger.SolNumber, 6);
}

TEST_F(ProtKindsTest, PhotometryAndCameraTexts) {
  ProtocolEventRecord* e = New(K::Photometry);
  // Closing wins when both switches are set: just Close is written, so the open switch is gone
  // after reading.
  e->Params.Photometry.ShutterOpen = e->Params.Photometry.ShutterClose = 1;
  EXPECT_EQ(Params(e), ":Close");
  const PhotometryParams& p = ReadParams(K::Photometry, Params(e))->Params.Photometry;
  EXPECT_EQ(p.ShutterClose, 1);
  EXPECT_EQ(p.ShutterOpen, 0);

  e = New(K::Pemvar);
  e->Params.Pemvar.ExposureGiven = 1;
  // Action 2 takes no file name, so the line ends behind the action with its comma and blank.
  e->Params.Pemvar.CamAction = 2;
  EXPECT_EQ(Params(e), ": Exposure=  10.000m,  Action= 2, ");
  // The given flags come from the keywords alone.
  const PemvarParams& c =
      ReadParams(K::Pemvar, ": Exposure=, Bin=, Action= 4, File=\"a b \"c\".tif\"")->Params.Pemvar;
  // The numbers behind Exposure= and Bin= are missing, and still both count as given.
  EXPECT_EQ(c.ExposureGiven, 1);
  EXPECT_EQ(c.BinningGiven, 1);
  EXPECT_EQ(c.CamAction, 4);
  EXPECT_STREQ(c.CamFile, "a b \"c\".tif");
}

// ---- electrochemical methods ------------------------------------------------------------------

TEST_F(ProtKindsTest, KorrimBackFollowsTheScanMode) {
  ProtocolEventRecord* e = New(K::Korrim);
  // The flag is corrected by writing. Without a scan mode it is cleared, and in mode 12, a fast
  // scan, it is set. Code that looks at KorrimBack sees the corrected value once the event has
  // been written.
  e->Params.Korrim.KorrimBack = 1;
  e->Params.Korrim.KorrimRel = 1;  // relative, but nothing to move
  EXPECT_EQ(Params(e), "");
  EXPECT_EQ(e->Params.Korrim.KorrimBack, 0);
  e->Params.Korrim.KorrimMode = 12;
  EXPECT_EQ(ListParams(e), ": Fast-Matrix, back");
  EXPECT_EQ(e->Params.Korrim.KorrimBack, 1);
  // A fast scan returns although the line does not say so; others only with "back".
  EXPECT_EQ(ReadParams(K::Korrim, ": sf-spectra")->Params.Korrim.KorrimBack, 1);
  EXPECT_EQ(ReadParams(K::Korrim, ": Matrix")->Params.Korrim.KorrimBack, 0);
  const KorrimParams& k = ReadParams(K::Korrim, ": XX=far, YY= 1.0mm, TipDown")->Params.Korrim;
  // The text far is no number, so neither the YY item nor TipDown behind it is reached.
  EXPECT_EQ(k.KorrimGiven[0] + k.KorrimGiven[1] + k.KorrimMode, 0);  // stuck at the bad number
}

TEST_F(ProtKindsTest, SqrVoltammCyclesAndPeaks) {
  const std::string head = ": Rate= 1V/s, From=-1V, To= 1V, ";
  // The head ends in a comma and lets each case add just its own tail. Without a cycle item the
  // count is 1, and without a peak item the peak mode is 0, although a new event starts with one
  // given peak.
  const SqrVoltammParams& plain = ReadParams(K::SqrVoltamm, head + "I-sub")->Params.SqrVoltamm;
  EXPECT_EQ(plain.SwvCycles, 1);
  EXPECT_EQ(plain.ISub, 1);
  EXPECT_EQ(plain.PeakMode, 0);
  EXPECT_DOUBLE_EQ(plain.SwvFrom, -1.0);
  const SqrVoltammParams& left = ReadParams(K::SqrVoltamm, ": Left=80%, Right=5%")->Params.SqrVoltamm;
  // Percentages are stored as fractions, 80% as 0.8. The items before Left may be missing
  // altogether.
  EXPECT_DOUBLE_EQ(left.SwvLeft, 0.8);
  EXPECT_DOUBLE_EQ(left.SwvRight, 0.05);
  // Nothing is read after AutoPeak; a range without its end is not stored: the ranges a new
  // event offers stay.
  const SqrVoltammParams& automatic =
      ReadParams(K::SqrVoltamm, head + "AutoPeak, Peak1= 1V to 2V")->Params.SqrVoltamm;
  EXPECT_EQ(automatic.PeakMode, 1);
  EXPECT_DOUBLE_EQ(automatic.Peak1Low, -0.1);
  const SqrVoltammParams& cut =
      ReadParams(K::SqrVoltamm, head + "Peak1= 1V to 2V, Peak2= 3V to")->Params.SqrVoltamm;
  // One complete range makes mode 2. The second, cut off after its to, neither raises the mode to
  // 3 nor changes the 0.1 offered by a new event.
  EXPECT_EQ(cut.PeakMode, 2);
  EXPECT_DOUBLE_EQ(cut.Peak1High, 2.0);
  EXPECT_DOUBLE_EQ(cut.Peak2Low, 0.1);
  // Without to and an upper end the first range does not count either, which leaves mode 0.
  EXPECT_EQ(ReadParams(K::SqrVoltamm, head + "Peak1= 1V, x")->Params.SqrVoltamm.PeakMode, 0);
}

TEST_F(ProtKindsTest, CvSingleCycleHasNoIncrements) {
  ProtocolEventRecord* e = New(K::Cv);
  // The increments are set although the event has the default single cycle, where they have no use
  // and must not reach the text.
  e->Params.Cv.CvRevInc1 = e->Params.Cv.CvRateInc = 0.5;
  e->Params.Cv.CvDur = 3.0;
  const std::string file = Params(e);
  EXPECT_EQ(file.find("Inc"), std::string::npos) << file;
  EXPECT_EQ(ListParams(e).find("Dur="), std::string::npos);
  // Read over the event itself, as a stored method text is: the increments are cleared.
  Assign_Strings(line_, Write(e).c_str());
  int16_t level = 0;
  // Reading into the same event is the point: a new one would have had increments of 0 anyway and
  // would not show that the reader clears them.
  ASSERT_TRUE(EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, e, 0, 1, 0, false,
                                     level, line_, 255));
  EXPECT_EQ(e->Params.Cv.CvRevInc1, 0.0);
  EXPECT_EQ(e->Params.Cv.CvRateInc, 0.0);
  EXPECT_EQ(e->Params.Cv.CvCycles, 1);
  EXPECT_DOUBLE_EQ(e->Params.Cv.CvDur, 3.0);
  const CvParams& c =
      ReadParams(K::Cv, ": Start= 1V, Keep, Baseline_Cursors, Dur= 2s")->Params.Cv;
  // Baseline_Cursors is accepted as a longer spelling of BCursors. The potentials and the rate are
  // missing between Keep and this item, and the reader goes on all the same.
  EXPECT_EQ(c.CvKeep, 1);
  EXPECT_EQ(c.BCursors, 1);
  EXPECT_EQ(c.CvRange, 0);
  EXPECT_DOUBLE_EQ(c.CvDur, 2.0);
}

TEST_F(ProtKindsTest, MethodFlagsAbsentFromTheLineAreOff) {
  const EisParams& eis = ReadParams(K::Eis, ": StartFreq= 1kHz, TheoStim, Range")->Params.Eis;
  EXPECT_EQ(eis.Table, 0);  // a new event has it on
  EXPECT_EQ(eis.TheoStim + eis.EisRange, 2);
  EXPECT_DOUBLE_EQ(eis.StartFreq, 1000.0);
  ProtocolEventRecord* e = New(K::ThalesEis);
  e->Params.ThalesEis.ThSet = 2;
  // 2 has no text that reads back as 2: it returns as 1, the value that also stands for a line
  // without Set.
  EXPECT_EQ(ReadParams(K::ThalesEis, Params(e))->Params.ThalesEis.ThSet, 1);
  // The console is emptied so that exactly the one message about the long command is counted
  // below.
  qm::console_record::Clear();
  const ThalesParams& t = ReadParams(K::Thales, ": DisConn: \"" + std::string(130, 'x') + "\"")
                              ->Params.Thales;
  EXPECT_EQ(t.Connect, 0);
  // The command of 130 characters is refused as a whole and not cut, but the connection word
  // before it still holds.
  EXPECT_EQ(t.Disconnect, 1);
  EXPECT_STREQ(t.ThCommand, "");
  ASSERT_EQ(Console().size(), 1u) << Console().front();
  EXPECT_NE(Console().front().find("string too long."), std::string::npos);
  // OCP reads nothing without its duration.
  EXPECT_EQ(ReadParams(K::Ocp, ": Duration=?, SetOCP")->Params.Value.ValueOp, 0);
}

// No line of any kind makes the reader fail to frame or crash, however it is cut.
TEST_F(ProtKindsTest, CutLinesOfEveryKindAreTaken) {
  // A mixture of pieces from several kinds, so that each kind meets something it knows among much
  // that it does not.
  const std::string full = "\"a\", Int=1, Ext=2, Set=\"m\" ( ) Ampl-2 : B3: 1k, Value-4 MUL";
  for (ProtocolEventKind kind = 1; kind < K::Invalid; ++kind) {
    // SetPgf is left out because it refuses a line it cannot read, where the other kinds tested
    // here accept it and keep what they could read.
    if (kind == K::Annotation || kind == K::SetPgf) continue;
    // Steps of 7 cut the text at different places, within words, numbers and quotes, and n = 0
    // gives an empty parameter text.
    for (size_t n = 0; n <= full.size(); n += 7) {
      bool ok = false;
      ProtocolEventRecord* e = ReadParams(kind, ": " + full.substr(0, n), &ok);
      EXPECT_TRUE(ok) << int(kind) << " " << n;
      // The half-read record must also be writable in both forms; Write itself expects success.
      Write(e);
      Write(e, false);
    }
  }
}

}  // namespace
