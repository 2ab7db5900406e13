/*
 * Builds, checks and applies the rule that places a serial number in a chip image. Option texts
 * are first collected one by one in SerialOptions; SerialRuleFromOptions then makes a new rule
 * from them, or OverrideSerialRule lays them over an existing one, and both finish with
 * CheckSerialRule. SerialRuleFitsChip compares a checked rule with the areas of a chip type.
 * PatchSerial encodes a value through SerialBytes and copies it into the image. Failures are
 * reported through an optional error text and an empty or false result.
 */
#include "SerialRule.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cstring>

#include "core/ChipTable.h"
#include "core/UserNumber.h"

namespace burnix {
namespace {

// Returns false so that a function with a bool result can report and leave in one statement.
// Functions that return an optional must return nullopt on their own line: in PatchSerial, for
// example, returning this false would compile and yield an optional that holds 0.
bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// The largest list file read: a million numbers of 20 digits.
constexpr qint64 kMaxListBytes = 24 * 1024 * 1024;
// Counted in UTF-16 units, as QString::size gives them.
constexpr int kMaxPoolName = 100;

QString Decimal(uint64_t v) {
  return QString::number(static_cast<qulonglong>(v));
}

// Accepts bare ASCII digits of the base and nothing else: a sign, a space or an empty text gives
// no value. Prefixes such as 0x have to be removed by the caller.
std::optional<uint64_t> Digits(QStringView text, int base) {
  if (text.isEmpty()) return std::nullopt;
  uint64_t value = 0;
  for (const QChar c : text) {
    int digit = -1;
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
      digit = u - '0';
    } else if (base == 16 && u >= 'a' && u <= 'f') {
      digit = u - 'a' + 10;
    } else if (base == 16 && u >= 'A' && u <= 'F') {
      digit = u - 'A' + 10;
    }
    if (digit < 0) return std::nullopt;
    const uint64_t b = static_cast<uint64_t>(base);
    // Tests for overflow before multiplying. In base 10, after 1844674407370955161 a further 5 is
    // still accepted and gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / b) return std::nullopt;
    value = value * b + static_cast<uint64_t>(digit);
  }
  return value;
}

// An empty text passes, which lets an empty prefix be given on purpose.
bool PrintableAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// Any letter other than M and O reads as USR, so the area has to be validated before its caption
// means anything.
const char* AreaCaption(char area) {
  return area == 'M' ? "PRG" : area == 'O' ? "OSD" : "USR";
}

}  // namespace

// The largest number the format can hold: 65535 for le2, 9999 for dec4, 4095 for hex3.
// CheckSerialRule, ParseSerialList and SerialBytes measure values against it.
uint64_t SerialFormat::MaxValue() const {
  switch (Encoding) {
    case SerialEncoding::LittleEndian:
    case SerialEncoding::BigEndian:
      // A full 64-bit width is handled apart, because shifting a 64-bit number by 64 is undefined.
      return Width >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * Width)) - 1;
    case SerialEncoding::Decimal: {
      // Twenty nines do not fit in 64 bits, so the integer type sets the limit here; 10 to the
      // power of 19 still fits, which keeps the loop below from overflowing.
      if (Width >= 20) return UINT64_MAX;
      uint64_t v = 1;
      for (int i = 0; i < Width; ++i) v *= 10;
      return v - 1;
    }
    case SerialEncoding::Hex:
      return Width >= 16 ? UINT64_MAX : (uint64_t{1} << (4 * Width)) - 1;
  }
  return 0;
}

QString SerialFormat::Word() const {
  // Indexed by the number of the encoding, so the stems must stay in the order of the
  // SerialEncoding enumerators.
  static const char* const stems[] = {"le", "be", "dec", "hex"};
  return QString::fromLatin1(stems[static_cast<int>(Encoding)]) + QString::number(Width);
}

