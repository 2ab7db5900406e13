#include "parport_map.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dlportio {
namespace {

// N of a directory named "parportN", or -1 ("default" and others are not ports).
int PortNumber(const std::string& name) {
  const std::string prefix = "parport";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  int n = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::vector<Parport> ScanParports(const std::string& procRoot) {
  namespace fs = std::filesystem;
  std::vector<Parport> ports;
  std::error_code ec;
  fs::directory_iterator it(fs::path(procRoot) / "sys/dev/parport", ec);
  if (ec) return ports;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const int number = PortNumber(it->path().filename().string());
    if (number < 0) continue;
    std::ifstream in(it->path() / "base-addr");
    std::string first;
    if (!(in >> first)) continue;
    // The kernel writes the base in decimal ("888\t1912").
    char* end = nullptr;
    const unsigned long base = std::strtoul(first.c_str(), &end, 10);
    if (end == first.c_str() || *end != '\0' || base > 0xFFFF) continue;
    ports.push_back({number, static_cast<uint32_t>(base)});
  }
  std::sort(ports.begin(), ports.end(),
            [](const Parport& a, const Parport& b) { return a.number < b.number; });
  return ports;
}

PortTarget MapAddress(const std::vector<Parport>& ports, uint16_t address) {
  for (const Parport& p : ports) {
    if (address >= p.base && address <= p.base + 2) {
      return {p.number, static_cast<Register>(address - p.base)};
    }
  }
  return {};
}

std::string DevicePath(int number) {
  return "/dev/parport" + std::to_string(number);
}

}  // namespace dlportio
