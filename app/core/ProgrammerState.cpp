/*
 * Answers what an MCU type is called, can do and can hold from one constant table, whose row order
 * is the MCU type number. The lookups share EntryOf, so an unknown type is treated alike by them.
 */
#include "ProgrammerState.h"

namespace burnix {
namespace {

struct McuEntry {
  const char* ListText;
  uint16_t Features;
  std::vector<MemoryPart> Memory;
};

const std::array<McuEntry, kMcuTypeCount>& Catalogue() {
  static const std::array<McuEntry, kMcuTypeCount> table{{
      {"RV310", 0x07BF, {{"EMBEDDED", 1}}},
      {"LZ740",
       0x81EF,
       {{"PM25LV010", 2},
        {"PM25LV512", 1},
        {"AT25F512", 1},
        {"AT25F1024", 2},
        {"AT25F2048", 4},
        {"ST M25P80", 16},
        {"ST M25P10", 2},
        {"SST25VF020", 4},
        {"SST25VF040", 8},
        {"SST25VF080", 16},
        {"SST25VF010", 2}}},
      {"LZ520-2",
       0x81EF,
       {{"Am29F040", 8},
        {"AT49B/LV040", 8},
        {"Pm39LV040", 8},
        {"ST M29W040B", 8},
        {"SST39L/VF Series", 8}}},
      {"EEPROM", 0x040F, {{"24C08", 0}, {"24C16", 0}, {"24C32", 0}, {"24C64", 0}}},
  }};
  return table;
}

// A type outside the table falls back to row 0: both -1 and 4 give the RV310 row, so callers
// always get a valid entry.
const McuEntry& EntryOf(int32_t mcuType) {
  if (mcuType < 0 || mcuType >= kMcuTypeCount) mcuType = 0;
  return Catalogue()[static_cast<size_t>(mcuType)];
}

}  // namespace

const char* McuListText(int32_t mcuType) {
  return EntryOf(mcuType).ListText;
}

uint16_t McuFeaturesOf(int32_t mcuType) {
  return EntryOf(mcuType).Features;
}

const std::vector<MemoryPart>& MemoryListOf(int32_t mcuType) {
  return EntryOf(mcuType).Memory;
}

// Unlike the MCU type, a part index has no fall-back: RV310 lists one part, so index 1 gives
// nullptr and the caller must test for it.
const MemoryPart* MemoryPartOf(int32_t mcuType, int32_t flashType) {
  const auto& list = MemoryListOf(mcuType);
  if (flashType < 0 || static_cast<size_t>(flashType) >= list.size()) return nullptr;
  return &list[static_cast<size_t>(flashType)];
}

}  // namespace burnix
