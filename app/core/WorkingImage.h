// The working image: the 64 KB buffer that operations program from and verify against,
// byte i belonging to area address i, and the values the last load computed for it.
//
// A load resets the image, fills the buffer from the file, records how far it got and,
// when the whole content was taken, computes the sums. A chip read fills the buffer
// directly; the values stay those of the last load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace burnix {

constexpr size_t kWorkBufferSize = 65536;

// The values a load computes for the image.
struct ImageValues {
  uint32_t MaxAddress = 0;
  uint16_t ByteSum = 0;
  uint16_t ChkSumAll = 0;
  uint16_t NameCode = 0;
  uint16_t CRCChkCode = 0;
  // MaxAddress as the last load left it; a single-writer verify may cut MaxAddress to the
  // area afterwards, while the trademark goes by the image as it was loaded.
  uint32_t LoadedMaxAddress = 0;
};

class WorkingImage {
 public:
  // Allocates the 64 KB buffer, every byte 0xFF. The window reports a failed allocation
  // at start-up and closes; nothing else runs without the buffer (HasBuffer is false).
  WorkingImage();

  bool HasBuffer() const { return buffer_.size() == kWorkBufferSize; }
  // The buffer's bytes; null without a buffer.
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  // The bytes from address 0 to `last` (at most the whole buffer).
  std::span<const uint8_t> Span(uint32_t last) const;

  const ImageValues& Values() const { return values_; }
  uint32_t MaxAddress() const { return values_.MaxAddress; }
  uint16_t ByteSum() const { return values_.ByteSum; }
  uint16_t ChkSumAll() const { return values_.ChkSumAll; }
  uint16_t NameCode() const { return values_.NameCode; }
  uint16_t CRCChkCode() const { return values_.CRCChkCode; }
  uint32_t LoadedMaxAddress() const { return values_.LoadedMaxAddress; }

  // ---- Loading ----

  // A load begins: every value 0.
  void Reset();
  // Every byte 0xFF: a load from address 0 (not the OSD file merged above the PRG image),
  // once its file is open.
  void Blank();
  // The name code of the file being loaded.
  void SetNameCode(uint16_t code) { values_.NameCode = code; }
  // The last address the content reached, whether or not the load succeeded; a download
  // that reads the program flash whole sets it to 0xFFFF.
  void SetMaxAddress(uint32_t last) { values_.MaxAddress = last; }
  // The whole content was taken: the CRC and the byte sum of 0..MaxAddress (ChkSumAll
  // alike), and LoadedMaxAddress.
  void FinishLoad();

  // A single-writer verify that compares only the part inside its area: MaxAddress goes
  // down to `last` (until the next load). The CRC of 0..last.
  uint16_t CutTo(uint16_t last);

  // Values as a load left them, put back whole (an image restored; tests stand for a load).
  void SetValues(const ImageValues& values) { values_ = values; }

 private:
  std::vector<uint8_t> buffer_;
  uint8_t* data_ = nullptr;
  ImageValues values_;
};

}  // namespace burnix
