#include "DoctorSystem.h"

#include <QFileInfo>
#include <vector>

#include "LinuxOs.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace burnix {
namespace {

class LinuxDoctorSystem final : public DoctorSystem {
 public:
  QString Env(const char* name) const override { return qEnvironmentVariable(name); }

  SerialDeviceFacts DeviceFacts(const QString& path) const override {
    return ReadSerialDeviceFacts(path);
  }

  bool ModuleLoaded(const QString& module) const override {
    return QFileInfo(QStringLiteral("/sys/module/") + module).isDir();
  }

  QString UserName() const override {
#ifndef _WIN32
    if (const struct passwd* pw = ::getpwuid(::geteuid())) {
      return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    return qEnvironmentVariable("USER");
  }

  bool HasGroupNow(const QString& group) const override {
#ifndef _WIN32
    const struct group* g = ::getgrnam(group.toLocal8Bit().constData());
    if (g == nullptr) return false;
    if (::getegid() == g->gr_gid) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) {
      if (groups[static_cast<size_t>(i)] == g->gr_gid) return true;
    }
#else
    Q_UNUSED(group);
#endif
    return false;
  }

  bool ListedInGroup(const QString& group) const override {
#ifndef _WIN32
    const struct group* g = ::getgrnam(group.toLocal8Bit().constData());
    const struct passwd* pw = ::getpwuid(::geteuid());
    if (g == nullptr || pw == nullptr) return false;
    const gid_t wanted = g->gr_gid;
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
      groups.resize(static_cast<size_t>(n));
      if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
    }
    for (int i = 0; i < n; ++i) {
      if (groups[static_cast<size_t>(i)] == wanted) return true;
    }
#else
    Q_UNUSED(group);
#endif
    return false;
  }

  i2cadapter::Os& AdapterOs() override {
    return adapterOs_;
  }

 private:
  i2cadapter::LinuxOs adapterOs_;
};

}  // namespace

std::unique_ptr<DoctorSystem> MakeLinuxDoctorSystem() {
  return std::make_unique<LinuxDoctorSystem>();
}

}  // namespace burnix
