// burnix-cli's key and send commands on the command line: what is accepted and where it
// lands, and what is refused with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliOptions.h"

namespace burnix {
namespace {

CliParse Parse(std::initializer_list<const char*> args) {
  QStringList list;
  for (const char* a : args) list << QString::fromUtf8(a);
  return ParseCliArguments(list);
}

TEST(KeyCommandsOptions, KeyTakesItsNumbersAndItsOptions) {
  const CliParse p = Parse({"--port", "USB", "key", "16", "0x10", "22", "--slave-id", "0x60",
                            "--slave-cmd=$41", "--key-gap", "0", "35"});
  ASSERT_FALSE(p.Exit) << p.Message.toStdString();
  const TerminalCommandOptions& t = p.Options.Terminal;
  EXPECT_EQ(t.Command, TerminalCommand::Key);
  EXPECT_EQ(t.Keys, (std::vector<uint8_t>{16, 16, 22, 35}));
  EXPECT_EQ(t.SlaveId, 0x60);
  EXPECT_EQ(t.SlaveCommand, 0x41);
  EXPECT_EQ(t.KeyGapMs, 0u);
  EXPECT_EQ(p.Options.Port, "USB");

  const CliParse plain = Parse({"key", "0"});
  ASSERT_FALSE(plain.Exit);
  EXPECT_FALSE(plain.Options.Terminal.SlaveId);
  EXPECT_FALSE(plain.Options.Terminal.KeyGapMs) << "the stored key time unless given";
}

TEST(KeyCommandsOptions, SendTakesOneTextAndItsOptions) {
  const CliParse p = Parse({"--writer", "send", "--hex", "1B 53", "--listen", "200"});
  ASSERT_FALSE(p.Exit) << p.Message.toStdString();
  const TerminalCommandOptions& t = p.Options.Terminal;
  EXPECT_EQ(t.Command, TerminalCommand::Send);
  EXPECT_EQ(t.Text, "1B 53");
  EXPECT_TRUE(t.Hex);
  EXPECT_EQ(t.ListenMs, 200u);
  EXPECT_TRUE(p.Options.Writer);

  // A text that reads like a command word or an operation is still the text.
  const CliParse word = Parse({"send", "auto"});
  ASSERT_FALSE(word.Exit) << word.Message.toStdString();
  EXPECT_EQ(word.Options.Terminal.Text, "auto");
  EXPECT_FALSE(word.Options.Terminal.Hex);
}

TEST(KeyCommandsOptions, RefusedWithUsageStatus) {
  const struct {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"key", "36"}, "bad key number \"36\": key numbers are 0 to 35"},
      {{"key", "-1"}, "bad key number \"-1\": key numbers are 0 to 35"},
      {{"key", "up"}, "bad key number \"up\": key numbers are 0 to 35"},
      {{"key"}, "key needs key numbers (0 to 35)"},
      {{"key", "1", "auto"}, "bad key number \"auto\": key numbers are 0 to 35"},
      {{"auto", "key", "1"}, "only one operation at a time"},
      {{"--writer", "key", "1"}, "key sends through the ISP adapter, not with --writer"},
      {{"key", "1", "--hex"}, "--hex and --listen go with send"},
      {{"key", "1", "--slave-id", "0x100"}, "bad value for --slave-id: \"0x100\""},
      {{"key", "1", "--slave-cmd", "abc"}, "bad value for --slave-cmd: \"abc\""},
      {{"key", "1", "--key-gap", "-5"}, "bad value for --key-gap: \"-5\""},
      {{"key", "1", "--key-gap"}, "--key-gap needs a value"},
      {{"send"}, "send needs the TEXT to send"},
      {{"send", "a", "b"}, "send takes one TEXT (quote it): \"b\""},
      {{"send", "--hex", "1 b"}, "\"1 b\" gives no bytes to send"},
      {{"send", "x", "--listen", "100"}, "--listen goes with --writer"},
      {{"send", "x", "--slave-id", "1"}, "--slave-id, --slave-cmd and --key-gap go with key"},
      {{"send", "--hex=1", "x"}, "--hex takes no value"},
      {{"--slave-id", "1", "erase"}, "--slave-id, --slave-cmd and --key-gap go with key"},
      {{"--hex", "erase"}, "--hex and --listen go with send"},
  };
  for (const auto& c : cases) {
    QStringList args;
    for (const char* a : c.args) args << QString::fromUtf8(a);
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliParse p = ParseCliArguments(args);
    ASSERT_TRUE(p.Exit);
    EXPECT_EQ(*p.Exit, kCliUsage);
    EXPECT_EQ(p.Message, QString::fromUtf8(c.message));
  }
}

TEST(KeyCommandsOptions, UsageNamesTheCommands) {
  const QString usage = CliUsage();
  for (const char* text : {"key N [N ...]", "--slave-id ID", "--slave-cmd CMD", "--key-gap MS",
                           "send TEXT", "--hex", "--listen MS"}) {
    EXPECT_TRUE(usage.contains(QString::fromLatin1(text))) << text;
  }
}

}  // namespace
}  // namespace burnix