// Reads the form that Word writes, ignoring case and outer spaces. No stem is the start of
// another, so the first match settles the encoding and a bad width after it ends the search.
std::optional<SerialFormat> ParseSerialFormat(const QString& word) {
  const QString w = word.trimmed().toLower();
  struct Stem {
    const char* Text;
    SerialEncoding Encoding;
    int MaxWidth;
  };
  static const Stem stems[] = {{"le", SerialEncoding::LittleEndian, 8},
                               {"be", SerialEncoding::BigEndian, 8},
                               {"dec", SerialEncoding::Decimal, 20},
                               {"hex", SerialEncoding::Hex, 16}};
  for (const Stem& s : stems) {
    const QLatin1String stem(s.Text);
    if (!w.startsWith(stem)) continue;
    const QStringView digits = QStringView(w).mid(stem.size());
    // Allows one spelling per width: dec8 is read, dec08 is not. A missing width is refused by
    // Digits, and le0 or le9 by the range check.
    if (digits.size() > 2 || (digits.size() == 2 && digits[0] == QLatin1Char('0'))) {
      return std::nullopt;
    }
    const std::optional<uint64_t> width = Digits(digits, 10);
    if (!width || *width < 1 || *width > static_cast<uint64_t>(s.MaxWidth)) return std::nullopt;
    return SerialFormat{s.Encoding, static_cast<int>(*width)};
  }
  return std::nullopt;
}

// The prefix counts one byte per character, which holds because CheckSerialRule admits printable
// ASCII only. Prefix SN with dec6 takes 8 bytes.
int SerialRule::Length() const {
  return Format.IsText() ? static_cast<int>(Prefix.size()) + Format.Width : Format.Width;
}

QString SerialAreaWord(char area) {
  return QString::fromLatin1(AreaCaption(area)).toLower();
}

std::optional<char> SerialAreaFromWord(const QString& word) {
  const QString w = word.trimmed().toLower();
  if (w == QLatin1String("prg")) return 'M';
  if (w == QLatin1String("osd")) return 'O';
  if (w == QLatin1String("usr")) return 'D';
  return std::nullopt;
}

// Splits the text at its colons and reads the three parts in turn. Whether the number fits behind
// the address is not tested here, since the prefix may not be known yet; CheckSerialRule does
// that.
bool ParseSerialPlace(const QString& text, SerialRule& rule, QString* error) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 3) {
    return Fail(error, QStringLiteral("serial place \"%1\" is not AREA:ADDRESS:FORMAT "
                                      "(e.g. usr:0x0010:le4)")
                           .arg(text));
  }
  const std::optional<char> area = SerialAreaFromWord(parts[0]);
  if (!area) {
    return Fail(error, QStringLiteral("serial area \"%1\" is not prg, osd or usr").arg(parts[0]));
  }
  const std::optional<int32_t> address = ParseUserNumber(parts[1]);
  if (!address || *address < 0 || *address > 0xFFFF) {
    return Fail(
        error,
        QStringLiteral("serial address \"%1\" is not an address 0x0000 to 0xFFFF").arg(parts[1]));
  }
  const std::optional<SerialFormat> format = ParseSerialFormat(parts[2]);
  if (!format) {
    return Fail(error, QStringLiteral("serial format \"%1\" is not le1..le8, be1..be8, decN "
                                      "(N 1 to 20) or hexN (N 1 to 16)")
                           .arg(parts[2]));
  }
  // The rule is written only after the three parts have parsed, so a failure leaves it as it was.
  // For usr:0x0010:le4 this stores D, 16 and a little-endian width of 4.
  rule.Area = *area;
  rule.Address = static_cast<uint16_t>(*address);
  rule.Format = *format;
  return true;
}

// Both 0x10 and $10 give 16, while a plain 10 gives ten.
std::optional<uint64_t> ParseSerialNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    return Digits(QStringView(t).mid(2), 16);
  if (t.startsWith(QLatin1Char('$'))) return Digits(QStringView(t).mid(1), 16);
  return Digits(t, 10);
}

