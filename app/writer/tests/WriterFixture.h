// The engine in single-writer mode on a headless host, with a box on a pseudo-terminal
// mapped to COM1: a scripted box of the test's own (WriterFixture) or the writer-box
// emulator burnix-writer-sim (EmulatorFixture).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <QTemporaryDir>
#include <memory>

#include "EmulatorBox.h"
#include "PtyBox.h"
#include "core/Engine.h"
#include "core/HeadlessHost.h"
#include "writer/WriterLink.h"

namespace burnix::testing {

// The application object the timers and the serial port need; one for the process.
QCoreApplication& TestApp();

// One run of burnix-cli: its exit status (-1 when it crashed or did not end within two
// minutes) and what it printed.
struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
  QStringList Lines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};
// Runs burnix-cli from the build with the arguments, in this environment with the
// "NAME=value" pairs added.
CliRun RunCli(const QStringList& args, const QStringList& env = {});

class WriterEngineTest : public ::testing::Test {
 protected:
  WriterEngineTest();
  ~WriterEngineTest() override;

  // Opens COM1 and fails the test when it does not open.
  void OpenPort();
  // Waits until at least count received bytes are queued at the port (in the kernel or
  // in the port object), at most timeoutMs. Nothing is taken into the ring.
  bool WaitQueued(int64_t count, int timeoutMs = 2000);
  // Bytes queued at the port now.
  int64_t Queued();
  // Pulls the bytes at the ring's read position, without waiting.
  Bytes DrainRing();
  // Writes a file into the test's temporary directory; gives its path.
  QString WriteFile(const QString& name, const Bytes& content);

  HeadlessHost host;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<WriterLink> link;
  QTemporaryDir dir;
};

class WriterFixture : public WriterEngineTest {
 protected:
  WriterFixture();
  PtyBox box;
};

class EmulatorFixture : public WriterEngineTest {
 protected:
  // Starts the emulator with the options (and a chip holding the memories given), maps it
  // to COM1 and opens the port.
  void StartEmulator(const QStringList& options = {},
                     const std::map<std::string, Bytes>& chip = {});
  std::unique_ptr<EmulatorBox> emulator;
};

}  // namespace burnix::testing
