/*
 * Drives the transfer panel and status bar during a run. Status text goes to three places at once,
 * and the percentage bar ignores values that are out of range or unchanged. The per-file labels
 * are shown and hidden as a group, and the bar narrows to make room for them. TransferProgress
 * keeps references to the status bar and the panel, and it takes its clock from an injected tick
 * source when one is given. Callers start each file with startFileMeasure and then feed updateRate
 * the running byte count; once more than a second has passed since the last sample,
 * measureInterval updates the rate and the time left.
 */
#include "transfer/Progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace kestrel {

namespace {

// The status text lives in the third panel of the status bar.
constexpr int kStatusPanel = 2;

// The steady clock is not moved by changes to the wall clock, so elapsed intervals never run
// backwards.
std::uint64_t steadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Gives 0 when either value is not positive and 100 when done exceeds size. For example, 512 of
// 2048 gives 25.
int percentOf(std::int64_t done, std::int64_t size) {
    if (size <= 0 || done <= 0) return 0;
    if (done > size) return 100;
    // The multiplication by 100 would overflow for very large counts, so above that bound the
    // percentage is worked out in long double instead.
    if (done <= std::numeric_limits<std::int64_t>::max() / 100)
        return static_cast<int>(done * 100 / size);
    return static_cast<int>(static_cast<long double>(done) * 100 / size);
}

}  // namespace

// The panel starts collapsed to width 0, with the bar, the percent label and every file label
// hidden until a run shows them.
TransferPanel::TransferPanel() {
    Label36.setCaption("Filename:");
    Label35.setCaption("File Size:");
    Label27.setCaption("Transferred:");
    Label20.setCaption("Timeout:");
    transferPanel.setWidth(0);
    ProgressBar1.setWidth(kBarWidth);
    ProgressBar1.setVisible(false);
    Label15.setVisible(false);
    for (form::Label* l : {&Label36, &Label37, &transferModeLbl, &Label35, &Label13, &Label27,
                           &Label9, &kpsLabel, &timeRemainLabel, &Label20, &timeoutLabel})
        l->setVisible(false);
}

// Negative input shows as zero. For example, 3725 gives "1:02:05", and 65 gives " 1:05": without
// hours, the minutes are padded to two characters.
std::string formatTimeRemaining(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds - hours * 3600) / 60;
    const std::int64_t secs = seconds % 60;
    char buf[48];
    if (hours > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(secs));
    else
        std::snprintf(buf, sizeof buf, "%2lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(secs));
    return buf;
}

TransferProgress::TransferProgress(form::StatusBar& statusBar, TransferPanel& panel,
                                   TickSource tick)
    : statusBar_(statusBar), panel_(panel), tick_(std::move(tick)) {}

std::uint64_t TransferProgress::now() const {
    return tick_ ? tick_() : steadyMilliseconds();
}

// The same text goes to the bar's main text, its third panel and the panel's own status label.
void TransferProgress::setStatus(const std::string& text) {
    statusBar_.setText(text);
    statusBar_.setPanel(kStatusPanel, text);
    panel_.extraStatus.setCaption(text);
}

void TransferProgress::setProgress(int percent) {
    // An out-of-range or repeated percentage is dropped, so frequent calls with the same value
    // redraw nothing.
    if (percent < 0 || percent > 100 || percent == panel_.ProgressBar1.position()) return;
    panel_.ProgressBar1.setPosition(percent);
    panel_.Label15.setCaption(std::to_string(percent) + "%");
}

void TransferProgress::showTransferPanel() {
    panel_.ProgressBar1.setPosition(0);
    panel_.ProgressBar1.setVisible(true);
    panel_.Label15.setCaption("");
    panel_.extraStatus.setCaption("");
    panel_.Label15.setVisible(true);
    panel_.transferPanel.setWidth(TransferPanel::kPanelWidth);
}

void TransferProgress::hideTransferPanel() {
    panel_.transferPanel.setWidth(0);
    panel_.ProgressBar1.setVisible(false);
    panel_.Label15.setVisible(false);
}

