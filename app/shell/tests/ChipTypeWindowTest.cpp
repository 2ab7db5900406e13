// The chip-type configuration as the window shows it, and the area controls' handlers.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include "WindowFixture.h"
#include "core/ChipType.h"

namespace burnix::testing {
namespace {

using ChipTypeWindowTest = WindowTest;

// The expected entries come from BankEntryText itself, so comparing with them checks the number
// and order of a list's entries; the format is checked by the literal text for entry 15 below.
QStringList Banks(int n) {
  QStringList list;
  for (int b = 0; b < n; ++b) list << BankEntryText(b);
  return list;
}

// Picks an entry of one of the type lists as the user does.
void Choose(QComboBox* box, int index) {
  // Qt sends activated() only when the user picks an entry, not when code sets the index, so it is
  // emitted by hand. The index is set first, so that a handler reading the box finds the new
  // entry.
  box->setCurrentIndex(index);
  emit box->activated(index);
}

TEST_F(ChipTypeWindowTest, Lz740WithSixteenBankFlash) {
  Open();
  auto* flash = Find<QComboBox>("cbxFlashType");
  // OSD is ticked first because the loop below expects its address list to be enabled along with
  // that of PRG.
  Find<QCheckBox>("OsdChk")->click();
  Choose(Find<QComboBox>("cbxMcuType"), 1);
  Choose(flash, 5);
  EXPECT_EQ(flash->currentText(), "ST M25P80");
  EXPECT_TRUE(flash->isEnabled());
  for (const char* name : {"cbxAddrPrg", "cbxAddrOsd"}) {
    QComboBox* list = Find<QComboBox>(name);
    EXPECT_EQ(Items(list), Banks(16)) << name;
    EXPECT_EQ(list->itemText(15), "0x0F,0000");
    EXPECT_TRUE(list->isEnabled()) << name;
  }
  EXPECT_FALSE(Find<QCheckBox>("DataChk")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("DataChk")->isEnabled());
  // This chip type offers ChipErase where the Rv310 test finds Encrypt; the menu items and tool
  // buttons checked below follow the same choice.
  EXPECT_EQ(Functions(), (QStringList{"Auto", "Erase", "Program", "Verify", "ChipErase"}));
  EXPECT_EQ(ChosenFunction(), 0);
  EXPECT_TRUE(Action("mChipErase")->isVisible());
  EXPECT_FALSE(Action("mEncrypt")->isVisible());
  EXPECT_FALSE(Action("mAutowithEncrypt")->isVisible());
  EXPECT_FALSE(ToolShown("tbtnEncrypt"));
  EXPECT_FALSE(ToolShown("tbtnFlgAutoEncrypt"));
  // isHidden() reads the widget's own flag, while isVisible() on a widget would also depend on its
  // parents being shown.
  EXPECT_TRUE(Find<QCheckBox>("chkCommon")->isHidden());
  EXPECT_TRUE(ToolShown("tbtnWakeup"));
  EXPECT_TRUE(Action("mWakeUp")->isVisible());

  // A start address picked from the list is the area's bank.
  Choose(Find<QComboBox>("cbxAddrPrg"), 3);
  // The bank stored is the entry's place in the list.
  EXPECT_EQ(window->engine().st.PrgBank, 3);

  // Unticking PRG disables its file list and address list and hides its load button.
  Find<QCheckBox>("McuChk")->click();
  EXPECT_FALSE(window->engine().st.PrgEnabled);
  EXPECT_FALSE(Find<QComboBox>("McuPath")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btnLoadPrg")->isHidden());
  EXPECT_FALSE(Find<QComboBox>("cbxAddrPrg")->isEnabled());
  Find<QCheckBox>("McuChk")->click();
  EXPECT_TRUE(Find<QComboBox>("cbxAddrPrg")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("btnLoadPrg")->isHidden());
}

// Nothing is stored or picked here, so these are the settings the window opens with. The flash
// list and the address lists each have a single entry and are disabled, since there is nothing to
// choose.
TEST_F(ChipTypeWindowTest, Rv310) {
  Open();
  auto* flash = Find<QComboBox>("cbxFlashType");
  EXPECT_EQ(Items(flash), QStringList{"EMBEDDED"});
  EXPECT_FALSE(flash->isEnabled());
  for (const char* name : {"cbxAddrPrg", "cbxAddrOsd", "cbxAddrUsr"}) {
    QComboBox* list = Find<QComboBox>(name);
    EXPECT_EQ(Items(list), QStringList{"0x0000"}) << name;
    EXPECT_FALSE(list->isEnabled()) << name;
  }
  EXPECT_EQ(Functions(), (QStringList{"Auto", "Erase", "Program", "Verify", "Encrypt"}));
  // The engine's count of functions has to agree with the five entries listed in the window.
  EXPECT_EQ(window->engine().st.FunctionCount, 5);
  EXPECT_TRUE(ToolShown("tbtnWakeup"));
  EXPECT_TRUE(Find<QToolButton>("tbtnWakeup")->isEnabled());
  EXPECT_TRUE(Action("mWakeUp")->isVisible());
  EXPECT_FALSE(Action("mChipErase")->isVisible());
  EXPECT_TRUE(ToolShown("tbtnEncrypt"));
  EXPECT_TRUE(Action("mEncrypt")->isVisible());
  EXPECT_FALSE(Find<QCheckBox>("chkCommon")->isHidden());
}

TEST_F(ChipTypeWindowTest, EepromAndBack) {
  Open();
  auto* mcu = Find<QComboBox>("cbxMcuType");
  Find<QCheckBox>("OsdChk")->click();
  Choose(mcu, 3);
  // A reference to the engine's live state, so the checks after each later choice see the new
  // values.
  const ProgrammerState& st = window->engine().st;
  for (const char* name : {"McuChk", "OsdChk"}) {
    EXPECT_FALSE(Find<QCheckBox>(name)->isChecked()) << name;
    EXPECT_FALSE(Find<QCheckBox>(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(Find<QCheckBox>("DataChk")->isEnabled());
  EXPECT_FALSE(st.PrgEnabled);
  EXPECT_FALSE(st.OsdEnabled);
  EXPECT_FALSE(Find<QComboBox>("McuPath")->isEnabled());
  EXPECT_EQ(Functions(), (QStringList{"Auto", "Erase", "Program", "Verify"}));
  EXPECT_FALSE(ToolShown("tbtnWakeup"));
  EXPECT_FALSE(Find<QToolButton>("tbtnWakeup")->isEnabled());
  EXPECT_FALSE(Action("mWakeUp")->isVisible());
  EXPECT_EQ(Items(Find<QComboBox>("cbxFlashType")),
            (QStringList{"24C08", "24C16", "24C32", "24C64"}));

  // Going back to the first type enables the tick boxes again but does not restore the ticks that
  // the EEPROM type removed; PRG stays off until the user clicks it.
  Choose(mcu, 0);
  EXPECT_TRUE(Find<QCheckBox>("McuChk")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("McuChk")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("OsdChk")->isChecked());
  EXPECT_FALSE(st.PrgEnabled);
  Find<QCheckBox>("McuChk")->click();
  EXPECT_TRUE(st.PrgEnabled);
  EXPECT_TRUE(Find<QComboBox>("McuPath")->isEnabled());
}

// One stored pair of flash type and bank, with the bank expected once the window is open.
struct StoredBankCase {
  int32_t flashType;
  int32_t bank;
  int32_t applied;
};

class StoredBankTest : public WindowTest, public ::testing::WithParamInterface<StoredBankCase> {};

TEST_P(StoredBankTest, StoredBankIsClamped) {
  const StoredBankCase c = GetParam();
  // The settings have to be stored before Open, which is when the window takes them over.
  StoreSettings([c](ProgrammerState& st, QStringList&, auto&) {
    st.McuType = Lz740;
    st.FlashType = c.flashType;
    st.PrgBank = c.bank;
  });
  Open();
  EXPECT_EQ(window->engine().st.PrgBank, c.applied);
  EXPECT_EQ(Find<QComboBox>("cbxAddrPrg")->currentIndex(), c.applied);
}

// A bank the flash type does not have becomes 0, not the highest valid one: with flash type 0,
// bank 1 is kept while 2 and 16 both give 0.
INSTANTIATE_TEST_SUITE_P(Banks, StoredBankTest,
                         ::testing::Values(StoredBankCase{0, 16, 0}, StoredBankCase{0, 2, 0},
                                           StoredBankCase{0, 1, 1}, StoredBankCase{8, 7, 7}));

TEST_F(ChipTypeWindowTest, FlashTypeKeptOrResetOnTypeChange) {
  // Each entry holds the stored flash index, the index expected after the change of type and the
  // name then shown. Index 4 is kept, while 9 falls back to 0.
  for (const auto& [flash, kept, shown] : std::vector<std::tuple<int, int, const char*>>{
           {4, 4, "SST39L/VF Series"}, {9, 0, "Am29F040"}}) {
    RemoveSettings();
    StoreSettings([flash](ProgrammerState& st, QStringList&, auto&) {
      st.McuType = Lz740;
      st.FlashType = flash;
    });
    Open();
    Choose(Find<QComboBox>("cbxMcuType"), 2);
    EXPECT_EQ(window->engine().st.FlashType, kept) << flash;
    EXPECT_EQ(Find<QComboBox>("cbxFlashType")->currentText(), shown) << flash;
    // The window is destroyed so that the next round opens a new one from its own settings.
    window.reset();
  }
}

TEST_F(ChipTypeWindowTest, WriterModeShowsTheWritersEncryptFlag) {
  StoreSettings([](ProgrammerState& st, QStringList&, auto&) {
    st.LinkMode = LinkMode::SingleWriter;
    // The two flags are given opposite values, so a ticked button can only come from the writer's
    // flag and not from the ISP one.
    st.WriterAutoEncrypt = true;
    st.IspAutoEncrypt = false;
  });
  Open();
  EXPECT_TRUE(Find<QToolButton>("tbtnFlgAutoEncrypt")->isChecked());
  EXPECT_FALSE(Marked("tbtnFlgAutoEncrypt"));
  EXPECT_TRUE(Action("mAutowithEncrypt")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("chkCommon")->isChecked());  // make master, clear
}

TEST_F(ChipTypeWindowTest, AreaTicksFromTheSettings) {
  StoreSettings([](ProgrammerState& st, QStringList&, auto&) {
    // PRG off and OSD on are the reverse of what a window without stored settings shows, so both
    // ticks must come from the settings. The file lists and load buttons then have to follow the
    // ticks without a click.
    st.PrgEnabled = false;
    st.OsdEnabled = true;
    st.UsrEnabled = true;
  });
  Open();
  EXPECT_FALSE(Find<QCheckBox>("McuChk")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("OsdChk")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("DataChk")->isChecked());
  EXPECT_FALSE(Find<QComboBox>("McuPath")->isEnabled());
  EXPECT_TRUE(Find<QComboBox>("UsrPath")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btnLoadPrg")->isHidden());
  EXPECT_FALSE(Find<QPushButton>("btnLoadUsr")->isHidden());
}

}  // namespace
}  // namespace burnix::testing
