#include "web/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <deque>
#include <optional>
#include <thread>

namespace bina::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// A contact import is the largest body the panel takes.
constexpr std::uint64_t kMaxBody = 16u << 20;
// A keep-alive connection that sends nothing for this long is closed.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr auto kHeartbeat = std::chrono::seconds(25);
// A live stream whose client reads nothing while this much waits for it is closed; the browser
// reconnects and the record fills what it missed.
constexpr std::size_t kMaxQueuedBytes = 1u << 20;
constexpr int kMaxConnections = 20000;
constexpr int kWorkers = 4;

// Sent with every answer: nothing of the panel's runs in a frame or from another origin, and
// scripts only from the server itself (no inline script, so caller text can never become code).
void addCommonHeaders(http::response<http::string_body>& response)
{
    response.set(http::field::server, "bina-board");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
                 "frame-ancestors 'none'; form-action 'self'");
}

}  // namespace

struct HttpServer::Impl {
    // Before io: the connections the io context still holds at the end are destroyed with it,
    // and look at these two (not at the hub, already gone by then).
    bool stopping = false;
    int connections = 0;  // io thread
    asio::io_context io{1};
    asio::thread_pool workers{kWorkers};
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor{io};
    asio::steady_timer heartbeat{io};
    Handler handler;
    EventHub hub;
    std::thread thread;
    std::uint16_t port = 0;

    Impl(Handler h, EventHub::Backlog backlog) : handler(std::move(h)), hub(io, workers, std::move(backlog)) {}

    void accept();
    void beat();
};

namespace {

template <typename Stream>
class Session final : public StreamSink, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(HttpServer::Impl& server, Stream stream, bool tls)
        : server_(server), stream_(std::move(stream)), tls_(tls)
    {
        ++server_.connections;
        beast::error_code ignored;
        const auto endpoint = beast::get_lowest_layer(stream_).socket().remote_endpoint(ignored);
        peer_ = ignored ? std::string() : endpoint.address().to_string();
    }
    ~Session() override
    {
        --server_.connections;
        if (streamKey_ && !server_.stopping)
            server_.hub.detach(streamKey_);
    }

    void run()
    {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readRequest();
        } else {
            beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec)
                                            self->readRequest();
                                    });
        }
    }

    void sendChunk(std::shared_ptr<const std::string> chunk) override
    {
        if (closed_)
            return;
        queuedBytes_ += chunk->size();
        queue_.push_back(std::move(chunk));
        if (queuedBytes_ > kMaxQueuedBytes) {
            close();
            return;
        }
        if (!writing_)
            writeNext();
    }

private:
    void readRequest()
    {
        parser_.emplace();
        parser_->body_limit(kMaxBody);
        beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec)
    {
        if (ec) {
            if (ec == http::error::body_limit)
                answerDirect(413, "{\"erro\":\"corpo grande demais\"}");
            else
                close();
            return;
        }
        const auto& message = parser_->get();
        HttpRequest request;
        request.method = std::string(message.method_string());
        parseTarget(std::string_view(message.target().data(), message.target().size()), &request);
        for (const std::string& name : keptRequestHeaders()) {
            const auto found = message.find(name);
            if (found != message.end())
                request.headers[name] = std::string(found->value());
        }
        request.body = message.body();
        request.peer = peer_;
        request.tls = tls_;
        keepAlive_ = message.keep_alive();
        beast::get_lowest_layer(stream_).expires_never();
        asio::post(server_.workers, [self = this->shared_from_this(), request = std::move(request)] {
            HttpReply reply = self->server_.handler(request);
            asio::post(self->server_.io, [self, reply = std::move(reply)]() mutable { self->answer(std::move(reply)); });
        });
    }

    void answerDirect(int status, std::string body)
    {
        keepAlive_ = false;
        HttpReply reply;
        reply.status = status;
        reply.body = std::move(body);
        answer(std::move(reply));
    }

    void answer(HttpReply reply)
    {
        response_.emplace();
        auto& response = *response_;
        response.version(11);
        response.result(static_cast<unsigned>(reply.status));
        addCommonHeaders(response);
        if (!reply.contentType.empty())
            response.set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers)
            response.insert(name, value);
        if (reply.stream) {
            startStream(reply.streamAfter);
            return;
        }
        response.body() = std::move(reply.body);
        response.keep_alive(keepAlive_);
        response.prepare_payload();
        http::async_write(stream_, response, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || !self->keepAlive_) {
                self->close();
                return;
            }
            self->response_.reset();
            self->readRequest();
        });
    }

    // The header, then the hub's chunks as they come; the client's side is read only to see it go.
    void startStream(std::int64_t afterId)
    {
        auto& response = *response_;
        response.set(http::field::cache_control, "no-store");
        response.set(http::field::connection, "close");
        response.keep_alive(false);
        serializer_.emplace(response);
        http::async_write_header(stream_, *serializer_, [self = this->shared_from_this(), afterId](beast::error_code ec,
                                                                                                   std::size_t) {
            if (ec) {
                self->close();
                return;
            }
            self->streamKey_ = self->server_.hub.attach(self, afterId);
            self->watchClient();
            self->writeNext();
        });
        writing_ = true;  // the header goes first
    }

    void watchClient()
    {
        stream_.async_read_some(asio::buffer(sink_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                self->close();
            else
                self->watchClient();
        });
    }

    void writeNext()
    {
        if (queue_.empty() || closed_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        asio::async_write(stream_, asio::buffer(*queue_.front()),
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->queuedBytes_ -= self->queue_.front()->size();
                              self->queue_.pop_front();
                              self->writeNext();
                          });
    }

    void close()
    {
        if (closed_)
            return;
        closed_ = true;
        if (streamKey_) {
            server_.hub.detach(streamKey_);
            streamKey_ = 0;
        }
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    HttpServer::Impl& server_;
    Stream stream_;
    const bool tls_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    bool keepAlive_ = false;
    bool closed_ = false;
    bool writing_ = false;
    std::uint64_t streamKey_ = 0;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    char sink_[512];
};

}  // namespace

