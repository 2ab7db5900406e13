// Start-up of the window: time from process start to the main window shown, and the
// resident memory of the idle window. Run by hand (a display, or QT_QPA_PLATFORM=offscreen
// which the program sets when none is given):
//   <build>/bench/shell_startup_bench [runs]
//
// The program starts itself `runs` times (default 10) as a child that does what Burnix's
// main() does (application, splash shown and painted, main window built and shown) except
// the splash's fixed display time, which is reported apart. The parent times each child
// from just before it is started to the moment the child reports its window exposed; the
// child then lets the idle window run for half a second and reports its resident set.
// Every child runs on the simulated hardware with its own empty settings folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "StartForm.h"
#include "TKT310.h"

using namespace burnix;

namespace {

long ResidentKilobytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

int Child(int argc, char** argv) {
  QApplication app(argc, argv);
  QElapsedTimer splashTime;
  splashTime.start();
  auto* splash = new TStartForm;
  splash->ShowFor(0);  // shown and painted; the fixed display time is left out
  const qint64 splashMs = splashTime.elapsed();

  TKT310Options options;
  options.Presenter.MessageBox = [](QWidget*, MsgIcon, const QString& text, const QString&,
                                    MsgButtons) {
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
    return MsgAnswer::Ok;
  };
  TKT310 window(options);
  splash->hide();
  delete splash;
  window.show();
  while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  std::printf("shown %lld\n", static_cast<long long>(splashMs));
  std::fflush(stdout);

  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < 500) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  std::printf("rss %ld\n", ResidentKilobytes());
  std::fflush(stdout);
  std::_Exit(0);  // leave without storing settings
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0
                   : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--child") return Child(argc, argv);
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains("DISPLAY") && !env.contains("QT_QPA_PLATFORM"))
    env.insert("QT_QPA_PLATFORM", "offscreen");
  const QString sim = QStringLiteral(BURNIX_SIM_DIR);
  env.insert("LD_LIBRARY_PATH", sim + ":" + env.value("LD_LIBRARY_PATH"));
  env.insert("TARVIX_PORT_DRIVER", sim + "/parport-sim");
  env.insert("TARVIX_SANDBOX", "1");

  std::vector<double> shown, splash, rss;
  for (int i = 0; i < runs; ++i) {
    QTemporaryDir home;
    env.insert("XDG_CONFIG_HOME", home.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(), {"--child"});
    double shownMs = -1;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
      if (!child.canReadLine() && !child.waitForReadyRead(10000)) break;
      while (child.canReadLine()) {
        const QList<QByteArray> words = child.readLine().trimmed().split(' ');
        if (words.value(0) == "shown") {
          shownMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
          shown.push_back(shownMs);
          splash.push_back(words.value(1).toDouble());
        } else if (words.value(0) == "rss") {
          rss.push_back(words.value(1).toDouble());
        }
      }
    }
    child.waitForFinished(10000);
    if (shownMs < 0) {
      std::fprintf(stderr, "run %d: the child never showed its window\n", i);
      return 1;
    }
  }
  const auto [minShown, maxShown] = std::minmax_element(shown.begin(), shown.end());
  std::printf("runs: %d (platform %s)\n", runs,
              qPrintable(env.value("QT_QPA_PLATFORM", "default")));
  std::printf("process start to main window shown: median %.1f ms (min %.1f, max %.1f)\n",
              Median(shown), *minShown, *maxShown);
  std::printf("  of which splash shown and painted: median %.1f ms\n", Median(splash));
  std::printf("splash fixed display time (not included above): %d ms\n",
              TStartForm::kDisplayMilliseconds);
  std::printf("resident memory of the idle window: median %.0f KB\n", Median(rss));
  return 0;
}
