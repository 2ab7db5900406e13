// The buffer page as an editor: which keys reach a cell, what Enter shows, the address
// dialog's numbers, and, in the window, cell selection, typing, Address Location, Find
// and F3, and the pop-up menu.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "BufferEditor.h"
#include "Dialogs.h"
#include "WindowFixture.h"
#include "images/AreaFiles.h"

namespace burnix::testing {
namespace {

TEST(BufferEditorRulesTest, KeyFilter) {
  struct Case {
    char16_t Key;
    bool ByteCell;
    bool Passes;
  };
  const Case cases[] = {
      {u'g', true, false}, {u'G', true, false}, {u'b', true, true},   {u'F', true, true},
      {u'0', true, true},  {u'9', true, true},  {u' ', true, false},  {u'~', true, false},
      {u'\b', true, true}, {u'\r', true, true}, {u'5', false, false}, {u'\b', false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BufferKeyPasses(QChar(c.Key), c.ByteCell), c.Passes)
        << static_cast<int>(c.Key) << (c.ByteCell ? " on a byte cell" : " elsewhere");
  }
}

TEST(BufferEditorRulesTest, EnterShowsTheCellAndItsValue) {
  struct Case {
    const char* Text;
    const char* Panel1;
    const char* Panel2;
  };
  const Case cases[] = {
      {"", "0x", "FF"}, {"7F", "0x7F", "7F"}, {"B", "0xB", "FF"}, {"00", "0x00", "00"}};
  for (const Case& c : cases) {
    const CellReport report = EnterOnCell(QString::fromLatin1(c.Text));
    EXPECT_EQ(report.Text, QString::fromLatin1(c.Panel1)) << c.Text;
    EXPECT_EQ(report.Value, QString::fromLatin1(c.Panel2)) << c.Text;
  }
}

TEST(BufferEditorRulesTest, AddressLocationNumbers) {
  struct Case {
    const char* Text;
    std::optional<uint16_t> Address;
  };
  const Case cases[] = {
      {"0x12AB", 0x12AB},        {"4779", 0x12AB},        {"$12ab", 0x12AB},
      {"X12AB", 0x12AB},         {"  +4779", 0x12AB},     {"hello", 0},
      {"0xFFFF", 0xFFFF},        {"65536", std::nullopt}, {"-1", std::nullopt},
      {"0x10000", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocationAddress(QString::fromLatin1(c.Text)), c.Address) << c.Text;
    if (c.Address) {
      // Row and column of the grid, counted from the header row and the address column.
      EXPECT_EQ(GridRowOf(*c.Address), *c.Address / 16 + 1);
      EXPECT_EQ(AddressOfCell(GridRowOf(*c.Address), GridColumnOf(*c.Address)), *c.Address);
    }
  }
  EXPECT_EQ(GridRowOf(0x12AB), 299);
  EXPECT_EQ(GridColumnOf(0x12AB), 12);
}

// ---- In the window ----

class BufferWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    StoreSettings([](ProgrammerState& st, QStringList&, std::array<QStringList, 3>&) {
      st.PrgEnabled = true;
      st.OsdEnabled = st.UsrEnabled = false;
    });
    Open();
    window->PageControl->setCurrentWidget(window->tabBuffer);
  }

  // Loads a 64 KB image with "Burn" at 0x0100 and 0x4000 through the pop-up menu.
  void LoadImage() {
    QByteArray image(0x10000, '\0');
    image.replace(0x0100, 4, "Burn");
    image.replace(0x4000, 4, "Burn");
    image[0x0012] = '\x7F';
    const QString path = files.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    AddRecentFile(window->engine(), 'M', path);
    Action("mLoad2Buf")->trigger();
    ASSERT_EQ(window->engine().image.Data[0x4003], 'n');
  }

  // Answers the next dialog (the address or find dialog) with the text and OK.
  void Answer(const QString& text) {
    script.Dialogs.push_back([text](QDialog& dialog) {
      auto* form = dynamic_cast<TSearchForm*>(&dialog);
      if (form == nullptr) return static_cast<int>(QDialog::Rejected);
      form->SchAddr->setText(text);
      return static_cast<int>(QDialog::Accepted);
    });
  }

  // The current cell as an address (-1 for none).
  int CurrentAddress() const {
    const QModelIndex i = window->StrBuffer->currentIndex();
    if (!i.isValid()) return -1;
    return AddressOfCell(i.row() + 1, i.column());
  }
  void Select(uint16_t address) {
    window->StrBuffer->setCurrentIndex(
        window->Grid().index(GridRowOf(address) - 1, GridColumnOf(address)));
  }
  void F3() { QTest::keyRelease(window->StrBuffer, Qt::Key_F3); }

  QTemporaryDir files;
};

TEST_F(BufferWindowTest, ThePopUpMenuInItsOrder) {
  QStringList texts;
  for (QAction* a : window->StrBuffer->actions()) texts << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(texts, (QStringList{"&Address Location ...", "&Find text (F3) ...", "-",
                                "&Load file to buffer", "&Save buffer to file ",
                                "&Read chip to buffer", "&Write buffer to chip"}));
}

