// Runs the real kestrel-cli for a test: its own settings directory (KESTREL_HOME), the given
// standard input (never the tester's terminal), stdout and stderr captured apart.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FtpServers.h"
#include "support/TempDir.h"

extern char** environ;

namespace kestrel::test {

struct CliResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1 when it did not exit by itself
    int signal = 0;     // the signal that ended it, if one did
};

// The real kestrel-cli started in the background (stdin empty, stdout and stderr captured), so
// that a test can act while it runs: send it a signal, kill it, watch the server.
class CliProcess {
  public:
    CliProcess(const std::string& home, const std::vector<std::string>& args) {
        const std::string in = io_.write("stdin", "").string();
        const std::string out = (io_.path() / "stdout").string();
        const std::string err = (io_.path() / "stderr").string();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("KESTREL_HOME=", 0) != 0) env.emplace_back(*e);
        env.push_back("KESTREL_HOME=" + home);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv0 = {KESTREL_CLI_PATH};
        argv0.insert(argv0.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv0) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }
    std::string err() const { return io_.read("stderr"); }
    // Waits for the end, at most `limit` (a guard against a hang, not a measurement): a process
    // still running then is killed and reported with exitCode -1 and signal SIGKILL.
    CliResult finish(std::chrono::seconds limit = std::chrono::seconds(120)) {
        CliResult result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (done < 0) {
                pid_ = -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(20000);
        }
        if (pid_ > 0) {
            if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        }
        pid_ = -1;
        result.out = io_.read("stdout");
        result.err = io_.read("stderr");
        return result;
    }

  private:
    TempDir io_;
    pid_t pid_ = -1;
};

inline CliResult runCli(const std::string& home, const std::vector<std::string>& args,
                        const std::string& input = "", const std::string& workDir = "") {
    TempDir io;
    const std::string in = io.write("stdin", input).string();
    const std::string out = (io.path() / "stdout").string();
    const std::string err = (io.path() / "stderr").string();

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KESTREL_HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("KESTREL_HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv0 = {KESTREL_CLI_PATH};
    argv0.insert(argv0.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv0) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    CliResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = io.read("stdout");
    result.err = io.read("stderr");
    return result;
}

// Runs the real kestrel-cli on a pseudo-terminal (stdin, stdout and stderr all a terminal) and
// returns everything it showed; when `question` appears, `answer` and a line feed are typed.
// `exitCode`, when given, receives the exit status.
inline std::string runOnTerminal(const std::string& home, std::vector<std::string> args,
                                 const std::string& question, const std::string& answer,
                                 int* exitCode = nullptr) {
    std::vector<std::string> argv0 = {KESTREL_CLI_PATH};
    argv0.insert(argv0.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv0) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return "forkpty failed";
    if (pid == 0) {
        ::setenv("KESTREL_HOME", home.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string shown;
    bool answered = question.empty();
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;  // a guard against hanging, not a measurement
        char buf[512];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        shown.append(buf, static_cast<std::size_t>(n));
        if (!answered && shown.find(question) != std::string::npos) {
            answered = true;
            const std::string line = answer + "\n";
            if (::write(master, line.data(), line.size()) < 0) break;
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return shown;
}

// A settings directory of its own, and the command that puts a test server's site in it.
struct CliHome {
    TempDir home;

    CliResult run(const std::vector<std::string>& args, const std::string& input = "") const {
        return runCli(home.str(), args, input);
    }
    // A passive site on `server`; an empty password leaves it to be asked at connect time.
    void addSite(const std::string& nickname, const FtpServer& server, const std::string& local,
                 const std::string& remote, const std::string& password,
                 const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"site",
                                         "add",
                                         nickname,
                                         "--server",
                                         server.host(),
                                         "--port",
                                         std::to_string(server.port()),
                                         "--user",
                                         server.user(),
                                         "--local",
                                         local,
                                         "--remote",
                                         remote,
                                         "--passive",
                                         password.empty() ? "--no-password" : "--password-stdin"};
        args.insert(args.end(), more.begin(), more.end());
        const CliResult r = run(args, password + "\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::filesystem::path file(const std::string& name) const { return home.path() / name; }
};

}  // namespace kestrel::test
