// Compare of two 200 000-node trees (budget: 0.5 s per compare on the 2-core build machine).
// The trees share most items; the remote side lacks some, holds extra ones, and some files
// differ by date or size, so every kind of step and summary row occurs. The Comparison Summary
// list views are filled as in the program; no loop is attached.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "compare/CompareEngine.h"

using namespace kestrel;
using namespace kestrel::compare;

namespace {

constexpr int kNodes = 200000;

std::string padded(const char* prefix, int n, const char* suffix = "") {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%05d%s", prefix, n, suffix);
    return buf;
}

// 400 top-level directories, each with 4 subdirectories of 120 files and 20 files of its own:
// 400 * (1 + 4 * 121 + 20) = 202 000 nodes, trimmed to kNodes. Names are zero-padded so that
// insertion order is the trees' sorted order. `remote` leaves out every 97th file, adds a file
// "zz…" to every subdirectory, and dates every 53rd file a day earlier, every 71st differs in size.
void build(FileTree& tree, bool remote) {
    int made = 0;
    int serial = 0;  // numbers the files alike on both sides
    TDetail d;
    const auto add = [&](TreeNode* parent, int state) {
        d.compareState = state;
        ++made;
        return tree.addChild(parent, d, d.name, state);
    };
    for (int top = 0; made < kNodes; ++top) {
        d.kind = kindDirectory;
        d.path.clear();
        d.size = 0;
        d.name = padded("dir", top);
        TreeNode* topNode = add(nullptr, stateDirectory);
        const std::string topPath = "/" + d.name;
        for (int sub = 0; sub < 4 && made < kNodes; ++sub) {
            d.kind = kindDirectory;
            d.path = topPath;
            d.name = padded("sub", sub);
            TreeNode* subNode = add(topNode, stateDirectory);
            d.kind = kindFile;
            d.path = topPath + "/" + d.name;
            for (int f = 0; f < 120 && made < kNodes; ++f) {
                const int id = ++serial;
                if (remote && id % 97 == 0) continue;
                d.name = padded("page", f, ".htm");
                d.dateTime = 45000.5 - (remote && id % 53 == 0 ? 1 : 0);
                d.size = 1000 + (remote && id % 71 == 0 ? 1 : 0);
                add(subNode, stateFile);
            }
            if (remote && made < kNodes) {
                d.name = "zz-extra.htm";
                add(subNode, stateFile);
            }
        }
        d.kind = kindFile;
        d.path = topPath;
        for (int f = 0; f < 20 && made < kNodes; ++f) {
            d.name = padded("index", f, ".htm");
            d.dateTime = 45000.5;
            d.size = 10;
            add(topNode, stateFile);
        }
    }
}

void BM_CompareTrees(benchmark::State& state) {
    FileTree local(FileTree::localTag), remote(FileTree::remoteTag);
    build(local, false);
    build(remote, true);
    CompareView view;
    WorkCounters counters;
    form::WorkContext ctx;
    CompareEnv env;
    env.localTree = &local;
    env.remoteTree = &remote;
    env.view = &view;
    env.counters = &counters;
    env.ctx = &ctx;
    env.options.fileSizeCheck = true;
    env.options.checkPCTime = env.options.checkServerTime = 45000.25;
    for (auto _ : state) {
        const CompareResult r = compareTrees(env);
        benchmark::DoNotOptimize(r.completed);
    }
    state.counters["localNodes"] = static_cast<double>(local.count());
    state.counters["remoteNodes"] = static_cast<double>(remote.count());
    state.counters["rows"] = view.localListView.count() + view.remoteListView.count();
    state.counters["transfers"] = counters.transferCount;
    state.counters["deletes"] = counters.deleteCount;
}
BENCHMARK(BM_CompareTrees)->Unit(benchmark::kMillisecond);

}  // namespace
