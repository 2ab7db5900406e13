// The writer-box emulator over its pseudo-terminal: started as a process, driven through
// the slave side it prints, as the program drives the real box over a serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "burnix_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
// Commands begin with this byte and so do the replies, while the noise tests require it to be
// absent. It therefore marks where a reply starts.
constexpr uint8_t ESC = 0x1B;

// Falls back to the current directory when BURNIX_SIM_DIR is unset. A wrong directory shows up
// later as an empty port path, because execv fails and the child exits with 127 before it prints
// anything.
std::string emulatorPath() {
  const char* dir = std::getenv("BURNIX_SIM_DIR");
  return std::string(dir ? dir : ".") + "/burnix-writer-sim";
}

// CRC-16, polynomial 0x8005, most significant bit first, started at 0xFFFF.
uint16_t crc16(const Bytes& data) {
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : data) {
    // The byte enters at the top of the register because the CRC works from the most significant
    // bit down. For '1' (0x31) the register goes from 0xFFFF to 0xCEFF before the eight shifts.
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

// One emulator process: its stdin is a pipe we hold, its first stdout line the port.
class WriterSim {
 public:
  // On a failed pipe or fork, or a child that prints nothing, the constructor leaves path empty
  // instead of reporting an error; WriterTest::start checks for that.
  explicit WriterSim(const std::vector<std::string>& options = {}) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<std::string> args = {emulatorPath()};
      args.insert(args.end(), options.begin(), options.end());
      // The pointers refer to the strings inside args, so args must be complete before they are
      // collected and must not change before execv. The list has to end with a null pointer.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // The first line is the path of the slave side.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char c = 0;
    // Each poll waits at most 100 ms so that the deadline is checked again. If the child dies
    // early, the parent has already closed its own copy of the write end, so read returns 0 and
    // the loop ends at once.
    while (Clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      // Reading one byte at a time leaves output after the newline in the pipe.
      if (::read(stdout_, &c, 1) != 1 || c == '\n') break;
      path += c;
    }
  }
  ~WriterSim() {
    if (stdin_ >= 0) ::close(stdin_);
    // A process that finish() has already reaped must not be signalled or waited for again, since
    // its id may by then belong to another process. The wait has no time limit.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  // Opens the port as the program would: raw, 8N1.
  int open() const {
    // The caller owns the descriptor and gets a negative value on failure. O_NOCTTY keeps the
    // pseudo-terminal from becoming the test's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    // Raw mode matters because the commands are binary: with the usual line settings the terminal
    // would echo, translate or hold back some byte values.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B38400);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
  }

  // Ends the process by closing its stdin (or by a signal) and returns its exit code, or
  // -1 when it did not end within five seconds.
  int finish(bool bySignal) {
    if (bySignal) {
      ::kill(pid_, SIGTERM);
    } else {
      ::close(stdin_);
      // Marks the pipe as closed so that the destructor does not close the same descriptor number
      // twice.
      stdin_ = -1;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // Returns -2 when a signal killed the process. An expected 0 after finish(true) therefore
        // requires the emulator to catch SIGTERM and exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  std::string path;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool exited_ = false;
};

// ASSERT needs a void function and leaves just this helper, so after a short write the calling
// test records the failure and carries on.
void send(int fd, const Bytes& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads until count bytes arrived or the time is up; then waits quietMs more for bytes
// beyond count.
Bytes receive(int fd, size_t count, int timeoutMs = 3000, int quietMs = 30) {
  Bytes out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) out.insert(out.end(), buffer, buffer + n);
  }
  pollfd p{fd, POLLIN, 0};
  // The quiet time starts anew after each chunk. With quietMs 0 the loop just drains what is
  // already waiting.
  while (::poll(&p, 1, quietMs) > 0) {
    uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

// The length travels in one byte, so data must stay below 256 bytes; 256 would be sent as 0. The
// trailing byte is not counted in the length.
Bytes writeCommand(uint16_t address, const Bytes& data, uint8_t trailing = 0x00) {
  Bytes out = {ESC, 'W', static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address & 0xFF)};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(trailing);
  return out;
}

// The reply is count + 6 bytes long, with the data from index 5. Reading 100 bytes at 0x0123 sends
// ESC, 'R', 0x64, 0x01, 0x23 and gets 106 bytes back.
Bytes readCommand(uint16_t address, uint8_t count) {
  return {ESC, 'R', count, static_cast<uint8_t>(address >> 8),
          static_cast<uint8_t>(address & 0xFF)};
}

// The last address is inclusive: an image of 300 bytes needs 299, sent as 0x01, 0x2B.
Bytes verifyCommand(uint16_t last) {
  return {ESC, 'V', 0x00, 0x00, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last & 0xFF)};
}

// Values wrap at 256. As 13 is odd, a value comes back only after 256 bytes, so data stored at a
// shifted address is noticed. Seed 0x21 gives 0x21, 0x2E, 0x3B.
Bytes pattern(size_t count, uint8_t seed) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

class WriterTest : public ::testing::Test {
 protected:
  // May be called again within a test, but the caller must close fd_ first because it is
  // overwritten here. The new emulator starts before the assignment to sim_ ends the previous one.
  void start(const std::vector<std::string>& options = {}) {
    sim_ = std::make_unique<WriterSim>(options);
    ASSERT_FALSE(sim_->path.empty()) << "the emulator printed no port";
    fd_ = sim_->open();
    ASSERT_GE(fd_, 0) << sim_->path;
  }
  // A test that closes the port itself without reopening it sets fd_ to -1, so that the number is
  // not closed again here.
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // The CRC arrives high byte first in reply bytes 2 and 3, so 0xAE, 0xE7 becomes 0xAEE7. A reply
  // of the wrong length fails the test and yields 0.
  uint16_t verify(uint16_t last) {
    send(fd_, verifyCommand(last));
    const Bytes reply = receive(fd_, 4);
    EXPECT_EQ(reply.size(), 4u);
    if (reply.size() != 4) return 0;
    EXPECT_EQ(reply[0], ESC);
    return static_cast<uint16_t>((reply[2] << 8) | reply[3]);
  }

  std::unique_ptr<WriterSim> sim_;
  int fd_ = -1;
};

TEST_F(WriterTest, SocketCheckAnswersStatusZero) {
  start();
  send(fd_, {ESC, 'S'});
  // A status reply is ESC, the letter 'r' (0x72) and one status byte.
  EXPECT_EQ(receive(fd_, 3), (Bytes{0x1B, 0x72, 0x00}));
}

TEST_F(WriterTest, EmptySocketAnswersStatus10) {
  start({"--empty-socket"});
  send(fd_, {ESC, 'S'});
  EXPECT_EQ(receive(fd_, 3), (Bytes{0x1B, 0x72, 0x10}));
}

TEST_F(WriterTest, VerifyAnswersTheCrcOfTheProgrammedRange) {
  start();
  // The CRC's check value: "123456789" gives 0xAEE7.
  send(fd_, {ESC, 'O'});
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  send(fd_, writeCommand(0x0000, digits));
  EXPECT_EQ(verify(0x0008), 0xAEE7);

  // An image programmed in blocks of 128 as the program sends them, then the CRC of
  // bytes 0 to the last address.
  send(fd_, {ESC, 'M', ESC, 'I', 0x00});
  const Bytes image = pattern(300, 0x21);
  for (size_t at = 0; at < image.size(); at += 128) {
    // The 300 bytes go out as 128, 128 and 44.
    const size_t n = std::min<size_t>(128, image.size() - at);
    const Bytes block(image.begin() + static_cast<long>(at),
                      image.begin() + static_cast<long>(at + n));
    send(fd_, writeCommand(static_cast<uint16_t>(at), block, 0x77));
  }
  EXPECT_EQ(verify(299), crc16(image));
  // Extending the range past the image shows that the rest is still 0xFF and that the trailing
  // 0x77 of the last block was not programmed at address 300.
  Bytes withErased = image;
  withErased.resize(0x400, 0xFF);
  EXPECT_EQ(verify(0x3FF), crc16(withErased));
}

TEST_F(WriterTest, BlockReadIsCountPlusSixBytesWithTheDataFromByteFive) {
  start();
  send(fd_, {ESC, 'D'});
  const Bytes data = pattern(100, 0x05);
  send(fd_, writeCommand(0x0123, data));
  send(fd_, readCommand(0x0123, 100));
  const Bytes reply = receive(fd_, 106);
  ASSERT_EQ(reply.size(), 106u);
  EXPECT_EQ(Bytes(reply.begin() + 5, reply.begin() + 105), data);

  // The box keeps the areas apart: the same address in PRG is still blank.
  send(fd_, {ESC, 'M'});
  send(fd_, readCommand(0x0123, 4));
  const Bytes prg = receive(fd_, 10);
  ASSERT_EQ(prg.size(), 10u);
  EXPECT_EQ(Bytes(prg.begin() + 5, prg.begin() + 9), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(WriterTest, EraseProgramBlankCheckAndVerifyAgree) {
  start();
  for (uint8_t area : {'M', 'O', 'D'}) {
    SCOPED_TRACE(static_cast<char>(area));
    // The blank check carries one more byte, 0x01 for area 'D' and 0x00 for the other two.
    const uint8_t flag = area == 'D' ? 0x01 : 0x00;
    send(fd_, {ESC, area, ESC, 'I', 0x00});
    send(fd_, {ESC, 'C', flag});
    EXPECT_EQ(receive(fd_, 3), (Bytes{ESC, 0x72, 0x00}));  // blank
    // The write must stay unanswered: the next receive expects exactly the three bytes of the
    // blank check.
    send(fd_, writeCommand(0x0010, {0xF0, 0x0F}));
    send(fd_, {ESC, 'C', flag});
    EXPECT_EQ(receive(fd_, 3), (Bytes{ESC, 0x72, 0x02}));  // not blank
    // Programming without an erase only clears bits.
    send(fd_, writeCommand(0x0010, {0x0F, 0xF0}));
    send(fd_, readCommand(0x0010, 2));
    Bytes r = receive(fd_, 8);
    ASSERT_EQ(r.size(), 8u);
    // 0xF0 & 0x0F and 0x0F & 0xF0 are both 0x00. After the erase below, the same second write
    // reads back unchanged.
    EXPECT_EQ(r[5], 0x00);
    EXPECT_EQ(r[6], 0x00);
    send(fd_, {ESC, 'L'});
    EXPECT_EQ(receive(fd_, 3), (Bytes{ESC, 0x72, 0x00}));
    send(fd_, {ESC, 'C', flag});
    EXPECT_EQ(receive(fd_, 3), (Bytes{ESC, 0x72, 0x00}));
    send(fd_, writeCommand(0x0010, {0x0F, 0xF0}));
    send(fd_, readCommand(0x0010, 2));
    r = receive(fd_, 8);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[5], 0x0F);
    EXPECT_EQ(r[6], 0xF0);
  }
}

TEST_F(WriterTest, InformationBlockAndEncryption) {
  start();
  send(fd_, {ESC, 'M'});
  // Gives the main array contents that are neither 0x00 nor 0xFF, so the later reads can tell
  // encrypted and erased flash from the stored bytes.
  send(fd_, writeCommand(0x0000, {0x12, 0x34}));
  // The area information record goes to the info block, not the main array.
  send(fd_, {ESC, 'I', 0x01});
  send(fd_, writeCommand(0x0040, {0x48, 0x4D}));
  send(fd_, {ESC, 'I', 0x00});
  send(fd_, readCommand(0x0040, 2));
  Bytes r = receive(fd_, 8);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 7), (Bytes{0xFF, 0xFF}));
  send(fd_, {ESC, 'I', 0x01});
  send(fd_, readCommand(0x0040, 2));
  r = receive(fd_, 8);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 7), (Bytes{0x48, 0x4D}));

  // The encryption byte 0xF0 at address 0 of the PRG info block: the program flash
  // reads 0x00 until the PRG area is erased.
  send(fd_, {ESC, 'M', ESC, 'I', 0x01});
  send(fd_, writeCommand(0x0000, {0xF0}, 0x55));
  send(fd_, {ESC, 'I', 0x00});
  send(fd_, readCommand(0x0000, 2));
  r = receive(fd_, 8);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 7), (Bytes{0x00, 0x00}));
  send(fd_, {ESC, 'L'});
  // Takes the erase status off the line; left there, its three bytes would come ahead of the next
  // read reply and shift the data.
  receive(fd_, 3);
  send(fd_, readCommand(0x0000, 2));
  r = receive(fd_, 8);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 7), (Bytes{0xFF, 0xFF}));
}

