#include "ImageChecks.h"

#include "AreaFiles.h"
#include "core/Engine.h"
#include "core/UserNumber.h"

namespace burnix {

QString CheckFileLabel(char area) {
  switch (area) {
    case kAreaOsd:
      return QStringLiteral("Checking osd file ............ ");
    case kAreaUsr:
      return QStringLiteral("Checking usr file ............ ");
    default:
      return QStringLiteral("Checking prg file ............ ");
  }
}

bool CheckAreaFile(Engine& e, char area) {
  e.log.Write(CheckFileLabel(area), false);
  e.host.ProcessEvents();
  e.log.SetProgress(0);

  bool failed = LoadAreaFile(e, area, 0) != 0;
  e.log.Write(failed ? QStringLiteral("NG.") : QStringLiteral("OK."), true);

  if (!failed && area == kAreaPrg && e.st.MergePrgOsd) {
    // The OSD data must start above the PRG image and inside the 64 KB image; an address
    // past 0xFFFF would wrap onto the PRG bytes. Each refusal names the limit it broke.
    const auto start = static_cast<int32_t>(e.st.MergeOsdAddress);
    if (start < 0 || static_cast<uint32_t>(start) <= e.image.MaxAddress()) {
      e.log.Write(QStringLiteral("Start merge address overlapped."), true);
      e.log.Write(QStringLiteral("Mergee address must over ") + HexText(e.image.MaxAddress(), 4),
                  true);
      failed = true;
    } else if (start > 0xFFFF) {
      e.log.Write(QStringLiteral("Start merge address past 64KB."), true);
      e.log.Write(QStringLiteral("Merge address must be below 0x10000."), true);
      failed = true;
    } else {
      e.log.Write(CheckFileLabel(kAreaOsd), false);
      failed = LoadAreaFile(e, kAreaOsd, static_cast<uint16_t>(start)) != 0;
      e.log.Write(failed ? QStringLiteral("NG.") : QStringLiteral("OK."), true);
    }
  }

  e.log.SetProgress(100);
  e.host.ProcessEvents();
  return failed;
}

}  // namespace burnix
