// How the engine reaches the window beyond the message log: event processing, the modal
// boxes and file choosers (through the window's presenter), the chosen Functions entry,
// and the notifications, each shown by the panel it concerns.
#pragma once

#include <functional>

#include "core/Host.h"

class QWidget;

namespace burnix {

class AreaPanel;
class Engine;
class BufferPage;
class DebugPanel;
class EmulatePage;
class FunctionPanel;
class PortChipPanel;
class SerialPanel;
class StatusBar;
struct ShellPresenter;

// The parts of the window the host shows things on; filled in once the window is built.
struct HostParts {
  Engine* Source = nullptr;  // the engine whose working image the buffer shows
  StatusBar* Status = nullptr;
  PortChipPanel* PortChip = nullptr;
  SerialPanel* Serial = nullptr;
  AreaPanel* Areas = nullptr;
  FunctionPanel* Functions = nullptr;
  BufferPage* Buffer = nullptr;
  DebugPanel* Debug = nullptr;
  EmulatePage* Emulate = nullptr;
  // Shows the ticks of the settings the engine may have changed.
  std::function<void()> ShowFlags;
};

class WindowHost : public Host {
 public:
  // Boxes and choosers show over `window`, which CloseMainWindow closes.
  WindowHost(ShellPresenter& presenter, QWidget* window) : presenter_(presenter), window_(window) {}

  void Attach(const HostParts& parts) { parts_ = parts; }

  void ProcessEvents() override;
  void ProcessEventsBetweenBlocks() override;
  MsgAnswer MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                       MsgButtons buttons) override;
  std::optional<QString> ChooseOpenFile(const QString& title, const QStringList& filters,
                                        int filterEntry) override;
  std::optional<QString> ChooseSaveFile(const QString& title, const QStringList& filters,
                                        int filterEntry) override;
  int ChosenFunction() const override;
  void ImageLoaded(const LoadedImage& image) override;
  void ShowFilePath(const QString& path) override;
  void ShowPort(const QString& text) override;
  void ShowBufferValues(uint32_t maxAddress, uint16_t byteSum) override;
  void BufferRead(uint32_t first, uint32_t count) override;
  void BufferReadEnded(uint32_t last) override;
  void ShowStatusMessage(const QString& text) override;
  void RecentListsChanged() override;
  void ControlsChanged() override;
  void CloseMainWindow() override;
  void TerminalBytesShown() override;
  void KeySent(uint8_t keyNum, bool answered) override;

 private:
  ShellPresenter& presenter_;
  QWidget* window_;
  HostParts parts_;
  // Paces the event processing between the blocks of a walk.
  EventPacer blockEvents_;
};

}  // namespace burnix
