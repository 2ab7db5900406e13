// burnix-cli on a production line: the run's summary as JSON (--report FILE), the console
// down to the failures and the final verdict (--quiet), and the whole log in a file
// (--log FILE, also when quiet).
//
// The summary follows docs/report.schema.json: the program's version, the operation, the
// link, port, MCU type and memory part, one object per ticked area (its image file and the
// last address, byte sum and CRC of the image the run loaded), every step of the log in
// order with its verdict and message lines, the status, the exit status and the seconds
// the run took. It is written when the run ends, whether it passed or failed (a signal,
// a failed check and a usage error found after the options were read included), through
// a temporary file and a rename, so a factory script never reads half a report.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace burnix {

class HeadlessHost;
class ProgrammerSession;

// --report, --log and --quiet.
struct CliOutputOptions {
  std::optional<QString> ReportFile;  // absolute path
  std::optional<QString> LogFile;     // absolute path
  bool Quiet = false;
  bool Any() const { return ReportFile || LogFile || Quiet; }
};

// Whether an option of these takes a value (--report, --log).
bool OutputOptionTakesValue(const QString& option);
// Takes an output option: nothing when the option is not one of them; an empty text when
// it was taken; otherwise the usage error.
std::optional<QString> TakeOutputOption(CliOutputOptions& options, const QString& option,
                                        const QString& value, bool hasInline);
// The usage lines of the output options.
QString OutputOptionsUsage();

// The operation's word in the report and on the command line ("auto", "blank-check",
// "download"...).
QString OperationWord(uint8_t code);

// One step of the log: a label completed by its verdict, and the lines written under it.
struct ReportStep {
  QString Line;    // the whole line as the log has it
  QString Area;    // "PRG", "OSD", "USR", or empty when the step belongs to no area
  QString Step;    // the label's words, without the dots ("Programming prg")
  QString Result;  // the verdict as written ("OK.", "NG!", "CUT", "Stopped.")
  bool Passed = true;
  QStringList Messages;
};

// Follows the message log of one burnix-cli run and writes what the options ask for.
class RunRecorder {
 public:
  // Hooks itself into the host's log (after the program's own printing is set up): the
  // console printing is kept unless quiet, the log file gets every line.
  RunRecorder(const CliOutputOptions& options, uint8_t operation, HeadlessHost& host,
              ProgrammerSession& session);
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Opens the log file; false, with the reason, when it cannot be written.
  bool Open(QString* error);
  // The run proper starts now (the time it takes is measured from here).
  void Begin();
  // The run has ended with this exit status: with --quiet the failed steps and the final
  // verdict go to standard output, the report is written. Returns the exit status (1 when
  // a passing run's report could not be written).
  int Finish(int exitStatus);

  // What was recorded (for tests).
  const std::vector<ReportStep>& Steps() const { return steps_; }
  QJsonObject Report(int exitStatus) const;

 private:
  void Feed(const QString& piece);
  void EndLine();
  void TakeImages();
  QString AreaOfLabel(const QString& words);
  QJsonArray Areas() const;

  CliOutputOptions options_;
  uint8_t operation_;
  HeadlessHost& host_;
  ProgrammerSession& session_;
  std::function<void(const QString&)> print_;
  std::function<void(int, bool)> progress_;
  QFile log_;
  QElapsedTimer timer_;
  bool begun_ = false;

  // The line being written: its pieces so far.
  QStringList pieces_;
  std::vector<ReportStep> steps_;
  // Images loaded during the run, by area (PRG, OSD, USR): last address, sum, CRC.
  struct AreaValues {
    bool Loaded = false;
    uint32_t LastAddress = 0;
    uint16_t ByteSum = 0;
    uint16_t Crc = 0;
  };
  std::array<AreaValues, 3> areas_{};
  size_t imagesSeen_ = 0;
  // Areas already named by an "Erasing 64K from" step (its label names only the address).
  std::array<bool, 3> bankErased_{};
};

}  // namespace burnix
