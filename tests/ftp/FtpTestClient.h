// A TFTPmarlin on its own loop with every event recorded, for the FTP client tests.
// KESTREL_FTP_TRACE=1 in the environment prints every OnFtpInfo while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ftp/Ftp.h"
#include "net/PollEventLoop.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

namespace kestrel::test {

class FtpTestClient {
  public:
    PollEventLoop loop;
    TFTPmarlin ftp{loop};
    // The events that mark progress and completion, in the order raised: "ready", the name of
    // each completion event, "done" (fiOperationDone), "quit", "error:<n>", "failed"
    // (fiCommandFailed), "quoteFailed", "loggedIn" (fiLoggedIn), "disconnected:<text>", "busy".
    std::vector<std::string> events;
    std::vector<std::pair<FtpInfo, std::string>> infos;  // every OnFtpInfo
    std::vector<std::string> sent;                       // fiCommandSent lines
    std::vector<std::pair<TDateTime, bool>> checkFileSent;
    int quits = 0;
    int operationsDone = 0;

    FtpTestClient() {
        ftp.OnFtpInfo = [this](FtpInfo info, const std::string& text) {
            infos.emplace_back(info, text);
            if (std::getenv("KESTREL_FTP_TRACE") && info != fiProgress)
                std::fprintf(stderr, "[ftp %d] %s\n", static_cast<int>(info), text.c_str());
            switch (info) {
                case fiOperationDone:
                    ++operationsDone;
                    events.push_back("done");
                    break;
                case fiCommandFailed:
                    events.push_back("failed");
                    break;
                case fiQuoteFailed:
                    events.push_back("quoteFailed");
                    break;
                case fiLoggedIn:
                    events.push_back("loggedIn");
                    break;
                case fiBusy:
                    events.push_back("busy");
                    break;
                case fiDisconnected:
                    events.push_back("disconnected:" + text);
                    break;
                case fiCommandSent:
                    sent.push_back(text);
                    break;
                default:
                    break;
            }
        };
        ftp.OnFtpError = [this](FtpError e, const std::string& text) {
            EXPECT_EQ(text, "Error");
            events.push_back("error:" + std::to_string(static_cast<int>(e)));
        };
        ftp.OnFtpReady = [this] { events.push_back("ready"); };
        ftp.OnLoggedIn = [this] { events.push_back("LoggedIn"); };
        ftp.OnDirectoryChanged = [this] { events.push_back("DirectoryChanged"); };
        ftp.OnDirectoryCreated = [this] { events.push_back("DirectoryCreated"); };
        ftp.OnDirectoryDeleted = [this] { events.push_back("DirectoryDeleted"); };
        ftp.OnFileDeleted = [this] { events.push_back("FileDeleted"); };
        ftp.OnFileReceived = [this] { events.push_back("FileReceived"); };
        ftp.OnFileStored = [this] { events.push_back("FileStored"); };
        ftp.OnListingDone = [this] { events.push_back("ListingDone"); };
        ftp.OnCommandIssued = [this] { events.push_back("CommandIssued"); };
        ftp.OnFtpQuit = [this] {
            ++quits;
            events.push_back("quit");
        };
        ftp.OnCheckFileSent = [this](TDateTime t, bool error) {
            checkFileSent.emplace_back(t, error);
            events.push_back("CheckFileSent");
        };
    }

    void target(const std::string& host, std::uint16_t port, const std::string& user = "tester",
                const std::string& password = "kestrel-pw") {
        ftp.SetFtpServer(host);
        ftp.SetFtpPort(port);
        ftp.UserName = user;
        ftp.UserPassword = password;
    }

    // Runs the loop until one more operation has completed or the session ended.
    bool waitDone(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const int done = operationsDone;
        const int q = quits;
        if (loop.runUntil([&] { return operationsDone > done || quits > q; }, timeout)) return true;
        dumpRecent();
        return false;
    }
    // The last events and infos, for the message of a failed wait.
    void dumpRecent() const {
        const std::size_t from = infos.size() > 40 ? infos.size() - 40 : 0;
        for (std::size_t i = from; i < infos.size(); ++i)
            if (infos[i].first != fiProgress)
                std::fprintf(stderr, "  info %d: %s\n", static_cast<int>(infos[i].first),
                             infos[i].second.c_str());
    }
    bool waitQuit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const int q = quits;
        return loop.runUntil([&] { return quits > q; }, timeout);
    }
    // Lets the loop run a little so that late or duplicate events would show.
    void settle() {
        loop.runUntil([] { return false; }, std::chrono::milliseconds(150));
    }

    bool login() {
        ftp.Connect();
        return waitDone() && ftp.Connected && ftp.Success();
    }

    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    std::vector<std::string> infoTexts(FtpInfo which) const {
        std::vector<std::string> out;
        for (const auto& [info, text] : infos)
            if (info == which) out.push_back(text);
        return out;
    }
    bool sentLine(const std::string& line) const {
        return std::find(sent.begin(), sent.end(), line + "\r\n") != sent.end();
    }
    // The events raised since `mark` (an index into events).
    std::vector<std::string> since(std::size_t mark) const {
        return {events.begin() + static_cast<long>(std::min(mark, events.size())), events.end()};
    }
};

// A client logged in to its own scripted server, with a temporary local directory.
struct ScriptedClient : FtpTestClient {
    ScriptedFtpServer server;
    TempDir local;
    ScriptedClient() { target("127.0.0.1", server.port()); }

    // Logs in, then returns the index of the next event.
    std::size_t loggedIn() {
        EXPECT_TRUE(login());
        return events.size();
    }
    int countCommand(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : server.commands())
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    bool sawCommand(const std::string& line) const {
        const auto c = server.commands();
        return std::find(c.begin(), c.end(), line) != c.end();
    }
    // Runs a Noop to the end so that any late or duplicate completion would have shown.
    void flush() {
        settle();
        ftp.Noop();
        EXPECT_TRUE(waitDone());
    }
};

}  // namespace kestrel::test
