/*
 * Runs a test helper program through posix_spawn with stdin from /dev/null, stdout on a pipe,
 * stderr truncated into a file and "/" as its working directory, in a process group of its own.
 * readLine collects pipe data in buffer_ and hands out whole lines until a deadline. running()
 * reaps the child without blocking. stop() sends SIGTERM to the whole group, waits up to about two
 * seconds, then uses SIGKILL. The destructor stops the child before closing the read end.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace kestrel::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& stderrFile) {
    int pipeFds[2];
    // If the pipe cannot be made, pid_ stays -1 and stdoutFd_ stays -1, so started() is false and
    // readLine returns nothing.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy on fd 1 loses close-on-exec, so it is the only end of the pipe the child
    // keeps.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The test may have entered a temporary directory that an earlier test removed (the local
    // scan makes the local directory the current one); a child must not inherit that.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that stop() also reaches whatever the server forks.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // If the spawn fails, pid_ stays -1; the actions and attributes are destroyed either way.
    if (::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    // The parent's write end was closed just before, so read() returns 0 once every process
    // holding fd 1 has closed it.
    stdoutFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    // The child is stopped before the pipe closes, so it never writes into a pipe with no reader.
    stop();
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A whole line already buffered is returned without touching the pipe; a trailing partial
        // line stays for later calls.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on each pass: with a 20 s timeout and 5 s already
        // spent, poll waits at most 15 s.
        if (left.count() <= 0 || stdoutFd_ < 0) return std::nullopt;
        pollfd p{stdoutFd_, POLLIN, 0};
        // A poll timeout or interruption loops back; once the deadline is past, the check above
        // returns nothing.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
        // 0 means end of file; a partial line left in buffer_ without a line feed is then never
        // returned.
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG this returns pid_ only after the child has exited and been reaped; clearing
    // pid_ stops later calls from signalling that pid again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // 100 rounds of 20 ms give the group about two seconds to leave after SIGTERM.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);  // anything the server left behind in its group
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace kestrel::test
