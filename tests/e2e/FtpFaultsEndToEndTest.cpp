// kestrel-cli, the real binary, where the FTP conversation goes wrong: a keep-alive whose reply
// is still outstanding when the transfer starts. Nothing may count as done that the server did
// not confirm.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/CliRunner.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

int countLines(const std::string& log, const std::string& prefix) {
    int n = 0;
    for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
        if (at == 0 || log[at - 1] == '\n') ++n;
    return n;
}

}  // namespace

TEST(FtpFaultsEndToEnd, KeepAliveDuringTheCompareSwallowsNoTransferStep) {
    // More than 500 source nodes make the compare send its keep-alive NOOP; the transfer chained
    // after it starts before the NOOP's reply has been read.
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    test::TempDir local;
    for (int i = 0; i < 503; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.html", i);
        local.write(name, "same");
        server->writeFile(name, "same");
    }
    test::CliHome cli;
    cli.addSite("web", *server, local.str(), "/", server->password());
    test::CliResult r = cli.run({"sync", "--dry-run"});  // lists and caches the listing
    ASSERT_EQ(r.exitCode, 0) << r.err << server->log();
    ASSERT_NE(r.out.find("0 to delete, 0 to create, 0 to transfer"), std::string::npos) << r.out;
    ASSERT_EQ(cli.run({"config", "set", "Options/wakeup", "1"}).exitCode, 0);

    // A new file: its STOR is the first step of the transfer.
    local.write("new.html", "fresh");
    r = cli.run({"sync", "-v", "web"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    EXPECT_EQ(countLines(r.err, "NOOP"), 1) << r.err;
    EXPECT_EQ(countLines(r.err, "STOR /new.html"), 1) << r.err;
    EXPECT_NE(r.out.find("0 to delete, 0 to create, 1 to transfer"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(server->root() / "new.html")) << r.err;
    EXPECT_EQ(server->readFile("new.html"), "fresh");

    // A file gone locally: its DELE is the first step, from the cache the last run saved.
    fs::remove(local.path() / "page000.html");
    r = cli.run({"sync", "-v", "web"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    EXPECT_EQ(countLines(r.err, "DELE /page000.html"), 1) << r.err;
    EXPECT_NE(r.out.find("1 to delete, 0 to create, 0 to transfer"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(server->root() / "page000.html"));
}

TEST(FtpFaultsEndToEnd, ControlDroppedMidDownloadKeepsTheOldCopyAndFailsTheRun) {
    const std::size_t size = 460 * 1024;
    test::ScriptedFtpServer server;
    server.setListing("-rw-r--r--   1 web  web  " + std::to_string(size) +
                      " Jan 10  2024 page.bin\r\n");
    server.on("RETR", [size](test::ScriptedFtpServer::Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Opening BINARY connection for page.bin (" + std::to_string(size) +
               " bytes)\r\n");
        s.sendData(std::string(100 * 1024, 'n'));
        s.pause(std::chrono::milliseconds(200));
        s.closeControl();
    });
    test::TempDir local;
    const fs::path old = local.write("page.bin", "the good old copy");
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 5));
    test::CliHome cli;
    const test::CliResult added =
        cli.run({"site", "add", "dl", "--server", "127.0.0.1", "--port",
                 std::to_string(server.port()), "--user", "tester", "--local", local.str(),
                 "--remote", "/", "--download", "--passive", "--password-stdin"},
                "kestrel-pw\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;

    const test::CliResult r = cli.run({"sync", "-v", "dl"});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(server.sessions(), 1);
    ASSERT_EQ(countLines(r.err, "RETR /page.bin"), 1) << r.out << r.err;
    EXPECT_TRUE(local.read("page.bin") == "the good old copy") << "the old copy was replaced";
    // No half-written file is left beside it either.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(local.path()))
        if (e.path().extension() != ".kdx") ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(FtpFaultsEndToEnd, ControlDroppedMidUploadIsNotCountedAndTheNextRunUploadsAgain) {
    const std::string content(460 * 1024, 'u');
    test::ScriptedFtpServer server;
    auto storeFully = [](test::ScriptedFtpServer::Session& s, const std::string& argument) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Ok to send data\r\n");
        const std::string data = s.receiveData();
        if (argument.find("kestrel.chk") == std::string::npos) s.server().keepUpload(data);
        s.closeData();
        s.send("226 Transfer complete\r\n");
    };
    server.on("STOR", [storeFully](test::ScriptedFtpServer::Session& s, const std::string& arg) {
        if (arg.find("kestrel.chk") != std::string::npos) return storeFully(s, arg);
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Ok to send data\r\n");
        s.pause(std::chrono::milliseconds(100));
        s.closeControl();  // the data connection ends with the session
    });
    test::TempDir local;
    local.write("page.bin", content);
    test::CliHome cli;
    const test::CliResult added =
        cli.run({"site", "add", "up", "--server", "127.0.0.1", "--port",
                 std::to_string(server.port()), "--user", "tester", "--local", local.str(),
                 "--remote", "/", "--passive", "--password-stdin"},
                "kestrel-pw\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;

    test::CliResult r = cli.run({"sync", "-v", "up"});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(countLines(r.err, "STOR /page.bin"), 1) << r.out << r.err;

    // The server now behaves: the file was not recorded as uploaded, so it goes again.
    server.on("STOR", storeFully);
    r = cli.run({"sync", "-v", "up"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(countLines(r.err, "STOR /page.bin"), 1) << r.out << r.err;
    EXPECT_TRUE(server.uploaded() == content) << server.uploaded().size() << " bytes arrived";
}
