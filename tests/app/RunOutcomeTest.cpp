// The main form's typed outcome: what an observer is told, in order, and what the session's
// record says at its end, for a clean run, refused items, a refused log-in, a silent server and
// a connection lost mid-listing. Scripted server; no log text is read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/RunOutcome.h"
#include "support/ScriptedFtpServer.h"
#include "support/SessionRig.h"

using namespace kestrel;
using namespace std::chrono_literals;
using test::ScriptedFtpServer;
using test::SessionRig;

namespace {

// Collects every observer call as a short text in call order, so a whole run can be compared with
// one expected vector. Item failures are also kept whole for closer checks.
struct Recorder : RunObserver {
    std::vector<std::string> events;
    std::vector<TransferFailure> failures;
    void sessionStarted(const SessionOutcome& s) override {
        events.push_back("started " + s.nickname);
    }
    void listingFinished(const SessionOutcome& s) override {
        events.push_back(s.listingComplete ? "listing complete" : "listing incomplete");
    }
    void compareFinished(const SessionOutcome&) override { events.push_back("compared"); }
    void transferStarted(const SessionOutcome&) override { events.push_back("transfer"); }
    void itemDone(const SessionOutcome&, const TransferItem& item) override {
        events.push_back("done " + item.path);
    }
    void itemFailed(const SessionOutcome&, const TransferFailure& f) override {
        events.push_back("failed " + f.item.path);
        failures.push_back(f);
    }
    void transferFinished(const SessionOutcome&) override { events.push_back("transferred"); }
    void sessionEnded(const SessionOutcome&) override { events.push_back("ended"); }
};

// Adds one site on the scripted server's port with remote directory "/", and registers the
// recorder on the form's record before any test step runs.
struct OutcomeRig : SessionRig {
    ScriptedFtpServer server;
    Recorder recorder;
    OutcomeRig() {
        addSite("127.0.0.1", server.port(), "u", "p", "/");
        form.settings.options.timeOffset = true;  // no clock probe
        form.record.addObserver(&recorder);
    }
    // The destructor body runs before the recorder member is destroyed, so the record is never
    // left holding a pointer to a dead observer.
    ~OutcomeRig() { form.record.removeObserver(&recorder); }
    const SessionOutcome& outcome() { return form.record.current(); }
    bool waitForEnd() {
        return loop.runUntil([this] { return form.run.sessionEnded; }, 20s);
    }
};

// One Unix-style listing line for a 3-byte old.txt. The server lists it, and the local side has no
// such file.
constexpr const char* kOldFile = "-rw-r--r--   1 web  web         3 Jan 10  2020 old.txt\r\n";

}  // namespace

// Each case scripts the DELE reply for a remote-only old.txt while new.txt exists only locally, so
// the compare plans one delete and one upload. The delete is told before the upload in both cases.
// A 250 reply counts as deleted=1, failed=0. A 550 reply counts as deleted=0, failed=1, and the
// upload still runs.
TEST(RunOutcome, CleanRunAndRefusedItemsAreToldItemByItem) {
    struct Case {
        const char* deleReply;
        std::vector<std::string> events;
        int deleted, failed;
    } const cases[] = {
        {"250 Deleted\r\n",
         {"started test site", "listing complete", "compared", "transfer", "done /old.txt",
          "done /new.txt", "transferred", "ended"},
         1,
         0},
        {"550 Permission denied.\r\n",
         {"started test site", "listing complete", "compared", "transfer", "failed /old.txt",
          "done /new.txt", "transferred", "ended"},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleReply);
        OutcomeRig rig;
        rig.server.setListing(kOldFile);
        rig.server.reply("DELE", c.deleReply);
        rig.dialogs.promptAnswers.push_back(form::promptYes);  // go on after a failure
        rig.local.write("new.txt", "new");
        ASSERT_TRUE(rig.loadLocal());
        ASSERT_TRUE(rig.connectAndWait()) << rig.logText();
        ASSERT_TRUE(rig.compareAndTransfer()) << rig.logText();
        ASSERT_TRUE(rig.disconnectAndWait());

        EXPECT_EQ(rig.recorder.events, c.events);
        const SessionOutcome& s = rig.outcome();
        EXPECT_EQ(s.end, SessionEnd::closed);
        EXPECT_EQ(s.compare, CompareEnd::completed);
        // Both the delete and the upload were planned, whatever DELE answered. Only the counts of
        // what actually happened differ between the cases.
        EXPECT_EQ(s.planned.deleteCount, 1);
        EXPECT_EQ(s.transfer.end, TransferEnd::completed);
        EXPECT_EQ(s.transfer.deleted, c.deleted);
        EXPECT_EQ(s.transfer.transferred, 1);
        // ASSERT rather than EXPECT, so front() below is read only when a failure really exists.
        ASSERT_EQ(static_cast<int>(s.transfer.failures.size()), c.failed);
        if (c.failed) {
            const TransferFailure& f = s.transfer.failures.front();
            EXPECT_EQ(f.item.action, TransferAction::deleteRemote);
            EXPECT_EQ(f.item.target, "/old.txt");
            // The reason is the server's reply line without its trailing CR LF.
            EXPECT_EQ(f.reason, "550 Permission denied.");
            EXPECT_EQ(s.shortfalls(true), std::vector<std::string>{"1 item failed"});
        } else {
            EXPECT_TRUE(s.shortfalls(true).empty());
        }
    }
}

