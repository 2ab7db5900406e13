// The debug terminal: the reveal, the send line's parsing, switching, clearing and the
// closed port (on a headless host), and sending, receiving and the firmware update
// against the writer-box emulator.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "WriterFixture.h"
#include "core/Runner.h"
#include "writer/DebugTerminal.h"
#include "writer/SerialLink.h"

namespace burnix::testing {
namespace {

// A word whose hash is the default access value 0x6B17.
constexpr const char* kAccessWord = "aaryyyyyyyyzuz";

// Types the text into the message log, '\r' standing for Enter; `busy` tells for each
// character whether a run is going on while it is typed ('b' busy, anything else idle).
std::vector<RevealStep> Type(Engine& engine, const std::string& text, const std::string& busy) {
  std::vector<RevealStep> steps;
  for (size_t i = 0; i < text.size(); ++i) {
    engine.run.SetBusy(i < busy.size() && busy[i] == 'b');
    steps.push_back(RevealKey(engine, static_cast<uint8_t>(text[i])));
  }
  engine.run.End();
  return steps;
}

class TerminalTest : public WriterEngineTest {};

TEST_F(TerminalTest, TheRevealTakesTheFirstEnterOnly) {
  const std::string word = kAccessWord;
  const struct {
    const char* name;
    std::string typed;
    std::string busy;
    uint16_t access;
    bool revealed;
  } cases[] = {
      {"access value reached", word + "\r", "", 0x6B17, true},
      {"not reached", "debug\r", "", 0x6B17, false},
      {"a stored access value", "debug\r", "", 0x2021, true},
      {"nothing typed", "\r", "", 0x0000, true},
      {"typed during a run", word + "\r", std::string(word.size(), 'b'), 0x6B17, false},
      {"a run's characters do not count", "zz" + word + "\r", "bb", 0x6B17, true},
      {"Enter during a run is not the first Enter", word + "\r" + "\r",
       std::string(word.size(), '.') + "b", 0x6B17, true},
      {"after the first Enter", "x\r" + word + "\r", "", 0x6B17, false},
      {"one character too many", word + "a\r", "", 0x6B17, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.log.ClearText();
    engine->KeyHash = 0;
    engine->KeyListening = true;
    engine->DebugRevealed = false;
    engine->st.DebugAccessValue = c.access;
    const std::vector<RevealStep> steps = Type(*engine, c.typed, c.busy);
    EXPECT_EQ(engine->DebugRevealed, c.revealed);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), RevealStep::Revealed), c.revealed ? 1 : 0);
    // Whatever the first Enter found, nothing typed later counts.
    EXPECT_FALSE(engine->KeyListening);
    EXPECT_EQ(RevealKey(*engine, '\r'), RevealStep::Ignored);
    EXPECT_EQ(host.log.Lines(), c.revealed ? DebugCommandSummary() : QStringList());
  }
}

TEST_F(TerminalTest, TheHashAddsSixteenTimesTheCharacterThenTakesItOut) {
  EXPECT_EQ(NextKeyHash(0, 'a'), ((16 * 0x61) ^ 0x61));
  EXPECT_EQ(NextKeyHash(0xFFF0, 0x01), 0x0001);  // modulo 65536, then the XOR
  uint16_t h = 0;
  for (char c : std::string(kAccessWord)) h = NextKeyHash(h, static_cast<uint8_t>(c));
  EXPECT_EQ(h, 0x6B17);
}

TEST_F(TerminalTest, TheSummaryHasTheWritersSevenCommands) {
  EXPECT_EQ(DebugCommandSummary(),
            (QStringList{"1B 4D 1B 4F 1B 44", "1B 45:Erase", "1B 53:check Socket",
                         "1B 56 lH lL hH hL:Verify", "1B 52 NO AH AL", "1B 57 NO AH AL DT DT ck",
                         "1B 48 GET HELP"}));
}

