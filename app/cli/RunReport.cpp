/*
 * Turns the text stream of one run into steps, and the steps into a JSON report, a quiet summary
 * and a log file. The recorder puts its own callback on the host's log; pieces of text collect
 * until a line end, and the finished line becomes either a new step or a message of the latest
 * one. Images the host loads meanwhile are matched to an area through the label that is still
 * open. Call Open and Begin before the work and Finish after it: Finish closes the last line,
 * prints the quiet summary, and writes the report from the recorded steps and the session's engine
 * state.
 */
#include "RunReport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>

#include "core/AreaDriver.h"
#include "core/ChipTable.h"
#include "core/HeadlessHost.h"
#include "core/SettingsStore.h"
#include "core/UserNumber.h"
#include "isp/TargetControl.h"
#include "session/ProgrammerSession.h"

namespace burnix {
namespace {

// The log ends its lines with these two characters; Feed splits on them and steps over both.
const QString kCrLf = QStringLiteral("\r\n");

// The index must be 0, 1 or 2, as nothing checks it; the order has to match areas_, bankErased_
// and kAreaOrder, which share the same index.
QString AreaName(size_t index) {
  static const char* const names[] = {"PRG", "OSD", "USR"};
  return QString::fromLatin1(names[index]);
}

// Only the low 16 bits are shown, so 0x12345 comes out with the digits 2345.
QString Hex4(uint32_t value) {
  return HexText(value & 0xFFFF, 4);
}

// The words of a step label: "Erasing prg area ............. " gives "Erasing prg area".
QString LabelWords(QString label) {
  // Trimming comes first because a space after the dots would stop the loop at once; the second
  // trim removes the space that stood between the words and the dots.
  label = label.trimmed();
  while (label.endsWith(QLatin1Char('.'))) label.chop(1);
  return label.trimmed();
}

// A verdict that says the step did not do its work.
bool FailedVerdict(const QString& result) {
  // A substring test, so "NG!" and "NG." both count as failures; a verdict with neither word, such
  // as "CUT", counts as passed.
  return result.contains(QStringLiteral("NG")) || result.contains(QStringLiteral("Stopped"));
}

}  // namespace

bool OutputOptionTakesValue(const QString& option) {
  return option == QLatin1String("--report") || option == QLatin1String("--log");
}

std::optional<QString> TakeOutputOption(CliOutputOptions& options, const QString& option,
                                        const QString& value, bool hasInline) {
  if (option == QLatin1String("--quiet")) {
    // An inline value, as in --quiet=1, is refused instead of being ignored.
    if (hasInline) return option + QStringLiteral(" takes no value");
    options.Quiet = true;
    return QString();
  }
  // No value at all tells the caller that the option belongs to someone else; this differs from
  // the empty text returned below for an option that was taken.
  if (!OutputOptionTakesValue(option)) return std::nullopt;
  // A value of spaces alone is refused too, and the message quotes it untrimmed so the user sees
  // what was passed.
  if (value.trimmed().isEmpty())
    return QStringLiteral("bad value for %1: \"%2\"").arg(option, value);
  // These checks run while the options are read, so a wrong path is reported before the chip is
  // worked on and not after the run. The file itself need not exist, only its folder.
  const QFileInfo file(value);
  if (file.isDir()) return QStringLiteral("%1 names a folder: %2").arg(option, value);
  if (!file.absoluteDir().exists()) {
    return QStringLiteral("%1: no folder for %2").arg(option, value);
  }
  (option == QLatin1String("--report") ? options.ReportFile : options.LogFile) =
      file.absoluteFilePath();
  return QString();
}

QString OutputOptionsUsage() {
  return QStringLiteral(
      "\n"
      "Production line (with an operation):\n"
      "  --report FILE       write a JSON summary of the run to FILE, also when it fails\n"
      "                      (fields: docs/report.schema.json)\n"
      "  --quiet             print only the failed steps and the final verdict\n"
      "  --log FILE          write the whole message log to FILE (also with --quiet)\n"
      "  A run stopped by Ctrl-C (SIGINT) or SIGTERM ends after its current step, which says\n"
      "  \"Stopped.\"; the exit status is then 128 plus the signal's number (130, 143).\n");
}

QString OperationWord(uint8_t code) {
  const char* word = OperationWordOf(code);
  // A code without a word of its own gives a null pointer, which must not reach fromLatin1 as a
  // name; the report then says "selected".
  return word ? QString::fromLatin1(word) : QStringLiteral("selected");
}

// The host's present callbacks are copied into print_ and progress_ before the body replaces them,
// so the recorder can pass text on and the destructor can put them back. The new callbacks capture
// this, and host and session are held by reference, so both must outlive the recorder.
RunRecorder::RunRecorder(const CliOutputOptions& options, uint8_t operation, HeadlessHost& host,
                         ProgrammerSession& session)
    : options_(options),
      operation_(operation),
      host_(host),
      session_(session),
      print_(host.log.OnText),
      progress_(host.log.OnProgress) {
  host_.log.OnText = [this](const QString& piece) {
    // Recording does not depend on --quiet: the failed steps that Finish prints come from what is
    // collected here.
    Feed(piece);
    if (!options_.Quiet && print_) print_(piece);
    if (log_.isOpen()) {
      QString text = piece;
      text.replace(kCrLf, QStringLiteral("\n"));
      log_.write(text.toLocal8Bit());
      // Flushed after each piece, so the file is up to date even when the process ends abruptly.
      log_.flush();
    }
  };
  // Quiet: no progress either.
  host_.log.OnProgress = [this](int percent, bool shown) {
    if (!options_.Quiet && progress_) progress_(percent, shown);
  };
  // Begin calls restart(), which needs a timer that has already been started.
  timer_.start();
}

RunRecorder::~RunRecorder() {
  host_.log.OnText = print_;
  host_.log.OnProgress = progress_;
}

bool RunRecorder::Open(QString* error) {
  // Without --log the file stays closed, and the isOpen() tests elsewhere then skip it.
  if (!options_.LogFile) return true;
  log_.setFileName(*options_.LogFile);
  if (log_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return true;
  if (error)
    *error = QStringLiteral("cannot write the log file %1: %2")
                 .arg(*options_.LogFile, log_.errorString());
  return false;
}

void RunRecorder::Begin() {
  // Until this is set, Report gives 0.0 seconds, so a run that ended before its work began shows
  // no time.
  begun_ = true;
  timer_.restart();
}

void RunRecorder::TakeImages() {
  // An image loaded while a "Checking xxx file" step is open belongs to that area.
  const QString open = pieces_.value(0);
  // imagesSeen_ moves on for skipped images as well, so an image is judged once, against the label
  // open at that moment. A later image for the same area replaces the earlier values.
  for (; imagesSeen_ < host_.Images.size(); ++imagesSeen_) {
    const LoadedImage& image = host_.Images[imagesSeen_];
    const QString area = AreaOfLabel(LabelWords(open));
    if (!open.startsWith(QStringLiteral("Checking ")) || area.isEmpty()) continue;
    const size_t index = area == QLatin1String("PRG") ? 0 : area == QLatin1String("OSD") ? 1 : 2;
    areas_[index] = {true, image.MaxAddress, image.ByteSum, image.Crc};
  }
}

void RunRecorder::Feed(const QString& piece) {
  // This has to come before the new piece is handled: the piece is often the verdict that closes
  // the "Checking" line, and after that the label would be gone from pieces_.
  TakeImages();
  // A piece may hold several lines (explanations written in one piece are not, but be
  // safe): split at the line ends.
  qsizetype from = 0;
  for (;;) {
    const qsizetype end = piece.indexOf(kCrLf, from);
    // Text without a line end stays in pieces_ as the start of the line. "Erasing prg area ... "
    // followed by "OK.\r\n" thus makes two pieces, which is how EndLine knows a step.
    if (end < 0) {
      if (from < piece.size()) pieces_ << piece.mid(from);
      return;
    }
    pieces_ << piece.mid(from, end - from);
    EndLine();
    from = end + 2;
  }
}

void RunRecorder::EndLine() {
  const QStringList pieces = pieces_;
  // Cleared before any of the returns below, so the next line starts empty whichever way this one
  // is sorted.
  pieces_.clear();
  const QString line = pieces.join(QString());
  // A step: a label written without its line end, completed by the verdict. The time
  // line has the same shape and is none.
  if (pieces.size() >= 2 && !line.startsWith(QStringLiteral("Consumed time"))) {
    ReportStep step;
    step.Line = line;
    step.Step = LabelWords(pieces.first());
    step.Area = AreaOfLabel(step.Step);
    step.Result = QStringList(pieces.mid(1)).join(QString()).trimmed();
    step.Passed = !FailedVerdict(step.Result);
    steps_.push_back(step);
    return;
  }
  // The rule of 34 dashes and blank lines are layout and must not become messages of a step.
  if (line.isEmpty() || line == QString(34, QLatin1Char('-'))) return;
  if (line.startsWith(QStringLiteral("Consumed time"))) return;
  // A line that comes before the first step has nothing to belong to and is left out of the
  // report.
  if (!steps_.empty()) steps_.back().Messages << line;
}

// Whole words are compared without regard to case, and an empty result means no area. For a bank
// erase the call also sets a flag in bankErased_, so asking twice about the same label can give
// two answers.
QString RunRecorder::AreaOfLabel(const QString& words) {
  const QStringList parts = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    const QString lower = part.toLower();
    if (lower == QLatin1String("prg")) return QStringLiteral("PRG");
    if (lower == QLatin1String("osd")) return QStringLiteral("OSD");
    if (lower == QLatin1String("usr") || lower == QLatin1String("eeprom")) {
      return QStringLiteral("USR");
    }
  }
  // The program flash's erase when the chip is encrypted afterwards.
  if (words == QLatin1String("Decrypting flash")) return QStringLiteral("PRG");
  // A bank erase names its start address: the first ticked area with that address that
  // no bank erase of this run has named yet.
  const QString bankErase = QStringLiteral("Erasing 64K from ");
  if (words.startsWith(bankErase)) {
    const Engine& engine = session_.engine();
    const QString address = words.mid(bankErase.size());
    // With PRG and OSD both ticked at the same start address, the first bank erase is booked to
    // PRG, which sets its flag, and the second one then falls to OSD.
    for (size_t i = 0; i < 2; ++i) {
      const char area = kAreaOrder[i];
      if (bankErased_[i] || !TakesArea(engine.st, area, MergedOsd::Skip)) continue;
      if (StartAddressText(engine, area) != address) continue;
      bankErased_[i] = true;
      return AreaName(i);
    }
  }
  return QString();
}

QJsonArray RunRecorder::Areas() const {
  const Engine& engine = session_.engine();
  QJsonArray areas;
  for (size_t i = 0; i < kAreaOrder.size(); ++i) {
    // Areas that are not taken are left out altogether, while an unknown value inside a listed
    // area is written as null with its key present.
    if (!TakesArea(engine.st, kAreaOrder[i], MergedOsd::Take)) continue;
    QJsonObject area;
    area.insert(QStringLiteral("area"), AreaName(i));
    const QString file = engine.RecentFiles[i].value(0);
    area.insert(QStringLiteral("file"), file.isEmpty() ? QJsonValue() : QJsonValue(file));
    const AreaValues& values = areas_[i];
    area.insert(QStringLiteral("last_address"),
                values.Loaded ? QJsonValue(Hex4(values.LastAddress)) : QJsonValue());
    area.insert(QStringLiteral("byte_sum"),
                values.Loaded ? QJsonValue(Hex4(values.ByteSum)) : QJsonValue());
    area.insert(QStringLiteral("crc"), values.Loaded ? QJsonValue(Hex4(values.Crc)) : QJsonValue());
    if (operation_ == OpDownload) {
      // The file the download saved for the area and the SHA-256 of its content; null when
      // nothing was saved (cancelled, failed, stopped).
      const auto saved = std::find_if(host_.Saved.begin(), host_.Saved.end(),
                                      [&](const SavedFile& s) { return s.Area == kAreaOrder[i]; });
      const bool found = saved != host_.Saved.end();
      area.insert(QStringLiteral("saved_file"), found ? QJsonValue(saved->Path) : QJsonValue());
      area.insert(QStringLiteral("sha256"), found ? QJsonValue(saved->Sha256) : QJsonValue());
    }
    areas.append(area);
  }
  return areas;
}

QJsonObject RunRecorder::Report(int exitStatus) const {
  const Engine& engine = session_.engine();
  const ProgrammerState& st = engine.st;
  QJsonObject report;
  // The program's version as --version and the package give it ("4.53"), not the
  // product's display text ("V4.53").
  report.insert(QStringLiteral("version"), kVersionText.mid(1));
  report.insert(QStringLiteral("operation"), OperationWord(operation_));
  // The single writer is tested first, so with it the ISP path has no say in link or port.
  const bool writer = st.LinkMode == LinkMode::SingleWriter;
  const bool usb = !writer && st.IspPath == IspPath::Usb;
  report.insert(QStringLiteral("link"), writer ? QStringLiteral("writer")
                                        : usb  ? QStringLiteral("USB")
                                               : QStringLiteral("LPT"));
  // The stored index counts from zero: index 0 is reported as COM1.
  report.insert(QStringLiteral("port"), writer ? QStringLiteral("COM%1").arg(st.SerialPortIndex + 1)
                                        : usb  ? QStringLiteral("USB")
                                               : HexText(st.BasePortAddress, 3));
  report.insert(QStringLiteral("mcu"), QString::fromLatin1(McuListText(st.McuType)));
  const PartRow* part = MemoryPartOf(st.McuType, st.FlashType);
  report.insert(QStringLiteral("part"),
                part ? QJsonValue(QString::fromLatin1(part->Name)) : QJsonValue());
  report.insert(QStringLiteral("areas"), Areas());
  QJsonArray steps;
  for (const ReportStep& s : steps_) {
    QJsonObject step;
    step.insert(QStringLiteral("area"), s.Area.isEmpty() ? QJsonValue() : QJsonValue(s.Area));
    step.insert(QStringLiteral("step"), s.Step);
    // The verdict is reduced to OK or NG for scripts, and the result keeps the log's own word:
    // "Stopped." goes with NG.
    step.insert(QStringLiteral("verdict"), s.Passed ? QStringLiteral("OK") : QStringLiteral("NG"));
    step.insert(QStringLiteral("result"), s.Result);
    step.insert(QStringLiteral("messages"), QJsonArray::fromStringList(s.Messages));
    steps.append(step);
  }
  report.insert(QStringLiteral("steps"), steps);
  // Taken from the exit status and not from the steps, so a run can be reported as failed although
  // no recorded step is.
  report.insert(QStringLiteral("status"),
                exitStatus == 0 ? QStringLiteral("passed") : QStringLiteral("failed"));
  report.insert(QStringLiteral("exit_code"), exitStatus);
  report.insert(QStringLiteral("seconds"),
                begun_ ? static_cast<double>(timer_.elapsed()) / 1000.0 : 0.0);
  return report;
}

int RunRecorder::Finish(int exitStatus) {
  // Text still waiting for its line end is sorted like a finished line before the steps are read
  // below.
  if (!pieces_.isEmpty()) EndLine();
  // print_ is called directly, past the recorder's own callback; otherwise the summary would be
  // fed back in as messages and written to the log file.
  if (options_.Quiet && print_) {
    for (const ReportStep& step : steps_) {
      if (step.Passed) continue;
      // The step line as the log had it, then its lines.
      print_(step.Line + kCrLf);
      for (const QString& line : step.Messages) print_(line + kCrLf);
    }
    print_((exitStatus == 0 ? QStringLiteral("Result: passed") : QStringLiteral("Result: failed")) +
           kCrLf);
  }
  if (log_.isOpen()) log_.close();
  if (!options_.ReportFile) return exitStatus;
  // Through a temporary file and a rename: a reader sees the old report or the new one.
  QSaveFile file(*options_.ReportFile);
  const QByteArray json = QJsonDocument(Report(exitStatus)).toJson(QJsonDocument::Indented);
  // The order matters: commit() puts the new file in place, and it is reached only when the whole
  // text was written. Stopping earlier leaves an existing report as it was.
  if (file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit()) {
    return exitStatus;
  }
  // The report is the one thing a script reads, and it is missing: say so, and never let
  // the run pass.
  std::fprintf(stderr, "burnix-cli: cannot write the report %s: %s\n",
               qPrintable(*options_.ReportFile), qPrintable(file.errorString()));
  // A passing run turns into 1, while a failing one keeps its own status, for example 130 after
  // Ctrl-C.
  return exitStatus == 0 ? 1 : exitStatus;
}

}  // namespace burnix
