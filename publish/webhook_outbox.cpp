#include "publish/webhook_outbox.h"

#include "publish/payloads.h"
#include "record/call_record.h"

#include <QDateTime>
#include <QEventLoop>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bina::publish {

namespace {

constexpr int kRowsPerRead = 64;
constexpr int kStopPollMs = 50;

enum class Outcome { Delivered, Refused, Retry, Stopped };

struct Attempt {
    Outcome outcome = Outcome::Retry;
    QString reason;    // Portuguese, for the log: why it must be tried again, or was refused
    int retryAfterMs = -1;  // the receiver's Retry-After, when it gave one
};

QString tlsReason(const QList<QSslError>& errors)
{
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::HostNameMismatch:
            return QStringLiteral("TLS: o certificado do receptor é de outro nome");
        case QSslError::CertificateExpired:
            return QStringLiteral("TLS: o certificado do receptor venceu");
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("TLS: o certificado do receptor ainda não vale");
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            return QStringLiteral("TLS: o certificado do receptor não é de uma autoridade confiável");
        default:
            break;
        }
    }
    return QStringLiteral("TLS: o certificado do receptor foi recusado");
}

QString networkReason(QNetworkReply::NetworkError error, int timeoutMs)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("conexão recusada");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("endereço não encontrado");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("o receptor fechou a conexão sem responder");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("sem resposta em %1 s").arg(timeoutMs / 1000);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS: a negociação falhou");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("rede indisponível");
    default:
        return QStringLiteral("erro de rede (código %1)").arg(int(error));
    }
}

// Retry-After: whole seconds, or an HTTP date.
int retryAfterMs(const QByteArray& value)
{
    if (value.isEmpty())
        return -1;
    bool ok = false;
    const qint64 seconds = value.trimmed().toLongLong(&ok);
    if (ok)
        return seconds < 0 ? -1 : int(std::min<qint64>(seconds, 24 * 3600) * 1000);
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(value).trimmed(), Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    return int(std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(at), 0, qint64(24) * 3600 * 1000));
}

}  // namespace

struct WebhookOutbox::State {
    record::CallRecord& record;
    Options options;
    QByteArray secret;
    QString consumer;
    record::Subscription subscription;
    std::unique_ptr<QThread> thread;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::int64_t newest = 0;
    Counters counters;

    State(record::CallRecord& r, Options o)
        : record(r), options(std::move(o)), consumer(cursorName(options.settings.name))
    {}

    QString name() const { return options.settings.name; }

    void say(const QString& line) const
    {
        if (options.log)
            options.log(line);
    }

    void heard(const std::vector<record::EventRow>& rows)
    {
        {
            std::lock_guard lock(mutex);
            for (const record::EventRow& row : rows)
                newest = std::max(newest, row.id);
        }
        wake.notify_one();
    }

