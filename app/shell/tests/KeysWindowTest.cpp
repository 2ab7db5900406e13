// Key emulation in the window, on both simulated ISP adapters: the "Emulate" page following
// "&Key emulate" and the mode, the keypad picture, the "+" box, "Config SlaveB", and the
// status panels that tell what was sent.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "WindowFixture.h"
#include "burnix_sim.h"
#include "keyemu/KeyEmulation.h"

namespace burnix::testing {
namespace {

// Sends mouse clicks and key presses to the window and compares what the status panels show, what
// the engine's settings hold and which key frames the simulator recorded. OpenIsp comes first in a
// test: it stores the settings, opens the window on them and clears the recorded keys.
// KeysPathWindowTest repeats the sending tests on "0x378" and "USB", while the tests on the plain
// fixture run on "0x378" only. Answers to a dialog are queued in script.Dialogs before the click
// that opens it, because they run while that click is still being handled.
std::vector<uint8_t> KeysReceived() {
  std::vector<uint8_t> keys;
  for (const BsimKeyFrame& f : bsim::keys()) keys.push_back(f.key);
  return keys;
}

class KeysWindowTest : public WindowTest {
 protected:
  // The simulator's state belongs to the process, not to the fixture, so it is reset for each
  // test. EXPECT is used because a fatal assertion returns from its function, which a constructor
  // does not allow.
  KeysWindowTest() {
    EXPECT_EQ(bsim_configure_from_env(), 0) << bsim_last_error();
    bsim_reset();
  }
  // The settings have to be stored before Open, which reads them. KeyEmulation makes the Emulate
  // page visible, and 300 is the top of the clock bar, where the loop count is 0.
  void OpenIsp(const char* port) {
    StoreSettings([&](ProgrammerState& st, QStringList& ports, std::array<QStringList, 3>&) {
      ports = {QString::fromLatin1(port)};
      st.ClockSetting = 300;
      st.KeyEmulation = true;
    });
    Open();
    // Cleared after opening, so KeysReceived counts from here whatever the opening itself sent.
    bsim_key_clear();
  }
  // x and y count from the label's own top left corner, so they are pixels of the keypad picture.
  void Click(int x, int y) {
    QTest::mouseClick(Find<QLabel>("ImgKeyBord"), Qt::LeftButton, {}, QPoint(x, y));
  }
};

class KeysPathWindowTest : public KeysWindowTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(KeysPathWindowTest, TheKeypadSendsTheKeyUnderThePointer) {
  OpenIsp(GetParam());
  auto* pages = Find<QTabWidget>("PageControl");
  ASSERT_TRUE(pages->isTabVisible(pages->indexOf(Find<QWidget>("tabEmulate"))));
  // A hit needs both coordinates inside a key: x = 80 is key 7 at y = 60 but no key at y = 20, and
  // x = 21 is just left of the pixel that gives key 0.
  const struct {
    int x, y;
    const char* panel;
  } clicks[] = {{22, 15, "KeyNum:0"},
                {21, 20, "None key"},
                {80, 20, "None key"},
                {80, 60, "KeyNum:7"},
                {150, 60, "None key"}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Click(c.x, c.y);
    EXPECT_EQ(StatusPanel(2), c.panel);
  }
  // Five clicks leave two frames: a click that finds no key changes the panel but sends nothing.
  EXPECT_EQ(KeysReceived(), (std::vector<uint8_t>{0, 7}));
  // Any mouse button.
  QTest::mouseClick(Find<QLabel>("ImgKeyBord"), Qt::RightButton, {}, QPoint(260, 180));
  EXPECT_EQ(StatusPanel(2), "KeyNum:35");
}

TEST_P(KeysPathWindowTest, ThePlusBoxShowsTheKeyCodeAndSendsTableKeys) {
  OpenIsp(GetParam());
  auto* keyFocus = Find<QLineEdit>("KeyFocus");
  Find<QTabWidget>("PageControl")->setCurrentWidget(Find<QWidget>("tabEmulate"));
  ClickInto(keyFocus);
  ASSERT_EQ(Focused(), keyFocus);
  // Panel 3 shows the Windows virtual-key code in four hex digits, not Qt's own key value: Up is
  // 0026, K is 004B, Return is 000D.
  Press(Qt::Key_Up);
  EXPECT_EQ(StatusPanel(3), "0026");
  EXPECT_EQ(StatusPanel(2), "KeyNum:16");
  Press(Qt::Key_K);
  EXPECT_EQ(StatusPanel(3), "004B");
  // Emptied first, because the text left by K would otherwise still be there and hide whether A
  // wrote to the panel.
  PanelLabel(2)->clear();
  Press(Qt::Key_A);
  EXPECT_EQ(StatusPanel(3), "0041");
  EXPECT_EQ(StatusPanel(2), "") << "A sends nothing";
  // Return and the keypad's Enter are the Enter key, 22.
  PressEnter();
  EXPECT_EQ(StatusPanel(3), "000D");
  PressEnter(Qt::Key_Enter);
  // Up and K both send 16, A sends nothing and the two Enter keys send 22, so five key presses
  // give four frames.
  EXPECT_EQ(KeysReceived(), (std::vector<uint8_t>{16, 16, 22, 22}));
  // The letters typed above were not inserted: the box only catches keys and keeps its "+".
  EXPECT_EQ(keyFocus->text(), "+");
  EXPECT_EQ(Focused(), keyFocus);
}

// The status panel shows the whole text: each panel's text fits its width.
void ExpectPanelsFit(const QWidget& window) {
  for (int i = 0; i < 4; ++i) {
    const auto* panel = window.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
    ASSERT_NE(panel, nullptr) << i;
    // The size hint is the width the label wants for its present text, so a larger hint than the
    // real width means the text is cut.
    EXPECT_LE(panel->sizeHint().width(), panel->width())
        << "panel " << i << " cuts " << panel->text().toStdString();
  }
}

TEST_P(KeysPathWindowTest, AKeyNobodyTakesShowsNoAnswerWhole) {
  OpenIsp(GetParam());
  auto* slaveConfig = Find<QToolButton>("btnSlaveCfg");
  TKT310& w = *window;
  Find<QTabWidget>("PageControl")->setCurrentWidget(Find<QWidget>("tabEmulate"));

  // The user gives the SlaveB an address where no device answers, typing it over the one
  // the dialog shows.
  script.Dialogs.push_back(Typed([](QDialog& d) {
    // The cast is unchecked and relies on the click opening this very dialog; DialogsSeen confirms
    // the caption afterwards.
    auto& form = static_cast<TSlvCfgForm&>(d);
    ASSERT_EQ(Focused(), form.editSlvID) << "the dialog opens in the ID field";
    Type(QStringLiteral("0x70"));
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), form.editSlvCmd);
    Type(QStringLiteral("0x56"));
    PressEnter();
  }));
  slaveConfig->click();
  EXPECT_EQ(script.DialogsSeen, std::vector<QString>{"Config SlaveB"});
  EXPECT_EQ(w.engine().st.SlaveId, 0x70);
  EXPECT_EQ(w.engine().st.SlaveCommand, 0x56);
  EXPECT_EQ(StatusPanel(2), "0x70");

