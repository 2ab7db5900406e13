#include "MessageLog.h"

namespace burnix {

QString StepLabel(const QString& words) {
  QString label = words + QLatin1Char(' ');
  while (label.size() < 30) label += QLatin1Char('.');
  return label + QLatin1Char(' ');
}

void FailStep(MessageLog& log, const QString& verdict, const QStringList& lines) {
  if (!verdict.isEmpty()) log.Write(verdict, true);
  log.Separator();
  for (const QString& line : lines) log.Write(line, true);
  log.MarkFailed();
}

}  // namespace burnix
