// kestrel-cli: the console front end of Kestrel.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "Usage: kestrel-cli [--version] [--help]\n"
    "\n"
    "Keeps the files of a website on an FTP server in step with a local directory.\n"
    "\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("kestrel-cli %s\n", KESTREL_VERSION);
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::printf("Kestrel %s\n\n", KESTREL_VERSION);
    std::fputs(kUsage, argc > 1 ? stderr : stdout);
    return argc > 1 ? 2 : 0;
}
