/*
 * Turns a point on the keypad picture or a PC key into a key number and sends that number to the
 * SlaveB as an IIC write. A point goes through KeyHitTest; a Qt key goes through VirtualKeyCode
 * and then KeyNumOfCode. Either path can end without a number, and then there is nothing to send.
 * SendKey takes the address and command bytes from the engine's state, so TakeSlaveTexts has to
 * run before a send that should use new dialog values.
 */
#include "KeyEmulation.h"

#include "core/BlockLink.h"
#include "core/Engine.h"
#include "core/UserNumber.h"
#include "isp/IspTransport.h"

namespace burnix {

// ---- The keypad ----

std::optional<KeyHit> KeyHitTest(int x, int y) {
  for (int row = 1; row <= kKeyRows; ++row) {
    if (!kKeyRowBands[static_cast<size_t>(row - 1)].Holds(y)) continue;
    const auto& columns = ColumnBandsOf(row);
    for (int column = 1; column <= kKeyColumns; ++column) {
      if (columns[static_cast<size_t>(column - 1)].Holds(x)) {
        // For (80, 60), y lies in row 2 (50 to 74) and x in column 2 (60 to 93), giving 6 * 1 + 1
        // = 7. At y = 20 the same x falls between row 1's columns and hits nothing.
        return KeyHit{row, column, static_cast<uint8_t>(6 * (row - 1) + (column - 1))};
      }
    }
    // The row bands do not overlap, so once one holds y no later row can match.
    return std::nullopt;
  }
  return std::nullopt;
}

// ---- PC keys ----

const std::array<uint8_t, 57> kKeyCodeTable{
    0x25, 21,  // Left arrow
    0x27, 23,  // Right arrow
    0x26, 16,  // Up arrow
    0x28, 28,  // Down arrow
    0x4A, 28,  // J
    0x48, 21,  // H
    0x4C, 23,  // L
    0x4B, 16,  // K
    0x30, 25,  // 0
    0x31, 6,   // 1
    0x32, 7,   // 2
    0x33, 8,   // 3
    0x34, 12,  // 4
    0x35, 13,  // 5
    0x36, 14,  // 6
    0x37, 18,  // 7
    0x38, 19,  // 8
    0x39, 20,  // 9
    0x0D, 22,  // Enter
    0x13, 1,   // Pause
    0x2E, 0,   // Delete
    0x2D, 3,   // Insert
    0xC0, 24,  // grave accent / tilde
    0x90, 27,  // Num Lock
    0x1B, 30,  // Escape
    0x70, 9,   // F1
    0x71, 4,   // F2
    0x72, 5,   // F3
    0xFF,      // end of the table
};

std::optional<uint8_t> KeyNumOfCode(uint32_t virtualKey) {
  // Only the low byte is compared: 0x0126 becomes 0x26 and finds 16.
  const auto code = static_cast<uint8_t>(virtualKey);
  // The table has an odd size, 28 pairs and the end code, so the i + 1 bound keeps a pair's second
  // read inside the array. Testing for 0xFF before comparing keeps the end code from matching as a
  // key.
  for (size_t i = 0; i + 1 < kKeyCodeTable.size() && kKeyCodeTable[i] != 0xFF; i += 2) {
    if (kKeyCodeTable[i] == code) return kKeyCodeTable[i + 1];
  }
  return std::nullopt;
}

uint32_t VirtualKeyCode(int qtKey, bool keypad) {
  // Qt's values for letters and digits equal their virtual key codes, so they pass through
  // unchanged.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint32_t>(qtKey);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    // Keypad digits get codes of their own: keypad 4 gives 0x64, which is not in the table, while
    // the main 4 gives 0x34 and sends 12.
    return keypad ? 0x60u + static_cast<uint32_t>(qtKey - Qt::Key_0) : static_cast<uint32_t>(qtKey);
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
    return 0x70u + static_cast<uint32_t>(qtKey - Qt::Key_F1);
  }
  switch (qtKey) {
    // Keys of the keypad's own.
    case Qt::Key_Asterisk:
      return keypad ? 0x6A : 0x38;
    case Qt::Key_Plus:
      return keypad ? 0x6B : 0xBB;
    case Qt::Key_Minus:
      return keypad ? 0x6D : 0xBD;
    case Qt::Key_Period:
      return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash:
      return keypad ? 0x6F : 0xBF;
    // Control keys.
    case Qt::Key_Escape:
      return 0x1B;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 0x09;
    case Qt::Key_Backspace:
      return 0x08;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0D;
    case Qt::Key_Insert:
      return 0x2D;
    case Qt::Key_Delete:
      return 0x2E;
    case Qt::Key_Pause:
      return 0x13;
    case Qt::Key_Print:
    case Qt::Key_SysReq:
      return 0x2C;
    case Qt::Key_Clear:
      return 0x0C;
    case Qt::Key_Home:
      return 0x24;
    case Qt::Key_End:
      return 0x23;
    case Qt::Key_Left:
      return 0x25;
    case Qt::Key_Up:
      return 0x26;
    case Qt::Key_Right:
      return 0x27;
    case Qt::Key_Down:
      return 0x28;
    case Qt::Key_PageUp:
      return 0x21;
    case Qt::Key_PageDown:
      return 0x22;
    case Qt::Key_Shift:
      return 0x10;
    case Qt::Key_Control:
      return 0x11;
    case Qt::Key_Alt:
      return 0x12;
    case Qt::Key_Meta:
      return 0x5B;
    case Qt::Key_Menu:
      return 0x5D;
    case Qt::Key_CapsLock:
      return 0x14;
    case Qt::Key_NumLock:
      return 0x90;
    case Qt::Key_ScrollLock:
      return 0x91;
    case Qt::Key_Space:
      return 0x20;
    // Symbols: the code of the key that carries them on a US keyboard.
    case Qt::Key_Exclam:
      return 0x31;
    case Qt::Key_At:
      return 0x32;
    case Qt::Key_NumberSign:
      return 0x33;
    case Qt::Key_Dollar:
      return 0x34;
    case Qt::Key_Percent:
      return 0x35;
    case Qt::Key_AsciiCircum:
      return 0x36;
    case Qt::Key_Ampersand:
      return 0x37;
    case Qt::Key_ParenLeft:
      return 0x39;
    case Qt::Key_ParenRight:
      return 0x30;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return 0xC0;
    case Qt::Key_Underscore:
      return 0xBD;
    case Qt::Key_Equal:
      return 0xBB;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return 0xDB;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return 0xDD;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return 0xDC;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return 0xBA;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return 0xDE;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return 0xBC;
    case Qt::Key_Greater:
      return 0xBE;
    case Qt::Key_Question:
      return 0xBF;
    default:
      // No table entry has code 0, so KeyNumOfCode finds no key number for it.
      return 0;
  }
}

