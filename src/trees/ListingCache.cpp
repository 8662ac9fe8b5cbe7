/*
 * Saves the remote tree of an upload site to its cache file and rebuilds the tree from that file.
 * saveListingCache writes enciphered header lines and then one line per node in tree order to a
 * temporary file, and that file replaces the old one only after a full write, fsync and close.
 * loadListingCache reads the whole file into content_, skips the header and calls readCacheLevel,
 * which recurses once per directory. The levels share cacheLine_, cacheLineHeld_, cacheEof_ and
 * cacheDepth_, so a line read by a deeper level can go back to the level it belongs to.
 */
#include "trees/ListingCache.h"
#include "base/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/Text.h"
#include "config/cipher.h"
#include "trees/ListingParser.h"

namespace kestrel {

namespace {

constexpr int kLogError = 2;
constexpr int kLogHint = 5;
constexpr int kErrorSound = 8;
constexpr std::size_t kLoggedSkips = 20;  // a damaged file must not flood the log
// Deeper than any path a file system allows; a deeper line is damage, not a directory.
constexpr int kMaxDepth = 2048;

// Runs a window hook only when one is set, so empty ListingCacheWindow members do nothing.
void call(const std::function<void()>& fn) {
    if (fn) fn();
}

// Writes the last two decimal digits of v: 7 gives "07", 1999 gives "99".
void appendTwo(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

// "dd/mm/yyyy hh:mm:ss", always 19 characters.
void appendDateTime(std::string& out, TDateTime dt) {
    const DateParts p = decodeDateTime(dt);
    appendTwo(out, p.day);
    out += '/';
    appendTwo(out, p.month);
    out += '/';
    // The year goes out in two halves: 1999 / 100 = 19 gives "19", then appendTwo keeps the last
    // two digits of 1999, "99".
    appendTwo(out, p.year / 100);
    appendTwo(out, p.year);
    out += ' ';
    appendTwo(out, p.hour);
    out += ':';
    appendTwo(out, p.minute);
    out += ':';
    appendTwo(out, p.second);
}

std::size_t leadingTabs(std::string_view line) {
    std::size_t p = 0;
    while (p < line.size() && line[p] == '\t') ++p;
    return p;
}

// A field that starts past the end of the text fails, so a line cut short inside the fixed fields
// does not parse.
bool fixedInt(std::string_view text, std::size_t from, std::size_t length, long long& out) {
    if (from >= text.size()) return false;
    return parseInt(text.substr(from, length), out);
}

}  // namespace

std::string listingCacheFileName(const std::string& localDir, const std::string& siteId) {
    // Example: "/home/site" gets "/" added before the id; "/" and an empty directory get nothing
    // added.
    const bool separator = !localDir.empty() && localDir.back() != '/';
    return localDir + (separator ? "/" : "") + siteId + ".kdx";
}

std::string cacheLineFor(const TreeNode& node) {
    int depth = 0;
    for (const TreeNode* p = node.parent(); p; p = p->parent()) ++depth;
    // A node at depth k >= 1 gets k + 1 TABs, e.g. two at depth 1. The reader turns that into p =
    // k + 2, and the level that reads depth k runs with cacheDepth_ = k + 1.
    std::string line(depth == 0 ? 0 : static_cast<std::size_t>(depth) + 1, '\t');
    line += node.detail.isDirectory() ? 'D' : 'F';
    line += node.detail.name;
    line += '\t';
    appendDateTime(line, node.detail.dateTime);
    line += ' ';
    line += std::to_string(node.detail.size);
    return line;
}

ListingCacheOptions listingCacheOptions(const Settings& settings) {
    ListingCacheOptions o;
    o.refreshIgnore = settings.options.refreshIgnore;
    o.tree.expandTree = settings.options.expandTree;
    o.errorSound = settings.sound.enabled[kErrorSound];
    return o;
}

ListingCache::ListingCache(FileTree& remoteTree, form::RunState& run, const form::WorkContext& work)
    : tree_(remoteTree), run_(run), work_(work) {}

void ListingCache::saveListingCache() {
    // Only upload sites keep a cache, and only a fully listed, non-empty tree is written, so a
    // partial listing never replaces the file.
    if (site.downloadSite) return;
    if (!run_.remoteListComplete) {
        work_.log(kLogHint, "Cached list not saved - remote directory not fully listed");
        return;
    }
    if (tree_.empty()) return;
    call(window.showTransferPanel);
    work_.status("Saving Cached FTP File List");

    // Written beside the old file and renamed over it once complete: a failed save never
    // leaves a cut-short cache behind.
    const std::string target = fileName();
    const std::string temp = target + ".tmp";
    // Every failure ends here: it closes fd if it is still open, deletes the temporary file,
    // reports the failure and hides the panel.
    const auto fail = [&](int fd) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        const char* text = "Could not save Kestrel index file to disc";
        work_.status(text);
        work_.log(kLogError, text);
        if (options.errorSound) work_.sound(kErrorSound);
        call(window.hideTransferPanel);
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(-1);

    const auto encipher = [&](const std::string& plain) {
        return options.encipher ? options.encipher(plain)
                                : storedStringCipher().encryptString(plain);
    };
    std::string buffer;
    // The third header line, the password, is written empty; the loader reads past all four header
    // lines without using them.
    for (const std::string& line :
         {encipher(site.server), encipher(site.user), std::string(), encipher(site.remoteDir)})
        buffer += line + "\r\n";

    const std::size_t count = tree_.count();
    int shown = -1;
    std::size_t i = 0;
    for (const TreeNode* node = tree_.first(); node; node = tree_.next(node), ++i) {
        // With count 5 the nodes give 0, 25, 50, 75 and 100, and a single node gives 100 at once;
        // progress is reported only when the value changes.
        const int percent =
            count > 1 ? static_cast<int>(static_cast<double>(i) / (count - 1) * 100) : 100;
        if (percent != shown) work_.progress(shown = percent, 100);
        if (i % 10 == 0) work_.letLoopRun();
        buffer += cacheLineFor(*node);
        buffer += "\r\n";
        if (buffer.size() >= (1u << 16)) {
            if (!writeAll(fd, buffer)) return fail(fd);
            buffer.clear();
        }
    }
    // fsync comes before close and rename, so the data is on disc before the new file takes the
    // old name.
    if (!writeAll(fd, buffer) || ::fsync(fd) != 0) return fail(fd);
    // The descriptor is already closed here, or its close failed, so fail gets -1 and does not
    // close it again.
    if (::close(fd) != 0 || std::rename(temp.c_str(), target.c_str()) != 0) return fail(-1);
    work_.progress(100, 100);
    work_.status("Remote Index File Saved");
    call(window.hideTransferPanel);
}

bool ListingCache::nextLine() {
    // A last line without "\n" is still returned once, because end falls back to the content size;
    // readPos_ then lies past the end.
    if (readPos_ >= content_.size()) return false;
    std::size_t end = content_.find('\n', readPos_);
    if (end == std::string::npos) end = content_.size();
    cacheLine_.assign(content_, readPos_, end - readPos_);
    if (!cacheLine_.empty() && cacheLine_.back() == '\r') cacheLine_.pop_back();
    readPos_ = end + 1;
    return true;
}

bool ListingCache::parseCacheLine(std::string_view line, TDetail& record) {
    const std::size_t p = leadingTabs(line);
    if (p >= line.size() || (line[p] != 'D' && line[p] != 'F')) return false;
    const std::string_view r = line.substr(p + 1);
    // The fixed fields hold no TAB, so the name runs to the last one (names may hold TABs).
    const std::size_t tab = r.rfind('\t');
    if (tab == std::string_view::npos) return false;
    const std::string_view name = r.substr(0, tab);
    const std::string_view fields = r.substr(tab + 1);
    long long day, month, year, hour, minute, second, size;
    // The fixed offsets in "dd/mm/yyyy hh:mm:ss size" are: day 0, month 3, year 6 (four digits),
    // hour 11, minute 14, second 17, and the size from 20, at most 20 characters. A negative size
    // is refused.
    if (!fixedInt(fields, 0, 2, day) || !fixedInt(fields, 3, 2, month) ||
        !fixedInt(fields, 6, 4, year) || !fixedInt(fields, 11, 2, hour) ||
        !fixedInt(fields, 14, 2, minute) || !fixedInt(fields, 17, 2, second) ||
        !fixedInt(fields, 20, 20, size) || size < 0)
        return false;
    TDateTime date = 0, time = 0;
    if (!tryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                       date) ||
        !tryEncodeTime(static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second),
                       0, time))
        return false;
    if (isUnsafeRemoteName(name)) return false;
    // The record is written only after every check has passed, so a failed line leaves it as it
    // was.
    record.kind = line[p] == 'D' ? kindDirectory : kindFile;
    record.name = std::string(name);
    record.dateTime = date + time;
    record.size = size;
    // oldestRemoteDate only falls; loadListingCache resets it to kNoRemoteDate before reading
    // starts.
    if (record.dateTime < run_.oldestRemoteDate) run_.oldestRemoteDate = record.dateTime;
    return true;
}

