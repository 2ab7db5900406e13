// The splash window shown while the program starts: borderless, 510 x 261, centred on the
// desktop, showing the program's picture.
#pragma once

#include <QWidget>

namespace burnix {

class TStartForm : public QWidget {
  Q_OBJECT

 public:
  explicit TStartForm(QWidget* parent = nullptr);

  // How long the splash stays up before the main window is built. It stands in for an
  // empty counting loop that kept the picture up "for a moment" on the machines of its
  // time; a fixed time keeps it the same on every machine.
  static constexpr int kDisplayMilliseconds = 1000;

  // Shows the splash, paints it at once, then keeps the window system served for
  // `milliseconds` so that the picture stays up and painted.
  void ShowFor(int milliseconds);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

}  // namespace burnix
