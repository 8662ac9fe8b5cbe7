/*
 * Exercises the tree operations that build and keep the local and remote file trees. Nodes come
 * from detail records, either added under a given parent or mirrored into their sorted place by
 * path, with directories made as needed and existing nodes found regardless of letter case.
 * Marking turns a compare result into a shown state and a summary row in the list of the node's
 * side. Clearing reports progress through a work context's event loop. Options are taken live from
 * the settings and the extension table. Each test builds its own FileTree, mostly from the fixed
 * level that buildLevel makes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/PollEventLoop.h"
#include "trees/TreeOps.h"

using namespace kestrel;

namespace {

// Defaults give size 0 and a time of 0.
TDetail item(DetailKind kind, const std::string& path, const std::string& name,
             std::int64_t size = 0, TDateTime when = 0) {
    TDetail d;
    d.kind = kind;
    d.path = path;
    d.name = name;
    d.size = size;
    d.dateTime = when;
    return d;
}

// A null parent means the top level, the same as in buildLevel when it is not nested.
std::vector<std::string> childTexts(const FileTree& t, const TreeNode* parent) {
    std::vector<std::string> out;
    for (int i = 0; i < t.childCount(parent); ++i) out.push_back(t.childAt(parent, i)->text());
    return out;
}

// A level holding directory img and files a.htm and c.htm, at the top level or under /www.
TreeNode* buildLevel(FileTree& t, bool nested, const TreeOptions& options) {
    // When nested, www is made at the top level and the rest goes beneath it. Otherwise www stays
    // null and the items sit at the top level. Callers use the returned pointer as the level's
    // parent either way.
    TreeNode* www =
        nested ? addDetailNode(t, nullptr, item(kindDirectory, "", "www"), options) : nullptr;
    // Gives children of www the path "/www", and logo.gif "/www/img". When flat, those are "" and
    // "/img".
    const std::string path = nested ? "/www" : "";
    TreeNode* img = addDetailNode(t, www, item(kindDirectory, path, "img"), options);
    // Gives img a child, which the update test needs for a directory with children. A nested level
    // holds 5 nodes (www, img, logo.gif, a.htm, c.htm), and a flat one holds 4.
    addDetailNode(t, img, item(kindFile, path + "/img", "logo.gif"), options);
    addDetailNode(t, www, item(kindFile, path, "a.htm", 10), options);
    addDetailNode(t, www, item(kindFile, path, "c.htm", 30), options);
    return www;
}

}  // namespace

// A tree keeps the names of its own side: the conversion is for names an upload makes.
TEST(TreeOps, AddDetailNodeKeepsNamesAndSetsAddedState) {
    FileTree t(FileTree::localTag);
    TreeOptions options;
    // Each conversion adds a visible prefix, so any converted name would show it. The test expects
    // the names exactly as given.
    options.conversion.fileName = [](const std::string& s) { return "f:" + s; };
    options.conversion.dirName = [](const std::string& s) { return "d:" + s; };

    TDetail source = item(kindDirectory, "/up", "Site");
    source.reason = reasonNewFile;  // marks of the source are not copied
    source.listed = 1;
    TreeNode* d = addDetailNode(t, nullptr, source, options);
    EXPECT_EQ(d->text(), "Site");
    EXPECT_EQ(d->detail.path, "/up");
    EXPECT_EQ(d->stateIndex(), stateDirectory);
    EXPECT_EQ(d->detail.compareState, stateDirectory);
    EXPECT_EQ(d->detail.reason, reasonNone);
    EXPECT_EQ(d->detail.listed, 0);

    // 5 × 1024³ is 5368709120 bytes, above the 4294967296 that 32 bits hold.
    const std::int64_t big = 5LL * 1024 * 1024 * 1024;  // beyond 32 bits
    const std::string longName(300, 'n');               // never shortened
    // The time has a fractional part, which must come back unrounded.
    TreeNode* f = addDetailNode(t, d, item(kindFile, "/up/Site", longName, big, 45000.5), options);
    EXPECT_EQ(f->text(), longName);
    EXPECT_EQ(f->detail.name, longName);
    EXPECT_EQ(f->detail.size, big);
    EXPECT_DOUBLE_EQ(f->detail.dateTime, 45000.5);
    EXPECT_EQ(f->stateIndex(), stateFile);
    EXPECT_EQ(f->detail.compareState, stateFile);
    EXPECT_EQ(f->parent(), d);

    // A null detail pointer returns null and adds nothing, so the count stays at the 2 nodes
    // already added.
    EXPECT_EQ(addDetailNode(t, nullptr, static_cast<const TDetail*>(nullptr), options), nullptr);
    EXPECT_EQ(t.count(), 2u);
}

// Both directories receive children, and each must be expanded exactly when the option says so.
TEST(TreeOps, AddDetailNodeFollowsExpandOption) {
    for (const bool expand : {true, false}) {
        SCOPED_TRACE(expand);
        FileTree t(FileTree::remoteTag);
        TreeOptions options;
        options.expandTree = expand;
        TreeNode* a = addDetailNode(t, nullptr, item(kindDirectory, "", "a"), options);
        TreeNode* b = addDetailNode(t, a, item(kindDirectory, "/a", "b"), options);
        addDetailNode(t, b, item(kindFile, "/a/b", "f"), options);
        EXPECT_EQ(a->expanded(), expand);
        EXPECT_EQ(b->expanded(), expand);
    }
}

// Each row gives the expected order after one insertion into img, a.htm and c.htm. Directories
// come before files, and names compare without regard to case. So "Alpha" precedes "img", "B.htm"
// falls between a.htm and c.htm, "0.htm" comes first among the files and "Z.HTM" last.
TEST(TreeOps, MirrorPlacesNewItemAtSortedPlace) {
    struct Case {
        DetailKind kind;
        std::string name;
        std::vector<std::string> level;
    };
    const std::vector<Case> cases = {
        {kindFile, "b.htm", {"img", "a.htm", "b.htm", "c.htm"}},
        {kindDirectory, "x", {"img", "x", "a.htm", "c.htm"}},
        {kindDirectory, "Alpha", {"Alpha", "img", "a.htm", "c.htm"}},
        {kindFile, "0.htm", {"img", "0.htm", "a.htm", "c.htm"}},
        {kindFile, "Z.HTM", {"img", "a.htm", "c.htm", "Z.HTM"}},
        {kindFile, "B.htm", {"img", "a.htm", "B.htm", "c.htm"}},
    };
    // Each row runs at the top level and again under /www, so placing is checked at two depths.
    for (const bool nested : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((nested ? "/www/" : "/") + c.name);
            FileTree t(FileTree::remoteTag);
            const TreeOptions options;
            TreeNode* www = buildLevel(t, nested, options);
            const std::size_t before = t.count();

            // A path of "/www" makes mirroring find www as the parent. An empty path puts the node
            // at the top level.
            TreeNode* n = mirrorDetailNode(
                t, item(c.kind, nested ? "/www" : "", c.name, 7, 44000.25), options);
            EXPECT_EQ(childTexts(t, www), c.level);
            EXPECT_EQ(t.count(), before + 1);
            EXPECT_EQ(n->parent(), www);
            EXPECT_EQ(n->detail.size, 7);
            // The added node's shown state and compare state follow its kind, and listed starts at
            // 0.
            const int added = c.kind == kindDirectory ? stateDirectory : stateFile;
            EXPECT_EQ(n->stateIndex(), added);
            EXPECT_EQ(n->detail.compareState, added);
            EXPECT_EQ(n->detail.listed, 0);
        }
    }
}

// With nothing in the tree, the node becomes the first and only top-level node.
TEST(TreeOps, MirrorIntoEmptyTreeMakesTopLevelNode) {
    FileTree t(FileTree::localTag);
    TreeNode* n = mirrorDetailNode(t, item(kindFile, "", "index.htm"), TreeOptions{});
    ASSERT_EQ(t.count(), 1u);
    EXPECT_EQ(t.first(), n);
    EXPECT_EQ(n->text(), "index.htm");
}

// Each row names a node that buildLevel already made. The record's spelling may differ in case, as
// in "/WWW" with "A.HTM", yet the node found keeps its own text.
TEST(TreeOps, MirrorOfExistingItemUpdatesInPlace) {
    struct Case {
        DetailKind kind;
        std::string path, name;
        std::string nodeText;
        int state;
    };
    const std::vector<Case> cases = {
        {kindFile, "/www", "a.htm", "a.htm", stateFile},
        {kindFile, "/WWW", "A.HTM", "a.htm", stateFile},        // any letter case
        {kindDirectory, "/www", "IMG", "img", stateDirectory},  // a directory with children
        {kindDirectory, "", "www", "www", stateDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + "/" + c.name);
        FileTree t(FileTree::remoteTag);
        const TreeOptions options;
        buildLevel(t, true, options);
        // Records every text in the order first() and next() walk the tree. The same walk
        // afterwards must give the same list.
        const std::vector<std::string> shape = [&] {
            std::vector<std::string> out;
            for (TreeNode* n = t.first(); n; n = t.next(n)) out.push_back(n->text());
            return out;
        }();
        TreeNode* existing = nullptr;
        for (TreeNode* n = t.first(); n; n = t.next(n))
            if (n->text() == c.nodeText) existing = n;
        ASSERT_NE(existing, nullptr);
        t.setStateIndex(existing, stateNewerFile);  // as the compare left it

        // The record brings size 999 and a new time. The state that was forced to stateNewerFile
        // must go back to the plain state for the kind.
        TreeNode* n = mirrorDetailNode(t, item(c.kind, c.path, c.name, 999, 45123.5), options);
        EXPECT_EQ(n, existing);
        EXPECT_EQ(n->stateIndex(), c.state);
        EXPECT_EQ(n->detail.size, 999);
        EXPECT_DOUBLE_EQ(n->detail.dateTime, 45123.5);
        std::vector<std::string> after;
        for (TreeNode* m = t.first(); m; m = t.next(m)) after.push_back(m->text());
        EXPECT_EQ(after, shape);  // no second node, nothing moved
    }
}

TEST(TreeOps, MirrorAddsDirectoriesThePathLacks) {
    FileTree t(FileTree::remoteTag);
    const TreeOptions options;
    TreeNode* www = buildLevel(t, true, options);

    TreeNode* n = mirrorDetailNode(t, item(kindFile, "/www/New/deep", "b.htm", 5), options);
    ASSERT_NE(n->parent(), nullptr);
    TreeNode* deep = n->parent();
    TreeNode* added = deep->parent();
    EXPECT_EQ(deep->text(), "deep");
    EXPECT_EQ(deep->detail.path, "/www/New");
    EXPECT_EQ(added->text(), "New");
    EXPECT_EQ(added->detail.path, "/www");
    EXPECT_EQ(added->stateIndex(), stateDirectory);
    EXPECT_EQ(added->parent(), www);
    EXPECT_EQ(childTexts(t, www), (std::vector<std::string>{"img", "New", "a.htm", "c.htm"}));
    EXPECT_EQ(t.count(), 8u);

    // The second file of that directory finds it.
    mirrorDetailNode(t, item(kindFile, "/WWW/new/DEEP", "a.htm"), options);
    EXPECT_EQ(childTexts(t, deep), (std::vector<std::string>{"a.htm", "b.htm"}));
    EXPECT_EQ(t.count(), 9u);
}

// The tree already holds "a.x", added without conversion. Mirroring "a" converts it to "a.x"
// before the lookup, so it finds that node and adds nothing.
TEST(TreeOps, MirrorAppliesNameConversion) {
    FileTree t(FileTree::remoteTag);
    TreeOptions options;
    options.conversion.fileName = [](const std::string& s) { return s + ".x"; };
    addDetailNode(t, nullptr, item(kindFile, "", "a.x"), TreeOptions{});
    TreeNode* n = mirrorDetailNode(t, item(kindFile, "", "a"), options);
    EXPECT_EQ(t.count(), 1u);  // found under its converted name
    EXPECT_EQ(n->text(), "a.x");
}

// A path is spelt as the tree spells the part of it that exists, case ignored.
TEST(TreeOps, PathInTreeTakesTheTreesSpelling) {
    FileTree t(FileTree::localTag);
    TreeNode* images = addDetailNode(t, nullptr, item(kindDirectory, "", "IMAGES"), {});
    addDetailNode(t, images, item(kindFile, "/IMAGES", "Logo.GIF"), {});
    addDetailNode(t, nullptr, item(kindFile, "", "Index.HTML"), {});
    // Parts that exist take the tree's spelling. Once a part is missing, the rest stays as given.
    // "/index.html/x" still takes the file's spelling for its first part and keeps "x" as given.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/images/logo.gif", "/IMAGES/Logo.GIF"},
        {"/images/new.gif", "/IMAGES/new.gif"},
        {"/index.html", "/Index.HTML"},
        {"/new/logo.gif", "/new/logo.gif"},  // below a missing directory nothing is looked up
        {"/index.html/x", "/Index.HTML/x"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(pathInTree(t, given), expected) << given;
}

// Columns are: local side, upload site, reason, state, compare reason, expected shown index, and
// summary word. Reason 4 shows 14 on the local side of an upload site and 15 on the remote side of
// a non-upload site. Every other row shows the state unchanged. Rows with reason 1 add no summary
// row.
TEST(TreeOps, MarkNodeRecordsShowsAndSummarises) {
    struct Case {
        bool local, uploadSite;
        int reason, state, compareReason;
        int shown;
        std::string word;  // "" = no summary row
    };
    const std::vector<Case> cases = {
        {true, true, 4, 4, 4, 14, "REFRESH"}, {false, true, 1, 4, 1, 4, ""},
        {true, true, 4, 5, 4, 14, "REFRESH"}, {false, false, 4, 5, 4, 15, "REFRESH"},
        {true, false, 1, 5, 1, 5, ""},        {false, false, 4, 4, 4, 15, "REFRESH"},
        {false, true, 4, 4, 4, 4, "REFRESH"},  // remote side of an upload site shows 4 itself
        {true, true, 3, 3, 3, 3, "UPLOAD"},   {false, false, 3, 3, 3, 3, "DOWNLOAD"},
        {true, true, 5, 2, 5, 2, "CREATE"},   {false, true, 2, 6, 2, 6, "DELETE"},
        {false, true, 6, 6, 6, 6, "REMOVE"},  {true, true, 1, 8, 1, 8, ""},
        {true, true, 1, 10, 1, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "local=" << c.local << " upload=" << c.uploadSite
                                          << " state=" << c.state << " reason=" << c.reason);
        FileTree t(c.local ? FileTree::localTag : FileTree::remoteTag);
        TreeNode* dir = addDetailNode(t, nullptr, item(kindDirectory, "", "docs"), TreeOptions{});
        TreeNode* n = addDetailNode(t, dir, item(kindFile, "/docs", "a.htm"), TreeOptions{});
        form::ListView localList, remoteList;
        // Holds both lists, so the test can check that only the list of the node's own side
        // receives a row.
        const MarkTarget target{&localList, &remoteList, c.uploadSite};

        markNode(n, c.reason, c.state, c.compareReason, target);
        EXPECT_EQ(n->stateIndex(), c.shown);
        EXPECT_EQ(n->detail.reason, c.reason);
        EXPECT_EQ(n->detail.compareReason, c.compareReason);
        EXPECT_EQ(n->detail.compareState, c.state);

        form::ListView& own = c.local ? localList : remoteList;
        form::ListView& other = c.local ? remoteList : localList;
        EXPECT_EQ(other.count(), 0);
        if (c.word.empty()) {
            EXPECT_EQ(own.count(), 0);
        } else {
            ASSERT_EQ(own.count(), 1);
            // The row's one sub-item is the node's full path: its path plus its name.
            EXPECT_EQ(own.row(0).caption, c.word);
            EXPECT_EQ(own.row(0).subItems, std::vector<std::string>{"/docs/a.htm"});
        }
    }
}

// The local node, marked with reasonChangedFile, shows stateUploadSource. The remote node, marked
// with reasonNoTransfer, keeps stateNewerFile. Only the local list gets a row.
TEST(TreeOps, ChangedFileOnUploadSiteShows14LocallyAndRestoreShows4) {
    FileTree local(FileTree::localTag), remote(FileTree::remoteTag);
    TreeNode* a = addDetailNode(local, nullptr, item(kindFile, "", "a.htm"), TreeOptions{});
    TreeNode* b = addDetailNode(remote, nullptr, item(kindFile, "", "a.htm"), TreeOptions{});
    form::ListView localList, remoteList;
    const MarkTarget upload{&localList, &remoteList, true};

    markNode(a, reasonChangedFile, stateNewerFile, reasonChangedFile, upload);
    markNode(b, reasonNoTransfer, stateNewerFile, reasonNoTransfer, upload);
    EXPECT_EQ(a->stateIndex(), stateUploadSource);
    EXPECT_EQ(b->stateIndex(), stateNewerFile);

    // Restore shows the compare state again: 4 on both sides.
    EXPECT_EQ(a->detail.compareState, stateNewerFile);
    EXPECT_EQ(b->detail.compareState, stateNewerFile);
    EXPECT_EQ(localList.count(), 1);
    EXPECT_EQ(remoteList.count(), 0);
}

// The expected counts step down in 200s, from the largest multiple of 200 not above the node
// count, and end with 0 and the freeing text. For 450 nodes that gives 400, 200, 0. A marker after
// each step except the last shows the loop got a pass there.
TEST(TreeOps, ClearTreeReportsProgressOnlyAboveHundredNodes) {
    struct Case {
        int tag;
        int nodes;
        std::vector<std::string> events;
    };
    const std::string pc = "Clearing PC file list: ";
    const std::string ftp = "Clearing FTP file list: ";
    const std::string freeing = " - Freeing memory...";
    const std::vector<Case> cases = {
        {FileTree::localTag, 0, {}},
        {FileTree::localTag, 100, {}},
        {FileTree::localTag, 101, {pc + "0" + freeing}},
        {FileTree::localTag, 200, {pc + "200", "pass", pc + "0" + freeing}},
        {FileTree::remoteTag, 450, {ftp + "400", "pass", ftp + "200", "pass", ftp + "0" + freeing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        FileTree t(c.tag);
        // Nested: ten directories of files, so the count covers every level.
        TreeNode* dir = nullptr;
        // Every tenth index makes a directory and the rest are files inside it. For example, 101
        // nodes are 11 directories and 90 files, so the count must include the nested levels.
        for (int i = 0; i < c.nodes; ++i) {
            if (i % 10 == 0)
                dir = addDetailNode(t, nullptr, item(kindDirectory, "", "d" + std::to_string(i)),
                                    TreeOptions{});
            else
                addDetailNode(t, dir, item(kindFile, "/" + dir->text(), "f" + std::to_string(i)),
                              TreeOptions{});
        }
        ASSERT_EQ(t.count(), static_cast<std::size_t>(c.nodes));

        PollEventLoop loop;
        std::vector<std::string> events;
        form::WorkContext work;
        work.loop = &loop;
        // Each status posts a marker: it shows up only if the loop gets a pass afterwards.
        work.setStatus = [&](const std::string& text) {
            events.push_back(text);
            loop.post([&] { events.push_back("pass"); });
        };
        // Counts reset notifications from the tree. The clear is expected to send exactly one.
        struct ResetCounter : TreeObserver {
            int resets = 0;
            void reset() override { ++resets; }
        } counter;
        t.addObserver(&counter);
        const int& resets = counter.resets;

        clearTree(t, work);
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(t.empty());
        EXPECT_EQ(t.first(), nullptr);
        EXPECT_EQ(resets, 1);  // one reset for the whole clear, not one per node
        // The counter is destroyed before t, in reverse order of declaration, so it is detached
        // first to keep t from holding a pointer to it.
        t.removeObserver(&counter);
    }
}

// The nested level has 5 nodes across three depths. After all are flagged, every one must read 0
// again, down to logo.gif.
TEST(TreeOps, ResetListedFlagsClearsEveryLevel) {
    FileTree t(FileTree::localTag);
    buildLevel(t, true, TreeOptions{});
    for (TreeNode* n = t.first(); n; n = t.next(n)) n->detail.listed = 1;
    resetListedFlags(t);
    int listed = 0, seen = 0;
    for (TreeNode* n = t.first(); n; n = t.next(n), ++seen) listed += n->detail.listed;
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(listed, 0);
}

TEST(TreeOps, OptionsFromLiveSettingsAndExtensionTable) {
    Settings settings;
    settings.filter.file = 2;       // lower case
    settings.filter.directory = 1;  // upper case
    settings.options.expandTree = false;
    ExtensionTable table;
    table.setRows({{"1", "1", ".htm"}});  // upper-case the .htm ending
    // Built once and reused below after the settings and table change, so the options must read
    // both live rather than copies of them.
    const TreeOptions options = treeOptions(settings, table);
    EXPECT_FALSE(options.expandTree);

    // Applied where a record crosses to the server's tree, as after an upload.
    FileTree t(FileTree::remoteTag);
    TreeNode* f = mirrorDetailNode(t, item(kindFile, "/www/Images", "INDEX.HTM"), options);
    // INDEX.HTM is lower-cased by the file setting, then its .htm ending is upper-cased by the
    // table, giving "index.HTM". The directory setting turns "/www/Images" into "/WWW/IMAGES".
    EXPECT_EQ(f->text(), "index.HTM");
    EXPECT_EQ(f->detail.path, "/WWW/IMAGES");
    ASSERT_NE(f->parent(), nullptr);
    EXPECT_EQ(f->parent()->text(), "IMAGES");

    settings.filter.file = 0;  // a later change applies to the next name
    table.setRows({});
    // With no file conversion and an empty table, the name stays "Page.Htm". If the options had
    // kept the old values, it would read "page.HTM".
    TreeNode* g = mirrorDetailNode(t, item(kindFile, "/www/Images", "Page.Htm"), options);
    EXPECT_EQ(g->text(), "Page.Htm");
}
