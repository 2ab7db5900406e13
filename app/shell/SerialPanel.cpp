#include "SerialPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ShellWidgets.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"

namespace burnix {

SerialPanel::SerialPanel(WriterLink& writer, QAction* autoOpen, QWidget* parent)
    : QFrame(parent), writer_(writer) {
  MakePanel(this, "PanelSerialPort");
  auto* g = new QGridLayout(this);
  g->setContentsMargins(8, 6, 8, 6);
  auto* title = NewLabel(QStringLiteral("SERIAL PORT"), "lbSerialPort", this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  ports_ = NewCombo("cbxSerialPort", this);
  ports_->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")});
  open_ = new QPushButton(QStringLiteral("Open"), this);
  open_->setObjectName(QStringLiteral("btnOpen"));
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("btnClose"));
  close_->setEnabled(false);
  autoOpen_ = new QCheckBox(QStringLiteral("Auto Open"), this);
  autoOpen_->setObjectName(QStringLiteral("chkAutoOpen"));
  autoOpen_->setChecked(autoOpen->isChecked());
  g->addWidget(title, 0, 0, 1, 2);
  g->addWidget(ports_, 1, 0, 1, 2);
  g->addWidget(open_, 2, 0);
  g->addWidget(close_, 2, 1);
  g->addWidget(autoOpen_, 3, 0, 1, 2);

  connect(ports_, &QComboBox::activated, this,
          [&writer](int index) { SerialPortBoxChange(writer, index); });
  connect(open_, &QPushButton::clicked, this, [&writer] { SerialOpenClick(writer); });
  connect(close_, &QPushButton::clicked, this, [&writer] { SerialCloseClick(writer); });
  connect(autoOpen_, &QCheckBox::clicked, this,
          [&writer](bool on) { AutoOpenCheckClick(writer, on); });
  connect(autoOpen, &QAction::triggered, this, [&writer] { AutoOpenMenuClick(writer); });
  connect(autoOpen, &QAction::toggled, autoOpen_, &QCheckBox::setChecked);
}

void SerialPanel::ShowPortEntry(int32_t index) {
  const QSignalBlocker block(ports_);
  ports_->setCurrentIndex(index >= 0 && index < ports_->count() ? index : -1);
}

void SerialPanel::ShowOpenState() {
  const bool open = SerialPortOpen(writer_);
  open_->setEnabled(!open);
  close_->setEnabled(open);
}

}  // namespace burnix
