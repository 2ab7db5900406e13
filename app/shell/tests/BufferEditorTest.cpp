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
#include <vector>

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
    Find<QTabWidget>("PageControl")->setCurrentWidget(Find<QWidget>("tabBuffer"));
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
    ASSERT_EQ(window->engine().image.Data()[0x4003], 'n');
  }

  // Answers the next dialog (the address or find dialog): the text typed into the box that
  // has the focus as it opens, then the key.
  void Answer(const QString& text, Qt::Key enter = Qt::Key_Return) {
    script.Dialogs.push_back(Typed([text, enter](QDialog& dialog) {
      auto* form = dynamic_cast<TSearchForm*>(&dialog);
      ASSERT_NE(form, nullptr);
      ASSERT_EQ(Focused(), form->SchAddr) << "the dialog opens with its box in focus";
      Type(text);
      PressEnter(enter);
    }));
  }

  // The buffer grid.
  QTableView* View() { return Find<QTableView>("StrBuffer"); }

  // The current cell as an address (-1 for none).
  int CurrentAddress() {
    const QModelIndex i = View()->currentIndex();
    if (!i.isValid()) return -1;
    return AddressOfCell(i.row() + 1, i.column());
  }
  void Select(uint16_t address) {
    View()->setCurrentIndex(Grid().index(GridRowOf(address) - 1, GridColumnOf(address)));
  }
  // The grid takes the focus, as a click into it gives it (the current cell stays).
  void FocusGrid() {
    View()->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(Focused(), View());
  }
  void F3() { Press(Qt::Key_F3); }

  QTemporaryDir files;
};

TEST_F(BufferWindowTest, ThePopUpMenuInItsOrder) {
  QStringList texts;
  for (QAction* a : View()->actions()) texts << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(texts, (QStringList{"&Address Location ...", "&Find text (F3) ...", "-",
                                "&Load file to buffer", "&Save buffer to file ",
                                "&Read chip to buffer", "&Write buffer to chip"}));
}

TEST_F(BufferWindowTest, SelectingAndTypingIntoCells) {
  LoadImage();
  FocusGrid();
  Select(0x0012);
  EXPECT_EQ(StatusPanel(2), QStringLiteral("7F_0012"));
  PressEnter();
  EXPECT_EQ(StatusPanel(1), QStringLiteral("0x7F"));
  EXPECT_EQ(StatusPanel(2), QStringLiteral("7F"));

  // g is refused, b is taken in upper case; Enter commits the cell and shows it.
  Select(0x0013);
  Type(QStringLiteral("g"));
  EXPECT_EQ(Grid().CellText(2, 4), QStringLiteral("00"));
  EXPECT_EQ(Focused(), View()) << "a refused key opens no editor";
  Type(QStringLiteral("b"));
  auto* editor = View()->findChild<QLineEdit*>(QStringLiteral("ByteCellEditor"));
  ASSERT_NE(editor, nullptr) << "a hex digit opens the cell's editor";
  EXPECT_EQ(Focused(), editor);
  EXPECT_EQ(editor->text(), QStringLiteral("B"));
  Type(QStringLiteral("g5"));
  PressEnter();
  EXPECT_EQ(Grid().CellText(2, 4), QStringLiteral("B5"));
  EXPECT_EQ(StatusPanel(1), QStringLiteral("0xB5"));
  EXPECT_EQ(StatusPanel(2), QStringLiteral("B5"));
  EXPECT_EQ(Focused(), View()) << "the grid has the focus again";
  // The image keeps its bytes: the edit lives in the grid until it is saved.
  EXPECT_EQ(window->engine().image.Data()[0x0013], 0x00);

  // The keypad's Enter does what Return does, in a cell's editor and on the grid.
  Select(0x0014);
  Type(QStringLiteral("c"));
  Type(QStringLiteral("3"));
  PressEnter(Qt::Key_Enter);
  EXPECT_EQ(Grid().CellText(2, 5), QStringLiteral("C3"));
  EXPECT_EQ(StatusPanel(1), QStringLiteral("0xC3"));
  Select(0x0012);
  PressEnter(Qt::Key_Enter);
  EXPECT_EQ(StatusPanel(1), QStringLiteral("0x7F"));

  // Cells left of the bytes take no keys and show nothing.
  View()->setCurrentIndex(Grid().index(1, 0));
  EXPECT_EQ(StatusPanel(2), QString());
  Type(QStringLiteral("5"));
  EXPECT_EQ(Focused(), View());
  EXPECT_EQ(Grid().CellText(2, 0), QStringLiteral("0010"));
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
  bool keypad = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Answer(QString::fromLatin1(c.Text), (keypad = !keypad) ? Qt::Key_Enter : Qt::Key_Return);
    Action("mSearch")->trigger();
    EXPECT_EQ(CurrentAddress(), c.Address);
    EXPECT_EQ(StatusPanel(1), QString::fromLatin1(c.Panel1));
  }
  EXPECT_EQ(script.DialogsSeen.back(), QStringLiteral("Address Location"));
  EXPECT_EQ(View()->currentIndex().row(), 298);
  EXPECT_EQ(View()->currentIndex().column(), 12);

  // Closed by its close box: the cursor stays.
  script.Dialogs.push_back(Typed([](QDialog&) { Type(QStringLiteral("0x10")); }));
  Action("mSearch")->trigger();
  EXPECT_EQ(CurrentAddress(), 0x12AB);
}

