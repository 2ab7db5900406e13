#include "ChipType.h"

#include "UserNumber.h"

namespace burnix {
namespace {

struct FunctionEntry {
  const char* Text;
  uint16_t Feature;
  uint8_t Code;
};

// The Functions list in its fixed order; an entry is offered when its feature bit is set.
constexpr std::array<FunctionEntry, 6> kFunctions{{
    {"Auto", FeatAuto, OpAuto},
    {"Erase", FeatErase, OpErase},
    {"Program", FeatProgram, OpProgram},
    {"Verify", FeatVerify, OpVerify},
    {"Encrypt", FeatEncrypt, OpEncrypt},
    {"ChipErase", FeatChipErase, OpChipErase},
}};

// One area: `usable` says the type has the area, `banks` how many start addresses it may
// choose from (0 or 1 gives the single start 0x0000).
AreaLayout LayoutArea(bool usable, int banks, bool& enabled, int32_t& bank) {
  AreaLayout area;
  if (!usable) {
    // The type has no such area: it shows the single start and cannot be ticked, while
    // the area's bank is kept for a type that has the area again.
    area.Addresses = QStringList{QStringLiteral("0x0000")};
    enabled = false;
    return area;
  }
  if (banks > 1) {
    for (int b = 0; b < banks; ++b) area.Addresses << BankEntryText(b);
    area.ListEnabled = enabled;
  } else {
    area.Addresses = QStringList{QStringLiteral("0x0000")};
    bank = 0;
  }
  if (bank < 0 || bank >= area.Addresses.size()) bank = 0;
  area.Selected = bank;
  area.CheckEnabled = true;
  area.Ticked = enabled;
  return area;
}

}  // namespace

QString BankEntryText(int bank) {
  return QStringLiteral("0x") + HexDigits(static_cast<uint32_t>(bank), 2) + QStringLiteral(",0000");
}

ChipTypeView ChipTypeLayout(ProgrammerState& st) {
  ChipTypeView view;
  if (st.McuType < 0 || st.McuType >= kMcuTypeCount) st.McuType = 0;
  view.McuIndex = st.McuType;

  const auto& parts = MemoryListOf(st.McuType);
  for (const auto& part : parts) view.FlashNames << QString::fromLatin1(part.Name);
  if (st.FlashType < 0 || st.FlashType >= static_cast<int32_t>(parts.size())) st.FlashType = 0;
  view.FlashSelected = st.FlashType;
  view.FlashEnabled = parts.size() > 1;

  const uint16_t features = McuFeaturesOf(st.McuType);
  st.McuFeatures = features;
  const int banks = parts.empty() ? 0 : parts[static_cast<size_t>(st.FlashType)].BankCount;

  view.Areas[0] = LayoutArea(features & FeatPrgArea, banks, st.PrgEnabled, st.PrgBank);
  view.Areas[1] = LayoutArea(features & FeatOsdArea, (features & FeatOsdFixed) ? 1 : banks,
                             st.OsdEnabled, st.OsdBank);
  view.Areas[2] = LayoutArea(features & FeatUsrArea, banks, st.UsrEnabled, st.UsrBank);

  st.FunctionCodes.fill(0);
  st.FunctionCount = 0;
  for (const auto& f : kFunctions) {
    if (!(features & f.Feature)) continue;
    view.Functions << QString::fromLatin1(f.Text);
    st.FunctionCodes[static_cast<size_t>(st.FunctionCount++)] = f.Code;
  }

  view.EncryptShown = features & FeatEncrypt;
  view.AutoEncrypt = AutoEncryptFlag(st);
  view.WakeUpShown = features & FeatWakeUp;
  view.ChipEraseShown = features & FeatChipErase;
  return view;
}

}  // namespace burnix
