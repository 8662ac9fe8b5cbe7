/*
 * Turns a session's recorded outcome into sentences for the user, and keeps the run's sessions and
 * observers. shortfalls walks the stages of a session in order: how it ended, log-in, listing,
 * local scan, compare, then transfer. It stops at the first stage that explains why the later ones
 * did not happen. The record appends one outcome per begin, and its observer list accepts each
 * observer once.
 */
#include "app/RunOutcome.h"

#include <algorithm>

namespace kestrel {
namespace {

// Puts the count before the word: 1 gives "1 directory", while 0 or 3 take the plural form.
std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string sessionEndText(SessionEnd end) {
    switch (end) {
        case SessionEnd::running:
            return "the session is still running";
        case SessionEnd::closed:
            return "the session was closed";
        case SessionEnd::notStarted:
            return "the site could not start (local directory, server or user name missing)";
        case SessionEnd::loginRefused:
            return "the server refused the log-in";
        case SessionEnd::connectFailed:
            return "could not connect to the server";
        case SessionEnd::connectTimedOut:
            return "no log-in within the connect time-out";
        case SessionEnd::dataTimedOut:
            return "the server did not answer within the data time-out";
        case SessionEnd::connectionLost:
            return "the connection to the server was lost";
        case SessionEnd::stopped:
            return "the connection attempt was stopped";
    }
    // Reached only for a value outside the listed ends.
    return "the session ended";
}

// For example, a closed session whose listing has 2 incomplete directories yields one line if the
// compare completed and the transfer was asked and completed with no failures: "the remote listing
// is not complete (2 directories not fully listed); nothing was deleted where the contents are
// unknown".
std::vector<std::string> SessionOutcome::shortfalls(bool transferAsked) const {
    std::vector<std::string> out;
    // closed is the normal end and adds no line; any other end leads the list with its reason,
    // then the error and server reply when present.
    if (end != SessionEnd::closed) {
        std::string text = sessionEndText(end);
        if (!error.empty()) text += ": " + error;
        if (!serverReply.empty()) text += " (server: " + serverReply + ")";
        out.push_back(text);
    }
    // A session that never started or never logged in is judged no further.
    if (end == SessionEnd::notStarted || !loggedIn) return out;

    // The later stages depend on a finished listing, so the list ends here.
    if (!listingDone) {
        out.push_back("the remote listing did not finish");
        return out;
    }
    if (!listingComplete) {
        std::string text = "the remote listing is not complete";
        if (incompleteDirectories > 0)
            text += " (" + plural(incompleteDirectories, "directory", "directories") +
                    " not fully listed)";
        if (compare == CompareEnd::completed)
            text += transferAsked ? "; nothing was deleted where the contents are unknown"
                                  : "; the summary may not show all a transfer would do";
        out.push_back(text);
    }
    if (unreadableLocalDirectories > 0)
        out.push_back(plural(unreadableLocalDirectories, "local directory", "local directories") +
                      " could not be read; nothing was deleted where the contents are unknown");
    // Any compare end other than completed ends the list, since no transfer follows it.
    switch (compare) {
        case CompareEnd::notRun:
            out.push_back("the compare did not run");
            return out;
        case CompareEnd::declined:
            out.push_back("the compare was declined, nothing was transferred");
            return out;
        case CompareEnd::stopped:
            out.push_back("the compare stopped before its end, nothing was transferred");
            return out;
        case CompareEnd::completed:
            break;
    }
    // Without a transfer request, transfer lines are never added.
    if (!transferAsked) return out;
    switch (transfer.end) {
        case TransferEnd::notStarted:
            out.push_back("the transfer did not start");
            break;
        case TransferEnd::running:
            out.push_back("the transfer did not finish");
            break;
        case TransferEnd::canceled:
            out.push_back("the transfer was canceled");
            break;
        case TransferEnd::interrupted:
            out.push_back("the transfer was interrupted when the session ended");
            break;
        case TransferEnd::completed:
            break;
    }
    // Failed items are counted even when the transfer itself completed.
    if (!transfer.failures.empty())
        out.push_back(plural(static_cast<int>(transfer.failures.size()), "item", "items") +
                      " failed");
    return out;
}

void RunRecord::addObserver(RunObserver* observer) {
    // Null pointers and observers already registered are ignored.
    if (observer && !isObserver(observer)) observers_.push_back(observer);
}

void RunRecord::removeObserver(RunObserver* observer) {
    std::erase(observers_, observer);
}

bool RunRecord::isObserver(RunObserver* o) const {
    return std::find(observers_.begin(), observers_.end(), o) != observers_.end();
}

SessionOutcome& RunRecord::begin(const std::string& nickname, bool download) {
    SessionOutcome& s = sessions_.emplace_back();
    s.nickname = nickname;
    s.download = download;
    s.transfer.download = download;
    return s;
}

void RunRecord::tellMultiSiteEnded() {
    // Works from a copy so an observer may remove itself or others while being told; the
    // isObserver check skips any removed since the copy was taken.
    const std::vector<RunObserver*> observers = observers_;
    for (RunObserver* o : observers)
        if (isObserver(o)) o->multiSiteEnded();
}

}  // namespace kestrel
