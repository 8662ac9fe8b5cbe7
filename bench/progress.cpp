// Progress reporting from a fast transfer: the FTP client reports after every block, so the
// status line, the bar and the rate labels must cost next to nothing per report and change the
// form model (and so wake a front end) only when a shown value really changes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "transfer/Progress.h"

using namespace kestrel;

namespace {

// One report per 64 KiB block of a 1 GiB file, the clock advancing 1 ms per block (64 MB/s).
void BM_UpdateRatePerBlock(benchmark::State& state) {
    form::StatusBar statusBar;
    TransferPanel panel;
    std::uint64_t tick = 0;
    TransferProgress progress(statusBar, panel, [&tick] { return tick; });
    long long notes = 0;
    for (form::Control* c : {static_cast<form::Control*>(&panel.ProgressBar1),
                             static_cast<form::Control*>(&panel.kpsLabel),
                             static_cast<form::Control*>(&panel.timeRemainLabel)})
        c->changed.subscribe([&notes] { ++notes; });
    constexpr std::int64_t kFile = 1LL << 30, kBlock = 64 * 1024;
    std::int64_t bytes = 0;
    progress.setFileSize(kFile);
    progress.startFileMeasure();
    for (auto _ : state) {
        bytes += kBlock;
        if (bytes > kFile) {
            bytes = kBlock;
            progress.startFileMeasure();
        }
        ++tick;
        progress.updateRate(bytes);
    }
    state.counters["bar+rate changes per report"] =
        static_cast<double>(notes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateRatePerBlock);

// The same status text set again and again, as a sequencer does between files.
void BM_SetStatusUnchanged(benchmark::State& state) {
    form::StatusBar statusBar;
    TransferPanel panel;
    TransferProgress progress(statusBar, panel);
    const std::string text = "Uploading - /www/images/some-long-file-name.jpg";
    for (auto _ : state) progress.setStatus(text);
}
BENCHMARK(BM_SetStatusUnchanged);

}  // namespace
