/*
 * Reads, checks and runs the key and send commands. Words and options arrive one at a time and
 * fill a TerminalCommandOptions, each answered with nothing, an empty text or an error. Options
 * may come before the command word, so whether they fit together is judged only at the end, by
 * CheckTerminalCommand. RunTerminalCommand relies on that check and, by the session's link mode,
 * works through the ISP link or the writer box.
 */
#include "KeyCommands.h"

#include <QStringList>
#include <algorithm>

#include "CliOptions.h"
#include "core/Engine.h"
#include "core/MessageLog.h"
#include "core/UserNumber.h"
#include "isp/IspLink.h"
#include "keyemu/KeyEmulation.h"
#include "session/ProgrammerSession.h"
#include "writer/DebugTerminal.h"
#include "writer/WriterLink.h"

namespace burnix {
namespace {

constexpr uint32_t kLongestWaitMs = 600000;  // ten minutes

// Both bounds are allowed values. Callers narrow the result to uint8_t or uint32_t, which loses
// nothing only because the range was checked here.
std::optional<int32_t> Number(const QString& text, int32_t low, int32_t high) {
  const std::optional<int32_t> v = ParseUserNumber(text);
  if (!v || *v < low || *v > high) return std::nullopt;
  return v;
}

QString HexLine(std::span<const uint8_t> bytes) {
  return TerminalText(bytes, true).trimmed();
}

}  // namespace

std::optional<QString> TakeTerminalWord(TerminalCommandOptions& t, const QString& word) {
  // The first word picks the command, and later words are its operands. So "key send" is reported
  // as a bad key number, and a word is left to the caller only while no command has been chosen.
  if (t.Command == TerminalCommand::None) {
    if (word == QLatin1String("key")) {
      t.Command = TerminalCommand::Key;
      return QString();
    }
    if (word == QLatin1String("send")) {
      t.Command = TerminalCommand::Send;
      return QString();
    }
    return std::nullopt;
  }
  if (t.Command == TerminalCommand::Key) {
    const std::optional<int32_t> key = Number(word, 0, kKeyCount - 1);
    if (!key) {
      return QStringLiteral("bad key number \"%1\": key numbers are 0 to %2")
          .arg(word)
          .arg(kKeyCount - 1);
    }
    // Order and repeats are kept: "key 5 5 12" stores 5, 5, 12.
    t.Keys.push_back(static_cast<uint8_t>(*key));
    return QString();
  }
  // Tests whether a text was given, not what it holds, so an empty quoted TEXT also uses up the
  // one place.
  if (t.Text) return QStringLiteral("send takes one TEXT (quote it): \"%1\"").arg(word);
  t.Text = word;
  return QString();
}

bool TerminalOptionTakesValue(const QString& option) {
  // --hex is left out because it takes no value. A new option with a value must be added both here
  // and in TakeTerminalOption.
  static const QStringList withValue{QStringLiteral("--slave-id"), QStringLiteral("--slave-cmd"),
                                     QStringLiteral("--key-gap"), QStringLiteral("--listen")};
  return withValue.contains(option);
}

std::optional<QString> TakeTerminalOption(TerminalCommandOptions& t, const QString& option,
                                          const QString& value, bool hasInlineValue) {
  const QString bad = QStringLiteral("bad value for %1: \"%2\"").arg(option, value);
  if (option == QLatin1String("--hex")) {
    if (hasInlineValue) return option + QStringLiteral(" takes no value");
    t.Hex = true;
  } else if (option == QLatin1String("--slave-id") || option == QLatin1String("--slave-cmd")) {
    // Both options are one byte, 0 to 255, and share the check; the name then picks the field to
    // set.
    const std::optional<int32_t> v = Number(value, 0, 0xFF);
    if (!v) return bad;
    (option == QLatin1String("--slave-id") ? t.SlaveId : t.SlaveCommand) = *v;
  } else if (option == QLatin1String("--key-gap") || option == QLatin1String("--listen")) {
    const std::optional<int32_t> v = Number(value, 0, static_cast<int32_t>(kLongestWaitMs));
    if (!v) return bad;
    (option == QLatin1String("--key-gap") ? t.KeyGapMs : t.ListenMs) = static_cast<uint32_t>(*v);
  } else {
    return std::nullopt;
  }
  return QString();
}

QString CheckTerminalCommand(const CliOptions& o, bool operationGiven) {
  const TerminalCommandOptions& t = o.Terminal;
  // These test whether an option was given, not its value, so "--slave-id 0" counts.
  const bool keyOptions = t.SlaveId || t.SlaveCommand || t.KeyGapMs;
  const bool sendOptions = t.Hex || t.ListenMs;
  switch (t.Command) {
    case TerminalCommand::None:
      // Without a command word these options would have no effect, so they are refused rather than
      // ignored.
      if (keyOptions) return QStringLiteral("--slave-id, --slave-cmd and --key-gap go with key");
      if (sendOptions) return QStringLiteral("--hex and --listen go with send");
      return QString();
    case TerminalCommand::Key:
      if (operationGiven) return QStringLiteral("only one operation at a time");
      if (t.Keys.empty()) return QStringLiteral("key needs key numbers (0 to 35)");
      if (sendOptions) return QStringLiteral("--hex and --listen go with send");
      if (o.Writer) return QStringLiteral("key sends through the ISP adapter, not with --writer");
      return QString();
    case TerminalCommand::Send: {
      if (operationGiven) return QStringLiteral("only one operation at a time");
      if (!t.Text) return QStringLiteral("send needs the TEXT to send");
      if (keyOptions) return QStringLiteral("--slave-id, --slave-cmd and --key-gap go with key");
      if (t.ListenMs && !o.Writer) return QStringLiteral("--listen goes with --writer");
      // A trial run of the same parse that RunTerminalCommand does later, so a text without bytes
      // is refused before anything is sent.
      if (ParseSendLine(*t.Text, t.Hex).Bytes.empty()) {
        return QStringLiteral("\"%1\" gives no bytes to send").arg(*t.Text);
      }
      return QString();
    }
  }
  return QString();
}

// The limits and defaults, such as keys 0 to 35 and 500 ms, are written out here and must follow
// kKeyCount and kDefaultListenMs.
QString TerminalCommandsUsage() {
  return QStringLiteral(
      "\n"
      "Key emulation and the debug terminal (instead of an OPERATION):\n"
      "  key N [N ...]       send key numbers 0 to 35 in order to the key-emulation device\n"
      "                      through the ISP adapter (--port); one line per key, \"KeyNum:N\",\n"
      "                      followed by \" (no answer)\" when the device did not take it\n"
      "  --slave-id ID       the device's address byte for this run (default: the stored one)\n"
      "  --slave-cmd CMD     the command byte for this run (default: the stored one)\n"
      "  --key-gap MS        wait between two keys (default: the stored key time, 100 ms)\n"
      "  send TEXT           send TEXT's bytes as the debug terminal does: with --writer to the\n"
      "                      writer box, then print what it answers; in ISP mode as writer\n"
      "                      commands on the target (ESC 'R' NO AH AL, ESC 'W' NO AH AL data ck,\n"
      "                      ESC 'M' / 'O' / 'D'), printing the bytes each read returns; bytes\n"
      "                      are printed as two-digit hex, one line per answer or read\n"
      "  --hex               TEXT is hex pairs (\"1B 53\"); else each character is one byte\n"
      "  --listen MS         with --writer: how long to collect the answer (default 500)\n");
}

int RunTerminalCommand(ProgrammerSession& session, const TerminalCommandOptions& t) {
  Engine& e = session.engine();
  ProgrammerState& st = e.st;
  MessageLog& log = e.log;

  const bool ispMode = st.LinkMode == LinkMode::Isp;
  IspLink& isp = session.Isp();
  // Both commands need the adapter in ISP mode, so an unusable link ends the run here, before any
  // setting is changed or byte sent.
  if (ispMode && !isp.Usable()) {
    log.Write(StepLabel(isp.UnusableStep()), false);
    FailStep(log, QStringLiteral("NG!"), isp.UnusableLines());
    return kCliFailed;
  }

  // Does not test the link mode again: CheckTerminalCommand has already refused key together with
  // --writer.
  if (t.Command == TerminalCommand::Key) {
    if (t.SlaveId) st.SlaveId = *t.SlaveId;
    if (t.SlaveCommand) st.SlaveCommand = *t.SlaveCommand;
    // A negative stored time is raised to 0 first; cast as it is, -1 would become a wait of
    // 4294967295 ms.
    const uint32_t gap = t.KeyGapMs.value_or(static_cast<uint32_t>(std::max(st.SlaveTime, 0)));
    return SendKeySequence(e, isp, t.Keys, gap) ? kCliOk : kCliFailed;
  }

  const SendLineBytes parsed = ParseSendLine(t.Text.value_or(QString()), t.Hex);
  if (parsed.Dropped > 0) log.Write(SendLineCutText(parsed.Dropped), true);
  // When part of the text was dropped, the rest is still sent, but the run counts as failed so
  // that a calling script notices.
  const int done = parsed.Dropped > 0 ? kCliFailed : kCliOk;
  if (!ispMode) {
    WriterLink& writer = session.Writer();
    if (writer.Port == nullptr) {
      log.Write(QStringLiteral("Please open com port!!!"), true);
      return kCliFailed;
    }
    if (!WriterDirectWrite(writer, parsed.Bytes)) return kCliFailed;
    const std::vector<uint8_t> answer =
        ListenTerminal(writer, t.ListenMs.value_or(kDefaultListenMs));
    // No answer within the time is not a failure: nothing is printed and the status stays as it
    // was.
    if (!answer.empty()) log.Write(HexLine(answer), true);
    return done;
  }
  IspTerminal terminal(e, isp);
  // The callback prints one line for each result that has bytes; an empty one leaves no blank line
  // in the log.
  terminal.Run(parsed.Bytes, [&log](std::span<const uint8_t> bytes) {
    if (!bytes.empty()) log.Write(HexLine(bytes), true);
  });
  return done;
}

}  // namespace burnix
