// The local scan: fills the local tree with the files and directories under the site's local
// directory, depth first, each directory's entries directories first, then files, by
// compareText of the name. Also the logic of the Refresh and Change buttons of the local page.
//
// Every entry is read with readdir + fstatat on a directory opened by path; the process's
// working directory is never changed. Hidden entries are included, listing cache files (any
// name containing ".kdx") never appear, times are local and cut to the minute, and names are
// kept exactly as on disk. Entries that are neither regular files nor directories (sockets,
// pipes, devices, dangling links) are left out: none of them can be transferred.
//
// Symbolic links: a link counts as what it points to as long as it stays inside the site
// directory; a link to a directory there is scanned, but never into a loop. A link that leads
// outside the site is not followed (a link to "/" would walk the whole system): a directory
// link stays in the tree as a directory whose contents are unknown, a file link is left out
// and its directory counts as not fully read.
//
// A directory that cannot be opened or read to the end is flagged on its node
// (TreeNode::listingIncomplete, or the tree's root flag), exactly like a remote directory
// that could not be listed: the compare deletes nothing at or below it. The walk logs a
// warning for each and counts them (unreadableDirectories), so a run can report that it did
// not see everything.
//
// It lets the loop run at every progress step and ends between entries when Stop is pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "trees/FileTree.h"
#include "trees/TreeOps.h"

namespace kestrel {

struct LocalScanOptions {
    bool errorPrompt = true;     // offer to create a local directory that does not exist
    bool refreshIgnore = false;  // leave ignored entries out
    std::function<bool(const TDetail&)> isIgnored;  // the ignore test, without marking
    TreeOptions tree;                               // "expandTree", as addDetailNode takes it
    // Opens a directory for reading: a descriptor, or -1 with errno set. Empty: open(2).
    std::function<int(const std::string& path)> openDirectory;
};

// "errorPrompt", "refreshIgnore" and "expandTree" from the settings; the caller adds the ignore
// test and the name conversion.
LocalScanOptions localScanOptions(const OptionsSettings& settings);

// What the button logic needs of the window; empty members do nothing.
struct LocalScanWindow {
    std::function<void()> allButtonsOff, mainButtonsOn;
    std::function<void(bool enabled)> enableStopBtn;
    std::function<void()> stopBtnClick;
    std::function<void()> resetSessionState;
    // The chosen folder goes into localDirLabel and the active site profile, which is stored.
    std::function<void(const std::string& directory)> setLocalDirectory;
    std::function<void()> saveListingCache;
    std::function<void()> loadListingCache;
    std::function<bool()> downloadSite;
};

class LocalScan {
  public:
    // One directory's entry while it is being scanned.
    struct ScanEntry {
        std::string key;  // "d-" / "f-" + name, lower case
        TDetail detail;
        std::uint64_t device = 0, inode = 0;  // of the directory a link leads to, for loops
        bool linkOutside = false;             // a link to a directory outside the site: not entered
    };

    LocalScan(FileTree& localTree, form::RunState& run, const form::WorkContext& work);

    LocalScanOptions options;
    LocalScanWindow window;
    std::string localRoot;  // the local directory (localDirLabel); the window keeps it current

    // True when the directory can be read. When it does not exist and errorPrompt is on, asks
    // whether to create it; on Yes creates it (one level).
    bool changeLocalDir(const std::string& directory);
    // Fills localScanList from one directory; false when it could not be opened. A read that
    // failed part-way keeps what was read and sets scanIncomplete().
    bool scanLocalDirectory(const std::string& directory);
    bool scanIncomplete() const { return scanIncomplete_; }
    // Adds localScanList under parent (top level when nullptr) and empties it.
    void addScanList(const std::string& label, TreeNode* parent);
    // The depth-first walk from localRoot; false when the root could not be scanned.
    bool walkLocalTree();
    // The walk as the buttons and the other parts call it: refused while a load runs.
    bool loadLocalTree();
    void refreshLocalBtnClick();
    void changeLocalBtnClick();

    const std::vector<ScanEntry>& localScanList() const { return localScanList_; }

    // Of the last walk: directories that could not be read (or not to the end), and links
    // that were not followed because they lead outside the site directory.
    int unreadableDirectories() const { return unreadable_; }
    int linksNotFollowed() const { return linksNotFollowed_; }

  private:
    struct DirInfo {
        std::uint64_t device = 0, inode = 0;
        std::string diskPath;  // as found on disk: names in the tree may be converted
    };

    bool stopping() const { return run_.stopRequested || work_.stopping(); }
    int openDirectory(const std::string& path) const;
    // Whether a link's target lies inside the site directory.
    bool insideSite(const std::string& linkPath) const;
    void flagUnreadable(TreeNode* node, const std::string& diskPath, const std::string& why);
    void noteLinksOutside(TreeNode* node);
    bool isLoop(const TreeNode* node) const;
    std::string rootWithoutSlash() const;
    void makeRootAbsolute();

    FileTree& tree_;
    form::RunState& run_;
    const form::WorkContext& work_;
    std::vector<ScanEntry> localScanList_;
    std::string scanDiskPath_;  // disk path of the directory localScanList_ came from
    std::unordered_map<const TreeNode*, DirInfo> dirs_;
    DirInfo rootInfo_;
    std::string siteRealPath_;  // the local directory with every link resolved
    bool scanIncomplete_ = false;
    std::vector<std::string> linksOutside_;  // of the directory just scanned
    std::vector<std::string> outsideDirs_;   // directory links of it not to be followed
    int unreadable_ = 0;
    int linksNotFollowed_ = 0;
};

}  // namespace kestrel
