// Checksums and utility exports.
#include "tarvix.h"

extern "C" {

uint16_t CheckCRC(const uint8_t* data, uint16_t initial, uint16_t last) {
  if (data == nullptr) return initial;
  uint16_t crc = initial;
  for (uint32_t i = 0; i <= last; ++i) {
    uint8_t b = data[i];
    for (int bit = 0; bit < 8; ++bit) {
      bool feedback = ((crc >> 15) ^ (b >> 7)) & 1;
      crc = static_cast<uint16_t>(crc << 1);
      b = static_cast<uint8_t>(b << 1);
      if (feedback) crc ^= 0x8005;
    }
  }
  return crc;
}

uint16_t CheckSum(const uint8_t* data, uint16_t initial, uint16_t last) {
  if (data == nullptr) return initial;
  uint16_t sum = initial;
  for (uint32_t i = 0; i <= last; ++i) sum = static_cast<uint16_t>(sum + data[i]);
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

static uint8_t DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return c;
}

uint8_t Str2Hex(const char* text) {
  if (text == nullptr) return 0;
  unsigned char first = static_cast<unsigned char>(text[0]);
  unsigned char second = first ? static_cast<unsigned char>(text[1]) : 0;
  return static_cast<uint8_t>(DigitValue(first) * 16 + DigitValue(second));
}

int32_t GetOperatingSystem(void) {
  return 7;
}

uint16_t GetTarvixDllVersion(void) {
  return 264;
}

}  // extern "C"