    QNetworkRequest request(const record::EventRow& row, const QByteArray& body) const
    {
        const WebhookSettings& s = options.settings;
        QUrl url = s.url;
        QNetworkRequest request(url.adjusted(QUrl::RemoveUserInfo));
        if (!url.userName().isEmpty()) {
            const QByteArray login = (url.userName() + QLatin1Char(':') + url.password()).toUtf8();
            request.setRawHeader("Authorization", "Basic " + login.toBase64());
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("bina-board"));
        request.setRawHeader("X-Bina-Event", record::eventTypeName(row.type).toUtf8());
        request.setRawHeader("X-Bina-Delivery", QByteArray::number(row.id));
        if (!secret.isEmpty())
            request.setRawHeader("X-Bina-Signature",
                                 "sha256=" + QMessageAuthenticationCode::hash(body, secret, QCryptographicHash::Sha256)
                                                 .toHex());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(s.timeoutMs);
        if (url.scheme() == QLatin1String("https")) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            if (!s.caFile.isEmpty())
                tls.setCaCertificates(QSslCertificate::fromPath(s.caFile));
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            request.setSslConfiguration(tls);
        }
        return request;
    }

    Attempt post(QNetworkAccessManager& network, const record::EventRow& row)
    {
        const QByteArray body = eventPayload(row);
        QNetworkReply* reply = network.post(request(row, body), body);
        QList<QSslError> tlsErrors;
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [&tlsErrors](const QList<QSslError>& errors) { tlsErrors = errors; });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stopping)
                reply->abort();
        });
        poll.start(kStopPollMs);
        if (!reply->isFinished())
            loop.exec();
        reply->deleteLater();

        Attempt attempt;
        if (stopping) {
            attempt.outcome = Outcome::Stopped;
            return attempt;
        }
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            attempt.reason = reply->error() == QNetworkReply::SslHandshakeFailedError || !tlsErrors.isEmpty()
                                 ? tlsReason(tlsErrors)
                                 : networkReason(reply->error(), options.settings.timeoutMs);
            return attempt;
        }
        const int status = statusAttribute.toInt();
        const QString answer = QStringLiteral("HTTP %1").arg(status);
        if (status >= 200 && status < 300) {
            attempt.outcome = Outcome::Delivered;
        } else if (status >= 400 && status < 500 && status != 408 && status != 429) {
            attempt.outcome = Outcome::Refused;
            attempt.reason = answer;
        } else {
            attempt.reason = status >= 300 && status < 400
                                 ? QStringLiteral("%1: redirecionamentos não são seguidos").arg(answer)
                                 : answer;
            attempt.retryAfterMs = retryAfterMs(reply->rawHeader("Retry-After"));
        }
        return attempt;
    }

    // Waits until there is more than `cursor`, `ms` have passed (-1: no limit), or a stop.
    void waitFor(std::int64_t cursor, int ms)
    {
        std::unique_lock lock(mutex);
        const auto more = [&] { return stopping || (ms < 0 && newest > cursor); };
        if (ms < 0)
            wake.wait(lock, more);
        else
            wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bool(stopping); });
    }

    void moveCursor(std::int64_t id)
    {
        record.setCursor(consumer, id);
        std::lock_guard lock(mutex);
        counters.cursor = id;
    }

    void run()
    {
        QNetworkAccessManager network;
        std::int64_t cursor = counters.cursor;
        const int longestBackoffMs = options.retryMinMs << std::clamp(options.retryDoublings, 0, 16);
        int backoffMs = options.retryMinMs;
        bool failing = false;
        while (!stopping) {
            waitFor(cursor, -1);
            if (stopping)
                break;
            const std::vector<record::EventRow> rows = record.eventsAfter(cursor, kRowsPerRead);
            if (rows.empty()) {
                // Told of ids the record does not give back (pruned): nothing to send up to them.
                std::lock_guard lock(mutex);
                cursor = std::max(cursor, newest);
                continue;
            }
            for (const record::EventRow& row : rows) {
                if (!options.settings.wants(record::eventTypeName(row.type))) {
                    cursor = row.id;
                    continue;
                }
                const Attempt attempt = post(network, row);
                if (attempt.outcome == Outcome::Stopped)
                    break;
                if (attempt.outcome == Outcome::Retry) {
                    if (!failing)
                        say(QStringLiteral("Webhook %1: falhando (%2); as chamadas esperam no registro")
                                .arg(name(), attempt.reason));
                    failing = true;
                    {
                        std::lock_guard lock(mutex);
                        counters.failing = true;
                    }
                    if (cursor != counters.cursor)
                        moveCursor(cursor);
                    waitFor(cursor, attempt.retryAfterMs >= 0 ? attempt.retryAfterMs : backoffMs);
                    backoffMs = std::min(longestBackoffMs, backoffMs * 2);
                    break;
                }
                if (failing)
                    say(QStringLiteral("Webhook %1: entregando de novo").arg(name()));
                failing = false;
                backoffMs = options.retryMinMs;
                {
                    std::lock_guard lock(mutex);
                    counters.failing = false;
                    ++(attempt.outcome == Outcome::Delivered ? counters.delivered : counters.skipped);
                }
                if (attempt.outcome == Outcome::Refused)
                    say(QStringLiteral("Webhook %1: o receptor recusou o evento %2 (%3); seguindo com os próximos")
                            .arg(name(), QString::number(row.id), attempt.reason));
                cursor = row.id;
                moveCursor(cursor);
            }
            if (cursor != counters.cursor)
                moveCursor(cursor);
        }
        if (cursor != counters.cursor)
            moveCursor(cursor);
    }
};

WebhookOutbox::WebhookOutbox(record::CallRecord& record, Options options)
    : state_(std::make_unique<State>(record, std::move(options)))
{}

WebhookOutbox::~WebhookOutbox()
{
    stop();
}

QString WebhookOutbox::cursorName(const QString& webhookName)
{
    return QStringLiteral("webhook.") + webhookName;
}

bool WebhookOutbox::start(QString* error)
{
    State& s = *state_;
    if (s.thread)
        return true;
    const WebhookSettings& settings = s.options.settings;
    QString why, warning;
    if (!readWebhookSecret(settings, &s.secret, &why, &warning)) {
        if (error)
            *error = why;
        return false;
    }
    if (!warning.isEmpty())
        s.say(warning);
    // A new webhook starts after the newest event, or backlog_hours= before now; the starting
    // point is kept at once, so a start that sends nothing does not move it on later.
    if (const std::optional<std::int64_t> stored = s.record.storedCursor(s.consumer)) {
        s.counters.cursor = *stored;
    } else {
        s.counters.cursor = settings.backlogHours > 0
                                ? s.record.lastEventIdBefore(QDateTime::currentDateTimeUtc().addSecs(
                                      -qint64(settings.backlogHours) * 3600))
                                : s.record.lastEventId();
        s.record.setCursor(s.consumer, s.counters.cursor);
    }
    s.newest = std::max(s.counters.cursor, s.record.lastEventId());
    s.stopping = false;
    s.subscription = s.record.subscribe([&s](const std::vector<record::EventRow>& rows) { s.heard(rows); });
    s.thread.reset(QThread::create([&s] { s.run(); }));
    s.thread->start();
    return true;
}

void WebhookOutbox::stop()
{
    State& s = *state_;
    if (!s.thread)
        return;
    s.subscription.reset();
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_one();
    s.thread->wait();
    s.thread.reset();
}

WebhookOutbox::Counters WebhookOutbox::counters() const
{
    std::lock_guard lock(state_->mutex);
    return state_->counters;
}

}  // namespace bina::publish
