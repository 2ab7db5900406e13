#include "DeviceChoice.h"

#include <algorithm>
#include <cctype>

namespace i2cadapter {
namespace {

// Parts of the adapter names that USB-to-I2C bridge drivers give their adapters.
constexpr std::string_view kBridgeMarks[] = {
    "cp2112", "cp2615",   "mcp2221", "ch341", "ch347", "ft232h",
    "ft260",  "tiny-usb", "diolan",  "dln2",  "osif",  "usb-i2c",
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// N of "i2c-N", or -1.
int AdapterNumber(const std::string& entry) {
  if (entry.size() <= 4 || entry.compare(0, 4, "i2c-") != 0) return -1;
  int n = 0;
  for (size_t i = 4; i < entry.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(entry[i])) || n > 100000) return -1;
    n = n * 10 + (entry[i] - '0');
  }
  return n;
}

std::string Listing(const std::vector<const AdapterInfo*>& adapters) {
  std::string text;
  for (const AdapterInfo* a : adapters) text += "\n  " + AdapterLine(*a);
  return text;
}

}  // namespace

bool IsUsbBridgeName(std::string_view name) {
  const std::string lower = Lower(name);
  return std::any_of(std::begin(kBridgeMarks), std::end(kBridgeMarks),
                     [&](std::string_view mark) { return lower.find(mark) != std::string::npos; });
}

std::vector<AdapterInfo> ScanAdapters(const Os& os) {
  std::vector<AdapterInfo> adapters;
  for (const std::string& entry : os.ListDirectory(kAdapterList)) {
    const int number = AdapterNumber(entry);
    if (number < 0) continue;
    const std::string dir = std::string(kAdapterList) + "/" + entry;
    AdapterInfo a;
    a.number = number;
    a.device = "/dev/" + entry;
    a.name = Trimmed(os.ReadFile(dir + "/name").value_or(""));
    // The adapter device sits below the USB device that carries it
    // (/sys/devices/.../usb1/1-2/1-2:1.0/.../i2c-N).
    a.onUsb = os.ResolvePath(dir + "/device").find("/usb") != std::string::npos;
    a.usbBridge = IsUsbBridgeName(a.name);
    adapters.push_back(std::move(a));
  }
  std::sort(adapters.begin(), adapters.end(),
            [](const AdapterInfo& x, const AdapterInfo& y) { return x.number < y.number; });
  return adapters;
}

std::string AdapterLine(const AdapterInfo& adapter) {
  std::string line = adapter.device;
  line += adapter.name.empty() ? "  (no name)" : "  \"" + adapter.name + "\"";
  if (adapter.usbBridge)
    line += "  USB bridge";
  else if (adapter.onUsb)
    line += "  on USB";
  return line;
}

DeviceChoice ChooseDevice(const Os& os) {
  const std::string named = os.Env(kDeviceVariable);
  // A named device needs only the scan that can name it; no USB scan without need.
  if (IsCh341Name(named)) return ChooseDevice(os, {}, {});
  if (!named.empty()) return ChooseDevice(os, ScanAdapters(os), {});
  return ChooseDevice(os, ScanAdapters(os), ScanCh341(os));
}

DeviceChoice ChooseDevice(const Os& os, const std::vector<AdapterInfo>& adapters) {
  return ChooseDevice(os, adapters,
                      os.Env(kDeviceVariable).empty() ? ScanCh341(os) : std::vector<Ch341Info>{});
}

DeviceChoice ChooseDevice(const Os& os, const std::vector<AdapterInfo>& adapters,
                          const std::vector<Ch341Info>& ch341s) {
  DeviceChoice choice;
  const std::string named = os.Env(kDeviceVariable);
  if (!named.empty()) {
    choice.device = named;
    choice.reason = std::string("named by ") + kDeviceVariable;
    if (IsCh341Name(named)) {
      choice.name = "CH341A";
      return choice;
    }
    // Its adapter's name, when the file is (or links to) one of the listed devices.
    const std::string resolved = os.ResolvePath(named);
    for (const AdapterInfo& a : adapters) {
      if (a.device == named || a.device == resolved) choice.name = a.name;
    }
    return choice;
  }

  std::vector<const AdapterInfo*> bridges;
  std::vector<const AdapterInfo*> all;
  for (const AdapterInfo& a : adapters) {
    all.push_back(&a);
    if (a.usbBridge) bridges.push_back(&a);
  }
  // The CH341A's form of the name is offered only where a CH341A is there: without one,
  // every text stays as it was.
  const std::string name = std::string("Name the device to use with ") + kDeviceVariable +
                           "=/dev/i2c-N" + (ch341s.empty() ? "" : " or ch341:BUS-ADDRESS");
  choice.how = name + ".";
  const std::string howListed = name + " (burnix-cli list-adapters lists the adapters).";
  const size_t candidates = bridges.size() + ch341s.size();
  if (candidates == 1) {
    if (bridges.empty()) {
      choice.device = ch341s[0].Name();
      choice.name = "CH341A";
    } else {
      choice.device = bridges[0]->device;
      choice.name = bridges[0]->name;
    }
    choice.reason = "the one USB I2C bridge";
    choice.how.clear();
    return choice;
  }
  std::string ch341Listing;
  for (const Ch341Info& c : ch341s) ch341Listing += "\n  " + Ch341Line(c);
  if (candidates > 1) {
    choice.why =
        std::to_string(candidates) + " USB I2C bridges found, which one is the programmer's?";
    choice.problem = choice.why + Listing(bridges) + ch341Listing + "\n" + howListed;
  } else if (adapters.empty()) {
    choice.why = std::string("no I2C adapter is listed in ") + kAdapterList +
                 " (is the i2c-dev module loaded? \"sudo modprobe i2c-dev\")";
    choice.problem = choice.why + ". " + howListed;
  } else {
    choice.why = "no USB I2C bridge among the I2C adapters";
    choice.problem = choice.why + ":" + Listing(all) + "\n" + howListed;
  }
  return choice;
}

}  // namespace i2cadapter
