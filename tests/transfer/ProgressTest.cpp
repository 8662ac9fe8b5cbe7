/*
 * Checks how TransferProgress turns a file size, cumulative byte counts and readings from an
 * injected clock into captions, bar positions and visibility on a StatusBar and a TransferPanel.
 * The fixture owns a fake millisecond clock, `tick`, that only reportAfter advances, so every rate
 * interval has an exact length. A file is announced with setFileSize and startFileMeasure before
 * any updateRate call. The cases cover time-left formatting, the one-second rate threshold, a
 * ten-interval moving average, truncated percentages, repeated status text and the showing and
 * hiding of the panel, bar and file labels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "transfer/Progress.h"

using namespace kestrel;

namespace {

class ProgressTest : public ::testing::Test {
  protected:
    form::StatusBar statusBar{"StatusBar1"};
    TransferPanel panel;
    std::uint64_t tick = 50000;  // any start; only differences count
    // Members are built in declaration order, so statusBar, panel and tick must stay above
    // progress, which is handed the first two and a clock lambda that reads tick on each call.
    TransferProgress progress{statusBar, panel, [this] { return tick; }};

    // A file of `size` bytes whose measurement starts now.
    void startFile(std::int64_t size) {
        progress.setFileSize(size);
        progress.startFileMeasure();
    }
    // The clock moves before the report so updateRate sees the elapsed time; `bytes` is the
    // running total for the file, not the amount added since the last report.
    void reportAfter(std::uint64_t ms, std::int64_t bytes) {
        tick += ms;
        progress.updateRate(bytes);
    }
};

}  // namespace

// Under an hour the text is m:ss with the minutes padded to two places by a space; from an hour on
// it is h:mm:ss. For example 3725 s is 1 h 2 min 5 s, giving "1:02:05", and a negative count gives
// " 0:00".
TEST(TimeRemaining, MinutesRightAlignedHoursWithPaddedMinutes) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, " 0:00"},    {5, " 0:05"},      {150, " 2:30"},    {599, " 9:59"},      {600, "10:00"},
        {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {36061, "10:01:01"}, {-7, " 0:00"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(formatTimeRemaining(seconds), text);
    }
}

// One interval fills the whole average, so 100 K/s appears at once. The whole size is divided by
// the rate: 15000 KB / 100 = 150 s = " 2:30", and 150 KB / 100 = 1.5 s, shown truncated as "
// 0:01".
TEST_F(ProgressTest, FirstIntervalFillsTheAverageAndGivesTimeLeft) {
    struct Case {
        std::int64_t fileSize;
        std::string timeLeft;
        std::string percent;
    };
    // 150 KB after 1.5 s is 100 KB/s; the time left counts from the interval's start.
    const std::vector<Case> cases = {
        {15000 * 1024, " 2:30", "1%"},
        {372500 * 1024LL, "1:02:05", "0%"},
        {150 * 1024, " 0:01", "100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        // showTransferPanel puts the bar back to 0 and empties Label15, so each case starts clean
        // even though tick keeps growing across cases.
        progress.showTransferPanel();
        startFile(c.fileSize);
        reportAfter(1500, 150 * 1024);
        EXPECT_EQ(panel.kpsLabel.caption(), "100.0K/s");
        EXPECT_DOUBLE_EQ(progress.averageRate(), 100.0);
        EXPECT_EQ(panel.timeRemainLabel.caption(), c.timeLeft);
        EXPECT_EQ(panel.Label9.caption(), " 153600");
        // 150 KB of 372500 KB truncates to 0 %, which equals the bar's position, so setProgress
        // ignores it and Label15 stays empty.
        EXPECT_EQ(panel.Label15.caption(), c.percent == "0%" ? "" : c.percent);
    }
}

TEST_F(ProgressTest, RateChangesOnlyAfterMoreThanASecond) {
    startFile(10 * 1024 * 1024);
    int rateChanges = 0;
    panel.kpsLabel.changed.subscribe([&] { ++rateChanges; });
    // A thousand 1 ms steps add up to exactly 1000 ms. The rate needs strictly more than a second,
    // so only the 1001st step changes it.
    for (int i = 1; i <= 1000; ++i) reportAfter(1, i * 100);  // exactly 1000 ms: not yet
    EXPECT_EQ(rateChanges, 0);
    EXPECT_EQ(panel.kpsLabel.caption(), "");
    EXPECT_EQ(panel.Label9.caption(), " 100000");  // the bytes follow every report
    reportAfter(1, 100100);
    EXPECT_EQ(rateChanges, 1);
    EXPECT_NE(panel.kpsLabel.caption(), "");
}

// Each interval lasts 2000 ms and adds kbPerSecond * 2 * 1024 bytes, so its rate is kbPerSecond
// K/s. The first interval fills all ten slots with 100, and the second replaces one: (9*100 + 200)
// / 10 = 110.
TEST_F(ProgressTest, AverageMovesOverTheLastTenIntervals) {
    startFile(1LL << 40);
    std::int64_t bytes = 0;
    auto interval = [&](int kbPerSecond) {
        bytes += kbPerSecond * 2 * 1024;
        reportAfter(2000, bytes);
    };
    interval(100);
    interval(200);  // nine of 100, one of 200
    EXPECT_EQ(panel.kpsLabel.caption(), "110.0K/s");
    for (int i = 0; i < 8; ++i) interval(200);  // the first 100 is still in the window
    // After eight more, one 100 and nine 200 give 190; one further interval pushes out the last
    // 100.
    EXPECT_EQ(panel.kpsLabel.caption(), "190.0K/s");
    interval(200);
    EXPECT_EQ(panel.kpsLabel.caption(), "200.0K/s");

    // The next file starts a new window from its own first interval.
    startFile(1LL << 40);
    // Byte counts are totals per file, so they restart at zero for the new file.
    bytes = 0;
    interval(50);
    EXPECT_EQ(panel.kpsLabel.caption(), "50.0K/s");
}

// The percentage is done * 100 / size, truncated and capped at 100. It is 0 for a size of 0, and
// it is computed in 64 bits, so half of a 5 GiB file gives 50.
TEST_F(ProgressTest, PercentageFollowsBytesAgainstTheFileSize) {
    struct Case {
        std::int64_t size, done;
        int percent;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},        // a 0-byte file shows no progress
        {0, 500, 0},      // unknown size
        {1000, 999, 99},  // truncated, never rounded up
        {1000, 1000, 100},
        {1000, 1500, 100},           // more than announced
        {5LL << 30, 5LL << 29, 50},  // files past 4 GiB
        {3, 1, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.done));
        progress.showTransferPanel();
        startFile(c.size);
        // 10 ms stays under the one-second threshold, so only the byte label and the bar move.
        reportAfter(10, c.done);
        EXPECT_EQ(panel.ProgressBar1.position(), c.percent);
        EXPECT_EQ(panel.Label9.caption(), " " + std::to_string(c.done));
    }
}

TEST_F(ProgressTest, UnknownSizeGivesNoNegativeTimeLeft) {
    startFile(0);
    reportAfter(2000, 4 * 1024 * 1024);
    // 4 MiB over 2 s is 2048 K/s; with no size known, the time left stays at " 0:00".
    EXPECT_EQ(panel.kpsLabel.caption(), "2048.0K/s");
    EXPECT_EQ(panel.timeRemainLabel.caption(), " 0:00");
}

// A value is taken only when it lies in 0..100 and differs from the bar's position. The last 0 is
// accepted because the bar was then at 100.
TEST_F(ProgressTest, SetProgressTakesOnlyNewPercentagesInRange) {
    progress.showTransferPanel();
    const std::vector<std::pair<int, std::string>> steps = {
        {0, ""},  // same as the bar: ignored, the empty label stays
        {42, "42%"}, {-1, "42%"}, {101, "42%"}, {100, "100%"}, {0, "0%"},
    };
    for (const auto& [percent, label] : steps) {
        SCOPED_TRACE(percent);
        progress.setProgress(percent);
        EXPECT_EQ(panel.Label15.caption(), label);
    }
    EXPECT_EQ(panel.ProgressBar1.position(), 0);
}

// setStatus writes the status bar text, its third panel and extraStatus. Repeating the same text
// fires no `changed` event on either control.
TEST_F(ProgressTest, StatusGoesToTheStatusBarAndTheCopyAndRepeatsCostNothing) {
    int notes = 0;
    statusBar.changed.subscribe([&] { ++notes; });
    panel.extraStatus.changed.subscribe([&] { ++notes; });
    progress.setStatus("Uploading - index.html");
    const int afterFirst = notes;
    for (int i = 0; i < 1000; ++i) progress.setStatus("Uploading - index.html");
    EXPECT_EQ(notes, afterFirst);
    EXPECT_EQ(statusBar.text(), "Uploading - index.html");
    // The size check guards the index of panels()[2] below.
    ASSERT_GE(statusBar.panels().size(), 3u);
    EXPECT_EQ(statusBar.panels()[2], "Uploading - index.html");
    EXPECT_EQ(panel.extraStatus.caption(), "Uploading - index.html");
}

TEST_F(ProgressTest, PanelAndFileLabelsShowAndHide) {
    // Idle: closed panel, no bar, no file labels.
    EXPECT_EQ(panel.transferPanel.width(), 0);
    EXPECT_FALSE(panel.ProgressBar1.visible());
    EXPECT_FALSE(panel.kpsLabel.visible());

    progress.setStatus("Comparing");
    progress.setProgress(30);
    // Showing the panel resets the bar and clears the percentage and extraStatus captions set
    // before it was shown.
    progress.showTransferPanel();
    EXPECT_EQ(panel.transferPanel.width(), 280);
    EXPECT_TRUE(panel.ProgressBar1.visible());
    EXPECT_TRUE(panel.Label15.visible());
    EXPECT_EQ(panel.ProgressBar1.position(), 0);
    EXPECT_EQ(panel.Label15.caption(), "");
    EXPECT_EQ(panel.extraStatus.caption(), "");

    panel.Label37.setCaption(" old.html");
    panel.kpsLabel.setCaption("9.9K/s");
    // The value captions Label37 and kpsLabel are cleared and fixed captions such as "Filename:"
    // are kept. extraStatus is hidden and the bar narrows to 105.
    progress.showFileLabels();
    for (const form::Label* l :
         {&panel.Label36, &panel.Label37, &panel.transferModeLbl, &panel.Label35, &panel.Label13,
          &panel.Label27, &panel.Label9, &panel.kpsLabel, &panel.timeRemainLabel, &panel.Label20,
          &panel.timeoutLabel}) {
        SCOPED_TRACE(l->name());
        EXPECT_TRUE(l->visible());
    }
    EXPECT_EQ(panel.Label37.caption(), "");
    EXPECT_EQ(panel.kpsLabel.caption(), "");
    EXPECT_EQ(panel.Label36.caption(), "Filename:");
    EXPECT_FALSE(panel.extraStatus.visible());
    EXPECT_EQ(panel.ProgressBar1.width(), 105);

    panel.timeoutLabel.setCaption("118");
    panel.Label9.setCaption(" 1024");
    // The value captions are emptied and the labels hidden, extraStatus comes back and the bar
    // widens to 155.
    progress.hideFileLabels();
    EXPECT_FALSE(panel.Label9.visible());
    EXPECT_FALSE(panel.timeoutLabel.visible());
    EXPECT_FALSE(panel.Label35.visible());
    EXPECT_EQ(panel.timeoutLabel.caption(), "");
    EXPECT_EQ(panel.Label9.caption(), "");
    EXPECT_EQ(panel.Label35.caption(), "File Size:");  // captions stay for next time
    EXPECT_TRUE(panel.extraStatus.visible());
    EXPECT_EQ(panel.ProgressBar1.width(), 155);

    progress.hideTransferPanel();
    EXPECT_EQ(panel.transferPanel.width(), 0);
    EXPECT_FALSE(panel.ProgressBar1.visible());
    EXPECT_FALSE(panel.Label15.visible());
}
