// The USB path through the CH341A, byte for byte on the target's bus. This test runs with
// the project's libEasyUSB.so first on the library path, the tests' stand-in for libusb
// next and a CH341A named in BURNIX_I2C_DEVICE: the port library loads it as it would on
// a bench, and the stand-in's chip carries the stream commands onto the simulated bus.
// Each case runs once through the simulated USB adapter's routines and once through the
// CH341A, on blank chips: the log, the chips and the whole bus record (every start,
// byte, acknowledge and stop) must be the same.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "fake_libusb.h"
#include "isp/UsbLink.h"
#include "isp/tests/SimFixture.h"
#include "keyemu/KeyEmulation.h"
#include "writer/DebugTerminal.h"

namespace burnix::isptest {
namespace {

int32_t SimRead(int32_t, uint8_t* answer, int32_t length, int32_t) {
  return bsim_usb_read(answer, length);
}
int32_t SimWrite(int32_t, uint8_t* packet, int32_t length, int32_t) {
  return bsim_usb_write(packet, length);
}

struct Outcome {
  QString log;
  std::string record;
  std::vector<Bytes> chips;
  std::vector<BsimKeyFrame> keys;
  std::vector<Bytes> reads;  // the terminal's read commands
  std::vector<QByteArray> files;
};

class Ch341RecordTest : public SimTest {
 protected:
  // Runs body on blank chips, through the simulated adapter or through the CH341A.
  Outcome RunOn(bool ch341, const std::function<void(Outcome&)>& body) {
    Configure({Rv310, 0, IspPath::Usb});
    if (!ch341) session.Usb().SetRoutines(&SimRead, &SimWrite);
    host.log.Reset();
    bsim_record_clear();
    Outcome out;
    body(out);
    out.log = TextWithoutTime();
    out.record = bsim::record();
    for (int region = 0; region < BSIM_REGION_COUNT; ++region)
      out.chips.push_back(bsim::mem(region, 0, bsim_mem_size(region)));
    out.keys = bsim::keys();
    return out;
  }

  void ExpectSame(const std::function<void(Outcome&)>& body) {
    const Outcome expected = RunOn(false, body);
    const uint64_t transfersBefore = Stats().out_transfers;
    const Outcome got = RunOn(true, body);
    EXPECT_GT(Stats().out_transfers, transfersBefore) << "the CH341A carried the run";
    EXPECT_EQ(got.log.toStdString(), expected.log.toStdString());
    EXPECT_EQ(got.record.size(), expected.record.size());
    EXPECT_TRUE(got.record == expected.record) << "the bus records differ";
    EXPECT_TRUE(got.chips == expected.chips) << "the chips differ";
    ASSERT_EQ(got.keys.size(), expected.keys.size());
    for (size_t i = 0; i < got.keys.size(); ++i) {
      EXPECT_EQ(got.keys[i].address, expected.keys[i].address);
      EXPECT_EQ(got.keys[i].command, expected.keys[i].command);
      EXPECT_EQ(got.keys[i].key, expected.keys[i].key);
    }
    EXPECT_EQ(got.reads, expected.reads);
    EXPECT_EQ(got.files, expected.files);
    EXPECT_EQ(Stats().decode_errors, 0u) << fakeusb_last_error();
  }

  static FakeUsbStats Stats() {
    FakeUsbStats s;
    fakeusb_stats(&s);
    return s;
  }

  void Tick(bool prg, bool osd, bool usr) {
    engine.st.PrgEnabled = prg;
    engine.st.OsdEnabled = osd;
    engine.st.UsrEnabled = usr;
  }
};

TEST_F(Ch341RecordTest, AutoOf64KbIsTheSameOnTheBus) {
  ExpectSame([this](Outcome&) {
    UseImage('M', Pattern(0x10000, 3));
    UseImage('D', Pattern(0x0400, 4));
    Tick(true, false, true);
    engine.st.IspDetect = true;  // with the checks: the trademark blocks too
    Run(OpAuto);
    ASSERT_TRUE(HasLine("Verifying prg ................ OK.")) << host.log.Text().toStdString();
    // Every byte went out and came back: 64 Ki written, 64 Ki read.
    EXPECT_GT(bsim_record_count(), 2u * 0x10000);
  });
}

TEST_F(Ch341RecordTest, VerifyAndDownloadOf64KbAreTheSameOnTheBus) {
  ExpectSame([this](Outcome& out) {
    const Bytes image = Pattern(0x10000, 5);
    bsim::poke(BSIM_REGION_PROGRAM_FLASH, 0, image);
    UseImage('M', image);
    Tick(true, false, false);
    Run(OpVerify);
    ASSERT_TRUE(HasLine("Verifying prg ................ OK.")) << host.log.Text().toStdString();
    const QString path = PathOf(QStringLiteral("read-prg.bin"));
    QFile::remove(path);
    host.SaveAnswers.push_back(path);
    Run(OpDownload);
    EXPECT_GT(bsim_record_count(), 2u * 0x10000);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    out.files.push_back(f.readAll());
    EXPECT_EQ(out.files.back(), QByteArray(reinterpret_cast<const char*>(image.data()),
                                           static_cast<qsizetype>(image.size())));
  });
}

TEST_F(Ch341RecordTest, KeyFramesAreTheSameOnTheBus) {
  ExpectSame([this](Outcome&) {
    engine.st.SlaveId = 0x00;
    engine.st.SlaveCommand = 0x55;
    for (uint8_t key : {0, 1, 16, 35}) EXPECT_TRUE(SendKey(engine, session.Usb(), key));
    // To an address nobody takes: sent all the same, unanswered on both.
    engine.st.SlaveId = 0x40;
    EXPECT_FALSE(SendKey(engine, session.Usb(), 7));
  });
}

TEST_F(Ch341RecordTest, TerminalTransactionsAreTheSameOnTheBus) {
  ExpectSame([this](Outcome& out) {
    bsim::poke(BSIM_REGION_DATA_FLASH, 0x0100, Pattern(200, 9));
    IspTerminal terminal(engine, link());
    const Bytes line = {0x1B, 0x57, 0x02, 0x00, 0x10, 0xAA, 0xBB, 0x00,  // write
                        0x1B, 'M',  0x1B, 0x57, 0x02, 0x00, 0x10, 0x11, 0x22,
                        0x00, 0x1B, 'O',  0x1B, 'R',  0x04, 0x01, 0x00,  // read 4
                        0x1B, 'R',  200,  0x01, 0x00,                    // read 200
                        0x1B, 0x57, 0x02, 0x00, 0x20, 0x5A};             // left open
    terminal.Run(
        line, [&out](std::span<const uint8_t> b) { out.reads.emplace_back(b.begin(), b.end()); });
    ASSERT_EQ(out.reads.size(), 2u);
  });
}

}  // namespace
}  // namespace burnix::isptest
