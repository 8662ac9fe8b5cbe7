// The sub-commands of kestrel-cli. Each takes the arguments after its name, writes to the
// given streams and returns the process exit code: 0 done, 1 failed (I/O, a refused change),
// 2 bad usage. The command table drives both the dispatch and the help text; a row's name is
// one word ("sites") or a group and a verb ("site add").
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace kestrel {
class SiteList;
}

namespace kestrel::cli {

using Args = std::vector<std::string>;

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Command {
    const char* name;
    const char* usage;    // the arguments, for the help text
    const char* summary;  // one line
    int (*run)(const Args& args, std::ostream& out, std::ostream& err);
};

std::span<const Command> commandTable();

// The whole command line after the program name: finds the row, runs it, or explains usage.
int runCommandLine(const Args& args, std::ostream& out, std::ostream& err);
void printUsage(std::ostream& out);

// `listing FILE [--today YYYY-MM-DD]`: what the listing parser makes of a saved LIST output.
int runListingCommand(const Args& args, std::ostream& out, std::ostream& err);

// Site list (KESTREL.FTP): SiteCommands.cpp.
int runSitesCommand(const Args& args, std::ostream& out, std::ostream& err);
int runSiteAddCommand(const Args& args, std::ostream& out, std::ostream& err);
int runSiteSetCommand(const Args& args, std::ostream& out, std::ostream& err);
int runSiteRemoveCommand(const Args& args, std::ostream& out, std::ostream& err);
int runSiteSelectCommand(const Args& args, std::ostream& out, std::ostream& err);
// The site a command-line argument names: "#N" the N-th row (from 1), anything else a
// nickname (case ignored). -1 with the message when there is none.
int findSiteArgument(const SiteList& list, const std::string& name, std::string& problem);

// Ignore lists (KESTREL.IGN, KESTREL.EXT, KESTREL.FST): IgnoreCommands.cpp.
int runIgnoreListCommand(const Args& args, std::ostream& out, std::ostream& err);
int runIgnoreAddCommand(const Args& args, std::ostream& out, std::ostream& err);
int runIgnoreRemoveCommand(const Args& args, std::ostream& out, std::ostream& err);

// Extension table (KESTREL.CAS): ExtensionCommands.cpp.
int runExtensionListCommand(const Args& args, std::ostream& out, std::ostream& err);
int runExtensionAddCommand(const Args& args, std::ostream& out, std::ostream& err);
int runExtensionSetCommand(const Args& args, std::ostream& out, std::ostream& err);
int runExtensionRemoveCommand(const Args& args, std::ostream& out, std::ostream& err);
int runExtensionDefaultsCommand(const Args& args, std::ostream& out, std::ostream& err);

// `timeadjust NICKNAME [--yes]`: TimeAdjustCommand.cpp.
int runTimeAdjustCommand(const Args& args, std::ostream& out, std::ostream& err);

// Settings (KESTREL.INI): ConfigCommands.cpp.
int runConfigGetCommand(const Args& args, std::ostream& out, std::ostream& err);
int runConfigSetCommand(const Args& args, std::ostream& out, std::ostream& err);
int runConfigListCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace kestrel::cli
