#include "cli/SyncCommand.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/MainForm.h"
#include "base/Text.h"
#include "cli/ConsoleDialogs.h"
#include "cli/SyncOutput.h"
#include "cli/ConsoleText.h"
#include "cli/StopSignals.h"
#include "net/PollEventLoop.h"

namespace kestrel::cli {
namespace {

struct SyncRequest {
    std::string nickname;  // empty: the active site
    bool all = false;      // the multi-site update
    bool dryRun = false;
    bool refresh = false;
    bool verbose = false;
    OutputChoices output;
};

int usage(std::ostream& err, const std::string& problem) {
    err << "kestrel-cli sync: " << problem << "\n"
        << "Usage: kestrel-cli sync [-v] [NICKNAME] [--dry-run] [--refresh] [OUTPUT]\n"
        << "       kestrel-cli sync [-v] --all [--refresh] [OUTPUT]\n"
        << "OUTPUT: [-q] [--json] [--color=always|never|auto]\n";
    return kExitUsage;
}

// False with the reason when the arguments do not make a request.
bool parseSync(const Args& args, SyncRequest& req, std::string& problem) {
    bool optionsEnded = false;
    bool haveNickname = false;
    for (const std::string& a : args) {
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (a == "-v" || a == "--verbose")) {
            req.verbose = true;
        } else if (!optionsEnded && a == "--dry-run") {
            req.dryRun = true;
        } else if (!optionsEnded && a == "--refresh") {
            req.refresh = true;
        } else if (!optionsEnded && a == "--all") {
            req.all = true;
        } else if (!optionsEnded && parseOutputOption(a, req.output, problem)) {
            if (!problem.empty()) return false;
        } else if (!optionsEnded && !a.empty() && a[0] == '-') {
            problem = "unknown option \"" + a + "\"";
            return false;
        } else if (haveNickname) {
            problem = "more than one nickname given";
            return false;
        } else {
            req.nickname = a;
            haveNickname = true;
        }
    }
    if (req.all && haveNickname) {
        problem = "--all takes no nickname";
        return false;
    }
    if (req.all && req.dryRun) {
        problem = "--dry-run works on one site; the multi-site update always transfers";
        return false;
    }
    return true;
}

// What the window shows, on the console: on a terminal one live line (status and progress)
// rewritten in place; log lines of the program's own notices always, the FTP conversation
// with -v. Everything goes to stderr; stdout carries only the Comparison Summary. Whatever
// else is written to the terminal (a line, a question, the summary) first clears the live line.
class ConsoleView {
  public:
    ConsoleView(TForm1& form, EventLoop& loop, std::ostream& err, bool terminal, bool verbose)
        : form_(form), loop_(loop), err_(err), terminal_(terminal), verbose_(verbose) {
        if (!terminal_) return;
        const auto show = [this] { statusChanged(); };
        statusId_ = form_.ui.StatusBar1.changed.subscribe(show);
        progressId_ = form_.ui.transfer.ProgressBar1.changed.subscribe(show);
        bytesId_ = form_.ui.transfer.Label9.changed.subscribe(show);  // bytes of the file
    }
    ~ConsoleView() {
        if (terminal_) {
            form_.ui.StatusBar1.changed.unsubscribe(statusId_);
            form_.ui.transfer.ProgressBar1.changed.unsubscribe(progressId_);
            form_.ui.transfer.Label9.changed.unsubscribe(bytesId_);
        }
        if (timer_) loop_.stopTimer(timer_);
        endLiveLine();
    }
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    // While a transfer runs, the live line shows this instead of the status (SyncOutput).
    std::function<std::string()> progressText;
    bool quiet = false;  // -q: of the program's notices only errors and cancellations
    std::function<std::string(const std::string&)> errorText;  // colours error lines

    void logLine(int kind, const std::string& line) {
        if (!verbose_ && (kind == logTraffic || trim(line).empty())) return;
        if (quiet && kind != logError && kind != logCancel) return;
        printLine(kind == logError && errorText ? errorText(line) : line);
    }
    // One line, whatever the text holds: control characters are shown escaped.
    void printLine(const std::string& line) {
        endLiveLine();
        err_ << printable(line) << "\n";
        err_.flush();
    }
    void endLiveLine() {
        if (shown_.empty()) return;
        err_ << "\r\033[K";
        err_.flush();
        shown_.clear();
    }

