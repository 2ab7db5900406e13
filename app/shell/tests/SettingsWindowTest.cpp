// The settings as the window loads them at start-up and stores them when it closes.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "Dialogs.h"
#include "WindowFixture.h"

namespace burnix::testing {
namespace {

using SettingsWindowTest = WindowTest;

// setCurrentIndex alone does not send activated, which Qt keeps for a pick by the user. The helper
// sends it by hand, so that what the window has connected to that signal runs as it would for a
// real choice.
void Choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Two starts share one store. The first window is set through its controls and closed, the raw
// stored values are checked, and a second window must then show the same state. A failure in the
// first half points at storing, one in the second half at loading.
TEST_F(SettingsWindowTest, WhatTheUserSetComesBackAtTheNextStart) {
  Open();
  Find<QToolButton>("tbtnFlgAutoEncrypt")->click();  // shown for the RV310
  EnterPort("USB");
  Choose(Find<QComboBox>("cbxMcuType"), 1);
  Choose(Find<QComboBox>("cbxFlashType"), 5);
  Find<QCheckBox>("OsdChk")->click();
  Choose(Find<QComboBox>("cbxAddrOsd"), 9);
  Find<QSlider>("tckBarIspClock")->setValue(200);
  Action("mLowest")->trigger();
  Action("m128Buf")->trigger();
  Action("mKeyEmulate")->trigger();
  Find<QTableWidget>("KeyTabCfg")->item(1, 1)->setText("Power");
  Find<QTableWidget>("KeyTabCfg")->item(10, 1)->setText("Menu, long");
  ASSERT_TRUE(CloseWindow());

  EXPECT_EQ(StoredValue("COMMCFG"), "dword:0000000e");  // ISP, PRG and OSD
  // Lowest, 128 bytes, key emulation, auto-encrypt and the smart wiring.
  EXPECT_EQ(StoredValue("ISPCFG"), "dword:00000067");
  // The port entered last comes first in the list, so USB takes slot 0 and pushes 0x378 to slot 1.
  // The slot after the last port holds an empty text.
  EXPECT_EQ(StoredValue("BASEADR0"), "USB");
  EXPECT_EQ(StoredValue("BASEADR1"), "0x378");
  EXPECT_EQ(StoredValue("BASEADR2"), "");
  // Rows 1 and 10 of the key table have keys of their own in the store. The comma in the second
  // text checks that such a text comes back whole.
  EXPECT_EQ(StoredValue("KEY_LOWa"), "Power");
  EXPECT_EQ(StoredValue("KEY_UPF"), "Menu, long");

  // The first window has to be gone before the next Open, so that what is checked below comes from
  // the store and not from controls that were already set.
  window.reset();
  Open();
  const ProgrammerState& st = window->engine().st;
  EXPECT_EQ(st.SettingsVersion, 0x0202);
  EXPECT_EQ(st.IspPath, IspPath::Usb);
  EXPECT_EQ(Find<QComboBox>("cbxPort")->currentText(), "USB");
  // The boxes were set by index, 1 and 5, and are checked by text here, so this also pins the
  // order of both lists.
  EXPECT_EQ(Find<QComboBox>("cbxMcuType")->currentText(), "LZ740");
  EXPECT_EQ(Find<QComboBox>("cbxFlashType")->currentText(), "ST M25P80");
  EXPECT_TRUE(Find<QCheckBox>("OsdChk")->isChecked());
  EXPECT_EQ(Find<QComboBox>("cbxAddrOsd")->currentIndex(), 9);
  EXPECT_EQ(Find<QSlider>("tckBarIspClock")->value(), 200);
  EXPECT_TRUE(Action("mLowest")->isChecked());
  EXPECT_TRUE(Action("m128Buf")->isChecked());
  EXPECT_TRUE(Find<QTabWidget>("PageControl")->isTabVisible(2));
  EXPECT_TRUE(st.IspAutoEncrypt);
  EXPECT_EQ(Find<QTableWidget>("KeyTabCfg")->item(1, 1)->text(), "Power");
  EXPECT_EQ(Find<QTableWidget>("KeyTabCfg")->item(10, 1)->text(), "Menu, long");
  EXPECT_TRUE(st.IspDetect);  // never stored: down at every start
}

// "Read download twice" in the Config menu is a setting like the flags beside it: stored
// when the window closes, ticked again at the next start, and what a download does.
TEST_F(SettingsWindowTest, ReadDownloadTwiceIsKeptBetweenStarts) {
  Open();
  QAction* item = Action("mReadTwice");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isCheckable());
  EXPECT_EQ(item->text(), "Read download &twice");
  EXPECT_TRUE(Find<QMenu>("mnuConfig")->actions().contains(item));
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(window->engine().st.DownloadReadTwice);
  item->trigger();
  EXPECT_TRUE(window->engine().st.DownloadReadTwice);
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(StoredValue("DOWNLOADCFG"), "dword:00000001");

