// The buffer grid's content model.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/UserNumber.h"
#include "core/testing/EngineFixture.h"
#include "shell/BufferGridModel.h"

namespace burnix {
namespace {

// Checks the model behind the buffer's hex view on its own, without a window. Every test builds a
// fresh grid, writes to it by cell, byte, row or whole image and reads the result back as text.
// CellText and SetCellText count the header as row 0, so grid row r holds the bytes from address
// (r - 1) * 16, while Qt's index() starts at the first data row and is one lower. Two of the tests
// also listen to dataChanged, because bulk changes must reach the views as a single notice.
TEST(AsciiRowText, ControlBytesShowAsDots) {
  std::array<uint8_t, 16> bytes{0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF,
                                '0',  '9',  0x0A, 0x0D, 'z',  '.',  0x09, 0x1B};
  const QString text = AsciiRowText(bytes.data());
  ASSERT_EQ(text.size(), 16);
  // The literal is split because a hex escape takes in every hex digit after it: \x20 followed
  // directly by A would be read as one number. Of the bytes here only those below 0x20 turn into
  // dots; 0x7F, 0x80 and 0xFF stay as the Latin-1 characters of the same number.
  EXPECT_EQ(text, QString::fromLatin1("..\x20"
                                      "A~\x7F\x80\xFF"
                                      "09..z...",
                                      16));
}

TEST(BufferGrid, ShapeHeadersAndAddressColumn) {
  BufferGridModel grid;
  EXPECT_EQ(grid.rowCount(), 4096);
  EXPECT_EQ(grid.columnCount(), 19);
  EXPECT_EQ(grid.CellText(0, 0), "");
  EXPECT_EQ(grid.CellText(0, 1), "00");
  // Column c stands for byte c - 1 of the row, so column 11 is headed 0A.
  EXPECT_EQ(grid.CellText(0, 11), "0A");
  EXPECT_EQ(grid.CellText(0, 16), "0F");
  EXPECT_EQ(grid.CellText(0, 17), "");
  EXPECT_EQ(grid.CellText(0, 18), "0123456789ABCDEF");
  EXPECT_EQ(grid.CellText(1, 0), "0000");
  EXPECT_EQ(grid.CellText(2, 0), "0010");
  EXPECT_EQ(grid.CellText(4096, 0), "FFF0");
  // Header sections count from the first data row: section 299 is grid row 300, and 299 * 16 =
  // 4784 = 0x12B0.
  EXPECT_EQ(grid.headerData(299, Qt::Vertical).toString(), "12B0");  // grid row 300
  EXPECT_EQ(grid.data(grid.index(4095, 0)).toString(), "FFF0");
  // Empty until something is shown; outside the grid nothing.
  EXPECT_EQ(grid.CellText(1, 1), "");
  EXPECT_EQ(grid.CellText(1, 18), "");
  EXPECT_EQ(grid.CellText(4097, 1), "");
  EXPECT_EQ(grid.CellText(1, 19), "");
  grid.SetCornerText("HEX");
  EXPECT_EQ(grid.CellText(0, 0), "HEX");
  // The corner text is also the horizontal header of section 0.
  EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), "HEX");
}

TEST(BufferGrid, CellsAreSetAndReadInGridCoordinates) {
  BufferGridModel grid;
  int changes = 0;
  QModelIndex changedFirst, changedLast;
  QObject::connect(&grid, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex& b) {
                     ++changes;
                     changedFirst = a;
                     changedLast = b;
                   });
  EXPECT_TRUE(grid.SetCellText(299, 12, "7F"));
  EXPECT_EQ(grid.CellText(299, 12), "7F");
  EXPECT_EQ(changes, 1);
  // The notice uses Qt's row numbers, so grid row 299 is reported as row 298, with the same cell
  // as both ends of the range.
  EXPECT_EQ(changedFirst, grid.index(298, 12));
  EXPECT_EQ(changedLast, grid.index(298, 12));
  EXPECT_TRUE(grid.SetCellText(1, 1, "A"));  // partly typed
  EXPECT_EQ(grid.CellText(1, 1), "A");
  EXPECT_TRUE(grid.SetCellText(1, 2, "ABC"));  // a byte cell holds two characters
  EXPECT_EQ(grid.CellText(1, 2), "AB");
  // The text column holds 16 characters, so the last three of these 19 are dropped; the case of
  // the letters is kept.
  EXPECT_TRUE(grid.SetCellText(4096, 18, "0123456789abcdefXYZ"));
  EXPECT_EQ(grid.CellText(4096, 18), "0123456789abcdef");
  EXPECT_TRUE(grid.SetCellText(1, 1, ""));
  EXPECT_EQ(grid.CellText(1, 1), "");
  // The address column, the empty column and the header are fixed.
  EXPECT_FALSE(grid.SetCellText(1, 0, "1234"));
  EXPECT_FALSE(grid.SetCellText(1, 17, "x"));
  EXPECT_FALSE(grid.SetCellText(0, 1, "x"));
  EXPECT_FALSE(grid.SetCellText(4097, 1, "x"));
  EXPECT_EQ(grid.CellText(1, 0), "0000");
  // Through the model interface: byte cells only are editable.
  EXPECT_TRUE(grid.flags(grid.index(0, 5)) & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.flags(grid.index(0, 18)) & Qt::ItemIsEditable);
  EXPECT_TRUE(grid.setData(grid.index(0, 5), "C3"));
  EXPECT_EQ(grid.CellText(1, 5), "C3");
  EXPECT_FALSE(grid.setData(grid.index(0, 0), "C3"));
}

