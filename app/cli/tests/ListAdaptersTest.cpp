// burnix-cli list-adapters on fake /sys trees, with CH341A devices on the stand-in libusb.
#include <gtest/gtest.h>

#include <string>

#include "FakeOs.h"
#include "FakeTree.h"
#include "ListAdapters.h"
#include "fake_libusb.h"

namespace burnix {
namespace {

using i2cadapter::FakeOs;
using i2cadapter::testing::FakeTree;

TEST(ListAdapters, ListsTheAdaptersAndTheOneTheUsbPathUses) {
  struct Case {
    const char* title;
    bool secondBridge;
    const char* variable;
    int exit;
    const char* last;  // the last line
  };
  const Case cases[] = {
      {"one bridge", false, nullptr, 0,
       "The USB path uses /dev/i2c-7 (\"CP2112 SMBus Bridge on hidraw0\"): the one USB I2C "
       "bridge."},
      {"two bridges", true, nullptr, 1,
       "Name the device to use with BURNIX_I2C_DEVICE=/dev/i2c-N."},
      {"named", true, "/dev/i2c-1", 0,
       "The USB path uses /dev/i2c-1 (\"bcm2835 (i2c@7e804000)\"): named by BURNIX_I2C_DEVICE."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FakeTree tree;
    tree.Adapter(1, "bcm2835 (i2c@7e804000)", false);
    tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
    if (c.secondBridge) tree.Adapter(12, "MCP2221 usb-i2c bridge", true);
    FakeOs os(tree.root());
    if (c.variable) os.env["BURNIX_I2C_DEVICE"] = c.variable;
    std::string out;
    EXPECT_EQ(ListAdapters(os, out), c.exit);
    EXPECT_EQ(out.rfind("I2C adapters (/sys/class/i2c-dev):\n"
                        "  /dev/i2c-1  \"bcm2835 (i2c@7e804000)\"\n"
                        "  /dev/i2c-7  \"CP2112 SMBus Bridge on hidraw0\"  USB bridge\n",
                        0),
              0u)
        << out;
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), std::string(c.last) + "\n") << out;
    if (c.secondBridge && !c.variable) {
      EXPECT_NE(out.find("The USB path has no adapter: 2 USB I2C bridges found"), std::string::npos)
          << out;
    }
  }
}

TEST(ListAdapters, ListsTheCh341aBridgesWithBusAddressAndSerial) {
  struct Case {
    const char* title;
    const char* devices;  // the stand-in's CH341A devices
    bool kernelBridge;
    int exit;
    const char* last;
  };
  const Case cases[] = {
      {"one CH341A", "3-7:0001", false, 0,
       "The USB path uses ch341:3-7 (\"CH341A\"): the one USB I2C bridge."},
      {"a CH341A and a kernel bridge", "3-7:0001", true, 1,
       "Name the device to use with BURNIX_I2C_DEVICE=/dev/i2c-N or ch341:BUS-ADDRESS."},
      {"two CH341A", "3-7:0001,1-9", false, 1,
       "Name the device to use with BURNIX_I2C_DEVICE=/dev/i2c-N or ch341:BUS-ADDRESS."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fakeusb_setup(c.devices, "");
    FakeTree tree;
    tree.Adapter(1, "bcm2835 (i2c@7e804000)", false);
    if (c.kernelBridge) tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
    FakeOs os(tree.root());
    os.libusbFile = FAKE_LIBUSB_FILE;
    std::string out;
    EXPECT_EQ(ListAdapters(os, out), c.exit);
    EXPECT_NE(out.find("\nCH341A adapters (USB, through libusb):\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  ch341:3-7  \"CH341A\" (USB 1a86:5512, bus 3, address 7, serial 0001)  "
                       "USB bridge\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), std::string(c.last) + "\n") << out;
  }
  // Without a CH341A the listing is what it was.
  fakeusb_setup("", "");
  FakeTree tree;
  tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
  FakeOs withUsb(tree.root());
  withUsb.libusbFile = FAKE_LIBUSB_FILE;
  FakeOs without(tree.root());
  std::string a, b;
  EXPECT_EQ(ListAdapters(withUsb, a), ListAdapters(without, b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.find("CH341A"), std::string::npos);
}

TEST(ListAdapters, WithoutAdaptersPointsAtTheKernelModule) {
  FakeTree tree;
  FakeOs os(tree.root());
  std::string out;
  EXPECT_EQ(ListAdapters(os, out), 1);
  EXPECT_NE(out.find("  none\n"), std::string::npos) << out;
  EXPECT_NE(out.find("modprobe i2c-dev"), std::string::npos) << out;
}

}  // namespace
}  // namespace burnix
