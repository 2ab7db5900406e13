// Port back-ends and the port driver's installation, against the fake OS services.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeOs.h"
#include "messages.h"
#include "tarvix.h"
#include "tarvix_internal.h"

namespace {

using tarvix::g_backend;
using tarvix::g_bus;
using tarvix::OsError;
using tarvix::testing::FakeOs;
using tarvix::testing::RecordedMessage;
using tarvix::testing::ScopedFakeOs;

// State() recognises the port driver and USB back-ends by comparing slot addresses with this
// function and the three below. They must stay separate functions whose signatures match the
// slots, since the comparisons are direct.
uint8_t DriverRead(uint16_t) {
  return 0x5A;
}
void DriverWrite(uint16_t, uint8_t) {}
// Returns 1 where UsbWrite returns 2, so a call through an out-field shows which of the two
// routines it reached.
int32_t UsbRead(int32_t, uint8_t*, int32_t, int32_t) {
  return 1;
}
int32_t UsbWrite(int32_t, uint8_t*, int32_t, int32_t) {
  return 2;
}

// The clock counts the USB library's optional routine was given, in order.
std::vector<uint16_t> g_clockCounts;
// A plain function cannot capture the fixture, so the counts go to a global vector. A test that
// reads it has to clear it first.
void UsbClock(uint16_t count) {
  g_clockCounts.push_back(count);
}

// Turns a routine into the untyped pointer that the fake's library table holds, much as a dynamic
// loader hands out symbols. F is deduced as the function type itself, so one template serves the
// different signatures.
template <typename F>
void* Address(F* f) {
  return reinterpret_cast<void*>(f);
}

namespace messages = tarvix::messages;

// StateTable builds its expected missing-library boxes from these two records. Their .so names
// have to equal the keys under which the fixture registers the libraries.
constexpr messages::LibraryNames kUsbNames{true, "EasyUSB.dll", "libEasyUSB.so"};
constexpr messages::LibraryNames kDriverNames{false, "DLPortIO.dll", "libDLPortIO.so"};

// Fills in the error icon, so a comparison with a recorded message checks text, caption and icon
// together.
RecordedMessage Error(const std::string& text, const std::string& caption) {
  return {text, caption, TARVIX_ICON_ERROR};
}

// The box a message of the library's text table makes. The flows below check which
// message appears and how often; LinuxMessageTexts pins the texts themselves.
RecordedMessage Error(const messages::Box& box) {
  return {box.text, box.caption, TARVIX_ICON_ERROR};
}

// The coherent combinations of back-end slots that State() accepts. Unconfigured and UsbFailed
// both have empty slots and differ only in whether the USB flag is up.
enum class Backend { Unconfigured, InProcess, PortDriver, Usb, UsbFailed };

// Each test gets a new fixture object and with it a newly built fake OS. The outcome of a
// configuration is read from the globals g_backend and g_bus, and what the user and the system saw
// is read from the fake's records.
class BackendTest : public ::testing::Test {
 protected:
  ScopedFakeOs fake;

  void AddPortDriverLibrary() {
    // Assigns the whole export table rather than adding to it, so a routine erased by an earlier
    // loop step is back after this call.
    fake->libraries["libDLPortIO.so"] = {{"DlPortReadPortUchar", Address(DriverRead)},
                                         {"DlPortWritePortUchar", Address(DriverWrite)}};
  }
  void AddUsbLibrary() {
    // Replaces the library's whole table too. Optional exports such as a clock or message routine
    // are gone afterwards and have to be added after this call.
    fake->libraries["libEasyUSB.so"] = {{"ReadData", Address(UsbRead)},
                                        {"WriteData", Address(UsbWrite)}};
  }
  // Sets the three conditions together: the service is there, it runs and its device opens. With
  // this a port driver configuration needs no installation or start.
  void DriverRunning() { fake->deviceOpens = fake->serviceRunning = fake->serviceExists = true; }

  // Configures with the flags; the record's out-fields start as garbage so that writing
  // them back is visible.
  int32_t Configure(uint16_t flags, IicParameters* out = nullptr) {
    IicParameters p{};
    p.BasePortAddress = 0x378;
    p.ClockDelay = 0;
    p.ProgDelay = 0;
    p.Flags = flags;
    // DriverWrite is neither null nor one of the USB routines, so a field that the library left
    // untouched would fail the two comparisons after the call. It serves as a pointer value here
    // and is not called through these fields.
    p.UsbReadData = reinterpret_cast<TarvixUsbRoutine>(Address(DriverWrite));
    p.UsbWriteData = reinterpret_cast<TarvixUsbRoutine>(Address(DriverWrite));
    const int32_t r = IICParameterConfig(&p);
    // Holds for failing configurations as well: when the USB library cannot be used, both the slot
    // and the out-field are expected to be null.
    EXPECT_EQ(p.UsbReadData, g_backend.UsbReadData) << "out-field written back";
    EXPECT_EQ(p.UsbWriteData, g_backend.UsbWriteData) << "out-field written back";
    if (out != nullptr) *out = p;
    return r;
  }

