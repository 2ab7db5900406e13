#include "Pictures.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>

#include "core/SettingsStore.h"
#include "keyemu/KeyEmulation.h"

namespace burnix {
namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kDeepBlue(16, 52, 120);
const QColor kAccent(255, 196, 40);

// The logo's mark: a chip outline with a flash bolt across it.
void DrawMark(QPainter& p, const QRectF& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal u = r.width() / 10.0;
  QPen pin(QColor(120, 128, 140), u * 0.45, Qt::SolidLine, Qt::FlatCap);
  p.setPen(pin);
  for (int i = 0; i < 4; ++i) {
    const qreal t = r.top() + u * (2.6 + i * 1.6);
    p.drawLine(QPointF(r.left() + u * 0.6, t), QPointF(r.left() + u * 1.8, t));
    p.drawLine(QPointF(r.right() - u * 1.8, t), QPointF(r.right() - u * 0.6, t));
  }
  const QRectF body = r.adjusted(u * 1.8, u * 1.6, -u * 1.8, -u * 1.6);
  p.setPen(QPen(Qt::white, u * 0.35));
  p.setBrush(kDeepBlue);
  p.drawRoundedRect(body, u * 0.6, u * 0.6);
  QPainterPath bolt;
  const qreal cx = body.center().x(), top = body.top() + u * 0.8, bottom = body.bottom() - u * 0.8;
  bolt.moveTo(cx + u * 0.9, top);
  bolt.lineTo(cx - u * 1.2, (top + bottom) / 2 + u * 0.3);
  bolt.lineTo(cx + u * 0.1, (top + bottom) / 2 + u * 0.3);
  bolt.lineTo(cx - u * 0.9, bottom);
  bolt.lineTo(cx + u * 1.2, (top + bottom) / 2 - u * 0.3);
  bolt.lineTo(cx - u * 0.1, (top + bottom) / 2 - u * 0.3);
  bolt.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawPath(bolt);
  p.restore();
}

// The font, made smaller a pixel at a time where needed, in which the text fits the width.
QFont FittedFont(QFont font, const QString& text, qreal width) {
  while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > width)
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

}  // namespace

std::vector<SplashLine> SplashLines() {
  QFont title(QStringLiteral("Sans Serif"));
  title.setPixelSize(34);
  title.setBold(true);
  QFont sub(title);
  sub.setPixelSize(16);
  sub.setBold(false);
  QFont small(sub);
  small.setPixelSize(12);
  const QColor notes(200, 220, 245);
  std::vector<SplashLine> lines{
      {QRectF(168, 54, 330, 44), title, Qt::white, QStringLiteral("Flash Programmer")},
      {QRectF(170, 100, 330, 24), sub, kSkyBlue,
       QStringLiteral("for RV310 \u00b7 LZ740 \u00b7 LZ520-2 \u00b7 24Cxx")},
      {QRectF(170, 128, 330, 24), sub, kAccent, kVersionText},
      {QRectF(20, 214, 470, 18), small, notes, kMakerName},
      {QRectF(20, 232, 380, 18), small, notes, kWebAddress},
      {QRectF(400, 232, 90, 18), small, notes, QStringLiteral("Starting ..."), true},
  };
  for (SplashLine& line : lines) line.Font = FittedFont(line.Font, line.Text, line.Box.width());
  return lines;
}

QPixmap SplashPicture() {
  QPixmap pm(510, 261);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, 0, 261);
  bg.setColorAt(0, QColor(28, 74, 150));
  bg.setColorAt(1, QColor(8, 30, 78));
  p.fillRect(pm.rect(), bg);
  p.setPen(QPen(kSkyBlue, 2));
  p.drawRect(QRectF(1, 1, 508, 259));

  DrawMark(p, QRectF(28, 44, 120, 120));

  for (const SplashLine& line : SplashLines()) {
    p.setFont(line.Font);
    p.setPen(line.Colour);
    p.drawText(line.Box, (line.AlignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               line.Text);
  }
  return pm;
}

QPixmap MakerLogo(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  DrawMark(p, QRectF(0, 0, size, size));
  return pm;
}

QPixmap KeypadPicture() {
  QPixmap pm(kKeypadWidth, kKeypadHeight);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(pm.rect(), QColor(52, 56, 64));
  p.setPen(QPen(QColor(20, 20, 24), 2));
  p.drawRoundedRect(QRectF(2, 2, 299, 201), 10, 10);

  // Each key fills the inside of its bands (the bands' bounds are outside the key), so the
  // picture shows exactly where the key emulation's hit test finds a key.
  QFont f(QStringLiteral("Sans Serif"));
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  for (int r = 1; r <= kKeyRows; ++r) {
    const KeyBand& row = kKeyRowBands[static_cast<size_t>(r - 1)];
    for (int c = 1; c <= kKeyColumns; ++c) {
      const KeyBand& column = ColumnBandsOf(r)[static_cast<size_t>(c - 1)];
      // Pixels From + 1 to To - 1 of both bands.
      const QRectF key(column.From + 1, row.From + 1, column.To - column.From - 1,
                       row.To - row.From - 1);
      QLinearGradient g(key.topLeft(), key.bottomLeft());
      g.setColorAt(0, QColor(236, 238, 242));
      g.setColorAt(1, QColor(176, 182, 192));
      p.setBrush(g);
      p.setPen(QPen(QColor(96, 100, 110), 1));
      p.drawRoundedRect(key.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
      p.setPen(QColor(40, 40, 48));
      p.drawText(key, Qt::AlignCenter, QString::number(6 * (r - 1) + (c - 1)));
    }
  }
  return pm;
}

}  // namespace burnix
