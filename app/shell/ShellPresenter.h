// Everything modal the window shows goes through one presenter: message boxes, file
// choosers, the dialogs, and the opening of web and mail links. The program uses the
// interactive presenter; tests put in their own functions and answer without a real
// modal dialog ever blocking them.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/Host.h"

class QDialog;
class QFileDialog;
class QWidget;

namespace burnix {

struct ShellPresenter {
  // A modal message box with the icon and the buttons asked; the button chosen.
  std::function<MsgAnswer(QWidget* parent, MsgIcon icon, const QString& text,
                          const QString& caption, MsgButtons buttons)>
      MessageBox;
  // The open (save false) or save (save true) file chooser. filters are
  // "Description|pattern;pattern" entries; filterEntry counts from 1. Empty on cancel.
  std::function<std::optional<QString>(QWidget* parent, bool save, const QString& title,
                                       const QStringList& filters, int filterEntry)>
      ChooseFile;
  // Shows a dialog modally and gives its result (QDialog::Accepted or Rejected).
  std::function<int(QDialog& dialog)> ExecDialog;
  // Opens a web page or a new mail in the user's default program.
  std::function<void(const QUrl& url)> OpenUrl;

  // The real thing: QMessageBox, QFileDialog, QDialog::exec, QDesktopServices.
  static ShellPresenter Interactive();
};

// The width a desktop's title bar needs to show the title whole: the title in a bold
// title-bar font, and room for the window's icon and its three buttons.
int TitleBarWidth(const QString& title);

// Sets a file dialog up as the program's file choosers are: title, open or save, the filter
// list and the chosen filter entry (counted from 1).
void ConfigureFileDialog(QFileDialog& dialog, bool save, const QString& title,
                         const QStringList& filters, int filterEntry);

// "Description|*.a;*.b" as a Qt name filter that shows the description as it stands and
// matches the patterns: "Description (*.a *.b)" with the added group hidden by the dialog.
QString QtNameFilter(const QString& entry);

}  // namespace burnix
