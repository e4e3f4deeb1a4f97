// Steps 2 and 3 of the lab day: the lock-in option, the I-V and lock-in sequences, the analysis
// method and the protocol made in their windows by clicks, chosen list entries and typed
// values; the protocol run from the control window and its sweeps, online graph and lock-in
// traces checked against the model cell.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer.h"
#include "BufferText.h"
#include "ControlDialog.h"
#include "Cursors.h"
#include "DataFile.h"
#include "DataTreeRecords.h"
#include "Encode.h"
#include "Events.h"
#include "FileDialog.h"
#include "LabDay.h"
#include "LockInPgf.h"
#include "MainMenus.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "ModelCell.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFunction.h"
#include "OnlineRun.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "ProgramScript.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "Shell.h"
#include "Stim.h"
#include "StimBase.h"
#include "Tree.h"
#include "TreeTools.h"
#include "Windows.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test::labday {

namespace {

constexpr double kLockInHz = 1000;   // the lock-in sine's frequency
constexpr int32_t kIVPoints = 600;   // three segments of 10 ms at 50 us
// The "Tau" function's cursor bounds, as typed (percent of the step) and as the method holds
// them.
constexpr const char* kTauBounds[2] = {"0.5", "3"};
constexpr double kTauFrom = 0.005, kTauTo = 0.03;

// The item of the dialog is what a click at its centre reaches: its window is the topmost one
// there, as a user sees it before clicking; the window is brought to the front otherwise (the
// step then tries again on the next pass). 0 when the dialog has no such item.
int32_t Reachable(DialogRecord* d, const std::string& item) {
  const int32_t n = ProgramScript::ItemNamed(d, item);
  if (n == 0) {
    ADD_FAILURE() << "no item " << item;
    return 0;
  }
  const Rect& r = d->Items[n]->ItemRect;
  const pf::Point at =
      d->MacWindow->port().localToGlobal(pf::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  pf::Window* found = nullptr;
  pf::FindWindowPart(at, found);
  if (found == d->MacWindow) return n;
  (void)BringToFront_ModDialog(d);
  return -1;
}

// Types `text` into the dialog's item as a user would: a double click on the item starts the
// edit (both clicks delivered at once, as a quick hand or a touchpad gives them), Ctrl-A
// selects what the field holds, the keys replace it, Return ends the edit.
bool Type(DialogRecord* d, const std::string& item, const std::string& text) {
  const int32_t n = Reachable(d, item);
  if (n <= 0 || !ProgramScript::Click(d, n) || !ProgramScript::Click(d, n)) return false;
  if (!pf::SendKeyToWindow(d->MacWindow, "A", pf::kModCommand)) return false;
  for (char c : text) {
    std::string key(1, c);
    uint16_t modifiers = 0;
    if (c == '-') key = "KP-";
    else if (c == '.') key = "KP.";
    else if (c == ' ') key = "Space";
    else if (std::isupper(static_cast<unsigned char>(c))) modifiers = pf::kModShift;
    if (!pf::SendKeyToWindow(d->MacWindow, key, modifiers)) return false;
  }
  return pf::SendKeyToWindow(d->MacWindow, "Return", 0);
}

// The window is there to be clicked (a click brings it to the front first).
bool Shown(DialogRecord* d) { return d->Open && d->Shown && d->MacWindow != nullptr; }

bool ClickNamed(DialogRecord* d, const std::string& item) {
  const int32_t n = Reachable(d, item);
  return n > 0 && ProgramScript::Click(d, n);
}

// A click on box `box` (from 0) of the dialog's check-box row.
bool ClickBox(DialogRecord* d, const std::string& item, int32_t box) {
  const int32_t n = Reachable(d, item);
  if (n <= 0) return false;
  const BoxGeometry& g = d->Items[n]->KindPart.Boxes;
  const pf::Point centre{(g.Box.left + g.Box.right) / 2 + box * g.Pitch,
                         (g.Box.top + g.Box.bottom) / 2};
  return ProgramScript::ClickPoint(d, centre);
}

// Chooses the entry with this text from the list item's popup menu.
bool Choose(DialogRecord* d, const std::string& item, const std::string& entry) {
  const int32_t n = Reachable(d, item);
  if (n <= 0) return false;
  pf::QueueAnswer(pf::AnswerMenu("", entry));
  return ProgramScript::Click(d, n);
}

// The file dialog of a store answered with the path (and an existing file replaced).
void AnswerSaveAs(const std::string& path) {
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  if (fs::exists(path)) pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
}

// The name asked for by the program's one-line text prompt.
void AnswerName(const std::string& name) {
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts.push_back({4, name});
  pf::QueueAnswer(a);
}

StimChannelRecord* Channel(StimulationRecord* s, int32_t i) {
  return s ? static_cast<StimChannelRecord*>(Get_Tree(s, i)) : nullptr;
}
StimSegmentRecord* Segment(StimulationRecord* s, int32_t channel, int32_t k) {
  StimChannelRecord* c = Channel(s, channel);
  return c ? static_cast<StimSegmentRecord*>(Get_Tree(c, k)) : nullptr;
}
// The sequence the sequence editor shows.
void* CurrentSequence() {
  return Get_Tree(PgfPoolRoot_PgfBase, SeqScrollOffset_PgfBase + ActiveSeqIndex_PgfBase);
}

StimulationRecord* Sequence(const char* name) {
  for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (std::string(s->EntryName) == name) return s;
  }
  return nullptr;
}

// The list line of every event of the current protocol.
std::vector<std::string> EventLines() {
  std::vector<std::string> lines;
  if (Protocol_ProtBase == nullptr) return lines;
  for (int32_t i = 0; i < Entries_Tree(Protocol_ProtBase); ++i) {
    char line[256] = "";
    EventToString_ProtProcs(i, false, line, 255);
    lines.emplace_back(line);
  }
  return lines;
}

// The sequences, the method and the protocol the day made, as text: what a later start must
// find in the files.
std::string WhatWasMade() {
  std::ostringstream out;
  out.precision(17);
  for (const char* name : {"IV", "LockIn"}) {
    StimulationRecord* s = Sequence(name);
    if (s == nullptr) {
      out << "no sequence " << name << "\n";
      continue;
    }
    out << name << ": " << s->NumberSweeps << " sweeps, " << s->SampleInterval << " s, analysis \""
        << s->AnalysisName << "\"\n";
    for (int32_t i = 1; i <= Entries_Tree(s); ++i) {
      StimChannelRecord* c = Channel(s, i);
      out << "  channel " << i << ": AD " << c->AdcChannel << " mode " << int(c->AdcMode)
          << " stim " << c->StimToDacID << " sine " << int(c->SineMode) << " " << c->SineCycle
          << " s " << c->SineAmplitude << " V, rel " << c->RelXSegment << "/" << c->RelYSegment
          << "\n";
      for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
        const StimSegmentRecord* g = Segment(s, i, k);
        out << "    " << int(g->Class) << " " << g->Voltage << " V " << g->Duration << " s +"
            << g->DeltaVIncrement << "\n";
      }
    }
  }
  AnalysisMethodRecord* m = nullptr;
  int32_t index = 0;
  if (OnlineRoot_OnlineBase != nullptr) NameToMethod_OnlineDialog("IV", 1, OnlineRoot_OnlineBase, m, index);
  if (m == nullptr) {
    out << "no method IV\n";
  } else {
    for (int32_t i = 1; i <= Entries_Tree(m); ++i) {
      const auto* f = static_cast<const AnalysisFunctionRecord*>(Get_Tree(m, i));
      out << "function " << i << ": kind " << int(f->Kind) << " " << f->LeftBound << ".."
          << f->RightBound << "\n";
    }
    const GraphEntryRecord& e = m->Graphs[0].Entries[0];
    out << "graph 1: " << m->Graphs[0].Active << " entry " << e.EntryOn << " " << e.XFunction
        << " " << e.YFunction << " window " << int(OnlineRoot_OnlineBase->GraphWindow[0]) << "\n";
  }
  out << "online control " << int(Settings_Setup.OnlineControl) << ", lock-in "
      << Settings_Setup.LockInOn << "\n";
  out << "protocol " << (Protocol_ProtBase != nullptr ? Protocol_ProtBase->Name : "none") << "\n";
  for (const std::string& line : EventLines()) out << line << "\n";
  return out.str();
}

