// kestrel-cli, the real binary, against real FTP servers: a generated site is uploaded to an
// empty server and the server's tree must then equal the local tree byte for byte; a second
// run has nothing left to do; the multi-site update works through the active sites only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProbeFile = "kestrel.chk";  // the clock probe stays on the server

// Kind ('d' or 'f') and size of every entry below root, by relative path.
std::map<std::string, std::pair<char, std::uintmax_t>> treeOf(const fs::path& root,
                                                              const std::string& skip = "") {
    std::map<std::string, std::pair<char, std::uintmax_t>> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel == skip) continue;
        if (it->is_directory())
            out[rel] = {'d', 0};
        else
            out[rel] = {'f', it->file_size()};
    }
    return out;
}

// Byte-for-byte comparison in blocks, so that a file of gigabytes never sits in memory.
bool sameContents(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
        if (na == 0) return fa.eof() && fb.eof();
    }
}

// The server's tree equals the local one: same entries, same kinds, same bytes.
void expectSameTree(const fs::path& local, const fs::path& remote) {
    const auto l = treeOf(local, ".");
    auto r = treeOf(remote, kProbeFile);
    // The listing cache lives in the local directory and is not part of the site.
    std::map<std::string, std::pair<char, std::uintmax_t>> localSite;
    for (const auto& [rel, entry] : l)
        if (fs::path(rel).extension() != ".kdx") localSite[rel] = entry;
    ASSERT_EQ(localSite, r);
    for (const auto& [rel, entry] : localSite)
        if (entry.first == 'f') {
            EXPECT_TRUE(sameContents(local / rel, remote / rel)) << rel;
        }
}

// How often each changing command was sent, from the FTP log that -v prints.
std::map<std::string, int> commandCounts(const std::string& log) {
    std::map<std::string, int> counts = {{"STOR", 0}, {"DELE", 0}, {"RMD", 0}, {"MKD", 0}};
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::string verb = line.substr(0, line.find(' '));
        if (counts.count(verb) && line.find(kProbeFile) == std::string::npos) ++counts[verb];
    }
    return counts;
}

std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Nested directories, an empty one, a 0-byte and a multi-megabyte file, names with spaces and
// UTF-8.
void writeSite(const test::TempDir& dir) {
    dir.write("index.html", "<html>home</html>\n");
    dir.write("zero.dat", "");
    dir.write("a dir/with space.txt", "spaces in both names");
    dir.write("ünïcöde/ファイル.txt", "utf-8 names");
    dir.write("nested/deeper/deepest/blob.bin", pattern(5 * 1024 * 1024 + 17, 1));
    dir.write("nested/deeper/small.txt", "deep");
    fs::create_directories(dir.path() / "empty dir");
}

class SyncEndToEnd : public ::testing::TestWithParam<test::FtpServerKind> {};

}  // namespace

TEST_P(SyncEndToEnd, UploadsAGeneratedSiteToAnEmptyServerByteForByte) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    test::TempDir local;
    writeSite(local);
    test::CliHome cli;
    cli.addSite("web", *server, local.str(), "/", server->password());

    // A dry run lists and compares, prints the work and changes nothing.
    test::CliResult r = cli.run({"sync", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err << server->log();
    EXPECT_NE(r.out.find("UPLOAD  /nested/deeper/deepest/blob.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CREATE  /empty dir"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(server->root() / "index.html"));

    r = cli.run({"sync", "WEB"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    expectSameTree(local.path(), server->root());

    // Everything is in step now: the next run finds nothing to do, from the cache.
    r = cli.run({"sync"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0 to delete, 0 to create, 0 to transfer"), std::string::npos) << r.out;
    // And from a fresh listing.
    r = cli.run({"sync", "--refresh", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0 to delete, 0 to create, 0 to transfer"), std::string::npos) << r.out;

    // One file changed (later and longer), one added, one deleted, one directory removed: the
    // next run makes exactly those changes.
    local.write("index.html", "<html>home, changed</html>\n");
    fs::last_write_time(local.path() / "index.html",
                        fs::file_time_type::clock::now() + std::chrono::hours(2));
    local.write("added.txt", "new");
    fs::remove(local.path() / "zero.dat");
    fs::remove_all(local.path() / "a dir");
    r = cli.run({"sync", "-v"});
    ASSERT_EQ(r.exitCode, 0) << r.err << server->log();
    const std::map<std::string, int> expected = {{"STOR", 2}, {"DELE", 2}, {"RMD", 1}, {"MKD", 0}};
    EXPECT_EQ(commandCounts(r.err), expected) << r.err;
    expectSameTree(local.path(), server->root());
}

TEST_P(SyncEndToEnd, MultiSiteUpdateTakesTheActiveSitesOnly) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    server->makeDir("a");
    server->makeDir("b");
    server->makeDir("c");
    test::TempDir la, lb, lc;
    la.write("a.txt", "site a");
    lb.write("b.txt", "site b");
    lc.write("sub/c.txt", "site c");
    test::CliHome cli;
    cli.addSite("C", *server, lc.str(), "/c", server->password());
    cli.addSite("A", *server, la.str(), "/a", server->password());
    cli.addSite("B", *server, lb.str(), "/b", server->password(), {"--inactive"});

    const test::CliResult r = cli.run({"-AUTO"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    const std::size_t a = r.out.find("Comparison Summary: A");
    const std::size_t c = r.out.find("Comparison Summary: C");
    EXPECT_NE(a, std::string::npos) << r.out;
    EXPECT_NE(c, std::string::npos) << r.out;
    EXPECT_LT(a, c);
    EXPECT_EQ(r.out.find("Comparison Summary: B"), std::string::npos) << r.out;
    EXPECT_EQ(server->readFile("a/a.txt"), "site a");
    EXPECT_EQ(server->readFile("c/sub/c.txt"), "site c");
    EXPECT_FALSE(fs::exists(server->root() / "b" / "b.txt"));
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncEndToEnd, ::testing::ValuesIn(test::allFtpServerKinds()),
                         [](const auto& info) { return test::ftpServerKindName(info.param); });

TEST(SyncEndToEnd, AFileOverTwoGibibytesArrivesWhole) {
    constexpr std::uint64_t kSize = (2ull << 30) + 4099;  // past every 32-bit boundary
    test::TempDir local;
    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(local.str().c_str(), &fsInfo), 0);
    // The server's copy is written in full; keep a margin for everything else.
    if (static_cast<std::uint64_t>(fsInfo.f_bavail) * fsInfo.f_frsize < kSize + (1ull << 30))
        GTEST_SKIP() << "not enough free disk space for a copy of " << kSize << " bytes";

    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    {
        // Sparse, with data at both ends so that a truncated or shifted copy differs.
        const std::string path = (local.path() / "big.bin").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
        const std::string head = pattern(4096, 7), tail = pattern(4099, 8);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kSize - tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    local.write("small.txt", "next to a big one");
    test::CliHome cli;
    cli.addSite("big", *server, local.str(), "/", server->password());
    const test::CliResult r = cli.run({"sync"});
    ASSERT_EQ(r.exitCode, 0) << r.err << server->log();
    expectSameTree(local.path(), server->root());
}