  // The panel still names the key when nobody answers, with the failure added, and this longer
  // text is the one that has to fit.
  QTest::mouseClick(Find<QLabel>("ImgKeyBord"), Qt::LeftButton, {}, QPoint(260, 180));  // key 35
  EXPECT_EQ(StatusPanel(2), "KeyNum:35 (no answer)");
  ExpectPanelsFit(w);
  ClickInto(Find<QLineEdit>("KeyFocus"));
  Press(Qt::Key_Up);
  EXPECT_EQ(StatusPanel(2), "KeyNum:16 (no answer)");
  EXPECT_TRUE(KeysReceived().empty());

  // Back at the receiver's address (typed with the keypad's Enter), the keys arrive.
  script.Dialogs.push_back(Typed([](QDialog&) {
    // Only the ID is typed here. The command keeps the 0x56 of the first dialog, which the
    // received frame shows below.
    Type(QStringLiteral("0"));
    PressEnter(Qt::Key_Enter);
  }));
  slaveConfig->click();
  EXPECT_EQ(w.engine().st.SlaveId, 0);
  QTest::mouseClick(Find<QLabel>("ImgKeyBord"), Qt::LeftButton, {}, QPoint(260, 180));
  EXPECT_EQ(StatusPanel(2), "KeyNum:35");
  // Exactly one frame: the two keys sent to 0x70 were not recorded. The fatal check also guards
  // the indexing that follows.
  ASSERT_EQ(bsim::keys().size(), 1u);
  EXPECT_EQ(bsim::keys()[0].key, 35);
  EXPECT_EQ(bsim::keys()[0].command, 0x56);
}