// What the protocol left: the data file, the sweeps of each series, the online graph's values,
// the samples of the lock-in sweep's result traces.
struct Recorded {
  std::string dataFile;
  std::vector<int32_t> sweeps;           // per series of the first group
  std::vector<int32_t> points;           // of the first trace of each I-V sweep
  std::vector<double> stepVolts, amps;   // graph 1, entry 1: one row per sweep
  std::vector<double> taus;              // the notebook's "Tau" column, one per I-V sweep
  std::vector<float> realY, imagY;       // the lock-in sweep's result traces
};

// The values of the notebook's column `name` under the first analysis header ("Sweep #" and the
// functions' names with their units), as the user reads them there.
std::vector<double> NotebookColumn(const std::string& name) {
  std::vector<double> values;
  const std::string separator = Settings_Setup.ASCIISeparator;
  auto fields = [&separator](const std::string& line) {
    std::vector<std::string> out;
    for (size_t at = 0;;) {
      const size_t next = separator.empty() ? std::string::npos : line.find(separator, at);
      std::string f = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
      f.erase(0, f.find_first_not_of(' '));
      out.push_back(f);
      if (next == std::string::npos) return out;
      at = next + separator.size();
    }
  };
  int32_t column = -1;
  for (int32_t n = 1; List_Shell != nullptr && n <= RecordCount_BufferText(List_Shell); ++n) {
    char text[2048] = {};
    Get_BufferText(List_Shell, n, text, 2047);
    const std::vector<std::string> f = fields(text);
    if (column < 0) {
      if (f.empty() || f[0] != "Sweep #") continue;
      for (size_t i = 0; i < f.size(); ++i)
        if (f[i].rfind(name, 0) == 0) column = int32_t(i);
      continue;
    }
    if (f.empty() || f[0] == "Sweep #") break;  // the next series
    double v = std::nan("");
    if (size_t(column) < f.size() && !f[size_t(column)].empty())
      (void)Engineering_Encode(f[size_t(column)].c_str(), int(f[size_t(column)].size()) - 1, v);
    values.push_back(v);
  }
  return values;
}

