#include "publish/mqtt_client.h"

#include "publish/secret_files.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace bina::publish {

namespace {

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The broker's answer to CONNECT, in our words (3.1.1 return codes and MQTT 5 reason codes).
QString refusal(int code)
{
    switch (code) {
    case 4:
    case 0x86:
        return QStringLiteral("usuário ou senha recusados pelo broker");
    // Mosquitto answers a wrong password this way too.
    case 5:
    case 0x87:
        return QStringLiteral(
            "login recusado pelo broker (usuário, senha ou permissão; veja [mqtt] username= e password_file=)");
    case 1:
    case 0x84:
        return QStringLiteral("o broker não aceita esta versão do protocolo (veja [mqtt] protocol=)");
    case 2:
    case 0x85:
        return QStringLiteral("o broker recusou o client_id");
    case 3:
    case 0x88:
    case 0x89:
        return QStringLiteral("broker indisponível no momento");
    case 0x8A:
        return QStringLiteral("cliente banido pelo broker");
    default:
        return QStringLiteral("conexão recusada pelo broker (%1)")
            .arg(QString::fromUtf8(mosquitto_reason_string(code)));
    }
}

QString socketError(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("conexão recusada (nenhum broker ouvindo nesse endereço e porta)");
    case ETIMEDOUT:
        return QStringLiteral("o broker não respondeu a tempo");
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("broker inalcançável pela rede");
    case ECONNRESET:
    case EPIPE:
    case 0:
        return QStringLiteral("conexão encerrada pelo broker");
    default:
        return QStringLiteral("erro de rede: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// OpenSSL would otherwise ask for a key's passphrase on the terminal, and wait there.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

}  // namespace

struct MqttClient::State {
    MqttConnectOptions options;
    Log log;
    mosquitto* mosq = nullptr;
    std::thread thread;

    std::function<void()> connectedCallback;
    std::function<void()> disconnectedCallback;
    std::function<void(const MqttMessage&)> messageCallback;

    // Waking the network thread from its back-off, and the stop flag.
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> toldOversized{false};

    // Held across mosquitto_publish and in the acknowledgement callback, so an acknowledgement
    // never arrives before its message id is known.
    mutable std::mutex ackMutex;
    std::map<int, Acknowledged> waiting;
    // QoS 1/2 messages published while there was no connection, sent in order after the next
    // connect: libmosquitto keeps what it had sent, not what it could not send.
    std::deque<std::pair<MqttMessage, Acknowledged>> offline;

    std::mutex subscriptionsMutex;
    std::vector<std::pair<std::string, int>> subscriptions;

    // Written and read on the network thread only.
    int refusedCode = 0;              // the last CONNACK refusal, until the next attempt
    QString tlsDetail;                // the last TLS error libmosquitto logged
    QString lastReason;               // the failure last logged; empty after a connect
    bool lostSinceConnected = false;  // the connection was up and went; false again once it is back
    QString address() const
    {
        return QStringLiteral("%1:%2").arg(options.settings.broker.host).arg(options.settings.broker.port);
    }

    void say(const QString& line) const
    {
        if (log)
            log(line);
    }

    // One line per reason the connection fails, not one per attempt.
    // One line per reason the connection fails, not one per attempt. After a lost connection the
    // attempts that cannot reach the broker are what the loss already said: only a broker that
    // refuses (login, certificate) is worth another line before the connection is back.
    void failed(const QString& reason, bool refused)
    {
        const bool wasConnected = connected.exchange(false);
        if (wasConnected) {
            say(QStringLiteral("MQTT: conexão com %1 perdida: %2").arg(address(), reason));
            lostSinceConnected = true;
            if (disconnectedCallback)
                disconnectedCallback();
        } else if (reason != lastReason && (refused || !lostSinceConnected)) {
            say(QStringLiteral("MQTT: não foi possível conectar a %1: %2").arg(address(), reason));
        }
        lastReason = reason;
    }

    QString reasonFor(int rc, int error)
    {
        if (refusedCode != 0)
            return refusal(refusedCode);
        switch (rc) {
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE:
            return tlsDetail.isEmpty() ? QStringLiteral("falha de TLS")
                                       : QStringLiteral("falha de TLS: %1").arg(tlsDetail);
        case MOSQ_ERR_EAI:
            return QStringLiteral("endereço do broker não encontrado (%1)").arg(options.settings.broker.host);
        case MOSQ_ERR_ERRNO:
        case MOSQ_ERR_CONN_LOST:
        case MOSQ_ERR_NO_CONN:
            return socketError(error);
        case MOSQ_ERR_KEEPALIVE:
            return QStringLiteral("o broker parou de responder");
        default:
            return QString::fromUtf8(mosquitto_strerror(rc));
        }
    }

    // Waits `ms` unless stopping.
    void pause(int ms)
    {
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    void run()
    {
        int backoff = options.reconnectMinMs;
        const BrokerAddress& broker = options.settings.broker;
        errno = 0;
        int rc = MOSQ_ERR_SUCCESS;
        {
            // libmosquitto makes its TLS globals on a process's first TLS connect without a lock:
            // two clients connecting at once (bina-board's outbox and its command server) may both
            // make them, and one set is leaked. So the first connects go one at a time.
            static std::mutex firstConnect;
            std::lock_guard lock(firstConnect);
            if (persistentSession()) {
                rc = connectPersistent();
            } else {
                rc = mosquitto_connect_async(mosq, broker.host.toUtf8().constData(), broker.port,
                                             options.keepAliveSeconds);
            }
        }
        while (!stopping) {
            if (rc == MOSQ_ERR_SUCCESS) {
                errno = 0;
                rc = mosquitto_loop(mosq, 1000, 1);
                if (rc == MOSQ_ERR_SUCCESS) {
                    if (connected) {
                        backoff = options.reconnectMinMs;
                        // After the connect, once libmosquitto has resent what was in flight.
                        sendOffline();
                    }
                    continue;
                }
            }
            const int error = errno;
            if (stopping)
                break;
            failed(reasonFor(rc, error), refusedCode != 0 || rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE);
            pause(backoff);
            backoff = std::min(backoff * 2, options.reconnectMaxMs);
            refusedCode = 0;
            tlsDetail.clear();
            errno = 0;
            rc = mosquitto_reconnect_async(mosq);
        }
        // Let a clean disconnect queued by stop() go out before the socket closes.
        for (int i = 0; i < 20 && mosquitto_loop(mosq, 50, 1) == MOSQ_ERR_SUCCESS; ++i) {}
    }

    bool persistentSession() const { return options.settings.protocol == 5 && options.sessionExpirySeconds > 0; }

    // The session's expiry is a CONNECT property, which only mosquitto_connect_bind_v5 takes (a
    // blocking connect, on this thread); libmosquitto keeps it for the reconnects.
    int connectPersistent()
    {
        mosquitto_property* props = nullptr;
        mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, options.sessionExpirySeconds);
        const int rc = mosquitto_connect_bind_v5(mosq, options.settings.broker.host.toUtf8().constData(),
                                                 options.settings.broker.port, options.keepAliveSeconds, nullptr, props);
        mosquitto_property_free_all(&props);
        return rc;
    }

    // Hands one message to libmosquitto; ackMutex is held.
    int send(const MqttMessage& message, Acknowledged& acknowledged)
    {
        const QByteArray topic = message.topic.toUtf8();
        mosquitto_property* props = nullptr;
        if (options.settings.protocol == 5) {
            const MqttProperties& p = message.properties;
            if (!p.responseTopic.isEmpty())
                mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, p.responseTopic.toUtf8().constData());
            if (!p.correlationData.isEmpty())
                mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, p.correlationData.constData(),
                                              uint16_t(std::min<qsizetype>(p.correlationData.size(), 65535)));
            if (!p.contentType.isEmpty())
                mosquitto_property_add_string(&props, MQTT_PROP_CONTENT_TYPE, p.contentType.toUtf8().constData());
            if (p.messageExpirySeconds > 0)
                mosquitto_property_add_int32(&props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, p.messageExpirySeconds);
            for (const auto& [name, value] : p.userProperties)
                mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, name.toUtf8().constData(),
                                                   value.toUtf8().constData());
        }
        int mid = 0;
        const int rc = mosquitto_publish_v5(mosq, &mid, topic.constData(), int(message.payload.size()),
                                            message.payload.constData(), message.qos, message.retain, props);
        mosquitto_property_free_all(&props);
        if (rc == MOSQ_ERR_SUCCESS && message.qos > 0)
            waiting[mid] = std::move(acknowledged);
        return rc;
    }

    void sendOffline()
    {
        std::lock_guard lock(ackMutex);
        while (!offline.empty() && connected) {
            auto& [message, acknowledged] = offline.front();
            if (send(message, acknowledged) == MOSQ_ERR_NO_CONN)
                return;
            offline.pop_front();
        }
    }

    static State* of(void* userdata) { return static_cast<State*>(userdata); }

    static void onConnect(mosquitto* m, void* userdata, int rc, int, const mosquitto_property*)
    {
        State* s = of(userdata);
        if (rc != 0) {
            s->refusedCode = rc;
            return;
        }
        {
            std::lock_guard lock(s->subscriptionsMutex);
            for (const auto& [filter, qos] : s->subscriptions)
                mosquitto_subscribe(m, nullptr, filter.c_str(), qos);
        }
        s->connected = true;
        s->lastReason.clear();
        s->lostSinceConnected = false;
        s->say(QStringLiteral("MQTT: conectado a %1").arg(s->address()));
        if (s->connectedCallback)
            s->connectedCallback();
    }

    static void onPublish(mosquitto*, void* userdata, int mid, int reasonCode, const mosquitto_property*)
    {
        State* s = of(userdata);
        Acknowledged done;
        {
            std::lock_guard lock(s->ackMutex);
            const auto found = s->waiting.find(mid);
            if (found == s->waiting.end())
                return;
            done = std::move(found->second);
            s->waiting.erase(found);
        }
        if (!done)
            return;
        if (reasonCode == MQTT_RC_NO_MATCHING_SUBSCRIBERS)
            done(true, kNoSubscribers);
        else
            done(reasonCode < 0x80,
                 reasonCode < 0x80 ? QString() : QString::fromUtf8(mosquitto_reason_string(reasonCode)));
    }

    static void onMessage(mosquitto*, void* userdata, const mosquitto_message* raw, const mosquitto_property* props)
    {
        State* s = of(userdata);
        if (!s->messageCallback)
            return;
        // Nothing larger is parsed or queued, whoever sent it.
        const qint64 size = qint64(raw->payloadlen) + qint64(std::strlen(raw->topic));
        if (size > s->options.settings.maxPacketBytes) {
            if (!s->toldOversized.exchange(true))
                s->say(QStringLiteral("MQTT: mensagem de %1 bytes em %2 descartada (maior que [mqtt] max_packet=%3)")
                           .arg(size)
                           .arg(QString::fromUtf8(raw->topic).left(200))
                           .arg(s->options.settings.maxPacketBytes));
            return;
        }
        MqttMessage message;
        message.topic = QString::fromUtf8(raw->topic);
        message.payload = QByteArray(static_cast<const char*>(raw->payload), raw->payloadlen);
        message.qos = raw->qos;
        message.retain = raw->retain;
        for (const mosquitto_property* p = props; p; p = mosquitto_property_next(p)) {
            char* name = nullptr;
            char* value = nullptr;
            void* data = nullptr;
            uint16_t length = 0;
            switch (mosquitto_property_identifier(p)) {
            case MQTT_PROP_RESPONSE_TOPIC:
                if (mosquitto_property_read_string(p, MQTT_PROP_RESPONSE_TOPIC, &value, false))
                    message.properties.responseTopic = QString::fromUtf8(value);
                break;
            case MQTT_PROP_CONTENT_TYPE:
                if (mosquitto_property_read_string(p, MQTT_PROP_CONTENT_TYPE, &value, false))
                    message.properties.contentType = QString::fromUtf8(value);
                break;
            case MQTT_PROP_CORRELATION_DATA:
                if (mosquitto_property_read_binary(p, MQTT_PROP_CORRELATION_DATA, &data, &length, false))
                    message.properties.correlationData = QByteArray(static_cast<const char*>(data), length);
                break;
            case MQTT_PROP_USER_PROPERTY:
                if (mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value, false))
                    message.properties.userProperties.append({QString::fromUtf8(name), QString::fromUtf8(value)});
                break;
            default:
                break;
            }
            std::free(name);
            std::free(value);
            std::free(data);
        }
        s->messageCallback(message);
    }

    static void onLog(mosquitto*, void* userdata, int level, const char* text)
    {
        // OpenSSL's reason, e.g. "error:0A000086:SSL routines::certificate verify failed".
        if (level == MOSQ_LOG_ERR && std::strstr(text, "OpenSSL Error") && of(userdata)->tlsDetail.isEmpty()) {
            QString line = QString::fromUtf8(text);
            const qsizetype cut = line.lastIndexOf(QLatin1Char(':'));
            of(userdata)->tlsDetail = cut >= 0 ? line.mid(cut + 1).trimmed() : line;
        }
    }
};

