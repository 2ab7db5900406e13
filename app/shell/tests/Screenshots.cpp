// Pictures of the window as a user sees it, for checking the layout by eye and for the
// README's user guide (scripts/screenshots.sh runs it on the simulated hardware):
//
//   burnix-shell-shots <folder> [--auto]   one PNG per mode, page and dialog; with --auto
//                                          it first runs the Functions entry (Auto) from
//                                          the Run button and saves the window as
//                                          main.png, and in single-writer mode it opens
//                                          the port and runs Auto there too
//   burnix-shell-shots --icons <folder>    the program's icon, drawn at each size of the
//                                          hicolor theme: <folder>/hicolor/NxN/apps/burnix.png
//
// Runs on the offscreen platform (or under Xvfb) with the settings and simulators its
// environment names; message boxes are answered with their first button and printed.
// The settings are not written back.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Dialogs.h"
#include "Pictures.h"
#include "TKT310.h"
#include "images/AreaFiles.h"

using namespace burnix;

namespace {

void Save(QWidget& w, const QString& folder, const QString& name) {
  QCoreApplication::processEvents();
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  if (!w.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
}

// The icon at the sizes menus and launchers ask the hicolor theme for.
int SaveIcons(const QString& folder) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/burnix.png");
    if (!MakerLogo(size).save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return 0;
}

template <class T>
T* Named(QWidget& window, const char* name) {
  T* found = window.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) {
    std::fprintf(stderr, "no control named %s\n", name);
    std::exit(1);
  }
  return found;
}

QAction* Item(QWidget& window, const char* name) {
  return Named<QAction>(window, name);
}

void ShowPage(QWidget& window, int index) {
  Named<QTabWidget>(window, "PageControl")->setCurrentIndex(index);
}

// Message boxes answered with their first button and printed; save choosers name a file in
// a folder of the tool's own, open choosers are cancelled; dialogs are saved as pictures
// while `dialogs` names a window to save them with.
TKT310Options ShotOptions(const QString& folder, const QString& saved, const QString* dialogs) {
  TKT310Options options;
  options.Presenter.MessageBox = [](QWidget*, MsgIcon, const QString& text, const QString& caption,
                                    MsgButtons) {
    std::printf("box: %s: %s\n", qPrintable(caption), qPrintable(text));
    return MsgAnswer::Ok;
  };
  options.Presenter.ChooseFile = [saved](QWidget*, bool save, const QString& title,
                                         const QStringList&, int) {
    if (!save) return std::optional<QString>();
    QDir().mkpath(saved);
    return std::optional<QString>(saved + QLatin1Char('/') +
                                  title.section(QLatin1Char(' '), 1, 1).toLower() +
                                  QStringLiteral(".bin"));
  };
  options.Presenter.ExecDialog = [folder, dialogs](QDialog& d) {
    d.show();
    if (!dialogs->isEmpty()) Save(d, folder, *dialogs);
    d.hide();
    return int(QDialog::Accepted);
  };
  options.Presenter.OpenUrl = [](const QUrl&) {};
  return options;
}

// The ISP mode's pages: with `run`, an Auto run from the Run button (main.png, and
// running.png in the middle of it), a download and a read into the buffer first.
void IspPages(TKT310& w, const QString& folder, const QString& saved, bool run) {
  if (run) {
    // One picture in the middle of the run, with the progress bar in the log.
    QTimer::singleShot(700, &w, [&] { Save(w, folder, QStringLiteral("running")); });
    Named<QPushButton>(w, "btnRun")->click();
    Save(w, folder, QStringLiteral("main"));
    // The chip read back into a file (File / Download), then into the buffer, with a
    // byte selected.
    Item(w, "mSave")->trigger();
    Save(w, folder, QStringLiteral("isp-download"));
    QDir(saved).removeRecursively();
    ShowPage(w, 1);
    Item(w, "mRead2Buf")->trigger();
    auto* grid = Named<QTableView>(w, "StrBuffer");
    grid->setCurrentIndex(grid->model()->index(1, 3));
  } else {
    Save(w, folder, QStringLiteral("isp-status"));
  }
  ShowPage(w, 1);
  Save(w, folder, QStringLiteral("isp-buffer"));
  Item(w, "mKeyEmulate")->trigger();
  ShowPage(w, 2);
  Save(w, folder, QStringLiteral("isp-emulate"));
  Named<QLabel>(w, "ImgKeyBord")
      ->pixmap()
      .save(QDir(folder).filePath(QStringLiteral("keypad.png")));
  Item(w, "mKeyEmulate")->trigger();
}

// The debug terminal: the access word typed into the log and Enter reveal it.
void DebugTerminal(TKT310& w, const QString& folder) {
  auto type = [&w](int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(Named<QPlainTextEdit>(w, "MemoStatus"), &press);
  };
  ShowPage(w, 0);
  for (QChar c : QStringLiteral("aaryyyyyyyyzuz")) type(0, QString(c));
  type(Qt::Key_Return, QStringLiteral("\r"));
  Save(w, folder, QStringLiteral("isp-revealed"));
  Item(w, "mDebug")->trigger();
  Named<QLineEdit>(w, "SendBuf")->setText(QStringLiteral("1B 52 08 00 00"));
  Named<QPushButton>(w, "btnSend")->click();
  Save(w, folder, QStringLiteral("isp-debug"));
  Item(w, "mDebug")->trigger();
}

// The PRG file chooser as the load button shows it, opened in the folder of the PRG file
// the window shows.
void PrgChooser(TKT310& w, const QString& folder) {
  QFileDialog chooser(&w);
  chooser.setOption(QFileDialog::DontUseNativeDialog, true);
  ConfigureFileDialog(chooser, false, QString::fromLatin1(AreaTexts('M').Title), AreaFileFilters(),
                      AreaTexts('M').FilterEntry);
  const QString prg = Named<QComboBox>(w, "McuPath")->currentText();
  if (!prg.isEmpty()) chooser.setDirectory(QFileInfo(prg).absolutePath());
  chooser.show();
  Save(chooser, folder, QStringLiteral("dialog-open-prg"));
  chooser.hide();
}

// Single-writer mode: with `run`, the writer box on COM1 (the environment maps it to the
// emulator) opened and Auto run there.
void WriterPages(TKT310& w, const QString& folder, bool run) {
  Item(w, "mSingleWriter")->trigger();
  if (run) {
    Named<QPushButton>(w, "btnOpen")->click();
    Named<QPushButton>(w, "btnRun")->click();
  }
  Save(w, folder, QStringLiteral("writer-status"));
  Item(w, "mDebug")->trigger();
  Save(w, folder, QStringLiteral("writer-debug"));
  Item(w, "mDebug")->trigger();
  ShowPage(w, 1);
  Save(w, folder, QStringLiteral("writer-buffer"));
  Item(w, "mIspMode")->trigger();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 2 && QString::fromLatin1(argv[1]) == QStringLiteral("--icons")) {
    return SaveIcons(QString::fromLocal8Bit(argv[2]));
  }
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const bool run = argc > 2 && QString::fromLatin1(argv[2]) == QStringLiteral("--auto");
  QDir().mkpath(folder);

  const QString saved = QDir::temp().filePath(QStringLiteral("burnix-shots"));
  QString dialogs;  // the name a dialog shown now is saved under; none while empty
  TKT310 w(ShotOptions(folder, saved, &dialogs));
  w.show();
  IspPages(w, folder, saved, run);
  DebugTerminal(w, folder);
  for (const auto& [item, name] :
       {std::pair{"mConfiguration", "dialog-ispconfig"}, std::pair{"mAbout", "dialog-about"},
        std::pair{"mHistory", "dialog-history"}}) {
    dialogs = QString::fromLatin1(name);
    Item(w, item)->trigger();
  }
  dialogs.clear();
  PrgChooser(w, folder);
  WriterPages(w, folder, run);
  // Leave without storing settings: the pictures must not change what the next run finds.
  std::fflush(stdout);
  std::_Exit(0);
}
