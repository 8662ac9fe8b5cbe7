// What one transfer run did, item by item, as the server or the local file system confirmed
// it. The sequencer fills it and reports each item as it ends; front ends decide how a run went
// from these values, never from log or status text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

enum class TransferAction : std::uint8_t {
    deleteRemote,     // DELE
    removeRemoteDir,  // RMD
    makeRemoteDir,    // MKD
    upload,           // STOR
    download,         // RETR
    deleteLocal,      // a local file of a download site
    removeLocalDir,   // a local directory of a download site
    makeLocalDir,     // a new local directory of a download site
};

// A short verb for messages: "delete", "remove directory", "create directory", "upload", ...
const char* transferActionText(TransferAction action);

struct TransferItem {
    TransferAction action = TransferAction::upload;
    std::string path;    // the item's path in the trees, "/docs/a.html"
    std::string target;  // the full remote path, or the full local path for local actions
};

struct TransferFailure {
    TransferItem item;
    // The server's reply ("550 Permission denied."), or what went wrong locally.
    std::string reason;
};

enum class TransferEnd : std::uint8_t {
    notStarted,
    running,
    completed,    // went through to its end (items may still have failed)
    canceled,     // Stop, a declined prompt, or a failure after which the user chose to stop
    interrupted,  // the session ended under it
};

struct TransferOutcome {
    bool download = false;
    TransferEnd end = TransferEnd::notStarted;
    int deleted = 0, created = 0, transferred = 0;  // confirmed items
    std::vector<TransferFailure> failures;

    // Ran to its end and every item it tried was confirmed.
    bool clean() const { return end == TransferEnd::completed && failures.empty(); }
};

}  // namespace kestrel
