// The message log's layout and colour (headless implementation), progress arithmetic, and
// the headless host's scripted answers.
#include <gtest/gtest.h>

#include <QTimer>

#include "core/HeadlessHost.h"
#include "core/MessageLog.h"
#include "core/testing/EngineFixture.h"

namespace burnix {
namespace {

class LogTest : public ::testing::Test, protected testing::CoreApplicationUser {
 protected:
  HeadlessHost host;
  HeadlessLog& log = host.log;
};

TEST_F(LogTest, LabelAndVerdictMakeOneLineWithCrLf) {
  log.Write("Checking status .............. ", false);
  EXPECT_EQ(log.OpenLine(), "Checking status .............. ");
  log.Write("OK.", true);
  log.Separator();
  log.Write("Please click one or more!", true);
  EXPECT_EQ(log.Text(),
            "Checking status .............. OK.\r\n"
            "----------------------------------\r\n"
            "Please click one or more!\r\n");
  EXPECT_EQ(log.Lines(),
            (QStringList{"Checking status .............. OK.", "----------------------------------",
                         "Please click one or more!"}));
  EXPECT_EQ(log.Lines()[1].size(), 34);
  EXPECT_EQ(log.OpenLine(), "");
}

TEST_F(LogTest, ColourBelongsToTheWholeLog) {
  log.Write("a", true);
  EXPECT_FALSE(log.IsFailed());
  log.MarkFailed();
  log.Write("b", true);
  EXPECT_TRUE(log.IsFailed());
  log.ClearText();  // Download: text only
  EXPECT_TRUE(log.IsFailed());
  EXPECT_EQ(log.Text(), "");
  log.Write("c", true);
  log.MarkNormal();
  EXPECT_FALSE(log.IsFailed());
  log.MarkFailed();
  log.Reset();
  EXPECT_FALSE(log.IsFailed());
  EXPECT_EQ(log.Text(), "");
}

TEST_F(LogTest, EveryWriteProcessesPendingEvents) {
  int fired = 0;
  QTimer::singleShot(0, [&] { ++fired; });
  log.Write("label ", false);
  EXPECT_EQ(fired, 1);
  QTimer::singleShot(0, [&] { ++fired; });
  log.Separator();
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(host.ProcessEventsCount, 2);
}

TEST_F(LogTest, ProcessEventsHookIsNotReentered) {
  int depth = 0, maxDepth = 0, calls = 0;
  host.OnProcessEvents = [&] {
    ++calls;
    maxDepth = std::max(maxDepth, ++depth);
    log.Write("nested", true);  // processes events again
    --depth;
  };
  log.Write("outer", true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(log.Lines(), (QStringList{"outer", "nested"}));  // appended, then events
}

TEST_F(LogTest, ProgressIsClampedAndEchoed) {
  std::vector<std::pair<int, bool>> seen;
  log.OnProgress = [&](int p, bool shown) { seen.emplace_back(p, shown); };
  log.ShowProgress(true);
  log.SetProgress(40);
  log.SetProgress(40);
  log.SetProgress(250);
  log.SetProgress(-5);
  log.ShowProgress(false);
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{
                      {0, true}, {40, true}, {100, true}, {0, true}, {0, false}}));
}

TEST(ProgressPercent, Table) {
  struct Case {
    long long Value, Total;
    int Percent;
  };
  const Case cases[] = {{0, 65535, 0},       {65535, 65535, 100}, {32767, 65535, 49},
                        {5, 0, 100},         {0, 0, 100},         {7, -3, 100},
                        {70000, 65535, 100}, {-1, 10, 0},         {0x1000, 0x1000, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressPercent(c.Value, c.Total), c.Percent) << c.Value << "/" << c.Total;
  }
}

TEST(HeadlessHost, ScriptedAnswersThenDefaults) {
  HeadlessHost host;
  host.BoxAnswers = {MsgAnswer::Ignore, MsgAnswer::Ok};
  EXPECT_EQ(host.MessageBox(MsgIcon::Warning, "one", "", MsgButtons::AbortIgnore),
            MsgAnswer::Ignore);
  EXPECT_EQ(host.MessageBox(MsgIcon::Warning, "two", "", MsgButtons::OkCancel), MsgAnswer::Ok);
  // Script used up: the defaults.
  EXPECT_EQ(host.MessageBox(MsgIcon::Error, "three", "", MsgButtons::Ok), MsgAnswer::Ok);
  EXPECT_EQ(host.MessageBox(MsgIcon::Warning, "four", "", MsgButtons::AbortIgnore),
            MsgAnswer::Abort);
  EXPECT_EQ(host.MessageBox(MsgIcon::Warning, "five", "", MsgButtons::OkCancel), MsgAnswer::Cancel);
  EXPECT_EQ(host.BoxTexts(), (QStringList{"one", "two", "three", "four", "five"}));
  EXPECT_EQ(host.Boxes[3].Icon, MsgIcon::Warning);
  EXPECT_EQ(host.Boxes[3].Answer, MsgAnswer::Abort);

  host.OpenAnswers = {QString("/tmp/x.hex"), std::nullopt};
  EXPECT_EQ(host.ChooseOpenFile("t", {"A|*.a"}, 1), QString("/tmp/x.hex"));
  EXPECT_EQ(host.ChooseOpenFile("t", {"A|*.a"}, 1), std::nullopt);
  EXPECT_EQ(host.ChooseOpenFile("t", {"A|*.a"}, 1), std::nullopt);  // nothing scripted
  EXPECT_EQ(host.Choosers.size(), 3u);
  EXPECT_FALSE(host.Choosers[0].Save);

  host.ShowFilePath("one/path");
  host.ShowPort("USB");
  host.ImageLoaded(LoadedImage{0x1234, 0x55, 0x55, 0x5A00, 0xBEEF, true, false});
  EXPECT_EQ(host.FilePath, "one/path");
  EXPECT_EQ(host.Port, "USB");
  ASSERT_EQ(host.Images.size(), 1u);
  EXPECT_EQ(host.Images[0].MaxAddress, 0x1234u);
  EXPECT_TRUE(host.Images[0].ShowCrc);
}

}  // namespace
}  // namespace burnix
