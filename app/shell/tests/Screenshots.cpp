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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc > 2 && QString::fromLatin1(argv[1]) == QStringLiteral("--icons")) {
    return SaveIcons(QString::fromLocal8Bit(argv[2]));
  }
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const bool run = argc > 2 && QString::fromLatin1(argv[2]) == QStringLiteral("--auto");
  QDir().mkpath(folder);

  TKT310Options options;
  options.Presenter.MessageBox = [](QWidget*, MsgIcon, const QString& text, const QString& caption,
                                    MsgButtons) {
    std::printf("box: %s: %s\n", qPrintable(caption), qPrintable(text));
    return MsgAnswer::Ok;
  };
  // Save dialogs (a download) name a file in a folder of the tool's own; open dialogs are
  // cancelled.
  const QString saved = QDir::temp().filePath(QStringLiteral("burnix-shots"));
  options.Presenter.ChooseFile = [&saved](QWidget*, bool save, const QString& title,
                                          const QStringList&, int) {
    if (!save) return std::optional<QString>();
    QDir().mkpath(saved);
    return std::optional<QString>(saved + QLatin1Char('/') +
                                  title.section(QLatin1Char(' '), 1, 1).toLower() +
                                  QStringLiteral(".bin"));
  };
  QWidget* shown = nullptr;
  QString shownName;
  options.Presenter.ExecDialog = [&](QDialog& d) {
    d.show();
    if (shown) Save(d, folder, shownName);
    d.hide();
    return int(QDialog::Accepted);
  };
  options.Presenter.OpenUrl = [](const QUrl&) {};

  TKT310 w(options);
  w.show();
  if (run) {
    // One picture in the middle of the run, with the progress bar in the log.
    QTimer::singleShot(700, &w, [&] { Save(w, folder, QStringLiteral("running")); });
    w.btnRun->click();
    Save(w, folder, QStringLiteral("main"));
  }
  if (!run) Save(w, folder, QStringLiteral("isp-status"));  // with --auto: main.png
  if (run) {
    // The chip read back into a file (File / Download), then into the buffer, with a
    // byte selected.
    w.mSave->trigger();
    Save(w, folder, QStringLiteral("isp-download"));
    QDir(saved).removeRecursively();
    w.PageControl->setCurrentIndex(1);
    w.mRead2Buf->trigger();
    w.StrBuffer->setCurrentIndex(w.Grid().index(1, 3));
  }
  w.PageControl->setCurrentIndex(1);
  Save(w, folder, QStringLiteral("isp-buffer"));
  w.mKeyEmulate->trigger();
  w.PageControl->setCurrentIndex(2);
  Save(w, folder, QStringLiteral("isp-emulate"));
  w.ImgKeyBord->pixmap().save(QDir(folder).filePath(QStringLiteral("keypad.png")));
  w.mKeyEmulate->trigger();

  // The debug terminal: the access word typed into the log and Enter reveal it.
  auto type = [&w](int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w.MemoStatus, &press);
  };
  w.PageControl->setCurrentIndex(0);
  for (QChar c : QStringLiteral("aaryyyyyyyyzuz")) type(0, QString(c));
  type(Qt::Key_Return, QStringLiteral("\r"));
  Save(w, folder, QStringLiteral("isp-revealed"));
  w.mDebug->trigger();
  w.SendBuf->setText(QStringLiteral("1B 52 08 00 00"));
  w.btnSend->click();
  Save(w, folder, QStringLiteral("isp-debug"));
  w.mDebug->trigger();

  shown = &w;
  shownName = QStringLiteral("dialog-ispconfig");
  w.mConfiguration->trigger();
  shownName = QStringLiteral("dialog-about");
  w.mAbout->trigger();
  shownName = QStringLiteral("dialog-history");
  w.mHistory->trigger();
  shown = nullptr;

  {
    // The PRG file chooser as the load button shows it.
    QFileDialog chooser(&w);
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    ConfigureFileDialog(chooser, false, QString::fromLatin1(AreaTexts('M').Title),
                        AreaFileFilters(), AreaTexts('M').FilterEntry);
    // Opened in the folder of the PRG file the window shows.
    const QString prg = w.AreaPath[0]->currentText();
    if (!prg.isEmpty()) chooser.setDirectory(QFileInfo(prg).absolutePath());
    chooser.show();
    Save(chooser, folder, QStringLiteral("dialog-open-prg"));
    chooser.hide();
  }

  w.mSingleWriter->trigger();
  if (run) {
    // The writer box on COM1 (the environment maps it to the emulator): open, then Auto.
    w.btnOpen->click();
    w.btnRun->click();
  }
  Save(w, folder, QStringLiteral("writer-status"));
  w.mDebug->trigger();
  Save(w, folder, QStringLiteral("writer-debug"));
  w.mDebug->trigger();
  w.PageControl->setCurrentIndex(1);
  Save(w, folder, QStringLiteral("writer-buffer"));
  w.mIspMode->trigger();
  // Leave without storing settings: the pictures must not change what the next run finds.
  std::fflush(stdout);
  std::_Exit(0);
}
