// What kestrel-cli sync prints: the JSON lines against the server's own record of commands,
// the item lines of a real run, the live line on a terminal, and plain text without one.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "cli/SyncOutput.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

using namespace kestrel;
using kestrel::cli::ItemAction;
using kestrel::cli::ItemEvent;
using kestrel::cli::ProgressSnapshot;
using nlohmann::json;

namespace {

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        json record = json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << "not JSON: " << line;
        records.push_back(std::move(record));
    }
    return records;
}

// What a terminal shows once the output has been drawn: each line as left after "\r" and
// "\r\033[K" (both go back to the line's start; the second also clears it).
std::vector<std::string> visibleLines(const std::string& shown) {
    // Starts with one empty line so that text before the first line break has somewhere to go. The
    // result is never empty, and its last element is empty exactly when the output ends with a
    // line break.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The four-byte sequence is checked before the bare '\r'. Otherwise '\r' would clear the
        // line and "\033[K" would then be appended as visible text. `i += 3` plus the loop's `++i`
        // skips all four bytes.
        if (shown.compare(i, 4, "\r\033[K") == 0) {
            lines.back().clear();
            i += 3;
        } else if (shown[i] == '\r') {
            // "\r\n" is an ordinary line end: the '\r' is skipped so the line survives, and the
            // '\n' opens the next one. For example, "abc\r\n" gives {"abc", ""}, while "abc\rxy"
            // gives {"xy"}.
            if (i + 1 < shown.size() && shown[i + 1] == '\n') continue;
            lines.back().clear();
        } else if (shown[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += shown[i];
        }
    }
    return lines;
}

TEST(SyncOutputText, ProgressLineShowsEveryFieldAndFitsTheTerminal) {
    ProgressSnapshot s;
    s.phase = "Uploading";
    s.itemsDone = 3;
    s.itemsTotal = 12;
    s.bytesDone = 1024 * 1024;
    s.bytesTotal = 3 * 1024 * 1024;
    s.rateKiB = 256;  // 2 MiB left at 256 KiB/s: 8 seconds
    s.currentFile = "/docs/a\nb.html";
    // A width of 0 means no cut. The line break in the file name is printed as a backslash and
    // 'n'. The time left, 2048 KiB at 256 KiB/s, is shown as "0:08".
    EXPECT_EQ(cli::progressLine(s, 0),
              "Uploading  3/12 items  1.0 MiB/3.0 MiB  256.0 KiB/s  0:08 left  /docs/a\\nb.html");
    // Cut by characters, never inside one.
    s.currentFile = "/ファイル.txt";
    // The width counts characters, not bytes. The fixed prefix up to "left  " is 64 characters, so
    // 68 leaves room for "/ファイ", which is four characters but ten UTF-8 bytes.
    EXPECT_EQ(cli::progressLine(s, 68),
              "Uploading  3/12 items  1.0 MiB/3.0 MiB  256.0 KiB/s  0:08 left  /ファイ");
    // Without a measured rate there is neither rate nor time left.
    s.rateKiB = 0;
    s.currentFile.clear();
    // With no rate and no current file, the trailing fields are dropped without leaving trailing
    // spaces.
    EXPECT_EQ(cli::progressLine(s, 0), "Uploading  3/12 items  1.0 MiB/3.0 MiB");
}

