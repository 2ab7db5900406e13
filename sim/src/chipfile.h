// The chip file: keeps the simulated memories between runs.
//
// Format: the line "BURNIX-SIM-CHIP 1", then one section per memory: a line
// "<name> <size>" followed by exactly size raw bytes and a newline. Sections whose name
// is not known or whose size differs from the configured memory are ignored on load.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "memory.h"

namespace bsim {

using NamedMemories = std::vector<std::pair<std::string, Memory*>>;

// Loads what the file holds into the memories; false when the file does not exist or is
// not a chip file (the memories are left as they are).
bool loadChipFile(const std::string& path, const NamedMemories& memories);
// The bytes of one section of a chip file; empty when the file or section is missing.
std::vector<uint8_t> readChipSection(const std::string& path, const std::string& name);
// Writes all memories (written to a temporary file, then renamed). Clears their dirty
// flags on success.
bool saveChipFile(const std::string& path, const NamedMemories& memories);

}  // namespace bsim
