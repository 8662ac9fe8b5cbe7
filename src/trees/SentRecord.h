// The record of what was sent: for every file the server confirmed as uploaded (or that was
// downloaded), the local file's exact modification time and size at that moment, per site.
//
// Servers list times to the minute, so an edit made within a minute or two of a publish looks
// "current" to the date rules for ever. The record closes that gap on upload sites: a local
// file whose time or size differs from its record has changed since it was sent, whatever the
// listing's rounding says. A file without a record follows the date rules alone, and a record
// never makes a file count as current: it only adds changes.
//
// The record is trusted only while the server still shows the file with the size that was
// sent; a different size means someone else replaced it, and the date rules decide. After a
// listing, records of files the server shows with another size are dropped, and after a
// complete listing also those of files it no longer shows.
//
// On a download site the record describes the local copy as it was downloaded; an edit of that
// copy is the user's work and is never a reason to fetch the server's copy again, so the
// compare does not consult it there.
//
// Side file: local directory + "/" + siteId + ".sent.kdx" (beside the listing cache, whose
// ".kdx" keeps it out of the local scan). Lines end in LF: a header line, then one line per
// file, "<mtime in ns since the epoch> <size> <key>"; the key (lower-cased relative path)
// runs to the line end; a size of -1 marks an upload that was started and not confirmed.
// Later lines replace earlier ones for the same key; a confirmed
// transfer appends one line, and the file is rewritten whole only when records are dropped.
// Lines that do not parse are skipped. Failing to write the file costs only the record's extra
// detection: the date rules still apply.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "trees/FileTree.h"

namespace kestrel {

// The size of a record whose upload was started but not (yet) confirmed by the server.
constexpr std::int64_t kSendingSize = -1;

// A local file as it was when it was sent.
struct SentState {
    std::int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
    std::int64_t size = 0;     // kSendingSize while the upload is unconfirmed
    bool sending() const { return size == kSendingSize; }
    bool operator==(const SentState&) const = default;
};

// A stat result's modification time in nanoseconds since the epoch.
inline std::int64_t modificationTimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string sentRecordFileName(const std::string& localDir, const std::string& siteId);

// The key of a node: its relative path with ASCII letters lowered, the pairing key of the
// compare, so "Index.HTM" on the PC and "index.htm" on the server share one record.
std::string sentRecordKey(const TDetail& detail);

class SentRecord {
  public:
    // The side file of the current site ("" when there is none, e.g. no local directory). It
    // is asked before every operation; when the answer changes, that site's file is read.
    std::function<std::string()> locate;
    // Reports a side file that could not be written (kind, text), as the FTP log takes it.
    std::function<void(int kind, const std::string& text)> writeLog;

    // A confirmed transfer of a local file. A state without a time (0) forgets the file: what
    // was sent is not known.
    void remember(const std::string& key, SentState state);
    // An upload of `key` starts. Until remember() confirms it, the server's copy is suspect:
    // a run cut short (a dropped connection, a kill) leaves the mark, and the next compare
    // sends the file again whatever the listed times say.
    void markSending(const std::string& key, std::int64_t localMtimeNs);
    void forget(const std::string& key);
    // Drops every record of the current site (Time Adjust declares the server current).
    void forgetAll();
    // nullptr when there is no record of the key.
    const SentState* find(const std::string& key);
    std::size_t count();

    // Upload sites: true when `local` (a scanned local file) differs in time or size from what
    // was sent under `key`, and `remote`, its counterpart, is a file of the size that was sent;
    // also true while an upload of `key` is unconfirmed. False without a record, without a
    // known local time, or when the record is not trusted.
    bool changedSinceSent(const std::string& key, const TDetail& local, const TDetail& remote);

    // After a listing of the remote tree: drops the records of files listed with a size other
    // than the one sent; with `complete` also those of files the tree no longer holds.
    void pruneAfterListing(const FileTree& remoteTree, bool complete);

  private:
    bool select();  // loads the current site's file when needed; false when there is none
    void load();
    void rewrite();
    void append(const std::string& key, SentState state);
    void failed(const char* what);

    std::string file_;  // the file whose records are in memory
    bool selected_ = false;
    std::size_t lines_ = 0;  // record lines in the file, to compact one that grew by appends
    bool ours_ = false;      // the file exists and starts with our header: lines may be added
    bool reported_ = false;  // a write failure of this file was logged
    std::unordered_map<std::string, SentState> entries_;
};

}  // namespace kestrel
