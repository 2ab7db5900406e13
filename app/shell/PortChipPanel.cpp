#include "PortChipPanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>

#include "ShellWidgets.h"
#include "StatusBar.h"
#include "core/ChipTable.h"
#include "core/Engine.h"

namespace burnix {

PortChipPanel::PortChipPanel(ProgrammerSession& session, StatusBar& status, QWidget* parent)
    : QFrame(parent), session_(session), status_(status) {
  MakePanel(this, "PanelParallelPort");
  auto* g = new QGridLayout(this);
  g->setContentsMargins(8, 6, 8, 6);
  g->setVerticalSpacing(4);
  port_ = NewCombo("cbxPort", this);
  port_->setEditable(true);
  port_->setInsertPolicy(QComboBox::NoInsert);
  port_->setCompleter(nullptr);
  port_->setToolTip(QStringLiteral("Input USB or base address, then press ENTER!"));
  // Keys typed into the entry reach the drop-down, which has the focus (its editor is
  // only its focus proxy and gets them handed on directly, past any filter of its own).
  port_->installEventFilter(this);
  mcu_ = NewCombo("cbxMcuType", this);
  mcu_->setToolTip(QStringLiteral("Mcu type"));
  flash_ = NewCombo("cbxFlashType", this);
  clock_ = new QSlider(Qt::Horizontal, this);
  clock_->setObjectName(QStringLiteral("tckBarIspClock"));
  clock_->setRange(0, 300);
  clock_->setPageStep(50);
  clock_->setSingleStep(1);
  clock_->setToolTip(QStringLiteral("IIC Clock"));
  g->addWidget(NewLabel(QStringLiteral("PORT"), "lbPort", this), 0, 0);
  g->addWidget(port_, 0, 1);
  g->addWidget(NewLabel(QStringLiteral("MCU"), "lbMcu", this), 1, 0);
  g->addWidget(mcu_, 1, 1);
  g->addWidget(NewLabel(QStringLiteral("FLASH"), "lbFlash", this), 2, 0);
  g->addWidget(flash_, 2, 1);
  g->addWidget(NewLabel(QStringLiteral("CLK"), "lbClock", this), 3, 0);
  g->addWidget(clock_, 3, 1);
  g->setColumnStretch(1, 1);

  connect(port_, &QComboBox::activated, this, &PortChipPanel::PortEntryChoice);
  connect(mcu_, &QComboBox::activated, this, [this] { TypeListChange(); });
  connect(flash_, &QComboBox::activated, this, [this] { TypeListChange(); });
  connect(clock_, &QSlider::valueChanged, this, &PortChipPanel::ClockChange);
}

void PortChipPanel::ShowMcuTypes() {
  const QSignalBlocker block(mcu_);
  mcu_->clear();
  for (int32_t t = 0; t < kMcuTypeCount; ++t) mcu_->addItem(QString::fromLatin1(McuListText(t)));
}

void PortChipPanel::ShowChip(const ChipTypeView& view) {
  {
    const QSignalBlocker block(mcu_);
    mcu_->setCurrentIndex(view.McuIndex);
  }
  {
    const QSignalBlocker block(flash_);
    flash_->clear();
    flash_->addItems(view.FlashNames);
    flash_->setCurrentIndex(view.FlashSelected);
  }
  flash_->setEnabled(view.FlashEnabled);
}

void PortChipPanel::ShowPortHistory() {
  const QSignalBlocker block(port_);
  const QStringList& ports = session_.engine().PortHistory;
  port_->clear();
  port_->addItems(ports);
  port_->setCurrentIndex(ports.isEmpty() ? -1 : 0);
  if (ports.isEmpty()) port_->setEditText(QString());
}

void PortChipPanel::ShowClock(int32_t setting) {
  clock_->setValue(setting);
  if (setting != clock_->value()) ClockChange(clock_->value());
}

bool PortChipPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == port_ && event->type() == QEvent::KeyPress &&
      IsEnter(static_cast<QKeyEvent*>(event))) {
    // Used up here, so that it neither reaches the editor (which would add the text to
    // the list as typed) nor the window's default button.
    PortEntryEnter();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void PortChipPanel::PortEntryEnter() {
  if (session_.engine().run.Busy()) return;
  CommitPortEntry(ProgrammerSession::PortEntryText(port_->currentText()));
}

void PortChipPanel::PortEntryChoice(int index) {
  // A choice that switches the path re-applies the mode (and releases the adapter), so it
  // waits, like the Enter key, until no operation runs.
  if (session_.engine().run.Busy()) {
    ShowPortHistory();
    return;
  }
  if (index < 0 || index >= port_->count()) return;
  CommitPortEntry(port_->itemText(index));
}

void PortChipPanel::CommitPortEntry(const QString& text) {
  const std::optional<ModeSetup> setup = session_.CommitPortEntry(text);
  ShowPortHistory();
  if (setup) emit ModeApplied(*setup);
}

void PortChipPanel::TypeListChange() {
  ProgrammerState& st = session_.engine().st;
  if (session_.engine().run.Busy()) {
    // The running operation goes by the type it started with: show it again.
    const QSignalBlocker b1(mcu_), b2(flash_);
    mcu_->setCurrentIndex(st.McuType);
    flash_->setCurrentIndex(st.FlashType);
    return;
  }
  st.McuType = mcu_->currentIndex();
  st.FlashType = flash_->currentIndex();
  emit ChipTypeChosen();
}

void PortChipPanel::ClockChange(int position) {
  const uint16_t count = session_.SetClock(position);
  status_.SetPanel(2, QString::number(position));
  status_.SetPanel(3, QString::number(count));
}

}  // namespace burnix
