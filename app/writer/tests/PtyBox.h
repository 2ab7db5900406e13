// A scripted stand-in for the writer box on a pseudo-terminal, for the link and protocol
// tests: the program opens the slave side as its COM port; a thread on the master side
// records every byte the program sends, splits the stream into writer commands and
// answers each with the bytes the test's script gives.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace burnix::testing {

using Bytes = std::vector<uint8_t>;

// One complete writer command as the box received it: the letter and its argument bytes
// (for ESC 'W' the count, the address, the data and the trailing byte).
struct BoxCommand {
  uint8_t Letter = 0;
  Bytes Args;
};

class PtyBox {
 public:
  // Reply script: the bytes to send back for a command (empty: no answer).
  using Script = std::function<Bytes(const BoxCommand&)>;

  PtyBox();
  ~PtyBox();
  PtyBox(const PtyBox&) = delete;
  PtyBox& operator=(const PtyBox&) = delete;

  // The slave side's device path, to map a COM name to.
  QString SlavePath() const { return slavePath_; }

  // Sets the reply script (may be changed at any time).
  void SetScript(Script script);
  // Sends bytes from the box at once.
  void Send(const Bytes& bytes);
  // While paused the box reads nothing, so the program's output backs up.
  void Pause(bool paused) { paused_ = paused; }

  // Every byte the program has sent so far, and the commands parsed from them.
  Bytes Received() const;
  std::vector<BoxCommand> Commands() const;
  void ClearReceived();
  // Waits (at most timeoutMs) until at least count bytes have been received.
  bool WaitReceived(size_t count, int timeoutMs) const;

 private:
  void Run();
  void Parse();

  int master_ = -1;
  QString slavePath_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  mutable std::mutex mutex_;
  Script script_;
  Bytes received_;
  size_t parsed_ = 0;
  std::vector<BoxCommand> commands_;
  std::thread thread_;
};

// Argument bytes that follow a writer command letter after ESC; ESC 'W' has NO + 4 (NO
// is its first argument).
size_t ArgCount(uint8_t letter);

// Maps "COMn" to a device path in the settings' Ports group of this test's settings.
void MapComPort(int n, const QString& path);

}  // namespace burnix::testing
