// The debug terminal's panel (PanelDebug), over the lower right of the message log while
// "&Debug" is ticked: "Clear" (btnClear), "Hexadecimal" (chkHexDisplay), "Send" (btnSend,
// the default button while the panel shows), the send line (SendBuf) and, in single-writer
// mode, the rate box (BaudBox). It also reveals "&Debug" when the access word and Enter
// are typed into the log.
#pragma once

#include <QFrame>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace burnix {

class LogPage;
class ProgrammerSession;

class DebugPanel : public QFrame {
  Q_OBJECT

 public:
  // Lies on the log page; `debug` is the "&Debug" item it answers.
  DebugPanel(ProgrammerSession& session, QAction* debug, LogPage& log);

  // Its place over the log of a page `pageWidth` by `pageHeight` pixels.
  void Place(int pageWidth, int pageHeight);
  // An Enter that no control used: "Send"'s while it is the default button and the panel
  // shows. True when it was taken.
  bool SendOnEnter();
  // The send line takes the focus (after the terminal showed bytes it received).
  void FocusSendLine();

 signals:
  // The terminal is being switched on: the log's page goes to the front.
  void Showing();

 private:
  void Build();
  void DebugClick();
  void ShowTerminal(bool on);
  void SendClick();

  ProgrammerSession& session_;
  QAction* debug_;
  QPushButton* clear_ = nullptr;
  QCheckBox* hex_ = nullptr;
  QPushButton* send_ = nullptr;
  QComboBox* baud_ = nullptr;
  QLineEdit* line_ = nullptr;
};

}  // namespace burnix
