// Which /dev/i2c-N the library takes, on fake /sys trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceChoice.h"
#include "FakeOs.h"
#include "FakeTree.h"

namespace i2cadapter {
namespace {

using testing::FakeTree;

// IsUsbBridgeName gets only the name, so the text alone has to separate the rows. Shared words
// cannot decide: SMBus stands in the CP2112 row (true) and in the I801 row (false), and I2C in the
// FT232H row (true) and in the DesignWare row (false).
TEST(DeviceChoice, BridgeNamesOfTheKernelDrivers) {
  struct Case {
    const char* name;
    bool bridge;
  };
  const Case cases[] = {
      {"CP2112 SMBus Bridge on hidraw0", true},
      {"MCP2221 usb-i2c bridge", true},
      {"i2c-ch341-usb at bus 001 device 005", true},
      {"FT232H I2C", true},
      {"FT260 usb-i2c bridge", true},
      {"i2c-tiny-usb at bus 001 device 007", true},
      {"i2c-diolan-u2c at bus 002 device 003", true},
      {"i915 gmbus dpb", false},
      {"Synopsys DesignWare I2C adapter", false},
      {"bcm2835 (i2c@7e804000)", false},
      {"SMBus I801 adapter at efa0", false},
      {"", false},
  };
  // EXPECT does not stop the loop, so the name is printed with a failure to tell which row it came
  // from.
  for (const Case& c : cases) EXPECT_EQ(IsUsbBridgeName(c.name), c.bridge) << c.name;
}

// The adapters are made in the order 12, 0, 3 and expected as 0, 3, 12. The two-digit number
// matters: sorted as text, i2c-12 would come before i2c-3.
TEST(DeviceChoice, ScanListsEveryAdapterByNumber) {
  FakeTree tree;
  tree.Adapter(12, "CP2112 SMBus Bridge on hidraw3", true);
  tree.Adapter(0, "i915 gmbus dpb", false);
  tree.Adapter(3, "em28xx #0 bus 0", true);  // on USB, but no bridge
  // An entry without the i2c-N form must be passed over. If it were taken as an adapter, the count
  // below would be 4.
  std::filesystem::create_directories(tree.root() + "/sys/class/i2c-dev/not-an-adapter");
  FakeOs os(tree.root());
  const std::vector<AdapterInfo> adapters = ScanAdapters(os);
  // ASSERT ends the test here on a wrong count, because the indexing below would otherwise run
  // past the end of the vector.
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].device, "/dev/i2c-0");
  EXPECT_EQ(adapters[0].name, "i915 gmbus dpb");
  EXPECT_FALSE(adapters[0].onUsb);
  EXPECT_FALSE(adapters[0].usbBridge);
  EXPECT_EQ(adapters[1].device, "/dev/i2c-3");
  EXPECT_TRUE(adapters[1].onUsb);
  // onUsb and usbBridge are separate findings: the first holds for this adapter, the second does
  // not. ChooseDevice depends on the difference.
  EXPECT_FALSE(adapters[1].usbBridge);
  EXPECT_EQ(adapters[2].device, "/dev/i2c-12");
  EXPECT_EQ(adapters[2].name, "CP2112 SMBus Bridge on hidraw3");
  EXPECT_TRUE(adapters[2].usbBridge);
  // The line is the device, two spaces, the quoted name, two spaces and a note on the kind. The
  // table below looks for the same device and name text inside problem messages, so a change of
  // format has to be made in both places.
  EXPECT_EQ(AdapterLine(adapters[2]),
            "/dev/i2c-12  \"CP2112 SMBus Bridge on hidraw3\"  USB bridge");
  EXPECT_EQ(AdapterLine(adapters[1]), "/dev/i2c-3  \"em28xx #0 bus 0\"  on USB");
}

// One row holds a tree, the variable and the expected choice. problemHas is looked at only when
// device is "", so a row that expects a device leaves it empty.
struct TreeCase {
  const char* title;
  std::vector<std::pair<int, std::string>> usbBridges;  // number, name
  std::vector<std::pair<int, std::string>> others;
  // Null leaves the variable out of the fake's environment altogether.
  const char* variable;  // BURNIX_I2C_DEVICE, or null
  const char* device;    // the choice; "" = none
  const char* name;      // its name
  std::vector<std::string> problemHas;
};

class DeviceChoiceTable : public ::testing::TestWithParam<TreeCase> {};

