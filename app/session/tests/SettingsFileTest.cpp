// The settings file at start-up and when it is stored: a file the program cannot use as it
// stands is kept as Burnix.conf.bad before the defaults can be written over it, the log
// says so once, burnix-cli (read only) leaves it alone, and storing replaces the file
// whole through a new file and a rename.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "core/SettingsFile.h"
#include "core/SettingsStore.h"
#include "session/testing/SessionFixture.h"

namespace burnix {
namespace {

using testing::SessionFixture;
using Use = ProgrammerSession::SettingsUse;

// A settings file as the program writes it, with a serial port name the user put in by
// hand and the given REGVER and WINPOS texts.
QByteArray StoredFile(const char* regver, const char* winpos = "dword:00000000") {
  return QByteArray("[General]\nREGVER=") + regver + "\nWINPOS=" + winpos +
         "\nISPMCUTYPE=dword:00000002\n\n[Ports]\nCOM3=/dev/ttyUSB7\n";
}

enum class Expect { Usable, KeptAside };

struct Case {
  const char* Name;
  // The file's content; with Directory a folder stands where the file should be.
  QByteArray Content;
  bool Directory;
  Use Who;
  Expect Result;
  QStringList Lines;  // the log lines, in a row between two separators
};

class SettingsFileTest : public SessionFixture, public ::testing::WithParamInterface<Case> {
 protected:
  SettingsFileTest() : path_(SettingsFilePath()) {
    QSettings(kSettingsOrganization, kSettingsApplication).clear();
    QFile::remove(path_);
    QFile::remove(path_ + QStringLiteral(".bad"));
    QDir(path_).removeRecursively();
    QDir().mkpath(QFileInfo(path_).path());
  }
  ~SettingsFileTest() override {
    QDir(path_).removeRecursively();
    QDir(path_ + QStringLiteral(".bad")).removeRecursively();
  }

  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  const QString path_;
};

TEST_P(SettingsFileTest, LoadKeepsWhatItCannotUse) {
  const Case& c = GetParam();
  const QString bad = path_ + QStringLiteral(".bad");
  if (c.Directory) {
    ASSERT_TRUE(QDir().mkpath(path_));
  } else if (!c.Content.isNull()) {
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.Content);
  }
  // Whatever the settings cache of the process held: read the file as a start does.
  QSettings(kSettingsOrganization, kSettingsApplication).sync();

  session.LoadSettings(c.Who);
  const QStringList log = LogLines();

  if (c.Result == Expect::Usable) {
    EXPECT_FALSE(QFileInfo::exists(bad)) << "nothing set aside";
    EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    if (!c.Content.isNull()) {
      EXPECT_EQ(Read(path_), c.Content) << "the file is as it was";
    }
    EXPECT_EQ(log.size(), 0) << host.log.Text().toStdString();
    return;
  }

  // Said once, between separators.
  const QString sep(34, u'-');
  QStringList want{sep};
  want += c.Lines;
  want += sep;
  EXPECT_EQ(log, want);

  // The defaults are what the run starts with.
  EXPECT_EQ(engine.st.McuType, ProgrammerState().McuType);

  if (c.Who == Use::ReadOnly) {
    EXPECT_FALSE(QFileInfo::exists(bad)) << "burnix-cli moves nothing";
    if (!c.Directory) {
      EXPECT_EQ(Read(path_), c.Content) << "nor changes the file";
    }
    return;
  }

  // The owner: the file is kept whole as .bad, and the serial port names stay with the
  // program in a fresh file.
  if (c.Directory) {
    EXPECT_TRUE(QFileInfo(bad).isDir());
  } else {
    EXPECT_EQ(Read(bad), c.Content);
    QSettings fresh(path_, QSettings::IniFormat);
    if (c.Content.contains("[Ports]")) {
      EXPECT_EQ(fresh.value(QStringLiteral("Ports/COM3")).toString(),
                QStringLiteral("/dev/ttyUSB7"));
    }
    EXPECT_FALSE(fresh.contains(QStringLiteral("REGVER")));
  }

