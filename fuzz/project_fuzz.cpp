// libFuzzer target for the project reader (ParseProject of journal/Project.h): the input is
// a project file beside a folder that holds one image (images/prg.bin) and a serial list
// (serials.txt), so that inputs can name them.
//
// A project that is taken must hold only sound settings: an MCU type and part of the chip
// table, banks the part offers, clock and delay in range, images that exist and match their
// pins, a serial rule that passes its own checks and fits the chip. Written out again and
// read back it must give the very same project, and writing that gives the very same text.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/ChipType.h"
#include "journal/Project.h"

namespace {

using namespace burnix;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "project_fuzz: %s\n", what);
  std::abort();
}

QTemporaryDir* g_dir = nullptr;
QString g_project;

void Put(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) Fail("fixture file");
  file.write(data);
}

void CheckSettings(const Project& p) {
  const ProjectSettings& s = p.Settings;
  if (s.McuType < 0 || s.McuType >= kMcuTypeCount) Fail("MCU type out of range");
  if (!PartOf(s.McuType, s.FlashType)) Fail("part not in the type's list");
  ProgrammerState probe;
  ApplyProjectSettings(s, probe);
  const ProgrammerState before = probe;
  ChipTypeLayout(probe);
  if (probe.PrgBank != before.PrgBank || probe.OsdBank != before.OsdBank ||
      probe.UsrBank != before.UsrBank) {
    Fail("a bank the part does not offer");
  }
  if ((s.PrgEnabled && !probe.PrgEnabled) || (s.OsdEnabled && !probe.OsdEnabled) ||
      (s.UsrEnabled && !probe.UsrEnabled)) {
    Fail("an area the type does not have");
  }
  if (s.ClockSetting < 0 || s.ClockSetting > 300) Fail("clock out of range");
  if (s.ProgDelaySetting < 0 || s.ProgDelaySetting > 300) Fail("delay out of range");
  if (s.Performance < 0 || s.Performance > 3) Fail("performance out of range");
  if (s.IspAddress & 1) Fail("odd ISP address");
  if (s.LinkMode == LinkMode::SingleWriter && s.McuType != Rv310) Fail("writer with another type");
  for (const ProjectImage& image : p.Images) {
    const std::optional<QString> hash = FileSha256(image.Path, nullptr);
    if (!hash || *hash != image.Sha256) Fail("an image that does not match its pin");
    const bool ticked = image.Area == 'M'   ? s.PrgEnabled
                        : image.Area == 'O' ? s.OsdEnabled
                                            : s.UsrEnabled;
    if (!ticked) Fail("an image of an area that is not ticked");
  }
  if (p.Serial) {
    if (!CheckSerialRule(*p.Serial, nullptr)) Fail("a serial rule that fails its checks");
    if (!SerialRuleFitsChip(*p.Serial, s.McuType, s.FlashType, nullptr))
      Fail("a serial rule off the chip");
    if (!p.ImageOf(p.Serial->Area)) Fail("a serial number without an image to carry it");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString shm = QStringLiteral("/dev/shm");
  g_dir = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
              ? new QTemporaryDir(shm + QStringLiteral("/project_fuzz-XXXXXX"))
              : new QTemporaryDir();
  if (!g_dir->isValid()) Fail("temporary directory");
  // The same files make_seeds.py pins.
  QByteArray image;
  for (int i = 0; i < 64; ++i) image.append(static_cast<char>(i));
  Put(g_dir->filePath(QStringLiteral("images/prg.bin")), image);
  Put(g_dir->filePath(QStringLiteral("serials.txt")), "1001\n1002\n# spare\n1003\n");
  g_project = g_dir->filePath(QStringLiteral("line.burnix"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  const std::optional<Project> p = ParseProject(text, g_project, &error);
  if (!p) {
    if (error.isEmpty()) Fail("refused without a reason");
    return 0;
  }
  CheckSettings(*p);
  const QByteArray written = ProjectText(*p, g_project);
  const std::optional<Project> again = ParseProject(written, g_project, &error);
  if (!again) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    Fail("a written project does not read back");
  }
  if (!(*again == *p)) Fail("a project changed through writing and reading");
  if (ProjectText(*again, g_project) != written)
    Fail("writing the read project gives another text");
  return 0;
}
