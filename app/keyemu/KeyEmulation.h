// Key emulation: key numbers sent to a second IIC device on the ISP adapter's bus, the
// SlaveB. One key press is one IIC write, "S + SlvID + SlvCmd + KeyNum + P": a start, the
// low byte of SlaveId as the address byte, the low byte of SlaveCommand, the key number, a
// stop. It goes through the ISP link's raw transaction, so it works on the parallel-port
// and the USB adapter alike.
//
// The keypad picture's keys lie at the places of KeyGrid (303 x 205 pixels): six rows,
// six columns; row 1 has columns of its own. KeyHitTest finds the key under a point, and
// the PC keys of KeyCodeTable send key numbers while the window's "+" box has the focus.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace burnix {

class BlockLink;
class Engine;
struct ProgrammerState;

// ---- The keypad ----

constexpr int kKeypadWidth = 303;
constexpr int kKeypadHeight = 205;
constexpr int kKeyRows = 6;
constexpr int kKeyColumns = 6;
constexpr uint8_t kKeyCount = kKeyRows * kKeyColumns;  // key numbers 0 to 35

// A band of a row or a column; both bounds are outside the key.
struct KeyBand {
  int From;
  int To;
  constexpr bool Holds(int v) const { return v > From && v < To; }
};

// Y bands of the rows 1 to 6.
constexpr std::array<KeyBand, kKeyRows> kKeyRowBands{
    {{14, 38}, {50, 74}, {80, 104}, {110, 134}, {140, 164}, {170, 194}}};
// X bands of the columns 1 to 6 in row 1, and in rows 2 to 6.
constexpr std::array<KeyBand, kKeyColumns> kFirstRowColumnBands{
    {{21, 69}, {85, 103}, {112, 130}, {168, 201}, {207, 240}, {246, 279}}};
constexpr std::array<KeyBand, kKeyColumns> kKeyColumnBands{
    {{21, 54}, {60, 93}, {99, 132}, {168, 201}, {207, 240}, {246, 279}}};

// The column bands of a row (counted from 1).
constexpr const std::array<KeyBand, kKeyColumns>& ColumnBandsOf(int row) {
  return row == 1 ? kFirstRowColumnBands : kKeyColumnBands;
}

// A key of the picture: row and column counted from 1, and its number.
struct KeyHit {
  int Row;
  int Column;
  uint8_t KeyNum;  // 6 * (row - 1) + (column - 1)
};

// The key whose row band and column band both strictly hold the point, or none.
std::optional<KeyHit> KeyHitTest(int x, int y);

// ---- PC keys ----

// (virtual key code, key number) pairs, first match wins, closed by a code of 0xFF.
extern const std::array<uint8_t, 57> kKeyCodeTable;

// The key number the PC key sends, looked up by the low byte of its virtual key code.
std::optional<uint8_t> KeyNumOfCode(uint32_t virtualKey);

// The virtual key code (the key's code on the program's first platform, where the table
// comes from) of a Qt key. Shifted symbols give their key's code on a US keyboard; keys
// of the keypad (keypad set) give the keypad's codes. 0 for a key that has none.
uint32_t VirtualKeyCode(int qtKey, bool keypad);

// The code as the status bar shows it: four upper-case hex digits.
QString VirtualKeyText(uint32_t virtualKey);

// ---- The SlaveB and sending ----

// The status text of a key sent: "KeyNum:" and the number in decimal, followed by
// " (no answer)" when the device did not answer.
QString KeyNumText(uint8_t keyNum, bool answered);

// "0x" and the number in at least two upper-case hex digits, as the "Config SlaveB"
// dialog shows SlaveId and SlaveCommand.
QString SlaveNumberText(int32_t value);
// Takes the dialog's texts back: SlaveId the ID text as a number, or 0; SlaveCommand the
// command text as a number, or 0x55.
void TakeSlaveTexts(ProgrammerState& st, const QString& idText, const QString& commandText);

// Sends one key number (the caller guards the number's range): the frame through the
// link's raw transaction, then the host is told. True when the device answered: on the
// parallel port its address byte was acknowledged; on the USB adapter the transfer went
// through and the adapter reported every byte taken.
bool SendKey(Engine& engine, BlockLink& link, uint8_t keyNum);

// Sends the keys in order with gapMs milliseconds between two (processing events while
// it waits), one log line per key (KeyNumText). True when every key was answered.
bool SendKeySequence(Engine& engine, BlockLink& link, std::span<const uint8_t> keys,
                     uint32_t gapMs);

}  // namespace burnix
