// The operation runner against recording operations and a scripted host.
#include <string>
#include <vector>

#include "core/Runner.h"
#include "core/testing/EngineFixture.h"
#include "core/testing/RecordingOps.h"

namespace burnix {
namespace {

using testing::EngineFixture;
using testing::RecordingOps;
using Calls = std::vector<std::string>;

// Stands between the result line of a failed check and the advice that follows it.
const QString kSep = QStringLiteral("----------------------------------");
const QString kStatusOk = QStringLiteral("Checking status .............. OK.");

// Runs the real runner on the fixture's engine while RecordingOps stands in for the hardware. Each
// call the runner makes leaves a string in ops.Calls, such as "Isp:4" for code 4 in Isp mode or
// "Writer:4" in single-writer mode, and the tests compare those strings and the log with what they
// expect. Operations() gives the dispatched operations without the checks and clock calls around
// them.
class RunnerTest : public EngineFixture {
 protected:
  // With the clock standing still a run takes exactly 0 ms, so tests can expect the full line
  // ending in 0.000.
  RunnerTest() {
    ops.Install(engine);
    clock.Step = 0;  // time moves only when a test moves it
  }

  // Single-writer mode with the serial port open.
  void UseWriterMode() {
    // A test that calls this gets a moving clock, so the consumed time is no longer exactly zero.
    // With Step left at 0 the drain would wait for a time that never comes.
    engine.st.LinkMode = LinkMode::SingleWriter;
    ops.PortOpen = true;
    clock.Step = 1;  // the 50 ms drain reads the clock until it has moved on
  }

  // Isp mode for a type, its features and Functions list as the chip-type step builds them.
  void UseType(int32_t type) {
    engine.st.McuType = type;
    engine.st.McuFeatures = McuFeaturesOf(type);
    // The order of this table is the order of positions in the Functions list, and it is not the
    // order of the codes. Rv310 has encryption but no chip erase and gets 1, 2, 4, 5, 3; Lz740 has
    // it the other way round and gets 1, 2, 4, 5, 9.
    static const struct {
      uint16_t Bit;
      uint8_t Code;
    } kEntries[] = {{FeatAuto, OpAuto},     {FeatErase, OpErase},     {FeatProgram, OpProgram},
                    {FeatVerify, OpVerify}, {FeatEncrypt, OpEncrypt}, {FeatChipErase, OpChipErase}};
    // Only the count is reset. Codes of an earlier type stay in the array behind the new end:
    // after Lz740 with five entries, Eeprom fills four and position 4 still holds 9, so readers
    // have to respect FunctionCount.
    engine.st.FunctionCount = 0;
    for (const auto& entry : kEntries) {
      if (engine.st.McuFeatures & entry.Bit) {
        engine.st.FunctionCodes[static_cast<size_t>(engine.st.FunctionCount++)] = entry.Code;
      }
    }
    // The EEPROM type offers the USR area and no PRG area, so the ticks move over. A later call
    // for another type does not move them back; with merging off the status check still passes,
    // since one ticked area is enough.
    if (type == McuTypeCode::Eeprom) {
      engine.st.PrgEnabled = false;
      engine.st.UsrEnabled = true;
    }
  }

  // The last line of the log, which is the consumed-time line once a run has reached its
  // operation. An empty log gives an empty string, because last() needs a list that has an
  // element.
  QString TimeLine() const {
    const QStringList lines = LogLines();
    return lines.isEmpty() ? QString() : lines.last();
  }