const QString MqttClient::kNoSubscribers = QStringLiteral("nenhum cliente assina o tópico");

MqttClient::MqttClient(MqttConnectOptions options, Log log) : state_(std::make_unique<State>())
{
    state_->options = std::move(options);
    state_->log = std::move(log);
}

MqttClient::~MqttClient()
{
    stop();
}

void MqttClient::onConnected(std::function<void()> callback)
{
    state_->connectedCallback = std::move(callback);
}

void MqttClient::onDisconnected(std::function<void()> callback)
{
    state_->disconnectedCallback = std::move(callback);
}

void MqttClient::onMessage(std::function<void(const MqttMessage&)> callback)
{
    state_->messageCallback = std::move(callback);
}

bool MqttClient::start(QString* error)
{
    State& s = *state_;
    if (s.mosq)
        return true;
    initialiseLibrary();
    const MqttSettings& settings = s.options.settings;
    s.mosq = mosquitto_new(utf8(settings.clientId).c_str(), !s.persistentSession(), &s);
    if (!s.mosq) {
        *error = QStringLiteral("Não foi possível criar o cliente MQTT");
        return false;
    }
    const auto refuse = [&](const QString& text) {
        *error = text;
        mosquitto_destroy(s.mosq);
        s.mosq = nullptr;
        return false;
    };
    mosquitto_threaded_set(s.mosq, true);
    mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION,
                         settings.protocol == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_int_option(s.mosq, MOSQ_OPT_TCP_NODELAY, 1);
    if (!settings.username.isEmpty()) {
        QString password;
        QString warning;
        if (!settings.passwordFile.isEmpty() && !readMqttPassword(settings.passwordFile, &password, error, &warning))
            return refuse(*error);
        if (!warning.isEmpty())
            s.say(warning);
        const std::string user = utf8(settings.username);
        const std::string secret = utf8(password);
        mosquitto_username_pw_set(s.mosq, user.c_str(), settings.passwordFile.isEmpty() ? nullptr : secret.c_str());
    }
    if (settings.broker.tls) {
        const std::string ca = utf8(settings.caFile);
        const std::string cert = utf8(settings.certFile);
        const std::string key = utf8(settings.keyFile);
        if (!key.empty() && isEncryptedKey(settings.keyFile))
            return refuse(QStringLiteral("A chave de [mqtt] key_file= está cifrada e precisa de uma senha, que o bina "
                                         "não pede: use uma cópia sem senha (openssl pkey -in CHAVE -out "
                                         "CHAVE-SEM-SENHA), legível só pelo dono"));
        int rc = MOSQ_ERR_SUCCESS;
        // Without ca_file= the system's store is trusted; that option alone turns TLS on.
        // mosquitto_tls_set refuses a client certificate without a CA file or folder, so then it
        // is also given the system's folder (which the store holds anyway).
        if (ca.empty())
            rc = mosquitto_int_option(s.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (rc == MOSQ_ERR_SUCCESS && (!ca.empty() || !cert.empty())) {
            const char* systemFolder = std::getenv("SSL_CERT_DIR");
            rc = mosquitto_tls_set(
                s.mosq, ca.empty() ? nullptr : ca.c_str(),
                ca.empty() ? (systemFolder && *systemFolder ? systemFolder : "/etc/ssl/certs") : nullptr,
                cert.empty() ? nullptr : cert.c_str(), key.empty() ? nullptr : key.c_str(), &noPassphrase);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            return refuse(QStringLiteral("Certificados do MQTT recusados ([mqtt] ca_file=, cert_file=, key_file=): %1")
                              .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    if (s.options.will) {
        const MqttMessage& will = *s.options.will;
        const QByteArray topic = will.topic.toUtf8();
        if (mosquitto_will_set(s.mosq, topic.constData(), int(will.payload.size()), will.payload.constData(), will.qos,
                               will.retain) != MOSQ_ERR_SUCCESS)
            return refuse(QStringLiteral("Tópico inválido para a última vontade do MQTT: %1").arg(will.topic));
    }
    mosquitto_reconnect_delay_set(s.mosq, 1, 30, true);
    mosquitto_connect_v5_callback_set(s.mosq, &State::onConnect);
    mosquitto_publish_v5_callback_set(s.mosq, &State::onPublish);
    mosquitto_message_v5_callback_set(s.mosq, &State::onMessage);
    mosquitto_log_callback_set(s.mosq, &State::onLog);
    s.stopping = false;
    s.thread = std::thread([&s] { s.run(); });
    return true;
}

void MqttClient::stop(const std::optional<MqttMessage>& goodbye, int waitMs)
{
    State& s = *state_;
    if (!s.mosq)
        return;
    if (goodbye && s.connected) {
        auto said = std::make_shared<std::promise<void>>();
        std::future<void> heard = said->get_future();
        if (publish(*goodbye, [said](bool, const QString&) { said->set_value(); }))
            heard.wait_for(std::chrono::milliseconds(waitMs));
    }
    {
        std::lock_guard lock(s.wakeMutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    mosquitto_disconnect(s.mosq);
    if (s.thread.joinable())
        s.thread.join();
    mosquitto_destroy(s.mosq);
    s.mosq = nullptr;
    s.connected = false;
    std::lock_guard lock(s.ackMutex);
    s.waiting.clear();
    s.offline.clear();
}

bool MqttClient::publish(const MqttMessage& message, Acknowledged acknowledged)
{
    State& s = *state_;
    if (!s.mosq || s.stopping)
        return false;
    std::lock_guard lock(s.ackMutex);
    const bool queue = message.qos > 0;
    if (queue && !s.offline.empty()) {
        s.offline.emplace_back(message, std::move(acknowledged));
        return true;
    }
    const int rc = s.send(message, acknowledged);
    if (rc == MOSQ_ERR_NO_CONN && queue) {
        s.offline.emplace_back(message, std::move(acknowledged));
        return true;
    }
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::subscribe(const QString& filter, int qos)
{
    State& s = *state_;
    const std::string text = utf8(filter);
    {
        std::lock_guard lock(s.subscriptionsMutex);
        s.subscriptions.emplace_back(text, qos);
    }
    if (s.mosq && s.connected)
        mosquitto_subscribe(s.mosq, nullptr, text.c_str(), qos);
}

bool MqttClient::isConnected() const
{
    return state_->connected;
}

int MqttClient::unacknowledged() const
{
    std::lock_guard lock(state_->ackMutex);
    return int(state_->waiting.size() + state_->offline.size());
}

}  // namespace bina::publish
