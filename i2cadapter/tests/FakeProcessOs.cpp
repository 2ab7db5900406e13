// The tests' copy of libEasyUSB.so runs on the fake system, set up from the environment
// of the process that loads it (burnix-cli in the end-to-end tests).
#include "FakeOs.h"

namespace i2cadapter {

Os& ProcessOs() {
  static FakeOs os = FakeOsFromEnvironment();
  return os;
}

}  // namespace i2cadapter
