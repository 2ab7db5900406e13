// libFuzzer target for the Intel HEX reader. Besides memory errors it checks that reading
// the text in two pieces gives exactly what reading it whole gives, and that the image
// never claims an address past 0xFFFF.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "images/HexReader.h"

namespace {

// Conflicts at even addresses are ignored, at odd ones they abort: both paths get used.
bool Answer(uint16_t address) {
  return (address & 1) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace burnix;
  std::vector<uint8_t> whole(65536, 0xFF);
  const HexResult a = ReadIntelHex(std::span(data, size), whole.data(), Answer);
  if (a.MaxAddress > 0xFFFF) std::abort();

  std::vector<uint8_t> pieces(65536, 0xFF);
  IntelHexReader reader(pieces.data(), Answer);
  const size_t split = size == 0 ? 0 : data[0] % (size + 1);
  reader.Feed(data, split);
  reader.Feed(data + split, size - split);
  const HexResult b = reader.Finish();
  if (a.Status != b.Status || a.Address != b.Address || a.MaxAddress != b.MaxAddress ||
      std::memcmp(whole.data(), pieces.data(), whole.size()) != 0) {
    std::abort();
  }
  return 0;
}
