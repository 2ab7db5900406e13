// A library planted in a working folder by the run-path test, under the names of
// libraries the programs load (libEasyUSB.so, libQt6Core.so.6 ...). When a loader takes
// it, it says so: its constructor adds a line to the file named in BURNIX_PLANTED_MARK.
// It also carries the USB adapter library's two routines, so that the port library would
// take it as one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void Announce() {
  const char* mark = std::getenv("BURNIX_PLANTED_MARK");
  if (mark == nullptr || *mark == '\0') return;
  if (std::FILE* f = std::fopen(mark, "a")) {
    std::fputs("the planted library was loaded\n", f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t ReadData(int32_t, uint8_t*, int32_t,
                                                                   int32_t) {
  return 64;
}

extern "C" __attribute__((visibility("default"))) int32_t WriteData(int32_t, uint8_t*, int32_t,
                                                                    int32_t) {
  return 64;
}
