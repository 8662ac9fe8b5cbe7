// Small trees and a wired compare environment for the compare tests.
// Trees are written as lines: "/img/" is a directory, "/img/a.gif 10:15 5" a file with a time
// of day (on kDay) and a size; "/old.htm 2024-03-01" a file listed with a date only;
// "/x.htm 2024-03-01T23:59" a full date and time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Text.h"
#include "compare/CompareEngine.h"
#include "net/PollEventLoop.h"
#include "support/ScriptedDialogs.h"
#include "trees/FileTree.h"

namespace kestrel::test {

// A fixed base day for time-of-day lines, so every such file in a test falls on the same date.
inline const TDateTime kDay = encodeDate(2026, 5, 4);

// Inserts a node at its sorted place among its siblings (directories first, then files, each
// by compareText), creating missing parent directories.
inline TreeNode* insertSorted(FileTree& tree, TreeNode* parent, TDetail d) {
    // The name is copied before d is moved into the tree.
    const std::string text = d.name;
    const int state = d.isDirectory() ? stateDirectory : stateFile;
    for (int i = 0; i < tree.childCount(parent); ++i) {
        TreeNode* s = tree.childAt(parent, i);
        const bool sDir = s->detail.isDirectory();
        // An existing sibling of the same kind and name, compared by sameText, is returned instead
        // of a duplicate. This lets "/img/a.gif" reuse the "/img" node made for "/img/".
        if (sDir == d.isDirectory() && sameText(s->detail.name, d.name)) return s;
        // Kind decides first, putting directories before files; between two of the same kind,
        // compareText orders them.
        const bool before =
            d.isDirectory() != sDir ? d.isDirectory() : compareText(d.name, s->detail.name) < 0;
        if (before) {
            // compareState starts equal to the shown state the node is inserted with.
            d.compareState = state;
            return tree.insertBefore(s, std::move(d), text, state);
        }
    }
    d.compareState = state;
    // No later sibling was found, so the node is appended as the last child.
    return tree.addChild(parent, std::move(d), text, state);
}

// A linear walk in tree order with an exact, case-sensitive match on the relative path; it returns
// nullptr when nothing matches.
inline TreeNode* findPath(const FileTree& tree, const std::string& relativePath) {
    for (TreeNode* n = tree.first(); n; n = tree.next(n))
        if (n->detail.relativePath() == relativePath) return n;
    return nullptr;
}

// "/a/b/" (directory) or "/a/b.htm [hh:mm | yyyy-mm-dd] [size]"
inline TreeNode* addItem(FileTree& tree, const std::string& line) {
    // The first space ends the path and the second ends the time field; anything after it is the
    // size.
    std::string path = line, when, size;
    if (auto sp = path.find(' '); sp != std::string::npos) {
        when = path.substr(sp + 1);
        path.resize(sp);
        if (auto sp2 = when.find(' '); sp2 != std::string::npos) {
            size = when.substr(sp2 + 1);
            when.resize(sp2);
        }
    }
    // A trailing slash marks a directory. The path must be non-empty, since back() is read
    // unchecked.
    const bool isDir = path.back() == '/';
    if (isDir) path.pop_back();
    TreeNode* parent = nullptr;
    std::string prefix;
    // Starts past the leading slash, so every line must begin with "/".
    std::size_t from = 1;
    while (true) {
        const std::size_t slash = path.find('/', from);
        TDetail d;
        d.path = prefix;
        d.name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const bool last = slash == std::string::npos;
        // Every segment before the last is a directory, even when the line names a file.
        d.kind = (last && !isDir) ? kindFile : kindDirectory;
        if (last && !isDir) {
            // Ten or more characters mean the yyyy-mm-dd form, and exactly sixteen add hh:mm after
            // the separator. A shorter field is hh:mm on kDay, and an empty one leaves the default
            // date.
            if (when.size() >= 10) {
                d.dateTime = encodeDate(std::stoi(when.substr(0, 4)), std::stoi(when.substr(5, 2)),
                                        std::stoi(when.substr(8, 2)));
                if (when.size() == 16)
                    d.dateTime +=
                        encodeTime(std::stoi(when.substr(11, 2)), std::stoi(when.substr(14, 2)), 0);
            } else if (!when.empty())
                d.dateTime = kDay + encodeTime(std::stoi(when.substr(0, 2)),
                                               std::stoi(when.substr(3, 2)), 0);
            // A missing size becomes 0.
            d.size = size.empty() ? 0 : std::stoll(size);
        }
        // The prefix grows by one segment, becoming the path of the next level's node.
        prefix += "/" + d.name;
        parent = insertSorted(tree, parent, std::move(d));
        // Returns the deepest node, which is the item the line names.
        if (last) return parent;
        from = slash + 1;
    }
}

// Adds lines in the given order; order only matters for which duplicate wins, since insertSorted
// places each node by kind and name.
inline void fill(FileTree& tree, const std::vector<std::string>& lines) {
    for (const auto& l : lines) addItem(tree, l);
}

// A compare environment over two trees with recording callbacks.
struct CompareHarness {
    FileTree local{FileTree::localTag};
    FileTree remote{FileTree::remoteTag};
    compare::CompareView view;
    compare::WorkCounters counters;
    ScriptedDialogs dialogs;
    PollEventLoop loop;
    form::WorkContext ctx;
    form::Button updateBtn{"updateBtn"}, stopBtn{"stopBtn"};
    // Starts at a non-zero value so tests can see runCompare reset it.
    int operation = 7;
    // Feeds both the connected and the ftpConnected hooks unless a test replaces the latter.
    bool connected = true;
    // Read through stopRequested and cleared by clearStopRequest, which is how a stale stop is
    // dropped at the start.
    bool stop = false;
    std::vector<std::string> statuses;
    std::vector<std::pair<int, std::string>> logLines;
    std::vector<int> progress;
    std::vector<int> sounds;
    std::vector<std::string> calls;    // panel and button hooks, in order
    std::vector<std::string> ignored;  // lower-cased relative paths on the ignore list
    int noops = 0;
    compare::CompareEnv env;

