#pragma once

#include "child_process.h"

#include <string>

namespace bina::test {

// A private PostgreSQL server for one test: initdb in its own folder under /tmp, a free port, the
// unix socket in that folder and no TCP listener, a database "bina" whose owner "bina" logs in
// with a password (passwordFile() holds it). PostgreSQL refuses to run as root, so as root it
// runs as the system's postgres user. Stopped when the object goes, even when the test fails.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; otherwise what went wrong (with the server's log).
    const std::string& problem() const { return problem_; }

    bool start();  // again after stop(), with the same data
    void stop();   // a fast shutdown: clients are cut off
    bool running() { return server_.running(); }

    // postgresql://bina@/bina?host=<folder>&port=<port>, without the password.
    std::string url() const;
    std::string passwordFile() const { return dir_ + "/bina.password"; }
    const std::string& dir() const { return dir_; }
    std::string log() const;

private:
    bool prepare();
    bool ready();
    std::vector<std::string> asServerUser(std::vector<std::string> args) const;

    std::string dir_;
    int port_ = 0;
    ChildProcess server_;
    std::string problem_;
};

}  // namespace bina::test
