// What `kestrel-cli sync` shows of a run, for people and for pipelines.
//
// - The plan: a dry run prints every item of the Comparison Summary; a real run prints only
//   the heading and the counts, then one line per item as the server confirms it
//   ("+ /dir", "↑ /a.html 12.3 KiB", "- /old.txt") or refuses it ("! /b.html: 550 ..."), so a
//   long plan is never printed twice. With -q only the counts, the failures and the totals.
// - The live line on a terminal: phase, items done/total, bytes done/total, rate, time left
//   and the current file (progressLine); the console view draws it and clears it.
// - Colour for actions and failures on a terminal, unless NO_COLOR is set or --color=never;
//   --color=always colours a pipe too.
// - --json: one JSON object per line on stdout (every planned item, every completed or failed
//   item, and the run's result with counts, bytes, seconds and exit status); nothing else goes
//   to stdout then, human text goes to stderr.
//
// Items are learnt from the FTP client's completion events during a transfer, with the
// client's own outcome (Success) and the server's last reply: nothing is reported as done that
// the server did not confirm.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "form/RunState.h"

namespace kestrel {
class TForm1;
}

namespace kestrel::cli {

enum class ColorChoice { automatic, always, never };

struct OutputChoices {
    bool quiet = false;
    bool json = false;
    ColorChoice color = ColorChoice::automatic;
};

// -q, --quiet, --json, --color=WHEN (always, never, auto). True when arg is one of them;
// a bad WHEN also sets problem.
bool parseOutputOption(const std::string& arg, OutputChoices& choices, std::string& problem);

// Colour on a stream: never / always as chosen; automatic: on a terminal without NO_COLOR (set
// and not empty).
bool useColor(ColorChoice choice, bool terminal, const char* noColor);

// "0 B", "512 B", "12.3 KiB", "4.0 MiB", "1.2 GiB".
std::string formatBytes(std::int64_t bytes);

enum class ItemAction { deleteFile, removeDir, makeDir, upload, download };
// "delete", "remove_dir", "mkdir", "upload", "download" (the JSON names).
const char* itemActionName(ItemAction action);

struct ItemEvent {
    ItemAction action = ItemAction::upload;
    std::string path;        // as the summary shows it: "/docs/a.html"
    std::int64_t bytes = 0;  // moved, for a transfer
    bool ok = true;          // the server confirmed it
    std::string reply;       // the server's reply to a failed item
    std::string remote;      // the path the command named on the server, when one was sent
};

// The human line of an item; colour codes only when color is set.
std::string itemLine(const ItemEvent& item, bool color);

struct ProgressSnapshot {
    std::string phase;  // "Deleting", "Creating", "Uploading", "Downloading"
    int itemsDone = 0, itemsTotal = 0;
    std::int64_t bytesDone = 0, bytesTotal = 0;
    double rateKiB = 0;  // current rate in KiB/s; 0 while unknown
    std::string currentFile;
};

// "Uploading  3/12 items  1.2 MiB/4.5 MiB  350.0 KiB/s  0:10 left  /docs/a.html", cut to at
// most width columns (0: not cut); control characters of names are shown as "?".
std::string progressLine(const ProgressSnapshot& snapshot, std::size_t width);
// The width of the terminal on stderr less one column (a line that fills the last column
// would wrap and could not be cleared); 0 when unknown.
std::size_t terminalColumns();

class SyncOutput {
  public:
    SyncOutput(std::ostream& out, std::ostream& err, OutputChoices choices, bool dryRun);
    SyncOutput(const SyncOutput&) = delete;
    SyncOutput& operator=(const SyncOutput&) = delete;

    const OutputChoices& choices() const { return choices_; }
    // Called before anything is printed, so a live line on the terminal goes first.
    std::function<void()> beforePrint;

    // Watches the transfer's completion events of form's FTP client (call once its own
    // handlers are bound).
    void attach(TForm1& form);
    // After a compare: the plan of the current site.
    void plan(TForm1& form);
    // One item the transfer finished (attach feeds these).
    void item(const ItemEvent& item);
    // The end of the run: the totals (JSON: the result object). Returns exitCode.
    int finish(int exitCode);

    // The live line's values while a transfer runs; false when none runs.
    bool progress(ProgressSnapshot& snapshot) const;
    // An error line for stderr, in red when colour is on there.
    std::string errorText(const std::string& line) const;

  private:
    void completion(ItemAction action);
    void reply(const std::string& text);
    void humanLine(std::ostream& stream, const std::string& line);
    void writeRecord(const nlohmann::json& record);
    std::ostream& human() { return choices_.json ? err_ : out_; }

    std::ostream& out_;
    std::ostream& err_;
    OutputChoices choices_;
    bool dryRun_;
    bool outColor_, errColor_;
    std::chrono::steady_clock::time_point started_;
    TForm1* form_ = nullptr;

    // This site's transfer.
    std::string site_;
    int itemsTotal_ = 0, itemsDone_ = 0;
    std::int64_t bytesTotal_ = 0, bytesDone_ = 0;
    bool inFile_ = false;      // a STOR or RETR is under way: the client counts its bytes
    std::string lastReply_;    // since the last command sent
    std::string lastTarget_;   // the path of the last STOR, RETR, DELE, RMD or MKD sent
    bool openFailed_ = false;  // the upload's local file could not be opened

    // The whole run.
    int deleted_ = 0, created_ = 0, transferred_ = 0, failed_ = 0;
    std::int64_t bytesMoved_ = 0;
    std::vector<std::string> sites_;
};

}  // namespace kestrel::cli