// Reads one number a line, skipping blank lines and lines that start with #. The first bad line
// ends the reading with its number in the error, so the caller gets the whole list in file order
// or nothing.
std::optional<std::vector<uint64_t>> ParseSerialList(const QByteArray& text,
                                                     const SerialFormat& format,
                                                     const QString& name, QString* error) {
  std::vector<uint64_t> values;
  QHash<quint64, int> seenAt;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNumber = static_cast<int>(i + 1);
    // The trim also removes the carriage return of files with CRLF line ends.
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    std::optional<uint64_t> value;
    if (format.Encoding == SerialEncoding::Hex) {
      QStringView digits(line);
      if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
      value = Digits(digits, 16);
    } else {
      value = ParseSerialNumber(line);
    }
    if (!value) {
      Fail(error, QStringLiteral("%1 line %2: \"%3\" is not a number")
                      .arg(name)
                      .arg(lineNumber)
                      .arg(line.left(40)));
      return std::nullopt;
    }
    if (*value > format.MaxValue()) {
      Fail(error, QStringLiteral("%1 line %2: %3 does not fit %4 (at most %5)")
                      .arg(name)
                      .arg(lineNumber)
                      .arg(line, format.Word(), Decimal(format.MaxValue())));
      return std::nullopt;
    }
    // Repeats are found by value, not by spelling, so 7 and 007 clash. The hash keeps the line of
    // the first one for the message.
    const auto seen = seenAt.constFind(*value);
    if (seen != seenAt.constEnd()) {
      Fail(error, QStringLiteral("%1 line %2: %3 repeats line %4")
                      .arg(name)
                      .arg(lineNumber)
                      .arg(line)
                      .arg(seen.value()));
      return std::nullopt;
    }
    seenAt.insert(*value, lineNumber);
    values.push_back(*value);
  }
  if (values.empty()) {
    Fail(error, QStringLiteral("%1 holds no numbers").arg(name));
    return std::nullopt;
  }
  return values;
}

