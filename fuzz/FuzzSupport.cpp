/*
 * Gives the fuzz targets a scratch directory private to the process, file writing that either
 * completes or aborts, line splitting, and the abort path for broken invariants. scratchDir
 * creates the directory lazily through makeScratchDir and registers removeScratchDir with atexit
 * in the same step, so the removal can always find the name. Failures in directory setup and in
 * writeFile, and every call to broken, end in std::abort. std::abort skips atexit handlers, so a
 * run that ends this way leaves its scratch directory behind.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kestrel::fuzz {

namespace {

std::string makeScratchDir() {
    std::error_code ec;
    std::string base = "/dev/shm";
    // /dev/shm is used only when it is a writable directory. Otherwise TMPDIR is used if set and
    // non-empty, else /tmp.
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/kestrel-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern becomes the created path.
    if (!::mkdtemp(pattern.data())) {
        std::perror("kestrel fuzz: mkdtemp");
        std::abort();
    }
    return pattern;
}

void removeScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(scratchDir(), ec);
}

}  // namespace

const std::string& scratchDir() {
    // Never destroyed: the exit handler that removes the directory still needs its name.
    static const std::string* const dir = [] {
        const auto* d = new std::string(makeScratchDir());
        std::atexit(removeScratchDir);
        return d;
    }();
    return *dir;
}

std::string scratchPath(std::string_view name) {
    return scratchDir() + "/" + std::string(name);
}

void writeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(("kestrel fuzz: " + path).c_str());
        std::abort();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may store fewer bytes than asked, so the loop resumes from done. A result of 0 or
        // -1 aborts.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror(("kestrel fuzz: " + path).c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // npos on the last line makes substr take the rest. "a\nb" gives {a, b}, "a\n" gives {a},
        // and "\n\n" gives two empty lines.
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string escaped(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Backslash is escaped too, so a literal \x in the text cannot pass for an escape. Byte
        // 0xC3 becomes \xC3, built from its high and low nibbles.
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

void broken(std::string_view what, std::string_view detail) {
    // %.*s with the size prints the view without needing a terminating NUL.
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", escaped(detail).c_str());
    std::abort();
}

}  // namespace kestrel::fuzz
