// kestrel-cli: the console front end of Kestrel. The first argument names a sub-command
// (see Commands.h); --version and --help work on their own.
#include <cstring>
#include <iostream>

#include "KestrelVersion.h"
#include "cli/Commands.h"
#include "cli/SyncCommand.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::cout << "kestrel-cli " << KESTREL_VERSION << "\n";
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        kestrel::cli::printUsage(std::cout);
        return 0;
    }
    if (argc > 1) {
        const kestrel::cli::Args args(argv + 1, argv + argc);
        // The desktop program's own command line: "-auto" in any case.
        if (kestrel::cli::isAutoArgument(args[0]))
            return kestrel::cli::runAutoCommand(args, std::cout, std::cerr);
        return kestrel::cli::runCommandLine(args, std::cout, std::cerr);
    }
    std::cout << "Kestrel " << KESTREL_VERSION << "\n\n";
    kestrel::cli::printUsage(std::cout);
    return 0;
}
