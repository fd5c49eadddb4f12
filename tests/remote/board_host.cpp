#include "board_host.h"

#include "broker_settings.h"
#include "component/softboard/soft_board.h"
#include "publish/mqtt_client.h"
#include "service/command_server.h"

#include <QJsonDocument>
#include <QMetaObject>

#include <thread>

namespace bina::remote::testing {

using service::CommandServer;

namespace {

softboard::SoftBoard::Options boardOptions(const QString& settingsPath)
{
    softboard::SoftBoard::Options options;
    options.settingsPath = settingsPath;
    options.maxThreads = 1;
    return options;
}

}  // namespace

struct BoardHost::Parts {
    softboard::SoftBoard board;
    publish::MqttClient status;  // the outbox's part: the board's status, its will, its events
    CommandServer server;
    Parts(const QString& settingsPath, publish::MqttConnectOptions options, const QString& prefix,
          CommandServer::History history)
        : board(boardOptions(settingsPath)), status(options), server(board, prefix, std::move(history))
    {}
};

BoardHost::BoardHost(const test::MosquittoBroker& broker, const QString& settingsPath, const QString& prefix)
    : prefix_(prefix)
{
    publish::MqttConnectOptions options;
    options.settings = test::brokerSettings(broker, kBoardUser, QStringLiteral("bina-placa-teste"));
    options.will = publish::MqttMessage{prefix + QStringLiteral("/status"), "offline", 1, true, {}};
    options.reconnectMinMs = 100;
    options.reconnectMaxMs = 400;
    CommandServer::History history{[this] {
                                       std::lock_guard lock(recordMutex_);
                                       return record_.empty() ? std::int64_t{0}
                                                              : std::int64_t(record_.back().value(u"id").toInteger());
                                   },
                                   [this](std::int64_t after, int limit, QString*) {
                                       std::lock_guard lock(recordMutex_);
                                       std::vector<QByteArray> rows;
                                       for (const QJsonObject& row : record_) {
                                           if (row.value(u"id").toInteger() > after && int(rows.size()) < limit)
                                               rows.push_back(QJsonDocument(row).toJson(QJsonDocument::Compact));
                                       }
                                       return std::optional(rows);
                                   }};
    context_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &context_,
        [&] {
            // Made on its own thread, which therefore runs the board's operations and events.
            parts_ = std::make_unique<Parts>(settingsPath, options, prefix, std::move(history));
            parts_->status.onConnected([this] { publishStatus("online"); });
            QString ignored;
            parts_->status.start(&ignored);
            parts_->server.start(options.settings, &ignored);
        },
        Qt::BlockingQueuedConnection);
}

BoardHost::~BoardHost()
{
    QMetaObject::invokeMethod(
        &context_, [this] { parts_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool BoardHost::waitReady()
{
    return test::waitUntil([this] { return parts_->status.isConnected() && parts_->server.isConnected(); });
}

void BoardHost::addEvent(QJsonObject event, bool publish)
{
    event.insert(QStringLiteral("v"), 1);
    {
        std::lock_guard lock(recordMutex_);
        record_.push_back(event);
    }
    if (publish)
        parts_->status.publish(
            publish::MqttMessage{QStringLiteral("%1/port/%2/event").arg(prefix_).arg(event.value(u"port").toInt()),
                                 QJsonDocument(event).toJson(QJsonDocument::Compact),
                                 1,
                                 false,
                                 {}});
}

void BoardHost::freeze(std::chrono::milliseconds time)
{
    QMetaObject::invokeMethod(
        &context_, [time] { std::this_thread::sleep_for(time); }, Qt::QueuedConnection);
}

void BoardHost::publishStatus(const QByteArray& status)
{
    parts_->status.publish(publish::MqttMessage{prefix_ + QStringLiteral("/status"), status, 1, true, {}});
}

}  // namespace bina::remote::testing
