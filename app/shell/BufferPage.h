// The "Buffer" page: the hex grid of the working image (StrBuffer) as an editor (cell
// selection, the byte cells' edit mask and key filter, Enter showing a cell), its pop-up
// menu (mSearch "Address Location", mFind "Find text" with F3, mLoad2Buf, mSaveBufData,
// mRead2Buf, mWrite2Buf) and the transfers between the chip, the buffer and files. The
// engine's part is in images/BufferTransfer.h; the decisions about keys and texts in
// BufferEditor.h.
#pragma once

#include <QByteArray>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "BufferGridModel.h"
#include "ShellWidgets.h"

class QTableView;

namespace burnix {

class ProgrammerSession;
class StatusBar;
struct ShellPresenter;

class BufferPage : public QWidget {
 public:
  BufferPage(ProgrammerSession& session, ShellPresenter& presenter, StatusBar& status,
             QWidget* parent = nullptr);
  ~BufferPage() override;

  // The grid's cell texts.
  BufferGridModel& Grid() { return *grid_; }
  // Where the progress bar lies while this page is in front: inside the grid.
  ProgressPlace Place() const;
  // The page came to the front.
  void Shown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildGrid();
  void BuildMenu();
  void CellChosen(const QModelIndex& current);
  // Enter: the current byte cell's text and value in the status bar.
  void ShowCell();
  void MoveCursor(uint16_t address);
  void AddressLocationClick();
  void FindTextClick();
  // F3: the last find's text again, after the current cell.
  void FindAgain();

  ProgrammerSession& session_;
  ShellPresenter& presenter_;
  StatusBar& status_;
  std::unique_ptr<BufferGridModel> grid_;
  QTableView* view_ = nullptr;
  QByteArray findPattern_;
};

}  // namespace burnix