  private:
    // A repaint at most every tenth of a second, however fast the engine reports; the last
    // text always reaches the screen.
    void statusChanged() {
        if (timer_) return;
        paint();
        timer_ = loop_.startTimer(
            100,
            [this] {
                timer_ = 0;
                paint();
            },
            false);
    }
    void paint() {
        std::string text = progressText ? progressText() : "";
        if (text.empty()) text = printable(form_.ui.StatusBar1.text());
        if (text == shown_) return;
        shown_ = text;
        err_ << "\r\033[K" << text;
        err_.flush();
    }

    TForm1& form_;
    EventLoop& loop_;
    std::ostream& err_;
    bool terminal_;
    bool verbose_;
    int statusId_ = 0, progressId_ = 0, bytesId_ = 0;
    EventLoop::TimerId timer_ = 0;
    std::string shown_;
};

// The console's questions, asked on a line of their own.
class ViewDialogs : public form::Dialogs {
  public:
    ViewDialogs(ConsoleDialogs& dialogs, ConsoleView*& view) : dialogs_(dialogs), view_(view) {}

    void messageBox(const std::string& text, const std::string& caption) override {
        clear();
        dialogs_.messageBox(text, caption);
    }
    bool confirm(const std::string& text, const std::string& caption) override {
        clear();
        return dialogs_.confirm(text, caption);
    }
    int prompt(int kind, const std::string& line1, const std::string& line2) override {
        clear();
        return dialogs_.prompt(kind, line1, line2);
    }
    bool inputQuery(const std::string& caption, const std::string& promptText, std::string& value,
                    bool masked) override {
        clear();
        return dialogs_.inputQuery(caption, promptText, value, masked);
    }
    bool pickFolder(const std::string& caption, std::string& path) override {
        clear();
        return dialogs_.pickFolder(caption, path);
    }
    bool pickFile(const std::string& caption, const std::string& filter,
                  std::string& path) override {
        clear();
        return dialogs_.pickFile(caption, filter, path);
    }

  private:
    void clear() {
        if (view_) view_->endLiveLine();
    }
    ConsoleDialogs& dialogs_;
    ConsoleView*& view_;
};

// One run of the command: the window, its console, and what the run's sessions reported.
// How a session went comes from the main form's typed outcome (RunOutcome.h), never from the
// text of its log lines.
class SyncRun : public RunObserver {
  public:
    SyncRun(const SyncRequest& req, std::ostream& out, std::ostream& err)
        : req_(req),
          out_(out),
          err_(err),
          dialogs_(ConsoleDialogs::haveTerminal(), [this](const std::string& line) { note(line); }),
          viewDialogs_(dialogs_, viewPointer_),
          output_(out, err, req.output, req.dryRun),
          form_(loop_, viewDialogs_),
          view_(form_, loop_, err, ::isatty(STDERR_FILENO) != 0, req.verbose),
          signals_(loop_, [this](int) { form_.stopAndExit(); }) {
        viewPointer_ = &view_;
        output_.beforePrint = [this] { view_.endLiveLine(); };
        view_.quiet = req.output.quiet;
        view_.errorText = [this](const std::string& line) { return output_.errorText(line); };
        view_.progressText = [this] {
            ProgressSnapshot snapshot;
            return output_.progress(snapshot) ? progressLine(snapshot, terminalColumns()) : "";
        };
        form_.record.addObserver(this);
    }
    ~SyncRun() override {
        form_.record.removeObserver(this);
        output_.beforePrint = nullptr;  // the view goes first
        form_.log.setLineObserver(nullptr);
        viewPointer_ = nullptr;
    }
    SyncRun(const SyncRun&) = delete;
    SyncRun& operator=(const SyncRun&) = delete;

    int run();

