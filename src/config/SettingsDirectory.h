// Where Kestrel keeps its settings and side files (KESTREL.INI, KESTREL.FTP, …): all in one
// directory, $KESTREL_HOME when set, else $XDG_CONFIG_HOME/kestrel, else ~/.config/kestrel.
// The directory is created (owner-only) on the first save, never by reading.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

std::string settingsDirectory();
// A bare file name lives in settingsDirectory(); a name holding '/' is taken as a path.
std::string settingsPath(std::string_view fileName);
// Creates the parent directories of path if needed; false when that fails.
bool ensureParentDirectory(const std::string& path);

}  // namespace kestrel
