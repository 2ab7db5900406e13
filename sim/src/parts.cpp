/*
 * Turns the part names a user types into table entries or EEPROM sizes. Both lookups first reduce
 * the text to upper-case letters and digits, so spelling differences drop out before anything is
 * compared. Flash names are matched against a table within one target kind, while EEPROM names are
 * compared with a few fixed forms.
 */
#include "parts.h"

#include <cctype>

#include "burnix_sim.h"

namespace bsim {
namespace {

constexpr uint32_t kKB = 1024;

// Serial flashes behind the LZ740: erased in 32 KB blocks. Parallel flashes behind the
// LZ520-2: 512 KB, erased in sectors of the part's size.
constexpr FlashPart kParts[] = {
    {"PM25LV010", BSIM_TARGET_LZ740, 128 * kKB, 32 * kKB},
    {"PM25LV512", BSIM_TARGET_LZ740, 64 * kKB, 32 * kKB},
    {"AT25F512", BSIM_TARGET_LZ740, 64 * kKB, 32 * kKB},
    {"AT25F1024", BSIM_TARGET_LZ740, 128 * kKB, 32 * kKB},
    {"AT25F2048", BSIM_TARGET_LZ740, 256 * kKB, 32 * kKB},
    {"ST M25P80", BSIM_TARGET_LZ740, 1024 * kKB, 32 * kKB},
    {"ST M25P10", BSIM_TARGET_LZ740, 128 * kKB, 32 * kKB},
    {"SST25VF020", BSIM_TARGET_LZ740, 256 * kKB, 32 * kKB},
    {"SST25VF040", BSIM_TARGET_LZ740, 512 * kKB, 32 * kKB},
    {"SST25VF080", BSIM_TARGET_LZ740, 1024 * kKB, 32 * kKB},
    {"SST25VF010", BSIM_TARGET_LZ740, 128 * kKB, 32 * kKB},
    {"Am29F040", BSIM_TARGET_LZ520, 512 * kKB, 64 * kKB},
    {"AT49B/LV040", BSIM_TARGET_LZ520, 512 * kKB, 64 * kKB},
    {"Pm39LV040", BSIM_TARGET_LZ520, 512 * kKB, 4 * kKB},
    {"ST M29W040B", BSIM_TARGET_LZ520, 512 * kKB, 16 * kKB},
    {"SST39L/VF Series", BSIM_TARGET_LZ520, 512 * kKB, 4 * kKB},
};

std::string normalize(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if (std::isalnum(c)) out.push_back(static_cast<char>(std::toupper(c)));
  return out;
}

}  // namespace

const FlashPart* findFlashPart(int target, const std::string& name) {
  const std::string want = normalize(name);
  const FlashPart* prefix = nullptr;
  int prefixCount = 0;
  for (const FlashPart& part : kParts) {
    if (part.target != target) continue;
    // Table order therefore matters: moving another part to the front of its kind changes the
    // default.
    if (want.empty()) return &part;  // the first part of the kind is its default
    const std::string have = normalize(part.name);
    if (have == want) return &part;
    const bool begins = have.compare(0, want.size(), want) == 0;
    const bool ends = have.size() >= want.size() &&
                      have.compare(have.size() - want.size(), want.size(), want) == 0;
    // Only remembered, since a later entry may still match in full. For the LZ520, "39LV040" fits
    // Pm39LV040 alone and is taken; "LV040" also ends AT49B/LV040, so the count reaches 2 and the
    // result is null.
    if (begins || ends) {
      prefix = &part;
      ++prefixCount;
    }
  }
  return prefixCount == 1 ? prefix : nullptr;
}

int parseEepromPart(const std::string& name) {
  std::string n = normalize(name);
  if (n == "NONE" || n == "0" || n == "NO" || n == "OFF") return 0;
  // "24C08" is cut to "08" and gives 8, the same as a plain "8".
  if (n.rfind("24C", 0) == 0) n = n.substr(3);
  if (n == "08" || n == "8") return 8;
  if (n == "16") return 16;
  if (n == "32") return 32;
  if (n == "64") return 64;
  return -1;
}

}  // namespace bsim
