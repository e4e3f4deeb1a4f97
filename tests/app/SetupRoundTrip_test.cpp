// Randomized round trips of the configuration file: every key of the main block gets a random
// value its field can hold, the file is stored, the record is reset to its defaults, the file is
// loaded, and every field must read back as it was. A fixed seed keeps the cases the same from
// run to run; a failing case names the seed, the round and the key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LongMath.h"
#include "Setup.h"
#include "SetupFile.h"
#include "SetupKeys.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"

namespace {

namespace set = qm::settings;

constexpr uint32_t kSeed = 20261214;
constexpr int kRounds = 6;

SettingsRecord& S() { return Settings_Setup; }

// Letters a user may type into a text field: plain ones, punctuation and accented letters of
// two bytes each (so that a full field may end on a letter of either size).
const char* const kPieces[] = {"a", "Z", "0", "7", " ", "_", "-", ".", ",", "/", "'", "(", ")",
                               "+", "=", "#", "%", "*", ":", ";", "\"", "\xc3\xa4", "\xc3\xa9",
                               "\xc3\xb1", "\xc3\x9f", "\xce\xbc", "\xc2\xb5"};

class Random {
public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int64_t Int(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(engine_);
  }
  bool Flag() { return Int(0, 1) == 1; }
  // A number with up to 10 significant digits, as a user types one, over many decades; now and
  // then 0 or a whole number.
  double Real() {
    switch (Int(0, 5)) {
    case 0:
      return 0.0;
    case 1:
      return double(Int(-100000, 100000));
    default: {
      const double mantissa = double(Int(1000000000, 9999999999)) / 1e9;
      const int exponent = int(Int(-15, 15));
      const double v = std::stod(std::to_string(mantissa) + "e" + std::to_string(exponent));
      return Flag() ? -v : v;
    }
    }
  }
  // A text of at most capacity - 1 bytes; one in three fills the field. In a channel or
  // parameter line a text's double quote followed by a comma reads as the text's end, so item
  // texts have no comma right after a quote.
  void Text(char* field, std::size_t capacity, bool item = false) {
    std::memset(field, 0, capacity);
    const std::size_t room = capacity - 1;
    const std::size_t want = Int(0, 2) == 0 ? room : std::size_t(Int(0, int64_t(room)));
    std::string t;
    for (;;) {
      const char* piece = kPieces[Int(0, int64_t(std::size(kPieces)) - 1)];
      if (item && piece[0] == ',' && t.find_last_not_of(" ") != std::string::npos &&
          t[t.find_last_not_of(" ")] == '"')
        continue;
      if (t.size() + std::strlen(piece) > want) {
        if (t.size() < want) t += 'x';  // fill a full field to the last byte
        if (t.size() < want) continue;
        break;
      }
      t += piece;
    }
    // A text starting or ending with a blank loses nothing either.
    std::memcpy(field, t.data(), t.size());
  }

private:
  std::mt19937 engine_;
};

// A random value the field of the row can hold; element counts in a group member.
void Fill(Random& r, const set::Key& k, char* field) {
  switch (k.kind) {
  case set::Kind::Flag:
    *reinterpret_cast<bool*>(field) = r.Flag();
    break;
  case set::Kind::Byte:
    *reinterpret_cast<int8_t*>(field) = int8_t(r.Int(-128, 127));
    break;
  case set::Kind::Ordinal:
    *reinterpret_cast<uint8_t*>(field) = uint8_t(r.Int(0, 255));
    break;
  case set::Kind::Int16:
  case set::Kind::Top:
    *reinterpret_cast<int16_t*>(field) = int16_t(r.Int(-32768, 32767));
    break;
  case set::Kind::Int32:
    *reinterpret_cast<int32_t*>(field) = int32_t(r.Int(INT32_MIN, INT32_MAX));
    break;
  case set::Kind::Set16:
    *reinterpret_cast<uint16_t*>(field) = uint16_t(r.Int(0, 65535));
    break;
  case set::Kind::Real:
    *reinterpret_cast<double*>(field) = r.Real();
    break;
  case set::Kind::Char:
    *field = char(r.Int('A', 'Z'));
    break;
  case set::Kind::Colour:
    *reinterpret_cast<RGBColor*>(field) = {uint16_t(r.Int(0, 65535)), uint16_t(r.Int(0, 65535)),
                                           uint16_t(r.Int(0, 65535))};
    break;
  case set::Kind::Text:
  case set::Kind::Path:
    r.Text(field, k.size);
    break;
  case set::Kind::Window:
  case set::Kind::WindowTop: {
    auto& w = *reinterpret_cast<WindowDescriptor*>(field);
    w = {int16_t(r.Int(-32768, 32767)), int16_t(r.Int(-32768, 32767)),
         int16_t(r.Int(-32768, 32767)), int16_t(r.Int(-32768, 32767)),
         int16_t(r.Int(0, 32767)),      int16_t(r.Int(1, 127))};
    break;
  }
  case set::Kind::Amplifier:
    *reinterpret_cast<uint8_t*>(field) = uint8_t(r.Int(0, 10));
    break;
  case set::Kind::Board:
    *reinterpret_cast<uint8_t*>(field) = uint8_t(r.Int(0, 4));
    break;
  case set::Kind::Separator: {
    const char seps[] = {'\t', ',', ';', ' ', '|', '\n', '\r'};
    char(&s)[4] = *reinterpret_cast<char(*)[4]>(field);
    s[0] = seps[r.Int(0, 6)];
    s[1] = seps[r.Int(0, 6)];
    s[2] = 0;
    s[3] = 0;
    break;
  }
  case set::Kind::Dac: {
    auto& d = *reinterpret_cast<DacDescriptor*>(field);
    r.Text(d.Name, sizeof d.Name, true);
    r.Text(d.Unit, sizeof d.Unit, true);
    d.Factor = r.Real();
    d.Offset = r.Real();
    d.ScaleMode = uint8_t(r.Int(0, 2));
    if (d.ScaleMode == 0)
      d.ScaleText[0] = 0;
    else
      r.Text(d.ScaleText, sizeof d.ScaleText, true);
    if (d.ScaleText[0] == 0) d.ScaleMode = 0;
    break;
  }
  case set::Kind::Param: {
    auto& p = *reinterpret_cast<ParamDescriptor*>(field);
    r.Text(p.LookupTable, sizeof p.LookupTable, true);
    r.Text(p.Name, sizeof p.Name, true);
    r.Text(p.Unit, sizeof p.Unit, true);
    p.Factor = r.Real();
    p.Offset = r.Real();
    p.EnteredValue = r.Real();
    p.Shown = r.Flag();
    p.Source = uint8_t(r.Int(0, 17));
    break;
  }
  case set::Kind::Printer: {
    auto& p = *reinterpret_cast<qm::PrinterLayout*>(field);
    for (double& f : p.Fraction)
      f = double(r.Int(0, 1000)) / 1000.0;
    p.Across = int16_t(r.Int(1, 10));
    p.Down = int16_t(r.Int(1, 10));
    p.PrintComment = r.Flag();
    p.PrintFrame = r.Flag();
    break;
  }
  case set::Kind::Bytes:
    for (std::size_t i = 0; i < k.size; ++i)
      reinterpret_cast<uint8_t*>(field)[i] = uint8_t(r.Int(0, 255));
    break;
  case set::Kind::Group:
  case set::Kind::Step:
    break;
  }
}

std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char t[8];
      std::snprintf(t, sizeof t, "\\x%02x", c);
      out += t;
    }
  }
  return "\"" + out + "\"";
}

