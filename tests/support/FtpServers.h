// Real FTP servers for integration tests, each on a free 127.0.0.1 port with a temporary root
// and one user, stopped (and its root removed) when the object dies.
//
//   auto server = kestrel::test::startFtpServer(FtpServerKind::pureFtpd);
//   ASSERT_TRUE(server->ok()) << server->error();
//   server->writeFile("www/index.html", "<html>");   // lands in <root>/www/index.html
//   ftp.SetFtpServer(server->host()); ftp.SetFtpPort(server->port());
//   ftp.UserName = server->user(); ftp.UserPassword = server->password();
//
// The root is "/" for the client (both servers confine the user to it). pure-ftpd runs its
// user as "nobody" when the tests run as root, so put files there through writeFile/makeDir,
// which give everything modes that user can read and write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kestrel::test {

enum class FtpServerKind { pyftpdlib, pureFtpd };

class FtpServer {
  public:
    virtual ~FtpServer() = default;
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }  // why the start failed
    const char* name() const;                            // "pyftpdlib", "pure-ftpd"
    FtpServerKind kind() const { return kind_; }
    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const { return port_; }
    std::string user() const { return "tester"; }
    std::string password() const { return "kestrel-pw"; }
    const std::filesystem::path& root() const { return root_; }

    // Files and directories under the root, readable and writable by the server's user.
    std::filesystem::path writeFile(const std::string& relative, const std::string& content) const;
    std::filesystem::path makeDir(const std::string& relative) const;
    std::string readFile(const std::string& relative) const;
    // The server's own log so far (stderr of the process), for failure messages.
    std::string log() const;

  protected:
    explicit FtpServer(FtpServerKind kind);
    void fail(std::string why) { error_ = std::move(why); }

    FtpServerKind kind_;
    TempDir dir_;  // holds the root and the server's private files
    std::filesystem::path root_;
    std::uint16_t port_ = 0;
    std::string error_;
    std::unique_ptr<ChildProcess> process_;

    friend std::unique_ptr<FtpServer> startFtpServer(FtpServerKind kind);
};

// Starts a server of the given kind; check ok() before use.
std::unique_ptr<FtpServer> startFtpServer(FtpServerKind kind);

// Both kinds, for parameterised tests.
inline std::vector<FtpServerKind> allFtpServerKinds() {
    return {FtpServerKind::pyftpdlib, FtpServerKind::pureFtpd};
}
std::string ftpServerKindName(FtpServerKind kind);

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeLoopbackPort();

}  // namespace kestrel::test
