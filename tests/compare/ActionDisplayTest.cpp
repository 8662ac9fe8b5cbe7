/*
 * Tests for compare::ActionDisplay, which shows hints, a details panel and per-node overrides over
 * a compared local tree (tag 1) and remote tree (tag 2). DisplayHarness extends CompareHarness: it
 * fills both FileTrees, runs the compare, and passes the display an Env of pointers into the
 * harness plus callbacks that record scrolls, delete requests, error prompts and viewed files into
 * vectors the tests read back. A right-button mouse-down selects a node, and the menu handlers
 * then act on that selection, changing shown states, reasons and counters or asking for work
 * through the callbacks. Remote delete-now has two steps: DeleteFileNOW1Click sets operation and
 * calls deleteFile, and remoteFileDeleted later finishes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CompareHarness.h"
#include "compare/ActionDisplay.h"
#include "support/TempDir.h"

using namespace kestrel;
using namespace kestrel::test;
using compare::ActionDisplay;
using compare::OverrideMode;

namespace {

using Strings = std::vector<std::string>;

// A compared pair of trees with the display wired to it.
struct DisplayHarness : CompareHarness {
    std::vector<std::string> scrolled;  // "tag:path"
    std::vector<std::string> deletes;   // remote paths asked for
    std::vector<std::string> prompts;
    std::vector<std::string> viewed;
    // Read through the Env lambdas at each call rather than copied in, so a test can change these
    // after the display is built, as the delete-now and view tests do.
    std::string localDir = "/home/site";
    std::string remoteDir = "/";
    // Fixed clock handed out through e.now, so the date texts the panel builds do not depend on
    // when the test runs.
    TDateTime now = encodeDateTime(2026, 6, 1, 12, 0, 0);
    // Declared last, so makeEnv runs after the base harness and the fields above exist. The Env
    // holds pointers into this object and lambdas capturing this, so a copied or moved harness
    // would leave them pointing at the old one.
    ActionDisplay display{makeEnv()};

    ActionDisplay::Env makeEnv() {
        ActionDisplay::Env e;
        e.localTree = &local;
        e.remoteTree = &remote;
        e.view = &view;
        e.counters = &counters;
        e.ctx = &ctx;
        e.operation = &operation;
        // Returns env.options at each call, so options a test sets after construction (the server
        // clock probe in Details) are still seen.
        e.options = [this] { return env.options; };
        e.localDirectory = [this] { return localDir; };
        e.remoteDirectory = [this] { return remoteDir; };
        // The Details and no-node tests derive the expected hint panel position from these three
        // numbers.
        e.geometry = [] { return compare::PanelGeometry{10, 20, 300}; };
        e.now = [this] { return now; };
        // Records the tree's tag and the node's relative path, so a test can check both which side
        // was scrolled and the order.
        e.scrollNodeIntoView = [this](FileTree& t, TreeNode* n) {
            scrolled.push_back(std::to_string(t.tag()) + ":" + n->detail.relativePath());
        };
        e.deleteFile = [this](const std::string& p) { deletes.push_back(p); };
        e.transferErrorPrompt = [this](const std::string& m) { prompts.push_back(m); };
        e.viewFile = [this](const std::string& p) { viewed.push_back(p); };
        return e;
    }

    // Starts idle; the remote delete-now tests read operation back to see it set and cleared.
    DisplayHarness() { operation = 0; }
    // Reports a missing path as a non-fatal failure and still returns nullptr, so the caller must
    // not rely on a node.
    TreeNode* at(FileTree& t, const std::string& path) {
        TreeNode* n = findPath(t, path);
        EXPECT_NE(n, nullptr) << path;
        return n;
    }
    std::string lastStatus() const { return statuses.empty() ? "<none>" : statuses.back(); }
};

// The hint depends on reason and shown state together. Reason 4 gives the changed hint for states
// 14, 15 and 4 but nothing for 8. State 6 gives the delete hint for reason 2 and nothing for
// reason 7. Kind 1 is a directory and kind 2 a file.
TEST(ActionDisplay, HintByReasonAndShownState) {
    struct Case {
        int reason, state, kind;
        const char* hint;
    };
    const Case cases[] = {
        {1, 4, 2, "File has changed and will be updated"},
        {0, 5, 2, "File size does not match and will updated"},
        {1, 9, 1, "Directory is ignored"},
        {1, 10, 2, "File is ignored"},
        {1, 8, 2, "No transfer required - file is current"},
        {1, 7, 2, ""},  // a file nobody compared
        {1, 1, 1, ""},  // a directory on both sides
        {1, 8, 1, ""},
        {2, 6, 2, "File is not in other list and will be deleted"},
        {3, 3, 2, "File is new and will be transferred"},
        {4, 14, 2, "File has changed and will be updated"},
        {4, 15, 2, "File has changed and will be updated"},
        {4, 4, 2, "File has changed and will be updated"},
        {4, 5, 2, "File size does not match and will updated"},
        {4, 8, 2, ""},
        {5, 2, 1, "Directory will be created"},
        {6, 6, 1, "Directory is not in other list and will be removed"},
        {7, 6, 2, ""},
    };
    // Each failure prints the reason/state/kind triple, so the failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(compare::hintText(c.reason, c.state, c.kind), c.hint)
            << c.reason << "/" << c.state << "/" << c.kind;
}

// treeMouseMove(tag, node, idle) writes "[name] - hint" only for tag 1 or 2, with a node and while
// idle. A directory with no hint still writes an empty status.
TEST(ActionDisplay, HoverWritesTheHintOnlyWhenIdleAndOverAText) {
    DisplayHarness h;
    fill(h.local, {"/d/", "/a.htm 10:00"});
    fill(h.remote, {"/d/", "/a.htm 10:00"});
    // Both sides list a.htm at 10:00, so the compare marks it current. The statuses from run are
    // cleared so only hover output is checked.
    h.run();
    h.statuses.clear();
    h.display.treeMouseMove(1, h.at(h.local, "/a.htm"), true);
    EXPECT_EQ(h.lastStatus(), "[a.htm] - No transfer required - file is current");
    h.display.treeMouseMove(1, h.at(h.local, "/d"), true);
    EXPECT_EQ(h.lastStatus(), "");
    h.statuses.clear();
    h.display.treeMouseMove(2, h.at(h.remote, "/a.htm"), false);  // an operation runs
    h.display.treeMouseMove(1, nullptr, true);                    // not over a node's text
    h.display.treeMouseMove(0, h.at(h.local, "/a.htm"), true);    // over the panel
    EXPECT_TRUE(h.statuses.empty());
}

// The first move or drag after the panel is shown leaves it up and the second hides it. The loop's
// next pass shows it again with a mouse-up, so the count starts over on each show.
TEST(ActionDisplay, PanelHidesOnTheSecondMoveOrDrag) {
    DisplayHarness h;
    fill(h.local, {"/a.htm 10:00"});
    for (bool drag : {false, true}) {
        h.display.treeMouseUp(1, h.at(h.local, "/a.htm"), 5, 5, false, true);
        ASSERT_TRUE(h.view.hintPanel.visible());
        const auto move = [&] {
            if (drag)
                EXPECT_TRUE(h.display.treeDragOver(true));
            else
                h.display.treeMouseMove(0, nullptr, true);
        };
        move();
        EXPECT_TRUE(h.view.hintPanel.visible());
        move();
        EXPECT_FALSE(h.view.hintPanel.visible());
    }
    EXPECT_FALSE(h.display.treeDragOver(false));
}

// One expected details panel per case. height is 158 when the server-time section is filled in and
// 100 otherwise.
struct DetailsCase {
    const char* name;
    int tag;
    const char* item;
    bool probe;  // server clock 1 h 30 min behind the PC
    int height;
    const char* date;
    const char* time;
    const char* actualDate;  // "" when the section keeps its old texts
    const char* actualTime;
    const char* timeDiff;
};

// With the probe, a remote listing of 10:15 is shown as 11:45 in the time label, while the actual
// labels keep the listed 10:15 and the difference reads 01:30. A local file and a remote file
// without the probe get no shift. A date-only listing gives " Not available" as the time and
// leaves the actual section alone.
const std::vector<DetailsCase> detailsCases = {
    {"LocalFile", 1, "/a.htm 10:15 42", true, 100, "  Monday, 04 May 2026", " 10:15:00", "", "",
     ""},
    {"RemoteThisYearWithProbe", 2, "/a.htm 10:15 42", true, 158, "  Monday, 04 May 2026",
     " 11:45:00", " Monday, 04 May 2026", " 10:15:00", " 01:30:00"},
    {"RemoteThisYearWithoutProbe", 2, "/a.htm 10:15 42", false, 100, "  Monday, 04 May 2026",
     " 10:15:00", "", "", ""},
    {"RemoteEarlierYearDateOnly", 2, "/a.htm 2024-03-01 42", true, 100, "  Friday, 01 Mar 2024",
     " Not available", "", "", ""},
};

class Details : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(Details, PanelTexts) {
    const DetailsCase& c = GetParam();
    DisplayHarness h;
    if (c.probe) {
        // TDateTime counts in days, so 1.5 / 24 puts the PC clock 1 h 30 min ahead of the server.
        h.env.options.checkServerTime = encodeDateTime(2026, 1, 2, 12, 0, 0);
        h.env.options.checkPCTime = h.env.options.checkServerTime + 1.5 / 24;
    }
    FileTree& tree = c.tag == 1 ? h.local : h.remote;
    TreeNode* n = addItem(tree, c.item);
    // Old captions and a visible GMT label are set first, so the checks show which labels
    // treeMouseUp rewrites and that it hides both GMT labels.
    h.view.actualDateLbl.setCaption("old");
    h.view.actualTimeLbl.setCaption("old");
    h.view.timeDiffLbl.setCaption("old");
    h.view.GMTlabel.setVisible(true);

    h.display.treeMouseUp(c.tag, n, 50, 60, false, true);

    const auto& v = h.view;
    EXPECT_TRUE(v.hintPanel.visible());
    EXPECT_EQ(v.hintPanel.height(), c.height);
    // Worked with the harness geometry: local left is 10 + 50 - 5 = 55, remote left is 300 + 50 +
    // 72 = 422, and top is 20 + 60 + 10 = 90 on either side.
    EXPECT_EQ(v.hintPanelLeft, c.tag == 1 ? 10 + 50 - 5 : 300 + 50 + 72);
    EXPECT_EQ(v.hintPanelTop, 20 + 60 + 10);
    EXPECT_EQ(v.nameLbl.caption(), " a.htm");
    // The captions carry a leading space; the directory is just " " because a.htm sits at the
    // root.
    EXPECT_EQ(v.dirLbl.caption(), " ");
    EXPECT_EQ(v.sizeLbl.caption(), " 42");
    EXPECT_EQ(v.typeLbl.caption(), "FILE");
    EXPECT_EQ(v.dateLbl.caption(), c.date);
    EXPECT_EQ(v.timeLbl.caption(), c.time);
    const std::string keep = "old";
    EXPECT_EQ(v.actualDateLbl.caption(), *c.actualDate ? c.actualDate : keep);
    EXPECT_EQ(v.actualTimeLbl.caption(), *c.actualTime ? c.actualTime : keep);
    EXPECT_EQ(v.timeDiffLbl.caption(), *c.timeDiff ? c.timeDiff : keep);
    EXPECT_FALSE(v.GMTlabel.visible());
    EXPECT_FALSE(v.GMTPanelLabel.visible());
    EXPECT_EQ(v.hoverCount, 0);
}

// Each instance is named after its case, so a failure names the listing situation.
INSTANTIATE_TEST_SUITE_P(ActionDisplay, Details, ::testing::ValuesIn(detailsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// a.htm is newer locally, so the local copy shows UPLOAD and the remote copy REFRESH. b.htm is
// ignored and shows NONE. Remote-only entries show REMOVE or DELETE, and the action image index
// always equals the node's stateIndex.
TEST(ActionDisplay, DetailsActionTypeAndImageFollowTheShownState) {
    DisplayHarness h;
    fill(h.local, {"/new/", "/a.htm 11:00", "/b.htm 10:00", "/n.htm 10:00"});
    fill(h.remote, {"/gone/", "/a.htm 10:00", "/b.htm 10:00", "/x.htm 10:00"});
    h.ignored = {"/b.htm"};
    h.run();
    struct Case {
        int tag;
        const char* path;
        const char* action;
        const char* type;
    };
    for (const Case& c :
         {Case{1, "/new", "CREATE", "DIRECTORY"}, Case{1, "/a.htm", "UPLOAD", "FILE"},
          Case{2, "/a.htm", "REFRESH", "FILE"}, Case{1, "/b.htm", "NONE", "FILE"},
          Case{1, "/n.htm", "", "FILE"}, Case{2, "/gone", "REMOVE", "DIRECTORY"},
          Case{2, "/x.htm", "DELETE", "FILE"}}) {
        TreeNode* n = h.at(c.tag == 1 ? h.local : h.remote, c.path);
        h.display.treeMouseUp(c.tag, n, 0, 0, false, true);
        EXPECT_EQ(h.view.actionLbl.caption(), c.action) << c.path;
        EXPECT_EQ(h.view.typeLbl.caption(), c.type) << c.path;
        EXPECT_EQ(h.view.actionImage, n->stateIndex()) << c.path;
    }
    // A default-built TDetail has a kind that typeText maps to "unknown".
    TDetail fresh;
    EXPECT_EQ(compare::typeText(fresh.kind), "unknown");
    // No node under the mouse: placed, but nothing shown.
    DisplayHarness empty;
    empty.display.treeMouseUp(2, nullptr, 1, 1, false, true);
    EXPECT_FALSE(empty.view.hintPanel.visible());
    EXPECT_EQ(empty.view.hintPanelLeft, 300 + 1 + 72);
}

// The fifth argument true makes the click look for the counterpart. Matching ignores case, so
// /Img/Logo.GIF finds /img/logo.gif, both trees are scrolled (clicked side first) and no panel
// appears.
TEST(ActionDisplay, AltClickFindsTheCounterpart) {
    DisplayHarness h;
    fill(h.local, {"/Img/", "/Img/Logo.GIF 10:00", "/only.htm 10:00"});
    fill(h.remote, {"/img/", "/img/logo.gif 10:00"});
    h.display.treeMouseUp(1, h.at(h.local, "/Img/Logo.GIF"), 0, 0, true, true);
    EXPECT_EQ(h.lastStatus(), "Match: Logo.GIF");
    EXPECT_EQ(h.scrolled, (Strings{"1:/Img/Logo.GIF", "2:/img/logo.gif"}));
    EXPECT_FALSE(h.view.hintPanel.visible());

    h.display.treeMouseUp(1, h.at(h.local, "/only.htm"), 0, 0, true, true);
    EXPECT_EQ(h.lastStatus(), "No match");

    h.statuses.clear();
    h.scrolled.clear();
    // With the last argument false, the status is left alone but both trees are still scrolled.
    h.display.treeMouseUp(2, h.at(h.remote, "/img"), 0, 0, true, false);  // busy: no status
    EXPECT_TRUE(h.statuses.empty());
    EXPECT_EQ(h.scrolled, (Strings{"2:/img", "1:/Img"}));
}

// A compared pair used by the override tests: on the remote side /d holds three files that
// the compare keeps, /x.htm is to be deleted, /a.htm is the destination half of a change.
struct OverrideHarness : DisplayHarness {
    // After the compare, the remote side has one deletion (/x.htm) and one transfer (/a.htm). The
    // tests below count from these.
    OverrideHarness() {
        fill(local, {"/d/", "/d/1.htm 10:00", "/d/2.htm 10:00", "/d/3.htm 10:00", "/e/",
                     "/e/k.htm 10:00", "/a.htm 11:00"});
        fill(remote, {"/d/", "/d/1.htm 10:00", "/d/2.htm 10:00", "/d/3.htm 10:00", "/e/",
                      "/e/k.htm 10:00", "/a.htm 10:00", "/x.htm 10:00"});
        run();
        statuses.clear();
    }
    // Selects by simulating a right-button mouse-down, the only button that selects.
    void select(int tag, const std::string& path) {
        FileTree& t = tag == 1 ? local : remote;
        display.treeMouseDown(tag, at(t, path), true);
    }
};

// Ignoring /d turns the directory into state 9 and its files into 10 but keeps their reason 1. The
// compare's delete count is unchanged, and Restore brings back every earlier state and the summary
// status.
TEST(ActionDisplay, IgnoreThenRestoreASubtree) {
    OverrideHarness h;
    const auto before = CompareHarness::states(h.local);
    h.select(1, "/d");
    h.display.Ignore1Click(1);
    EXPECT_EQ(CompareHarness::states(h.local),
              (Strings{"/d=9", "/d/1.htm=10", "/d/2.htm=10", "/d/3.htm=10", "/e=1", "/e/k.htm=8",
                       "/a.htm=14"}));
    EXPECT_EQ(h.at(h.local, "/d/1.htm")->detail.reason, 1);
    EXPECT_EQ(h.counters.deleteCount, 1);
    h.display.Restore1Click(1);
    EXPECT_EQ(CompareHarness::states(h.local), before);
    EXPECT_EQ(h.lastStatus(), "Compare Done - [1 delete , 0 create, 1 transfer]");
}

// Deleting remote /d marks the directory (reason 6) and its three files (reason 2), so 4 new
// deletions join the compare's 1. Nodes already marked, by the compare or by the user, add
// nothing.
TEST(ActionDisplay, DeleteBeforeTransferCountsNewDeletionsOnly) {
    OverrideHarness h;
    h.select(2, "/d");
    h.display.Delete2Click();
    EXPECT_EQ(h.counters.deleteCount, 1 + 4);
    EXPECT_EQ(h.counters.deleteRemaining, 1 + 4);
    EXPECT_EQ(h.lastStatus(), "Compare Done - [5 delete , 0 create, 1 transfer]");
    EXPECT_EQ(h.at(h.remote, "/d")->detail.reason, 6);
    EXPECT_EQ(h.at(h.remote, "/d/2.htm")->detail.reason, 2);
    EXPECT_EQ(h.at(h.remote, "/e")->stateIndex(), 1) << "the next sibling is not below /d";

    h.select(2, "/x.htm");  // already marked by the compare
    h.display.Delete2Click();
    EXPECT_EQ(h.counters.deleteCount, 5);
    h.select(2, "/d");  // already marked by the user
    h.display.Delete2Click();
    EXPECT_EQ(h.counters.deleteCount, 5);
}

// Restore on /x.htm leaves the compare's deletion in place with state 6. Restore on /d takes back
// only the 4 the user added, so the count returns to 1 and the files show state 8 again.
TEST(ActionDisplay, RestoreTakesBackOnlyTheUsersDeletions) {
    OverrideHarness h;
    h.select(2, "/d");
    h.display.Delete2Click();
    h.select(2, "/x.htm");
    h.display.Restore1Click(2);  // the compare's own deletion stays counted
    EXPECT_EQ(h.counters.deleteCount, 5);
    EXPECT_EQ(h.at(h.remote, "/x.htm")->stateIndex(), 6);
    h.select(2, "/d");
    h.display.Restore1Click(2);
    EXPECT_EQ(h.counters.deleteCount, 1);
    EXPECT_EQ(h.counters.deleteRemaining, 1);
    EXPECT_EQ(h.at(h.remote, "/d/3.htm")->stateIndex(), 8);
    EXPECT_EQ(h.at(h.remote, "/d")->detail.reason, 1);
}

// Upload on /e marks the directory state 2 / reason 5 and its file state 3 / reason 3. The sibling
// /a.htm keeps its compare state 14.
TEST(ActionDisplay, TransferAndRestoreOfAChangedFile) {
    OverrideHarness h;
    h.select(1, "/e");
    h.display.Upload1Click();
    EXPECT_EQ(h.at(h.local, "/e")->stateIndex(), 2);
    EXPECT_EQ(h.at(h.local, "/e")->detail.reason, 5);
    EXPECT_EQ(h.at(h.local, "/e/k.htm")->stateIndex(), 3);
    EXPECT_EQ(h.at(h.local, "/e/k.htm")->detail.reason, 3);
    EXPECT_EQ(h.at(h.local, "/a.htm")->stateIndex(), 14) << "the next sibling is not below /e";
    h.select(2, "/e/k.htm");
    h.display.Download1Click();
    EXPECT_EQ(h.at(h.remote, "/e/k.htm")->stateIndex(), 3);
    // Download marks the remote file state 3 too, yet transferCount stays at the compare's 1.
    EXPECT_EQ(h.counters.transferCount, 1) << "transfer overrides change no counter";

    h.select(1, "/a.htm");
    h.display.Restore1Click(1);
    EXPECT_EQ(h.at(h.local, "/a.htm")->stateIndex(), 4) << "restore shows compareState";
    EXPECT_EQ(h.at(h.local, "/a.htm")->detail.reason, 4);
}

// Each handler called with nothing selected leaves every state, the compare's single deletion, and
// both callbacks unused.
TEST(ActionDisplay, MenuHandlersWithoutASelectionChangeNothing) {
    OverrideHarness h;
    const auto local = CompareHarness::states(h.local);
    const auto remote = CompareHarness::states(h.remote);
    h.display.Ignore1Click(1);
    h.display.Upload1Click();
    h.display.Download1Click();
    h.display.Delete2Click();
    h.display.Restore1Click(2);
    h.display.DeleteNow1Click();
    h.display.DeleteFileNOW1Click();
    h.display.ViewFile1Click();
    EXPECT_EQ(CompareHarness::states(h.local), local);
    EXPECT_EQ(CompareHarness::states(h.remote), remote);
    EXPECT_EQ(h.counters.deleteCount, 1);
    EXPECT_TRUE(h.deletes.empty());
    EXPECT_TRUE(h.viewed.empty());
}

// The item's enabled flag is first set to the opposite of the expected value, so each check proves
// the popup handler set it.
TEST(ActionDisplay, DeleteNowIsOfferedForFilesOnly) {
    OverrideHarness h;
    struct Case {
        int tag;
        const char* path;  // nullptr: nothing selected
        bool enabled;
    };
    for (const Case& c : {Case{1, "/a.htm", true}, Case{1, "/d", false}, Case{2, "/x.htm", true},
                          Case{2, "/e", false}, Case{1, nullptr, false}, Case{2, nullptr, false}}) {
        FileTree& t = c.tag == 1 ? h.local : h.remote;
        t.setSelected(c.path ? h.at(t, c.path) : nullptr);
        form::MenuItem& item = c.tag == 1 ? h.view.DeleteNow1 : h.view.DeleteFileNOW1;
        // Inverted on purpose so a handler that leaves the flag alone fails the check.
        item.setEnabled(!c.enabled);
        if (c.tag == 1)
            h.display.PopupMenu1Popup();
        else
            h.display.PopupMenu2Popup();
        EXPECT_EQ(item.enabled(), c.enabled) << c.tag << (c.path ? c.path : " none");
    }
}

// Only sub/a.htm exists on disk. Deleting it removes the file under localDir and the node, and
// scrolls the parent /sub into view.
TEST(ActionDisplay, LocalDeleteNowRemovesTheFileAndTheNode) {
    TempDir dir;
    DisplayHarness h;
    h.localDir = dir.str();
    dir.write("sub/a.htm", "x");
    fill(h.local, {"/sub/", "/sub/a.htm 10:00", "/sub/gone.htm 10:00", "/z.htm 10:00"});
    h.display.treeMouseDown(1, h.at(h.local, "/sub/a.htm"), true);
    h.display.DeleteNow1Click();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub/a.htm"));
    EXPECT_EQ(findPath(h.local, "/sub/a.htm"), nullptr);
    EXPECT_EQ(h.scrolled, Strings{"1:/sub"});
    // A file already gone leaves the tree all the same; a directory is never deleted here.
    h.display.treeMouseDown(1, h.at(h.local, "/sub/gone.htm"), true);
    h.display.DeleteNow1Click();
    EXPECT_EQ(findPath(h.local, "/sub/gone.htm"), nullptr);
    h.display.treeMouseDown(1, h.at(h.local, "/sub"), true);
    h.display.DeleteNow1Click();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub"));
    EXPECT_NE(findPath(h.local, "/sub"), nullptr);
}

// Deleting a node also drops its summary row. The rest of the loop checks that each remaining
// row's data pointer still leads to a node whose path matches the row's first sub-item.
TEST(ActionDisplay, DeleteNowTakesTheNodesSummaryRowWithIt) {
    TempDir dir;
    DisplayHarness h;
    h.localDir = dir.str();
    fill(h.local, {"/a.htm 10:00", "/b.htm 10:00"});
    fill(h.remote, {"/x.htm 10:00", "/y.htm 10:00"});
    h.run();
    ASSERT_EQ(h.view.localListView.count(), 2);
    h.display.treeMouseDown(1, h.at(h.local, "/a.htm"), true);
    h.display.DeleteNow1Click();
    EXPECT_EQ(CompareHarness::rows(h.view.localListView), Strings{"UPLOAD /b.htm"});
    h.display.treeMouseDown(2, h.at(h.remote, "/y.htm"), true);
    h.display.DeleteFileNOW1Click();
    // The remote row goes only when the completion reports success.
    h.display.remoteFileDeleted(true);
    EXPECT_EQ(CompareHarness::rows(h.view.remoteListView), Strings{"DELETE /x.htm"});
    for (const auto* v : {&h.view.localListView, &h.view.remoteListView})
        for (const auto& row : v->rows()) {
            const auto* node = reinterpret_cast<const TreeNode*>(row.data);
            EXPECT_EQ(node->detail.relativePath(), row.subItems.at(0));
        }
}

// With an empty local directory, delete-now leaves the node in the tree.
TEST(ActionDisplay, LocalDeleteNowNeedsALocalDirectory) {
    DisplayHarness h;
    h.localDir = "";
    fill(h.local, {"/a.htm 10:00"});
    h.display.treeMouseDown(1, h.at(h.local, "/a.htm"), true);
    h.display.DeleteNow1Click();
    EXPECT_NE(findPath(h.local, "/a.htm"), nullptr);
}

// The request path joins the remote directory with the relative path: "/" gives "/sub/b.htm" and
// "/www" gives "/www/sub/b.htm".
TEST(ActionDisplay, RemoteDeleteNowRequestAndCompletion) {
    struct Case {
        const char* remoteDir;
        bool success;
        const char* requested;
    };
    for (const Case& c : {Case{"/", true, "/sub/b.htm"}, Case{"/www", false, "/www/sub/b.htm"}}) {
        DisplayHarness h;
        h.remoteDir = c.remoteDir;
        fill(h.remote, {"/sub/", "/sub/a.htm 10:00", "/sub/b.htm 10:00"});
        h.display.treeMouseDown(2, h.at(h.remote, "/sub/b.htm"), true);
        h.display.DeleteFileNOW1Click();
        EXPECT_EQ(h.deletes, Strings{c.requested});
        EXPECT_EQ(h.operation, ActionDisplay::operationDeleteNow);
        // The operation is still set, so a second click while busy sends no second request.
        h.display.DeleteFileNOW1Click();  // busy: no second request
        EXPECT_EQ(h.deletes.size(), 1u);

        // The completion clears operation and scrolls to /sub/a.htm on success and on failure.
        // Failure keeps the node at state 13 and prompts with its name.
        h.display.remoteFileDeleted(c.success);
        EXPECT_EQ(h.operation, 0);
        EXPECT_EQ(h.scrolled, Strings{"2:/sub/a.htm"});
        if (c.success) {
            EXPECT_EQ(findPath(h.remote, "/sub/b.htm"), nullptr);
            EXPECT_TRUE(h.prompts.empty());
        } else {
            EXPECT_EQ(h.at(h.remote, "/sub/b.htm")->stateIndex(), 13);
            EXPECT_EQ(h.prompts, Strings{"Could not delete: b.htm"});
        }
    }
}

// The tree is rebuilt between request and completion. The completion must not touch the new node,
// so /b.htm keeps state 7 and nothing is scrolled, though operation is cleared.
TEST(ActionDisplay, RemoteDeleteNowSurvivesATreeRebuiltMeanwhile) {
    DisplayHarness h;
    fill(h.remote, {"/a.htm 10:00"});
    h.display.treeMouseDown(2, h.at(h.remote, "/a.htm"), true);
    h.display.DeleteFileNOW1Click();
    h.remote.clear();
    fill(h.remote, {"/b.htm 10:00"});  // may well reuse the freed node's memory
    h.display.remoteFileDeleted(true);
    EXPECT_EQ(h.operation, 0);
    EXPECT_EQ(CompareHarness::states(h.remote), Strings{"/b.htm=7"});
    EXPECT_TRUE(h.scrolled.empty());
    // A completion that belongs to another operation is not ours.
    h.operation = 5;
    h.display.remoteFileDeleted(true);
    EXPECT_EQ(h.operation, 5);
}

// A directory selection sends no request and leaves operation idle.
TEST(ActionDisplay, RemoteDeleteNowOfADirectorySendsNothing) {
    DisplayHarness h;
    fill(h.remote, {"/d/"});
    h.display.treeMouseDown(2, h.at(h.remote, "/d"), true);
    h.display.DeleteFileNOW1Click();
    EXPECT_TRUE(h.deletes.empty());
    EXPECT_EQ(h.operation, 0);
}

// Viewing a directory does nothing. A file is opened at localDir plus its relative path,
// "/home/site" + "/d/a.htm".
TEST(ActionDisplay, ViewFileOpensLocalFilesOnly) {
    DisplayHarness h;
    fill(h.local, {"/d/", "/d/a.htm 10:00"});
    h.display.treeMouseDown(1, h.at(h.local, "/d"), true);
    h.display.ViewFile1Click();
    h.display.treeMouseDown(1, h.at(h.local, "/d/a.htm"), true);
    h.display.ViewFile1Click();
    EXPECT_EQ(h.viewed, Strings{"/home/site/d/a.htm"});
}

// The third argument is the right button; false leaves the selection empty.
TEST(ActionDisplay, OnlyTheRightButtonSelects) {
    DisplayHarness h;
    fill(h.local, {"/a.htm 10:00"});
    h.display.treeMouseDown(1, h.at(h.local, "/a.htm"), false);
    EXPECT_EQ(h.local.selected(), nullptr);
    h.display.treeMouseDown(1, h.at(h.local, "/a.htm"), true);
    EXPECT_EQ(h.local.selected(), h.at(h.local, "/a.htm"));
}

}  // namespace
