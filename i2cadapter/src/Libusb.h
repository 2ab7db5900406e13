// The libusb-1.0 calls that the CH341A back-end makes, found in the library at run time
// rather than linked: a machine without libusb keeps its kernel I2C adapters exactly as
// before, and the tests put a stand-in library in libusb's place.
#pragma once

#include <libusb.h>

namespace i2cadapter {

// The file the dynamic loader is asked for (libusb-1.0-0 on Debian).
inline constexpr const char* kLibusbFile = "libusb-1.0.so.0";

struct Libusb {
  decltype(&libusb_init) init = nullptr;
  decltype(&libusb_exit) exit = nullptr;
  decltype(&libusb_get_device_list) get_device_list = nullptr;
  decltype(&libusb_free_device_list) free_device_list = nullptr;
  decltype(&libusb_get_device_descriptor) get_device_descriptor = nullptr;
  decltype(&libusb_get_bus_number) get_bus_number = nullptr;
  decltype(&libusb_get_device_address) get_device_address = nullptr;
  decltype(&libusb_open) open = nullptr;
  decltype(&libusb_close) close = nullptr;
  decltype(&libusb_get_string_descriptor_ascii) get_string_descriptor_ascii = nullptr;
  decltype(&libusb_kernel_driver_active) kernel_driver_active = nullptr;
  decltype(&libusb_detach_kernel_driver) detach_kernel_driver = nullptr;
  decltype(&libusb_attach_kernel_driver) attach_kernel_driver = nullptr;
  decltype(&libusb_claim_interface) claim_interface = nullptr;
  decltype(&libusb_release_interface) release_interface = nullptr;
  decltype(&libusb_alloc_transfer) alloc_transfer = nullptr;
  decltype(&libusb_free_transfer) free_transfer = nullptr;
  decltype(&libusb_submit_transfer) submit_transfer = nullptr;
  decltype(&libusb_cancel_transfer) cancel_transfer = nullptr;
  decltype(&libusb_handle_events_timeout_completed) handle_events_timeout_completed = nullptr;
  decltype(&libusb_error_name) error_name = nullptr;
};

// Finds every call in a loaded library. False, with the table left empty, when one is
// missing (an old or foreign library is not used at all).
bool FindLibusbCalls(void* library, Libusb& calls);

// The name of a libusb error code, for messages.
const char* LibusbErrorName(const Libusb& usb, int error);

}  // namespace i2cadapter
