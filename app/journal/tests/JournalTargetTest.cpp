// Journal settings and URLs: what is taken, what is refused, and that a password is never
// taken, kept or shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include "journal/JournalTarget.h"

namespace burnix {
namespace {

// Checks how journal settings and PostgreSQL URLs are read, with tables of cases that run through
// one loop per test. The helper here builds the expected address, so a parsed one can be compared
// as a whole; its defaults stand for a URL without parameters, and a caller passes -1 where the
// URL gives no port. The URL tests take ParsePostgresUrl together with its inverse PostgresUrl,
// then with the messages of refused URLs and with WithoutPassword. The settings test covers the
// step above them, where ParseJournalSetting picks a local file or a shared server.
PostgresAddress Address(const char* user, const char* host, int port, const char* database,
                        const char* sslMode = "", const char* rootCert = "", int timeout = 0) {
  PostgresAddress a;
  a.User = user;
  a.Host = host;
  a.Port = port;
  a.Database = database;
  a.SslMode = sslMode;
  a.SslRootCert = rootCert;
  a.ConnectTimeout = timeout;
  return a;
}

TEST(JournalUrls, TakenUrlsGiveTheirParts) {
  struct Case {
    const char* Url;
    PostgresAddress Address;
    const char* Canonical;
  };
  const Case cases[] = {
      {"postgresql://station@db.line:5433/burnix", Address("station", "db.line", 5433, "burnix"),
       "postgresql://station@db.line:5433/burnix"},
      {"postgres://db.line/burnix?sslmode=require", Address("", "db.line", -1, "burnix", "require"),
       "postgresql://db.line/burnix?sslmode=require"},
      {"postgresql://u@10.0.0.5/prod?sslmode=verify-full&sslrootcert=/etc/ssl/"
       "line-ca.pem&connect_timeout=3",
       Address("u", "10.0.0.5", -1, "prod", "verify-full", "/etc/ssl/line-ca.pem", 3),
       "postgresql://u@10.0.0.5/prod?sslmode=verify-full&sslrootcert=/etc/ssl/"
       "line-ca.pem&connect_timeout=3"},
      {"postgresql:///burnix", Address("", "", -1, "burnix"), "postgresql:///burnix"},
      {"postgresql://st%40tion@[::1]:6000/my%20db", Address("st@tion", "::1", 6000, "my db"),
       "postgresql://st%40tion@[::1]:6000/my%20db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    QString error;
    const std::optional<PostgresAddress> a = ParsePostgresUrl(c.Url, &error);
    ASSERT_TRUE(a) << error.toStdString();
    EXPECT_EQ(*a, c.Address);
    EXPECT_EQ(PostgresUrl(*a), c.Canonical);
    // Writing and reading again must lose nothing. The user st%40tion is read as st@tion, so its @
    // has to be escaped again on the way out, or it would read as the end of the user name.
    EXPECT_EQ(ParsePostgresUrl(PostgresUrl(*a), nullptr), a);
  }
}

TEST(JournalUrls, RefusedUrlsSayWhyAndNeverShowAPassword) {
  struct Case {
    const char* Url;
    // A part of the message is enough, so the wording around it may change.
    const char* Says;
  };
  const Case cases[] = {
      {"postgresql://station:s3cret@db/burnix", "holds a password"},
      {"postgresql://station:@db/burnix", "holds a password"},
      {"postgresql://db/burnix?password=s3cret", "holds a password"},
      {"postgresql://db/burnix?sslmode=require&password=s3cret", "holds a password"},
      {"postgresql://db", "no database named"},
      {"postgresql://db/", "no database named"},
      {"postgresql://db/a/b", "bad database name"},
      {"postgresql://db/burnix?sslmode=maybe", "sslmode \"maybe\""},
      {"postgresql://db/burnix?connect_timeout=0", "connect_timeout"},
      {"postgresql://db/burnix?application_name=x", "unknown parameter \"application_name\""},
      {"postgresql://db/burnix?sslmode=require&sslmode=disable", "given twice"},
      {"postgresql://db/burnix?sslrootcert=a;b", "sslrootcert"},
      {"postgresql://db/burnix#frag", "fragment"},
      {"postgresql://db:99999/burnix", "not a valid URL"},
      {"mysql://db/burnix", "not a postgresql:// URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    QString error;
    EXPECT_FALSE(ParsePostgresUrl(c.Url, &error));
    EXPECT_TRUE(error.contains(c.Says)) << error.toStdString();
    EXPECT_FALSE(error.contains("s3cret")) << error.toStdString();
    // The setting parser must refuse the same URLs. It writes its own message into the same
    // string, so the password check is repeated.
    EXPECT_FALSE(ParseJournalSetting(c.Url, &error));
    EXPECT_FALSE(error.contains("s3cret")) << error.toStdString();
  }
  // What is left must still be a well-formed URL wherever the password stood: the colon goes with
  // it, the ? stays for the parameter that follows, and a last parameter takes its & along.
  EXPECT_EQ(WithoutPassword("postgresql://station:s3cret@db/burnix?sslmode=require"),
            "postgresql://station@db/burnix?sslmode=require");
  EXPECT_EQ(WithoutPassword("postgresql://db/burnix?password=s3cret&sslmode=require"),
            "postgresql://db/burnix?sslmode=require");
  EXPECT_EQ(WithoutPassword("postgresql://db/burnix?sslmode=require&password=s3cret"),
            "postgresql://db/burnix?sslmode=require");
}

TEST(JournalSettings, LocalFilesAndSharedServers) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString fallback = QDir(data).filePath("Velmora/Burnix/journal.sqlite");
  EXPECT_EQ(DefaultJournalPath(), fallback);
  QString error;
  for (const char* text : {"", "local", "  local "}) {
    SCOPED_TRACE(text);
    const std::optional<JournalTarget> t = ParseJournalSetting(text, &error);
    ASSERT_TRUE(t) << error.toStdString();
    EXPECT_EQ(t->kind, JournalTarget::Kind::Local);
    EXPECT_EQ(t->LocalPath, fallback);
    EXPECT_EQ(t->Display(), fallback);
  }
  std::optional<JournalTarget> t = ParseJournalSetting("/srv/line/../journal.db", &error);
  ASSERT_TRUE(t) << error.toStdString();
  EXPECT_EQ(t->kind, JournalTarget::Kind::Local);
  // The path is kept in its cleaned form: line/.. cancels out.
  EXPECT_EQ(t->LocalPath, "/srv/journal.db");

  t = ParseJournalSetting("postgresql://station@db.line/burnix?sslmode=require", &error);
  ASSERT_TRUE(t) << error.toStdString();
  EXPECT_EQ(t->kind, JournalTarget::Kind::Shared);
  // A shared target has a local path too, because records wait in that file while the server is
  // away.
  EXPECT_EQ(t->LocalPath, fallback);
  EXPECT_EQ(t->Display(), "postgresql://station@db.line/burnix?sslmode=require");

  for (const char* bad : {"journal.sqlite", "db.line:5432", "/srv/journal/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseJournalSetting(bad, &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

}  // namespace
}  // namespace burnix
