// The listing cache loader on any file contents. The cache stands in for a listing of the
// server, so beyond not crashing: it holds only safe names and sizes of at least 0; a file that
// loads as complete has no line skipped anywhere and saves back to a file that loads to the
// same tree; a file that did not load as complete is never written back over.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "trees/ListingCache.h"
#include "trees/ListingParser.h"

using namespace kestrel;

namespace {

std::vector<std::string> treeLines(const FileTree& tree) {
    std::vector<std::string> out;
    for (const TreeNode* n = tree.first(); n; n = tree.next(n)) out.push_back(cacheLineFor(*n));
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Loaded {
    FileTree tree{FileTree::remoteTag};
    form::RunState run;
    form::WorkContext work;
    ListingCache cache{tree, run, work};

    Loaded() {
        cache.site.localDir = fuzz::scratchDir();
        cache.site.siteId = "0A1B2C3D";
        cache.site.server = "ftp.example.org";
        cache.site.user = "web";
        cache.site.remoteDir = "/htdocs";
        // The stored-string cipher is not what is being tested here; a plain header keeps the
        // saved file readable in a failure report.
        cache.options.encipher = [](std::string_view s) { return std::string(s); };
    }
    bool anyIncomplete() const {
        if (tree.rootListingIncomplete()) return true;
        for (const TreeNode* n = tree.first(); n; n = tree.next(n))
            if (n->listingIncomplete()) return true;
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::asText(data, size));
    Loaded first;
    const std::string file = first.cache.fileName();
    fuzz::writeFile(file, input);

    if (first.cache.loadListingCache() != ListingCache::loadRead)
        fuzz::broken("an existing cache file was not read");
    for (const TreeNode* n = first.tree.first(); n; n = first.tree.next(n)) {
        if (isUnsafeRemoteName(n->detail.name))
            fuzz::broken("the cache loaded an unsafe name", n->detail.name);
        if (n->detail.size < 0) fuzz::broken("the cache loaded a negative size", n->detail.name);
    }

    const bool complete = first.run.remoteListComplete;
    if (complete && first.anyIncomplete())
        fuzz::broken("a complete cache has a directory marked incomplete");

    first.cache.saveListingCache();
    const std::string saved = readAll(file);
    if (!complete || first.tree.empty()) {
        if (saved != input) fuzz::broken("an incomplete or empty cache was written back");
        return 0;
    }

    Loaded second;
    second.cache.loadListingCache();
    if (!second.run.remoteListComplete)
        fuzz::broken("a saved complete cache does not load as complete", saved);
    if (treeLines(second.tree) != treeLines(first.tree))
        fuzz::broken("a saved cache loads to a different tree", saved);
    return 0;
}
