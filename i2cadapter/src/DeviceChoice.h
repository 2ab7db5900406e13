// Which adapter the library uses: the one BURNIX_I2C_DEVICE names (/dev/i2c-N, or
// ch341:BUS-ADDRESS for a CH341A driven through libusb), or else the one USB-to-I2C
// bridge found: a kernel I2C adapter whose name marks such a bridge, or a CH341A. Shared
// with burnix-cli's list-adapters, so both always agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Ch341.h"
#include "Os.h"

namespace i2cadapter {

inline constexpr const char* kDeviceVariable = "BURNIX_I2C_DEVICE";
inline constexpr const char* kAdapterList = "/sys/class/i2c-dev";

struct AdapterInfo {
  int number = -1;         // N of i2c-N
  std::string device;      // /dev/i2c-N
  std::string name;        // the adapter's name as the kernel gives it; empty when unreadable
  bool onUsb = false;      // the adapter hangs on a USB device
  bool usbBridge = false;  // the name marks a USB-to-I2C bridge
};

// True when an adapter name is one that the kernel drivers of USB-to-I2C bridges give
// (CP2112, MCP2221, CH341, FT232H, FT260, i2c-tiny-usb ...), in any letter case.
bool IsUsbBridgeName(std::string_view name);

// Every i2c-N under /sys/class/i2c-dev, by number.
std::vector<AdapterInfo> ScanAdapters(const Os& os);

struct DeviceChoice {
  std::string device;   // the device file to open, or ch341:BUS-ADDRESS; empty when none
                        // could be chosen
  std::string name;     // its adapter's name, when known
  std::string reason;   // how it was chosen
  std::string why;      // why none was chosen, in one line
  std::string how;      // how to choose one
  std::string problem;  // why, the candidates and how: the whole message
};

DeviceChoice ChooseDevice(const Os& os);
// The same, on a scan of the kernel's adapters already made.
DeviceChoice ChooseDevice(const Os& os, const std::vector<AdapterInfo>& adapters);
// The same, on scans of both kinds already made.
DeviceChoice ChooseDevice(const Os& os, const std::vector<AdapterInfo>& adapters,
                          const std::vector<Ch341Info>& ch341s);

// "/dev/i2c-3  "CP2112 SMBus Bridge on hidraw0"", as the messages list adapters.
std::string AdapterLine(const AdapterInfo& adapter);

}  // namespace i2cadapter