QString VirtualKeyText(uint32_t virtualKey) {
  return HexDigits(virtualKey & 0xFFFF, 4);
}

// ---- The SlaveB and sending ----

QString KeyNumText(uint8_t keyNum, bool answered) {
  QString text = QStringLiteral("KeyNum:") + QString::number(keyNum);
  if (!answered) text += QStringLiteral(" (no answer)");
  return text;
}

QString SlaveNumberText(int32_t value) {
  return HexText(static_cast<uint32_t>(value), 2);
}

void TakeSlaveTexts(ProgrammerState& st, const QString& idText, const QString& commandText) {
  // The old values are overwritten even when a text is no number. The whole number is kept, so
  // 0x1A0 is still shown in full; SendKey does the cutting to a byte.
  st.SlaveId = ParseUserNumber(idText, 0);
  st.SlaveCommand = ParseUserNumber(commandText, 0x55);
}

bool SendKey(Engine& engine, BlockLink& link, uint8_t keyNum) {
  const ProgrammerState& st = engine.st;
  IicScript frame;
  // The casts keep the low bytes, and the address is not shifted: SlaveId 0x1A0 goes out as A0.
  frame.Start()
      .Write({static_cast<uint8_t>(st.SlaveId), static_cast<uint8_t>(st.SlaveCommand), keyNum})
      .Stop();
  const IicResult result = link.Transaction(frame);
  const bool answered = result.Ran && result.AddressAcknowledged;
  // The host is told of failed sends too.
  engine.host.KeySent(keyNum, answered);
  return answered;
}

bool SendKeySequence(Engine& engine, BlockLink& link, std::span<const uint8_t> keys,
                     uint32_t gapMs) {
  // Stays true for an empty sequence.
  bool all = true;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The wait comes before every key but the first, so three keys 100 ms apart wait twice. Events
    // run meanwhile, so the buffer behind keys must stay valid, and a changed SlaveId applies to
    // the keys still to come.
    if (i > 0 && gapMs > 0) WaitMilliseconds(engine, gapMs);
    const bool answered = SendKey(engine, link, keys[i]);
    engine.log.Write(KeyNumText(keys[i], answered), true);
    // A missing answer makes the result false but does not stop the remaining keys.
    all = all && answered;
  }
  return all;
}

}  // namespace burnix
