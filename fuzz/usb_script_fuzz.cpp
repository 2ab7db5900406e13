// libFuzzer target for the USB packet scripts on the kernel I2C adapter: arbitrary packets
// (any Length, any tokens, transactions left open across packets) on a device whose
// transfers fill the bytes read and fail when the input says so. Besides memory errors
// (an answer never goes past what its reads returned, bytes read never land after their
// packet) it checks that a packet without an answer leaves the buffer untouched, and that
// WriteData and ReadData agree on whether there is one.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Adapter.h"
#include "Os.h"

namespace {

class FuzzOs : public i2cadapter::Os {
 public:
  std::string Env(const char*) const override { return "/dev/i2c-0"; }
  std::vector<std::string> ListDirectory(const std::string&) const override { return {}; }
  std::optional<std::string> ReadFile(const std::string&) const override { return {}; }
  std::string ResolvePath(const std::string& path) const override { return path; }
  int Open(const std::string&) override { return 3; }
  void Close(int) override {}
  int Functionality(int, unsigned long* funcs) override {
    *funcs = I2C_FUNC_I2C;
    return 0;
  }
  int Transfer(int, i2c_msg* msgs, uint32_t count) override {
    if (failing) return -EIO;
    for (uint32_t i = 0; i < count; ++i) {
      if (msgs[i].flags & I2C_M_RD) std::memset(msgs[i].buf, 0xA5, msgs[i].len);
    }
    return static_cast<int>(count);
  }
  void Say(const std::string&) override {}

  bool failing = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzOs os;
  {
    i2cadapter::Adapter adapter(os);
    size_t at = 0;
    while (at + 2 <= size) {
      // Per packet: a control byte (bit 0: the device fails), the count of bytes given,
      // then the bytes over a packet area of filler.
      os.failing = (data[at] & 1) != 0;
      const size_t given = std::min<size_t>(data[at + 1], size - at - 2);
      at += 2;
      std::vector<uint8_t> packet(256, 0x11);
      std::memcpy(packet.data(), data + at, given);
      at += given;
      const int32_t written = adapter.WriteData(packet.data());
      // The answer area: offset 9 of a buffer that ends where the largest answer ends.
      std::vector<uint8_t> buffer(9 + 256, 0xEE);
      const std::vector<uint8_t> before = buffer;
      const int32_t read = adapter.ReadData(buffer.data() + 9, 64);
      if ((written == 0) != (read == 0)) std::abort();
      if (read == 0 && buffer != before) std::abort();
      if (read != 0 && (read < 64 || read > 256)) std::abort();
    }
  }
  return 0;
}
