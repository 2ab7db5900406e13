// Where the run journal is kept: an SQLite file in the user's data folder (the default), or
// a PostgreSQL database that the stations of a line share, named by a URL such as
// postgresql://station@db.line/burnix?sslmode=require.
//
// A password never travels in the URL: PostgreSQL's client library takes it from the
// user's ~/.pgpass (or the file PGPASSFILE names) or from PGPASSWORD, so it stays out of
// the settings, the projects, the log, the reports and the journal itself. A URL that holds
// one is refused, and the text shown for a URL never contains it.
#pragma once

#include <QString>
#include <optional>

namespace burnix {

// A shared server as the URL names it. Empty texts leave the choice to the client
// library (the login name as user, the local socket as host, prefer as TLS mode).
struct PostgresAddress {
  QString User;
  QString Host;
  int Port = -1;  // -1: the client library's default (5432)
  QString Database;
  QString SslMode;         // disable, allow, prefer, require, verify-ca, verify-full
  QString SslRootCert;     // the CA file for verify-ca and verify-full
  int ConnectTimeout = 0;  // seconds; 0: the journal's own default

  bool operator==(const PostgresAddress&) const = default;
};

struct JournalTarget {
  enum class Kind { Local, Shared };
  Kind kind = Kind::Local;
  // The SQLite file: the journal itself when Local; with Shared, where records wait while
  // the server cannot be reached.
  QString LocalPath;
  PostgresAddress Shared;  // when Shared

  // The path, or the URL without a password: what the log and the window show.
  QString Display() const;
};

// The journal file in the user's data folder ($XDG_DATA_HOME/Velmora/Burnix/journal.sqlite
// on Linux).
QString DefaultJournalPath();

// Reads the journal setting: empty or "local" gives the default file; an absolute path an
// SQLite file of the user's choice; a postgresql:// (or postgres://) URL a shared server,
// with the default file as its waiting room. Anything else, a URL with a password, an
// unknown URL parameter or a bad value is refused with the reason.
std::optional<JournalTarget> ParseJournalSetting(const QString& text, QString* error);

// A postgresql:// URL on its own. The query may carry sslmode, sslrootcert and
// connect_timeout; nothing else.
std::optional<PostgresAddress> ParsePostgresUrl(const QString& url, QString* error);

// The URL of an address, in one canonical spelling, never with a password.
QString PostgresUrl(const PostgresAddress& address);

// Any text that may be a URL, shown without its password (for messages about text the
// user typed, which may not parse).
QString WithoutPassword(const QString& text);

}  // namespace burnix
