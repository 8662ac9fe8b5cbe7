/*
 * Turns a sync run into console output: one line per plan item on stdout or stderr, or one JSON
 * record per line, plus a live progress snapshot and final totals. attach() wraps the form's FTP
 * completion events and its info callback, so each finished plan step flows through completion()
 * into item(), while the command and reply texts name the remote target and explain any refusal.
 * plan() is called for each site once its comparison is done; it resets the per-site counts, while
 * the run totals keep growing until finish(). When beforePrint is set, it runs before every write.
 */
#include "cli/SyncOutput.h"

#include "cli/ConsoleText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/MainForm.h"
#include "base/Text.h"
#include "transfer/Progress.h"

namespace kestrel::cli {

namespace {

// ANSI SGR escape sequences, emitted only when colored() is told that color is on.
constexpr const char* kReset = "\033[0m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kYellow = "\033[33m";
constexpr const char* kCyan = "\033[36m";

// Names come from the file system and the server: none may move the cursor or end a line.
std::string printableName(const std::string& text) {
    return printable(text);
}

// Columns of UTF-8 text, one per character.
std::size_t columns(const std::string& text) {
    std::size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes)
    // counts as one column; a wide character also counts as one.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Keeps the first `width` characters by cutting just before the lead byte of the next one, so no
// multi-byte character is split; for "abcd" with width 2, n reaches 2 at i=2 and "ab" is returned.
std::string cutToColumns(const std::string& text, std::size_t width) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80 && n++ == width) return text.substr(0, i);
    }
    return text;
}

std::string colored(const std::string& text, const char* color, bool on) {
    return on ? std::string(color) + text + kReset : text;
}

// The last non-empty line of a reply chunk.
std::string lastLine(const std::string& chunk) {
    std::string last;
    std::size_t start = 0;
    while (start < chunk.size()) {
        std::size_t end = chunk.find('\n', start);
        if (end == std::string::npos) end = chunk.size();
        const std::string line = trim(std::string_view(chunk).substr(start, end - start));
        if (!line.empty()) last = line;
        start = end + 1;
    }
    return last;
}

// The deletions fall through to the "-" after the switch, which an enum value outside the listed
// cases also gets.
const char* symbol(ItemAction action) {
    switch (action) {
        case ItemAction::makeDir:
            return "+";
        case ItemAction::upload:
            return "↑";
        case ItemAction::download:
            return "↓";
        case ItemAction::deleteFile:
        case ItemAction::removeDir:
            break;
    }
    return "-";
}

const char* symbolColor(ItemAction action) {
    switch (action) {
        case ItemAction::makeDir:
            return kGreen;
        case ItemAction::upload:
        case ItemAction::download:
            return kCyan;
        case ItemAction::deleteFile:
        case ItemAction::removeDir:
            break;
    }
    return kYellow;
}

}  // namespace

// Returns false when the argument is not an output option, so the caller can try other parsers; an
// unknown --color value still returns true, with `problem` set and the choices unchanged.
bool parseOutputOption(const std::string& arg, OutputChoices& choices, std::string& problem) {
    if (arg == "-q" || arg == "--quiet") {
        choices.quiet = true;
    } else if (arg == "--json") {
        choices.json = true;
    } else if (arg.rfind("--color=", 0) == 0) {
        // 8 is the length of "--color=".
        const std::string when = arg.substr(8);
        if (when == "always")
            choices.color = ColorChoice::always;
        else if (when == "never")
            choices.color = ColorChoice::never;
        else if (when == "auto")
            choices.color = ColorChoice::automatic;
        else
            problem = "--color takes always, never or auto, not \"" + when + "\"";
    } else {
        return false;
    }
    return true;
}

// always and never win outright; auto colors only a terminal, and only when NO_COLOR is unset or
// empty.
bool useColor(ColorChoice choice, bool terminal, const char* noColor) {
    if (choice != ColorChoice::automatic) return choice == ColorChoice::always;
    return terminal && !(noColor && *noColor);
}

