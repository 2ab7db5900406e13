// The port library's seam: the parameters it hands over, the notes it keeps for the owner
// while the owner lives, and the boxes it routes to the routine it was given.
#include <gtest/gtest.h>

#include <QByteArray>
#include <string>
#include <vector>

#include "core/Adapter.h"
#include "core/LinkNotes.h"
#include "core/PortLibrary.h"
#include "core/ProgrammerState.h"

namespace burnix {
namespace {

struct ShownBox {
  std::string Text;
  std::string Caption;
  int32_t Icon;
};
std::vector<ShownBox> g_boxes;  // what RecordBox was handed in this test binary

void RecordBox(const char* text, const char* caption, int32_t icon) {
  g_boxes.push_back({text ? text : "", caption ? caption : "", icon});
}

// A parallel port reached through a driver device that does not exist: every
// configuration makes the library say why, in a box and as a note.
class PortLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = qgetenv("TARVIX_PORT_DRIVER");
    qputenv("TARVIX_PORT_DRIVER", "/nonexistent/parport-for-test");
    params_.BasePortAddress = 0x378;
    params_.PortDriver = true;
    g_boxes.clear();
  }
  void TearDown() override {
    PortLibrary::ShowBoxesWith(nullptr);
    PortLibrary::Release();
    qputenv("TARVIX_PORT_DRIVER", driver_);
  }
  PortParameters params_;

 private:
  QByteArray driver_;
};

TEST_F(PortLibraryTest, NotesReachTheirOwnerOnlyWhileItLives) {
  LinkNotes kept;
  {
    PortLibrary library;
    library.KeepNotesIn(&kept);
    UsbRoutines usb;
    PortLibrary::Configure(params_, &usb);
    EXPECT_EQ(usb.ReadData, nullptr) << "no USB routines on the parallel port";
    EXPECT_EQ(usb.WriteData, nullptr);
    ASSERT_FALSE(kept.Empty());
    kept.Clear();
    library.KeepNotesIn(nullptr);
    PortLibrary::Configure(params_, nullptr);
    EXPECT_TRUE(kept.Empty()) << "notes stopped";
    library.KeepNotesIn(&kept);
    PortLibrary::Configure(params_, nullptr);
    ASSERT_FALSE(kept.Empty());
    kept.Clear();
  }
  // The object has gone: what the library says now reaches nobody's notes.
  PortLibrary::Configure(params_, nullptr);
  EXPECT_TRUE(kept.Empty());
}

TEST_F(PortLibraryTest, BoxesGoToTheRoutineGivenWithTheTextOfTheirNote) {
  LinkNotes kept;
  PortLibrary library;
  library.KeepNotesIn(&kept);
  PortLibrary::ShowBoxesWith(&RecordBox);
  PortLibrary::Configure(params_, nullptr);
  ASSERT_FALSE(g_boxes.empty());
  EXPECT_FALSE(g_boxes[0].Caption.empty());
  EXPECT_EQ(PortLibrary::BoxIcon(g_boxes[0].Icon), MsgIcon::Error);
  ASSERT_FALSE(kept.Empty());
  EXPECT_TRUE(QString::fromLocal8Bit(g_boxes[0].Text).startsWith(kept.Lines().value(0)))
      << kept.Lines().value(0).toStdString();

  // Without a routine the library writes its boxes to standard error instead.
  g_boxes.clear();
  PortLibrary::ShowBoxesWith(nullptr);
  PortLibrary::Configure(params_, nullptr);
  EXPECT_TRUE(g_boxes.empty());
}

TEST(PortParameters, TheAdapterSettingsAsTheLibraryTakesThem) {
  ProgrammerState st;
  st.BasePortAddress = 0x278;
  st.ClockSetting = 0x12345;  // the low 16 bits travel
  st.ProgDelaySetting = 77;
  st.IspPath = IspPath::Usb;
  st.DirectAccess = true;
  st.SmartHW = false;
  st.NtFamily = true;
  const PortParameters p = AdapterParameters(st);
  EXPECT_EQ(p.BasePortAddress, 0x278);
  EXPECT_EQ(p.ClockDelay, 0x2345);
  EXPECT_EQ(p.ProgDelay, 77);
  EXPECT_TRUE(p.UsbAdapter);
  EXPECT_TRUE(p.DirectAccess);
  EXPECT_FALSE(p.SmartHW);
  EXPECT_TRUE(p.PortDriver);
  st.IspPath = IspPath::Lpt;
  EXPECT_FALSE(AdapterParameters(st).UsbAdapter);
}

TEST(PortLibraryIcons, EachLibraryIconHasItsBoxIcon) {
  EXPECT_EQ(PortLibrary::BoxIcon(0), MsgIcon::Error);
  EXPECT_EQ(PortLibrary::BoxIcon(1), MsgIcon::Warning);
  EXPECT_EQ(PortLibrary::BoxIcon(2), MsgIcon::Information);
}

}  // namespace
}  // namespace burnix
