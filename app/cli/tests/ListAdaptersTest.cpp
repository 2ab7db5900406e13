// burnix-cli list-adapters on fake /sys trees.
#include <gtest/gtest.h>

#include <string>

#include "FakeOs.h"
#include "FakeTree.h"
#include "ListAdapters.h"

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