INSTANTIATE_TEST_SUITE_P(Ports, KeysPathWindowTest, ::testing::Values("0x378", "USB"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The first letter tells the two parameters apart, giving test names
                           // that end in Usb and Lpt instead of an index.
                           return std::string(info.param[0] == 'U' ? "Usb" : "Lpt");
                         });

TEST_F(KeysWindowTest, SlaveConfigShowsTheNumbersAndTakesThemBackHoweverItCloses) {
  OpenIsp("0x378");
  auto* slaveConfig = Find<QToolButton>("btnSlaveCfg");
  TKT310& w = *window;
  QString shownId, shownCommand, caption, formula;
  // The dialog is read while it is open and the texts are copied out, so they can be compared
  // after the click has returned.
  script.Dialogs.push_back([&](QDialog& d) {
    auto& form = static_cast<TSlvCfgForm&>(d);
    shownId = form.editSlvID->text();
    shownCommand = form.editSlvCmd->text();
    caption = form.windowTitle();
    formula = form.lbFormula->text();
    EXPECT_TRUE(form.lbFormula->font().underline());
    EXPECT_TRUE(form.btnOK->isDefault());
    form.editSlvID->setText(QStringLiteral("0x60"));
    // An emptied command field ends as 0x55, not as 0.
    form.editSlvCmd->setText(QString());
    return int(QDialog::Accepted);
  });
  slaveConfig->click();
  EXPECT_EQ(caption, "Config SlaveB");
  EXPECT_EQ(formula, "S + SlvID + SlvCmd + KeyNum + P");
  EXPECT_EQ(shownId, "0x00");
  EXPECT_EQ(shownCommand, "0x55");
  EXPECT_EQ(w.engine().st.SlaveId, 0x60);
  EXPECT_EQ(w.engine().st.SlaveCommand, 0x55);
  EXPECT_EQ(StatusPanel(2), "0x60");
  EXPECT_EQ(StatusPanel(3), "0x55");

  // Closed by its close box: the texts are taken all the same.
  script.Dialogs.push_back([](QDialog& d) {
    // Rejected stands for the close box. An ID that is no number becomes 0 instead of keeping the
    // 0x60 from before, and the command 0x1A0 is kept whole although it does not fit in a byte.
    auto& form = static_cast<TSlvCfgForm&>(d);
    form.editSlvID->setText(QStringLiteral("no number"));
    form.editSlvCmd->setText(QStringLiteral("0x1A0"));
    return int(QDialog::Rejected);
  });
  slaveConfig->click();
  EXPECT_EQ(w.engine().st.SlaveId, 0);
  EXPECT_EQ(w.engine().st.SlaveCommand, 0x1A0);
  EXPECT_EQ(StatusPanel(3), "0x1A0");
}

