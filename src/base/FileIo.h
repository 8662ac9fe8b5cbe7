// Small helpers for the side files the program writes with plain POSIX calls.
#pragma once

#include <string_view>

namespace kestrel {

// Writes all of `data` to `fd`, going on after short writes and EINTR; false on any other
// error (errno tells which).
bool writeAll(int fd, std::string_view data);

}  // namespace kestrel