TEST_F(BufferWindowTest, FindAndFindAgain) {
  LoadImage();
  FocusGrid();
  // F3 before any find does nothing.
  Select(0x0050);
  F3();
  EXPECT_EQ(CurrentAddress(), 0x0050);

  Answer(QStringLiteral("Burn"));
  Action("mFind")->trigger();
  ASSERT_EQ(Focused(), View()) << "the focus is back on the grid";
  EXPECT_EQ(script.DialogsSeen.back(), QStringLiteral("Find text ..."));
  EXPECT_EQ(CurrentAddress(), 0x0100);
  EXPECT_EQ(View()->currentIndex().row(), 16);
  EXPECT_EQ(StatusPanel(1), QStringLiteral("Burn"));
  EXPECT_EQ(StatusPanel(2), QStringLiteral("0100"));

  // F3 itself writes nothing into the status bar; the cell it moves to is shown as a
  // selected cell is.
  F3();
  EXPECT_EQ(CurrentAddress(), 0x4000);
  EXPECT_EQ(StatusPanel(1), QStringLiteral("Burn"));
  EXPECT_EQ(StatusPanel(2), QStringLiteral("42_4000"));
  F3();
  EXPECT_EQ(CurrentAddress(), 0x4000) << "no further match: the cursor stays";
  EXPECT_EQ(StatusPanel(2), QStringLiteral("Not found"));

  // A text typed into the grid is not in the image: find searches the loaded bytes.
  Select(0x0200);
  Type(QStringLiteral("42"));
  PressEnter();
  ASSERT_EQ(Grid().CellText(GridRowOf(0x0200), GridColumnOf(0x0200)), QStringLiteral("42"));
  Answer(QStringLiteral("B"));
  Action("mFind")->trigger();
  EXPECT_EQ(CurrentAddress(), 0x0100);

  Answer(QStringLiteral("nowhere"));
  Action("mFind")->trigger();
  EXPECT_EQ(CurrentAddress(), 0x0100);
  EXPECT_EQ(StatusPanel(2), QStringLiteral("Not found"));
}

TEST_F(BufferWindowTest, SaveBufferWritesTheEditedCells) {
  LoadImage();
  window->engine().st.AreaEndAddress = 0x001F;  // as an area selection leaves it
  FocusGrid();
  Select(0x0002);
  Type(QStringLiteral("ab"));
  PressEnter();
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

TEST_F(BufferWindowTest, LoadEditAndSaveKeepsTheWholeImage) {
  LoadImage();  // 64 KB
  FocusGrid();
  Select(0xFFF0);
  Type(QStringLiteral("5a"));
  PressEnter();
  const QString path = files.filePath(QStringLiteral("edited.bin"));
  script.Files.push_back(path);
  Action("mSaveBufData")->trigger();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  QByteArray expected(reinterpret_cast<const char*>(window->engine().image.Data()), 0x10000);
  expected[0xFFF0] = '\x5A';
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_EQ(saved, expected);
  EXPECT_TRUE(script.Boxes.empty());
}

TEST_F(BufferWindowTest, TransfersAndEditsWaitWhileARunGoesOn) {
  LoadImage();
  FocusGrid();
  Select(0x0013);
  const std::vector<uint8_t> before(window->engine().image.Data(),
                                    window->engine().image.Data() + 0x10000);
  window->engine().run.SetBusy(true);
  // A file chooser would be answered: none is asked.
  script.Files.push_back(files.filePath(QStringLiteral("during.bin")));
  Action("mSaveBufData")->trigger();
  Action("mLoad2Buf")->trigger();
  Action("mRead2Buf")->trigger();
  Type(QStringLiteral("b"));
  PressEnter();
  window->engine().run.End();
  EXPECT_EQ(script.Files.size(), 1u);
  EXPECT_FALSE(QFile::exists(files.filePath(QStringLiteral("during.bin"))));
  EXPECT_EQ(View()->findChild<QLineEdit*>(QStringLiteral("ByteCellEditor")), nullptr);
  EXPECT_EQ(Grid().CellText(2, 4), QStringLiteral("00"));
  EXPECT_EQ(
      std::vector<uint8_t>(window->engine().image.Data(), window->engine().image.Data() + 0x10000),
      before);
  EXPECT_TRUE(script.Boxes.empty());

  // An editor opened before keeps its text out of the cell while the run goes on.
  Type(QStringLiteral("b"));
  auto* editor = View()->findChild<QLineEdit*>(QStringLiteral("ByteCellEditor"));
  ASSERT_NE(editor, nullptr);
  window->engine().run.SetBusy(true);
  Type(QStringLiteral("7"));
  PressEnter();
  window->engine().run.End();
  EXPECT_EQ(Grid().CellText(2, 4), QStringLiteral("00"));
}

}  // namespace
}  // namespace burnix::testing
