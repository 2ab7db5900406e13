// Loading area files into the working image: the file choosers, the per-area recent-file
// lists, the load commands, and the load itself (Intel HEX or raw binary) with its sums,
// CRC and the values the window shows.
//
// Areas are named by their letters: 'M' PRG, 'O' OSD, 'D' USR. A routine taking an area
// treats any other letter as 'M'.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QFile;

namespace burnix {

class Engine;

// The fixed texts of an area's file handling.
struct AreaFileTexts {
  int HistoryLength;          // entries kept in the recent-file list (6, 5, 4)
  const char* Title;          // title of the open-file chooser
  int FilterEntry;            // filter entry of the chooser, counted from 1
  const char* CancelMessage;  // warning shown when the chooser is cancelled
};
const AreaFileTexts& AreaTexts(char area);

// The open-file chooser's filter list, "Description|patterns" as the host expects.
const QStringList& AreaFileFilters();

// The path a load of the area uses: the shown (top) entry of its recent-file list, or
// empty when the list is empty.
QString AreaFilePath(const Engine& engine, char area);

// Puts a path at the top of the area's recent-file list (moving it when present) and cuts
// the list to the area's length; notifies the host.
void AddRecentFile(Engine& engine, char area, const QString& path);

// Opens the area's file (AreaFilePath) into `file`. -1 when it cannot be opened; else
// shows the path (ShowFilePath), sets NameCode, and gives 0 for a ".hex" extension in any
// letter case (Intel HEX) and 1 for anything else (binary).
int OpenAreaFile(Engine& engine, char area, QFile& file);

// Loads the area's file into the image at the offset (0 except for the OSD merge).
// 0 loaded; -1 the file cannot be opened ("Open file error !"); -2 the content was refused
// (its message box was shown) or a read fell short. On 0 the sums and CRC are computed
// and the host is told of the new image; on -2 nothing further is computed or shown.
// AreaEndAddress is 0 during the load; a load that succeeds leaves it at the image's last
// address (within 64 KB), so that "Save buffer to file" afterwards saves the image whole.
// Every area operation selects its area, which sets it anew, before it reads it.
int32_t LoadAreaFile(Engine& engine, char area, uint16_t offset);

// The open-file chooser for the area, the recent-file list, then LoadAreaFile at 0.
void ChooseAreaFile(Engine& engine, char area);

// The operator picked entry `index` of the area's recent-file list: it moves to the top
// and is loaded; an entry that cannot be opened is dropped. Ignored while Busy (the host
// is told the lists changed, so the window shows the unchanged list again).
void SelectHistoryEntry(Engine& engine, char area, int index);

// The area's load button: ChooseAreaFile with the progress bar shown. Ignored while Busy.
void LoadButtonCommand(Engine& engine, char area);

// "&Load file ..." / "Load files": reset the log, check the status, then choose and load
// a file for every ticked area in the order PRG, OSD, USR. Ignored while Busy.
void LoadFilesCommand(Engine& engine);

// The host shows the path of the file just opened.
void ShowFilePath(Engine& engine, const QString& path);

// Message box texts of the loads.
QString OpenFileErrorText();
QString HexChecksumErrorText(uint16_t address);
QString HexDataErrorText(uint16_t address);
QString HexExtendedAddressErrorText(uint16_t address);
QString HexOverrunErrorText(uint16_t address);
QString EmptyFileErrorText();

}  // namespace burnix
