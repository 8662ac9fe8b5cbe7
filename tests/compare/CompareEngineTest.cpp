/*
 * Exercises the compare engine through CompareHarness. Each test builds a local and a remote tree
 * from text lines, sets options and hooks on the harness environment, calls run, and checks the
 * recorded marks, list rows, counters, status text and hook calls. Parameterised tables cover
 * marks per direction and option, clock-probe offsets and date-only listings, and the shield that
 * keeps deletions away from directories whose contents are unknown. Plain tests cover reporting,
 * progress, keep-alive no-ops, the incomplete-listing prompt, stopping, disconnection, repeated
 * runs, window ignore lists and key order. Because source() and destination() follow
 * options.download, each test sets options before it fills those trees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CompareHarness.h"

using namespace kestrel;
using namespace kestrel::test;
using compare::CompareOptions;

namespace {

using Strings = std::vector<std::string>;

// Expected totals. The test checks each one against both the counter and its remaining twin,
// because right after a completed compare nothing has been worked off.
struct Counts {
    int del, create, transfer;
};

// One row of the marks table. It holds the option mutator, both trees in harness line format, the
// ignore list, the expected per-node states and list rows, and the expected counts.
struct MarkCase {
    const char* name;
    // Applied before the trees are filled, so that download decides which tree source and
    // destination name.
    std::function<void(CompareOptions&)> options;
    Strings source, destination;
    // Matched by the harness isIgnored hook against the node's path and everything below it.
    Strings ignored;
    Strings sourceStates, destinationStates;  // "path=shown state index" in tree order
    Strings sourceRows, destinationRows;      // "CAPTION path" in list order
    Counts counts;
};

// Leaves the options at their defaults, which the tables use as the upload direction.
const auto upload = [](CompareOptions&) {};
// With download set, remote is the source and local the destination, for both trees and list
// views.
const auto download = [](CompareOptions& o) { o.download = true; };

// Marks, rows and counters for small pairs of trees, per direction and option.
const std::vector<MarkCase> markCases = {
    {"EmptyDestinationUpload",
     upload,
     {"/img/", "/img/a.gif 10:00", "/index.htm 10:00"},
     {},
     {},
     {"/img=2", "/img/a.gif=3", "/index.htm=3"},
     {},
     {"CREATE /img", "UPLOAD /img/a.gif", "UPLOAD /index.htm"},
     {},
     {0, 1, 2}},
    {"EmptyDestinationDownload",
     download,
     {"/img/", "/img/a.gif 10:00", "/index.htm 10:00"},
     {},
     {},
     {"/img=2", "/img/a.gif=3", "/index.htm=3"},
     {},
     {"CREATE /img", "DOWNLOAD /img/a.gif", "DOWNLOAD /index.htm"},
     {},
     {0, 1, 2}},
    {"EmptySource",
     upload,
     {},
     {"/old/", "/old/x.htm 10:00", "/y.htm 10:00"},
     {},
     {},
     {"/old=6", "/old/x.htm=6", "/y.htm=6"},
     {},
     {"DELETE /old/x.htm", "DELETE /y.htm", "REMOVE /old"},
     {3, 0, 0}},
    {"ChangedByDateUpload",
     upload,
     {"/a.htm 11:00", "/b.htm 10:00"},
     {"/a.htm 10:00", "/b.htm 10:00"},
     {},
     {"/a.htm=14", "/b.htm=8"},
     {"/a.htm=4", "/b.htm=8"},
     {"REFRESH /a.htm"},
     {},
     {0, 0, 1}},
    {"ChangedByDateDownload",
     download,
     {"/a.htm 11:00"},
     {"/a.htm 10:00"},
     {},
     {"/a.htm=15"},
     {"/a.htm=4"},
     {"REFRESH /a.htm"},
     {},
     {0, 0, 1}},
    {"DestinationNewerIsCurrent",
     upload,
     {"/a.htm 10:00"},
     {"/a.htm 11:00"},
     {},
     {"/a.htm=8"},
     {"/a.htm=8"},
     {},
     {},
     {0, 0, 0}},
    {"NoDateMatchTransfersOlderSource",
     [](CompareOptions& o) { o.noDateMatch = true; },
     {"/a.htm 10:00"},
     {"/a.htm 11:00"},
     {},
     {"/a.htm=14"},
     {"/a.htm=4"},
     {"REFRESH /a.htm"},
     {},
     {0, 0, 1}},
    {"FileSizeCheckUpload",
     [](CompareOptions& o) { o.fileSizeCheck = true; },
     {"/a.htm 10:00 5", "/b.htm 10:00 7"},
     {"/a.htm 10:00 6", "/b.htm 10:00 7"},
     {},
     {"/a.htm=14", "/b.htm=8"},
     {"/a.htm=5", "/b.htm=8"},
     {"REFRESH /a.htm"},
     {},
     {0, 0, 1}},
    {"FileSizeCheckDownload",
     [](CompareOptions& o) {
         // Both flags are set so that the size check also runs with the remote tree as the source.
         o.download = true;
         o.fileSizeCheck = true;
     },
     {"/a.htm 10:00 5"},
     {"/a.htm 10:00 6"},
     {},
     {"/a.htm=15"},
     {"/a.htm=5"},
     {"REFRESH /a.htm"},
     {},
     {0, 0, 1}},
    {"SizesIgnoredWithoutFileSizeCheck",
     upload,
     {"/a.htm 10:00 5"},
     {"/a.htm 10:00 6"},
     {},
     {"/a.htm=8"},
     {"/a.htm=8"},
     {},
     {},
     {0, 0, 0}},
    {"DeleteRefreshMarksBothHalves",
     [](CompareOptions& o) { o.deleteRefresh = true; },
     {"/a.htm 11:00", "/b.htm 10:00"},
     {"/a.htm 10:00", "/b.htm 10:00"},
     {},
     {"/a.htm=14", "/b.htm=8"},
     {"/a.htm=4", "/b.htm=8"},
     {"REFRESH /a.htm"},
     {"REFRESH /a.htm"},
     {1, 0, 1}},
    {"CaseVariantsArePairs",
     upload,
     {"/Docs/", "/Docs/Index.HTML 10:00"},
     {"/docs/", "/docs/index.html 10:00"},
     {},
     {"/Docs=1", "/Docs/Index.HTML=8"},
     {"/docs=1", "/docs/index.html=8"},
     {},
     {},
     {0, 0, 0}},
    {"SourceDirectoryBeforeDestinationFile",
     upload,
     {"/b/"},
     {"/a.htm 10:00"},
     {},
     {"/b=2"},
     {"/a.htm=6"},
     {"CREATE /b"},
     {"DELETE /a.htm"},
     {1, 1, 0}},
    {"SourceFileAfterDestinationDirectory",
     upload,
     {"/a.htm 10:00"},
     {"/z/", "/z/q.htm 10:00", "/a.htm 10:00"},
     {},
     {"/a.htm=8"},
     {"/z=6", "/z/q.htm=6", "/a.htm=8"},
     {},
     {"DELETE /z/q.htm", "REMOVE /z"},
     {2, 0, 0}},
    {"NestedLevelsLeaveAndReenter",
     upload,
     {"/a/", "/a/b/", "/a/b/c.htm 10:00", "/a/x.htm 10:00", "/z.htm 10:00"},
     {"/a/", "/a/b/", "/a/b/d.htm 10:00", "/a/y.htm 10:00", "/z.htm 10:00"},
     {},
     {"/a=1", "/a/b=1", "/a/b/c.htm=3", "/a/x.htm=3", "/z.htm=8"},
     {"/a=1", "/a/b=1", "/a/b/d.htm=6", "/a/y.htm=6", "/z.htm=8"},
     {"UPLOAD /a/b/c.htm", "UPLOAD /a/x.htm"},
     {"DELETE /a/b/d.htm", "DELETE /a/y.htm"},
     {2, 0, 2}},
    {"IgnoredNodesAfterTheLastSourceNode",
     upload,
     {"/a.htm 10:00"},
     {"/zz/", "/zz/q.htm 10:00", "/a.htm 10:00", "/zz.log 10:00"},
     {"/zz", "/zz.log"},
     {"/a.htm=8"},
     {"/zz=9", "/zz/q.htm=10", "/a.htm=8", "/zz.log=10"},
     {},
     {},
     {0, 0, 0}},
    {"IgnoredSourceNodesAreNotNew",
     download,
     {"/cgi/", "/cgi/x.pl 10:00", "/a.htm 10:00"},
     {},
     {"/cgi"},
     {"/cgi=9", "/cgi/x.pl=10", "/a.htm=3"},
     {},
     {"DOWNLOAD /a.htm"},
     {},
     {0, 0, 1}},
    {"OneNodeSource",
     upload,
     {"/a.htm 10:00"},
     {"/a.htm 09:00", "/b.htm 10:00"},
     {},
     {"/a.htm=14"},
     {"/a.htm=4", "/b.htm=6"},
     {"REFRESH /a.htm"},
     {"DELETE /b.htm"},
     {1, 0, 1}},
};

// Runs NodesRowsAndCounters once for each markCases entry.
class Marks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(Marks, NodesRowsAndCounters) {
    const MarkCase& c = GetParam();
    CompareHarness h;
    // Must come before fill, since source() and destination() read options.download.
    c.options(h.env.options);
    fill(h.source(), c.source);
    fill(h.destination(), c.destination);
    h.ignored = c.ignored;

    const auto result = h.run();

    EXPECT_TRUE(result.completed);
    EXPECT_EQ(CompareHarness::states(h.source()), c.sourceStates);
    EXPECT_EQ(CompareHarness::states(h.destination()), c.destinationStates);
    // Source rows appear in the remote view when downloading and in the local view otherwise;
    // destination rows appear in the other view.
    const bool dl = h.env.options.download;
    EXPECT_EQ(CompareHarness::rows(dl ? h.view.remoteListView : h.view.localListView),
              c.sourceRows);
    EXPECT_EQ(CompareHarness::rows(dl ? h.view.localListView : h.view.remoteListView),
              c.destinationRows);
    EXPECT_EQ(h.counters.deleteCount, c.counts.del);
    EXPECT_EQ(h.counters.createCount, c.counts.create);
    EXPECT_EQ(h.counters.transferCount, c.counts.transfer);
    // Each remaining counter starts equal to its total, since the compare hands over fresh counts.
    EXPECT_EQ(h.counters.deleteRemaining, c.counts.del);
    EXPECT_EQ(h.counters.createRemaining, c.counts.create);
    EXPECT_EQ(h.counters.transferRemaining, c.counts.transfer);
}

// Names each instance after its table entry, so each name must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Compare, Marks, ::testing::ValuesIn(markCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the stored detail fields behind the shown states: reason, compareReason, compareState and
// the listed flag.
TEST(Compare, RecordsReasonsForRestoreAndTheListedFlag) {
    CompareHarness h;
    // Keeps the destination half of a refresh out of the delete marks, so the remote /a.htm gets
    // its own reason of 1.
    h.env.options.deleteRefresh = false;
    fill(h.local, {"/a.htm 11:00", "/n.htm 10:00", "/skip.htm 10:00"});
    fill(h.remote, {"/a.htm 10:00", "/old/"});
    h.ignored = {"/skip.htm"};
    // Sets listed on every node beforehand, so the checks can show which nodes the compare resets
    // to 0. Here every node is reset except the ignored one.
    for (FileTree* t : {&h.local, &h.remote})
        for (TreeNode* n = t->first(); n; n = t->next(n)) n->detail.listed = 1;
    h.run();
    const auto check = [](TreeNode* n, int reason, int compareReason, int compareState,
                          int listed) {
        // An ASSERT inside the lambda returns only from the lambda, so a missing path skips that
        // node's checks while the remaining calls still run.
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->detail.reason, reason) << n->detail.name;
        EXPECT_EQ(n->detail.compareReason, compareReason) << n->detail.name;
        EXPECT_EQ(n->detail.compareState, compareState) << n->detail.name;
        EXPECT_EQ(n->detail.listed, listed) << n->detail.name;
    };
    check(findPath(h.local, "/a.htm"), 4, 4, 4, 0);  // shown as 14, kept as 4
    check(findPath(h.remote, "/a.htm"), 1, 1, 4, 0);
    check(findPath(h.local, "/n.htm"), 3, 3, 3, 0);
    // The ignored file keeps listed at 1, and its compareState differs from its reason.
    check(findPath(h.local, "/skip.htm"), 1, 1, 10, 1);
    check(findPath(h.remote, "/old"), 6, 6, 6, 0);
}

// The clock probe offset and its minute, and listings that give a date only.
struct DateCase {
    const char* name;
    bool download;
    TDateTime pcMinusServer;  // NaN: no probe on record
    // Copied into options.timeOffset; when true, the recorded probe has no effect, as
    // UploadProbeSwitchedOff matches the no-probe case.
    bool noAutoOffset;
    const char* sourceItem;
    const char* destinationItem;
    int sourceState;  // shown state index
};

// Marks a case with no recorded probe. The test uses std::isnan to detect it, since NaN never
// compares equal.
const double noProbe = std::numeric_limits<double>::quiet_NaN();
// TDateTime values here count days, so one hour is 1/24 of a unit.
const double oneHour = 1.0 / 24;

// In each pair, with equal clocks, 10:16 against 10:15 shows 8 but 10:17 shows 14. With the server
// an hour behind, 09:15 on the destination gives the same two results, so the offset is applied
// before the one-minute allowance.
const std::vector<DateCase> dateCases = {
    {"UploadEqualClocksWithinTheMinute", false, 0, false, "/a 10:16", "/a 10:15", 8},
    {"UploadEqualClocksNextMinute", false, 0, false, "/a 10:17", "/a 10:15", 14},
    {"UploadNoProbeNoMinute", false, noProbe, false, "/a 10:16", "/a 10:15", 14},
    {"UploadProbeSwitchedOff", false, 0, true, "/a 10:16", "/a 10:15", 14},
    {"UploadServerAnHourBehind", false, oneHour, false, "/a 10:16", "/a 09:15", 8},
    {"UploadServerAnHourBehindLater", false, oneHour, false, "/a 10:17", "/a 09:15", 14},
    {"DownloadEqualClocksWithinTheMinute", true, 0, false, "/a 10:16", "/a 10:15", 8},
    {"DownloadEqualClocksNextMinute", true, 0, false, "/a 10:17", "/a 10:15", 15},
    {"DownloadNoProbeNoMinute", true, noProbe, false, "/a 10:16", "/a 10:15", 15},
    {"UploadDateOnlyRemoteSameDay", false, oneHour, false, "/a 2024-03-01T23:59", "/a 2024-03-01",
     8},
    {"UploadDateOnlyRemoteNextDay", false, oneHour, false, "/a 2024-03-02T00:30", "/a 2024-03-01",
     14},
    {"DownloadDateOnlyRemoteSameDay", true, oneHour, false, "/a 2024-03-01", "/a 2024-03-01T05:00",
     8},
    {"DownloadDateOnlyRemoteNewerDay", true, -oneHour, false, "/a 2024-03-02",
     "/a 2024-03-01T23:59", 15},
};

class Dates : public ::testing::TestWithParam<DateCase> {};

TEST_P(Dates, OffsetAndDateOnlyListings) {
    const DateCase& c = GetParam();
    CompareHarness h;
    h.env.options.download = c.download;
    // True switches the automatic offset off even when a probe is on record.
    h.env.options.timeOffset = c.noAutoOffset;
    if (!std::isnan(c.pcMinusServer)) {
        // The probe is a pair of times. The PC time is the server time plus the case's offset, so
        // the pair carries exactly that offset.
        h.env.options.checkServerTime = encodeDateTime(2026, 1, 2, 12, 0, 0);
        h.env.options.checkPCTime = h.env.options.checkServerTime + c.pcMinusServer;
    }
    addItem(h.source(), c.sourceItem);
    TreeNode* dst = addItem(h.destination(), c.destinationItem);
    // The destination date is copied before the run, so the last check can prove the offset lands
    // on working copies and not in the node.
    const TDateTime destinationDate = dst->detail.dateTime;
    h.run();
    EXPECT_EQ(h.source().first()->stateIndex(), c.sourceState);
    // The destination shows 8 whenever the source does and 4 otherwise, in either direction.
    EXPECT_EQ(dst->stateIndex(), c.sourceState == 8 ? 8 : 4);
    EXPECT_EQ(dst->detail.dateTime, destinationDate) << "the compare works on copies";
}

INSTANTIATE_TEST_SUITE_P(Compare, Dates, ::testing::ValuesIn(dateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Local /a.htm is newer and gives one transfer, /n gives one create, /new.htm one more transfer,
// and remote /gone.htm one delete. That gives the counts 1, 1, 2 in the summary.
TEST(Compare, CompletedCompareReportsAndHandsOverTheCounts) {
    CompareHarness h;
    fill(h.local, {"/a.htm 11:00", "/n/", "/new.htm 10:00"});
    fill(h.remote, {"/a.htm 10:00", "/gone.htm 10:00"});
    // Both buttons start disabled, so the test can show that a completed compare enables them
    // again.
    h.updateBtn.setEnabled(false);
    h.stopBtn.setEnabled(false);
    h.stop = true;  // left over from an earlier operation; a compare starts afresh

    const auto result = h.run();

    const std::string done = "Compare Done - [1 delete , 1 create, 2 transfer]";
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.summary, done);
    EXPECT_EQ(h.statuses,
              (Strings{"Preparing File Lists", "Comparing: 3 Local and 2 Remote Files", done}));
    EXPECT_EQ(h.logLines, (std::vector<std::pair<int, std::string>>{{3, " "}, {3, done}}));
    // The panel is shown and the buttons switched off for the run, then reversed in that order at
    // the end.
    EXPECT_EQ(h.calls, (Strings{"showTransferPanel", "allButtonsOff", "hideTransferPanel",
                                "mainButtonsOn"}));
    EXPECT_EQ(h.sounds, std::vector<int>{4});
    // The harness starts operation at 7, so 0 here shows the compare resets it.
    EXPECT_EQ(h.operation, 0);
    EXPECT_TRUE(h.updateBtn.enabled());
    EXPECT_TRUE(h.stopBtn.enabled());
    // A complete remote listing raises no prompt.
    EXPECT_TRUE(h.dialogs.calls.empty());
}

TEST(Compare, ProgressEveryTenSourceNodesWithoutDivisionByZero) {
    struct Case {
        int sourceFiles;
        std::vector<int> progress;
    };
    // Two zero reports come first in every case. 25 files then report 41 and 83, 11 files report
    // 100, and 0 or 1 files report only the two zeros, so an empty or tiny source divides nothing
    // by zero.
    for (const Case& c :
         {Case{25, {0, 0, 41, 83}}, Case{1, {0, 0}}, Case{0, {0, 0}}, Case{11, {0, 0, 100}}}) {
        CompareHarness h;
        for (int i = 0; i < c.sourceFiles; ++i)
            addItem(h.local, "/f" + std::to_string(100 + i) + " 10:00");
        h.run();
        EXPECT_EQ(h.progress, c.progress) << c.sourceFiles << " source files";
    }
}

// Ten local files with an empty remote. Every progress value must stay at or below 100 even though
// the absent destination nodes add nothing to the walk.
TEST(Compare, LeftoverProgressFromAbsentNodesStaysInRange) {
    CompareHarness h;
    for (int i = 0; i < 10; ++i) addItem(h.local, "/f" + std::to_string(i) + " 10:00");
    h.run();
    for (int p : h.progress) EXPECT_LE(p, 100);
}

TEST(Compare, WakeupSendsNoopEvery501PassesWhileConnected) {
    struct Case {
        bool wakeup;
        bool ftpUp;
        int noops;
    };
    // 1100 passes give keep-alives at passes 501 and 1002, so two no-ops. A false connection check
    // or wakeup switched off sends none.
    for (const Case& c : {Case{true, true, 2}, Case{true, false, 0}, Case{false, true, 0}}) {
        CompareHarness h;
        h.env.options.wakeup = c.wakeup;
        h.env.ftpConnected = [&] { return c.ftpUp; };
        // Items without a time leave the date at its default; only the number of passes matters
        // here.
        for (int i = 0; i < 1100; ++i) addItem(h.local, "/f" + std::to_string(1000 + i));
        h.run();
        EXPECT_EQ(h.noops, c.noops);
        int wakeLines = 0;
        for (const auto& [kind, text] : h.logLines)
            if (text == "KESTREL: stopping server timeout" && kind == 3) ++wakeLines;
        EXPECT_EQ(wakeLines, c.noops);
    }
    // 1001 passes: one keep-alive, as the counter restarts at zero after it.
    CompareHarness h;
    h.env.options.wakeup = true;
    // With the counter back at zero after pass 501, the next keep-alive would fall at pass 1002,
    // beyond these 1001 passes.
    for (int i = 0; i < 1001; ++i) addItem(h.local, "/f" + std::to_string(1000 + i));
    h.run();
    EXPECT_EQ(h.noops, 1);
}

TEST(Compare, IncompleteListingAsksFirst) {
    for (int answer : {form::promptYes, form::promptNo}) {
        CompareHarness h;
        h.env.remoteListComplete = false;
        // The scripted answer is consumed by the one prompt the compare raises.
        h.dialogs.promptAnswers.push_back(answer);
        fill(h.local, {"/a.htm 10:00"});
        const auto result = h.run();
        ASSERT_EQ(h.dialogs.texts("prompt"),
                  Strings{"The FTP list was stopped or is not fully listed.\n"
                          "Do you wish to continue with the compare?"});
        EXPECT_EQ(result.ran, answer == form::promptYes);
        // Declining leaves the file at 7, the state a file gets when inserted, as
        // NotConnectedKeepsEveryMark also shows.
        EXPECT_EQ(h.local.first()->stateIndex(), answer == form::promptYes ? 3 : 7);
        EXPECT_EQ(h.statuses.empty(), answer != form::promptYes);
    }
}

// The button handler hides the transfer panel first, so it is the only recorded call when the
// prompt is declined.
TEST(Compare, CompareButtonHidesTheTransferPanelEvenWhenDeclined) {
    CompareHarness h;
    h.env.remoteListComplete = false;
    h.dialogs.promptAnswers.push_back(form::promptNo);
    compare::analyseButtonClick(h.env);
    EXPECT_EQ(h.calls, Strings{"hideTransferPanel"});
}

TEST(Compare, StopEndsTheWalkAndDisablesUpdate) {
    CompareHarness h;
    for (int i = 0; i < 100; ++i) addItem(h.local, "/f" + std::to_string(100 + i) + " 10:00");
    for (int i = 0; i < 100; ++i) addItem(h.remote, "/g" + std::to_string(100 + i) + " 10:00");
    // The Stop button is pressed while the compare lets the loop run for the third time
    // after it started walking (the first two passes belong to its start).
    int passes = 0;
    // The tick reposts itself onto the loop, and on its fourth run it sets stop instead of
    // reposting.
    std::function<void()> tick = [&] {
        if (++passes == 4)
            h.stop = true;
        else
            h.loop.post(tick);
    };
    h.loop.post(tick);
    // Enabled beforehand, so the check below proves a stopped compare disables Update.
    h.updateBtn.setEnabled(true);

    const auto result = h.run();

    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.summary, "Compare Stopped");
    EXPECT_EQ(h.statuses.back(), "Compare Stopped");
    EXPECT_FALSE(h.updateBtn.enabled());
    EXPECT_EQ(h.progress.back(), 0);
    EXPECT_EQ(h.counters.transferRemaining, 0);
    // Nodes after the stop keep the marks they had.
    EXPECT_EQ(findPath(h.local, "/f100")->stateIndex(), 3);
    EXPECT_EQ(findPath(h.local, "/f199")->stateIndex(), 7);
    EXPECT_EQ(findPath(h.remote, "/g199")->stateIndex(), 7);
    // The event sound plays on a stop as on a completed compare.
    EXPECT_EQ(h.sounds, std::vector<int>{4});
}

TEST(Compare, NotConnectedKeepsEveryMark) {
    CompareHarness h;
    h.connected = false;
    fill(h.local, {"/a.htm 10:00"});
    fill(h.remote, {"/b.htm 10:00", "/c/"});
    // A preset value that must survive, showing a compare that never connects leaves the counters
    // alone.
    h.counters.deleteRemaining = 5;
    const auto result = h.run();
    EXPECT_EQ(result.summary, "Compare Stopped - Kestrel is not connected to a FTP server");
    EXPECT_EQ(h.statuses.back(), result.summary);
    EXPECT_EQ(CompareHarness::states(h.local), Strings{"/a.htm=7"});
    // /c comes before /b.htm because directories sort ahead of files.
    EXPECT_EQ(CompareHarness::states(h.remote), (Strings{"/c=1", "/b.htm=7"}));
    EXPECT_EQ(h.view.remoteListView.count(), 0);
    EXPECT_EQ(h.counters.deleteRemaining, 5);
    EXPECT_FALSE(h.updateBtn.enabled());
}

// Running twice must replace the rows and counts, so one row and a transfer count of 1 remain, not
// 2.
TEST(Compare, RowsFromAnEarlierCompareAreReplaced) {
    CompareHarness h;
    fill(h.local, {"/a.htm 10:00"});
    h.run();
    h.run();
    EXPECT_EQ(CompareHarness::rows(h.view.localListView), Strings{"UPLOAD /a.htm"});
    EXPECT_EQ(h.counters.transferCount, 1);
}

// Nothing is marked for deletion or removal at or below a directory whose contents are unknown,
// on either side and in either direction; new and changed files there still transfer.
// Incomplete paths name directories; "" stands for the tree's top level.
struct ShieldCase {
    const char* name;
    bool download;
    Strings source;
    // Source directories flagged as incompletely listed; "" flags the root via
    // setRootListingIncomplete.
    Strings sourceIncomplete;
    Strings destination;
    Strings destinationIncomplete;
    Strings destinationStates;
    Strings destinationRows;
    Strings sourceRows;
    int deletes;
    // The number of destination items kept because of the shield, reported at the end of the
    // summary.
    int leftAlone;
};

const std::vector<ShieldCase> shieldCases = {
    {"DownloadRemoteDirectoryIncomplete",
     true,
     {"/data/", "/data/a.htm 10:00", "/z.htm 10:00"},
     {"/data"},
     {"/data/", "/data/sub/", "/data/sub/c.htm 10:00", "/data/a.htm 10:00", "/data/b.htm 10:00",
      "/other.htm 10:00", "/z.htm 10:00"},
     {},
     {"/data=1", "/data/sub=1", "/data/sub/c.htm=7", "/data/a.htm=8", "/data/b.htm=7",
      "/other.htm=6", "/z.htm=8"},
     {"DELETE /other.htm"},
     {},
     1,
     3},
    {"DownloadCompleteSubdirectoryOfIncompleteOne",
     true,
     {"/data/", "/data/full/"},
     {"/data"},
     {"/data/", "/data/full/", "/data/full/x.htm 10:00", "/data/y.htm 10:00"},
     {},
     {"/data=1", "/data/full=1", "/data/full/x.htm=6", "/data/y.htm=7"},
     {"DELETE /data/full/x.htm"},
     {},
     1,
     1},
    {"DownloadRemoteRootIncomplete",
     true,
     {"/a/", "/a/x.htm 10:00"},
     {""},
     {"/a/", "/a/x.htm 10:00", "/a/y.htm 10:00", "/b/", "/b/q.htm 10:00", "/top.htm 10:00"},
     {},
     {"/a=1", "/a/x.htm=8", "/a/y.htm=6", "/b=1", "/b/q.htm=7", "/top.htm=7"},
     {"DELETE /a/y.htm"},
     {},
     1,
     3},
    {"DownloadLocalDirectoryUnreadable",
     true,
     {"/d/", "/d/a.htm 10:00"},
     {},
     {"/d/", "/d/z.htm 10:00", "/x.htm 10:00"},
     {"/d"},
     {"/d=1", "/d/z.htm=7", "/x.htm=6"},
     {"DELETE /x.htm"},
     {"DOWNLOAD /d/a.htm"},
     1,
     1},
    {"UploadRemoteDirectoryNotListed",
     false,
     {"/data/", "/data/new.htm 10:00", "/keep.htm 10:00"},
     {},
     {"/data/", "/data/old.htm 10:00", "/gone/", "/gone/x.htm 10:00", "/keep.htm 10:00",
      "/stale.htm 10:00"},
     {"/data"},
     {"/data=1", "/data/old.htm=7", "/gone=6", "/gone/x.htm=6", "/keep.htm=8", "/stale.htm=6"},
     {"DELETE /gone/x.htm", "DELETE /stale.htm", "REMOVE /gone"},
     {"UPLOAD /data/new.htm"},
     3,
     1},
    {"UploadUnlistedRemoteDirectoryIsNotRemoved",
     false,
     {"/a.htm 10:00"},
     {},
     {"/cgi/", "/cgi/run.pl 10:00", "/cgi/sub/"},
     {"/cgi"},
     {"/cgi=1", "/cgi/sub=1", "/cgi/run.pl=7"},
     {},
     {"UPLOAD /a.htm"},
     0,
     3},
    {"UploadRemoteRootIncomplete",
     false,
     {"/new.htm 10:00"},
     {},
     {"/old/", "/old.htm 10:00"},
     {""},
     {"/old=1", "/old.htm=7"},
     {},
     {"UPLOAD /new.htm"},
     0,
     2},
    {"UploadLocalDirectoryUnreadable",
     false,
     {"/priv/", "/site.htm 10:00"},
     {"/priv"},
     {"/priv/", "/priv/sub/", "/priv/sub/b.htm 10:00", "/priv/a.htm 10:00", "/site.htm 09:00"},
     {},
     {"/priv=1", "/priv/sub=1", "/priv/sub/b.htm=7", "/priv/a.htm=7", "/site.htm=4"},
     {},
     {"REFRESH /site.htm"},
     0,
     3},
    {"UploadLocalTopLevelUnreadable",
     false,
     {},
     {""},
     {"/a.htm 10:00"},
     {},
     {"/a.htm=7"},
     {},
     {},
     0,
     1},
};

class Shield : public ::testing::TestWithParam<ShieldCase> {};

TEST_P(Shield, NothingDeletedWhereContentsAreUnknown) {
    const ShieldCase& c = GetParam();
    CompareHarness h;
    h.env.options.download = c.download;
    fill(h.source(), c.source);
    fill(h.destination(), c.destination);
    // Each non-empty path must name an existing node, since findPath returns nullptr for an
    // unknown one.
    const auto flag = [](FileTree& tree, const Strings& paths) {
        for (const auto& p : paths) {
            if (p.empty())
                tree.setRootListingIncomplete(true);
            else
                findPath(tree, p)->setListingIncomplete(true);
        }
    };
    flag(h.source(), c.sourceIncomplete);
    flag(h.destination(), c.destinationIncomplete);

    const auto result = h.run();

    EXPECT_EQ(CompareHarness::states(h.destination()), c.destinationStates);
    const form::ListView& destinationRows =
        c.download ? h.view.localListView : h.view.remoteListView;
    const form::ListView& sourceRows = c.download ? h.view.remoteListView : h.view.localListView;
    EXPECT_EQ(CompareHarness::rows(destinationRows), c.destinationRows);
    EXPECT_EQ(CompareHarness::rows(sourceRows), c.sourceRows);
    EXPECT_EQ(h.counters.deleteCount, c.deletes);
    EXPECT_EQ(result.leftAlone, c.leftAlone);
    const std::string note = " - " + std::to_string(c.leftAlone) +
                             " items not deleted because a directory could not be fully listed";
    // The note is appended only when something was left alone; otherwise the summary is the plain
    // done text.
    if (c.leftAlone > 0)
        EXPECT_EQ(result.summary, compare::compareDoneText(h.counters) + note);
    else
        EXPECT_EQ(result.summary, compare::compareDoneText(h.counters));
}

// A mark left by an earlier compare never survives into a compare that shields the node.
TEST(Compare, ShieldedNodeLosesAnEarlierDeleteMark) {
    // Runs with an empty local tree first, so the remote file gets a delete mark, then flags /cgi
    // and runs again.
    CompareHarness h;
    fill(h.remote, {"/cgi/", "/cgi/run.pl 10:00"});
    h.run();
    // Stops the test unless the first run really marked the file, since the second half depends on
    // that mark.
    ASSERT_EQ(findPath(h.remote, "/cgi/run.pl")->detail.reason, reasonDeleteFile);
    findPath(h.remote, "/cgi")->setListingIncomplete(true);
    h.run();
    EXPECT_EQ(findPath(h.remote, "/cgi/run.pl")->detail.reason, reasonNoTransfer);
    EXPECT_EQ(findPath(h.remote, "/cgi")->detail.reason, reasonNoTransfer);
    EXPECT_EQ(h.counters.deleteCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Compare, Shield, ::testing::ValuesIn(shieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Compare, WindowIgnoreListsAndSettingsFeedTheCompare) {
    CompareHarness h;
    IgnoreLists lists;
    lists.ignoreExtBox.add(".bak");
    lists.ignoreLeadListBox.add("_vti");
    // The extension entry matches both b.BAK and c.bak, so extension matching ignores case. The
    // lead entry matches _vti_cnf and the file below it.
    h.env.isIgnored = compare::ignoreTest(lists);
    OptionsSettings settings;
    settings.fileSizeCheck = true;
    TFTPprofile site;
    site.download = true;
    // compareOptions combines window settings with the site profile; download comes from the
    // profile, so remote is the source here.
    h.env.options = compare::compareOptions(settings, site);
    fill(h.remote, {"/_vti_cnf/", "/_vti_cnf/x.htm 10:00", "/a.htm 10:00 5", "/b.BAK 10:00"});
    fill(h.local, {"/a.htm 10:00 6", "/c.bak 10:00"});
    h.run();
    // Sizes 5 and 6 differ with the size check on, giving 15 on the source and 5 on the
    // destination, as in FileSizeCheckDownload.
    EXPECT_EQ(CompareHarness::states(h.remote),
              (Strings{"/_vti_cnf=9", "/_vti_cnf/x.htm=10", "/a.htm=15", "/b.BAK=10"}));
    EXPECT_EQ(CompareHarness::states(h.local), (Strings{"/a.htm=5", "/c.bak=10"}));
}

TEST(Compare, KeyOrderAgreesWithTheTreeOrder) {
    EXPECT_TRUE(compare::keyLess("/a", "/b"));
    EXPECT_FALSE(compare::keyLess("/b", "/a"));
    EXPECT_FALSE(compare::keyLess("/a", ""));  // an empty key never follows
    EXPECT_TRUE(compare::keyLess("", "/a"));
    EXPECT_TRUE(compare::keyLess("/a_", "/aB"));  // folded to lower case first: '_' < 'b'
    TDetail d;
    d.path = "/Img/Old";
    d.name = "A.GIF";
    // The key joins path and name with a slash and folds both to lower case.
    EXPECT_EQ(compare::compareKey(d), "/img/old/a.gif");
}

}  // namespace