TEST_F(BufferWindowTest, SelectingAndTypingIntoCells) {
  LoadImage();
  Select(0x0012);
  EXPECT_EQ(window->StatusPanel(2), QStringLiteral("7F_0012"));
  QTest::keyClick(window->StrBuffer, Qt::Key_Return);
  EXPECT_EQ(window->StatusPanel(1), QStringLiteral("0x7F"));
  EXPECT_EQ(window->StatusPanel(2), QStringLiteral("7F"));

  // g is refused, b is taken in upper case; Enter commits the cell and shows it.
  Select(0x0013);
  QTest::keyClicks(window->StrBuffer, QStringLiteral("g"));
  EXPECT_EQ(window->Grid().CellText(2, 4), QStringLiteral("00"));
  QTest::keyClicks(window->StrBuffer, QStringLiteral("b"));
  auto* editor = window->StrBuffer->findChild<QLineEdit*>(QStringLiteral("ByteCellEditor"));
  ASSERT_NE(editor, nullptr) << "a hex digit opens the cell's editor";
  EXPECT_EQ(editor->text(), QStringLiteral("B"));
  QTest::keyClicks(editor, QStringLiteral("g5"));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(window->Grid().CellText(2, 4), QStringLiteral("B5"));
  EXPECT_EQ(window->StatusPanel(1), QStringLiteral("0xB5"));
  EXPECT_EQ(window->StatusPanel(2), QStringLiteral("B5"));
  // The image keeps its bytes: the edit lives in the grid until it is saved.
  EXPECT_EQ(window->engine().image.Data[0x0013], 0x00);

  // Cells left of the bytes take no keys and show nothing.
  window->StrBuffer->setCurrentIndex(window->Grid().index(1, 0));
  EXPECT_EQ(window->StatusPanel(2), QString());
}

TEST_F(BufferWindowTest, AddressLocation) {
  LoadImage();
  struct Case {
    const char* Text;
    int Address;  // where the cursor is afterwards
    const char* Panel1;
  };
  const Case cases[] = {
      {"0x12AB", 0x12AB, "0x12AB"},
      {"hello", 0x0000, "hello"},
      {"4779", 0x12AB, "4779"},
      {"70000", 0x12AB, "Address out of range: 70000"},  // the cursor stays
      {"-5", 0x12AB, "Address out of range: -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Answer(QString::fromLatin1(c.Text));
    Action("mSearch")->trigger();
    EXPECT_EQ(CurrentAddress(), c.Address);
    EXPECT_EQ(window->StatusPanel(1), QString::fromLatin1(c.Panel1));
  }
  EXPECT_EQ(script.DialogsSeen.back(), QStringLiteral("Address Location"));
  EXPECT_EQ(window->StrBuffer->currentIndex().row(), 298);
  EXPECT_EQ(window->StrBuffer->currentIndex().column(), 12);
}

TEST_F(BufferWindowTest, FindAndFindAgain) {
  LoadImage();
  // F3 before any find does nothing.
  Select(0x0050);
  F3();
  EXPECT_EQ(CurrentAddress(), 0x0050);

  Answer(QStringLiteral("Burn"));
  Action("mFind")->trigger();
  EXPECT_EQ(script.DialogsSeen.back(), QStringLiteral("Find text ..."));
  EXPECT_EQ(CurrentAddress(), 0x0100);
  EXPECT_EQ(window->StrBuffer->currentIndex().row(), 16);
  EXPECT_EQ(window->StatusPanel(1), QStringLiteral("Burn"));
  EXPECT_EQ(window->StatusPanel(2), QStringLiteral("0100"));

  // F3 itself writes nothing into the status bar; the cell it moves to is shown as a
  // selected cell is.
  F3();
  EXPECT_EQ(CurrentAddress(), 0x4000);
  EXPECT_EQ(window->StatusPanel(1), QStringLiteral("Burn"));
  EXPECT_EQ(window->StatusPanel(2), QStringLiteral("42_4000"));
  F3();
  EXPECT_EQ(CurrentAddress(), 0x4000) << "no further match: the cursor stays";
  EXPECT_EQ(window->StatusPanel(2), QStringLiteral("Not found"));

  // A text typed into the grid is not in the image: find searches the loaded bytes.
  Select(0x0200);
  window->Grid().setData(window->StrBuffer->currentIndex(), QStringLiteral("42"), Qt::EditRole);
  Answer(QStringLiteral("B"));
  Action("mFind")->trigger();
  EXPECT_EQ(CurrentAddress(), 0x0100);

  Answer(QStringLiteral("nowhere"));
  Action("mFind")->trigger();
  EXPECT_EQ(CurrentAddress(), 0x0100);
  EXPECT_EQ(window->StatusPanel(2), QStringLiteral("Not found"));
}

TEST_F(BufferWindowTest, SaveBufferWritesTheEditedCells) {
  LoadImage();
  window->engine().st.AreaEndAddress = 0x001F;
  window->Grid().setData(window->Grid().index(0, 3), QStringLiteral("AB"), Qt::EditRole);
  const QString path = files.filePath(QStringLiteral("dump"));
  script.Files.push_back(path);
  Action("mSaveBufData")->trigger();
  QFile file(path + QStringLiteral(".bin"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  ASSERT_EQ(saved.size(), 0x20);
  EXPECT_EQ(static_cast<uint8_t>(saved[2]), 0xAB);
  EXPECT_EQ(static_cast<uint8_t>(saved[0x12]), 0x7F);
}

}  // namespace
}  // namespace burnix::testing
