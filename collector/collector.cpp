#include "collector/collector.h"

#include "collector/central_schema.h"
#include "publish/central_pages.h"

#include "component/remote/remote_protocol.h"
#include "log/log_line.h"
#include "log/time_stamp.h"
#include "publish/mqtt_client.h"
#include "settings/printable_text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>

namespace bina::collector {

namespace {

// Rows one transaction takes; more wait for the next.
constexpr std::size_t kRowsPerCommit = 2000;
// Rows held while the database is away; past that new ones are let go, and read back from the
// boards once it is back.
constexpr std::size_t kMostPendingRows = 200000;
constexpr int kEventsPerQuestion = 500;
constexpr std::int64_t kAnswerWaitMs = 10000;
constexpr std::uint32_t kSessionExpirySeconds = 3600;
constexpr int kDatabaseMostRetryMs = 30000;

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

Collector::Collector(CollectorSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      store_(settings_.database, settings_.databasePassword, settings_.organisation),
      central_(settings_.centralTopic, settings_.centralPageBytes)
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(20);
    connect(&flushTimer_, &QTimer::timeout, this, &Collector::flush);
    tickTimer_.setInterval(100);
    connect(&tickTimer_, &QTimer::timeout, this, &Collector::tick);
}

Collector::~Collector()
{
    stop();
}

void Collector::say(const QString& text)
{
    const QByteArray line = logLine(currentTimeStamp(), 0, text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void Collector::sayOnce(const QString& text)
{
    if (text != lastProblem_)
        say(text);
    lastProblem_ = text;
}

bool Collector::start(QString* error)
{
    publish::MqttConnectOptions options;
    options.settings = settings_.mqtt;
    options.sessionExpirySeconds = kSessionExpirySeconds;
    client_ = std::make_unique<publish::MqttClient>(options, [](const QString& line) { say(line); });
    client_->onMessage([this](const publish::MqttMessage& message) {
        QMetaObject::invokeMethod(this, [this, message] { received(message); }, Qt::QueuedConnection);
    });
    // Whatever came while the collector was off the broker is read back from the boards, and the
    // central topics are published again (a broker without persistence lost them).
    client_->onConnected([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                plan_.wantAll();
                centralDue_ = true;
            },
            Qt::QueuedConnection);
    });
    const QString shared = QStringLiteral("$share/%1/%2").arg(settings_.group, settings_.topicRoot);
    client_->subscribe(shared + QStringLiteral("/+/port/+/event"), 1);
    client_->subscribe(shared + QStringLiteral("/+/line/+/event"), 1);
    client_->subscribe(QStringLiteral("%1/+/reply/%2").arg(settings_.topicRoot, settings_.mqtt.clientId), 1);
    // Not shared: each collector sees what the broker keeps there, to clear pages left over.
    client_->subscribe(settings_.centralTopic + QStringLiteral("/#"), 1);
    if (!client_->start(error)) {
        client_.reset();
        return false;
    }
    say(QStringLiteral("Coletor iniciado: eventos de %1/+/port/+/event e %1/+/line/+/event (grupo %2) para o "
                       "banco central da organização %3")
            .arg(settings_.topicRoot, settings_.group, settings::printableExcerpt(settings_.organisation)));
    openDatabase();
    tickTimer_.start();
    return true;
}

void Collector::stop()
{
    if (!client_)
        return;
    tickTimer_.stop();
    flushTimer_.stop();
    while (!pending_.empty() && store_.isOpen()) {
        const std::size_t before = pending_.size();
        flush();
        if (pending_.size() >= before)
            break;
    }
    client_->stop();
    client_.reset();
    store_.close();
}

void Collector::openDatabase()
{
    QString error;
    std::optional<BoardMarks> marks;
    if (store_.open(&error))
        marks = store_.marks(&error);
    if (!marks) {
        store_.close();
        databaseRetryMs_ = std::min(kDatabaseMostRetryMs, std::max(500, databaseRetryMs_ * 2));
        nextDatabaseTry_ = nowMs() + databaseRetryMs_;
        databaseAway_ = true;
        if (!databaseToldAway_)
            say(QStringLiteral("Banco de dados central indisponível (%1): os eventos esperam e o que faltar será "
                               "lido de novo das placas")
                    .arg(error));
        databaseToldAway_ = true;
        return;
    }
    if (databaseToldAway_)
        say(QStringLiteral("Banco de dados central de volta: gravando os eventos"));
    else
        say(QStringLiteral("Banco de dados central aberto (esquema %1, %2 placas conhecidas)")
                .arg(centralSchemaVersion())
                .arg(marks->size()));
    databaseAway_ = false;
    databaseToldAway_ = false;
    databaseRetryMs_ = 0;
    centralDue_ = true;
    const std::int64_t now = nowMs();
    for (const auto& [board, mark] : *marks)
        plan_.marked(board, mark, now);
    // Events let go while it was away, or lost with a collector that died holding them.
    plan_.wantAll();
    flush();
}

void Collector::databaseLost(const QString& error)
{
    store_.close();
    databaseAway_ = true;
    databaseRetryMs_ = 500;
    nextDatabaseTry_ = nowMs() + databaseRetryMs_;
    if (!databaseToldAway_)
        say(QStringLiteral("Banco de dados central indisponível (%1): os eventos esperam e o que faltar será lido "
                           "de novo das placas")
                .arg(error));
    databaseToldAway_ = true;
}

void Collector::received(const publish::MqttMessage& message)
{
    if (message.topic.startsWith(settings_.centralTopic + u'/')) {
        if (const std::optional<publish::MqttMessage> clear = central_.seen(message); clear && client_)
            client_->publish(*clear);
        return;
    }
    if (message.topic.endsWith(u'/' + settings_.mqtt.clientId) && message.topic.contains(QStringLiteral("/reply/")))
        return answered(message);
    const std::optional<EventTopic> topic = eventTopic(settings_.topicRoot, message.topic);
    if (!topic)
        return;
    take(topic->board, topic->origin, message.payload);
}

void Collector::take(const QString& board, Origin origin, const QByteArray& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    QString error;
    std::optional<EventRow> row;
    if (document.isObject())
        row = eventRow(board, origin, document.object(), &error);
    else
        error = QStringLiteral("mensagem que não é um objeto JSON");
    if (!row) {
        sayOnce(QStringLiteral("Evento recusado de %1: %2").arg(settings::printableExcerpt(board), error));
        return;
    }
    if (pending_.size() >= kMostPendingRows) {
        plan_.want(board);
        return;
    }
    pending_.push_back(std::move(*row));
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void Collector::flush()
{
    if (pending_.empty() && covered_.empty())
        return;
    if (!store_.isOpen())
        return;
    const std::size_t count = std::min(pending_.size(), kRowsPerCommit);
    const std::vector<EventRow> rows(pending_.begin(), pending_.begin() + qsizetype(count));
    // A page read back is stored whole with its cover, so the cover goes with its last rows.
    const bool withCover = count == pending_.size();
    const std::map<QString, CentralStore::Covered> none;
    QString error;
    const std::optional<BoardMarks> marks = store_.store(rows, withCover ? covered_ : none, &error);
    if (!marks) {
        if (!store_.isOpen())
            return databaseLost(error);
        // Refused for what it holds: these rows go; the boards' records still have them.
        sayOnce(QStringLiteral("Banco de dados central recusou %1 eventos: %2").arg(count).arg(error));
        for (const EventRow& row : rows)
            plan_.want(row.board);
        // A page with a row missing vouches for nothing.
        covered_.clear();
    } else {
        const std::int64_t now = nowMs();
        for (const auto& [board, mark] : *marks)
            plan_.marked(board, mark, now);
    }
    pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
    if (withCover)
        covered_.clear();
    if (!pending_.empty() || !covered_.empty())
        flushTimer_.start(0);
}

void Collector::tick()
{
    const std::int64_t now = nowMs();
    if (databaseAway_ && now >= nextDatabaseTry_)
        openDatabase();
    QString lost;
    if (store_.centralChanged(&lost))
        centralDue_ = true;
    // Found gone while listening, before any write noticed: the same as a failed write.
    if (!databaseAway_ && !store_.isOpen())
        databaseLost(lost.isEmpty() ? QStringLiteral("conexão perdida") : lost);
    if (centralDue_)
        publishCentral();
    for (auto it = questions_.begin(); it != questions_.end();) {
        if (now - it->second.sentMs < kAnswerWaitMs) {
            ++it;
            continue;
        }
        plan_.failed(it->second.board, now);
        it = questions_.erase(it);
    }
    ask();
}

void Collector::ask()
{
    if (!store_.isOpen() || !client_ || !client_->isConnected() || pending_.size() >= kRowsPerCommit)
        return;
    const std::int64_t now = nowMs();
    for (const auto& [board, after] : plan_.due(now)) {
        const QString prefix = settings_.topicRoot + u'/' + board;
        remote::Request request{remote::Operation::EventsAfter,
                                {{remote::key::after, double(after)}, {remote::key::limit, kEventsPerQuestion}}};
        publish::MqttMessage message;
        message.topic = prefix + QStringLiteral("/query");
        message.payload = remote::encodeRequest(request);
        message.qos = 1;
        message.properties.responseTopic = prefix + QStringLiteral("/reply/") + settings_.mqtt.clientId;
        message.properties.correlationData = QByteArrayLiteral("c") + QByteArray::number(quint64(nextQuestion_++));
        message.properties.messageExpirySeconds = kAnswerWaitMs / 1000;
        if (!client_->publish(message)) {
            plan_.failed(board, now);
            continue;
        }
        questions_[message.properties.correlationData] = {board, after, now};
    }
}

void Collector::answered(const publish::MqttMessage& message)
{
    const auto found = questions_.find(message.properties.correlationData);
    if (found == questions_.end())
        return;
    const Question question = found->second;
    questions_.erase(found);
    // The answer must come from the board asked.
    if (message.topic != settings_.topicRoot + u'/' + question.board + QStringLiteral("/reply/") + settings_.mqtt.clientId)
        return plan_.failed(question.board, nowMs());
    QString error;
    const std::optional<remote::Reply> reply = remote::decodeReply(message.payload, &error);
    if (!reply || reply->code != 0) {
        const QString why = reply ? reply->values.value(remote::key::text).toString() : error;
        sayOnce(QStringLiteral("A placa %1 não devolveu seus eventos: %2")
                    .arg(settings::printableExcerpt(question.board), settings::printableExcerpt(why)));
        return plan_.failed(question.board, nowMs());
    }
    const QJsonArray events = reply->values.value(remote::key::events).toArray();
    const bool more = reply->values.value(remote::key::more).toBool();
    std::int64_t last = question.after;
    for (const QJsonValue& value : events) {
        std::optional<EventRow> row = eventRow(question.board, Origin::Port, value.toObject(), &error);
        if (!row || row->id <= last) {
            // Out of order or unreadable: the page cannot vouch for what it covers.
            sayOnce(QStringLiteral("A placa %1 devolveu um evento ilegível: %2")
                        .arg(settings::printableExcerpt(question.board), error));
            return plan_.failed(question.board, nowMs());
        }
        last = row->id;
        pending_.push_back(std::move(*row));
    }
    // An empty last page vouches for nothing new; a page vouches for (after, its last id].
    if (last > question.after) {
        CentralStore::Covered& cover = covered_[question.board];
        if (cover.through > 0 && question.after <= cover.through)
            cover.through = std::max(cover.through, last);
        else
            cover = {question.after, last};
    }
    plan_.answered(question.board, more);
    flush();
}

void Collector::publishCentral()
{
    if (!store_.isOpen() || !client_ || !client_->isConnected())
        return;
    const CentralBook book = store_.book();
    QString error;
    record::CentralSet set;
    const std::optional<CentralVersions> versions = book.versions(&error);
    std::optional<std::vector<record::Contact>> contacts;
    std::optional<std::vector<record::CallRule>> rules;
    if (versions)
        contacts = book.contacts(&error);
    if (contacts)
        rules = book.rules(&error);
    if (!rules) {
        if (!store_.isOpen())
            return databaseLost(error);
        sayOnce(QStringLiteral("Contatos e regras da organização não lidos do banco central: ") + error);
        return;
    }
    set.contactsVersion = versions->contacts;
    set.rulesVersion = versions->rules;
    set.contacts = std::move(*contacts);
    set.rules = std::move(*rules);
    const bool changed = !central_.isCurrent(set);
    std::size_t pages = 0;
    for (const publish::MqttMessage& message : central_.update(set)) {
        pages += message.payload.isEmpty() ? 0 : 1;
        client_->publish(message);
    }
    centralDue_ = false;
    if (changed)
        say(QStringLiteral("Contatos e regras da organização publicados em %1: %2 em %3 %4 (versões %5 e %6)")
                .arg(settings_.centralTopic, publish::centralSetText(set))
                .arg(pages)
                .arg(pages == 1 ? QStringLiteral("mensagem") : QStringLiteral("mensagens"))
                .arg(set.contactsVersion)
                .arg(set.rulesVersion));
}

}  // namespace bina::collector
