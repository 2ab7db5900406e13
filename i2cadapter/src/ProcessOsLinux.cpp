// The shipped library runs on the real system.
#include "LinuxOs.h"

namespace i2cadapter {

Os& ProcessOs() {
  static LinuxOs os;
  return os;
}

}  // namespace i2cadapter
