// Loopback transfer rate of the FTP client: one store and one retrieve of a large file against
// a running server. bench/ftp_loopback.sh starts pure-ftpd, runs this and curl side by side.
//
// KESTREL_BENCH_FTP="host port user password local-file" names the server and the file;
// KESTREL_BENCH_FTP_PASSIVE=0 uses active mode (default passive).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "ftp/Ftp.h"
#include "net/PollEventLoop.h"

using namespace kestrel;

namespace {

struct Target {
    std::string host;
    int port = 0;
    std::string user, password, file;
    bool passive = true;
    bool ok = false;
};

Target target() {
    Target t;
    const char* spec = std::getenv("KESTREL_BENCH_FTP");
    if (!spec) return t;
    std::istringstream in(spec);
    in >> t.host >> t.port >> t.user >> t.password >> t.file;
    const char* passive = std::getenv("KESTREL_BENCH_FTP_PASSIVE");
    t.passive = !passive || std::string(passive) != "0";
    t.ok = !in.fail();
    return t;
}

// Logs in, runs one operation, and returns its duration in seconds (negative on failure).
double timed(const Target& t, const std::function<void(TFTPmarlin&)>& start) {
    PollEventLoop loop;
    TFTPmarlin ftp(loop);
    ftp.SetFtpServer(t.host);
    ftp.SetFtpPort(static_cast<std::uint16_t>(t.port));
    ftp.UserName = t.user;
    ftp.UserPassword = t.password;
    int done = 0;
    bool quit = false;
    long chunks = 0;
    ftp.OnFtpInfo = [&](FtpInfo info, const std::string&) {
        if (info == fiOperationDone) ++done;
        if (info == fiProgress) ++chunks;
    };
    ftp.OnFtpQuit = [&] { quit = true; };
    ftp.Connect();
    if (!loop.runUntil([&] { return done == 1 || quit; }, std::chrono::seconds(30)) || quit)
        return -1;
    ::sync();  // the previous run's dirty pages must not slow this one down
    const auto begin = std::chrono::steady_clock::now();
    start(ftp);
    if (!loop.runUntil([&] { return done == 2 || quit; }, std::chrono::minutes(10)) || quit ||
        !ftp.Success())
        return -1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    std::printf("  %ld progress reports\n", chunks);
    ftp.CloseLocalFile();
    return took.count();
}

void report(benchmark::State& state, const char* what, double seconds, std::uintmax_t bytes) {
    if (seconds < 0) {
        state.SkipWithError("transfer failed");
        return;
    }
    state.SetIterationTime(seconds);
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("kestrel %s: %.1f MiB/s (%.2f s)\n", what, mib / seconds, seconds);
}

void BM_Store(benchmark::State& state) {
    const Target t = target();
    if (!t.ok) return state.SkipWithError("KESTREL_BENCH_FTP not set");
    const auto bytes = std::filesystem::file_size(t.file);
    for (auto _ : state) {
        const double s = timed(t, [&](TFTPmarlin& f) {
            f.LocalFile = t.file;
            f.RemoteFile = "kestrel.bin";
            t.passive ? f.StoreFilePasv() : f.StoreFile();
        });
        report(state, "store", s, bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_Retrieve(benchmark::State& state) {
    const Target t = target();
    if (!t.ok) return state.SkipWithError("KESTREL_BENCH_FTP not set");
    const auto bytes = std::filesystem::file_size(t.file);
    const std::string back = t.file + ".kestrel-back";
    for (auto _ : state) {
        std::filesystem::remove(back);  // truncating a previous copy is not part of the transfer
        const double s = timed(t, [&](TFTPmarlin& f) {
            f.LocalFile = back;
            f.RemoteFile = "kestrel.bin";
            t.passive ? f.RetrieveFilePasv() : f.RetrieveFile();
        });
        report(state, "retrieve", s, bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

BENCHMARK(BM_Store)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Retrieve)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