// The server refuses the password. The outcome keeps both the client's own error text and the
// server's reply, and the one-line shortfall joins the two.
TEST(RunOutcome, RefusedLogInKeepsTheServersReply) {
    OutcomeRig rig;
    rig.server.reply("PASS", "530 Non-anonymous sessions must use encryption.\r\n");
    rig.form.connectBtnClick();
    ASSERT_TRUE(rig.waitForEnd());
    const SessionOutcome& s = rig.outcome();
    EXPECT_EQ(s.end, SessionEnd::loginRefused);
    EXPECT_FALSE(s.loggedIn);
    EXPECT_EQ(s.error, "Access Denied");
    // The scripted "530 ...\r\n" is stored without the line end.
    EXPECT_EQ(s.serverReply, "530 Non-anonymous sessions must use encryption.");
    EXPECT_EQ(s.shortfalls(true),
              std::vector<std::string>{"the server refused the log-in: Access Denied (server: 530 "
                                       "Non-anonymous sessions must use encryption.)"});
    // Nothing was listed, so nothing is said about the cache.
    EXPECT_EQ(rig.countLog("Cached list"), 0) << rig.logText();
}

TEST(RunOutcome, SilentServerEndsWithTheConnectTimeOut) {
    OutcomeRig rig;
    rig.server.setGreeting("");
    // With a zero time-out, the first tick of the timer ends the attempt. The loop is pumped for
    // 100 ms first so the TCP connect is in place.
    rig.form.settings.options.connectTimeOut = 0;
    rig.form.connectBtnClick();
    rig.loop.runUntil([] { return false; }, 100ms);
    rig.form.Timer1Timer();
    ASSERT_TRUE(rig.waitForEnd());
    EXPECT_EQ(rig.outcome().end, SessionEnd::connectTimedOut);
    // Only start and end are told: no listing, compare or transfer events happen when the log-in
    // never starts.
    EXPECT_EQ(rig.recorder.events, (std::vector<std::string>{"started test site", "ended"}));
}

TEST(RunOutcome, ConnectionLostMidListingIsNeitherCompleteNorCached) {
    OutcomeRig rig;
    // The LIST handler sends one line of data and then drops the control connection before closing
    // data, so no 226 ever arrives.
    rig.server.on("LIST", [](ScriptedFtpServer::Session& s, const std::string&) {
        s.openData();
        s.send("150 Here comes the listing\r\n");
        s.sendData(kOldFile);
        s.closeControl();
        s.closeData();
    });
    rig.form.connectBtnClick();
    ASSERT_TRUE(rig.waitForEnd());
    // Waiting for idle after the end gives any cache write a chance to happen before the file
    // check below.
    rig.waitForIdle();
    const SessionOutcome& s = rig.outcome();
    EXPECT_EQ(s.end, SessionEnd::connectionLost);
    // The loss comes after the log-in, so loggedIn stays true while the listing is marked
    // incomplete.
    EXPECT_TRUE(s.loggedIn);
    EXPECT_FALSE(s.listingComplete);
    EXPECT_FALSE(std::filesystem::exists(rig.form.listingCache.fileName()));
    EXPECT_FALSE(s.shortfalls(false).empty());
}
