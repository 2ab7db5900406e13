// The operations the runner dispatches in ISP mode, and their installation into the
// engine's operation table.
//
// Every operation works area by area in the order PRG, OSD, USR (the area driver: PRG
// when it is ticked, OSD when it is ticked and not merged into the PRG image, USR when it
// is ticked) and reports one log line per step.
#pragma once

#include <functional>

namespace burnix {

class IspLink;
struct OperationTable;

void IspAuto(IspLink& link);
void IspErase(IspLink& link);
void IspEncrypt(IspLink& link);
void IspProgram(IspLink& link);
void IspVerify(IspLink& link);
void IspWakeUp(IspLink& link);
void IspBlankCheck(IspLink& link);
void IspChipErase(IspLink& link);

// Fills ops.Isp for the ISP operation codes and the runner's hooks CheckAdapter,
// DetectEeprom, DetectIspMode, SetTargetClock and RestartTarget, each run on the link
// `link` gives when it is called (the link of the current path).
void InstallIspOperations(OperationTable& ops, std::function<IspLink&()> link);

}  // namespace burnix
