/*
 * Manages the image buffer and computes its CRC and byte sum over the range from address 0 to the
 * last loaded address.
 */
#include "WorkingImage.h"

#include <algorithm>
#include <new>

#include "PortUtilities.h"

namespace burnix {

WorkingImage::WorkingImage() {
  try {
    buffer_.assign(kWorkBufferSize, 0xFF);
  } catch (const std::bad_alloc&) {
    // Leaves the vector empty, so data_ becomes null and HasBuffer reports false.
    buffer_.clear();
  }
  data_ = buffer_.empty() ? nullptr : buffer_.data();
}

std::span<const uint8_t> WorkingImage::Span(uint32_t last) const {
  if (data_ == nullptr) return {};
  // Widened before adding 1: a last of 0xFFFFFFFF would wrap to length 0 in 32 bits.
  return {data_, std::min<size_t>(size_t{last} + 1, kWorkBufferSize)};
}

void WorkingImage::Reset() {
  values_ = ImageValues{};
}

void WorkingImage::Blank() {
  if (data_ != nullptr) std::fill(data_, data_ + kWorkBufferSize, uint8_t{0xFF});
}

void WorkingImage::FinishLoad() {
  // At most 0xFFFF after a successful read.
  const auto last = static_cast<uint16_t>(values_.MaxAddress);
  values_.CRCChkCode = CheckCRC(data_, 0xFFFF, last);
  values_.ByteSum = CheckSum(data_, 0, last);
  values_.ChkSumAll = values_.ByteSum;
  values_.LoadedMaxAddress = values_.MaxAddress;
}

// The CRC is only returned; the stored CRCChkCode, the sums and LoadedMaxAddress keep their
// values.
uint16_t WorkingImage::CutTo(uint16_t last) {
  values_.MaxAddress = last;
  return CheckCRC(data_, 0xFFFF, last);
}

}  // namespace burnix
