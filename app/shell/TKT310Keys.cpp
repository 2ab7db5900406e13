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
#include "TKT310.h"
#include "isp/IspLink.h"
#include "keyemu/KeyEmulation.h"

namespace burnix {
namespace {

// An event filter that hands the events to a function of the window.
class KeyHook : public QObject {
 public:
  KeyHook(QObject* parent, std::function<void(QObject*, QEvent*)> hook)
      : QObject(parent), hook_(std::move(hook)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    hook_(watched, event);
    return false;
  }

 private:
  std::function<void(QObject*, QEvent*)> hook_;
};

}  // namespace

void TKT310::BuildKeyEmulation() {
  auto* hook = new KeyHook(this, [this](QObject* watched, QEvent* event) {
    if (watched == ImgKeyBord && event->type() == QEvent::MouseButtonPress) {
      KeypadPress(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == KeyFocus && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      KeyFocusPress(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
    }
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
