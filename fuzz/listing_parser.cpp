// The listing parser on whatever a server may send for LIST: the input is the data
// connection's text, split into lines as the client delivers them.
//
// Beyond not crashing, the parse must keep what the compare relies on: no entry with a name
// that is unsafe on disk or on the control connection, one tree node per counted entry, and a
// directory whose listing held a line that was not understood is marked incomplete (so that
// nothing is deleted because of it). The same lines are parsed a second time below the first
// directory found, which is how a refresh lists subdirectories.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "trees/ListingParser.h"

using namespace kestrel;

namespace {

void checkTree(const FileTree& tree) {
    for (const TreeNode* n = tree.first(); n; n = tree.next(n)) {
        if (isUnsafeRemoteName(n->detail.name))
            fuzz::broken("the tree holds an unsafe name", n->detail.name);
        if (n->detail.kind != kindDirectory && n->detail.kind != kindFile)
            fuzz::broken("a node is neither a directory nor a file", n->detail.name);
        if (n->detail.size < 0) fuzz::broken("a negative size", n->detail.name);
    }
}

void checkReport(const ListingReport& report, bool markedIncomplete) {
    if (report.added + report.notUnderstood.size() + report.refusedNames.size() > report.lines)
        fuzz::broken("more outcomes than lines");
    if (report.incomplete() && !markedIncomplete)
        fuzz::broken("a listing with lines not understood is not marked incomplete",
                     report.notUnderstood.front());
    for (const std::string& name : report.refusedNames)
        if (!isUnsafeRemoteName(name)) fuzz::broken("a safe name was refused", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> input = fuzz::splitLines(fuzz::asText(data, size));

    FileTree tree(FileTree::remoteTag);
    ListingOptions options;
    options.startYear = 2026;
    options.todayYear = 2026;
    options.todayMonth = 6;
    ListingState state;
    const form::WorkContext work;

    std::vector<std::string> lines = input;
    const ListingReport top = parseListing(tree, nullptr, lines, options, state, work);
    if (tree.count() != top.added) fuzz::broken("tree size differs from the entries added");
    checkReport(top, tree.rootListingIncomplete());
    checkTree(tree);

    TreeNode* dir = nullptr;
    for (TreeNode* n = tree.first(); n && !dir; n = tree.next(n))
        if (n->detail.isDirectory()) dir = n;
    if (dir) {
        lines = input;
        options.currentPath = dir->detail.relativePath();
        const std::size_t before = tree.count();
        const ListingReport below = parseListing(tree, dir, lines, options, state, work);
        if (tree.count() != before + below.added)
            fuzz::broken("tree size differs from the entries added below a directory");
        checkReport(below, dir->listingIncomplete());
        for (int i = 0; i < dir->childCount(); ++i)
            if (dir->child(i)->detail.path != options.currentPath)
                fuzz::broken("an entry below a directory has the wrong path",
                             dir->child(i)->detail.path);
        checkTree(tree);
    }
    return 0;
}
