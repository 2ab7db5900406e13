// The ISP operations the runner dispatches in ISP mode, their four area steps, and the
// installation of both into the engine's operation table.
//
// Every operation works area by area in the order PRG, OSD, USR, taking PRG when it is
// ticked, OSD when it is ticked and not merged into the PRG image, USR when it is ticked,
// and reports one log line per step. The program step is shared with the single-writer
// operations, which reach it in single-writer mode.
#pragma once

#include <QString>
#include <cstdint>

namespace burnix {

class Engine;

void IspAuto(Engine& engine);
void IspErase(Engine& engine);
void IspEncrypt(Engine& engine);
void IspProgram(Engine& engine);
void IspVerify(Engine& engine);
void IspWakeUp(Engine& engine);
void IspBlankCheck(Engine& engine);
void IspChipErase(Engine& engine);

// Area steps; SelectArea has run for the area. EraseArea gives 0 when done (1 when the
// flash stayed busy or the parallel flash cannot be erased on this path; the failure is
// reported); ProgramArea always 0; VerifyArea and BlankCheckArea 0 on success, 1 on a
// mismatch or data found.
uint8_t EraseArea(Engine& engine, char area);
uint8_t ProgramArea(Engine& engine, char area);
uint8_t VerifyArea(Engine& engine, char area);
uint8_t BlankCheckArea(Engine& engine, char area);

// Whether the operations take the area in this run (ticked, and for OSD not merged).
bool AreaTaken(const Engine& engine, char area);

// A 31-character step label: the words, a blank, dots up to the thirtieth character and a
// blank.
QString StepLabel(const QString& words);

// Fills engine.Ops.Isp for the ISP operation codes and the runner's hooks CheckAdapter,
// DetectEeprom, DetectIspMode, SetTargetClock and RestartTarget.
void InstallIspOperations(Engine& engine);

}  // namespace burnix
