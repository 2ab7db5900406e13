// Library load and unload: load values at load, the back-end released at unload.
#include "tarvix_internal.h"

namespace tarvix {

void LoadValues() {
  g_bus = BusState{};
  g_backend = BackendState{};
  g_backend.FlagPortDriver = GetOperatingSystem() > 3;
  ResetInProcessAccess();
}

}  // namespace tarvix

namespace {

__attribute__((constructor)) void TarvixLibraryLoad() {
  tarvix::LoadValues();
}

__attribute__((destructor)) void TarvixLibraryUnload() {
  ReleasePortDriver();
}

}  // namespace
