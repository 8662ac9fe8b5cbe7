// `kestrel-cli timeadjust NICKNAME|#N [--yes] [-v]`: "Time Adjust Local Files" without a window.
// The same TForm1 as the desktop program connects to the site, loads its cached listing or
// lists the server (nothing is compared or transferred), then runs the menu command on the
// remote tree: every local file gets the date one day before the oldest remote entry.
//
// The question of the dialog is answered on the terminal, or by --yes. Without a terminal and
// without --yes the documented answer to a Yes/No box applies (No): nothing is changed, and
// the exit status is 1, since what was asked for was not done. The dates are set only from a
// complete remote listing: an unlisted directory may hold an older file, and the compare would
// then want to transfer every local file newer than it.
//
// Exit status 0 only when every local file was stamped.
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/MainForm.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "cli/ConsoleDialogs.h"
#include "cli/Options.h"
#include "net/PollEventLoop.h"
#include "transfer/TimeStamp.h"

namespace kestrel::cli {

namespace {

constexpr const char* kCommand = "timeadjust";

class TimeAdjustRun {
  public:
    TimeAdjustRun(bool yes, bool verbose, std::ostream& out, std::ostream& err)
        : yes_(yes),
          verbose_(verbose),
          out_(out),
          err_(err),
          dialogs_(ConsoleDialogs::haveTerminal(), [this](const std::string& line) { note(line); }),
          form_(loop_, dialogs_) {}
    ~TimeAdjustRun() { form_.log.setLineObserver(nullptr); }
    TimeAdjustRun(const TimeAdjustRun&) = delete;
    TimeAdjustRun& operator=(const TimeAdjustRun&) = delete;

    int run(const std::string& siteName);

  private:
    void note(const std::string& line) { err_ << "kestrel-cli: " << line << "\n" << std::flush; }
    void fail(const std::string& why) {
        failed_ = true;
        note(why);
    }
    void bind();
    void adjust();
    bool ask(TimeAdjustDialog& dialog);
    void endSession() {
        loop_.post([this] {
            if (!form_.run.sessionEnded && !form_.run.exitPending) form_.Exit1Click();
        });
    }

