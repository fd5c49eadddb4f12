#include "gateway_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace bina::test {

GatewaySocket::GatewaySocket(int port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

GatewaySocket::~GatewaySocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool GatewaySocket::send(const std::string& lines)
{
    std::size_t done = 0;
    while (fd_ >= 0 && done < lines.size()) {
        const ssize_t n = ::send(fd_, lines.data() + done, lines.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return fd_ >= 0;
}

}  // namespace bina::test
