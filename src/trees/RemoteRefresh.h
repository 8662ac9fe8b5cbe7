// The remote refresh: optionally measures the server clock (the probe file), then walks the
// remote tree depth first, one directory at a time — change into it, list it, parse the
// listing into the remote tree, pick the next directory not yet listed. Every step starts
// from the FTP client's completion event of the step before, so the loop keeps running and
// Stop works. At the end it reports, records whether the listing is complete, and may chain
// the compare and the transfer through the host's hooks.
//
// A directory that cannot be entered or listed, or whose listing held lines the parser did
// not understand, is flagged on its node (TreeNode::listingIncomplete, or the tree's root
// flag); such a listing never counts as complete, so it is not cached and the compare deletes
// nothing at or below it. Many servers refuse LIST of an empty directory with 450/550 and a
// text saying so; after a successful CWD that refusal is an empty listing.
//
// The remote tree keeps the names the server lists: name conversion only makes the names an
// upload gives the server, and the compare pairs the two sides ignoring case.
//
// The clock probe gives an offset only when its STOR succeeded, the root listing shows the
// probe just stored (its 30 bytes), and the offset is one a time zone can explain (within
// 26 hours); otherwise the site's probe times are cleared and the log says why.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/Settings.h"
#include "config/SiteList.h"
#include "form/Controls.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "ftp/Ftp.h"
#include "trees/FileTree.h"
#include "trees/IgnoreLists.h"
#include "trees/ListingParser.h"
#include "trees/SentRecord.h"
#include "trees/TreeOps.h"

namespace kestrel {

// True for a refused LIST (450 or 550) whose text says the directory is empty or holds no
// matching files, and names no other reason (permission, access, a busy or failed server).
bool listingRefusalMeansEmpty(std::string_view reply);

// The largest offset between the PC clock and a server clock that time zones explain.
inline constexpr double kMaxClockOffsetDays = 26.0 / 24.0;

class RemoteRefresh {
  public:
    // What the refresh needs of its window.
    struct Host {
        std::function<void()> allButtonsOff, mainButtonsOn, resetSessionState, hideTransferPanel;
        std::function<void()> runCompare;     // the compare, with its own prompt
        std::function<void()> startTransfer;  // the upload or download sequence
        std::function<void(int)> playEventSound;
        // Shows a message with one "&Ok" button (the dialect warning).
        std::function<void(const std::string&)> messageDialog;
    };

    RemoteRefresh(TFTPmarlin& ftp, FileTree& remoteTree, form::RunState& run,
                  const Settings& settings, SiteList& sites, const IgnoreLists& ignoreLists,
                  form::Edit& remoteDirEdit, form::Button& stopBtn, const form::WorkContext& work);
    ~RemoteRefresh();
    RemoteRefresh(const RemoteRefresh&) = delete;
    RemoteRefresh& operator=(const RemoteRefresh&) = delete;

    Host host;
    int startYear = 0;  // the PC's year when the program started (0: programStartYear)
    // The record of files sent, checked against every finished listing. Optional.
    SentRecord* sentRecord = nullptr;

    void refreshRemoteBtnClick();
    void startRemoteRefresh();
    void startRemoteWalk();
    void refreshFinished();

    // Handlers of the FTP client's events.
    void FTPmarlin1CheckFileSent(TDateTime time, bool error);
    void FTPmarlin1DirectoryChanged();
    void FTPmarlin1ListingDone();

    // The remote directory box.
    std::string formatRemoteDir(const std::string& text) const;
    void applyRemoteDirEdit();
    void remoteDirEditExit();
    void remoteDirEditKeyUp(int key);

  private:
    ListingOptions listingOptions();
    void markIncomplete(TreeNode* node, const std::string& why);
    void changeDir(const std::string& dir);
    // Takes the probe's measurement into the site, or clears the site's probe times.
    void settleProbe();
    void dropProbe(const std::string& why);

    TFTPmarlin& ftp_;
    FileTree& remoteTree_;
    form::RunState& run_;
    const Settings& settings_;
    SiteList& sites_;
    const IgnoreLists& ignoreLists_;
    form::Edit& remoteDirEdit_;
    form::Button& stopBtn_;
    const form::WorkContext& work_;

    // The probe of this refresh: stored, waiting for the root listing to show it.
    bool probePending_ = false;
    TDateTime probePCTime_ = 0;
    TDateTime probeServerTime_ = 0;
};

}  // namespace kestrel
