#include "transfer/TransferLogs.h"
#include "base/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/SettingsDirectory.h"

namespace kestrel {

namespace {

std::string joinPath(std::string dir, const std::string& name) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}


}  // namespace

std::string transferLogPath(const TransferLogOptions& options, const std::string& fileName) {
    // An empty log directory must not put the logs at the root of the file system.
    const std::string& dir = options.saveLogDir.empty() ? options.settingsDir : options.saveLogDir;
    if (dir.empty()) return {};
    return joinPath(dir, fileName);
}

TransferLogOptions transferLogOptions(const OptionsSettings& options) {
    TransferLogOptions o;
    o.saveDownLog = options.saveDownLog;
    o.saveUpLog = options.saveUpLog;
    o.saveLogDir = options.saveLogDir;
    o.settingsDir = settingsDirectory();
    return o;
}

bool appendLogLine(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The line and its break go out together, appended at the end even if another writer
    // added to the file meanwhile.
    const bool written = writeAll(fd, text + "\r\n");
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

bool TransferLogs::writeUploadLog(const std::string& text) {
    const TransferLogOptions options = options_ ? options_() : TransferLogOptions{};
    return write(options.saveDownLog, options, kUploadLogName, text);
}

bool TransferLogs::writeDownloadLog(const std::string& text) {
    const TransferLogOptions options = options_ ? options_() : TransferLogOptions{};
    return write(options.saveUpLog, options, kDownloadLogName, text);
}

bool TransferLogs::write(bool enabled, const TransferLogOptions& options, const char* fileName,
                         const std::string& text) {
    if (!enabled) return false;
    const std::string path = transferLogPath(options, fileName);
    // The settings directory is only created on the first save; a log may come first.
    if (options.saveLogDir.empty() && !path.empty()) ensureParentDirectory(path);
    if (appendLogLine(path, text)) return true;
    const int err = errno;
    if (writeLog_) {
        std::string line = "KESTREL: could not write the transfer log " +
                           (path.empty() ? std::string(fileName) : path);
        if (!path.empty() && err != 0) line += ": " + std::string(std::strerror(err));
        writeLog_(2, line);
    }
    return false;
}

}  // namespace kestrel
