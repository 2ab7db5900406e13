// The "Emulate" page, shown while "&Key emulate" is ticked in ISP mode: on its panel
// (PanelEmulate) the keypad picture (ImgKeyBord) and the "+" box (KeyFocus) send key
// numbers, "Slave config" (btnSlaveCfg) opens "Config SlaveB", and the key table
// (KeyTabCfg) holds the user's names of the keys. The engine's part is in
// keyemu/KeyEmulation.h.
#pragma once

#include <QWidget>
#include <cstdint>

#include "ShellWidgets.h"

class QFrame;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;

namespace burnix {

class ProgrammerSession;
class StatusBar;
struct ShellPresenter;

class EmulatePage : public QWidget {
 public:
  EmulatePage(ProgrammerSession& session, ShellPresenter& presenter, StatusBar& status,
              QWidget* parent = nullptr);

  // The key table's headings and the stored names of the keys.
  void ShowKeyTable();
  // A key number went to the key-emulation device (answered or not).
  void ShowKeySent(uint8_t keyNum, bool answered);
  // Where the progress bar lies while this page is in front: inside its panel.
  ProgressPlace Place() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  // The keypad picture pressed at a point of the picture; a key pressed in the "+" box.
  void KeypadPress(const QPoint& at);
  void KeyFocusPress(int qtKey, bool keypad);
  void SlaveConfigClick();

  ProgrammerSession& session_;
  ShellPresenter& presenter_;
  StatusBar& status_;
  QFrame* panel_ = nullptr;
  QLabel* keypad_ = nullptr;
  QLineEdit* keyFocus_ = nullptr;
  QToolButton* slaveConfig_ = nullptr;
  QTableWidget* keyTable_ = nullptr;
};

}  // namespace burnix
