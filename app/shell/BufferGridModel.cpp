/*
 * Stores the grid's texts in flat character arrays with a length per cell, and serves them to a
 * view through the table model calls. Writers fill characters and length, then report the change;
 * inside a bulk update the report only sets a flag, and the outermost EndBulkUpdate sends one
 * notice. Readers go through CellText, which takes grid rows, so data adds 1 to the model row
 * while notices subtract 1. The model keeps texts only: it holds no pointer to the image, and the
 * callers pass the bytes in.
 */
#include "BufferGridModel.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace burnix {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes from 32 up are kept as they are and later read as Latin-1: 0x41 gives "A", 0x0A gives ".".
constexpr char DisplayChar(uint8_t byte) {
  return byte > 31 ? static_cast<char>(byte) : '.';
}

// Per byte value its two hex digits and its character, so a row is filled without
// branches.
struct ByteTexts {
  std::array<std::array<char, 2>, 256> Hex;
  std::array<char, 256> Char;
};
// Filled at compile time. For v = 0xA7 the high half picks "A" and the low half "7".
constexpr ByteTexts kByteTexts = [] {
  ByteTexts t{};
  for (int v = 0; v < 256; ++v) {
    t.Hex[static_cast<size_t>(v)] = {kHexDigits[v >> 4], kHexDigits[v & 15]};
    t.Char[static_cast<size_t>(v)] = DisplayChar(static_cast<uint8_t>(v));
  }
  return t;
}();

}  // namespace

QString AsciiRowText(const uint8_t* bytes16) {
  char text[16];
  for (int i = 0; i < 16; ++i) text[i] = DisplayChar(bytes16[i]);
  return QString::fromLatin1(text, 16);
}

BufferGridModel::BufferGridModel(QObject* parent)
    : QAbstractTableModel(parent), cells_(std::make_unique<Cells>()) {}

QString BufferGridModel::CellText(int row, int column) const {
  if (column < 0 || column >= kColumns) return {};
  // headerData calls back into CellText only for vertical headers, with a row of at least 1, so
  // the two do not recurse endlessly.
  if (row == 0) return headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  if (row < 1 || row > kDataRows) return {};
  const int r = row - 1;
  if (column == kAddressColumn) {
    // Grid row 18 has r = 17, so the address is 272 (0x0110) and the text "0110".
    const unsigned address = static_cast<unsigned>(r) * 16;
    const char text[4] = {kHexDigits[(address >> 12) & 15], kHexDigits[(address >> 8) & 15],
                          kHexDigits[(address >> 4) & 15], kHexDigits[address & 15]};
    return QString::fromLatin1(text, 4);
  }
  if (column == kGapColumn) return {};
  if (column == kCharColumn) {
    return QString::fromLatin1(&cells_->RowChars[static_cast<size_t>(r) * kCharCellChars],
                               cells_->RowLength[static_cast<size_t>(r)]);
  }
  // Row 2, column 3 gives cell 16 + 2 = 18, which is also the byte's address; its characters start
  // at offset 36.
  const size_t cell = static_cast<size_t>(r) * 16 + static_cast<size_t>(column - 1);
  return QString::fromLatin1(&cells_->ByteChars[cell * kByteCellChars], cells_->ByteLength[cell]);
}

// Changes just the one cell: a new byte text does not redraw the row's character column.
bool BufferGridModel::SetCellText(int row, int column, const QString& text) {
  if (row < 1 || row > kDataRows) return false;
  const QByteArray latin = text.toLatin1();
  const size_t r = static_cast<size_t>(row - 1);
  if (column >= kFirstByteColumn && column <= kLastByteColumn) {
    const size_t cell = r * 16 + static_cast<size_t>(column - 1);
    const int n = std::min<int>(static_cast<int>(latin.size()), kByteCellChars);
    std::memcpy(&cells_->ByteChars[cell * kByteCellChars], latin.constData(),
                static_cast<size_t>(n));
    // The length decides how much is read back, so a character left over from a longer text is not
    // shown.
    cells_->ByteLength[cell] = static_cast<uint8_t>(n);
  } else if (column == kCharColumn) {
    const int n = std::min<int>(static_cast<int>(latin.size()), kCharCellChars);
    std::memcpy(&cells_->RowChars[r * kCharCellChars], latin.constData(), static_cast<size_t>(n));
    cells_->RowLength[r] = static_cast<uint8_t>(n);
  } else {
    return false;
  }
  CellChanged(row, column);
  return true;
}

