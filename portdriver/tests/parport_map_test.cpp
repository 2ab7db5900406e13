// Address mapping of libDLPortIO.so against a fake /proc tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "parport_map.h"

namespace {

namespace fs = std::filesystem;
using dlportio::MapAddress;
using dlportio::Parport;
using dlportio::Register;
using dlportio::ScanParports;

class FakeProc {
 public:
  FakeProc() {
    std::string pattern = (fs::temp_directory_path() / "dlportio-proc-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(root_ / "sys/dev/parport/default");
    std::ofstream(root_ / "sys/dev/parport/default/spintime") << "500\n";
  }
  ~FakeProc() { fs::remove_all(root_); }
  void Port(const std::string& dir, const std::string& baseAddr) const {
    fs::create_directories(root_ / "sys/dev/parport" / dir);
    std::ofstream(root_ / "sys/dev/parport" / dir / "base-addr") << baseAddr;
  }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

TEST(ParportMap, ScanReadsTheFirstNumberOfEachPort) {
  FakeProc proc;
  proc.Port("parport0", "888\t1912\n");  // 0x378, ECP base above it
  proc.Port("parport1", "632\t-1\n");    // 0x278
  proc.Port("parport12", "53248\n");     // 0xD000 (a PCI card)
  proc.Port("parportx", "1\n");          // not a port
  proc.Port("parport3", "garbage\n");    // does not parse
  proc.Port("parport4", "");             // empty
  fs::create_directories(fs::path(proc.root()) / "sys/dev/parport/parport5");  // no base-addr
  const std::vector<Parport> ports = ScanParports(proc.root());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].number, 0);
  EXPECT_EQ(ports[0].base, 0x378u);
  EXPECT_EQ(ports[1].number, 1);
  EXPECT_EQ(ports[1].base, 0x278u);
  EXPECT_EQ(ports[2].number, 12);
  EXPECT_EQ(ports[2].base, 0xD000u);
}

TEST(ParportMap, NoParportListing) {
  EXPECT_TRUE(ScanParports("/nonexistent-proc-root").empty());
  FakeProc empty;
  EXPECT_TRUE(ScanParports(empty.root()).empty());
}

TEST(ParportMap, AddressesMapToTheirPortAndRegister) {
  FakeProc proc;
  proc.Port("parport0", "888\t1912\n");
  proc.Port("parport1", "632\t-1\n");
  proc.Port("parport2", "53248\t53252\n");
  const std::vector<Parport> ports = ScanParports(proc.root());
  struct Case {
    uint16_t address;
    int number;
    Register reg;
  };
  const Case cases[] = {
      {0x378, 0, Register::Data},   {0x379, 0, Register::Status},  {0x37A, 0, Register::Control},
      {0x278, 1, Register::Data},   {0x27A, 1, Register::Control}, {0xD001, 2, Register::Status},
      {0x37B, -1, Register::Data},  {0x377, -1, Register::Data},   {0x3BC, -1, Register::Data},
      {0x0000, -1, Register::Data}, {0xFFFF, -1, Register::Data},  {0xD003, -1, Register::Data},
  };
  for (const Case& c : cases) {
    const dlportio::PortTarget t = MapAddress(ports, c.address);
    EXPECT_EQ(t.number, c.number) << std::hex << c.address;
    if (c.number >= 0) {
      EXPECT_EQ(t.reg, c.reg) << std::hex << c.address;
    }
  }
  EXPECT_EQ(dlportio::DevicePath(2), "/dev/parport2");
}

}  // namespace
