#pragma once

#include "collector/catch_up_plan.h"
#include "collector/central_publisher.h"
#include "collector/central_store.h"
#include "collector/collector_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace bina::publish {
class MqttClient;
struct MqttMessage;
}  // namespace bina::publish

namespace bina::collector {

// Takes the boards' events from the broker (a shared subscription: several collectors split
// them) into the central database, each once. The broker acknowledges a message before it is
// stored, so what a collector loses by going away is read back from each board's own record,
// from the last id up to which the database is complete.
class Collector : public QObject {
    Q_OBJECT
public:
    explicit Collector(CollectorSettings settings, QObject* parent = nullptr);
    ~Collector() override;

    // False, with `error` in Portuguese, only when the MQTT settings cannot work at all; the
    // database and the broker being away is waited out.
    bool start(QString* error);
    // Stores what it holds if it can, then leaves the broker.
    void stop();

    static void say(const QString& text);

private:
    struct Question {
        QString board;
        std::int64_t after = 0;
        std::int64_t sentMs = 0;
    };

    void received(const publish::MqttMessage& message);
    void answered(const publish::MqttMessage& message);
    void take(const QString& board, Origin origin, const QByteArray& payload);
    void flush();
    void tick();
    void openDatabase();
    void databaseLost(const QString& error);
    void ask();
    void sayOnce(const QString& text);
    // The organisation's contacts and rules onto the central topics, when they changed or the
    // broker may have lost them.
    void publishCentral();

    CollectorSettings settings_;
    CentralStore store_;
    std::unique_ptr<publish::MqttClient> client_;
    CatchUpPlan plan_;
    std::vector<EventRow> pending_;
    std::map<QString, CentralStore::Covered> covered_;
    std::map<QByteArray, Question> questions_;
    std::uint64_t nextQuestion_ = 1;
    QString replyFilter_;
    QTimer flushTimer_, tickTimer_;
    bool databaseAway_ = false;
    bool databaseToldAway_ = false;
    std::int64_t nextDatabaseTry_ = 0;
    int databaseRetryMs_ = 0;
    QString lastProblem_;
    CentralPublisher central_;
    bool centralDue_ = true;
};

}  // namespace bina::collector
