// Test support for tests that drive the engine as the front ends do: a ProgrammerSession on
// a headless host, with the helpers of EngineFixture.
//
//   TEST_F(SessionFixture, ...) {
//     engine.st.LinkMode = LinkMode::Isp;
//     session.ApplyMode();
//     RunCommand(engine, OpAuto, LogBefore::Reset);
//   }
//
// Link the test with burnix_session_testing. engine.TickCount reads `clock`; the links are
// the session's own (the port library's bus unless the fixture is given another).
#pragma once

#include "core/testing/EngineFixture.h"
#include "session/ProgrammerSession.h"

namespace burnix::testing {

class SessionFixture : public ::testing::Test, protected CoreApplicationUser {
 protected:
  explicit SessionFixture(const IicBusRoutines& bus = PortLibrary::Bus());

  HeadlessHost host;
  ProgrammerSession session;
  Engine& engine;
  FakeClock clock;
  QTemporaryDir dir;

  QString WriteFile(const QString& name, const QByteArray& content) {
    return WriteTestFile(dir, name, content);
  }
  QString PathOf(const QString& name) const { return dir.filePath(name); }
  void UseFile(char area, const QString& path) { UseRecentFile(engine, area, path); }
  QStringList LogLines() const { return host.log.Lines(); }
};

}  // namespace burnix::testing
