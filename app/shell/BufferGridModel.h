// The buffer grid's content: the cell texts of the grid StrBuffer, as a table model the
// window puts a view on.
//
// Grid coordinates: row 0 is the header, rows 1 to 4096 hold 16 bytes each (row r shows
// the addresses (r - 1) * 16 to (r - 1) * 16 + 15). Column 0 is the row's first address
// (four hex digits, fixed), columns 1 to 16 the byte cells ("00" to "0F"), column 17
// stays empty, column 18 is the character column ("0123456789ABCDEF").
//
// Model coordinates: model row m is grid row m + 1; columns are the same; the header row
// is the horizontal header (section 0 is the grid's top-left corner cell).
//
// The texts are held compactly: a byte cell is up to 2 Latin-1 characters plus a length,
// a character cell up to 16 characters plus a length (about 266 KB in all); no object or
// QString is kept per cell.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

namespace burnix {

// The character column of a row: each byte as its character when it is above 31, "."
// otherwise.
QString AsciiRowText(const uint8_t* bytes16);

class BufferGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kDataRows = 4096;  // grid rows 1..4096
  static constexpr int kGridRows = kDataRows + 1;
  static constexpr int kColumns = 19;
  static constexpr int kAddressColumn = 0;
  static constexpr int kFirstByteColumn = 1;
  static constexpr int kLastByteColumn = 16;
  static constexpr int kGapColumn = 17;
  static constexpr int kCharColumn = 18;
  static constexpr int kByteCellChars = 2;
  static constexpr int kCharCellChars = 16;

  explicit BufferGridModel(QObject* parent = nullptr);

  // ---- Grid coordinates ----

  // The text of a cell; row 0 gives the header texts. Outside the grid: empty.
  QString CellText(int row, int column) const;
  // Sets a byte cell (up to 2 characters kept) or a character cell (up to 16), rows 1 to
  // 4096, and notifies the view of that cell. The address column, the empty column and
  // the header (but for the corner, see SetCornerText) are fixed: false for them.
  bool SetCellText(int row, int column, const QString& text);
  // The grid's top-left cell (empty at start; the Buffer page writes "HEX" there).
  QString CornerText() const { return corner_; }
  void SetCornerText(const QString& text);

  // ---- By address, for loads and reads into the buffer ----

  // An image just loaded: the bytes from address 0 to maxAddress (at most 0xFFFF) shown
  // with their rows' character columns, a partly used last row completed with "." and
  // empty cells, every later row emptied. One notice to the view.
  void ShowImage(const uint8_t* data, uint32_t maxAddress);
  // Bytes read into the image at first .. first+count-1 (within 64 KB): their byte cells,
  // and the character column of each row whose last byte is among them. One notice.
  void ShowBytes(const uint8_t* data, uint32_t first, uint32_t count);

  // The byte cell of an address as two upper-case hex digits, and its text cleared.
  void ShowByte(uint16_t address, uint8_t value);
  void ClearByte(uint16_t address);
  // A whole grid row 1..4096 from its 16 bytes: the byte cells and the character column.
  void ShowRow(int row, const uint8_t* bytes16);
  // The character column of grid row 1..4096 from its 16 bytes (AsciiRowText), from the
  // first `used` bytes with "." for the rest, or cleared.
  void ShowCharRow(int row, const uint8_t* bytes16, int used = 16);
  void ClearCharRow(int row);
  // Empties every byte and character cell of grid rows firstRow..4096.
  void ClearRowsFrom(int firstRow);

  // Changes made between BeginBulkUpdate and EndBulkUpdate notify the view once, at the
  // end (one dataChanged over the whole table), instead of once per cell. Nested pairs
  // notify at the outermost end.
  void BeginBulkUpdate();
  void EndBulkUpdate();

  // ---- QAbstractTableModel ----
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Bytes held for the cell texts (for the memory budget).
  static constexpr size_t StorageBytes() {
    return sizeof(std::array<char, kDataRows * 16 * kByteCellChars>) +
           sizeof(std::array<uint8_t, kDataRows * 16>) +
           sizeof(std::array<char, kDataRows * kCharCellChars>) +
           sizeof(std::array<uint8_t, kDataRows>);
  }

 private:
  void CellChanged(int row, int column);

  // Heap-held so that the model object itself stays small.
  struct Cells {
    std::array<char, kDataRows * 16 * kByteCellChars> ByteChars{};
    std::array<uint8_t, kDataRows * 16> ByteLength{};
    std::array<char, kDataRows * kCharCellChars> RowChars{};
    std::array<uint8_t, kDataRows> RowLength{};
  };
  std::unique_ptr<Cells> cells_;
  QString corner_;
  int bulkDepth_ = 0;
  bool bulkChanged_ = false;
};

}  // namespace burnix
