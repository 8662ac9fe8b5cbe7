// Parsing one directory listing of 100 000 lines (budget: 0.3 s on the 2-core machine), in
// the common UNIX form and in a mix of the other dialects.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trees/ListingParser.h"

namespace {

std::vector<std::string> makeListing(int count) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count) + 1);
    // The header line comes first, so lines ends with count + 1 entries, as reserved above.
    lines.push_back("total " + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        // Every 20th entry (i = 0, 20, 40…) is a directory with the fixed size 4096. Files get
        // 1000 + i*37 % 900000, which is 1037 for i = 1, so sizes stay within 1000..900999.
        const bool dir = i % 20 == 0;
        std::string line = dir ? "drwxr-xr-x   2 web  web      4096 " : "-rw-r--r--   1 web  web  ";
        if (!dir) line += std::to_string(1000 + i * 37 % 900000) + " ";
        line += months[i % 12];
        line += " " + std::to_string(1 + i % 28);
        // Two lines in three carry a time of day with minutes 10..59. Lines with i divisible by 3
        // carry the year 2019 instead, so both date forms occur.
        line += i % 3 ? " 12:" + std::to_string(10 + i % 50) : "  2019";
        // Hashed names so the sort has real work to do.
        line += " " + std::string(dir ? "Dir_" : "page-") + std::to_string(i * 7919 % 1000003) +
                (dir ? "" : ".htm");
        lines.push_back(std::move(line));
    }
    return lines;
}

// The other dialects in turn: long-iso, day-first, CJK, IIS, OS/2, and a line of the old
// German month table that only the month-column reading takes.
std::vector<std::string> makeMixedListing(int count) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // i * 7919 stays below 2^31 for i up to about 271 000, so the int product cannot overflow
        // at 100 000 lines.
        const std::string n = std::to_string(i * 7919 % 1000003);
        const std::string day = std::to_string(1 + i % 28);
        // i % 6 picks the form, so each of the six forms makes up a sixth of the listing.
        switch (i % 6) {
            case 0:
            {
                // The fixed text is 42 characters plus the digits of i, which leaves room in 64
                // bytes for the counts used here.
                char iso[64];
                std::snprintf(iso, sizeof iso, "-rw-r--r-- 1 web web %d 2019-06-%02d 14:05 iso-",
                              i, 1 + i % 28);
                lines.push_back(iso + n);
                break;
            }
            case 1:
                lines.push_back("-rw-r--r-- 1 web web 4096 " + day + " Mar 10:05 dayfirst-" + n);
                break;
            case 2:
                lines.push_back("-rw-r--r-- 1 web web 77 3\xE6\x9C\x88 " + day +
                                "\xE6\x97\xA5 10:05 cjk-" + n);
                break;
            case 3:
                lines.push_back("06-21-19  02:05PM            12,345 iis-" + n);
                break;
            case 4:
                lines.push_back("  4521      A          11-02-25   17:20  os2-" + n);
                break;
            default:
                lines.push_back("-rw-r--r-- 1 web web 10 11\xD4 7 2004 table-" + n);
        }
    }
    return lines;
}

void runParse(benchmark::State& state, const std::vector<std::string>& listing) {
    std::string status;
    kestrel::form::WorkContext work;
    work.setStatus = [&](const std::string& t) { status = t; };
    kestrel::ListingOptions options;
    // Fixed values instead of the current date, so every run parses with the same date settings.
    options.startYear = 2026;
    options.todayYear = 2026;
    options.todayMonth = 6;
    for (auto _ : state) {
        // The copy of the lines and a fresh tree are made outside the timing, so each parse starts
        // from an empty tree with its own input.
        state.PauseTiming();
        std::vector<std::string> lines = listing;
        auto tree = std::make_unique<kestrel::FileTree>(kestrel::FileTree::remoteTag);
        kestrel::ListingState listingState;
        state.ResumeTiming();
        const auto report =
            kestrel::parseListing(*tree, nullptr, lines, options, listingState, work);
        benchmark::DoNotOptimize(report.added);
        // Freeing the filled tree is kept out of the timing as well.
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    // Items are the generated entry lines, range(0); the header line of the UNIX listing is not
    // counted.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseListing(benchmark::State& state) {
    runParse(state, makeListing(static_cast<int>(state.range(0))));
}

void BM_ParseMixedListing(benchmark::State& state) {
    runParse(state, makeMixedListing(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_ParseListing)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseMixedListing)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
