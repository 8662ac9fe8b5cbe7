/*
 * Drives a refresh as a chain of FTP completion events, each handler starting the next step:
 * refreshRemoteBtnClick → startRemoteRefresh → (optional probe → FTPmarlin1CheckFileSent) →
 * startRemoteWalk → changeDir → FTPmarlin1DirectoryChanged → list → FTPmarlin1ListingDone →
 * changeDir of the next unlisted directory, until refreshFinished. The walk's progress lives in
 * the shared RunState: walkNode (nullptr while the root is being listed), walkRemoteDir,
 * currentPath, changeDirFailed and the incomplete count. The probe's measurement waits in
 * probePending_, probePCTime_ and probeServerTime_; the parser fills the server time through the
 * pointers listingOptions hands it, and settleProbe judges it once the root listing is parsed.
 */
#include "trees/RemoteRefresh.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "base/Text.h"

namespace kestrel {
namespace {

// Matched against lower-cased listing lines, so the server may list it in any case.
constexpr std::string_view kProbeName = "kestrel.chk";
// settleProbe compares the listed size with this; any other size means the listed file is not the
// one this refresh stored.
constexpr std::int64_t kProbeSize = 30;  // the probe's text, stored in binary mode

// Plain substring search, so "fail" also matches "failed"; an empty word list gives false.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// Size of the probe file in a parsed root listing, or -1 when it is not there.
std::int64_t listedProbeSize(const std::vector<std::string>& lines, const ListingOptions& options) {
    // The substring test is only a cheap filter before the full parse; the first line the record
    // builder classes as the probe gives the size.
    for (const std::string& line : lines) {
        if (lowerCase(line).find(kProbeName) == std::string::npos) continue;
        const ListingItem item = readListingLine(line, options.startYear);
        if (item.outcome != ListingLine::entry) continue;
        const ListingRecord r = buildListingRecord(item.columns, options, 2000, 1);
        if (r.outcome == ListingLine::probe) return r.detail.size;
    }
    return -1;
}

// FTP log kinds (colours) used here.
constexpr int logCancel = 1, logError = 2, logComplete = 3, logHint = 5;

// Shown by refreshFinished when the parser set run_.decodeError.
constexpr const char* kDialectWarning =
    "Errors decoding the date and time were encountered. Kestrel expects UNIX style file "
    "listings which your server is not outputing. Please contact Corvida so we can tailor "
    "Kestrel for your system.";

}  // namespace

RemoteRefresh::RemoteRefresh(TFTPmarlin& ftp, FileTree& remoteTree, form::RunState& run,
                             const Settings& settings, SiteList& sites,
                             const IgnoreLists& ignoreLists, form::Edit& remoteDirEdit,
                             form::Button& stopBtn, const form::WorkContext& work)
    : ftp_(ftp),
      remoteTree_(remoteTree),
      run_(run),
      settings_(settings),
      sites_(sites),
      ignoreLists_(ignoreLists),
      remoteDirEdit_(remoteDirEdit),
      stopBtn_(stopBtn),
      work_(work) {
    // The site identity names the listing cache: it must come from the directory as the
    // refresh formats it, or a site stored as "www/" saves a cache it never finds again.
    sites_.remoteDirFormat = [this](const std::string& dir) { return formatRemoteDir(dir); };
}

// The hook captures this; clearing it keeps SiteList from calling into a destroyed refresh.
RemoteRefresh::~RemoteRefresh() {
    sites_.remoteDirFormat = nullptr;
}

// Refused when not connected or while either side is loading; buttons go off before the walk
// starts, and come back on in refreshFinished.
void RemoteRefresh::refreshRemoteBtnClick() {
    if (!run_.connected) {
        work_.status("Not Connected to Remote Site");
        return;
    }
    if (run_.localLoading || run_.remoteLoading) return;
    if (host.allButtonsOff) host.allButtonsOff();
    if (host.resetSessionState) host.resetSessionState();
    run_.oldestRemoteDate = form::kNoRemoteDate;
    startRemoteRefresh();
}

void RemoteRefresh::startRemoteRefresh() {
    const OptionsSettings& o = settings_.options;
    const TFTPprofile& site = sites_.currentProfile();
    // The clock is measured only without a fixed offset, and then only when the site has no
    // measurement (checkServerTime 0) or a recalculation is asked for. The early return leaves the
    // walk to FTPmarlin1CheckFileSent.
    if (!o.timeOffset && (site.checkServerTime == 0 || o.offsetRecalc)) {
        work_.status("Obtaining remote server date and time...");
        if (site.passive)
            ftp_.SendCheckFilePasv(remoteDirEdit_.text());
        else
            ftp_.SendCheckFile(remoteDirEdit_.text());
        return;
    }
    work_.status("Loading Remote Directory");
    run_.operation = form::opRefresh;
    startRemoteWalk();
}

// The previous measurement is cleared first, so no earlier value survives a failed probe. Every
// branch ends by starting the walk, with or without a pending probe.
void RemoteRefresh::FTPmarlin1CheckFileSent(TDateTime time, bool error) {
    probePending_ = false;
    probePCTime_ = probeServerTime_ = 0;
    // A refused STOR (a 4xx as well) stored nothing: an old probe file in the listing would
    // give the time of an earlier session.
    if (!error && ftp_.Success()) {
        work_.status("Remote date and time obtained...Loading remote directory");
        // The PC time of the probe, to the minute: server listings give no seconds.
        const DateParts p = decodeDateTime(time);
        TDateTime minutes = 0;
        // Seconds are dropped: a send at 14:37:52 is kept as 14:37:00, the precision a listing
        // shows.
        if (time > 0 && tryEncodeTime(p.hour, p.minute, 0, 0, minutes)) {
            probePCTime_ = encodeDate(p.year, p.month, p.day) + minutes;
            probePending_ = true;
        } else {
            dropProbe("the PC clock could not be read");
            if (work_.dialogs)
                work_.dialogs->messageBox("Error with time/date on retrieving check file");
        }
    } else {
        work_.status("Could not obtain date and time from FTP server.");
        dropProbe("the probe file could not be stored" +
                  (ftp_.LastReply.empty() ? std::string() : " (" + ftp_.LastReply + ")"));
    }
    run_.operation = form::opRefresh;
    startRemoteWalk();
}

// Clearing checkServerTime makes the next refresh probe again, since startRemoteRefresh measures
// when it is 0.
void RemoteRefresh::dropProbe(const std::string& why) {
    TFTPprofile& site = sites_.currentProfile();
    site.checkPCTime = 0;
    site.checkServerTime = 0;
    work_.log(logHint,
              "Server clock not measured, files are compared without a time offset: " + why);
}

// Called from FTPmarlin1ListingDone right after the root listing, the only one that can show the
// probe. It checks in order: listed at all, 30 bytes, offset plausible. Example: PC 15:00, server
// 10:00 gives 5/24 ≈ 0.21 days and is kept; a 30-hour gap gives 1.25 days, over 26/24 ≈ 1.08, and
// is dropped with "30.0 hours" in the log.
void RemoteRefresh::settleProbe() {
    if (!probePending_) return;
    probePending_ = false;
    const std::int64_t size = listedProbeSize(run_.listingCopy, listingOptions());
    if (probeServerTime_ == 0 || size < 0) {
        dropProbe("the probe file is not in the listing");
        return;
    }
    if (size != kProbeSize) {
        dropProbe("the listed probe file holds " + std::to_string(size) +
                  " bytes, not the one just stored");
        return;
    }
    // Positive when the PC clock is ahead of the server.
    const double offset = probePCTime_ - probeServerTime_;
    if (std::fabs(offset) > kMaxClockOffsetDays) {
        char hours[32];
        std::snprintf(hours, sizeof hours, "%.1f", offset * 24.0);
        dropProbe(std::string("an offset of ") + hours +
                  " hours is more than any time zone explains");
        return;
    }
    TFTPprofile& site = sites_.currentProfile();
    site.checkPCTime = probePCTime_;
    site.checkServerTime = probeServerTime_;
}

// Resets every per-walk field before the first CWD. applyRemoteDirEdit runs before walkRemoteDir
// is read, so the walk uses the formatted directory, and the tree and listing copy are emptied
// before new nodes arrive.
void RemoteRefresh::startRemoteWalk() {
    run_.stopPressed = false;
    run_.stopRequested = false;
    run_.errorSeen = false;
    run_.currentPath.clear();
    applyRemoteDirEdit();
    run_.walkNode = nullptr;
    run_.walkRemoteDir = remoteDirEdit_.text();
    run_.changeDirFailed = false;
    run_.refreshCanceled = false;
    run_.incompleteDirectories = 0;
    run_.remoteLoading = true;
    run_.listing = true;
    stopBtn_.setEnabled(true);
    run_.decodeError = false;
    clearTree(remoteTree_, work_);
    run_.listingCopy.clear();
    changeDir(run_.walkRemoteDir);
}

void RemoteRefresh::changeDir(const std::string& dir) {
    ftp_.ChangeDir(dir);
}

// Other operations also change directory; only a refresh or the walk after login is handled here.
void RemoteRefresh::FTPmarlin1DirectoryChanged() {
    if (run_.operation != form::opRefresh && run_.operation != form::opAfterLogin) return;
    TreeNode* node = run_.walkNode;
    // The listing's completion comes back to FTPmarlin1ListingDone, which puts the operation back
    // to opRefresh.
    if (ftp_.Success()) {
        if (node) node->detail.listed = 1;
        run_.changeDirFailed = false;
        run_.operation = form::opChangeDir;
        if (sites_.currentProfile().passive)
            ftp_.ListDirPasv();
        else
            ftp_.ListDir();
        return;
    }
    work_.status(node ? "Could not change directory: " + node->detail.name
                      : std::string("Could not change directory"));
    // Marked listed so the walk never picks it again. A failed root ends the walk, since the tree
    // is empty, and is reported as a cancel; after a failed subdirectory, the next successful CWD
    // clears changeDirFailed.
    if (node) node->detail.listed = 1;
    run_.changeDirFailed = true;
    markIncomplete(node, "could not be entered");
    FTPmarlin1ListingDone();
}

// Either parses the listing under walkNode, treats a refusal as empty, or marks the directory
// incomplete; then it picks the next directory.
void RemoteRefresh::FTPmarlin1ListingDone() {
    run_.operation = form::opRefresh;
    const bool emptyRefusal =
        !ftp_.Success() && !run_.changeDirFailed && listingRefusalMeansEmpty(ftp_.LastReply);
    if (emptyRefusal) {
        const std::string dir = run_.currentPath.empty() ? run_.walkRemoteDir : run_.currentPath;
        work_.log(logHint, "Remote directory " + dir + " is empty: " + ftp_.LastReply);
        // An empty directory parses nothing; cleared so the probe check after a root listing finds
        // no stale lines.
        run_.listingCopy.clear();
    } else if (ftp_.Success() && !run_.changeDirFailed) {
        run_.listingCopy.assign(ftp_.ListingLines.begin(), ftp_.ListingLines.end());
        const ListingReport report = parseListing(remoteTree_, run_.walkNode, run_.listingCopy,
                                                  listingOptions(), run_, work_);
        if (report.incomplete()) {
            ++run_.incompleteDirectories;
            work_.log(logHint,
                      "Listing of " +
                          (run_.currentPath.empty() ? run_.walkRemoteDir : run_.currentPath) +
                          " is incomplete: " + std::to_string(report.notUnderstood.size()) +
                          " line(s) not understood");
        }
    } else if (!run_.changeDirFailed) {
        markIncomplete(run_.walkNode, "could not be listed");
    }

    // walkNode is null only after the root listing: the probe is settled once and the scan starts
    // at the tree's first node.
    if (!run_.walkNode) {
        settleProbe();  // the root listing is the one that shows the probe
        run_.walkNode = remoteTree_.first();
    }
    TreeNode* next = run_.walkNode;
    // Linear scan in tree order for the first directory with listed 0; each is set to 1 when
    // picked, so every directory is entered once.
    while (next && !(next->detail.isDirectory() && next->detail.listed == 0))
        next = remoteTree_.next(next);
    // With nothing left, the last node stays as walkNode.
    run_.walkNode = next ? next : run_.walkNode;
    // The cancel flag is checked only here, so Stop takes effect between directories.
    if (!next || run_.refreshCanceled) {
        refreshFinished();
        return;
    }
    next->detail.listed = 1;
    run_.currentPath = next->detail.relativePath();
    // The path is joined by plain concatenation; a root of "/" is emptied once so it is not
    // written before the relative path.
    if (run_.walkRemoteDir == "/") run_.walkRemoteDir.clear();
    changeDir(run_.walkRemoteDir + run_.currentPath);
}

// A null node stands for the root, which has its own flag on the tree.
void RemoteRefresh::markIncomplete(TreeNode* node, const std::string& why) {
    if (node)
        node->setListingIncomplete(true);
    else
        remoteTree_.setRootListingIncomplete(true);
    ++run_.incompleteDirectories;
    const std::string dir =
        node ? (run_.walkRemoteDir == "/" ? "" : run_.walkRemoteDir) + node->detail.relativePath()
             : run_.walkRemoteDir;
    work_.log(logHint, "Remote directory " + dir + " " + why + "; its contents are unknown");
}

void RemoteRefresh::refreshFinished() {
    // The probe is normally settled after the root listing; one still pending here never met a
    // root listing.
    if (probePending_) {
        probePending_ = false;
        dropProbe("the remote directory was not listed");
    }
    run_.remoteLoading = false;
    run_.listing = false;
    // Only the last case sets remoteListComplete. Example: 1 gives "1 directory not fully listed",
    // 3 gives "3 directories".
    if (run_.changeDirFailed) {
        run_.remoteListComplete = false;
        const std::string text = "Refresh Canceled - Could not change to remote directory";
        work_.status(text);
        work_.log(logCancel, text);
        if (host.playEventSound) host.playEventSound(8);
    } else if (run_.refreshCanceled) {
        run_.remoteListComplete = false;
        work_.status("Remote Refresh Canceled");
        work_.log(logCancel, "Remote Refresh Canceled");
    } else if (run_.incompleteDirectories > 0) {
        // Walked to the end, but some directory's contents are unknown: not a complete
        // listing, so it is neither cached nor trusted for deletions.
        run_.remoteListComplete = false;
        const std::string text =
            "Remote Refresh Done - " + std::to_string(run_.incompleteDirectories) + " director" +
            (run_.incompleteDirectories == 1 ? "y" : "ies") + " not fully listed";
        work_.status(text);
        work_.log(logHint, text);
        if (host.playEventSound) host.playEventSound(3);
    } else {
        run_.remoteListComplete = true;
        work_.status("Remote Refresh Done");
        work_.log(logComplete, "Remote Refresh Done");
        if (host.playEventSound) host.playEventSound(3);
    }

    // What the server now shows decides which records of files sent still hold.
    if (sentRecord) sentRecord->pruneAfterListing(remoteTree_, run_.remoteListComplete);

    // Clearing the operation and multi-site mode stops the compare and transfer below, unless
    // compareAndRefresh is set.
    if (run_.decodeError) {
        if (host.messageDialog) host.messageDialog(kDialectWarning);
        run_.operation = form::opNone;
        run_.multiSiteActive = false;
    }

    const OptionsSettings& o = settings_.options;
    // With a follow-up the operation is left as it is; otherwise it is reset to opNone.
    const bool followUp = run_.operation == form::opAfterLogin ||
                          run_.operation == form::opRefresh || run_.multiSiteActive ||
                          o.compareAndRefresh;
    if (followUp && (o.compare || run_.multiSiteActive || o.compareAndRefresh)) {
        if (host.runCompare) host.runCompare();
        if (run_.stopRequested) {
            if (host.hideTransferPanel) host.hideTransferPanel();
            return;
        }
        // A multi-site run always goes on to the transfer; otherwise only when update is on.
        if ((o.update && !run_.stopRequested) || run_.multiSiteActive) {
            work_.status("Updating site");
            if (host.startTransfer) host.startTransfer();
            return;
        }
        if (host.mainButtonsOn) host.mainButtonsOn();
        return;
    }
    run_.operation = form::opNone;
    if (host.mainButtonsOn) host.mainButtonsOn();
}

// The same formatting SiteList uses through remoteDirFormat, so the stored site and the walk
// agree.
std::string RemoteRefresh::formatRemoteDir(const std::string& text) const {
    return kestrel::formatRemoteDir(text, settings_.options.slash, settings_.options.tilde);
}

void RemoteRefresh::applyRemoteDirEdit() {
    // In a multi-site run the site being walked is selected first, so its profile is the one
    // compared and stored.
    if (run_.multiSiteActive && run_.multiSiteIndex >= 0) sites_.selectSite(run_.multiSiteIndex);
    const std::string formatted = formatRemoteDir(remoteDirEdit_.text());
    remoteDirEdit_.setText(formatted);
    sites_.entry.remoteDir = formatted;
    // Stored only on change; a failure is logged only when it carries a message.
    if (sites_.currentProfile().remoteDir == formatted) return;  // nothing to store
    const SiteResult stored = sites_.replaceClick();
    if (!stored && !stored.message.empty()) work_.log(logError, stored.message);
}

void RemoteRefresh::remoteDirEditExit() {
    applyRemoteDirEdit();
    work_.status("Local Directory Path Updated");
}

void RemoteRefresh::remoteDirEditKeyUp(int key) {
    // Only Enter (13) applies the box.
    if (key != 13) return;
    applyRemoteDirEdit();
    work_.status("Remote Directory Path Updated");
}

// Rebuilt on each call; the isIgnored lambda captures this for the ignore lists.
ListingOptions RemoteRefresh::listingOptions() {
    ListingOptions o = kestrel::listingOptions(settings_.options, startYear);
    o.isIgnored = [this](const TDetail& d) {
        return ignoreLists_.isIgnored(d.path, d.name, d.kind, false, nullptr);
    };
    // No name conversion: the tree holds the server's own names. Only a probe stored in this
    // refresh is measured, and settleProbe decides whether the site keeps it.
    o.checkPCTime = &probePCTime_;
    // settleProbe reads probeServerTime_ after the root parse; the parser fills it through this
    // pointer.
    o.checkServerTime = &probeServerTime_;
    return o;
}

// A reply needs at least four characters: the code, then text from the fourth on. Refusal words
// are checked first, so "550 No files: permission denied" is false while "550 No files found" is
// true.
bool listingRefusalMeansEmpty(std::string_view reply) {
    if (reply.size() < 4 || !(reply.substr(0, 3) == "450" || reply.substr(0, 3) == "550"))
        return false;
    const std::string text = lowerCase(reply.substr(4));
    if (containsAny(text, {"denied", "access", "permission", "not allowed", "forbidden", "refused",
                           "error", "fail", "timeout", "timed out", "try again", "unavailable",
                           "busy", "too many", "not a directory"}))
        return false;
    return containsAny(text, {"no files", "no file found", "no such file", "not found", "empty",
                              "no entries", "nothing"});
}

}  // namespace kestrel
