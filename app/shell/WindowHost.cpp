/*
 * Passes the engine's requests on to the window: questions go to the presenter, and news goes to
 * the panels held in parts_. Attach must come before any call that touches a panel, because those
 * pointers are used untested. Image bytes are not passed along but read from the engine's working
 * image at the time of the call.
 */
#include "WindowHost.h"

#include <QCoreApplication>
#include <QWidget>

#include "AreaPanel.h"
#include "BufferPage.h"
#include "DebugPanel.h"
#include "EmulatePage.h"
#include "FunctionPanel.h"
#include "PortChipPanel.h"
#include "SerialPanel.h"
#include "ShellPresenter.h"
#include "StatusBar.h"
#include "core/Engine.h"
#include "core/UserNumber.h"

namespace burnix {

void WindowHost::ProcessEvents() {
  QCoreApplication::processEvents();
}

// Cheap enough to call after each block: events are processed only when the pacer says it is time.
// As in ProcessEvents, user input can be handled inside the call, before the caller goes on.
void WindowHost::ProcessEventsBetweenBlocks() {
  if (blockEvents_.Due()) QCoreApplication::processEvents();
}

MsgAnswer WindowHost::MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                                 MsgButtons buttons) {
  return presenter_.MessageBox(window_, icon, text, caption, buttons);
}

std::optional<QString> WindowHost::ChooseOpenFile(const QString& title, const QStringList& filters,
                                                  int filterEntry) {
  return presenter_.ChooseFile(window_, false, title, filters, filterEntry);
}

std::optional<QString> WindowHost::ChooseSaveFile(const QString& title, const QStringList& filters,
                                                  int filterEntry) {
  return presenter_.ChooseFile(window_, true, title, filters, filterEntry);
}

int WindowHost::ChosenFunction() const {
  return parts_.Functions->Chosen();
}

void WindowHost::ImageLoaded(const LoadedImage& image) {
  parts_.Buffer->Grid().ShowImage(parts_.Source->image.Data(), image.MaxAddress);
  StatusBar& status = *parts_.Status;
  // Panel 0 is also where ShowPort writes, so without a CRC to show its text stays.
  if (image.ShowCrc) status.SetPanel(0, HexText(image.Crc, 4));
  // Addresses past 64 KB need more digits: 0xFFFF is given 4 and 0x1FFFF is given 6.
  status.SetPanel(2, HexText(image.MaxAddress, image.MaxAddress > 0xFFFF ? 6 : 4));
  status.SetPanel(3, HexText(image.ByteSum, 4));
  if (image.ShowSumAndNameCode) {
    status.SetPanel(
        1, HexText(image.ChkSumAll, 4) + QStringLiteral(" -- ") + HexText(image.NameCode, 4));
  }
}

void WindowHost::ShowFilePath(const QString& path) {
  parts_.Status->ShowFilePath(path);
}

void WindowHost::ShowPort(const QString& text) {
  parts_.Status->SetPanel(0, text);
}

void WindowHost::ShowBufferValues(uint32_t maxAddress, uint16_t byteSum) {
  parts_.Status->SetPanel(2, HexText(maxAddress, 4));
  parts_.Status->SetPanel(3, HexText(byteSum, 4));
}

void WindowHost::BufferRead(uint32_t first, uint32_t count) {
  parts_.Buffer->Grid().ShowBytes(parts_.Source->image.Data(), first, count);
}

void WindowHost::BufferReadEnded(uint32_t last) {
  // Rows count from the header and hold 16 bytes. For last = 0x012F, 18 + 2 gives row 20, the one
  // after the row holding that byte. From 0xFFF0 on, the byte is in the last row of a 64 KB image,
  // so nothing is left to clear.
  if (last < 0xFFF0) parts_.Buffer->Grid().ClearRowsFrom(static_cast<int>(last / 16) + 2);
}

void WindowHost::ShowStatusMessage(const QString& text) {
  parts_.Status->SetPanel(1, text);
}

void WindowHost::RecentListsChanged() {
  parts_.Areas->ShowRecentFiles();
  parts_.PortChip->ShowPortHistory();
}

void WindowHost::ControlsChanged() {
  parts_.Serial->ShowOpenState();
  // The one optional part: calling an empty std::function would throw.
  if (parts_.ShowFlags) parts_.ShowFlags();
}

void WindowHost::CloseMainWindow() {
  window_->close();
}

void WindowHost::TerminalBytesShown() {
  parts_.Debug->FocusSendLine();
}

void WindowHost::KeySent(uint8_t keyNum, bool answered) {
  parts_.Emulate->ShowKeySent(keyNum, answered);
}

}  // namespace burnix
