/*
 * Lets a test program act as a further user of the journal in a process of its own.
 * StartJournalChild launches the same executable again, and RunJournalChild, in the new process,
 * opens the journal, takes numbers and begins and finishes runs as its mode asks. The child
 * reports through standard output, with a failure shown as an error line and the result 1.
 */
#include "JournalChildren.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "journal/Journal.h"

namespace burnix::testing {
namespace {

// Flushed at once because standard output to a pipe is buffered in blocks: the parent would wait
// for the line, and a killed child would lose it.
void Say(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

int Error(const QString& text) {
  Say(QStringLiteral("error ") + text);
  return 1;
}

}  // namespace

SerialRule ChildSerialRule(const QString& pool) {
  SerialRule rule;
  ParseSerialPlace(QStringLiteral("usr:0x0010:le4"), rule, nullptr);
  rule.Start = 1;
  rule.Pool = pool;
  return rule;
}

// For Running, the end, exit code and steps stay as NewRunRecord left them. Passed gives exit code
// 0 and three good steps; another status gives exit code 1 and a failed verify as the last step.
RunRecord FullRecord(RunStatus status) {
  RunRecord r = NewRunRecord();
  r.Operator = QStringLiteral("tester");
  r.Version = QStringLiteral("4.53");
  r.Operation = QStringLiteral("auto");
  r.Link = QStringLiteral("USB");
  r.Port = QStringLiteral("USB");
  r.Adapter = QStringLiteral("usb");
  r.Mcu = QStringLiteral("RV310");
  r.Part = QStringLiteral("EMBEDDED");
  r.Areas = {{QStringLiteral("PRG"), QStringLiteral("/srv/fw.hex"), QString(64, QLatin1Char('c')),
              0x1234, 0x5678, 0x7FFF}};
  if (status != RunStatus::Running) {
    r.Status = status;
    r.Ended = r.Started.addMSecs(1500);
    r.Seconds = 1.5;
    r.ExitCode = status == RunStatus::Passed ? 0 : 1;
    r.Steps = {
        {QStringLiteral("PRG"),
         QStringLiteral("Erasing prg area"),
         QStringLiteral("OK."),
         true,
         {}},
        {QStringLiteral("PRG"), QStringLiteral("Programming prg"), QStringLiteral("OK."), true, {}},
        {QStringLiteral("PRG"),
         QStringLiteral("Verifying prg"),
         status == RunStatus::Passed ? QStringLiteral("OK.") : QStringLiteral("NG!"),
         status == RunStatus::Passed,
         {}}};
  }
  return r;
}

int RunJournalChild(const QStringList& args) {
  const QString mode = args.value(0);
  QString error;
  const std::optional<JournalTarget> target = ParseJournalSetting(args.value(1), &error);
  if (!target) return Error(error);
  const std::unique_ptr<Journal> journal = Journal::Open(*target, &error);
  if (!journal) return Error(error);

  if (mode == QLatin1String("begin-wait")) {
    RunRecord r = FullRecord(RunStatus::Running);
    QString line = QStringLiteral("begun ") + r.RunId;
    if (!args.value(2).isEmpty()) {
      const SerialRule rule = ChildSerialRule(args.value(2));
      const std::optional<uint64_t> v = journal->TakeSerial(rule, r.RunId, r.Station, &error);
      if (!v) return Error(error);
      r.Serial = SerialText(rule, *v);
      r.SerialPool = rule.Pool;
      r.SerialValue = *v;
      line += QLatin1Char(' ') + r.Serial;
    }
    if (!journal->Begin(r, &error)) return Error(error);
    // Printed only after Begin succeeded, so a parent that kills the child on seeing the line
    // knows the run was begun.
    Say(line);
    for (;;) ::pause();
  }

  if (mode == QLatin1String("loop")) {
    for (int i = 1;; ++i) {
      RunRecord r = FullRecord(RunStatus::Running);
      if (!journal->Begin(r, &error)) return Error(error);
      // Finish gets a newly built record; the copied RunId and Started tie it to the run begun
      // above.
      const RunRecord done = [&] {
        RunRecord d = FullRecord(RunStatus::Passed);
        d.RunId = r.RunId;
        d.Started = r.Started;
        return d;
      }();
      const Journal::Finished f = journal->Finish(done);
      if (!f.Saved) return Error(f.Message);
      Say(QStringLiteral("passed %1").arg(i));
    }
  }

  if (mode == QLatin1String("pool-runs")) {
    const SerialRule rule = ChildSerialRule(args.value(2));
    const int runs = args.value(3).toInt();
    // A missing or unreadable number becomes 0, which would make run 0 fail, so a caller that
    // wants no failure has to pass -1.
    const int failAt = args.value(4).toInt();
    for (int i = 0; i < runs; ++i) {
      RunRecord r = FullRecord(RunStatus::Running);
      const std::optional<uint64_t> v = journal->TakeSerial(rule, r.RunId, r.Station, &error);
      if (!v) return Error(error);
      r.Serial = SerialText(rule, *v);
      r.SerialPool = rule.Pool;
      r.SerialValue = *v;
      if (!journal->Begin(r, &error)) return Error(error);
      const RunStatus status = i == failAt ? RunStatus::Failed : RunStatus::Passed;
      RunRecord done = FullRecord(status);
      done.RunId = r.RunId;
      done.Started = r.Started;
      done.Serial = r.Serial;
      done.SerialPool = r.SerialPool;
      done.SerialValue = r.SerialValue;
      const Journal::Finished f = journal->Finish(done);
      // Stricter than the loop mode: a result that was saved but kept locally also ends the child
      // with an error.
      if (!f.Saved || f.KeptLocally) return Error(f.Message);
      Say(QStringLiteral("run %1 %2 %3").arg(i).arg(*v).arg(RunStatusWord(status)));
    }
    return 0;
  }
  return Error(QStringLiteral("unknown mode ") + mode);
}

// Returns without waiting for the child to start. Destroying the QProcess kills a child that still
// runs, so the caller has to hold on to it. Standard output stays readable through it, while
// standard error goes straight to the parent's.
std::unique_ptr<QProcess> StartJournalChild(const QStringList& args) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--journal-child")} + args);
  return process;
}

}  // namespace burnix::testing
