// The main window's run state: the flags and counters that the session, the refresh, the
// compare, the transfer and the automation share. One instance lives in the main form; every
// engine that takes part in a session gets a reference. Plain values, read at the next event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/DateTime.h"

namespace kestrel {
class TreeNode;
}

namespace kestrel::form {

// What the window is doing; Stop and the one-second timer act on it.
enum Operation : std::uint8_t {
    opNone = 0,
    opRefresh = 2,        // remote listing under way
    opTransferFiles = 5,  // storing or retrieving files
    opLocalPhases = 6,    // a download site's local deletions and directories
    opDeleteRemote = 7,   // deleting remote files (first phase of an upload)
    opAfterLogin = 8,     // clock probe or cached listing
    opConnecting = 9,
    opVersionCheck = 10,
    opChangeDir = 11,   // changing remote directory during a refresh
    opDeleteNow = 13,   // "Delete File NOW" from the pop-up menu
    opDropUpload = 15,  // reserved: upload started by dropping a node
};

// Which step waits for the completion of a raw command.
enum PendingCommand : std::uint8_t {
    pendingNone = 0,
    pendingUploadNext = 1,  // after a file permission command
    pendingCreateNext = 2,  // after a directory permission command
    pendingAfterLogin = 3,  // after the after-login command
};

// The work counted by the compare; the transfer counts the remaining copies down.
struct WorkCounters {
    int deleteCount = 0, createCount = 0, transferCount = 0;
    int deleteRemaining = 0, createRemaining = 0, transferRemaining = 0;
};

constexpr TDateTime kNoRemoteDate = 99999999.0;

struct RunState {
    // Session (connect, stop, time-outs).
    bool connected = false;
    int operation = opNone;
    int pendingCommand = pendingNone;
    bool stopRequested = false;
    bool stopPressed = false;
    std::string sessionPassword;
    int connectCountdown = 0;
    bool sessionEnded = true;
    bool dataTimedOut = false;
    bool exitPending = false;
    std::string lastError;
    bool errorSeen = false;
    bool uploading = false, downloading = false, listing = false;
    bool blinkNode = false;
    bool multiSiteActive = false;
    int multiSiteIndex = -1;

    // Start-up and closing.
    bool autoStart = false;
    bool noPromptOpen = true;

    // Trees being filled.
    bool localLoading = false;
    bool remoteLoading = false;
    bool decodeError = false;
    TDateTime oldestRemoteDate = kNoRemoteDate;

    // Remote refresh walk.
    TreeNode* walkNode = nullptr;
    std::string walkRemoteDir;
    bool changeDirFailed = false;
    bool refreshCanceled = false;
    std::string currentPath;
    std::vector<std::string> listingCopy;
    int incompleteDirectories = 0;  // directories whose listing is unknown or partial

    // Compare results.
    bool remoteListComplete = false;
    WorkCounters counters;

    // Transfer sequencer.
    TreeNode* currentNode = nullptr;
    std::string remoteRoot;
    std::string currentFileName;
    std::string newDirPath;
    bool createStarted = false, createDone = false, transferDone = false;
    bool cancelTransfer = false;
};

}  // namespace kestrel::form
