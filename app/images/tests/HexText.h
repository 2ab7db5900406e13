// Building Intel HEX text for tests.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace burnix::testing {

// One record ":LLAAAATT<data>CC" with CR LF; `sumError` is added to the correct checksum.
inline QByteArray HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data,
                            int sumError = 0) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(-sum + sumError));
  QByteArray text(":");
  for (uint8_t b : bytes) text += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
  return text + "\r\n";
}

inline QByteArray HexData(uint16_t address, const std::vector<uint8_t>& data, int sumError = 0) {
  return HexRecord(0x00, address, data, sumError);
}

inline const QByteArray kHexEnd = ":00000001FF\r\n";

// A whole 64 KB image as 4096 data records of 16 bytes and the end record.
inline QByteArray FullHexImage(const std::vector<uint8_t>& image) {
  QByteArray text;
  text.reserve(4096 * 45 + 16);
  for (uint32_t a = 0; a < 65536; a += 16) {
    text += HexData(static_cast<uint16_t>(a),
                    std::vector<uint8_t>(image.begin() + a, image.begin() + a + 16));
  }
  return text + kHexEnd;
}

}  // namespace burnix::testing
