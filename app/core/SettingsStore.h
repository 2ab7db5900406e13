// Settings persistence: the stored half of the programmer state, the port history, the
// three recent-file lists and the key table, kept between runs.
//
// The store is QSettings("Velmora", "Burnix") in its native format: on Windows the
// registry of the current user, elsewhere the INI file $XDG_CONFIG_HOME/Velmora/Burnix.conf.
// Registry value types are kept explicit so that a value of the wrong type is caught as it
// would be in the registry: an integer is the text "dword:" followed by eight lower-case
// hex digits (as a .reg file writes a DWORD), a text is written as it is. A text that
// itself begins with "dword:" or "sz:" is written with an "sz:" in front, which reading
// takes off again, so no text can pass for an integer. The "Ports" group (COM port
// overrides such as COM1=/dev/ttyUSB0) belongs to the serial link and is never touched.
//
// QtCore only: the window and the terminal front end share it.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "ProgrammerState.h"

class QSettings;

namespace burnix {

class Engine;

// The program's identity, written with the settings and shown by the window.
inline const QString kProductTitle = QStringLiteral("Velmora Flash Programmer ");
inline const QString kVersionText = QStringLiteral("V4.53");
inline const QString kMakerName = QStringLiteral("Velmora Electronics Co., Ltd.");
inline const QString kAuthorText = QStringLiteral("Velmora programming tools team");
inline const QString kWebAddress = QStringLiteral("https://velmora.example.com");
inline const QString kSupportMail = QStringLiteral("support@velmora.example.com");
inline const QString kSettingsOrganization = QStringLiteral("Velmora");
inline const QString kSettingsApplication = QStringLiteral("Burnix");

// The settings version this program reads and writes, and the oldest port-access library
// it works with.
constexpr uint16_t kSettingsVersion = 0x0202;        // 514
constexpr uint16_t kRequiredTarvixVersion = 0x0107;  // 263

// Maximum lengths of the stored lists.
constexpr int kPortHistoryLength = 5;
constexpr std::array<int, 3> kRecentFileLengths{6, 5, 4};  // PRG, OSD, USR

// What the store reads and writes, wherever it lives.
struct SettingsRefs {
  ProgrammerState& st;
  QStringList& PortHistory;
  std::array<QStringList, 3>& RecentFiles;  // PRG, OSD, USR
  std::array<QString, 10>& KeyTable;        // keys a..d, then A..F
};
SettingsRefs SettingsOf(Engine& engine);

// How LoadSettings ended.
enum class LoadOutcome {
  Loaded,        // every value read
  NoKey,         // nothing stored yet: defaults, port list "0x378" and "USB"
  OtherVersion,  // stored settings of another version: reading stopped after "REGVER"
  WrongType,     // a value missing or of the wrong type: defaults, "0x378" and "USB" first
  Unreadable,    // the store could not be read or parsed: as WrongType
};

// Every field of the settings record takes its default and the key table is emptied; the
// port history and the recent-file lists are left alone.
void DefaultSettings(SettingsRefs s);
void DefaultSettings(Engine& engine);

// Reads the stored settings. The numbers are taken as they are; the window enforces their
// ranges where it applies them. On OtherVersion the caller applies the defaults again.
LoadOutcome LoadSettings(QSettings& store, SettingsRefs s);
LoadOutcome LoadSettings(Engine& engine);  // the program's own store

// Writes every value; winPos is the window's left edge times 65536 plus its top edge.
// False when the store could not be written (nothing is reported to the user).
bool SaveSettings(QSettings& store, SettingsRefs s, int32_t winPos);
bool SaveSettings(Engine& engine, int32_t winPos);

// The stored integer and text forms, exposed for tests and tools.
QString DwordText(uint32_t value);
QString StoredText(const QString& text);

}  // namespace burnix
