#include "trees/SentRecord.h"
#include "base/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <unordered_set>

#include "base/Text.h"

namespace kestrel {

namespace {

constexpr const char* kHeader = "Kestrel sent files 1";
constexpr int kLogError = 2;


bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

std::string lineFor(const std::string& key, SentState s) {
    return std::to_string(s.mtimeNs) + ' ' + std::to_string(s.size) + ' ' + key + '\n';
}

// "<mtime> <size> <key>"; false when the line is not one.
bool parseLine(std::string_view line, std::string& key, SentState& state) {
    const std::size_t a = line.find(' ');
    if (a == std::string_view::npos) return false;
    const std::size_t b = line.find(' ', a + 1);
    if (b == std::string_view::npos || b + 1 >= line.size()) return false;
    long long mtime = 0, size = 0;
    if (!parseInt(line.substr(0, a), mtime) || !parseInt(line.substr(a + 1, b - a - 1), size))
        return false;
    if (mtime == 0 || (size < 0 && size != kSendingSize) || line[b + 1] != '/') return false;
    key.assign(line.substr(b + 1));
    state = {mtime, size};
    return true;
}

}  // namespace

std::string sentRecordFileName(const std::string& localDir, const std::string& siteId) {
    const bool separator = !localDir.empty() && localDir.back() != '/';
    return localDir + (separator ? "/" : "") + siteId + ".sent.kdx";
}

std::string sentRecordKey(const TDetail& detail) {
    return lowerCase(detail.relativePath());
}

bool SentRecord::select() {
    const std::string file = locate ? locate() : std::string();
    if (selected_ && file == file_) return !file_.empty();
    file_ = file;
    selected_ = true;
    entries_.clear();
    lines_ = 0;
    ours_ = false;
    reported_ = false;
    if (file_.empty()) return false;
    load();
    return true;
}

void SentRecord::load() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return;  // not a record of ours
    std::string key;
    SentState state;
    bool whole = true;
    while (std::getline(in, line)) {
        // A line cut short by a crash has no line end: the key it holds may be cut too, and
        // a line appended to it would be glued on.
        if (in.eof()) {
            whole = false;
            break;
        }
        if (!parseLine(line, key, state)) continue;
        entries_[key] = state;
        ++lines_;
    }
    ours_ = whole;
    // Appends repeat the files sent again; keep the file near the size of what it records.
    if (lines_ > 2 * entries_.size() + 64) rewrite();
}

void SentRecord::failed(const char* what) {
    // Once per site file: a read-only directory would otherwise add a line per transfer.
    if (reported_) return;
    reported_ = true;
    if (writeLog) writeLog(kLogError, std::string("KESTREL: could not ") + what + ": " + file_);
}

void SentRecord::append(const std::string& key, SentState state) {
    if (!ours_) return rewrite();  // no file yet, or one that is not a record of ours
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool ok = fd >= 0 && writeAll(fd, lineFor(key, state));
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) return rewrite();
    ++lines_;
}

void SentRecord::rewrite() {
    lines_ = 0;
    ours_ = false;
    if (entries_.empty()) {
        if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
            failed("drop the record of files sent");
        return;
    }
    std::string text = std::string(kHeader) + '\n';
    for (const auto& [key, state] : entries_) text += lineFor(key, state);
    // Written beside the old file and renamed over it: a failed write never leaves half a
    // record behind.
    const std::string temp = file_ + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && writeAll(fd, text);
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), file_.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        // The old file may hold records dropped since: without it the date rules decide.
        ::unlink(file_.c_str());
        return failed("write the record of files sent");
    }
    lines_ = entries_.size();
    ours_ = true;
}

void SentRecord::remember(const std::string& key, SentState state) {
    if (state.mtimeNs == 0 || state.size < 0 || key.empty() || key[0] != '/' || hasLineBreak(key)) {
        forget(key);
        return;
    }
    if (!select()) return;
    entries_[key] = state;
    append(key, state);
}

void SentRecord::markSending(const std::string& key, std::int64_t localMtimeNs) {
    if (key.empty() || key[0] != '/' || hasLineBreak(key) || !select()) return;
    const SentState state{localMtimeNs != 0 ? localMtimeNs : 1, kSendingSize};
    entries_[key] = state;
    append(key, state);
}

void SentRecord::forget(const std::string& key) {
    if (!select()) return;
    if (entries_.erase(key) != 0) rewrite();
}

void SentRecord::forgetAll() {
    if (!select()) return;
    entries_.clear();
    rewrite();
}

const SentState* SentRecord::find(const std::string& key) {
    if (!select()) return nullptr;
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::size_t SentRecord::count() {
    return select() ? entries_.size() : 0;
}

bool SentRecord::changedSinceSent(const std::string& key, const TDetail& local,
                                  const TDetail& remote) {
    if (local.isDirectory() || remote.kind != kindFile) return false;
    const SentState* sent = find(key);
    // An upload that was started and never confirmed may have left part of the file on the
    // server, under a time newer than the local file's: only sending it again is safe.
    if (sent && sent->sending()) return true;
    if (local.mtimeNs == 0 || !sent || remote.size != sent->size) return false;
    return local.mtimeNs != sent->mtimeNs || local.size != sent->size;
}

void SentRecord::pruneAfterListing(const FileTree& remoteTree, bool complete) {
    if (!select() || entries_.empty()) return;
    std::unordered_set<std::string> listed;
    bool dropped = false;
    for (const TreeNode* n = remoteTree.first(); n; n = remoteTree.next(n)) {
        if (n->detail.kind != kindFile) continue;
        const std::string key = sentRecordKey(n->detail);
        const auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        if (!it->second.sending() && it->second.size != n->detail.size) {
            entries_.erase(it);
            dropped = true;
        } else {
            listed.insert(key);
        }
    }
    if (complete) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (listed.count(it->first)) {
                ++it;
            } else {
                it = entries_.erase(it);
                dropped = true;
            }
        }
    }
    if (dropped) rewrite();
}

}  // namespace kestrel
