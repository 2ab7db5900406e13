/*
 * Parses typed numbers in one pass from left to right (blanks, sign, prefix, digits) and formats
 * values as hexadecimal. Nothing is kept between calls, and any failure comes back as an empty
 * optional.
 */
#include "UserNumber.h"

namespace burnix {

std::optional<int32_t> ParseUserNumber(const QString& text) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == QLatin1Char('$')) {
    hex = true;
    ++i;
  } else if (i < n && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
    hex = true;
    i += 2;
  }
  // Nothing left after the sign or prefix, as in "", "-" or "0x", is a failure. A lone "0" gets
  // past, since the "0x" test needs a second character.
  if (i >= n) return std::nullopt;
  // The value, not the number of digits, decides whether the text fits: leading zeros
  // ("0x0000003BC") are allowed.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  uint64_t value = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    int d = -1;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (hex && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (hex && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    }
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // cannot wrap 64 bits however long the text is.
    if (value > limit) return std::nullopt;
  }
  if (hex) {
    uint32_t bits = static_cast<uint32_t>(value);
    // Negation modulo 2^32: "-$1" becomes 0xFFFFFFFF and returns -1.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  // Negated in 64 bits because the magnitude of "-2147483648" does not fit int32_t.
  if (negative) return static_cast<int32_t>(-static_cast<int64_t>(value));
  return static_cast<int32_t>(value);
}

QString HexDigits(uint32_t value, int minDigits) {
  return QString::number(value, 16).toUpper().rightJustified(minDigits, QLatin1Char('0'));
}

}  // namespace burnix
