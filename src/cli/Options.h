// Command-line options of the sub-commands: "--name VALUE", "--name=VALUE" and "--flag", mixed
// with positional arguments; "--" ends the options (for a nickname that begins with "-").
// An unknown option, a missing value or an option given twice is a usage error.
#pragma once

#include <iosfwd>
#include <map>
#include <span>
#include <string>

#include "cli/Commands.h"

namespace kestrel::cli {

struct OptionSpec {
    const char* name;  // with the dashes: "--server"
    bool takesValue;
};

struct ParsedOptions {
    Args positional;
    std::map<std::string, std::string> given;  // flags map to ""

    bool has(const std::string& name) const { return given.count(name) != 0; }
    const std::string* value(const std::string& name) const;
};

// Writes "kestrel-cli COMMAND: problem" and the command's usage line; returns kExitUsage.
int usageError(std::ostream& err, const char* command, const std::string& problem);

// False with the reason in problem.
bool parseOptions(const Args& args, std::span<const OptionSpec> specs, ParsedOptions& parsed,
                  std::string& problem);

}  // namespace kestrel::cli
