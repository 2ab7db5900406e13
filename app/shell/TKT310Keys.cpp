// The main window's key emulation: the keypad picture and the "+" box send key numbers,
// the "Slave config" button opens "Config SlaveB". The engine's part is in
// keyemu/KeyEmulation.h.
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <functional>

#include "Dialogs.h"
#include "EventHook.h"
#include "TKT310.h"
#include "isp/IspLink.h"
#include "keyemu/KeyEmulation.h"

namespace burnix {

void TKT310::BuildKeyEmulation() {
  auto* hook = new EventHook(this, [this](QObject* watched, QEvent* event) {
    if (watched == ImgKeyBord && event->type() == QEvent::MouseButtonPress) {
      KeypadPress(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == KeyFocus && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      KeyFocusPress(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
    }
    return false;
  });
  ImgKeyBord->installEventFilter(hook);
  KeyFocus->installEventFilter(hook);
  connect(btnSlaveCfg, &QToolButton::clicked, this, &TKT310::SlaveConfigClick);
}

void TKT310::KeypadPress(const QPoint& at) {
  SetStatusPanel(2, QStringLiteral("None key"));
  if (const auto hit = KeyHitTest(at.x(), at.y())) SendKey(*engine_, session_->Isp(), hit->KeyNum);
}

void TKT310::KeyFocusPress(int qtKey, bool keypad) {
  const uint32_t code = VirtualKeyCode(qtKey, keypad);
  SetStatusPanel(3, VirtualKeyText(code));
  if (const auto key = KeyNumOfCode(code)) SendKey(*engine_, session_->Isp(), *key);
}

void TKT310::KeySent(uint8_t keyNum, bool answered) {
  SetStatusPanel(2, KeyNumText(keyNum, answered));
}

void TKT310::SlaveConfigClick() {
  ProgrammerState& st = engine_->st;
  TSlvCfgForm dialog(this);
  dialog.Fill(st);
  presenter().ExecDialog(dialog);
  // By "OK" or by its close box alike.
  dialog.TakeBack(st);
  SetStatusPanel(2, SlaveNumberText(st.SlaveId));
  SetStatusPanel(3, SlaveNumberText(st.SlaveCommand));
}

}  // namespace burnix
