// The main window's debug terminal and firmware update: the reveal typed into the message
// log, "&Debug" switching the debug panel, "Clear", "Send" with its default-button Enter
// (a focused push button keeps its own Enter), the "Hexadecimal" box, the rate box, and
// "&Firmware update". The engine's part is in writer/DebugTerminal.h.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "EventHook.h"
#include "TKT310.h"
#include "isp/IspLink.h"
#include "writer/DebugTerminal.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"

namespace burnix {
namespace {

bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

}  // namespace

void TKT310::BuildTerminal() {
  auto* hook = new EventHook(
      this, [this](QObject* watched, QEvent* event) { return TerminalKeyPress(watched, event); });
  MemoStatus->installEventFilter(hook);
  installEventFilter(hook);

  WriterLink& writer = session_->Writer();
  connect(mDebug, &QAction::triggered, this, &TKT310::DebugClick);
  connect(mFirmware, &QAction::triggered, this, &TKT310::FirmwareClick);
  connect(btnClear, &QPushButton::clicked, this, &TKT310::ClearClick);
  connect(btnSend, &QPushButton::clicked, this, &TKT310::SendClick);
  connect(chkHexDisplay, &QCheckBox::toggled, this,
          [this](bool ticked) { engine_->TerminalHex = ticked; });
  connect(BaudBox, &QComboBox::activated, this,
          [&writer](int index) { BaudBoxChange(writer, index); });
}

bool TKT310::TerminalKeyPress(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (watched == MemoStatus) {
    // Character keys only, as typed; Enter is character 13. The log itself takes the
    // key as well (selection and scrolling stay as they were).
    if (IsEnter(key)) {
      if (RevealKey(*engine_, 13) == RevealStep::Revealed) {
        mDebug->setVisible(true);
        mDebug->setEnabled(true);
      }
    } else if (!key->text().isEmpty()) {
      RevealKey(*engine_, CharacterByte(key->text().front()));
    }
    return false;
  }
  if (watched == this && IsEnter(key)) {
    // An Enter no control used. A focused push button takes it, as buttons do in a dialog
    // (here they leave it to the window): Enter on "Clear" or "Run" is theirs, not a send.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (focused != nullptr && focused->window() == this && focused->isEnabled()) {
      focused->click();
      return true;
    }
    // Otherwise the default button's, while the debug panel shows it.
    if (btnSend->isDefault() && PanelDebug->isVisible()) {
      btnSend->click();
      return true;
    }
  }
  return false;
}

void TKT310::DebugClick() {
  Engine& e = *engine_;
  if (e.run.Busy()) {
    mDebug->setChecked(e.st.DebugTerminal);
    return;
  }
  const bool on = mDebug->isChecked();
  SwitchDebugTerminal(e, on);
  ShowTerminal(on);
}

void TKT310::ShowTerminal(bool on) {
  chkHexDisplay->setChecked(engine_->TerminalHex);
  // The panel lies over the log: switching on brings the log's page to the front.
  if (on) PageControl->setCurrentIndex(PageControl->indexOf(tabStatus));
  PanelDebug->setVisible(on);
  if (on) PanelDebug->raise();
  btnSend->setDefault(on);
  BaudBox->setVisible(on && engine_->st.LinkMode == LinkMode::SingleWriter);
  if (on) btnSend->setFocus();
}

void TKT310::SendClick() {
  Engine& e = *engine_;
  // A send in the middle of a run would move the run's area window under it.
  if (e.run.Busy()) return;
  TerminalSend(e, session_->Writer(), session_->Isp(), SendBuf->text());
  btnSend->setFocus();
}

void TKT310::ClearClick() {
  ClearTerminal(*engine_);
}

void TKT310::FirmwareClick() {
  if (engine_->run.Busy()) return;
  FirmwareUpdate(session_->Writer());
}

void TKT310::TerminalBytesShown() {
  SendBuf->setFocus();
}

}  // namespace burnix
