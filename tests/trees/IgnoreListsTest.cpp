/*
 * Checks IgnoreLists, which holds three list boxes (whole paths, extensions and leading texts) and
 * decides from them whether an item is skipped. The table tests call isIgnored directly with a
 * path, name and kind. Other tests drop tree nodes onto the lists, with dialogs answered in
 * advance by ScriptedDialogs, and delete the selected entries of whichever list was clicked last.
 * The last tests save the three list files to a temporary directory and load them back. Entries
 * are stored in lower case and matched without regard to case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "trees/IgnoreLists.h"
#include "trees/TreeOps.h"

using namespace kestrel;
using Strings = std::vector<std::string>;

namespace {

// Entries go in through the box's own add, one by one in the given order.
void fill(form::ListBox& box, const Strings& entries) {
    for (const std::string& e : entries) box.add(e);
}

// path is the parent directory of the item and name its own name; top-level items have an empty
// path.
TDetail item(DetailKind kind, const std::string& path, const std::string& name) {
    TDetail d;
    d.kind = kind;
    d.path = path;
    d.name = name;
    return d;
}

}  // namespace

TEST(IgnoreLists, IgnoreTest) {
    struct Case {
        Strings paths, extensions, leads;
        std::string path, name;
        DetailKind kind;
        bool ignored;
    };
    const std::string deep(300, 'd');  // whole paths are compared in full, never cut
    // Whole-path entries match the directory itself, anything beneath it and the exact file,
    // ignoring case; "/images2" is not matched, so a path entry does not match an item whose name
    // merely starts with it. Extensions apply only to files and only to the end of the name.
    // Leading text matches the start of the name or of any directory in the path, not text in the
    // middle, and an empty leading text matches every item.
    const std::vector<Case> cases = {
        {{"/images"}, {}, {}, "", "images", kindDirectory, true},
        {{"/images"}, {}, {}, "/images", "a.gif", kindFile, true},
        {{"/images"}, {}, {}, "/images/icons", "b.gif", kindFile, true},
        {{"/images"}, {}, {}, "/IMAGES", "A.GIF", kindFile, true},
        {{"/images"}, {}, {}, "", "images2", kindDirectory, false},
        {{"/images"}, {}, {}, "/images2", "a.gif", kindFile, false},
        {{"/images/a.gif"}, {}, {}, "/images", "a.gif", kindFile, true},
        {{"/images/a.gif"}, {}, {}, "/images", "b.gif", kindFile, false},
        {{"/" + deep}, {}, {}, "/" + deep, "x.htm", kindFile, true},
        {{"/" + deep + "/x.htm"}, {}, {}, "/" + deep, "x.htm2", kindFile, false},
        {{}, {".htm"}, {}, "", "index.htm", kindFile, true},
        {{}, {".htm"}, {}, "/a", "INDEX.HTM", kindFile, true},
        {{}, {".htm"}, {}, "", "index.html", kindFile, false},
        {{}, {".htm"}, {}, "", "x.htm", kindDirectory, false},
        {{}, {".htm"}, {}, "/x.htm", "a.gif", kindFile, false},
        {{}, {".bak", ".htm"}, {}, "", "old.bak", kindFile, true},
        {{}, {"long.extension"}, {}, "", "n", kindFile, false},
        {{}, {}, {"_vti"}, "", "_vti_inf.html", kindFile, true},
        {{}, {}, {"_vti"}, "", "_vti_cnf", kindDirectory, true},
        {{}, {}, {"_vti"}, "/_vti_cnf", "index.htm", kindFile, true},
        {{}, {}, {"_vti"}, "/site/_vti_pvt/deep", "a", kindDirectory, true},
        {{}, {}, {"_vti"}, "/site", "my_vti.htm", kindFile, false},
        {{}, {}, {"_vti"}, "/my_vti", "a.htm", kindFile, false},
        {{}, {}, {""}, "", "anything", kindFile, true},
        {{}, {}, {""}, "/a/b", "c", kindDirectory, true},
        {{}, {}, {}, "/a", "b.htm", kindFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40) + " | " + c.name);
        IgnoreLists lists;
        fill(lists.ignoreListBox, c.paths);
        fill(lists.ignoreExtBox, c.extensions);
        fill(lists.ignoreLeadListBox, c.leads);
        // With mark false and no node, isIgnored only returns its decision.
        EXPECT_EQ(lists.isIgnored(c.path, c.name, c.kind, false, nullptr), c.ignored);
    }
}

TEST(IgnoreLists, MarkingAnIgnoredNode) {
    struct Case {
        Strings paths, extensions, leads;
        DetailKind kind;
        std::string path, name;
        bool mark;
        int state;  // expected state index; 0: the node is left as it was
    };
    const std::vector<Case> cases = {
        {{}, {".htm"}, {}, kindFile, "/a", "x.htm", true, stateIgnoredFile},
        {{}, {}, {"_vti"}, kindDirectory, "", "_vti_cnf", true, stateIgnoredDir},
        {{}, {}, {"_vti"}, kindFile, "/_vti_cnf", "a", true, stateIgnoredFile},
        {{"/cgi-bin"}, {}, {}, kindDirectory, "", "cgi-bin", true, stateIgnoredDir},
        {{"/cgi-bin"}, {}, {}, kindDirectory, "", "cgi-bin", false, 0},
        {{"/cgi-bin"}, {}, {}, kindDirectory, "", "www", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + "/" + c.name);
        IgnoreLists lists;
        fill(lists.ignoreListBox, c.paths);
        fill(lists.ignoreExtBox, c.extensions);
        fill(lists.ignoreLeadListBox, c.leads);
        FileTree t(FileTree::localTag);
        TreeNode* n = addDetailNode(t, nullptr, item(c.kind, c.path, c.name), TreeOptions{});
        // This captures the state addDetailNode gave the node, to check that a match without
        // marking, or no match at all, leaves it untouched.
        const int added = n->stateIndex();

        // With mark set and a node given, a match sets the state by kind (ignored file or ignored
        // directory), copies it into compareState, sets listed to 1 and both reasons to
        // reasonNoTransfer.
        lists.isIgnored(c.path, c.name, c.kind, c.mark, n);
        if (c.state == 0) {
            EXPECT_EQ(n->stateIndex(), added);
            EXPECT_EQ(n->detail.compareState, added);
            EXPECT_EQ(n->detail.listed, 0);
            EXPECT_EQ(n->detail.reason, reasonNone);
        } else {
            EXPECT_EQ(n->stateIndex(), c.state);
            EXPECT_EQ(n->detail.compareState, c.state);
            EXPECT_EQ(n->detail.listed, 1);
            EXPECT_EQ(n->detail.reason, reasonNoTransfer);
            EXPECT_EQ(n->detail.compareReason, reasonNoTransfer);
        }
    }
    IgnoreLists lists;
    fill(lists.ignoreExtBox, {".htm"});
    // With mark set but no node, the decision is still returned.
    EXPECT_TRUE(lists.isIgnored("", "a.htm", kindFile, true, nullptr));  // marking without node
}

TEST(IgnoreLists, DropsAddLowerCaseEntries) {
    FileTree t(FileTree::remoteTag);
    TreeNode* dir = addDetailNode(t, nullptr, item(kindDirectory, "", "Images"), TreeOptions{});
    TreeNode* gif = addDetailNode(t, dir, item(kindFile, "/Images", "Old.GIF"), TreeOptions{});
    TreeNode* tgz = addDetailNode(t, dir, item(kindFile, "/Images", "a.tar.gz"), TreeOptions{});
    TreeNode* bare = addDetailNode(t, dir, item(kindFile, "/Images", "README"), TreeOptions{});
    TreeNode* odd = addDetailNode(t, dir, item(kindFile, "/Images", "a=b.htm"), TreeOptions{});

    test::ScriptedDialogs dialogs;
    IgnoreLists lists;
    lists.addWholePath(gif, dialogs);
    lists.addWholePath(dir, dialogs);
    lists.addWholePath(nullptr, dialogs);  // no selected node: nothing
    lists.addWholePath(dir, dialogs);      // duplicates are not checked
    // Entries are the node's path plus "/" plus its name, in lower case. The box ends up sorted:
    // old.gif was added first but is listed last.
    EXPECT_EQ(lists.ignoreListBox.items(), (Strings{"/images", "/images", "/images/old.gif"}));

    // The extension is taken from the last dot, so a.tar.gz gives ".gz".
    lists.addExtension(tgz, dialogs);
    lists.addExtension(gif, dialogs);
    // A directory or a file with no extension is refused with a message and adds nothing; a null
    // node adds nothing and shows no message.
    lists.addExtension(dir, dialogs);
    lists.addExtension(bare, dialogs);
    lists.addExtension(nullptr, dialogs);
    EXPECT_EQ(lists.ignoreExtBox.items(), (Strings{".gif", ".gz"}));
    EXPECT_EQ(dialogs.texts("message"),
              (Strings{"You dropped a directory. Only files with extensions can be dropped into "
                       "this box.",
                       "The file you dropped has no extension."}));

    // The list file would read "a=b.htm" back as "a": refused instead of stored wrongly.
    dialogs.calls.clear();
    lists.addWholePath(odd, dialogs);
    // The refused name leaves the count at the three entries added above.
    EXPECT_EQ(lists.ignoreListBox.count(), 3);
    EXPECT_EQ(dialogs.texts("message").size(), 1u);
}

TEST(IgnoreLists, LeadingTextIsConfirmedAndEdited) {
    FileTree t(FileTree::localTag);
    TreeNode* vti = addDetailNode(t, nullptr, item(kindDirectory, "", "_VTI_cnf"), TreeOptions{});
    test::ScriptedDialogs dialogs;
    IgnoreLists lists;

    // These answers are used in order: "_VTI" is accepted, nullopt cancels the second call, and ""
    // confirms an empty text for the third.
    dialogs.inputAnswers = {std::string("_VTI"), std::nullopt, std::string("")};
    lists.addLeadingText(vti, dialogs);
    lists.addLeadingText(vti, dialogs);  // cancelled
    // The accepted answer is stored in lower case.
    EXPECT_EQ(lists.ignoreLeadListBox.items(), Strings{"_vti"});
    EXPECT_EQ(dialogs.texts("input"), (Strings{"Ignore Leading Text\nEdit the text as needed:",
                                               "Ignore Leading Text\nEdit the text as needed:"}));

    lists.addLeadingText(vti, dialogs);  // confirmed empty: ignores every item
    // The empty entry sorts ahead of "_vti".
    EXPECT_EQ(lists.ignoreLeadListBox.items(), (Strings{"", "_vti"}));
    EXPECT_TRUE(lists.isIgnored("/any", "thing.txt", kindFile, false, nullptr));

    // Editing takes the first selected entry and keeps the box sorted.
    dialogs.calls.clear();
    lists.editLeadingText(dialogs);  // nothing selected: no dialog
    EXPECT_TRUE(dialogs.calls.empty());
    lists.ignoreLeadListBox.setSelected(0, true);
    lists.ignoreLeadListBox.setSelected(1, true);
    dialogs.inputAnswers = {std::string("Backup")};
    // Only the first selected entry, the empty one at index 0, is replaced; the box is then
    // re-sorted, so "backup" follows "_vti".
    lists.editLeadingText(dialogs);
    EXPECT_EQ(lists.ignoreLeadListBox.items(), (Strings{"_vti", "backup"}));
    EXPECT_EQ(dialogs.texts("input"), Strings{"Ignore Leading Text\nChk the text as needed:"});

    lists.ignoreLeadListBox.setSelected(1, true);
    dialogs.inputAnswers = {std::nullopt};
    // A cancelled edit leaves the selected entry unchanged.
    lists.editLeadingText(dialogs);
    EXPECT_EQ(lists.ignoreLeadListBox.items(), (Strings{"_vti", "backup"}));
}

TEST(IgnoreLists, DeleteRemovesSelectedEntriesOfListClickedLast) {
    IgnoreLists lists;
    fill(lists.ignoreListBox, {"/a", "/b", "/c"});
    fill(lists.ignoreExtBox, {".bak", ".tmp", ".old"});
    fill(lists.ignoreLeadListBox, {"_vti"});
    for (int i = 0; i < 3; ++i) {
        lists.ignoreListBox.setSelected(i, true);
        // On the extension list, .bak and .old are selected and .tmp is not.
        lists.ignoreExtBox.setSelected(i, i != 2);  // neighbours .bak and .old
    }
    lists.ignoreLeadListBox.setSelected(0, true);

    // Until one of the three lists has been clicked, deleteSelected removes nothing, even though
    // entries are selected.
    lists.deleteSelected();  // no list clicked yet
    EXPECT_EQ(lists.ignoreListBox.count(), 3);
    EXPECT_EQ(lists.ignoreExtBox.count(), 3);

    lists.ignoreListBoxClick();
    // The most recent click decides which list deleteSelected acts on, here the extension list.
    lists.ignoreExtBoxClick();
    EXPECT_EQ(lists.lastIgnoreList, IgnoreLists::extensionList);
    // Only the extension list loses its selected entries; the selections in the other two lists
    // are left alone.
    lists.deleteSelected();
    EXPECT_EQ(lists.ignoreExtBox.items(), Strings{".tmp"});
    EXPECT_EQ(lists.ignoreListBox.count(), 3);
    EXPECT_EQ(lists.ignoreLeadListBox.count(), 1);

    lists.ignoreLeadListBoxClick();
    lists.deleteSelected();
    EXPECT_EQ(lists.ignoreLeadListBox.count(), 0);
}

TEST(IgnoreLists, ListFilesRoundTrip) {
    test::TempDir dir;
    IgnoreLists saved;
    fill(saved.ignoreListBox, {"/cgi-bin", "/images/old.gif"});
    fill(saved.ignoreExtBox, {".bak", ".gz"});
    fill(saved.ignoreLeadListBox, {"", "_vti"});
    ASSERT_TRUE(saved.save(dir.str()));

    // Each entry is written as a key whose value is its 0-based position, under a section header.
    EXPECT_EQ(dir.read("KESTREL.IGN"), "[ignore files]\n/cgi-bin=0\n/images/old.gif=1\n");
    EXPECT_NE(dir.read("KESTREL.EXT").find("[ignore extensions]"), std::string::npos);
    EXPECT_NE(dir.read("KESTREL.FST").find("[ignore lead]"), std::string::npos);

    IgnoreLists loaded;
    loaded.load(dir.str());
    EXPECT_EQ(loaded.ignoreListBox.items(), saved.ignoreListBox.items());
    EXPECT_EQ(loaded.ignoreExtBox.items(), saved.ignoreExtBox.items());
    EXPECT_EQ(loaded.ignoreLeadListBox.items(), saved.ignoreLeadListBox.items());
}

TEST(IgnoreLists, LoadingLowerCasesAndSortsAndToleratesMissingFiles) {
    test::TempDir dir;
    // The header's case differs from what save writes, lines end in CRLF, and a blank line comes
    // before ".never".
    dir.write("KESTREL.EXT", "[Ignore Extensions]\r\n.HTM=0\r\n.Bak=1\r\n\r\n.never=2\r\n");
    IgnoreLists lists;
    fill(lists.ignoreListBox, {"/stale"});
    lists.load(dir.str());
    // The loaded entries are lower-cased and sorted; ".never", which follows the blank line, is
    // not in the result.
    EXPECT_EQ(lists.ignoreExtBox.items(), (Strings{".bak", ".htm"}));
    // The "/stale" entry added before load is gone: a missing file empties its list rather than
    // keeping earlier entries.
    EXPECT_EQ(lists.ignoreListBox.count(), 0);  // missing KESTREL.IGN: empty list
    EXPECT_EQ(lists.ignoreLeadListBox.count(), 0);
}
