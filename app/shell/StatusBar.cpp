#include "StatusBar.h"

#include <QLabel>
#include <QStringList>
#include <algorithm>

namespace burnix {
namespace {

constexpr std::array<int, 4> kPanelWidths{60, 450, 70, 50};

// The longest texts each panel shows: the port or link (panel 0), the values of the
// buffer, the clock, the key emulation and the dialogs (panels 2 and 3). A panel takes the
// width above, or more where the bar's font needs it for these.
const std::array<QStringList, 4>& PanelSamples() {
  static const std::array<QStringList, 4> samples{
      QStringList{QStringLiteral("0xFFFF"), QStringLiteral("COM3"), QStringLiteral("USB")},
      QStringList{},
      QStringList{QStringLiteral("KeyNum:35 (no answer)"), QStringLiteral("0x01FFFF"),
                  QStringLiteral("FF_FFFF"), QStringLiteral("Not found"),
                  QStringLiteral("None key"), QStringLiteral("ID:0x7F"), QStringLiteral("30/12")},
      QStringList{QStringLiteral("0xFFFF"), QStringLiteral("65535"), QStringLiteral("2005")}};
  return samples;
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar"));
  setSizeGripEnabled(false);
  for (size_t i = 0; i < panels_.size(); ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    int width = kPanelWidths[i];
    for (const QString& sample : PanelSamples()[i]) {
      l->setText(sample);
      width = std::max(width, l->sizeHint().width());
    }
    l->clear();
    l->setFixedWidth(width);
    addWidget(l);
    panels_[i] = l;
  }
}

void StatusBar::SetPanel(int panel, const QString& text, bool alignRight) {
  if (panel < 0 || panel >= static_cast<int>(panels_.size())) return;
  QLabel* l = panels_[static_cast<size_t>(panel)];
  l->setAlignment((alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  l->setText(text);
}

QString StatusBar::Panel(int panel) const {
  if (panel < 0 || panel >= static_cast<int>(panels_.size())) return QString();
  return panels_[static_cast<size_t>(panel)]->text();
}

void StatusBar::ShowFilePath(const QString& path) {
  const int room = kPanelWidths[1] / 6;
  SetPanel(1, path, path.size() > room);
}

}  // namespace burnix
