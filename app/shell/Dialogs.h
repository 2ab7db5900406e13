// The dialogs of the main window: the ISP configuration, the About box and the revision
// history. All are modal; the window shows them through its presenter.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

#include "core/ProgrammerState.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace burnix {

class LinkLabel;

// Makes a one-line edit select its whole text whenever it gets the focus other than by a
// mouse click (the dialog opening with it, Tab, the program), so that what the user types
// replaces the text shown instead of being added to it. A click places the cursor.
void SelectAllOnEntry(QLineEdit* edit);

// ISP ID, EEPROM ID, program delay and the PRG/OSD merge.
class TFmIspConfig : public QDialog {
  Q_OBJECT

 public:
  explicit TFmIspConfig(QWidget* parent = nullptr);

  // Shows the state's values.
  void Fill(const ProgrammerState& st);
  // Takes the values back into the state (whichever way the dialog was closed); texts
  // that do not parse, and IDs out of range, give the defaults 0x5A, 0xA0 and 0xA000.
  void TakeBack(ProgrammerState& st) const;
  // The program delay as the track bar set it.
  uint16_t ProgDelay() const { return delay_; }

  QLineEdit* editIspID = nullptr;
  QLineEdit* EditEEPID = nullptr;
  QSlider* tckBarIsPrgDly = nullptr;
  QLabel* LbDelayNum = nullptr;
  QCheckBox* chkMergeOSD = nullptr;
  QLabel* lbOSDAddr = nullptr;
  QLineEdit* EditOSDAddr = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnDefault = nullptr;

 private:
  void DelayChange(int position);
  void MergeClick(bool ticked);
  void DefaultClick();

  uint16_t delay_ = 0;
};

// The About box: versions of the program, of the stored settings and of the port-access
// library, the maker's logo, notices and links.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Fills the version labels for this showing.
  void Prepare(uint16_t settingsVersion, uint16_t libraryVersion);

  // Where the links go: the web page and a new mail to the support address.
  static QUrl WebUrl();
  static QUrl FeedbackUrl();

  // Opens a link; the window routes it through its presenter.
  std::function<void(const QUrl&)> OpenUrl;

  QLabel* lbProductName = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* lbProductCode = nullptr;
  QLabel* lbMaker = nullptr;
  LinkLabel* imgLogo = nullptr;
  QLabel* imgLogo2 = nullptr;
  LinkLabel* lbWebAddress = nullptr;
  LinkLabel* lbFeedback = nullptr;
  QLabel* lbNotice1 = nullptr;
  QLabel* lbNotice2 = nullptr;
  QPushButton* btnOK = nullptr;

 private:
  // The logos, the product's name, versions and maker, and the two links.
  void BuildHead(QHBoxLayout* top);
};

// The revision history.
class TAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TAbout(QWidget* parent = nullptr);

  static QString HistoryText();

  QPlainTextEdit* MemoHistory = nullptr;
  QPushButton* btnOK = nullptr;
};

// "Config SlaveB": the address byte and the command byte of the key-emulation frames.
class TSlvCfgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSlvCfgForm(QWidget* parent = nullptr);

  // Shows SlaveId and SlaveCommand as "0x" and at least two hex digits.
  void Fill(const ProgrammerState& st);
  // Takes the texts back into the state (whichever way the dialog was closed): text that
  // is no number gives 0 for the ID and 0x55 for the command.
  void TakeBack(ProgrammerState& st) const;

  QLabel* lbFormula = nullptr;
  QLineEdit* editSlvID = nullptr;
  QLineEdit* editSlvCmd = nullptr;
  QPushButton* btnOK = nullptr;
};

// The buffer's small text dialog: "Address Location" and "Find text ...". The caller sets
// the caption and, for the find, the label; OK closes it with the OK result, any other
// way of closing it is a cancel.
class TSearchForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSearchForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* SchAddr = nullptr;
  QPushButton* btnSchOK = nullptr;
};

}  // namespace burnix
