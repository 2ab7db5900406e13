// The area panel: per area (PRG, OSD, USR) its tick, its start-address list, its list of
// recent files and its load button, under the headings "Option", "Start Address" and
// "File Name". Its controls: lbOption, lbStartAddress, lbFileName; McuChk, OsdChk, DataChk;
// cbxAddrPrg, cbxAddrOsd, cbxAddrUsr; McuPath, OsdPath, UsrPath; btnLoadPrg, btnLoadOsd,
// btnLoadUsr.
#pragma once

#include <QFrame>
#include <array>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace burnix {

class Engine;
struct ChipTypeView;

class AreaPanel : public QFrame {
 public:
  explicit AreaPanel(Engine& engine, QWidget* parent = nullptr);

  // The address lists, the ticks and what they enable, for a chip type as laid out.
  void ShowChip(const ChipTypeView& view);
  // The recent-file lists, newest first, the newest chosen.
  void ShowRecentFiles();
  // Lets the user tick or untick PRG.
  void EnablePrgTick();

 private:
  void AreaClick(int area, bool ticked);
  void StartAddressChange(int area, int index);

  Engine& engine_;
  std::array<QCheckBox*, 3> ticks_{};
  std::array<QComboBox*, 3> addresses_{};
  std::array<QComboBox*, 3> paths_{};
  std::array<QPushButton*, 3> loads_{};
};

}  // namespace burnix