std::vector<float> TraceSamples(void* sweep, TraceRecord* trace) {
  std::vector<float> out;
  BufferHandle heap = Create_Buffer("LabDayRead", 2);
  trace->DataBuffer = nullptr;
  if (LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false)) {
    const auto* f = static_cast<const float*>(trace->DataBuffer);
    if (f != nullptr) out.assign(f, f + trace->LoadedPoints);
    DeallocateTrace_DataFile(trace);
  }
  Delete_Buffer(heap);
  return out;
}

// Read from the open data file and the analysis, as the program holds them.
Recorded ReadTheDay() {
  Recorded r;
  const TreeHandle* t = State_StimBase.CurrTree;
  r.dataFile = t->DataFilePath;
  void* group = Get_Tree(t->DataRoot, 1);
  for (int32_t k = 1; group != nullptr && k <= Entries_Tree(group); ++k)
    r.sweeps.push_back(Entries_Tree(Get_Tree(group, k)));
  if (r.sweeps.size() != 2) return r;
  void* iv = Get_Tree(group, 1);
  for (int32_t w = 1; w <= Entries_Tree(iv); ++w) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(Get_Tree(iv, w), 1));
    r.points.push_back(trace != nullptr ? trace->DataPoints : 0);
  }
  r.taus = NotebookColumn("Tau");
  int32_t row = 0, state = 0;
  while (ForEachDo_OnlineRun(0, true, row, state)) {
    r.stepVolts.push_back(GetResult_X_OnlineRun(row, 0, 0));
    r.amps.push_back(GetResult_Y_OnlineRun(row, 0, 0));
  }
  void* sweep = Get_Tree(Get_Tree(group, 2), 1);
  for (int32_t i = 1; sweep != nullptr && i <= Entries_Tree(sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    // The lock-in's result traces carry their kind as the source: 4 real, 5 imaginary Y.
    if (i > 1 && trace->SourceNumber == 4) r.realY = TraceSamples(sweep, trace);
    if (i > 1 && trace->SourceNumber == 5) r.imagY = TraceSamples(sweep, trace);
  }
  return r;
}

