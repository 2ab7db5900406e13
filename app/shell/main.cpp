// Burnix: the splash, the main window, the event loop. --help and --version answer
// without a display.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "Pictures.h"
#include "StartForm.h"
#include "TKT310.h"
#include "core/SettingsStore.h"

namespace {

constexpr const char* kUsage =
    "Usage: Burnix [--help | --version]\n"
    "\n"
    "Starts the window of the Burnix flash programmer for the RV310, LZ740 and LZ520-2\n"
    "display controllers and 24Cxx EEPROMs. The settings are kept in\n"
    "$XDG_CONFIG_HOME/Velmora/Burnix.conf (~/.config/Velmora/Burnix.conf).\n"
    "\n"
    "The same operations from a terminal: burnix-cli --help.\n"
    "Setting the machine up for the adapters, once: sudo burnix-cli install-driver.\n"
    "\n"
    "Environment:\n"
    "  TARVIX_PORT_DRIVER  the parallel port's device (default /dev/parport0)\n"
    "  LD_LIBRARY_PATH     folders searched first for libEasyUSB.so and libDLPortIO.so\n"
    "Qt's own options (-platform, -style ...) are taken as well.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Burnix %s\n", qPrintable(burnix::kVersionText.mid(1)));
      return 0;
    }
  }

  QApplication app(argc, argv);
  // The menu entry burnix.desktop and the icon drawn for it.
  QGuiApplication::setDesktopFileName(QStringLiteral("burnix"));
  QApplication::setWindowIcon(QIcon(burnix::MakerLogo(256)));

  auto* splash = new burnix::TStartForm;
  splash->ShowFor(burnix::TStartForm::kDisplayMilliseconds);

  burnix::TKT310 window;  // FormCreate; the About box comes with it

  splash->hide();
  delete splash;
  if (window.StartFailed()) return 1;

  window.show();
  return app.exec();
}
