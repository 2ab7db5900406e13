#include "FakeDoctorSystem.h"

#include <cerrno>

namespace burnix::testing {
namespace {

// A system with no I2C adapter, no USB and an empty environment.
class EmptyAdapterOs final : public i2cadapter::Os {
 public:
  std::string Env(const char*) const override { return {}; }
  std::vector<std::string> ListDirectory(const std::string&) const override { return {}; }
  std::optional<std::string> ReadFile(const std::string&) const override { return std::nullopt; }
  std::string ResolvePath(const std::string&) const override { return {}; }
  int Open(const std::string&) override { return -ENOENT; }
  void Close(int) override {}
  int Functionality(int, unsigned long*) override { return -ENODEV; }
  int Transfer(int, i2c_msg*, uint32_t) override { return -ENODEV; }
  void Say(const std::string&) override {}
};

}  // namespace

FakeDoctorSystem::FakeDoctorSystem() : empty_(std::make_unique<EmptyAdapterOs>()) {}
FakeDoctorSystem::~FakeDoctorSystem() = default;

QString FakeDoctorSystem::Env(const char* name) const {
  const auto it = env.find(QString::fromLatin1(name));
  return it == env.end() ? QString() : it->second;
}

SerialDeviceFacts FakeDoctorSystem::DeviceFacts(const QString& path) const {
  const auto it = devices.find(path);
  return it == devices.end() ? SerialDeviceFacts{} : it->second;
}

void FakeDoctorSystem::AddDevice(const QString& path, bool accessible, const QString& group) {
  SerialDeviceFacts facts;
  facts.exists = true;
  facts.characterDevice = true;
  facts.accessible = accessible;
  facts.group = group;
  devices[path] = facts;
}

}  // namespace burnix::testing
