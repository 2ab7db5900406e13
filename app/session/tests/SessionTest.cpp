// The start-up object: loading the settings into a run's start values, applying the mode
// to the links and the port library, and the port entry with its history.
#include <gtest/gtest.h>

#include <QSettings>

#include "core/PortLibrary.h"
#include "core/SettingsStore.h"
#include "isp/LptLink.h"
#include "isp/UsbLink.h"
#include "session/testing/SessionFixture.h"
#include "writer/WriterLink.h"

namespace burnix {
namespace {

using testing::SessionFixture;

class SessionTest : public SessionFixture {
 protected:
  SessionTest() {
    // This test's own settings: nothing left over from another test.
    QSettings(kSettingsOrganization, kSettingsApplication).clear();
  }
  ~SessionTest() override { session.CloseLinks(); }
};

TEST_F(SessionTest, PortEntryTextOnEnter) {
  const struct {
    const char* Typed;
    const char* Entry;
  } cases[] = {
      {"usb", "USB"}, {"USB", "USB"},       {"888", "0x378"},  {"abc", "0x378"},
      {"", "0x378"},  {"$3bc", "0x3BC"},    {"x278", "0x278"}, {"  0X2bC", "0x2BC"},
      {"1", "0x001"}, {"0x1234", "0x1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgrammerSession::PortEntryText(c.Typed), c.Entry) << c.Typed;
  }
}

TEST_F(SessionTest, PortHistoryKeepsFiveNewestFirst) {
  struct Case {
    QStringList Before;
    const char* Entry;
    QStringList After;
  };
  const Case cases[] = {
      {{}, "USB", {"USB"}},
      {{"0x378", "USB"}, "USB", {"USB", "0x378"}},  // moved, not doubled
      {{"0x378", "USB"}, "0x3BC", {"0x3BC", "0x378", "USB"}},
      {{"a", "b", "c", "d", "e"}, "f", {"f", "a", "b", "c", "d"}},  // the oldest drops out
      {{"a", "b", "c", "d", "e"}, "e", {"e", "a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    engine.PortHistory = c.Before;
    session.RememberPort(c.Entry);
    EXPECT_EQ(engine.PortHistory, c.After) << c.Entry;
  }
}

TEST_F(SessionTest, CommittingAPortSwitchesThePathOnlyWhenItChanges) {
  engine.PortHistory = {"0x378", "USB"};
  session.ApplyMode();
  ASSERT_EQ(engine.st.IspPath, IspPath::Lpt);
  EXPECT_EQ(&session.Link(), &static_cast<BlockLink&>(session.Lpt()));

  // Another address on the parallel path: the library takes it, the mode stays.
  EXPECT_FALSE(session.CommitPortEntry("0x3BC").has_value());
  EXPECT_EQ(engine.st.BasePortAddress, 0x3BC);
  EXPECT_EQ(host.Port, "0x3BC");
  EXPECT_EQ(engine.PortHistory, (QStringList{"0x3BC", "0x378", "USB"}));

  // USB: the mode is applied again on the USB path, whose library the port library found.
  const auto usb = session.CommitPortEntry("USB");
  ASSERT_TRUE(usb.has_value());
  EXPECT_EQ(engine.st.IspPath, IspPath::Usb);
  EXPECT_EQ(host.Port, "USB");
  EXPECT_TRUE(session.Usb().Usable());
  EXPECT_EQ(&session.Isp(), &static_cast<IspLink&>(session.Usb()));
  EXPECT_EQ(usb->Chip.Functions.value(0), "Auto");

  // Back to an address: the parallel path again.
  ASSERT_TRUE(session.CommitPortEntry("0x278").has_value());
  EXPECT_EQ(engine.st.IspPath, IspPath::Lpt);
  EXPECT_EQ(engine.st.BasePortAddress, 0x278);
  EXPECT_FALSE(session.Usb().Usable()) << "the USB library is released with its path";
  EXPECT_EQ(engine.PortHistory, (QStringList{"0x278", "USB", "0x3BC", "0x378"}));
}

TEST_F(SessionTest, IspModeTakesPathClockAndTypeFromTheState) {
  struct Case {
    QStringList Ports;
    int32_t Clock, McuType;
    IspPath Path;
    uint16_t Address;
    int32_t ClockAfter, McuAfter;
    const char* Shown;
  };
  const Case cases[] = {
      {{"0x3BC", "USB"}, 500, Lz740, IspPath::Lpt, 0x3BC, 300, Lz740, "0x3BC"},
      {{"USB"}, -5, 9, IspPath::Usb, 0x378, 0, Rv310, "USB"},
      {{"garbage"}, 150, Eeprom, IspPath::Lpt, 0x378, 150, Eeprom, "0x378"},
  };
  for (const Case& c : cases) {
    engine.st = ProgrammerState{};
    engine.PortHistory = c.Ports;
    engine.st.ClockSetting = c.Clock;
    engine.st.McuType = c.McuType;
    const ModeSetup setup = session.ApplyMode();
    EXPECT_EQ(engine.st.IspPath, c.Path);
    EXPECT_EQ(engine.st.BasePortAddress, c.Address);
    EXPECT_EQ(engine.st.ClockSetting, c.ClockAfter);
    EXPECT_EQ(engine.st.McuType, c.McuAfter);
    EXPECT_EQ(setup.Chip.McuIndex, c.McuAfter);
    EXPECT_EQ(host.Port, c.Shown);
    EXPECT_EQ(session.Usb().Usable(), c.Path == IspPath::Usb);
  }
}

TEST_F(SessionTest, SingleWriterModeIsRv310OnTheChosenComPort) {
  engine.st.LinkMode = LinkMode::SingleWriter;
  engine.st.McuType = Lz740;
  engine.st.FlashType = 4;
  engine.st.SerialPortIndex = 1;
  engine.st.AutoOpenSerial = false;
  const ModeSetup setup = session.ApplyMode();
  EXPECT_EQ(engine.st.McuType, Rv310);
  EXPECT_EQ(engine.st.FlashType, 0);
  EXPECT_EQ(setup.Chip.Functions, (QStringList{"Auto", "Erase", "Program", "Verify", "Encrypt"}));
  EXPECT_EQ(host.Port, "COM2");
  EXPECT_EQ(&session.Link(), &static_cast<BlockLink&>(session.Writer()));
  EXPECT_TRUE(host.Boxes.empty()) << "nothing opened without Auto Open";

  // With Auto Open the port is opened; a COM port with no device behind it says so.
  QSettings(kSettingsOrganization, kSettingsApplication)
      .setValue(QStringLiteral("Ports/COM2"), PathOf("no-such-tty"));
  engine.st.AutoOpenSerial = true;
  session.ApplyMode();
  EXPECT_EQ(host.BoxTexts(), QStringList{"Open Comm Port ERROR!"});
  EXPECT_EQ(session.Writer().Port, nullptr);
}

TEST_F(SessionTest, LoadedSettingsStartTheRunInItsStartState) {
  {
    QSettings store(kSettingsOrganization, kSettingsApplication);
    ProgrammerState stored;
    stored.DebugTerminal = true;
    stored.Performance = 7;
    stored.McuType = Lz520_2;
    QStringList ports{"USB"};
    std::array<QStringList, 3> recent;
    std::array<QString, 10> keys;
    ASSERT_TRUE(SaveSettings(store, SettingsRefs{stored, ports, recent, keys}, 0));
  }
  engine.run.SetBusy(true);
  engine.run.RequestExit();
  EXPECT_EQ(session.LoadSettings(), LoadOutcome::Loaded);
  EXPECT_FALSE(engine.st.DebugTerminal) << "the terminal always starts off";
  EXPECT_EQ(engine.st.Performance, Normal);
  EXPECT_EQ(engine.st.McuType, Lz520_2);
  EXPECT_EQ(engine.PortHistory, QStringList{"USB"});
  EXPECT_FALSE(engine.run.Busy());
  EXPECT_FALSE(engine.run.ExitRequested());
  EXPECT_EQ(engine.st.NtFamily, PortLibrary::OperatingSystem() > 3);
}

TEST_F(SessionTest, OnlyAnOldLibraryIsReported) {
  EXPECT_FALSE(ProgrammerSession::LibraryVersionProblem(0x0107).has_value());
  EXPECT_FALSE(ProgrammerSession::LibraryVersionProblem(0x0108).has_value());
  const auto problem = ProgrammerSession::LibraryVersionProblem(0x0106);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem,
            "The version of Tarvix.Dll is old!\r\nWe recommended to update the DLL "
            "file.\r\nRequest Version:0107");
}

}  // namespace
}  // namespace burnix
