#include "Ch341.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Libusb.h"
#include "Os.h"

namespace i2cadapter {
namespace ch341 {

int SpeedForClockCount(uint16_t count) {
  // The clock a count stands for is 100 MHz / count: count * kHz <= 100000 keeps the
  // chip's clock at or below it.
  for (int code = 3; code > 0; --code) {
    if (static_cast<uint32_t>(count) * static_cast<uint32_t>(kSpeedKhz[code]) <= 100000u)
      return code;
  }
  return 0;
}

}  // namespace ch341

namespace {

// A decimal number of 1 to 3 digits from text[at]; advances at.
std::optional<int> Number(std::string_view text, size_t& at) {
  int value = 0;
  size_t digits = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 4) {
    value = value * 10 + (text[at++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 3) return std::nullopt;
  return value;
}

}  // namespace

bool IsCh341Name(std::string_view device) {
  return device.substr(0, kCh341Prefix.size()) == kCh341Prefix;
}

std::optional<Ch341Place> ParseCh341Name(std::string_view device) {
  if (!IsCh341Name(device)) return std::nullopt;
  const std::string_view rest = device.substr(kCh341Prefix.size());
  size_t at = 0;
  const std::optional<int> bus = Number(rest, at);
  if (!bus || at >= rest.size() || rest[at] != '-') return std::nullopt;
  ++at;
  const std::optional<int> address = Number(rest, at);
  if (!address || at != rest.size()) return std::nullopt;
  if (*bus < 1 || *bus > 255 || *address < 1 || *address > 127) return std::nullopt;
  return Ch341Place{*bus, *address};
}

std::string Ch341Name(int bus, int address) {
  return std::string(kCh341Prefix) + std::to_string(bus) + "-" + std::to_string(address);
}

std::vector<Ch341Info> ScanCh341(const Libusb& usb) {
  std::vector<Ch341Info> found;
  libusb_context* context = nullptr;
  if (usb.init(&context) != 0) return found;
  libusb_device** list = nullptr;
  const ssize_t count = usb.get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = list[i];
    libusb_device_descriptor descriptor{};
    if (usb.get_device_descriptor(device, &descriptor) != 0) continue;
    if (descriptor.idVendor != ch341::kVendor || descriptor.idProduct != ch341::kProduct) continue;
    Ch341Info info;
    info.bus = usb.get_bus_number(device);
    info.address = usb.get_device_address(device);
    if (descriptor.iSerialNumber != 0) {
      libusb_device_handle* handle = nullptr;
      if (usb.open(device, &handle) == 0) {
        unsigned char text[128] = {};
        const int n = usb.get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text,
                                                      static_cast<int>(sizeof text - 1));
        if (n > 0) {
          for (int k = 0; k < n; ++k) {
            const unsigned char c = text[k];
            if (c >= 0x20 && c < 0x7F) info.serial.push_back(static_cast<char>(c));
          }
        }
        usb.close(handle);
      }
    }
    found.push_back(std::move(info));
  }
  if (count >= 0) usb.free_device_list(list, 1);
  usb.exit(context);
  std::sort(found.begin(), found.end(), [](const Ch341Info& x, const Ch341Info& y) {
    return x.bus != y.bus ? x.bus < y.bus : x.address < y.address;
  });
  return found;
}

std::vector<Ch341Info> ScanCh341(const Os& os) {
  const Libusb* usb = os.Usb();
  return usb ? ScanCh341(*usb) : std::vector<Ch341Info>{};
}

std::string Ch341Line(const Ch341Info& device) {
  char id[16];
  std::snprintf(id, sizeof id, "%04x:%04x", ch341::kVendor, ch341::kProduct);
  std::string line = device.Name() + "  \"CH341A\" (USB " + id + ", bus " +
                     std::to_string(device.bus) + ", address " + std::to_string(device.address);
  if (!device.serial.empty()) line += ", serial " + device.serial;
  return line + ")  USB bridge";
}

}  // namespace i2cadapter
