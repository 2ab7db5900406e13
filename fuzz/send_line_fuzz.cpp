// libFuzzer target for the debug terminal's send line (ParseSendLine, SendLineCutText).
// Byte 0 picks the mode (bit 0: hexadecimal) and how the rest becomes the line (bit 1:
// UTF-16 code units, else Latin-1 characters); the line is given without a copy, in
// storage of exactly its length, so a read past its end is an AddressSanitizer report.
//
// Checks: at most 300 bytes are kept; the bytes kept are the first of those the line
// yields (hexadecimal: every two digits in a row, a lone digit dropped; text: one byte a
// character, '?' for one beyond eight bits) and Dropped counts exactly the rest; the cut
// message names the count; and what the terminal shows for the kept bytes, sent again in
// the same mode, gives the same bytes.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "writer/DebugTerminal.h"
#include "writer/WriterLink.h"

namespace {

using namespace burnix;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "send_line_fuzz: %s\n", what);
  std::abort();
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int DigitValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}

// Every byte the line yields, with no limit: hexadecimal digits taken in pairs within each
// run of digits, or one byte per character.
std::vector<uint8_t> Yield(const QChar* chars, size_t count, bool hex) {
  std::vector<uint8_t> out;
  if (!hex) {
    for (size_t i = 0; i < count; ++i) {
      const char16_t c = chars[i].unicode();
      out.push_back(c < 0x100 ? static_cast<uint8_t>(c) : static_cast<uint8_t>('?'));
    }
    return out;
  }
  size_t i = 0;
  while (i < count) {
    size_t end = i;
    while (end < count && IsHexDigit(chars[end].unicode())) ++end;
    for (size_t k = i; k + 1 < end; k += 2) {
      out.push_back(static_cast<uint8_t>(DigitValue(chars[k].unicode()) * 16 +
                                         DigitValue(chars[k + 1].unicode())));
    }
    i = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool hex = (data[0] & 1) != 0;
  const bool wide = (data[0] & 2) != 0;
  const size_t count = wide ? (size - 1) / 2 : size - 1;
  std::unique_ptr<QChar[]> chars(new QChar[count == 0 ? 1 : count]);
  for (size_t i = 0; i < count; ++i) {
    chars[i] = wide ? QChar(static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8))
                    : QChar(static_cast<char16_t>(data[1 + i]));
  }
  const QString line = QString::fromRawData(chars.get(), static_cast<qsizetype>(count));

  const SendLineBytes parsed = ParseSendLine(line, hex);
  const std::vector<uint8_t> all = Yield(chars.get(), count, hex);
  const size_t kept = std::min(all.size(), kTransmitBufferSize);
  if (parsed.Bytes.size() > kTransmitBufferSize) Fail("more than 300 bytes kept");
  if (parsed.Bytes.size() != kept) Fail("not every byte that fits was kept");
  if (parsed.Dropped != all.size() - kept) Fail("Dropped is not the number of bytes cut");
  if (!std::equal(parsed.Bytes.begin(), parsed.Bytes.end(), all.begin())) {
    Fail("the bytes kept are not the first the line yields");
  }
  if (parsed.Dropped > 0 &&
      !SendLineCutText(parsed.Dropped).contains(QString::number(parsed.Dropped))) {
    Fail("the cut message does not name the count");
  }

  const SendLineBytes again = ParseSendLine(TerminalText(parsed.Bytes, hex), hex);
  if (again.Bytes != parsed.Bytes || again.Dropped != 0) {
    Fail("the bytes as the terminal shows them do not send the same bytes");
  }
  return 0;
}