TEST_F(WriterTest, ReplyOptions) {
  {
    start({"--garbage", "3", "--reply-letter", "e"});
    send(fd_, {ESC, 'S'});
    const Bytes r = receive(fd_, 6);
    // Three garbage bytes plus the three-byte reply. The size must be certain before the bytes are
    // indexed.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(Bytes(r.begin() + 3, r.end()), (Bytes{ESC, 'e', 0x00}));
    for (int i = 0; i < 3; ++i) EXPECT_NE(r[static_cast<size_t>(i)], ESC);
  }
  ::close(fd_);
  {
    start({"--overlong=4"});
    send(fd_, readCommand(0x0000, 8));
    // 8 data bytes, the usual 6 around them and 4 surplus bytes make 18.
    EXPECT_EQ(receive(fd_, 18).size(), 8u + 6u + 4u);
  }
  ::close(fd_);
  {
    start({"--silent"});
    send(fd_, {ESC, 'S'});
    EXPECT_TRUE(receive(fd_, 1, 300).empty());
  }
}

TEST_F(WriterTest, FaultsHoldFromTheCommandAfterTheFirstN) {
  {
    // Answers well for two commands, then answers noise only.
    start({"--answer-garbage", "5", "--fault-after", "2"});
    send(fd_, {ESC, 'S'});
    EXPECT_EQ(receive(fd_, 3), (Bytes{ESC, 0x72, 0x00}));
    // Selecting an area gets no answer but still counts as the second command, so the fault starts
    // with the next one.
    send(fd_, {ESC, 'M'});
    send(fd_, {ESC, 'S'});
    const Bytes noise = receive(fd_, 5);
    ASSERT_EQ(noise.size(), 5u);
    for (uint8_t b : noise) EXPECT_NE(b, ESC);
  }
  ::close(fd_);
  {
    start({"--silent", "--fault-after", "1"});
    send(fd_, {ESC, 'S'});
    EXPECT_EQ(receive(fd_, 3), (Bytes{ESC, 0x72, 0x00}));
    send(fd_, {ESC, 'S'});
    EXPECT_TRUE(receive(fd_, 1, 300).empty());
  }
  ::close(fd_);
  {
    // Slow from the second command on.
    start({"--reply-ms", "400", "--fault-after", "1"});
    // The 300 ms limit is below the configured 400 ms, so a first reply that was already delayed
    // would fail here.
    send(fd_, {ESC, 'S'});
    EXPECT_EQ(receive(fd_, 3, 300), (Bytes{ESC, 0x72, 0x00}));
    send(fd_, {ESC, 'S'});
    // Waiting 200 ms without extra quiet time ends before the 400 ms delay is over, and the next
    // receive then collects the late reply.
    EXPECT_TRUE(receive(fd_, 3, 200, 0).empty()) << "not yet";
    EXPECT_EQ(receive(fd_, 3, 1000), (Bytes{ESC, 0x72, 0x00}));
  }
}

