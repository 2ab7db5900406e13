#include "PtyBox.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QSettings>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace burnix::testing {

// Argument bytes of each command letter; ESC 'W' has NO + 4 (NO is its first argument).
size_t ArgCount(uint8_t letter) {
  switch (letter) {
    case 'B':
    case 'C':
    case 'I':
      return 1;
    case 'R':
      return 3;
    case 'V':
      return 4;
    default:
      return 0;
  }
}

PtyBox::PtyBox() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

PtyBox::~PtyBox() {
  stop_ = true;
  thread_.join();
  ::close(master_);
}

void PtyBox::SetScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void PtyBox::Send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

Bytes PtyBox::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<BoxCommand> PtyBox::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void PtyBox::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
  commands_.clear();
  parsed_ = 0;
}

bool PtyBox::WaitReceived(size_t count, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard lock(mutex_);
      if (received_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(mutex_);
  return received_.size() >= count;
}

void PtyBox::Run() {
  uint8_t chunk[4096];
  while (!stop_) {
    if (paused_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 10);
    if (ready <= 0) continue;
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) {
      // No slave open yet (or any more): the master reports a hang-up until one opens.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    std::vector<Bytes> replies;
    {
      std::lock_guard lock(mutex_);
      received_.insert(received_.end(), chunk, chunk + n);
      const size_t before = commands_.size();
      Parse();
      if (script_) {
        for (size_t i = before; i < commands_.size(); ++i) replies.push_back(script_(commands_[i]));
      }
    }
    for (const Bytes& reply : replies) Send(reply);
  }
}

// Splits the received stream into complete commands; bytes outside a command (before an
// escape byte) are skipped.
void PtyBox::Parse() {
  while (parsed_ < received_.size()) {
    if (received_[parsed_] != 0x1B) {
      ++parsed_;
      continue;
    }
    if (parsed_ + 1 >= received_.size()) return;
    const uint8_t letter = received_[parsed_ + 1];
    size_t args = ArgCount(letter);
    if (letter == 'W') {
      if (parsed_ + 2 >= received_.size()) return;
      args = size_t{received_[parsed_ + 2]} + 4;
    }
    if (parsed_ + 2 + args > received_.size()) return;
    BoxCommand command;
    command.Letter = letter;
    command.Args.assign(received_.begin() + static_cast<ptrdiff_t>(parsed_ + 2),
                        received_.begin() + static_cast<ptrdiff_t>(parsed_ + 2 + args));
    commands_.push_back(std::move(command));
    parsed_ += 2 + args;
  }
}

void MapComPort(int n, const QString& path) {
  QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Burnix"));
  settings.setValue(QStringLiteral("Ports/COM%1").arg(n), path);
  settings.sync();
}

}  // namespace burnix::testing
