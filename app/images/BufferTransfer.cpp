#include "BufferTransfer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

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
enum class Outcome { Saved, ReadFailed, WriteFailed, Stopped, Unsteady };

// What reading an area ended with.
struct AreaRead {
  Outcome Result = Outcome::Saved;
  uint32_t At = 0;  // the first address not read (read failed, stopped) or that reads unsteady
  std::vector<uint32_t> ThirdReads;  // blocks that were read a third time, by their addresses
};

// Reads the area from 0 to `last` once, handing each block to `take` as it arrives (false:
// the block could not be kept, the read ends as WriteFailed).
AreaRead ReadAreaOnce(BlockLink& link, uint32_t last,
                      const std::function<bool(const uint8_t*, uint16_t)>& take) {
  const uint8_t* read = link.engine().IspTransferBuffer.data() + kBlockDataOffset;
  AreaRead r;
  const bool whole = WalkAreaBlocks(link, last, last, [&](uint32_t address, uint16_t size) {
    if (!link.ReadBlock(static_cast<uint16_t>(address), size)) {
      r.Result = Outcome::ReadFailed;
      return false;
    }
    if (!take(read, size)) {
      r.Result = Outcome::WriteFailed;
      return false;
    }
    r.At = address + size;
    return true;
  });
  if (!whole && r.Result == Outcome::Saved) r.Result = Outcome::Stopped;
  return r;
}

// Reads the area from 0 to `last` twice into `data`. A block whose second read differs
// from its first is read a third time at once and taken when that read agrees with one
// of the two; when it agrees with neither, the block never read the same twice and the
// area is Unsteady at the first address where the three reads do not all agree.
AreaRead ReadAreaTwice(BlockLink& link, uint32_t last, QByteArray& data) {
  Engine& e = link.engine();
  const uint8_t* read = e.IspTransferBuffer.data() + kBlockDataOffset;
  const uint32_t length = last + 1;
  data.resize(static_cast<qsizetype>(length));
  auto* first = reinterpret_cast<uint8_t*>(data.data());
  AreaRead r;
  uint32_t next = 0;
  auto unread = [&](uint32_t address) {
    r.Result = Outcome::ReadFailed;
    r.At = address;
    return false;
  };
  // The progress bar runs over both reads.
  bool whole = WalkAreaBlocks(
      link, last, 0, 2 * length,
      [&](uint32_t address, uint16_t size) {
        if (!link.ReadBlock(static_cast<uint16_t>(address), size)) return unread(address);
        std::memcpy(first + address, read, size);
        return true;
      },
      &next);
  if (whole) {
    std::array<uint8_t, 300> second{};
    whole = WalkAreaBlocks(
        link, last, length, 2 * length,
        [&](uint32_t address, uint16_t size) {
          if (!link.ReadBlock(static_cast<uint16_t>(address), size)) return unread(address);
          uint8_t* kept = first + address;
          if (FirstMismatch(kept, read, size) == size) return true;
          std::memcpy(second.data(), read, size);
          if (!link.ReadBlock(static_cast<uint16_t>(address), size)) return unread(address);
          r.ThirdReads.push_back(address);
          if (FirstMismatch(kept, read, size) == size) return true;
          if (FirstMismatch(second.data(), read, size) == size) {
            std::memcpy(kept, read, size);
            return true;
          }
          const uint16_t differs =
              std::min({FirstMismatch(kept, second.data(), size), FirstMismatch(kept, read, size),
                        FirstMismatch(second.data(), read, size)});
          r.Result = Outcome::Unsteady;
          r.At = address + differs;
          return false;
        },
        &next);
  }
  if (!whole && r.Result == Outcome::Saved) {
    r.Result = Outcome::Stopped;
    r.At = next;
  }
  return r;
}

