/*
 * Builds the modal dialogs and carries settings between their controls and ProgrammerState. A
 * configuration dialog is used in three steps: Fill shows the state, the user edits, and TakeBack
 * parses the texts into the state. OK merely accepts; nothing is checked while typing, and
 * unusable input is replaced in TakeBack. The About box is completed by Prepare before it shows,
 * and hands its links to a callback. Widgets are children of their dialog, which deletes them.
 */
#include "Dialogs.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "LinkLabel.h"
#include "Pictures.h"
#include "core/SettingsStore.h"
#include "core/UserNumber.h"
#include "keyemu/KeyEmulation.h"

namespace burnix {
namespace {

const QColor kSkyBlue(166, 202, 240);

void PaintSkyBlue(QWidget* w) {
  // Just the Window role changes, so the edits' own background, which uses another role, stays as
  // it was.
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, kSkyBlue);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// Fixed border with close and minimise boxes, no help button.
void FixedDialogFrame(QDialog* d) {
  // CustomizeWindowHint switches off the default title bar hints, so each wanted box has to be
  // named. The dialog needs its layout before this call, since layout() is used at once; the size
  // then follows the layout's hint and the user cannot change it.
  d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  d->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Selects an edit's text as the focus enters it, but for a click.
class SelectOnEntry : public QObject {
 public:
  using QObject::QObject;

 protected:
  // The filter sees the event before the edit does and returns false, so the edit still handles
  // its focus normally. A mouse click is left out because selecting everything would get in the
  // way of placing the cursor.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      const auto* focus = static_cast<QFocusEvent*>(event);
      auto* edit = qobject_cast<QLineEdit*>(watched);
      if (edit != nullptr && focus->reason() != Qt::MouseFocusReason) edit->selectAll();
    }
    return false;
  }
};

// This is the 7-bit ID as the user types it; the state holds it shifted left by one, so 0x5A is
// stored as 0xB4. The EEPROM ID below is stored unshifted. DefaultClick writes the same defaults
// as texts, so both places have to change together.
constexpr uint8_t kDefaultIspId = 0x5A;
constexpr uint8_t kDefaultEepromId = 0xA0;
constexpr int32_t kDefaultOsdAddress = 0xA000;
constexpr int kDialogDefaultDelay = 50;

}  // namespace

void SelectAllOnEntry(QLineEdit* edit) {
  // The edit is the filter's parent, so the filter lives exactly as long as it is needed and no
  // caller has to keep it.
  edit->installEventFilter(new SelectOnEntry(edit));
}

// ---------------------------------------------------------------------------------------
// TFmIspConfig

