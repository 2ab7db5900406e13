/*
 * Stores memories as named, length-prefixed binary sections and reads them back. One section
 * reader serves both the full load and the single-section lookup, each passing its own callback.
 * Loading changes the memories section by section, while saving builds a second file first, so a
 * failed write leaves the earlier file as it was.
 */
#include "chipfile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bsim {
namespace {
constexpr const char* kMagic = "BURNIX-SIM-CHIP 1";
}  // namespace

namespace {

// Calls take(name, bytes) for every section; false when the file is not a chip file.
template <typename Take>
bool readSections(const std::string& path, Take take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  while (std::getline(in, line)) {
    std::istringstream head(line);
    std::string name;
    size_t size = 0;
    // A size above 64 MiB ends the reading before a buffer is allocated; sections already taken
    // stay, and the result is still true.
    if (!(head >> name >> size) || size > (64u << 20)) break;
    std::vector<uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) break;
    in.get();  // the newline after the bytes
    take(name, bytes);
  }
  return true;
}

}  // namespace

bool loadChipFile(const std::string& path, const NamedMemories& memories) {
  return readSections(path, [&](const std::string& name, std::vector<uint8_t>& bytes) {
    for (const auto& [known, memory] : memories) {
      if (known != name || memory->size() != bytes.size()) continue;
      memory->bytes() = bytes;
      memory->setDirty(false);
    }
  });
}

std::vector<uint8_t> readChipSection(const std::string& path, const std::string& name) {
  std::vector<uint8_t> found;
  readSections(path, [&](const std::string& section, std::vector<uint8_t>& bytes) {
    // If a name occurs twice, the last section wins.
    if (section == name) found = std::move(bytes);
  });
  return found;
}

bool saveChipFile(const std::string& path, const NamedMemories& memories) {
  const std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fprintf(out, "%s\n", kMagic) > 0;
  for (const auto& [name, memory] : memories) {
    ok = ok && std::fprintf(out, "%s %zu\n", name.c_str(), memory->size()) > 0;
    ok = ok && std::fwrite(memory->bytes().data(), 1, memory->size(), out) == memory->size();
    ok = ok && std::fputc('\n', out) != EOF;
  }
  // fclose runs even after a failed write, and its own result counts too, because buffered bytes
  // may reach the disk only here.
  ok = (std::fclose(out) == 0) && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  for (const auto& entry : memories) entry.second->setDirty(false);
  return true;
}

}  // namespace bsim