TEST_F(WriterTest, AFloodingBoxSendsNoiseWithoutPauseAndAnswersNothing) {
  start({"--flood", "--fault-after", "1"});
  send(fd_, {ESC, 'S'});
  EXPECT_EQ(receive(fd_, 3, 3000, 0), (Bytes{ESC, 0x72, 0x00}));
  send(fd_, {ESC, 'M'});
  // A quiet time of 0 matters here: with a longer one, a flood without pauses would keep
  // restarting the wait.
  const Bytes flood = receive(fd_, 20000, 3000, 0);
  EXPECT_GE(flood.size(), 20000u);
  EXPECT_EQ(std::count(flood.begin(), flood.end(), ESC), 0);
}

TEST_F(WriterTest, AHangUpClosesTheLineAndKeepsWhatWasWritten) {
  const std::string chip = ::testing::TempDir() + "/sim_writer_hangup.bin";
  // A chip file left by an earlier run would otherwise be loaded and could hide a lost or wrong
  // write.
  std::remove(chip.c_str());
  start({"--hang-up", "--fault-after", "2", "--chip", chip});
  send(fd_, {ESC, 'M'});
  send(fd_, writeCommand(0x0000, pattern(16, 1)));
  send(fd_, writeCommand(0x0010, pattern(16, 2)));  // meets the hang-up: lost
  // The line goes away: reads end (end of file or an error), writes fail.
  uint8_t byte = 0;
  // Starts at 1 and stays there while poll times out, so a line that never closes runs into the
  // deadline and fails the check below.
  ssize_t n = 1;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (n > 0 && Clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) n = ::read(fd_, &byte, 1);
  }
  EXPECT_LE(n, 0);
  EXPECT_EQ(sim_->finish(false), 0) << "the emulator ended by itself";
  EXPECT_EQ(bsim::chipFile(chip, "program", 0, 16), pattern(16, 1));
  // The second block came after the two good commands, so its range must still be erased.
  EXPECT_EQ(bsim::chipFile(chip, "program", 16, 16), Bytes(16, 0xFF));
  std::remove(chip.c_str());
}

