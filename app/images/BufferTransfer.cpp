#include "BufferTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>

#include "AreaFiles.h"
#include "core/AreaDriver.h"
#include "core/BlockLink.h"
#include "core/Engine.h"
#include "core/PortUtilities.h"
#include "core/Runner.h"
#include "core/UserNumber.h"

namespace burnix {
namespace {

const QString kNoAreaText = QStringLiteral("No flash type <PRG,OSD,USR> selected!");

// The first ticked area in the order PRG, OSD, USR, or 0.
char FirstTickedArea(const ProgrammerState& st) {
  for (char area : kAreaOrder) {
    if (TakesArea(st, area, MergedOsd::Take)) return area;
  }
  return 0;
}

void ErrorBox(Engine& e, const QString& text) {
  e.host.MessageBox(MsgIcon::Error, text, QString(), MsgButtons::Ok);
}

// The save dialog of an area's download.
struct DownloadTexts {
  const char* Title;
  int FilterEntry;
  const char* Extension;
};
DownloadTexts DownloadTextsOf(char area) {
  switch (area) {
    case kAreaOsd:
      return {"Save OSD data.", 2, "osd"};
    case kAreaUsr:
      return {"Save USR data.", 1, "bin"};
    default:
      return {"Save PRG data.", 1, "bin"};
  }
}

QString AddressText(uint32_t address) {
  return HexText(address & 0xFFFF, 4);
}

// Removes a file that was left unfinished. Only a regular file goes: a device or a pipe
// named as the output (/dev/null, /dev/full) is no dump and must stay.
void RemoveUnfinished(QFile& file) {
  if (QFileInfo(file.fileName()).isFile()) file.remove();
}

// How an area's download ended.
enum class Outcome { Saved, ReadFailed, WriteFailed, Stopped };

}  // namespace

const QStringList& SaveFileFilters() {
  static const QStringList filters{QStringLiteral("Binary files(*.bin)|*.bin"),
                                   QStringLiteral("OSD file (*.osd)|*.osd")};
  return filters;
}

QString WithDefaultExtension(const QString& name, const QString& extension) {
  if (!QFileInfo(name).suffix().isEmpty()) return name;
  return name + QLatin1Char('.') + extension;
}

void LoadFileToBuffer(Engine& e) {
  const ProgrammerState& st = e.st;
  if (!e.run.Idle()) return;
  const char area = FirstTickedArea(st);
  if (area == 0) {
    ErrorBox(e, kNoAreaText);
    return;
  }
  e.log.ShowProgress(true);
  LoadAreaFile(e, area, 0);
  if (area == kAreaPrg && st.MergePrgOsd) {
    LoadAreaFile(e, kAreaOsd, static_cast<uint16_t>(st.MergeOsdAddress % 65536));
  }
  e.log.ShowProgress(false);
  e.host.ShowBufferValues(e.image.MaxAddress(), e.image.ByteSum());
}

bool SaveBufferToFile(Engine& e, const std::function<QString(int, int)>& cell) {
  // While a run or a read goes on, the buffer is not what it will be: nothing is saved
  // (a read into the buffer lets window events run between its blocks).
  if (!e.run.Idle()) return false;
  const bool osd = e.st.OsdEnabled;
  const std::optional<QString> chosen =
      e.host.ChooseSaveFile(QStringLiteral("Save buffer to file"), SaveFileFilters(), osd ? 2 : 1);
  if (!chosen || chosen->isEmpty()) {
    e.host.MessageBox(MsgIcon::Warning, QStringLiteral("Save file operation canceled."), QString(),
                      MsgButtons::Ok);
    return false;
  }
  const QString path =
      WithDefaultExtension(*chosen, osd ? QStringLiteral("osd") : QStringLiteral("bin"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ErrorBox(e, QStringLiteral("File create error."));
    return false;
  }
  ShowFilePath(e, path);
  e.log.SetProgress(0);
  e.log.ShowProgress(true);
  const int rows = e.st.AreaEndAddress / 16 + 1;
  bool written = true;
  for (int row = 1; row <= rows && written; ++row) {
    std::array<uint8_t, 16> record;
    record.fill(0xFF);
    bool emptyCell = false;
    for (int column = 1; column <= 16; ++column) {
      const QByteArray text = cell(row, column).toLatin1();
      if (text.isEmpty()) {
        emptyCell = true;
        break;
      }
      if (text.size() >= 2) record[static_cast<size_t>(column - 1)] = Str2Hex(text.constData());
    }
    written = file.write(reinterpret_cast<const char*>(record.data()), 16) == 16;
    e.log.SetProgress(row * 100 / rows);
    if (emptyCell) break;
  }
  written = written && file.flush();
  file.close();
  written = written && file.error() == QFileDevice::NoError;
  e.log.SetProgress(100);
  e.log.ShowProgress(false);
  if (!written) {
    // A file cut short would pass for the buffer's content.
    RemoveUnfinished(file);
    ErrorBox(e, QStringLiteral("File write error."));
  }
  return written;
}

void ReadChipToBuffer(BlockLink& link) {
  Engine& e = link.engine();
  ProgrammerState& st = e.st;
  if (!e.run.Begin()) return;
  const char area = FirstTickedArea(st);
  if (area == 0) {
    ErrorBox(e, kNoAreaText);
    e.run.End();
    return;
  }
  link.BeginRun();
  if (!link.PrepareRead()) {
    e.run.End();
    return;
  }
  SelectArea(link, area);
  // The program flash is read whole.
  if (area == kAreaPrg) st.AreaEndAddress = 0xFFFF;
  e.log.SetProgress(0);
  e.log.ShowProgress(true);
  const uint32_t last = st.AreaEndAddress;
  const uint8_t* read = e.IspTransferBuffer.data() + kBlockDataOffset;
  std::optional<uint32_t> failedAt;
  WalkAreaBlocks(link, last, 65535, [&](uint32_t address, uint16_t size) {
    if (!link.ReadBlock(static_cast<uint16_t>(address), size)) {
      failedAt = address;
      return false;
    }
    std::memcpy(e.image.Data() + address, read, size);
    e.host.BufferRead(address, size);
    return true;
  });
  if (!failedAt) e.host.BufferReadEnded(last);
  e.run.End();
  e.log.ShowProgress(false);
  e.host.ShowStatusMessage(
      failedAt ? QStringLiteral("Read failed at ") + AddressText(*failedAt) + QLatin1Char('.')
               : QStringLiteral("Read data from 0x0000 to ") + AddressText(last));
  if (e.run.ExitRequested()) ExitProgram(e);
}

void DownloadAreas(BlockLink& link) {
  Engine& e = link.engine();
  ProgrammerState& st = e.st;
  const uint8_t* read = e.IspTransferBuffer.data() + kBlockDataOffset;
  e.log.Separator();
  for (char area : kAreaOrder) {
    if (!TakesArea(st, area, MergedOsd::Take)) continue;
    const DownloadTexts texts = DownloadTextsOf(area);
    const QString word = AreaWord(area);
    // A selection that takes the PRG end from the image then covers the whole 64 KB.
    if (area == kAreaPrg) e.image.SetMaxAddress(0xFFFF);
    const std::optional<QString> chosen = e.host.ChooseSaveFile(
        QString::fromLatin1(texts.Title), SaveFileFilters(), texts.FilterEntry);
    if (!chosen || chosen->isEmpty()) {
      e.log.Write(QStringLiteral("Download ") + word + QStringLiteral(" operation canceled."),
                  true);
      continue;
    }
    const QString path = WithDefaultExtension(*chosen, QString::fromLatin1(texts.Extension));
    ShowFilePath(e, path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      ErrorBox(e, QStringLiteral("Create file ") + path + QStringLiteral(" error!"));
      // The run failed: nothing of this area was read.
      e.log.MarkFailed();
      return;
    }
    e.log.Write(QStringLiteral("Downloading ") + word + QStringLiteral(" .............. "), false);
    SelectArea(link, area);
    e.log.SetProgress(0);
    e.log.ShowProgress(true);
    const uint32_t last = st.AreaEndAddress;
    Outcome outcome = Outcome::Saved;
    uint32_t saved = 0;  // the file holds the area's bytes 0 .. saved - 1
    const bool whole = WalkAreaBlocks(link, last, last, [&](uint32_t address, uint16_t size) {
      if (!link.ReadBlock(static_cast<uint16_t>(address), size)) {
        outcome = Outcome::ReadFailed;
        return false;
      }
      if (file.write(reinterpret_cast<const char*>(read), size) != size) {
        outcome = Outcome::WriteFailed;
        return false;
      }
      saved = address + size;
      return true;
    });
    if (!whole && outcome == Outcome::Saved) outcome = Outcome::Stopped;
    if (outcome == Outcome::Saved && !file.flush()) outcome = Outcome::WriteFailed;
    const QString writeError = file.errorString();
    file.close();
    if (outcome == Outcome::Saved && file.error() != QFileDevice::NoError) {
      outcome = Outcome::WriteFailed;
    }
    e.log.ShowProgress(false);
    if (outcome == Outcome::Saved) {
      e.log.Write(QStringLiteral("OK."), true);
      e.log.Write(QStringLiteral("Saved to ") + path, true);
      e.log.Separator();
      e.host.ProcessEvents();
      if (e.run.ExitRequested()) return;
      continue;
    }
    // No file may pass for a dump of the area: the unfinished one goes.
    RemoveUnfinished(file);
    switch (outcome) {
      case Outcome::ReadFailed: {
        QStringList lines{QStringLiteral("Read failed at ") + AddressText(saved) +
                          QLatin1Char('.')};
        lines += link.FailureLines();
        FailStep(e.log, QStringLiteral("NG!"), lines);
        break;
      }
      case Outcome::WriteFailed:
        FailStep(e.log, QStringLiteral("NG!"),
                 {QStringLiteral("Cannot write ") + path + QLatin1Char(':'), writeError});
        ErrorBox(e, QStringLiteral("Write file ") + path + QStringLiteral(" error!"));
        break;
      case Outcome::Stopped:
        StoppedStep(e.log, saved);
        break;
      case Outcome::Saved:
        break;
    }
    return;
  }
}

std::optional<uint16_t> FindInImage(const uint8_t* data, const QByteArray& pattern,
                                    uint32_t start) {
  const auto n = static_cast<uint32_t>(pattern.size());
  if (n == 0 || n > kWorkBufferSize || start > kWorkBufferSize - n) return std::nullopt;
  const auto* first = reinterpret_cast<const uint8_t*>(pattern.constData());
  const uint8_t* end = data + kWorkBufferSize;
  const uint8_t* found = std::search(data + start, end, first, first + n);
  if (found == end) return std::nullopt;
  return static_cast<uint16_t>(found - data);
}

}  // namespace burnix
