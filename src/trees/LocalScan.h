// The local scan: fills the local tree with the files and directories under the site's local
// directory, depth first, each directory's entries directories first, then files, by
// compareText of the name. Also the logic of the Refresh and Change buttons of the local page.
//
// Every entry is read with readdir + fstatat: hidden entries are included, listing cache files
// (any name containing ".kdx") never appear, times are local and cut to the minute. A symbolic
// link counts as what it points to; a link to a directory is listed and scanned, but never
// followed into a loop (a directory that is one of its own ancestors is not scanned again).
// Entries that are neither regular files nor directories (sockets, pipes, devices, dangling
// links) are left out: none of them can be transferred.
//
// The scan changes the process's current directory, as the window's other file work expects.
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
    TreeOptions tree;  // name conversion and "expandTree", as addDetailNode takes them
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
    };

    LocalScan(FileTree& localTree, form::RunState& run, const form::WorkContext& work);

    LocalScanOptions options;
    LocalScanWindow window;
    std::string localRoot;  // the local directory (localDirLabel); the window keeps it current

    // Makes the directory the current one. When it does not exist and errorPrompt is on, asks
    // whether to create it; on Yes creates it (one level) and enters it.
    bool changeLocalDir(const std::string& directory);
    // Fills localScanList from one directory ("" : the current one); false when it could not
    // be entered.
    bool scanLocalDirectory(const std::string& directory);
    // Adds localScanList under parent (top level when nullptr) and empties it.
    void addScanList(const std::string& label, TreeNode* parent);
    // The depth-first walk from localRoot; false when the root could not be scanned.
    bool walkLocalTree();
    // The walk as the buttons and the other parts call it: refused while a load runs.
    bool loadLocalTree();
    void refreshLocalBtnClick();
    void changeLocalBtnClick();

    const std::vector<ScanEntry>& localScanList() const { return localScanList_; }

  private:
    struct DirInfo {
        std::uint64_t device = 0, inode = 0;
        std::string diskPath;  // as found on disk: names in the tree may be converted
    };

    bool stopping() const { return run_.stopRequested || work_.stopping(); }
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
};

}  // namespace kestrel