bool SameReal(double a, double b) {
  return a == b || std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b));
}

// The difference between the field as stored and as read back, "" when they agree.
std::string Differs(const set::Key& k, const char* was, const char* is) {
  auto text = [](const char* a, const char* b, std::size_t n) -> std::string {
    const std::string x(a, strnlen(a, n)), y(b, strnlen(b, n));
    return x == y ? std::string() : Show(x) + " read back as " + Show(y);
  };
  auto real = [](double a, double b) -> std::string {
    if (SameReal(a, b)) return {};
    char t[96];
    std::snprintf(t, sizeof t, "%.17g read back as %.17g", a, b);
    return t;
  };
  switch (k.kind) {
  case set::Kind::Real:
    return real(*reinterpret_cast<const double*>(was), *reinterpret_cast<const double*>(is));
  case set::Kind::Text:
  case set::Kind::Path:
    return text(was, is, k.size);
  case set::Kind::Separator:
    return text(was, is, 2);
  case set::Kind::Dac: {
    const auto& a = *reinterpret_cast<const DacDescriptor*>(was);
    const auto& b = *reinterpret_cast<const DacDescriptor*>(is);
    std::string d = text(a.Name, b.Name, sizeof a.Name);
    if (d.empty()) d = text(a.Unit, b.Unit, sizeof a.Unit);
    if (d.empty()) d = real(a.Factor, b.Factor);
    if (d.empty()) d = real(a.Offset, b.Offset);
    if (d.empty() && a.ScaleMode != b.ScaleMode)
      d = "scale mode " + std::to_string(a.ScaleMode) + " read back as " +
          std::to_string(b.ScaleMode);
    if (d.empty()) d = text(a.ScaleText, b.ScaleText, sizeof a.ScaleText);
    return d;
  }
  case set::Kind::Param: {
    const auto& a = *reinterpret_cast<const ParamDescriptor*>(was);
    const auto& b = *reinterpret_cast<const ParamDescriptor*>(is);
    std::string d = text(a.LookupTable, b.LookupTable, sizeof a.LookupTable);
    if (d.empty()) d = text(a.Name, b.Name, sizeof a.Name);
    if (d.empty()) d = text(a.Unit, b.Unit, sizeof a.Unit);
    if (d.empty()) d = real(a.Factor, b.Factor);
    if (d.empty()) d = real(a.Offset, b.Offset);
    if (d.empty()) d = real(a.EnteredValue, b.EnteredValue);
    if (d.empty() && (a.Shown != b.Shown || a.Source != b.Source))
      d = "shown/source " + std::to_string(a.Shown) + "/" + std::to_string(a.Source) +
          " read back as " + std::to_string(b.Shown) + "/" + std::to_string(b.Source);
    return d;
  }
  case set::Kind::Printer: {
    const auto& a = *reinterpret_cast<const qm::PrinterLayout*>(was);
    const auto& b = *reinterpret_cast<const qm::PrinterLayout*>(is);
    for (int i = 0; i < 4; ++i)
      if (std::string d = real(a.Fraction[i], b.Fraction[i]); !d.empty()) return d;
    if (a.Across != b.Across || a.Down != b.Down || a.PrintComment != b.PrintComment ||
        a.PrintFrame != b.PrintFrame)
      return "layout changed";
    return {};
  }
  case set::Kind::Window:
  case set::Kind::WindowTop: {
    const auto& a = *reinterpret_cast<const WindowDescriptor*>(was);
    const auto& b = *reinterpret_cast<const WindowDescriptor*>(is);
    if (a.Top != b.Top || a.Left != b.Left || a.Bottom != b.Bottom || a.Right != b.Right ||
        a.Font != b.Font || a.Size != b.Size)
      return "window changed";
    return {};
  }
  default: {
    if (std::memcmp(was, is, k.size) == 0) return {};
    std::string d = "bytes";
    for (std::size_t i = 0; i < k.size && i < 8; ++i)
      d += " " + std::to_string(uint8_t(was[i]));
    d += " read back as";
    for (std::size_t i = 0; i < k.size && i < 8; ++i)
      d += " " + std::to_string(uint8_t(is[i]));
    return d;
  }
  }
}

