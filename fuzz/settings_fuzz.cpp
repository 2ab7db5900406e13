// libFuzzer target for the settings store (LoadSettings, SaveSettings of SettingsStore.h):
// the input is written as an INI file and read through QSettings(path, IniFormat), as the
// program reads its Burnix.conf: any text, any value types, any version.
//
// Checks after the load: the performance level is one of the four levels; the port
// history and the recent-file lists are no longer than they may be and hold no empty
// entry; a load that says Loaded read this program's settings version and one that says
// OtherVersion read another; a load that fell back (no settings, a value of the wrong
// type, a store that cannot be read) left the key table empty and "0x378", "USB" first in the port
// history. Then the state (with the defaults applied after OtherVersion, as the program does) is
// saved and loaded again: that load must say Loaded, give the same lists and key table, and saving
// it once more must give the very same file.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/SettingsStore.h"

namespace {

using namespace burnix;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "settings_fuzz: %s\n", what);
  std::abort();
}

struct Stored {
  ProgrammerState st;
  QStringList ports;
  std::array<QStringList, 3> recent;
  std::array<QString, 10> keys;
  SettingsRefs Refs() { return SettingsRefs{st, ports, recent, keys}; }
};

QTemporaryDir* g_dir = nullptr;
uint64_t g_serial = 0;

// A fresh path each time: QSettings keeps the files it has read in a cache of its own.
QString NextPath(const char* stem) {
  return g_dir->filePath(QString::fromLatin1(stem) + QString::number(++g_serial) +
                         QStringLiteral(".conf"));
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Fail("saved file cannot be read");
  return file.readAll();
}

void CheckLists(Stored& s) {
  if (s.ports.size() > kPortHistoryLength) Fail("port history too long");
  for (size_t a = 0; a < s.recent.size(); ++a) {
    if (s.recent[a].size() > kRecentFileLengths[a]) Fail("recent-file list too long");
    for (const QString& name : s.recent[a]) {
      if (name.isEmpty()) Fail("empty recent-file entry");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // QSettings reports every odd value it meets ("@Variant" data of unknown types); the
  // reports would only slow the target down.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  // On a memory file system where there is one: saving syncs every file to disk, which
  // would bound the target to a few dozen inputs a second.
  const QString shm = QStringLiteral("/dev/shm");
  g_dir = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
              ? new QTemporaryDir(shm + QStringLiteral("/settings_fuzz-XXXXXX"))
              : new QTemporaryDir();
  if (!g_dir->isValid()) Fail("temporary directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = NextPath("input");
  {
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly)) Fail("input file");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }

  Stored first;
  LoadOutcome outcome;
  {
    QSettings store(input, QSettings::IniFormat);
    outcome = LoadSettings(store, first.Refs());
  }
  const ProgrammerState& st = first.st;
  if (st.Performance < PerformanceLevel::Normal || st.Performance > PerformanceLevel::Other) {
    Fail("performance level out of range");
  }
  CheckLists(first);
  for (const QString& port : first.ports) {
    if (port.isEmpty()) Fail("empty port history entry");
  }
  switch (outcome) {
    case LoadOutcome::Loaded:
      if (st.SettingsVersion != kSettingsVersion) Fail("Loaded with another version");
      break;
    case LoadOutcome::OtherVersion:
      if (st.SettingsVersion == kSettingsVersion) Fail("OtherVersion with this version");
      DefaultSettings(first.Refs());
      break;
    default:
      // Every fall-back (no settings, a value of the wrong type, a store that cannot be
      // read): the defaults.
      if (first.ports.value(0) != QStringLiteral("0x378") ||
          first.ports.value(1) != QStringLiteral("USB")) {
        Fail("fall-back without the default ports first");
      }
      for (const QString& key : first.keys) {
        if (!key.isEmpty()) Fail("fall-back kept a key");
      }
      break;
  }

  const int32_t winPos = 100 * 65536 + 80;
  const QString saved = NextPath("saved");
  {
    QSettings store(saved, QSettings::IniFormat);
    if (!SaveSettings(store, first.Refs(), winPos)) Fail("save failed");
  }
  Stored second;
  {
    QSettings store(saved, QSettings::IniFormat);
    if (LoadSettings(store, second.Refs()) != LoadOutcome::Loaded) {
      Fail("saved settings do not load");
    }
  }
  CheckLists(second);
  if (second.ports != first.ports || second.recent != first.recent || second.keys != first.keys) {
    Fail("lists or key table changed through save and load");
  }
  const QString again = NextPath("again");
  {
    QSettings store(again, QSettings::IniFormat);
    if (!SaveSettings(store, second.Refs(), winPos)) Fail("second save failed");
  }
  if (ReadAll(saved) != ReadAll(again)) Fail("saving the loaded settings gives another file");

  QFile::remove(input);
  QFile::remove(saved);
  QFile::remove(again);
  return 0;
}
