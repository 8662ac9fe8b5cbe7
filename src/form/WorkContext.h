// What a long-running engine needs of the window it works for, without knowing the window:
// the loop to let run at its fixed steps, the dialogs, the status line, the FTP log, the
// progress bar, the event sounds and the stop request. The main form fills one of these;
// tests fill one with a PollEventLoop, ScriptedDialogs and recording lambdas.
#pragma once

#include <functional>
#include <string>

#include "form/Dialogs.h"
#include "net/EventLoop.h"

namespace kestrel::form {

struct WorkContext {
    EventLoop* loop = nullptr;
    Dialogs* dialogs = nullptr;
    std::function<void(const std::string& text)> setStatus;
    // The FTP log: kind selects the colour (see the log writer).
    std::function<void(int kind, const std::string& text)> writeLog;
    std::function<void(int position, int max)> setProgress;
    std::function<void(int event)> playEventSound;
    // True once the user asked to stop the current work.
    std::function<bool()> stopRequested;

    // Helpers that tolerate missing members, so engines can be driven with a partial context.
    void status(const std::string& text) const {
        if (setStatus) setStatus(text);
    }
    void log(int kind, const std::string& text) const {
        if (writeLog) writeLog(kind, text);
    }
    void progress(int position, int max) const {
        if (setProgress) setProgress(position, max);
    }
    void sound(int event) const {
        if (playEventSound) playEventSound(event);
    }
    bool stopping() const { return stopRequested && stopRequested(); }
    // One non-blocking pass of the loop ("let the message loop run").
    void letLoopRun() const {
        if (loop) loop->processPending();
    }
};

}  // namespace kestrel::form
