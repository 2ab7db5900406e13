// Serial numbers: where a number goes into the image, how it is written, and where the
// numbers come from.
//
// Where: an area (PRG, OSD or USR; with the MCU type EEPROM the USR area is the EEPROM)
// and an address in that area's 64 KB image. How: binary of 1 to 8 bytes, little or big
// end first (le1..le8, be1..be8), or text of a fixed number of decimal or hexadecimal
// digits (decN, hexN) with an optional prefix. From where: a counter (start, step, last)
// or a list file with one number a line. The numbers are handed out by a pool in the
// journal's database (Journal.h), named after the project or given by name.
//
// A number is written into the in-memory image before programming, never into the image
// file, so program and verify cover it and the sums of the run are those of the patched
// image.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace burnix {

enum class SerialEncoding : uint8_t { LittleEndian, BigEndian, Decimal, Hex };

struct SerialFormat {
  SerialEncoding Encoding = SerialEncoding::LittleEndian;
  int Width = 4;  // bytes (binary, 1 to 8) or digits (decimal 1 to 20, hexadecimal 1 to 16)

  bool IsText() const {
    return Encoding == SerialEncoding::Decimal || Encoding == SerialEncoding::Hex;
  }
  // The largest value the format holds.
  uint64_t MaxValue() const;
  // "le4", "be2", "dec8", "hex6".
  QString Word() const;
  bool operator==(const SerialFormat&) const = default;
};

// Reads le1..le8, be1..be8, decN (N 1 to 20) or hexN (N 1 to 16), any letter case.
std::optional<SerialFormat> ParseSerialFormat(const QString& word);

struct SerialRule {
  char Area = 'D';  // 'M' PRG, 'O' OSD, 'D' USR
  uint16_t Address = 0;
  SerialFormat Format;
  QString Prefix;  // text formats only: printable ASCII written before the digits
  // A counter, or a list.
  bool FromList = false;
  uint64_t Start = 0;
  uint64_t Step = 1;
  std::optional<uint64_t> Last;  // absent: up to the largest value of the format
  QString ListFile;              // absolute path
  std::vector<uint64_t> ListValues;
  QString Pool;  // the pool's name in the journal

  // Bytes written into the image.
  int Length() const;
  uint64_t EffectiveLast() const { return Last.value_or(Format.MaxValue()); }
  bool operator==(const SerialRule&) const = default;
};

// The area word of the command line ("prg", "osd", "usr") and back.
QString SerialAreaWord(char area);
std::optional<char> SerialAreaFromWord(const QString& word);

// Reads AREA:ADDRESS:FORMAT ("usr:0x0010:le4") into the rule's area, address and format.
bool ParseSerialPlace(const QString& text, SerialRule& rule, QString* error);

// A number as the serial options take it: decimal digits, or hexadecimal after 0x, 0X or
// $; unsigned, up to 64 bits.
std::optional<uint64_t> ParseSerialNumber(const QString& text);

// Reads a list file: one number a line (decimal, or hexadecimal after 0x; with a hexN
// format the digits are hexadecimal without 0x as well). Blank lines and lines starting
// with # are skipped. A line that is not a number, does not fit the format or repeats an
// earlier number is refused with its line number.
std::optional<std::vector<uint64_t>> ReadSerialList(const QString& path, const SerialFormat& format,
                                                    QString* error);
std::optional<std::vector<uint64_t>> ParseSerialList(const QByteArray& text,
                                                     const SerialFormat& format,
                                                     const QString& name, QString* error);

// Checks a whole rule: the counter's start, step and last fit the format and make sense,
// the list is not empty, a prefix goes with a text format only and is printable ASCII, the
// bytes lie inside the 64 KB image, the pool has a name.
bool CheckSerialRule(const SerialRule& rule, QString* error);

// Checks the rule against the chip: the MCU type has the area, and every byte lies within
// the addresses the area holds on the chosen memory part.
bool SerialRuleFitsChip(const SerialRule& rule, int32_t mcuType, int32_t flashType, QString* error);

// The bytes the rule writes for a value; refused when the value does not fit its width.
std::optional<QByteArray> SerialBytes(const SerialRule& rule, uint64_t value, QString* error);

// The number as the log, the report and the journal name it: the text written (prefix and
// digits) for a text format, the decimal value for a binary one.
QString SerialText(const SerialRule& rule, uint64_t value);

// Writes the value into the 64 KB working image at the rule's address. Returns the last
// address written; nothing is changed when the value does not fit or the image is short.
std::optional<uint16_t> PatchSerial(std::span<uint8_t> image, const SerialRule& rule,
                                    uint64_t value, QString* error);

// ---- The command line: --serial AREA:ADDRESS:FORMAT, --serial-prefix TEXT,
// --serial-start N [--serial-step N] [--serial-last N] or --serial-list FILE, and
// --serial-pool NAME. The front end calls these while it reads its arguments.

struct SerialOptions {
  std::optional<QString> Place;  // AREA:ADDRESS:FORMAT as given
  std::optional<QString> Prefix;
  std::optional<uint64_t> Start;
  std::optional<uint64_t> Step;
  std::optional<uint64_t> Last;
  std::optional<QString> ListFile;  // absolute path
  std::optional<QString> Pool;
  bool Any() const { return Place || Prefix || Start || Step || Last || ListFile || Pool; }
};

// Every serial option takes a value.
bool SerialOptionTakesValue(const QString& option);
// Takes a serial option: nothing when the option is not one of them; an empty text when it
// was taken; otherwise the usage error.
std::optional<QString> TakeSerialOption(SerialOptions& options, const QString& option,
                                        const QString& value);
// The usage lines of the serial options.
QString SerialOptionsUsage();

// The rule the options describe (reading the list file), checked as CheckSerialRule does.
// defaultPool names the pool when --serial-pool is not given (the project's name); with
// neither the rule is refused.
std::optional<SerialRule> SerialRuleFromOptions(const SerialOptions& options,
                                                const QString& defaultPool, QString* error);

// Options given on top of a rule (a project's): each option replaces its field; a counter
// option replaces a list and the other way round. The result is checked.
std::optional<SerialRule> OverrideSerialRule(const SerialRule& base, const SerialOptions& options,
                                             QString* error);

}  // namespace burnix
