#include "Libusb.h"

#include <dlfcn.h>

namespace i2cadapter {
namespace {

template <typename Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  return call != nullptr;
}

}  // namespace

bool FindLibusbCalls(void* library, Libusb& calls) {
  Libusb found;
  const bool all =
      library != nullptr && Find(library, "libusb_init", found.init) &&
      Find(library, "libusb_exit", found.exit) &&
      Find(library, "libusb_get_device_list", found.get_device_list) &&
      Find(library, "libusb_free_device_list", found.free_device_list) &&
      Find(library, "libusb_get_device_descriptor", found.get_device_descriptor) &&
      Find(library, "libusb_get_bus_number", found.get_bus_number) &&
      Find(library, "libusb_get_device_address", found.get_device_address) &&
      Find(library, "libusb_open", found.open) && Find(library, "libusb_close", found.close) &&
      Find(library, "libusb_get_string_descriptor_ascii", found.get_string_descriptor_ascii) &&
      Find(library, "libusb_kernel_driver_active", found.kernel_driver_active) &&
      Find(library, "libusb_detach_kernel_driver", found.detach_kernel_driver) &&
      Find(library, "libusb_attach_kernel_driver", found.attach_kernel_driver) &&
      Find(library, "libusb_claim_interface", found.claim_interface) &&
      Find(library, "libusb_release_interface", found.release_interface) &&
      Find(library, "libusb_alloc_transfer", found.alloc_transfer) &&
      Find(library, "libusb_free_transfer", found.free_transfer) &&
      Find(library, "libusb_submit_transfer", found.submit_transfer) &&
      Find(library, "libusb_cancel_transfer", found.cancel_transfer) &&
      Find(library, "libusb_handle_events_timeout_completed",
           found.handle_events_timeout_completed) &&
      Find(library, "libusb_error_name", found.error_name);
  calls = all ? found : Libusb{};
  return all;
}

const char* LibusbErrorName(const Libusb& usb, int error) {
  const char* name = usb.error_name ? usb.error_name(error) : nullptr;
  return name ? name : "unknown libusb error";
}

}  // namespace i2cadapter