void BufferGridModel::SetCornerText(const QString& text) {
  // An unchanged text sends no notice, so the corner can be set repeatedly at no cost.
  if (corner_ == text) return;
  corner_ = text;
  emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// No range check is needed: the 16-bit address covers exactly the 4096 * 16 = 65536 byte cells.
void BufferGridModel::ShowByte(uint16_t address, uint8_t value) {
  char* out = &cells_->ByteChars[size_t{address} * kByteCellChars];
  out[0] = kHexDigits[value >> 4];
  out[1] = kHexDigits[value & 15];
  cells_->ByteLength[address] = 2;
  CellChanged(address / 16 + 1, address % 16 + 1);
}

void BufferGridModel::ShowImage(const uint8_t* data, uint32_t maxAddress) {
  BeginBulkUpdate();
  // For maxAddress 0x0123 the count is 292: 18 full rows, then 4 bytes in grid row 19. The other
  // 12 cells of that row are emptied, and rows from 20 on are cleared below.
  const uint32_t count = (maxAddress & 0xFFFF) + 1;
  const uint32_t fullRows = count / 16;
  for (uint32_t r = 0; r < fullRows; ++r) ShowRow(static_cast<int>(r) + 1, data + r * 16);
  const uint32_t used = count % 16;
  if (used != 0) {
    const uint8_t* row = data + fullRows * 16;
    for (uint32_t i = 0; i < used; ++i) ShowByte(static_cast<uint16_t>(fullRows * 16 + i), row[i]);
    for (uint32_t i = used; i < 16; ++i) ClearByte(static_cast<uint16_t>(fullRows * 16 + i));
    ShowCharRow(static_cast<int>(fullRows) + 1, row, static_cast<int>(used));
  }
  // From 0xFFF0 on the image reaches the last row, so no later row is left to clear.
  if (maxAddress < 0xFFF0) ClearRowsFrom(static_cast<int>(maxAddress / 16) + 2);
  EndBulkUpdate();
}

// The data pointer is the start of the image, not of the range: each byte is taken from
// data[address].
void BufferGridModel::ShowBytes(const uint8_t* data, uint32_t first, uint32_t count) {
  BeginBulkUpdate();
  const uint32_t end = std::min<uint32_t>(first + count, kDataRows * 16);
  for (uint32_t address = first; address < end; ++address) {
    ShowByte(static_cast<uint16_t>(address), data[address]);
    // With first 0x10 and count 0x18, row 2 ends at 0x1F and gets its characters; row 3 stops at
    // 0x27 and keeps its old ones. The whole row is read from the image, including bytes before
    // first.
    if (address % 16 == 15) {
      const uint32_t rowStart = address - 15;
      ShowCharRow(static_cast<int>(rowStart / 16) + 1, data + rowStart);
    }
  }
  EndBulkUpdate();
}

void BufferGridModel::ShowRow(int row, const uint8_t* bytes16) {
  if (row < 1 || row > kDataRows) return;
  const size_t first = static_cast<size_t>(row - 1) * 16;
  char* hex = &cells_->ByteChars[first * kByteCellChars];
  char* chars = &cells_->RowChars[static_cast<size_t>(row - 1) * kCharCellChars];
  uint8_t values[16];
  // Working from a local copy means the writes through the character pointers below cannot alias
  // the input.
  std::memcpy(values, bytes16, 16);
  for (int i = 0; i < 16; ++i) {
    std::memcpy(hex + 2 * i, kByteTexts.Hex[values[i]].data(), 2);
    chars[i] = kByteTexts.Char[values[i]];
  }
  // Sets each of the row's 16 lengths to 2.
  std::memset(&cells_->ByteLength[first], kByteCellChars, 16);
  cells_->RowLength[static_cast<size_t>(row - 1)] = kCharCellChars;
  if (bulkDepth_ > 0) {
    bulkChanged_ = true;
    return;
  }
  emit dataChanged(index(row - 1, kFirstByteColumn), index(row - 1, kCharColumn));
}

void BufferGridModel::ClearByte(uint16_t address) {
  // Only the length is reset; the old characters stay in the array unread.
  cells_->ByteLength[address] = 0;
  CellChanged(address / 16 + 1, address % 16 + 1);
}

// Reads only the first used bytes, so the source may end there. A used of 0 gives sixteen dots,
// unlike ClearCharRow, which leaves the cell empty.
void BufferGridModel::ShowCharRow(int row, const uint8_t* bytes16, int used) {
  if (row < 1 || row > kDataRows) return;
  if (used < 0) used = 0;
  if (used > 16) used = 16;
  char* out = &cells_->RowChars[static_cast<size_t>(row - 1) * kCharCellChars];
  for (int i = 0; i < used; ++i) out[i] = DisplayChar(bytes16[i]);
  for (int i = used; i < 16; ++i) out[i] = '.';
  cells_->RowLength[static_cast<size_t>(row - 1)] = kCharCellChars;
  CellChanged(row, kCharColumn);
}

void BufferGridModel::ClearCharRow(int row) {
  if (row < 1 || row > kDataRows) return;
  cells_->RowLength[static_cast<size_t>(row - 1)] = 0;
  CellChanged(row, kCharColumn);
}

void BufferGridModel::ClearRowsFrom(int firstRow) {
  if (firstRow < 1) firstRow = 1;
  if (firstRow > kDataRows) return;
  const size_t r = static_cast<size_t>(firstRow - 1);
  // The lengths alone make the cells empty. For firstRow 4096, r is 4095 and just the last 16 byte
  // cells and one character cell are cleared.
  std::memset(&cells_->ByteLength[r * 16], 0, (kDataRows - r) * 16);
  std::memset(&cells_->RowLength[r], 0, kDataRows - r);
  if (bulkDepth_ > 0) {
    bulkChanged_ = true;
    return;
  }
  emit dataChanged(index(firstRow - 1, kFirstByteColumn), index(kDataRows - 1, kCharColumn));
}

void BufferGridModel::BeginBulkUpdate() {
  ++bulkDepth_;
}

void BufferGridModel::EndBulkUpdate() {
  // An end without a begin is ignored, so the depth cannot fall below zero.
  if (bulkDepth_ == 0) return;
  if (--bulkDepth_ > 0 || !bulkChanged_) return;
  // Reset before the notice goes out, so a bulk update started by a receiver begins with a clean
  // flag.
  bulkChanged_ = false;
  emit dataChanged(index(0, 0), index(kDataRows - 1, kColumns - 1));
}

void BufferGridModel::CellChanged(int row, int column) {
  if (bulkDepth_ > 0) {
    bulkChanged_ = true;
    return;
  }
  const QModelIndex cell = index(row - 1, column);
  emit dataChanged(cell, cell);
}

int BufferGridModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent gets 0.
  return parent.isValid() ? 0 : kDataRows;
}

int BufferGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant BufferGridModel::data(const QModelIndex& index, int role) const {
  // Display and edit roles share one text, so an editor opens with what the cell shows.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return CellText(index.row() + 1, index.column());
}

QVariant BufferGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) {
    if (section < 0 || section >= kDataRows) return {};
    return CellText(section + 1, kAddressColumn);
  }
  if (section == kAddressColumn) return corner_;
  if (section >= kFirstByteColumn && section <= kLastByteColumn) {
    const int n = section - 1;
    // Section 11 has n = 10 and reads "0A".
    return QStringLiteral("0") + QLatin1Char(kHexDigits[n]);
  }
  if (section == kCharColumn) return QStringLiteral("0123456789ABCDEF");
  return QString();
}

Qt::ItemFlags BufferGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() >= kFirstByteColumn && index.column() <= kLastByteColumn) {
    f |= Qt::ItemIsEditable;
  }
  return f;
}

// The view's way in for edited text; SetCellText cuts it to two characters and sends the notice.
bool BufferGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  if (index.column() < kFirstByteColumn || index.column() > kLastByteColumn) return false;
  return SetCellText(index.row() + 1, index.column(), value.toString());
}

}  // namespace burnix
