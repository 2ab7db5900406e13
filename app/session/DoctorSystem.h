// What the connection check reads of the system, behind one small interface: device
// files with their owning group, the user and the groups the user has, kernel modules,
// the environment, and the I2C adapter library's view of adapters (the kernel's I2C
// adapters and the CH341A bridges). The Linux implementation reads the real system; the
// tests hand in a fake.
#pragma once

#include <QString>
#include <memory>

#include "writer/SerialDiagnosis.h"

namespace i2cadapter {
class Os;
}

namespace burnix {

class DoctorSystem {
 public:
  virtual ~DoctorSystem() = default;

  // An environment variable; empty when unset.
  virtual QString Env(const char* name) const = 0;
  // Whether a device file exists, is a character device, may be read and written by
  // this user, and which group owns it.
  virtual SerialDeviceFacts DeviceFacts(const QString& path) const = 0;
  // Whether a kernel module is loaded (/sys/module/NAME).
  virtual bool ModuleLoaded(const QString& module) const = 0;
  // The user this program runs as.
  virtual QString UserName() const = 0;
  // Whether this process has the group now (the groups of the login session), and
  // whether the group database lists the user as a member (the groups of the next login).
  virtual bool HasGroupNow(const QString& group) const = 0;
  virtual bool ListedInGroup(const QString& group) const = 0;
  // The system as the I2C adapter library sees it, for its device choice.
  virtual i2cadapter::Os& AdapterOs() = 0;
};

// The running system.
std::unique_ptr<DoctorSystem> MakeLinuxDoctorSystem();

}  // namespace burnix
