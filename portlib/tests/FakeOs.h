// A fake of the port-access library's OS services for its tests and benchmarks: scripted
// libraries, a scripted port-driver service, recorded message boxes and a recording
// port. Installing it keeps every test away from the machine's ports, modules and /etc.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os_services.h"

namespace tarvix::testing {

struct PortAccess {
  char kind;  // 'R' read, 'W' write
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

struct RecordedMessage {
  std::string text;
  std::string caption;
  int32_t icon;
  bool operator==(const RecordedMessage&) const = default;
};

class FakeOs final : public OsServices {
 public:
  // ---- libraries: file name -> routine name -> address ----
  std::map<std::string, std::map<std::string, void*>> libraries;
  LibrarySearch librarySearch;  // what DescribeLibrarySearch reports
  // ---- the port-driver service ----
  bool deviceOpens = false;               // the driver's device opens while set
  bool serviceRunning = false;            // a start finds the service running
  OsError managerError = OsError::None;   // result of every manager open
  std::deque<OsError> serviceOpenScript;  // results of the next service opens
  bool serviceExists = false;             // service opens answer from this otherwise
  bool copySucceeds = true;
  std::optional<OsError> createFailure;               // every create fails this way when set
  std::optional<OsError> startFailure;                // every start fails this way when set
  bool startOpensDevice = true;                       // a successful start makes the device open
  DriverDeviceReport deviceReport = MissingModule();  // what DescribeDriverDevice reports
  SystemVersion version = LinuxVersion();
  // ---- in-process ports ----
  bool portsGranted = true;            // EnablePort's answer
  std::set<uint16_t> refusedPorts;     // ...except for these ports
  bool recordAccesses = true;          // off in benchmarks: count only
  std::deque<uint8_t> readScript;      // values of the next reads
  uint8_t readValue = 0xFF;            // value of reads once the script is empty
  uint8_t statusValue = 0xFF;          // ...for the status register of statusPort
  std::optional<uint16_t> statusPort;  // when set, reads of it give statusValue

  // ---- what happened ----
  std::vector<std::string> events;  // every call, in order: "OpenLibrary libX.so", ...
  std::vector<RecordedMessage> messages;
  std::vector<PortAccess> accesses;
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t enableCalls = 0;
  int openLibraries = 0;  // libraries loaded and not yet closed

  static SystemVersion LinuxVersion();
  // /dev/parport0 missing because ppdev is not loaded; the user is "alice".
  static DriverDeviceReport MissingModule();
  // How often an event was recorded.
  size_t Count(const std::string& event) const;
  // Forgets what happened (not the configuration).
  void ClearRecords();

  void* OpenLibrary(const char* fileName) override;
  void* FindRoutine(void* library, const char* name) override;
  void CloseLibrary(void* library) override;
  LibrarySearch DescribeLibrarySearch() override;
  bool OpenDriverDevice() override;
  DriverDeviceReport DescribeDriverDevice() override;
  OsError OpenServiceManager() override;
  OsError OpenDriverService() override;
  OsError StartDriverService() override;
  bool CopyDriverFile() override;
  OsError CreateDriverService() override;
  SystemVersion QuerySystemVersion() override;
  void ShowMessage(const char* text, const char* caption, int32_t icon) override;
  bool EnablePort(uint16_t port) override;
  uint8_t InPort(uint16_t port) override;
  void OutPort(uint16_t port, uint8_t value) override;

 private:
  // Handles are the addresses of these name records.
  std::map<std::string, std::string> handles_;
};

// Installs a fresh FakeOs and the library's load values for the lifetime of the scope,
// and restores the Linux services (with nothing loaded) afterwards.
class ScopedFakeOs {
 public:
  ScopedFakeOs();
  ~ScopedFakeOs();
  ScopedFakeOs(const ScopedFakeOs&) = delete;
  ScopedFakeOs& operator=(const ScopedFakeOs&) = delete;
  FakeOs& operator*() { return os_; }
  FakeOs* operator->() { return &os_; }
  const FakeOs* operator->() const { return &os_; }

 private:
  FakeOs os_;
};

}  // namespace tarvix::testing
