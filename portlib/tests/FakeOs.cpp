/*
 * Answers the OS service calls from settable fields, so a test scripts the system's behaviour and
 * then checks what was called. Library, driver-service and message-box calls are logged in events,
 * while port calls are counted and, if enabled, logged in accesses. A successful start or create
 * changes the state that later calls answer from. The scope class installs the fake around a test.
 */
#include "FakeOs.h"

#include <algorithm>

#include "tarvix_internal.h"

namespace tarvix::testing {

SystemVersion FakeOs::LinuxVersion() {
  SystemVersion v;
  v.valid = true;
  v.platform = SystemPlatform::Linux;
  v.major = 6;
  v.minor = 1;
  return v;
}

DriverDeviceReport FakeOs::MissingModule() {
  DriverDeviceReport r;
  r.fault = DeviceFault::ModuleNotLoaded;
  r.device = "/dev/parport0";
  r.user = "alice";
  r.error = 2;  // ENOENT
  return r;
}

size_t FakeOs::Count(const std::string& event) const {
  return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

// openLibraries and the handles stay, since libraries opened earlier are still open.
void FakeOs::ClearRecords() {
  events.clear();
  messages.clear();
  accesses.clear();
  reads = writes = enableCalls = 0;
}

void* FakeOs::OpenLibrary(const char* fileName) {
  events.push_back(std::string("OpenLibrary ") + fileName);
  if (libraries.find(fileName) == libraries.end()) return nullptr;
  // A repeated open finds the existing record and returns the same handle; map nodes do not move,
  // so handles stay valid as others are added.
  auto it = handles_.emplace(fileName, fileName).first;
  ++openLibraries;
  return &it->second;
}

void* FakeOs::FindRoutine(void* library, const char* name) {
  const std::string& file = *static_cast<std::string*>(library);
  events.push_back("FindRoutine " + file + " " + name);
  // Throws if the test has removed the library's entry since it was opened.
  const auto& routines = libraries.at(file);
  auto it = routines.find(name);
  return it == routines.end() ? nullptr : it->second;
}

void FakeOs::CloseLibrary(void* library) {
  events.push_back("CloseLibrary " + *static_cast<std::string*>(library));
  --openLibraries;
}

LibrarySearch FakeOs::DescribeLibrarySearch() {
  return librarySearch;
}

DriverDeviceReport FakeOs::DescribeDriverDevice() {
  return deviceReport;
}

bool FakeOs::OpenDriverDevice() {
  events.push_back("OpenDriverDevice");
  return deviceOpens;
}

OsError FakeOs::OpenServiceManager() {
  events.push_back("OpenServiceManager");
  return managerError;
}

OsError FakeOs::OpenDriverService() {
  events.push_back("OpenDriverService");
  // Scripted results go first, one per open; after them the answer follows serviceExists, which a
  // successful create sets.
  if (!serviceOpenScript.empty()) {
    const OsError e = serviceOpenScript.front();
    serviceOpenScript.pop_front();
    return e;
  }
  return serviceExists ? OsError::None : OsError::NoSuchService;
}

OsError FakeOs::StartDriverService() {
  events.push_back("StartDriverService");
  // A set failure wins even over a running service and leaves the state unchanged.
  if (startFailure) return *startFailure;
  if (serviceRunning) return OsError::AlreadyRunning;
  serviceRunning = true;
  if (startOpensDevice) deviceOpens = true;
  return OsError::None;
}

bool FakeOs::CopyDriverFile() {
  events.push_back("CopyDriverFile");
  return copySucceeds;
}

OsError FakeOs::CreateDriverService() {
  events.push_back("CreateDriverService");
  if (createFailure) return *createFailure;
  if (serviceExists) return OsError::ServiceExists;
  serviceExists = true;
  return OsError::None;
}

SystemVersion FakeOs::QuerySystemVersion() {
  return version;
}

void FakeOs::ShowMessage(const char* text, const char* caption, int32_t icon) {
  events.push_back(std::string("ShowMessage ") + caption);
  messages.push_back({text, caption, icon});
}

bool FakeOs::EnablePort(uint16_t port) {
  ++enableCalls;
  return portsGranted && refusedPorts.count(port) == 0;
}

uint8_t FakeOs::InPort(uint16_t port) {
  ++reads;
  uint8_t value = readValue;
  if (statusPort && port == *statusPort) {
    value = statusValue;
  }
  // A scripted value overrides the status value too, and any port's read uses one up: with
  // readScript {0x10} and statusValue 0x80, two reads of statusPort give 0x10, then 0x80.
  if (!readScript.empty()) {
    value = readScript.front();
    readScript.pop_front();
  }
  if (recordAccesses) accesses.push_back({'R', port, value});
  return value;
}

void FakeOs::OutPort(uint16_t port, uint8_t value) {
  ++writes;
  if (recordAccesses) accesses.push_back({'W', port, value});
}

ScopedFakeOs::ScopedFakeOs() {
  // Installed first, because the load values depend on the system version, which must come from
  // the fake.
  InstallOs(&os_);
  LoadValues();
}

ScopedFakeOs::~ScopedFakeOs() {
  // Must run while the fake is installed: its handles mean nothing to the Linux services, and
  // LoadValues empties the slots without unloading.
  ReleasePortDriver();
  InstallOs(nullptr);
  LoadValues();
}

}  // namespace tarvix::testing
