// A 200 000-node file tree: building it with addDetailNode, walking it in tree order and
// clearing it with clearTree (status progress included, no loop attached).
#include <benchmark/benchmark.h>

#include <string>

#include "form/WorkContext.h"
#include "trees/TreeOps.h"

using namespace kestrel;

namespace {

constexpr int kNodes = 200000;

// 500 top-level directories, each with 3 subdirectories of 132 files, plus 3 files of its own:
// 500 * (1 + 3 * 133 + 3) = 201 500 nodes, trimmed to kNodes.
void build(FileTree& tree, const TreeOptions& options) {
    // made counts every node added, and each loop tests it. Building therefore stops exactly at
    // kNodes, even partway through a subdirectory.
    int made = 0;
    TDetail d;
    // Set once, so every node shares the same date.
    d.dateTime = 45000.5;
    // With 403 nodes per top-level directory, 496 of them make 199 888 nodes. The next one adds
    // itself, sub0 and 110 files to reach 200 000.
    for (int top = 0; made < kNodes; ++top) {
        d.kind = kindDirectory;
        d.path.clear();
        d.name = "dir" + std::to_string(top);
        TreeNode* topNode = addDetailNode(tree, nullptr, d, options);
        ++made;
        const std::string topPath = "/" + d.name;
        for (int sub = 0; sub < 3 && made < kNodes; ++sub) {
            d.kind = kindDirectory;
            d.path = topPath;
            d.name = "sub" + std::to_string(sub);
            TreeNode* subNode = addDetailNode(tree, topNode, d, options);
            ++made;
            d.kind = kindFile;
            d.path = topPath + "/" + d.name;
            // ++made sits in the loop's increment, so the made < kNodes test already counts the
            // file just added.
            for (int f = 0; f < 132 && made < kNodes; ++f, ++made) {
                d.name = "page" + std::to_string(f) + ".htm";
                d.size = f * 1000;
                addDetailNode(tree, subNode, d, options);
            }
        }
        d.kind = kindFile;
        d.path = topPath;
        for (int f = 0; f < 3 && made < kNodes; ++f, ++made) {
            d.name = "index" + std::to_string(f) + ".htm";
            addDetailNode(tree, topNode, d, options);
        }
    }
}

// Identity conversions: the conversion step runs for every name but leaves names unchanged.
TreeOptions convertingOptions(bool expand) {
    TreeOptions options;
    options.expandTree = expand;
    options.conversion.fileName = [](const std::string& s) { return s; };
    options.conversion.dirName = [](const std::string& s) { return s; };
    return options;
}

void BM_BuildTree(benchmark::State& state) {
    const TreeOptions options = convertingOptions(state.range(0) != 0);
    for (auto _ : state) {
        FileTree tree(FileTree::localTag);
        build(tree, options);
        benchmark::DoNotOptimize(tree.count());
        state.PauseTiming();  // freeing is measured by BM_ClearTree
        tree.clear();
        state.ResumeTiming();
    }
    // kNodes is exact, because build always stops at that count.
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_BuildTree)->Arg(0)->Arg(1)->ArgName("expandTree")->Unit(benchmark::kMillisecond);

void BM_WalkTreeOrder(benchmark::State& state) {
    FileTree tree(FileTree::remoteTag);
    build(tree, convertingOptions(false));
    for (auto _ : state) {
        std::int64_t bytes = 0;
        // first and next visit every node in tree order. Summing sizes gives the walk a result
        // that DoNotOptimize keeps.
        for (TreeNode* n = tree.first(); n; n = tree.next(n)) bytes += n->detail.size;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.count()));
}
BENCHMARK(BM_WalkTreeOrder)->Unit(benchmark::kMillisecond);

void BM_ClearTree(benchmark::State& state) {
    int statusTexts = 0;
    form::WorkContext work;
    work.setStatus = [&](const std::string&) { ++statusTexts; };
    for (auto _ : state) {
        // Each iteration needs a full tree to clear, so it is built outside the timing.
        state.PauseTiming();
        FileTree tree(FileTree::localTag);
        build(tree, convertingOptions(false));
        state.ResumeTiming();
        clearTree(tree, work);
        benchmark::DoNotOptimize(tree.count());
    }
    // The number of setStatus calls made by one clearTree of 200 000 nodes.
    state.counters["statusTexts"] = statusTexts / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ClearTree)->Unit(benchmark::kMillisecond);

}  // namespace
