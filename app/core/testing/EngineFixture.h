// Test support for engine tests: a fixture with an Engine on a headless host, a clock the
// test controls, and temporary files.
//
//   #include "core/testing/EngineFixture.h"
//   using burnix::testing::EngineFixture;
//
//   TEST_F(EngineFixture, LoadsAHexFile) {
//     UseFile('M', WriteFile("a.hex", ":00000001FF\r\n"));
//     EXPECT_EQ(LoadAreaFile(engine, 'M', 0), 0);
//     EXPECT_EQ(host.log.Lines(), QStringList{});
//   }
//
// Link the test with burnix_core_testing (it brings burnix_engine and GoogleTest). Every
// test gets a fresh Engine, host and temporary directory. engine.TickCount reads `clock`
// (see FakeClock); engine.Ops starts empty: install RecordingOps (RecordingOps.h) or your
// own operations.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <ostream>

#include "core/Engine.h"
#include "core/HeadlessHost.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace burnix::testing {

// Makes sure one QCoreApplication exists for the whole test program: the engine's timer
// and its event processing need it. Safe to call any number of times.
void EnsureCoreApplication();

// A millisecond counter under the test's control: each read gives Now and then advances
// it by Step. Step is 1 by default, so waits on the clock always end.
struct FakeClock {
  uint32_t Now = 1000;
  uint32_t Step = 1;
  uint32_t operator()() {
    const uint32_t t = Now;
    Now += Step;
    return t;
  }
};

// Built before the fixture's members, so the application exists before the Engine.
struct CoreApplicationUser {
  CoreApplicationUser() { EnsureCoreApplication(); }
};

// Writes a file into a directory; gives its full path (a failed write fails the test).
QString WriteTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content);
// Makes the path the shown (top) entry of the area's recent-file list, as a load uses it.
void UseRecentFile(Engine& engine, char area, const QString& path);

class EngineFixture : public ::testing::Test, protected CoreApplicationUser {
 protected:
  EngineFixture();

  HeadlessHost host;
  Engine engine{host.log, host};
  FakeClock clock;
  QTemporaryDir dir;

  // Writes a file into the temporary directory; gives its full path.
  QString WriteFile(const QString& name, const QByteArray& content);
  // Full path of a name in the temporary directory (the file need not exist).
  QString PathOf(const QString& name) const;
  // Makes the path the shown (top) entry of the area's recent-file list, as a load uses it.
  void UseFile(char area, const QString& path);
  // The log's lines (CR LF split; a line still open is included).
  QStringList LogLines() const { return host.log.Lines(); }
};

}  // namespace burnix::testing
