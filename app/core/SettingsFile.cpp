/*
 * Judges whether a stored settings file can be used, moves a bad one out of the way and words the
 * log lines about it. The state from SettingsFileStateOf picks the wording in BadSettingsLines,
 * and the name KeepBadSettingsFile returns is passed there as keptAs.
 */
#include "SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <utility>
#include <vector>

#include "UserNumber.h"

namespace burnix {

SettingsFileState SettingsFileStateOf(const QString& path, LoadOutcome outcome,
                                      uint16_t storedVersion) {
  const QFileInfo info(path);
  if (info.exists()) {
    // A file the program may not read (or something that is no file) reads as nothing
    // stored at all: it must not be written over unseen.
    QFile file(path);
    // This test comes before the load outcome is looked at, because a file that cannot be opened
    // may have loaded as NoKey, which would count as usable below.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) return SettingsFileState::Unreadable;
  }
  switch (outcome) {
    case LoadOutcome::Unreadable:
    case LoadOutcome::WrongType:
      return SettingsFileState::Corrupt;
    case LoadOutcome::OtherVersion:
      // Only a higher version number needs protecting; a lower one counts as usable.
      return storedVersion > kSettingsVersion ? SettingsFileState::NewerVersion
                                              : SettingsFileState::Usable;
    case LoadOutcome::Loaded:
    case LoadOutcome::NoKey:
      return SettingsFileState::Usable;
  }
  return SettingsFileState::Usable;
}

QString KeepBadSettingsFile(const QString& path) {
  const QString bad = path + QStringLiteral(".bad");
  // The serial port names belong to the serial link, not to the settings record: they
  // stay with the program when they can be read.
  std::vector<std::pair<QString, QVariant>> ports;
  if (QFileInfo(path).isFile()) {
    // The old store lives only in this block, so it is closed before the file is renamed.
    QSettings old(path, QSettings::IniFormat);
    if (old.status() == QSettings::NoError) {
      old.beginGroup(QStringLiteral("Ports"));
      for (const QString& key : old.childKeys()) ports.emplace_back(key, old.value(key));
      old.endGroup();
    }
  }
  // QFile::rename does not replace an existing file, so an earlier .bad has to go first.
  if (QFileInfo::exists(bad) && !QFile::remove(bad)) return QString();
  if (!QFile::rename(path, bad)) return QString();
  // Without port names no new file is made, and the path stays empty until the next save.
  if (!ports.empty()) {
    QSettings fresh(path, QSettings::IniFormat);
    fresh.beginGroup(QStringLiteral("Ports"));
    for (const auto& [key, value] : ports) fresh.setValue(key, value);
    fresh.endGroup();
    fresh.sync();
  }
  return bad;
}

QStringList BadSettingsLines(SettingsFileState state, uint16_t storedVersion, const QString& keptAs,
                             bool leftAsItIs) {
  QString what;
  switch (state) {
    case SettingsFileState::Unreadable:
      what = QStringLiteral("Stored settings are unreadable:");
      break;
    case SettingsFileState::Corrupt:
      what = QStringLiteral("Stored settings are corrupt:");
      break;
    case SettingsFileState::NewerVersion:
      what = QStringLiteral("Stored settings are of a newer version (") +
             HexText(storedVersion, 4) + QStringLiteral("):");
      break;
    case SettingsFileState::Usable:
      return {};
  }
  // Tested before keptAs, since an untouched file has no kept name either and would otherwise be
  // reported as one that could not be moved.
  if (leftAsItIs) {
    return {what, QStringLiteral("defaults are used for this run,"),
            QStringLiteral("the file is left as it is.")};
  }
  if (keptAs.isEmpty()) {
    return {what, QStringLiteral("the file could not be set aside,"),
            QStringLiteral("defaults are used.")};
  }
  return {what, QStringLiteral("kept as ") + keptAs + QLatin1Char(','),
          QStringLiteral("defaults are used.")};
}

// Built from the same two constants as the Engine forms of LoadSettings and SaveSettings, so the
// path is that of the file they open.
QString SettingsFilePath() {
  return QSettings(kSettingsOrganization, kSettingsApplication).fileName();
}

}  // namespace burnix
