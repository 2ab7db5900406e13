/*
 * Lays out an IIC transaction as tokens in a fixed array, each call appending in bus order.
 */
#include "BlockLink.h"

#include <algorithm>

namespace burnix {

bool IicScript::Room(size_t count) {
  // Once false, fits_ stays false, so a shorter token cannot follow a dropped one.
  if (!fits_ || size_ + count > tokens_.size()) fits_ = false;
  return fits_;
}

IicScript& IicScript::Start() {
  if (Room(1)) tokens_[size_++] = kStart;
  return *this;
}

IicScript& IicScript::Write(const uint8_t* bytes, size_t count) {
  // A write token counts its bytes in one byte; longer runs take several tokens.
  while (count > 0) {
    // 260 bytes become runs of 255 and 5, taking 264 bytes with their two-byte headers.
    const size_t n = std::min<size_t>(count, 0xFF);
    if (!Room(n + 2)) return *this;
    tokens_[size_++] = kWrite;
    tokens_[size_++] = static_cast<uint8_t>(n);
    std::copy_n(bytes, n, tokens_.begin() + static_cast<ptrdiff_t>(size_));
    size_ += n;
    bytes += n;
    count -= n;
  }
  return *this;
}

IicScript& IicScript::Read(uint8_t count) {
  if (Room(2)) {
    tokens_[size_++] = kRead;
    tokens_[size_++] = count;
    // Grows only when the token went in.
    readCount_ = static_cast<uint16_t>(readCount_ + count);
  }
  return *this;
}

IicScript& IicScript::Stop() {
  if (Room(1)) tokens_[size_++] = kStop;
  return *this;
}

}  // namespace burnix