std::optional<std::vector<uint64_t>> ReadSerialList(const QString& path, const SerialFormat& format,
                                                    QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Fail(error, QStringLiteral("serial list %1 cannot be read: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  if (file.size() > kMaxListBytes) {
    Fail(error, QStringLiteral("serial list %1 is larger than %2 MB")
                    .arg(path)
                    .arg(kMaxListBytes / (1024 * 1024)));
    return std::nullopt;
  }
  // The read has a cap of its own, so memory stays bounded even if the file grows after the size
  // check.
  return ParseSerialList(file.read(kMaxListBytes + 1), format,
                         QStringLiteral("serial list %1").arg(path), error);
}

// Validates a complete rule without changing it. The format comes before the length and the value
// limits because both are computed from its width; a list must already have been read into
// ListValues.
bool CheckSerialRule(const SerialRule& rule, QString* error) {
  if (rule.Area != 'M' && rule.Area != 'O' && rule.Area != 'D') {
    return Fail(error, QStringLiteral("serial area is not PRG, OSD or USR"));
  }
  // Writes the format as its word and parses that again, which applies the width limits of
  // ParseSerialFormat to a format set directly in code, such as one with width 0.
  if (!ParseSerialFormat(rule.Format.Word()) ||
      ParseSerialFormat(rule.Format.Word())->Width != rule.Format.Width) {
    return Fail(error, QStringLiteral("serial format %1 is not offered").arg(rule.Format.Word()));
  }
  if (!rule.Prefix.isEmpty()) {
    if (!rule.Format.IsText()) {
      return Fail(error, QStringLiteral("a serial prefix goes with a text format (decN, hexN) "
                                        "only, not with %1")
                             .arg(rule.Format.Word()));
    }
    if (!PrintableAscii(rule.Prefix)) {
      return Fail(error, QStringLiteral("serial prefix \"%1\" holds characters other than "
                                        "printable ASCII")
                             .arg(rule.Prefix));
    }
  }
  // The sum is the address just past the number, and 0x10000 itself is allowed: le4 at 0xFFFC
  // fits, le5 does not. The addition is done in int, so it does not wrap at 16 bits.
  if (rule.Address + rule.Length() > 0x10000) {
    return Fail(error, QStringLiteral("the serial number's %1 bytes at %2 run past the end of "
                                      "the 64 KB image")
                           .arg(rule.Length())
                           .arg(HexText(rule.Address, 4)));
  }
  const uint64_t max = rule.Format.MaxValue();
  if (rule.FromList) {
    if (rule.ListValues.empty())
      return Fail(error, QStringLiteral("the serial list holds no numbers"));
    for (uint64_t v : rule.ListValues) {
      if (v > max) {
        return Fail(error, QStringLiteral("serial list value %1 does not fit %2")
                               .arg(Decimal(v), rule.Format.Word()));
      }
    }
  } else {
    // A counter with step 0 would give the same number for each run.
    if (rule.Step == 0) return Fail(error, QStringLiteral("the serial step must be 1 or more"));
    if (rule.Start > max) {
      return Fail(error, QStringLiteral("serial start %1 does not fit %2 (at most %3)")
                             .arg(Decimal(rule.Start), rule.Format.Word(), Decimal(max)));
    }
    if (rule.Last && *rule.Last > max) {
      return Fail(error, QStringLiteral("serial last %1 does not fit %2 (at most %3)")
                             .arg(Decimal(*rule.Last), rule.Format.Word(), Decimal(max)));
    }
    // Start may equal the last number, which leaves a counter with a single number.
    if (rule.Start > rule.EffectiveLast()) {
      return Fail(error, QStringLiteral("serial start %1 lies after the last number %2")
                             .arg(Decimal(rule.Start), Decimal(rule.EffectiveLast())));
    }
  }
  const QString pool = rule.Pool.trimmed();
  if (pool.isEmpty()) return Fail(error, QStringLiteral("the serial pool has no name"));
  if (pool.size() > kMaxPoolName ||
      std::any_of(pool.begin(), pool.end(), [](QChar c) { return c.unicode() < 0x20; })) {
    return Fail(error, QStringLiteral("serial pool name is longer than %1 characters or holds "
                                      "control characters")
                           .arg(kMaxPoolName));
  }
  return true;
}

// Call this with a rule that CheckSerialRule has accepted: the area letter picks the feature bit,
// with everything but M and O treated as USR, and the length must be at least 1.
bool SerialRuleFitsChip(const SerialRule& rule, int32_t mcuType, int32_t flashType,
                        QString* error) {
  const McuRow& type = McuRowOf(mcuType);
  const uint16_t feature = rule.Area == 'M'   ? FeatPrgArea
                           : rule.Area == 'O' ? FeatOsdArea
                                              : FeatUsrArea;
  if (!(type.Features & feature)) {
    return Fail(error, QStringLiteral("%1 has no %2 area for the serial number")
                           .arg(QString::fromLatin1(type.ListText),
                                QString::fromLatin1(AreaCaption(rule.Area))));
  }
  const AreaRow& area = AreaRowOf(type, rule.Area);
  // The end of the area is fixed by its table row, taken from the selected part, or otherwise the
  // end of the 64 KB address space.
  uint32_t last = 0xFFFF;
  if (area.End == AreaEnd::Fixed) last = area.FixedEnd;
  if (area.End == AreaEnd::Part) last = AppliedPart(mcuType, flashType).EndAddress;
  // The last byte the number occupies, not the one after it: le4 at 0x0010 ends at 0x0013, which
  // may equal the area's last address.
  const uint32_t end = uint32_t{rule.Address} + static_cast<uint32_t>(rule.Length()) - 1;
  if (end > last) {
    return Fail(error,
                QStringLiteral("the serial number's %1 bytes at %2 run past the %3 area's "
                               "last address %4 on %5 %6")
                    .arg(rule.Length())
                    .arg(HexText(rule.Address, 4), QString::fromLatin1(AreaCaption(rule.Area)),
                         HexText(last, 4), QString::fromLatin1(type.ListText),
                         QString::fromLatin1(AppliedPart(mcuType, flashType).Name)));
  }
  return true;
}

// Encodes the value as it will stand in the image. With 0x1234, le4 gives the bytes 34 12 00 00
// and be4 gives 00 00 12 34; with prefix SN, dec6 turns 42 into SN000042.
std::optional<QByteArray> SerialBytes(const SerialRule& rule, uint64_t value, QString* error) {
  const uint64_t max = rule.Format.MaxValue();
  // The limit has to be tested first. The binary loops would silently drop high bytes, and
  // rightJustified does not shorten a text that is too long.
  if (value > max) {
    Fail(error, QStringLiteral("serial number %1 does not fit %2 (at most %3)")
                    .arg(Decimal(value), rule.Format.Word(), Decimal(max)));
    return std::nullopt;
  }
  QByteArray bytes;
  const int width = rule.Format.Width;
  switch (rule.Format.Encoding) {
    case SerialEncoding::LittleEndian:
      for (int i = 0; i < width; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
      break;
    case SerialEncoding::BigEndian:
      for (int i = width - 1; i >= 0; --i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
      }
      break;
    case SerialEncoding::Decimal:
      bytes = rule.Prefix.toLatin1() +
              QByteArray::number(static_cast<qulonglong>(value)).rightJustified(width, '0');
      break;
    case SerialEncoding::Hex:
      // Upper case is applied to the digits alone; the prefix keeps its own spelling.
      bytes = rule.Prefix.toLatin1() + QByteArray::number(static_cast<qulonglong>(value), 16)
                                           .toUpper()
                                           .rightJustified(width, '0');
      break;
  }
  return bytes;
}

// Text formats are shown as they stand in the image, prefix and zeros included; binary ones as a
// plain decimal number. A value that does not fit falls back to decimal, so there is still
// something to show.
QString SerialText(const SerialRule& rule, uint64_t value) {
  if (!rule.Format.IsText()) return Decimal(value);
  const std::optional<QByteArray> bytes = SerialBytes(rule, value, nullptr);
  return bytes ? QString::fromLatin1(*bytes) : Decimal(value);
}

// Returns the address of the last byte written, so that le4 at 0x0010 gives 0x0013. On failure the
// image is untouched, because both checks come before the copy.
std::optional<uint16_t> PatchSerial(std::span<uint8_t> image, const SerialRule& rule,
                                    uint64_t value, QString* error) {
  const std::optional<QByteArray> bytes = SerialBytes(rule, value, error);
  if (!bytes) return std::nullopt;
  const size_t end = size_t{rule.Address} + static_cast<size_t>(bytes->size());
  // The image may be shorter than 64 KB, so its real size counts here as well. The second test
  // keeps the returned address within 16 bits.
  if (end > image.size() || end > 0x10000) {
    Fail(error, QStringLiteral("the serial number's %1 bytes at %2 run past the end of the image")
                    .arg(bytes->size())
                    .arg(HexText(rule.Address, 4)));
    return std::nullopt;
  }
  std::memcpy(image.data() + rule.Address, bytes->constData(), static_cast<size_t>(bytes->size()));
  return static_cast<uint16_t>(end - 1);
}

// ---- command line

namespace {

// Each name here needs a branch in TakeSerialOption; a name without one would be accepted there
// and its value dropped without a message.
const QStringList& SerialOptionNames() {
  static const QStringList names{
      QStringLiteral("--serial"),       QStringLiteral("--serial-prefix"),
      QStringLiteral("--serial-start"), QStringLiteral("--serial-step"),
      QStringLiteral("--serial-last"),  QStringLiteral("--serial-list"),
      QStringLiteral("--serial-pool")};
  return names;
}

}  // namespace

bool SerialOptionTakesValue(const QString& option) {
  return SerialOptionNames().contains(option);
}

// The result has three meanings: no value if the option is not a serial one, an empty text if it
// was taken, and otherwise the message for the user.
std::optional<QString> TakeSerialOption(SerialOptions& o, const QString& option,
                                        const QString& value) {
  if (!SerialOptionTakesValue(option)) return std::nullopt;
  const QString bad = QStringLiteral("bad value for %1: \"%2\"").arg(option, value);
  // Assigns before testing, so a bad number also clears a value given earlier for the same option.
  auto number = [&](std::optional<uint64_t>& field) -> QString {
    field = ParseSerialNumber(value);
    return field ? QString() : bad;
  };
  if (option == QLatin1String("--serial")) {
    // The scratch rule serves only to report a bad place at once. The text is what is kept, and it
    // is parsed again when the rule is built.
    SerialRule scratch;
    QString why;
    if (!ParseSerialPlace(value, scratch, &why)) return why;
    o.Place = value.trimmed();
  } else if (option == QLatin1String("--serial-prefix")) {
    if (!PrintableAscii(value)) {
      return QStringLiteral("--serial-prefix takes printable ASCII only: \"%1\"").arg(value);
    }
    o.Prefix = value;
  } else if (option == QLatin1String("--serial-start")) {
    return number(o.Start);
  } else if (option == QLatin1String("--serial-step")) {
    const QString problem = number(o.Step);
    if (problem.isEmpty() && *o.Step == 0) {
      // Cleared again so that a refused 0 does not stay behind as a given step.
      o.Step.reset();
      return bad;
    }
    return problem;
  } else if (option == QLatin1String("--serial-last")) {
    return number(o.Last);
  } else if (option == QLatin1String("--serial-list")) {
    // Only the file's existence is tested. Reading it needs the number format, and options may
    // come in any order. The absolute path stays valid if the current directory changes later.
    const QFileInfo file(value);
    if (!file.isFile()) return QStringLiteral("serial list not found: %1").arg(value);
    o.ListFile = file.absoluteFilePath();
  } else if (option == QLatin1String("--serial-pool")) {
    if (value.trimmed().isEmpty()) return bad;
    o.Pool = value.trimmed();
  }
  return QString();
}

QString SerialOptionsUsage() {
  // The widths le1..le8 and be1..be8 repeat the table in ParseSerialFormat and have to be kept in
  // step with it.
  return QStringLiteral(
      "Serial numbers (written into the image in memory before programming):\n"
      "  --serial AREA:ADDRESS:FORMAT  where and how: AREA prg, osd or usr; FORMAT le1..le8\n"
      "                      or be1..be8 (binary bytes), decN or hexN (N text digits)\n"
      "  --serial-prefix TEXT  text written before the digits of decN and hexN\n"
      "  --serial-start N    numbers from a counter starting at N\n"
      "  --serial-step N     the counter's step (default 1)\n"
      "  --serial-last N     the counter's last number (default: the largest that fits)\n"
      "  --serial-list FILE  numbers from a list file, one a line\n"
      "  --serial-pool NAME  the pool in the journal (default: the project's name); a number\n"
      "                      is used up only by a run that passed\n");
}

namespace {

// Sets where the numbers come from: a counter, a list file, or whatever the rule already had if no
// such option was given. After a list file is chosen the old ListValues are still there, so the
// caller must run ReadListOf next.
bool ApplySource(SerialRule& rule, const SerialOptions& o, bool baseIsCounter, QString* error) {
  const bool counter = o.Start || o.Step || o.Last;
  if (counter && o.ListFile) {
    return Fail(error, QStringLiteral("--serial-start, --serial-step and --serial-last do not go "
                                      "with --serial-list"));
  }
  if (counter) {
    // Step or last alone can adjust a counter that exists, but a new rule or one that used a list
    // has no start to build on.
    if (!o.Start && !baseIsCounter) {
      return Fail(error, QStringLiteral("--serial-step and --serial-last need --serial-start"));
    }
    rule.FromList = false;
    rule.ListFile.clear();
    rule.ListValues.clear();
    // Fields not given keep their values: a base of start 100 and last 500 with --serial-step 2
    // still runs from 100 to 500.
    if (o.Start) rule.Start = *o.Start;
    if (o.Step) rule.Step = *o.Step;
    if (o.Last) rule.Last = *o.Last;
  } else if (o.ListFile) {
    rule.FromList = true;
    rule.ListFile = *o.ListFile;
    // Resets the counter, so a later change back to one does not pick up an old step or last
    // number.
    rule.Start = 0;
    rule.Step = 1;
    rule.Last.reset();
  }
  return true;
}

// Needs the final Format, since it decides how the lines are read and which values fit. If reading
// fails, the rule keeps its former values.
bool ReadListOf(SerialRule& rule, QString* error) {
  if (!rule.FromList) return true;
  const std::optional<std::vector<uint64_t>> values =
      ReadSerialList(rule.ListFile, rule.Format, error);
  if (!values) return false;
  rule.ListValues = *values;
  return true;
}

}  // namespace

// Place and source are required. The place is parsed before the list is read because it brings the
// format, and the full check comes last, when the rule is complete.
std::optional<SerialRule> SerialRuleFromOptions(const SerialOptions& o, const QString& defaultPool,
                                                QString* error) {
  if (!o.Place) {
    Fail(error, QStringLiteral("the serial options need --serial AREA:ADDRESS:FORMAT"));
    return std::nullopt;
  }
  // A step or a last number does not count as a source, so either one alone stops here.
  if (!o.Start && !o.ListFile) {
    Fail(error, QStringLiteral("--serial needs --serial-start N or --serial-list FILE"));
    return std::nullopt;
  }
  SerialRule rule;
  if (!ParseSerialPlace(*o.Place, rule, error)) return std::nullopt;
  if (o.Prefix) rule.Prefix = *o.Prefix;
  if (!ApplySource(rule, o, false, error)) return std::nullopt;
  // The default is used only when no pool was given, and it too can be empty, hence the test after
  // it.
  rule.Pool = o.Pool.value_or(defaultPool).trimmed();
  if (rule.Pool.isEmpty()) {
    Fail(error, QStringLiteral("name the serial pool with --serial-pool NAME"));
    return std::nullopt;
  }
  if (!ReadListOf(rule, error) || !CheckSerialRule(rule, error)) return std::nullopt;
  return rule;
}

// Works on a copy, so the base stays as it was even on failure. A new place replaces area, address
// and format together, while the prefix stays unless one is given.
std::optional<SerialRule> OverrideSerialRule(const SerialRule& base, const SerialOptions& o,
                                             QString* error) {
  SerialRule rule = base;
  if (o.Place && !ParseSerialPlace(*o.Place, rule, error)) return std::nullopt;
  if (o.Prefix) rule.Prefix = *o.Prefix;
  if (!ApplySource(rule, o, !base.FromList, error)) return std::nullopt;
  if (o.Pool) rule.Pool = *o.Pool;
  // A list is read again when it or the format changed (its numbers must fit the format).
  if (rule.FromList && (o.ListFile || o.Place) && !ReadListOf(rule, error)) return std::nullopt;
  // The whole rule is checked again because a new part can clash with a kept one: moving a base
  // with prefix SN to le4 is refused unless an empty --serial-prefix is given with it.
  if (!CheckSerialRule(rule, error)) return std::nullopt;
  return rule;
}

}  // namespace burnix
