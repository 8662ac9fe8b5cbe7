// Shared pieces of the fuzz targets: a private scratch directory for readers that take a file
// name, line splitting, and the one way a target reports a broken promise (abort, so that
// libFuzzer keeps the input and the replay test fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::fuzz {

// A directory that only this process uses, created on first use (on tmpfs where there is one,
// since most targets write a file per input) and removed when the process exits.
const std::string& scratchDir();
// scratchDir() + "/" + name.
std::string scratchPath(std::string_view name);

// Writes the bytes to path, replacing the file; aborts when that fails (a broken harness,
// not a finding).
void writeFile(const std::string& path, std::string_view bytes);

// The text split at every LF; a last line without LF is kept, an empty tail is not.
std::vector<std::string> splitLines(std::string_view text);

// Prints "invariant broken: what" and the detail (escaped) to stderr, then aborts.
[[noreturn]] void broken(std::string_view what, std::string_view detail = {});

// The detail with control bytes and non-ASCII shown as \xNN, for messages.
std::string escaped(std::string_view text);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kestrel::fuzz
