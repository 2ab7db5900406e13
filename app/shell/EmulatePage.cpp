#include "EmulatePage.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "Pictures.h"
#include "ShellPresenter.h"
#include "StatusBar.h"
#include "isp/IspLink.h"
#include "keyemu/KeyEmulation.h"
#include "session/ProgrammerSession.h"

namespace burnix {

EmulatePage::EmulatePage(ProgrammerSession& session, ShellPresenter& presenter, StatusBar& status,
                         QWidget* parent)
    : QWidget(parent), session_(session), presenter_(presenter), status_(status) {
  setObjectName(QStringLiteral("tabEmulate"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 4, 4, 4);
  panel_ = new QFrame(this);
  MakePanel(panel_, "PanelEmulate");
  v->addWidget(panel_);
  Build();

  Engine& e = session_.engine();
  connect(keyTable_, &QTableWidget::itemChanged, this, [&e](QTableWidgetItem* item) {
    const int key = item->row() - 1;
    if (item->column() == 1 && key >= 0 && key < static_cast<int>(e.KeyTable.size()))
      e.KeyTable[static_cast<size_t>(key)] = item->text();
  });
  keypad_->installEventFilter(this);
  keyFocus_->installEventFilter(this);
  connect(slaveConfig_, &QToolButton::clicked, this, &EmulatePage::SlaveConfigClick);
}

void EmulatePage::Build() {
  keypad_ = new QLabel(panel_);
  keypad_->setObjectName(QStringLiteral("ImgKeyBord"));
  keypad_->setPixmap(KeypadPicture());
  keypad_->setToolTip(QStringLiteral("Click function key"));
  keypad_->setGeometry(8, 8, 303, 205);
  keyFocus_ = new QLineEdit(QStringLiteral("+"), panel_);
  keyFocus_->setObjectName(QStringLiteral("KeyFocus"));
  keyFocus_->setReadOnly(true);
  keyFocus_->setAlignment(Qt::AlignCenter);
  keyFocus_->setCursor(Qt::SizeAllCursor);
  keyFocus_->setGeometry(8 + 143, 8 + 44, 17, 25);
  slaveConfig_ = new QToolButton(panel_);
  slaveConfig_->setObjectName(QStringLiteral("btnSlaveCfg"));
  slaveConfig_->setToolTip(QStringLiteral("Slave config"));
  slaveConfig_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  slaveConfig_->setGeometry(322, 8, 28, 26);
  keyTable_ = new QTableWidget(11, 2, panel_);
  keyTable_->setObjectName(QStringLiteral("KeyTabCfg"));
  keyTable_->setToolTip(QStringLiteral("Edit user key function"));
  keyTable_->horizontalHeader()->hide();
  keyTable_->verticalHeader()->hide();
  keyTable_->setColumnWidth(0, 32);
  keyTable_->setColumnWidth(1, 130);
  keyTable_->verticalHeader()->setDefaultSectionSize(18);
  keyTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  keyTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  keyTable_->setGeometry(322, 40, 32 + 130 + 4, 11 * 18 + 4);
}

void EmulatePage::ShowKeyTable() {
  const QSignalBlocker block(keyTable_);
  auto fixed = [](const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setBackground(QColor(212, 208, 200));
    return item;
  };
  keyTable_->setItem(0, 0, fixed(QStringLiteral("Key")));
  keyTable_->setItem(0, 1, fixed(QStringLiteral("Function Name")));
  const QString keys = QStringLiteral("abcdABCDEF");
  const Engine& e = session_.engine();
  for (int i = 0; i < keys.size(); ++i) {
    keyTable_->setItem(i + 1, 0, fixed(keys.mid(i, 1)));
    keyTable_->setItem(i + 1, 1, new QTableWidgetItem(e.KeyTable[static_cast<size_t>(i)]));
  }
}

void EmulatePage::ShowKeySent(uint8_t keyNum, bool answered) {
  status_.SetPanel(2, KeyNumText(keyNum, answered));
}

ProgressPlace EmulatePage::Place() const {
  return {panel_, 1};
}

bool EmulatePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == keypad_ && event->type() == QEvent::MouseButtonPress) {
    KeypadPress(static_cast<QMouseEvent*>(event)->position().toPoint());
  } else if (watched == keyFocus_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    KeyFocusPress(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
  }
  return false;
}

void EmulatePage::KeypadPress(const QPoint& at) {
  status_.SetPanel(2, QStringLiteral("None key"));
  if (const auto hit = KeyHitTest(at.x(), at.y()))
    SendKey(session_.engine(), session_.Isp(), hit->KeyNum);
}

void EmulatePage::KeyFocusPress(int qtKey, bool keypad) {
  const uint32_t code = VirtualKeyCode(qtKey, keypad);
  status_.SetPanel(3, VirtualKeyText(code));
  if (const auto key = KeyNumOfCode(code)) SendKey(session_.engine(), session_.Isp(), *key);
}

void EmulatePage::SlaveConfigClick() {
  ProgrammerState& st = session_.engine().st;
  TSlvCfgForm dialog(window());
  dialog.Fill(st);
  presenter_.ExecDialog(dialog);
  // By "OK" or by its close box alike.
  dialog.TakeBack(st);
  status_.SetPanel(2, SlaveNumberText(st.SlaveId));
  status_.SetPanel(3, SlaveNumberText(st.SlaveCommand));
}

}  // namespace burnix
