// Numbers as the user types them, parsed the same way everywhere, and numbers as the
// program shows them.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace burnix {

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X". The whole rest of the text must be digits. Values must fit
// 32 bits: decimal within the signed range, hexadecimal up to 0xFFFFFFFF (taken as the
// 32-bit pattern, so 0xFFFFFFFF is -1); leading zeros do not count. Anything else does not
// parse.
std::optional<int32_t> ParseUserNumber(const QString& text);

// The parsed value, or the field's default when the text does not parse.
inline int32_t ParseUserNumber(const QString& text, int32_t fallback) {
  return ParseUserNumber(text).value_or(fallback);
}

// Upper-case hexadecimal, zero-padded to at least minDigits digits, without a prefix.
QString HexDigits(uint32_t value, int minDigits);

// "0x" followed by HexDigits.
inline QString HexText(uint32_t value, int minDigits) {
  return QStringLiteral("0x") + HexDigits(value, minDigits);
}

}  // namespace burnix
