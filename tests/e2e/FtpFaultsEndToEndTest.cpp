// kestrel-cli, the real binary, where the FTP conversation goes wrong: a keep-alive whose reply
// is still outstanding when the transfer starts. Nothing may count as done that the server did
// not confirm.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/CliRunner.h"
#include "support/FtpServers.h"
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
