// The engine in single-writer mode on a headless host, with a scripted box on a
// pseudo-terminal mapped to COM1.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <memory>

#include "PtyBox.h"
#include "core/Engine.h"
#include "core/HeadlessHost.h"

namespace burnix::testing {

// The application object the timers and the serial port need; one for the process.
QCoreApplication& TestApp();

class WriterFixture : public ::testing::Test {
 protected:
  WriterFixture();
  ~WriterFixture() override;

  // Opens COM1 (the box) and fails the test when it does not open.
  void OpenPort();
  // Waits until at least count received bytes are queued at the port (in the kernel or
  // in the port object), at most timeoutMs. Nothing is taken into the ring.
  bool WaitQueued(int64_t count, int timeoutMs = 2000);
  // Bytes queued at the port now.
  int64_t Queued();
  // Pulls the bytes at the ring's read position, without waiting.
  Bytes DrainRing();

  HeadlessHost host;
  std::unique_ptr<Engine> engine;
  PtyBox box;
};

}  // namespace burnix::testing