  window.reset();
  Open();
  EXPECT_TRUE(Action("mReadTwice")->isChecked());
  EXPECT_TRUE(window->engine().st.DownloadReadTwice);
  // The second round switches the flag off again. The close must write an explicit 0 over the
  // stored 1, or the option would return at the next start.
  Action("mReadTwice")->trigger();
  EXPECT_FALSE(window->engine().st.DownloadReadTwice);
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(StoredValue("DOWNLOADCFG"), "dword:00000000");
}

TEST_F(SettingsWindowTest, RecentFilesAreListedNewestFirst) {
  // The settings must be in the store before Open, because the window reads them while it starts.
  // Slot 0 feeds McuPath and slot 2 feeds UsrPath.
  StoreSettings([](ProgrammerState&, QStringList&, std::array<QStringList, 3>& recent) {
    recent[0] = QStringList{"/data/new.hex", "/data/old.hex"};
    recent[2] = QStringList{"/data/user.bin"};
  });
  Open();
  EXPECT_EQ(Items(Find<QComboBox>("McuPath")), (QStringList{"/data/new.hex", "/data/old.hex"}));
  EXPECT_EQ(Find<QComboBox>("McuPath")->currentText(), "/data/new.hex");
  EXPECT_EQ(Find<QComboBox>("UsrPath")->currentText(), "/data/user.bin");
  EXPECT_EQ(Find<QComboBox>("OsdPath")->count(), 0);
}

TEST_F(SettingsWindowTest, PickingARecentFileLoadsItOrDropsIt) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.hex");
  QFile file(good);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // One Intel HEX data record with four bytes at address 0, then the end record. The bytes 04, 00,
  // 00, 00, 01, 02, 03 and 04 add up to 0x0E, whose two's complement is the checksum F2. The
  // highest address loaded is therefore 3.
  file.write(":0400000001020304F2\r\n:00000001FF\r\n");
  file.close();
  const QString missing = dir.filePath("missing.hex");
  StoreSettings([&](ProgrammerState&, QStringList&, std::array<QStringList, 3>& recent) {
    // The missing file goes first, so that picking the good one at index 1 has to move it to the
    // front. It also shows that a start keeps entries whose file does not exist.
    recent[0] = QStringList{missing, good};
  });
  Open();
  QComboBox* history = Find<QComboBox>("McuPath");
  history->setCurrentIndex(1);
  emit history->activated(1);
  EXPECT_EQ(Items(history), (QStringList{good, missing}));
  EXPECT_EQ(history->currentText(), good);
  EXPECT_EQ(window->engine().image.MaxAddress(), 3u);
  EXPECT_TRUE(script.Boxes.empty());

  // Index 1 is now the missing file, because the load above swapped the two entries.
  history->setCurrentIndex(1);
  emit history->activated(1);  // the file is gone: its entry is dropped
  ASSERT_EQ(script.Boxes.size(), 1u);
  EXPECT_EQ(script.Boxes[0].Text, "Open file error !");
  EXPECT_EQ(Items(history), QStringList{good});
  EXPECT_EQ(window->engine().RecentFiles[0], QStringList{good});
}

TEST_F(SettingsWindowTest, StoredIspIdKeepsItsLowByte) {
  StoreSettings([](ProgrammerState&, QStringList&, auto&) {});
  // Written after StoreSettings so that it replaces the value stored there. Of 0x1B4 only the low
  // byte 0xB4 is kept, and the dialog shows it shifted right by one bit: 0xB4 / 2 = 0x5A.
  SetStoredValue("ISPID", "dword:000001b4");
  Open();
  EXPECT_EQ(window->engine().st.IspAddress, 0xB4);
  QString shown;
  // The answer must be queued before the action is triggered, as it runs while the dialog is up.
  // It reads the field and then rejects the dialog, so nothing is applied.
  script.Dialogs.push_back([&shown](QDialog& d) {
    shown = static_cast<TFmIspConfig&>(d).editIspID->text();
    return int(QDialog::Rejected);
  });
  Action("mConfiguration")->trigger();
  EXPECT_EQ(shown, "0x5A");
}

