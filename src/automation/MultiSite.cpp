/*
 * Starts and steps the unattended multi-site update: AutoTransfer1Click checks its preconditions,
 * finds the first active profile and asks the window to connect. After each session, sessionEnd
 * selects the finished row and moves to the next active profile, connecting again, or ends the run
 * and, with Options/exit on, sets exitPending.
 */
#include "automation/MultiSite.h"

namespace kestrel {

void MultiSite::AutoTransfer1Click() {
    // An unset ftpConnected hook counts as not connected.
    if (host.ftpConnected && host.ftpConnected()) {
        dialogs_.messageBox(
            "Please disconnect from the current FTP server before a multi-site update");
        return;
    }
    if (sites_.siteCount() == 0) {
        dialogs_.messageBox("There are no FTP sites entered in the FTP setup");
        return;
    }
    run_.multiSiteActive = true;
    // Starts at -1 so that nextActiveSite's first increment tests row 0.
    run_.multiSiteIndex = -1;
    nextActiveSite();
    run_.multiSiteActive = run_.multiSiteIndex < sites_.siteCount();
    if (!run_.multiSiteActive) {
        dialogs_.messageBox("There are no active FTP sites in your setup");
        return;
    }
    if (host.connectBtnClick) host.connectBtnClick();
}

void MultiSite::nextActiveSite() {
    ++run_.multiSiteIndex;
    while (run_.multiSiteIndex < sites_.siteCount() && !sites_.isSiteActive(run_.multiSiteIndex))
        ++run_.multiSiteIndex;
}

void MultiSite::sessionEnd() {
    if (!run_.multiSiteActive) return;
    // The finished site stays the selected row while the next one is looked for.
    if (run_.multiSiteIndex >= 0 && run_.multiSiteIndex < sites_.siteCount())
        sites_.selectSite(run_.multiSiteIndex);
    nextActiveSite();
    if (run_.multiSiteIndex < sites_.siteCount()) {
        if (host.connectBtnClick) host.connectBtnClick();
        return;
    }
    run_.multiSiteActive = false;
    if (options_.exit) run_.exitPending = true;
}

}  // namespace kestrel