// Calls f(key, member text, element number, field) for every field of the main block.
template <class F> void ForEachField(SettingsRecord& s, F f) {
  const std::span<const set::Key> keys = set::MainBlock();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const set::Key& k = keys[i];
    if (k.kind == set::Kind::Step) continue;
    if (k.kind == set::Kind::Group) {
      for (std::size_t m = i + 1; m <= i + k.members; ++m)
        for (std::size_t e = 0; e < keys[m].count; ++e)
          f(keys[m], int(e), set::Field(s, keys[m], e));
      i += k.members;
      continue;
    }
    f(k, -1, set::Field(s, k));
  }
}

// The reader's corrections of values a file may hold but the program never keeps; the random
// values respect them so that every field must come back unchanged.
void KeepWithinCorrections(SettingsRecord& s) {
  if (s.ADBoardNo > 5) s.ADBoardNo = uint8_t(s.ADBoardNo % 6);
  for (double& g : s.AutoGain)
    if (g == 0.0) g = 1.0;
  if (s.FixedProtocols > 39) s.FixedProtocols = 39;
  if (s.AmplProtocols > 24) s.AmplProtocols = 24;
  for (auto& name : s.ValueName)
    if (name[0] == 0) std::strcpy(name, "v");
}

class SetupRoundTripTest : public ::testing::Test {
protected:
  void SetUp() override {
    ProgramKind_StimBase = 3;
    AmplOnly_StimBase = false;
    State_StimBase = {};
    InitModule_EncodeUt();
    InitModule_LongMath();  // the infinity and the NaN of the number reader
    qm::console_record::Clear();
    qm::ResetAlertScript();
    qm::ClearKeptSectionLines();
    qm::ForgetDamagedSetupFile();
    char here[256];
    std::strncpy(here, dir.path().c_str(), 255);
    here[255] = 0;
    ASSERT_TRUE(SetDirectory_IOFiles(here, 255));
    InitSettings_SetupProcs(false);
  }

  bool Load(const std::string& path) {
    FileHandle file;
    EXPECT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, file));
    bool touched = false;
    const bool ok = Read_SetupFile(path.c_str(), int(path.size()), file, touched);
    Close_IOBytes(file);
    return ok;
  }

  qm::test::TempDir dir;
};

