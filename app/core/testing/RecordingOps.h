// Recording stand-ins for everything the runner reaches through engine.Ops: every
// operation of both tables and every check and hook appends its name to Calls and
// answers from the fields below.
//
//   RecordingOps ops;        // must outlive the runs that use it
//   ops.Install(engine);
//   ops.IspModeFound = false;
//   RunOperation(engine, OpProgram);
//   EXPECT_EQ(ops.Calls, (std::vector<std::string>{"CheckAdapter", "DetectIspMode"}));
//
// Names in Calls: "Isp:<code>", "Writer:<code>", "CheckAdapter", "DetectEeprom",
// "DetectIspMode", "SetClockDelay:<value>", "SetTargetClock", "RestartTarget",
// "CheckSocket:<argument as 0/1>", "RingReset", "ReceiveTick", "CloseSerialPort".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Engine.h"

namespace burnix::testing {

struct RecordingOps {
  std::vector<std::string> Calls;

  uint8_t AdapterResult = 0;  // CheckAdapter
  bool EepromFound = true;    // DetectEeprom
  bool IspModeFound = true;   // DetectIspMode
  int SocketResult = 0;       // CheckSocket
  bool PortOpen = true;       // SerialPortOpen (answered, not recorded)

  // Runs inside every Isp and Writer operation, after its call is recorded.
  std::function<void(Engine&, const std::string& name)> DuringOperation;

  void Install(Engine& engine);
  // How often a name was recorded.
  int Count(const std::string& name) const;
  // Only the operations ("Isp:..." and "Writer:..."), in order.
  std::vector<std::string> Operations() const;
};

}  // namespace burnix::testing
