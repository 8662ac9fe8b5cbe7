// Saving and loading the listing cache of a 200 000-node remote tree.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "trees/ListingCache.h"

namespace {

using namespace kestrel;

// A temporary local directory, removed at exit.
struct BenchDir {
    // Stays empty when mkdtemp fails; the destructor then removes nothing, and the cache gets an
    // empty local directory.
    std::string path;
    BenchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrel-bench-XXXXXX").string();
        // mkdtemp creates the directory and replaces the trailing XXXXXX of the buffer in place,
        // so the pattern itself becomes the path.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// A function-local static, created on first use and destroyed at exit. The save and load
// benchmarks therefore share one directory.
BenchDir& benchDir() {
    static BenchDir dir;
    return dir;
}

// 2 000 directories of 99 files each, plus the directories: 200 000 nodes.
void fillTree(FileTree& tree) {
    const TreeOptions options;
    for (int d = 0; d < 2000; ++d) {
        TDetail dir;
        dir.kind = kindDirectory;
        dir.name = "dir" + std::to_string(d);
        // 1 + d % 12 and 1 + d % 28 keep month and day within 1..12 and 1..28, which is valid in
        // every month. For example, dir7 gets month 8, day 8, minute 7.
        dir.dateTime = encodeDateTime(2001, 1 + d % 12, 1 + d % 28, 10, d % 60, 0);
        TreeNode* node = addDetailNode(tree, nullptr, dir, options);
        for (int f = 0; f < 99; ++f) {
            TDetail file;
            file.kind = kindFile;
            file.path = "/" + dir.name;
            file.name = "file" + std::to_string(f) + ".htm";
            // Sizes differ per file and per directory: file3 in dir7 is 3007 bytes.
            file.size = 1000LL * f + d;
            file.dateTime = encodeDateTime(2010, 1 + f % 12, 1 + f % 28, f % 24, f % 60, 0);
            addDetailNode(tree, node, file, options);
        }
    }
}

struct CacheBench {
    // Declared before cache because members are built in declaration order, and cache is
    // constructed with references to tree, run and work.
    FileTree tree{FileTree::remoteTag};
    form::RunState run;
    form::WorkContext work;
    ListingCache cache{tree, run, work};
    std::string status;
    CacheBench() {
        work.setStatus = [this](const std::string& t) { status = t; };
        cache.site.localDir = benchDir().path;
        cache.site.siteId = "0A1B2C3D";
        cache.site.server = "ftp.example.org";
        cache.site.user = "web";
        cache.site.remoteDir = "/www";
        run.remoteListComplete = true;
    }
};

void BM_SaveListingCache(benchmark::State& state) {
    CacheBench b;
    fillTree(b.tree);
    for (auto _ : state) b.cache.saveListingCache();
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(b.tree.count()));
}

void BM_LoadListingCache(benchmark::State& state) {
    {
        // Scoped so the writer's tree is freed before loading. b sets the same site fields, so it
        // reads the file the writer saved.
        CacheBench writer;
        fillTree(writer.tree);
        writer.cache.saveListingCache();
    }
    CacheBench b;
    std::size_t nodes = 0;
    for (auto _ : state) {
        b.cache.loadListingCache();
        nodes = b.tree.count();
    }
    // 200 000 is 2 000 directories plus 2 000 × 99 files. nodes holds the count after the last
    // load.
    if (nodes != 200000 || !b.run.remoteListComplete) state.SkipWithError("load incomplete");
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(nodes));
}

}  // namespace

BENCHMARK(BM_SaveListingCache)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadListingCache)->Unit(benchmark::kMillisecond)->Iterations(5);
