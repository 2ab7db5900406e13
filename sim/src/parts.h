// The memory parts the simulated targets can carry.
#pragma once

#include <cstdint>
#include <string>

namespace bsim {

struct FlashPart {
  const char* name;    // catalogue name
  int target;          // BSIM_TARGET_LZ740 or BSIM_TARGET_LZ520
  uint32_t size;       // bytes
  uint32_t eraseUnit;  // bytes erased by one 0xAA command
};

// The part of that target kind whose name matches (case, blanks and punctuation
// ignored; a unique beginning or end of the name is enough), or null. An empty name
// gives the kind's default part.
const FlashPart* findFlashPart(int target, const std::string& name);
// Size in KB (8, 16, 32 or 64) of a "24Cxx" name or a plain number; "none" or "0" gives
// 0; -1 when not understood.
int parseEepromPart(const std::string& name);

}  // namespace bsim
