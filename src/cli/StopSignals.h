// SIGINT and SIGTERM as a stop request on the event loop. The handler only writes the signal's
// number to a pipe that the loop watches; the stop itself runs from the loop like a click on
// Stop. A second signal while the first is being handled ends the process at once, with the
// status 128 + the signal's number.
#pragma once

#include <csignal>
#include <functional>

#include "net/EventLoop.h"

namespace kestrel::cli {

class StopSignals {
  public:
    // `stop` runs from the loop once, with the number of the first signal.
    StopSignals(EventLoop& loop, std::function<void(int signal)> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal received, 0 when none came.
    int received() const { return received_; }

  private:
    void drain();
    EventLoop& loop_;
    std::function<void(int)> stop_;
    int pipe_[2] = {-1, -1};
    int received_ = 0;
    struct sigaction oldInt_ = {};
    struct sigaction oldTerm_ = {};
};

}  // namespace kestrel::cli
