// The compare engine: walks the source and destination trees side by side (a merge walk over
// both trees in tree order, keyed by the lower-cased relative path) and marks every node with
// the action that brings the destination in step with the source. It fills the Comparison
// Summary list views, counts the work for the transfer and reports a one-line summary.
// It runs inside one call and lets the loop run every ten source nodes, so Stop works.
//
// Safety rule, for both directions: nothing is marked for deletion or removal at or below a
// directory whose contents are unknown (TreeNode::listingIncomplete(),
// FileTree::rootListingIncomplete() for the top level) on either side: a remote directory
// that could not be entered or listed, or a local one that could not be read. Such items are
// marked "no action" and counted in CompareResult::leftAlone; new and changed files below them
// are still transferred.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "compare/CompareView.h"
#include "config/Settings.h"
#include "config/SiteProfile.h"
#include "form/Controls.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "trees/FileTree.h"
#include "trees/IgnoreLists.h"
#include "trees/SentRecord.h"

namespace kestrel::compare {

// Settings and site profile values the compare reads.
struct CompareOptions {
    bool download = false;      // the site's direction: the remote tree is the source
    TDateTime checkPCTime = 0;  // the site's last clock probe; 0 when none is on record
    TDateTime checkServerTime = 0;
    bool timeOffset = false;     // "Do not use the auto time offset feature"
    bool noDateMatch = false;    // transfer when the dates differ in either direction
    bool fileSizeCheck = false;  // transfer when the sizes differ
    bool deleteRefresh = false;  // delete the destination copy of a changed file first
    bool wakeup = false;         // keep the server's idle timer from running out (NOOP)
};

// The compare options from the settings and the active site profile (its direction and its
// last clock probe).
CompareOptions compareOptions(const OptionsSettings& settings, bool download, TDateTime checkPCTime,
                              TDateTime checkServerTime);
CompareOptions compareOptions(const OptionsSettings& settings, const TFTPprofile& site);

using WorkCounters = form::WorkCounters;

// Answers whether a node is on the ignore lists (the compare marks it itself).
using IgnoreTest = std::function<bool(const TDetail& detail)>;
// The ignore test of the window's ignore lists.
IgnoreTest ignoreTest(const IgnoreLists& lists);

// Everything a compare reads and writes besides the trees' nodes. The trees, counters and ctx
// are required; every other member may be left empty.
struct CompareEnv {
    FileTree* localTree = nullptr;
    FileTree* remoteTree = nullptr;
    CompareView* view = nullptr;  // the two list views
    WorkCounters* counters = nullptr;
    form::WorkContext* ctx = nullptr;  // loop passes, prompt, status, FTP log, progress, sound
    form::Button* updateBtn = nullptr;
    form::Button* stopBtn = nullptr;
    int* operation = nullptr;  // the main window's operation code; set to 0 (idle)
    CompareOptions options;
    bool remoteListComplete = true;  // the remote tree was fully listed
    // What was sent of each local file; on an upload site a file edited since it was sent is
    // changed whatever the minute-rounded listing says. Optional.
    SentRecord* sentRecord = nullptr;

    std::function<bool()> connected;  // logged in to the FTP server
    std::function<void()> clearStopRequest;
    IgnoreTest isIgnored;
    // Keep-alive: whether the control connection is up, and send NOOP.
    std::function<bool()> ftpConnected;
    std::function<void()> noop;
    std::function<void()> showTransferPanel, hideTransferPanel, allButtonsOff, mainButtonsOn;
};

struct CompareResult {
    bool ran = false;        // false when the user declined the incomplete-listing prompt
    bool completed = false;  // neither stopped nor disconnected
    int leftAlone = 0;       // items not deleted because a directory's contents are unknown
    std::string summary;
};

// The event sound played at the end of a compare.
constexpr int compareSound = 4;

// The compare key of a node: lower-cased path + "/" + name.
std::string compareKey(const TDetail& detail);
// True when key a sorts before key b in the trees' order; false when b is empty.
bool keyLess(std::string_view a, std::string_view b);

// The Compare button: runCompare, then hideTransferPanel (also when the user declined).
CompareResult analyseButtonClick(CompareEnv& env);
// Asks before comparing against an incomplete remote listing; the compare runs only on Yes.
CompareResult runCompare(CompareEnv& env);
// The compare itself.
CompareResult compareTrees(CompareEnv& env);

// "Compare Done - [d delete , c create, t transfer]"
std::string compareDoneText(const WorkCounters& counters);

}  // namespace kestrel::compare
