// The manual page of burnix-cli against the program's own --help texts: every verb,
// option and environment variable that --help (and install-driver --help) names is
// described in the page, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "CliOptions.h"
#include "InstallDriver.h"

namespace burnix {
namespace {

// The page's text without its roff escapes: \- is a hyphen, fonts and zero-width marks
// vanish, the quotes become quotes.
QString PageText() {
  QFile f(QStringLiteral(BURNIX_CLI_MAN_PAGE));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << BURNIX_CLI_MAN_PAGE;
  QString text = QString::fromUtf8(f.readAll());
  text.replace(QStringLiteral("\\-"), QStringLiteral("-"))
      .replace(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")), QString())
      .replace(QStringLiteral("\\&"), QString())
      .replace(QStringLiteral("\\(lq"), QStringLiteral("\""))
      .replace(QStringLiteral("\\(rq"), QStringLiteral("\""));
  return text;
}

QStringList Matches(const QString& text, const QString& pattern, int group = 0) {
  QStringList out;
  auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
  while (it.hasNext()) out << it.next().captured(group);
  out.removeDuplicates();
  return out;
}

// What --help names: its options, the verbs it shows (the usage lines, the operations,
// the commands that take an operation's place) and its environment variables.
struct HelpWords {
  QStringList Options, Verbs, Variables;
};

HelpWords WordsOf(const QString& help) {
  HelpWords w;
  w.Options = Matches(help, QStringLiteral(R"(--[a-z0-9][a-z0-9-]*)"));
  w.Verbs = Matches(help, QStringLiteral(R"(^\s*(?:Usage:)?\s*burnix-cli ([a-z][a-z-]*))"), 1);
  w.Verbs << Matches(help, QStringLiteral(R"(^  ([a-z][a-z-]*) [A-Z])"), 1);
  const qsizetype from = help.indexOf(QStringLiteral("OPERATION:"));
  const qsizetype to = help.indexOf(QLatin1Char(';'), from);
  if (from >= 0 && to > from) {
    w.Verbs << Matches(help.mid(from + 10, to - from - 10), QStringLiteral(R"([a-z][a-z-]+)"));
  }
  w.Verbs.removeDuplicates();
  w.Variables = Matches(help, QStringLiteral(R"(\b[A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9]\b)"));
  return w;
}

bool Names(const QString& page, const QString& word) {
  const QString pattern = QStringLiteral(R"((?<![A-Za-z0-9_-])%1(?![A-Za-z0-9_-]))")
                              .arg(QRegularExpression::escape(word));
  return QRegularExpression(pattern).match(page).hasMatch();
}

TEST(ManualPage, DescribesEveryVerbOptionAndVariableOfTheHelp) {
  const QString page = PageText();
  ASSERT_FALSE(page.isEmpty());
  for (const QString& help : {CliUsage(), InstallDriverUsage()}) {
    const HelpWords w = WordsOf(help);
    for (const QString& option : w.Options) {
      EXPECT_TRUE(Names(page, option)) << "option " << option.toStdString();
    }
    for (const QString& verb : w.Verbs) {
      EXPECT_TRUE(Names(page, verb)) << "verb " << verb.toStdString();
    }
    for (const QString& variable : w.Variables) {
      EXPECT_TRUE(Names(page, variable)) << "variable " << variable.toStdString();
    }
  }
}

// The words are really found in the help texts, so the check above covers them.
TEST(ManualPage, TheHelpWordsAreFound) {
  const HelpWords w = WordsOf(CliUsage());
  for (const char* option : {"--port", "--save-usr", "--slave-id", "--listen", "--report"}) {
    EXPECT_TRUE(w.Options.contains(QLatin1String(option))) << option;
  }
  for (const char* verb :
       {"auto", "download", "wake-up", "key", "send", "list-adapters", "install-driver"}) {
    EXPECT_TRUE(w.Verbs.contains(QLatin1String(verb))) << verb;
  }
  EXPECT_TRUE(w.Variables.contains(QStringLiteral("BURNIX_I2C_DEVICE")));
  EXPECT_TRUE(WordsOf(InstallDriverUsage()).Variables.contains(QStringLiteral("BURNIX_GROUPADD")));
  EXPECT_FALSE(Names(QStringLiteral("--port-x"), QStringLiteral("--port")));
}

}  // namespace
}  // namespace burnix
