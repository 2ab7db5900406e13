// The check an operation runs before it works on an area: the area's file is loaded
// afresh into the working image, and for PRG the OSD file is merged into the same 64 KB
// image when MergePrgOsd is set.
#pragma once

#include <QString>
#include <cstdint>

namespace burnix {

class Engine;

// Loads the area's file ('M', 'O' or 'D') with its log lines. false when the image is
// ready; true when the check failed (the caller writes MarkFailed and stops).
bool CheckAreaFile(Engine& engine, char area);

// The log label of an area's check, 31 characters: "Checking prg file ............ ".
QString CheckFileLabel(char area);

}  // namespace burnix
