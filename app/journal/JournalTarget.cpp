#include "JournalTarget.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include "core/SettingsStore.h"

namespace burnix {
namespace {

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

const QStringList& SslModes() {
  static const QStringList modes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                 QStringLiteral("prefer"),    QStringLiteral("require"),
                                 QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
  return modes;
}

bool HasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

}  // namespace

QString JournalTarget::Display() const {
  return kind == Kind::Shared ? PostgresUrl(Shared) : LocalPath;
}

QString DefaultJournalPath() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(data).filePath(kSettingsOrganization + QLatin1Char('/') + kSettingsApplication +
                             QStringLiteral("/journal.sqlite"));
}

QString WithoutPassword(const QString& text) {
  static const QRegularExpression userInfo(
      QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)([^/@:?#]*):[^/@?#]*@"));
  static const QRegularExpression queryPassword(QStringLiteral("([?&])password=[^&#]*&?"));
  QString shown = text;
  shown.replace(userInfo, QStringLiteral("\\1\\2@"));
  shown.replace(queryPassword, QStringLiteral("\\1"));
  if (shown.endsWith(QLatin1Char('?')) || shown.endsWith(QLatin1Char('&'))) shown.chop(1);
  return shown;
}

std::optional<PostgresAddress> ParsePostgresUrl(const QString& text, QString* error) {
  const QString shown = WithoutPassword(text.trimmed());
  auto refuse = [&](const QString& why) -> std::optional<PostgresAddress> {
    Fail(error, QStringLiteral("journal URL \"%1\": %2").arg(shown, why));
    return std::nullopt;
  };
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")) {
    return refuse(QStringLiteral("not a postgresql:// URL"));
  }
  // Before anything else: whatever else is wrong, a password is never taken. The text
  // itself is looked at too, as "user:@host" holds an empty one.
  const QString t = text.trimmed();
  QString authority = t.mid(t.indexOf(QStringLiteral("://")) + 3);
  const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
  if (end >= 0) authority.truncate(end);
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  if (!url.password().isEmpty() || (at >= 0 && authority.left(at).contains(QLatin1Char(':'))) ||
      QUrlQuery(url).hasQueryItem(QStringLiteral("password"))) {
    return refuse(QStringLiteral(
        "holds a password; the journal never stores one: put it in ~/.pgpass or PGPASSWORD"));
  }
  if (!url.isValid()) return refuse(QStringLiteral("not a valid URL"));
  if (url.hasFragment()) return refuse(QStringLiteral("a URL with a fragment (#)"));

  PostgresAddress address;
  address.User = url.userName(QUrl::FullyDecoded);
  address.Host = url.host(QUrl::FullyDecoded);
  address.Port = url.port(-1);
  if (address.Port == 0) return refuse(QStringLiteral("port 0"));
  QString path = url.path(QUrl::FullyDecoded);
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (path.isEmpty()) {
    return refuse(QStringLiteral("no database named (postgresql://user@host/DATABASE)"));
  }
  if (path.contains(QLatin1Char('/'))) return refuse(QStringLiteral("bad database name"));
  address.Database = path;
  if (HasControlCharacter(address.User) || HasControlCharacter(address.Host) ||
      HasControlCharacter(address.Database)) {
    return refuse(QStringLiteral("control characters in the user, host or database"));
  }

  const QUrlQuery query(url);
  QStringList seen;
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (seen.contains(key)) return refuse(QStringLiteral("parameter %1 given twice").arg(key));
    seen << key;
    if (key == QLatin1String("sslmode")) {
      if (!SslModes().contains(value)) {
        return refuse(QStringLiteral("sslmode \"%1\" is not one of %2")
                          .arg(value, SslModes().join(QStringLiteral(", "))));
      }
      address.SslMode = value;
    } else if (key == QLatin1String("sslrootcert")) {
      // The file name goes into the client library's settings text: no separators, no
      // quotes, no control characters.
      static const QRegularExpression unsafe(QStringLiteral("[;'\"\\\\\\x00-\\x1f\\x7f]"));
      if (value.isEmpty() || value.contains(unsafe)) {
        return refuse(QStringLiteral("sslrootcert must name a file (without ; or quotes)"));
      }
      address.SslRootCert = value;
    } else if (key == QLatin1String("connect_timeout")) {
      bool ok = false;
      const int seconds = value.toInt(&ok);
      if (!ok || seconds < 1 || seconds > 3600) {
        return refuse(QStringLiteral("connect_timeout must be 1 to 3600 seconds"));
      }
      address.ConnectTimeout = seconds;
    } else {
      return refuse(QStringLiteral("unknown parameter \"%1\" (sslmode, sslrootcert and "
                                   "connect_timeout are understood)")
                        .arg(key));
    }
  }
  return address;
}

QString PostgresUrl(const PostgresAddress& a) {
  QUrl url;
  url.setScheme(QStringLiteral("postgresql"));
  if (!a.User.isEmpty()) url.setUserName(a.User);
  url.setHost(a.Host);
  if (a.Port > 0) url.setPort(a.Port);
  url.setPath(QLatin1Char('/') + a.Database);
  QUrlQuery query;
  if (!a.SslMode.isEmpty()) query.addQueryItem(QStringLiteral("sslmode"), a.SslMode);
  if (!a.SslRootCert.isEmpty()) query.addQueryItem(QStringLiteral("sslrootcert"), a.SslRootCert);
  if (a.ConnectTimeout > 0) {
    query.addQueryItem(QStringLiteral("connect_timeout"), QString::number(a.ConnectTimeout));
  }
  if (!query.isEmpty()) url.setQuery(query);
  QString text = url.toString(QUrl::FullyEncoded);
  // An empty host (the local socket) is written postgresql:///db, as libpq spells it.
  if (a.Host.isEmpty() && a.User.isEmpty() && !text.startsWith(QStringLiteral("postgresql:///"))) {
    text.replace(0, int(sizeof("postgresql:") - 1), QStringLiteral("postgresql://"));
  }
  return text;
}

std::optional<JournalTarget> ParseJournalSetting(const QString& text, QString* error) {
  const QString t = text.trimmed();
  JournalTarget target;
  target.LocalPath = DefaultJournalPath();
  if (t.isEmpty() || t == QLatin1String("local")) return target;
  if (t.startsWith(QLatin1Char('/'))) {
    if (HasControlCharacter(t) || t.endsWith(QLatin1Char('/'))) {
      Fail(error, QStringLiteral("journal setting \"%1\" is not a file name").arg(t));
      return std::nullopt;
    }
    target.LocalPath = QDir::cleanPath(t);
    return target;
  }
  if (t.contains(QStringLiteral("://"))) {
    const std::optional<PostgresAddress> address = ParsePostgresUrl(t, error);
    if (!address) return std::nullopt;
    target.kind = JournalTarget::Kind::Shared;
    target.Shared = *address;
    return target;
  }
  Fail(error, QStringLiteral("journal setting \"%1\" is neither \"local\", an absolute path to "
                             "an SQLite file nor a postgresql:// URL")
                  .arg(WithoutPassword(t)));
  return std::nullopt;
}

}  // namespace burnix
