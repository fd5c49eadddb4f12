#include "mosquitto_broker.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace bina::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int freeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

namespace {

// Whether something accepts connections on the loopback port.
bool listening(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

}  // namespace

MosquittoBroker::MosquittoBroker() : MosquittoBroker(Options{}) {}

MosquittoBroker::MosquittoBroker(Options options) : options_(std::move(options))
{
    if (prepare())
        start();
}

MosquittoBroker::~MosquittoBroker()
{
    broker_.stop(3000ms);
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

std::string MosquittoBroker::url() const
{
    return "mqtt://127.0.0.1:" + std::to_string(port_);
}

std::string MosquittoBroker::tlsUrl() const
{
    return "mqtts://localhost:" + std::to_string(tlsPort_);
}

std::string MosquittoBroker::passwordFileFor(const std::string& user) const
{
    return dir_ + "/password-" + user;
}

std::string MosquittoBroker::log() const
{
    return readFile(dir_ + "/broker.log");
}

bool MosquittoBroker::makeCertificates()
{
    // EC keys: quick to make. The server's certificate names localhost and 127.0.0.1.
    const std::string script = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key; key other-ca.key; key server.key; key client.key
openssl req -x509 -new -key ca.key -out ca.crt -days 2 -subj /CN=bina-test-ca
openssl req -x509 -new -key other-ca.key -out other-ca.crt -days 2 -subj /CN=bina-other-ca
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > server.ext
openssl req -new -key server.key -out server.csr -subj /CN=localhost
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile server.ext 2>/dev/null
openssl req -new -key client.key -out client.csr -subj /CN=bina-test-client
openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt -days 2 2>/dev/null
chmod 0644 *.crt *.key
)";
    std::ofstream(dir_ + "/certs.sh") << script;
    return runProgram({"sh", "-c", "cd '" + dir_ + "' && sh certs.sh"}, dir_ + "/certs.log");
}

bool MosquittoBroker::prepare()
{
    char pattern[] = "/tmp/bina_mqtt_XXXXXX";
    if (!::mkdtemp(pattern)) {
        problem_ = "cannot make a temporary folder";
        return false;
    }
    dir_ = pattern;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    if (!makeCertificates()) {
        problem_ = "openssl could not make the test certificates: " + readFile(dir_ + "/certs.log");
        return false;
    }
    const std::string passwd = dir_ + "/passwd";
    for (std::size_t i = 0; i < options_.users.size(); ++i) {
        const auto& [user, secret] = options_.users[i];
        std::vector<std::string> args = {"mosquitto_passwd", "-b"};
        if (i == 0)
            args.push_back("-c");
        for (const std::string& a : {passwd, user, secret})
            args.push_back(a);
        if (!runProgram(args, dir_ + "/passwd.log")) {
            problem_ = "mosquitto_passwd failed (is mosquitto installed? scripts/install-deps.sh installs it): " +
                       readFile(dir_ + "/passwd.log");
            return false;
        }
        std::ofstream(passwordFileFor(user)) << secret << "\n";
        // As a password file should be kept: the client warns about one others may read.
        std::filesystem::permissions(passwordFileFor(user),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    port_ = freeLoopbackPort();
    tlsPort_ = freeLoopbackPort();
    while (tlsPort_ == port_)
        tlsPort_ = freeLoopbackPort();

    std::ofstream config(dir_ + "/mosquitto.conf");
    config << "per_listener_settings false\n"
           << "allow_anonymous false\n"
           << (options_.passwordFile ? "password_file " + passwd + "\n" : std::string()) << "log_dest stderr\n"
           << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
           << "max_queued_messages 0\n";
    if (options_.persistence)
        config << "persistence true\npersistence_location " << dir_ << "/\n";
    if (::geteuid() == 0)
        config << "user root\n";
    config << options_.extraConfig << "\n"
           << "listener " << port_ << " 127.0.0.1\n"
           << "listener " << tlsPort_ << " 127.0.0.1\n"
           << "cafile " << caFile() << "\n"
           << "certfile " << dir_ << "/server.crt\n"
           << "keyfile " << dir_ << "/server.key\n";
    return true;
}

bool MosquittoBroker::start()
{
    if (dir_.empty() || broker_.running())
        return broker_.running();
    if (!broker_.start({"mosquitto", "-c", dir_ + "/mosquitto.conf"}, dir_ + "/broker.log")) {
        problem_ = "cannot start mosquitto";
        return false;
    }
    if (!waitUntil([&] { return !broker_.running() || (listening(port_) && listening(tlsPort_)); }) ||
        !broker_.running()) {
        problem_ = "mosquitto did not start (is it installed? scripts/install-deps.sh installs it): " + log();
        broker_.stop();
        return false;
    }
    problem_.clear();
    return true;
}

void MosquittoBroker::stop()
{
    broker_.stop(10000ms);
}

void MosquittoBroker::kill()
{
    broker_.signal(SIGKILL);
    broker_.wait(5000ms);
}

}  // namespace bina::test