TEST_P(DeviceChoiceTable, ChoosesOrSaysWhy) {
  const TreeCase& c = GetParam();
  FakeTree tree;
  for (const auto& [number, name] : c.usbBridges) tree.Adapter(number, name, true);
  for (const auto& [number, name] : c.others) tree.Adapter(number, name, false);
  FakeOs os(tree.root());
  // FakeOs::Env reads only this map, so a variable set on the machine that runs the tests cannot
  // change a row's result.
  if (c.variable) os.env[kDeviceVariable] = c.variable;
  const DeviceChoice choice = ChooseDevice(os);
  EXPECT_EQ(choice.device, c.device);
  EXPECT_EQ(choice.name, c.name);
  // A choice either has a device and a reason, or has no device and a problem text. A row's empty
  // device string selects the second set of checks.
  if (*c.device) {
    EXPECT_TRUE(choice.problem.empty()) << choice.problem;
    EXPECT_FALSE(choice.reason.empty());
  } else {
    for (const std::string& part : c.problemHas)
      EXPECT_NE(choice.problem.find(part), std::string::npos) << part << "\n" << choice.problem;
    // Every way out is named: the variable and the listing command.
    EXPECT_NE(choice.problem.find("BURNIX_I2C_DEVICE=/dev/i2c-N"), std::string::npos);
    EXPECT_NE(choice.problem.find("burnix-cli list-adapters"), std::string::npos);
  }
}

// The lambda makes each title part of a test name, so titles must be unique and hold only letters,
// digits and underscores. In the last row the tree holds adapter 4 alone, yet /dev/i2c-20 is still
// chosen: the variable is taken without a match in the scan, and only the name stays empty.
INSTANTIATE_TEST_SUITE_P(
    Trees, DeviceChoiceTable,
    ::testing::Values(
        TreeCase{"OneUsbBridge",
                 {{7, "CP2112 SMBus Bridge on hidraw0"}},
                 {{0, "i915 gmbus dpb"}, {1, "i915 gmbus dpc"}},
                 nullptr,
                 "/dev/i2c-7",
                 "CP2112 SMBus Bridge on hidraw0",
                 {}},
        TreeCase{"NoAdapterAtAll", {}, {}, nullptr, "", "", {"modprobe i2c-dev"}},
        TreeCase{"OnlyANonUsbAdapter",
                 {},
                 {{1, "bcm2835 (i2c@7e804000)"}},
                 nullptr,
                 "",
                 "",
                 {"no USB I2C bridge", "/dev/i2c-1  \"bcm2835 (i2c@7e804000)\""}},
        TreeCase{"TwoUsbBridges",
                 {{4, "CP2112 SMBus Bridge on hidraw1"}, {9, "MCP2221 usb-i2c bridge"}},
                 {{0, "i915 gmbus dpb"}},
                 nullptr,
                 "",
                 "",
                 {"2 USB I2C bridges", "/dev/i2c-4  \"CP2112 SMBus Bridge on hidraw1\"",
                  "/dev/i2c-9  \"MCP2221 usb-i2c bridge\""}},
        // The variable wins over the scan, also for an adapter that is no USB bridge.
        TreeCase{"VariableNamesTheDevice",
                 {{4, "CP2112 SMBus Bridge on hidraw1"}, {9, "MCP2221 usb-i2c bridge"}},
                 {{1, "bcm2835 (i2c@7e804000)"}},
                 "/dev/i2c-1",
                 "/dev/i2c-1",
                 "bcm2835 (i2c@7e804000)",
                 {}},
        TreeCase{"VariableNamesAFileNotListed",
                 {{4, "CP2112 SMBus Bridge on hidraw1"}},
                 {},
                 "/dev/i2c-20",
                 "/dev/i2c-20",
                 "",
                 {}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(DeviceChoice, TwoBridgesAreNotCountedAsOneWhenOneIsOnlyOnUsb) {
  // An adapter on a USB device whose name marks no bridge (a TV stick's bus) is no
  // candidate: the one bridge is taken.
  FakeTree tree;
  // The non-bridge has the lower number on purpose. Taking the first adapter on USB would give
  // /dev/i2c-3, and counting both as candidates would give no device at all.
  tree.Adapter(3, "em28xx #0 bus 0", true);
  tree.Adapter(8, "i2c-tiny-usb at bus 001 device 004", true);
  FakeOs os(tree.root());
  EXPECT_EQ(ChooseDevice(os).device, "/dev/i2c-8");
}

}  // namespace
}  // namespace i2cadapter
