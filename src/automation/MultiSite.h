// The multi-site update: connect, list, compare and transfer every active site profile in turn,
// in the site list's (nickname) order, without a user. This engine chooses the sites and ends
// the run; the session, the listing, the compare and the transfer chain themselves through the
// run state's multiSiteActive flag, and the end of each session calls sessionEnd() here.
//
// A run ends when no active site is left (then, with Options/exit on, exitPending is set so the
// window closes and saves), or early when Stop, closing the window or an unreadable listing
// clears multiSiteActive.
#pragma once

#include <functional>

#include "config/Settings.h"
#include "config/SiteList.h"
#include "form/Dialogs.h"
#include "form/RunState.h"

namespace kestrel {

class MultiSite {
  public:
    // What the update needs of its window.
    struct Host {
        std::function<bool()> ftpConnected;     // the FTP client holds a connection
        std::function<void()> connectBtnClick;  // a session for the site at multiSiteIndex
    };

    MultiSite(SiteList& sites, form::RunState& run, const OptionsSettings& options,
              form::Dialogs& dialogs)
        : sites_(sites), run_(run), options_(options), dialogs_(dialogs) {}

    Host host;

    // Menu "Start &Multi-Site Transfer", and the start-up's automatic update.
    void AutoTransfer1Click();
    // Moves multiSiteIndex to the next active profile, or to the number of sites when none is
    // left.
    void nextActiveSite();
    // The multi-site step at the end of a session: on to the next active site, or the end of
    // the update (and exitPending with Options/exit on).
    void sessionEnd();

  private:
    SiteList& sites_;
    form::RunState& run_;
    const OptionsSettings& options_;
    form::Dialogs& dialogs_;
};

}  // namespace kestrel
