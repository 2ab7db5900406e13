/*
 * Builds the adapter list and the USB path's choice as one text from a single scan, so that both
 * agree, and prints it for the real system.
 */
#include "ListAdapters.h"

#include <cstdio>

#include "DeviceChoice.h"
#include "LinuxOs.h"

namespace burnix {

int ListAdapters(const i2cadapter::Os& os, std::string& out) {
  using namespace i2cadapter;
  const std::vector<AdapterInfo> adapters = ScanAdapters(os);
  // Assigns rather than appends, so whatever the caller had in out is dropped.
  out = std::string("I2C adapters (") + kAdapterList + "):\n";
  if (adapters.empty()) out += "  none\n";
  for (const AdapterInfo& a : adapters) out += "  " + AdapterLine(a) + "\n";
  // CH341A bridges, reached through libusb: listed when there are any.
  const std::vector<Ch341Info> ch341s = ScanCh341(os);
  if (!ch341s.empty()) out += "CH341A adapters (USB, through libusb):\n";
  for (const Ch341Info& c : ch341s) out += "  " + Ch341Line(c) + "\n";
  const DeviceChoice choice = ChooseDevice(os, adapters, ch341s);
  // An empty device means that no adapter was chosen, even if some were listed above; the text
  // then gives the reason and the remedy, and the status is 1.
  if (choice.device.empty()) {
    out += "The USB path has no adapter: " + choice.why + ".\n" + choice.how + "\n";
    return 1;
  }
  out += "The USB path uses " + choice.device;
  if (!choice.name.empty()) out += " (\"" + choice.name + "\")";
  out += ": " + choice.reason + ".\n";
  return 0;
}

int RunListAdapters() {
  i2cadapter::LinuxOs os;
  std::string text;
  const int status = ListAdapters(os, text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return status;
}

}  // namespace burnix
