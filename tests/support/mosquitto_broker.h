#pragma once

#include "child_process.h"

#include <string>
#include <utility>
#include <vector>

namespace bina::test {

// A private Debian mosquitto for one test: its own folder under /tmp, two listeners on free
// loopback ports - plain (port()) and TLS (tlsPort()) with a CA and server certificate made here
// with openssl - and a password file; anonymous clients are refused. It is stopped when the object
// goes (or with the test process), even when the test fails.
//
// Files a client needs: caFile() (the CA that signed the server), otherCaFile() (a CA that did
// not), clientCertFile()/clientKeyFile() (signed by caFile()), and passwordFileFor(user), a file
// holding that user's password as [mqtt] password_file= reads it.
class MosquittoBroker {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> users = {{"bina", "segredo-de-teste"}};
        // Added to the configuration as it is, e.g. "acl_file /path\n".
        std::string extraConfig;
        // Keep messages for offline persistent sessions across a stop() and start().
        bool persistence = true;
        // Logins checked against the users' passwords; false when a plugin in extraConfig checks
        // them (the users' password files are still made for the clients).
        bool passwordFile = true;
    };

    MosquittoBroker();
    explicit MosquittoBroker(Options options);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Empty when the broker runs; otherwise what went wrong (with the broker's log).
    const std::string& problem() const { return problem_; }

    // Starts it again (same ports, files and saved sessions) after stop() or kill().
    bool start();
    void stop();  // SIGTERM: the broker saves its sessions and ends
    void kill();  // SIGKILL
    bool running() { return broker_.running(); }

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    const std::string& dir() const { return dir_; }
    std::string url() const;     // mqtt://127.0.0.1:PORT
    std::string tlsUrl() const;  // mqtts://localhost:TLSPORT (the name the certificate holds)
    std::string caFile() const { return dir_ + "/ca.crt"; }
    std::string otherCaFile() const { return dir_ + "/other-ca.crt"; }
    std::string clientCertFile() const { return dir_ + "/client.crt"; }
    std::string clientKeyFile() const { return dir_ + "/client.key"; }
    std::string passwordFileFor(const std::string& user) const;
    const std::string& user() const { return options_.users.front().first; }
    const std::string& password() const { return options_.users.front().second; }
    std::string log() const;

private:
    bool prepare();
    bool makeCertificates();

    Options options_;
    std::string dir_;
    int port_ = 0;
    int tlsPort_ = 0;
    ChildProcess broker_;
    std::string problem_;
};

// A TCP port on the loopback nobody listens on right now.
int freeLoopbackPort();

}  // namespace bina::test
