// The keypad's hit test, the PC keys that send key numbers and the SlaveB numbers, as
// tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "core/ProgrammerState.h"
#include "keyemu/KeyEmulation.h"

namespace burnix {
namespace {

struct HitCase {
  int x;
  int y;
  std::optional<uint8_t> key;
};

TEST(KeyHitTest, PointsOnTheBandsEdgesAreOutside) {
  const HitCase cases[] = {
      {22, 15, 0},              // just inside row 1, column 1
      {21, 20, std::nullopt},   // on the left edge of column 1
      {80, 20, std::nullopt},   // row 1 has no key between 69 and 85
      {80, 60, 7},              // row 2, column 2 of the shared set
      {150, 60, std::nullopt},  // between columns 3 and 4
      {68, 37, 0},              // row 1's own column 1 reaches further than the others
      {69, 20, std::nullopt},   // its right edge
      {53, 73, 6},              // the last point inside row 2, column 1
      {54, 60, std::nullopt},   // column 1's right edge in rows 2 to 6
      {100, 20, 1},             // row 1, column 2 (85..103)
      {120, 20, 2},             // row 1, column 3
      {278, 193, 35},           // the last key
      {279, 193, std::nullopt},
      {278, 194, std::nullopt},
      {200, 45, std::nullopt},  // between rows 1 and 2
      {200, 165, std::nullopt},
      {300, 100, std::nullopt},
      {-5, 20, std::nullopt},
      {22, 0, std::nullopt},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const auto hit = KeyHitTest(c.x, c.y);
    ASSERT_EQ(hit.has_value(), c.key.has_value());
    if (hit) {
      EXPECT_EQ(hit->KeyNum, *c.key);
    }
  }
}

TEST(KeyHitTest, EveryKeyIsFoundAtItsCentreWithItsNumber) {
  // Key numbers count along the rows; each key's centre hits that key and no other.
  for (int row = 1; row <= kKeyRows; ++row) {
    const KeyBand& r = kKeyRowBands[static_cast<size_t>(row - 1)];
    for (int column = 1; column <= kKeyColumns; ++column) {
      const KeyBand& c = ColumnBandsOf(row)[static_cast<size_t>(column - 1)];
      const auto hit = KeyHitTest((c.From + c.To) / 2, (r.From + r.To) / 2);
      ASSERT_TRUE(hit) << row << "/" << column;
      EXPECT_EQ(hit->Row, row);
      EXPECT_EQ(hit->Column, column);
      EXPECT_EQ(hit->KeyNum, 6 * (row - 1) + (column - 1));
    }
  }
}

struct CodeCase {
  const char* name;
  int qtKey;
  bool keypad;
  uint32_t code;               // the virtual key code shown
  std::optional<uint8_t> key;  // the key number it sends
};

TEST(KeyCodeTable, PcKeysAndTheKeyNumbersTheySend) {
  const CodeCase cases[] = {
      {"Up", Qt::Key_Up, false, 0x26, 16},
      {"K", Qt::Key_K, false, 0x4B, 16},
      {"A", Qt::Key_A, false, 0x41, std::nullopt},
      {"Left", Qt::Key_Left, false, 0x25, 21},
      {"H", Qt::Key_H, false, 0x48, 21},
      {"Right", Qt::Key_Right, false, 0x27, 23},
      {"Down", Qt::Key_Down, false, 0x28, 28},
      {"J", Qt::Key_J, false, 0x4A, 28},
      {"0", Qt::Key_0, false, 0x30, 25},
      {"4", Qt::Key_4, false, 0x34, 12},
      {"9", Qt::Key_9, false, 0x39, 20},
      {"Return", Qt::Key_Return, false, 0x0D, 22},
      {"keypad Enter", Qt::Key_Enter, true, 0x0D, 22},
      {"Pause", Qt::Key_Pause, false, 0x13, 1},
      {"Delete", Qt::Key_Delete, false, 0x2E, 0},
      {"Insert", Qt::Key_Insert, false, 0x2D, 3},
      {"grave", Qt::Key_QuoteLeft, false, 0xC0, 24},
      {"tilde", Qt::Key_AsciiTilde, false, 0xC0, 24},
      {"Num Lock", Qt::Key_NumLock, false, 0x90, 27},
      {"Escape", Qt::Key_Escape, false, 0x1B, 30},
      {"F1", Qt::Key_F1, false, 0x70, 9},
      {"F2", Qt::Key_F2, false, 0x71, 4},
      {"F3", Qt::Key_F3, false, 0x72, 5},
      {"F4", Qt::Key_F4, false, 0x73, std::nullopt},
      {"keypad 4", Qt::Key_4, true, 0x64, std::nullopt},
      {"shifted 1", Qt::Key_Exclam, false, 0x31, 6},
      {"Shift", Qt::Key_Shift, false, 0x10, std::nullopt},
      {"no code", Qt::Key_unknown, false, 0x00, std::nullopt},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t code = VirtualKeyCode(c.qtKey, c.keypad);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(KeyNumOfCode(code), c.key);
  }
  EXPECT_EQ(VirtualKeyText(0x41), "0041");
  EXPECT_EQ(VirtualKeyText(0xC0), "00C0");
}

TEST(KeyCodeTable, PairsClosedByTheEndCodeFirstMatchWins) {
  ASSERT_EQ(kKeyCodeTable.back(), 0xFF);
  for (size_t i = 0; i + 1 < kKeyCodeTable.size(); i += 2) {
    ASSERT_NE(kKeyCodeTable[i], 0xFF) << "the end code inside the table at " << i;
    EXPECT_LT(kKeyCodeTable[i + 1], kKeyCount);
    // Each code once: a later pair for the same code could never be reached.
    for (size_t j = i + 2; j + 1 < kKeyCodeTable.size(); j += 2)
      EXPECT_NE(kKeyCodeTable[i], kKeyCodeTable[j]);
  }
  // The look-up goes by the code's low byte.
  EXPECT_EQ(KeyNumOfCode(0x0126), 16);
  EXPECT_EQ(KeyNumOfCode(0xFF), std::nullopt);
}

struct SlaveCase {
  const char* id;
  const char* command;
  int32_t slaveId;
  int32_t slaveCommand;
  const char* idShown;
  const char* commandShown;
};

TEST(SlaveNumbers, DialogTextsAsNumbers) {
  const SlaveCase cases[] = {
      {"0x60", "0x55", 0x60, 0x55, "0x60", "0x55"}, {"no number", "0x41", 0, 0x41, "0x00", "0x41"},
      {"0x20", "", 0x20, 0x55, "0x20", "0x55"},     {"0x1A0", "$7", 0x1A0, 7, "0x1A0", "0x07"},
      {"  96", "x10", 96, 0x10, "0x60", "0x10"},    {"", "junk", 0, 0x55, "0x00", "0x55"},
  };
  for (const SlaveCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " / " + c.command);
    ProgrammerState st;
    st.SlaveId = 0x33;
    st.SlaveCommand = 0x44;
    TakeSlaveTexts(st, QString::fromLatin1(c.id), QString::fromLatin1(c.command));
    EXPECT_EQ(st.SlaveId, c.slaveId);
    EXPECT_EQ(st.SlaveCommand, c.slaveCommand);
    EXPECT_EQ(SlaveNumberText(st.SlaveId), c.idShown);
    EXPECT_EQ(SlaveNumberText(st.SlaveCommand), c.commandShown);
  }
}

TEST(KeyNumText, NumberAndTheMissingAnswer) {
  EXPECT_EQ(KeyNumText(0, true), "KeyNum:0");
  EXPECT_EQ(KeyNumText(35, true), "KeyNum:35");
  EXPECT_EQ(KeyNumText(16, false), "KeyNum:16 (no answer)");
}

}  // namespace
}  // namespace burnix
