// What the engine needs of the window beyond the message log: event processing, modal
// message boxes, file choosers, the chosen Functions entry, and named notifications of
// what the window shows (a loaded image, a file path, the port). Where and how the window
// shows them is its own matter. The window implements it with real widgets; the headless
// host of the tests and of burnix-cli answers from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace burnix {

// The values of an image just loaded into the working image (the image's bytes from 0 to
// MaxAddress are the new buffer content).
struct LoadedImage {
  uint32_t MaxAddress = 0;
  uint16_t ByteSum = 0;
  uint16_t ChkSumAll = 0;
  uint16_t NameCode = 0;
  uint16_t Crc = 0;
  // The image CRC is shown while the debug command is revealed.
  bool ShowCrc = false;
  // The sum and the file's name code are shown for a single-writer master made on the
  // plain adapter wiring with "Program" chosen.
  bool ShowSumAndNameCode = false;
};

// A file that a download saved: the area's letter ('M', 'O', 'D'), the path, and the
// SHA-256 of what the file holds (64 lower-case hex digits).
struct SavedFile {
  char Area = 0;
  QString Path;
  QString Sha256;
};

enum class MsgIcon { Error, Warning, Information };
enum class MsgButtons { Ok, AbortIgnore, OkCancel };
enum class MsgAnswer { Ok, Cancel, Abort, Ignore };

// Lets a frequent caller through at most once a millisecond: a block walk on a fast link
// would otherwise spend more time in the event loop than on the wire.
class EventPacer {
 public:
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(1)) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point last_{};
};

class Host {
 public:
  virtual ~Host() = default;

  // Lets the user interface process its pending events once.
  virtual void ProcessEvents() = 0;
  // The same between two blocks of a block walk. A block on a fast link takes less time
  // than one pass of the event loop, so a host may let the events run less often here,
  // as long as the window stays live and Exit is seen promptly (see EventPacer).
  virtual void ProcessEventsBetweenBlocks() { ProcessEvents(); }

  // A modal message box; returns the button chosen. An empty caption means the
  // application's title.
  virtual MsgAnswer MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                               MsgButtons buttons) = 0;

  // The open-file chooser. filters are "Description" / "pattern" pairs flattened as
  // "Description|*.a;*.b"; filterEntry counts from 1. Empty when cancelled.
  virtual std::optional<QString> ChooseOpenFile(const QString& title, const QStringList& filters,
                                                int filterEntry) = 0;
  // The save-file chooser, with the same filter convention. Empty when cancelled.
  virtual std::optional<QString> ChooseSaveFile(const QString& title, const QStringList& filters,
                                                int filterEntry) = 0;

  // Position of the chosen entry of the Functions list (0 for the first), or -1.
  virtual int ChosenFunction() const = 0;

  // A load has filled the working image: the buffer shows image bytes 0 to MaxAddress
  // (later cells empty) and the values.
  virtual void ImageLoaded(const LoadedImage& image) = 0;
  // The path of the file just opened.
  virtual void ShowFilePath(const QString& path) = 0;
  // The port or link in use: "USB", a parallel-port address ("0x378") or "COM1".
  virtual void ShowPort(const QString& text) = 0;
  // The working image's last address and byte sum after the buffer's Load command.
  virtual void ShowBufferValues(uint32_t maxAddress, uint16_t byteSum) = 0;
  // Bytes read from the chip into the working image: addresses first .. first+count-1
  // hold new bytes for the buffer to show.
  virtual void BufferRead(uint32_t first, uint32_t count) = 0;
  // A read into the buffer ended after `last`: the buffer shows nothing past it.
  virtual void BufferReadEnded(uint32_t last) = 0;
  // A line of status: what a read into the buffer covered, or where it stopped.
  virtual void ShowStatusMessage(const QString& text) = 0;
  // A download has saved an area's file whole.
  virtual void FileSaved(const SavedFile& file) { (void)file; }

  // Notifications: the recent-file lists or the port history changed; flags that
  // controls mirror were changed by the engine (for example WriterEncrypt setting the
  // auto-encrypt flag); the grid content changed in bulk.
  virtual void RecentListsChanged() {}
  virtual void ControlsChanged() {}

  // Closes the main window (the last step of ExitProgram); the program ends once control
  // is back in the event loop.
  virtual void CloseMainWindow() = 0;

  // ---- Debug terminal and key emulation ----

  // The debug terminal has just shown bytes it received or read in the log; the window
  // gives the send line the input focus.
  virtual void TerminalBytesShown() {}
  // A key number was sent to the key-emulation device. answered is false when the device
  // did not take the frame (its address byte not acknowledged, or the USB transfer
  // failed); the frame was sent all the same.
  virtual void KeySent(uint8_t keyNum, bool answered) {
    (void)keyNum;
    (void)answered;
  }
};

}  // namespace burnix
