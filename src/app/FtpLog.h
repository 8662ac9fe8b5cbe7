// The FTP log writer: every line of the FTP conversation and of the program's own notices
// reaches the log memo through writeLog(kind, text). The writer strips line breaks, hides the
// password of a PASS command (any letter case), colours the line by its kind and starts the log
// afresh when the memo is full. An optional observer sees every line written (the console front
// end prints them), including the one that found the memo full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "form/Controls.h"

namespace kestrel {

// Log kinds. 4 and 6..9 have colours but no caller; any other kind keeps the previous colour.
enum LogKind : int {
    logTraffic = 0,   // commands sent, replies received, start-up lines (black)
    logCancel = 1,    // cancellations (red)
    logError = 2,     // errors (red)
    logComplete = 3,  // completions (blue)
    logHint = 5,      // hints to the user (fuchsia)
};

// The colour (0xRRGGBB) of a kind; `previous` for a kind without a colour of its own.
std::uint32_t logKindColour(int kind, std::uint32_t previous);

// The text as it is logged: CR and LF removed, a PASS command's argument hidden.
std::string logLineText(std::string_view text);

class FtpLog {
  public:
    // The memo's capacity in characters, line breaks included (the text limit of the rich edit
    // the log was designed around). A line that does not fit empties the log instead.
    static constexpr std::size_t kTextLimit = 32767;

    using LineObserver = std::function<void(int kind, const std::string& line)>;

    explicit FtpLog(form::LogMemo& memo, std::size_t textLimit = kTextLimit)
        : memo_(memo), textLimit_(textLimit) {}

    void writeLog(int kind, std::string_view text);
    // Menu "&Clear FTP Log" (also used before every connection attempt).
    void ClearFTPlog1Click() { memo_.clear(); }

    void setLineObserver(LineObserver observer) { observer_ = std::move(observer); }
    form::LogMemo& memo() { return memo_; }

  private:
    form::LogMemo& memo_;
    std::size_t textLimit_;
    LineObserver observer_;
};

}  // namespace kestrel