void ListingCache::skipLine(TreeNode* parent) {
    // Every skipped line is counted, but only the first kLoggedSkips are logged; loadListingCache
    // logs the total when there were more.
    if (++skipped_ <= kLoggedSkips)
        work_.log(kLogError, "Cached FTP file list: line skipped: " + cacheLine_);
    // The directory is marked incomplete, or the root for a top-level line, so the compare deletes
    // nothing below it on the basis of this listing.
    if (parent)
        parent->setListingIncomplete(true);
    else
        tree_.setRootListingIncomplete(true);
}

void ListingCache::readCacheLevel(TreeNode* parent, bool adding) {
    if (site.downloadSite) return;
    // The top level runs with cacheDepth_ 1, so the depth test never ends it; only the end of the
    // file or Stop does.
    ++cacheDepth_;
    int fileCounter = 0;
    for (;;) {
        if (cacheEof_) break;
        // A held line was read by a deeper level and belongs to this one, so it is used before any
        // new line is read.
        if (!cacheLineHeld_) cacheEof_ = !nextLine();
        const int p = static_cast<int>(leadingTabs(cacheLine_)) + 1;
        // Example: reading the children of a top-level directory, cacheDepth_ is 2. A child line
        // with two TABs gives p = 3 and is read here; a top-level line gives p = 1 and is held for
        // the caller.
        if (cacheDepth_ > 1 && cacheDepth_ >= p) {
            cacheLineHeld_ = true;  // belongs to an enclosing directory
            break;
        }
        if (stopping()) {
            // The line stays held so that each enclosing level also sees Stop and ends without
            // reading more.
            cacheLineHeld_ = true;
            break;
        }
        // At the end of the file the old cacheLine_ is not parsed again, and each enclosing level
        // stops at its own cacheEof_ test.
        if (cacheEof_) break;
        cacheLineHeld_ = false;

        TDetail record;
        if (!parseCacheLine(cacheLine_, record)) {
            skipLine(parent);
            continue;
        }
        record.path = run_.currentPath;
        const auto showStatus = [&] {
            work_.status("Loading Cached FTP File List - " + run_.currentPath + " - [" +
                         std::to_string(fileCounter) + " files]");
        };
        const bool ignored =
            options.refreshIgnore && options.isIgnored && options.isIgnored(record);
        if (record.isDirectory()) {
            record.size = 0;
            // An ignored directory, or one under a level that does not add, gets no node. Its
            // lines are still read, so the reader stays in step with the file.
            TreeNode* node =
                (adding && !ignored) ? addDetailNode(tree_, parent, record, options.tree) : nullptr;
            run_.currentPath += "/" + record.name;
            showStatus();
            // At kMaxDepth the directory's contents are not read as its children; skipLine marks
            // the directory incomplete, or the root when the directory got no node.
            if (cacheDepth_ < kMaxDepth) {
                // The contents of an ignored directory are read past, never added elsewhere.
                readCacheLevel(node, node != nullptr);
            } else {
                skipLine(node);
            }
            // Erasing from the last "/" undoes the append: "/a" becomes "/a/b" and then "/a"
            // again, and at the top level the path goes back to "".
            run_.currentPath.erase(run_.currentPath.rfind('/'));
        } else {
            ++fileCounter;
            showStatus();
            if (fileCounter % 250 == 0) work_.letLoopRun();
            if (adding && !ignored) addDetailNode(tree_, parent, record, options.tree);
        }
    }
    work_.letLoopRun();
    --cacheDepth_;
}

