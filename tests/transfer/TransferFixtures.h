// Helpers for the transfer tests: snapshots of directory trees, file times, FTP log counts.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kestrel::test {

// Relative path -> size and a hash of the content ("<dir>" for a directory), so a difference
// shows without dumping megabytes. The clock probe file and listing caches
// are left out: they are the program's own files, not the site's.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name == "kestrel.chk" || e.path().extension() == ".kdx") continue;
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory()) {
            out[rel] = "<dir>";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            const std::string content = s.str();
            out[rel] = std::to_string(content.size()) + " bytes, hash " +
                       std::to_string(std::hash<std::string>{}(content));
        }
    }
    return out;
}

inline void setMtime(const std::filesystem::path& path, std::time_t t) {
    utimbuf times{t, t};
    ::utime(path.c_str(), &times);
}

inline std::time_t mtimeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

// Bytes that do not repeat in any short period, so a misplaced block shows.
inline std::string patternBytes(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// FTP log lines that begin with `verb` + " ", the clock probe's own commands left out.
inline int countCommands(const std::vector<std::string>& log, const std::string& verb) {
    int n = 0;
    for (const std::string& line : log)
        if (line.rfind(verb + " ", 0) == 0 && line.find("kestrel.chk") == std::string::npos) ++n;
    return n;
}

}  // namespace kestrel::test
