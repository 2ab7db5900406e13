/*
 * Loads PRG, OSD and USR files into the engine's single working image and keeps a list of recent
 * files for each area. The commands refuse to start unless the runner is idle; a chosen path is
 * then put at the front of its area's list, and LoadAreaFile reads whatever stands there. A load
 * clears the old values, opens the file, picks hex or binary by its suffix, sets the last address,
 * and only then computes the sums and shows the result. All state lives in the Engine, and host
 * calls may let events run and change it.
 */
#include "AreaFiles.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <vector>

#include "HexReader.h"
#include "core/Engine.h"
#include "core/PortUtilities.h"
#include "core/Runner.h"
#include "core/UserNumber.h"

namespace burnix {
namespace {

// Rows are in ListIndex order, PRG, OSD, USR, the same order as the lists in Engine::RecentFiles.
const std::array<AreaFileTexts, 3> kAreaTexts{{
    {6, "Loading PRG file ...", 1, "Load PROGRAM file operation canceled !"},
    {5, "Loading OSD FONT DATA file ...", 5, "Load OSD FONT DATA file operation canceled !"},
    {4, "Loading USER DATA file ...", 1, "Load USER DATA file operation canceled !"},
}};

// The list an area letter names: 'D' USR, 'O' OSD, anything else PRG.
size_t ListIndex(char area) {
  const int index = AreaIndex(area);
  return index < 0 ? 0 : static_cast<size_t>(index);
}

void ErrorBox(Engine& e, const QString& text) {
  e.host.MessageBox(MsgIcon::Error, text, QString(), MsgButtons::Ok);
}

// Pieces in which a file is read.
constexpr qint64 kReadChunk = 64 * 1024;

// Intel HEX content into the image; false when it was refused (its box has been shown)
// or the file could not be read to its end.
bool ReadHexContent(Engine& e, QFile& file) {
  // The reader writes straight into the image buffer and asks through this callback when it meets
  // a data error. Ignore lets it go on; Abort ends it and comes back below as DataConflict.
  IntelHexReader reader(e.image.Data(), [&e](uint16_t address) {
    return e.host.MessageBox(MsgIcon::Warning, HexDataErrorText(address), QString(),
                             MsgButtons::AbortIgnore) == MsgAnswer::Ignore;
  });
  std::vector<uint8_t> chunk(static_cast<size_t>(kReadChunk));
  bool readFailed = false;
  // Stops when the reader has seen its end, at the end of the file (0 bytes) or on a read error
  // (-1). Pieces are cut without regard to line ends, so the reader has to carry a partial record
  // from one Feed to the next.
  while (!reader.Ended()) {
    const qint64 n = file.read(reinterpret_cast<char*>(chunk.data()), kReadChunk);
    if (n < 0) readFailed = true;
    if (n <= 0) break;
    reader.Feed(chunk.data(), static_cast<size_t>(n));
  }
  if (readFailed && !reader.Ended()) {
    e.image.SetMaxAddress(reader.Finish().MaxAddress);
    return false;
  }
  const HexResult result = reader.Finish();
  // Set before the status is looked at, so a refused file also leaves the last address the reader
  // reached.
  e.image.SetMaxAddress(result.MaxAddress);
  switch (result.Status) {
    case HexStatus::Ok:
      return true;
    case HexStatus::ChecksumError:
      ErrorBox(e, HexChecksumErrorText(result.Address));
      return false;
    case HexStatus::DataConflict:
      return false;  // the operator chose Abort in the data error box
    case HexStatus::ExtendedAddress:
      ErrorBox(e, HexExtendedAddressErrorText(result.Address));
      return false;
    case HexStatus::Overrun:
      ErrorBox(e, HexOverrunErrorText(result.Address));
      return false;
  }
  return false;
}

// Raw binary content into the image from the offset on, cut at the end of the image.
bool ReadBinaryContent(Engine& e, QFile& file, uint16_t offset) {
  const qint64 size = file.size();
  if (size <= 0) {
    ErrorBox(e, EmptyFileErrorText());
    return false;
  }
  // With a 64 KB buffer and an offset of 0xF000, at most 0x1000 bytes are read; the rest of a
  // longer file is ignored without a message.
  const qint64 count = std::min<qint64>(size, kWorkBufferSize - offset);
  const qint64 n = file.read(reinterpret_cast<char*>(e.image.Data() + offset), count);
  // This is the last address, not a length: 16 bytes at offset 0x100 give 0x10F. When nothing was
  // read, the value is left as it was.
  if (n > 0) e.image.SetMaxAddress(offset + static_cast<uint32_t>(n) - 1);
  return n == count;
}

// The host shows the image a load has just completed.
void ShowLoadedImage(Engine& e) {
  const WorkingImage& img = e.image;
  const ProgrammerState& st = e.st;
  LoadedImage shown;
  shown.MaxAddress = img.MaxAddress();
  shown.ByteSum = img.ByteSum();
  shown.ChkSumAll = img.ChkSumAll();
  shown.NameCode = img.NameCode();
  shown.Crc = img.CRCChkCode();
  shown.ShowCrc = e.DebugRevealed;
  shown.ShowSumAndNameCode = st.LinkMode == LinkMode::SingleWriter && st.MakeMaster &&
                             !st.SmartHW && e.host.ChosenFunction() == 2;
  e.host.ImageLoaded(shown);
  e.log.SetProgress(100);
}

}  // namespace

const AreaFileTexts& AreaTexts(char area) {
  return kAreaTexts[ListIndex(area)];
}

// The order counts: kAreaTexts picks each area's preselected filter by its number in this list.
// The list is built once, so the returned reference stays valid.
const QStringList& AreaFileFilters() {
  static const QStringList filters{
      QStringLiteral("Hex files and Bin files (*.bin,*.hex)|*.hex;*.bin"),
      QStringLiteral("Binary files (*.bin)|*.bin"),
      QStringLiteral("Intel Hex files (*.hex)|*.hex"),
      QStringLiteral("All files (*.*)|*.*"),
      QStringLiteral("Osd and Bin files (*.osd,*.bin)|*.osd;*.bin"),
      QStringLiteral("Osd files(*.osd)|*.osd"),
  };
  return filters;
}

QString AreaFilePath(const Engine& e, char area) {
  const QStringList& list = e.RecentFiles[ListIndex(area)];
  return list.isEmpty() ? QString() : list.first();
}

// A path already in the list is moved instead of added again, so adding c to a, b, c gives c, a,
// b. The oldest entries past the area's history length are dropped.
void AddRecentFile(Engine& e, char area, const QString& path) {
  QStringList& list = e.RecentFiles[ListIndex(area)];
  const qsizetype at = list.indexOf(path);
  if (at >= 0) {
    list.move(at, 0);
  } else {
    list.prepend(path);
  }
  const qsizetype length = AreaTexts(area).HistoryLength;
  while (list.size() > length) list.removeAt(length);
  e.host.RecentListsChanged();
}

// Opens the area's front entry and returns 0 for a hex file, 1 for anything else, and -1 when
// there is no entry, it is a folder or it cannot be opened. The suffix test ignores case.
int OpenAreaFile(Engine& e, char area, QFile& file) {
  const QString path = AreaFilePath(e, area);
  if (path.isEmpty()) return -1;
  if (QFileInfo(path).isDir()) return -1;
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  ShowFilePath(e, path);
  // The name code comes from the path. Reset clears it, so the image must be reset before this
  // call, not after.
  e.image.SetNameCode(GetFileNameCode(QFile::encodeName(path).constData()));
  return QFileInfo(path).suffix().compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0 ? 0 : 1;
}

// Returns 0 when loaded, -1 when the file could not be opened and -2 when its content was refused
// or not read to the end. SelectHistoryEntry depends on that difference.
int32_t LoadAreaFile(Engine& e, char area, uint16_t offset) {
  WorkingImage& img = e.image;
  img.Reset();
  e.st.AreaEndAddress = 0;

  QFile file;
  const int kind = OpenAreaFile(e, area, file);
  if (kind < 0) {
    ErrorBox(e, OpenFileErrorText());
    return -1;
  }
  e.log.SetProgress(0);
  // Only a load at offset 0 starts from a blank image; any other offset lays the file over the
  // bytes already there. The offset reaches only the binary reader.
  if (offset == 0) img.Blank();
  const bool read = kind == 0 ? ReadHexContent(e, file) : ReadBinaryContent(e, file, offset);
  file.close();
  // Leaves before FinishLoad, so AreaEndAddress stays 0 and the host is not told of a new image.
  if (!read) return -2;
  // The buffer now shows the image up to its last address: a save covers that much.
  e.st.AreaEndAddress = static_cast<uint16_t>(std::min<uint32_t>(img.MaxAddress(), 0xFFFF));
  img.FinishLoad();
  ShowLoadedImage(e);
  e.host.ProcessEvents();
  return 0;
}

void ChooseAreaFile(Engine& e, char area) {
  const AreaFileTexts& texts = AreaTexts(area);
  const std::optional<QString> path =
      e.host.ChooseOpenFile(QString::fromLatin1(texts.Title), AreaFileFilters(), texts.FilterEntry);
  if (!path || path->isEmpty()) {
    e.host.MessageBox(MsgIcon::Warning, QString::fromLatin1(texts.CancelMessage), QString(),
                      MsgButtons::Ok);
    return;
  }
  // Must come before the load, which takes its path from the front of the list.
  AddRecentFile(e, area, *path);
  LoadAreaFile(e, area, 0);
}

// A refused choice still announces the lists, so the host can bring its display back in line with
// them.
void SelectHistoryEntry(Engine& e, char area, int index) {
  QStringList& list = e.RecentFiles[ListIndex(area)];
  if (!e.run.Idle() || index < 0 || index >= list.size()) {
    e.host.RecentListsChanged();
    return;
  }
  list.move(index, 0);
  e.host.RecentListsChanged();
  e.log.ShowProgress(true);
  // Only a file that could not be opened is dropped from the history; one whose content was
  // refused (-2) keeps its place.
  if (LoadAreaFile(e, area, 0) == -1) {
    // The load may have let events run; the list is looked up again.
    QStringList& now = e.RecentFiles[ListIndex(area)];
    if (!now.isEmpty()) now.removeFirst();
    e.host.RecentListsChanged();
  }
  e.log.ShowProgress(false);
}

void LoadButtonCommand(Engine& e, char area) {
  if (!e.run.Idle()) return;
  e.log.ShowProgress(true);
  ChooseAreaFile(e, area);
  e.log.ShowProgress(false);
}

void LoadFilesCommand(Engine& e) {
  if (!e.run.Idle()) return;
  e.log.Reset();
  if (!CheckStatus(e) || e.run.Exited()) return;
  e.log.Write(QStringLiteral("Loading files ................ "), false);
  e.log.ShowProgress(true);
  // The ticks are copied first because events that run during a dialog or a load could change them
  // halfway through.
  const bool ticked[3] = {e.st.PrgEnabled, e.st.OsdEnabled, e.st.UsrEnabled};
  for (size_t i = 0; i < kAreaOrder.size(); ++i) {
    // An exit may have been requested while the previous area's dialog or load was running.
    if (e.run.Exited()) break;
    if (ticked[i]) ChooseAreaFile(e, kAreaOrder[i]);
  }
  e.log.Write(QStringLiteral("OK."), true);
  e.log.ShowProgress(false);
}

void ShowFilePath(Engine& e, const QString& path) {
  e.host.ShowFilePath(path);
}

QString OpenFileErrorText() {
  return QStringLiteral("Open file error !");
}

QString HexChecksumErrorText(uint16_t address) {
  return QStringLiteral("Hex file chksum error at ") + HexText(address, 4);
}

QString HexDataErrorText(uint16_t address) {
  return QStringLiteral("Data error at ") + HexText(address, 4) + QStringLiteral(".");
}

QString HexExtendedAddressErrorText(uint16_t address) {
  return QStringLiteral("Hex file extended address error at ") + HexText(address, 4) +
         QStringLiteral(" !");
}

QString HexOverrunErrorText(uint16_t address) {
  return QStringLiteral("Hex file data over 64KB at ") + HexText(address, 4) + QStringLiteral(" !");
}

QString EmptyFileErrorText() {
  return QStringLiteral("File is empty !");
}

}  // namespace burnix
