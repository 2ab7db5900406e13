// The connection check: its device, permission and driver checks on a made-up system
// (the faults a real machine would need root to stage), the names it gives to the
// addresses it finds, and whole checks on the simulated parallel-port and USB adapters,
// healthy and with each fault the simulators can produce. Nothing is written during a
// scan: the bus record holds read probes only.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <string>
#include <vector>

#include "FakeOs.h"
#include "FakeTree.h"
#include "burnix_sim.h"
#include "fake_libusb.h"
#include "isp/LptLink.h"
#include "session/Doctor.h"
#include "session/testing/FakeDoctorSystem.h"
#include "session/testing/SessionFixture.h"

namespace burnix::testing {
namespace {

using Verdict = DoctorCheck::Verdict;

struct Expected {
  QString Label;
  Verdict Result;
  QString InDetail;  // part of the detail
  QString InFix;     // part of the fix (failures)
};

void ExpectChecks(const std::vector<DoctorCheck>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].Label.toStdString());
    EXPECT_EQ(got[i].Label, want[i].Label);
    EXPECT_EQ(got[i].Result, want[i].Result) << got[i].Detail.toStdString();
    EXPECT_TRUE(got[i].Detail.contains(want[i].InDetail)) << got[i].Detail.toStdString();
    EXPECT_TRUE(got[i].Fix.contains(want[i].InFix)) << got[i].Fix.toStdString();
    EXPECT_EQ(got[i].Result == Verdict::Failed, !got[i].Fix.isEmpty());
  }
}

const QString kPort = QStringLiteral("/dev/parport0");

