// The ISP configuration, About and History dialogs, and the link label.
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "LinkLabel.h"
#include "WindowFixture.h"
#include "core/UserNumber.h"

namespace burnix::testing {
namespace {

using DialogsTest = WindowTest;

// A dialog handler that lets `fill` work on the ISP configuration dialog, then presses OK.
std::function<int(QDialog&)> IspConfigOk(std::function<void(TFmIspConfig&)> fill) {
  // The handler runs only when the dialog opens, long after this function has returned, so it
  // keeps its own copy of `fill`.
  return [fill](QDialog& d) {
    // The cast is unchecked: the handler must be queued so that the ISP configuration is the
    // dialog it receives.
    auto& dialog = static_cast<TFmIspConfig&>(d);
    fill(dialog);
    dialog.btnOK->click();
    return dialog.result();
  };
}

TEST_F(DialogsTest, IspConfigShowsTheState) {
  Open();
  // These start with values other than the expected ones, so the test cannot pass if the handler
  // never runs.
  QString isp, eep, osd, delayLabel;
  int delay = -1;
  bool merge = true, osdEnabled = true;
  script.Dialogs.push_back([&](QDialog& d) {
    auto& dialog = static_cast<TFmIspConfig&>(d);
    isp = dialog.editIspID->text();
    eep = dialog.EditEEPID->text();
    osd = dialog.EditOSDAddr->text();
    delay = dialog.tckBarIsPrgDly->value();
    delayLabel = dialog.LbDelayNum->text();
    merge = dialog.chkMergeOSD->isChecked();
    osdEnabled = dialog.EditOSDAddr->isEnabled() || dialog.lbOSDAddr->isEnabled();
    return int(QDialog::Rejected);
  });
  Action("mConfiguration")->trigger();
  ASSERT_EQ(script.DialogsSeen, std::vector<QString>{"ISP Config"});
  // The dialog shows the ISP ID as a 7-bit number, while the state holds it shifted left by one:
  // 0x5A here is 0xB4 there. The EEPROM ID is shown as it is stored.
  EXPECT_EQ(isp, "0x5A");
  EXPECT_EQ(eep, "0xA0");
  EXPECT_EQ(osd, "0xA000");
  EXPECT_EQ(delay, 100);
  EXPECT_EQ(delayLabel, "100");
  EXPECT_FALSE(merge);
  EXPECT_FALSE(osdEnabled);
}

// A text typed into an ID box and the address the engine should hold afterwards; used for both the
// ISP and the EEPROM ID.
struct IdCase {
  const char* text;
  uint8_t value;
};

class IspIdTest : public WindowTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IspIdTest, IspIdIsTakenBackShiftedLeft) {
  const IdCase c = GetParam();
  Open();
  // Starting from 0x20 shows that a text which is refused brings back the default 0xB4 and does
  // not keep the earlier address.
  window->engine().st.IspAddress = 0x20;
  script.Dialogs.push_back(
      IspConfigOk([&c](TFmIspConfig& d) { d.editIspID->setText(QString::fromLatin1(c.text)); }));
  Action("mConfiguration")->trigger();
  EXPECT_EQ(window->engine().st.IspAddress, c.value);
  // The status bar shows the ID unshifted again: 0xB4 >> 1 = 0x5A.
  EXPECT_EQ(StatusPanel(2), QStringLiteral("ID:") + HexText(c.value >> 1, 2));
}

// Plain digits are decimal and 0x or $ marks hex, so 90 means 0x5A and $10 gives 0x10 << 1 = 0x20.
// 0x7F is the highest ID taken; 0x80, an empty text and 5a without its prefix give the default.
// Zero is a valid ID.
INSTANTIATE_TEST_SUITE_P(Texts, IspIdTest,
                         ::testing::Values(IdCase{"0x5A", 0xB4}, IdCase{"90", 0xB4},
                                           IdCase{"0x80", 0xB4}, IdCase{"0x15A", 0xB4},
                                           IdCase{"5a", 0xB4}, IdCase{"", 0xB4},
                                           IdCase{"0x7F", 0xFE}, IdCase{"$10", 0x20},
                                           IdCase{"0", 0x00}));

class EepromIdTest : public WindowTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(EepromIdTest, EepromIdHasOnlyAnUpperBound) {
  const IdCase c = GetParam();
  Open();
  script.Dialogs.push_back(
      IspConfigOk([&c](TFmIspConfig& d) { d.EditEEPID->setText(QString::fromLatin1(c.text)); }));
  Action("mConfiguration")->trigger();
  EXPECT_EQ(window->engine().st.EepromAddress, c.value);
}

// 0xAE is the highest address taken and 0xAF already falls back to 0xA0, but a low one such as
// 0x10 is accepted. Of 0x1A2 only the low byte 0xA2 is kept, and decimal 164 is 0xA4. Nothing is
// shifted here, unlike the ISP ID.
INSTANTIATE_TEST_SUITE_P(Texts, EepromIdTest,
                         ::testing::Values(IdCase{"0x10", 0x10}, IdCase{"0xAE", 0xAE},
                                           IdCase{"0xAF", 0xA0}, IdCase{"zz", 0xA0},
                                           IdCase{"0x1A2", 0xA2}, IdCase{"164", 0xA4}));

TEST_F(DialogsTest, IspConfigTypedAsAUserDoes) {
  Open();
  script.Dialogs.push_back(Typed([](QDialog& d) {
    auto& dialog = static_cast<TFmIspConfig&>(d);
    ASSERT_EQ(Focused(), dialog.editIspID) << "the dialog opens in the ISP ID";
    Type(QStringLiteral("0x15"));  // over the "0x5A" shown
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), dialog.EditEEPID);
    Type(QStringLiteral("0xA2"));
    PressEnter(Qt::Key_Enter);  // the default button, from the keypad too
  }));
  Action("mConfiguration")->trigger();
  const ProgrammerState& st = window->engine().st;
  // 0x15 shifted left by one is 0x2A.
  EXPECT_EQ(st.IspAddress, 0x2A);
  EXPECT_EQ(st.EepromAddress, 0xA2);
  // The merge address was not touched, so reading it back has to leave it unchanged.
  EXPECT_EQ(st.MergeOsdAddress, 0xA000u);
  EXPECT_EQ(StatusPanel(2), "ID:0x15");
  EXPECT_EQ(StatusPanel(3), "100");

  // Return does the same; a click into a box puts the cursor where it was clicked.
  script.Dialogs.push_back(Typed([](QDialog& d) {
    auto& dialog = static_cast<TFmIspConfig&>(d);
    // The click leaves nothing selected, so End, Backspace and 4 change only the last digit and
    // turn 0xA2 into 0xA4. Had the text still been selected, Type would have replaced all of it.
    ClickInto(dialog.EditEEPID);
    ASSERT_EQ(Focused(), dialog.EditEEPID);
    EXPECT_FALSE(dialog.EditEEPID->hasSelectedText());
    Press(Qt::Key_End);
    Press(Qt::Key_Backspace);
    Type(QStringLiteral("4"));
    PressEnter();
  }));
  Action("mConfiguration")->trigger();
  EXPECT_EQ(st.EepromAddress, 0xA4);
  // The ISP ID went out to the dialog and back a second time without being shifted twice.
  EXPECT_EQ(st.IspAddress, 0x2A);
}

