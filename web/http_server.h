#pragma once

#include "record/record_types.h"
#include "web/event_hub.h"
#include "web/http_types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bina::web {

// The panel's HTTP(S) server, on Boost.Beast: one thread runs every connection (keep-alive,
// TLS, live event streams; thousands of idle ones cost a few kilobytes each), a small pool of
// workers runs the handlers (record queries, password checks), so a slow query never holds up
// the other connections and nothing here ever runs on the board's or the record's threads.
//
// Threads: start() and the destructor on the owner's thread; the handler on the worker pool
// (several at once: it must be thread-safe); publish() on any thread.
class HttpServer {
public:
    struct Options {
        std::string address;  // numeric IPv4 or IPv6
        std::uint16_t port = 0;
        std::string certFile;  // PEM; both set: HTTPS
        std::string keyFile;
    };
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    // Null with a Portuguese `error` when the address cannot be listened on or the certificate
    // or key cannot be read.
    static std::unique_ptr<HttpServer> start(const Options& options, Handler handler, EventHub::Backlog backlog,
                                             QString* error);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // The record's newly committed events, to every live stream.
    void publish(const std::vector<record::EventRow>& rows);

    struct Impl;

private:
    explicit HttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace bina::web