    void compareFinished(const SessionOutcome& s) override;
    void itemFailed(const SessionOutcome& s, const TransferFailure& failure) override;
    void sessionEnded(const SessionOutcome& s) override;

  private:
    void note(const std::string& line) { view_.printLine("kestrel-cli: " + line); }
    void failWith(const std::string& why) {
        failed_ = true;
        view_.printLine("kestrel-cli: " + why);
    }
    void bind();
    bool startOneSite();
    bool compareIncompleteListing() const;
    void endSession();
    void printSummary(const SessionOutcome& s);
    bool siteListChanged() const;

    SyncRequest req_;
    std::ostream& out_;
    std::ostream& err_;
    PollEventLoop loop_;
    ConsoleDialogs dialogs_;
    ConsoleView* viewPointer_ = nullptr;
    ViewDialogs viewDialogs_;
    SyncOutput output_;  // outlives the window, whose FTP client calls the handlers it adds
    TForm1 form_;
    ConsoleView view_;
    StopSignals signals_;

    std::vector<std::pair<TDateTime, TDateTime>> probeTimes_;  // per site, as loaded
    int expected_ = 0;  // sessions that must finish their work
    int ended_ = 0;     // sessions that ended, whatever their outcome
    bool closed_ = false;
    bool failed_ = false;
};

void SyncRun::bind() {
    output_.attach(form_);
    form_.log.setLineObserver(
        [this](int kind, const std::string& line) { view_.logLine(kind, line); });
    // The window "closes": the loop ends. Nothing is saved here beyond what the run changed.
    form_.hooks.closeWindow = [this] {
        closed_ = true;
        loop_.quit();
    };
    dialogs_.setIncompleteListingAnswer([this] { return compareIncompleteListing(); });
}

// Without a terminal, an incomplete listing is still compared (and its new and changed files
// transferred; the compare deletes nothing where contents are unknown) when the remote
// directory itself was listed and the session is still there. Not after a stop request.
bool SyncRun::compareIncompleteListing() const {
    return signals_.received() == 0 && form_.FTPmarlin1.Connected && form_.run.connected &&
           !form_.run.stopPressed && !form_.remoteTree.rootListingIncomplete();
}

void SyncRun::compareFinished(const SessionOutcome& s) {
    if (s.compare == CompareEnd::completed) printSummary(s);
    // Without a plan there is nothing to carry out; the multi-site update ends the session
    // itself and goes on with the next site.
    if (req_.all) return;
    if (req_.dryRun || s.compare != CompareEnd::completed) endSession();
}

void SyncRun::itemFailed(const SessionOutcome& s, const TransferFailure& failure) {
    failWith(printable(s.nickname) + ": could not " + transferActionText(failure.item.action) +
             " " + printable(failure.item.path) + ": " + printable(failure.reason));
}

void SyncRun::sessionEnded(const SessionOutcome& s) {
    ++ended_;
    for (const std::string& why : s.shortfalls(!req_.dryRun))
        failWith(printable(s.nickname) + ": " + printable(why));
}

// Disconnects once the current event has unwound; the end of the session closes the window.
void SyncRun::endSession() {
    loop_.post([this] {
        if (!closed_ && !form_.run.exitPending) form_.Exit1Click();
    });
}

void SyncRun::printSummary(const SessionOutcome&) {
    view_.endLiveLine();
    output_.plan(form_);
}

bool SyncRun::startOneSite() {
    SiteList& sites = form_.sites;
    const int index =
        req_.nickname.empty() ? sites.selectedIndex() : sites.findNickname(req_.nickname);
    if (index < 0) {
        failWith(req_.nickname.empty() ? "no active site; name one"
                                       : "no site named \"" + printable(req_.nickname) + "\"");
        return false;
    }
    sites.selectSite(index);
    for (std::size_t i = 0; i < form_.nicknames.size(); ++i)
        if (form_.nicknames[i].index == index)
            form_.ui.nickNameCombo.setItemIndex(static_cast<int>(i));
    form_.ui.localDirLabel.setCaption(form_.site().localDir);
    form_.ui.remoteDirEdit.setText(form_.site().remoteDir);
    form_.setTransferButtonCaption();
    form_.updateCaption();
    if (form_.localDir().empty() || !form_.scanLocalTree()) {
        failWith("cannot read the local directory \"" + printable(form_.site().localDir) +
                 "\" of " + printable(form_.site().nickname));
        return false;
    }
    expected_ = 1;
    if (!form_.connectSession()) {
        failWith("cannot connect to " + printable(form_.site().nickname));
        return false;
    }
    return true;
}

bool SyncRun::siteListChanged() const {
    for (int i = 0; i < form_.sites.siteCount(); ++i) {
        const TFTPprofile& p = form_.sites.site(i);
        if (probeTimes_[static_cast<std::size_t>(i)] !=
            std::make_pair(p.checkPCTime, p.checkServerTime))
            return true;
    }
    return false;
}

int SyncRun::run() {
    bind();
    form_.FTPmarlin1.SetWinsockStarted(true);
    form_.startupLoad();
    SiteList& sites = form_.sites;
    if (sites.siteCount() == 0) {
        failWith("There are no FTP sites entered in the FTP setup");
        return output_.finish(kExitFailed);
    }
    const int activeRow = sites.selectedIndex();
    for (int i = 0; i < sites.siteCount(); ++i)
        probeTimes_.emplace_back(sites.site(i).checkPCTime, sites.site(i).checkServerTime);

    // This run's choices live only in memory: KESTREL.INI is not written by the CLI.
    OptionsSettings& o = form_.settings.options;
    o.compare = true;  // compare after the listing (or the cache)
    o.compareAndRefresh = false;
    o.update = !req_.dryRun;
    o.exit = true;  // the end of the work ends the session and the program
    if (req_.refresh) o.forceRerfesh = true;
    // The one-second timer drives the connect and data time-outs, as in the window.
    form_.startTimer();

    bool started = false;
    if (req_.all) {
        for (int i = 0; i < sites.siteCount(); ++i) expected_ += sites.isSiteActive(i) ? 1 : 0;
        form_.AutoTransfer1Click();
        started = form_.run.multiSiteActive;
        if (!started) failed_ = true;  // its message is printed already
    } else {
        started = startOneSite();
    }
    while (started && !closed_ && !(form_.run.sessionEnded && !form_.run.multiSiteActive))
        loop_.waitAndProcess(1000);
    // A posted step may still be due (a disconnect after the session ended).
    loop_.processPending();
    form_.stopTimer();

    if (siteListChanged()) {
        // The server clock measurements are kept; the active site stays what it was.
        if (activeRow >= 0) sites.selectSite(activeRow);
        if (const WriteResult saved = sites.save(); !saved) failWith(saved.message);
    }
    if (const int signal = signals_.received(); signal != 0) {
        note("stopped by " + std::string(signal == SIGINT ? "SIGINT" : "SIGTERM"));
        return output_.finish(128 + signal);
    }
    if (started && ended_ < expected_)
        failWith(std::to_string(expected_ - ended_) + " of " + std::to_string(expected_) + " site" +
                 (expected_ == 1 ? "" : "s") + " did not finish");
    if (dialogs_.errorAcceptedUnattended()) failed_ = true;
    return output_.finish(failed_ ? kExitFailed : kExitDone);
}

}  // namespace

bool isAutoArgument(const std::string& arg) {
    return !arg.empty() && arg[0] == '-' && lowerCase(arg).find("auto") != std::string::npos;
}

int runSyncCommand(const Args& args, std::ostream& out, std::ostream& err) {
    SyncRequest req;
    std::string problem;
    if (!parseSync(args, req, problem)) return usage(err, problem);
    return SyncRun(req, out, err).run();
}

int runAutoCommand(const Args& args, std::ostream& out, std::ostream& err) {
    SyncRequest req;
    req.all = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-v" || args[i] == "--verbose") {
            req.verbose = true;
            continue;
        }
        err << "kestrel-cli: " << args[0] << " takes only -v\n";
        return kExitUsage;
    }
    return SyncRun(req, out, err).run();
}

}  // namespace kestrel::cli
