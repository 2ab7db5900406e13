// Moving data between the chip, the working image with its buffer, and files: the
// ticked area's file loaded into the buffer, the buffer's cells saved to a file, an area of
// the chip read into the buffer, and Download, which reads every ticked area into a file of
// its own. The reads go through the block link of the mode and path, block by block, and
// stop at the first block that could not be read: no file is left behind that is not the
// area's whole content.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace burnix {

class BlockLink;
class Engine;

// The save dialog's filter list ("Description|patterns"): binary files, OSD files.
const QStringList& SaveFileFilters();

// The name with the default extension appended when it has none ("dump" -> "dump.bin").
QString WithDefaultExtension(const QString& name, const QString& extension);

// "&Load file to buffer": the first ticked area's file (PRG with the OSD file merged in when
// merging is set, without the overlap test), then the image's last address and sum shown.
// Nothing while Busy; with no area ticked a box says so.
void LoadFileToBuffer(Engine& engine);

// "&Save buffer to file ": the rows 1 .. AreaEndAddress / 16 + 1 of the buffer, 16 bytes a
// row from the cell texts cell(row, column), columns 1 to 16, each turned into a byte as
// two hex digits (0xFF when shorter). An empty cell ends the file after its row, that
// row's bytes from the empty cell on being 0xFF. True when the whole file was written; a
// file that could not be written completely is removed. Nothing at all while Busy (a run,
// or a read into the buffer, is going on). A file load leaves AreaEndAddress at the
// loaded image's last address, so a save after it covers the image.
bool SaveBufferToFile(Engine& engine, const std::function<QString(int row, int column)>& cell);

// "&Read chip to buffer": the first ticked area of the chip into the working image and the
// buffer (PRG: the whole 64 KB), holding Busy meanwhile. Status line: what was read, or
// where the read stopped. Exit chosen meanwhile ends the program after it.
void ReadChipToBuffer(BlockLink& link);

// Download (operation 6): every ticked area of the chip into the file the save dialog
// names, from area address 0 to the area's end.
void DownloadAreas(BlockLink& link);

// The first position from `start` on where the image holds the pattern, trying every
// position up to 0x10000 - pattern length; none when there is no match (or the pattern is
// empty or longer than the image).
std::optional<uint16_t> FindInImage(const uint8_t* data, const QByteArray& pattern, uint32_t start);

}  // namespace burnix
