// The serial panel, shown in single-writer mode: the COM port list, "Open", "Close" and
// "Auto Open". Its controls: the label lbSerialPort, cbxSerialPort, btnOpen, btnClose,
// chkAutoOpen. "Auto Open" shows the same setting as the Mode menu's "Auto &open serial
// port" and follows that item's tick.
#pragma once

#include <QFrame>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace burnix {

class WriterLink;

class SerialPanel : public QFrame {
 public:
  SerialPanel(WriterLink& writer, QAction* autoOpen, QWidget* parent = nullptr);

  // The port list at entry `index` (none when out of range).
  void ShowPortEntry(int32_t index);
  // "Open" enabled exactly while the port is closed, "Close" exactly while it is open.
  void ShowOpenState();

 private:
  WriterLink& writer_;
  QComboBox* ports_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* close_ = nullptr;
  QCheckBox* autoOpen_ = nullptr;
};

}  // namespace burnix
