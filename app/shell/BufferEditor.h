// What the buffer editor decides about keys, cells and typed addresses; the window applies
// it to the grid and the status bar.
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <optional>

namespace burnix {

// Whether a key typed into the grid reaches the cell: nothing while the current cell is
// not a byte cell; a printable character that is no digit passes only as A to F in either
// letter case (the cell's mask shows it in upper case); digits and control keys pass.
bool BufferKeyPasses(QChar key, bool byteCell);

// Enter on a cell: status panel 1 shows "0x" and the cell's text, panel 2 the cell's value
// as two hex digits, 0xFF when the text has fewer than two characters.
struct CellReport {
  QString Text;   // panel 1
  QString Value;  // panel 2
};
CellReport EnterOnCell(const QString& text);

// A byte cell chosen: its text, "_" and its address in four hex digits.
QString CellSelectionText(const QString& text, uint16_t address);

// The address the Address Location dialog's text names: a number as the program reads
// numbers, any other text counting as 0; none when it lies outside 0 .. 0xFFFF.
std::optional<uint16_t> LocationAddress(const QString& text);

// The grid cell of an address (rows counted from the header row 0, columns from the
// address column 0), and the address of a cell (below 0 for cells left of the bytes).
inline int GridRowOf(uint16_t address) {
  return address / 16 + 1;
}
inline int GridColumnOf(uint16_t address) {
  return address % 16 + 1;
}
inline int AddressOfCell(int row, int column) {
  return (row - 1) * 16 + (column - 1);
}

}  // namespace burnix
