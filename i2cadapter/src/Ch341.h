// The CH341A USB bridge in its I2C mode (USB id 1a86:5512): what the chip takes, where a
// device is, and how devices are found.
//
// The chip is driven through two bulk endpoints. Every USB packet sent to it (32 bytes at
// most) begins with the I2C stream code 0xAA and carries commands of one or two bytes:
//
//   74        start condition (a repeated start while a transaction is open)
//   75        stop condition
//   80 b      send byte b; the chip answers one status byte, bit 7 clear when the byte
//             was acknowledged
//   C0|n      receive n bytes (1..32), acknowledging every one
//   C0        receive one byte and do not acknowledge it
//   60|s      bus clock: s = 0 20 kHz, 1 100 kHz, 2 400 kHz, 3 750 kHz
//   00        end of the commands in this packet
//
// A command never straddles two packets. The chip answers the status and data bytes of a
// packet on the bulk IN endpoint, in order, at most 32 per packet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace i2cadapter {

struct Libusb;
class Os;

namespace ch341 {

constexpr uint16_t kVendor = 0x1A86;
constexpr uint16_t kProduct = 0x5512;
constexpr int kInterface = 0;
constexpr unsigned char kEndpointOut = 0x02;
constexpr unsigned char kEndpointIn = 0x82;
constexpr int kPacketSize = 32;

constexpr uint8_t kStream = 0xAA;
constexpr uint8_t kStart = 0x74;
constexpr uint8_t kStop = 0x75;
constexpr uint8_t kOut = 0x80;
constexpr uint8_t kIn = 0xC0;
constexpr uint8_t kSet = 0x60;
constexpr uint8_t kEnd = 0x00;
constexpr int kMaxIn = 32;        // bytes one receive command takes
constexpr uint8_t kNoAck = 0x80;  // in a status byte: the byte was not acknowledged

// The bus clocks the chip offers, by their code.
constexpr int kSpeedKhz[4] = {20, 100, 400, 750};
constexpr int kStandardSpeed = 1;

// The speed code for the port library's clock count: the fastest clock not above the one
// the count stands for. On the parallel port each clock delay lasts `count` loop turns;
// the CLK bar's knee (position 100, 1000 turns) stands for standard-mode 100 kHz, and the
// clock is inversely proportional to the count: 100 MHz / count. A count of 0 (the bar at
// its fastest) asks for no delay at all and takes the fastest clock; a clock slower than
// every one the chip has takes its slowest.
int SpeedForClockCount(uint16_t count);

}  // namespace ch341

// "ch341:BUS-ADDRESS", as BURNIX_I2C_DEVICE names a CH341A and the messages show it.
inline constexpr std::string_view kCh341Prefix = "ch341:";

struct Ch341Place {
  int bus = 0;
  int address = 0;
};

// Whether a device name is meant for a CH341A (starts with "ch341:").
bool IsCh341Name(std::string_view device);
// The bus and address of "ch341:BUS-ADDRESS" (decimal, as lsusb shows them); nothing when
// the name is not that.
std::optional<Ch341Place> ParseCh341Name(std::string_view device);
std::string Ch341Name(int bus, int address);

struct Ch341Info {
  int bus = 0;
  int address = 0;
  std::string serial;  // empty when the device has none, or it could not be read

  std::string Name() const { return Ch341Name(bus, address); }
};

// Every CH341A on USB, in bus and address order. Reading a serial number opens the
// device for a moment (no interface is claimed); one that cannot be opened is listed
// without it. Empty when libusb is missing or finds no USB.
std::vector<Ch341Info> ScanCh341(const Libusb& usb);
std::vector<Ch341Info> ScanCh341(const Os& os);

// "ch341:3-7  "CH341A" (USB 1a86:5512, bus 3, address 7, serial 0001)  USB bridge", as
// the messages and burnix-cli list-adapters show a CH341A.
std::string Ch341Line(const Ch341Info& device);

}  // namespace i2cadapter