  // Classifies g_backend by its slots as a group, so that a half-finished switch, such as USB
  // routines beside port routines, is not taken for a valid back-end.
  static Backend State() {
    const auto& b = g_backend;
    // InProcess stands for both a chosen in-process back-end and a fallback to it. Tests that care
    // about the difference also look at InProcessIsFallback.
    if (b.PortRead == tarvix::InProcessRead && b.PortWrite == tarvix::InProcessWrite &&
        b.DriverLibrary == nullptr && b.UsbReadData == nullptr && b.UsbWriteData == nullptr) {
      return Backend::InProcess;
    }
    if (b.PortRead == DriverRead && b.PortWrite == DriverWrite && b.DriverLibrary != nullptr &&
        b.UsbReadData == nullptr) {
      return Backend::PortDriver;
    }
    if (b.UsbReadData == UsbRead && b.UsbWriteData == UsbWrite && b.DriverLibrary != nullptr &&
        b.PortRead == nullptr && b.PortWrite == nullptr) {
      return Backend::Usb;
    }
    if (b.PortRead == nullptr && b.PortWrite == nullptr && b.UsbReadData == nullptr &&
        b.UsbWriteData == nullptr && b.DriverLibrary == nullptr) {
      // With the slots empty, the flag is what remains of the last configuration. It stays up
      // after a USB back-end is released, so UsbFailed is also the expected state after a
      // successful USB session ends.
      return b.FlagUsbAdapter ? Backend::UsbFailed : Backend::Unconfigured;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned.
    ADD_FAILURE() << "inconsistent back-end slots";
    return Backend::Unconfigured;
  }

  // The driver-service steps seen, without library and message events.
  std::vector<std::string> DriverSteps() const {
    std::vector<std::string> steps;
    for (const std::string& e : fake->events) {
      // rfind with position 0 can match only at the start of the string, which makes it a prefix
      // test. "Library" is searched for anywhere because it stands inside OpenLibrary and
      // CloseLibrary.
      if (e.rfind("ShowMessage", 0) == 0 || e.find("Library") != std::string::npos ||
          e.rfind("FindRoutine", 0) == 0) {
        continue;
      }
      steps.push_back(e);
    }
    return steps;
  }
};

TEST_F(BackendTest, LoadValuesFollowTheSystemCode) {
  struct Case {
    tarvix::SystemPlatform platform;
    uint32_t major, minor;
    bool portDriver;
  };
  // The port driver flag is expected for codes 7, 6 and 4 and not for 3, 0 and -1. Platform and
  // version count together: NT 4.0 gets the flag while 9x 4.0 does not.
  const Case cases[] = {
      {tarvix::SystemPlatform::Linux, 6, 1, true},        // code 7
      {tarvix::SystemPlatform::WindowsNt, 5, 1, true},    // code 6
      {tarvix::SystemPlatform::WindowsNt, 4, 0, true},    // code 4
      {tarvix::SystemPlatform::Windows9x, 4, 90, false},  // code 3
      {tarvix::SystemPlatform::Windows9x, 4, 0, false},   // code 0
      {tarvix::SystemPlatform::WindowsNt, 6, 0, false},   // code -1
  };
  for (const Case& c : cases) {
    fake->version.platform = c.platform;
    fake->version.major = c.major;
    fake->version.minor = c.minor;
    // These two values differ from the expected 1000 and true, and they are set again for each
    // case. The checks below therefore pass only if LoadValues writes the fields itself every
    // time.
    g_bus.ClockCount = 5;
    g_backend.FlagSmartHW = false;
    tarvix::LoadValues();
    EXPECT_EQ(g_backend.FlagPortDriver, c.portDriver) << c.major << "." << c.minor;
    EXPECT_FALSE(g_backend.FlagUsbAdapter);
    EXPECT_FALSE(g_backend.FlagDirectAccess);
    EXPECT_TRUE(g_backend.FlagSmartHW);
    EXPECT_EQ(State(), Backend::Unconfigured);
    EXPECT_EQ(g_bus.BasePortAddress, 0x378);
    EXPECT_EQ(g_bus.ClockCount, 1000);
    EXPECT_EQ(g_bus.ProgCount, 1000);
    EXPECT_EQ(g_bus.DataShadow, 0xFF);
    EXPECT_EQ(g_bus.ControlShadow, 0x0F);
  }
  EXPECT_TRUE(fake->accesses.empty()) << "nothing is written to the port at load";
}

TEST_F(BackendTest, StoresBusSettingsUnchangedAndOnlyFourFlagBits) {
  // Calls the library directly instead of through Configure(), which fixes the base address at
  // 0x378 and both delays at 0 and so could not show that other settings are stored.
  IicParameters p{};
  p.BasePortAddress = 0x278;
  p.ClockDelay = 300;  // a setting, stored as a count without conversion
  p.ProgDelay = 7;
  // The four flags live in the low four bits, which are clear in 0xFFF0. The twelve set bits above
  // them must not raise a flag, and with neither USB nor port driver asked for, the in-process
  // back-end is the result.
  p.Flags = 0xFFF0;  // no known bit
  EXPECT_EQ(IICParameterConfig(&p), 0);
  EXPECT_EQ(g_bus.BasePortAddress, 0x278);
  EXPECT_EQ(g_bus.ClockCount, 300);
  EXPECT_EQ(g_bus.ProgCount, 7);
  EXPECT_FALSE(g_backend.FlagUsbAdapter || g_backend.FlagDirectAccess || g_backend.FlagSmartHW ||
               g_backend.FlagPortDriver);
  EXPECT_EQ(State(), Backend::InProcess);
}

// Each row: the flags, what is installed, and the state, result and messages that follow.
TEST_F(BackendTest, StateTable) {
  struct Case {
    const char* name;
    uint16_t flags;
    bool driverRuns;
    bool portDriverLibrary;
    bool usbLibrary;
    Backend state;
    int32_t result;
    bool driverStep;  // the device was tried
    std::vector<RecordedMessage> messages;
  };
  // The flag bits are 0x01 USB, 0x02 direct access, 0x04 smart wiring and 0x08 port driver. So
  // 0x0A is driver plus direct access, where direct access wins and the device is not tried, and
  // 0x0D is driver, wiring and USB, where USB wins. A missing driver library falls back to
  // in-process with result 0, but a missing USB library has no fallback and gives -1.
  const std::vector<Case> cases = {
      {"smart wiring, no driver flag", 0x04, true, true, true, Backend::InProcess, 0, false, {}},
      {"driver flag with direct access", 0x0A, true, true, true, Backend::InProcess, 0, false, {}},
      {"driver running", 0x0C, true, true, false, Backend::PortDriver, 0, true, {}},
      {"driver running, library missing",
       0x0C,
       true,
       false,
       false,
       Backend::InProcess,
       0,
       true,
       {Error(messages::LibraryNotLoaded(kDriverNames, {}))}},
      {"USB", 0x01, false, false, true, Backend::Usb, 0, false, {}},
      {"USB ignores the port driver", 0x0D, false, true, true, Backend::Usb, 0, false, {}},
      {"USB library missing",
       0x01,
       true,
       true,
       false,
       Backend::UsbFailed,
       -1,
       false,
       {Error(messages::LibraryNotLoaded(kUsbNames, {}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the libraries of the previous row would still be installed, and the rows that
    // expect a missing library would find one.
    fake->libraries.clear();
    if (c.portDriverLibrary) AddPortDriverLibrary();
    if (c.usbLibrary) AddUsbLibrary();
    fake->deviceOpens = fake->serviceRunning = fake->serviceExists = c.driverRuns;
    // The previous row ended with a release, which leaves events of its own. Clearing after the
    // set-up makes the counts and messages belong to this row alone.
    fake->ClearRecords();
    EXPECT_EQ(Configure(c.flags), c.result);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(fake->Count("OpenDriverDevice") > 0, c.driverStep);
    EXPECT_EQ(fake->messages, c.messages);
    // The bool compares as 0 or 1, so this says that one library is held by the port driver and
    // USB back-ends and none is held otherwise, including after a failed load.
    EXPECT_EQ(fake->openLibraries, c.state == Backend::PortDriver || c.state == Backend::Usb);
    ReleasePortDriver();
    // Release empties the slots but leaves the flags. For 0x0D the lowest bit is set and UsbFailed
    // follows; for 0x0C it is clear and Unconfigured follows.
    EXPECT_EQ(State(), c.flags & 1 ? Backend::UsbFailed : Backend::Unconfigured);
    EXPECT_EQ(fake->openLibraries, 0);
  }
}

// The library itself loads here and fails on one of its two routines. It must then be closed
// again, no routine from it may stay in a slot, and the box has to name the routine that was not
// found.
TEST_F(BackendTest, MissingRoutinesUnloadTheLibrary) {
  struct Case {
    const char* name;
    uint16_t flags;
    const char* file;
    const char* missing;
    std::string text;
    Backend state;
    int32_t result;
  };
  // The outcome depends on the path: an incomplete USB library ends in -1 with no back-end, while
  // an incomplete driver library still gives 0 because the in-process routines take over.
  const std::vector<Case> cases = {
      {"USB without WriteData", 0x01, "libEasyUSB.so", "WriteData",
       "Write function \"WriteData\" not found!", Backend::UsbFailed, -1},
      {"USB without ReadData", 0x01, "libEasyUSB.so", "ReadData",
       "Read function \"ReadData\" not found!", Backend::UsbFailed, -1},
      {"driver library without its write routine", 0x0C, "libDLPortIO.so", "DlPortWritePortUchar",
       "Write function \"DlPortWritePortUchar\" not found!", Backend::InProcess, 0},
      {"driver library without its read routine", 0x0C, "libDLPortIO.so", "DlPortReadPortUchar",
       "Read function \"DlPortReadPortUchar\" not found!", Backend::InProcess, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are rebuilt for each case, so the erase below removes one routine and the one
    // taken out in the previous case is present again.
    AddPortDriverLibrary();
    AddUsbLibrary();
    DriverRunning();
    fake->libraries[c.file].erase(c.missing);
    fake->ClearRecords();
    IicParameters out{};
    EXPECT_EQ(Configure(c.flags, &out), c.result);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(out.UsbReadData, nullptr);
    EXPECT_EQ(out.UsbWriteData, nullptr);
    EXPECT_EQ(fake->messages, std::vector<RecordedMessage>{Error(c.text, "Function Name Error!")});
    // One close for one load, and nothing left open. A library whose second routine is absent must
    // not stay loaded because its first was found.
    EXPECT_EQ(fake->Count(std::string("CloseLibrary ") + c.file), 1u);
    EXPECT_EQ(fake->openLibraries, 0);
  }
}

TEST_F(BackendTest, UsbRecordOutFields) {
  AddUsbLibrary();
  IicParameters out{};
  // 0x05 is USB plus smart wiring. ASSERT is needed because the out-fields are called further
  // down, and after a failed configuration they would be null.
  ASSERT_EQ(Configure(0x05, &out), 0);
  EXPECT_EQ(out.UsbReadData, UsbRead);
  EXPECT_EQ(out.UsbWriteData, UsbWrite);
  // The program calls them itself; the library hands over the very routines.
  uint8_t packet[64] = {};
  EXPECT_EQ(out.UsbReadData(2, packet, 64, -1), 1);
  EXPECT_EQ(out.UsbWriteData(3, packet, 64, -1), 2);
  // A parallel configuration afterwards empties both out-fields.
  ASSERT_EQ(Configure(0x06, &out), 0);
  EXPECT_EQ(out.UsbReadData, nullptr);
  EXPECT_EQ(out.UsbWriteData, nullptr);
}

TEST_F(BackendTest, AUsbLibraryWithAClockRoutineFollowsTheClockCount) {
  // The record's count as it stands at the configuration, then every SetISPClockDelay
  // while the library is loaded; none after it was released.
  fake->libraries["libEasyUSB.so"] = {{"ReadData", Address(UsbRead)},
                                      {"WriteData", Address(UsbWrite)},
                                      {"SetIicClockCount", Address(UsbClock)}};
  g_clockCounts.clear();
  IicParameters p{};
  // The configuration passes the record's value on as a count, so 150 arrives as 150.
  // SetISPClockDelay converts first: the same 150 becomes 600, and 300 becomes 0. That gives the
  // list 150, 600, 0 checked below.
  p.ClockDelay = 150;
  p.Flags = TARVIX_FLAG_USB_ADAPTER;
  ASSERT_EQ(IICParameterConfig(&p), 0);
  EXPECT_EQ(SetISPClockDelay(150), 600);
  EXPECT_EQ(SetISPClockDelay(300), 0);
  ReleasePortDriver();
  // The library was released just before, so this change must not reach UsbClock. A call through a
  // kept pointer would add a fourth entry to the list.
  SetISPClockDelay(100);
  EXPECT_EQ(g_clockCounts, (std::vector<uint16_t>{150, 600, 0}));

  // A library without it (a vendor's, the simulated one) works as before; the parallel
  // path never looks for it.
  AddUsbLibrary();
  AddPortDriverLibrary();
  DriverRunning();
  g_clockCounts.clear();
  ASSERT_EQ(Configure(TARVIX_FLAG_USB_ADAPTER), 0);
  EXPECT_EQ(State(), Backend::Usb);
  SetISPClockDelay(200);
  // Drops the lookups made by the USB configuration above, so the loop sees the events of the
  // parallel configuration only.
  fake->events.clear();
  ASSERT_EQ(Configure(0x0C), 0);
  for (const std::string& e : fake->events)
    EXPECT_EQ(e.find("SetIicClockCount"), std::string::npos);
  EXPECT_TRUE(g_clockCounts.empty());
}

// Reconfiguring has to let go of the old library before it opens the next one, even when both are
// the same file. Otherwise handles would pile up or routines of an unloaded library could stay in
// the slots.
TEST_F(BackendTest, TwoConfigurationsInARowHoldOneLibraryAtATime) {
  AddUsbLibrary();
  AddPortDriverLibrary();
  DriverRunning();
  ASSERT_EQ(Configure(0x01), 0);
  ASSERT_EQ(Configure(0x01), 0);
  ASSERT_EQ(Configure(0x0C), 0);
  // The lambda is called on the spot, which lets the filtered list be const.
  const std::vector<std::string> libraryEvents = [&] {
    std::vector<std::string> v;
    for (const std::string& e : fake->events) {
      if (e.find("Library") != std::string::npos) v.push_back(e);
    }
    return v;
  }();
  EXPECT_EQ(libraryEvents, (std::vector<std::string>{
                               "OpenLibrary libEasyUSB.so",
                               "CloseLibrary libEasyUSB.so",
                               "OpenLibrary libEasyUSB.so",
                               "CloseLibrary libEasyUSB.so",
                               "OpenLibrary libDLPortIO.so",
                           }));
  // Three opens and two closes leave one library held, the port driver's.
  EXPECT_EQ(fake->openLibraries, 1);
  EXPECT_EQ(State(), Backend::PortDriver);
}

TEST_F(BackendTest, ReleaseUnloadsOnceAndKeepsTheBusState) {
  AddUsbLibrary();
  ASSERT_EQ(Configure(0x01), 0);
  // Written by hand to a value that release has no reason to produce, so a reset of the bus state
  // would show.
  g_bus.DataShadow = 0x12;
  SetISPClockDelay(250);
  ReleasePortDriver();
  // The second call finds nothing loaded and must do nothing; closing the same handle twice would
  // raise the count below to 2.
  ReleasePortDriver();
  EXPECT_EQ(fake->Count("CloseLibrary libEasyUSB.so"), 1u);
  EXPECT_EQ(State(), Backend::UsbFailed);  // no routines, USB flag still up
  EXPECT_EQ(g_bus.DataShadow, 0x12);
  // The delay of 250 was converted to a count of 100, and that count outlives the release.
  EXPECT_EQ(g_bus.ClockCount, 100);
}

TEST_F(BackendTest, NullRecordIsRefusedAndChangesNothing) {
  AddUsbLibrary();
  ASSERT_EQ(Configure(0x01), 0);
  // Clears the events of the successful configuration. An empty list afterwards proves that the
  // null record is refused before the loaded library is touched, and the USB back-end goes on
  // working.
  fake->ClearRecords();
  EXPECT_EQ(IICParameterConfig(nullptr), -1);
  EXPECT_TRUE(fake->events.empty());
  EXPECT_EQ(State(), Backend::Usb);
}

TEST_F(BackendTest, AbsentServiceIsInstalledStartedAndUsed) {
  AddPortDriverLibrary();
  ASSERT_EQ(Configure(0x0C), 0);
  // The device is tried first, and the service is looked at only when that fails. The second
  // OpenServiceManager comes between the copy and the creation, as part of the installation. After
  // creation the service is opened anew, started, and the device is tried again.
  EXPECT_EQ(DriverSteps(), (std::vector<std::string>{
                               "OpenDriverDevice",
                               "OpenServiceManager",
                               "OpenDriverService",  // none yet: install
                               "CopyDriverFile",
                               "OpenServiceManager",
                               "CreateDriverService",
                               "OpenDriverService",
                               "StartDriverService",
                               "OpenDriverDevice",
                           }));
  EXPECT_TRUE(fake->messages.empty());
  EXPECT_EQ(State(), Backend::PortDriver);
}

TEST_F(BackendTest, StoppedServiceIsStarted) {
  AddPortDriverLibrary();
  fake->serviceExists = true;
  ASSERT_EQ(Configure(0x0C), 0);
  // The service is there but stopped, so one start is enough and the installation steps are
  // skipped.
  EXPECT_EQ(fake->Count("StartDriverService"), 1u);
  EXPECT_EQ(fake->Count("CreateDriverService"), 0u);
  EXPECT_TRUE(fake->messages.empty());
  EXPECT_EQ(State(), Backend::PortDriver);
}

TEST_F(BackendTest, WithoutRightsTheManagerMessageShowsOnceThenInProcess) {
  AddPortDriverLibrary();
  fake->managerError = OsError::AccessDenied;
  ASSERT_EQ(Configure(0x0C), 0);
  // Both start attempts meet the same cause; its box is shown once.
  EXPECT_EQ(fake->Count("OpenServiceManager"), 2u);
  EXPECT_EQ(fake->messages,
            std::vector<RecordedMessage>{Error(messages::ManagerDenied(fake->deviceReport))});
  // The service can be reached only through an opened manager, so a refusal there ends the attempt
  // before any service step. The driver's library is not loaded either, since it is of no use
  // without the driver.
  EXPECT_EQ(fake->Count("OpenDriverService"), 0u);
  EXPECT_EQ(fake->Count("OpenLibrary libDLPortIO.so"), 0u);
  EXPECT_EQ(State(), Backend::InProcess);
  // The slots look the same as for a chosen in-process back-end, so this flag is what records that
  // the port driver was asked for and could not be used.
  EXPECT_TRUE(g_backend.InProcessIsFallback);
}

// The selection makes two start attempts, and each tries five times to open the service and
// install it when absent: 2 x 5 = 10 opens, copies and creations. A failed copy does not stop the
// creation from being tried. Thirty steps still lead to three boxes, one for each distinct cause.
TEST_F(BackendTest, FailingCreationMakesFiveInstallAttemptsPerStartAttemptEachCauseShownOnce) {
  AddPortDriverLibrary();
  fake->createFailure = OsError::Other;
  fake->copySucceeds = false;
  ASSERT_EQ(Configure(0x0C), 0);
  EXPECT_EQ(fake->messages, (std::vector<RecordedMessage>{Error(messages::CopyFailed()),
                                                          Error(messages::CreateFailed()),
                                                          Error(messages::StartFailed())}));
  EXPECT_EQ(fake->Count("OpenDriverService"), 10u);
  EXPECT_EQ(fake->Count("CopyDriverFile"), 10u);
  EXPECT_EQ(fake->Count("CreateDriverService"), 10u);
  EXPECT_EQ(fake->Count("StartDriverService"), 0u) << "no service to start";
  EXPECT_EQ(State(), Backend::InProcess);
}

TEST_F(BackendTest, ExistingServiceReportedByCreate) {
  // The service cannot be opened as missing, yet creating it finds it there.
  fake->createFailure = OsError::ServiceExists;
  // Called directly there is a single start attempt, so the cause occurs five times and not ten.
  // The closing start failure makes six boxes, since no selection is under way to suppress
  // repeats.
  EXPECT_EQ(tarvix::StartPortDriver(), -1);
  // Outside a back-end selection every box shows, as often as its cause occurs.
  std::vector<RecordedMessage> expected(5, Error(messages::ServiceExists()));
  expected.push_back(Error(messages::StartFailed()));
  EXPECT_EQ(fake->messages, expected);
}

TEST_F(BackendTest, StartPortDriverResultsAndMessages) {
  struct Case {
    const char* name;
    OsError manager;
    OsError serviceOpen;
    std::optional<OsError> start;
    int32_t result;
    std::vector<RecordedMessage> messages;
  };
  // A copy of the fake's report, because the expected denied and already-running boxes are built
  // from the same device details the library is given.
  const tarvix::DriverDeviceReport device = fake->deviceReport;
  // Result 1 is reserved for errors of the manager or the service that have no case of their own.
  // Denied access, an invalid name and a failed start give -1, as does a driver that is already
  // running.
  const std::vector<Case> cases = {
      {"started", OsError::None, OsError::None, std::nullopt, 0, {}},
      {"manager denied",
       OsError::AccessDenied,
       OsError::None,
       std::nullopt,
       -1,
       {Error(messages::ManagerDenied(device))}},
      {"manager failed otherwise",
       OsError::Other,
       OsError::None,
       std::nullopt,
       1,
       {Error(messages::ManagerFailed())}},
      {"service denied",
       OsError::None,
       OsError::AccessDenied,
       std::nullopt,
       -1,
       {Error(messages::ServiceDenied(device))}},
      {"invalid name",
       OsError::None,
       OsError::InvalidName,
       std::nullopt,
       -1,
       {Error(messages::ServiceNameInvalid())}},
      {"other service error",
       OsError::None,
       OsError::Other,
       std::nullopt,
       1,
       {Error(messages::ServiceFailed())}},
      {"already running",
       OsError::None,
       OsError::None,
       OsError::AlreadyRunning,
       -1,
       {Error(messages::AlreadyRunning(device))}},
      {"start fails",
       OsError::None,
       OsError::None,
       OsError::Other,
       -1,
       {Error(messages::StartFailed())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->ClearRecords();
    // The "started" case leaves the service running, which would change the outcome of the cases
    // after it.
    fake->serviceRunning = false;
    fake->managerError = c.manager;
    // One scripted answer is enough, as none of these outcomes is an absent service: the library
    // does not retry or install, and the service is opened at most once.
    fake->serviceOpenScript = {c.serviceOpen};
    fake->startFailure = c.start;
    EXPECT_EQ(tarvix::StartPortDriver(), c.result);
    EXPECT_EQ(fake->messages, c.messages);
    EXPECT_EQ(fake->Count("OpenDriverService"), c.manager == OsError::None ? 1u : 0u)
        << "the service is opened only through an open manager";
  }
}

TEST_F(BackendTest, ServiceFoundOnALaterAttempt) {
  // The script answers the first two opens, and serviceExists decides the third. Each of the two
  // misses triggers an installation, whose creation meets the existing service, so there are 3
  // opens, 2 creations and 2 boxes, and the start still succeeds with 0.
  fake->serviceOpenScript = {OsError::NoSuchService, OsError::NoSuchService};
  fake->serviceExists = true;
  EXPECT_EQ(tarvix::StartPortDriver(), 0);
  EXPECT_EQ(fake->Count("OpenDriverService"), 3u);
  EXPECT_EQ(fake->Count("CreateDriverService"), 2u);
  // The installs found the service there already: each says so.
  EXPECT_EQ(fake->messages, (std::vector<RecordedMessage>{
                                Error(messages::ServiceExists()),
                                Error(messages::ServiceExists()),
                            }));
}

TEST_F(BackendTest, StartFailureShownOnceThenInProcess) {
  AddPortDriverLibrary();
  fake->serviceExists = true;
  fake->startFailure = OsError::Other;
  ASSERT_EQ(Configure(0x0C), 0);
  EXPECT_EQ(fake->Count("StartDriverService"), 2u) << "both start attempts ran";
  // Two failed starts share one box because repeats of a cause are held back within a selection.
  EXPECT_EQ(fake->messages, std::vector<RecordedMessage>{Error(messages::StartFailed())});
  EXPECT_EQ(fake->Count("OpenDriverDevice"), 2u);
  EXPECT_EQ(State(), Backend::InProcess);
}

TEST_F(BackendTest, DriverThatStartsWithoutItsDeviceFallsBack) {
  AddPortDriverLibrary();
  fake->serviceExists = true;
  // The start itself succeeds and shows no box, so the fallback here comes from a device that does
  // not open rather than from a failed start.
  fake->startOpensDevice = false;
  ASSERT_EQ(Configure(0x0C), 0);
  // OpenPortDriver starts it but the device stays shut; the second start finds it running.
  EXPECT_EQ(fake->messages,
            std::vector<RecordedMessage>{Error(messages::AlreadyRunning(fake->deviceReport))});
  EXPECT_EQ(State(), Backend::InProcess);
  EXPECT_TRUE(g_backend.InProcessIsFallback);
}

// The two configurations go through several causes: a failed copy, creation and start on the
// driver path, then a USB library that was not installed in the fake. Their results are ignored
// because only the icons matter here.
TEST_F(BackendTest, EveryMessageIsAnErrorBox) {
  fake->managerError = OsError::None;
  fake->createFailure = OsError::Other;
  fake->copySucceeds = false;
  Configure(0x0C);
  Configure(0x01);
  // Without this check the loop would pass on an empty list and prove nothing.
  ASSERT_FALSE(fake->messages.empty());
  for (const RecordedMessage& m : fake->messages) EXPECT_EQ(m.icon, TARVIX_ICON_ERROR) << m.text;
}

#ifndef _WIN32

// The Linux texts, exactly: each case is a configuration that meets one cause, and the
// user sees that cause's box once, naming the file, the folders, the device, the group
// and the command that fixes it.
TEST_F(BackendTest, LinuxMessageTexts) {
  const std::string own = "/usr/lib/x86_64-linux-gnu/burnix";
  // The order matters: the message lists the folders in the order of this vector, and the text in
  // "searched" below repeats that order, with the vendor folder first.
  const std::vector<std::string> systemFolders = {
      own + "/vendor", own,       "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
      "/lib",          "/usr/lib"};
  const std::string searched =
      "/usr/lib/x86_64-linux-gnu/burnix/vendor, /usr/lib/x86_64-linux-gnu/burnix, "
      "/lib/x86_64-linux-gnu, /usr/lib/x86_64-linux-gnu, /lib, /usr/lib and the folders listed "
      "in /etc/ld.so.cache.";
  // Starts from the fake's report for a module that is not loaded and changes three fields. The
  // device path and the user name seen in the texts come from that base report. The error values
  // are Linux errno numbers: 2 is ENOENT, 13 is EACCES and 5 is EIO, which reads "Input/output
  // error".
  auto device = [](tarvix::DeviceFault fault, const std::string& group, int error) {
    tarvix::DriverDeviceReport r = FakeOs::MissingModule();
    r.fault = fault;
    r.group = group;
    r.error = error;
    return r;
  };
  struct Case {
    const char* name;
    uint16_t flags;
    bool asRoot;        // the service manager opens; else access is denied
    bool usbLibrary;    // libEasyUSB.so loads
    bool driverLoaded;  // libDLPortIO.so loads
    tarvix::LibrarySearch search;
    tarvix::DriverDeviceReport device;
    std::string caption;
    std::string text;
  };
  // In the search records the first field says whether LD_LIBRARY_PATH is set, and an unset one
  // prints as "(not set)". The later flag says whether a file was found. When it is false the
  // loader's own words are left out of the box, as in the first case; when it is true the box says
  // "cannot be loaded" and quotes them.
  const std::vector<Case> cases = {
      {"USB library missing",
       0x01,
       false,
       false,
       true,
       {false, "", systemFolders, own, false, "libEasyUSB.so: cannot open shared object file"},
       {},
       "Library Error!",
       "Library libEasyUSB.so not found!\r\n"
       "Searched: LD_LIBRARY_PATH (not set), " +
           searched +
           "\r\n"
           "Put the USB adapter's libEasyUSB.so into /usr/lib/x86_64-linux-gnu/burnix/vendor or "
           "into a folder named in LD_LIBRARY_PATH."},
      {"USB library missing, LD_LIBRARY_PATH set",
       0x01,
       false,
       false,
       true,
       {true, "/opt/vendor/lib:/opt/other", systemFolders, own, false, ""},
       {},
       "Library Error!",
       "Library libEasyUSB.so not found!\r\n"
       "Searched: LD_LIBRARY_PATH (/opt/vendor/lib:/opt/other), " +
           searched +
           "\r\n"
           "Put the USB adapter's libEasyUSB.so into /usr/lib/x86_64-linux-gnu/burnix/vendor or "
           "into a folder named in LD_LIBRARY_PATH."},
      {"USB library found but not loadable",
       0x01,
       false,
       false,
       true,
       {false, "", systemFolders, own, true, "/opt/v/libEasyUSB.so: wrong ELF class: ELFCLASS32"},
       {},
       "Library Error!",
       "Library libEasyUSB.so cannot be loaded!\r\n"
       "The loader says: /opt/v/libEasyUSB.so: wrong ELF class: ELFCLASS32\r\n"
       "Searched: LD_LIBRARY_PATH (not set), " +
           searched +
           "\r\n"
           "Put the USB adapter's libEasyUSB.so into /usr/lib/x86_64-linux-gnu/burnix/vendor or "
           "into a folder named in LD_LIBRARY_PATH."},
      {"port driver library missing",
       0x0C,
       false,
       true,
       false,
       {false, "", systemFolders, own, false, ""},
       {},
       "Library Error!",
       "Library libDLPortIO.so not found!\r\n"
       "Searched: LD_LIBRARY_PATH (not set), " +
           searched +
           "\r\n"
           "libDLPortIO.so comes with Burnix and belongs in /usr/lib/x86_64-linux-gnu/burnix: "
           "install Burnix again."},
      {"module not loaded",
       0x0C,
       false,
       true,
       true,
       {},
       device(tarvix::DeviceFault::ModuleNotLoaded, "", 2),
       "Port Driver Error!",
       "The parallel-port driver ppdev is not loaded, so /dev/parport0 does not exist.\r\n"
       "Load it now and at every start of the system with:\r\n"
       "    sudo burnix-cli install-driver"},
      {"device missing",
       0x0C,
       false,
       true,
       true,
       {},
       device(tarvix::DeviceFault::DeviceMissing, "", 2),
       "Port Driver Error!",
       "The parallel-port driver ppdev is loaded, but there is no /dev/parport0: the system has "
       "found no parallel port.\r\n"
       "Enable the port in the firmware set-up, or load the driver of a port card with:\r\n"
       "    sudo modprobe parport_pc\r\n"
       "Another port is chosen with TARVIX_PORT_DRIVER=/dev/parportN."},
      {"permission denied, group lp",
       0x0C,
       false,
       true,
       true,
       {},
       device(tarvix::DeviceFault::PermissionDenied, "lp", 13),
       "Port Driver Error!",
       "No permission to open /dev/parport0: it belongs to group lp, which alice does not have "
       "in this session.\r\n"
       "Join the group, then log out and in again:\r\n"
       "    sudo usermod -aG lp alice"},
      {"permission denied, root's device",
       0x0C,
       false,
       true,
       true,
       {},
       device(tarvix::DeviceFault::PermissionDenied, "root", 13),
       "Port Driver Error!",
       "No permission to open /dev/parport0: only root may use it.\r\n"
       "Give parallel ports to group lp and join it (then log out and in again):\r\n"
       "    sudo burnix-cli install-driver\r\n"
       "    sudo usermod -aG lp alice"},
      {"other open error",
       0x0C,
       false,
       true,
       true,
       {},
       device(tarvix::DeviceFault::Other, "lp", 5),
       "Port Driver Error!",
       "/dev/parport0 cannot be opened: Input/output error."},
      {"as root, ppdev loaded but no device",
       0x0C,
       true,
       true,
       true,
       {},
       device(tarvix::DeviceFault::DeviceMissing, "", 2),
       "Port Driver Error!",
       "The parallel-port driver ppdev is loaded, but there is no /dev/parport0: the system has "
       "found no parallel port.\r\n"
       "Enable the port in the firmware set-up, or load the driver of a port card with:\r\n"
       "    sudo modprobe parport_pc\r\n"
       "Another port is chosen with TARVIX_PORT_DRIVER=/dev/parportN."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->libraries.clear();
    if (c.usbLibrary) AddUsbLibrary();
    if (c.driverLoaded) AddPortDriverLibrary();
    fake->librarySearch = c.search;
    fake->deviceReport = c.device;
    // True for the USB cases and for the driver whose library is absent. In those the device has
    // to open, so that the library is the one cause left to report.
    const bool libraryCase = c.flags == 0x01 || !c.driverLoaded;
    // The driver runs for the library cases; otherwise its device stays shut, and as root
    // the module starts (it is loaded then) without its device appearing.
    fake->deviceOpens = libraryCase;
    // With the service present no installation is tried, so copy and creation failures cannot add
    // boxes of their own.
    fake->serviceExists = true;
    fake->serviceRunning = false;
    fake->startOpensDevice = false;
    // Without root the manager refuses and its box describes the device fault. As root the first
    // start succeeds without a device, and the second reports a running driver; the box for that
    // describes the device fault too, which is why the texts of the two "no device" cases are the
    // same.
    fake->managerError = c.asRoot ? OsError::None : OsError::AccessDenied;
    fake->ClearRecords();
    Configure(c.flags);
    // Compares the whole list, so a second box for the same configuration fails the case as much
    // as a wrong text does.
    EXPECT_EQ(fake->messages, std::vector<RecordedMessage>{Error(c.text, c.caption)});
  }
}

TEST_F(BackendTest, EachSelectionShowsItsCauseAgain) {
  fake->managerError = OsError::AccessDenied;
  Configure(0x0C);
  Configure(0x0C);
  const RecordedMessage m = Error(messages::ManagerDenied(fake->deviceReport));
  // Repeats are held back within one selection and not across selections: a user who tries again
  // with the same fault is told again.
  EXPECT_EQ(fake->messages, (std::vector<RecordedMessage>{m, m}));
}

#endif

// ---- Link notes: what the program's message log learns of a link that cannot be used ----

struct Note {
  void* context;
  int32_t source;
  std::string text;
  // The defaulted comparison covers all three members. The context is compared by address, so a
  // note must carry the very pointer that was registered.
  bool operator==(const Note&) const = default;
};

// The note routine is a plain function, so what it receives is gathered in a global that SetUp
// empties before each test.
std::vector<Note> g_notes;
FakeOs* g_fakeOs = nullptr;  // where the adapter library's stand-in records its calls
// Holds what the library under test handed to the adapter's export. Tests call it to speak as the
// adapter would, and null means that messages are switched off.
TarvixAdapterMessageRoutine g_adapterRoutine = nullptr;

void RecordNote(void* context, int32_t source, const char* text) {
  // The text is copied into a std::string, so the entry does not depend on how long the caller
  // keeps its buffer.
  g_notes.push_back({context, source, text});
}

// A USB library's optional message export: keeps the routine it is handed.
void SetAdapterMessages(TarvixAdapterMessageRoutine routine) {
  g_adapterRoutine = routine;
  // Writes into the fake's own event list, which puts the switch in order with the library events.
  // That is how a test can see that "off" comes before CloseLibrary.
  g_fakeOs->events.push_back(routine != nullptr ? "adapter messages on" : "adapter messages off");
}

// Adds a registered note routine to the fixture. The registration and the globals above outlive a
// test object, so they are set anew in SetUp, and TearDown removes the registration.
class LinkNoteTest : public BackendTest {
 protected:
  void SetUp() override {
    g_notes.clear();
    g_adapterRoutine = nullptr;
    // Must be in place before a configuration loads a library with the message export, because
    // SetAdapterMessages writes through this pointer.
    g_fakeOs = &*fake;
    SetLinkNoteRoutine(RecordNote, &context);
  }
  // The registered context points into this fixture object. It has to be withdrawn before the
  // object is destroyed, or a later note would carry a dangling pointer.
  void TearDown() override { SetLinkNoteRoutine(nullptr, nullptr); }
  void AddUsbLibraryWithMessages() {
    AddUsbLibrary();
    // Adds one entry to the table that AddUsbLibrary has just replaced, so the order of these two
    // statements matters.
    fake->libraries["libEasyUSB.so"][TARVIX_ADAPTER_MESSAGE_EXPORT] = Address(SetAdapterMessages);
  }

  // Its value is not used; its address is the token that has to come back in every note.
  int context = 0;
};

TEST_F(LinkNoteTest, EveryBoxShownIsANoteOfThePortLibraryOncePerCause) {
  // Both driver start attempts meet the same cause: one box, one note. Then the USB path
  // without its library: a second cause.
  fake->managerError = OsError::AccessDenied;
  Configure(0x0C);
  Configure(0x01);
  // ASSERT stops the test here when a box is absent, because the next check indexes the first two
  // messages.
  ASSERT_EQ(fake->messages.size(), 2u);
  // A note has the same text as its box. The two driver start attempts give one entry, since the
  // note follows the box and a repeated box is held back.
  EXPECT_EQ(g_notes, (std::vector<Note>{
                         {&context, TARVIX_NOTE_PORT_LIBRARY, fake->messages[0].text},
                         {&context, TARVIX_NOTE_PORT_LIBRARY, fake->messages[1].text},
                     }));
  // Ties the second note to the USB library, as the comparison above would accept any text that
  // box and note share.
  EXPECT_EQ(g_notes[1].text.rfind("Library libEasyUSB.so not found!", 0), 0u);
}

TEST_F(LinkNoteTest, AUsbLibraryWithTheMessageExportSpeaksThroughTheNotesWhileLoaded) {
  AddUsbLibraryWithMessages();
  ASSERT_EQ(Configure(0x01), 0);
  EXPECT_EQ(State(), Backend::Usb);
  ASSERT_NE(g_adapterRoutine, nullptr);
  // The test plays the adapter here. The text has to arrive unchanged, marked as coming from the
  // adapter and not from the port library.
  g_adapterRoutine("libEasyUSB: no permission to open /dev/i2c-3");
  g_adapterRoutine(nullptr);  // nothing to say: no note
  EXPECT_EQ(g_notes, (std::vector<Note>{{&context, TARVIX_NOTE_USB_ADAPTER,
                                         "libEasyUSB: no permission to open /dev/i2c-3"}}));
  EXPECT_TRUE(fake->messages.empty()) << "the adapter's messages are no boxes";

  // Released: the library lets go of the routine before it is unloaded, once.
  fake->ClearRecords();
  ReleasePortDriver();
  ReleasePortDriver();
  // This is the complete list of events for both releases. The library must drop the routine while
  // it is still loaded, since its export cannot be called after the unload, and the second release
  // adds nothing.
  EXPECT_EQ(fake->events,
            (std::vector<std::string>{"adapter messages off", "CloseLibrary libEasyUSB.so"}));
  EXPECT_EQ(g_adapterRoutine, nullptr);
}

TEST_F(LinkNoteTest, AUsbLibraryWithoutTheMessageExportIsUsedAsBefore) {
  AddUsbLibrary();
  ASSERT_EQ(Configure(0x01), 0);
  EXPECT_EQ(State(), Backend::Usb);
  // Neighbouring string literals are joined at compile time, so the export's name completes the
  // event text. The count of 1 shows that the library was asked, and the empty answer is accepted
  // without a box or a note.
  EXPECT_EQ(fake->Count("FindRoutine libEasyUSB.so " TARVIX_ADAPTER_MESSAGE_EXPORT), 1u);
  ReleasePortDriver();
  EXPECT_EQ(fake->Count("CloseLibrary libEasyUSB.so"), 1u);
  EXPECT_TRUE(g_notes.empty());
}

TEST_F(LinkNoteTest, TheParallelPortsLibraryIsNotAskedForMessages) {
  AddPortDriverLibrary();
  // The export is really there, so a lookup would succeed. The absence of a lookup is therefore
  // the library's choice for the parallel path and not a failed search.
  fake->libraries["libDLPortIO.so"][TARVIX_ADAPTER_MESSAGE_EXPORT] = Address(SetAdapterMessages);
  DriverRunning();
  ASSERT_EQ(Configure(0x0C), 0);
  EXPECT_EQ(State(), Backend::PortDriver);
  EXPECT_EQ(fake->Count("FindRoutine libDLPortIO.so " TARVIX_ADAPTER_MESSAGE_EXPORT), 0u);
  EXPECT_EQ(g_adapterRoutine, nullptr);
}

TEST_F(LinkNoteTest, WithoutANoteRoutineOnlyTheBoxesShow) {
  AddUsbLibraryWithMessages();
  // A null routine switches notes off even though a context is passed along with it.
  SetLinkNoteRoutine(nullptr, &context);
  ASSERT_EQ(Configure(0x01), 0);
  // The adapter is still handed a routine when no note routine is registered, so its message has
  // to be dropped inside the library rather than passed to a null pointer.
  ASSERT_NE(g_adapterRoutine, nullptr);
  g_adapterRoutine("libEasyUSB: cannot open /dev/i2c-3");
  // Takes the library out of the fake while it is in use. The next configuration lets go of the
  // loaded one and then cannot open it again, which gives the single box counted below and no
  // note.
  fake->libraries.erase("libEasyUSB.so");
  Configure(0x01);
  EXPECT_EQ(fake->messages.size(), 1u);
  EXPECT_TRUE(g_notes.empty());
}

}  // namespace
