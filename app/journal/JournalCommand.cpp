#include "JournalCommand.h"

#include <QJsonDocument>
#include <algorithm>

#include "JournalTarget.h"

namespace burnix {
namespace {

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

std::optional<JournalCommand> ParseJournalCommand(const QStringList& args, QString* error) {
  JournalCommand c;
  bool csv = false;
  bool json = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString option = args[i];
    QString value;
    bool hasValue = false;
    const qsizetype eq = option.indexOf(QLatin1Char('='));
    if (option.startsWith(QLatin1String("--")) && eq > 0) {
      value = option.mid(eq + 1);
      option.truncate(eq);
      hasValue = true;
    }
    static const QStringList withValue{QStringLiteral("--journal"), QStringLiteral("--since"),
                                       QStringLiteral("--serial"), QStringLiteral("--station")};
    static const QStringList flags{QStringLiteral("--failed"), QStringLiteral("--csv"),
                                   QStringLiteral("--json"), QStringLiteral("--help")};
    if (withValue.contains(option)) {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          Fail(error, option + QStringLiteral(" needs a value"));
          return std::nullopt;
        }
        value = args[++i];
      }
    } else if (flags.contains(option)) {
      if (hasValue) {
        Fail(error, option + QStringLiteral(" takes no value"));
        return std::nullopt;
      }
    } else {
      // The option alone: its value may be anything, a URL with a password included.
      Fail(error, QStringLiteral("unknown option for journal: %1").arg(option));
      return std::nullopt;
    }

    if (option == QLatin1String("--journal")) {
      QString why;
      if (!ParseJournalSetting(value, &why)) {
        Fail(error, why);
        return std::nullopt;
      }
      c.Setting = value;
    } else if (option == QLatin1String("--since")) {
      QString why;
      c.Query.Since = ParseSinceDate(value, &why);
      if (!c.Query.Since) {
        Fail(error, QStringLiteral("--since: ") + why);
        return std::nullopt;
      }
    } else if (option == QLatin1String("--serial") || option == QLatin1String("--station")) {
      if (value.trimmed().isEmpty()) {
        Fail(error, QStringLiteral("bad value for %1: \"%2\"").arg(option, value));
        return std::nullopt;
      }
      (option == QLatin1String("--serial") ? c.Query.Serial : c.Query.Station) = value.trimmed();
    } else if (option == QLatin1String("--failed")) {
      c.Query.FailedOnly = true;
    } else if (option == QLatin1String("--csv")) {
      csv = true;
    } else if (option == QLatin1String("--json")) {
      json = true;
    } else if (option == QLatin1String("--help")) {
      c.Help = true;
    }
  }
  if (csv && json) {
    Fail(error, QStringLiteral("--csv and --json do not go together"));
    return std::nullopt;
  }
  c.Output = csv ? JournalOutput::Csv : json ? JournalOutput::Json : JournalOutput::Table;
  return c;
}

QString JournalCommandUsage() {
  return QStringLiteral(
      "Usage: burnix-cli journal [options]\n"
      "Lists the recorded runs, oldest first.\n"
      "  --journal SETTING   the journal to read: local, an SQLite file, or\n"
      "                      postgresql://USER@HOST/DATABASE (default: the setting)\n"
      "  --since DATE        runs started on or after DATE (YYYY-MM-DD, or an ISO 8601\n"
      "                      date and time)\n"
      "  --serial S          runs that wrote serial number S\n"
      "  --station S         runs of station S\n"
      "  --failed            runs that did not pass (failed, stopped or unfinished)\n"
      "  --csv               CSV with a header line\n"
      "  --json              a JSON array of records\n");
}

QString FormatRecords(const std::vector<RunRecord>& records, JournalOutput output) {
  if (output == JournalOutput::Csv) return RecordsToCsv(records);
  if (output == JournalOutput::Json) {
    return QString::fromUtf8(QJsonDocument(RecordsToJson(records)).toJson(QJsonDocument::Indented));
  }
  const QStringList header{QStringLiteral("STARTED (UTC)"), QStringLiteral("STATION"),
                           QStringLiteral("SERIAL"),        QStringLiteral("STATUS"),
                           QStringLiteral("OPERATION"),     QStringLiteral("RUN ID")};
  std::vector<QStringList> rows{header};
  for (const RunRecord& r : records) {
    rows.push_back({r.Started.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.Station,
                    r.Serial.isEmpty() ? QStringLiteral("-") : r.Serial, ShownStatusWord(r.Status),
                    r.Operation, r.RunId});
  }
  std::vector<qsizetype> widths(header.size(), 0);
  for (const QStringList& row : rows) {
    for (qsizetype i = 0; i < row.size(); ++i) {
      widths[static_cast<size_t>(i)] = std::max(widths[static_cast<size_t>(i)], row[i].size());
    }
  }
  QString out;
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i) {
      line +=
          i + 1 < row.size() ? row[i].leftJustified(widths[static_cast<size_t>(i)] + 2) : row[i];
    }
    out += line + QLatin1Char('\n');
  }
  return out;
}

}  // namespace burnix
