// The ISP panel, shown in ISP mode: the port entry (a parallel-port address or "USB", with
// its history), the MCU and memory lists and the IIC clock. Its controls, named as the
// window names them: labels lbPort, lbMcu, lbFlash, lbClock; cbxPort, cbxMcuType,
// cbxFlashType, tckBarIspClock.
#pragma once

#include <QFrame>
#include <cstdint>

#include "session/ProgrammerSession.h"

class QComboBox;
class QSlider;

namespace burnix {

class StatusBar;

class PortChipPanel : public QFrame {
  Q_OBJECT

 public:
  PortChipPanel(ProgrammerSession& session, StatusBar& status, QWidget* parent = nullptr);

  // The MCU list filled anew with the catalogue's types.
  void ShowMcuTypes();
  // The chosen MCU type and the memory list of a chip type as laid out.
  void ShowChip(const ChipTypeView& view);
  // The port entry's list from the port history, its first entry chosen.
  void ShowPortHistory();
  // The clock track bar at the setting. The bar keeps its position within 0..300; the
  // setting takes the position the bar took, also when the bar did not have to move.
  void ShowClock(int32_t setting);

 signals:
  // A port entry was committed that applied the mode again (the path changed).
  void ModeApplied(const ModeSetup& setup);
  // The user chose another MCU type or memory part; the state holds the choice.
  void ChipTypeChosen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PortEntryEnter();
  void PortEntryChoice(int index);
  void CommitPortEntry(const QString& text);
  void TypeListChange();
  void ClockChange(int position);

  ProgrammerSession& session_;
  StatusBar& status_;
  QComboBox* port_ = nullptr;
  QComboBox* mcu_ = nullptr;
  QComboBox* flash_ = nullptr;
  QSlider* clock_ = nullptr;
};

}  // namespace burnix