  // Storing the settings now writes the defaults to a file the next start loads; the
  // file set aside is left as it is.
  ASSERT_TRUE(session.SaveSettings(0));
  EXPECT_EQ(session.LoadSettings(), LoadOutcome::Loaded);
  if (!c.Directory) {
    EXPECT_EQ(Read(bad), c.Content);
  }
  EXPECT_EQ(LogLines(), want) << "nothing more is said at the next start";
}

const QString kBadName = SettingsFilePath() + QStringLiteral(".bad");

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTest,
    ::testing::Values(
        Case{"NoFile", QByteArray(), false, Use::Owner, Expect::Usable, {}},
        Case{"OlderVersionTakesTheDefaults",
             StoredFile("dword:00000201"),
             false,
             Use::Owner,
             Expect::Usable,
             {}},
        Case{"NewerVersion",
             StoredFile("dword:00000300"),
             false,
             Use::Owner,
             Expect::KeptAside,
             {"Stored settings are of a newer version (0x0300):", "kept as " + kBadName + ",",
              "defaults are used."}},
        Case{"WrongType",
             StoredFile("dword:00000202", "not a number"),
             false,
             Use::Owner,
             Expect::KeptAside,
             {"Stored settings are corrupt:", "kept as " + kBadName + ",", "defaults are used."}},
        Case{"BinaryJunk",
             QByteArray("\x00\xff\x13REGVER=\x01\n[[[\n=\n", 17),
             false,
             Use::Owner,
             Expect::KeptAside,
             {"Stored settings are corrupt:", "kept as " + kBadName + ",", "defaults are used."}},
        Case{
            "AFolderInItsPlace",
            QByteArray(),
            true,
            Use::Owner,
            Expect::KeptAside,
            {"Stored settings are unreadable:", "kept as " + kBadName + ",", "defaults are used."}},
        Case{"ReadOnlyLeavesTheNewerFile",
             StoredFile("dword:00000300"),
             false,
             Use::ReadOnly,
             Expect::KeptAside,
             {"Stored settings are of a newer version (0x0300):", "defaults are used for this run,",
              "the file is left as it is."}},
        Case{"ReadOnlyLeavesTheCorruptFile",
             StoredFile("dword:00000202", "not a number"),
             false,
             Use::ReadOnly,
             Expect::KeptAside,
             {"Stored settings are corrupt:", "defaults are used for this run,",
              "the file is left as it is."}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

// Storing writes a new file and renames it over the old one: the old file is never opened
// for writing, so a crash or a full disk part-way leaves it whole. The file at the path
// is a new one after every store (another inode), and no temporary file is left beside it.
TEST_F(SessionFixture, StoringReplacesTheFileWhole) {
  const QString path = SettingsFilePath();
  QSettings(kSettingsOrganization, kSettingsApplication).clear();
  ASSERT_TRUE(session.SaveSettings(0));
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  const QStringList filesBefore = QFileInfo(path).dir().entryList(QDir::Files);

  engine.st.McuType = Lz520_2;
  ASSERT_TRUE(session.SaveSettings(0));
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "written in place";
  EXPECT_EQ(QFileInfo(path).dir().entryList(QDir::Files), filesBefore);

  engine.st.McuType = Rv310;
  EXPECT_EQ(session.LoadSettings(), LoadOutcome::Loaded);
  EXPECT_EQ(engine.st.McuType, Lz520_2);
}

// A store that cannot be written says so to its caller (the window's close stores the
// settings; a folder standing where the file goes cannot be replaced).
TEST_F(SessionFixture, AStoreThatFailsIsReported) {
  const QString path = SettingsFilePath();
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkpath(path));
  EXPECT_FALSE(session.SaveSettings(0));
  EXPECT_TRUE(QFileInfo(path).isDir());
  QDir(path).removeRecursively();
}

}  // namespace
}  // namespace burnix
