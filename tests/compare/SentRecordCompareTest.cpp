// The compare with a record of files sent: on an upload site a local file edited since it was
// sent is changed though the minute times agree; on a download site a local edit never asks
// for the server's copy.
#include <gtest/gtest.h>

#include "compare/CompareHarness.h"
#include "support/TempDir.h"
#include "trees/SentRecord.h"

using namespace kestrel;
using test::CompareHarness;

namespace {

constexpr std::int64_t kSentAt = 1777777777000000000;

struct RecordedCompare : CompareHarness {
    test::TempDir dir;
    SentRecord record;

    RecordedCompare(bool download) {
        env.options.download = download;
        record.locate = [this] { return sentRecordFileName(dir.str(), "0A1B2C3D"); };
        env.sentRecord = &record;
        // Same minute and size on both sides: the date rules see nothing to do.
        test::fill(local,
                   {"/edited.htm 10:15 5", "/as-sent.htm 10:15 5", "/unrecorded.htm 10:15 5"});
        test::fill(remote,
                   {"/edited.htm 10:15 5", "/as-sent.htm 10:15 5", "/unrecorded.htm 10:15 5"});
        for (const char* name : {"/edited.htm", "/as-sent.htm"})
            record.remember(name, {kSentAt, 5});
        setLocalTime("/edited.htm", kSentAt + 20'000'000'000);  // twenty seconds later
        setLocalTime("/as-sent.htm", kSentAt);
        setLocalTime("/unrecorded.htm", kSentAt + 20'000'000'000);
    }
    void setLocalTime(const std::string& path, std::int64_t ns) {
        test::findPath(local, path)->detail.mtimeNs = ns;
    }
};

}  // namespace

TEST(SentRecordCompare, UploadSiteTransfersOnlyTheFileEditedSinceItWasSent) {
    for (const bool deleteRefresh : {false, true}) {
        SCOPED_TRACE(deleteRefresh ? "deleteRefresh on" : "deleteRefresh off");
        RecordedCompare c(false);
        c.env.options.deleteRefresh = deleteRefresh;
        ASSERT_TRUE(c.run().completed);
        EXPECT_EQ(
            CompareHarness::states(c.local),
            (std::vector<std::string>{"/as-sent.htm=8", "/edited.htm=14", "/unrecorded.htm=8"}));
        EXPECT_EQ(CompareHarness::rows(c.view.localListView),
                  std::vector<std::string>{"REFRESH /edited.htm"});
        EXPECT_EQ(c.counters.transferCount, 1);
        EXPECT_EQ(c.counters.deleteCount, deleteRefresh ? 1 : 0);
    }
}

TEST(SentRecordCompare, DownloadSiteNeverFetchesOverALocalEdit) {
    RecordedCompare c(true);
    ASSERT_TRUE(c.run().completed);
    EXPECT_EQ(c.counters.transferCount, 0);
    EXPECT_TRUE(CompareHarness::rows(c.view.remoteListView).empty());
    EXPECT_TRUE(CompareHarness::rows(c.view.localListView).empty());
}