TEST_F(TerminalTest, SendLineParsing) {
  const struct {
    const char* name;
    QString line;
    bool hex;
    std::vector<uint8_t> bytes;
    size_t dropped;
  } cases[] = {
      {"pairs", "1B 4d 1b 4F", true, {0x1B, 0x4D, 0x1B, 0x4F}, 0},
      {"a lone digit at the end is dropped", "1b5", true, {0x1B}, 0},
      {"a blank drops the pending digit", "1 b", true, {}, 0},
      {"any separator", "1B-4D", true, {0x1B, 0x4D}, 0},
      {"the start text: j drops the 4", "4j 97", true, {0x97}, 0},
      {"pairs run on", "1B4D1", true, {0x1B, 0x4D}, 0},
      {"empty", "", true, {}, 0},
      {"text", "AB", false, {0x41, 0x42}, 0},
      {"text keeps blanks and digits", "4j 97", false, {0x34, 0x6A, 0x20, 0x39, 0x37}, 0},
      {"text: Latin-1 as it is, others as '?'",
       QStringLiteral("\u00e9\u20ac"),
       false,
       {0xE9, 0x3F},
       0},
      {"300 bytes fit", QString(600, u'a'), true, std::vector<uint8_t>(300, 0xAA), 0},
      {"hex beyond 300 is cut", QString(606, u'a') + u'1', true, std::vector<uint8_t>(300, 0xAA),
       3},
      {"text beyond 300 is cut", QString(310, u'x'), false, std::vector<uint8_t>(300, 'x'), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SendLineBytes parsed = ParseSendLine(c.line, c.hex);
    EXPECT_EQ(parsed.Bytes, c.bytes);
    EXPECT_EQ(parsed.Dropped, c.dropped);
  }
}

TEST_F(TerminalTest, SwitchingResetsTheHexBoxClearsTheLogAndRunsTheTimer) {
  engine->st.HexDisplay = false;
  engine->TerminalHex = true;  // what the user ticked before
  engine->sel.ChipSelect = 1;
  host.log.Write(QStringLiteral("old"), true);
  SwitchDebugTerminal(*engine, true);
  EXPECT_TRUE(engine->st.DebugTerminal);
  EXPECT_FALSE(engine->TerminalHex);
  EXPECT_EQ(engine->sel.ChipSelect, 0);
  EXPECT_TRUE(engine->clock.ReceiveTimerActive());
  EXPECT_EQ(host.log.Text(), "");

  engine->TerminalHex = true;
  SwitchDebugTerminal(*engine, false);
  EXPECT_FALSE(engine->st.DebugTerminal);
  EXPECT_FALSE(engine->TerminalHex);
  EXPECT_FALSE(engine->clock.ReceiveTimerActive());
}

TEST_F(TerminalTest, ClearEmptiesTheLogAndTurnsItBlueUnlessARunIsGoingOn) {
  host.log.Write(QStringLiteral("NG."), true);
  host.log.MarkFailed();
  engine->run.SetBusy(true);
  EXPECT_FALSE(ClearTerminal(*engine));
  EXPECT_TRUE(host.log.IsFailed());
  engine->run.End();
  EXPECT_TRUE(ClearTerminal(*engine));
  EXPECT_EQ(host.log.Text(), "");
  EXPECT_FALSE(host.log.IsFailed());
}

TEST_F(TerminalTest, ClosedPortSaysSoAfterTheFirstSendsClear) {
  host.log.Write(QStringLiteral("banner"), true);
  engine->TerminalHex = true;
  EXPECT_FALSE(TerminalSend(*engine, *link, *link, QStringLiteral("1B 53")));
  EXPECT_EQ(host.log.Lines(), QStringList{"Please open com port!!!"});
  // Only the first send clears the log; a cut line is said before the port.
  EXPECT_FALSE(TerminalSend(*engine, *link, *link, QString(602, u'0')));
  EXPECT_EQ(host.log.Lines(), (QStringList{"Please open com port!!!", SendLineCutText(1),
                                           "Please open com port!!!"}));
  EXPECT_EQ(SendLineCutText(1), "Send line cut to 300 bytes: 1 more not sent.");
}

TEST_F(TerminalTest, FirmwareUpdateWithTheClosedPortSendsNothing) {
  host.BoxAnswers.push_back(MsgAnswer::Ok);
  EXPECT_FALSE(FirmwareUpdate(*link));
  ASSERT_EQ(host.Boxes.size(), 1u);
}

// ---- Against the writer-box emulator ----

class TerminalBoxTest : public EmulatorFixture {
 protected:
  // Processes events until the log holds the text, at most 3 s.
  bool LogReaches(const QString& text) {
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
      if (host.log.Text() == text) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return host.log.Text() == text;
  }
};

TEST_F(TerminalBoxTest, SendGoesOutInOneWriteAndTheAnswerShowsAsItArrives) {
  StartEmulator();
  emulator->MarkLog();
  SwitchDebugTerminal(*engine, true);
  ASSERT_TRUE(engine->TerminalHex);
  host.log.Write(QStringLiteral("banner"), true);
  // The socket check: the box answers ESC 'r' 00.
  ASSERT_TRUE(TerminalSend(*engine, *link, *link, QStringLiteral("1b 53")));
  EXPECT_TRUE(LogReaches(QStringLiteral("1B 72 00 "))) << host.log.Text().toStdString();
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 0x53}));
  EXPECT_FALSE(RingAvailable(*link)) << "the terminal's bytes never reach the ring";
  EXPECT_GE(host.TerminalBytesShownCount, 1);

  // In text form the same answer shows as characters.
  host.log.ClearText();
  engine->TerminalHex = false;
  ASSERT_TRUE(TerminalSend(*engine, *link, *link, QString::fromLatin1("\x1bS", 2)));
  EXPECT_TRUE(LogReaches(QString::fromLatin1("\x1br\x00", 3)));
}

