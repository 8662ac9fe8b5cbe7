// Edits made within a minute of a publish, through the real kestrel-cli against real servers.
// Servers list times to the minute, so such an edit looks current to the date rules; the
// record of what was sent must find it, must not make a download site overwrite a local edit,
// and must step aside when someone else replaced the server's copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "cli/CliRunner.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProbeFile = "kestrel.chk";

timespec mtimeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mtim;
}

void setMtime(const fs::path& p, timespec t) {
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

timespec secondsFromNow(long seconds) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count() +
                                seconds),
            0};
}

// Within the same minute as `t` (a quarter second later, or earlier at the minute's end), so
// no listing's minute can tell the two apart.
timespec sameMinute(timespec t) {
    timespec out = t;
    out.tv_nsec = t.tv_nsec >= 750000000 ? t.tv_nsec - 250000000 : t.tv_nsec + 250000000;
    return out;
}

// The files named by STOR or RETR commands in the FTP log that -v prints ("STOR /a.html"
// gives "STOR a.html"), the clock probe left out.
std::multiset<std::string> transfers(const std::string& log) {
    std::multiset<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("STOR ", 0) != 0 && line.rfind("RETR ", 0) != 0) continue;
        if (line.find(kProbeFile) != std::string::npos) continue;
        std::string name = line.substr(5);
        if (!name.empty() && name[0] == '/') name.erase(0, 1);
        out.insert(line.substr(0, 5) + name);
    }
    return out;
}

bool nothingToDo(const test::CliResult& r) {
    return r.out.find("0 to delete, 0 to create, 0 to transfer") != std::string::npos;
}

class SentRecordEndToEnd : public ::testing::TestWithParam<test::FtpServerKind> {
  protected:
    void SetUp() override {
        server = test::startFtpServer(GetParam());
        ASSERT_TRUE(server->ok()) << server->error();
    }
    // Runs kestrel-cli and expects success.
    test::CliResult sync(const std::vector<std::string>& args) {
        test::CliResult r = cli.run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
        return r;
    }
    // Writes local files with a time well before the upload.
    void writeLocal(const std::map<std::string, std::string>& files) {
        for (const auto& [name, content] : files)
            setMtime(local.write(name, content), secondsFromNow(-600));
    }
    // Replaces a local file's content and gives it a time within the minute of `like`'s.
    void editWithinMinute(const std::string& name, const std::string& content,
                          const fs::path& like) {
        const timespec t = sameMinute(mtimeOf(like));
        local.write(name, content);
        setMtime(local.path() / name, t);
    }

    std::unique_ptr<test::FtpServer> server;
    test::TempDir local;
    test::CliHome cli;
};

}  // namespace

TEST_P(SentRecordEndToEnd, EditsWithinAMinuteOfTheUploadAreUploadedFromAFreshListing) {
    writeLocal({{"index.html", "home v1"},
                {"about.html", "about v1"},
                {"css/site.css", "body{}"},
                {"keep.txt", "unchanged"}});
    cli.addSite("web", *server, local.str(), "/", server->password());
    sync({"sync"});
    ASSERT_EQ(server->readFile("index.html"), "home v1");
    // The plan now comes from a listing with minute times, not from the upload.
    ASSERT_TRUE(nothingToDo(sync({"sync", "--refresh"})));

    // One edit keeps the size, one changes it; both carry a time the listing's minute covers.
    editWithinMinute("index.html", "home v2", server->root() / "index.html");
    editWithinMinute("css/site.css", "body{color:red}", server->root() / "css/site.css");
    test::CliResult r = sync({"sync", "-v"});
    EXPECT_EQ(transfers(r.err),
              (std::multiset<std::string>{"STOR index.html", "STOR css/site.css"}))
        << r.out << r.err;
    EXPECT_EQ(server->readFile("index.html"), "home v2");
    EXPECT_EQ(server->readFile("css/site.css"), "body{color:red}");

    // The record follows the new upload: nothing left, from the cache or from a listing.
    EXPECT_TRUE(nothingToDo(sync({"sync"})));
    r = sync({"sync", "--refresh", "-v"});
    EXPECT_TRUE(nothingToDo(r)) << r.out;
    EXPECT_TRUE(transfers(r.err).empty()) << r.err;
}

