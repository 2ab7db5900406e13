// libFuzzer target for the numbers users type (ParseUserNumber) and the hexadecimal forms
// the program shows (HexDigits, HexText). The text is given without a copy, in storage of
// exactly its length, so a read past its end is an AddressSanitizer report. Byte 0 picks
// how the rest becomes text: as Latin-1 characters, or as UTF-16 code units.
//
// Checks: the parser agrees with an independent reading of the format its header states
// (blanks, sign, prefix, digits, 32-bit range); a value it gives, shown with HexText,
// with "$" or "x" in front of HexDigits, or as a decimal number, reads back as the same
// value; leading blanks and extra leading zeros change nothing; a text followed by any
// character that is not a digit does not parse; and HexDigits is as long as asked and no
// longer than the value needs.
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/UserNumber.h"

namespace {

using burnix::HexDigits;
using burnix::HexText;
using burnix::ParseUserNumber;

[[noreturn]] void Fail(const char* what, const QString& text) {
  std::fprintf(stderr, "number_fuzz: %s: \"%s\"\n", what, text.toUtf8().constData());
  std::abort();
}

// The format read on its own terms: blanks, a sign, a prefix, then ASCII digits only.
std::optional<int32_t> Reference(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^ *([+-]?)(\\$|0[xX]|[xX])?([0-9A-Fa-f]+)\\z"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const bool negative = m.captured(1) == QStringLiteral("-");
  const bool hex = !m.captured(2).isEmpty();
  QString digits = m.captured(3);
  if (!hex && digits.contains(QRegularExpression(QStringLiteral("[A-Fa-f]")))) {
    return std::nullopt;
  }
  while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
  if (digits.size() > (hex ? 8 : 10)) return std::nullopt;
  bool ok = false;
  const uint64_t value = digits.toULongLong(&ok, hex ? 16 : 10);
  if (!ok) return std::nullopt;
  if (hex) {
    const uint32_t bits =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return static_cast<int32_t>(bits);
  }
  if (value > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(value)
                                       : static_cast<int64_t>(value));
}

void Expect(const QString& text, int32_t value, const char* what) {
  const std::optional<int32_t> back = ParseUserNumber(text);
  if (!back || *back != value) Fail(what, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool wide = (data[0] & 1) != 0;
  const size_t count = wide ? (size - 1) / 2 : size - 1;
  // The characters in storage of exactly their number.
  std::unique_ptr<QChar[]> chars(new QChar[count == 0 ? 1 : count]);
  for (size_t i = 0; i < count; ++i) {
    chars[i] = wide ? QChar(static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8))
                    : QChar(static_cast<char16_t>(data[1 + i]));
  }
  const QString text = QString::fromRawData(chars.get(), static_cast<qsizetype>(count));

  const std::optional<int32_t> parsed = ParseUserNumber(text);
  if (parsed != Reference(text)) Fail("parser and the stated format disagree", text);
  if (ParseUserNumber(text, 12345) != parsed.value_or(12345)) Fail("fallback", text);

  if (parsed) {
    const int32_t v = *parsed;
    const auto bits = static_cast<uint32_t>(v);
    for (int digits = 1; digits <= 9; ++digits) {
      const QString shown = HexDigits(bits, digits);
      const int needed = bits == 0 ? 1 : (32 - __builtin_clz(bits) + 3) / 4;
      if (shown.size() != std::max(digits, needed)) Fail("HexDigits length", shown);
      Expect(HexText(bits, digits), v, "HexText does not read back");
      Expect(QStringLiteral("$") + shown, v, "$ form does not read back");
      Expect(QStringLiteral("x") + shown.toLower(), v, "x form does not read back");
    }
    Expect(QString::number(v), v, "decimal does not read back");
    Expect(QStringLiteral("   ") + text, v, "leading blanks change the value");
  }
  if (ParseUserNumber(text + QLatin1Char('g')) || ParseUserNumber(text + QLatin1Char(' '))) {
    Fail("a trailing non-digit parses", text);
  }
  return 0;
}
