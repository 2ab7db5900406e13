/*
 * Connects the terminal's controls to the session's engine and links. The tick on the action
 * passed in leads the rest: DebugClick switches the engine's terminal first, then ShowTerminal
 * sets the controls from the engine and makes "Send" the default button. Switching and sending are
 * both refused while a run is busy. The connected slots hold references into the session, so it
 * has to outlive the panel.
 */
#include "DebugPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "Dialogs.h"
#include "LogPage.h"
#include "ShellWidgets.h"
#include "isp/IspLink.h"
#include "session/ProgrammerSession.h"
#include "writer/DebugTerminal.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"

namespace burnix {

DebugPanel::DebugPanel(ProgrammerSession& session, QAction* debug, LogPage& log)
    : QFrame(&log), session_(session), debug_(debug) {
  MakePanel(this, "PanelDebug");
  Build();
  hide();

  Engine& e = session_.engine();
  WriterLink& writer = session_.Writer();
  connect(&log, &LogPage::CharacterTyped, this, [this, &e](uint8_t c) {
    if (RevealKey(e, c) == RevealStep::Revealed) {
      debug_->setVisible(true);
      debug_->setEnabled(true);
    }
  });
  // triggered comes from the user's activation and not from setChecked, so putting the tick back
  // in DebugClick does not call it again.
  connect(debug_, &QAction::triggered, this, &DebugPanel::DebugClick);
  connect(clear_, &QPushButton::clicked, this, [&e] { ClearTerminal(e); });
  connect(send_, &QPushButton::clicked, this, &DebugPanel::SendClick);
  connect(hex_, &QCheckBox::toggled, this, [&e](bool ticked) { e.TerminalHex = ticked; });
  // activated passes the list position, not the rate, so the order of the rates in Build has to
  // agree with BaudBoxChange.
  connect(baud_, &QComboBox::activated, this,
          [&writer](int index) { BaudBoxChange(writer, index); });
}

void DebugPanel::Build() {
  auto* g = new QGridLayout(this);
  g->setContentsMargins(4, 4, 4, 4);
  clear_ = new QPushButton(QStringLiteral("Clear"), this);
  clear_->setObjectName(QStringLiteral("btnClear"));
  hex_ = new QCheckBox(QStringLiteral("Hexadecimal"), this);
  hex_->setObjectName(QStringLiteral("chkHexDisplay"));
  send_ = new QPushButton(QStringLiteral("Send"), this);
  send_->setObjectName(QStringLiteral("btnSend"));
  baud_ = NewCombo("BaudBox", this);
  for (const char* rate :
       {"2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200"})
    baud_->addItem(QString::fromLatin1(rate));
  // Counted from 0, position 5 is 38400.
  baud_->setCurrentIndex(5);
  baud_->hide();
  line_ = new QLineEdit(QStringLiteral("4j 97"), this);
  line_->setObjectName(QStringLiteral("SendBuf"));
  // After a send the focus comes back to the line with the command selected: typing
  // starts the next one, Enter sends it again.
  SelectAllOnEntry(line_);
  g->addWidget(clear_, 0, 0);
  g->addWidget(hex_, 0, 1);
  g->addWidget(send_, 0, 3);
  g->addWidget(line_, 1, 0, 1, 3);
  g->addWidget(baud_, 1, 3);
}

void DebugPanel::Place(int pageWidth, int pageHeight) {
  adjustSize();
  // On a page 600 wide the panel is 340 wide and starts at x = 600 - 8 - 340 - 18 = 234, which
  // leaves 26 pixels at the right. The width is set first because the move uses it.
  setFixedWidth(pageWidth / 2 + 40);
  move(pageWidth - 8 - width() - 18, pageHeight - sizeHint().height() - 40);
}

bool DebugPanel::SendOnEnter() {
  if (!send_->isDefault() || !isVisible()) return false;
  send_->click();
  return true;
}

void DebugPanel::FocusSendLine() {
  line_->setFocus();
}

void DebugPanel::DebugClick() {
  Engine& e = session_.engine();
  // The click has already changed the tick, so a refused one is undone from the engine's own
  // state.
  if (e.run.Busy()) {
    debug_->setChecked(e.st.DebugTerminal);
    return;
  }
  const bool on = debug_->isChecked();
  SwitchDebugTerminal(e, on);
  ShowTerminal(on);
}

void DebugPanel::ShowTerminal(bool on) {
  hex_->setChecked(session_.engine().TerminalHex);
  // The panel lies over the log: switching on brings the log's page to the front.
  if (on) emit Showing();
  setVisible(on);
  if (on) raise();
  send_->setDefault(on);
  baud_->setVisible(on && session_.engine().st.LinkMode == LinkMode::SingleWriter);
  if (on) send_->setFocus();
}

void DebugPanel::SendClick() {
  Engine& e = session_.engine();
  // A send in the middle of a run would move the run's area window under it.
  if (e.run.Busy()) return;
  TerminalSend(e, session_.Writer(), session_.Isp(), line_->text());
  send_->setFocus();
}

}  // namespace burnix
