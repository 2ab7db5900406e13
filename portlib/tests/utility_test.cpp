// Checksums and utility exports: published check values and the documented examples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarvix.h"
#include "tarvix_internal.h"

namespace {

// The CRC by its bitwise definition, as a reference for the table-driven export.
uint16_t BitwiseCrc(const std::vector<uint8_t>& data, uint16_t crc) {
  for (uint8_t b : data) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool feedback = ((crc >> 15) ^ (b >> 7)) & 1;
      crc = static_cast<uint16_t>(crc << 1);
      b = static_cast<uint8_t>(b << 1);
      if (feedback) crc ^= 0x8005;
    }
  }
  return crc;
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

struct RangeCase {
  const char* name;
  std::vector<uint8_t> data;
  uint16_t initial;
  uint16_t expected;
};

TEST(CheckCRC, PublishedAndDocumentedValues) {
  const std::vector<RangeCase> cases = {
      {"CRC-16/CMS check", Bytes("123456789"), 0xFFFF, 0xAEE7},
      {"CRC-16/UMTS check", Bytes("123456789"), 0x0000, 0xFEE8},
      {"abc", Bytes("abc"), 0xFFFF, 0x44D8},
      {"single zero byte", {0x00}, 0xFFFF, 0xFD02},
      {"64 KB of 0xFF", std::vector<uint8_t>(65536, 0xFF), 0xFFFF, 0x0000},
  };
  for (const RangeCase& c : cases) {
    const uint16_t last = static_cast<uint16_t>(c.data.size() - 1);
    EXPECT_EQ(CheckCRC(c.data.data(), c.initial, last), c.expected) << c.name;
  }
}

TEST(CheckCRC, TableMatchesBitwiseDefinitionOnEveryByteAndStartValue) {
  // Every byte value after a few start values, and a long pseudo-random run.
  for (uint16_t initial : {0x0000, 0xFFFF, 0x1234, 0x8000, 0x0001}) {
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      ASSERT_EQ(CheckCRC(&byte, initial, 0), BitwiseCrc({byte}, initial))
          << "byte " << b << " start " << initial;
    }
  }
  // Pseudo-random data of every length from 1 to 80 (whole eight-byte steps and every
  // tail), from every start offset within eight bytes, and one long run.
  std::vector<uint8_t> data(4099);
  uint32_t x = 12345;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 1; length <= 80; ++length) {
      const std::vector<uint8_t> part(data.begin() + offset, data.begin() + offset + length);
      ASSERT_EQ(CheckCRC(part.data(), 0x1D0F, static_cast<uint16_t>(length - 1)),
                BitwiseCrc(part, 0x1D0F))
          << "offset " << offset << " length " << length;
    }
  }
  EXPECT_EQ(CheckCRC(data.data(), 0xFFFF, static_cast<uint16_t>(data.size() - 1)),
            BitwiseCrc(data, 0xFFFF));
}

TEST(CheckCRC, RangeEndsAtTheLastIndex) {
  // last = 0 covers exactly one byte; a byte beyond the range must not count.
  const uint8_t two[] = {0x00, 0x55};
  EXPECT_EQ(CheckCRC(two, 0xFFFF, 0), 0xFD02);
  // last = 0xFFFF covers 65536 bytes: 65535 x 0xFF then one 0x00 differs from all 0xFF.
  std::vector<uint8_t> image(65536, 0xFF);
  image[65535] = 0x00;
  EXPECT_NE(CheckCRC(image.data(), 0xFFFF, 0xFFFF), 0x0000);
  EXPECT_EQ(CheckCRC(image.data(), 0xFFFF, 0xFFFF), BitwiseCrc(image, 0xFFFF));
}

TEST(CheckSum, DocumentedValues) {
  const std::vector<RangeCase> cases = {
      {"abc", Bytes("abc"), 0, 0x0126},
      {"digits", Bytes("123456789"), 0, 0x01DD},
      {"64 KB of 0xFF wraps to 0", std::vector<uint8_t>(65536, 0xFF), 0, 0x0000},
      {"start value is added", Bytes("abc"), 0x1000, 0x1126},
      {"start value wraps", {0x02}, 0xFFFF, 0x0001},
  };
  for (const RangeCase& c : cases) {
    const uint16_t last = static_cast<uint16_t>(c.data.size() - 1);
    EXPECT_EQ(CheckSum(c.data.data(), c.initial, last), c.expected) << c.name;
  }
  const uint8_t two[] = {0x10, 0x20};
  EXPECT_EQ(CheckSum(two, 0, 0), 0x10) << "last = 0 covers one byte";
}

