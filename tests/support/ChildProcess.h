// A child process for tests: started with its stdout on a pipe and its stderr in a file,
// terminated (SIGTERM, then SIGKILL) and reaped when the object dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::test {

class ChildProcess {
  public:
    // argv[0] is the program path. stderrFile receives the child's stderr.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of the child's stdout (without its line feed), or nothing when the child
    // closed stdout or the timeout passed.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    bool running();
    void stop();

  private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string buffer_;
};

}  // namespace kestrel::test
