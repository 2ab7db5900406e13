// The settings file that cannot be lost: a stored file the program cannot use as it stands
// (unreadable, corrupt, or written by a newer version of the program) is set aside as
// <file>.bad before the defaults are written over it, and the log says so once. Saving
// itself goes through a temporary file and a rename (QSettings writes the INI file so), so
// a crash or a full disk while saving leaves the earlier file whole.
//
// The window owns the settings file and sets a bad one aside; burnix-cli only reads the
// settings (several may run at once) and leaves the file as it is.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "SettingsStore.h"

namespace burnix {

enum class SettingsFileState {
  Usable,        // read, or nothing stored yet, or an older version (the defaults apply)
  Unreadable,    // the file is there but cannot be read
  Corrupt,       // it cannot be parsed, or a value is missing or of the wrong type
  NewerVersion,  // written by a newer version of the program
};

// What a load of the file at `path` came to, with the stored settings version.
SettingsFileState SettingsFileStateOf(const QString& path, LoadOutcome outcome,
                                      uint16_t storedVersion);

// Moves the file aside as path + ".bad" (an older one of that name is replaced), keeping
// the serial port names of its "Ports" group in a fresh file at `path`. The name it was
// kept under, or empty when it could not be moved.
QString KeepBadSettingsFile(const QString& path);

// The log lines that say what was wrong and what became of the file: `keptAs` is the
// name it was kept under (empty: it could not be moved); with `leftAsItIs` the file was
// not touched at all (burnix-cli).
QStringList BadSettingsLines(SettingsFileState state, uint16_t storedVersion, const QString& keptAs,
                             bool leftAsItIs);

// The program's own settings file (QSettings("Velmora", "Burnix")).
QString SettingsFilePath();

}  // namespace burnix