TEST_F(WriterTest, LogHoldsExactlyTheBytesReceived) {
  const std::string log = ::testing::TempDir() + "/sim_writer_log.bin";
  std::remove(log.c_str());
  start({"--log", log});
  Bytes all;
  // The pair 0x00, 0x55 belongs to no command and must be logged too. The socket check comes last
  // because its reply tells when the earlier bytes have been handled.
  const std::vector<Bytes> commands = {
      {ESC, 'M'}, writeCommand(0x0100, pattern(128, 1), 0x42), {0x00, 0x55}, {ESC, 'S'}};
  for (const Bytes& c : commands) {
    send(fd_, c);
    all.insert(all.end(), c.begin(), c.end());
  }
  // Waits for that reply before the log is opened; reading sooner could find it incomplete.
  receive(fd_, 3);
  std::ifstream in(log, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
  // iterators also keep whitespace bytes, which formatted reading would skip.
  const Bytes logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, all);
  std::remove(log.c_str());
}

TEST_F(WriterTest, PortCanBeClosedAndReopened) {
  start();
  send(fd_, {ESC, 'D'});
  send(fd_, writeCommand(0x0000, {0xAB}));
  // A rate change, after which the program closes the port and opens it again.
  send(fd_, {ESC, 'B', 0x03});
  ::close(fd_);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The emulator process runs on while the port is closed, so the same path must open again and
  // the stored byte must survive.
  fd_ = sim_->open();
  ASSERT_GE(fd_, 0);
  send(fd_, {ESC, 'S'});
  EXPECT_EQ(receive(fd_, 3), (Bytes{ESC, 0x72, 0x00}));
  // Selects the area again, so the read does not depend on the selection outlasting the reopening.
  send(fd_, {ESC, 'D'});
  send(fd_, readCommand(0x0000, 1));
  const Bytes r = receive(fd_, 7);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[5], 0xAB);
}

