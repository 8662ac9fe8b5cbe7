// The command table of kestrel-cli and the dispatch over it. A new sub-command is one row here
// (and a section of docs/kestrel-cli.1; a test checks that every row is documented there).
#include <iostream>
#include <string_view>

#include "cli/Commands.h"
#include "cli/SyncCommand.h"

namespace kestrel::cli {

namespace {

// The first row whose name words all match the leading arguments runs, and printUsage lists the
// rows in this order. The usage and summary texts also answer each command's own --help.
const Command kCommands[] = {
    {"sites", "[--tab | --table]",
     "list the sites: nickname, direction, server, port, local and remote directory, "
     "multi-site state, and * for the active site; #N names the N-th site in the commands "
     "below",
     runSitesCommand},
    {"site add",
     "NICKNAME --server HOST [--port N] --user USER --local DIR --remote DIR [--download] "
     "[--passive] [--inactive] [--after-login CMD] [--password-stdin | --no-password]",
     "add a site", runSiteAddCommand},
    {"site set",
     "NICKNAME|#N [--nickname NEW] [--server HOST] [--port N] [--user USER] [--local DIR] "
     "[--remote DIR] [--download | --upload] [--passive | --no-passive] "
     "[--inactive | --active] [--after-login CMD] "
     "[--password-stdin | --ask-password | --no-password]",
     "change only the given details of a site", runSiteSetCommand},
    {"site remove", "NICKNAME|#N", "remove a site", runSiteRemoveCommand},
    {"site select", "NICKNAME|#N", "make a site the active site", runSiteSelectCommand},
    {"ignore list", "[paths | extensions | leading]",
     "print the ignore lists (whole paths, file extensions, leading texts of names), one entry "
     "per line",
     runIgnoreListCommand},
    {"ignore add", "paths|extensions|leading ENTRY...",
     "add entries to an ignore list: items they match are never transferred or deleted",
     runIgnoreAddCommand},
    {"ignore remove", "paths|extensions|leading ENTRY...", "remove entries from an ignore list",
     runIgnoreRemoveCommand},
    {"extension list", "",
     "print the extension table in the order rows match: extension, transfer mode, case of "
     "the ending",
     runExtensionListCommand},
    {"extension add", "EXTENSION [--ascii | --binary] [--upper | --lower | --keep]",
     "add a row to the extension table (default: binary, case kept)", runExtensionAddCommand},
    {"extension set", "EXTENSION [--ascii | --binary] [--upper | --lower | --keep]",
     "change the transfer mode or the case action of an extension", runExtensionSetCommand},
    {"extension remove", "EXTENSION...", "remove extensions from the table",
     runExtensionRemoveCommand},
    {"extension defaults", "",
     "make every extension binary with its case kept (the extensions stay)",
     runExtensionDefaultsCommand},
    {"timeadjust", "NICKNAME|#N [--yes] [-v]",
     "connect, list the server (or load the cached listing) and set every local file one day "
     "older than the oldest remote file; --yes answers the question",
     runTimeAdjustCommand},
    {"config get", "SECTION/KEY", "print a setting of KESTREL.INI as the program reads it",
     runConfigGetCommand},
    {"config set", "SECTION/KEY VALUE", "change a setting of KESTREL.INI", runConfigSetCommand},
    {"config list", "[SECTION]", "print every setting (of one section) as SECTION/KEY=VALUE",
     runConfigListCommand},
    {"sync", "[-v] [NICKNAME] [--dry-run] [--refresh] [-q] [--json] [--color=WHEN]",
     "compare a site (default: the active site) with its server, print the Comparison Summary "
     "and transfer what differs, one line per item as the server confirms it; --dry-run stops "
     "after the summary (every item), --refresh lists the server even when a cached listing "
     "exists, -q prints only the counts and the failures, --json one JSON object per line, "
     "--color=always|never|auto. sync [-v] --all [--refresh] [-q] [--json] [--color=WHEN], or "
     "-auto [-v]: the multi-site update of every active site",
     runSyncCommand},
    {"listing", "FILE [--today YYYY-MM-DD]",
     "show what the listing parser makes of a saved LIST output", runListingCommand},
};

// The number of leading arguments that spell the row's name, or 0 when they do not.
std::size_t matchName(const Command& c, const Args& args) {
    // Names are compared word by word and exactly, case included. Example: for "site add" the
    // arguments site add X give 2, while site alone gives 0 because the name needs a second word.
    std::string_view name = c.name;
    std::size_t used = 0;
    while (!name.empty()) {
        const std::size_t space = name.find(' ');
        const std::string_view word = name.substr(0, space);
        if (used >= args.size() || args[used] != word) return 0;
        ++used;
        // After the last word, find gives npos and the name becomes empty, which ends the loop.
        name = space == std::string_view::npos ? std::string_view() : name.substr(space + 1);
    }
    return used;
}

// Tells whether word is the first word of some multi-word row name, such as site for "site add".
bool isGroup(std::string_view word) {
    for (const Command& c : kCommands) {
        const std::string_view name = c.name;
        // The space test keeps the row "sites" from counting as a member of a site group.
        if (name.size() > word.size() && name.starts_with(word) && name[word.size()] == ' ')
            return true;
    }
    return false;
}

void printRow(std::ostream& out, const Command& c) {
    // Two lines per row: the name and usage, then the summary indented below.
    out << "  " << c.name << " " << c.usage << "\n      " << c.summary << "\n";
}

}  // namespace

std::span<const Command> commandTable() {
    // The span views the static table, so it stays valid for the whole program.
    return kCommands;
}

void printUsage(std::ostream& out) {
    out << "Usage: kestrel-cli [--version] [--help]\n"
           "       kestrel-cli COMMAND [ARGUMENTS]\n"
           "\n"
           "Keeps the files of a website on an FTP server in step with a local directory.\n"
           "Settings and the site list live in $KESTREL_HOME, else $XDG_CONFIG_HOME/kestrel,\n"
           "else ~/.config/kestrel. Exit status: 0 done, 1 failed, 2 usage error.\n"
           "\n"
           "  --version   print the version and exit\n"
           "  --help      print this help and exit (COMMAND --help: that command only)\n"
           "\n"
           "Commands:\n";
    for (const Command& c : kCommands) printRow(out, c);
}

int runCommandLine(const Args& args, std::ostream& out, std::ostream& err) {
    for (const Command& c : kCommands) {
        const std::size_t used = matchName(c, args);
        if (used == 0) continue;
        // The arguments after the name words go to the command unchanged.
        const Args rest(args.begin() + static_cast<std::ptrdiff_t>(used), args.end());
        // Only a --help or -h directly after the name is answered here; later ones are left to the
        // command.
        if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
            out << "Usage: kestrel-cli " << c.name << " " << c.usage << "\n  " << c.summary << "\n";
            // Help counts as success, not as a usage error.
            return kExitDone;
        }
        // The command's own return value becomes the exit status.
        return c.run(rest, out, err);
    }
    // When no row matched but the first word names a group, only that group's rows are shown. For
    // example, site frobnicate reports that frobnicate is unknown and then lists the site
    // commands.
    if (!args.empty() && isGroup(args[0])) {
        // With the group word alone there is no unknown verb to name, only the list.
        if (args.size() > 1)
            err << "kestrel-cli: unknown " << args[0] << " command \"" << args[1] << "\"\n";
        err << "Usage:\n";
        // The trailing space in the prefix keeps "sites" out of the site group's list.
        for (const Command& c : kCommands)
            if (std::string_view(c.name).starts_with(args[0] + " ")) printRow(err, c);
        return kExitUsage;
    }
    // An empty command line also reaches here and is reported as the command "" before the full
    // usage.
    err << "kestrel-cli: unknown command \"" << (args.empty() ? "" : args[0]) << "\"\n\n";
    printUsage(err);
    return kExitUsage;
}

}  // namespace kestrel::cli