double MeanOfValid(const std::vector<float>& v) {
  double sum = 0;
  int32_t n = 0;
  for (float x : v)
    if (std::isfinite(x)) sum += x, ++n;
  return n > 0 ? sum / n : std::nan("");
}

// The membrane capacitance of a series resistance into a parallel RC membrane, from its
// admittance y at angular frequency omega and its DC resistance: the membrane's impedance lies
// on the circle through 0 and Rm, which with Rs + Rm = dc fixes both.
double Capacitance(std::complex<double> y, double omega, double dc) {
  const std::complex<double> z = 1.0 / y;
  const double u = z.imag() * z.imag() / (dc - z.real());  // real part of the membrane's
  const double rm = dc - (z.real() - u);
  return -z.imag() / u / (omega * rm);
}

struct Derived {
  double slope = 0;  // amperes per volt at the cell, from the I-V curve
  double capacitance = 0;
};

Derived Derive(const Recorded& r) {
  const qm::platform::ModelCellParams cell;
  Derived d;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const size_t n = std::min<size_t>(r.stepVolts.size(), 13);
  for (size_t i = 0; i < n; ++i) {
    const double x = r.stepVolts[i] * cell.CommandGain;
    sx += x, sy += r.amps[i], sxx += x * x, sxy += x * r.amps[i];
  }
  if (n > 1) d.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  // The lock-in divides the current by the stimulus in volts at the DA output: the cell sees a
  // tenth of them.
  const std::complex<double> y(MeanOfValid(r.realY) / cell.CommandGain,
                               MeanOfValid(r.imagY) / cell.CommandGain);
  if (d.slope > 0) d.capacitance = Capacitance(y, 2 * M_PI * kLockInHz, 1.0 / d.slope);
  return d;
}

