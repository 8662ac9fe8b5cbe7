/*
 * Builds the local half of the file tree by reading the site's directory on disk one directory at
 * a time. walkLocalTree scans the root with scanLocalDirectory, which fills a sorted entry list,
 * and addScanList then puts those entries under their parent node and remembers each directory's
 * device, inode and disk path. The walk then keeps taking directory nodes whose listed flag is
 * still 0 and repeats. Links are followed only while they resolve inside the site's real path, and
 * directory links leading back to an ancestor or the root are not entered. Whenever a directory
 * cannot be read in full, or a link is not followed, its node (or the root) is marked
 * listing-incomplete, and the log says nothing will be deleted below it.
 */
#include "trees/LocalScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/Text.h"
#include "trees/SentRecord.h"

namespace kestrel {

namespace {

constexpr int kLogError = 2;

// Lets a unique_ptr own a DIR stream, so every return from scanLocalDirectory closes it, together
// with the descriptor fdopendir took over.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Entries that can never be a regular file or a directory, known without a stat.
bool skippedByType(unsigned char type) {
    return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

// Matches ".kdx" anywhere in the name, in any case; such entries are never scanned. The && chain
// stops at the terminating NUL, so it never reads past the end of a short name such as "a.k".
bool containsKdx(const char* name) {
    for (const char* p = name; *p; ++p)
        if (p[0] == '.' && (p[1] == 'k' || p[1] == 'K') && (p[2] == 'd' || p[2] == 'D') &&
            (p[3] == 'x' || p[3] == 'X'))
            return true;
    return false;
}

// Invokes a window callback only when one is set, so a front end may leave any of them empty.
template <typename F, typename... A>
void call(const F& fn, A&&... args) {
    if (fn) fn(std::forward<A>(args)...);
}

}  // namespace

// Copies only three settings; every other option keeps its default until the caller sets it.
LocalScanOptions localScanOptions(const OptionsSettings& settings) {
    LocalScanOptions o;
    o.errorPrompt = settings.errorPrompt;
    o.refreshIgnore = settings.refreshIgnore;
    o.tree.expandTree = settings.expandTree;
    return o;
}

LocalScan::LocalScan(FileTree& localTree, form::RunState& run, const form::WorkContext& work)
    : tree_(localTree), run_(run), work_(work) {}

// The options hook, when set, replaces the real open. Otherwise O_DIRECTORY makes the open fail
// for anything that is not a directory.
int LocalScan::openDirectory(const std::string& path) const {
    if (options.openDirectory) return options.openDirectory(path);
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Tests reachability by opening the directory and closing it again at once, and offers to create
// it only when prompting is enabled and dialogs exist.
bool LocalScan::changeLocalDir(const std::string& directory) {
    if (const int fd = openDirectory(directory); fd >= 0) {
        ::close(fd);
        return true;
    }
    // Only a directory that is really missing may be created; one that exists but cannot be
    // read is not "missing" and the question would be wrong.
    if (errno != ENOENT || !options.errorPrompt || !work_.dialogs) return false;
    work_.status("Directory does not exist");
    const bool create = work_.dialogs->confirm(
        "The local directory \"" + directory +
        "\" on your PC does not exist. Would you like Kestrel to create the directory now?");
    // The new directory is opened once more, so success means it can really be read, not just that
    // mkdir returned 0.
    if (!create || ::mkdir(directory.c_str(), 0777) != 0) return false;
    const int fd = openDirectory(directory);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Resolves the link fully and checks that the target is the site's real path or lies below it. A
// path that realpath cannot resolve counts as outside.
bool LocalScan::insideSite(const std::string& linkPath) const {
    char resolved[PATH_MAX];
    if (!::realpath(linkPath.c_str(), resolved)) return false;
    const std::string_view target(resolved);
    // Needed because the boundary test below fails for "/": with target "/etc", target[1] is 'e',
    // not '/'.
    if (siteRealPath_ == "/") return true;
    return target == siteRealPath_ || (target.size() > siteRealPath_.size() &&
                                       target.substr(0, siteRealPath_.size()) == siteRealPath_ &&
                                       target[siteRealPath_.size()] == '/');
}

// Reads one directory into localScanList_ and linksOutside_ and sets scanIncomplete_. On failure
// errno holds the cause, which walkLocalTree turns into text.
bool LocalScan::scanLocalDirectory(const std::string& directory) {
    localScanList_.clear();
    linksOutside_.clear();
    scanIncomplete_ = false;
    scanDiskPath_ = directory;
    // Normalises the path so that scanDiskPath_ + "/" + name is well formed. "/data/site/" becomes
    // "/data/site", and "/" becomes "", so a child is "/x" rather than "//x".
    if (scanDiskPath_.size() > 1 && scanDiskPath_.back() == '/') scanDiskPath_.pop_back();
    if (scanDiskPath_ == "/") scanDiskPath_.clear();

    const int fd = openDirectory(directory);
    if (fd < 0) {
        // errno is saved around the status call so the caller still sees the open's error.
        const int error = errno;
        work_.status("Could not change to local directory");
        errno = error;
        return false;
    }
    // On success the DIR stream owns fd; only when fdopendir fails must fd be closed here.
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        work_.status("Could not change to local directory");
        errno = error;
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) scanIncomplete_ = true;  // the rest of the directory is unknown
            break;
        }
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Devices, pipes and sockets are dropped on d_type alone; special files on filesystems
        // that report DT_UNKNOWN are dropped by the mode test below.
        if (containsKdx(name) || skippedByType(e->d_type)) continue;
        bool link = e->d_type == DT_LNK;
        // Some filesystems give no type, so an lstat-style call decides whether the entry itself
        // is a link.
        if (e->d_type == DT_UNKNOWN) {
            struct stat own {};
            link = ::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        }
        struct stat st {};
        // Flag 0 follows links, so a link to a directory is treated as a directory and a link to a
        // file as a file.
        if (::fstatat(fd, name, &st, 0) != 0) {
            // A dangling link or an entry that vanished meanwhile is simply not there; any
            // other failure hides an entry that exists.
            if (errno != ENOENT && errno != ELOOP) scanIncomplete_ = true;
            continue;
        }
        const bool isDir = S_ISDIR(st.st_mode);
        if (!isDir && !S_ISREG(st.st_mode)) continue;
        // Only links are tested against the site path; a real subdirectory is inside by
        // construction.
        const bool outside = link && !insideSite(scanDiskPath_ + "/" + name);
        // File links outside are not listed at all; directory links outside are still listed, so
        // addScanList can mark them and leave them unentered.
        if (outside && !isDir) {
            linksOutside_.emplace_back(name);
            continue;
        }

        ScanEntry entry;
        entry.detail.kind = isDir ? kindDirectory : kindFile;
        entry.detail.path = run_.currentPath;
        entry.detail.name = name;
        entry.detail.size = isDir ? 0 : static_cast<std::int64_t>(st.st_size);
        entry.detail.dateTime = truncateToMinute(fromUnixTime(st.st_mtime));
        if (!isDir) entry.detail.mtimeNs = modificationTimeNs(st);
        entry.device = static_cast<std::uint64_t>(st.st_dev);
        entry.inode = static_cast<std::uint64_t>(st.st_ino);
        entry.linkOutside = outside;
        // The "d-"/"f-" prefix sorts directories before files, and the lowercased name gives
        // case-insensitive order within each group.
        entry.key = (isDir ? "d-" : "f-") + lowerCase(entry.detail.name);
        localScanList_.push_back(std::move(entry));
    }
    // Names that differ only in case (possible here) keep a fixed order: byte order decides.
    std::sort(localScanList_.begin(), localScanList_.end(),
              [](const ScanEntry& a, const ScanEntry& b) {
                  const int c = compareText(a.key, b.key);
                  return c != 0 ? c < 0 : a.detail.name < b.detail.name;
              });
    return true;
}

// Adds the scanned entries under parent and empties the list. The beginUpdate/endUpdate pair
// brackets all the insertions.
void LocalScan::addScanList(const std::string& label, TreeNode* parent) {
    tree_.beginUpdate();
    const std::size_t count = localScanList_.size();
    // Large directories report progress less often: with 1000 entries, the status appears at i =
    // 0, 200, 400, 600 and 800.
    const std::size_t step = count >= 1000 ? 200 : 50;
    const std::string tail = " of " + std::to_string(count) + " files]";
    const std::string head = "Loading Local Directory - " + label + " - [";
    std::size_t i = 0;
    // A stop request ends the loop early; the final status then shows how far it got, since i is
    // left at the first entry not added.
    for (; i < count && !stopping(); ++i) {
        const ScanEntry& entry = localScanList_[i];
        const bool ignored =
            options.refreshIgnore && options.isIgnored && options.isIgnored(entry.detail);
        if (!ignored) {
            TreeNode* node = addDetailNode(tree_, parent, entry.detail, options.tree);
            const std::string diskPath = scanDiskPath_ + "/" + entry.detail.name;
            if (entry.linkOutside) {
                // Listed, so that nothing of it is removed on the other side, but not entered.
                node->detail.listed = 1;
                node->setListingIncomplete(true);
                ++linksNotFollowed_;
                work_.log(kLogError,
                          "Directory link not followed, it leads outside the site directory: " +
                              diskPath);
            } else if (entry.detail.isDirectory()) {
                // Device, inode and disk path are kept so that the walk can detect loops and enter
                // the directory by its own path, even when the directory is a link.
                dirs_[node] = {entry.device, entry.inode, diskPath};
            }
        }
        if (i % step == 0) {
            work_.status(head + std::to_string(i) + tail);
            work_.letLoopRun();
        }
    }
    work_.status(head + std::to_string(i) + tail);
    work_.letLoopRun();
    localScanList_.clear();
    tree_.endUpdate();
}

// A null node stands for the root. The flag keeps anything below from being deleted because the
// listing is partial.
void LocalScan::flagUnreadable(TreeNode* node, const std::string& diskPath,
                               const std::string& why) {
    if (node)
        node->setListingIncomplete(true);
    else
        tree_.setRootListingIncomplete(true);
    ++unreadable_;
    work_.log(kLogError, "Local directory could not be read (" + why +
                             "); nothing will be deleted below it: " + diskPath);
}

// The directory just scanned held links to files outside the site: they are not sent, and
// what the other side holds under those names stays.
void LocalScan::noteLinksOutside(TreeNode* node) {
    if (linksOutside_.empty()) return;
    if (node)
        node->setListingIncomplete(true);
    else
        tree_.setRootListingIncomplete(true);
    for (const std::string& name : linksOutside_) {
        ++linksNotFollowed_;
        work_.log(kLogError, "File link not followed, it leads outside the site directory: " +
                                 scanDiskPath_ + "/" + name);
    }
    linksOutside_.clear();
}

// Precondition: node is in dirs_, since at() throws otherwise. It is a loop when the node's device
// and inode match any ancestor's or the root's.
bool LocalScan::isLoop(const TreeNode* node) const {
    const DirInfo& info = dirs_.at(node);
    for (const TreeNode* p = node->parent(); p; p = p->parent()) {
        const auto it = dirs_.find(p);
        if (it != dirs_.end() && it->second.device == info.device && it->second.inode == info.inode)
            return true;
    }
    return rootInfo_.device == info.device && rootInfo_.inode == info.inode;
}

void LocalScan::makeRootAbsolute() {
    // Subdirectories are entered by full path; a relative root would be read from inside itself.
    if (localRoot.empty() || localRoot[0] == '/') return;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(localRoot, ec);
    if (!ec) localRoot = absolute.string();
}

std::string LocalScan::rootWithoutSlash() const {
    std::string root = localRoot;
    if (!root.empty() && root.back() == '/') root.pop_back();
    return root;
}

// The listed flag drives the walk. A directory is marked listed before it is read, so an
// unreadable or looping directory is not taken again, and links leading outside the site were
// already marked by addScanList.
bool LocalScan::walkLocalTree() {
    makeRootAbsolute();
    run_.currentPath.clear();
    run_.stopRequested = false;
    dirs_.clear();
    rootInfo_ = {};
    unreadable_ = linksNotFollowed_ = 0;
    tree_.setRootListingIncomplete(false);
    char resolved[PATH_MAX];
    // If the root cannot be resolved, its own text without a trailing slash serves as the site
    // path for insideSite.
    siteRealPath_ = ::realpath(localRoot.c_str(), resolved) ? resolved : rootWithoutSlash();
    struct stat st {};
    if (::stat(localRoot.c_str(), &st) == 0) {
        rootInfo_.device = static_cast<std::uint64_t>(st.st_dev);
        rootInfo_.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    if (!scanLocalDirectory(localRoot)) return false;
    const bool rootIncomplete = scanIncomplete_;
    noteLinksOutside(nullptr);
    addScanList("top", nullptr);
    // The entries that were read are added first; the root is then flagged because part of the
    // directory could not be read.
    if (rootIncomplete) flagUnreadable(nullptr, localRoot, "reading stopped part-way");

    TreeNode* node = tree_.first();
    for (;;) {
        // Each pass searches onward from the node just handled for the next directory node not yet
        // listed.
        while (node && !(node->detail.isDirectory() && node->detail.listed == 0))
            node = tree_.next(node);
        if (!node || stopping()) break;
        node->detail.listed = 1;
        run_.currentPath = node->detail.path + "/" + node->detail.name;
        const auto it = dirs_.find(node);
        // Directories without a dirs_ record fall back to the root plus the relative path, for
        // example root "/data/site" and path "/a/b" give "/data/site/a/b".
        const std::string diskPath =
            it != dirs_.end() ? it->second.diskPath : rootWithoutSlash() + run_.currentPath;
        // A looping link is skipped without being flagged incomplete; it stays listed with no
        // children.
        if (it != dirs_.end() && isLoop(node)) {
            work_.log(
                kLogError,
                "Directory link not followed, it leads back to a directory above it: " + diskPath);
            continue;
        }
        if (!scanLocalDirectory(diskPath)) {
            flagUnreadable(node, diskPath, std::strerror(errno));
            continue;
        }
        const bool incomplete = scanIncomplete_;
        noteLinksOutside(node);
        addScanList(run_.currentPath, node);
        if (incomplete) flagUnreadable(node, diskPath, "reading stopped part-way");
    }
    // The map is keyed by node pointers that matter only during this walk.
    dirs_.clear();
    return true;
}

bool LocalScan::loadLocalTree() {
    call(window.allButtonsOff);
    // When a load is already running, nothing is loaded and true is returned.
    if (run_.localLoading || run_.remoteLoading) return true;
    makeRootAbsolute();
    bool loaded = false;
    if (!changeLocalDir(localRoot)) {
        work_.status("Could not change to local directory: " + localRoot);
        call(window.stopBtnClick);
    } else {
        run_.stopRequested = false;
        clearTree(tree_, work_);
        run_.localLoading = true;
        call(window.enableStopBtn, true);
        loaded = walkLocalTree();
        call(window.enableStopBtn, false);
        run_.localLoading = false;
        work_.status("Local Directory Loaded");
    }
    call(window.mainButtonsOn);
    return loaded;
}

void LocalScan::refreshLocalBtnClick() {
    call(window.allButtonsOff);
    call(window.resetSessionState);
    work_.status("Refreshing Local Directory");
    work_.letLoopRun();
    if (loadLocalTree()) work_.status("Local Directory Loaded: " + std::to_string(tree_.count()));
    call(window.mainButtonsOn);
}

void LocalScan::changeLocalBtnClick() {
    if (run_.localLoading || run_.remoteLoading || !work_.dialogs) return;
    std::string folder = "/";
    if (!work_.dialogs->pickFolder("Select a path to use for your local directory...", folder))
        return;
    call(window.allButtonsOff);
    // The cache of the current listings is saved before the local root changes.
    if (run_.connected) call(window.saveListingCache);
    localRoot = folder;
    call(window.setLocalDirectory, folder);
    call(window.resetSessionState);
    work_.status("Loading Local Directory");
    work_.letLoopRun();
    if (loadLocalTree()) {
        work_.status("Local Directory Loaded: " + std::to_string(tree_.count()));
        // After a successful load, the listing cache is reloaded only when downloadSite is absent
        // or returns false.
        if (run_.connected && !(window.downloadSite && window.downloadSite()))
            call(window.loadListingCache);
    }
    call(window.mainButtonsOn);
}

}  // namespace kestrel
