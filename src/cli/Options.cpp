/*
 * Parses a sub-command's arguments against a table of OptionSpec entries in one left-to-right
 * pass. It fills positional and given, and stops at the first problem. usageError then prints that
 * problem and gives the exit code for the caller to return.
 */
#include "cli/Options.h"

#include <ostream>
#include <string_view>

namespace kestrel::cli {

int usageError(std::ostream& err, const char* command, const std::string& problem) {
    err << "kestrel-cli " << command << ": " << problem << "\n";
    for (const Command& c : commandTable())
        if (std::string_view(c.name) == command)
            err << "Usage: kestrel-cli " << c.name << " " << c.usage << "\n";
    return kExitUsage;
}

const std::string* ParsedOptions::value(const std::string& name) const {
    const auto it = given.find(name);
    // A flag yields a pointer to an empty string; nullptr means the option was not given.
    return it == given.end() ? nullptr : &it->second;
}

bool parseOptions(const Args& args, std::span<const OptionSpec> specs, ParsedOptions& parsed,
                  std::string& problem) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as positional, as does every argument after "--",
        // including a second "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Without "=", npos makes substr keep the whole argument, so "--port=21" is named "--port"
        // and "--port" stays as it is.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (name == s.name) spec = &s;
        if (!spec) {
            problem = "unknown option \"" + name + "\"";
            return false;
        }
        if (parsed.has(name)) {
            problem = "option " + name + " given twice";
            return false;
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                problem = "option " + name + " takes no value";
                return false;
            }
            parsed.given[name] = "";
        } else if (equals != std::string::npos) {
            parsed.given[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is the value even when it begins with a dash: "--user -x" sets
            // "-x".
            parsed.given[name] = args[++i];
        } else {
            problem = "option " + name + " needs a value";
            return false;
        }
    }
    return true;
}

}  // namespace kestrel::cli