TEST_F(WriterTest, QSerialPortCanReopenThePort) {
  start();
  ::close(fd_);
  fd_ = -1;
  // QCoreApplication keeps a reference to argc and uses argv, so both must outlive it.
  int argc = 1;
  char name[] = "sim_writer_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // The rates are 38400, 9600 and 38400 again, each on a freshly opened port.
  for (int round = 0; round < 3; ++round) {
    QSerialPort port;
    port.setPortName(QString::fromStdString(sim_->path));
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.setBaudRate(round == 1 ? 9600 : 38400);
    port.write("\x1BS", 2);
    port.waitForBytesWritten(1000);
    QByteArray reply;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (reply.size() < 3 && Clock::now() < deadline) {
      // No event loop runs here; waitForReadyRead does the reading and returns after at most 100
      // ms, so that the deadline is checked.
      if (port.waitForReadyRead(100)) reply += port.readAll();
    }
    // The length is given because the status byte is a zero, which would otherwise end the string
    // after two bytes.
    EXPECT_EQ(reply, QByteArray("\x1Br\x00", 3)) << "round " << round;
    port.close();
  }
}

TEST_F(WriterTest, ChipFileKeepsTheImageBetweenRuns) {
  const std::string chip = ::testing::TempDir() + "/sim_writer_chip.bin";
  std::remove(chip.c_str());
  const Bytes image = pattern(256, 0x40);
  start({"--chip", chip});
  send(fd_, {ESC, 'M'});
  send(fd_, writeCommand(0x0000, Bytes(image.begin(), image.begin() + 128)));
  // 256 bytes do not fit the one-byte length, so the image goes as two halves, the second at
  // 0x0080 (128).
  send(fd_, writeCommand(0x0080, Bytes(image.begin() + 128, image.end())));
  // The reply also shows that both writes were handled before the process is stopped.
  EXPECT_EQ(verify(255), crc16(image));
  ::close(fd_);
  fd_ = -1;
  EXPECT_EQ(sim_->finish(true), 0);
  // The file holds the image where the PRG area keeps it.
  EXPECT_EQ(bsim::chipFile(chip, "program", 0, 256), image);
  EXPECT_EQ(bsim::chipFile(chip, "program", 256, 2), (Bytes{0xFF, 0xFF}));

  start({"--chip", chip});
  send(fd_, {ESC, 'M'});
  // Nothing was programmed in this run, so a matching CRC means the image came from the chip file.
  EXPECT_EQ(verify(255), crc16(image));
  std::remove(chip.c_str());
}

TEST_F(WriterTest, EndsWhenItsInputCloses) {
  start();
  ::close(fd_);
  fd_ = -1;
  EXPECT_EQ(sim_->finish(false), 0);
}

TEST_F(WriterTest, FirmwareUpdateLeavesTheBoxIdle) {
  start();
  send(fd_, {ESC, 'H'});
  // The help text is longer than the 20 bytes asked for; the quiet time in receive collects the
  // rest.
  const Bytes help = receive(fd_, 20);
  EXPECT_NE(std::string(help.begin(), help.end()).find("1B 48 GET HELP"), std::string::npos);
  send(fd_, {ESC, 'P'});
  send(fd_, {ESC, 'S'});
  // After 'P' even the socket check, which is otherwise answered at once, must stay unanswered for
  // 300 ms.
  EXPECT_TRUE(receive(fd_, 1, 300).empty());
}

}  // namespace
