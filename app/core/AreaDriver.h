// The area driver: what every operation does area by area and block by block, whichever
// link carries it. It selects an area from the chip table, walks the ticked areas in the
// order PRG, OSD, USR, and walks an area's blocks for program, verify, blank check and
// read-back; the shared area steps Program, Verify and Blank check are built on it.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "BlockLink.h"
#include "MessageLog.h"
#include "ProgrammerState.h"

namespace burnix {

class Engine;

// ---- Areas ----

// Whether an operation takes an OSD area that is merged into the PRG image. The ISP
// operations skip it, since its bytes travel inside the PRG image; the writer box and the
// read-back take every ticked area.
enum class MergedOsd : uint8_t { Skip, Take };

// The area is ticked and, for OSD, not skipped as merged.
bool TakesArea(const ProgrammerState& st, char area, MergedOsd merged);

// What an Exit chosen during a walk does after the current area.
enum class ExitBetweenAreas : uint8_t { Leave, Continue };

enum class WalkEnd : uint8_t { Done, Failed, Exited };

// For each area taken, in the order PRG, OSD, USR: step(area), true when it failed. A
// failure marks the log failed and ends the walk; with Leave an Exit request ends the walk
// after the area it came in. A step that failed while Exit was asked (a step that Exit cut
// short fails) ends the walk as Exited with Leave, so the operation returns at once.
WalkEnd WalkAreas(Engine& engine, MergedOsd merged, ExitBetweenAreas exit,
                  const std::function<bool(char area)>& step);

// The word of an area in log lines: "prg", "osd", "usr".
QString AreaWord(char area);

// Fills engine.sel and AreaEndAddress for the area from the chip table and the link's
// block size, then lets the link do its part (the writer box's area command, the serial
// flash's write enable and bank). Returns the clock-table row of the part.
uint8_t SelectArea(BlockLink& link, char area);

// Whether the type takes the area's end from the working image (the program flash, the
// parallel flash's OSD bank). Such an area is read whole, up to 0xFFFF, by a blank check
// and a read-back, whatever image was loaded last.
bool AreaEndFollowsImage(const ProgrammerState& st, char area);

// ---- Blocks ----

// Number of 0xFF bytes at the start of p, at most n.
uint16_t CountBlankPrefix(const uint8_t* p, uint16_t n);
// Index of the first difference of a and b below n, or n when they agree.
uint16_t FirstMismatch(const uint8_t* a, const uint8_t* b, uint16_t n);

// Walks the working image from address 0 to `last` in blocks of the selection's size, the
// last one shortened, as program and verify do: a block that is all 0xFF is not visited.
// After each block the progress bar moves and events are processed. The walk ends after
// `last`, at the wrap past 0xFFFF, when visit gives false, when Exit was chosen (also
// before the first block) or when the link has given up. True when it reached its end;
// `next`, when given, receives the first address the walk did not finish.
bool WalkImageBlocks(
    BlockLink& link, uint32_t last,
    const std::function<bool(uint16_t address, const uint8_t* data, uint16_t size)>& visit,
    uint32_t* next = nullptr);

// Walks an area from address 0 to `last` in blocks of the selection's size, every block,
// as blank check and read-back do. visit giving false ends the walk at once; otherwise
// the progress bar shows (end of block) * 100 / progressTotal and events are processed.
// The walk also ends after `last` and when Exit was chosen (also before the first block).
// True when it reached its end; `next`, when given, receives the first address the walk
// did not finish.
bool WalkAreaBlocks(BlockLink& link, uint32_t last, uint32_t progressTotal,
                    const std::function<bool(uint32_t address, uint16_t size)>& visit,
                    uint32_t* next = nullptr);
// The same for a walk that is one of several over the area: the progress bar shows
// (progressBase + end of block) * 100 / progressTotal.
bool WalkAreaBlocks(BlockLink& link, uint32_t last, uint32_t progressBase, uint32_t progressTotal,
                    const std::function<bool(uint32_t address, uint16_t size)>& visit,
                    uint32_t* next = nullptr);

// ---- A step that Exit cut short ----

// "Stopped at 0x1234." for the first area address whose work the step did not finish.
QString StoppedAtText(uint32_t address);
// Completes the open step line with "Stopped." in place of its verdict, then a separator,
// the StoppedAtText line, and turns the log red: an area step that Exit (or a signal) cut
// short never reads as done.
void StoppedStep(MessageLog& log, uint32_t address);

// ---- The shared area steps (SelectArea has run for the area) ----

// Writes the image's non-blank blocks up to the area's end. 0 when done ("OK.", or "CUT"
// when the image reaches past the area); 1 when the link lost a block ("NG!" with the
// link's explanation lines) or when Exit cut the walk short ("Stopped.").
uint8_t ProgramArea(BlockLink& link, char area);
// Reads back the image's non-blank blocks and compares. 0 on a match; 1 on a mismatch, a
// block the link could not read ("Read failed at ...") or a walk Exit cut short. Sets
// LastVerifyFailed (also when the area was not verified to its end).
uint8_t VerifyArea(BlockLink& link, char area);
// Reads the whole area and checks that every byte is 0xFF: the program flash and every area
// whose end would follow the working image over 64 KB, the others up to their fixed or
// part end. 0 blank; 1 not blank, a block the link could not read, or a walk Exit cut short.
uint8_t BlankCheckArea(BlockLink& link, char area);

}  // namespace burnix
