#include "ShellPresenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QWidget>

namespace burnix {

int TitleBarWidth(const QString& title) {
  constexpr int kIconAndButtons = 4 * 24 + 16;
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(title) + kIconAndButtons;
}

QString QtNameFilter(const QString& entry) {
  const int bar = entry.indexOf(u'|');
  if (bar < 0) return entry;
  const QString description = entry.left(bar);
  QString patterns = entry.mid(bar + 1);
  patterns.replace(u';', u' ');
  return description + QStringLiteral(" (") + patterns + u')';
}

void ConfigureFileDialog(QFileDialog& dialog, bool save, const QString& title,
                         const QStringList& filters, int filterEntry) {
  dialog.setWindowTitle(title);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  QStringList qtFilters;
  for (const QString& f : filters) qtFilters << QtNameFilter(f);
  dialog.setNameFilters(qtFilters);
  if (filterEntry >= 1 && filterEntry <= qtFilters.size())
    dialog.selectNameFilter(qtFilters[filterEntry - 1]);
}

namespace {

QMessageBox::Icon BoxIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Error:
      return QMessageBox::Critical;
    case MsgIcon::Warning:
      return QMessageBox::Warning;
    case MsgIcon::Information:
      break;
  }
  return QMessageBox::Information;
}

void SetBoxButtons(QMessageBox& box, MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgButtons::AbortIgnore:
      box.setStandardButtons(QMessageBox::Abort | QMessageBox::Ignore);
      box.setDefaultButton(QMessageBox::Abort);
      break;
    case MsgButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      break;
  }
}

MsgAnswer BoxAnswer(int answer, MsgButtons buttons) {
  switch (answer) {
    case QMessageBox::Abort:
      return MsgAnswer::Abort;
    case QMessageBox::Ignore:
      return MsgAnswer::Ignore;
    case QMessageBox::Cancel:
      return MsgAnswer::Cancel;
    case QMessageBox::Ok:
      return MsgAnswer::Ok;
    default:
      // Closed without a button: the safe answer of each box.
      return buttons == MsgButtons::AbortIgnore ? MsgAnswer::Abort
             : buttons == MsgButtons::OkCancel  ? MsgAnswer::Cancel
                                                : MsgAnswer::Ok;
  }
}

MsgAnswer ShowMessageBox(QWidget* parent, MsgIcon icon, const QString& text, const QString& caption,
                         MsgButtons buttons) {
  QMessageBox box(parent);
  // A box without a caption of its own shows the program's title.
  box.setWindowTitle(caption.isEmpty() && parent != nullptr ? parent->window()->windowTitle()
                                                            : caption);
  box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  box.setIcon(BoxIcon(icon));
  SetBoxButtons(box, buttons);
  // A box for a short text is narrow: it is made wide enough for its title, which the
  // desktop would cut short otherwise.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(TitleBarWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return BoxAnswer(box.exec(), buttons);
}

}  // namespace

ShellPresenter ShellPresenter::Interactive() {
  ShellPresenter p;
  p.MessageBox = ShowMessageBox;
  p.ChooseFile = [](QWidget* parent, bool save, const QString& title, const QStringList& filters,
                    int filterEntry) -> std::optional<QString> {
    QFileDialog dialog(parent);
    ConfigureFileDialog(dialog, save, title, filters, filterEntry);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  };
  p.ExecDialog = [](QDialog& dialog) { return dialog.exec(); };
  p.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return p;
}

}  // namespace burnix
