// kestrel-cli against pyftpdlib behind a proxy that breaks the session once: it drops the
// control connection or the data connection, or goes silent, at one command of a sync. After
// each faulted run nothing may be lost: the local files of an upload site are untouched, a
// download never leaves a half-written file in place, the exit status is non-zero unless the
// work was done, and a clean run afterwards (from whatever listing cache the faulted run left)
// brings both sides level.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliRunner.h"
#include "support/ChildProcess.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

using namespace kestrel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kProxyScript = KESTREL_TEST_SOURCE_DIR "/support/fault_proxy.py";

struct Fault {
    const char* action;  // see fault_proxy.py
    const char* verb;
    const char* match;  // "-" for any argument
    int bytes;          // data bytes before a mid-transfer fault
};

std::string describe(const Fault& f);
void PrintTo(const Fault& f, std::ostream* os) { *os << describe(f); }

std::string describe(const Fault& f) {
    std::string s = std::string(f.action) + " at " + f.verb;
    if (std::string(f.match) != "-") s += " " + std::string(f.match);
    if (f.bytes) s += " after " + std::to_string(f.bytes) + " bytes";
    return s;
}

// The proxy in front of the real server, on a fixed port so that the site (and the identity of
// its listing cache) stays the same from the faulted run to the clean one.
class FaultProxy {
  public:
    FaultProxy(std::uint16_t listen, std::uint16_t upstream, const Fault& f) {
        process_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", kProxyScript, std::to_string(listen),
                                     std::to_string(upstream), f.action, f.verb, f.match,
                                     std::to_string(f.bytes)},
            log_.path() / "stderr");
        const auto line = process_->readLine(10s);
        ready_ = line && line->rfind("READY ", 0) == 0;
    }
    bool ready() const { return ready_; }
    bool fired() {
        const auto line = process_->readLine(200ms);
        return line && *line == "FIRED";
    }

  private:
    test::TempDir log_;
    std::unique_ptr<test::ChildProcess> process_;
    bool ready_ = false;
};

// Like runCli, but a run that does not end within `limit` is killed and reported as hung.
test::CliResult runWithin(const std::string& home, const std::vector<std::string>& args,
                          std::chrono::seconds limit) {
    test::TempDir io;
    const std::string out = (io.path() / "stdout").string();
    const std::string err = (io.path() / "stderr").string();
    std::vector<std::string> argv0 = {KESTREL_CLI_PATH};
    argv0.insert(argv0.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv0) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"KESTREL_HOME=" + home, "PATH=/usr/bin:/bin", "TZ=UTC"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    test::CliResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.err = "HUNG: killed after " + std::to_string(limit.count()) + " s\n";
            result.err += io.read("stderr");
            result.out = io.read("stdout");
            return result;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = io.read("stdout");
    result.err = io.read("stderr");
    return result;
}

std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    return s;
}

// A short stand-in for a file's bytes, so that a failure message stays readable.
std::string fingerprint(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
}

// Contents of every file below root by relative path, directories as "<dir>"; the probe file,
// the listing cache and (optionally) nothing else is left out.
std::map<std::string, std::string> contentsOf(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel == "kestrel.chk" || it->path().extension() == ".kdx") continue;
        if (it->is_directory()) {
            out[rel] = "<dir>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[rel] = fingerprint(std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    return out;
}

// Old and new state of a site: a changed small file, a large file changed (so that a fault can
// hit the middle of its transfer), a file and a directory that only the old side has, and a new
// nested directory.
struct Sides {
    std::map<std::string, std::string> oldFiles = {{"index.html", "<html>old</html>\n"},
                                                   {"big.bin", pattern(200 * 1024, 'a')},
                                                   {"gone.txt", "stale"},
                                                   {"olddir/x.txt", "in a stale directory"}};
    std::map<std::string, std::string> newFiles = {{"index.html", "<html>new and longer</html>\n"},
                                                   {"big.bin", pattern(8 * 1024 * 1024, 'k')},
                                                   {"new/dir/file.txt", "fresh"}};
};

void writeFiles(const fs::path& root, const std::map<std::string, std::string>& files,
                fs::file_time_type when) {
    for (const auto& [rel, content] : files) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << content;
        fs::last_write_time(root / rel, when);
    }
}

struct Expectation {
    bool workDone;  // a fault after the work (at QUIT) may end with success
};

class FaultInjection : public ::testing::TestWithParam<std::tuple<bool, Fault>> {
  protected:
    void SetUp() override {
        server_ = test::startFtpServer(test::FtpServerKind::pyftpdlib);
        ASSERT_TRUE(server_->ok()) << server_->error();
        proxyPort_ = test::freeLoopbackPort();
    }

