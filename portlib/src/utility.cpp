// Checksums and utility exports: pure functions on byte ranges and texts, plus the
// system classification and the library version.
#include <array>
#include <cstddef>
#include <cstring>

#include "os_services.h"
#include "tarvix.h"
#include "tarvix_internal.h"

namespace tarvix {
namespace {

// CRC-16 with the polynomial 0x8005, most significant bit first, eight bytes per step
// ("slicing by 8"). kCrcTables[0][i] is the register change caused by one byte whose XOR
// with the register's high byte is i; kCrcTables[k][i] is that change carried through k
// more zero bytes. Eight bytes b0..b7 after the register is folded into b0 and b1 then
// give crc = T7[b0] ^ T6[b1] ^ ... ^ T0[b7], because the CRC is linear. Built at compile
// time from the bitwise definition, so the tables and the bit loop cannot differ.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005)
                           : static_cast<uint16_t>(crc << 1);
    }
    t[0][i] = crc;
  }
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  }
  return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

uint16_t CrcBytewise(uint16_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTables[0][(crc >> 8) ^ p[i]]);
  }
  return crc;
}

uint16_t Crc(uint16_t crc, const uint8_t* p, size_t n) {
  const auto& t = kCrcTables;
  while (n >= 8) {
    crc = static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    n -= 8;
  }
  return CrcBytewise(crc, p, n);
}

uint8_t DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return c;  // any other character enters with its own code
}

}  // namespace

int32_t ClassifySystem(const SystemVersion& v) {
  if (!v.valid) return -1;
  switch (v.platform) {
    case SystemPlatform::Windows9x:
      if (v.major == 4 && v.minor == 0) return 0;
      if (v.major == 4 && v.minor == 10) {
        return (std::strlen(v.service) >= 2 && v.service[1] == 'A') ? 2 : 1;
      }
      if (v.major == 4 && v.minor == 90) return 3;
      return -1;
    case SystemPlatform::WindowsNt:
      if (v.major <= 4) return 4;
      if (v.major == 5 && v.minor == 0) return 5;
      if (v.major == 5 && v.minor == 1) return 6;
      return -1;
    case SystemPlatform::Linux:
      // Ports are reachable only through a kernel driver, as on the NT family.
      return 7;
    case SystemPlatform::Other:
      break;
  }
  return -1;
}

}  // namespace tarvix

extern "C" {

uint16_t CheckCRC(const uint8_t* data, uint16_t initial, uint16_t last) {
  if (data == nullptr) return initial;
  return tarvix::Crc(initial, data, static_cast<size_t>(last) + 1);
}

uint16_t CheckSum(const uint8_t* data, uint16_t initial, uint16_t last) {
  if (data == nullptr) return initial;
  uint16_t sum = initial;
  const uint32_t count = static_cast<uint32_t>(last) + 1;
  for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + data[i]);
  return sum;
}

uint16_t GetFileNameCode(const char* name) {
  uint16_t code = 0x5A00;
  if (name == nullptr) return code;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    code = static_cast<uint16_t>(static_cast<uint16_t>(code + *p) ^ (*p << 8));
  }
  return code;
}

uint8_t Str2Hex(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  // A one-character text ends at its terminator; the byte after it is never read.
  const unsigned char second = first ? static_cast<unsigned char>(text[1]) : 0;
  return static_cast<uint8_t>(tarvix::DigitValue(first) * 16 + tarvix::DigitValue(second));
}

int32_t GetOperatingSystem(void) {
  return tarvix::ClassifySystem(tarvix::Os().QuerySystemVersion());
}

uint16_t GetTarvixDllVersion(void) {
  return 264;
}

}  // extern "C"
