// The sub-commands of kestrel-cli. Each takes the arguments after its name, writes to the
// given streams and returns the process exit code (0 done, 1 failed, 2 bad usage).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::cli {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage;    // the arguments, for the help text
    const char* summary;  // one line
    int (*run)(const Args& args, std::ostream& out, std::ostream& err);
};

// `listing FILE [--today YYYY-MM-DD]`: what the listing parser makes of a saved LIST output.
int runListingCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace kestrel::cli