    CompareHarness() {
        ctx.loop = &loop;
        ctx.dialogs = &dialogs;
        ctx.setStatus = [this](const std::string& s) { statuses.push_back(s); };
        ctx.writeLog = [this](int k, const std::string& s) { logLines.emplace_back(k, s); };
        ctx.setProgress = [this](int p, int) { progress.push_back(p); };
        ctx.playEventSound = [this](int e) { sounds.push_back(e); };
        ctx.stopRequested = [this] { return stop; };
        env.localTree = &local;
        env.remoteTree = &remote;
        env.view = &view;
        env.counters = &counters;
        env.ctx = &ctx;
        env.updateBtn = &updateBtn;
        env.stopBtn = &stopBtn;
        env.operation = &operation;
        env.connected = [this] { return connected; };
        env.clearStopRequest = [this] { stop = false; };
        // Matches the path itself or anything below it: "/zz" matches "/zz/q.htm" but not
        // "/zz.log", since the prefix test adds a slash.
        env.isIgnored = [this](const TDetail& d) {
            const std::string key = lowerCase(d.relativePath());
            for (const auto& e : ignored)
                if (key == e || key.rfind(e + "/", 0) == 0) return true;
            return false;
        };
        env.ftpConnected = [this] { return connected; };
        env.noop = [this] { ++noops; };
        env.showTransferPanel = [this] { calls.push_back("showTransferPanel"); };
        env.hideTransferPanel = [this] { calls.push_back("hideTransferPanel"); };
        env.allButtonsOff = [this] { calls.push_back("allButtonsOff"); };
        env.mainButtonsOn = [this] { calls.push_back("mainButtonsOn"); };
    }

    // Both accessors follow options.download, so options must be set before they are used.
    FileTree& source() { return env.options.download ? remote : local; }
    FileTree& destination() { return env.options.download ? local : remote; }

    compare::CompareResult run() { return compare::runCompare(env); }

    // "path=state" for every node of a tree, in tree order.
    static std::vector<std::string> states(const FileTree& t) {
        std::vector<std::string> out;
        for (TreeNode* n = t.first(); n; n = t.next(n))
            out.push_back(n->detail.relativePath() + "=" + std::to_string(n->stateIndex()));
        return out;
    }
    // "CAPTION path" for every row of a list view.
    static std::vector<std::string> rows(const form::ListView& v) {
        std::vector<std::string> out;
        // at(0) throws if a row has no sub-item; each row shows its caption followed by the first
        // sub-item.
        for (const auto& r : v.rows()) out.push_back(r.caption + " " + r.subItems.at(0));
        return out;
    }
};

}  // namespace kestrel::test
