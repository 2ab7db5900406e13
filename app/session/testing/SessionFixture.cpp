#include "session/testing/SessionFixture.h"

namespace burnix::testing {

SessionFixture::SessionFixture(const IicBusRoutines& bus)
    : session(host.log, host, bus), engine(session.engine()) {
  engine.clock.SetTickCount([this] { return clock(); });
}

}  // namespace burnix::testing
