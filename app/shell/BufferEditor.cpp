/*
 * Stateless helpers that judge typed keys and turn cell texts and typed addresses into values or
 * status texts, without touching a widget.
 */
#include "BufferEditor.h"

#include "core/PortUtilities.h"
#include "core/UserNumber.h"

namespace burnix {

bool BufferKeyPasses(QChar key, bool byteCell) {
  if (!byteCell) return false;
  const char16_t c = key.unicode();
  if (c >= 0x20 && c <= 0x7E && !(c >= u'0' && c <= u'9')) {
    // Clearing bit 0x20 folds lower case onto upper: "c" (0x63) becomes 0x43 and passes, "#"
    // (0x23) becomes 0x03 and is refused.
    const char16_t upper = c & ~char16_t{0x20};
    return upper >= u'A' && upper <= u'F';
  }
  return true;
}

CellReport EnterOnCell(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  const uint8_t value = bytes.size() >= 2 ? Str2Hex(bytes.constData()) : 0xFF;
  return {QStringLiteral("0x") + text, HexDigits(value, 2)};
}

QString CellSelectionText(const QString& text, uint16_t address) {
  return text + QLatin1Char('_') + HexDigits(address, 4);
}

std::optional<uint16_t> LocationAddress(const QString& text) {
  const int32_t value = ParseUserNumber(text, 0);
  if (value < 0 || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace burnix
