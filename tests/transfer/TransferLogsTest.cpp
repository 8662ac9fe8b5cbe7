/*
 * Checks TransferLogs, which appends each transferred path to an upload or download log file. The
 * file's location comes from transferLogPath, applied to options read afresh on each write.
 * Failures return false and add one kind-2 line through the FTP log callback. The switches are
 * crossed: saveDownLog turns on the upload log and saveUpLog the download log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigHome.h"
#include "support/TempDir.h"
#include "transfer/TransferLogs.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

struct LogLine {
    int kind;
    std::string text;
};

class TransferLogsTest : public ::testing::Test {
  protected:
    test::TempDir logDir;
    test::TempDir settingsDir;
    TransferLogOptions options;
    std::vector<LogLine> ftpLog;
    // Options come from a lambda called at write time, so tests may change `options` after
    // construction and the next write follows them.
    TransferLogs logs{[this] { return options; },
                      [this](int kind, const std::string& text) {
                          ftpLog.push_back({kind, text});
                      }};

    void SetUp() override {
        options.saveLogDir = logDir.str();
        options.settingsDir = settingsDir.str();
    }
    bool exists(const test::TempDir& dir, const char* name) const {
        return fs::exists(dir.path() / name);
    }
};

}  // namespace

TEST(TransferLogPath, JoinsWithoutDoubledSeparatorsAndFallsBackToSettings) {
    struct Case {
        std::string logDir, settingsDir, want;
    };
    // A trailing slash is not doubled. An empty log directory falls back to the settings
    // directory, and when both are empty the path is empty.
    const std::vector<Case> cases = {
        {"/var/log/site", "/cfg", "/var/log/site/kestrelUpload.log"},
        {"/var/log/site/", "/cfg", "/var/log/site/kestrelUpload.log"},
        {"/", "/cfg", "/kestrelUpload.log"},
        {"", "/home/u/.config/kestrel", "/home/u/.config/kestrel/kestrelUpload.log"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logDir + "|" + c.settingsDir);
        TransferLogOptions o;
        o.saveLogDir = c.logDir;
        o.settingsDir = c.settingsDir;
        EXPECT_EQ(transferLogPath(o, kUploadLogName), c.want);
    }
}

TEST_F(TransferLogsTest, SwitchesAreTheCrossedKeys) {
    struct Case {
        bool saveDownLog, saveUpLog;
        bool uploadLog, downloadLog;
    };
    const std::vector<Case> cases = {
        {true, false, true, false},
        {false, true, false, true},
        {false, false, false, false},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.saveDownLog) + std::to_string(c.saveUpLog));
        fs::remove(logDir.path() / kUploadLogName);
        fs::remove(logDir.path() / kDownloadLogName);
        options.saveDownLog = c.saveDownLog;
        options.saveUpLog = c.saveUpLog;
        EXPECT_EQ(logs.writeUploadLog("/www/index.html"), c.uploadLog);
        EXPECT_EQ(logs.writeDownloadLog("/home/u/site/index.html"), c.downloadLog);
        EXPECT_EQ(exists(logDir, kUploadLogName), c.uploadLog);
        EXPECT_EQ(exists(logDir, kDownloadLogName), c.downloadLog);
    }
    EXPECT_TRUE(ftpLog.empty());
}

// Existing content is kept; each path is added as written, spaces included, and ends in CR LF.
TEST_F(TransferLogsTest, AppendsOnePathPerLineWithCrLf) {
    options.saveDownLog = true;
    logDir.write(kUploadLogName, "/www/old.html\r\n");
    EXPECT_TRUE(logs.writeUploadLog("/www/a b.html"));
    EXPECT_TRUE(logs.writeUploadLog("/www/images/logo.gif"));
    EXPECT_EQ(logDir.read(kUploadLogName),
              "/www/old.html\r\n/www/a b.html\r\n/www/images/logo.gif\r\n");
}

TEST_F(TransferLogsTest, EmptyLogDirectoryWritesIntoTheSettingsDirectory) {
    options.saveUpLog = true;
    options.saveLogDir.clear();
    EXPECT_TRUE(logs.writeDownloadLog("/home/u/site/a.html"));
    EXPECT_EQ(settingsDir.read(kDownloadLogName), "/home/u/site/a.html\r\n");
    EXPECT_FALSE(exists(logDir, kDownloadLogName));

    // A settings directory not saved to yet is created for the log.
    options.settingsDir = (settingsDir.path() / "not-yet" / "kestrel").string();
    EXPECT_TRUE(logs.writeDownloadLog("/home/u/site/b.html"));
    EXPECT_EQ(settingsDir.read("not-yet/kestrel/kestrelDownload.log"), "/home/u/site/b.html\r\n");
    EXPECT_TRUE(ftpLog.empty());
}

TEST_F(TransferLogsTest, FailedWriteIsNotedAndLaterWritesStillWork) {
    options.saveDownLog = true;
    const std::vector<std::string> badDirs = {
        (logDir.path() / "missing").string(),
        logDir.write("plainfile", "x").string(),  // a file where the directory should be
    };
    // Both a missing directory and a plain file in its place fail, and the noted text contains the
    // full log path.
    for (const auto& dir : badDirs) {
        SCOPED_TRACE(dir);
        ftpLog.clear();
        options.saveLogDir = dir;
        EXPECT_FALSE(logs.writeUploadLog("/www/a.html"));
        ASSERT_EQ(ftpLog.size(), 1u);
        EXPECT_EQ(ftpLog[0].kind, 2);
        EXPECT_NE(ftpLog[0].text.find(dir + "/kestrelUpload.log"), std::string::npos);
    }
    // A failure leaves no state behind: the next write to a good directory succeeds.
    options.saveLogDir = logDir.str();
    EXPECT_TRUE(logs.writeUploadLog("/www/b.html"));
    EXPECT_EQ(logDir.read(kUploadLogName), "/www/b.html\r\n");
}

TEST_F(TransferLogsTest, NoDirectoryKnownIsNotedInsteadOfWritingAtTheRoot) {
    options.saveDownLog = true;
    options.saveLogDir.clear();
    options.settingsDir.clear();
    // With no directory known the path is empty, so the write fails and is noted instead of
    // landing at the root.
    EXPECT_FALSE(logs.writeUploadLog("/www/a.html"));
    ASSERT_EQ(ftpLog.size(), 1u);
    EXPECT_EQ(ftpLog[0].kind, 2);
    EXPECT_FALSE(fs::exists(fs::path("/") / kUploadLogName));
}

TEST(TransferLogsSettings, LiveSettingsDecideAndEmptyDirectoryMeansKestrelHome) {
    test::ConfigHome home;
    OptionsSettings live;
    std::vector<std::string> ftpLog;
    // Built from a reference to live settings, which are read at each write. An empty log
    // directory there resolves to the kestrel home directory set up by ConfigHome.
    TransferLogs logs(live, [&](int, const std::string& text) { ftpLog.push_back(text); });
    EXPECT_FALSE(logs.writeUploadLog("/www/a.html"));  // both logs are off by default
    live.saveDownLog = true;                           // switched on in the setup dialog
    EXPECT_TRUE(logs.writeUploadLog("/www/a.html"));
    EXPECT_FALSE(logs.writeDownloadLog("/site/a.html"));
    EXPECT_EQ(home.dir().read(kUploadLogName), "/www/a.html\r\n");
    EXPECT_TRUE(ftpLog.empty());
}
