// The writer-box emulator burnix-writer-sim as a child process of a test: it prints its
// pseudo-terminal's path, logs every byte it receives and keeps its chip in a file, which
// the test reads once the emulator has ended.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "PtyBox.h"

namespace burnix::testing {

class EmulatorBox {
 public:
  // Starts the emulator with the extra options (a byte log and a chip file are always
  // given). The chip starts erased, or holding the memories given ("program",
  // "program-info", "data", "data-info"; each filled up with 0xFF to its size). Throws
  // when it does not start or prints no path.
  explicit EmulatorBox(const QStringList& options = {},
                       const std::map<std::string, Bytes>& chip = {});
  ~EmulatorBox();
  EmulatorBox(const EmulatorBox&) = delete;
  EmulatorBox& operator=(const EmulatorBox&) = delete;

  QString SlavePath() const { return slavePath_; }
  // Every byte the emulator received so far, in order (once its log has settled).
  Bytes Log() const;
  // The bytes logged up to now, without waiting for the log to settle.
  Bytes LogSoFar() const;
  // Waits until the emulator has logged everything that reached it.
  void Settle() const;
  // Forgets the bytes logged so far (Log() then starts from here).
  void MarkLog();
  // Ends the emulator (it saves its chip on the way out).
  void Stop();
  // A memory of the chip as the emulator left it ("program", "program-info", "data",
  // "data-info"); erased (all 0xFF) when it was never written. Stops the emulator first,
  // once it has taken everything that reached it.
  Bytes Memory(const std::string& name);

  static QString Program();

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString slavePath_;
  qint64 logStart_ = 0;
};

}  // namespace burnix::testing
