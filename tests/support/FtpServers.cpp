/*
 * Starts a real FTP server for a test: pyftpdlib through a Python script, or pure-ftpd with a
 * one-user password database. The base constructor makes a root inside a temporary directory with
 * open modes. Each subclass constructor then starts its process and either sets port_ or records
 * the reason for failure with fail(), which ok() reports. The file helpers chmod what they create
 * so the server's user, who may be nobody, can read and write it. startFtpServer picks the
 * subclass by kind.
 */
#include "support/FtpServers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace kestrel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Adjacent string literals join the build-supplied source directory and the script path.
constexpr const char* kPyftpdScript = KESTREL_TEST_SOURCE_DIR "/support/pyftpd_server.py";

// crypt(3) SHA-512 hash of the fixture password "kestrel-pw" (cheap to check, unlike the
// argon2 hashes pure-pw makes by default, which would cost a second per log-in).
constexpr const char* kPasswordHash =
    "$6$kestrelsalt$PQP522XN80GrrnYLVqkSoP32k6hGoQ9JCkfbuoJA/Nku9BgnJQ7ydBFJG9I4w6.HReX7ODXqhTR"
    ".5eJDwhiyF.";

// A successful connect to the loopback port means a server is listening there; used to tell when
// pure-ftpd is ready.
bool acceptsConnections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Binary mode keeps the text byte for byte; any existing file is overwritten.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Polls every 5 ms until the command exits and returns -1 only when it could not be spawned;
// callers judge success by the files it leaves.
int run(const std::vector<std::string>& argv, const fs::path& log) {
    ChildProcess child(argv, log);
    if (!child.started()) return -1;
    while (child.running()) std::this_thread::sleep_for(5ms);
    return 0;
}

class PyftpdlibServer final : public FtpServer {
  public:
    // The script gets port 0, the root, the user and the password, and is expected to print "READY
    // <port>" as its first line.
    PyftpdlibServer() : FtpServer(FtpServerKind::pyftpdlib) {
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", kPyftpdScript, "0", root_.string(), user(),
                                     password()},
            dir_.path() / "server.log");
        if (!process_->started()) {
            fail("cannot start /usr/bin/python3");
            return;
        }
        const auto line = process_->readLine(20s);
        if (!line || line->rfind("READY ", 0) != 0) {
            fail("pyftpdlib did not report ready: " + log());
            return;
        }
        // The six characters of "READY " are skipped: "READY 40123" gives port 40123.
        port_ = static_cast<std::uint16_t>(std::stoi(line->substr(6)));
    }
};

class PureFtpdServer final : public FtpServer {
  public:
    PureFtpdServer() : FtpServer(FtpServerKind::pureFtpd) {
        // The password text file and database sit outside the root, in a directory only the owner
        // can enter.
        const fs::path priv = dir_.path() / "private";
        fs::create_directories(priv);
        ::chmod(priv.c_str(), 0700);
        // As root the server refuses uid 0 for a user, so it runs its user as nobody.
        const uid_t uid = ::geteuid() == 0 ? 65534 : ::geteuid();
        const gid_t gid = ::geteuid() == 0 ? 65534 : ::getegid();
        // One passwd line for the user: hash, uid, gid, an empty field, then the root as home,
        // followed by empty fields.
        writeText(priv / "passwd", user() + ":" + kPasswordHash + ":" + std::to_string(uid) + ":" +
                                       std::to_string(gid) + "::" + root_.string() +
                                       "/./::::::::::::\n");
        run({"/usr/bin/pure-pw", "mkdb", (priv / "users.pdb").string(), "-f",
             (priv / "passwd").string()},
            priv / "mkdb.log");
        // pure-pw's exit status is not read; the database file's presence is the test of success.
        if (!fs::exists(priv / "users.pdb")) {
            fail("pure-pw mkdb failed");
            return;
        }

        // Up to five ports, because the port freeLoopbackPort found can be taken before pure-ftpd
        // binds it.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freeLoopbackPort();
            process_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/sbin/pure-ftpd", "-S",
                                         "127.0.0.1," + std::to_string(port_), "-l",
                                         "puredb:" + (priv / "users.pdb").string(),
                                         "-E",                  // no anonymous log-in
                                         "-A",                  // confined to the root
                                         "-H",                  // no reverse lookups
                                         "-p", "30000:50000"},  // passive ports
                dir_.path() / "server.log");
            if (!process_->started()) {
                fail("cannot start /usr/sbin/pure-ftpd");
                return;
            }
            // Up to 200 checks 10 ms apart, about two seconds, ending early if the server exits.
            for (int i = 0; i < 200 && process_->running(); ++i) {
                if (acceptsConnections(port_)) return;
                std::this_thread::sleep_for(10ms);
            }
            process_->stop();  // port taken meanwhile, or too slow: try another port
        }
        // All five attempts failed; the log of the last one is attached.
        fail("pure-ftpd did not start: " + log());
    }
};

}  // namespace

// dir_ is declared before root_, so it exists when root_ is built from it. The root is
// world-writable so a server running as nobody can write; its parent only needs to be enterable.
FtpServer::FtpServer(FtpServerKind kind) : kind_(kind), root_(dir_.path() / "root") {
    fs::create_directories(root_);
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(root_.c_str(), 0777);
}

const char* FtpServer::name() const {
    return kind_ == FtpServerKind::pyftpdlib ? "pyftpdlib" : "pure-ftpd";
}

// Each level is created and opened up in turn: "a/b" makes root/a and root/a/b, both 0777.
fs::path FtpServer::makeDir(const std::string& relative) const {
    fs::path path = root_;
    for (const auto& part : fs::path(relative)) {
        path /= part;
        fs::create_directories(path);
        ::chmod(path.c_str(), 0777);
    }
    return path;
}

// Parent directories come from makeDir so they get the same open modes; the full path is returned.
fs::path FtpServer::writeFile(const std::string& relative, const std::string& content) const {
    const fs::path rel(relative);
    if (rel.has_parent_path()) makeDir(rel.parent_path().string());
    const fs::path full = root_ / rel;
    writeText(full, content);
    ::chmod(full.c_str(), 0666);
    return full;
}

// A file that cannot be opened yields an empty string.
std::string FtpServer::readFile(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FtpServer::log() const {
    std::ifstream in(dir_.path() / "server.log");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::unique_ptr<FtpServer> startFtpServer(FtpServerKind kind) {
    if (kind == FtpServerKind::pyftpdlib) return std::make_unique<PyftpdlibServer>();
    return std::make_unique<PureFtpdServer>();
}

// Differs from name() by having no hyphen, because gtest allows only letters, digits and
// underscores in parameter names.
std::string ftpServerKindName(FtpServerKind kind) {
    return kind == FtpServerKind::pyftpdlib ? "pyftpdlib" : "pureftpd";
}

// Binding port 0 lets the kernel pick a free port, which getsockname reads; closing the socket
// frees it again, so another process may take it.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace kestrel::test
