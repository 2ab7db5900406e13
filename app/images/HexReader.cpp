#include "HexReader.h"

#include <array>
#include <utility>

#include "core/PortUtilities.h"

namespace burnix {
namespace {

// Digit value of every character, taken from the library's Str2Hex: "0" followed by a
// character c gives 0 * 16 + value(c), and value(c) never exceeds 255.
const std::array<uint8_t, 256>& DigitTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const char pair[3] = {'0', static_cast<char>(c), '\0'};
      t[static_cast<size_t>(c)] = Str2Hex(pair);
    }
    return t;
  }();
  return table;
}

// Characters that end or start a record, as a table: a branch on the character's value
// would be mispredicted on every other hex letter.
constexpr std::array<uint8_t, 256> kBreak = [] {
  std::array<uint8_t, 256> t{};
  t[':'] = t['\r'] = t['\n'] = 1;
  return t;
}();

inline bool IsBreak(uint8_t ch) {
  return kBreak[ch] != 0;
}

// Past the last position any record can use (10 + 2 * 255), and even, so the count may
// stop here without changing what a pair means.
constexpr uint32_t kCountCeiling = 0x400;

}  // namespace

uint8_t HexPairValue(uint8_t first, uint8_t second) {
  const auto& digit = DigitTable();
  return static_cast<uint8_t>(digit[first] * 16 + digit[second]);
}

IntelHexReader::IntelHexReader(uint8_t* image, HexConflictAnswer onConflict)
    : image_(image), onConflict_(std::move(onConflict)) {
  DigitTable();
}

void IntelHexReader::End(HexStatus status, uint16_t address) {
  ended_ = true;
  result_.Status = status;
  result_.Address = address;
}

bool IntelHexReader::Feed(const uint8_t* text, size_t size) {
  if (ended_) return false;
  const auto& digit = DigitTable();
  size_t i = 0;
  while (i < size) {
    if (inRecord_ && pairFirst_ && kind_ == RecordKind::Data && count_ >= 8 &&
        count_ < 8 + 2 * uint32_t{length_}) {
      // The data pairs of a data record, taken in a tight loop while both characters of
      // a pair are at hand and land on free (0xFF) bytes; anything else goes the general
      // way below.
      const uint32_t dataEnd = 8 + 2 * uint32_t{length_};
      uint8_t* const image = image_;  // a local: byte stores could alias the member
      uint32_t count = count_;
      uint16_t address = address_;
      uint8_t sum = sum_;
      while (count < dataEnd && i + 1 < size) {
        const uint8_t first = text[i];
        const uint8_t second = text[i + 1];
        if ((kBreak[first] | kBreak[second]) != 0 || image[address] != 0xFF) break;
        const uint8_t value = static_cast<uint8_t>(digit[first] * 16 + digit[second]);
        image[address] = value;
        address = static_cast<uint16_t>(address + 1);
        sum = static_cast<uint8_t>(sum + value);
        count += 2;
        i += 2;
      }
      count_ = count;
      address_ = address;
      sum_ = sum;
      if (i >= size) break;
    }
    const uint8_t ch = text[i++];
    if (ch == ':') {
      if (sum_ != 0) {
        End(HexStatus::ChecksumError, address_);
        return false;
      }
      inRecord_ = true;
      pairFirst_ = true;
      count_ = 0;
      continue;
    }
    if (ch == '\r' || ch == '\n') {
      inRecord_ = false;
      continue;
    }
    if (!inRecord_) continue;
    uint8_t first;
    uint8_t second;
    if (!pairFirst_) {
      first = held_;
      second = ch;
      pairFirst_ = true;
      if (count_ < kCountCeiling) ++count_;
    } else if (i < size && !IsBreak(text[i])) {
      // Both characters of the pair at hand: taken in one step.
      first = ch;
      second = text[i++];
      if (count_ < kCountCeiling) count_ += 2;
    } else {
      held_ = ch;
      pairFirst_ = false;
      if (count_ < kCountCeiling) ++count_;
      continue;
    }
    const uint8_t value = static_cast<uint8_t>(digit[first] * 16 + digit[second]);
    sum_ = static_cast<uint8_t>(sum_ + value);
    if (!TakePair(value)) return false;
  }
  return true;
}

// One complete pair at character count count_. False when reading has ended.
bool IntelHexReader::TakePair(uint8_t value) {
  if (count_ >= 10) return TakeDataPair(value);
  switch (count_) {
    case 2:
      length_ = value;
      if (length_ == 0) {
        End(HexStatus::Ok, address_);
        return false;
      }
      return true;
    case 4:
      address_ = static_cast<uint16_t>(value << 8);
      return true;
    case 6: {
      address_ = static_cast<uint16_t>(address_ + value);
      maxBeforeRecord_ = result_.MaxAddress;
      // A record running past the 64 KB image never counts towards MaxAddress.
      const uint32_t last = uint32_t{address_} + length_ - 1;
      overruns_ = last > 0xFFFF;
      if (!overruns_ && last > result_.MaxAddress) result_.MaxAddress = last;
      return true;
    }
    case 8:
      baseNonZero_ = false;
      switch (value) {
        case 0x01:
          End(overruns_ ? HexStatus::Overrun : HexStatus::Ok, address_);
          return false;
        case 0x02:
        case 0x04:
          kind_ = RecordKind::ExtendedAddress;
          result_.MaxAddress = maxBeforeRecord_;
          return true;
        case 0x03:
        case 0x05:
          kind_ = RecordKind::Skipped;
          result_.MaxAddress = maxBeforeRecord_;
          return true;
        default:
          kind_ = RecordKind::Data;
          if (overruns_) {
            End(HexStatus::Overrun, address_);
            return false;
          }
          return true;
      }
    default:
      return true;
  }
}

// Data pairs lie at counts 10 .. 8 + 2 * length; the pair after them is the record's
// checksum, which (like anything after it) only enters the sum.
bool IntelHexReader::TakeDataPair(uint8_t value) {
  if (count_ > 8 + 2 * uint32_t{length_}) return true;
  switch (kind_) {
    case RecordKind::Data:
      if (image_[address_] != 0xFF && !(onConflict_ && onConflict_(address_))) {
        End(HexStatus::DataConflict, address_);
        return false;
      }
      image_[address_] = value;
      address_ = static_cast<uint16_t>(address_ + 1);
      return true;
    case RecordKind::ExtendedAddress:
      if (value != 0) baseNonZero_ = true;
      if (count_ == 8 + 2 * uint32_t{length_} && baseNonZero_) {
        End(HexStatus::ExtendedAddress, address_);
        return false;
      }
      return true;
    case RecordKind::Skipped:
      return true;
  }
  return true;
}

HexResult IntelHexReader::Finish() {
  if (!ended_) End(sum_ != 0 ? HexStatus::ChecksumError : HexStatus::Ok, address_);
  return result_;
}

HexResult ReadIntelHex(std::span<const uint8_t> text, uint8_t* image,
                       const HexConflictAnswer& onConflict) {
  IntelHexReader reader(image, onConflict);
  reader.Feed(text.data(), text.size());
  return reader.Finish();
}

}  // namespace burnix
