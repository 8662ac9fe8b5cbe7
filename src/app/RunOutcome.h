// How each session of a run went, as typed values, and the observers that follow it. The main
// form records one SessionOutcome per session (a multi-site update has one per site) and tells
// every registered RunObserver as the session moves on: started, listing finished, compare
// finished, each transfer item, transfer finished, session ended. Front ends decide what to
// show and how a run ended from these values alone, never from log or status text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "form/RunState.h"
#include "transfer/TransferOutcome.h"

namespace kestrel {

enum class SessionEnd : std::uint8_t {
    running,
    closed,           // the session was closed by us (QUIT, Disconnect, Exit)
    notStarted,       // the site's checks failed (no local directory, server or user)
    loginRefused,     // the server refused the log-in
    connectFailed,    // no session came about (host not found, refused, an error)
    connectTimedOut,  // no log-in within Options/connectTimeOut
    dataTimedOut,     // the server went silent for longer than Options/dataTimeOut
    connectionLost,   // the server closed the connection, or a fatal error after log-in
    stopped,          // the user stopped the connection attempt
};

enum class CompareEnd : std::uint8_t {
    notRun,
    declined,  // the question about an incomplete listing was answered No
    stopped,   // stopped, or the session ended under it
    completed,
};

struct SessionOutcome {
    std::string nickname;
    bool download = false;

    bool loggedIn = false;
    SessionEnd end = SessionEnd::running;
    std::string error;        // the FTP error's text ("Access Denied"), when one ended it
    std::string serverReply;  // the server's last reply line when the session failed

    bool listingDone = false;  // a listing or the cached listing was handed to the compare
    bool listingFromCache = false;
    bool listingComplete = false;
    int incompleteDirectories = 0;       // remote directories whose contents are unknown
    int unreadableLocalDirectories = 0;  // local directories the scan could not read

    CompareEnd compare = CompareEnd::notRun;
    form::WorkCounters planned;  // what the compare marked

    TransferOutcome transfer;
    bool stoppedByUser = false;  // Stop was pressed (or the run was interrupted) at some point

    // Why the session did not do everything asked of it, one plain sentence each; empty when
    // it did. `transferAsked`: the run was to transfer, not only to compare.
    std::vector<std::string> shortfalls(bool transferAsked) const;
};

// Text of an ending, for messages: "the server refused the log-in", "the connection timed out".
std::string sessionEndText(SessionEnd end);

class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void sessionStarted(const SessionOutcome&) {}
    virtual void listingFinished(const SessionOutcome&) {}
    virtual void compareFinished(const SessionOutcome&) {}
    virtual void transferStarted(const SessionOutcome&) {}
    virtual void itemDone(const SessionOutcome&, const TransferItem&) {}
    virtual void itemFailed(const SessionOutcome&, const TransferFailure&) {}
    virtual void transferFinished(const SessionOutcome&) {}
    virtual void sessionEnded(const SessionOutcome&) {}
    virtual void multiSiteEnded() {}
};

// The record of a run's sessions and the observers it tells. Owned by the main form.
class RunRecord {
  public:
    void addObserver(RunObserver* observer);
    void removeObserver(RunObserver* observer);

    // A new session: the current one from now on.
    SessionOutcome& begin(const std::string& nickname, bool download);
    bool active() const { return !sessions_.empty(); }
    SessionOutcome& current() { return sessions_.back(); }
    const std::vector<SessionOutcome>& sessions() const { return sessions_; }

    // Calls `event` on every observer with the current session; observers may be removed
    // meanwhile.
    template <typename Event>
    void tell(Event event) {
        if (sessions_.empty()) return;
        const std::vector<RunObserver*> observers = observers_;
        for (RunObserver* o : observers)
            if (isObserver(o)) event(*o, sessions_.back());
    }
    void tellMultiSiteEnded();

  private:
    bool isObserver(RunObserver* o) const;
    std::vector<SessionOutcome> sessions_;
    std::vector<RunObserver*> observers_;
};

}  // namespace kestrel