    // Sets up both sides, runs a faulted sync, then a clean one; returns the faulted run.
    void runScenario(bool upload, const Fault& fault) {
        const Sides sides;
        const auto old = fs::file_time_type::clock::now() - 3h;
        const auto fresh = fs::file_time_type::clock::now() - 2min;
        const fs::path serverRoot = server_->root();
        if (upload) {
            writeFiles(serverRoot, sides.oldFiles, old);
            writeFiles(local_.path(), sides.newFiles, fresh);
        } else {
            writeFiles(local_.path(), sides.oldFiles, old);
            writeFiles(serverRoot, sides.newFiles, fresh);
        }
        // pure-ftpd-like ownership does not matter for pyftpdlib: it runs as this user.
        const auto localBefore = contentsOf(local_.path());
        const auto serverBefore = contentsOf(serverRoot);

        test::CliHome& cli = cli_;
        addSite(upload);
        for (const auto& [key, value] : std::map<std::string, std::string>{
                 {"Options/connectTimeOut", "4"}, {"Options/dataTimeOut", "60"}}) {
            const auto r = cli.run({"config", "set", key, value});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }

        {
            FaultProxy proxy(proxyPort_, server_->port(), fault);
            ASSERT_TRUE(proxy.ready());
            const auto faulted = runWithin(cli.home.str(), {"sync", "web", "--refresh", "-v"}, 150s);
            const bool fired = proxy.fired();
            ASSERT_TRUE(fired) << describe(fault) << " never happened:\n" << faulted.out;
            ASSERT_EQ(faulted.err.rfind("HUNG", 0), std::string::npos)
                << describe(fault) << "\n" << faulted.err << faulted.out;
            const bool quitOnly = std::string(fault.verb) == "QUIT";
            if (!quitOnly) {
                EXPECT_NE(faulted.exitCode, 0) << describe(fault) << " reported success:\n"
                                               << faulted.out << faulted.err;
            }
            expectNothingHalfWritten(upload, sides, localBefore, serverBefore);
        }

        // A clean run from whatever the faulted one left behind finishes the job.
        FaultProxy clean(proxyPort_, server_->port(), Fault{"none", "-", "-", 0});
        ASSERT_TRUE(clean.ready());
        const auto repaired = runWithin(cli.home.str(), {"sync", "web", "-v"}, 150s);
        EXPECT_EQ(repaired.exitCode, 0) << describe(fault) << ": the next run failed\n"
                                        << repaired.out << repaired.err;
        EXPECT_EQ(contentsOf(local_.path()), contentsOf(serverRoot))
            << describe(fault) << ": the next run did not bring both sides level\n"
            << repaired.out;
    }

    void addSite(bool upload) {
        std::vector<std::string> args = {"site",   "add",       "web",
                                         "--server", "127.0.0.1", "--port",
                                         std::to_string(proxyPort_), "--user", server_->user(),
                                         "--local", local_.str(), "--remote",
                                         "/",        "--passive", "--password-stdin"};
        if (!upload) args.push_back("--download");
        const auto r = cli_.run(args, server_->password() + "\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Upload sites never touch local files. A download replaces a local file only with the
    // whole new copy, and never leaves a temporary file behind in the site.
    void expectNothingHalfWritten(bool upload, const Sides& sides,
                                  const std::map<std::string, std::string>& localBefore,
                                  const std::map<std::string, std::string>& serverBefore) {
        const auto local = contentsOf(local_.path());
        if (upload) {
            EXPECT_EQ(local, localBefore) << "an upload changed local files";
            return;
        }
        EXPECT_EQ(contentsOf(server_->root()), serverBefore) << "a download changed the server";
        for (const auto& [rel, content] : local) {
            if (content == "<dir>") continue;
            const bool wasOld =
                sides.oldFiles.count(rel) && fingerprint(sides.oldFiles.at(rel)) == content;
            const bool isNew =
                sides.newFiles.count(rel) && fingerprint(sides.newFiles.at(rel)) == content;
            EXPECT_TRUE(wasOld || isNew) << rel << " is neither the old nor the new copy ("
                                         << content << ")";
        }
    }

    std::unique_ptr<test::FtpServer> server_;
    std::uint16_t proxyPort_ = 0;
    test::TempDir local_;
    test::CliHome cli_;
};

// Faults that both kinds of site meet on the way in and while listing. A silent server costs
// the data time-out (a minute at least) once logged in, so only a few stalls come after USER.
const Fault kSessionFaults[] = {
    {"drop", "USER", "-", 0}, {"drop", "PASS", "-", 0},     {"drop", "SYST", "-", 0},
    {"drop", "CWD", "-", 0},  {"drop", "PWD", "-", 0},      {"drop", "TYPE", "-", 0},
    {"drop", "PASV", "-", 0}, {"drop", "LIST", "-", 0},     {"drop-mid", "LIST", "-", 1},
    {"drop", "QUIT", "-", 0}, {"stall", "USER", "-", 0},    {"stall", "PASS", "-", 0},
    {"stall", "CWD", "-", 0},
};

// Faults at the commands that change the server.
const Fault kUploadFaults[] = {
    {"drop", "STOR", "kestrel.chk", 0}, {"drop", "DELE", "-", 0},
    {"drop", "RMD", "-", 0},            {"drop", "MKD", "-", 0},
    {"drop", "STOR", "big.bin", 0},     {"drop-mid", "STOR", "big.bin", 100000},
    {"drop-data", "STOR", "big.bin", 100000}, {"stall-mid", "STOR", "big.bin", 100000},
};

// Faults while a file comes down.
const Fault kDownloadFaults[] = {
    {"drop", "RETR", "big.bin", 0},
    {"drop-mid", "RETR", "big.bin", 100000},
    {"drop-data", "RETR", "big.bin", 100000},
    {"stall-mid", "RETR", "big.bin", 100000},
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<bool, Fault>>& info) {
    const auto& [upload, f] = info.param;
    std::string name = std::string(upload ? "Upload_" : "Download_") + f.action + "_" + f.verb;
    if (std::string(f.match) != "-") name += "_" + std::string(f.match);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace

TEST_P(FaultInjection, NothingIsLostAndFailureIsReported) {
    const auto& [upload, fault] = GetParam();
    runScenario(upload, fault);
}

INSTANTIATE_TEST_SUITE_P(Session, FaultInjection,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kSessionFaults)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Upload, FaultInjection,
                         ::testing::Combine(::testing::Values(true),
                                            ::testing::ValuesIn(kUploadFaults)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Download, FaultInjection,
                         ::testing::Combine(::testing::Values(false),
                                            ::testing::ValuesIn(kDownloadFaults)),
                         caseName);
