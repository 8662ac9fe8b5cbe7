// kestrel-cli: the console front end of Kestrel. The first argument names a sub-command
// (see Commands.h); --version and --help work on their own.
#include <cstring>
#include <iostream>

#include "cli/Commands.h"

namespace {

using kestrel::cli::Command;

// Each sub-command is one row; the help text is built from this table.
const Command kCommands[] = {
    {"listing", "FILE [--today YYYY-MM-DD]",
     "show what the listing parser makes of a saved LIST output", kestrel::cli::runListingCommand},
};

void printUsage(std::ostream& out) {
    out << "Usage: kestrel-cli [--version] [--help]\n"
           "       kestrel-cli COMMAND [ARGUMENTS]\n"
           "\n"
           "Keeps the files of a website on an FTP server in step with a local directory.\n"
           "\n"
           "  --version   print the version and exit\n"
           "  --help      print this help and exit\n"
           "\n"
           "Commands:\n";
    for (const Command& c : kCommands)
        out << "  " << c.name << " " << c.usage << "\n      " << c.summary << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::cout << "kestrel-cli " << KESTREL_VERSION << "\n";
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(std::cout);
        return 0;
    }
    if (argc > 1) {
        for (const Command& c : kCommands) {
            if (std::strcmp(argv[1], c.name) != 0) continue;
            const kestrel::cli::Args args(argv + 2, argv + argc);
            return c.run(args, std::cout, std::cerr);
        }
        std::cerr << "kestrel-cli: unknown command \"" << argv[1] << "\"\n\n";
        printUsage(std::cerr);
        return 2;
    }
    std::cout << "Kestrel " << KESTREL_VERSION << "\n\n";
    printUsage(std::cout);
    return 0;
}
