// A made-up system for the connection check: device files, modules, groups and the
// environment are what the test puts in; the I2C adapter library's view is an empty
// system unless the test hands in its own (the adapter library's fake, on the simulated
// bus).
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <set>

#include "Os.h"
#include "session/DoctorSystem.h"

namespace burnix::testing {

class FakeDoctorSystem : public DoctorSystem {
 public:
  FakeDoctorSystem();
  ~FakeDoctorSystem() override;

  QString Env(const char* name) const override;
  SerialDeviceFacts DeviceFacts(const QString& path) const override;
  bool ModuleLoaded(const QString& module) const override { return modules.count(module) > 0; }
  QString UserName() const override { return user; }
  bool HasGroupNow(const QString& group) const override { return groupsNow.count(group) > 0; }
  bool ListedInGroup(const QString& group) const override {
    return groupsListed.count(group) > 0 || HasGroupNow(group);
  }
  i2cadapter::Os& AdapterOs() override { return adapterOs ? *adapterOs : *empty_; }

  // A character device that this user may read and write, or not, owned by `group`.
  void AddDevice(const QString& path, bool accessible = true, const QString& group = "lp");

  std::map<QString, SerialDeviceFacts> devices;  // by path; a path not here does not exist
  std::set<QString> modules{QStringLiteral("ppdev")};
  std::set<QString> groupsNow, groupsListed;
  std::map<QString, QString> env;
  QString user = QStringLiteral("tester");
  i2cadapter::Os* adapterOs = nullptr;

 private:
  std::unique_ptr<i2cadapter::Os> empty_;
};

}  // namespace burnix::testing
