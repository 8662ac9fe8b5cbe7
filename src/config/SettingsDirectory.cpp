/*
 * Works out where the settings files live and prepares their directory. settingsDirectory tries
 * KESTREL_HOME, then an absolute XDG_CONFIG_HOME, then the home directory. settingsPath joins a
 * bare file name onto that result, and a writer calls ensureParentDirectory before saving.
 */
#include "config/SettingsDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kestrel {

namespace {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Tries HOME, then the password-database entry of the real user, and finally the working
// directory.
std::string homeDirectory() {
    std::string home = envValue("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

}  // namespace

std::string settingsDirectory() {
    if (std::string dir = envValue("KESTREL_HOME"); !dir.empty()) return dir;
    // XDG asks that a relative value be ignored.
    if (std::string xdg = envValue("XDG_CONFIG_HOME"); !xdg.empty() && xdg[0] == '/')
        return xdg + "/kestrel";
    return homeDirectory() + "/.config/kestrel";
}

std::string settingsPath(std::string_view fileName) {
    if (fileName.find('/') != std::string_view::npos) return std::string(fileName);
    std::string dir = settingsDirectory();
    // Adds a separator only when one is missing, so KESTREL_HOME set to "/opt/k/" or to "/opt/k"
    // both give "/opt/k/KESTREL.FTP".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + std::string(fileName);
}

bool ensureParentDirectory(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    // An existing directory is accepted as it is, and its permissions are left alone.
    if (std::filesystem::is_directory(parent, ec)) return true;
    std::filesystem::create_directories(parent, ec);
    if (ec) return false;
    // The settings hold site passwords: keep the directory to its owner.
    ::chmod(parent.c_str(), 0700);
    return true;
}

}  // namespace kestrel