// Values are divided by 1024 until they are below 1023.95, so rounding to one decimal never shows
// "1024.0": 1,048,575 bytes is 1023.999 KiB, so it is divided again and shown as "1.0 MiB", while
// 1,048,500 stays "1023.9 KiB".
std::string formatBytes(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    do {
        value /= 1024;
    } while (value >= 1023.95 && ++unit < std::size(units) - 1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
    return buf;
}

// These names are the "action" values in the JSON records.
const char* itemActionName(ItemAction action) {
    switch (action) {
        case ItemAction::deleteFile:
            return "delete";
        case ItemAction::removeDir:
            return "remove_dir";
        case ItemAction::makeDir:
            return "mkdir";
        case ItemAction::upload:
            return "upload";
        case ItemAction::download:
            return "download";
    }
    return "";
}

// A failure is the whole line in red as "! path: reply"; a success is the colored symbol and the
// path, plus the size for transfers, for example "↑ index.html 2.0 KiB".
std::string itemLine(const ItemEvent& item, bool color) {
    const std::string path = printableName(item.path);
    if (!item.ok) return colored("! " + path + ": " + printableName(item.reply), kRed, color);
    std::string line = colored(symbol(item.action), symbolColor(item.action), color) + " " + path;
    if (item.action == ItemAction::upload || item.action == ItemAction::download)
        line += " " + formatBytes(item.bytes);
    return line;
}

// The rate arrives in KiB per second, and the time left is the remaining bytes over bytes per
// second, rounded up: 10 MiB left at 1024 KiB/s gives 10 s. The 9.0e15 bound keeps the double
// inside int64 range before the cast. A width of 0 means no cut.
std::string progressLine(const ProgressSnapshot& s, std::size_t width) {
    std::string line = s.phase + "  " + std::to_string(s.itemsDone) + "/" +
                       std::to_string(s.itemsTotal) + " items  " + formatBytes(s.bytesDone) + "/" +
                       formatBytes(s.bytesTotal);
    if (s.rateKiB > 0) {
        const double bytesPerSecond = s.rateKiB * 1024;
        line += "  " + formatBytes(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
        const std::int64_t left = std::max<std::int64_t>(0, s.bytesTotal - s.bytesDone);
        const double seconds = std::ceil(static_cast<double>(left) / bytesPerSecond);
        if (seconds < 9.0e15)
            line += "  " + trim(formatTimeRemaining(static_cast<std::int64_t>(seconds))) + " left";
    }
    if (!s.currentFile.empty()) line += "  " + printableName(s.currentFile);
    return width > 0 && columns(line) > width ? cutToColumns(line, width) : line;
}

// Reads the size of the terminal on stderr and leaves its last column free; it returns 0, meaning
// no limit, when stderr is not a terminal or is narrower than 2 columns.
std::size_t terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return 0;
    return size.ws_col - 1u;
}

// Stdout is never colored in JSON mode, since it then carries the records; stderr's color is
// decided separately. started_ gives finish() its elapsed time.
SyncOutput::SyncOutput(std::ostream& out, std::ostream& err, OutputChoices choices, bool dryRun)
    : out_(out),
      err_(err),
      choices_(choices),
      dryRun_(dryRun),
      outColor_(!choices.json &&
                useColor(choices.color, ::isatty(STDOUT_FILENO) != 0, std::getenv("NO_COLOR"))),
      errColor_(useColor(choices.color, ::isatty(STDERR_FILENO) != 0, std::getenv("NO_COLOR"))),
      started_(std::chrono::steady_clock::now()) {}

// Compact dump (indent -1), one object per line, flushed so a reader of the stream gets each
// record as it happens.
void SyncOutput::writeRecord(const nlohmann::json& record) {
    if (beforePrint) beforePrint();
    // Names that are not UTF-8 are written with replacement characters instead of failing.
    out_ << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    out_.flush();
}

std::string SyncOutput::errorText(const std::string& line) const {
    return colored(line, kRed, errColor_);
}

void SyncOutput::humanLine(std::ostream& stream, const std::string& line) {
    if (beforePrint) beforePrint();
    stream << line << "\n";
    stream.flush();
}

// Each wrapper reports first and then calls the handler it replaced, which it captured by value,
// so a second attach on the same form would report every item twice. On a sent command, the info
// hook clears the last reply, notes whether a file body is moving (STOR or RETR, in any case), and
// keeps the argument of file and directory commands: "STOR dir/a.txt" sets inFile_ and lastTarget_
// to "dir/a.txt". Without a space, the verb is the whole text and no target is kept.
void SyncOutput::attach(TForm1& form) {
    form_ = &form;
    TFTPmarlin& ftp = form.FTPmarlin1;
    const auto watch = [this](TFTPmarlin::NotifyEvent& event, ItemAction action) {
        event = [this, action, original = event] {
            completion(action);
            if (original) original();
        };
    };
    watch(ftp.OnFileDeleted, ItemAction::deleteFile);
    watch(ftp.OnDirectoryDeleted, ItemAction::removeDir);
    watch(ftp.OnDirectoryCreated, ItemAction::makeDir);
    watch(ftp.OnFileStored, ItemAction::upload);
    watch(ftp.OnFileReceived, ItemAction::download);
    form.hooks.uploadFileOpenFailed = [this, original = form.hooks.uploadFileOpenFailed] {
        openFailed_ = true;
        if (original) original();
    };
    ftp.OnFtpInfo = [this, original = ftp.OnFtpInfo](FtpInfo info, const std::string& text) {
        if (info == fiCommandSent) {
            lastReply_.clear();
            const std::size_t space = text.find(' ');
            const std::string verb = upperCase(text.substr(0, space));
            inFile_ = verb == "STOR" || verb == "RETR";
            if (space != std::string::npos && (inFile_ || verb == "DELE" || verb == "MKD" ||
                                               verb == "RMD" || verb == "XRMD" || verb == "RMDIR"))
                lastTarget_ = trim(std::string_view(text).substr(space + 1));
        } else if (info == fiReplyText) {
            reply(text);
        }
        if (original) original(info, text);
    };
}

// A chunk with no non-empty line leaves the earlier reply in place.
void SyncOutput::reply(const std::string& text) {
    if (std::string line = lastLine(text); !line.empty()) lastReply_ = std::move(line);
}

// Success comes from the FTP component, and bytes are counted only for successful transfers. A
// failure's reason is, in this order, the local open failure, a 4xx or 5xx last reply such as "550
// Permission denied", or "not confirmed by the server" when the last reply was, say, a 226. The
// per-item flags are reset so that none of them leaks into the next step.
void SyncOutput::completion(ItemAction action) {
    // Only the sequencer's own steps: "Delete File NOW" and the clock probe are no plan items.
    if (!form_ || !form_->transfer.active() || !form_->run.currentNode) return;
    const TFTPmarlin& ftp = form_->FTPmarlin1;
    ItemEvent e;
    e.action = action;
    e.path = form_->run.currentNode->detail.relativePath();
    e.ok = ftp.Success();
    if (e.ok && (action == ItemAction::upload || action == ItemAction::download))
        e.bytes = ftp.BytesTransferred;
    e.remote = lastTarget_;
    // Only a refusal is the server's answer; any other last reply belongs to an earlier step.
    const bool refusal = !lastReply_.empty() && (lastReply_[0] == '4' || lastReply_[0] == '5');
    if (!e.ok)
        e.reply = openFailed_ ? "could not open the local file"
                  : refusal   ? lastReply_
                              : "not confirmed by the server";
    inFile_ = openFailed_ = false;
    lastTarget_.clear();
    item(e);
}

// Resets the per-site item and byte counts; sites_ and the run totals carry over into finish().
// The byte total adds the sizes of the files that isTransfer() selects in the tree being sent: the
// remote tree for a download site, the local one otherwise.
void SyncOutput::plan(TForm1& form) {
    const form::RunState& run = form.run;
    const form::WorkCounters& c = run.counters;
    site_ = form.site().nickname;
    sites_.push_back(site_);
    const bool download = form.site().download;
    // A download site's local deletions and directories are no FTP steps and are not
    // reported one by one; the live line counts what is.
    itemsTotal_ = download ? c.transferCount : c.deleteCount + c.createCount + c.transferCount;
    itemsDone_ = 0;
    bytesTotal_ = bytesDone_ = 0;
    const FileTree& source = download ? form.remoteTree : form.localTree;
    for (const TreeNode* n = source.first(); n; n = source.next(n))
        if (!n->detail.isDirectory() && isTransfer(n)) bytesTotal_ += n->detail.size;

    const std::pair<const char*, const form::ListView*> lists[] = {
        {"local", &form.compareView.localListView}, {"remote", &form.compareView.remoteListView}};
    if (choices_.json) {
        // One "planned" record for each comparison row on both sides, with an empty path when a
        // row has no sub-items, followed by one "plan" summary record.
        for (const auto& [side, list] : lists)
            for (const form::ListView::Row& row : list->rows())
                writeRecord({{"type", "planned"},
                             {"site", site_},
                             {"side", side},
                             {"action", lowerCase(row.caption)},
                             {"path", row.subItems.empty() ? "" : row.subItems[0]}});
        writeRecord({{"type", "plan"},
                     {"site", site_},
                     {"direction", download ? "download" : "upload"},
                     {"delete", c.deleteCount},
                     {"create", c.createCount},
                     {"transfer", c.transferCount},
                     {"bytes", bytesTotal_}});
    }
    if (beforePrint) beforePrint();
    // The summary header and counts are written even in quiet and JSON modes; only the row detail
    // depends on a quiet dry run.
    std::ostream& s = human();
    s << "Comparison Summary: " << site_ << " (" << SiteList::directionText(form.site()) << ")\n";
    // The whole plan only when nothing follows it; a real run shows each item as it ends.
    if (dryRun_ && !choices_.quiet)
        for (const auto& [side, list] : lists)
            for (const form::ListView::Row& row : list->rows())
                s << "  " << (side == std::string("local") ? "local " : "remote") << "  "
                  << row.caption << "  "
                  << printableName(row.subItems.empty() ? "" : row.subItems[0]) << "\n";
    s << "  " << c.deleteCount << " to delete, " << c.createCount << " to create, "
      << c.transferCount << " to transfer\n";
    s.flush();
}

// itemsDone_ advances even on failure, so the progress count reaches the total. Failures always go
// to stderr, even when quiet or in JSON mode, where the record is written as well; successes go to
// stdout only when neither quiet nor JSON is chosen.
void SyncOutput::item(const ItemEvent& e) {
    ++itemsDone_;
    if (e.ok) {
        bytesDone_ += e.bytes;
        bytesMoved_ += e.bytes;
        switch (e.action) {
            case ItemAction::deleteFile:
            case ItemAction::removeDir:
                ++deleted_;
                break;
            case ItemAction::makeDir:
                ++created_;
                break;
            case ItemAction::upload:
            case ItemAction::download:
                ++transferred_;
                break;
        }
    } else {
        ++failed_;
    }
    if (choices_.json) {
        nlohmann::json record = {{"type", e.ok ? "done" : "failed"},
                                 {"site", site_},
                                 {"action", itemActionName(e.action)},
                                 {"path", e.path}};
        if (!e.remote.empty()) record["remote"] = e.remote;
        if (e.action == ItemAction::upload || e.action == ItemAction::download)
            record["bytes"] = e.bytes;
        if (!e.ok) record["reply"] = e.reply;
        writeRecord(record);
    }
    if (!e.ok)
        humanLine(err_, itemLine(e, errColor_));
    else if (!choices_.quiet && !choices_.json)
        humanLine(out_, itemLine(e, outColor_));
}

// Returns exitCode unchanged, so a caller can end with its result. The JSON seconds are rounded to
// milliseconds (2.34567 becomes 2.346); the human total line is skipped for dry runs and when no
// site was planned.
int SyncOutput::finish(int exitCode) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (choices_.json) {
        writeRecord({{"type", "result"},
                     {"sites", sites_},
                     {"deleted", deleted_},
                     {"created", created_},
                     {"transferred", transferred_},
                     {"failed", failed_},
                     {"bytes", bytesMoved_},
                     {"seconds", std::round(seconds * 1000) / 1000},
                     {"exit_status", exitCode}});
    } else if (!dryRun_ && !sites_.empty()) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", seconds);
        humanLine(out_, std::to_string(transferred_) + " transferred (" + formatBytes(bytesMoved_) +
                            "), " + std::to_string(deleted_) + " deleted, " +
                            std::to_string(created_) + " created, " + std::to_string(failed_) +
                            " failed in " + time);
    }
    return exitCode;
}

