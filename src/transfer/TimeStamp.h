// File time stamping: a downloaded file gets the remote file's time in PC time, so the next
// compare sees it as current; "Time Adjust Local Files" sets every local file one day older
// than the oldest remote entry, so the compare stops asking to refresh files known to be
// current. Times are local TDateTime values; the file's modification time is set from them
// with the local time zone. Failures go to the FTP log; nothing here throws.
#pragma once

#include <functional>
#include <string>

#include "base/DateTime.h"
#include "form/Dialogs.h"
#include "trees/SentRecord.h"

namespace kestrel {

class FileTree;

using StampLog = std::function<void(int kind, const std::string& text)>;

enum class StampResult {
    stamped,
    openFailed,   // the file could not be opened for writing (missing, read-only, locked)
    stampFailed,  // opened, but the time could not be set
};

// Opens the file for writing, sets its modification time to `time` (local), closes it.
// Failures are logged with `failureKind`.
StampResult stampFileTime(const std::string& path, TDateTime time, const StampLog& writeLog,
                          int failureKind = 2);

// The site's clock offset (PC minus server) from its clock probe; 0 when either probe time is
// unknown or the "timeOffset" option switches the offset off.
TDateTime siteTimeOffset(TDateTime checkPCTime, TDateTime checkServerTime, bool timeOffsetOption);

// A file received from the server: its listed time (server time) plus the site offset. The
// download log is written only when this did not give openFailed.
StampResult stampDownloadedFile(const std::string& localPath, TDateTime remoteDateTime,
                                TDateTime offset, const StampLog& writeLog);

// One local file of Time Adjust: the oldest remote date minus one day.
StampResult stampLocalFile(const std::string& path, TDateTime oldestRemoteDate,
                           const StampLog& writeLog);

// "dddd, dd mmm yyyy - hh:nn:ss", as the dialog and the log show the oldest remote date.
std::string formatAdjustDate(TDateTime dt);

// The confirmation dialog of Time Adjust (OK / Cancel).
struct TimeAdjustDialog {
    static constexpr const char* caption = "Kestrel - Time Adjust Local Files";
    static const char* const explanation[3];
    static constexpr const char* warning =  // shown in bold red
        "Press OK to alter the date/time on ALL local files to the date displayed above.";
    std::string dateTimeLabel;

    void FormShow(TDateTime oldestRemoteDate) {
        dateTimeLabel = formatAdjustDate(oldestRemoteDate);
    }
    // The whole text in reading order, for front ends that show it as one message.
    std::string text() const;
};

struct TimeAdjustContext {
    const FileTree* localTree = nullptr;
    const FileTree* remoteTree = nullptr;
    std::string localDir;
    TDateTime oldestRemoteDate = 0;
    form::Dialogs* dialogs = nullptr;
    StampLog writeLog;
    // Shows the dialog modally; true for OK. When unset, the dialog's text goes through
    // dialogs->confirm with the dialog's caption.
    std::function<bool(TimeAdjustDialog&)> showDialog;
    // Rescans the local tree so it shows the new times.
    std::function<void()> refreshLocal;
    // The record of files sent: every file's time changes, so each record would call its file
    // changed, while the point is that the server's copies count as current. Forgotten.
    SentRecord* sentRecord = nullptr;
};

constexpr const char* kTimeAdjustNeedsConnection =
    "Before adjusting the local file date and time, connect to your FTP server.";
constexpr const char* kTimeAdjustNoRemoteDate =
    "The date of the oldest file on your FTP server is not known yet. Refresh the remote file "
    "list, then try again.";

// Menu "&Time Adjust Local Files...". True when the local files were stamped.
bool Special1Click(const TimeAdjustContext& context);

}  // namespace kestrel