// In each ItemEvent, a false fourth field marks a failed item, and the fifth field is the server's
// reply printed after the colon. Sizes below 1 KiB stay in bytes (512 gives "512 B"); 12595 bytes
// is 12.3 KiB. A deletion colours only its marker (yellow), while a failure colours the whole line
// (red).
TEST(SyncOutputText, ItemLinesAndColour) {
    struct Case {
        ItemEvent item;
        bool color;
        std::string line;
    } const cases[] = {
        {{ItemAction::makeDir, "/docs", 0, true, "", ""}, false, "+ /docs"},
        {{ItemAction::upload, "/a.html", 12595, true, "", ""}, false, "↑ /a.html 12.3 KiB"},
        {{ItemAction::download, "/b.bin", 512, true, "", ""}, false, "↓ /b.bin 512 B"},
        {{ItemAction::deleteFile, "/old.txt", 0, true, "", ""}, false, "- /old.txt"},
        {{ItemAction::upload, "/b.html", 0, false, "550 Permission denied", ""},
         false,
         "! /b.html: 550 Permission denied"},
        {{ItemAction::deleteFile, "/old.txt", 0, true, "", ""}, true, "\033[33m-\033[0m /old.txt"},
        {{ItemAction::upload, "/b", 0, false, "553 No", ""}, true, "\033[31m! /b: 553 No\033[0m"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::itemLine(c.item, c.color), c.line) << c.line;

    using cli::ColorChoice;
    // Under automatic, colour needs the second argument true and the third null or empty. With
    // always or never, both of those arguments are ignored.
    EXPECT_TRUE(cli::useColor(ColorChoice::automatic, true, nullptr));
    EXPECT_TRUE(cli::useColor(ColorChoice::automatic, true, ""));
    EXPECT_FALSE(cli::useColor(ColorChoice::automatic, true, "1"));
    EXPECT_FALSE(cli::useColor(ColorChoice::automatic, false, nullptr));
    EXPECT_TRUE(cli::useColor(ColorChoice::always, false, "1"));
    EXPECT_FALSE(cli::useColor(ColorChoice::never, true, nullptr));
}

// The scripted server refuses one upload and one deletion; the JSON lines must name every
// STOR, DELE and MKD the server received exactly once, with the server's reply on a failure.
TEST(SyncOutputRun, JsonLinesMatchTheServersCommands) {
    test::ScriptedFtpServer server;
    server.setListing(
        "-rw-r--r--   1 web  web   5 Jan 01  2020 stale.txt\r\n"
        "-rw-r--r--   1 web  web   5 Jan 01  2020 kept.txt\r\n");
    server.on("DELE", [](test::ScriptedFtpServer::Session& s, const std::string& arg) {
        s.send(arg.find("kept.txt") != std::string::npos ? "550 Permission denied.\r\n"
                                                         : "250 Deleted\r\n");
    });
    server.on("STOR", [](test::ScriptedFtpServer::Session& s, const std::string& arg) {
        // bad.html is refused before any data connection is opened, so no bytes are counted for
        // it. It still counts as one STOR the server received.
        if (arg.find("bad.html") != std::string::npos)
            return s.send("553 Could not create file.\r\n");
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Ok to send data\r\n");
        s.server().keepUpload(s.receiveData());
        s.closeData();
        s.send("226 Transfer complete\r\n");
    });
    test::TempDir local;
    local.write("index.html", "<html>home</html>");
    local.write("bad.html", "refused");
    local.write("docs/a.html", "a");
    test::CliHome cli;
    const test::CliResult added =
        cli.run({"site", "add", "web", "--server", "127.0.0.1", "--port",
                 std::to_string(server.port()), "--user", "u", "--local", local.str(), "--remote",
                 "/www", "--passive", "--password-stdin"},
                "pw\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;

    const test::CliResult r = cli.run({"sync", "web", "--json"});
    // One refused item is enough to make the whole run exit 1.
    EXPECT_EQ(r.exitCode, 1) << r.err;  // a refused item fails the run
    const std::vector<json> records = jsonLines(r.out);
    ASSERT_FALSE(records.empty()) << r.err;

    // Multisets keep duplicates, so an item reported twice shows up as a mismatch instead of
    // collapsing into one entry.
    std::multiset<std::string> planned, reported, reportedRemote, sent;
    std::map<std::string, std::string> replies;
    for (const json& j : records) {
        const std::string type = j.value("type", "");
        if (type == "planned")
            planned.insert(j["action"].get<std::string>() + " " + j["path"].get<std::string>());
        if (type == "done" || type == "failed") {
            reported.insert(j["action"].get<std::string>() + " " + j["path"].get<std::string>());
            // A done or failed record without a "remote" field becomes "(none)", which no server
            // command can match.
            reportedRemote.insert(j["action"].get<std::string>() + " " +
                                  j.value("remote", std::string("(none)")));
        }
        if (type == "failed") replies[j["path"]] = j["reply"];
    }
    // The plan names the directory action "create", while the item records at the end of the run
    // call it "mkdir".
    EXPECT_EQ(planned, (std::multiset<std::string>{"create /docs", "upload /bad.html",
                                                   "upload /docs/a.html", "upload /index.html",
                                                   "delete /kept.txt", "delete /stale.txt"}));
    const std::map<std::string, std::string> verbs = {
        {"STOR", "upload"}, {"DELE", "delete"}, {"MKD", "mkdir"}};
    for (const std::string& command : server.commands()) {
        const std::string verb = command.substr(0, command.find(' '));
        // Commands naming kestrel.chk are not part of the plan, so they are left out of the
        // comparison with the reported items.
        if (!verbs.count(verb) || command.find("kestrel.chk") != std::string::npos) continue;
        sent.insert(verbs.at(verb) + " " + command.substr(command.find(' ') + 1));
    }
    EXPECT_EQ(reportedRemote, sent) << r.out;
    EXPECT_EQ(reported, (std::multiset<std::string>{"mkdir /docs", "upload /bad.html",
                                                    "upload /docs/a.html", "upload /index.html",
                                                    "delete /kept.txt", "delete /stale.txt"}));
    // Six commands: three STOR (including the refused bad.html), two DELE and one MKD.
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(replies,
              (std::map<std::string, std::string>{{"/bad.html", "553 Could not create file."},
                                                  {"/kept.txt", "550 Permission denied."}}));

    // The result record comes last. Two files transferred (index.html and docs/a.html), one
    // deleted (stale.txt), one created (/docs), and two failed (bad.html and kept.txt). The bytes
    // are 17 + 1.
    const json& result = records.back();
    EXPECT_EQ(result["type"], "result");
    EXPECT_EQ(result["transferred"], 2);
    EXPECT_EQ(result["deleted"], 1);
    EXPECT_EQ(result["created"], 1);
    EXPECT_EQ(result["failed"], 2);
    EXPECT_EQ(result["bytes"], 18);  // "<html>home</html>" and "a"
    EXPECT_EQ(result["exit_status"], 1);
    EXPECT_TRUE(result["seconds"].is_number());
    // The failures are on stderr for people too, each once.
    for (const char* line :
         {"! /bad.html: 553 Could not create file.", "! /kept.txt: 550 Permission denied."}) {
        const std::size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << r.err;
        // Searching again from just past the first hit proves the failure line appears only once.
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << line;
    }
}

// A download site: each RETR is one item, with the bytes that arrived.
TEST(SyncOutputRun, JsonLinesOfADownloadSite) {
    test::ScriptedFtpServer server;
    server.setListing(
        "-rw-r--r--   1 web  web   4 Jan 01  2020 a.txt\r\n"
        "-rw-r--r--   1 web  web   4 Jan 01  2020 b.txt\r\n");
    server.setFile("data");
    test::TempDir local;
    // keep.txt exists only locally and must produce no done record. Only the two downloads are
    // expected.
    local.write("keep.txt", "x");
    test::CliHome cli;
    const test::CliResult added =
        cli.run({"site", "add", "down", "--server", "127.0.0.1", "--port",
                 std::to_string(server.port()), "--user", "u", "--local", local.str(), "--remote",
                 "/pub", "--download", "--passive", "--password-stdin"},
                "pw\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;

    const test::CliResult r = cli.run({"sync", "down", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> done;
    for (const json& j : jsonLines(r.out))
        if (j["type"] == "done")
            done.push_back(j["action"].get<std::string>() + " " + j["path"].get<std::string>() +
                           " " + j["remote"].get<std::string>() + " " +
                           std::to_string(j["bytes"].get<int>()));
    EXPECT_EQ(done, (std::vector<std::string>{"download /a.txt /pub/a.txt 4",
                                              "download /b.txt /pub/b.txt 4"}))
        << r.out;
    int retrieved = 0;
    for (const std::string& command : server.commands())
        retrieved += command.rfind("RETR ", 0) == 0;
    EXPECT_EQ(retrieved, 2);
    EXPECT_EQ(local.read("a.txt"), "data");
}

// The multi-site update: one plan per site, and one result that adds the sites up.
TEST(SyncOutputRun, JsonResultOfTheMultiSiteUpdateCoversEverySite) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    // Each site is given its own remote directory on the same server.
    server->makeDir("a");
    server->makeDir("b");
    test::TempDir a, b;
    a.write("one.txt", "1");
    b.write("two.txt", "22");
    b.write("three.txt", "333");
    test::CliHome cli;
    cli.addSite("a", *server, a.str(), "/a", server->password());
    cli.addSite("b", *server, b.str(), "/b", server->password());

    const test::CliResult r = cli.run({"sync", "--all", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> plans;
    for (const json& j : jsonLines(r.out))
        if (j["type"] == "plan")
            plans.push_back(j["site"].get<std::string>() + " " +
                            std::to_string(j["transfer"].get<int>()) + " " +
                            std::to_string(j["bytes"].get<int>()));
    // There is one plan record per site, giving its transfer count and bytes: a has one 1-byte
    // file, b has 2 + 3 = 5 bytes.
    EXPECT_EQ(plans, (std::vector<std::string>{"a 1 1", "b 2 5"})) << r.out;
    // Starting the search at size() - 2 skips the final line break, so this finds the break before
    // the last line, which is the result record.
    const json result = json::parse(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1));
    EXPECT_EQ(result["sites"], json::array({"a", "b"}));
    // Totals over both sites: 1 + 2 files and 1 + 5 bytes.
    EXPECT_EQ(result["transferred"], 3);
    EXPECT_EQ(result["bytes"], 6);
    EXPECT_EQ(server->readFile("b/three.txt"), "333");
}

// A real run prints the counts, then each item once as it completes; -q leaves only the
// counts and the totals; without a terminal nothing carries a control character.
TEST(SyncOutputRun, RealRunsPrintEachItemOnceAndNoControlCharactersToAPipe) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    server->writeFile("old.txt", "x");
    test::TempDir local;
    local.write("docs/a.html", "12345");
    test::CliHome cli;
    cli.addSite("web", *server, local.str(), "/", server->password());

    test::CliResult r = cli.run({"sync", "web"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The order is fixed: the summary and counts, then the items in completion order (deletion,
    // directory, upload), then the totals with a variable time. '+' and the parentheses are
    // escaped for the regex.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Comparison Summary: web \\(Upload\\)\n"
                                                   "  1 to delete, 1 to create, 1 to transfer\n"
                                                   "- /old.txt\n"
                                                   "\\+ /docs\n"
                                                   "↑ /docs/a.html 5 B\n"
                                                   "1 transferred \\(5 B\\), 1 deleted, 1 "
                                                   "created, 0 failed in [0-9.]+ s\n")))
        << r.out;
    for (const std::string* text : {&r.out, &r.err})
        EXPECT_EQ(text->find_first_of("\r\033"), std::string::npos) << *text;

    local.write("b.html", "b");
    // With -q, even a forced colour choice leaves only the counts and the totals on stdout, and
    // nothing at all on stderr.
    r = cli.run({"sync", "web", "-q", "--color=always"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("b.html"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 to delete, 0 to create, 1 to transfer"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");  // no notices with -q

    // An unknown colour choice is a usage error, so it exits with status 2.
    EXPECT_EQ(cli.run({"sync", "web", "--color=sometimes"}).exitCode, 2);
}

TEST(SyncOutputRun, OnATerminalTheLiveLineShowsTheTransferAndIsCleared) {
    // Each upload is confirmed only after a pause, so the live line is redrawn while the
    // transfer is under way.
    test::ScriptedFtpServer server;
    server.on("STOR", [](test::ScriptedFtpServer::Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Ok to send data\r\n");
        s.server().keepUpload(s.receiveData());
        s.closeData();
        s.pause(std::chrono::milliseconds(300));
        s.send("226 Transfer complete\r\n");
    });
    test::TempDir local;
    // 3000 + 5 bytes is 2.93 KiB, which is the "2.9 KiB" total the live-line pattern expects.
    local.write("big.bin", std::string(3000, 'x'));
    local.write("small.txt", "small");
    test::CliHome cli;
    const test::CliResult added = cli.run(
        {"site", "add", "tty", "--server", "127.0.0.1", "--port", std::to_string(server.port()),
         "--user", "u", "--local", local.str(), "--remote", "/", "--passive", "--password-stdin"},
        "pw\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // An empty question and answer: the run is not expected to prompt for anything.
    const std::string shown = test::runOnTerminal(cli.home.str(), {"sync", "tty"}, "", "");
    EXPECT_EQ(server.uploaded(), "small");

    // Phase, items, bytes and the file in work (the rate and the time left need a second of
    // transfer, so the text test above covers them).
    const std::regex live(
        "\r\033\\[KUploading  [01]/2 items  [0-9.]+ (B|KiB)/2\\.9 KiB  /(big\\.bin|small\\.txt)");
    EXPECT_TRUE(std::regex_search(shown, live)) << shown;
    // Colour on a terminal.
    EXPECT_NE(shown.find("\033[36m↑\033[0m /small.txt 5 B"), std::string::npos) << shown;
    // Never left on the screen: no line shows it once drawn over, nor the end of the output.
    const std::vector<std::string> lines = visibleLines(shown);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find(" items  "), std::string::npos) << line << "\n" << shown;
    // An empty last line means the output ended with a line break once the live line had been
    // cleared.
    EXPECT_EQ(lines.back(), "") << shown;
}

}  // namespace