TEST_F(DialogsTest, EveryDialogShowsItsTitleWhole) {
  Open();
  // Linux desktops add a display name set for the program to every window's title; the
  // dialogs' titles must read as given.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

  std::vector<std::pair<QString, int>> shown;  // title and width as shown
  // Shows the dialog for real and lets pending events run, so that its width is the one the layout
  // gives it, then closes it so the calling code can go on.
  auto look = [&shown](QDialog& d) {
    d.show();
    QCoreApplication::processEvents();
    shown.emplace_back(d.windowTitle(), d.width());
    d.close();
    return d.result();
  };
  // One handler for each of the six dialogs opened below; the titles are listed in the same order
  // as the calls.
  for (int i = 0; i < 6; ++i) script.Dialogs.push_back(look);
  Action("mConfiguration")->trigger();
  Action("mAbout")->trigger();
  Action("mHistory")->trigger();
  Find<QToolButton>("btnSlaveCfg")->click();
  Action("mSearch")->trigger();
  Action("mFind")->trigger();
  // Stops here if a dialog is missing, since the loop below matches the results with the titles by
  // index.
  ASSERT_EQ(shown.size(), 6u);
  const QStringList titles{"ISP Config",    "About Flash Programmer", "Flash Programmer History ",
                           "Config SlaveB", "Address Location",       "Find text ..."};
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(titles[static_cast<int>(i)].toStdString());
    EXPECT_EQ(shown[i].first, titles[static_cast<int>(i)]);
    EXPECT_LE(TitleBarWidth(shown[i].first), shown[i].second);
  }
}

