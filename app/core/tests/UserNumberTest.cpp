// Numbers as the user types them, and numbers as the program shows them.
#include <gtest/gtest.h>

#include <optional>

#include "core/UserNumber.h"

namespace burnix {
namespace {

// Hex texts may use all 32 bits and are reinterpreted as signed, so 0xFFFFFFFF is -1, while
// 0x100000000 needs a 33rd bit and is refused. Decimal texts must lie within the signed range.
// Leading spaces are skipped, but a trailing one makes the text invalid.
TEST(UserNumber, ParsesOneWayEverywhere) {
  struct Case {
    const char* Text;
    std::optional<int32_t> Value;
  };
  const Case cases[] = {
      {"888", 888},
      {"  888", 888},
      {"+12", 12},
      {"-1", -1},
      {"0x378", 0x378},
      {"0X3bc", 0x3BC},
      {"$3bc", 0x3BC},
      {"x3BC", 0x3BC},
      {"X10", 0x10},
      {"-$10", -16},
      {"0xFFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      // Leading zeros do not count against the width.
      {"0x0000003BC", 0x3BC},
      {"00000000888", 888},
      {"-0000000000001", -1},
      // Texts that do not parse.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"12a", std::nullopt},
      {"0x12g", std::nullopt},
      {"888 ", std::nullopt},
      {"1 2", std::nullopt},
      {"USB", std::nullopt},
      {"0x100000000", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the text in the failure message, since all cases share one EXPECT line.
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseUserNumber(QString::fromLatin1(c.Text)), c.Value);
  }
  // The second argument comes back when the text does not parse.
  EXPECT_EQ(ParseUserNumber(QStringLiteral("junk"), 0x378), 0x378);
}

// The width is a minimum: 0x3BC is padded to 0x03BC, while 0x12345 keeps its five digits instead
// of being cut. HexDigits leaves out the 0x prefix.
TEST(UserNumber, HexTextIsUpperCaseAndPadded) {
  EXPECT_EQ(HexText(0x5A, 2), "0x5A");
  EXPECT_EQ(HexText(0x3bc, 4), "0x03BC");
  EXPECT_EQ(HexText(0x12345, 4), "0x12345");
  EXPECT_EQ(HexDigits(0, 4), "0000");
}

}  // namespace
}  // namespace burnix
