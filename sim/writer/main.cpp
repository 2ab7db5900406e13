// burnix-writer-sim: the WR310 single-writer box on a pseudo-terminal.
//
// Prints the path of the terminal's slave side as its first line on stdout, then
// answers the writer protocol on it with its own emulated RV310. It keeps a slave
// descriptor open itself, so the program may close and reopen the port (a rate change
// does) without the line going away. Ends on SIGTERM or SIGINT, and when its standard
// input is a pipe or socket that reaches end of file (so it ends with the process that
// started it). See sim/README.md for the options.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "chipfile.h"
#include "memory.h"
#include "writer_box.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int) {
  g_stop = 1;
}

struct Settings {
  bsim::WriterOptions box;
  std::string logFile;
  std::string chipFile;
  bool watchStdin = true;
  bool verbose = false;
  bool encrypted = false;
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: burnix-writer-sim [options]\n"
      "  --empty-socket      no MCU in the socket (status 0x10)\n"
      "  --silent            answer nothing\n"
      "  --garbage N         N garbage bytes before every status and CRC reply\n"
      "  --overlong N        N extra bytes after every block reply\n"
      "  --reply-ms N        delay before every reply (default 0)\n"
      "  --erase-ms N        extra delay of an erase (default 5)\n"
      "  --reply-letter C    letter of status replies (default r)\n"
      "  --answer-garbage N  every reply replaced by N noise bytes (no 0x1B)\n"
      "  --flood             send noise bytes without pause, answer nothing\n"
      "  --hang-up           close the line (the pseudo-terminal) and end\n"
      "  --fault-after N     --silent, --reply-ms, --answer-garbage, --flood and --hang-up\n"
      "                      hold only after the first N commands (default 0)\n"
      "  --unsteady A:ADDR[:N]  block reads of area A (prg, osd, usr) at ADDR give flipped\n"
      "                      bits N times (default 1; \"always\": every time)\n"
      "  --log FILE          append every byte received to FILE\n"
      "  --chip FILE         keep the chip's contents in FILE between runs\n"
      "  --encrypted         start with the encryption mark set\n"
      "  --no-stdin-watch    do not end when standard input closes\n"
      "  --verbose           describe every command on standard error\n"
      "Every option may also come from the environment: BURNIX_SIM_WRITER_EMPTY_SOCKET=1,\n"
      "..._SILENT, _GARBAGE, _OVERLONG, _REPLY_MS, _ERASE_MS, _REPLY_LETTER, _LOG, _CHIP,\n"
      "_ENCRYPTED, _VERBOSE, _ANSWER_GARBAGE, _FLOOD, _HANG_UP, _FAULT_AFTER (the command\n"
      "line wins).\n",
      out);
}

bool toInt(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  if (!text[0] || *end || value < 0 || value > 100000) return false;
  out = static_cast<int>(value);
  return true;
}

// One option by name with its value (null for flags). False when not understood.
bool apply(Settings& s, const std::string& name, const char* value) {
  auto flag = [&](bool& field) {
    field = !value || (std::strcmp(value, "0") != 0 && std::strcmp(value, "") != 0);
    return true;
  };
  if (name == "empty-socket") return flag(s.box.emptySocket);
  if (name == "silent") return flag(s.box.silent);
  if (name == "encrypted") return flag(s.encrypted);
  if (name == "flood") return flag(s.box.flood);
  if (name == "hang-up") return flag(s.box.hangUp);
  if (name == "verbose") return flag(s.verbose);
  if (name == "no-stdin-watch") {
    bool off = false;
    flag(off);
    s.watchStdin = !off;
    return true;
  }
  if (!value) return false;
  if (name == "garbage") return toInt(value, s.box.garbage);
  if (name == "overlong") return toInt(value, s.box.overlong);
  if (name == "answer-garbage") return toInt(value, s.box.answerGarbage);
  if (name == "fault-after") return toInt(value, s.box.faultAfter);
  if (name == "reply-ms") return toInt(value, s.box.replyMs);
  if (name == "erase-ms") return toInt(value, s.box.eraseMs);
  if (name == "reply-letter") {
    if (std::strlen(value) != 1) return false;
    s.box.replyLetter = value[0];
    return true;
  }
  if (name == "unsteady") {
    // "prg:0x0105" or "prg:0x0105:N", N a number or "always".
    const std::string faultText(value);
    const size_t first = faultText.find(':');
    const size_t second = first == std::string::npos ? first : faultText.find(':', first + 1);
    const std::string area = faultText.substr(0, first);
    const char letter = area == "prg" ? 'M' : area == "osd" ? 'O' : area == "usr" ? 'D' : 0;
    if (!letter || first == std::string::npos) return false;
    int address = 0;
    if (!toInt(faultText.substr(first + 1, second - first - 1).c_str(), address) || address < 0 ||
        address > 0xFFFF)
      return false;
    int reads = 1;
    const std::string readsText =
        second == std::string::npos ? std::string() : faultText.substr(second + 1);
    if (readsText == "always") {
      s.box.unsteadyReads = bsim::UnsteadyByte::kAlways;
    } else {
      if (!readsText.empty() && (!toInt(readsText.c_str(), reads) || reads < 0)) return false;
      s.box.unsteadyReads = static_cast<uint32_t>(reads);
    }
    s.box.unsteadyArea = letter;
    s.box.unsteadyAddress = static_cast<uint32_t>(address);
    return true;
  }
  if (name == "log") {
    s.logFile = value;
    return true;
  }
  if (name == "chip") {
    s.chipFile = value;
    return true;
  }
  return false;
}

