#pragma once

#include <string>

namespace bina::test {

// A plain NCID gateway on a socket from loopback: sends CALL / CALLINFO lines to a server on
// 127.0.0.1:port and never reads its start-up lines. Closed with the object.
class GatewaySocket {
public:
    explicit GatewaySocket(int port);
    ~GatewaySocket();
    GatewaySocket(const GatewaySocket&) = delete;
    GatewaySocket& operator=(const GatewaySocket&) = delete;
    bool send(const std::string& lines);  // all of them, or false

private:
    int fd_ = -1;
};

}  // namespace bina::test