TEST(CheckSumAndCRC, NullDataLeavesTheStartValue) {
  EXPECT_EQ(CheckCRC(nullptr, 0x1234, 100), 0x1234);
  EXPECT_EQ(CheckSum(nullptr, 0x4321, 0xFFFF), 0x4321);
}

TEST(GetFileNameCode, DocumentedValues) {
  struct Case {
    const char* name;
    uint16_t expected;
  };
  const Case cases[] = {
      {"", 0x5A00},
      {"abc", 0x3926},
      {"A.HEX", 0x6154},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileNameCode(c.name), c.expected) << c.name;
  EXPECT_NE(GetFileNameCode("a.hex"), GetFileNameCode("A.HEX")) << "letter case matters";
  // Bytes above 0x7F enter as unsigned values: 0x5A00 + 0xE9 = 0x5AE9, XOR 0xE900.
  EXPECT_EQ(GetFileNameCode("\xE9"), 0xB3E9);
  EXPECT_EQ(GetFileNameCode(nullptr), 0x5A00);
}

TEST(Str2Hex, DigitsAndOtherCharacters) {
  struct Case {
    const char* text;
    uint8_t expected;
  };
  const Case cases[] = {
      {"1F", 0x1F},
      {"a0", 0xA0},
      {"FF", 0xFF},
      {"00", 0x00},
      {"9a", 0x9A},
      {"fE", 0xFE},
      // Non-hex characters enter with their codes: 'G' = 0x47 -> 0x47 * 16 mod 256 = 0x70;
      // 'g' = 0x67 -> 0x00 + 0x67.
      {"G0", 0x70},
      {"0g", 0x67},
      {" 1", 0x01},
      {"::", 0xDA},
  };
  for (const Case& c : cases) EXPECT_EQ(Str2Hex(c.text), c.expected) << c.text;
  // A short text stops at its terminator (which enters as 0).
  EXPECT_EQ(Str2Hex("7"), 0x70);
  EXPECT_EQ(Str2Hex(""), 0x00);
  EXPECT_EQ(Str2Hex(nullptr), 0x00);
}

TEST(GetOperatingSystem, ClassificationTable) {
  using tarvix::SystemPlatform;
  struct Case {
    SystemPlatform platform;
    uint32_t major, minor;
    const char* service;
    int32_t expected;
  };
  const Case cases[] = {
      {SystemPlatform::Windows9x, 4, 0, "", 0},   {SystemPlatform::Windows9x, 4, 10, " A ", 2},
      {SystemPlatform::Windows9x, 4, 10, "A", 1},  // the second character counts
      {SystemPlatform::Windows9x, 4, 10, "", 1},  {SystemPlatform::Windows9x, 4, 90, "", 3},
      {SystemPlatform::Windows9x, 4, 20, "", -1}, {SystemPlatform::WindowsNt, 3, 51, "", 4},
      {SystemPlatform::WindowsNt, 4, 0, "", 4},   {SystemPlatform::WindowsNt, 5, 0, "", 5},
      {SystemPlatform::WindowsNt, 5, 1, "", 6},   {SystemPlatform::WindowsNt, 5, 2, "", -1},
      {SystemPlatform::WindowsNt, 6, 0, "", -1},  {SystemPlatform::Linux, 6, 1, "", 7},
      {SystemPlatform::Other, 4, 0, "", -1},
  };
  for (const Case& c : cases) {
    tarvix::SystemVersion v;
    v.valid = true;
    v.platform = c.platform;
    v.major = c.major;
    v.minor = c.minor;
    std::strncpy(v.service, c.service, sizeof v.service - 1);
    EXPECT_EQ(tarvix::ClassifySystem(v), c.expected)
        << static_cast<int>(c.platform) << " " << c.major << "." << c.minor << " '" << c.service
        << "'";
  }
  EXPECT_EQ(tarvix::ClassifySystem(tarvix::SystemVersion{}), -1) << "failed query";
}

TEST(GetOperatingSystem, ThisLinuxSystemIsCode7AndVersionIs264) {
  EXPECT_EQ(GetOperatingSystem(), 7);
  EXPECT_EQ(GetTarvixDllVersion(), 264);
}

}  // namespace
