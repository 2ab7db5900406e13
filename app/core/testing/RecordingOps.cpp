#include "core/testing/RecordingOps.h"

#include <algorithm>

namespace burnix::testing {

void RecordingOps::Install(Engine& engine) {
  OperationTable& ops = engine.Ops;
  for (int code = 0; code < kOperationCodeCount; ++code) {
    // code is captured by value because the loop variable changes; this is captured as a pointer,
    // so the recorder must outlive the engine's use of the table.
    ops.Isp[static_cast<size_t>(code)] = [this, code](Engine& e) {
      const std::string name = "Isp:" + std::to_string(code);
      Calls.push_back(name);
      // Runs after the name is logged, so the hook already finds its own operation at the end of
      // Calls.
      if (DuringOperation) DuringOperation(e, name);
    };
    ops.Writer[static_cast<size_t>(code)] = [this, code](Engine& e) {
      const std::string name = "Writer:" + std::to_string(code);
      Calls.push_back(name);
      if (DuringOperation) DuringOperation(e, name);
    };
  }
  ops.CheckAdapter = [this](Engine&) {
    Calls.push_back("CheckAdapter");
    // Read when called, so a test can change the result after Install.
    return AdapterResult;
  };
  ops.DetectEeprom = [this](Engine&) {
    Calls.push_back("DetectEeprom");
    return EepromFound;
  };
  ops.DetectIspMode = [this](Engine&) {
    Calls.push_back("DetectIspMode");
    return IspModeFound;
  };
  ops.SetClockDelay = [this](uint16_t value) {
    Calls.push_back("SetClockDelay:" + std::to_string(value));
    return value;
  };
  ops.SetTargetClock = [this](Engine&) { Calls.push_back("SetTargetClock"); };
  ops.RestartTarget = [this](Engine&) { Calls.push_back("RestartTarget"); };
  ops.CheckSocket = [this](Engine&, bool argument) {
    Calls.push_back(std::string("CheckSocket:") + (argument ? "1" : "0"));
    return SocketResult;
  };
  // Not logged, so queries of the port state leave no entries in Calls.
  ops.SerialPortOpen = [this](Engine&) { return PortOpen; };
  ops.RingReset = [this](Engine&) { Calls.push_back("RingReset"); };
  ops.ReceiveTick = [this](Engine&) { Calls.push_back("ReceiveTick"); };
  ops.CloseSerialPort = [this](Engine&) { Calls.push_back("CloseSerialPort"); };
}

int RecordingOps::Count(const std::string& name) const {
  // Compares whole strings: "Isp:1" does not count "Isp:12", and "SetClockDelay" needs its
  // ":value" part.
  return static_cast<int>(std::count(Calls.begin(), Calls.end(), name));
}

std::vector<std::string> RecordingOps::Operations() const {
  std::vector<std::string> out;
  for (const std::string& call : Calls) {
    // rfind with position 0 can match only at the start, which makes it a prefix test; entries
    // such as "CheckAdapter" are left out and call order is kept.
    if (call.rfind("Isp:", 0) == 0 || call.rfind("Writer:", 0) == 0) out.push_back(call);
  }
  return out;
}

}  // namespace burnix::testing
