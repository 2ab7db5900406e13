// The action panel: the "Functions" list (FuncSelect, its entries FuncItem0, FuncItem1 ...),
// the Run button btnRun and the check box chkCommon. chkCommon shows a setting of the
// current mode: "Auto with Encrypt" in ISP mode (the auto-encrypt flag) and "Make master
// flash" in single-writer mode (the make-master flag). It follows the tick of that flag's
// action and sets it when the user ticks it.
#pragma once

#include <QFrame>
#include <QStringList>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QVBoxLayout;

namespace burnix {

class Engine;

class FunctionPanel : public QFrame {
 public:
  FunctionPanel(Engine& engine, QAction* autoEncrypt, QAction* makeMaster,
                QWidget* parent = nullptr);

  // The Functions list anew, its first entry chosen.
  void SetEntries(const QStringList& entries);
  // Position of the chosen entry (0 for the first), or -1.
  int Chosen() const;
  // chkCommon for the current mode: ticked as that mode's flag, with its caption.
  void ShowMode();
  // chkCommon shown or hidden (its place is kept).
  void SetCommonShown(bool shown);

 private:
  bool IspMode() const;
  void CommonToggled(bool ticked);

  Engine& engine_;
  QAction* autoEncrypt_;
  QAction* makeMaster_;
  QGroupBox* functions_ = nullptr;
  QVBoxLayout* entries_ = nullptr;
  QButtonGroup* buttons_ = nullptr;
  QPushButton* run_ = nullptr;
  QCheckBox* common_ = nullptr;
};

}  // namespace burnix
