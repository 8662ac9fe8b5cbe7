// The local scan of a generated tree of 100 000 files, side by side with
// `find DIR -printf '%s %T@\n'` on the same tree (budget: within 1.5 times find's time).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "trees/LocalScan.h"

namespace {

using namespace kestrel;

// 1 000 directories in two levels holding 100 files each; removed at exit.
struct GeneratedTree {
    // Stays empty when mkdtemp fails; generation then stops and the destructor removes nothing.
    std::string path;
    GeneratedTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrel-bench-scan-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        path = pattern;
        for (int a = 0; a < 20; ++a) {
            for (int b = 0; b < 50; ++b) {
                // 20 sections × 50 pages give the 1 000 directories. Each file holds its own
                // number as text, so file7.htm contains 7.
                const std::string dir =
                    path + "/section" + std::to_string(a) + "/page" + std::to_string(b);
                std::filesystem::create_directories(dir);
                for (int f = 0; f < 100; ++f)
                    std::ofstream(dir + "/file" + std::to_string(f) + ".htm") << f;
            }
        }
    }
    ~GeneratedTree() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// A function-local static, so the tree is generated once on first use, shared by both benchmarks
// and removed at exit.
const GeneratedTree& generated() {
    static GeneratedTree tree;
    return tree;
}

void BM_LoadLocalTree(benchmark::State& state) {
    FileTree tree(FileTree::localTag);
    form::RunState run;
    form::WorkContext work;
    std::string status;
    work.setStatus = [&](const std::string& t) { status = t; };
    LocalScan scan(tree, run, work);
    scan.localRoot = generated().path;
    // The same FileTree is scanned in every iteration, so the check below sees the result of the
    // last scan.
    for (auto _ : state) scan.loadLocalTree();
    // 101 020 is 20 section directories, 1 000 page directories and 100 000 files.
    if (tree.count() != 101020) state.SkipWithError("unexpected node count");
    state.counters["nodes"] = static_cast<double>(tree.count());
}

void BM_FindPrintf(benchmark::State& state) {
    // Output goes to /dev/null. Each run also pays for std::system starting a shell.
    const std::string command = "find '" + generated().path + "' -printf '%s %T@\\n' >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
}

}  // namespace

BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadLocalTree)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->Iterations(5);
