// The main window's buffer page: the grid as an editor (cell selection, the byte cells'
// edit mask and key filter, Enter showing a cell), "Address Location", "Find text" and F3,
// and the pop-up menu's transfers between the chip, the buffer and files. The engine's
// part is in images/BufferTransfer.h; the decisions about keys and texts in BufferEditor.h.
#include <QAction>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>

#include "BufferEditor.h"
#include "Dialogs.h"
#include "EventHook.h"
#include "TKT310.h"
#include "core/UserNumber.h"
#include "images/BufferTransfer.h"

namespace burnix {
namespace {

bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The byte cells' editor: two characters shown in upper case, blanks as "_", and only the
// keys the buffer's key filter passes. No cell is edited while `editable` says no (a run
// or a read into the buffer goes on).
class ByteCellDelegate : public QStyledItemDelegate {
 public:
  ByteCellDelegate(QObject* parent, std::function<bool()> editable, std::function<void()> entered)
      : QStyledItemDelegate(parent), editable_(std::move(editable)), entered_(std::move(entered)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    if (!editable_()) return nullptr;
    auto* editor =
        static_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
    editor->setObjectName(QStringLiteral("ByteCellEditor"));
    editor->setInputMask(QStringLiteral(">NN;_"));
    return editor;
  }

  // An editor opened before the run or read began keeps its text out of the cell.
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (editable_()) QStyledItemDelegate::setModelData(editor, model, index);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->text().isEmpty() && !BufferKeyPasses(key->text().front(), true)) return true;
      auto* editor = qobject_cast<QWidget*>(watched);
      if (IsEnter(key) && editor != nullptr) {
        // The cell is committed at once (the base class would only queue it), then shown.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        if (entered_) entered_();
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
  }

 private:
  std::function<bool()> editable_;
  std::function<void()> entered_;
};

bool IsByteColumn(int column) {
  return column >= BufferGridModel::kFirstByteColumn && column <= BufferGridModel::kLastByteColumn;
}

}  // namespace

void TKT310::BuildBufferEditor() {
  StrBuffer->setItemDelegate(new ByteCellDelegate(
      StrBuffer, [this] { return !engine_->run.Busy(); }, [this] { ShowBufferCell(); }));
  StrBuffer->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
  auto* hook = new EventHook(
      this, [this](QObject* watched, QEvent* event) { return BufferKeyEvent(watched, event); });
  StrBuffer->installEventFilter(hook);
  connect(StrBuffer->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { BufferCellChosen(current); });

  connect(mSearch, &QAction::triggered, this, &TKT310::AddressLocationClick);
  connect(mFind, &QAction::triggered, this, &TKT310::FindTextClick);
  connect(mLoad2Buf, &QAction::triggered, this, [this] { LoadFileToBuffer(*engine_); });
  connect(mSaveBufData, &QAction::triggered, this, [this] {
    SaveBufferToFile(*engine_,
                     [this](int row, int column) { return grid_->CellText(row, column); });
  });
  connect(mRead2Buf, &QAction::triggered, this, [this] { ReadChipToBuffer(session_->Link()); });
  // "&Write buffer to chip" has no action.
}

bool TKT310::BufferKeyEvent(QObject* watched, QEvent* event) {
  if (watched != StrBuffer) return false;
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
    FindAgain();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (IsEnter(key)) {
    ShowBufferCell();
    return true;
  }
  // Keys typed on a cell that is no byte cell are discarded, as are the ones the filter
  // refuses on a byte cell (before they could start the editor), and every one while a
  // run or a read into the buffer goes on.
  if (!key->text().isEmpty() && key->text().front().isPrint()) {
    const bool byteCell = IsByteColumn(StrBuffer->currentIndex().column()) && !engine_->run.Busy();
    if (!BufferKeyPasses(key->text().front(), byteCell)) return true;
  }
  return false;
}

void TKT310::BufferCellChosen(const QModelIndex& current) {
  if (!current.isValid() || !IsByteColumn(current.column())) {
    SetStatusPanel(2, QString());
    return;
  }
  const int row = current.row() + 1;
  SetStatusPanel(2, CellSelectionText(grid_->CellText(row, current.column()),
                                      static_cast<uint16_t>(AddressOfCell(row, current.column()))));
}

void TKT310::ShowBufferCell() {
  const QModelIndex current = StrBuffer->currentIndex();
  if (!current.isValid() || !IsByteColumn(current.column())) return;
  const CellReport report = EnterOnCell(grid_->CellText(current.row() + 1, current.column()));
  SetStatusPanel(1, report.Text);
  SetStatusPanel(2, report.Value);
}

void TKT310::MoveBufferCursor(uint16_t address) {
  const QModelIndex cell = grid_->index(GridRowOf(address) - 1, GridColumnOf(address));
  StrBuffer->setCurrentIndex(cell);
  StrBuffer->scrollTo(cell);
}

void TKT310::AddressLocationClick() {
  TSearchForm dialog(this);
  dialog.setWindowTitle(QStringLiteral("Address Location"));
  if (presenter().ExecDialog(dialog) != QDialog::Accepted) return;
  const QString text = dialog.SchAddr->text();
  if (text.isEmpty()) return;
  const std::optional<uint16_t> address = LocationAddress(text);
  if (!address) {
    // The grid has no row for it: the cursor stays.
    SetStatusPanel(1, QStringLiteral("Address out of range: ") + text);
    return;
  }
  MoveBufferCursor(*address);
  SetStatusPanel(1, text);
}

void TKT310::FindTextClick() {
  TSearchForm dialog(this);
  dialog.setWindowTitle(QStringLiteral("Find text ..."));
  dialog.Label1->setText(QStringLiteral("Enter text to find ......"));
  if (presenter().ExecDialog(dialog) != QDialog::Accepted) return;
  const QString text = dialog.SchAddr->text();
  if (text.isEmpty()) return;
  SetStatusPanel(1, text);
  findPattern_ = text.toLatin1();
  const std::optional<uint16_t> found = FindInImage(engine_->image.Data(), findPattern_, 0);
  if (!found) {
    SetStatusPanel(2, QStringLiteral("Not found"));
    return;
  }
  MoveBufferCursor(*found);
  SetStatusPanel(2, HexDigits(*found, 4));
}

void TKT310::FindAgain() {
  // Nothing to search for before the first find.
  if (findPattern_.isEmpty()) return;
  const QModelIndex current = StrBuffer->currentIndex();
  const int here = current.isValid() ? AddressOfCell(current.row() + 1, current.column()) : -1;
  const std::optional<uint16_t> found = FindInImage(engine_->image.Data(), findPattern_,
                                                    static_cast<uint32_t>(std::max(here + 1, 0)));
  if (!found) {
    SetStatusPanel(2, QStringLiteral("Not found"));
    return;
  }
  MoveBufferCursor(*found);
}

}  // namespace burnix
