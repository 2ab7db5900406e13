// Project files: every setting of one product in a small JSON file, with each area's
// image named relative to the project file and pinned by its SHA-256, the operation to
// run, the serial-number rule and the journal. docs/project-files.md describes the format.
//
// Reading validates everything and names the field at fault; a project of a newer format
// version, a missing image, or an image whose SHA-256 differs from its pin is refused, so
// a rebuilt or tampered image is never programmed. Saving pins the images as they are at
// that moment and replaces the file in one step.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "ProjectSettings.h"
#include "SerialRule.h"

namespace burnix {

// The format this program writes and the newest it reads.
constexpr int kProjectFormatVersion = 1;
// The largest project file read.
constexpr qint64 kMaxProjectBytes = 1024 * 1024;

struct ProjectImage {
  char Area = 'M';  // 'M' PRG, 'O' OSD, 'D' USR
  QString Path;     // absolute
  QString Sha256;   // the pin: 64 lower-case hex digits
  bool operator==(const ProjectImage&) const = default;
};

struct Project {
  QString FilePath;     // the project file (absolute); empty before it is saved
  QString Description;  // free text for people
  ProjectSettings Settings = DefaultProjectSettings();
  // The areas' images in the order PRG, OSD, USR. A ticked area may have none (erase,
  // blank check).
  std::vector<ProjectImage> Images;
  uint8_t Operation = OpAuto;
  std::optional<SerialRule> Serial;
  QString Journal;  // the journal setting (JournalTarget.h); empty: the default

  // The project's name: the file's name without its extension. Serial pools are named
  // after it unless the rule names one.
  QString Name() const;
  const ProjectImage* ImageOf(char area) const;
  bool operator==(const Project&) const = default;
};

// Reads and validates a project file, and checks every image against its pin.
std::optional<Project> ReadProject(const QString& path, QString* error);

// The same on a text already read; projectPath is where the file lies (relative paths
// are taken from its folder).
std::optional<Project> ParseProject(const QByteArray& text, const QString& projectPath,
                                    QString* error);

// Checks every image against its pin now. The front end calls it right before a run, as
// the images are read again then.
bool CheckPinnedImages(const Project& project, QString* error);

// The project's text with the pins it holds, paths written relative to projectPath's
// folder.
QByteArray ProjectText(const Project& project, const QString& projectPath);

// Pins every image as it is now (their SHA-256 into project.Images), then writes the file
// through a temporary file and a rename. On success project.FilePath is the file.
bool SaveProject(Project& project, const QString& path, QString* error);

// The SHA-256 of a file in 64 lower-case hex digits; refused for a missing file, one that
// is not a regular file, or one larger than 64 MB.
std::optional<QString> FileSha256(const QString& path, QString* error);

}  // namespace burnix
