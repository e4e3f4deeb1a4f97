#pragma once
// The main block of the configuration file, described once: each key with its field of the
// settings record, its text in the file (the field's name), how its value is written, and the
// value a new installation starts with. The configuration file is read and written by walking
// the table in its order, which is the order of the lines in the file; the defaults walk it too.
//
// A default is either a value in the table, a value given only by the full reset (the hardware
// choice and what a partial reset keeps), or set by the code of the defaults (places that
// depend on the screen, values that depend on the program kind or on other modules).
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "Setup.h"

namespace qm::settings {

// How a key's value is written on its line.
enum class Kind : uint8_t {
  Flag,      // bool, " TRUE" or "FALSE"
  Byte,      // int8_t as a number
  Ordinal,   // uint8_t as a number
  Int16,     // int16_t
  Int32,     // int32_t
  Set16,     // uint16_t as a set
  Real,      // double
  Char,      // char
  Colour,    // RGBColor
  Top,       // int16_t window top: files of the other platform move it down by 14
  Text,      // fixed string in double quotes
  Path,      // fixed string naming a file or folder; the other platform's separators
  Window,    // WindowDescriptor
  WindowTop, // WindowDescriptor whose top moves as a Top does
  Amplifier, // uint8_t amplifier kind, written by name (of the AmplVersion variant)
  Board,     // uint8_t AD board, written by name
  Separator, // the export separator, two items
  Dac,       // DacDescriptor
  Param,     // ParamDescriptor
  Printer,   // qm::PrinterLayout
  Bytes,     // uint8_t array: one line, or numbered lines of 32 bytes when longer
  Group,     // no key: the next `members` rows are arrays walked element by element
  Step,      // no key: a correction made while reading, or another module's lines
};

// Where a key's default comes from.
enum class From : uint8_t {
  Table,     // the value in the row
  FullReset, // the value in the row, but only on the full reset (a partial one keeps it)
  Code,      // the code of the defaults
};

// The elements of a group and the numbers that follow the keys.
enum class Numbering : uint8_t {
  Indexed,  // every element; the number is the element plus the file's index base
  Numbered, // every element; the number is the element plus 1
  Slots,    // trace slots 0..32 (0..16 in old files), then the four trace buffers (33..36)
            // numbered after the last slot
  Values,   // values 0..31 (0..15 in old files)
};

// The corrections of the reader and the other lines of the main block, in file order.
enum class Step : uint8_t {
  BoardNumber,  // a board number above 5 becomes 3
  AutoGain,     // an automatic gain of 0 becomes 1
  Protocols,    // at most 39 fixed and 24 amplifier protocols
  SerialDialog, // the serial dialog's lines
  ValueNames,   // an empty value name becomes "Value-<n>"
  WindowSwitch, // files up to version 937 get the later window switches 78 and 79
  PgfLeaks,     // ShowPgfLeaks, a key of the program kind 2 only
};

struct Key {
  const char* text; // the key; a group member's key is followed by the element's number
  Kind kind;
  From from;
  std::size_t offset;  // of the field (a group member: of its first element)
  std::size_t size;    // of the field (a group member: of one element)
  std::size_t count;   // elements of a group member's array; 1 otherwise
  double number;       // the default of a number, flag or character
  const char* string;  // the default of a text
  RGBColor colour;     // the default of a colour
  Numbering numbering; // of a group
  std::size_t members; // rows of a group
  Step step;
};

// The main block's rows in file order.
std::span<const Key> MainBlock();

// The field of a row in the record; element counts from 0 in a group member's array.
inline char* Field(SettingsRecord& s, const Key& k, std::size_t element = 0) {
  return reinterpret_cast<char*>(&s) + k.offset + element * k.size;
}

// Sets every field whose default is in the table (FullReset rows only when keepHardware is
// FALSE); group members get the default in every element.
void ApplyDefaults(SettingsRecord& s, bool keepHardware);

} // namespace qm::settings