TEST(BufferGrid, RowsByAddress) {
  BufferGridModel grid;
  std::array<uint8_t, 16> row{};
  for (int i = 0; i < 16; ++i) row[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + i);
  grid.ShowRow(3, row.data());
  EXPECT_EQ(grid.CellText(3, 1), "40");
  EXPECT_EQ(grid.CellText(3, 16), "4F");
  EXPECT_EQ(grid.CellText(3, 18), "@ABCDEFGHIJKLMNO");
  // Address 0x25 is 37 = 2 * 16 + 5, which is grid row 3, column 6.
  grid.ShowByte(0x0025, 0x0A);
  EXPECT_EQ(grid.CellText(3, 6), "0A");
  // Only the first three bytes are shown as characters; the other 13 places are filled with dots,
  // unlike ClearCharRow, which leaves the cell empty.
  grid.ShowCharRow(3, row.data(), 3);
  EXPECT_EQ(grid.CellText(3, 18), "@AB.............");
  grid.ClearByte(0x0020);
  EXPECT_EQ(grid.CellText(3, 1), "");
  grid.ClearCharRow(3);
  EXPECT_EQ(grid.CellText(3, 18), "");
  grid.ShowRow(4096, row.data());
  grid.ShowRow(4000, row.data());
  // The row given is the first one emptied, so 4000 keeps its bytes and 4096 loses them.
  grid.ClearRowsFrom(4001);
  EXPECT_EQ(grid.CellText(4000, 16), "4F");
  EXPECT_EQ(grid.CellText(4096, 1), "");
  EXPECT_EQ(grid.CellText(4096, 18), "");
}

TEST(BufferGrid, BulkUpdateNotifiesOnceAtTheOutermostEnd) {
  BufferGridModel grid;
  int changes = 0;
  QModelIndex first, last;
  QObject::connect(&grid, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex& b) {
                     ++changes;
                     first = a;
                     last = b;
                   });
  std::array<uint8_t, 16> row{};
  grid.BeginBulkUpdate();
  grid.BeginBulkUpdate();
  for (int r = 1; r <= 4096; ++r) grid.ShowRow(r, row.data());
  grid.ClearRowsFrom(10);
  grid.SetCellText(5, 5, "11");
  grid.EndBulkUpdate();
  EXPECT_EQ(changes, 0);
  grid.EndBulkUpdate();
  EXPECT_EQ(changes, 1);
  // The single notice spans the whole grid, including column 0, whose addresses did not change.
  EXPECT_EQ(first, grid.index(0, 0));
  EXPECT_EQ(last, grid.index(4095, 18));
  grid.EndBulkUpdate();  // unmatched: nothing
  grid.BeginBulkUpdate();
  grid.EndBulkUpdate();  // nothing changed: no notice
  EXPECT_EQ(changes, 1);
}

TEST(BufferGrid, ImageShowsUpToItsLastAddressAndEmptiesTheRest) {
  testing::EnsureCoreApplication();
  BufferGridModel grid;
  // First a full image, then smaller ones on top: rows past the new end are emptied.
  std::vector<uint8_t> full(65536);
  // The values wrap at 256 and neighbouring bytes differ, so a shifted cell would show. The last
  // one is 0xFC.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 7 + 3);
  // The second argument is the last address and not the size: 0xFFFF for 65,536 bytes.
  grid.ShowImage(full.data(), 0xFFFF);
  EXPECT_EQ(grid.CellText(4096, 16), HexDigits(full[65535], 2));
  EXPECT_EQ(grid.CellText(4096, 18), AsciiRowText(full.data() + 65520));

  struct Case {
    size_t Size;
    int LastRow;    // last row holding data
    int UsedCells;  // byte cells used in that row
  };
  const std::vector<uint8_t> letters(65536, 'A');
  // Size 0x23 is 35 bytes: two full rows and three cells of row 3. Size 0xFFF5 is 4095 * 16 + 5,
  // so five cells of row 4096 are used. All cases draw on the same grid, each over what the one
  // before left there.
  for (const Case c : {Case{16, 1, 16}, Case{1, 1, 1}, Case{0x23, 3, 3}, Case{0xFFF5, 4096, 5},
                       Case{0xFFF0, 4095, 16}}) {
    SCOPED_TRACE(c.Size);
    int notices = 0;
    auto connection =
        QObject::connect(&grid, &QAbstractItemModel::dataChanged, [&] { ++notices; });
    grid.ShowImage(letters.data(), static_cast<uint32_t>(c.Size - 1));
    // The lambda holds a reference to this round's counter, so it must be disconnected before the
    // round ends and the counter goes away.
    QObject::disconnect(connection);
    EXPECT_EQ(notices, 1);  // one notice per image, not per cell
    EXPECT_EQ(grid.CellText(c.LastRow, c.UsedCells), "41");
    if (c.UsedCells < 16) {
      EXPECT_EQ(grid.CellText(c.LastRow, c.UsedCells + 1), "");
    }
    EXPECT_EQ(grid.CellText(c.LastRow, 18),
              QString(c.UsedCells, 'A') + QString(16 - c.UsedCells, '.'));
    if (c.LastRow < 4096) {
      for (int row : {c.LastRow + 1, 4096}) {
        EXPECT_EQ(grid.CellText(row, 1), "") << row;
        EXPECT_EQ(grid.CellText(row, 16), "") << row;
        EXPECT_EQ(grid.CellText(row, 18), "") << row;
      }
    }
    EXPECT_EQ(grid.CellText(c.LastRow, 0),
              HexDigits(static_cast<uint32_t>(c.LastRow - 1) * 16, 4));
  }
}

TEST(BufferGrid, CompactStorage) {
  // 65,536 byte cells and 4,096 character cells in well under 2 MB, held off the object.
  EXPECT_LT(BufferGridModel::StorageBytes(), 300u * 1024u);
  EXPECT_LT(sizeof(BufferGridModel), 256u);
}

}  // namespace
}  // namespace burnix