TEST_F(DialogsTest, MessageBoxesWithoutACaptionShowTheProgramsTitle) {
  Open();
  QString seen;
  int width = 0;
  // MessageBox does not return until the box is closed, so the timer has to be set beforehand. It
  // fires inside the box's own event loop, where the box is the active modal widget, and accept()
  // then lets the call return.
  QTimer::singleShot(0, [&seen, &width] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = box->windowTitle();
    width = box->width();
    box->accept();
  });
  // The interactive presenter is called directly, past the test's script, so a real box appears.
  // Its empty caption is what makes it take the window's title.
  ShellPresenter::Interactive().MessageBox(window.get(), MsgIcon::Error,
                                           QStringLiteral("File create error."), QString(),
                                           MsgButtons::Ok);
  EXPECT_EQ(seen, window->windowTitle());
  EXPECT_EQ(seen, "Velmora Flash Programmer V4.53");
  EXPECT_GE(width, TitleBarWidth(seen)) << "the short text's box is wide enough for its title";
}

TEST_F(DialogsTest, DefaultThenOk) {
  Open();
  ProgrammerState& st = window->engine().st;
  // Each of these is moved away from its default, so the checks below show that the Default button
  // really put it back.
  st.IspAddress = 0x20;
  st.EepromAddress = 0xA8;
  st.MergePrgOsd = true;
  st.MergeOsdAddress = 0x8000;
  script.Dialogs.push_back(IspConfigOk([](TFmIspConfig& d) { d.btnDefault->click(); }));
  Action("mConfiguration")->trigger();
  EXPECT_EQ(st.ProgDelaySetting, 50);  // the program-wide default is 100
  EXPECT_EQ(st.IspAddress, 0xB4);
  EXPECT_EQ(st.EepromAddress, 0xA0);
  EXPECT_EQ(st.MergeOsdAddress, 0xA000u);
  EXPECT_FALSE(st.MergePrgOsd);
  EXPECT_EQ(StatusPanel(2), "ID:0x5A");
  EXPECT_EQ(StatusPanel(3), "50");
}

TEST_F(DialogsTest, CloseBoxTakesTheValuesButLeavesTheStatusBar) {
  TKT310Options options;
  // A fixed date makes the status bar predictable: panels 2 and 3 show day and year until OK puts
  // the ISP ID and the delay there.
  options.Today = [] { return QDate(2005, 3, 3); };
  Open(options);
  ProgrammerState& st = window->engine().st;
  script.Dialogs.push_back([](QDialog& d) {
    auto& dialog = static_cast<TFmIspConfig&>(d);
    dialog.editIspID->setText("0x21");
    dialog.tckBarIsPrgDly->setValue(222);
    dialog.EditOSDAddr->setText("0x9000");  // disabled, read back all the same
    return int(QDialog::Rejected);
  });
  Action("mConfiguration")->trigger();
  // Although the dialog was rejected, its fields are read back and converted as usual: 0x21 << 1 =
  // 0x42.
  EXPECT_EQ(st.IspAddress, 0x42);
  EXPECT_EQ(st.ProgDelaySetting, 222);
  EXPECT_EQ(st.MergeOsdAddress, 0x9000u);
  EXPECT_FALSE(st.MergePrgOsd);
  EXPECT_EQ(StatusPanel(2), "3/3");
  EXPECT_EQ(StatusPanel(3), "2005");
}

TEST_F(DialogsTest, MergeTickEnablesTheOsdAddress) {
  Open();
  bool before = true, after = false, label = false;
  script.Dialogs.push_back(IspConfigOk([&](TFmIspConfig& d) {
    before = d.EditOSDAddr->isEnabled();
    d.chkMergeOSD->click();
    after = d.EditOSDAddr->isEnabled();
    label = d.lbOSDAddr->isEnabled();
    // A text that is not a number; the address has to come out as 0xA000.
    d.EditOSDAddr->setText("bad");
  }));
  Action("mConfiguration")->trigger();
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_TRUE(label);
  EXPECT_TRUE(window->engine().st.MergePrgOsd);
  EXPECT_EQ(window->engine().st.MergeOsdAddress, 0xA000u);
}

TEST_F(DialogsTest, StoredProgramDelayAbove300ComesBackAs300) {
  // The dialog shows no more than 300, and OK writes back what it shows, so the stored 350 is
  // lowered even though the user changes nothing.
  StoreSettings([](ProgrammerState& st, QStringList&, auto&) { st.ProgDelaySetting = 350; });
  Open();
  QString label;
  script.Dialogs.push_back(
      IspConfigOk([&label](TFmIspConfig& d) { label = d.LbDelayNum->text(); }));
  Action("mConfiguration")->trigger();
  EXPECT_EQ(label, "300");
  EXPECT_EQ(window->engine().st.ProgDelaySetting, 300);
  EXPECT_EQ(StatusPanel(3), "300");
}

