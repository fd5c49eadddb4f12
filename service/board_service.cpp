#include "service/board_service.h"

#include "component/board_text.h"
#include "component/detection_defaults.h"
#include "component/softboard/board_settings.h"
#include "component/softboard/soft_board.h"
#include "log/log_line.h"
#include "log/time_stamp.h"
#include "ncid/record_feed.h"
#include "publish/mqtt_settings.h"
#include "publish/secret_files.h"
#include "publish/webhook_settings.h"
#include "record/call_record.h"
#include "service/central_feed.h"
#include "service/record_history.h"
#include "settings/printable_text.h"
#include "settings/settings_file.h"
#include "web/web_service.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstdio>

namespace bina::service {

namespace {

// "1 porta", "2 portas", "0 portas".
QString counted(qsizetype n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

bool isDetectionKey(const QString& key)
{
    static const QStringList keys = {QStringLiteral("twist1"),    QStringLiteral("twist2"),
                                     QStringLiteral("threshold"), QStringLiteral("signalling"),
                                     QStringLiteral("fsk"),       QStringLiteral("monitor")};
    return key.startsWith(QLatin1String("port")) && keys.contains(key.section(QLatin1Char('/'), 1));
}

}  // namespace

BoardService::BoardService(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

BoardService::~BoardService()
{
    stop();
}

void BoardService::say(short port, const QString& text)
{
    const QByteArray line = logLine(currentTimeStamp(), port, text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool BoardService::readSnapshot(Snapshot* snapshot, QString* error) const
{
    if (options_.settingsRequired && !QFileInfo(options_.settingsPath).isFile()) {
        *error = QStringLiteral("Arquivo de configurações não encontrado: ") +
                 settings::printableExcerpt(options_.settingsPath);
        return false;
    }
    // Read once: the board, its ports, NCID and the command server all take this one.
    snapshot->file = settings::SettingsFile::read(options_.settingsPath, softboard::kMaxSettingsFileBytes);
    const softboard::BoardSettingsResult board = softboard::readBoardSettings(*snapshot->file);
    if (board.code != 0) {
        *error = board.message;
        return false;
    }
    const QSettings& settings = snapshot->file->ini();
    for (const QString& key : settings.allKeys()) {
        if (!isDetectionKey(key))
            snapshot->boardKeys.insert(key, settings.value(key).toStringList().join(QLatin1Char(',')));
    }
    // Passwords and webhook secrets are read at start only, so a new one in the same file is a
    // change as well; kept as a digest, never in the clear.
    const QString baseDir = QFileInfo(options_.settingsPath).absolutePath();
    const auto digest = [&](const QString& file, const QByteArray& secret) {
        snapshot->boardKeys.insert(file + QStringLiteral(" (conteúdo)"),
                                   QString::fromLatin1(QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex()));
    };
    // A board without its MQTT passwords or its webhooks' secrets does not start: a reload keeps
    // the running one instead.
    snapshot->mqtt = publish::readMqttSettings(settings, baseDir);
    for (const QString& file : {snapshot->mqtt.mqtt.passwordFile, snapshot->mqtt.commandsPasswordFile}) {
        QString password;
        if (file.isEmpty())
            continue;
        if (!publish::readMqttPassword(file, &password, error))
            return false;
        digest(file, password.toUtf8());
    }
    for (const publish::WebhookSettings& webhook : publish::readWebhookSettings(settings, baseDir).webhooks) {
        QByteArray secret;
        if (!publish::readWebhookSecret(webhook, &secret, error))
            return false;
        if (!webhook.secretFile.isEmpty())
            digest(webhook.secretFile, secret);
    }
    PortDetectionResult ports = readPortDetection(settings, int(board.config.ports.size()));
    if (!ports.error.isEmpty()) {
        *error = ports.error;
        return false;
    }
    ncid::NcidSettingsResult ncid = ncid::readNcidSettings(settings, int(board.config.ports.size()));
    if (!ncid.error.isEmpty()) {
        *error = ncid.error;
        return false;
    }
    web::WebSettingsResult web = web::readWebSettings(settings, baseDir);
    if (!web.error.isEmpty()) {
        *error = web.error;
        return false;
    }
    snapshot->web = std::move(web.settings);
    snapshot->boardId = board.config.record.boardId;
    snapshot->ncid = std::move(ncid.settings);
    // What the NCID server says it runs with (its OPT: lines) comes from the board's own keys.
    snapshot->ncid.announced = {board.config.block.any(), board.config.numbering.board.country};
    snapshot->ports = std::move(ports.ports);
    return true;
}

bool BoardService::start(QString* error)
{
    Snapshot snapshot;
    if (!readSnapshot(&snapshot, error))
        return false;
    running_ = std::move(snapshot);
    return startBoard(error);
}

bool BoardService::startBoard(QString* error)
{
    softboard::SoftBoard::Options boardOptions;
    boardOptions.settingsPath = options_.settingsPath;
    boardOptions.speed = options_.speed;
    boardOptions.mqttLog = [](const QString& line) { say(0, line); };
    boardOptions.recordRequired = true;
    boardOptions.settingsFile = running_.file;
    // Ports set before their lines start, so the first call of each is already heard as configured.
    boardOptions.beforeAudio = [this](softboard::SoftBoard&) {
        for (std::size_t i = 0; i < running_.ports.size(); ++i)
            applyPort(short(i + 1), running_.ports[i]);
    };
    board_ = std::make_unique<softboard::SoftBoard>(boardOptions);
    connect(board_.get(), &softboard::SoftBoard::OnRing, this, &BoardService::onRing);
    connect(board_.get(), &softboard::SoftBoard::OnCallerId, this, &BoardService::onCallerId);
    connect(board_.get(), &softboard::SoftBoard::OnCallBlocked, this,
            [](short port, const QString& number, const QString& rule) { say(port, blockedCallText(number, rule)); });
    const short code = board_->StartRamalix();
    short shown = code;
    TextBuffer text{};
    board_->GetReturnMessage(shown, text);
    const QString message = decodeBoardText(text);
    if (code != 0) {
        // The caller says it in one line: the board did not start.
        *error = message;
        board_.reset();
        return false;
    }
    say(0, QStringLiteral("StartRamalix - ") + message);
    const auto monitored =
        std::count_if(running_.ports.begin(), running_.ports.end(), [](const PortDetection& d) { return d.monitor; });
    say(0, QStringLiteral("Placa inicializada com sucesso: %1, %2")
               .arg(counted(static_cast<qsizetype>(running_.ports.size()), "porta", "portas"),
                    counted(static_cast<qsizetype>(monitored), "monitorada", "monitoradas")));
    if (!startNcid(error) || !startWeb(error)) {
        stop();
        return false;
    }
    startCommands();
    return true;
}

bool BoardService::startNcid(QString* error)
{
    // While the ports block (any number gets an answer), INFO answers by their decision: prefixes,
    // kinds and allow rules too.
    ncid::ContactJobs::Listed listed;
    if (board_->ruleListOf(QStringLiteral("0")))
        listed = [board = board_.get()](const QString& number) { return board->ruleListOf(number).value_or(std::nullopt); };
    ncid_ = ncid::RecordFeed::start(running_.ncid, board_->record(), running_.boardId,
                                    int(running_.ports.size()), error, std::move(listed));
    if (!ncid_)
        return !running_.ncid.enabled();
    connect(ncid_.get(), &ncid::RecordFeed::notice, this, [](const QString& text) { say(0, text); });
    for (std::size_t i = 0; i < running_.ports.size(); ++i)
        ncid_->setMonitored(int(i + 1), running_.ports[i].monitor);
    if (running_.ncid.listen) {
        say(0, QStringLiteral("NCID: servidor escutando em %1:%2")
                   .arg(running_.ncid.listen->address.toString())
                   .arg(ncid_->serverPort()));
    }
    return true;
}

bool BoardService::startWeb(QString* error)
{
    if (!running_.web.enabled())
        return true;
    record::CallRecord* record = board_->record();
    if (!record) {
        *error = QStringLiteral("[web] o painel de chamadas precisa do registro de chamadas ([record] database=)");
        return false;
    }
    web::PanelInfo info;
    info.portCount = int(running_.ports.size());
    for (int port = 1; port <= info.portCount; ++port)
        info.labels.push_back(running_.ncid.labels[std::size_t(port - 1)]);
    info.screenPopUrl = running_.web.screenPopUrl;
    QString problem;
    web_ = web::WebService::start(running_.web, *record, std::move(info), [](const QString& line) { say(0, line); },
                                  &problem);
    if (!web_) {
        *error = QStringLiteral("Painel de chamadas: ") + problem;
        return false;
    }
    web::WebService* web = web_.get();
    webFeed_ = record->subscribe([web](const std::vector<record::EventRow>& rows) { web->eventsCommitted(rows); });
    say(0, QStringLiteral("Painel de chamadas em %1://%2:%3/")
               .arg(running_.web.tls() ? QStringLiteral("https") : QStringLiteral("http"),
                    running_.web.address.contains(QLatin1Char(':')) ? QLatin1Char('[') + running_.web.address + QLatin1Char(']')
                                                                     : running_.web.address)
               .arg(web_->port()));
    return true;
}

void BoardService::startCommands()
{
    const publish::MqttSettingsResult& mqtt = running_.mqtt;
    if (!mqtt.mqtt.configured)
        return;
    commands_ = std::make_unique<CommandServer>(*board_, mqtt.mqtt.topicPrefix, recordHistory(*board_));
    commands_->onCommand([this](const CommandServer::Ran& ran) { remoteCommand(ran); });
    if (!mqtt.centralTopic.isEmpty() && board_->record()) {
        central_ = std::make_unique<CentralFeed>(*board_->record(), mqtt.centralTopic, [](const QString& line) { say(0, line); });
        commands_->alsoTake(mqtt.centralTopic, [feed = central_.get()](const publish::MqttMessage& m) { feed->received(m); });
    }
    publish::MqttSettings login = mqtt.mqtt;
    login.username = mqtt.commandsUsername;
    login.passwordFile = mqtt.commandsPasswordFile;
    QString error;
    if (!commands_->start(login, &error, [](const QString& line) { say(0, line); })) {
        say(0, QStringLiteral("A placa não aceita comandos pelo MQTT: ") + error);
        commands_.reset();
        central_.reset();
    }
}

void BoardService::applyPort(short port, const PortDetection& d)
{
    softboard::SoftBoard& board = *board_;
    const auto check = [&](short code, const char* what) {
        if (code == 0)
            return;
        short shown = code;
        TextBuffer text{};
        board.GetReturnMessage(shown, text);
        say(port, QStringLiteral("Erro em %1 - %2").arg(QLatin1String(what), decodeBoardText(text)));
    };
    board.IdleAbort(port);
    check(board.SetSilenceThreshold(port, d.threshold), "SetSilenceThreshold");
    check(board.SetTwist(port, d.twist1, d.twist2), "SetTwist");
    short signalling = d.signalling;
    check(detection::idleSettings(board, port, signalling), "IdleSettings");
    short fskPort = port;
    check(board.EnableFskDetection(fskPort, d.fsk ? 1 : 0, 0), "EnableFskDetection");
    if (d.monitor)
        check(board.IdleStart(port), "IdleStart");
    if (inForce_.size() < std::size_t(port))
        inForce_.resize(std::size_t(port), defaultDetection());
    inForce_[std::size_t(port - 1)] = d;
    if (ncid_)
        ncid_->setMonitored(port, d.monitor);
}

void BoardService::reload()
{
    if (!board_)
        return;
    Snapshot next;
    QString error;
    if (!readSnapshot(&next, &error)) {
        say(0, QStringLiteral("Configurações não recarregadas (a placa segue como estava): ") + error);
        return;
    }
    if (next.boardKeys != running_.boardKeys) {
        say(0, QStringLiteral("Configurações da placa mudaram: reiniciando a placa"));
        stop();
        running_ = std::move(next);
        if (!startBoard(&error))
            say(0, QStringLiteral("A placa não reiniciou: ") + error);
        return;
    }
    QStringList changed;
    for (std::size_t i = 0; i < next.ports.size(); ++i) {
        if (next.ports[i] != running_.ports[i]) {
            applyPort(short(i + 1), next.ports[i]);
            changed << QString::number(i + 1);
        }
    }
    running_ = std::move(next);
    say(0, changed.isEmpty() ? QStringLiteral("Configurações recarregadas: nada mudou")
                             : QStringLiteral("Configurações recarregadas: portas reaplicadas: ") +
                                   changed.join(QStringLiteral(", ")));
}

void BoardService::stop()
{
    if (!board_)
        return;
    commands_.reset();
    central_.reset();
    webFeed_.reset();
    web_.reset();
    ncid_.reset();
    board_->EndRamalix();
    board_.reset();
    say(0, QStringLiteral("Placa finalizada com sucesso"));
}

void BoardService::remoteCommand(const CommandServer::Ran& ran)
{
    const QString name = remote::operationName(ran.operation);
    const std::optional<TextBuffer> text = remote::bufferField(ran.reply.values, remote::key::text);
    const QString result = text ? decodeBoardText(*text) : QString::number(ran.reply.code);
    const short port = remote::int16Field(ran.arguments, remote::key::port).value_or(0);
    const bool known = port >= 1 && std::size_t(port) <= inForce_.size();
    if (ran.reply.code != 0 || !known) {
        say(known ? port : 0, QStringLiteral("%1 pedido por %2 - %3").arg(name, ran.sender, result));
        return;
    }
    PortDetection& now = inForce_[std::size_t(port - 1)];
    // `what` with its participle: "Limiar mudado", "Sinalização mudada".
    const auto changed = [&](const QString& what, const QString& before, const QString& after) {
        say(port, QStringLiteral("%1 por %2: %3 -> %4").arg(what, ran.sender, before, after));
    };
    const auto signallingName = [](short s) { return s == 0 ? QStringLiteral("DTMF") : QStringLiteral("MFP"); };
    const auto onOff = [](bool on) { return on ? QStringLiteral("ligada") : QStringLiteral("desligada"); };
    switch (ran.operation) {
    case remote::Operation::SetTwist: {
        const short twist1 = remote::int16Field(ran.arguments, remote::key::twist1).value_or(now.twist1);
        const short twist2 = remote::int16Field(ran.arguments, remote::key::twist2).value_or(now.twist2);
        changed(QStringLiteral("Twist mudado"), QStringLiteral("%1/%2").arg(now.twist1).arg(now.twist2),
                QStringLiteral("%1/%2").arg(twist1).arg(twist2));
        now.twist1 = twist1;
        now.twist2 = twist2;
        break;
    }
    case remote::Operation::SetSilenceThreshold: {
        const short threshold = remote::int16Field(ran.arguments, remote::key::thresholdDb).value_or(now.threshold);
        changed(QStringLiteral("Limiar mudado"), QString::number(now.threshold), QString::number(threshold));
        now.threshold = threshold;
        break;
    }
    case remote::Operation::IdleSettings: {
        const short signalling = remote::int16Field(ran.reply.values, remote::key::signalling).value_or(now.signalling);
        changed(QStringLiteral("Sinalização mudada"), signallingName(now.signalling), signallingName(signalling));
        now.signalling = signalling;
        break;
    }
    case remote::Operation::EnableFskDetection: {
        const bool fsk = remote::int16Field(ran.arguments, remote::key::on).value_or(now.fsk ? 1 : 0) != 0;
        changed(QStringLiteral("Detecção de FSK mudada"), onOff(now.fsk), onOff(fsk));
        now.fsk = fsk;
        break;
    }
    default:
        say(port, QStringLiteral("%1 pedido por %2 - %3").arg(name, ran.sender, result));
        break;
    }
}

void BoardService::onRing(short port)
{
    say(port, ringText());
}

void BoardService::onCallerId(short port, const QString& number)
{
    short namePort = port;
    const QString name = board_->GetCallerName(namePort);
    say(namePort, callerIdText(number, name));
}

}  // namespace bina::service
