// The listing cache: the last complete remote tree of an upload site, kept in a file in the
// site's local directory so that a later session can compare without listing the server.
//
// File: local directory + "/" + siteId + ".kdx" (no doubled "/" at a root). Lines end in CR LF.
// Four header lines hold the enciphered server, user and remote directory; the password line is
// written empty. Then one line per node in tree order: depth k gives no TAB at k = 0 and k + 1
// TABs below, then "D" or "F", the name, a TAB, "dd/mm/yyyy hh:mm:ss" (always 19 characters),
// a space and the size.
//
// The loader trusts nothing: a line that does not parse is skipped with a log line (and its
// directory marked incomplete), a file cut short still loads what it holds; in both cases, and
// after Stop, the tree does not count as complete.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "config/Settings.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "trees/FileTree.h"
#include "trees/TreeOps.h"

namespace kestrel {

std::string listingCacheFileName(const std::string& localDir, const std::string& siteId);

// One node's line without its line end, e.g. "\t\tFlogo.gif\t02/02/1999 08:00:00 1234".
std::string cacheLineFor(const TreeNode& node);

struct ListingCacheSite {
    std::string localDir;  // the local directory (localDirLabel)
    std::string siteId;    // currentSiteId: 8 upper-case hexadecimal digits
    bool downloadSite = false;
    std::string server, user, remoteDir;  // header lines
};

struct ListingCacheOptions {
    bool refreshIgnore = false;
    std::function<bool(const TDetail&)> isIgnored;  // the ignore test, without marking
    TreeOptions tree;        // name conversion and "expandTree", as addDetailNode takes them
    bool errorSound = true;  // the Error event sound is switched on
    // Stored-string cipher for the header; the program's one cipher when empty.
    std::function<std::string(std::string_view)> encipher;
};

// "refreshIgnore", "expandTree" and the Error sound switch from the settings; the caller adds
// the ignore test and the name conversion.
ListingCacheOptions listingCacheOptions(const Settings& settings);

// What the cache needs of the window; empty members do nothing.
struct ListingCacheWindow {
    std::function<void()> showTransferPanel, hideTransferPanel;
    std::function<void()> resetSessionState;
    std::function<void(bool enabled)> enableStopBtn;
};

class ListingCache {
  public:
    enum LoadResult { loadRead = 0, loadNoFile = 3 };

    ListingCache(FileTree& remoteTree, form::RunState& run, const form::WorkContext& work);

    ListingCacheSite site;
    ListingCacheOptions options;
    ListingCacheWindow window;

    std::string fileName() const { return listingCacheFileName(site.localDir, site.siteId); }

    // Writes the file from the remote tree, only when the tree is complete (remoteListComplete).
    void saveListingCache();
    // Fills the remote tree from the file: loadRead, or loadNoFile with the tree untouched.
    // Sets remoteListComplete when the whole file was read cleanly and not stopped.
    int loadListingCache();

    // Reads kind, name, date and time and size of one line into a fresh record; false when the
    // line does not parse. Lowers oldestRemoteDate.
    bool parseCacheLine(std::string_view line, TDetail& record);

  private:
    void readCacheLevel(TreeNode* parent, bool adding);
    bool nextLine();  // false at the end of the file
    void skipLine(TreeNode* parent);
    bool stopping() const { return run_.stopRequested || work_.stopping(); }

    FileTree& tree_;
    form::RunState& run_;
    const form::WorkContext& work_;

    // Reader state.
    std::string content_;
    std::size_t readPos_ = 0;
    std::string cacheLine_;
    bool cacheLineHeld_ = false;
    bool cacheEof_ = false;
    int cacheDepth_ = 0;
    std::size_t skipped_ = 0;
};

}  // namespace kestrel
