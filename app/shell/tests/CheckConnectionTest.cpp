// Tools > Check connection in the window: the check's lines reach the Status page's log,
// healthy on the simulated USB adapter, and with a port device this user may not open on
// the parallel port (a made-up system), where the log turns red and names the fix.
#include <QMenu>
#include <QRegularExpression>

#include "WindowFixture.h"
#include "burnix_sim.h"
#include "session/testing/FakeDoctorSystem.h"

namespace burnix::testing {
namespace {

class CheckConnectionTest : public WindowTest {
 protected:
  void OpenOn(const QString& port, std::function<std::unique_ptr<DoctorSystem>()> system) {
    ASSERT_EQ(bsim_configure_from_env(), 0);
    StoreSettings([&](ProgrammerState& st, QStringList& ports, std::array<QStringList, 3>&) {
      ports = {port};
      st.ClockSetting = 300;
    });
    TKT310Options options;
    options.DoctorSystemOf = std::move(system);
    Open(std::move(options));
  }
  void Trigger() {
    QAction* item = Action("mCheckConnection");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(Find<QMenu>("mnuTools")->actions().contains(item));
    EXPECT_EQ(item->text(), "Check co&nnection");
    item->trigger();
  }
};

TEST_F(CheckConnectionTest, HealthyUsbAdapterListsTheBusInTheLog) {
  OpenOn("USB", [] {
    auto fake = std::make_unique<FakeDoctorSystem>();
    return std::unique_ptr<DoctorSystem>(std::move(fake));
  });
  Trigger();
  const QStringList lines = LogLines();
  const auto at = [&](const QString& text) { return lines.indexOf(text); };
  EXPECT_GE(lines.indexOf("Checking the connection: ISP mode, USB adapter"), 0)
      << lines.join("\n").toStdString();
  EXPECT_GE(at("  0xA0  EEPROM, 24C16 (2 KB) answering at 0xA0 to 0xAE"), 0);
  EXPECT_GE(at("  0xB4  ISP target, RV310 (ISP ID 0x5A)"), 0);
  EXPECT_EQ(lines.last(), "The connection can be used.");
  EXPECT_FALSE(Log().IsFailed());
  EXPECT_FALSE(window->engine().run.Busy());
}

TEST_F(CheckConnectionTest, ParallelPortWithoutPermissionNamesTheGroupToJoin) {
  OpenOn("0x378", [] {
    auto fake = std::make_unique<FakeDoctorSystem>();
    const QString device = qEnvironmentVariable("TARVIX_PORT_DRIVER");
    fake->env["TARVIX_PORT_DRIVER"] = device;
    fake->AddDevice(device, false, "lp");
    return std::unique_ptr<DoctorSystem>(std::move(fake));
  });
  Trigger();
  const QStringList lines = LogLines();
  const std::string shown = lines.join("\n").toStdString();
  EXPECT_TRUE(Log().IsFailed()) << shown;
  EXPECT_TRUE(lines.filter(QRegularExpression("^Permission \\.+ NG! ")).size() == 1) << shown;
  EXPECT_EQ(lines.last(), "  Fix: sudo usermod -aG lp tester, then log out and in again") << shown;
}

}  // namespace
}  // namespace burnix::testing