TEST_F(TerminalBoxTest, ARunRefusedForTheTerminalLeavesItReceiving) {
  StartEmulator();
  SwitchDebugTerminal(*engine, true);
  ASSERT_TRUE(RunCommand(*engine, OpErase, LogBefore::Keep));
  EXPECT_TRUE(host.log.Text().contains(QStringLiteral("Please DISABLE/UNCHECK the DEBUG mode!")));
  EXPECT_TRUE(engine->clock.ReceiveTimerActive());
  host.log.ClearText();
  ASSERT_TRUE(TerminalSend(*engine, *link, *link, QStringLiteral("1b 53")));
  EXPECT_TRUE(LogReaches(QStringLiteral("1B 72 00 "))) << host.log.Text().toStdString();
}

TEST_F(TerminalBoxTest, ListeningCollectsTheReply) {
  StartEmulator();
  ASSERT_TRUE(WriterDirectWrite(*link, Bytes{0x1B, 0x53}));
  EXPECT_EQ(ListenTerminal(*link, 500), (Bytes{0x1B, 0x72, 0x00}));
  EXPECT_EQ(ListenTerminal(*link, 50), Bytes{});
}

TEST_F(TerminalBoxTest, FirmwareUpdateAsksAndSendsEscPOnlyOnOk) {
  StartEmulator();
  emulator->MarkLog();
  host.BoxAnswers.push_back(MsgAnswer::Cancel);
  EXPECT_FALSE(FirmwareUpdate(*link));
  ASSERT_EQ(host.Boxes.size(), 1u);
  EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Warning);
  EXPECT_EQ(host.Boxes[0].Buttons, MsgButtons::OkCancel);
  EXPECT_EQ(host.Boxes[0].Text,
            "It will make the single writer enter to ISP idle mode,\r\n"
            "then you need to use the isp tool to write the new\r\n"
            "version firmware to update it.");
  EXPECT_EQ(emulator->Log(), Bytes{});

  host.BoxAnswers.push_back(MsgAnswer::Ok);
  EXPECT_TRUE(FirmwareUpdate(*link));
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 0x50}));
  EXPECT_EQ(host.log.Text(), "") << "no text is written";
  // The box is idle now: a socket check gets no answer.
  ASSERT_TRUE(WriterDirectWrite(*link, Bytes{0x1B, 0x53}));
  EXPECT_EQ(ListenTerminal(*link, 300), Bytes{});
}

}  // namespace
}  // namespace burnix::testing