// The line that says how the two reads of an area went.
QString ReadTwiceLine(const std::vector<uint32_t>& thirdReads) {
  if (thirdReads.empty()) return QStringLiteral("Read twice ............... both reads agree.");
  QStringList at;
  for (size_t i = 0; i < thirdReads.size() && i < 4; ++i) at << AddressText(thirdReads[i]);
  if (thirdReads.size() > 4) at << QStringLiteral("...");
  const qsizetype n = static_cast<qsizetype>(thirdReads.size());
  return QStringLiteral("Read twice ............... %1 block%2 read a third time (%3).")
      .arg(n)
      .arg(n == 1 ? QString() : QStringLiteral("s"))
      .arg(at.join(QStringLiteral(", ")));
}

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
  // The program flash is read whole, and so is every area whose end the selection takes
  // from the working image (the parallel flash's OSD bank): the read covers the area,
  // not whatever image was loaded last.
  if (area == kAreaPrg || AreaEndFollowsImage(st, area)) st.AreaEndAddress = 0xFFFF;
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
  // The setting as the run began: a change during the run counts from the next one.
  const bool twice = st.DownloadReadTwice;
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
    // An area whose end the selection takes from the working image is read whole, not
    // up to whatever image was loaded last.
    if (AreaEndFollowsImage(st, area)) st.AreaEndAddress = 0xFFFF;
    e.log.SetProgress(0);
    e.log.ShowProgress(true);
    const uint32_t last = st.AreaEndAddress;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    AreaRead got;
    if (twice) {
      // The file gets the area only once both reads agree.
      QByteArray data;
      got = ReadAreaTwice(link, last, data);
      if (got.Result == Outcome::Saved) {
        if (file.write(data) == data.size()) {
          sha.addData(data);
        } else {
          got.Result = Outcome::WriteFailed;
        }
      }
    } else {
      // Each block goes to the file as it arrives.
      got = ReadAreaOnce(link, last, [&](const uint8_t* bytes, uint16_t size) {
        const auto* text = reinterpret_cast<const char*>(bytes);
        if (file.write(text, size) != size) return false;
        sha.addData(QByteArrayView(text, size));
        return true;
      });
    }
    Outcome outcome = got.Result;
    if (outcome == Outcome::Saved && !file.flush()) outcome = Outcome::WriteFailed;
    const QString writeError = file.errorString();
    file.close();
    if (outcome == Outcome::Saved && file.error() != QFileDevice::NoError) {
      outcome = Outcome::WriteFailed;
    }
    e.log.ShowProgress(false);
    if (outcome == Outcome::Saved) {
      const QString digest = QString::fromLatin1(sha.result().toHex());
      e.log.Write(QStringLiteral("OK."), true);
      if (twice) e.log.Write(ReadTwiceLine(got.ThirdReads), true);
      e.log.Write(QStringLiteral("Saved to ") + path, true);
      if (twice) {
        e.log.Write(QStringLiteral("SHA-256 .................. ") + digest, true);
      }
      e.host.FileSaved(SavedFile{area, path, digest});
      e.log.Separator();
      e.host.ProcessEvents();
      if (e.run.ExitRequested()) return;
      continue;
    }
    // No file may pass for a dump of the area: the unfinished one goes.
    RemoveUnfinished(file);
    switch (outcome) {
      case Outcome::ReadFailed: {
        QStringList lines{QStringLiteral("Read failed at ") + AddressText(got.At) +
                          QLatin1Char('.')};
        lines += link.FailureLines();
        FailStep(e.log, QStringLiteral("NG!"), lines);
        break;
      }
      case Outcome::Unsteady:
        FailStep(e.log, QStringLiteral("NG!"),
                 {QStringLiteral("Reads disagree at addr 0x") + HexDigits(got.At & 0xFFFF, 4) +
                      QLatin1Char('.'),
                  QStringLiteral("Read three times, never the same twice: no file saved.")});
        break;
      case Outcome::WriteFailed:
        FailStep(e.log, QStringLiteral("NG!"),
                 {QStringLiteral("Cannot write ") + path + QLatin1Char(':'), writeError});
        ErrorBox(e, QStringLiteral("Write file ") + path + QStringLiteral(" error!"));
        break;
      case Outcome::Stopped:
        StoppedStep(e.log, got.At);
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