::testing::AssertionResult Within(double got, double want, double tolerance) {
  if (std::fabs(got - want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not within " << tolerance << " of " << want;
}

void CheckTheDay(const Recorded& r) {
  const qm::platform::ModelCellParams cell;
  // Every sweep stored: the 13 of the I-V family, whole, and the lock-in sweep.
  ASSERT_EQ(r.sweeps, (std::vector<int32_t>{13, 1})) << r.dataFile;
  EXPECT_EQ(r.points, std::vector<int32_t>(13, kIVPoints));
  // One value per I-V sweep in the online graph, on the model cell's I-V line within 1 %. The
  // lock-in sweep's sequence names no method: under "Auto Stim Control: Pool" it is not
  // analysed, and the graph holds the I-V family alone.
  ASSERT_EQ(r.stepVolts.size(), 13u);
  ASSERT_EQ(r.amps.size(), 13u);
  const double ohms = cell.SeriesOhms + cell.MembraneOhms;
  const double step = 0.01 / ohms;  // the current of a 10 mV step
  for (size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE("sweep " + std::to_string(i + 1));
    EXPECT_NEAR(r.stepVolts[i], -0.8 + 0.1 * double(i), 1e-9);
    const double expected = r.stepVolts[i] * cell.CommandGain / ohms;
    EXPECT_TRUE(Within(r.amps[i], expected, 0.01 * std::max(std::fabs(expected), step)));
  }
  // The notebook's time constants: the model cell's decay within 5 % on every step (the
  // sweep without one has no decay to fit).
  const double tau = cell.MembraneFarads * cell.SeriesOhms * cell.MembraneOhms / ohms;
  ASSERT_EQ(r.taus.size(), 13u);
  for (size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE("sweep " + std::to_string(i + 1));
    if (std::fabs(r.stepVolts[i]) < 0.05) continue;
    EXPECT_TRUE(Within(r.taus[i], tau, 0.05 * tau));
  }
  // The lock-in sweep: the model cell's capacitance within 2 %.
  ASSERT_FALSE(r.realY.empty());
  ASSERT_FALSE(r.imagY.empty());
  const Derived d = Derive(r);
  EXPECT_TRUE(Within(d.slope, 1 / ohms, 0.01 / ohms));
  EXPECT_TRUE(Within(d.capacitance, cell.MembraneFarads, 0.02 * cell.MembraneFarads));
}

// The values later steps compare with, in the program folder (the format is in LabDay.h).
void WriteValues(const std::string& home, const Recorded& r) {
  std::FILE* f = std::fopen((home + "/" + kValuesFile).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "DataFile\t%s\n", r.dataFile.c_str());
  for (size_t i = 0; i < r.stepVolts.size(); ++i)
    std::fprintf(f, "IV\t%zu\t%.17g\t%.17g\n", i + 1, r.stepVolts[i], r.amps[i]);
  const Derived d = Derive(r);
  std::fprintf(f, "LockIn\t%.17g\t%.17g\t%.17g\n", MeanOfValid(r.realY), MeanOfValid(r.imagY),
               d.capacitance);
  std::fclose(f);
}

}  // namespace

void MakeMethodAndProtocol(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  DialogRecord* setup = &Dialog_SetupDialog;
  DialogRecord* pgf = &Dialog_PgfDialog;
  DialogRecord* sine = &qm::lockinpgf::Dialog();
  DialogRecord* ana = &Dialog_OnlineDialog;
  DialogRecord* kinds = &Dialog_OnlineFunction;
  DialogRecord* prot = &Dialog_ProtDialog;
  ProgramScript script;
  // One user action, then the wait for what it does.
  auto act = [&](const std::string& name, DialogRecord* d, std::function<bool()> action,
                 std::function<bool()> done) {
    // A click that went to a window that covered this one meanwhile is repeated, as a user
    // repeats it once the window is in front again.
    auto passes = std::make_shared<int>(0);
    script.Then(name, [d, action, passes] {
      *passes = 0;
      return Shown(d) && action();
    });
    script.Then(name + " (done)", [d, action, done, passes] {
      if (done()) return true;
      if (++*passes % 100 == 0) (void)action();
      return false;
    });
  };
  auto type = [&](DialogRecord* d, const std::string& item, const std::string& text,
                  std::function<bool()> done) {
    act(item + " " + text, d, [d, item, text] { return Type(d, item, text); }, done);
  };
  auto choose = [&](DialogRecord* d, const std::string& item, const std::string& entry,
                    std::function<bool()> done) {
    act(item + " " + entry, d, [d, item, entry] { return Choose(d, item, entry); }, done);
  };
  auto iv = [] { return Sequence("IV"); };
  auto lockIn = [] { return Sequence("LockIn"); };

  script.Then("a new data file", [] {
    if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
    return ProgramScript::Click(&Dialog_FileDialog,
                                ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
  });

  // The lock-in option, in the configuration's hardware pane.
  script.Then("the configuration", [] {
    return ProgramScript::DataFileOpen() &&
           ProgramScript::Choose(MainMenu_MainMenus, "Configuration");
  });
  act("its hardware pane", setup, [setup] { return ClickNamed(setup, "PaneHardware"); },
      [setup] { return setup->ActivePane == 2; });
  choose(setup, "LockIn", "On", [] { return Settings_Setup.LockInOn; });

  // The I-V sequence: the pool's first sequence copied, 13 sweeps whose middle segment steps
  // from -0.8 V at the DA output (-80 mV at the cell) by 0.1 V; analysed in that segment.
  script.Then("the sequence editor",
              [] { return ProgramScript::Choose(MainMenu_MainMenus, "Vavar Generator"); });
  act("the I-V sequence copied from the pool's first", pgf,
      [pgf] { AnswerName("IV"); return ClickNamed(pgf, "Copy"); },
      [iv] { return iv() != nullptr; });
  type(pgf, "SweepNo", "13", [iv] { return iv()->NumberSweeps == 13; });
  type(pgf, "Ampl2", "-0.8", [iv] { return Segment(iv(), 1, 2)->Voltage == -0.8; });
  type(pgf, "Vinc2", "0.1", [iv] { return Segment(iv(), 1, 2)->DeltaVIncrement == 0.1; });
  type(pgf, "RelXSeg", "2", [iv] { return Channel(iv(), 1)->RelXSegment == 2; });
  type(pgf, "RelYSeg", "2", [iv] { return Channel(iv(), 1)->RelYSegment == 2; });

  // The lock-in sequence: the pool's first sequence copied again, its middle segment a sine
  // used for the lock-in, and two result traces, the real and the imaginary admittance.
  act("the pool's first sequence", pgf, [pgf] { return ClickNamed(pgf, "Seq0"); },
      [] { return CurrentSequence() == Sequence("Test"); });
  act("the lock-in sequence copied from it", pgf,
      [pgf] { AnswerName("LockIn"); return ClickNamed(pgf, "Copy"); },
      [lockIn] { return lockIn() != nullptr && CurrentSequence() == lockIn(); });
  choose(pgf, "Class2", "Sine", [lockIn] { return Segment(lockIn(), 1, 2)->Class == SegmentClass::Sine; });
  type(pgf, "Dur2", "0.05", [lockIn] { return std::fabs(Segment(lockIn(), 1, 2)->Duration - 0.05) < 1e-9; });
  choose(pgf, "Chan1StimID", "   use for LockIn", [lockIn] { return Channel(lockIn(), 1)->StimToDacID != 0; });
  act("its sine's parameters", pgf, [pgf] { return ClickNamed(pgf, "SineWave"); },
      [sine] { return Shown(sine); });
  choose(sine, "SineMode", "Use as LockIn Sinewave", [lockIn] { return Channel(lockIn(), 1)->SineMode == 2; });
  type(sine, "SineReqFreq", "1000", [lockIn] { return std::fabs(Channel(lockIn(), 1)->SineCycle - 1e-3) < 1e-9; });
  type(sine, "SinePoints", "200", [lockIn] { return std::fabs(lockIn()->SampleInterval - 5e-6) < 1e-12; });
  type(sine, "SineAmpl", "0.1", [lockIn] { return Channel(lockIn(), 1)->SineAmplitude == 0.1; });
  act("the sine done", sine, [sine] { return ClickNamed(sine, "SineDone"); },
      [sine] { return !Shown(sine); });
  choose(pgf, "Chan2AD", "LockIn_Real(Y)", [lockIn] { return Entries_Tree(lockIn()) >= 2; });
  choose(pgf, "Chan3AD", "LockIn_Imag(Y)", [lockIn] { return Entries_Tree(lockIn()) >= 3; });

  // The analysis method: the step's amplitude, the mean current over the second half of the
  // step and the time constant; graph 1 plots the mean current against the step's amplitude.
  auto function = [](int32_t i) {
    AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
    return m ? static_cast<AnalysisFunctionRecord*>(Get_Tree(m, i)) : nullptr;
  };
  script.Then("the analysis window",
              [] { return ProgramScript::Choose(MainMenu_MainMenus, "Analysis"); });
  act("a new method", ana, [ana] { AnswerName("IV"); return ClickNamed(ana, "New"); },
      [] { return OnlineMethod_OnlineBase && std::string(OnlineMethod_OnlineBase->Name) == "IV"; });
  auto kind = [&](const std::string& opener, int32_t index, const std::string& button,
                  AnalysisFunctionKind code) {
    act("function " + std::to_string(index), ana, [ana, opener] { return ClickNamed(ana, opener); },
        [kinds] { return Shown(kinds); });
    act(button, kinds, [kinds, button] { return ClickNamed(kinds, button); },
        [function, index, code] { return function(index) && function(index)->Kind == code; });
    act(button + " done", kinds, [kinds] { return ClickNamed(kinds, "DoneSc"); },
        [kinds] { return !Shown(kinds); });
  };
  kind("ChangeFuncKind", 1, "Amplitude", 4);
  kind("NewFunction", 2, "Mean", 10);
  type(ana, "LBound", "50", [function] { return function(2)->LeftBound == 0.5; });
  kind("NewFunction", 3, "Tau", 105);
  // The time constant is fitted to the decay that follows the step's onset: a few samples
  // after it, before the steady current weighs in.
  type(ana, "LBound", kTauBounds[0], [function] { return function(3)->LeftBound == kTauFrom; });
  type(ana, "RBound", kTauBounds[1], [function] { return function(3)->RightBound == kTauTo; });
  auto graph = [] { return &OnlineMethod_OnlineBase->Graphs[0]; };
  choose(ana, "Gr1Active", "On", [graph] { return graph()->Active; });
  act("its first entry", ana, [ana] { return ClickNamed(ana, "ENr1"); },
      [graph] { return graph()->Entries[0].EntryOn; });
  choose(ana, "EnX0", "Ampl_1", [graph] { return graph()->Entries[0].XFunction == 1; });
  choose(ana, "EnY0", "Mean_1", [graph] { return graph()->Entries[0].YFunction == 2; });
  act("graph 1 shown in graph window 1", ana, [ana] { return ClickBox(ana, "GraphWin1", 0); },
      [] { return OnlineRoot_OnlineBase->GraphWindow[0] == 1; });
  // Each sequence is analysed by the method it names: the lock-in series names none.
  choose(ana, "OnlineControl", "Auto Stim Control: Pool",
         [] { return Settings_Setup.OnlineControl == 1; });
  act("the method file stored", ana,
      [ana] {
        AnswerSaveAs(Settings_Setup.OnlineFile);
        return ClickNamed(ana, "Save");
      },
      [] { return fs::exists(Settings_Setup.OnlineFile) && !State_StimBase.OnlineModified; });

  // The I-V sequence names its method; the pool stored.
  act("the I-V sequence again", pgf, [pgf] { return ClickNamed(pgf, "Seq1"); },
      [iv] { return CurrentSequence() == iv(); });
  type(pgf, "AnalName", "IV", [iv] { return std::string(iv()->AnalysisName) == "IV"; });
  act("the sequence pool stored", pgf,
      [pgf] {
        AnswerSaveAs(Settings_Setup.PgfFile);
        return ClickNamed(pgf, "Save");
      },
      [] { return fs::exists(Settings_Setup.PgfFile) && !State_StimBase.PgfModified; });

  // The protocol: the I-V series, then the lock-in series; stored in the protocol pool.
  script.Then("the protocol editor",
              [] { return ProgramScript::Choose(MainMenu_MainMenus, "Protocol Editor"); });
  act("a new protocol", prot, [prot] { AnswerName("LabDay"); return ClickNamed(prot, "New"); },
      [] { return Protocol_ProtBase && std::string(Protocol_ProtBase->Name) == "LabDay"; });
  for (const char* name : {"IV", "LockIn"}) {
    const int32_t events = name == std::string("IV") ? 1 : 2;
    choose(prot, "InsertAfter", "   Acquire Series",
           [events] { return Entries_Tree(Protocol_ProtBase) == events; });
    choose(prot, "PGFList", name, [name] {
      return EventLines().back().find(std::string("\"") + name + "\"") != std::string::npos;
    });
  }
  act("the protocol stored", prot,
      [prot] {
        AnswerSaveAs(Settings_Setup.ProtocolFile);
        return ClickNamed(prot, "Save");
      },
      [] { return fs::exists(Settings_Setup.ProtocolFile) && !State_StimBase.ProtModified; });
  std::string made;
  script.Then("quit", [&made] {
    made = WhatWasMade();
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();

  std::ofstream(home + "/" + kMadeFile) << made;
}

void FindMethodAndProtocolAgain(const std::string& home) {
  std::ifstream in(home + "/" + kMadeFile);
  ASSERT_TRUE(in.good()) << kMadeFile;
  const std::string made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  std::string found, asked = "not reached";
  ProgramScript again;
  again.Then("the start-up file dialog, then quit", [&found, &asked] {
    if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
    found = WhatWasMade();
    asked = ProgramScript::Prompts();
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(again.Run(home)) << again.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(found, made);
  EXPECT_EQ(asked, "") << "the start asked";
}

void RunTheProtocol(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  bool started = false;
  ProgramScript script;
  script.Then("a new data file", [] {
    if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
    return ProgramScript::Click(&Dialog_FileDialog,
                                ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
  });
  script.Then("the protocol started from the control window's first protocol button", [] {
    return ProgramScript::DataFileOpen() && ClickNamed(&Dialog_ControlDialog, "Pr1");
  });
  script.Then("the protocol runs", [&] {
    if (State_StimBase.ExecutingProtocol) started = true;
    return started;
  });
  Recorded day;
  script.Then("the protocol ends", [&] {
    if (State_StimBase.ExecutingProtocol) return false;
    day = ReadTheDay();
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  CheckTheDay(day);
  WriteValues(home, day);
}

}  // namespace qm::test::labday