  RecordingOps ops;
};

// ---- Status check ----

TEST_F(RunnerTest, NoAreaTickedEndsEveryCodeAfterTheStatusLineInBothModes) {
  for (LinkMode mode : {LinkMode::Isp, LinkMode::SingleWriter}) {
    // Code 10 has no operation, yet it fails like the others: the status check comes before the
    // code is looked at.
    for (int code = 0; code <= 10; ++code) {
      SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " code " << code);
      host.log.Reset();
      ops.Calls.clear();
      engine.st.LinkMode = mode;
      engine.st.PrgEnabled = engine.st.OsdEnabled = engine.st.UsrEnabled = false;
      EXPECT_EQ(RunOperation(engine, static_cast<uint8_t>(code)), -1);
      EXPECT_EQ(LogLines(), (QStringList{"Checking status .............. NG.", kSep,
                                         "Flash type <PRG,OSD,USR> not checked!",
                                         "Please click one or more!"}));
      EXPECT_TRUE(host.log.IsFailed());
      // No call at all means the status check also comes before the adapter check in Isp mode and
      // before the ring reset in single-writer mode.
      EXPECT_TRUE(ops.Calls.empty());
      EXPECT_FALSE(engine.run.Busy());
      EXPECT_FALSE(host.log.ProgressShown());
    }
  }
}

// With merging on, PRG and OSD must both be ticked and a ticked USR does not make up for a missing
// one. The Eeprom type is exempt and passes with USR alone. With merging off, a single ticked area
// is enough.
TEST_F(RunnerTest, MergeSettingNeedsPrgAndOsdExceptOnTheEeprom) {
  struct Case {
    int32_t Type;
    bool Merge, Prg, Osd, Usr;
    bool Passes;
  };
  const Case cases[] = {
      {McuTypeCode::Rv310, true, true, true, false, true},
      {McuTypeCode::Rv310, true, true, false, false, false},
      {McuTypeCode::Rv310, true, false, true, true, false},
      {McuTypeCode::Lz740, true, false, false, true, false},
      {McuTypeCode::Eeprom, true, false, false, true, true},
      {McuTypeCode::Rv310, false, true, false, false, true},
      {McuTypeCode::Lz520_2, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.Type << " merge " << c.Merge << " areas "
                                      << c.Prg << c.Osd << c.Usr);
    host.log.Reset();
    engine.st.McuType = c.Type;
    engine.st.MergePrgOsd = c.Merge;
    engine.st.PrgEnabled = c.Prg;
    engine.st.OsdEnabled = c.Osd;
    engine.st.UsrEnabled = c.Usr;
    // Raised before each case so that a passing check can be seen to drop it.
    engine.InfoBlockSelected = true;
    EXPECT_EQ(CheckStatus(engine), c.Passes);
    if (c.Passes) {
      EXPECT_EQ(LogLines(), QStringList{kStatusOk});
      EXPECT_FALSE(host.log.IsFailed());
      EXPECT_FALSE(engine.InfoBlockSelected);
    } else {
      EXPECT_EQ(LogLines(), (QStringList{"Checking status .............. NG.", kSep,
                                         "Config: Merge PRG and OSD into 64KB.",
                                         "Please check user setting."}));
      EXPECT_TRUE(host.log.IsFailed());
    }
  }
}

TEST_F(RunnerTest, PassingStatusCheckTurnsAFailedLogBlueAndResetsTheProgress) {
  // Both values are moved away from their starting state first, so the check itself has to bring
  // back the colour and the zero.
  host.log.MarkFailed();
  host.log.SetProgress(70);
  ASSERT_TRUE(CheckStatus(engine));
  EXPECT_FALSE(host.log.IsFailed());
  EXPECT_EQ(host.log.Progress(), 0);
}

// ---- Isp checks ----

TEST_F(RunnerTest, IspCheckFailuresWriteTheirLinesAndDispatchNothing) {
  struct Case {
    const char* Name;
    int32_t Type;
    uint8_t Adapter;
    bool Eeprom, IspMode;
    QStringList Lines;
    Calls Expected;
    // Rows that leave this out get the Lpt path; only the row for the USB path names it.
    IspPath Path = IspPath::Lpt;
  };
  // The checks run in a fixed order and the first failure ends the run: CheckAdapter, then
  // DetectEeprom for the Eeprom type or DetectIspMode for the others. An adapter answer of 0
  // passes, while 1 fails just as 0xFF does. Expected therefore also shows that nothing after the
  // failed check was called, not even the clock setting.
  const Case cases[] = {
      {"adapter",
       McuTypeCode::Rv310,
       0xFF,
       true,
       true,
       {kStatusOk, "Checking hardware ............ NG!", kSep,
        "Please check parallel/usb port cable,", "hardware power or port attribute !"},
       {"CheckAdapter"}},
      {"adapter answers 1",
       McuTypeCode::Lz740,
       1,
       true,
       true,
       {kStatusOk, "Checking hardware ............ NG!", kSep,
        "Please check parallel/usb port cable,", "hardware power or port attribute !"},
       {"CheckAdapter"}},
      {"eeprom",
       McuTypeCode::Eeprom,
       0,
       false,
       true,
       {kStatusOk, "Checking hardware ............ OK.", "Detecting EEPROM  ............ NG!", kSep,
        "Please check EEPROM is on socket ,", "or set its ID, the default = 0xA0."},
       {"CheckAdapter", "DetectEeprom"}},
      {"eeprom on the usb path: the same lines",
       McuTypeCode::Eeprom,
       0,
       false,
       true,
       {kStatusOk, "Checking hardware ............ OK.", "Detecting EEPROM  ............ NG!", kSep,
        "Please check EEPROM is on socket ,", "or set its ID, the default = 0xA0."},
       {"CheckAdapter", "DetectEeprom"},
       IspPath::Usb},
      {"isp mode",
       McuTypeCode::Lz520_2,
       0,
       true,
       false,
       {kStatusOk, "Checking hardware ............ OK.", "Detecting ISP Mode ........... NG!", kSep,
        "Please make sure ISP mode ENABLED,", "and ISP ID is setting correct, or",
        "make clock speed down to try again."},
       {"CheckAdapter", "DetectIspMode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host.log.Reset();
    ops.Calls.clear();
    UseType(c.Type);
    engine.st.IspPath = c.Path;
    ops.AdapterResult = c.Adapter;
    ops.EepromFound = c.Eeprom;
    ops.IspModeFound = c.IspMode;
    // RunOperation answers -1 when a check stops it or a run is already going, and 0 once it has
    // got as far as the dispatch.
    EXPECT_EQ(RunOperation(engine, OpProgram), -1);
    EXPECT_EQ(LogLines(), c.Lines);
    EXPECT_EQ(ops.Calls, c.Expected);
    EXPECT_TRUE(host.log.IsFailed());
    EXPECT_FALSE(engine.run.Busy());
    EXPECT_FALSE(host.log.ProgressShown());
  }
}

TEST_F(RunnerTest, IspChecksPassThenClockAndOperationRun) {
  engine.st.ClockSetting = 222;
  EXPECT_EQ(RunOperation(engine, OpProgram), 0);
  // The clock is set after the target has been detected and before the operation, and the delay
  // handed over is the 222 from ClockSetting.
  EXPECT_EQ(ops.Calls, (Calls{"CheckAdapter", "DetectIspMode", "SetClockDelay:222",
                              "SetTargetClock", "Isp:4"}));
  const QStringList lines = LogLines();
  // Stops the test here if lines are missing, because the next lines index the list.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], kStatusOk);
  EXPECT_EQ(lines[1], "Checking hardware ............ OK.");
  EXPECT_EQ(lines[2], "Detecting ISP Mode ........... OK.");
  EXPECT_EQ(lines[3], "Consumed time Second(s):0.000");
  EXPECT_FALSE(host.log.IsFailed());
}

// What the libraries said about the link follows the failed check's own lines, once; the
// adapter library's notes go once the adapter has answered its check.
TEST_F(RunnerTest, TheLinkNotesFollowTheLinesOfTheCheckThatFailed) {
  // The line break inside the note makes two log lines of it, as the expected lists below show.
  const QString portNote = QStringLiteral("Library libEasyUSB.so not found!\r\nSearched: /a.");
  const QString adapterNote = QStringLiteral("libEasyUSB: cannot open /dev/i2c-9.");
  struct Case {
    const char* Name;
    uint8_t Adapter;
    QStringList Lines;
  };
  const Case cases[] = {
      {"the adapter check fails: both notes",
       0xFF,
       {kStatusOk, "Checking hardware ............ NG!", kSep,
        "Please check parallel/usb port cable,", "hardware power or port attribute !",
        "Library libEasyUSB.so not found!", "Searched: /a.",
        "libEasyUSB: cannot open /dev/i2c-9."}},
      {"the adapter answers, the target does not: the port library's note only",
       0,
       {kStatusOk, "Checking hardware ............ OK.", "Detecting ISP Mode ........... NG!", kSep,
        "Please make sure ISP mode ENABLED,", "and ISP ID is setting correct, or",
        "make clock speed down to try again.", "Library libEasyUSB.so not found!",
        "Searched: /a."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host.log.Reset();
    // Notes outlive a run, so those of the previous case have to go before this case adds its own.
    engine.linkNotes.Clear();
    engine.linkNotes.Add(NoteSource::PortLibrary, portNote);
    engine.linkNotes.Add(NoteSource::Adapter, adapterNote);
    engine.linkNotes.Add(NoteSource::PortLibrary, portNote);  // said again: kept once
    ops.AdapterResult = c.Adapter;
    ops.IspModeFound = false;
    EXPECT_EQ(RunOperation(engine, OpProgram), -1);
    EXPECT_EQ(LogLines(), c.Lines);
  }
  // A second failing run writes the notes that still hold again: the log was emptied.
  host.log.Reset();
  ops.AdapterResult = 0xFF;
  EXPECT_EQ(RunOperation(engine, OpProgram), -1);
  // No note was added since the second case. There the adapter answered, which dropped its note,
  // so only the port library's note is left although the adapter fails now. The first five lines
  // are the failed check's own: status, hardware, separator and two lines of advice.
  EXPECT_EQ(LogLines().mid(5), (QStringList{"Library libEasyUSB.so not found!", "Searched: /a."}));
}

TEST_F(RunnerTest, DetectFlagUpSkipsHardwareAndDetectButStillSetsTheClock) {
  // A false IspDetect leaves out both the adapter check and the detection, as the call list and
  // the log show. The other Isp tests use it to get to the dispatch directly.
  engine.st.IspDetect = false;
  UseType(McuTypeCode::Eeprom);
  EXPECT_EQ(RunOperation(engine, OpVerify), 0);
  EXPECT_EQ(ops.Calls, (Calls{"SetClockDelay:150", "SetTargetClock", "Isp:5"}));
  EXPECT_EQ(LogLines(), (QStringList{kStatusOk, "Consumed time Second(s):0.000"}));
}

// ---- Single-writer checks ----

TEST_F(RunnerTest, WriterCheckFailuresWriteTheirLinesAndDispatchNothing) {
  const QString portOk = QStringLiteral("Checking port  ............... OK.");
  struct Case {
    const char* Name;
    bool PortOpen;
    bool Debug;
    int Socket;
    QStringList Lines;
    // Whether the run got as far as asking the socket; a closed port or a debug terminal ends it
    // earlier.
    bool SocketAsked;
  };
  // The checks run in the order port, debug terminal, socket. Socket answers 1 and 2 have advice
  // of their own; another failure such as 7 ends after the separator with no advice.
  const Case cases[] = {
      {"port closed",
       false,
       false,
       0,
       {kStatusOk, "Checking port  ............... NG!", kSep, "Please open serial port at first!"},
       false},
      {"debug terminal on",
       true,
       true,
       0,
       {kStatusOk, "Checking port  ............... NG.", kSep,
        "Please DISABLE/UNCHECK the DEBUG mode!"},
       false},
      {"mcu not found",
       true,
       false,
       1,
       {kStatusOk, portOk, kSep, "MCU not found, please do as below", "1. Check the mcu socket.",
        "2. Press the RESET button.", "3. or Power again."},
       true},
      {"no reply",
       true,
       false,
       2,
       {kStatusOk, portOk, kSep, "No reply, please check serial cable!"},
       true},
      {"other failure", true, false, 7, {kStatusOk, portOk, kSep}, true},
  };
  UseWriterMode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host.log.Reset();
    ops.Calls.clear();
    ops.PortOpen = c.PortOpen;
    engine.st.DebugTerminal = c.Debug;
    ops.SocketResult = c.Socket;
    EXPECT_EQ(RunOperation(engine, OpAuto), -1);
    EXPECT_EQ(LogLines(), c.Lines);
    EXPECT_TRUE(host.log.IsFailed());
    // The ring is reset even when the port turns out to be closed, so this call comes before the
    // port check.
    Calls expected{"RingReset"};
    if (c.SocketAsked) expected.push_back("CheckSocket:1");
    EXPECT_EQ(ops.Calls, expected);
    EXPECT_FALSE(engine.run.Busy());
    // The receive timer stops for the run; a terminal that is on keeps receiving.
    EXPECT_EQ(engine.clock.ReceiveTimerActive(), c.Debug);
  }
}

TEST_F(RunnerTest, WriterChecksDrainForMoreThanFiftyMillisecondsThenStopTheTimer) {
  UseWriterMode();
  // A step of 7 does not divide 50, so the drain has to overshoot: eight steps make 56, the first
  // value above 50.
  clock.Step = 7;
  uint32_t firstRead = 0;
  bool timerRan = false;
  ops.DuringOperation = nullptr;
  // Replaces the recording hook, so it has to add its own entry to ops.Calls. It samples the clock
  // and the timer at the moment the drain has ended, when the timer is expected to be still
  // running; after the run it must be stopped.
  engine.Ops.RingReset = [&](Engine& e) {
    ops.Calls.push_back("RingReset");
    timerRan = e.clock.ReceiveTimerActive();
    firstRead = clock.Now;
  };
  const uint32_t start = clock.Now;
  EXPECT_EQ(RunOperation(engine, OpErase), 0);
  EXPECT_TRUE(timerRan);
  // The drain took the clock from its start past 50 ms, in steps of 7.
  EXPECT_GT(firstRead - start, 50u);
  // The upper limit is 64 ms: 50 plus two steps, which leaves room for one more clock reading
  // around the loop.
  EXPECT_LE(firstRead - start, 50u + 2 * 7u);
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
  EXPECT_EQ(ops.Operations(), (Calls{"Writer:2"}));
}

// ---- Dispatch ----

TEST_F(RunnerTest, IspDispatchRunsTheOperationOfEachCode) {
  engine.st.IspDetect = false;
  // Codes 10 to 12 have no operation, yet the run counts as done: it returns 0 and writes the time
  // line.
  for (int code = 1; code <= 12; ++code) {
    SCOPED_TRACE(code);
    ops.Calls.clear();
    EXPECT_EQ(RunOperation(engine, static_cast<uint8_t>(code)), 0);
    const Calls expected = code <= 9 ? Calls{"Isp:" + std::to_string(code)} : Calls{};
    EXPECT_EQ(ops.Operations(), expected);
    EXPECT_TRUE(TimeLine().startsWith("Consumed time Second(s):"));
  }
}

TEST_F(RunnerTest, IspSelectedGoesThroughFunctionCodesAtTheChosenPosition) {
  engine.st.IspDetect = false;
  struct Case {
    int32_t Type;
    int Chosen;
    Calls Expected;
  };
  // OpSelected takes the position chosen in the host and runs the code found there. Position 4
  // gives 3 for Rv310 but 9 for Lz740, because their lists differ in the last entry. A position of
  // -1 or one at the end of the list, such as 5 for Rv310 or 4 for Eeprom, runs nothing and still
  // returns 0.
  const Case cases[] = {
      {McuTypeCode::Rv310, 0, {"Isp:1"}}, {McuTypeCode::Rv310, 1, {"Isp:2"}},
      {McuTypeCode::Rv310, 2, {"Isp:4"}}, {McuTypeCode::Rv310, 3, {"Isp:5"}},
      {McuTypeCode::Rv310, 4, {"Isp:3"}}, {McuTypeCode::Rv310, 5, {}},
      {McuTypeCode::Lz740, 4, {"Isp:9"}}, {McuTypeCode::Eeprom, 3, {"Isp:5"}},
      {McuTypeCode::Eeprom, 4, {}},       {McuTypeCode::Rv310, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.Type << " position " << c.Chosen);
    ops.Calls.clear();
    UseType(c.Type);
    host.FunctionChoice = c.Chosen;
    EXPECT_EQ(RunOperation(engine, OpSelected), 0);
    EXPECT_EQ(ops.Operations(), c.Expected);
  }
}

TEST_F(RunnerTest, IspSelectedRunsOnlyTheListedOperations) {
  // A Functions entry holding a code outside 1, 2, 3, 4, 5 and 9 runs nothing.
  engine.st.IspDetect = false;
  engine.st.FunctionCount = 3;
  // Download and blank check, codes 6 and 8, do run in Isp mode when they are sent directly.
  // Reached through the Functions list they are ignored, so the selected path has a narrower set
  // of codes than the direct one.
  engine.st.FunctionCodes = {OpDownload, OpWakeUp, OpBlankCheck, 0, 0, 0};
  for (int position = 0; position < 3; ++position) {
    ops.Calls.clear();
    host.FunctionChoice = position;
    EXPECT_EQ(RunOperation(engine, OpSelected), 0);
    EXPECT_TRUE(ops.Operations().empty()) << position;
  }
}

TEST_F(RunnerTest, WriterDispatchTable) {
  UseWriterMode();
  struct Case {
    uint8_t Code;
    int Chosen;
    Calls Expected;
  };
  // Positions 0 to 4 lead to auto, erase, program, verify and encrypt, in that order. Wake-up and
  // chip erase have no operation in this mode: they run nothing but still return 0 and write the
  // time line.
  const Case cases[] = {
      {OpSelected, 0, {"Writer:1"}},
      {OpSelected, 1, {"Writer:2"}},
      {OpSelected, 2, {"Writer:4"}},
      {OpSelected, 3, {"Writer:5"}},
      {OpSelected, 4, {"Writer:3"}},
      {OpSelected, 5, {}},
      {OpAuto, 0, {"Writer:1"}},
      {OpErase, 0, {"Writer:2"}},
      {OpEncrypt, 0, {"Writer:3"}},
      {OpProgram, 0, {"Writer:4"}},
      {OpVerify, 0, {"Writer:5"}},
      {OpDownload, 0, {"Writer:6"}},
      {OpWakeUp, 0, {}},
      {OpBlankCheck, 0, {"Writer:8"}},
      {OpChipErase, 0, {}},
      {10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << int(c.Code) << " position " << c.Chosen);
    ops.Calls.clear();
    host.log.Reset();
    host.FunctionChoice = c.Chosen;
    EXPECT_EQ(RunOperation(engine, c.Code), 0);
    EXPECT_EQ(ops.Operations(), c.Expected);
    EXPECT_EQ(ops.Count("RestartTarget"), 0);
    // Only the seconds are compared, since the clock moves by 1 ms per step in this mode and the
    // milliseconds depend on how often it is read.
    EXPECT_TRUE(TimeLine().startsWith("Consumed time Second(s):0."));
  }
}

// ---- The operation proper ----

TEST_F(RunnerTest, OperationRunsBusyWithProgressShownAtZeroAndAreaEndCleared) {
  engine.st.IspDetect = false;
  engine.st.AreaEndAddress = 0x1234;
  // The starting values are the opposite of what is expected, so the test also fails if the
  // operation never runs.
  bool busy = false, shown = false;
  int progress = -1;
  uint16_t areaEnd = 0xFFFF;
  // Busy and the progress display are down again when RunOperation returns, so they have to be
  // sampled from inside the operation.
  ops.DuringOperation = [&](Engine& e, const std::string&) {
    busy = e.run.Busy();
    shown = host.log.ProgressShown();
    progress = host.log.Progress();
    areaEnd = e.st.AreaEndAddress;
    host.log.SetProgress(100);
  };
  host.log.SetProgress(55);
  EXPECT_EQ(RunOperation(engine, OpAuto), 0);
  EXPECT_TRUE(busy);
  EXPECT_TRUE(shown);
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(areaEnd, 0);
  EXPECT_FALSE(engine.run.Busy());
  EXPECT_FALSE(host.log.ProgressShown());
  EXPECT_GE(host.log.RepaintCount, 1);
}

TEST_F(RunnerTest, ConsumedTimeLineShowsSecondsAndThreeDigitMilliseconds) {
  engine.st.IspDetect = false;
  struct Case {
    uint32_t Start;
    uint32_t Elapsed;
    const char* Line;
  };
  // The last row starts 0x100 ticks before the 32-bit counter wraps. Adding 0x200 leaves it at
  // 0x100, and the unsigned difference is still 0x200, or 512 ms.
  const Case cases[] = {
      {1000, 1005, "Consumed time Second(s):1.005"},
      {1000, 0, "Consumed time Second(s):0.000"},
      {1000, 999, "Consumed time Second(s):0.999"},
      {1000, 61050, "Consumed time Second(s):61.050"},
      {0xFFFFFF00u, 0x200, "Consumed time Second(s):0.512"},  // the counter wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    host.log.Reset();
    clock.Now = c.Start;
    // Time moves only inside the operation, so the line has to equal Elapsed exactly: 1005 gives 1
    // second and a remainder of 5, padded to 005.
    ops.DuringOperation = [&](Engine&, const std::string&) { clock.Now += c.Elapsed; };
    EXPECT_EQ(RunOperation(engine, OpErase), 0);
    EXPECT_EQ(TimeLine(), QString::fromLatin1(c.Line));
  }
}

TEST_F(RunnerTest, OperationFailureStillEndsWithTheTimeLine) {
  engine.st.IspDetect = false;
  ops.DuringOperation = [&](Engine& e, const std::string&) {
    // The false keeps the line open and the next call completes it, so both pieces end up as one
    // log line.
    e.log.Write("Programming prg .............. ", false);
    e.log.Write("NG.", true);
    e.log.MarkFailed();
  };
  // The result is 0 although the operation failed: the return value tells that the run got through
  // its checks, and the failure shows only in the log.
  EXPECT_EQ(RunOperation(engine, OpProgram), 0);
  EXPECT_EQ(LogLines(), (QStringList{kStatusOk, "Programming prg .............. NG.",
                                     "Consumed time Second(s):0.000"}));
  EXPECT_TRUE(host.log.IsFailed());
}

TEST_F(RunnerTest, WakeUpFollowsOnlyAnIspAutoWithAPassedVerifyOnATypeThatWakes) {
  engine.st.IspDetect = false;
  struct Case {
    const char* Name;
    int32_t Type;
    uint8_t Code;
    int Chosen;
    bool VerifyFailedBefore;
    bool VerifyFailsDuring;
    bool Restarts;
  };
  // The target is restarted when four things hold: Isp mode, auto as the operation that ran, a
  // type with the wake-up feature, and no failed verify on record. Auto chosen through the
  // Functions list counts as well. Eeprom lacks the feature, and a plain wake-up command does not
  // bring a second restart.
  const Case cases[] = {
      {"lz740 auto", McuTypeCode::Lz740, OpAuto, 0, false, false, true},
      {"rv310 auto", McuTypeCode::Rv310, OpAuto, 0, false, false, true},
      {"selected auto", McuTypeCode::Lz520_2, OpSelected, 0, false, false, true},
      {"selected erase", McuTypeCode::Lz740, OpSelected, 1, false, false, false},
      {"eeprom auto", McuTypeCode::Eeprom, OpAuto, 0, false, false, false},
      {"verify failed in the run", McuTypeCode::Lz740, OpAuto, 0, false, true, false},
      {"verify failed in an earlier run", McuTypeCode::Lz740, OpAuto, 0, true, false, false},
      {"program", McuTypeCode::Lz740, OpProgram, 0, false, false, false},
      {"wake up", McuTypeCode::Rv310, OpWakeUp, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ops.Calls.clear();
    UseType(c.Type);
    host.FunctionChoice = c.Chosen;
    // Set for each case because the flag outlives a run. With these recording operations nobody
    // clears it, so a failure from before the run still holds back the restart.
    engine.run.SetLastVerifyFailed(c.VerifyFailedBefore);
    ops.DuringOperation = [&](Engine& e, const std::string&) {
      if (c.VerifyFailsDuring) e.run.SetLastVerifyFailed(true);
    };
    EXPECT_EQ(RunOperation(engine, c.Code), 0);
    EXPECT_EQ(ops.Count("RestartTarget"), c.Restarts ? 1 : 0);
    if (c.Restarts) {
      // The list has to hold at least the operation and the restart, or the order checked next
      // would mean nothing.
      ASSERT_GE(ops.Calls.size(), 2u);
      EXPECT_EQ(ops.Calls.back(), "RestartTarget");  // after the operation
    }
  }
}

TEST_F(RunnerTest, WriterModeNeverWakesTheTarget) {
  UseWriterMode();
  // The same auto command that is followed by a restart in Isp mode; here the link mode holds it
  // back.
  EXPECT_EQ(RunOperation(engine, OpAuto), 0);
  EXPECT_EQ(ops.Count("RestartTarget"), 0);
}

// ---- Busy, commands and exit ----

TEST_F(RunnerTest, CommandArrivingDuringTheChecksDoesNotStartASecondRun) {
  for (LinkMode mode : {LinkMode::Isp, LinkMode::SingleWriter}) {
    SCOPED_TRACE(int(mode));
    ops.Calls.clear();
    host.log.Reset();
    if (mode == LinkMode::SingleWriter) UseWriterMode();
    int refused = 0, attempts = 0;
    // The host calls this while the runner lets events through, which is how a click can arrive in
    // the middle of a run. Both ways in are tried each time: RunCommand has to answer false and
    // RunOperation -1, hence two refusals per attempt.
    host.OnProcessEvents = [&] {
      ++attempts;
      if (!RunCommand(engine, OpErase, LogBefore::Reset)) ++refused;
      if (RunOperation(engine, OpVerify) == -1) ++refused;
    };
    // The refused commands ask for a log reset. An unchanged count shows that they are turned away
    // before they touch the log of the running operation.
    const int resets = host.log.ResetCount;
    EXPECT_TRUE(RunCommand(engine, OpProgram, LogBefore::Keep));
    // The handler refers to counters local to this pass of the loop, so it must be gone before
    // they are.
    host.OnProcessEvents = nullptr;
    // Without this the test would pass even if no event had ever been let through.
    EXPECT_GT(attempts, 0);
    EXPECT_EQ(refused, 2 * attempts);
    const std::string program = mode == LinkMode::Isp ? "Isp:4" : "Writer:4";
    EXPECT_EQ(ops.Operations(), Calls{program});
    EXPECT_EQ(host.log.ResetCount, resets);
    EXPECT_FALSE(engine.run.Busy());
  }
}

TEST_F(RunnerTest, CommandAfterAFailedCheckRunsAgain) {
  engine.st.IspDetect = true;
  ops.AdapterResult = 0xFF;
  // True means that the command was taken up, not that it succeeded: the adapter check fails here
  // and no operation runs.
  EXPECT_TRUE(RunCommand(engine, OpProgram, LogBefore::Reset));
  ops.AdapterResult = 0;
  // Accepted only if the failed run gave Busy back; the single "Isp:4" below comes from this
  // second command.
  EXPECT_TRUE(RunCommand(engine, OpProgram, LogBefore::Reset));
  EXPECT_EQ(ops.Operations(), Calls{"Isp:4"});
}

TEST_F(RunnerTest, LogBeforeTheRunFollowsTheCommand) {
  engine.st.IspDetect = false;
  engine.st.PrgEnabled = false;
  RunCommand(engine, OpProgram, LogBefore::Reset);
  ASSERT_TRUE(host.log.IsFailed());
  // Taken as a measure for the next step: with Keep, an identical failure has to double it.
  const int linesAfterFailure = static_cast<int>(LogLines().size());

  // Tools menu: appended to the red log, which stays red while the check fails...
  RunCommand(engine, OpProgram, LogBefore::Keep);
  EXPECT_EQ(LogLines().size(), 2 * linesAfterFailure);
  EXPECT_TRUE(host.log.IsFailed());
  // ...and turns blue when it passes.
  engine.st.PrgEnabled = true;
  bool redWhileChecking = false;
  host.OnProcessEvents = [&] {
    // Matches the moment when the status line has been started but has no result yet, which is the
    // last chance to see the old colour.
    if (host.log.OpenLine() == "Checking status .............. ") {
      redWhileChecking = host.log.IsFailed();
    }
  };
  RunCommand(engine, OpProgram, LogBefore::Keep);
  host.OnProcessEvents = nullptr;
  EXPECT_TRUE(redWhileChecking);
  EXPECT_FALSE(host.log.IsFailed());
  // The first line is still that of the failed run, so the passing run was appended to it.
  EXPECT_EQ(LogLines()[0], "Checking status .............. NG.");

  // A tool button starts with an empty blue log.
  host.log.MarkFailed();
  RunCommand(engine, OpProgram, LogBefore::Reset);
  EXPECT_EQ(LogLines().first(), kStatusOk);
  EXPECT_FALSE(host.log.IsFailed());

  // Download empties the text but keeps the colour until the check passes.
  host.log.MarkFailed();
  bool redAfterClear = false;
  host.OnProcessEvents = [&] {
    // A log of one line that is still open shows that the old text has gone before the check has
    // given its result.
    if (LogLines().size() == 1 && host.log.OpenLine().startsWith("Checking status")) {
      redAfterClear = host.log.IsFailed();
    }
  };
  RunCommand(engine, OpDownload, LogBefore::ClearText);
  host.OnProcessEvents = nullptr;
  EXPECT_TRUE(redAfterClear);
  EXPECT_EQ(LogLines().first(), kStatusOk);
  EXPECT_EQ(ops.Operations().back(), "Isp:6");
}

TEST_F(RunnerTest, ExitDuringARunStopsAfterTheTimeLineAndClosesOnce) {
  engine.st.IspDetect = false;
  // Kept to compare with the address after the exit: the buffer must be neither freed nor
  // replaced.
  const uint8_t* image = engine.image.Data();
  ops.DuringOperation = [&](Engine& e, const std::string&) {
    // With a run under way ExitCommand only records the request; closing the window is left to the
    // end of the run.
    ExitCommand(e);
    EXPECT_TRUE(e.run.ExitRequested());
    EXPECT_EQ(host.CloseMainWindowCount, 0);  // not while the operation runs
    EXPECT_FALSE(e.run.Exited());
  };
  // Still 0, since the operation is allowed to finish and write its time line before the program
  // closes.
  EXPECT_EQ(RunOperation(engine, OpProgram), 0);
  EXPECT_TRUE(TimeLine().startsWith("Consumed time Second(s):"));
  EXPECT_EQ(host.CloseMainWindowCount, 1);
  EXPECT_EQ(ops.Count("CloseSerialPort"), 1);
  EXPECT_TRUE(engine.run.Exited());
  EXPECT_FALSE(engine.run.Busy());
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
  // The image stays valid for anything still unwinding.
  EXPECT_EQ(engine.image.Data(), image);
  EXPECT_TRUE(engine.image.HasBuffer());

  // Nothing starts after the exit, and a second exit does nothing.
  EXPECT_FALSE(RunCommand(engine, OpProgram, LogBefore::Reset));
  EXPECT_EQ(RunOperation(engine, OpProgram), -1);
  // Both ways to exit are tried again, and the counts below have to stay at one window close and
  // one port close.
  ExitCommand(engine);
  ExitProgram(engine);
  EXPECT_EQ(host.CloseMainWindowCount, 1);
  EXPECT_EQ(ops.Count("CloseSerialPort"), 1);
}

TEST_F(RunnerTest, ExitDuringTheChecksIsCarriedOutWhenTheRunEnds) {
  // A check that fails: the exit follows the failure.
  ops.AdapterResult = 0xFF;
  host.OnProcessEvents = [&] {
    // Events come through several times in a run; the condition makes sure the request is made
    // just once.
    if (!engine.run.ExitRequested()) ExitCommand(engine);
  };
  // The failed check ends the run without any operation, and the pending exit is carried out on
  // this path too.
  EXPECT_EQ(RunOperation(engine, OpProgram), -1);
  host.OnProcessEvents = nullptr;
  EXPECT_EQ(host.CloseMainWindowCount, 1);
  EXPECT_TRUE(engine.run.Exited());
  EXPECT_TRUE(ops.Operations().empty());
}

TEST_F(RunnerTest, ExitWhileIdleEndsAtOnce) {
  // Started here so that the check for a stopped timer below has something to prove.
  engine.clock.StartReceiveTimer();
  ExitCommand(engine);
  EXPECT_EQ(host.CloseMainWindowCount, 1);
  EXPECT_EQ(ops.Count("CloseSerialPort"), 1);
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
  // With no run to wait for, the exit is carried out on the spot and no request is left pending.
  EXPECT_FALSE(engine.run.ExitRequested());
}

TEST(ConsumedTime, PartsOfTheLine) {
  EXPECT_EQ(ConsumedTimeHead(1005), "Consumed time Second(s):1");
  EXPECT_EQ(ConsumedTimeTail(1005), ".005");
  // The largest 32-bit value, 4294967295 ms, splits into 4294967 seconds and 295 ms. Treated as
  // signed it would come out as -1.
  EXPECT_EQ(ConsumedTimeHead(0xFFFFFFFFu), "Consumed time Second(s):4294967");
  EXPECT_EQ(ConsumedTimeTail(0xFFFFFFFFu), ".295");
}

}  // namespace
}  // namespace burnix
