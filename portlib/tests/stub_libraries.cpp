// Stand-ins for the outside libraries that libTarvix.so loads by name, built into a
// folder of their own for the loader test: libDLPortIO.so records every access, and
// libEasyUSB.so lacks its write routine. STUB_DLPORTIO selects which one this is.
#include <cstdint>
#include <vector>

#define STUB_API extern "C" __attribute__((visibility("default")))

#ifdef STUB_DLPORTIO

namespace {
std::vector<uint32_t> g_accesses;  // 'R'/'W' << 24 | port << 8 | value
}

STUB_API uint8_t DlPortReadPortUchar(uint16_t port) {
  g_accesses.push_back('R' << 24 | port << 8 | 0x00);
  return 0x00;  // SDA low in the smart wiring: every byte is acknowledged
}

STUB_API void DlPortWritePortUchar(uint16_t port, uint8_t value) {
  g_accesses.push_back('W' << 24 | port << 8 | value);
}

STUB_API const std::vector<uint32_t>* StubAccesses() {
  return &g_accesses;
}

#else

STUB_API int32_t ReadData(int32_t, uint8_t*, int32_t, int32_t) {
  return 0;
}

#endif