bool isFlag(const std::string& name) {
  return name == "empty-socket" || name == "silent" || name == "encrypted" || name == "verbose" ||
         name == "no-stdin-watch" || name == "flood" || name == "hang-up";
}

bool parse(int argc, char** argv, Settings& s) {
  static const char* const kNames[] = {
      "empty-socket", "silent",  "garbage",        "overlong",    "reply-ms",       "erase-ms",
      "reply-letter", "log",     "chip",           "encrypted",   "no-stdin-watch", "verbose",
      "flood",        "hang-up", "answer-garbage", "fault-after", "unsteady"};
  for (const char* name : kNames) {
    std::string variable = "BURNIX_SIM_WRITER_";
    for (const char* p = name; *p; ++p)
      variable += *p == '-' ? '_' : static_cast<char>(std::toupper(*p));
    if (const char* value = std::getenv(variable.c_str())) {
      if (!apply(s, name, value)) {
        std::fprintf(stderr, "burnix-writer-sim: %s=\"%s\" is not understood\n", variable.c_str(),
                     value);
        return false;
      }
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      usage(stdout);
      std::exit(0);
    }
    if (arg.rfind("--", 0) != 0) {
      usage(stderr);
      return false;
    }
    std::string name = arg.substr(2);
    const char* value = nullptr;
    std::string inlineValue;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
      value = inlineValue.c_str();
    } else if (!isFlag(name)) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "burnix-writer-sim: --%s needs a value\n", name.c_str());
        return false;
      }
      value = argv[++i];
    }
    if (!apply(s, name, value)) {
      std::fprintf(stderr, "burnix-writer-sim: option %s is not understood\n", argv[i]);
      usage(stderr);
      return false;
    }
  }
  return true;
}

// Writes everything, waiting for room; gives up after two seconds without progress
// (nobody reads the port), so the box never hangs.
void writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size() && !g_stop) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 2000) == 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) return 2;

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("burnix-writer-sim: pseudo-terminal");
    return 1;
  }
  const char* name = ::ptsname(master);
  if (!name) {
    std::perror("burnix-writer-sim: ptsname");
    return 1;
  }
  const std::string slavePath = name;
  // Our own slave descriptor keeps the line up while the program has the port closed.
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    std::perror("burnix-writer-sim: slave side");
    return 1;
  }
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  bsim::Rv310Memory chip;
  const bsim::NamedMemories memories = {{"program", &chip.program},
                                        {"program-info", &chip.programInfo},
                                        {"data", &chip.data},
                                        {"data-info", &chip.dataInfo}};
  if (!settings.chipFile.empty()) bsim::loadChipFile(settings.chipFile, memories);
  if (settings.encrypted) chip.programInfo.program(0, 0x00);
  auto saveChip = [&] {
    if (settings.chipFile.empty()) return;
    bool dirty = false;
    for (const auto& entry : memories) dirty = dirty || entry.second->dirty();
    if (dirty && !bsim::saveChipFile(settings.chipFile, memories))
      std::fprintf(stderr, "burnix-writer-sim: cannot write %s\n", settings.chipFile.c_str());
  };
  saveChip();

  std::FILE* log = nullptr;
  if (!settings.logFile.empty()) {
    log = std::fopen(settings.logFile.c_str(), "ab");
    if (!log) {
      std::perror(settings.logFile.c_str());
      return 1;
    }
  }

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  struct stat in {};
  const bool watchStdin = settings.watchStdin && ::fstat(STDIN_FILENO, &in) == 0 &&
                          (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode));

  bsim::WriterBox box(chip, settings.box);
  std::vector<bsim::WriterBox::Reply> replies;
  std::vector<uint8_t> buffer(4096);
  // What a flooding box sends, as fast as the line takes it.
  const std::vector<uint8_t> noise(1024, 0x55);
  bool wasFirmware = false;
  bool hungUp = false;
  while (!g_stop) {
    if (box.flooding()) {
      const ssize_t n = ::write(master, noise.data(), noise.size());
      (void)n;  // a full line takes nothing now; the next round tries again
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int ready = ::poll(fds, watchStdin ? 2 : 1, box.flooding() ? 2 : 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      saveChip();
      continue;
    }
    if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char discard[256];
      const ssize_t n = ::read(STDIN_FILENO, discard, sizeof discard);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n <= 0) {
        // EIO / EAGAIN: nobody has the port open right now; wait and try again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      replies.clear();
      box.feed(buffer.data(), static_cast<size_t>(n), replies);
      if (settings.verbose && !box.lastCommand().empty())
        std::fprintf(stderr, "burnix-writer-sim: %s\n", box.lastCommand().c_str());
      if (box.hangingUp()) {
        // The line goes away: both ends of the pseudo-terminal close, the box ends. The
        // line is gone before the bytes that met the hang-up are logged, so a log that
        // holds them tells a test that every later send of the program fails.
        ::close(master);
        ::close(slave);
        hungUp = true;
        if (settings.verbose) std::fprintf(stderr, "burnix-writer-sim: hanging up the line\n");
      }
      if (log) {
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), log);
        std::fflush(log);
      }
      if (hungUp) break;
      if (box.firmwareMode() && !wasFirmware) {
        wasFirmware = true;
        std::fprintf(stderr, "burnix-writer-sim: firmware update requested, the box stays idle\n");
      }
      for (const auto& reply : replies) {
        saveChip();  // a reply means the command is done: the chip file is current
        if (reply.delayMs > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        writeAll(master, reply.bytes);
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  saveChip();
  if (log) std::fclose(log);
  if (!hungUp) {
    ::close(slave);
    ::close(master);
  }
  return 0;
}
