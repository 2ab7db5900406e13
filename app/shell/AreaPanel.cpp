/*
 * Builds the three area rows and keeps them in step with the engine's programmer state. One index,
 * 0 for PRG, 1 for OSD and 2 for USR, picks the same row in each control array, in kAreaLetters
 * and in the two state accessors. The user's ticks and address choices arrive in AreaClick and
 * StartAddressChange, which store them, or put the control back to the stored value while a run is
 * busy. ShowChip and ShowRecentFiles work the other way and refill the controls from a chip layout
 * and the engine's file lists.
 */
#include "AreaPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ShellWidgets.h"
#include "core/ChipType.h"
#include "core/Engine.h"
#include "images/AreaFiles.h"

namespace burnix {
namespace {

constexpr std::array<char, 3> kAreaLetters{kAreaPrg, kAreaOsd, kAreaUsr};

// Returns a reference, so callers both read and store through it; an index other than 0 or 1 lands
// on USR.
bool& AreaFlag(ProgrammerState& st, int area) {
  return area == 0 ? st.PrgEnabled : area == 1 ? st.OsdEnabled : st.UsrEnabled;
}

int32_t& AreaBank(ProgrammerState& st, int area) {
  return area == 0 ? st.PrgBank : area == 1 ? st.OsdBank : st.UsrBank;
}

}  // namespace

AreaPanel::AreaPanel(Engine& engine, QWidget* parent) : QFrame(parent), engine_(engine) {
  MakePanel(this, "PanelControl");
  auto* g = new QGridLayout(this);
  g->setContentsMargins(8, 6, 8, 6);
  g->setVerticalSpacing(6);
  g->addWidget(NewLabel(QStringLiteral("Option"), "lbOption", this), 0, 0);
  g->addWidget(NewLabel(QStringLiteral("Start Address"), "lbStartAddress", this), 0, 1);
  g->addWidget(NewLabel(QStringLiteral("File Name"), "lbFileName", this), 0, 2);
  const std::array<const char*, 3> tick{"McuChk", "OsdChk", "DataChk"};
  const std::array<const char*, 3> caption{"PRG", "OSD", "USR"};
  const std::array<const char*, 3> address{"cbxAddrPrg", "cbxAddrOsd", "cbxAddrUsr"};
  const std::array<const char*, 3> path{"McuPath", "OsdPath", "UsrPath"};
  const std::array<const char*, 3> load{"btnLoadPrg", "btnLoadOsd", "btnLoadUsr"};
  for (size_t a = 0; a < 3; ++a) {
    ticks_[a] = new QCheckBox(QString::fromLatin1(caption[a]), this);
    ticks_[a]->setObjectName(QString::fromLatin1(tick[a]));
    ticks_[a]->setChecked(true);
    addresses_[a] = NewCombo(address[a], this);
    addresses_[a]->setMinimumWidth(100);
    paths_[a] = NewCombo(path[a], this);
    // The box is sized for 20 characters instead of its longest entry, so a long path does not
    // widen the panel.
    paths_[a]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    paths_[a]->setMinimumContentsLength(20);
    loads_[a] = new QPushButton(QStringLiteral("..."), this);
    loads_[a]->setObjectName(QString::fromLatin1(load[a]));
    loads_[a]->setFixedWidth(28);
    // Keep the row's place when the load button is hidden.
    QSizePolicy keep = loads_[a]->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    loads_[a]->setSizePolicy(keep);
    const int row = static_cast<int>(a) + 1;
    g->addWidget(ticks_[a], row, 0);
    g->addWidget(addresses_[a], row, 1);
    g->addWidget(paths_[a], row, 2);
    g->addWidget(loads_[a], row, 3);
  }
  g->setColumnStretch(2, 1);

  // Connected only after the ticks were set above, so building the panel does not run AreaClick or
  // write the engine's state.
  for (int a = 0; a < 3; ++a) {
    const auto i = static_cast<size_t>(a);
    const char letter = kAreaLetters[i];
    connect(ticks_[i], &QCheckBox::toggled, this, [this, a](bool on) { AreaClick(a, on); });
    connect(addresses_[i], &QComboBox::activated, this,
            [this, a](int index) { StartAddressChange(a, index); });
    connect(paths_[i], &QComboBox::activated, this,
            [this, letter](int index) { SelectHistoryEntry(engine_, letter, index); });
    connect(loads_[i], &QPushButton::clicked, this,
            [this, letter] { LoadButtonCommand(engine_, letter); });
  }
}

void AreaPanel::ShowChip(const ChipTypeView& view) {
  for (size_t a = 0; a < 3; ++a) {
    const AreaLayout& layout = view.Areas[a];
    QComboBox* list = addresses_[a];
    {
      // The list is refilled before the tick changes because AreaClick counts its entries.
      const QSignalBlocker block(list);
      list->clear();
      list->addItems(layout.Addresses);
      list->setCurrentIndex(layout.Selected);
    }
    // This stands when the tick keeps its value, since toggled is then not sent. When PRG's or
    // OSD's tick does change, AreaClick decides the list's state anew.
    list->setEnabled(layout.ListEnabled);
    ticks_[a]->setEnabled(layout.CheckEnabled);
    // A change made by the program runs the same steps as a click (through toggled).
    ticks_[a]->setChecked(layout.Ticked);
  }
}

void AreaPanel::ShowRecentFiles() {
  for (size_t a = 0; a < 3; ++a) {
    QComboBox* box = paths_[a];
    const QStringList& files = engine_.RecentFiles[a];
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(files);
    box->setCurrentIndex(files.isEmpty() ? -1 : 0);
  }
}

void AreaPanel::EnablePrgTick() {
  ticks_[0]->setEnabled(true);
}

void AreaPanel::AreaClick(int area, bool ticked) {
  ProgrammerState& st = engine_.st;
  const auto a = static_cast<size_t>(area);
  // A tick that already equals the stored flag goes through even during a run; it changes no state
  // and only refreshes the row's controls.
  if (engine_.run.Busy() && ticked != AreaFlag(st, area)) {
    // The running operation goes by the areas it started with.
    const QSignalBlocker block(ticks_[a]);
    ticks_[a]->setChecked(AreaFlag(st, area));
    return;
  }
  AreaFlag(st, area) = ticked;
  paths_[a]->setEnabled(ticked);
  loads_[a]->setVisible(ticked);
  // A list with a single address offers no choice and stays disabled even when ticked. The USR
  // list keeps the state ShowChip gave it.
  if (area < 2) addresses_[a]->setEnabled(ticked && addresses_[a]->count() >= 2);
}

void AreaPanel::StartAddressChange(int area, int index) {
  ProgrammerState& st = engine_.st;
  if (engine_.run.Busy()) {
    const QSignalBlocker block(addresses_[static_cast<size_t>(area)]);
    addresses_[static_cast<size_t>(area)]->setCurrentIndex(AreaBank(st, area));
    return;
  }
  // The position in the list is itself the stored bank, which is why the busy branch can pass the
  // bank straight to setCurrentIndex.
  AreaBank(st, area) = index;
}

}  // namespace burnix
