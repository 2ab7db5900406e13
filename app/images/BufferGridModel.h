// The buffer grid's content: cell texts of 4096 rows of 16 byte cells plus the
// character column, kept compactly.
#pragma once

namespace burnix {

class BufferGridModel {
 public:
  BufferGridModel() = default;
};

}  // namespace burnix