TEST_F(DialogsTest, AboutShowsTheVersions) {
  Open();
  QString version, code;
  bool secondLogoHidden = false;
  script.Dialogs.push_back([&](QDialog& d) {
    auto& about = static_cast<TAboutBox&>(d);
    version = about.lbVersion->text();
    code = about.lbProductCode->text();
    secondLogoHidden = about.imgLogo2->isHidden();
    return int(QDialog::Accepted);
  });
  Find<QToolButton>("tbtnAbout")->click();
  ASSERT_EQ(script.DialogsSeen, std::vector<QString>{"About Flash Programmer"});
  EXPECT_EQ(version, "VERSION : V4.53");
  EXPECT_EQ(code, "PC: R0000_D0108");  // first start: no stored settings
  EXPECT_TRUE(secondLogoHidden);
  // The About box is still there after it has been closed, so its labels can be read from outside
  // the handler.
  EXPECT_EQ(Find<TAboutBox>("AboutBox")->lbMaker->text(), kMakerName);

  window.reset();
  // The empty function changes no value, but the settings are now stored, and that alone turns
  // R0000 in the product code into R0202.
  StoreSettings([](ProgrammerState&, QStringList&, auto&) {});
  Open();
  Action("mAbout")->trigger();
  EXPECT_EQ(Find<TAboutBox>("AboutBox")->lbProductCode->text(), "PC: R0202_D0108");
}

TEST_F(DialogsTest, AboutLinksOpenTheWebPageAndTheMailProgram) {
  Open();
  TAboutBox* about = Find<TAboutBox>("AboutBox");
  // The clicks are sent straight to the labels, so the About box need not be opened. The logo
  // leads to the same page as the address.
  QTest::mouseClick(about->lbWebAddress, Qt::LeftButton);
  QTest::mouseClick(about->imgLogo, Qt::LeftButton);
  QTest::mouseClick(about->lbFeedback, Qt::LeftButton);
  ASSERT_EQ(script.Urls.size(), 3u);
  EXPECT_EQ(script.Urls[0], QUrl(kWebAddress));
  EXPECT_EQ(script.Urls[1], QUrl(kWebAddress));
  const QUrl mail = script.Urls[2];
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.path(), kSupportMail);
  const QUrlQuery query(mail);
  // Subject and body are compared after decoding, so the space at the end of one and at the start
  // of the other must survive the encoding in the link.
  EXPECT_EQ(query.queryItemValue("SUBJECT", QUrl::FullyDecoded), "Feedback about Burnix ");
  EXPECT_EQ(query.queryItemValue("BODY", QUrl::FullyDecoded), " Flash Programmer");

  // The links turn red under the mouse.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  // sendEvent delivers the event before it returns, so the colour can be checked on the next line
  // without running the event loop.
  QCoreApplication::sendEvent(about->lbWebAddress, &enter);
  EXPECT_EQ(about->lbWebAddress->CurrentColor(), QColor(Qt::red));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(about->lbWebAddress, &leave);
  EXPECT_EQ(about->lbWebAddress->CurrentColor(), QColor(Qt::blue));
}

TEST_F(DialogsTest, HistoryAndTheLinkLabel) {
  Open();
  script.Dialogs.push_back([](QDialog& d) {
    auto& history = static_cast<TAbout&>(d);
    EXPECT_TRUE(history.MemoHistory->isReadOnly());
    EXPECT_EQ(history.MemoHistory->font().family(), "Courier New");
    EXPECT_FALSE(history.MemoHistory->toPlainText().isEmpty());
    return int(QDialog::Accepted);
  });
  Action("mHistory")->trigger();
  EXPECT_EQ(script.DialogsSeen, std::vector<QString>{"Flash Programmer History "});

  LinkLabel* link = Find<LinkLabel>("TradeMark");
  // Press and release are sent apart so the red shown while the button is held can be seen.
  // Together they open the page exactly once.
  QTest::mousePress(link, Qt::LeftButton);
  EXPECT_EQ(link->CurrentColor(), QColor(Qt::red));
  QTest::mouseRelease(link, Qt::LeftButton);
  EXPECT_EQ(link->CurrentColor(), QColor(Qt::blue));
  ASSERT_EQ(script.Urls.size(), 1u);
  EXPECT_EQ(script.Urls[0], QUrl(kWebAddress));
}

}  // namespace
}  // namespace burnix::testing
