/*
 * Shows the grid model in a table view and links its keys, menu and cursor to the engine and the
 * status panels. Keys meet one of two filters: the page's eventFilter while the view has the
 * focus, the delegate's while a cell editor is open; both ask BufferKeyPasses. Edits are refused
 * while the engine's run is busy. MoveCursor changes the current cell, which triggers CellChosen
 * and writes panel 2, so a search that wants its own text there sets it afterwards. Searches read
 * the image bytes, while cell reports read the grid's texts.
 */
#include "BufferPage.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

#include "BufferEditor.h"
#include "Dialogs.h"
#include "ShellPresenter.h"
#include "StatusBar.h"
#include "core/UserNumber.h"
#include "images/BufferTransfer.h"
#include "session/ProgrammerSession.h"

namespace burnix {
namespace {

// The byte cells' editor: two characters shown in upper case, blanks as "_", and only the
// keys the buffer's key filter passes. No cell is edited while `editable` says no (a run
// or a read into the buffer goes on).
class ByteCellDelegate : public QStyledItemDelegate {
 public:
  // The editable function is called unchecked and must be set; entered may be empty.
  ByteCellDelegate(QObject* parent, std::function<bool()> editable, std::function<void()> entered)
      : QStyledItemDelegate(parent), editable_(std::move(editable)), entered_(std::move(entered)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // With no editor returned, the view does not start editing.
    if (!editable_()) return nullptr;
    // The cast is unchecked: it relies on the model giving a string for the edit role, for which
    // Qt's default editor is a line edit.
    auto* editor =
        static_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
    editor->setObjectName(QStringLiteral("ByteCellEditor"));
    // The mask's N also admits letters beyond F, so the limit to hex digits comes from the key
    // filter below.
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
      // An editor exists only on byte cells, hence the fixed true. Keys without text, such as the
      // arrows, are not judged.
      if (!key->text().isEmpty() && !BufferKeyPasses(key->text().front(), true)) return true;
      auto* editor = qobject_cast<QWidget*>(watched);
      if (IsEnter(key) && editor != nullptr) {
        // The cell is committed at once (the base class would only queue it), then shown.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        // Called after the commit, so ShowCell reads the new text from the model. Returning true
        // then keeps the base class from handling the same key again.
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

// Also false for column -1, which an invalid index reports, so callers need no separate test for a
// missing current cell.
bool IsByteColumn(int column) {
  return column >= BufferGridModel::kFirstByteColumn && column <= BufferGridModel::kLastByteColumn;
}

}  // namespace

BufferPage::BufferPage(ProgrammerSession& session, ShellPresenter& presenter, StatusBar& status,
                       QWidget* parent)
    : QWidget(parent),
      session_(session),
      presenter_(presenter),
      status_(status),
      grid_(std::make_unique<BufferGridModel>()) {
  setObjectName(QStringLiteral("tabBuffer"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 4, 4, 4);
  view_ = new QTableView(this);
  view_->setObjectName(QStringLiteral("StrBuffer"));
  BuildGrid();
  BuildMenu();
  v->addWidget(view_);

  view_->setItemDelegate(new ByteCellDelegate(
      view_, [this] { return !session_.engine().run.Busy(); }, [this] { ShowCell(); }));
  view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  view_->installEventFilter(this);
  // BuildGrid has to run first: setModel gives the view a new selection model, and a connection
  // made to an earlier one would miss the cursor's moves.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { CellChosen(current); });
}

// The member grid_ is destroyed before the QWidget base deletes its child view_, so the view is
// detached here while both still exist.
BufferPage::~BufferPage() {
  // The view goes before its model.
  view_->setModel(nullptr);
}

void BufferPage::BuildGrid() {
  view_->setToolTip(QStringLiteral("Use your left mouse key "));
  view_->setModel(grid_.get());
  view_->setFont(FixedFont(10));
  view_->verticalHeader()->hide();
  // Fixed row heights spare the view from measuring 4096 rows.
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(16);
  view_->horizontalHeader()->setFont(FixedFont(10));
  view_->horizontalHeader()->setMinimumSectionSize(4);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->setWordWrap(false);
  view_->setTextElideMode(Qt::ElideNone);
  view_->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px; }"));
  // Widths can be set only now that the model is in place, as a header without sections has
  // nothing to resize.
  view_->setColumnWidth(BufferGridModel::kAddressColumn, 32);
  for (int c = BufferGridModel::kFirstByteColumn; c <= BufferGridModel::kLastByteColumn; ++c)
    view_->setColumnWidth(c, 20);
  view_->setColumnWidth(BufferGridModel::kGapColumn, 10);
  view_->setColumnWidth(BufferGridModel::kCharColumn, 105);
}

void BufferPage::BuildMenu() {
  // The view builds its context menu from its own actions, in the order they are added below.
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto popup = [this](const QString& text, const char* name) {
    auto* a = new QAction(text, view_);
    a->setObjectName(QString::fromLatin1(name));
    view_->addAction(a);
    return a;
  };
  QAction* search = popup(QStringLiteral("&Address Location ..."), "mSearch");
  QAction* find = popup(QStringLiteral("&Find text (F3) ..."), "mFind");
  auto* sep = new QAction(view_);
  sep->setSeparator(true);
  view_->addAction(sep);
  QAction* load = popup(QStringLiteral("&Load file to buffer"), "mLoad2Buf");
  QAction* save = popup(QStringLiteral("&Save buffer to file "), "mSaveBufData");
  QAction* read = popup(QStringLiteral("&Read chip to buffer"), "mRead2Buf");
  popup(QStringLiteral("&Write buffer to chip"), "mWrite2Buf");  // it has no action

  // The lambdas keep a reference to the engine itself, not to this local name, so the engine must
  // outlive the page's actions.
  Engine& e = session_.engine();
  connect(search, &QAction::triggered, this, &BufferPage::AddressLocationClick);
  connect(find, &QAction::triggered, this, &BufferPage::FindTextClick);
  connect(load, &QAction::triggered, this, [&e] { LoadFileToBuffer(e); });
  // The callback takes grid coordinates, in which row 0 gives the header texts.
  connect(save, &QAction::triggered, this, [this, &e] {
    SaveBufferToFile(e, [this](int row, int column) { return grid_->CellText(row, column); });
  });
  connect(read, &QAction::triggered, this, [this] { ReadChipToBuffer(session_.Link()); });
}

ProgressPlace BufferPage::Place() const {
  return {view_, view_->frameWidth()};
}

void BufferPage::Shown() {
  // Safe to repeat on each showing, because an unchanged corner text is ignored by the model.
  grid_->SetCornerText(QStringLiteral("HEX"));
}

bool BufferPage::eventFilter(QObject* watched, QEvent* event) {
  // Returning false passes an event on to its receiver; true ends it here.
  if (watched != view_) return false;
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
    FindAgain();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Consumed here, so Enter reports the cell instead of reaching the view's own handling.
  if (IsEnter(key)) {
    ShowCell();
    return true;
  }
  // Keys typed on a cell that is no byte cell are discarded, as are the ones the filter
  // refuses on a byte cell (before they could start the editor), and every one while a
  // run or a read into the buffer goes on.
  if (!key->text().isEmpty() && key->text().front().isPrint()) {
    // During a run byteCell is false, which refuses even digits. Arrow keys carry no printable
    // text, skip this test and can still move the cursor.
    const bool byteCell =
        IsByteColumn(view_->currentIndex().column()) && !session_.engine().run.Busy();
    if (!BufferKeyPasses(key->text().front(), byteCell)) return true;
  }
  return false;
}

void BufferPage::CellChosen(const QModelIndex& current) {
  if (!current.isValid() || !IsByteColumn(current.column())) {
    status_.SetPanel(2, QString());
    return;
  }
  // Model row 1, column 3 is grid row 2 and address 16 + 2 = 18, so a cell holding "FF" is
  // reported as "FF_0012".
  const int row = current.row() + 1;
  status_.SetPanel(2,
                   CellSelectionText(grid_->CellText(row, current.column()),
                                     static_cast<uint16_t>(AddressOfCell(row, current.column()))));
}

void BufferPage::ShowCell() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid() || !IsByteColumn(current.column())) return;
  // A cell text of "A" is too short to convert and gives "0xA" in panel 1 and "FF" in panel 2.
  const CellReport report = EnterOnCell(grid_->CellText(current.row() + 1, current.column()));
  status_.SetPanel(1, report.Text);
  status_.SetPanel(2, report.Value);
}

void BufferPage::MoveCursor(uint16_t address) {
  // Address 0x0123 lies in grid row 19, hence model row 18, and in column 4.
  const QModelIndex cell = grid_->index(GridRowOf(address) - 1, GridColumnOf(address));
  view_->setCurrentIndex(cell);
  view_->scrollTo(cell);
}

void BufferPage::AddressLocationClick() {
  TSearchForm dialog(window());
  dialog.setWindowTitle(QStringLiteral("Address Location"));
  if (presenter_.ExecDialog(dialog) != QDialog::Accepted) return;
  const QString text = dialog.SchAddr->text();
  // Empty text ends the command here; passed on, it would not be told apart from a request for
  // address 0.
  if (text.isEmpty()) return;
  const std::optional<uint16_t> address = LocationAddress(text);
  if (!address) {
    // The grid has no row for it: the cursor stays.
    status_.SetPanel(1, QStringLiteral("Address out of range: ") + text);
    return;
  }
  MoveCursor(*address);
  status_.SetPanel(1, text);
}

void BufferPage::FindTextClick() {
  TSearchForm dialog(window());
  dialog.setWindowTitle(QStringLiteral("Find text ..."));
  dialog.Label1->setText(QStringLiteral("Enter text to find ......"));
  if (presenter_.ExecDialog(dialog) != QDialog::Accepted) return;
  const QString text = dialog.SchAddr->text();
  if (text.isEmpty()) return;
  status_.SetPanel(1, text);
  // Kept even when nothing is found, so F3 repeats the last text entered.
  findPattern_ = text.toLatin1();
  const std::optional<uint16_t> found =
      FindInImage(session_.engine().image.Data(), findPattern_, 0);
  if (!found) {
    status_.SetPanel(2, QStringLiteral("Not found"));
    return;
  }
  MoveCursor(*found);
  // Replaces the cell text and address that CellChosen wrote to panel 2 during the move.
  status_.SetPanel(2, HexDigits(*found, 4));
}

void BufferPage::FindAgain() {
  // Nothing to search for before the first find.
  if (findPattern_.isEmpty()) return;
  const QModelIndex current = view_->currentIndex();
  // Searching starts one past the cursor, so the present hit is not found again. With no current
  // cell, or in the address column of the first row, here is -1 and the search starts at 0; in the
  // second row's address column it is 15, so the search starts at that row's first byte.
  const int here = current.isValid() ? AddressOfCell(current.row() + 1, current.column()) : -1;
  const std::optional<uint16_t> found = FindInImage(session_.engine().image.Data(), findPattern_,
                                                    static_cast<uint32_t>(std::max(here + 1, 0)));
  if (!found) {
    status_.SetPanel(2, QStringLiteral("Not found"));
    return;
  }
  // Panel 2 is left to CellChosen, which shows the found cell's text and address.
  MoveCursor(*found);
}

}  // namespace burnix
