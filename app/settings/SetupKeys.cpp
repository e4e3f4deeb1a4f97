/*
 * Describes the main block of the settings record as a table built at compile time. A row ties a
 * key's text to the offset, size, kind and default of one field, while marker rows announce groups
 * of parallel arrays or name a correction step. Two static assertions walk the finished table, so
 * a row that breaks its rules stops the build instead of writing wrong memory at run time.
 * MainBlock hands the table out for reading, and ApplyDefaults walks the same rows to put their
 * defaults into a record. The origin stored in a row decides whether ApplyDefaults writes it
 * always, only on a full reset, or not at all because other code supplies the value.
 */
#include "SetupKeys.h"

#include <cstring>

#include "Strings.h"

namespace qm::settings {
namespace {

// A row's default as it is written in the table.
struct Default {
  // Stays Code unless a constructor taking a value sets it to Table, so a row without a value is
  // never mistaken for one whose default is zero.
  From from = From::Code;
  // Carries flags, integers and reals alike. A double holds every 32-bit integer exactly, so a
  // default such as 500000000 comes back unchanged when SetDefault casts it to the field's type.
  double number = 0.0;
  // Only the pointer is kept, so the text must live as long as the table; string literals do.
  const char* string = nullptr;
  RGBColor colour{};

  // The constructors are deliberately not explicit: a row can then give 16, true, a string literal
  // or a colour directly as its default, and the type of that value selects which member is
  // filled.
  constexpr Default() = default;
  template <class N>
  requires std::is_arithmetic_v<N>
  constexpr Default(N value) : from(From::Table), number(double(value)) {}
  // Needed beside the template above, which accepts arithmetic types only and so rejects a pointer
  // to text.
  constexpr Default(const char* text) : from(From::Table), string(text) {}
  constexpr Default(RGBColor c) : from(From::Table), colour(c) {}
};

// Marks a row whose default cannot stand in the table, for instance because it depends on the
// screen or differs between the elements of an array. ApplyDefaults skips such a row, so the field
// keeps what it held until other code sets it.
constexpr Default kCode{};

// A value given by the full reset only.
constexpr Default Kept(double value) {
  // The constructor marks the value as From::Table, so the origin has to be overwritten
  // afterwards. Flags and integers arrive here as doubles too: Kept(false) stores 0.0, which
  // SetDefault turns back into false.
  Default d(value);
  d.from = From::FullReset;
  return d;
}
// Text needs its own helper because Kept takes a double, and a pointer does not convert to one.
constexpr Default KeptText(const char* text) {
  Default d(text);
  d.from = From::FullReset;
  return d;
}

// Each channel covers the full 16-bit range, 0 to 65535. The call form also matters inside the row
// macros: the preprocessor does not split at commas within parentheses, but it would split a
// braced RGBColor{1, 2, 3} into three arguments.
constexpr RGBColor Rgb(uint16_t red, uint16_t green, uint16_t blue) {
  return RGBColor{red, green, blue};
}

// Tells whether a field of type T has exactly the storage that kind K stands for. SetDefault
// reinterprets raw memory according to the kind alone, so this check is what keeps it from writing
// four bytes into a two-byte field. Conversions do not count: an int32_t field declared as Int16
// fails although the value might fit.
template <Kind K, class T> constexpr bool Fits() {
  using C = std::remove_extent_t<T>;
  switch (K) {
  case Kind::Flag:
    return std::is_same_v<T, bool>;
  // Byte is signed, -128 to 127, whereas the Ordinal family below is unsigned, 0 to 255; the two
  // cannot be exchanged for the same field.
  case Kind::Byte:
    return std::is_same_v<T, int8_t>;
  // These three kinds share one storage type, so the check cannot tell them apart. Choosing
  // Ordinal where Amplifier or Board is meant still compiles, and the same holds for Int16 and
  // Top.
  case Kind::Ordinal:
  case Kind::Amplifier:
  case Kind::Board:
    return std::is_same_v<T, uint8_t>;
  case Kind::Int16:
  case Kind::Top:
    return std::is_same_v<T, int16_t>;
  case Kind::Int32:
    return std::is_same_v<T, int32_t>;
  case Kind::Set16:
    return std::is_same_v<T, uint16_t>;
  case Kind::Real:
    return std::is_same_v<T, double>;
  case Kind::Char:
    return std::is_same_v<T, char>;
  case Kind::Colour:
    return std::is_same_v<T, RGBColor>;
  // A char array of any length passes; its size travels in the row. An array of strings fails
  // here, because removing one extent leaves an array and not char, so it has to be a group
  // member.
  case Kind::Text:
  case Kind::Path:
    return std::is_array_v<T> && std::is_same_v<C, char>;
  // Unlike Text, the length is fixed at four chars, so the last index passed on for it is 3.
  case Kind::Separator:
    return std::is_same_v<T, char[4]>;
  case Kind::Window:
  case Kind::WindowTop:
    return std::is_same_v<T, WindowDescriptor>;
  case Kind::Dac:
    return std::is_same_v<T, DacDescriptor>;
  case Kind::Param:
    return std::is_same_v<T, ParamDescriptor>;
  case Kind::Printer:
    return std::is_same_v<T, qm::PrinterLayout>;
  case Kind::Bytes:
    return std::is_array_v<T> && std::is_same_v<C, uint8_t>;
  // Marker rows have no field, so Row and Member refuse these kinds; Group and Correction are the
  // ways to build them.
  case Kind::Group:
  case Kind::Step:
    return false;
  }
  // Reached when a kind has no case above. A newly added kind therefore cannot be used in a row
  // until its storage type is listed here.
  return false;
}

// Records and byte blocks take their defaults from the code; every other kind may have its
// default in the table.
constexpr bool HasTableDefault(Kind k) {
  // These are the kinds for which SetDefault has no case. Without this rule, a default written for
  // one of them would be dropped silently.
  return k != Kind::Window && k != Kind::WindowTop && k != Kind::Dac && k != Kind::Param &&
         k != Kind::Printer && k != Kind::Bytes;
}

// Builds the row of a single field. The count is fixed at 1, and a numeric array does not slip
// through, since double[10] is not the double that Real asks for.
template <Kind K, class T> constexpr Key Row(const char* text, std::size_t offset, Default d) {
  static_assert(Fits<K, T>(), "the kind does not fit the field");
  return Key{text,     K,        d.from,   offset,      sizeof(T), 1,
             d.number, d.string, d.colour, Numbering{}, 0,         Step{}};
}

// An array walked element by element in a group.
template <Kind K, class T> constexpr Key Member(const char* text, std::size_t offset, Default d) {
  // Checked first, so that a scalar field used as a group member gets this message and not a
  // confusing one about its kind or a count of zero.
  static_assert(std::is_array_v<T>, "a group member is an array");
  static_assert(Fits<K, std::remove_extent_t<T>>(), "the kind does not fit the elements");
  // The size is that of one element and the count is the array's length. A double array of 32
  // elements thus gives sizeof(double) and 32, and an array of strings gives the length of one
  // string buffer, which SetDefault needs as its limit.
  return Key{text,
             K,
             d.from,
             offset,
             sizeof(std::remove_extent_t<T>),
             std::extent_v<T>,
             d.number,
             d.string,
             d.colour,
             Numbering{},
             0,
             Step{}};
}

// Announces that the next members rows belong together. The marker has an empty key, no field and
// a count of 0; its From::Code origin makes ApplyDefaults pass over it while still visiting the
// member rows as ordinary rows.
constexpr Key Group(Numbering numbering, std::size_t members) {
  return Key{"",  Kind::Group, From::Code, 0,         0,       0,
             0.0, nullptr,     RGBColor{}, numbering, members, Step{}};
}

// Marks a place in the table where a named step belongs. It carries no field and is From::Code, so
// ApplyDefaults does nothing for it: applying the defaults does not run the corrections.
constexpr Key Correction(Step step) {
  return Key{"", Kind::Step, From::Code, 0, 0, 0, 0.0, nullptr, RGBColor{}, Numbering{}, 0, step};
}

// The field's name is its key.
#define QM_KEY(kind, field, def)                                                                   \
  Row<Kind::kind, decltype(SettingsRecord::field)>(#field, offsetof(SettingsRecord, field), def)
// The element type, the offset and the key text all come from the one field name, so they cannot
// drift apart. The reverse side is that renaming a field in SettingsRecord also renames its key in
// the table.
#define QM_MEMBER(kind, field, def)                                                                \
  Member<Kind::kind, decltype(SettingsRecord::field)>(#field, offsetof(SettingsRecord, field), def)
// A window's place, set from the screen by the code of the defaults.
#define QM_PLACE(name) QM_KEY(Int16, name##Left, kCode), QM_KEY(Top, name##Top, kCode)

// A plain value is a default for every reset, Kept or KeptText one for the full reset only, and
// kCode leaves the field to other code. When adding or removing a QM_MEMBER row, change the number
// in the Group row above it as well: Group(Numbering::Slots, 10) covers exactly the ten rows from
// FixedYmin to TcKind, and an eleventh would be taken for an array outside a group and stop the
// build.
constexpr Key kMainBlock[] = {
    QM_KEY(Int16, ShownTraces, 16),
    QM_KEY(Ordinal, MaxStimTraces, 5),
    QM_KEY(Int32, NextMaxSamplePoints, 500000),
    QM_KEY(Int32, NextMaxStimPoints, 2000000),
    QM_KEY(Int32, MaxFileBytes, 500000000),
    QM_KEY(Flag, StoreOnExit, true),
    QM_KEY(Flag, VerifyExit, true),
    QM_KEY(Flag, BreakStore, false),
    QM_KEY(Colour, HardRGB, Rgb(48059, 48059, 48059)),
    QM_KEY(Colour, BackRGB, Rgb(48059, 48059, 48059)),
    QM_KEY(Colour, TextRGB, Rgb(52428, 52428, 65535)),
    QM_KEY(Colour, TextLowRGB, Rgb(30583, 30583, 30583)),
    QM_KEY(Colour, ButtonRGB, Rgb(65535, 52428, 0)),
    QM_KEY(Colour, SwitchOnRGB, Rgb(56797, 0, 0)),
    QM_KEY(Colour, SwitchOffRGB, Rgb(65535, 52428, 65535)),
    QM_KEY(Colour, WBackRGB, Rgb(52428, 52428, 52428)),
    QM_KEY(Colour, TermWBackRGB, kCode), // the drawing layer's white
    QM_KEY(Colour, OsciBackRGB, kCode),  // white
    QM_KEY(Colour, TreeIconRGB, Rgb(0, 40959, 40959)),
    QM_KEY(Colour, TreeSelectRGB, Rgb(0, 53411, 65535)),
    QM_KEY(Colour, TreeLineRGB, kCode), // black
    Group(Numbering::Slots, 2),
    QM_MEMBER(Colour, TraceRGB, kCode),
    QM_MEMBER(Colour, DimmedTraceRGB, kCode),
    QM_KEY(Colour, GridRGB, Rgb(0, 40959, 40959)),
    QM_KEY(Colour, FitRGB, Rgb(0, 65535, 55810)),
    QM_KEY(Window, FrameWDescr, kCode),
    QM_KEY(WindowTop, NotebookWDescr, kCode),
    QM_KEY(Int16, DialogFont, kCode), // the drawing layer's font numbers
    QM_KEY(Int16, DialogFontSize, 10),

    QM_PLACE(Osci),
    QM_KEY(Int16, OsciWidth, kCode),
    QM_KEY(Int16, OsciHeight, kCode),
    QM_KEY(Flag, OsciShow, kCode),
    QM_PLACE(Ctrl),
    QM_KEY(Int16, CtrlWidth, kCode),
    QM_KEY(Int16, CtrlHeight, kCode),
    QM_KEY(Flag, CtrlShow, kCode),
    QM_PLACE(Prot),
    QM_KEY(Int16, ProtWidth, kCode),
    QM_KEY(Int16, ProtHeight, kCode),
    QM_KEY(Int16, ProtListFont, kCode),
    QM_KEY(Int16, ProtListFontSize, 11),
    QM_KEY(Flag, ProtShow, kCode),
    QM_PLACE(Marker),
    QM_KEY(Flag, MarkerShow, kCode),
    QM_PLACE(SolChanger),
    QM_KEY(Flag, SolChangerShow, kCode),
    QM_PLACE(Pgf),
    QM_KEY(Flag, PgfShow, kCode),
    QM_KEY(Byte, PgfViewKind, 0),
    QM_PLACE(Setup),
    QM_PLACE(Online),
    QM_KEY(Int16, OnlineFont, kCode),
    QM_KEY(Int16, OnlineFontSize, 9),
    QM_KEY(Flag, OnlineShow, kCode),
    QM_PLACE(Graph1),
    QM_KEY(Int16, Graph1Width, kCode),
    QM_KEY(Int16, Graph1Height, kCode),
    QM_KEY(Flag, Graph1Show, kCode),
    QM_PLACE(Graph2),
    QM_KEY(Int16, Graph2Width, kCode),
    QM_KEY(Int16, Graph2Height, kCode),
    QM_KEY(Flag, Graph2Show, kCode),
    QM_PLACE(Icon),
    QM_KEY(Int16, IconWidth, kCode),
    QM_KEY(Int16, IconHeight, kCode),
    QM_KEY(Flag, IconShow, kCode),
    QM_PLACE(ShowParam),
    QM_KEY(Flag, ShowParamShow, kCode),
    QM_PLACE(IOParam),
    QM_KEY(Flag, IOParamShow, kCode),
    QM_PLACE(Calculator),
    QM_KEY(Int16, CalculatorWidth, kCode),
    QM_KEY(Flag, CalculatorShow, kCode),
    QM_PLACE(Parser),
    QM_KEY(Int16, ParserWidth, kCode),
    QM_KEY(Ordinal, ShowLevel, 4),
    QM_PLACE(Tree),
    QM_KEY(Int16, TreeWidth, kCode),
    QM_KEY(Int16, TreeHeight, kCode),
    QM_KEY(Int16, TreeFont, kCode),
    QM_KEY(Int16, TreeFontSize, 10),
    QM_KEY(Flag, TreeShow, kCode),
    QM_KEY(Ordinal, HighShow, 4),
    QM_KEY(Ordinal, LowShow, 1),
    QM_KEY(Ordinal, Tracing, 2),
    QM_PLACE(LockIn),
    QM_KEY(Flag, LockInShow, kCode),
    QM_PLACE(Chirp),
    QM_KEY(Flag, ChirpShow, kCode),
    QM_PLACE(Photo),
    QM_KEY(Int16, PhotoWidth, kCode),
    QM_KEY(Int16, PhotoHeight, kCode),
    QM_KEY(Flag, PhotoShow, kCode),
    QM_PLACE(Ampl),
    QM_KEY(Int16, AmplWidth, kCode),
    QM_KEY(Int16, AmplHeight, kCode),
    QM_KEY(Flag, AmplShow, kCode),
    QM_KEY(Flag, HideCompItems, false),
    QM_KEY(Flag, HideChargeItems, true),
    QM_KEY(Flag, HideDensityItems, true),

    QM_KEY(Char, AmplVersion, Kept(0)),
    QM_KEY(Amplifier, ActiveAmpl, Kept(10)),
    QM_KEY(Amplifier, OldAmpl, Kept(10)),
    QM_KEY(Board, ADBoard, Kept(0)),
    QM_KEY(Ordinal, ADBoardNo, Kept(0)),
    Correction(Step::BoardNumber),
    QM_KEY(Int16, AmplBoards, Kept(1)),
    QM_KEY(Int16, AmplBoard2, Kept(0)),
    QM_KEY(Int16, OldBoards, Kept(0)),
    QM_KEY(Int16, OldBoards2, Kept(0)),
    QM_KEY(Flag, DunmarQuadro, Kept(false)),
    QM_KEY(Int16, Probes, 0),
    QM_KEY(Int16, MultiChannels, 0),
    QM_KEY(Bytes, AdcInputRanges, kCode),
    QM_KEY(Flag, Elec3Mode, false),
    QM_KEY(Flag, AutoFilter, false),
    QM_KEY(Flag, ZapOnCellOnly, false),
    QM_KEY(Real, ZapDur, 0.0001),
    QM_KEY(Real, ZapAmpl, 0.4),
    QM_KEY(Flag, LockInOn, kCode),
    QM_KEY(Flag, SpectroscopyOn, false),
    QM_KEY(Flag, UseBundle, true),
    QM_KEY(Int32, NextExpNumber, 1),
    QM_KEY(Int16, HoldOut, kCode), // the amplifier's
    QM_KEY(Int16, CurrentIn, kCode),
    QM_KEY(Int16, VoltageIn, kCode),
    QM_KEY(Real, WindowScaling, 0.0),
    QM_KEY(Real, VCStimScale, kCode),
    QM_KEY(Real, CCStimScale, kCode),
    QM_KEY(Real, VmonInScale, kCode),
    QM_KEY(Real, VCAmplitude, 0.01),
    QM_KEY(Real, CCAmplitude, 0.0),
    QM_KEY(Real, VCDuration, 0.005),
    QM_KEY(Real, CCDuration, 0.1),
    QM_KEY(Byte, VCTestVavar, 2),
    QM_KEY(Byte, CCTestVavar, 0),
    QM_KEY(Real, TestFilterFactor, 5.0),
    QM_KEY(Real, TestAmplitude, kCode), // the VC amplitude
    QM_KEY(Real, TestVScale, 10.0),
    QM_KEY(Real, TestVOffset, 0.5),
    QM_KEY(Real, TestTrigAmplitude, 5.0),
    QM_KEY(Int16, TestTrigChannel, 0),
    QM_KEY(Int16, TestTrigBit, 0),
    QM_KEY(Byte, TestTrigMode, 0),
    QM_KEY(Byte, TestTrace, 2),
    QM_KEY(Byte, OldTestVavarMode, kCode), // the test mode's
    QM_KEY(Flag, TestNoise, false),
    QM_KEY(Flag, TestScalingEnabled, false),
    QM_KEY(Flag, TestOverlay, false),
    QM_KEY(Flag, OneDigBit, true),
    QM_KEY(Char, LastZorv, Kept(0)),
    QM_KEY(Flag, WasZorvN, Kept(false)),
    QM_KEY(Flag, BackgroundEnabled, true),
    QM_KEY(Flag, ScientUnits, true),
    QM_KEY(Flag, TermIOClear, true),
    QM_KEY(Flag, TermWasVisible, true),
    QM_KEY(Flag, AskForData, true),
    // The trees reach the disk after every sweep: a crash costs at most the sweep in progress.
    QM_KEY(Byte, FileFlush, 2),
    QM_KEY(Flag, NotebookAutoStore, false),
    QM_KEY(Flag, GrayBackTrace, true),
    QM_KEY(Flag, AutoShow, true),
    QM_KEY(Flag, ZeroLine, true),
    QM_KEY(Flag, FreezeZeroLine, true),
    QM_KEY(Flag, OverlayTraces, true),
    QM_KEY(Flag, OverlaySweeps, true),
    QM_KEY(Flag, OverlayAll, false),
    QM_KEY(Flag, OverlayPages, false),
    QM_KEY(Byte, ExportTime, 0),
    QM_KEY(Flag, ShowLeak, false),
    QM_KEY(Flag, SubtractLeak, true),
    QM_KEY(Flag, SubtractZero, true),
    QM_KEY(Flag, AutoYScaling, false),
    QM_KEY(Flag, ShowTreeInfo, false),
    QM_KEY(Flag, WriteEvents, false),
    QM_KEY(Flag, FixedXWidth, false),
    QM_KEY(Flag, FixedYScale, false),
    QM_KEY(Flag, SubRefSeries, false),
    QM_KEY(Flag, SubTBuffers, false),
    QM_KEY(Flag, SECM, false),
    QM_KEY(Int32, NotebookLength, 20000),
    QM_KEY(Separator, ASCIISeparator, ", "),
    QM_KEY(Flag, ASCIIHeaders, true),
    QM_KEY(Ordinal, LineEndMode, kCode), // the file layer's line ends
    QM_KEY(Byte, ExportTarget, 0),
    QM_KEY(Flag, ExportSweep, true),
    QM_KEY(Byte, ExportOnline, 0),
    QM_KEY(Flag, ExportStimulus, false),
    QM_KEY(Byte, IgorOS, 0),
    QM_KEY(Flag, IgorGraph, true),
    QM_KEY(Byte, IgorMode, 0),
    QM_KEY(Flag, IgorLayout, false),
    QM_KEY(Flag, IgorOneGraph, true),
    QM_KEY(Int16, ExpTrace1, 1),
    QM_KEY(Int16, ExpTrace2, 2),
    QM_KEY(Byte, PgfPictMode, 0),
    QM_KEY(Byte, PgfGridMode, 0),
    QM_KEY(Byte, GridMode, 1),
    QM_KEY(Int16, GridXdigits, 6),
    QM_KEY(Int16, GridYdigits, 6),
    QM_KEY(Int16, NotebookDigits, 9),
    QM_KEY(Int16, TimerDigits, 8),
    QM_KEY(Set16, Graph3D, 0),
    QM_KEY(Real, GraphdX, 0.01),
    QM_KEY(Real, GraphdY, 0.01),
    QM_KEY(Real, StartTime, 0.0),
    QM_KEY(Real, EndTime, 1.0),
    QM_KEY(Real, FixedXmin, 0.0),
    QM_KEY(Real, FixedXmax, 1.0),
    Group(Numbering::Slots, 10),
    QM_MEMBER(Real, FixedYmin, 0.0),
    QM_MEMBER(Real, FixedYmax, 1.0),
    QM_MEMBER(Real, DispGain, 1.0),
    QM_MEMBER(Real, DispOffset, 0.0),
    QM_MEMBER(Real, AutoGain, 1.0),
    QM_MEMBER(Real, AutoOffset, 0.0),
    QM_MEMBER(Real, DigBandwidth, 0.0),
    QM_MEMBER(Set16, DrawKind, kCode),     // shown as lines; slot 1 reference-corrected
    QM_MEMBER(Int16, TcEnumerator, kCode), // slot n shows trace n
    QM_MEMBER(Byte, TcKind, 0),
    Correction(Step::AutoGain),
    Group(Numbering::Indexed, 1),
    QM_MEMBER(Byte, TBufScale, 0),
    QM_KEY(Int32, OnlineSweeps, 1024),
    QM_KEY(Int32, OnlineResults, 32),
    QM_KEY(Flag, OnlineExtend, true),
    QM_KEY(Int32, OnlineMaxSwp, 100),
    QM_KEY(Int16, ActiveMethodIndex, 1),
    QM_KEY(Int16, MethodScrollOffset, 0),
    QM_KEY(Byte, BatchCommKind, 0),
    QM_KEY(Ordinal, BatchCommAddresses, 0),
    QM_KEY(Ordinal, BatchCommTarget, 0),
    QM_KEY(Flag, BatchCommNoWrite, false),
    QM_KEY(Flag, BatchCommSync, false),
    QM_KEY(Flag, BatchCommPolling, true),
    QM_KEY(Path, CommonPath, ""),
    QM_KEY(Path, DataFile, kCode), // "NoName.dat" in the data folder
    QM_KEY(Path, PgfFile, ""),
    QM_KEY(Path, OnlineFile, ""),
    QM_KEY(Path, ProtocolFile, ""),
    QM_KEY(Path, BatchCommPath, ""),
    QM_KEY(Path, EquationsFile, ""),
    QM_KEY(Path, DiaFilesPath, KeptText("")),
    QM_KEY(Path, TempPath, ""),
    QM_KEY(Set16, ShowAdcs, 0xFFFF),
    QM_KEY(Flag, ShowDigIn, true),
    QM_KEY(Flag, ShowDigOut, true),
    QM_KEY(Flag, HideCtrlPGF, false),
    QM_KEY(Flag, HideCtrlProt, false),
    QM_KEY(Flag, ShowAmplState, false),
    QM_KEY(Flag, ShowCapTrack, false),
    QM_KEY(Flag, ShowCSlow2, false),
    QM_KEY(Int16, FixedProtocols, 0),
    QM_KEY(Int16, AmplProtocols, 0),
    Correction(Step::Protocols),
    QM_KEY(Int16, ShownValues, 4),
    QM_KEY(Int16, ShownListValues, 32),
    QM_KEY(Flag, ShowDacs, true),
    QM_KEY(Byte, PhotoKind, 0),
    QM_KEY(Byte, ImagingKind, 0),
    QM_KEY(Flag, Pemvar, false),
    QM_KEY(Byte, RostelSwitchModePG, 0),
    QM_KEY(Byte, RostelSwitchModeVantor, 0),
    QM_KEY(Ordinal, SerialOn, 0),
    QM_KEY(Flag, SerialWrite, false),
    QM_KEY(Text, SerialString, ""),
    Correction(Step::SerialDialog),
    Group(Numbering::Numbered, 1),
    QM_MEMBER(Dac, DacTheo, kCode), // the channel tables' defaults
    Group(Numbering::Numbered, 1),
    QM_MEMBER(Param, AdcTheo, kCode),
    QM_KEY(Param, IGain, kCode),
    QM_KEY(Param, CSlow, kCode),
    QM_KEY(Param, RSeries, kCode),
    QM_KEY(Param, GLeak, kCode),
    QM_KEY(Param, CellPotential, kCode),
    QM_KEY(Param, Temperature, kCode),
    QM_KEY(Param, RsValue, kCode),
    QM_KEY(Param, PipettePressure, kCode),
    QM_KEY(Param, RMSNoise, kCode),
    QM_KEY(Param, PipetteResistance, kCode),
    QM_KEY(Param, SealResistance, kCode),
    QM_KEY(Param, Bandwidth, kCode),
    QM_KEY(Param, LockInExtPhase, kCode),
    QM_KEY(Param, UserParam1, kCode),
    QM_KEY(Param, UserParam2, kCode),
    QM_KEY(Param, UserParam3, kCode),
    QM_KEY(Param, UserParam4, kCode),
    QM_KEY(Param, UserParam5, kCode),
    QM_KEY(Param, UserParam6, kCode),
    QM_KEY(Param, UserParam7, kCode),
    QM_KEY(Param, UserParam8, kCode),
    QM_KEY(Param, UserParam9, kCode),
    QM_KEY(Param, UserParam10, kCode),
    QM_KEY(Text, Username, "Username"),
    QM_KEY(Printer, PrinterParams, kCode),
    QM_KEY(Int16, GraphsPerPage, 10),
    Group(Numbering::Indexed, 1),
    QM_MEMBER(Text, TestSeries, kCode), // "TestSeries", "TestSeries2", ...
    QM_KEY(Text, StartProtocol, ""),
    QM_KEY(Text, NameDescr, "[USER]_[DATE2]_[001]"),
    QM_KEY(Flag, AutoName, true),
    Group(Numbering::Values, 1),
    QM_MEMBER(Real, Value, 0.0),
    Group(Numbering::Values, 1),
    QM_MEMBER(Text, ValueName, kCode), // "Value-1", "Value-2", ...
    Correction(Step::ValueNames),
    QM_PLACE(Sol),
    QM_KEY(Byte, ShowSol, kCode),   // by the program kind
    QM_KEY(Flag, SolBaseOn, kCode), // by the program kind
    QM_KEY(Text, SolBaseFile, ""),
    QM_KEY(Ordinal, SoundMode, 0),
    Group(Numbering::Indexed, 2),
    QM_MEMBER(Int32, IntSols, 0),
    QM_MEMBER(Int32, ExtSols, 0),
    QM_KEY(Ordinal, AmplWindMode, 0),
    QM_KEY(Flag, ClearComment, false),
    QM_KEY(Flag, WipeAtStart, true),
    QM_KEY(Flag, TBufFullTrace, false),
    QM_KEY(Real, MinWaitTime, 0.1),
    QM_KEY(Real, ScrollRate, 0.1),
    QM_KEY(Bytes, WindowSwitch, kCode), // by the program variant
    QM_KEY(Byte, OnlineControl, 1),
    QM_KEY(Flag, CompressVectors, true),
    QM_KEY(Flag, IncludeAnaHeaders, true),
    Correction(Step::WindowSwitch),
    Group(Numbering::Indexed, 1),
    QM_MEMBER(Text, AmplProtName, ""),
    Group(Numbering::Indexed, 1),
    QM_MEMBER(Text, TBufEquation, ""),
    Group(Numbering::Indexed, 2),
    QM_MEMBER(Real, TBufFactor, 1.0),
    QM_MEMBER(Real, TBufOffset, 0.0),
    Correction(Step::PgfLeaks),
};

#undef QM_PLACE
#undef QM_MEMBER
#undef QM_KEY

constexpr bool DefaultsFitTheirKinds() {
  // Group and step markers are From::Code and pass without further test. Rows made with Kept are
  // tested like those with a plain value, since a full reset writes them too.
  for (const Key& k : kMainBlock)
    if (k.from != From::Code && !HasTableDefault(k.kind)) return false;
  return true;
}
static_assert(DefaultsFitTheirKinds(), "records and byte blocks take their defaults from code");

// A group is followed by its members: arrays of one length, the trace slots' or the values';
// every other key is a single field.
constexpr bool GroupsAreWellFormed() {
  constexpr std::size_t rows = sizeof kMainBlock / sizeof kMainBlock[0];
  for (std::size_t i = 0; i < rows; ++i) {
    const Key& g = kMainBlock[i];
    // Steps have a count of 0 and would otherwise fail the test for single fields below.
    if (g.kind == Kind::Step) continue;
    if (g.kind != Kind::Group) {
      if (g.count != 1) return false; // an array outside a group
      continue;
    }
    // The last member's index must still lie inside the table: a group of 2 at index 10 needs rows
    // 11 and 12, so at least 13 rows. This has to come before the first member is read in the next
    // statement.
    if (g.members == 0 || i + g.members >= rows) return false;
    // The first member sets the length that all the others are compared with, so arrays walked
    // side by side cannot run past the end of a shorter one.
    const std::size_t count = kMainBlock[i + 1].count;
    if (g.numbering == Numbering::Slots && count != kTraceSlots_Setup) return false;
    // The arrays numbered as values have 32 elements; if their length in the record changes, this
    // number must change with it.
    if (g.numbering == Numbering::Values && count != 32) return false;
    for (std::size_t m = i + 1; m <= i + g.members; ++m) {
      const Kind k = kMainBlock[m].kind;
      // Groups cannot be nested and a step cannot stand between members: it has to follow the last
      // one, as Step::AutoGain does after TcKind.
      if (kMainBlock[m].count != count || count < 2 || k == Kind::Group || k == Kind::Step)
        return false;
    }
    // Jumps over the members just checked. Visited singly, they would be rejected as arrays
    // outside a group.
    i += g.members;
  }
  return true;
}
static_assert(GroupsAreWellFormed(), "a group's members are arrays of the group's length");

// Writes the row's default into one element, counted from 0. The casts rely on Fits having matched
// kind and field type when the row was built, and the narrowing ones on the table's value lying
// within the field's range, which nothing here tests.
void SetDefault(SettingsRecord& s, const Key& k, std::size_t element) {
  char* f = Field(s, k, element);
  switch (k.kind) {
  case Kind::Flag:
    *reinterpret_cast<bool*>(f) = k.number != 0.0;
    break;
  case Kind::Byte:
    *reinterpret_cast<int8_t*>(f) = int8_t(k.number);
    break;
  case Kind::Ordinal:
  case Kind::Amplifier:
  case Kind::Board:
    *reinterpret_cast<uint8_t*>(f) = uint8_t(k.number);
    break;
  case Kind::Int16:
  case Kind::Top:
    *reinterpret_cast<int16_t*>(f) = int16_t(k.number);
    break;
  case Kind::Int32:
    *reinterpret_cast<int32_t*>(f) = int32_t(k.number);
    break;
  // A set is given as its bit pattern: 0xFFFF is stored as 65535.0 and comes back with all sixteen
  // bits set.
  case Kind::Set16:
    *reinterpret_cast<uint16_t*>(f) = uint16_t(k.number);
    break;
  case Kind::Real:
    *reinterpret_cast<double*>(f) = k.number;
    break;
  case Kind::Char:
    *f = char(k.number);
    break;
  case Kind::Colour:
    *reinterpret_cast<RGBColor*>(f) = k.colour;
    break;
  case Kind::Text:
  case Kind::Path:
  case Kind::Separator:
    // The limit is the last index of the buffer, not its size: 3 for the four chars of a
    // separator. A row of these kinds must have a text default, because k.string is passed on as
    // it is and stays nullptr when the default was a number.
    Assign_Strings(f, int(k.size) - 1, k.string);
    break;
  // Records, byte blocks and markers end here untouched; DefaultsFitTheirKinds makes sure that
  // none of them carries a default.
  default:
    break;
  }
}

} // namespace

// The view refers to the constant table itself, so it stays valid for the whole run and shows the
// rows in the order written above.
std::span<const Key> MainBlock() {
  return kMainBlock;
}

// Puts the table's defaults into s. With keepHardware the rows made by Kept and KeptText retain
// their present values: ActiveAmpl stays as it is, while without it the field becomes 10. Not only
// hardware fields are held back; DiaFilesPath is too. Probes and MultiChannels, on the other hand,
// have plain defaults and return to 0 either way.
void ApplyDefaults(SettingsRecord& s, bool keepHardware) {
  for (const Key& k : kMainBlock) {
    // From::Code rows are left alone in both modes, so this call by itself does not give a fully
    // initialised record.
    if (k.from == From::Code || (keepHardware && k.from == From::FullReset)) continue;
    // Every element of a member array receives the same default, for example 1.0 in each slot of
    // FixedYmax. An array whose elements must differ, such as TcEnumerator, therefore has to be a
    // kCode row.
    for (std::size_t e = 0; e < k.count; ++e)
      SetDefault(s, k, e);
  }
}

} // namespace qm::settings
