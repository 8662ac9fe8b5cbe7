// What the user sees while work is under way: the status line, the transfer panel with its
// progress bar and percentage, and the file labels with size, bytes moved, rate and time left.
//
// The rate is a moving average of the last ten measuring intervals of more than a second each;
// it is recomputed only when such an interval has passed, however often progress is reported,
// while the bytes label and the bar follow every report. Every operation only stores values in
// the form model (which notifies on real changes), so callers may report as often as they like;
// front ends repaint at their own pace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "form/Controls.h"

namespace kestrel {

// The controls of the transfer panel, named as on the main window. Built in their idle state:
// panel closed (width 0), bar and percentage hidden, file labels hidden.
struct TransferPanel {
    TransferPanel();

    form::Panel transferPanel{"transferPanel"};
    form::ProgressBar ProgressBar1{"ProgressBar1"};
    form::Label Label15{"Label15"};          // the percentage, "42%"
    form::Label extraStatus{"extraStatus"};  // a copy of the status text
    // File labels, each with the caption label beside it.
    form::Label Label36{"Label36"};                  // "Filename:"
    form::Label Label37{"Label37"};                  // " " + file name
    form::Label transferModeLbl{"transferModeLbl"};  // "binary" / "ascii"
    form::Label Label35{"Label35"};                  // "File Size:"
    form::Label Label13{"Label13"};                  // " " + file size in bytes
    form::Label Label27{"Label27"};                  // "Transferred:"
    form::Label Label9{"Label9"};                    // " " + bytes transferred
    // Rate labels.
    form::Label kpsLabel{"kpsLabel"};                // "12.3K/s"
    form::Label timeRemainLabel{"timeRemainLabel"};  // " 2:30", "1:02:05"
    // The data time-out countdown (written by the session's timer).
    form::Label Label20{"Label20"};  // "Timeout:"
    form::Label timeoutLabel{"timeoutLabel"};

    static constexpr int kPanelWidth = 280;
    static constexpr int kBarWidth = 155;
    static constexpr int kBarWidthWithFileLabels = 105;
};

// "m:ss" with the minutes right-aligned in two places (" 2:30"), or "h:mm:ss" from an hour on.
std::string formatTimeRemaining(std::int64_t seconds);

class TransferProgress {
  public:
    // Milliseconds from any fixed start; injectable so tests control the time exactly.
    using TickSource = std::function<std::uint64_t()>;
    static constexpr int kRateIntervals = 10;

    TransferProgress(form::StatusBar& statusBar, TransferPanel& panel, TickSource tick = {});

    // The status text goes to the status bar (its text and third panel) and to extraStatus.
    void setStatus(const std::string& text);
    // Ignored unless 0 <= percent <= 100 and different from the bar's position.
    void setProgress(int percent);
    void showTransferPanel();
    void hideTransferPanel();
    void showFileLabels();
    void hideFileLabels();

    // Size of the file in transfer (0 when unknown): the upload's size report, or the remote
    // node's size for a download.
    void setFileSize(std::int64_t bytes) { fileSize_ = bytes; }
    std::int64_t fileSize() const { return fileSize_; }
    std::int64_t bytesDone() const { return bytesDone_; }

    // Before each file: a new measurement whose first interval fills the whole average.
    void startFileMeasure();
    // On each progress report of the FTP client during a file transfer.
    void updateRate(std::int64_t bytesTransferred);
    // The current moving average in KB/s.
    double averageRate() const;

  private:
    std::uint64_t now() const;
    void measureInterval(std::uint64_t now, std::uint64_t elapsed);

    form::StatusBar& statusBar_;
    TransferPanel& panel_;
    TickSource tick_;
    std::int64_t fileSize_ = 0;
    std::int64_t bytesDone_ = 0;
    std::int64_t sampleBytes_ = 0;
    std::uint64_t sampleTick_ = 0;
    std::array<double, kRateIntervals> rateHistory_{};  // back() is the newest
};

}  // namespace kestrel