// Returns false when no transfer is active, so there is nothing to draw. The phase is tested in
// order: upload, download, local phases, an unfinished create, and otherwise deletion.
bool SyncOutput::progress(ProgressSnapshot& s) const {
    if (!form_ || !form_->transfer.active()) return false;
    const form::RunState& run = form_->run;
    s.phase = run.uploading                          ? "Uploading"
              : run.downloading                      ? "Downloading"
              : run.operation == form::opLocalPhases ? "Local changes"
              : run.createStarted && !run.createDone ? "Creating"
                                                     : "Deleting";
    s.itemsDone = itemsDone_;
    s.itemsTotal = itemsTotal_;
    // While a STOR or RETR is in flight, the file's running byte count is added; completion()
    // clears inFile_ when item() adds that file's final count.
    s.bytesDone = bytesDone_ + (inFile_ ? form_->FTPmarlin1.BytesTransferred : 0);
    s.bytesTotal = bytesTotal_;
    // Outside upload and download the rate is 0, which leaves the speed and time left out of
    // progressLine().
    s.rateKiB = (run.uploading || run.downloading) ? form_->progress.averageRate() : 0;
    s.currentFile = run.currentNode ? run.currentNode->detail.relativePath() : "";
    return true;
}

}  // namespace kestrel::cli