int ListingCache::loadListingCache() {
    if (window.enableStopBtn) window.enableStopBtn(true);
    std::ifstream in(fileName(), std::ios::binary);
    // A missing or unreadable file returns before the tree or the run state is touched.
    if (!in) return loadNoFile;
    content_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    readPos_ = 0;

    int headerLines = 0;
    while (headerLines < 4 && nextLine()) ++headerLines;

    call(window.resetSessionState);
    run_.stopRequested = false;
    cacheDepth_ = 0;
    run_.currentPath.clear();
    run_.oldestRemoteDate = form::kNoRemoteDate;
    // The tree is cleared and the reader state reset only after the file has been read, so every
    // load starts at the top level with no line held.
    clearTree(tree_, work_);
    tree_.setRootListingIncomplete(false);
    run_.listingCopy.clear();
    cacheLineHeld_ = false;
    cacheEof_ = false;
    cacheLine_.clear();
    skipped_ = 0;

    readCacheLevel(nullptr, true);

    // A file that does not end with a line end was cut short; one with fewer than four
    // header lines too.
    const bool clean = headerLines == 4 && !content_.empty() && content_.back() == '\n';
    if (!clean) tree_.setRootListingIncomplete(true);
    if (skipped_ > kLoggedSkips)
        work_.log(kLogError,
                  "Cached FTP file list: " + std::to_string(skipped_) + " lines skipped in all");
    // The tree counts as complete only when the file was whole, no line was skipped and no stop
    // was requested; saveListingCache writes nothing without this.
    run_.remoteListComplete = clean && skipped_ == 0 && !stopping();
    work_.status("Cached FTP File List Loaded");
    content_.clear();
    // clear alone would keep the buffer's capacity; the file text is not needed once the tree is
    // built.
    content_.shrink_to_fit();
    return loadRead;
}

}  // namespace kestrel
