// The two plain-text transfer logs: one line per stored file (its remote path) and one per
// received file (its local path), appended to kestrelUpload.log / kestrelDownload.log in the
// configured log directory, or in the settings directory when none is configured. Lines end in
// CR LF; nothing else is written. A log that cannot be written is noted in the FTP log and the
// transfer goes on.
#pragma once

#include <functional>
#include <string>

#include "config/Settings.h"

namespace kestrel {

struct TransferLogOptions {
    // The switches are stored under crossed keys: the upload log is "saveDownLog" (caption
    // "Save upload log file"), the download log is "saveUpLog" ("Save download log file").
    bool saveDownLog = false;
    bool saveUpLog = false;
    std::string saveLogDir;   // "saveLogDir"; empty means the settings directory
    std::string settingsDir;  // where the program keeps its settings (settingsDirectory())
};

constexpr const char* kUploadLogName = "kestrelUpload.log";
constexpr const char* kDownloadLogName = "kestrelDownload.log";

// The file a log goes to: directory + "/" + name (no doubled separator), "" when neither a log
// directory nor a settings directory is known.
std::string transferLogPath(const TransferLogOptions& options, const std::string& fileName);

// The options as the live settings hold them now, with the program's settings directory.
TransferLogOptions transferLogOptions(const OptionsSettings& options);

// Appends text + CR LF to the file, creating it when missing. False when it could not.
bool appendLogLine(const std::string& path, const std::string& text);

class TransferLogs {
  public:
    using OptionsSource = std::function<TransferLogOptions()>;
    using LogWriter = std::function<void(int kind, const std::string& text)>;

    // Options are read at every write, so a change in the setup dialog applies at once.
    TransferLogs(OptionsSource options, LogWriter writeLog)
        : options_(std::move(options)), writeLog_(std::move(writeLog)) {}
    // Bound to the live "Options" settings, which must outlive this object.
    TransferLogs(const OptionsSettings& live, LogWriter writeLog)
        : TransferLogs([&live] { return transferLogOptions(live); }, std::move(writeLog)) {}

    // After each stored file, with the remote directory + path + "/" + name; only when the
    // upload log is switched on. True when a line was written.
    bool writeUploadLog(const std::string& text);
    // After each received file whose local copy could be stamped, with its local path; only
    // when the download log is switched on.
    bool writeDownloadLog(const std::string& text);

  private:
    bool write(bool enabled, const TransferLogOptions& options, const char* fileName,
               const std::string& text);

    OptionsSource options_;
    LogWriter writeLog_;
};

}  // namespace kestrel