TEST(DoctorChecks, ParallelPortDeviceTable) {
  struct Case {
    const char* Name;
    std::function<void(FakeDoctorSystem&)> Stage;
    std::vector<Expected> Want;
  };
  const std::vector<Case> cases = {
      {"healthy",
       [](FakeDoctorSystem& s) { s.AddDevice(kPort); },
       {{"Port device", Verdict::Ok, kPort, ""},
        {"Permission", Verdict::Ok, "may be read and written", ""},
        {"Driver ppdev", Verdict::Ok, "loaded", ""}}},
      {"ppdev missing",
       [](FakeDoctorSystem& s) { s.modules.clear(); },
       {{"Port device", Verdict::Failed, "ppdev is not loaded", "sudo burnix-cli install-driver"},
        {"Permission", Verdict::Skipped, "no device", ""},
        {"Driver ppdev", Verdict::Failed, "not loaded", "sudo burnix-cli install-driver"}}},
      {"no parallel port",
       [](FakeDoctorSystem&) {},
       {{"Port device", Verdict::Failed, "found no parallel port", "parport_pc"},
        {"Permission", Verdict::Skipped, "no device", ""},
        {"Driver ppdev", Verdict::Ok, "loaded", ""}}},
      {"no permission, not in the group",
       [](FakeDoctorSystem& s) { s.AddDevice(kPort, false, "lp"); },
       {{"Port device", Verdict::Ok, kPort, ""},
        {"Permission", Verdict::Failed, "belongs to group lp", "sudo usermod -aG lp tester"},
        {"Driver ppdev", Verdict::Ok, "loaded", ""}}},
      {"no permission, joined but not logged in again",
       [](FakeDoctorSystem& s) {
         s.AddDevice(kPort, false, "lp");
         s.groupsListed.insert("lp");
       },
       {{"Port device", Verdict::Ok, kPort, ""},
        {"Permission", Verdict::Failed, "which this session does not have", "log out and in again"},
        {"Driver ppdev", Verdict::Ok, "loaded", ""}}},
      {"root only",
       [](FakeDoctorSystem& s) { s.AddDevice(kPort, false, "root"); },
       {{"Port device", Verdict::Ok, kPort, ""},
        {"Permission", Verdict::Failed, "only root", "sudo burnix-cli install-driver"},
        {"Driver ppdev", Verdict::Ok, "loaded", ""}}},
      {"another device, driver built in",
       [](FakeDoctorSystem& s) {
         s.modules.clear();
         s.AddDevice(kPort);
       },
       {{"Port device", Verdict::Ok, kPort, ""},
        {"Permission", Verdict::Ok, "", ""},
        {"Driver ppdev", Verdict::Ok, "not listed in /sys/module", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeDoctorSystem system;
    c.Stage(system);
    ExpectChecks(PortDeviceChecks(system, kPort), c.Want);
  }
}

// Burnix's own USB adapter library: the device its choice names, on the adapter library's
// fake system.
TEST(DoctorChecks, UsbAdapterDeviceTable) {
  struct Case {
    const char* Name;
    std::function<void(i2cadapter::testing::FakeTree&, i2cadapter::FakeOs&, FakeDoctorSystem&)>
        Stage;
    std::vector<Expected> Want;
  };
  const std::vector<Case> cases = {
      {"one bridge",
       [](auto& tree, auto&, FakeDoctorSystem& s) {
         tree.Adapter(3, "CP2112 SMBus Bridge on hidraw0", true);
         s.AddDevice("/dev/i2c-3", true, "i2c");
       },
       {{"Adapter device", Verdict::Ok, "/dev/i2c-3 (\"CP2112", ""},
        {"Permission", Verdict::Ok, "/dev/i2c-3 may be read and written", ""}}},
      {"no adapter at all",
       [](auto&, auto&, FakeDoctorSystem&) {},
       {{"Adapter device", Verdict::Failed, "no I2C adapter", "BURNIX_I2C_DEVICE"},
        {"Permission", Verdict::Skipped, "no device", ""}}},
      {"named device missing",
       [](auto&, auto& os, FakeDoctorSystem&) { os.env["BURNIX_I2C_DEVICE"] = "/dev/i2c-9"; },
       {{"Adapter device", Verdict::Failed, "/dev/i2c-9 does not exist", "BURNIX_I2C_DEVICE"},
        {"Permission", Verdict::Skipped, "no device", ""}}},
      {"no permission",
       [](auto& tree, auto&, FakeDoctorSystem& s) {
         tree.Adapter(3, "CP2112 SMBus Bridge on hidraw0", true);
         s.AddDevice("/dev/i2c-3", false, "i2c");
       },
       {{"Adapter device", Verdict::Ok, "/dev/i2c-3", ""},
        {"Permission", Verdict::Failed, "group i2c", "sudo usermod -aG i2c tester"}}},
      {"CH341A without permission on its USB node",
       [](auto&, auto& os, FakeDoctorSystem& s) {
         os.env["BURNIX_I2C_DEVICE"] = "ch341:3-7";
         os.libusbFile = FAKE_LIBUSB_FILE;
         fakeusb_setup("3-7", nullptr);
         s.AddDevice("/dev/bus/usb/003/007", false, "plugdev");
       },
       {{"Adapter device", Verdict::Ok, "ch341:3-7 (\"CH341A\")", ""},
        {"Permission", Verdict::Failed, "/dev/bus/usb/003/007",
         "sudo usermod -aG plugdev tester"}}},
      {"CH341A named but not plugged in",
       [](auto&, auto& os, FakeDoctorSystem&) { os.env["BURNIX_I2C_DEVICE"] = "ch341:3-7"; },
       {{"Adapter device", Verdict::Failed, "no CH341A at ch341:3-7", "list-adapters"},
        {"Permission", Verdict::Skipped, "no device", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    i2cadapter::testing::FakeTree tree;
    i2cadapter::FakeOs os(tree.root());
    FakeDoctorSystem system;
    system.adapterOs = &os;
    c.Stage(tree, os, system);
    ExpectChecks(AdapterDeviceChecks(system), c.Want);
  }
}

TEST(DoctorChecks, AddressesAreNamedFromTheSettings) {
  ProgrammerState st;
  st.McuType = Rv310;
  st.IspAddress = 0xB4;
  st.SlaveId = 0x40;
  std::vector<uint8_t> found;
  for (uint8_t a = 0xA0; a <= 0xAE; a += 2) found.push_back(a);  // a 24C16
  found.push_back(0x40);
  found.push_back(0xB4);
  found.push_back(0x62);
  std::sort(found.begin(), found.end());
  const QStringList lines = NameAddresses(found, st);
  EXPECT_TRUE(lines.contains("0x40  key-emulation device (SlvID 0x40)"))
      << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("0x62  unknown device"));
  EXPECT_TRUE(lines.contains("0xA0  EEPROM, 24C16 (2 KB) answering at 0xA0 to 0xAE"));
  EXPECT_TRUE(lines.contains("0xA6  EEPROM at 0xA0 (its upper address bits)"));
  EXPECT_TRUE(lines.contains("0xB4  ISP target, RV310 (ISP ID 0x5A)"));

  // Two EEPROMs with their own pins (24C64 at 0xA0 and 0xA4), a 24C08 at 0xA8..0xAE, and
  // the EEPROM as the chosen target; the ISP address then names no target.
  st.McuType = Eeprom;
  st.FlashType = 3;  // 24C64
  st.EepromAddress = 0xA4;
  const QStringList eeproms = NameAddresses({0xA0, 0xA4, 0xA8, 0xAA, 0xAC, 0xAE}, st);
  EXPECT_TRUE(eeproms.contains("0xA0  EEPROM, 24C01/24C02, or 24C32/24C64 (one address each)"))
      << eeproms.join("\n").toStdString();
  EXPECT_TRUE(eeproms.contains(
      "0xA4  EEPROM, 24C01/24C02, or 24C32/24C64 (one address each); the chosen 24C64 at its ID"));
  EXPECT_TRUE(eeproms.contains("0xA8  EEPROM, 24C08 (1 KB) answering at 0xA8 to 0xAE"));

  // Nothing found; the key device's default ID lies among the reserved addresses.
  st.SlaveId = 0;
  const QStringList none = NameAddresses({}, st);
  EXPECT_TRUE(none.value(0).startsWith("No address acknowledged"));
  EXPECT_TRUE(none.value(1).startsWith("0x00  key-emulation device (SlvID): a reserved address"));
}

TEST(DoctorChecks, ScanCoversTheHundredAndTwelveUnreservedAddresses) {
  const std::vector<uint8_t> a = ScanAddresses();
  ASSERT_EQ(a.size(), 112u);
  EXPECT_EQ(a.front(), 0x10);
  EXPECT_EQ(a.back(), 0xEE);
}

// ---- Whole checks on the simulated adapters ----

enum class Adapter { Parallel, Usb };

class DoctorRun : public SessionFixture {
 protected:
  void Prepare(Adapter adapter, uint32_t faults = 0) {
    BsimConfig config;
    bsim_config_defaults(&config);
    config.faults = faults;
    ASSERT_EQ(bsim_configure(&config), 0) << bsim_last_error();
    ProgrammerState& st = engine.st;
    st.LinkMode = LinkMode::Isp;
    st.McuType = Rv310;
    st.IspAddress = 0xB4;
    st.SlaveId = 0;
    st.SmartHW = true;
    st.NtFamily = true;  // as loading the settings sets it on Linux
    st.ClockSetting = 300;
    st.IspPath = adapter == Adapter::Usb ? IspPath::Usb : IspPath::Lpt;
    st.BasePortAddress = 0x378;
    const QString device = qEnvironmentVariable("TARVIX_PORT_DRIVER");
    system.env["TARVIX_PORT_DRIVER"] = device;
    system.AddDevice(device);
  }
  bool Check() {
    host.log.Reset();
    bsim_reset();
    const bool usable = CheckConnection(session, system);
    lines = LogLines();
    text = lines.join("\n").toStdString();
    return usable;
  }
  // The log line that starts with the label's words.
  QString LineOf(const QString& label) const {
    for (const QString& l : lines) {
      if (l.startsWith(label + " .")) return l;
    }
    return {};
  }
  // Every transaction on the bus was a read probe: the address byte with the read bit,
  // then at most one byte from the device, not acknowledged.
  void ExpectReadProbesOnly() const {
    static const QRegularExpression probe(
        QStringLiteral(R"(^S [0-9A-F][13579BDF][+-]( =[0-9A-F]{2}-)? P$)"));
    const std::vector<std::string> all = bsim::transactions();
    EXPECT_GE(all.size(), 112u);
    for (const std::string& t : all) {
      EXPECT_TRUE(probe.match(QString::fromStdString(t)).hasMatch()) << t;
    }
  }

  FakeDoctorSystem system;
  QStringList lines;
  std::string text;
};

TEST_F(DoctorRun, HealthyAdaptersNameWhatIsOnTheBus) {
  for (const Adapter adapter : {Adapter::Parallel, Adapter::Usb}) {
    SCOPED_TRACE(adapter == Adapter::Usb ? "usb" : "parallel");
    Prepare(adapter);
    EXPECT_TRUE(Check()) << text;
    EXPECT_FALSE(host.log.IsFailed());
    EXPECT_TRUE(lines.contains("  0xA0  EEPROM, 24C16 (2 KB) answering at 0xA0 to 0xAE")) << text;
    EXPECT_TRUE(lines.contains("  0xB4  ISP target, RV310 (ISP ID 0x5A)")) << text;
    EXPECT_TRUE(LineOf("Bus scan").contains("9 of 112 addresses acknowledged")) << text;
    EXPECT_EQ(lines.last(), "The connection can be used.");
    const QString library =
        LineOf(adapter == Adapter::Usb ? "Adapter library" : "Port driver library");
    EXPECT_TRUE(library.contains(QDir::cleanPath(qEnvironmentVariable("BURNIX_SIM_DIR"))))
        << library.toStdString();
    ExpectReadProbesOnly();
  }
}

TEST_F(DoctorRun, FaultsOfTheSimulatedAdaptersFailTheirCheck) {
  struct Case {
    const char* Name;
    Adapter On;
    uint32_t Faults;
    bool Usable;
    QString Label;    // the check that fails (empty: none)
    QString Message;  // part of the last line
  };
  const std::vector<Case> cases = {
      {"parallel adapter silent", Adapter::Parallel, BSIM_FAULT_ADAPTER_SILENT, false, "Adapter",
       "First failure: Adapter: no presence signature at 0x378"},
      {"SDA held low", Adapter::Parallel, BSIM_FAULT_SDA_LOW, false, "Bus lines",
       "First failure: Bus lines: SDA is held low"},
      // SCL cannot be read back: the scan finds nothing, and says why that may be.
      {"SCL held low", Adapter::Parallel, BSIM_FAULT_SCL_LOW, true, "",
       "The connection can be used."},
      {"USB adapter silent", Adapter::Usb, BSIM_FAULT_ADAPTER_SILENT, false, "Adapter",
       "First failure: Adapter: does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare(c.On, c.Faults);
    EXPECT_EQ(Check(), c.Usable) << text;
    EXPECT_EQ(host.log.IsFailed(), !c.Usable);
    if (!c.Label.isEmpty()) {
      EXPECT_TRUE(LineOf(c.Label).contains("NG!")) << text;
    }
    EXPECT_TRUE(lines.filter("Fix:").isEmpty() == c.Usable) << text;
    const qsizetype at = lines.size() - (c.Usable ? 1 : 2);
    EXPECT_TRUE(lines.value(at).contains(c.Message)) << text;
    if (c.Faults == BSIM_FAULT_SCL_LOW) {
      EXPECT_TRUE(
          lines.contains("  No address acknowledged: is the target powered? (a clock "
                         "line held low looks the same)"))
          << text;
    }
  }
}

TEST_F(DoctorRun, PortDeviceFaultStopsBeforeTheBus) {
  Prepare(Adapter::Parallel);
  system.devices.clear();
  system.modules.clear();
  EXPECT_FALSE(Check()) << text;
  EXPECT_TRUE(LineOf("Port device").contains("NG!")) << text;
  EXPECT_TRUE(LineOf("Adapter").contains("-- not tried")) << text;
  EXPECT_EQ(lines.last(),
            "  Fix: sudo burnix-cli install-driver (loads ppdev now and at every start)");
  EXPECT_TRUE(bsim::record().empty()) << "the bus was touched";
}

}  // namespace
}  // namespace burnix::testing
