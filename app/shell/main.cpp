// Burnix: the splash, the main window, the event loop.
#include <QApplication>

#include "StartForm.h"
#include "TKT310.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);

  auto* splash = new burnix::TStartForm;
  splash->ShowFor(burnix::TStartForm::kDisplayMilliseconds);

  burnix::TKT310 window;  // FormCreate; the About box comes with it

  splash->hide();
  delete splash;
  if (window.StartFailed()) return 1;

  window.show();
  return app.exec();
}
