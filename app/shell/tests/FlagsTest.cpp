// The flags shown by more than one control: the auto-encrypt and make-master flags (a menu
// item, a tool button and chkCommon), "Auto Open" (a menu item and a check box), and the
// ISP detect flag's tool button.
#include <QCheckBox>
#include <QToolButton>

#include "WindowFixture.h"

namespace burnix::testing {
namespace {

using FlagsTest = WindowTest;

TEST_F(FlagsTest, AutoEncryptControlsMirrorEachOther) {
  Open();
  auto* common = Find<QCheckBox>("chkCommon");
  ProgrammerState& st = window->engine().st;
  QToolButton* button = Find<QToolButton>("tbtnFlgAutoEncrypt");
  button->click();
  EXPECT_TRUE(st.IspAutoEncrypt);
  EXPECT_TRUE(Action("mAutowithEncrypt")->isChecked());
  EXPECT_TRUE(common->isChecked());
  EXPECT_FALSE(Marked("tbtnFlgAutoEncrypt"));
  common->click();
  EXPECT_FALSE(st.IspAutoEncrypt);
  EXPECT_FALSE(button->isChecked());
  EXPECT_TRUE(Marked("tbtnFlgAutoEncrypt"));
  EXPECT_FALSE(Action("mAutowithEncrypt")->isChecked());
  Action("mAutowithEncrypt")->trigger();
  EXPECT_TRUE(st.IspAutoEncrypt);
  EXPECT_TRUE(button->isChecked());
  EXPECT_TRUE(common->isChecked());

  // In single-writer mode the flag is the writer's, and chkCommon is the make-master box.
  Action("mSingleWriter")->trigger();
  EXPECT_FALSE(button->isChecked());  // WriterAutoEncrypt is clear
  EXPECT_TRUE(Marked("tbtnFlgAutoEncrypt"));
  button->click();
  EXPECT_TRUE(st.WriterAutoEncrypt);
  EXPECT_TRUE(st.IspAutoEncrypt);
  EXPECT_FALSE(common->isChecked());
  EXPECT_FALSE(st.MakeMaster);
  Action("mAutowithEncrypt")->trigger();
  EXPECT_FALSE(st.WriterAutoEncrypt);
  EXPECT_TRUE(st.IspAutoEncrypt);
}

TEST_F(FlagsTest, MakeMasterControlsMirrorEachOther) {
  Open();
  auto* common = Find<QCheckBox>("chkCommon");
  Action("mSingleWriter")->trigger();
  ProgrammerState& st = window->engine().st;
  QToolButton* button = Find<QToolButton>("tbtnFlgMakeMaster");
  EXPECT_TRUE(Marked("tbtnFlgMakeMaster"));
  button->click();
  EXPECT_TRUE(st.MakeMaster);
  EXPECT_TRUE(common->isChecked());
  EXPECT_TRUE(Action("mMakeMaster")->isChecked());
  EXPECT_FALSE(Marked("tbtnFlgMakeMaster"));
  common->click();
  EXPECT_FALSE(st.MakeMaster);
  EXPECT_FALSE(button->isChecked());
  EXPECT_FALSE(Action("mMakeMaster")->isChecked());
  Action("mMakeMaster")->trigger();
  EXPECT_TRUE(st.MakeMaster);
  EXPECT_TRUE(button->isChecked());
  EXPECT_TRUE(common->isChecked());
  EXPECT_FALSE(st.IspAutoEncrypt);

  // Back in ISP mode chkCommon is the auto-encrypt box again, and make-master is hidden.
  Action("mIspMode")->trigger();
  EXPECT_FALSE(common->isChecked());
  EXPECT_TRUE(st.MakeMaster);
  EXPECT_FALSE(Action("mMakeMaster")->isVisible());
}

// A flag shown by a menu item and a tool button is one action: the button is the item's,
// and keeps its caption, hint and picture through the item's changes.
TEST_F(FlagsTest, FlagButtonsAreTheirMenuItems) {
  Open();
  Action("mSingleWriter")->trigger();
  const struct {
    const char* Button;
    const char* Item;
    const char* Caption;
    const char* Hint;
  } flags[] = {{"tbtnFlgAutoEncrypt", "mAutowithEncrypt", "Enc.flag", "Set encrypt flag"},
               {"tbtnFlgMakeMaster", "mMakeMaster", "Master", "Make master flag"}};
  for (const auto& f : flags) {
    SCOPED_TRACE(f.Button);
    QToolButton* button = Find<QToolButton>(f.Button);
    QAction* item = Action(f.Item);
    EXPECT_EQ(button->defaultAction(), item);
    for (bool down : {true, false}) {
      item->trigger();
      EXPECT_EQ(button->isChecked(), down);
      EXPECT_EQ(Marked(f.Button), !down);
      EXPECT_EQ(button->text(), f.Caption);
      EXPECT_EQ(button->toolTip(), f.Hint);
      EXPECT_FALSE(button->icon().isNull());
    }
  }
}

// "Auto Open" on the serial panel shows the setting of "Auto &open serial port".
TEST_F(FlagsTest, AutoOpenBoxAndItemShowOneSetting) {
  SetStoredValue("Ports/COM1", "/nonexistent/tty-for-test");
  Open();
  Action("mSingleWriter")->trigger();
  const ProgrammerState& st = window->engine().st;
  auto* box = Find<QCheckBox>("chkAutoOpen");
  box->click();
  EXPECT_TRUE(st.AutoOpenSerial);
  EXPECT_TRUE(Action("mAutoOpen")->isChecked());
  Action("mAutoOpen")->trigger();
  EXPECT_FALSE(st.AutoOpenSerial);
  EXPECT_FALSE(box->isChecked());
  Action("mAutoOpen")->trigger();
  EXPECT_TRUE(st.AutoOpenSerial);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(script.Boxes.empty()) << "nothing is opened by the setting itself";
}

TEST_F(FlagsTest, IspDetectFlagIsTheButtonsDownState) {
  Open();
  QToolButton* button = Find<QToolButton>("btnChkInterface");
  button->click();
  EXPECT_FALSE(window->engine().st.IspDetect);
  EXPECT_TRUE(Marked("btnChkInterface"));
  button->click();
  EXPECT_TRUE(window->engine().st.IspDetect);
  EXPECT_FALSE(Marked("btnChkInterface"));
}

}  // namespace
}  // namespace burnix::testing
