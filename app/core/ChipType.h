// The state side of choosing an MCU type and a memory part.
//
// ChipTypeLayout brings McuType, FlashType, the bank fields, the area flags, McuFeatures and
// FunctionCodes in line with the catalogue and returns what the window (or a terminal front
// end) shows for them: the memory list, per area the start-address list and the state of
// its check box, the Functions list and which commands are offered. It touches neither the
// image nor the recent-file lists.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "ProgrammerState.h"

namespace burnix {

// One area's controls: its tick box, its start-address list.
struct AreaLayout {
  QStringList Addresses;      // "0x0000" alone, or one "0xNN,0000" entry per 64 KB bank
  int Selected = 0;           // chosen entry: the area's bank
  bool ListEnabled = false;   // the address list can be changed
  bool CheckEnabled = false;  // the area can be ticked at all
  bool Ticked = false;        // the tick, equal to the area's flag in the state
};

struct ChipTypeView {
  int McuIndex = 0;  // entry of the MCU list
  QStringList FlashNames;
  int FlashSelected = 0;
  bool FlashEnabled = false;        // more than one part to choose from
  std::array<AreaLayout, 3> Areas;  // PRG, OSD, USR (AreaIndex order)
  QStringList Functions;            // entry texts; their codes are st.FunctionCodes
  bool EncryptShown = false;        // encryption commands and the auto-encrypt controls
  bool AutoEncrypt = false;         // the auto-encrypt flag of the current link mode
  bool WakeUpShown = false;
  bool ChipEraseShown = false;
};

// Text of bank `bank` in a start-address list: "0x" + two upper-case hex digits + ",0000".
QString BankEntryText(int bank);

// Clamps and derives the chip-type fields of `st` as described above and returns the view.
// Out-of-range McuType and FlashType become 0; a bank that is not a position of its list
// becomes 0; an area the type cannot use is unticked (its flag cleared) and shows
// "0x0000", its bank left as it was.
ChipTypeView ChipTypeLayout(ProgrammerState& st);

// The auto-encrypt flag that belongs to the current link mode.
inline bool& AutoEncryptFlag(ProgrammerState& st) {
  return st.LinkMode == LinkMode::Isp ? st.IspAutoEncrypt : st.WriterAutoEncrypt;
}

}  // namespace burnix