TEST_F(KeysWindowTest, KeyTableTextsAreTypedIntoTheirCells) {
  OpenIsp("0x378");
  auto* keys = Find<QTableWidget>("KeyTabCfg");
  TKT310& w = *window;
  Find<QTabWidget>("PageControl")->setCurrentWidget(Find<QWidget>("tabEmulate"));
  // visualRect gives viewport coordinates, and an item view gets its mouse events through the
  // viewport, so the click goes there and not to the table itself.
  auto clickCell = [keys](int row, int column) {
    const QRect cell = keys->visualRect(keys->model()->index(row, column));
    QTest::mouseClick(keys->viewport(), Qt::LeftButton, {}, cell.center());
  };
  clickCell(2, 1);  // key b
  ASSERT_EQ(Focused(), keys);
  Type(QStringLiteral("Volume up"));
  PressEnter();
  EXPECT_EQ(keys->item(2, 1)->text(), "Volume up");
  // Table row 2 is entry 1 of KeyTable: the row above the first key is not part of the array.
  EXPECT_EQ(w.engine().KeyTable[1], "Volume up");
  // Typed over, closed with the keypad's Enter.
  clickCell(2, 1);
  // Typing on a selected cell replaces its text, so the result is "Mute" and not "Volume upMute".
  Type(QStringLiteral("Mute"));
  PressEnter(Qt::Key_Enter);
  EXPECT_EQ(w.engine().KeyTable[1], "Mute");
  // The fixed cells take nothing.
  clickCell(2, 0);
  Type(QStringLiteral("x"));
  PressEnter();
  EXPECT_EQ(keys->item(2, 0)->text(), "b");
  // The key texts are looked up in the stored settings only after the close, which is what writes
  // them.
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(StoredValue("KEY_LOWb"), "Mute");
}

TEST_F(KeysWindowTest, TheEmulatePageFollowsKeyEmulateAndTheMode) {
  OpenIsp("0x378");
  auto* pages = Find<QTabWidget>("PageControl");
  TKT310& w = *window;
  // The index stays valid throughout, since a hidden tab keeps its place in a QTabWidget.
  const int page = pages->indexOf(Find<QWidget>("tabEmulate"));
  EXPECT_TRUE(Action("mKeyEmulate")->isChecked());
  EXPECT_TRUE(pages->isTabVisible(page));
  // The page needs both ISP mode and the ticked item. Writer mode hides the page and disables the
  // item but leaves the tick, so going back shows the page again.
  Action("mSingleWriter")->trigger();
  EXPECT_FALSE(pages->isTabVisible(page));
  EXPECT_FALSE(Action("mKeyEmulate")->isEnabled());
  Action("mIspMode")->trigger();
  EXPECT_TRUE(pages->isTabVisible(page));
  EXPECT_TRUE(Action("mKeyEmulate")->isChecked());
  Action("mKeyEmulate")->trigger();
  EXPECT_FALSE(pages->isTabVisible(page));
  EXPECT_FALSE(w.engine().st.KeyEmulation);
}

TEST_F(KeysWindowTest, ThePictureShowsItsKeysWhereTheHitTestFindsThem) {
  OpenIsp("0x378");
  const QImage picture = Find<QLabel>("ImgKeyBord")->pixmap().toImage();
  // Fatal, because the pixel reads below rely on the picture having this size.
  ASSERT_EQ(picture.size(), QSize(kKeypadWidth, kKeypadHeight));
  const QRgb background = picture.pixel(150, 45);  // between rows, between columns
  for (int row = 1; row <= kKeyRows; ++row) {
    const KeyBand& r = kKeyRowBands[static_cast<size_t>(row - 1)];
    for (int column = 1; column <= kKeyColumns; ++column) {
      // The column bands are asked for per row, since the columns need not line up from one row to
      // the next. Rows and columns count from 1, the band arrays from 0.
      const KeyBand& c = ColumnBandsOf(row)[static_cast<size_t>(column - 1)];
      SCOPED_TRACE(std::to_string(row) + "/" + std::to_string(column));
      const int midX = (c.From + c.To) / 2, midY = (r.From + r.To) / 2;
      // The key's first and last pixels inside its bands are the key's, the bounds not.
      for (const QPoint& inside : {QPoint(c.From + 1, midY), QPoint(c.To - 1, midY),
                                   QPoint(midX, r.From + 1), QPoint(midX, r.To - 1)}) {
        EXPECT_NE(picture.pixel(inside), background) << inside.x() << "," << inside.y();
        ASSERT_TRUE(KeyHitTest(inside.x(), inside.y()));
      }
      // From and To are both exclusive: a band from 10 to 20 would cover pixels 11 to 19, with 10
      // and 20 still background.
      for (const QPoint& outside :
           {QPoint(c.From, midY), QPoint(c.To, midY), QPoint(midX, r.From), QPoint(midX, r.To)}) {
        EXPECT_EQ(picture.pixel(outside), background) << outside.x() << "," << outside.y();
      }
    }
  }
}

}  // namespace
}  // namespace burnix::testing
