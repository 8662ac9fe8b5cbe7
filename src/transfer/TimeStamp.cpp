/*
 * Sets file modification times for downloads and for Time Adjust, and runs the Time Adjust menu
 * command. Every stamp goes through stampFileTime, which opens the file for writing, sets only the
 * modification time through the open descriptor and logs any failure through the optional log
 * callback. Special1Click works in a fixed order: it checks the remote tree and the oldest remote
 * date, asks for confirmation through a dialog, stamps every local file, forgets the sent record,
 * writes the log line and then asks for a local rescan.
 */
#include "transfer/TimeStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "form/RunState.h"
#include "trees/FileTree.h"

namespace kestrel {

namespace {

// writeLog may be an empty std::function, and calling one would throw std::bad_function_call, so
// every log call goes through this check.
void logIf(const StampLog& writeLog, int kind, const std::string& text) {
    if (writeLog) writeLog(kind, text);
}

// Closes the descriptor on every path out.
class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted so that one object owns the descriptor and it is closed exactly once.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Trailing slashes of dir are dropped and relative is appended unchanged, so relative carries its
// own leading slash: "/home/u/site/" and "/docs/a.html" give "/home/u/site/docs/a.html".
std::string joinLocal(std::string dir, const std::string& relative) {
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir + relative;
}

// The placeholder the remote listings start from, before any entry has lowered it.
bool remoteDateKnown(TDateTime oldest) {
    // A NaN or infinite date counts as unknown, and so does any date at or above
    // form::kNoRemoteDate.
    return std::isfinite(oldest) && oldest < form::kNoRemoteDate;
}

}  // namespace

StampResult stampFileTime(const std::string& path, TDateTime time, const StampLog& writeLog,
                          int failureKind) {
    // Opening for writing is the check that the file may be changed at all; O_NONBLOCK keeps
    // a FIFO from hanging us.
    FileHandle file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        logIf(writeLog, failureKind, "KESTREL: could not open local file for date stamp");
        return StampResult::openFailed;
    }
    const std::time_t seconds = toUnixTime(time);
    // Because the first entry's tv_nsec is UTIME_OMIT, futimens ignores that entry's tv_sec, so
    // only the modification time changes.
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    // A conversion result of -1 counts as a failed stamp, the same as a futimens error. FileHandle
    // closes the descriptor on either path.
    if (seconds == static_cast<std::time_t>(-1) || ::futimens(file.get(), times) != 0) {
        logIf(writeLog, failureKind, "KESTREL: local file opened, could not stamp date");
        return StampResult::stampFailed;
    }
    return StampResult::stamped;
}

TDateTime siteTimeOffset(TDateTime checkPCTime, TDateTime checkServerTime, bool timeOffsetOption) {
    // TDateTime counts in days, so a PC probe at 10:00 and a server probe at 09:00 give 1/24. That
    // value is added to each downloaded file's listed time.
    if (checkPCTime == 0 || checkServerTime == 0 || timeOffsetOption) return 0;
    return checkPCTime - checkServerTime;
}

StampResult stampDownloadedFile(const std::string& localPath, TDateTime remoteDateTime,
                                TDateTime offset, const StampLog& writeLog) {
    return stampFileTime(localPath, remoteDateTime + offset, writeLog);
}

StampResult stampLocalFile(const std::string& path, TDateTime oldestRemoteDate,
                           const StampLog& writeLog) {
    // Subtracting 1.0 moves the time back by one whole day.
    return stampFileTime(path, oldestRemoteDate - 1.0, writeLog);
}

std::string formatAdjustDate(TDateTime dt) {
    return formatDateTime("dddd, dd mmm yyyy - hh:nn:ss", dt);
}

const char* const TimeAdjustDialog::explanation[3] = {
    "Sometimes manual updates and alterations to files on the FTP server may affect the "
    "'compare' process in Kestrel. Kestrel may tell you that it needs to 'refresh' files, when "
    "you know for a fact that the files on the FTP server are up to date.",
    "Kestrel can alter the date/time for ALL files on your PC so that the 'compare' process "
    "stops reporting it has files to refresh. Kestrel will find the file on the FTP server with "
    "the oldest date, and assign that date to ALL files in your local directory.",
    "Kestrel has determined that the date/time of the oldest file on your FTP server is:",
};

std::string TimeAdjustDialog::text() const {
    // Paragraphs are separated by blank lines, and the date label goes on the line directly after
    // the third paragraph.
    return std::string(explanation[0]) + "\n\n" + explanation[1] + "\n\n" + explanation[2] + "\n" +
           dateTimeLabel + "\n\n" + warning;
}

bool Special1Click(const TimeAdjustContext& c) {
    if (!c.remoteTree || c.remoteTree->empty()) {
        if (c.dialogs) c.dialogs->messageBox(kTimeAdjustNeedsConnection);
        return false;
    }
    // Without a listed remote entry the oldest date is only the placeholder; stamping every
    // local file with it would put their times thousands of years ahead.
    if (!remoteDateKnown(c.oldestRemoteDate)) {
        if (c.dialogs) c.dialogs->messageBox(kTimeAdjustNoRemoteDate);
        return false;
    }
    TimeAdjustDialog dialog;
    dialog.FormShow(c.oldestRemoteDate);
    // showDialog takes precedence. When neither showDialog nor dialogs is set, ok is false and
    // nothing is stamped.
    const bool ok = c.showDialog ? c.showDialog(dialog)
                                 : (c.dialogs && c.dialogs->confirm(dialog.text(), dialog.caption));
    if (!ok) return false;

    // Without a local directory the tree's paths would resolve from the file-system root.
    if (c.localTree && !c.localDir.empty()) {
        // Only file nodes are stamped. stampFileTime logs each failure itself, and a failure
        // neither stops the loop nor changes the return value.
        for (const TreeNode* n = c.localTree->first(); n; n = c.localTree->next(n))
            if (n->detail.kind == kindFile)
                stampLocalFile(joinLocal(c.localDir, n->detail.relativePath()), c.oldestRemoteDate,
                               c.writeLog);
    }
    // This point is reached whenever the dialog was accepted, whether or not each stamp succeeded.
    if (c.sentRecord) c.sentRecord->forgetAll();
    logIf(c.writeLog, 3, "Local file dates changed to: " + formatAdjustDate(c.oldestRemoteDate));
    if (c.refreshLocal) c.refreshLocal();
    return true;
}

}  // namespace kestrel
