#include "postgres_server.h"

#include "mosquitto_broker.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace bina::test {

namespace {

const std::string kBin = BINA_POSTGRES_BIN;
const std::string kPassword = "senha-do-banco-de-teste";

}  // namespace

PostgresServer::PostgresServer()
{
    if (prepare())
        start();
}

PostgresServer::~PostgresServer()
{
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

std::vector<std::string> PostgresServer::asServerUser(std::vector<std::string> args) const
{
    if (::geteuid() != 0)
        return args;
    // setpriv execs the server itself, so a signal to the child reaches the postmaster.
    std::vector<std::string> wrapped = {"setpriv", "--reuid=postgres", "--regid=postgres", "--init-groups", "--"};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return wrapped;
}

bool PostgresServer::prepare()
{
    char pattern[] = "/tmp/bina-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        problem_ = "mkdtemp failed";
        return false;
    }
    dir_ = pattern;
    port_ = freeLoopbackPort();
    std::ofstream(dir_ + "/initdb.password") << kPassword << "\n";
    std::ofstream(passwordFile()) << kPassword << "\n";
    fs::permissions(passwordFile(), fs::perms::owner_read | fs::perms::owner_write);
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (!user) {
            problem_ = "no postgres user to run the server as";
            return false;
        }
        if (::chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0 ||
            ::chown((dir_ + "/initdb.password").c_str(), user->pw_uid, user->pw_gid) != 0) {
            problem_ = "chown failed";
            return false;
        }
    }
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (!runProgram(asServerUser({kBin + "/initdb", "-D", dir_ + "/data", "-U", "bina", "--auth=scram-sha-256",
                                  "--pwfile=" + dir_ + "/initdb.password", "--no-sync", "--no-instructions",
                                  "-E", "UTF8", "--locale=C"}),
                    dir_ + "/initdb.log", 120000ms)) {
        problem_ = "initdb failed: " + readFile(dir_ + "/initdb.log");
        return false;
    }
    return true;
}

bool PostgresServer::start()
{
    if (dir_.empty() || !fs::exists(dir_ + "/data")) {
        if (problem_.empty())
            problem_ = "not prepared";
        return false;
    }
    problem_.clear();
    if (!server_.start(asServerUser({kBin + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-c",
                                     "listen_addresses=", "-c", "unix_socket_directories=" + dir_, "-c", "fsync=off",
                                     "-c", "full_page_writes=off", "-c", "synchronous_commit=off"}),
                       dir_ + "/server.log")) {
        problem_ = "could not run postgres";
        return false;
    }
    if (!waitUntil([&] { return ready() || !server_.running(); }, 60000ms) || !server_.running()) {
        problem_ = "postgres did not start: " + log();
        return false;
    }
    // The database the collector writes into, once.
    const std::string admin = "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=postgres user=bina password=" + kPassword;
    PGconn* c = PQconnectdb(admin.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, "SELECT 1 FROM pg_database WHERE datname = 'bina'");
        const bool exists = PQntuples(r) == 1;
        PQclear(r);
        if (!exists)
            PQclear(PQexec(c, "CREATE DATABASE bina"));
    } else {
        problem_ = std::string("cannot log in: ") + PQerrorMessage(c);
    }
    PQfinish(c);
    return problem_.empty();
}

bool PostgresServer::ready()
{
    const std::string info = "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=postgres connect_timeout=2";
    return PQping(info.c_str()) == PQPING_OK;
}

void PostgresServer::stop()
{
    if (!server_.running())
        return;
    server_.signal(SIGINT);  // fast shutdown
    if (!server_.wait(30000ms))
        server_.stop(1000ms);
}

std::string PostgresServer::url() const
{
    return "postgresql://bina@/bina?host=" + dir_ + "&port=" + std::to_string(port_);
}

std::string PostgresServer::log() const
{
    return readFile(dir_ + "/server.log");
}

}  // namespace bina::test
