/*
 * Turns SIGINT and SIGTERM into a stop call on the event loop through a non-blocking pipe. The
 * handler only records the signal and writes its number to the pipe. drain runs from the loop,
 * reads the pipe and calls stop once.
 */
#include "cli/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::cli {
namespace {

volatile std::sig_atomic_t g_signalled = 0;
int g_writeEnd = -1;

extern "C" void onStopSignal(int signal) {
    // g_signalled is reset only by the constructor, so any later signal while these handlers are
    // installed exits at once.
    if (g_signalled != 0) _exit(128 + signal);  // the second one: no more waiting
    g_signalled = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    // write can change errno, so errno is saved before the write and restored after it for the
    // code the signal interrupted.
    if (g_writeEnd >= 0 && ::write(g_writeEnd, &byte, 1) < 0) {
        // The pipe is full: a wake-up is already waiting in it.
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(EventLoop& loop, std::function<void(int)> stop)
    : loop_(loop), stop_(std::move(stop)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        // Without a pipe no handlers are installed, the signals keep their previous actions, and
        // the destructor does nothing.
        return;
    }
    g_signalled = 0;
    g_writeEnd = pipe_[1];
    loop_.watch(pipe_[0], ioRead, [this](int, unsigned) { drain(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
}

StopSignals::~StopSignals() {
    if (pipe_[0] < 0) return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    // The old handlers are restored first, so no handler can write to the pipe after it is closed.
    g_writeEnd = -1;
    loop_.unwatch(pipe_[0]);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void StopSignals::drain() {
    unsigned char bytes[16];
    int first = 0;
    // The loop reads until the pipe is empty, when read fails because the pipe is non-blocking.
    // Only the first byte is kept.
    for (ssize_t n; (n = ::read(pipe_[0], bytes, sizeof bytes)) > 0;)
        if (first == 0) first = bytes[0];
    if (first == 0 || received_ != 0) return;
    received_ = first;
    if (stop_) stop_(first);
}

}  // namespace kestrel::cli