TEST_P(SentRecordEndToEnd, AServerCopyReplacedBySomeoneElseIsNotOverwrittenByTheRecord) {
    writeLocal({{"a.html", "ours v1"}, {"b.html", "ours v1"}});
    cli.addSite("web", *server, local.str(), "/", server->password());
    sync({"sync"});
    ASSERT_EQ(server->readFile("a.html"), "ours v1");

    // Someone else publishes a longer a.html within the same minute as ours.
    const timespec published = mtimeOf(server->root() / "a.html");
    server->writeFile("a.html", "their longer version");
    setMtime(server->root() / "a.html", published);
    // Both local copies are edited within that minute too; b.html is the control.
    editWithinMinute("a.html", "ours v2", server->root() / "a.html");
    editWithinMinute("b.html", "ours v2", server->root() / "b.html");

    const test::CliResult r = sync({"sync", "--refresh", "-v"});
    // The date rules decide for a.html (current); the record still holds for b.html.
    EXPECT_EQ(transfers(r.err), (std::multiset<std::string>{"STOR b.html"})) << r.out << r.err;
    EXPECT_EQ(server->readFile("a.html"), "their longer version");
    EXPECT_EQ(server->readFile("b.html"), "ours v2");
    EXPECT_TRUE(nothingToDo(sync({"sync", "--refresh"})));
}

TEST_P(SentRecordEndToEnd, ADownloadSiteKeepsLocalEditsUntilTheServerCopyChanges) {
    const timespec old = secondsFromNow(-3600);
    for (const auto& [name, content] : std::map<std::string, std::string>{
             {"doc.txt", "server doc"}, {"page.html", "server page"}, {"other.txt", "other"}})
        setMtime(server->writeFile(name, content), old);
    cli.addSite("mirror", *server, local.str(), "/", server->password(), {"--download"});
    test::CliResult r = sync({"sync", "-v"});
    ASSERT_EQ(transfers(r.err).size(), 3u) << r.err;
    ASSERT_EQ(local.read("doc.txt"), "server doc");
    ASSERT_TRUE(nothingToDo(sync({"sync", "--refresh"})));

    // Local edits within the minute of the downloaded copies' times, one of another size.
    editWithinMinute("doc.txt", "my own notes, longer", local.path() / "doc.txt");
    editWithinMinute("page.html", "local page!", local.path() / "page.html");
    r = sync({"sync", "-v"});
    EXPECT_TRUE(nothingToDo(r)) << r.out;
    EXPECT_TRUE(transfers(r.err).empty()) << r.err;
    r = sync({"sync", "--refresh", "-v"});
    EXPECT_TRUE(transfers(r.err).empty()) << r.err;
    EXPECT_EQ(local.read("doc.txt"), "my own notes, longer");
    EXPECT_EQ(local.read("page.html"), "local page!");

    // The server's copy of doc.txt changes later: the date rules fetch it, and only it.
    server->writeFile("doc.txt", "server doc, second edition");
    setMtime(server->root() / "doc.txt", secondsFromNow(3600));
    r = sync({"sync", "--refresh", "-v"});
    EXPECT_EQ(transfers(r.err), (std::multiset<std::string>{"RETR doc.txt"})) << r.out << r.err;
    EXPECT_EQ(local.read("doc.txt"), "server doc, second edition");
    EXPECT_EQ(local.read("page.html"), "local page!");
}

INSTANTIATE_TEST_SUITE_P(Servers, SentRecordEndToEnd,
                         ::testing::ValuesIn(test::allFtpServerKinds()),
                         [](const auto& info) { return test::ftpServerKindName(info.param); });
