// Engine tests against the simulated hardware: the real port library drives the simulated
// parallel port or hands over the simulated USB adapter, and the test inspects the chips
// through the simulator's control interface (burnix_sim.h).
//
// The fixture keeps the fixed waits fast without changing what the chip sees: WaitTicks
// hands its tick count to the simulator's manual clock (10 ms per tick) instead of
// waiting, and every event-processing step moves that clock by 1 ms, so busy times after
// an erase pass as they would in real time.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "core/AreaDriver.h"
#include "core/Engine.h"
#include "isp/IspLink.h"
#include "isp/UsbLink.h"
#include "session/testing/SessionFixture.h"

namespace burnix::isptest {

using Bytes = std::vector<uint8_t>;

struct SimTarget {
  int32_t mcu = Rv310;
  int32_t flash = 0;
  IspPath path = IspPath::Lpt;
  // The simulated USB adapter's packet trace: appended to this file (none when null).
  const char* usbTrace = nullptr;
};

class SimTest : public burnix::testing::SessionFixture {
 public:
  SimTest();
  ~SimTest() override;

  // Configures the simulator for the type and part (blank chips), the state for the type,
  // part and path (clock 300, program delay 0), and the adapter through the port library.
  void Configure(const SimTarget& target);
  // Writes a binary image file for the area and makes it the area's file.
  void UseImage(char area, const Bytes& image);
  // RunCommand with a reset log, as the tool buttons start a run.
  void Run(uint8_t code);
  std::vector<std::string> Lines() const;
  // The log without its last line (the consumed time).
  QString TextWithoutTime() const;
  bool HasLine(const std::string& line) const;

  // Real waits: WaitTicks counts real timer events and the simulator runs on real time.
  void UseRealTime();
  // The ISP link of the configured path.
  IspLink& link() { return session.Isp(); }

  SimTarget target_;
};

// n bytes of a pattern seeded by `seed`, never 0xFF (so no block is skipped).
Bytes Pattern(size_t n, uint8_t seed);
// A region of the simulated chip.
Bytes Chip(int region, uint32_t offset, size_t count);
// The bus record as tokens: "S" a start, "Sr" a start inside a transaction, "P" a stop,
// "B4+" a byte written (+ acknowledged, - not), and a byte read either with its value
// ("=5A") or, when the values are the chip's and of no interest, with the master's
// acknowledge ("=+" / "=-").
std::vector<std::string> BusTokens(bool readValues);
// The tokens in one line, a space between two.
std::string Join(const std::vector<std::string>& tokens);

// count bytes of value.
inline Bytes Fill(size_t count, uint8_t value) {
  return Bytes(count, value);
}

}  // namespace burnix::isptest