TEST_F(SetupRoundTripTest, RandomValuesInEveryFieldReadBackUnchanged) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
    Random r(kSeed + uint32_t(round));
    InitSettings_SetupProcs(false);
    ForEachField(S(), [&](const set::Key& k, int, char* field) { Fill(r, k, field); });
    KeepWithinCorrections(S());
    const std::string path = dir.file("round" + std::to_string(round) + ".set");
    ASSERT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())))
        << qm::AlertsShown().back();
    const auto stored = std::make_unique<SettingsRecord>(S());

    InitSettings_SetupProcs(false);
    ASSERT_TRUE(Load(path)) << (qm::AlertsShown().empty() ? "" : qm::AlertsShown().back());
    EXPECT_TRUE(qm::AlertsShown().empty());
    const auto stored_ = stored.get();
    ForEachField(S(), [&](const set::Key& k, int element, char* field) {
      const char* was = reinterpret_cast<const char*>(stored_) +
                        (field - reinterpret_cast<const char*>(&S()));
      const std::string d = Differs(k, was, field);
      if (!d.empty())
        ADD_FAILURE() << "seed " << kSeed << " round " << round << " field " << k.text
                      << (element >= 0 ? "[" + std::to_string(element) + "]" : "") << ": " << d;
    });
  }
}

// Numbers at the ends of the range of doubles: the file must load again, with the number as
// near as 10 significant digits allow (a number below the smallest normal one reads back as 0).
TEST_F(SetupRoundTripTest, NumbersAtTheEndsOfTheRangeLoadAgain) {
  const double largest = std::numeric_limits<double>::max();
  const double smallest = std::numeric_limits<double>::min();
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[][2] = {{largest, 1.797693134e308},
                             {-largest, -1.797693134e308},
                             {1.7976931345e308, 1.797693134e308},
                             {smallest, smallest},
                             {smallest / 2, 0.0},
                             {-std::numeric_limits<double>::denorm_min(), 0.0},
                             {1e-300, 1e-300},
                             {-1e300, -1e300},
                             {inf, inf},
                             {-inf, -inf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    InitSettings_SetupProcs(false);
    S().VCAmplitude = c[0];
    S().AdcTheo[3].Factor = c[0];
    S().Value[7] = c[0];
    const std::string path = dir.file("ends.set");
    ASSERT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
    InitSettings_SetupProcs(false);
    ASSERT_TRUE(Load(path)) << qm::AlertsShown().back();
    for (double v : {S().VCAmplitude, S().AdcTheo[3].Factor, S().Value[7]}) {
      EXPECT_TRUE(SameReal(v, c[1]) || std::fabs(v - c[1]) <= 1e-9 * std::fabs(c[1])) << v;
      if (std::isinf(c[1])) {
        EXPECT_EQ(v, c[1]);
      }
    }
  }
}

} // namespace


// Every amplifier kind comes back as stored, the remote and the local mode of one amplifier
// (kinds 5 and 6, which share their name) among them; a file without the local mode's line, as
// earlier versions wrote it, reads as before and says nothing of a missing line.
TEST_F(SetupRoundTripTest, EveryAmplifierKindReadsBackAsStored) {
  const std::string path = dir.file("ampl.set");
  for (char version : {'B', 'C'})
    for (uint8_t kind = 0; kind <= 10; ++kind) {
      SCOPED_TRACE(std::string(1, version) + " " + std::to_string(kind));
      InitSettings_SetupProcs(false);
      S().AmplVersion = version;
      S().ActiveAmpl = kind;
      S().OldAmpl = uint8_t(10 - kind);
      ASSERT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
      InitSettings_SetupProcs(false);
      qm::console_record::Clear();
      ASSERT_TRUE(Load(path));
      EXPECT_EQ(S().ActiveAmpl, kind);
      EXPECT_EQ(S().OldAmpl, 10 - kind);
      EXPECT_EQ(qm::console_record::Text().find("not found"), std::string::npos)
          << qm::console_record::Text();
      EXPECT_EQ(qm::console_record::Text().find("new parameter"), std::string::npos);
    }
  // As an earlier version stored the local mode: its name alone.
  InitSettings_SetupProcs(false);
  S().AmplVersion = 'B';
  S().ActiveAmpl = 6;
  ASSERT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
  std::string text = qm::test::ReadFileBytes(path);
  const size_t line = text.find("ActiveAmplLocal");
  ASSERT_NE(line, std::string::npos);
  text.erase(line, text.find('\n', line) + 1 - line);
  const size_t crc = text.find("\nCRC ");
  ASSERT_NE(crc, std::string::npos);
  text.replace(crc + 5, text.find('\n', crc + 1) - crc - 5, "0");  // no checksum: not verified
  qm::test::WriteFileBytes(path, text);
  InitSettings_SetupProcs(false);
  qm::console_record::Clear();
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(S().ActiveAmpl, 5);
  EXPECT_EQ(qm::console_record::Text().find("not found"), std::string::npos);
}