    bool yes_;
    bool verbose_;
    std::ostream& out_;
    std::ostream& err_;
    PollEventLoop loop_;
    ConsoleDialogs dialogs_;
    TForm1 form_;
    bool adjusted_ = false;  // the stamping ran
    bool attempted_ = false;
    bool failed_ = false;
    int stampFailures_ = 0;
};

void TimeAdjustRun::bind() {
    form_.log.setLineObserver([this](int kind, const std::string& line) {
        if (verbose_ || (kind != logTraffic && !trim(line).empty())) err_ << line << "\n";
    });
    const auto ftpError = form_.FTPmarlin1.OnFtpError;
    form_.FTPmarlin1.OnFtpError = [this, ftpError](FtpError error, const std::string& info) {
        if (!attempted_) failed_ = true;  // a failure after the stamping changes nothing
        if (ftpError) ftpError(error, info);
    };
    // The refresh (or the cache) went idle: the remote tree is what the session knows.
    const auto idle = form_.refresh.host.mainButtonsOn;
    form_.refresh.host.mainButtonsOn = [this, idle] {
        if (idle) idle();
        if (attempted_ || form_.run.sessionEnded) return;
        attempted_ = true;
        loop_.post([this] { adjust(); });
    };
    form_.hooks.closeWindow = [this] { loop_.quit(); };
}

bool TimeAdjustRun::ask(TimeAdjustDialog& dialog) {
    err_ << dialog.caption << "\n\n" << dialog.text() << "\n";
    if (yes_) {
        note("answered OK (--yes)");
        return true;
    }
    if (!ConsoleDialogs::haveTerminal()) {
        note(
            "no terminal to answer on -> Cancel; the local files were not changed (--yes "
            "answers OK)");
        return false;
    }
    return dialogs_.confirm("Alter the date/time on ALL local files?", dialog.caption);
}

void TimeAdjustRun::adjust() {
    const std::string& nickname = form_.site().nickname;
    if (!form_.run.connected) {
        fail("the session with " + nickname + " ended before the remote files were listed");
    } else if (!form_.run.remoteListComplete) {
        fail("the remote listing of " + nickname +
             " is not complete, so the oldest remote date is not known; nothing was changed");
    } else {
        int files = 0;
        for (const TreeNode* n = form_.localTree.first(); n; n = form_.localTree.next(n))
            files += n->detail.kind == kindFile ? 1 : 0;
        TimeAdjustContext c;
        c.localTree = &form_.localTree;
        c.remoteTree = &form_.remoteTree;
        c.localDir = form_.localDir();
        c.oldestRemoteDate = form_.run.oldestRemoteDate;
        c.dialogs = &dialogs_;
        c.writeLog = [this](int kind, const std::string& text) {
            if (kind == logError) ++stampFailures_;
            form_.writeLog(kind, text);
        };
        c.showDialog = [this](TimeAdjustDialog& dialog) { return ask(dialog); };
        c.refreshLocal = [this] { form_.scanLocalTree(); };
        c.sentRecord = &form_.sentRecord;  // the server's copies count as current from now on
        adjusted_ = Special1Click(c);
        if (adjusted_) {
            out_ << files - stampFailures_ << " of " << files << " local file"
                 << (files == 1 ? "" : "s") << " set to "
                 << formatAdjustDate(c.oldestRemoteDate - 1.0) << "\n"
                 << std::flush;
            if (stampFailures_ > 0)
                fail(std::to_string(stampFailures_) + " local file" +
                     (stampFailures_ == 1 ? "" : "s") + " could not be stamped");
        } else {
            failed_ = true;
        }
    }
    endSession();
}

int TimeAdjustRun::run(const std::string& siteName) {
    bind();
    form_.FTPmarlin1.SetWinsockStarted(true);
    form_.startupLoad();
    SiteList& sites = form_.sites;
    std::string problem;
    const int index = findSiteArgument(sites, siteName, problem);
    if (index < 0) {
        note(problem);
        return kExitFailed;
    }
    const int activeRow = sites.selectedIndex();
    sites.selectSite(index);
    for (std::size_t i = 0; i < form_.nicknames.size(); ++i)
        if (form_.nicknames[i].index == index)
            form_.ui.nickNameCombo.setItemIndex(static_cast<int>(i));
    form_.ui.localDirLabel.setCaption(form_.site().localDir);
    form_.ui.remoteDirEdit.setText(form_.site().remoteDir);

    // This run only lists: no compare, no transfer; KESTREL.INI is not written.
    OptionsSettings& o = form_.settings.options;
    o.compare = false;
    o.compareAndRefresh = false;
    o.update = false;
    o.exit = true;
    const TDateTime pcTime = form_.site().checkPCTime, serverTime = form_.site().checkServerTime;

    if (form_.localDir().empty() || !form_.scanLocalTree()) {
        note("cannot read the local directory \"" + form_.site().localDir + "\"");
        return kExitFailed;
    }
    form_.startTimer();  // the connect and data time-outs
    if (!form_.connectSession()) {
        note("cannot connect to " + form_.site().nickname);
        return kExitFailed;
    }
    while (!form_.run.sessionEnded) loop_.waitAndProcess(1000);
    loop_.processPending();
    if (!attempted_) fail("the session ended before the remote files were listed");

    // A new server clock measurement is kept, as a sync keeps it; the active site stays.
    if (form_.site().checkPCTime != pcTime || form_.site().checkServerTime != serverTime) {
        if (activeRow >= 0) sites.selectSite(activeRow);
        if (const WriteResult saved = sites.save(); !saved) fail(saved.message);
    }
    return failed_ || !adjusted_ ? kExitFailed : kExitDone;
}

}  // namespace

int runTimeAdjustCommand(const Args& args, std::ostream& out, std::ostream& err) {
    static const OptionSpec specs[] = {{"--yes", false}, {"-v", false}, {"--verbose", false}};
    ParsedOptions o;
    std::string problem;
    if (!parseOptions(args, specs, o, problem)) return usageError(err, kCommand, problem);
    if (o.positional.size() != 1)
        return usageError(
            err, kCommand,
            o.positional.empty() ? "a NICKNAME is needed" : "exactly one NICKNAME, please");
    return TimeAdjustRun(o.has("--yes"), o.has("-v") || o.has("--verbose"), out, err)
        .run(o.positional[0]);
}

}  // namespace kestrel::cli