TEST_F(SettingsWindowTest, SettingsOfAnotherVersionAreIgnored) {
  StoreSettings([](ProgrammerState& st, QStringList& ports, std::array<QStringList, 3>& recent) {
    // 77 differs from the default of 150, so a value loaded by mistake would show.
    st.ClockSetting = 77;
    ports = {"0x278"};
    recent[0] = {"/data/a.hex"};
  });
  SetStoredValue("REGVER", "dword:00000201");
  Open();
  const ProgrammerState& st = window->engine().st;
  EXPECT_EQ(st.ClockSetting, 150);
  // The port list stays empty, yet the state falls back to the parallel port at 0x378, and the
  // status panel shows that address.
  EXPECT_EQ(Find<QComboBox>("cbxPort")->count(), 0);
  EXPECT_EQ(Find<QComboBox>("cbxPort")->currentText(), "");
  EXPECT_EQ(st.BasePortAddress, 0x378);
  EXPECT_EQ(st.IspPath, IspPath::Lpt);
  EXPECT_EQ(StatusPanel(0), "0x378");
  EXPECT_EQ(Find<QComboBox>("McuPath")->count(), 0);
  EXPECT_EQ(st.SettingsVersion, 0x0201);

  // The next close writes the current version; the start after it reads the values.
  Find<QSlider>("tckBarIspClock")->setValue(88);
  ASSERT_TRUE(CloseWindow());
  // The reference st points into this window's engine and must not be used after the reset, so the
  // checks below ask the new window.
  window.reset();
  Open();
  EXPECT_EQ(window->engine().st.ClockSetting, 88);
  EXPECT_EQ(window->engine().st.SettingsVersion, 0x0202);
}

TEST_F(SettingsWindowTest, AfterSettingsOfAnotherVersionTypingUsbLeavesTheParallelPort) {
  StoreSettings([](ProgrammerState&, QStringList& ports, std::array<QStringList, 3>&) {
    ports = {"USB", "0x278"};
  });
  SetStoredValue("REGVER", "dword:00000201");
  Open();
  TKT310& w = *window;
  ASSERT_EQ(Find<QComboBox>("cbxPort")->count(), 0) << "the lists start empty";
  ASSERT_EQ(w.engine().st.IspPath, IspPath::Lpt);

  // Typed in lower case on purpose: the port is recognised all the same and listed as USB.
  EnterPort("usb");
  const ProgrammerState& st = w.engine().st;
  EXPECT_EQ(st.IspPath, IspPath::Usb);
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")), QStringList{"USB"});
  EXPECT_EQ(StatusPanel(0), "USB");
  EXPECT_TRUE(Action("m64Buf")->isVisible());
  EXPECT_FALSE(Action("mSmartHW")->isVisible());

  // The list typed is what is stored, with the current version; the next start has it.
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(StoredValue("REGVER"), "dword:00000202");
  EXPECT_EQ(StoredValue("BASEADR0"), "USB");
  // The second port of the old settings, 0x278, must not survive behind the new one-entry list.
  EXPECT_EQ(StoredValue("BASEADR1"), "");
  window.reset();
  Open();
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")), QStringList{"USB"});
  EXPECT_EQ(window->engine().st.IspPath, IspPath::Usb);
  EXPECT_EQ(StatusPanel(0), "USB");
}

// One value of the wrong type discards the whole set, including the valid port 0x3BC. Unlike
// settings of another version, this leaves the two standard ports in the list.
TEST_F(SettingsWindowTest, ValueOfTheWrongTypeGivesDefaultsAndTheTwoPorts) {
  StoreSettings([](ProgrammerState& st, QStringList& ports, auto&) {
    st.ClockSetting = 77;
    ports = {"0x3BC"};
  });
  SetStoredValue("ISPCLOCK", "77");  // a text where an integer belongs
  Open();
  EXPECT_EQ(window->engine().st.ClockSetting, 150);
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")), (QStringList{"0x378", "USB"}));
}

TEST_F(SettingsWindowTest, PortsGroupIsLeftAlone) {
  SetStoredValue("Ports/COM1", "/dev/pts/9");
  SetStoredValue("Ports/COM2", "/dev/ttyUSB0");
  Open();
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")), (QStringList{"0x378", "USB"}));
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(StoredValue("Ports/COM1"), "/dev/pts/9");
  EXPECT_EQ(StoredValue("Ports/COM2"), "/dev/ttyUSB0");
  // The second round closes with a store that already holds the window's own settings beside the
  // group.
  window.reset();
  Open();
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(StoredValue("Ports/COM1"), "/dev/pts/9");
}

}  // namespace
}  // namespace burnix::testing
