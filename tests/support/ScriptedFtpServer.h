// A small FTP server on 127.0.0.1 whose replies a test scripts, for what real servers will not
// do on demand: odd greetings, multi-line replies, replies split across reads, the final reply
// before or after the data connection ends, malformed PASV replies, refusals.
//
// It serves one control connection at a time on its own thread. Every command has a default
// handler that behaves like a plain server (log-in accepted, LIST/RETR send listing() and
// file(), STOR keeps what arrives in uploaded()); a test replaces any of them:
//
//   ScriptedFtpServer server;
//   server.setGreeting("120 Try later\r\n");   // "" sends no greeting at all
//   server.reply("MKD", "550 No permission\r\n");
//   server.on("LIST", [](ScriptedFtpServer::Session& s, const std::string&) {
//       s.openData(); s.send("150 Here\r\n"); s.send("226 Done\r\n");
//       s.pause(100ms); s.sendData("line\r\n"); s.closeData();
//   });
//
// Texts given to send()/reply() go out unchanged, so they carry their own CR LF.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

class ScriptedFtpServer {
  public:
    class Session {
      public:
        void send(const std::string& raw);
        void pause(std::chrono::milliseconds duration);
        // Opens a passive listener and returns its port (the default PASV handler uses it).
        std::uint16_t listenPassive();
        // The data connection of the current transfer: accepts the client on the passive
        // listener, or connects to the address of the last PORT. False on failure.
        bool openData();
        void sendData(const std::string& bytes);
        std::string receiveData();  // until the client closes the data connection
        void closeData();
        void closeControl();
        // Answers nothing and reads nothing until the client closes the control connection
        // (at most 20 s): a server that has gone silent.
        void stall();
        // Makes the next openData() connect to address:port (what PORT asks for).
        void usePort(const std::string& address, std::uint16_t port);
        ScriptedFtpServer& server() { return server_; }

      private:
        friend class ScriptedFtpServer;
        Session(ScriptedFtpServer& server, int fd) : server_(server), control_(fd) {}
        ~Session();
        ScriptedFtpServer& server_;
        int control_;
        int passive_ = -1;
        int data_ = -1;
        std::string portAddress_;
        std::uint16_t portPort_ = 0;
    };
    using Handler = std::function<void(Session& session, const std::string& argument)>;

    ScriptedFtpServer();
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    std::uint16_t port() const { return port_; }
    void setGreeting(std::string raw);
    void on(const std::string& verb, Handler handler);  // verb in upper case
    void reply(const std::string& verb, std::string raw);
    void setListing(std::string bytes);  // what LIST sends
    void setFile(std::string bytes);     // what RETR sends
    std::string listing() const;
    std::string file() const;
    std::vector<std::string> commands() const;  // every command line received, in order
    std::string uploaded() const;               // what the last STOR received
    void keepUpload(std::string bytes);         // for STOR handlers of tests
    int sessions() const { return sessions_.load(); }

  private:
    void serve();
    void runSession(int fd);
    bool readLine(int fd, std::string& buffer, std::string& line);
    Handler handlerFor(const std::string& verb);
    void installDefaults();

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> sessions_{0};
    mutable std::mutex mutex_;
    std::string greeting_ = "220 Scripted server ready\r\n";
    std::map<std::string, Handler> handlers_;
    std::string listing_;
    std::string file_;
    std::string uploaded_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

}  // namespace kestrel::test