TFmIspConfig::TFmIspConfig(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FmIspConfig"));
  setWindowTitle(QStringLiteral("ISP Config"));
  PaintSkyBlue(this);

  auto* grid = new QGridLayout(this);
  // Creates a label owned by the dialog and gives it an object name, by which it can be found
  // among the dialog's children.
  auto label = [this](const QString& text, const char* name) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  editIspID = new QLineEdit(this);
  editIspID->setObjectName(QStringLiteral("editIspID"));
  EditEEPID = new QLineEdit(this);
  EditEEPID->setObjectName(QStringLiteral("EditEEPID"));
  tckBarIsPrgDly = new QSlider(Qt::Horizontal, this);
  tckBarIsPrgDly->setObjectName(QStringLiteral("tckBarIsPrgDly"));
  // The range bounds what can be stored: TakeBack never writes a delay above 300, which also fits
  // the 16 bits of delay_.
  tckBarIsPrgDly->setRange(0, 300);
  tckBarIsPrgDly->setTickPosition(QSlider::NoTicks);
  tckBarIsPrgDly->setMinimumWidth(180);
  // "0" matches the bar's first position and delay_, because valueChanged is not sent until the
  // position really changes.
  LbDelayNum = label(QStringLiteral("0"), "LbDelayNum");
  LbDelayNum->setMinimumWidth(30);
  chkMergeOSD = new QCheckBox(QStringLiteral("Merge PRG and OSD into 64KB."), this);
  chkMergeOSD->setObjectName(QStringLiteral("chkMergeOSD"));
  lbOSDAddr = label(QStringLiteral("OSD Start Address:"), "lbOSDAddr");
  EditOSDAddr = new QLineEdit(this);
  EditOSDAddr->setObjectName(QStringLiteral("EditOSDAddr"));
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnDefault = new QPushButton(QStringLiteral("Default"), this);
  btnDefault->setObjectName(QStringLiteral("btnDefault"));
  for (QLineEdit* edit : {editIspID, EditEEPID, EditOSDAddr}) SelectAllOnEntry(edit);

  grid->addWidget(label(QStringLiteral("ISP ID (Range: 0x00 - 0x7F) "), "lbIspID"), 0, 0);
  grid->addWidget(editIspID, 0, 1, 1, 2);
  grid->addWidget(label(QStringLiteral("E2PROM ID (Range:0xA0 - 0xAE)"), "lbEEPID"), 1, 0);
  grid->addWidget(EditEEPID, 1, 1, 1, 2);
  grid->addWidget(label(QStringLiteral("Program Delay :"), "lbPrgDly"), 2, 0);
  grid->addWidget(tckBarIsPrgDly, 2, 1);
  grid->addWidget(LbDelayNum, 2, 2);
  grid->addWidget(chkMergeOSD, 3, 0, 1, 3);
  grid->addWidget(lbOSDAddr, 4, 0);
  grid->addWidget(EditOSDAddr, 4, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnDefault);
  buttons->addWidget(btnOK);
  grid->addLayout(buttons, 5, 0, 1, 3);
  // Comes after the grid is installed, as the frame's size rule is set on the dialog's layout.
  FixedDialogFrame(this);

  connect(tckBarIsPrgDly, &QSlider::valueChanged, this, &TFmIspConfig::DelayChange);
  connect(chkMergeOSD, &QCheckBox::toggled, this, &TFmIspConfig::MergeClick);
  connect(btnDefault, &QPushButton::clicked, this, &TFmIspConfig::DefaultClick);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFmIspConfig::DelayChange(int position) {
  // delay_ is the value TakeBack stores; the label just mirrors it, so both are set here together.
  delay_ = static_cast<uint16_t>(position);
  LbDelayNum->setText(QString::number(position));
}

void TFmIspConfig::MergeClick(bool ticked) {
  // With the merge off, the address can be neither edited nor focused, but its text stays and
  // TakeBack still reads it.
  EditOSDAddr->setEnabled(ticked);
  lbOSDAddr->setEnabled(ticked);
}

void TFmIspConfig::DefaultClick() {
  // Changes the controls alone; the state keeps its values until TakeBack. If the bar already
  // stands at 50, setValue sends no signal, so DelayChange is called directly as well.
  tckBarIsPrgDly->setValue(kDialogDefaultDelay);
  DelayChange(tckBarIsPrgDly->value());
  editIspID->setText(QStringLiteral("0x5A"));
  EditEEPID->setText(QStringLiteral("0xA0"));
  EditOSDAddr->setText(QStringLiteral("0xA000"));
  // Clearing a set tick sends toggled, and MergeClick then disables the address field. If the tick
  // was already clear, the field is disabled from Fill.
  chkMergeOSD->setChecked(false);
}

void TFmIspConfig::Fill(const ProgrammerState& st) {
  // The state keeps the ID in the upper seven bits of the address byte, so 0xB4 is shown as 0x5A.
  // TakeBack shifts it back.
  editIspID->setText(HexText(st.IspAddress >> 1, 2));
  EditEEPID->setText(HexText(st.EepromAddress, 2));
  // The track bar keeps its position within 0..300; the delay field takes the position
  // it took, also when the bar did not move.
  tckBarIsPrgDly->setValue(st.ProgDelaySetting);
  DelayChange(tckBarIsPrgDly->value());
  chkMergeOSD->setChecked(st.MergePrgOsd);
  // Called directly because toggled is not sent when the tick already had this value; on a first
  // Fill with the merge off, the address field would otherwise stay enabled.
  MergeClick(st.MergePrgOsd);
  EditOSDAddr->setText(HexText(st.MergeOsdAddress, 4));
}

void TFmIspConfig::TakeBack(ProgrammerState& st) const {
  // Text that does not parse gives the default, and so does an ID above 0x7F, which would lose its
  // top bit in the shift. For example, 0x50 is stored as 0xA0, while 0x90 becomes 0x5A and is
  // stored as 0xB4.
  uint8_t id = static_cast<uint8_t>(ParseUserNumber(editIspID->text(), kDefaultIspId));
  if (id > 0x7F) id = kDefaultIspId;
  st.IspAddress = static_cast<uint8_t>(id << 1);
  uint8_t e = static_cast<uint8_t>(ParseUserNumber(EditEEPID->text(), kDefaultEepromId));
  // 0xAE is the highest ID accepted: 0xB0 is replaced by 0xA0.
  if (e > 0xAE) e = kDefaultEepromId;
  st.EepromAddress = e;
  st.MergeOsdAddress =
      static_cast<uint32_t>(ParseUserNumber(EditOSDAddr->text(), kDefaultOsdAddress));
  // Taken from delay_ and not from the state, so a stored delay of 400, which the bar limited to
  // 300 in Fill, goes back as 300.
  st.ProgDelaySetting = delay_;
  st.MergePrgOsd = chkMergeOSD->isChecked();
}

// ---------------------------------------------------------------------------------------
// TAboutBox

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Flash Programmer"));
  PaintSkyBlue(this);

  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  outer->addLayout(top);
  // Has to run before the connections below, because it creates the logo and the two link labels
  // they use.
  BuildHead(top);

  lbNotice1 = new QLabel(QStringLiteral("Copyright (c) Velmora Electronics Co., Ltd."), this);
  lbNotice1->setObjectName(QStringLiteral("lbNotice1"));
  lbNotice2 = new QLabel(
      QStringLiteral("This program is provided as is, without warranty of any kind."), this);
  lbNotice2->setObjectName(QStringLiteral("lbNotice2"));
  outer->addWidget(lbNotice1);
  outer->addWidget(lbNotice2);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  outer->addWidget(btnOK, 0, Qt::AlignHCenter);
  // Unlike the configuration dialogs, this one has no minimise box, so it sets its own flags
  // instead of using FixedDialogFrame.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // OpenUrl is looked up at the click and not here, so the owner can set it after construction.
  // While it is empty, a click on a link does nothing.
  auto open = [this](const QUrl& url) {
    if (OpenUrl) OpenUrl(url);
  };
  connect(imgLogo, &LinkLabel::clicked, this, [open] { open(WebUrl()); });
  connect(lbWebAddress, &LinkLabel::clicked, this, [open] { open(WebUrl()); });
  connect(lbFeedback, &LinkLabel::clicked, this, [open] { open(FeedbackUrl()); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// The caller has already put the row into the dialog's layout; the labels get the dialog as
// parent, and the row just arranges them. The version, code and maker labels stay empty until
// Prepare.
void TAboutBox::BuildHead(QHBoxLayout* top) {
  imgLogo = new LinkLabel(QString(), LinkLabel::Feedback::HoverRed, Qt::black, this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setPixmap(MakerLogo(72));
  imgLogo->setToolTip(kWebAddress);
  top->addWidget(imgLogo, 0, Qt::AlignTop);
  imgLogo2 = new QLabel(this);
  imgLogo2->setObjectName(QStringLiteral("imgLogo2"));
  imgLogo2->setPixmap(MakerLogo(32));
  top->addWidget(imgLogo2, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  top->addLayout(texts);
  lbProductName = new QLabel(QStringLiteral("Flash Programmer"), this);
  lbProductName->setObjectName(QStringLiteral("lbProductName"));
  // Starts from the label's own font, so the name stays four points larger than whatever size the
  // platform uses.
  QFont bold = lbProductName->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  lbProductName->setFont(bold);
  lbVersion = new QLabel(this);
  lbVersion->setObjectName(QStringLiteral("lbVersion"));
  lbProductCode = new QLabel(this);
  lbProductCode->setObjectName(QStringLiteral("lbProductCode"));
  lbMaker = new QLabel(this);
  lbMaker->setObjectName(QStringLiteral("lbMaker"));
  texts->addWidget(lbProductName);
  texts->addWidget(lbVersion);
  texts->addWidget(lbProductCode);
  texts->addWidget(lbMaker);

  lbWebAddress = new LinkLabel(kWebAddress, LinkLabel::Feedback::HoverRed, Qt::blue, this);
  lbWebAddress->setObjectName(QStringLiteral("lbWebAddress"));
  // Takes the normal text colour, so that the underline, and red under the mouse, mark it as a
  // link.
  lbFeedback = new LinkLabel(QStringLiteral("Send us your feedback"), LinkLabel::Feedback::HoverRed,
                             palette().color(QPalette::WindowText), this);
  lbFeedback->setObjectName(QStringLiteral("lbFeedback"));
  QFont underline = lbFeedback->font();
  underline.setUnderline(true);
  lbFeedback->setFont(underline);
  // Both links share the font taken from the feedback label, so a change to it has to be made
  // before these two calls.
  lbWebAddress->setFont(underline);
  texts->addWidget(lbWebAddress);
  texts->addWidget(lbFeedback);
}

void TAboutBox::Prepare(uint16_t settingsVersion, uint16_t libraryVersion) {
  lbVersion->setText(QStringLiteral("VERSION : ") + kVersionText);
  // Both versions go into one line as four hex digits: settings 0x0202 and library 0x0012 give
  // "PC: R0202_D0012".
  lbProductCode->setText(QStringLiteral("PC: R") + HexDigits(settingsVersion, 4) +
                         QStringLiteral("_D") + HexDigits(libraryVersion, 4));
  lbMaker->setText(kMakerName);
  // The small logo is built with the others but hidden for the showing, which leaves the large
  // one.
  imgLogo2->hide();
}

QUrl TAboutBox::WebUrl() {
  return QUrl(kWebAddress);
}

QUrl TAboutBox::FeedbackUrl() {
  // A mailto address whose query fills in the new mail's subject and body. QUrlQuery adds the
  // separators, and the spaces are encoded when the URL is passed on in encoded form.
  QUrl url(QStringLiteral("mailto:") + kSupportMail);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("SUBJECT"), QStringLiteral("Feedback about Burnix "));
  query.addQueryItem(QStringLiteral("BODY"), QStringLiteral(" Flash Programmer"));
  url.setQuery(query);
  return url;
}

// ---------------------------------------------------------------------------------------
// TAbout

TAbout::TAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("About"));
  setWindowTitle(QStringLiteral("Flash Programmer History "));
  auto* outer = new QVBoxLayout(this);
  MemoHistory = new QPlainTextEdit(this);
  MemoHistory->setObjectName(QStringLiteral("MemoHistory"));
  MemoHistory->setReadOnly(true);
  QFont courier(QStringLiteral("Courier New"));
  // If Courier New is not installed, the hint asks for another typewriter face. The history relies
  // on equal character widths for its indented lines.
  courier.setStyleHint(QFont::TypeWriter);
  courier.setFixedPitch(true);
  courier.setPointSize(9);
  MemoHistory->setFont(courier);
  MemoHistory->setPlainText(HistoryText());
  // The fixed size keeps the dialog small however long the history grows; the text scrolls inside
  // it.
  MemoHistory->setFixedSize(520, 300);
  outer->addWidget(MemoHistory);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  outer->addWidget(btnOK, 0, Qt::AlignHCenter);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

QString TAbout::HistoryText() {
  // One string joined from adjacent literals, newest version first. Continuation lines begin with
  // seven spaces, the width of "V4.53" and its two blanks, so a new entry should keep to that
  // column.
  return QStringLiteral(
      "Flash Programmer revision history\n"
      "=================================\n"
      "\n"
      "V4.53  ISP configuration: program delay and PRG/OSD merge address.\n"
      "       Settings version 0x0202.\n"
      "V4.50  USB ISP adapter with 64 and 128 byte buffers.\n"
      "V4.40  LZ520-2 with parallel flash (Am29F040, AT49B/LV040,\n"
      "       Pm39LV040, ST M29W040B, SST39L/VF series).\n"
      "V4.30  LZ740 with SPI flash up to 16 banks; bank start addresses.\n"
      "V4.20  24C08 to 24C64 EEPROM programming over ISP.\n"
      "V4.10  Key emulation page for the second IIC device.\n"
      "V4.00  WR310 Single Writer over RS-232, make-master flag.\n"
      "V3.00  RV310 ISP programming over the parallel port adapter.\n");
}

// ---------------------------------------------------------------------------------------
// TSlvCfgForm

TSlvCfgForm::TSlvCfgForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SlvCfgForm"));
  setWindowTitle(QStringLiteral("Config SlaveB"));

  auto* grid = new QGridLayout(this);
  auto label = [this](const QString& text, const char* name) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  // Shows the order of a frame's parts, so that the two fields below can be matched to their
  // places in it.
  lbFormula = label(QStringLiteral("S + SlvID + SlvCmd + KeyNum + P"), "lbFormula");
  QFont underlined = lbFormula->font();
  underlined.setUnderline(true);
  lbFormula->setFont(underlined);
  editSlvID = new QLineEdit(this);
  editSlvID->setObjectName(QStringLiteral("editSlvID"));
  editSlvCmd = new QLineEdit(this);
  editSlvCmd->setObjectName(QStringLiteral("editSlvCmd"));
  SelectAllOnEntry(editSlvID);
  SelectAllOnEntry(editSlvCmd);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);

  grid->addWidget(lbFormula, 0, 0, 1, 2);
  grid->addWidget(label(QStringLiteral("SlaveB ID (SlvID)"), "lbSlvID"), 1, 0);
  grid->addWidget(editSlvID, 1, 1);
  grid->addWidget(label(QStringLiteral("SlaveB Command (SlvCmd)"), "lbSlvCmd"), 2, 0);
  grid->addWidget(editSlvCmd, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  grid->addLayout(buttons, 3, 0, 1, 2);
  FixedDialogFrame(this);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TSlvCfgForm::Fill(const ProgrammerState& st) {
  // Overwrites whatever an earlier showing left in the edits, so it belongs before each showing.
  editSlvID->setText(SlaveNumberText(st.SlaveId));
  editSlvCmd->setText(SlaveNumberText(st.SlaveCommand));
}

void TSlvCfgForm::TakeBack(ProgrammerState& st) const {
  // Passes the texts on as typed, ID first and command second; parsing and the replacement values
  // are left to TakeSlaveTexts.
  TakeSlaveTexts(st, editSlvID->text(), editSlvCmd->text());
}

// Serves two uses, so no caption is set here and the label starts with the address prompt, which
// the find replaces. The dialog does not check the text: OK also accepts an empty line, and the
// caller reads SchAddr after an accepted close. Enter works through the default button, while
// Escape or the close box rejects, as QDialog does by itself.
TSearchForm::TSearchForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SearchForm"));
  auto* grid = new QGridLayout(this);
  Label1 = new QLabel(QStringLiteral("Enter target address:(0x12AB or 4779)"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  SchAddr = new QLineEdit(this);
  SchAddr->setObjectName(QStringLiteral("SchAddr"));
  SelectAllOnEntry(SchAddr);
  btnSchOK = new QPushButton(QStringLiteral("OK"), this);
  btnSchOK->setObjectName(QStringLiteral("btnSchOK"));
  btnSchOK->setDefault(true);
  grid->addWidget(Label1, 0, 0, 1, 2);
  grid->addWidget(SchAddr, 1, 0);
  grid->addWidget(btnSchOK, 1, 1);
  FixedDialogFrame(this);
  connect(btnSchOK, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace burnix