void TransferProgress::showFileLabels() {
    TransferPanel& p = panel_;
    for (form::Label* l : {&p.kpsLabel, &p.timeRemainLabel, &p.Label9, &p.Label13, &p.Label37})
        l->setCaption("");
    for (form::Label* l :
         {&p.Label36, &p.Label37, &p.transferModeLbl, &p.Label35, &p.Label13, &p.Label27, &p.Label9,
          &p.kpsLabel, &p.timeRemainLabel, &p.Label20, &p.timeoutLabel})
        l->setVisible(true);
    p.extraStatus.setVisible(false);
    p.ProgressBar1.setWidth(TransferPanel::kBarWidthWithFileLabels);
}

void TransferProgress::hideFileLabels() {
    TransferPanel& p = panel_;
    for (form::Label* l :
         {&p.Label36, &p.Label37, &p.transferModeLbl, &p.Label35, &p.Label13, &p.Label27, &p.Label9,
          &p.kpsLabel, &p.timeRemainLabel, &p.Label20, &p.timeoutLabel})
        l->setVisible(false);
    for (form::Label* l :
         {&p.Label37, &p.Label13, &p.Label9, &p.kpsLabel, &p.timeRemainLabel, &p.timeoutLabel})
        l->setCaption("");
    p.extraStatus.setVisible(true);
    p.ProgressBar1.setWidth(TransferPanel::kBarWidth);
}

// Zeroing the newest history slot marks the next interval as the first of this file, which makes
// measureInterval seed the whole window.
void TransferProgress::startFileMeasure() {
    sampleBytes_ = 0;
    rateHistory_.back() = 0;
    sampleTick_ = now();
}

double TransferProgress::averageRate() const {
    return std::accumulate(rateHistory_.begin(), rateHistory_.end(), 0.0) * 0.1;
}

// The byte and percent labels change on every call, but the rate and the time left are
// recalculated only once more than 1000 ms have passed since the last sample.
void TransferProgress::updateRate(std::int64_t bytesTransferred) {
    bytesDone_ = bytesTransferred;
    const std::uint64_t t = now();
    const std::uint64_t elapsed = t - sampleTick_;
    if (elapsed > 1000) measureInterval(t, elapsed);
    panel_.Label9.setCaption(" " + std::to_string(bytesDone_));
    setProgress(percentOf(bytesDone_, fileSize_));
}

void TransferProgress::measureInterval(std::uint64_t now, std::uint64_t elapsed) {
    // The rate is in KiB per second. For example, 204800 bytes in 2000 ms gives 100 K/s.
    const double rate = static_cast<double>(bytesDone_ - sampleBytes_) /
                        (static_cast<double>(elapsed) * 0.001) * (1.0 / 1024);
    // The first interval of a file stands for the whole window, so the average starts at once.
    if (rateHistory_.back() == 0) std::fill(rateHistory_.begin() + 1, rateHistory_.end(), rate);
    // Rotating drops the oldest sample and frees the back slot for the newest one.
    std::rotate(rateHistory_.begin(), rateHistory_.begin() + 1, rateHistory_.end());
    rateHistory_.back() = rate;

    const double average = averageRate();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1fK/s", average);
    panel_.kpsLabel.setCaption(buf);

    // Bytes still to come count from the start of the interval just measured; an unknown or
    // exceeded size gives no time left rather than a negative one.
    std::int64_t secondsLeft = 0;
    if (average > 0) {
        // The remaining bytes are divided down to whole KiB before the division by the rate. For
        // example, a 1048576-byte file with 524288 bytes sampled at 100 K/s gives 512 / 100,
        // truncated to 5 seconds. Very large results are capped so the conversion to an integer
        // cannot overflow.
        const double s =
            std::trunc(static_cast<double>((fileSize_ - sampleBytes_) / 1024) / average);
        if (s > 0)
            secondsLeft =
                s >= 9.0e15 ? static_cast<std::int64_t>(9.0e15) : static_cast<std::int64_t>(s);
    }
    // The next interval is measured from here, both in time and in bytes.
    sampleTick_ = now;
    sampleBytes_ = bytesDone_;
    panel_.timeRemainLabel.setCaption(formatTimeRemaining(secondsLeft));
}

}  // namespace kestrel
