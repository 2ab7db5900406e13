// libTarvix.so as the program loads it, with the Linux OS services: the port driver's
// device opens and libDLPortIO.so is found by the loader's search, so the normal case
// shows no message; a library lacking a routine is reported through the registered
// message box routine. The environment sandboxes the library (TARVIX_SANDBOX) and puts
// the stub libraries first on the search path; nothing here touches a real port.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarvix.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_boxes;
void RecordBox(const char* text, const char* caption, int32_t) {
  g_boxes.push_back(std::string(caption) + " | " + text);
}

class LoaderTest : public ::testing::Test {
 protected:
  fs::path device;
  void SetUp() override {
    ASSERT_NE(std::getenv("TARVIX_SANDBOX"), nullptr);
    std::string pattern = (fs::temp_directory_path() / "tarvix-device-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    device = pattern;
    ::setenv("TARVIX_PORT_DRIVER", device.c_str(), 1);
    g_boxes.clear();
    SetMessageBoxRoutine(RecordBox);
  }
  void TearDown() override {
    ReleasePortDriver();
    SetMessageBoxRoutine(nullptr);
    fs::remove(device);
  }
};

TEST_F(LoaderTest, PortDriverPathLoadsTheLibraryWithoutAMessage) {
  ASSERT_EQ(GetOperatingSystem(), 7);
  IicParameters p{0x378, 0, 0, TARVIX_FLAG_SMART_HW | TARVIX_FLAG_PORT_DRIVER, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();

  void* stub = ::dlopen("libDLPortIO.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(stub, nullptr) << "libTarvix.so did not load libDLPortIO.so";
  using AccessList = const std::vector<uint32_t>* (*)();
  auto accesses = reinterpret_cast<AccessList>(::dlsym(stub, "StubAccesses"));
  ASSERT_NE(accesses, nullptr);
  EXPECT_EQ(IIC_TransByte(0xA0), 0x00);
  EXPECT_EQ(accesses()->size(), 29u);  // 28 writes and the one acknowledge read
  ::dlclose(stub);

  ReleasePortDriver();
  EXPECT_EQ(::dlopen("libDLPortIO.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
}

TEST_F(LoaderTest, MissingRoutineIsReportedThroughTheRegisteredRoutine) {
  IicParameters p{0x378, 0, 0, TARVIX_FLAG_USB_ADAPTER, nullptr, nullptr};
  EXPECT_EQ(IICParameterConfig(&p), -1);
  EXPECT_EQ(p.UsbReadData, nullptr);
  EXPECT_EQ(g_boxes, std::vector<std::string>{
                         "Function Name Error! | Write function \"WriteData\" not found!"});
  EXPECT_EQ(::dlopen("libEasyUSB.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "not unloaded";
}

TEST_F(LoaderTest, DriverDeviceMissingUnderTheSandboxFallsBackWithItsMessages) {
  ::setenv("TARVIX_PORT_DRIVER", (device.string() + "-absent").c_str(), 1);
  IicParameters p{0x378, 0, 0, TARVIX_FLAG_SMART_HW | TARVIX_FLAG_PORT_DRIVER, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  // Both start attempts meet the same cause, shown once: the device is missing (whether
  // for want of the ppdev module depends on the machine), named with its path.
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].rfind("Port Driver Error! | The parallel-port driver ppdev is ", 0), 0u)
      << g_boxes[0];
  EXPECT_NE(g_boxes[0].find(device.string() + "-absent"), std::string::npos) << g_boxes[0];
  // In-process access as the fall-back: the port is refused, silently, and nothing is
  // reported present.
  EXPECT_EQ(CheckIICHardware(), 0xFF);
  EXPECT_EQ(IIC_TransByte(0xA0), 0xFF);
  EXPECT_EQ(g_boxes.size(), 1u);
}

}  // namespace
