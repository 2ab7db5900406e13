#include "FunctionPanel.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ShellWidgets.h"
#include "core/Engine.h"
#include "core/Runner.h"

namespace burnix {

FunctionPanel::FunctionPanel(Engine& engine, QAction* autoEncrypt, QAction* makeMaster,
                             QWidget* parent)
    : QFrame(parent), engine_(engine), autoEncrypt_(autoEncrypt), makeMaster_(makeMaster) {
  MakePanel(this, "PanelAction");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 6, 8, 8);
  functions_ = new QGroupBox(QStringLiteral("Functions"), this);
  functions_->setObjectName(QStringLiteral("FuncSelect"));
  entries_ = new QVBoxLayout(functions_);
  entries_->setSpacing(2);
  buttons_ = new QButtonGroup(functions_);
  buttons_->setExclusive(true);
  v->addWidget(functions_, 1);
  run_ = new QPushButton(QStringLiteral("Run"), this);
  run_->setObjectName(QStringLiteral("btnRun"));
  run_->setToolTip(QStringLiteral("Run"));
  run_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  run_->setMinimumHeight(44);
  QFont big = run_->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 3);
  run_->setFont(big);
  v->addWidget(run_);
  common_ = new QCheckBox(QStringLiteral("Auto with Encrypt"), this);
  common_->setObjectName(QStringLiteral("chkCommon"));
  QSizePolicy keep = common_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  common_->setSizePolicy(keep);
  v->addWidget(common_);

  connect(run_, &QPushButton::clicked, this,
          [this] { RunCommand(engine_, OpSelected, LogBefore::Reset); });
  connect(common_, &QCheckBox::toggled, this, &FunctionPanel::CommonToggled);
  connect(autoEncrypt_, &QAction::toggled, this, [this](bool on) {
    if (IspMode()) common_->setChecked(on);
  });
  connect(makeMaster_, &QAction::toggled, this, [this](bool on) {
    if (!IspMode()) common_->setChecked(on);
  });
}

void FunctionPanel::SetEntries(const QStringList& entries) {
  for (QAbstractButton* b : buttons_->buttons()) {
    buttons_->removeButton(b);
    delete b;
  }
  for (int i = 0; i < entries.size(); ++i) {
    auto* radio = new QRadioButton(entries[i], functions_);
    radio->setObjectName(QStringLiteral("FuncItem%1").arg(i));
    buttons_->addButton(radio, i);
    entries_->addWidget(radio);
  }
  if (QAbstractButton* first = buttons_->button(0)) first->setChecked(true);
}

int FunctionPanel::Chosen() const {
  return buttons_->checkedId();
}

void FunctionPanel::ShowMode() {
  // A change of the tick made by the program runs the same steps as a click.
  const bool isp = IspMode();
  common_->setChecked(isp ? engine_.st.IspAutoEncrypt : engine_.st.MakeMaster);
  common_->setText(isp ? QStringLiteral("Auto with Encrypt") : QStringLiteral("Make master flash"));
}

void FunctionPanel::SetCommonShown(bool shown) {
  common_->setVisible(shown);
}

bool FunctionPanel::IspMode() const {
  return engine_.st.LinkMode == LinkMode::Isp;
}

void FunctionPanel::CommonToggled(bool ticked) {
  (IspMode() ? autoEncrypt_ : makeMaster_)->setChecked(ticked);
}

}  // namespace burnix