void HttpServer::Impl::accept()
{
    acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec && connections < kMaxConnections) {
            socket.set_option(tcp::no_delay(true), ec);
            if (tls)
                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                    *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls), true)
                    ->run();
            else
                std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), false)->run();
        }
        accept();
    });
}

void HttpServer::Impl::beat()
{
    heartbeat.expires_after(kHeartbeat);
    heartbeat.async_wait([this](beast::error_code ec) {
        if (ec)
            return;
        hub.heartbeat();
        beat();
    });
}

std::unique_ptr<HttpServer> HttpServer::start(const Options& options, Handler handler, EventHub::Backlog backlog,
                                              QString* error)
{
    auto impl = std::make_unique<Impl>(std::move(handler), std::move(backlog));
    const auto fail = [&](const QString& text) {
        *error = text;
        return nullptr;
    };
    if (!options.certFile.empty()) {
        impl->tls.emplace(ssl::context::tls_server);
        impl->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                               ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        beast::error_code ec;
        impl->tls->use_certificate_chain_file(options.certFile, ec);
        if (ec)
            return fail(QStringLiteral("certificado %1 ilegível: %2")
                            .arg(QString::fromStdString(options.certFile), QString::fromStdString(ec.message())));
        impl->tls->use_private_key_file(options.keyFile, ssl::context::pem, ec);
        if (ec)
            return fail(QStringLiteral("chave %1 ilegível ou não confere com o certificado: %2")
                            .arg(QString::fromStdString(options.keyFile), QString::fromStdString(ec.message())));
    }
    beast::error_code ec;
    const auto address = asio::ip::make_address(options.address, ec);
    if (ec)
        return fail(QStringLiteral("endereço inválido: %1").arg(QString::fromStdString(options.address)));
    const tcp::endpoint endpoint(address, options.port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        impl->acceptor.bind(endpoint, ec);
    if (!ec)
        impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail(QStringLiteral("não foi possível escutar em %1:%2: %3")
                        .arg(QString::fromStdString(options.address))
                        .arg(options.port)
                        .arg(QString::fromStdString(ec.message())));
    impl->port = impl->acceptor.local_endpoint().port();
    impl->accept();
    impl->beat();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer()
{
    // The connections stop, then the handlers under way finish (their answers posted to the
    // stopped io context are dropped with it).
    impl_->io.stop();
    impl_->thread.join();
    impl_->workers.join();
    impl_->stopping = true;
}

std::uint16_t HttpServer::port() const
{
    return impl_->port;
}

void HttpServer::publish(const std::vector<record::EventRow>& rows)
{
    impl_->hub.publish(rows);
}

}  // namespace bina::web
