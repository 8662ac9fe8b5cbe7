// kestrel-cli, the real binary, on what the two trees hold: names converted for the server
// while local files keep theirs, empty directories a server refuses to list, local
// directories that cannot be read or lead outside the site, and the listing cache of a site
// whose remote directory was typed without its leading "/".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNothingToDo = "0 to delete, 0 to create, 0 to transfer";

// How often the FTP log that -v prints shows a command (the probe's STOR not counted).
int commandCount(const std::string& log, const std::string& verb) {
    std::istringstream lines(log);
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(verb + " ", 0) == 0 || line == verb)
            n += line.find("kestrel.chk") == std::string::npos;
    return n;
}

std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel != "kestrel.chk" && fs::path(rel).extension() != ".kdx")
            out.push_back(rel + (it->is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct ConversionCase {
    const char* name;
    int conversion;  // Filter/file and Filter/directory: 1 upper, 2 lower
    std::vector<std::string> serverFiles;
};

class NameConversion : public ::testing::TestWithParam<ConversionCase> {};

// Local files keep their names on disk; the server gets the converted names, and a server
// file is deleted by the name it has; the next compare pairs the two sides, so nothing is left
// to do.
TEST_P(NameConversion, UploadSendsConvertedNamesAndOpensTheRealFiles) {
    const ConversionCase& c = GetParam();
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    server->writeFile("Gone.TXT", "deleted by its own name");
    test::TempDir local;
    local.write("Index.HTML", "<html>home</html>");
    local.write("IMAGES/Logo.GIF", "GIF89a");
    test::CliHome cli;
    for (const char* key : {"Filter/file", "Filter/directory"})
        ASSERT_EQ(cli.run({"config", "set", key, std::to_string(c.conversion)}).exitCode, 0);
    cli.addSite("web", *server, local.str(), "/", server->password());

    test::CliResult r = cli.run({"sync", "web"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    EXPECT_EQ(filesBelow(server->root()), c.serverFiles);
    EXPECT_EQ(server->readFile(c.serverFiles[2]), "<html>home</html>");
    EXPECT_EQ(server->readFile(c.serverFiles[1]), "GIF89a");
    // The local files are where they were, under their own names.
    EXPECT_EQ(filesBelow(local.path()),
              (std::vector<std::string>{"IMAGES/", "IMAGES/Logo.GIF", "Index.HTML"}));

    r = cli.run({"sync", "web", "--refresh", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kNothingToDo), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, NameConversion,
    ::testing::Values(ConversionCase{"Upper", 1, {"IMAGES/", "IMAGES/LOGO.GIF", "INDEX.HTML"}},
                      ConversionCase{"Lower", 2, {"images/", "images/logo.gif", "index.html"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A download site asks the server for the names it lists, and deletes local files by their
// names on disk, whatever the conversion.
TEST(TreesEndToEnd, DownloadWithNameConversionUsesTheRealNamesOnBothSides) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    server->writeFile("Index.HTML", "<html>server</html>");
    server->writeFile("IMAGES/Logo.GIF", "GIF89a");
    test::TempDir local;
    local.write("Stale.HTM", "gone from the server");
    test::CliHome cli;
    for (const char* key : {"Filter/file", "Filter/directory"})
        ASSERT_EQ(cli.run({"config", "set", key, "2"}).exitCode, 0);
    cli.addSite("mirror", *server, local.str(), "/", server->password(), {"--download"});

    const test::CliResult r = cli.run({"sync", "mirror"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    EXPECT_EQ(filesBelow(local.path()),
              (std::vector<std::string>{"IMAGES/", "IMAGES/Logo.GIF", "Index.HTML"}));
    EXPECT_EQ(local.read("Index.HTML"), "<html>server</html>");
    EXPECT_EQ(local.read("IMAGES/Logo.GIF"), "GIF89a");
}

// A site as a user typed it ("www/", no leading "/") finds its listing cache on the next
// run, with no clock probe to store the formatted directory.
TEST(TreesEndToEnd, CacheOfAnUnformattedRemoteDirectoryIsFoundAgain) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    server->makeDir("www");
    test::TempDir local;
    local.write("a.htm", "a");
    test::CliHome cli;
    ASSERT_EQ(cli.run({"config", "set", "Options/timeOffset", "1"}).exitCode, 0);
    cli.addSite("web", *server, local.str(), "www/", server->password());

    test::CliResult r = cli.run({"sync", "web"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    EXPECT_EQ(server->readFile("www/a.htm"), "a");

    r = cli.run({"sync", "web", "-v"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kNothingToDo), std::string::npos) << r.out;
    EXPECT_EQ(commandCount(r.err, "LIST"), 0) << r.err;  // compared from the cache
}

// A server that refuses LIST of an empty directory with "550 No files found": the listing is
// complete, so an unattended run compares and transfers as usual and exits 0.
TEST(TreesEndToEnd, EmptyDirectoryRefusedByTheServerIsListedAsEmpty) {
    test::ScriptedFtpServer server;
    std::mutex mutex;
    std::string current = "/";
    server.on("CWD", [&](test::ScriptedFtpServer::Session& s, const std::string& dir) {
        std::lock_guard<std::mutex> lock(mutex);
        current = dir;
        s.send("250 OK\r\n");
    });
    server.on("LIST", [&](test::ScriptedFtpServer::Session& s, const std::string&) {
        bool root;
        {
            std::lock_guard<std::mutex> lock(mutex);
            root = current == "/";
        }
        if (!root) return s.send("550 No files found\r\n");
        s.openData();
        s.send("150 Here\r\n");
        s.sendData(
            "drwxr-xr-x   2 web web 4096 Jan 10  2020 empty\r\n"
            "-rw-r--r--   1 web web   12 Jan 10  2020 old.htm\r\n");
        s.closeData();
        s.send("226 Done\r\n");
    });
    test::TempDir local;
    local.write("new.htm", "new");
    fs::create_directory(local.path() / "empty");
    test::CliHome cli;
    ASSERT_EQ(cli.run({"config", "set", "Options/timeOffset", "1"}).exitCode, 0);
    const test::CliResult added = cli.run(
        {"site", "add", "s", "--server", "127.0.0.1", "--port", std::to_string(server.port()),
         "--user", "u", "--local", local.str(), "--remote", "/", "--passive", "--password-stdin"},
        "p\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;

    const test::CliResult r = cli.run({"sync", "s"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> cmds = server.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "STOR /new.htm"), cmds.end()) << r.out;
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "DELE /old.htm"), cmds.end()) << r.out;
    EXPECT_EQ(server.uploaded(), "new");
}

// Runs kestrel-cli as an unprivileged user when the tests run as root (root reads every
// directory); otherwise as the tester.
test::CliResult runAsUser(const test::CliHome& cli, const std::vector<std::string>& args,
                          const std::string& input = "") {
    if (::geteuid() != 0) return cli.run(args, input);
    test::TempDir io;
    fs::permissions(io.path(), fs::perms::all);
    const std::string in = io.write("stdin", input).string();
    const std::string out = (io.path() / "stdout").string();
    const std::string err = (io.path() / "stderr").string();
    std::vector<std::string> argv0 = {KESTREL_CLI_PATH};
    argv0.insert(argv0.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv0) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "KESTREL_HOME=" + cli.home.str();
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {home.data(), path.data(), nullptr};
    test::CliResult result;
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(120);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(121);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(122);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = io.read("stdout");
    result.err = io.read("stderr");
    return result;
}

// Gives a tree to the unprivileged user runAsUser takes (nothing to do when not root).
void handOver(const fs::path& root) {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        ASSERT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
}

// An upload site whose local subdirectory cannot be read: its remote copies stay, the run
// says why and exits 1; the rest of the site is still brought up to date.
TEST(TreesEndToEnd, UnreadableLocalDirectoryDeletesNothingRemoteBelowIt) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    server->writeFile("private/a.htm", "a");
    server->writeFile("private/b.htm", "b");
    server->writeFile("stale.htm", "stale");
    test::TempDir local;
    local.write("private/a.htm", "a");
    local.write("index.htm", "home");
    test::CliHome cli;
    handOver(local.path());
    handOver(cli.home.path());
    ASSERT_EQ(runAsUser(cli, {"config", "set", "Options/timeOffset", "1"}).exitCode, 0);
    const test::CliResult added =
        runAsUser(cli,
                  {"site", "add", "web", "--server", server->host(), "--port",
                   std::to_string(server->port()), "--user", server->user(), "--local", local.str(),
                   "--remote", "/", "--passive", "--password-stdin"},
                  server->password() + "\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;
    fs::permissions(local.path() / "private", fs::perms::none);

    const test::CliResult r = runAsUser(cli, {"sync", "web", "-v"});
    fs::permissions(local.path() / "private", fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(commandCount(r.err, "DELE"), 1) << r.err;  // stale.htm only
    EXPECT_EQ(commandCount(r.err, "RMD"), 0) << r.err;
    EXPECT_EQ(server->readFile("private/a.htm"), "a");
    EXPECT_EQ(server->readFile("private/b.htm"), "b");
    EXPECT_FALSE(fs::exists(server->root() / "stale.htm"));
    EXPECT_EQ(server->readFile("index.htm"), "home");
    EXPECT_NE(r.err.find("could not be read"), std::string::npos) << r.err;
}

// A directory link to "/" inside the site is not walked: the run ends, and nothing from
// outside the site reaches the server.
TEST(TreesEndToEnd, LinkToTheRootIsNotFollowed) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    test::TempDir local;
    local.write("index.htm", "home");
    fs::create_symlink("/", local.path() / "everything");
    test::CliHome cli;
    ASSERT_EQ(cli.run({"config", "set", "Options/timeOffset", "1"}).exitCode, 0);
    cli.addSite("web", *server, local.str(), "/", server->password());

    const test::CliResult r = cli.run({"sync", "web", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(server->readFile("index.htm"), "home");
    EXPECT_EQ(commandCount(r.err, "STOR"), 1) << r.err;
    EXPECT_TRUE(!fs::exists(server->root() / "everything") ||
                fs::is_empty(server->root() / "everything"));
    EXPECT_NE(r.err.find("Directory link not followed, it leads outside the site directory"),
              std::string::npos)
        << r.err;
}

}  // namespace
