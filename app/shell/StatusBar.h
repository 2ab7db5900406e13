// The window's status bar: four panels. Panel 0 shows the port or link, panel 1 the maker's
// name, a file path or a line of status, panels 2 and 3 the values of the commands (the
// date at start-up). Each panel is wide enough for the longest text it shows.
#pragma once

#include <QStatusBar>
#include <array>

class QLabel;

namespace burnix {

class StatusBar : public QStatusBar {
 public:
  explicit StatusBar(QWidget* parent = nullptr);

  // Panels 0 to 3; others are ignored.
  void SetPanel(int panel, const QString& text, bool alignRight = false);
  QString Panel(int panel) const;
  // A file path in panel 1, right-aligned when it has more characters than the panel has
  // room for.
  void ShowFilePath(const QString& path);

 private:
  std::array<QLabel*, 4> panels_{};
};

}  // namespace burnix
