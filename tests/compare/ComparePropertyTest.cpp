// Random pairs of trees: names with case variants and characters that sort around "/",
// nested directories, and files and directories sharing a name across the two sides.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CompareHarness.h"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// One generated entry. kids is filled only for directories, and build walks it to create that
// directory's children.
struct Item {
    std::string name;
    bool dir = false;
    std::vector<Item> kids;
};

// Sixteen lower-case names, so upTo(15) can reach each one. "a-b", "a.b", "a b" and "a!" hold
// characters below '/', so comparing whole paths as strings puts "a b" before "a/x", while
// comparing name by name puts "a" and its children first.
const std::vector<std::string> namePool = {"a",   "b",   "ab",    "a_",         "a-b", "a b",
                                           "a.b", "img", "x.htm", "index.html", "zed", "~t",
                                           "_x",  "b2",  "a!",    "a0"};

// Every draw comes from one seeded engine, so a seed fixes the trees only while the calls happen
// in the same order.
class TreeGen {
  public:
    explicit TreeGen(unsigned seed) : rng_(seed) {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // Inclusive at both ends: upTo(15) yields one of 16 values, and upTo(3) yields 0 to 3.
    int upTo(int n) { return std::uniform_int_distribution<int>(0, n)(rng_); }

    // Draws up to 12 candidate names at the top level and up to 7 below it. A repeated name is
    // skipped, so a level may hold fewer items than drawn. Directories are drawn only while depth
    // < 3, so items at depth 3 are always files and nesting stops there.
    std::vector<Item> level(int depth) {
        std::vector<Item> out;
        std::set<std::string> used;
        const int n = upTo(depth == 0 ? 12 : 7);
        for (int i = 0; i < n; ++i) {
            const std::string& name = namePool[static_cast<std::size_t>(upTo(15))];
            if (!used.insert(name).second) continue;
            // The && short-circuits, so at depth 3 no chance is drawn at all, which also shifts
            // the rest of the random sequence.
            Item it{name, depth < 3 && chance(0.5), {}};
            if (it.dir) it.kids = level(depth + 1);
            out.push_back(std::move(it));
        }
        return out;
    }

    // With 30% odds the name is touched at all; each character is then upper-cased with 50% odds.
    // The same item can therefore carry different case on the two sides, or the same case.
    std::string caseVariant(const std::string& s) {
        std::string out = s;
        if (chance(0.3))
            for (char& c : out)
                if (chance(0.5)) c = asciiUpper(c);
        return out;
    }

    // One side's copy of the shared items: some left out, some turned from file into
    // directory or back, names in other letter cases, plus items of its own.
    void build(FileTree& tree, TreeNode* parent, const std::string& path,
               const std::vector<Item>& items, int depth) {
        // Seeded with every shared name, including ones dropped below, so the extra item's name is
        // checked against all of them.
        std::set<std::string> used;
        for (const Item& it : items) used.insert(it.name);
        std::vector<Item> mine;
        for (const Item& it : items) {
            // 15% of shared items are absent on this side, which yields keys present on only one
            // side.
            if (chance(0.15)) continue;
            Item copy = it;
            // A 10% kind flip. A new directory gets fresh children (none at depth 3), and a new
            // file loses its children, giving a file and a directory under one key.
            if (chance(0.1)) {
                copy.dir = !copy.dir;
                copy.kids = copy.dir && depth < 3 ? level(depth + 1) : std::vector<Item>{};
            }
            mine.push_back(std::move(copy));
        }
        if (chance(0.2)) {
            // Extra names run "n0" to "n3". level(depth + 1) is drawn even for a file, but build
            // below descends only into directories.
            const std::string extra = "n" + std::to_string(upTo(3));
            if (used.insert(extra).second)
                mine.push_back(Item{extra, depth < 3 && chance(0.4), level(depth + 1)});
        }
        for (const Item& it : mine) {
            TDetail d;
            d.kind = it.dir ? kindDirectory : kindFile;
            d.name = caseVariant(it.name);
            d.path = path;
            // Every node gets the same time kDay, so neither side looks newer than the other.
            d.dateTime = kDay;
            // caseVariant is called once, and that varied name also goes into the child path, so
            // each node's relativePath carries its own side's case.
            TreeNode* node = insertSorted(tree, parent, d);
            node->detail.compareState = -5;  // not marked by this compare yet
            if (it.dir) build(tree, node, path + "/" + d.name, it.kids, depth + 1);
        }
    }

  private:
    std::mt19937 rng_;
};

// Lower-cases each relative path so keys match across case variants. The bool records whether that
// path is a directory.
std::map<std::string, bool> keysAndKinds(const FileTree& t) {
    std::map<std::string, bool> out;
    for (TreeNode* n = t.first(); n; n = t.next(n))
        out[lowerCase(n->detail.relativePath())] = n->detail.isDirectory();
    return out;
}

// Counts rows by their first column taken verbatim, that is, in the side's own case.
std::map<std::string, int> rowsPerPath(const form::ListView& v) {
    std::map<std::string, int> out;
    for (const auto& r : v.rows()) ++out[r.subItems.at(0)];
    return out;
}

// Checks one side: every node marked once, matched when the other side holds the same key
// with the same kind, new (source) or absent (destination) when it holds no such key.
void checkSide(const FileTree& tree, const std::map<std::string, bool>& other,
               const form::ListView& rows, bool isSource, int& unmatched) {
    const auto perPath = rowsPerPath(rows);
    for (TreeNode* n = tree.first(); n; n = tree.next(n)) {
        const TDetail& d = n->detail;
        const std::string key = lowerCase(d.relativePath());
        SCOPED_TRACE((isSource ? "source " : "destination ") + d.relativePath());
        ASSERT_NE(d.compareState, -5) << "never marked";
        // A matched node is stateDirectory or stateCurrent by kind. An unmatched one is
        // stateDelete on the destination, and stateCreateDir or stateNewFile on the source.
        const int matchedState = d.isDirectory() ? stateDirectory : stateCurrent;
        const int unmatchedState =
            !isSource ? stateDelete : (d.isDirectory() ? stateCreateDir : stateNewFile);
        const auto it = other.find(key);
        // Rows are found by the exact-case path, while other is searched by the lower-cased key.
        const auto rowIt = perPath.find(d.relativePath());
        const int rowCount = rowIt == perPath.end() ? 0 : rowIt->second;
        // No such key on the other side: the node must be unmatched, listed in exactly one row,
        // and counted in unmatched.
        if (it == other.end()) {
            EXPECT_EQ(d.compareState, unmatchedState);
            EXPECT_EQ(rowCount, 1);
            ++unmatched;
        } else if (it->second == d.isDirectory()) {
            EXPECT_EQ(d.compareState, matchedState);
            EXPECT_EQ(rowCount, 0);
        } else {
            // A file and a directory of one key: a pair when the walk meets them together.
            EXPECT_TRUE(d.compareState == unmatchedState || d.compareState == stateDirectory ||
                        d.compareState == stateCurrent)
                << d.compareState;
            // Only an unmatched node of a file-versus-directory key gets a row and counts toward
            // unmatched.
            EXPECT_EQ(rowCount, d.compareState == unmatchedState ? 1 : 0);
            if (d.compareState == unmatchedState) ++unmatched;
        }
    }
}

TEST(CompareProperty, EveryNodeMatchedOrMarkedExactlyOnce) {
    // Runs 300 seeds in both directions. TreeGen is built anew inside the inner loop, so upload
    // and download of one seed see identical trees.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        for (bool download : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (download ? " download" : " upload"));
            TreeGen gen(seed);
            const std::vector<Item> shared = gen.level(0);
            CompareHarness h;
            h.env.options.download = download;
            // local is built before remote from the same engine, so the two sides differ through
            // independent draws over one shared item list.
            gen.build(h.local, nullptr, "", shared, 0);
            gen.build(h.remote, nullptr, "", shared, 0);

            const auto result = h.run();
            ASSERT_TRUE(result.completed);

            // On a download the remote tree is the source, and each side's rows come from that
            // side's list view.
            const auto& srcRows = download ? h.view.remoteListView : h.view.localListView;
            const auto& dstRows = download ? h.view.localListView : h.view.remoteListView;
            int newCount = 0, absentCount = 0;
            checkSide(h.source(), keysAndKinds(h.destination()), srcRows, true, newCount);
            checkSide(h.destination(), keysAndKinds(h.source()), dstRows, false, absentCount);
            // Each absent node must be one delete, and each new source node one create or one
            // transfer, with the list row totals matching the same counts.
            EXPECT_EQ(h.counters.deleteCount, absentCount);
            EXPECT_EQ(h.counters.createCount + h.counters.transferCount, newCount);
            EXPECT_EQ(srcRows.count(), newCount);
            EXPECT_EQ(dstRows.count(), absentCount);
            if (::testing::Test::HasFailure()) return;  // one failing pair is enough to read
        }
    }
}

}  // namespace
